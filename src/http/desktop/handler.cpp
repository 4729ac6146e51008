/*
 * Turns HTTP operations on the desktop into calls on ext::DesktopRuntime and writes the results
 * back as api records. Area::Find picks a Handler method by operation id; the usual method checks
 * HasRuntime, decodes a JSON body if it takes one, then calls the runtime inside Run, which
 * answers a thrown Error. The record builders convert between ext and api types, mapping empty
 * strings and zero values to defaults or absent fields. A success response is written after the
 * runtime call returns, so a refusal still finds the response unstarted. Handler keeps a raw
 * runtime pointer that it does not own, so the runtime must outlive it.
 */
#include "http/desktop/handler.h"

#include <map>
#include <string>
#include <utility>

#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "ext/desktop_errors.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/middleware/auth.h"
#include "http/problem/problem.h"
#include "http/respond/respond.h"

namespace vorlo::http::desktop {
namespace {

// Fills out through the Decode overload for R, which the lambda calls on the parsed JSON. On false
// the failure has already been answered on w, so the caller must return without writing anything
// more. With allow_empty a request without a body is accepted and out keeps its default values.
template <class R>
bool DecodeBody(server::ResponseWriter& w, const Context& ctx, server::Request& req, R& out,
                bool allow_empty = false) {
  return respond::DecodeOrFail(
      w, ctx, req, [&out](const nlohmann::ordered_json& value) { Decode(value, out); },
      allow_empty);
}

// Runs one runtime call, answering its error through the error map.
template <class F>
void Run(const Context& ctx, server::Request& req, server::ResponseWriter& w, F&& step) {
  // Steps call the runtime before they write to w, so an Error from the runtime can still choose
  // the status. Keep that order in new steps. Exceptions that are not an Error pass through to the
  // caller.
  try {
    step();
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
  }
}

template <class R>
void WriteJSON(server::ResponseWriter& w, int status, const R& record) {
  respond::JSONText(w, status, api::EncodeRecord(record));
}

// A default-constructed Time is how the runtime's structs say "not set"; it becomes nullopt so
// that clients see a missing time and not a bogus date.
std::optional<Time> OptTime(Time t) {
  if (t == Time{}) return std::nullopt;
  return t;
}

// Empty text counts as absent, so a client cannot tell an empty value from one that was never set.
std::optional<std::string> OptText(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

// The request body as the runtime reads an uploaded archive: streamed, never buffered here.
class BodyStream final : public ext::UploadStream {
 public:
  // Keeps a reference to the request, so the stream must not outlive the handler call that created
  // it.
  explicit BodyStream(server::Request& req) : req_(req) {}
  size_t Read(std::span<char> buf) override { return req_.body().Read(buf); }

 private:
  server::Request& req_;
};

// An empty mode is reported as "local" and an empty secret_store as "keyring", so clients get a
// usable value even when the runtime leaves them blank. The update and remote parts are filled
// only when the runtime supplies them.
api::DesktopStatus StatusRecord(const ext::Status& s) {
  api::DesktopStatus out;
  out.version = s.version;
  out.mode = api::DesktopMode(s.mode.empty() ? "local" : s.mode);
  out.first_run_pending = s.first_run_pending;
  if (s.update) {
    out.update = api::DesktopStatusUpdate{.url = s.update->url, .version = s.update->version};
  }
  out.secret_store =
      api::DesktopStatusSecretStore(s.secret_store.empty() ? "keyring" : s.secret_store);
  out.kiosk = s.kiosk;
  if (s.remote) {
    // The slug is sent as an empty string because the value is fixed here and not taken from the
    // runtime's remote status.
    out.remote = api::DesktopStatusRemote{
        .marina = {.id = s.remote->marina_id, .name = s.remote->marina_name, .slug = ""},
        .paired_at = s.remote->paired_at,
        .reachable = s.remote->reachable,
        .url = s.remote->url,
        .version_mismatch = s.remote->version_mismatch};
  }
  return out;
}

// Only the two directory paths pass through OptText, so an empty data_dir or logs_dir is dropped,
// while an empty backup_dir or lan_address is passed on as it is.
api::DesktopSettings SettingsRecord(const ext::Settings& s) {
  api::DesktopSettings out;
  out.mode = api::DesktopMode(s.mode);
  out.port = s.port;
  out.lan_enabled = s.lan_enabled;
  out.lan_port = s.lan_port;
  out.lan_address = s.lan_address;
  out.backup_dir = s.backup_dir;
  out.backup_keep_daily = s.backup_keep_daily;
  out.backup_keep_exit = s.backup_keep_exit;
  out.update_check = s.update_check;
  out.dismissed_update = s.dismissed_update;
  out.data_dir = OptText(s.data_dir);
  out.logs_dir = OptText(s.logs_dir);
  return out;
}

// An unset certificate expiry and an empty error become absent values; url, address and the
// fingerprints are copied even when empty.
api::LanStatus LanRecord(const ext::LANStatus& s) {
  api::LanStatus out;
  out.enabled = s.enabled;
  out.listening = s.listening;
  out.url = s.url;
  out.address = s.address;
  out.addresses = s.addresses;
  out.port = s.port;
  out.fingerprint = s.fingerprint;
  out.ca_fingerprint = s.ca_fingerprint;
  out.cert_expires_at = OptTime(s.cert_expires_at);
  out.error = OptText(s.error);
  out.ca_constrained = s.ca_constrained;
  out.ca_download_url = s.ca_download_url;
  return out;
}

api::DesktopBackupFile BackupRecord(const ext::BackupFile& f) {
  return {.created_at = f.created_at,
          .id = f.id,
          .kind = api::DesktopBackupKind(f.kind),
          .sha256 = f.sha256,
          .size_bytes = f.size_bytes};
}

}  // namespace

// Handlers call this before they decode a body, so without a runtime even a malformed body gets
// not_found and not a decoding error. It must also come first because the code after it
// dereferences runtime unchecked.
bool Handler::HasRuntime(const Context& ctx, server::Request& req,
                         server::ResponseWriter& w) const {
  if (runtime != nullptr) return true;
  problem::Write(w, ctx, &req, "not_found");
  return false;
}

ext::LANController& Handler::LAN(const Context& ctx) const {
  // The result is dropped on purpose: the call is made for the Error it throws when the principal
  // may not read the settings. It runs before the controller is looked up, so a refused caller
  // gets that refusal whether or not a controller exists.
  runtime->Settings(ctx, auth::PrincipalFrom(ctx));
  ext::LANController* lan = runtime->LAN();
  // Thrown and not answered here, so LAN has to be called inside Run, which turns the Error into a
  // response.
  if (lan == nullptr) throw Error(ext::kErrDesktopNotFound);
  return *lan;
}

void Handler::GetDesktopStatus(const Context& ctx, server::Request& req,
                               server::ResponseWriter& w) const {
  if (!HasRuntime(ctx, req, w)) return;
  // Status is asked for without a principal, so this answer does not depend on who is calling.
  Run(ctx, req, w, [&] { WriteJSON(w, 200, StatusRecord(runtime->Status(ctx))); });
}

void Handler::DesktopFirstRun(const Context& ctx, server::Request& req,
                              server::ResponseWriter& w) const {
  if (!HasRuntime(ctx, req, w)) return;
  api::DesktopFirstRunRequest body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Run(ctx, req, w, [&] {
    // The token in the body is passed in place of a principal, as no user is signed in yet. An
    // omitted update_check counts as false, so update checks are on only when the request asks for
    // them.
    ext::FirstRunResult r =
        runtime->FirstRun(ctx, {.token = body.token,
                                .organization = body.organization,
                                .name = body.name,
                                .email = body.email,
                                .password = body.password,
                                .update_check = body.update_check.value_or(false)});
    // The session reaches the window only as cookies, never in the body.
    middleware::SetSessionCookies(w, r.session_token, r.expires_at, secure_cookies || req.tls());
    // This comes after the cookies because they travel as headers, which have to be set before the
    // status and body are sent. The cookies are marked secure if secure_cookies is set or the
    // request itself came over TLS.
    WriteJSON(w, 201, api::DesktopFirstRunResult{.user_id = r.user_id});
  });
}

void Handler::DesktopFirstRunRestore(const Context& ctx, server::Request& req,
                                     server::ResponseWriter& w) const {
  if (!HasRuntime(ctx, req, w)) return;
  Run(ctx, req, w, [&] {
    // The body is the archive itself, which leaves no room for a JSON field, so the first-run
    // token comes in a header. The stream lives on this stack frame and the runtime gets a bare
    // pointer to it, so reading has to be finished when FirstRunRestore returns.
    BodyStream stream(req);
    runtime->FirstRunRestore(ctx, req.headers().Get("Vorlo-First-Run-Token"),
                             ext::RestoreSource{.upload = &stream});
    // Answers 202 without a body: the runtime has taken the restore on, and no result is reported
    // here.
    w.WriteHeader(202);
  });
}

void Handler::GetDesktopSettings(const Context& ctx, server::Request& req,
                                 server::ResponseWriter& w) const {
  if (!HasRuntime(ctx, req, w)) return;
  Run(ctx, req, w, [&] {
    WriteJSON(w, 200, SettingsRecord(runtime->Settings(ctx, auth::PrincipalFrom(ctx))));
  });
}

void Handler::UpdateDesktopSettings(const Context& ctx, server::Request& req,
                                    server::ResponseWriter& w) const {
  if (!HasRuntime(ctx, req, w)) return;
  api::DesktopSettingsPatch body;
  if (!DecodeBody(w, ctx, req, body)) return;
  // Fields missing from the body stay unset in the patch, so the runtime can tell "leave alone"
  // from a new value. For example {"backup_keep_daily":3} sets that one field, and the response
  // still carries the full settings as they stand after the update.
  ext::SettingsPatch patch;
  patch.backup_dir = body.backup_dir;
  if (body.backup_keep_daily) patch.backup_keep_daily = static_cast<int>(*body.backup_keep_daily);
  if (body.backup_keep_exit) patch.backup_keep_exit = static_cast<int>(*body.backup_keep_exit);
  patch.update_check = body.update_check;
  patch.dismissed_update = body.dismissed_update;
  Run(ctx, req, w, [&] {
    WriteJSON(w, 200,
              SettingsRecord(runtime->UpdateSettings(ctx, auth::PrincipalFrom(ctx), patch)));
  });
}

void Handler::GetDesktopLan(const Context& ctx, server::Request& req,
                            server::ResponseWriter& w) const {
  if (!HasRuntime(ctx, req, w)) return;
  // LAN(ctx) checks the caller before Status is read, since Status takes neither a context nor a
  // principal.
  Run(ctx, req, w, [&] { WriteJSON(w, 200, LanRecord(LAN(ctx).Status())); });
}

void Handler::SetDesktopLan(const Context& ctx, server::Request& req,
                            server::ResponseWriter& w) const {
  if (!HasRuntime(ctx, req, w)) return;
  api::LanUpdate body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Run(ctx, req, w, [&] {
    // LAN is called once, before the branch, so switching on and switching off pass the same
    // permission check.
    ext::LANController& lan = LAN(ctx);
    if (body.enabled) {
      // A missing port is passed as 0 and a missing address as an empty string, leaving the
      // runtime to interpret them. So {"enabled":true,"port":9443} calls Enable with port 9443 and
      // an empty address.
      WriteJSON(w, 200,
                LanRecord(lan.Enable(ctx, {.port = static_cast<int>(body.port.value_or(0)),
                                           .address = body.address.value_or("")})));
      return;
    }
    // The state is read again after Disable so that the response shows the listener as it is now.
    // Port and address in the body are ignored on this path.
    lan.Disable(ctx);
    WriteJSON(w, 200, LanRecord(lan.Status()));
  });
}

void Handler::RotateLanCertificate(const Context& ctx, server::Request& req,
                                   server::ResponseWriter& w) const {
  if (!HasRuntime(ctx, req, w)) return;
  api::LanCertificateRotate body;
  // The body may be left out entirely, and then all counts as false. A body that is present still
  // has to decode.
  if (!DecodeBody(w, ctx, req, body, true)) return;
  Run(ctx, req, w, [&] {
    WriteJSON(w, 200, LanRecord(LAN(ctx).RotateCertificate(ctx, body.all.value_or(false))));
  });
}

void Handler::ListDesktopBackups(const Context& ctx, server::Request& req,
                                 server::ResponseWriter& w) const {
  if (!HasRuntime(ctx, req, w)) return;
  Run(ctx, req, w, [&] {
    ext::BackupList list = runtime->Backups(ctx, auth::PrincipalFrom(ctx));
    // Files keep the order in which the runtime lists them. In the status, unset times and an
    // empty last_error become absent values, so a client can tell "no daily backup yet" from a
    // real time.
    api::DesktopBackupList out;
    for (const ext::BackupFile& f : list.files) out.items.push_back(BackupRecord(f));
    out.status = {.dir = list.status.dir,
                  .fallback = list.status.fallback,
                  .last_daily_at = OptTime(list.status.last_daily_at),
                  .last_error = OptText(list.status.last_error),
                  .next_due_at = OptTime(list.status.next_due_at)};
    WriteJSON(w, 200, out);
  });
}

void Handler::CreateDesktopBackup(const Context& ctx, server::Request& req,
                                  server::ResponseWriter& w) const {
  if (!HasRuntime(ctx, req, w)) return;
  Run(ctx, req, w, [&] {
    WriteJSON(w, 201, BackupRecord(runtime->BackupNow(ctx, auth::PrincipalFrom(ctx))));
  });
}

void Handler::RestoreDesktopBackup(const Context& ctx, server::Request& req,
                                   server::ResponseWriter& w, std::string_view backup_id) const {
  if (!HasRuntime(ctx, req, w)) return;
  Run(ctx, req, w, [&] {
    const auth::Principal* p = auth::PrincipalFrom(ctx);
    // The principal is tested here, before the runtime is called, so an anonymous caller gets the
    // unauthenticated error whatever backup id was sent.
    if (p == nullptr) throw Error(auth::kErrUnauthenticated);
    // The id is copied into a string and passed on unchecked, so the runtime has to match it
    // against the backups it knows and must not use it as a path.
    runtime->Restore(ctx, p, ext::RestoreSource{.backup_id = std::string(backup_id)});
    w.WriteHeader(202);
  });
}

void Handler::UploadDesktopRestore(const Context& ctx, server::Request& req,
                                   server::ResponseWriter& w) const {
  if (!HasRuntime(ctx, req, w)) return;
  Run(ctx, req, w, [&] {
    const auth::Principal* p = auth::PrincipalFrom(ctx);
    if (p == nullptr) throw Error(auth::kErrUnauthenticated);
    // Created after the principal check, so the archive of an anonymous caller is not read through
    // this stream. As with the first-run restore, the pointer is valid only until this lambda
    // ends.
    BodyStream stream(req);
    runtime->Restore(ctx, p, ext::RestoreSource{.upload = &stream});
    w.WriteHeader(202);
  });
}

void Handler::RevealDesktopSecretKey(const Context& ctx, server::Request& req,
                                     server::ResponseWriter& w) const {
  if (!HasRuntime(ctx, req, w)) return;
  api::DesktopSecretRevealRequest body;
  if (!DecodeBody(w, ctx, req, body)) return;
  // Declared outside the try block because the response is written after it. Run is not used here,
  // as one error needs a different status from the one the error map gives.
  std::string key;
  try {
    key = runtime->RevealSecretKey(ctx, auth::PrincipalFrom(ctx), body.password);
  } catch (const Error& e) {
    // A wrong password is a refused input here, not a failed sign-in.
    if (errors::Is(e, auth::kErrInvalidCredentials)) {
      problem::Write(w, ctx, &req, "invalid_credentials", {problem::Status(400)});
    } else {
      respond::Error(w, ctx, req, e);
    }
    return;
  }
  // Keeps browsers and proxies from storing the key. It must be set before WriteJSON sends the
  // headers.
  w.headers().Set("Cache-Control", "no-store");
  WriteJSON(w, 200, api::DesktopSecretKey{.secret_key = std::move(key)});
}

void Handler::OpenDesktopFolder(const Context& ctx, server::Request& req,
                                server::ResponseWriter& w) const {
  if (!HasRuntime(ctx, req, w)) return;
  api::DesktopOpenRequest body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Run(ctx, req, w, [&] {
    runtime->Open(ctx, auth::PrincipalFrom(ctx), body.target.value());
    w.WriteHeader(204);
  });
}

void Handler::ActivateDesktop(const Context& ctx, server::Request& req,
                              server::ResponseWriter& w) const {
  if (!HasRuntime(ctx, req, w)) return;
  Run(ctx, req, w, [&] {
    // The instance token from the header stands in for a principal, so the call works without a
    // signed-in user.
    runtime->Activate(ctx, req.headers().Get("Vorlo-Instance-Token"));
    w.WriteHeader(204);
  });
}

namespace {

// The caller of an administrative change: the principal and the app PIN, both untested here.
ext::AdminAuth AdminAuthOf(const Context& ctx, const server::Request& req) {
  return {.principal = auth::PrincipalFrom(ctx),
          .app_pin = std::string(req.headers().Get("Vorlo-App-Pin"))};
}

// Empty drivers get a name: "none" for receipt, label and fiscal, "keyboard" for the reader. A
// width of 0 means unset and is left out, so a blank receipt printer is reported as driver "none"
// with no target and no width.
api::PeripheralSettings PeripheralsRecord(const ext::PeripheralSettings& s) {
  auto or_default = [](const std::string& v, const char* d) { return v.empty() ? d : v; };
  api::PeripheralSettings out;
  out.receipt = {.driver = or_default(s.receipt.driver, "none"),
                 .target = OptText(s.receipt.target)};
  if (s.receipt.width != 0) out.receipt.width = s.receipt.width;
  out.label = {.driver = or_default(s.label.driver, "none"), .target = OptText(s.label.target)};
  out.reader = {.driver = or_default(s.reader.driver, "keyboard")};
  out.fiscal = {.driver = or_default(s.fiscal.driver, "none"),
                .fake_mode = OptText(s.fiscal.fake_mode)};
  return out;
}

// The reverse of PeripheralsRecord: absent target, width and fake_mode become "", 0 and "", which
// PeripheralsRecord turns back into absent fields. Drivers are copied as sent, so a reported
// default such as "none" comes back as an explicit value.
ext::PeripheralSettings PeripheralsInput(const api::PeripheralSettings& in) {
  ext::PeripheralSettings out;
  out.receipt = {.driver = in.receipt.driver,
                 .target = in.receipt.target.value_or(""),
                 .width = static_cast<int>(in.receipt.width.value_or(0))};
  out.label = {.driver = in.label.driver, .target = in.label.target.value_or("")};
  out.reader = {.driver = in.reader.driver};
  out.fiscal = {.driver = in.fiscal.driver, .fake_mode = in.fiscal.fake_mode.value_or("")};
  return out;
}

}  // namespace

void Handler::PairDesktopRemote(const Context& ctx, server::Request& req,
                                server::ResponseWriter& w) const {
  if (!HasRuntime(ctx, req, w)) return;
  api::DesktopRemotePairRequest body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Run(ctx, req, w, [&] {
    // Omitted link, url, code, fp and name reach the runtime as empty strings, so it cannot tell
    // an omitted field from an empty one. The first-run token takes the place of a principal here
    // too.
    runtime->PairRemote(ctx, {.first_run_token = body.first_run_token,
                              .link = body.link.value_or(""),
                              .url = body.url.value_or(""),
                              .code = body.code.value_or(""),
                              .fingerprint = body.fp.value_or(""),
                              .pin = body.pin,
                              .name = body.name.value_or("")});
    w.WriteHeader(202);
  });
}

void Handler::GetDesktopPeripherals(const Context& ctx, server::Request& req,
                                    server::ResponseWriter& w) const {
  if (!HasRuntime(ctx, req, w)) return;
  Run(ctx, req, w, [&] {
    WriteJSON(w, 200, PeripheralsRecord(runtime->PeripheralSettings(ctx, AdminAuthOf(ctx, req))));
  });
}

void Handler::UpdateDesktopPeripherals(const Context& ctx, server::Request& req,
                                       server::ResponseWriter& w) const {
  if (!HasRuntime(ctx, req, w)) return;
  api::PeripheralSettings body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Run(ctx, req, w, [&] {
    // The whole peripheral record is replaced, not patched: a target left out of the body is sent
    // to the runtime as empty. The response shows the settings the runtime returned, not the ones
    // received.
    WriteJSON(w, 200,
              PeripheralsRecord(runtime->UpdatePeripheralSettings(ctx, AdminAuthOf(ctx, req),
                                                                  PeripheralsInput(body))));
  });
}

void Handler::SetDesktopKiosk(const Context& ctx, server::Request& req,
                              server::ResponseWriter& w) const {
  if (!HasRuntime(ctx, req, w)) return;
  api::DesktopKioskUpdate body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Run(ctx, req, w, [&] {
    ext::KioskSettings k = runtime->SetKiosk(ctx, AdminAuthOf(ctx, req), body.enabled);
    // Reports the state the runtime returned, which is the one in force, and not the requested
    // value.
    WriteJSON(w, 200, api::DesktopKioskUpdate{.enabled = k.enabled});
  });
}

void Handler::ExitDesktopKiosk(const Context& ctx, server::Request& req,
                               server::ResponseWriter& w) const {
  if (!HasRuntime(ctx, req, w)) return;
  api::DesktopKioskExit body;
  // The body is optional; without it the email and password reach the runtime as empty strings,
  // leaving the principal and app PIN from AdminAuthOf to decide.
  if (!DecodeBody(w, ctx, req, body, true)) return;
  Run(ctx, req, w, [&] {
    runtime->ExitKiosk(ctx, AdminAuthOf(ctx, req),
                       {.email = body.email.value_or(""), .password = body.password.value_or("")});
    w.WriteHeader(204);
  });
}

// Answers not_found whether or not there is a runtime, so the operations mapped to it have no
// local behaviour.
void Handler::ProxyOnly(const Context& ctx, server::Request& req,
                        server::ResponseWriter& w) const {
  problem::Write(w, ctx, &req, "not_found");
}

namespace {

// Owns the Handler through a shared pointer to const, which the operation handlers it returns can
// share without copying the Handler.
class Area final : public router::AreaHandler {
 public:
  explicit Area(Handler h) : h_(std::make_shared<const Handler>(std::move(h))) {}

  router::OperationHandler Find(const api::Operation& op) const override {
    // Built once, on the first call, and read-only afterwards. An operation whose method takes
    // just context, request and response needs one line here; without an entry, Find does not know
    // it. The transparent comparator allows lookups by string-like keys without building a
    // std::string.
    static const std::map<std::string, router::PlainMethod<Handler>, std::less<>> kPlain = {
        {"getDesktopStatus", &Handler::GetDesktopStatus},
        {"desktopFirstRun", &Handler::DesktopFirstRun},
        {"desktopFirstRunRestore", &Handler::DesktopFirstRunRestore},
        {"getDesktopSettings", &Handler::GetDesktopSettings},
        {"updateDesktopSettings", &Handler::UpdateDesktopSettings},
        {"getDesktopLan", &Handler::GetDesktopLan},
        {"setDesktopLan", &Handler::SetDesktopLan},
        {"rotateLanCertificate", &Handler::RotateLanCertificate},
        {"listDesktopBackups", &Handler::ListDesktopBackups},
        {"createDesktopBackup", &Handler::CreateDesktopBackup},
        {"uploadDesktopRestore", &Handler::UploadDesktopRestore},
        {"revealDesktopSecretKey", &Handler::RevealDesktopSecretKey},
        {"openDesktopFolder", &Handler::OpenDesktopFolder},
        {"activateDesktop", &Handler::ActivateDesktop},
        {"pairDesktopRemote", &Handler::PairDesktopRemote},
        {"unpairDesktopRemote", &Handler::ProxyOnly},
        {"getDesktopPeripherals", &Handler::GetDesktopPeripherals},
        {"updateDesktopPeripherals", &Handler::UpdateDesktopPeripherals},
        {"setDesktopKiosk", &Handler::SetDesktopKiosk},
        {"exitDesktopKiosk", &Handler::ExitDesktopKiosk},
        {"setDesktopRemoteOffline", &Handler::ProxyOnly},
    };
    if (auto it = kPlain.find(op.operation_id); it != kPlain.end()) {
      return router::PlainOperation(h_, it->second);
    }
    // Kept out of the table because its method takes the backup id from the path as a fourth
    // argument, which PlainMethod has no place for. The lambda copies the shared pointer, so the
    // Handler stays alive even if the Area is gone.
    if (op.operation_id == "restoreDesktopBackup") {
      return [h = h_](const Context& ctx, server::Request& req, server::ResponseWriter& w,
                      const api::PathValues& p, const std::any&) {
        h->RestoreDesktopBackup(ctx, req, w, p.Get("backupId"));
      };
    }
    // An id found in neither place gives a null handler, which the caller of Find has to test for.
    return nullptr;
  }

 private:
  std::shared_ptr<const Handler> h_;
};

}  // namespace

std::shared_ptr<const router::AreaHandler> NewArea(Handler handler) {
  return std::make_shared<const Area>(std::move(handler));
}

}  // namespace vorlo::http::desktop
