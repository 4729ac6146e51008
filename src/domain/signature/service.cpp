// Requests, subjects, reads and the sealed evidence.
#include "domain/signature/service.h"

#include <fmt/format.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "base/hex.h"
#include "calendar/date.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "crypto/secret.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/docs/service.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/magiclink/magiclink.h"
#include "domain/notify/service.h"
#include "domain/signature/internal.h"
#include "store/access_links.h"
#include "store/customers.h"
#include "store/organizations.h"
#include "store/users.h"

namespace vorlo::signature {

using internal::NotFoundAsAuth;

namespace internal {
void ThrowNotFound() { throw Error(auth::kErrNotFound); }
}  // namespace internal

// Built on the store's conflict and marked with kErrSignerCannotAct. CancelTxImpl throws it when
// the request has already left the open states.
Error SignerCannotAct() {
  return errors::Wrap("signature: signer cannot act", Error(store::kErrConflict))
      .WithSentinel(kErrSignerCannotAct);
}

namespace {

// The closed list of roles OpenTx accepts; any other role is invalid input there.
constexpr std::string_view kRoles[] = {"customer",        "co_holder",
                                       "outgoing_holder", "incoming_holder",
                                       "legal_representative", "marina"};

bool ValidRole(std::string_view role) {
  for (std::string_view r : kRoles) {
    if (r == role) return true;
  }
  return false;
}

// A sealed value has to be opened with the context it was sealed under, so these prefixes cannot
// change without making stored values unreadable. The name and e-mail address of a signer share
// one context, the evidence has its own.
std::string SignerContext(std::string_view id) { return "signer:" + std::string(id); }
std::string EvidenceContext(std::string_view id) { return "evidence:" + std::string(id); }

// RFC 3339 in UTC to the microsecond.
std::string EvidenceTime(Time t) {
  std::string s = store::FormatTime(t);  // "2024-05-01 09:30:00.000000+00:00"
  // The first 26 characters reach to the microseconds, so the example becomes
  // "2024-05-01T09:30:00.000000Z". A shorter text is returned unchanged.
  if (s.size() >= 26) {
    s[10] = 'T';
    s = s.substr(0, 26) + "Z";
  }
  return s;
}

// A missing, non-text or unparsable value gives the zero instant. SealEvidence leaves zero
// instants out, so an instant that was never set reads back as zero.
Time ParseEvidenceTime(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return Time{};
  try {
    return store::ParseTime(it->get<std::string>());
  } catch (const Error&) {
    return Time{};
  }
}

struct Party {
  std::string name;
  std::string email;
  std::string locale;
};

// The customer id wins over the user id, and with neither the marina itself is the signer. The
// marina has no e-mail address here, so OpenTx stores neither an address nor a hash for it.
Party ResolveParty(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                   const SignerSpec& spec) {
  if (!spec.customer_id.empty()) {
    store::Customer c = NotFoundAsAuth(
        [&] { return store::GetCustomer(ctx, tx, scope, spec.customer_id); });
    docs::Party p = docs::PartyOf(c);
    return Party{p.display_name, p.email, c.locale};
  }
  if (!spec.user_id.empty()) {
    store::User u =
        NotFoundAsAuth([&] { return store::MarinaMemberUser(ctx, tx, scope, spec.user_id); });
    return Party{u.name, u.email, u.locale};
  }
  store::Marina m = store::GetMarina(ctx, tx, scope);
  return Party{m.name, "", m.default_locale};
}

}  // namespace

Service::Service(Deps deps) : d_(std::move(deps)) {
  if (d_.keys) {
    try {
      otp_key_ = d_.keys->Derive("signature-otp", 32);
    } catch (const Error& e) {
      throw Panic(fmt::format("signature: derive one-time-code key: {}", e.what()));
    }
    if (otp_key_.size() != 32) throw Panic("signature: derive one-time-code key: empty key");
  }
  if (d_.docs != nullptr) {
    // The callback keeps a bare pointer to this service, so the service must outlive any call the
    // document service can still make.
    d_.docs->OnReady(
        [this](const Context& ctx, std::string_view marina_id, std::string_view doc_id) {
          OnDocumentReady(ctx, marina_id, doc_id);
        });
  }
}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

void Service::RegisterSubject(std::shared_ptr<Subject> subject) {
  if (!subject) return;
  std::unique_lock lock(mu_);
  // A second subject of the same kind replaces the first. The move is only a cast until the
  // assignment runs, so Kind() is still called on a valid pointer.
  subjects_[subject->Kind()] = std::move(subject);
}

// Returns an owning copy, so the lock is released before the caller runs a callback and the
// subject stays alive meanwhile. Null means the type is not registered.
std::shared_ptr<Subject> Service::SubjectOf(std::string_view type) const {
  std::shared_lock lock(mu_);
  auto it = subjects_.find(type);
  return it == subjects_.end() ? nullptr : it->second;
}

std::vector<std::string> Service::ProviderCodes() const {
  std::vector<std::string> out;
  for (const auto& p : d_.providers) out.push_back(p->Code());
  return out;
}

// Null for an empty or unknown code, which OpenTx turns into kErrProviderUnknown.
std::shared_ptr<ext::SignatureProvider> Service::Provider(std::string_view code) const {
  if (code.empty()) return nullptr;
  for (const auto& p : d_.providers) {
    if (p->Code() == code) return p;
  }
  return nullptr;
}

// The audit entry and the event go through the caller's transaction, so they commit or roll back
// with the change they describe. The event takes its status from r, so callers must bring r up to
// date before calling. An empty event_type writes the audit entry alone.
void Service::Write(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                    const audit::Actor& actor, std::string_view action,
                    const store::SignatureRequest& r, std::string diff,
                    std::string_view event_type) const {
  audit::Entry e;
  e.organization_id = scope.OrgID();
  e.marina_id = scope.ID();
  e.actor = actor;
  e.action = action;
  e.entity_type = "signature_request";
  e.entity_id = r.id;
  e.diff = std::move(diff);
  d_.audit->Write(ctx, tx, e);
  if (!event_type.empty()) {
    event::SignatureData data;
    data.signature_request_id = r.id;
    data.subject_type = r.subject_type;
    data.subject_id = r.subject_id;
    data.status = r.status;
    data.driver = r.driver;
    d_.outbox->Write(ctx, tx, scope, event_type, data);
  }
}

// Inserts the request as "pending_document", then its signers, the audit entry and the event, and
// leaves the sending to Dispatch after the commit. Some checks come after the first insert, so the
// caller must roll back when this throws.
std::string Service::OpenTx(const Context& ctx, store::Runner& tx,
                            const store::MarinaScope& scope, const OpenRequest& in) const {
  std::string provider_code;
  // A provider code is stored only for the driver "provider" and ignored for the others. The
  // driver "screen" is refused here, as SignOnScreenTx writes its own finished requests.
  if (in.driver == "provider") {
    if (!Provider(in.provider_code)) throw Error(kErrProviderUnknown);
    provider_code = in.provider_code;
  } else if (in.driver != "paper" && in.driver != "otp") {
    throw errors::Detail(Error(auth::kErrInvalidInput), fmt::format("driver \"{}\"", in.driver));
  }
  if (in.signers.empty() || in.signers.size() > static_cast<size_t>(kMaxSigners)) {
    throw errors::Detail(Error(auth::kErrInvalidInput), "signers");
  }
  Time now = Now();
  // The expiry must lie strictly in the future; one equal to now is refused.
  if (!(in.expires_at > now)) throw errors::Detail(Error(auth::kErrInvalidInput), "expiry");
  // Only the existence of the document in this marina matters; the row itself is not used.
  NotFoundAsAuth([&] { return store::GetGeneratedDocument(ctx, tx, scope, in.document_id); });

  store::SignatureRequest r;
  r.id = store::NewID();
  r.marina_id = scope.ID();
  r.subject_type = in.subject_type;
  r.subject_id = in.subject_id;
  r.document_id = in.document_id;
  r.driver = in.driver;
  r.provider_code = provider_code;
  r.order_mode = in.sequential ? "sequential" : "parallel";
  r.status = "pending_document";
  r.expires_at = store::UTC(in.expires_at);
  r.created_by_user_id = in.created_by;
  r.version = 1;
  r.created_at = now;
  r.updated_at = now;
  try {
    store::InsertSignatureRequest(ctx, tx, r);
  } catch (const Error& e) {
    // A second open request shows up as a unique violation on insert, not through an earlier read,
    // so two callers at the same moment cannot both succeed.
    if (store::IsUniqueViolation(e)) throw Error(kErrRequestAlreadyOpen);
    throw;
  }

  std::vector<store::SignatureSigner> signers;
  int64_t seq = 0;
  for (const SignerSpec& spec : in.signers) {
    // Numbers follow the order of in.signers from 1, so three signers get 1, 2 and 3.
    ++seq;
    if (!ValidRole(spec.role)) {
      throw errors::Detail(Error(auth::kErrInvalidInput), fmt::format("role \"{}\"", spec.role));
    }
    Party party = ResolveParty(ctx, tx, scope, spec);
    store::SignatureSigner s;
    s.id = store::NewID();
    s.marina_id = scope.ID();
    s.request_id = r.id;
    s.seq = seq;
    s.role = spec.role;
    s.customer_id = spec.customer_id;
    s.user_id = spec.user_id;
    // The id is part of the encryption context, so it is assigned before anything is sealed.
    s.display_name_enc = d_.keys->EncryptString(party.name, SignerContext(s.id));
    if (!party.email.empty()) {
      s.email_enc = d_.keys->EncryptString(party.email, SignerContext(s.id));
      if (d_.notify != nullptr) s.email_hash = d_.notify->RecipientHash(party.email);
    }
    // Every locale but "en" is stored as "it".
    s.locale = party.locale == "en" ? "en" : "it";
    s.status = "waiting";
    s.version = 1;
    s.created_at = now;
    s.updated_at = now;
    signers.push_back(std::move(s));
  }
  store::InsertSignatureSigners(ctx, tx, signers);

  audit::Actor actor = in.created_by.empty() ? audit::SystemActor()
                                             : audit::Actor{audit::kActorUser, in.created_by};
  nlohmann::ordered_json diff{{"subject_type", r.subject_type}, {"subject_id", r.subject_id},
                              {"driver", r.driver},             {"order_mode", r.order_mode},
                              {"signers", signers.size()},      {"document_id", r.document_id}};
  Write(ctx, tx, scope, actor, "signature.open", r, diff.dump(), "signature.requested");

  std::string marina_id = scope.ID();
  std::string id = r.id;
  Context bg = ctx.WithoutCancel();
  // Dispatch waits for the commit because the rows are not visible outside the transaction before
  // it. The ids are copied, since the references passed in may be gone by then, and the context
  // drops the caller's cancellation so the end of the call does not stop the sending. A failure is
  // only logged, as the request is already committed.
  store::AfterCommit(ctx, [this, bg, marina_id, id] {
    try {
      Dispatch(bg, marina_id, id);
    } catch (const Error& e) {
      d_.log.Warn("signature dispatch deferred to the job",
                  {{"signature_request_id", id}, {"error", e.message()}});
    }
  });
  return r.id;
}

// Links belong to signers, not to the request, so they are revoked signer by signer.
void Service::RevokeLinksTx(const Context& ctx, store::Runner& tx,
                            const store::MarinaScope& scope,
                            const store::SignatureRequest& r) const {
  Time now = Now();
  for (const store::SignatureSigner& s : store::SignersOf(ctx, tx, scope, {r.id})) {
    store::RevokeAccessLinks(ctx, tx, scope, "signature", "signature_signer", s.id, "", now);
  }
}

// Shared by the office's cancellation, CancelTx and SignOnScreenTx. It changes r along with the
// stored row, so the caller's copy shows the cancelled state afterwards.
void Service::CancelTxImpl(const Context& ctx, store::Runner& tx,
                           const store::MarinaScope& scope, store::SignatureRequest& r,
                           const audit::Actor& actor, bool tell_subject) const {
  Time now = Now();
  // The update succeeds only from one of the open states. False means another call moved the
  // request first, and throwing here keeps the links, the subject and the audit untouched.
  if (!store::TransitionSignatureRequest(ctx, tx, scope, r.id, internal::kOpen, "cancelled", now,
                                         {{"completed_at", now}})) {
    throw SignerCannotAct();
  }
  // The copy in memory follows the update, because Write below puts r.status into the event.
  r.status = "cancelled";
  r.completed_at = now;
  ++r.version;
  RevokeLinksTx(ctx, tx, scope, r);
  // CancelRequest passes true; CancelTx passes false, and so does SignOnScreenTx, whose subject
  // receives OnSignedTx instead.
  if (tell_subject) {
    if (auto subject = SubjectOf(r.subject_type)) {
      subject->OnFailedTx(ctx, tx, scope, r.subject_id, "cancelled");
    }
  }
  Write(ctx, tx, scope, actor, "signature.cancel", r,
        nlohmann::ordered_json{{"status", "cancelled"}}.dump(), "signature.failed");
  // An envelope at the provider cannot be rolled back, so it is cancelled only once the commit has
  // succeeded. Without an envelope reference there is nothing to cancel there.
  if (r.driver == "provider" && !r.envelope_ref.empty()) {
    Context bg = ctx.WithoutCancel();
    store::AfterCommit(ctx, [this, bg, marina = scope.ID(), code = r.provider_code,
                             ref = r.envelope_ref] { ProviderCancel(bg, marina, code, ref); });
  }
}

// Having no open request counts as success, so callers need not look first. The cancellation is
// recorded under the system actor.
void Service::CancelTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       std::string_view subject_type, std::string_view subject_id) const {
  store::SignatureRequest r;
  try {
    r = store::OpenSignatureRequestOf(ctx, tx, scope, subject_type, subject_id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) return;
    throw;
  }
  CancelTxImpl(ctx, tx, scope, r, audit::SystemActor(), false);
}

namespace {

void RequireSubjectRight(const Principal& p, const store::MarinaScope& scope,
                         std::string_view subject_type) {
  auth::Permission need = subject_type == "right_transfer" ? auth::Permission::kRightsManage
                                                           : auth::Permission::kContractsWrite;
  if (!p.Can(scope.OrgID(), scope.ID(), need)) throw Error(auth::kErrForbidden);
}

}  // namespace

Request Service::CancelRequest(const Context& ctx, const Principal& p, std::string_view marina,
                               std::string_view id, int64_t expected) const {
  // This first check needs only the marina. The right that depends on the subject type can be
  // tested only after the row is read, so cancelling a "right_transfer" takes both kContractsWrite
  // and kRightsManage.
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, auth::Permission::kContractsWrite);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::SignatureRequest r =
        NotFoundAsAuth([&] { return store::GetSignatureRequest(c, tx, scope, id); });
    RequireSubjectRight(p, scope, r.subject_type);
    // An expected version of 0 skips the check; otherwise 3 against a stored 4 is a mismatch and
    // nothing is changed.
    if (expected != 0 && expected != r.version) throw Error(store::kErrVersionMismatch);
    CancelTxImpl(c, tx, scope, r, p.Actor(), true);
    return Reread(c, tx, scope, &p, r.id);
  });
}

Request Service::Reread(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                        const Principal* p, std::string_view id) const {
  store::SignatureRequest row =
      NotFoundAsAuth([&] { return store::GetSignatureRequest(ctx, r, scope, id); });
  // WithSigners returns one entry for each row given, so front() exists for the single row passed.
  std::vector<Request> out = WithSigners(ctx, r, scope, p, {std::move(row)});
  return std::move(out.front());
}

// An empty value, absent keys and a failed decryption all give an empty text, so one unreadable
// name does not fail a whole list.
std::string Service::Open(std::string_view signer_id, std::string_view sealed) const {
  if (sealed.empty() || !d_.keys) return "";
  try {
    return d_.keys->DecryptString(sealed, SignerContext(signer_id));
  } catch (const Error&) {
    return "";
  }
}

// Reads the signers of all the rows in one query, groups them by request id and returns the
// requests in the order of rows. Names and addresses are decrypted only when p holds
// kCustomersRead; a null p gets none.
std::vector<Request> Service::WithSigners(const Context& ctx, store::Runner& r,
                                          const store::MarinaScope& scope, const Principal* p,
                                          std::vector<store::SignatureRequest> rows) const {
  std::vector<std::string> ids;
  ids.reserve(rows.size());
  for (const auto& row : rows) ids.push_back(row.id);
  std::vector<store::SignatureSigner> signers = store::SignersOf(ctx, r, scope, ids);
  bool names = p != nullptr && p->Can(scope.OrgID(), scope.ID(), auth::Permission::kCustomersRead);
  std::map<std::string, std::vector<Signer>, std::less<>> by_request;
  for (store::SignatureSigner& s : signers) {
    Signer v;
    if (names) {
      v.display_name = Open(s.id, s.display_name_enc);
      v.email = Open(s.id, s.email_enc);
    }
    // Copied before the row is moved away on the next line, which would leave s.request_id
    // unspecified.
    std::string rid = s.request_id;
    v.row = std::move(s);
    by_request[rid].push_back(std::move(v));
  }
  std::vector<Request> out;
  out.reserve(rows.size());
  for (auto& row : rows) {
    Request req;
    auto it = by_request.find(row.id);
    // A request without signers keeps an empty list and still appears in the result.
    if (it != by_request.end()) req.signers = std::move(it->second);
    req.row = std::move(row);
    out.push_back(std::move(req));
  }
  return out;
}

RequestPage Service::ListRequests(const Context& ctx, const Principal& p, std::string_view marina,
                                  std::string_view cursor, int64_t limit, std::string_view status,
                                  std::string_view subject_type,
                                  std::string_view subject_id) const {
  // The page is already filtered and limited by the store; WithSigners adds no filter, so
  // next_cursor stays valid for the items returned.
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, auth::Permission::kContractsRead);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::Page<store::SignatureRequest> page = store::ListSignatureRequests(
        c, tx, scope, limit, status, subject_type, subject_id, cursor);
    RequestPage out;
    out.items = WithSigners(c, tx, scope, &p, std::move(page.items));
    out.next_cursor = page.next_cursor;
    return out;
  });
}

Request Service::GetRequest(const Context& ctx, const Principal& p, std::string_view marina,
                            std::string_view id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, auth::Permission::kContractsRead);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    return Reread(c, tx, scope, &p, id);
  });
}

// The signer id is part of the message, so the same code gives different results for two signers:
// signer "a" with code "123456" hashes "a|123456". The result is 64 hex characters, and changing
// the key, the separator or the order would stop codes already issued from matching.
std::string Service::OTPHMAC(std::string_view signer_id, std::string_view code) const {
  std::string msg = std::string(signer_id) + "|" + std::string(code);
  std::string_view key(reinterpret_cast<const char*>(otp_key_.data()), otp_key_.size());
  auto mac = crypto::HmacSHA256(key, msg);
  return HexEncode(mac);
}

// Method and request id are written even when empty; the other fields are left out when empty or
// zero. The signer id must be that of the row the result is stored in, because ReadEvidence opens
// it with s.id.
std::string Service::SealEvidence(std::string_view signer_id, const Evidence& e) const {
  nlohmann::ordered_json j;
  j["method"] = e.method;
  auto text = [&j](const char* key, const std::string& v) {
    if (!v.empty()) j[key] = v;
  };
  auto instant = [&j](const char* key, Time t) {
    if (!IsZero(t)) j[key] = EvidenceTime(t);
  };
  text("declared_identity", e.declared_identity);
  text("email_hash", e.email_hash);
  text("ip", e.ip);
  text("user_agent_sha256", e.user_agent_sha256);
  instant("opened_at", e.opened_at);
  instant("otp_sent_at", e.otp_sent_at);
  instant("signed_at", e.signed_at);
  text("document_sha256", e.document_sha256);
  j["request_id"] = e.request_id;
  text("confirmed_by", e.confirmed_by);
  text("scan_file_id", e.scan_file_id);
  return d_.keys->EncryptString(j.dump(), EvidenceContext(signer_id));
}

// Absent, undecryptable or malformed evidence gives a record with every field empty, never an
// exception, so a caller cannot tell these cases apart.
Evidence Service::ReadEvidence(const store::SignatureSigner& s) const {
  Evidence e;
  if (s.evidence_enc.empty() || !d_.keys) return e;
  std::string plain;
  try {
    plain = d_.keys->DecryptString(s.evidence_enc, EvidenceContext(s.id));
  } catch (const Error&) {
    return e;
  }
  // Parsing with exceptions off yields a discarded value on bad JSON, which the object test then
  // catches together with valid JSON of another kind.
  nlohmann::json j = nlohmann::json::parse(plain, nullptr, false);
  if (!j.is_object()) return e;
  // A missing key and a value that is not text both read as empty, matching how SealEvidence
  // leaves out empty texts.
  auto text = [&j](const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  e.method = text("method");
  e.declared_identity = text("declared_identity");
  e.email_hash = text("email_hash");
  e.ip = text("ip");
  e.user_agent_sha256 = text("user_agent_sha256");
  e.opened_at = ParseEvidenceTime(j, "opened_at");
  e.otp_sent_at = ParseEvidenceTime(j, "otp_sent_at");
  e.signed_at = ParseEvidenceTime(j, "signed_at");
  e.document_sha256 = text("document_sha256");
  e.request_id = text("request_id");
  e.confirmed_by = text("confirmed_by");
  e.scan_file_id = text("scan_file_id");
  return e;
}

std::string Service::MarinaDate(const Context& ctx, store::Runner& r,
                                const store::MarinaScope& scope, Time at,
                                std::string_view locale) const {
  // A marina that cannot be read or a time zone that cannot be loaded leaves the zone null, so a
  // mail still gets a date.
  std::shared_ptr<const calendar::Location> zone;
  try {
    store::Marina m = store::GetMarina(ctx, r, scope);
    zone = calendar::LoadLocation(m.timezone);
  } catch (const Error&) {
    zone = nullptr;
  }
  // The zone can move the day: 22:30 UTC on 1 May 2024 in a zone two hours ahead is 2 May, giving
  // "2024-05-02" for "en" and "02/05/2024" otherwise.
  calendar::Date d = calendar::In(at, zone.get());
  if (locale == "en") return d.String();
  return fmt::format("{:02d}/{:02d}/{:04d}", d.Day(), d.Month(), d.Year());
}

}  // namespace vorlo::signature
