/*
 * Turns the HTTP operations of paired devices into calls on the auth, device and fiscal services
 * and writes their answers. NewArea wraps a Handler in an Area, whose Find maps an operation id to
 * a handler method. The methods that take a body decode it first and stop if that fails, then call
 * a service and encode its result. Errors thrown by the services are caught in the method and
 * answered through respond::Error, so the service calls belong inside the try blocks. The two
 * native pairing operations share WritePairResult, while the browser pairing sets session cookies
 * instead of answering a token.
 */
#include "http/device/handler.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/auth/service.h"
#include "domain/device/service.h"
#include "domain/fiscal/service.h"
#include "http/middleware/auth.h"
#include "http/api/codec.h"
#include "http/api/records.h"
#include "http/problem/problem.h"
#include "http/respond/respond.h"
#include "http/view/cash.h"
#include "http/view/view.h"

namespace vorlo::http::device {
namespace {

// The device the chain authenticated; the chain lets no other caller reach these operations.
const auth::Principal& DeviceCaller(const Context& ctx) {
  const auth::Principal* p = auth::PrincipalFrom(ctx);
  // Throws instead of answering, so it has to be called inside a try block that passes the error
  // to respond::Error.
  if (p == nullptr) throw Error(auth::kErrUnauthenticated);
  return *p;
}

// The type of out picks the Decode overload. Callers return on false without writing anything, so
// the answer to a bad body is left to DecodeOrFail.
template <class R>
bool DecodeBody(server::ResponseWriter& w, const Context& ctx, server::Request& req, R& out) {
  return respond::DecodeOrFail(
      w, ctx, req, [&out](const nlohmann::ordered_json& value) { Decode(value, out); }, false);
}

}  // namespace

bool Handler::SecureCookies(const server::Request& req) const {
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: an
  // http base URL gives npos and leaves the decision to the other two conditions.
  return secure_cookies || base_url.rfind("https://", 0) == 0 || req.tls();
}

// Takes the pairing as a function so that it runs inside this try block and its errors are
// answered like those of the later steps.
void Handler::WritePairResult(const Context& ctx, server::Request& req, server::ResponseWriter& w,
                              const std::function<vorlo::device::PairResult()>& pair) const {
  try {
    const vorlo::device::PairResult result = pair();
    // The steps depend on each other: the token from pair() authenticates the device, and the
    // resulting principal is the one Self reads.
    auth::Principal p = auth->AuthenticateDevice(ctx, result.token);
    vorlo::device::SelfInfo self = devices->Self(ctx, &p);
    api::DeviceSelf v = view::DeviceSelf(self);
    // The parts of v are moved out, so v must not be used after this; the token is copied because
    // result is const.
    api::PairResult out{.base_url = base_url,
                        .device = std::move(v.device),
                        .marina = std::move(v.marina),
                        .token = result.token,
                        .user = std::move(v.user)};
    respond::JSONText(w, 201, api::EncodeRecord(out));
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
  }
}

void Handler::PairDevice(const Context& ctx, server::Request& req,
                         server::ResponseWriter& w) const {
  api::PairRequest body;
  if (!DecodeBody(w, ctx, req, body)) return;
  // The function captures body and ctx by reference, which holds because WritePairResult calls it
  // before it returns. A missing app_version is passed on as an empty string.
  WritePairResult(ctx, req, w, [&] {
    return devices->Pair(ctx, {.code = body.code,
                               .name = body.name,
                               .platform = body.platform,
                               .kind = body.kind,
                               .app_version = body.app_version.value_or("")});
  });
}

// Differs from PairDevice in that there is no code to pass: the service gets just the description
// of the device.
void Handler::DemoPairDevice(const Context& ctx, server::Request& req,
                             server::ResponseWriter& w) const {
  api::DemoPairRequest body;
  if (!DecodeBody(w, ctx, req, body)) return;
  WritePairResult(ctx, req, w, [&] {
    return devices->DemoPair(ctx, {.name = body.name,
                                   .platform = body.platform,
                                   .kind = body.kind,
                                   .app_version = body.app_version.value_or("")});
  });
}

void Handler::GetDeviceSelf(const Context& ctx, server::Request& req,
                            server::ResponseWriter& w) const {
  try {
    // The record is built in full before JSONText runs, so an error from DeviceCaller or Self is
    // answered with nothing written yet.
    respond::JSONText(w, 200,
                      api::EncodeRecord(view::DeviceSelf(devices->Self(ctx, &DeviceCaller(ctx)))));
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
  }
}

void Handler::UnpairDeviceSelf(const Context& ctx, server::Request& req,
                               server::ResponseWriter& w) const {
  try {
    // The 204 is written after RevokeSelf has returned, so a failed unpairing is not reported as
    // done.
    devices->RevokeSelf(ctx, &DeviceCaller(ctx));
    w.WriteHeader(204);
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
  }
}

void Handler::PairDeviceSession(const Context& ctx, server::Request& req,
                                server::ResponseWriter& w) const {
  api::PairSessionRequest body;
  if (!DecodeBody(w, ctx, req, body)) return;
  try {
    vorlo::device::PairSessionResult r = devices->PairSession(
        ctx, {.code = body.code, .name = body.name, .platform = body.platform, .kind = body.kind});
    // The session token is left out of the body; it travels in the cookies alone.
    api::PairSessionResult out{.device = view::Device(r.device),
                               .marina = {.id = r.marina_id,
                                          .name = r.marina_name,
                                          .slug = r.marina_slug},
                               .totp_required = r.totp_required,
                               .user = {.id = r.user_id, .name = r.user_name}};
    for (const std::string& perm : r.permissions) out.permissions.push_back(api::Permission(perm));
    // The device and its session exist from here on, whatever the cookies do.
    middleware::SetSessionCookies(w, r.session_token, r.expires_at, SecureCookies(req));
    // Comes after the cookies because they are response headers, which have to be set before the
    // body is written.
    respond::JSONText(w, 201, api::EncodeRecord(out));
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
  }
}

void Handler::VerifyDeviceSessionTotp(const Context& ctx, server::Request& req,
                                      server::ResponseWriter& w) const {
  api::DeviceSessionTotpRequest body;
  if (!DecodeBody(w, ctx, req, body)) return;
  // Trimmed first, so a code made of spaces counts as not given.
  const std::string totp(TrimSpace(body.totp_code.value_or("")));
  const std::string recovery(TrimSpace(body.recovery_code.value_or("")));
  // Equal emptiness means both codes or neither. A totp of "123456" with a blank recovery code
  // compares false with true and goes on; two codes, or none, are refused before the service is
  // asked.
  if (totp.empty() == recovery.empty()) {
    problem::Write(w, ctx, &req, "bad_request",
                   {problem::Detail("exactly one of totp_code and recovery_code")});
    return;
  }
  try {
    std::optional<auth::DeviceSession> s =
        auth->VerifyDeviceSessionTOTP(ctx, middleware::SessionToken(req), totp, recovery);
    // With no session in the result no cookie is written, so the browser keeps the one it has; the
    // answer is 204 in both cases.
    if (s) middleware::SetSessionCookies(w, s->token, s->expires_at, SecureCookies(req));
    w.WriteHeader(204);
  } catch (const Error& e) {
    // Tested before the general mapping so that a wrong code gets its own problem with status 401.
    if (errors::Is(e, auth::kErrInvalidTOTP)) {
      problem::Write(w, ctx, &req, "invalid_totp", {problem::Status(401)});
      return;
    }
    respond::Error(w, ctx, req, e);
  }
}

void Handler::ClaimFiscalDocuments(const Context& ctx, server::Request& req,
                                   server::ResponseWriter& w) const {
  // Tested before the body is read, so without a fiscal service even a malformed request gets
  // not_found.
  if (fiscal == nullptr) {
    problem::Write(w, ctx, &req, "not_found");
    return;
  }
  api::FiscalClaimRequest body;
  if (!DecodeBody(w, ctx, req, body)) return;
  try {
    // Thrown inside the try block so that a bad range takes the same way out as a service error: 1
    // and 10 pass, 0 and 11 are refused. Having nothing to claim is no error and answers 200 with
    // no items.
    if (body.max < 1 || body.max > 10) throw auth::MakeValidationError("max", "range");
    api::FiscalClaim out;
    for (const fiscal::BridgeClaim& c : fiscal->ClaimBridge(ctx, DeviceCaller(ctx), body.max)) {
      out.items.push_back(view::FiscalClaimDocument(c));
    }
    respond::JSONText(w, 200, api::EncodeRecord(out));
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
  }
}

void Handler::ReportFiscalOutcome(const Context& ctx, server::Request& req,
                                  server::ResponseWriter& w,
                                  std::string_view document_id) const {
  if (fiscal == nullptr) {
    problem::Write(w, ctx, &req, "not_found");
    return;
  }
  api::FiscalOutcome body;
  if (!DecodeBody(w, ctx, req, body)) return;
  // The service input has plain fields, so an absent reference or error code becomes an empty
  // string and an absent issue time becomes Time{}. The service cannot tell a missing text from an
  // empty one.
  fiscal::BridgeOutcomeInput in;
  in.claim_id = body.claim_id;
  in.status = std::string(body.status.value());
  in.external_ref = body.external_ref.value_or("");
  in.error_code = body.error_code.value_or("");
  in.issued_at = body.issued_at.value_or(Time{});
  try {
    fiscal->BridgeOutcome(ctx, DeviceCaller(ctx), document_id, in);
    w.WriteHeader(204);
  } catch (const Error& e) {
    respond::Error(w, ctx, req, e);
  }
}

namespace {

// Holds one const Handler that the returned operation handlers share.
class Area final : public router::AreaHandler {
 public:
  explicit Area(Handler h) : h_(std::make_shared<const Handler>(std::move(h))) {}

  router::OperationHandler Find(const api::Operation& op) const override {
    static const std::map<std::string, router::PlainMethod<Handler>, std::less<>> kPlain = {
        {"pairDevice", &Handler::PairDevice},
        {"demoPairDevice", &Handler::DemoPairDevice},
        {"getDeviceSelf", &Handler::GetDeviceSelf},
        {"unpairDeviceSelf", &Handler::UnpairDeviceSelf},
        {"pairDeviceSession", &Handler::PairDeviceSession},
        {"verifyDeviceSessionTotp", &Handler::VerifyDeviceSessionTotp},
        {"claimFiscalDocuments", &Handler::ClaimFiscalDocuments},
    };
    // claimFiscalDocuments is let through without the account and device services because its
    // method tests its own service and answers not_found. A new entry in the map falls under the
    // null test below unless it is exempted too.
    if (auto it = kPlain.find(op.operation_id); it != kPlain.end()) {
      // The pairing operations need the account and device services; without them the router
      // answers them as not built.
      if (it->first != "claimFiscalDocuments" && (h_->auth == nullptr || h_->devices == nullptr)) {
        return nullptr;
      }
      return router::PlainOperation(h_, it->second);
    }
    // Kept out of the map because its method also needs the document id from the path, which the
    // plain signature has no room for. The function copies h_, so the Handler stays alive as long
    // as the function does.
    if (op.operation_id == "reportFiscalOutcome") {
      return [h = h_](const Context& ctx, server::Request& req, server::ResponseWriter& w,
                      const api::PathValues& p, const std::any&) {
        h->ReportFiscalOutcome(ctx, req, w, p.Get("documentId"));
      };
    }
    return nullptr;
  }

 private:
  std::shared_ptr<const Handler> h_;
};

}  // namespace

// Takes over the Handler, but its service pointers are not owned, so the services must outlive the
// area and the operation handlers obtained from it.
std::shared_ptr<const router::AreaHandler> NewArea(Handler handler) {
  return std::make_shared<const Area>(std::move(handler));
}

}  // namespace vorlo::http::device
