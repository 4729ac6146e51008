// Sending a draft contract for signature, and the contract's answers to the outcome: a
// completed request activates it, a declined, expired or cancelled one puts it back to draft
// with its berth holds kept a while longer.
#include "domain/contract/signing.h"

#include <fmt/format.h>

#include "base/json.h"
#include "base/timetext.h"
#include "domain/auth/errors.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "domain/docs/service.h"
#include "domain/occupancy/service.h"
#include "domain/signature/service.h"
#include "store/contracts.h"
#include "store/customers.h"
#include "store/db/db.h"
#include "store/occupancy_settings.h"
#include "store/renewals.h"

namespace vorlo::contract {

namespace {

// The limit counts the signers the caller lists. RequestSignatureTx may add the marina after this
// check, so six listed signers plus a countersignature open a request with seven.
constexpr size_t kMaxSigners = 6;

// An empty list is written as [], so the "extended" key is present in the audit entry even when no
// hold was moved.
void SigningIDs(json::Writer& w, std::string_view key, const std::vector<std::string>& ids) {
  w.Key(key).BeginArray();
  for (const std::string& id : ids) w.String(id);
  w.EndArray();
}

// A missing principal, or one of a kind other than "user", gives an empty creator. The signature
// callbacks have no principal at all.
std::string CreatorOf(const Who& who) {
  if (who.principal && who.principal->kind == "user") return who.principal->user_id;
  return "";
}

// The contract as the signature service's subject "contract".
class ContractSubject final : public signature::Subject {
 public:
  explicit ContractSubject(const Service* svc) : svc_(svc) {}
  std::string Kind() const override { return "contract"; }
  // Both callbacks run on the transaction the signature service passes in. Nothing is caught here,
  // so an exception from the contract side reaches that service and can stop its transaction.
  void OnSignedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                  std::string_view subject_id, std::string_view signed_document_id,
                  Time signed_at) override {
    svc_->OnSignedTx(ctx, tx, scope, subject_id, signed_document_id, signed_at);
  }
  void OnFailedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                  std::string_view subject_id, std::string_view status) override {
    svc_->OnFailedTx(ctx, tx, scope, subject_id, status);
  }

 private:
  const Service* svc_;
};

}  // namespace

void ValidateSignatureInput(const SignatureInput& in) {
  auth::ValidationError v;
  // An empty driver passes because RequestSignatureTx replaces it with the one from the marina's
  // settings. An empty signer list passes too: it later becomes a single customer signer.
  if (!in.driver.empty() && in.driver != "paper" && in.driver != "otp" && in.driver != "provider") {
    v.Add("driver", "invalid");
  }
  if (in.signers.size() > kMaxSigners) v.Add("signers", "too_many");
  for (const SignerInput& s : in.signers) {
    if (s.role.empty()) v.Add("signers.role", "required");
    // Comparing the two empty() results catches both wrong cases at once: neither id given (true
    // == true) and both given (false == false). A signer with no role is checked here as well, so
    // {"", "c1", "u1"} reports two problems. The ids of a "marina" signer are not looked at.
    if (s.role != "marina" && s.customer_id.empty() == s.user_id.empty()) {
      v.Add("signers.customer_id", "invalid");
    }
  }
  v.ThrowIfAny();
}

std::string_view ContractDocumentKind(const store::Contract& c) {
  // The charter test must come before the terms: a charter with term "seasonal" is still printed
  // as "charter".
  if (c.kind == "charter") return "charter";
  if (c.term == "period") return "contract_period";
  if (c.term == "monthly") return "contract_monthly";
  if (c.term == "seasonal") return "contract_seasonal";
  return "contract_annual";
}

std::shared_ptr<signature::Subject> NewSignatureSubject(const Service* svc) {
  return std::make_shared<ContractSubject>(svc);
}

// Creates the document row inside the caller's transaction and leaves the rendering to a callback
// after the commit. The returned id is therefore usable at once as a reference, while the rendered
// output does not exist yet. A rollback takes the document with it.
std::string Service::ComposeTx(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, const Who& who,
                               std::string_view kind, std::string_view subject_type,
                               std::string_view subject_id, bool pdfa) const {
  // Without a document service the id is empty and the caller carries on with no document.
  if (d_.docs == nullptr) return "";
  std::string locale;
  if (subject_type == "contract") {
    // The locale is a best effort: the document follows the customer's language when contract and
    // customer can be read. An Error from either lookup, or a contract with no customer, leaves it
    // empty and does not stop the composing.
    try {
      store::Contract c = store::GetContract(ctx, tx, scope, subject_id);
      if (!c.customer_id.empty()) locale = store::GetCustomer(ctx, tx, scope, c.customer_id).locale;
    } catch (const Error&) {
      locale.clear();
    }
  }
  if (subject_type == "quote") {
    try {
      store::Quote q = store::GetQuote(ctx, tx, scope, subject_id);
      if (!q.customer_id.empty()) locale = store::GetCustomer(ctx, tx, scope, q.customer_id).locale;
    } catch (const Error&) {
      locale.clear();
    }
  }
  docs::ComposeRequest req;
  req.kind = std::string(kind);
  req.subject_type = std::string(subject_type);
  req.subject_id = std::string(subject_id);
  req.locale = locale;
  req.pdfa = pdfa;
  req.created_by = CreatorOf(who);
  req.at = Now();
  std::string id = d_.docs->ComposeTx(ctx, tx, scope, req);
  // Rendered at once after the commit, on a context the end of the request does not cancel;
  // a failure leaves the document to the render job.
  const docs::Service* docs = d_.docs;
  // The callback runs when this call has already returned, so it captures copies of the pointer,
  // the logger, the id and the context, and neither `this` nor a reference to a local.
  log::Logger log = d_.log;
  Context bg = ctx.WithoutCancel();
  store::AfterCommit(ctx, [docs, log, id, bg] {
    // The transaction is committed by now, so an exception could no longer undo anything. It is
    // logged and goes no further, and the request still succeeds.
    try {
      docs->RenderNow(bg, id);
    } catch (const std::exception& e) {
      log.Warn("document render deferred to the job", {{"document_id", id}, {"err", e.what()}});
    }
  });
  return id;
}

// Moves the expiry of the contract's live holds to `until` and returns their ids for the audit
// entry. Allocations of another kind or status are left alone.
std::vector<std::string> Service::ExtendHoldsTx(const Context& ctx, store::Runner& tx,
                                                const store::MarinaScope& scope,
                                                const store::Contract& c, Time until) const {
  Time now = Now();
  std::vector<std::string> ids;
  for (const store::Allocation& a : ContractAllocs(ctx, tx, scope, c.id)) {
    // A hold that ends exactly now counts as expired and is not revived, since the berth may have
    // been given to someone else from that moment.
    if (a.kind == "hold" && a.status == "active" && a.expires_at > now) ids.push_back(a.id);
  }
  if (ids.empty()) return ids;
  // The target kind is "hold" again, so the conversion serves to set the new expiry, not to turn
  // the hold into something else.
  d_.occupancy->ConvertTx(ctx, tx, scope, now, ids, "hold", until);
  return ids;
}

// The part of a request that does not depend on what is being signed: compose the document, build
// the signer list, open the request. It leaves the subject's own row untouched, so the caller has
// to store the returned request id and change the status in the same transaction.
SignatureOpened Service::RequestSignatureTx(const Context& ctx, store::Runner& tx,
                                            const store::MarinaScope& scope, const Who& who,
                                            const store::ContractSettings& settings,
                                            std::string_view subject_type,
                                            std::string_view subject_id,
                                            std::string_view document_kind,
                                            std::string_view document_subject_type,
                                            std::string_view default_customer,
                                            const SignatureInput& in) const {
  // Checked before ComposeTx, so a missing signature service fails before a document is created.
  if (d_.signatures == nullptr) throw Error("contract: signature service not wired");
  SignatureOpened out;
  std::string driver = in.driver.empty() ? settings.signature_driver : in.driver;
  // The document comes first because the request carries its id.
  out.document_id =
      ComposeTx(ctx, tx, scope, who, document_kind, document_subject_type, subject_id, true);
  // Days are counted as 24 hours from this moment, not as calendar days: 14 days are 336 hours,
  // whatever the clock changes in between.
  out.expires_at = Now() + std::chrono::hours(24 * settings.signature_days);
  signature::OpenRequest req;
  req.subject_type = std::string(subject_type);
  req.subject_id = std::string(subject_id);
  req.document_id = out.document_id;
  req.driver = driver;
  req.provider_code = settings.provider_code;
  bool has_marina = false;
  for (const SignerInput& s : in.signers) {
    req.signers.push_back({s.role, s.customer_id, s.user_id});
    if (s.role == "marina") has_marina = true;
  }
  if (in.signers.empty()) req.signers.push_back({"customer", std::string(default_customer), ""});
  // The marina is added after the others, and only when the caller has not listed it, so it never
  // signs twice. With no signers given and countersigning on, the list is customer, then marina.
  if (settings.marina_countersign && !has_marina) req.signers.push_back({"marina", "", ""});
  req.sequential = in.sequential;
  req.expires_at = out.expires_at;
  req.created_by = CreatorOf(who);
  out.request_id = d_.signatures->OpenTx(ctx, tx, scope, req);
  return out;
}

// Works on a contract the caller has already locked and updates `c` in place. Document, request,
// holds, status, audit entry and event all share one transaction, so a failure at any step leaves
// the contract as it was.
std::string Service::RequestContractSignatureTx(const Context& ctx, store::Runner& tx,
                                                const store::MarinaScope& scope, const Who& who,
                                                store::Contract& c,
                                                const SignatureInput& in) const {
  // Looked up first because it throws when the status does not allow a request, before anything
  // has been written.
  const Transition& row = FindContractTransition(c.status, kActionRequestSignature);
  store::ContractSettings settings = SettingsTx(ctx, tx, scope);
  // A contract that has lost its hold has no berth to sign for. It is refused with the same error
  // as a wrong status.
  if (c.hold_lost) throw MakeTransitionError(c.status, std::string(kActionRequestSignature));
  SignatureOpened opened =
      RequestSignatureTx(ctx, tx, scope, who, settings, "contract", c.id, ContractDocumentKind(c),
                         "contract", c.customer_id, in);
  // The holds get the request's own expiry, so the berth stays reserved for as long as the
  // customer can still sign.
  std::vector<std::string> extended = ExtendHoldsTx(ctx, tx, scope, c, opened.expires_at);
  std::string from = c.status;
  c.status = std::string(row.to);
  c.signature_request_id = opened.request_id;
  Time now = Now();
  UpdateContractTx(ctx, tx, scope, c.version, c, now);
  json::Writer w;
  w.BeginObject();
  w.Key("from_status").String(from);
  w.Key("status").String(c.status);
  w.Key("signature_request_id").String(opened.request_id);
  w.Key("document_id").String(opened.document_id);
  w.Key("expires_at").String(CivilSeconds(opened.expires_at) + "Z");
  SigningIDs(w, "extended", extended);
  w.EndObject();
  WriteAudit(ctx, tx, scope, who, "contract.request_signature", "contract", c.id, w.Take());
  // Built after the update, so the event is made from a contract that already has its new status
  // and request id.
  TransitionEmit e;
  e.row = &row;
  e.contract = &c;
  e.change = "signature_requested";
  EmitTransition(ctx, tx, scope, e);
  return opened.request_id;
}

Detail Service::RequestContractSignature(const Context& ctx, const auth::Principal* p,
                                         std::string_view marina_id, int64_t expected,
                                         std::string_view contract_id,
                                         const SignatureInput& in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  ValidateSignatureInput(in);
  Who who;
  who.principal = *p;
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    // The caller's expected version and the kind "mooring" go into the lock. The signature
    // callbacks have no client version to offer and pass 0 and an empty kind.
    store::Contract c = LockContract(cx, tx, scope, expected, contract_id, "mooring");
    RequestContractSignatureTx(cx, tx, scope, who, c, in);
  });
  // Read after the commit and outside the transaction, so the answer shows what was stored.
  return ReadDetail(ctx, *d_.db, scope, p, contract_id);
}

void Service::OnSignedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         std::string_view contract_id, std::string_view signed_document_id,
                         Time signed_at) const {
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  store::Contract c = LockContract(ctx, tx, scope, 0, contract_id, "");
  // Throws when the contract is no longer waiting, for example when it is signed a second time.
  // The exception is left to escape, so the signature service's transaction stops too.
  const Transition& row = FindContractTransition(c.status, kActionSign);
  // The driver reported with the activation comes from the marina's settings. "provider" is passed
  // on, while "paper" becomes "otp", because this path is not a paper signature. Settings that
  // cannot be read also give "otp", so they do not block the activation.
  std::string driver = "otp";
  try {
    std::string d = SettingsTx(ctx, tx, scope).signature_driver;
    if (d != "paper") driver = d;
  } catch (const Error&) {
    driver = "otp";
  }
  c.signed_at = store::UTC(signed_at);
  c.signed_document_id = std::string(signed_document_id);
  c.signed_on_paper = false;
  // The empty Who makes the system the actor in the audit log, as no user is behind the callback.
  ActivateTx(ctx, tx, scope, Who{}, c, row, "contract.sign",
             {{"signature_request_id", c.signature_request_id},
              {"signed_document_id", std::string(signed_document_id)}},
             driver);
}

void Service::OnFailedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         std::string_view contract_id, std::string_view request_status) const {
  store::Contract c = LockContract(ctx, tx, scope, 0, contract_id, "");
  const Transition* row = nullptr;
  try {
    // An outcome can arrive when the contract has moved on, such as a decline after activation.
    // That one error means there is nothing to do, and the callback returns quietly; other errors
    // still fail the transaction.
    row = &FindContractTransition(c.status, kActionSignatureFailed);
  } catch (const Error& e) {
    if (errors::Is(e, kErrInvalidTransition)) return;
    throw;
  }
  Time now = Now();
  store::OccupancySettings occ = store::ContractOccupancySettings(ctx, tx, scope, now);
  Time until = now + std::chrono::hours(24 * occ.draft_hold_days);
  // A draft made for a renewal follows its proposal: the holds last to the end of the deadline day
  // in the marina's time zone. This replaces the default even when it is earlier, so with 7 draft
  // days and a deadline in 3 the holds end on the third day. A deadline already past keeps the
  // default.
  if (auto proposal = store::OpenProposalOfSuccessor(ctx, tx, scope, c.id)) {
    auto zone = Location(ctx, tx, scope);
    Time end = EndOfDay(proposal->deadline_on, zone.get());
    if (end > now) until = end;
  }
  std::vector<std::string> extended;
  // Without the occupancy service the contract still returns to draft; only the extension is
  // skipped and "extended" stays empty.
  if (d_.occupancy != nullptr) extended = ExtendHoldsTx(ctx, tx, scope, c, until);
  std::string from = c.status;
  // The request id is left on the contract, so the draft still points at the request that failed.
  c.status = std::string(row->to);
  UpdateContractTx(ctx, tx, scope, c.version, c, now);
  json::Writer w;
  w.BeginObject();
  w.Key("from_status").String(from);
  w.Key("status").String(c.status);
  w.Key("request_status").String(request_status);
  w.Key("signature_request_id").String(c.signature_request_id);
  SigningIDs(w, "extended", extended);
  w.EndObject();
  WriteAudit(ctx, tx, scope, Who{}, "contract.signature_failed", "contract", c.id, w.Take());
  TransitionEmit e;
  e.row = row;
  e.contract = &c;
  e.change = "signature_failed";
  EmitTransition(ctx, tx, scope, e);
}

}  // namespace vorlo::contract
