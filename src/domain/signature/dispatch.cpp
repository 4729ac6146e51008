// Sending requests: provider envelopes, invitations by e-mail with a personal link, reminders.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/docs/catalogue.h"
#include "domain/docs/service.h"
#include "domain/magiclink/magiclink.h"
#include "domain/notify/service.h"
#include "domain/signature/internal.h"
#include "domain/signature/service.h"
#include "store/organizations.h"

namespace vorlo::signature {

using internal::NotFoundAsAuth;

// Runs after a document has been rendered and keeps Error exceptions to itself, so a failed
// dispatch does not reach the caller. A request that could not be sent stays in its pending
// status.
void Service::OnDocumentReady(const Context& ctx, std::string_view marina_id,
                              std::string_view doc_id) const {
  std::vector<store::SignatureRequest> waiting;
  try {
    waiting = store::SignatureRequestsWithDocument(ctx, *d_.db, marina_id, doc_id);
  } catch (const Error&) {
    return;
  }
  for (const store::SignatureRequest& r : waiting) {
    // Caught per request, so one failing request does not hold back the others waiting for the
    // same document.
    try {
      Dispatch(ctx, marina_id, r.id);
    } catch (const Error& e) {
      d_.log.Warn("signature dispatch deferred to the job",
                  {{"signature_request_id", r.id}, {"error", e.message()}});
    }
  }
}

// Sends a request whose document is ready. Calling it again does no harm: a request past
// pending_document returns early, and two dispatches running at once are settled by the status
// change in the transaction.
void Service::Dispatch(const Context& ctx, std::string_view marina_id,
                       std::string_view request_id) const {
  // Without the document service nothing can be sent: the service that has it dispatches.
  if (d_.docs == nullptr) return;
  store::MarinaScope scope = store::SystemMarinaScope(ctx, *d_.db, marina_id);
  store::SignatureRequest r = store::GetSignatureRequest(ctx, *d_.db, scope, request_id);
  if (r.status != "pending_document") return;
  store::GeneratedDocument doc = store::GetGeneratedDocument(ctx, *d_.db, scope, r.document_id);
  if (doc.status == "pending" || doc.status == "rendering") {
    // A successful render runs the ready hooks, which dispatch this request.
    d_.docs->RenderPending(ctx, doc.id);
    return;
  }
  // Any other status leaves the request in pending_document, so a later dispatch can still pick it
  // up.
  if (doc.status != "ready") return;
  std::string envelope_ref;
  // The provider is called before the transaction opens, so no transaction waits on the network
  // and a retried transaction does not create a second envelope. The price is an envelope left
  // over when the status change is lost, which is handled at the end.
  if (r.driver == "provider") envelope_ref = ProviderRequest(ctx, scope, r).ref;
  bool moved = d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::SignatureColumns extra;
    if (r.driver == "provider") extra["envelope_ref"] = store::Value::OrNull(envelope_ref);
    // Only one dispatch can take the request out of its pending status; the loser returns before
    // inviting anyone or writing an audit entry.
    if (!store::TransitionSignatureRequest(c, tx, scope, r.id, internal::kPending, "sent",
                                           Now(), extra)) {
      return false;
    }
    r.status = "sent";
    r.envelope_ref = envelope_ref;
    ++r.version;
    // One-time-code requests are invited from here. For the provider driver the signers were
    // already handed over with the envelope.
    if (r.driver == "otp") InviteNextTx(c, tx, scope, r);
    Write(c, tx, scope, audit::SystemActor(), "signature.invite", r,
          nlohmann::ordered_json{{"status", "sent"}}.dump(), "");
    return true;
  });
  // The cancel runs on a context detached from the caller's cancellation, so an aborted call still
  // cleans up. With the otp driver the reference is empty and nothing is cancelled.
  if (!moved && !envelope_ref.empty()) {
    // Another dispatch sent the request first: the envelope made here would stay open at the
    // provider, signable but never taken up.
    ProviderCancel(ctx.WithoutCancel(), scope.ID(), r.provider_code, envelope_ref);
  }
}

// Chooses whom to invite from the current signer statuses, so it can be called after each
// signature. In sequential mode the list order decides: signed, waiting, waiting invites the
// second signer, while signed, invited, waiting invites nobody.
void Service::InviteNextTx(const Context& ctx, store::Runner& tx,
                           const store::MarinaScope& scope,
                           const store::SignatureRequest& r) const {
  std::vector<store::SignatureSigner> signers = store::SignersOf(ctx, tx, scope, {r.id});
  if (r.order_mode == "sequential") {
    for (store::SignatureSigner& s : signers) {
      if (s.status == "signed" || s.status == "declined") continue;
      // An invitation still open blocks those behind it.
      if (s.status == "invited") return;
      if (s.status == "waiting") {
        InviteTx(ctx, tx, scope, r, s);
        return;
      }
    }
    return;
  }
  // Without a sequence all waiting signers are invited at once; those already invited or signed
  // are passed over, so nobody is invited twice.
  for (store::SignatureSigner& s : signers) {
    if (s.status == "waiting") InviteTx(ctx, tx, scope, r, s);
  }
}

// Moves a waiting signer to invited and queues the mail. A signer without an e-mail address, or a
// service without links, still becomes invited, just with no link and no mail.
void Service::InviteTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       const store::SignatureRequest& r, store::SignatureSigner& s) const {
  Time now = Now();
  store::SignatureColumns cols{{"invited_at", now}};
  std::string email = Open(s.id, s.email_enc);
  std::string token;
  if (!email.empty() && d_.links != nullptr) {
    // The link is made before the status change because its id is written in the same update. It
    // expires together with the request.
    auto [tok, link_id] = d_.links->CreateTx(ctx, tx, scope, magiclink::kPurposeSignature,
                                             "signature_signer", s.id, s.customer_id,
                                             r.expires_at);
    token = tok;
    cols["link_id"] = link_id;
  }
  // If the signer is no longer waiting, the method stops here and no mail goes out.
  if (!store::TransitionSigner(ctx, tx, scope, s.id, internal::kWaiting, "invited", now, cols)) {
    return;
  }
  s.status = "invited";
  s.invited_at = now;
  if (!token.empty()) {
    // The dedupe key is fixed per signer, unlike the numbered key of a reminder.
    MailTx(ctx, tx, scope, r, s, email, "signature_request", "sig:" + s.id + ":invite",
           {{"link", LinkURL(ctx, tx, scope, token)}});
  }
}

// A marina that cannot be loaded gives an empty string instead of an exception, so the caller's
// transaction goes on.
std::string Service::LinkURL(const Context& ctx, store::Runner& tx,
                             const store::MarinaScope& scope, std::string_view token) const {
  if (d_.links == nullptr) return "";
  try {
    store::Marina m = store::GetMarina(ctx, tx, scope);
    return d_.links->URL(m.slug, magiclink::kPurposeSignature, token);
  } catch (const Error&) {
    return "";
  }
}

// Queues the mail through the caller's transaction, which ties it to the status change it reports.
// Without a notify service or an address it does nothing. Texts follow the signer's locale, not
// the document's.
void Service::MailTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                     const store::SignatureRequest& r, const store::SignatureSigner& s,
                     std::string_view to, std::string_view template_name,
                     std::string_view dedupe,
                     const std::map<std::string, std::string>& extra) const {
  if (d_.notify == nullptr || to.empty()) return;
  notify::Mail m;
  m.template_name = template_name;
  m.marina_id = scope.ID();
  m.customer_id = s.customer_id;
  m.user_id = s.user_id;
  m.to = to;
  m.locale = s.locale;
  m.dedupe_key = dedupe;
  m.source_type = "signature";
  m.source_id = r.id;
  m.values["customer_name"] = Open(s.id, s.display_name_enc);
  m.values["deadline_on"] = MarinaDate(ctx, tx, scope, r.expires_at, s.locale);
  // Marina name and document title are optional: if either lookup throws an Error, the value is
  // left out and the mail is still queued.
  try {
    m.values["marina_name"] = store::GetMarina(ctx, tx, scope).name;
  } catch (const Error&) {
  }
  try {
    store::GeneratedDocument doc = store::GetGeneratedDocument(ctx, tx, scope, r.document_id);
    m.values["document_title"] = docs::Title(doc.kind, s.locale);
  } catch (const Error&) {
  }
  // Added last, so a caller's value replaces a standard one under the same key.
  for (const auto& [k, v] : extra) m.values[k] = v;
  d_.notify->QueueMailTx(ctx, tx, m);
}

Request Service::RemindRequest(const Context& ctx, const Principal& p, std::string_view marina,
                               std::string_view id, int64_t expected) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, auth::Permission::kContractsWrite);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::SignatureRequest r =
        NotFoundAsAuth([&] { return store::GetSignatureRequest(c, tx, scope, id); });
    // An expected version of 0 skips the check. With any other number a mismatch, say 3 against a
    // stored 4, stops the reminder before anything is written.
    if (expected != 0 && expected != r.version) throw Error(store::kErrVersionMismatch);
    if (!internal::IsSending(r.status)) throw SignerCannotAct();
    RemindTx(c, tx, scope, r, p.Actor());
    // Read back in the same transaction, so the answer carries the new counter and version.
    return Reread(c, tx, scope, &p, r.id);
  });
}

// Counts the reminder for each driver, but mails go out from here only for otp. Under the provider
// driver just the counter, the time and the audit entry change.
void Service::RemindTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       store::SignatureRequest& r, const audit::Actor& actor) const {
  Time now = Now();
  int64_t n = r.reminders_sent + 1;
  // `r` must carry the version it was loaded with; it is raised only after this call.
  store::TouchSignatureRequest(ctx, tx, scope, r.version, r.id,
                               {{"reminders_sent", n}, {"last_reminder_at", now}}, now);
  ++r.version;
  r.reminders_sent = n;
  r.last_reminder_at = now;
  if (r.driver == "otp") {
    for (store::SignatureSigner& s : store::SignersOf(ctx, tx, scope, {r.id})) {
      // Signers still waiting for their turn, or already done, get no reminder.
      if (s.status != "invited" || s.email_enc.empty()) continue;
      std::string email = Open(s.id, s.email_enc);
      if (email.empty() || d_.links == nullptr) continue;
      // Each reminder needs a new link, since the signer row keeps only a link id and not the
      // token that goes into the URL.
      auto [token, link_id] = d_.links->CreateTx(ctx, tx, scope, magiclink::kPurposeSignature,
                                                 "signature_signer", s.id, s.customer_id,
                                                 r.expires_at);
      // From now on the signer row points to the newest link.
      store::SetSignerColumns(ctx, tx, scope, s.id, {{"link_id", link_id}}, now);
      // The number keeps reminders apart: with reminders_sent at 1, n is 2 and the key ends in
      // "reminder:2", so it differs from the first reminder's key.
      MailTx(ctx, tx, scope, r, s, email, "signature_reminder",
             fmt::format("sig:{}:reminder:{}", s.id, n),
             {{"link", LinkURL(ctx, tx, scope, token)}});
    }
  }
  Write(ctx, tx, scope, actor, "signature.invite", r,
        nlohmann::ordered_json{{"reminder", n}}.dump(), "");
}

// Puts the marina's provider credentials into a derived context, where the provider can read them.
// Missing settings give an empty set; any other load error is passed on.
Context Service::WithCredentials(const Context& ctx, const store::MarinaScope& scope) const {
  ext::SignatureCredentials creds;
  store::SignatureSettings row;
  bool found = true;
  try {
    row = store::GetSignatureSettings(ctx, *d_.db, scope);
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
    found = false;
  }
  if (found && !row.credentials_enc.empty()) {
    std::string plain =
        d_.keys->DecryptString(row.credentials_enc, "signature-credentials:" + scope.ID());
    // Parsing with exceptions off yields a discarded value for bad JSON. That is not an object, so
    // the credentials stay empty.
    nlohmann::json j = nlohmann::json::parse(plain, nullptr, false);
    if (j.is_object()) {
      // All or nothing: a single value that is not a string, such as a number, drops the whole set
      // instead of passing on a partial one.
      ext::SignatureCredentials parsed;
      bool ok = true;
      for (auto it = j.begin(); it != j.end(); ++it) {
        if (!it.value().is_string()) {
          ok = false;
          break;
        }
        parsed[it.key()] = it.value().get<std::string>();
      }
      if (ok) creds = std::move(parsed);
    }
  }
  return ctx.WithValue(ext::kSignatureCredentialsKey, std::move(creds));
}

// Without the link service the base is empty and only the path remains: provider p1 and marina m1
// give "/webhooks/signature/p1/m1".
std::string Service::WebhookURL(std::string_view provider_code,
                                std::string_view marina_id) const {
  std::string base = d_.links != nullptr ? d_.links->BaseURL() : "";
  return base + "/webhooks/signature/" + std::string(provider_code) + "/" +
         std::string(marina_id);
}

// Builds the envelope from the stored document and all signers, and throws for an unknown
// provider. It writes nothing to the database; Dispatch stores the reference.
ext::SignatureEnvelope Service::ProviderRequest(const Context& ctx,
                                                const store::MarinaScope& scope,
                                                const store::SignatureRequest& r) const {
  std::shared_ptr<ext::SignatureProvider> provider = Provider(r.provider_code);
  if (!provider) throw Error(kErrProviderUnknown);
  // Only the provider call uses this context; the store reads keep the plain one.
  Context pctx = WithCredentials(ctx, scope);
  auto [pdf, doc] = d_.docs->DocumentPDF(ctx, *d_.db, scope, r.document_id);
  ext::SignatureRequest req;
  req.marina_id = scope.ID();
  req.request_id = r.id;
  req.document = std::move(pdf);
  req.document_sha256 = doc.sha256;
  req.title = docs::Title(doc.kind, doc.locale);
  for (const store::SignatureSigner& s : store::SignersOf(ctx, *d_.db, scope, {r.id})) {
    req.signers.push_back(ext::SignatureSignerInfo{.seq = s.seq,
                                                   .role = s.role,
                                                   .name = Open(s.id, s.display_name_enc),
                                                   .email = Open(s.id, s.email_enc),
                                                   .phone = "",
                                                   .locale = s.locale});
  }
  req.sequential = r.order_mode == "sequential";
  req.expires_at = r.expires_at;
  req.callback_url = WebhookURL(r.provider_code, scope.ID());
  ext::SignatureEnvelope env = provider->Request(pctx, req);
  // Dispatch recognises an envelope it must cancel by its non-empty reference, so an empty one is
  // refused here.
  if (env.ref.empty()) throw Error("signature: provider returned no envelope");
  return env;
}

// Best effort: an unknown provider is skipped and an Error is only logged, so a failed cancel does
// not fail the dispatch. The scope is built from the marina id inside the try, so errors from that
// step are logged too.
void Service::ProviderCancel(const Context& ctx, std::string_view marina_id,
                             std::string_view provider_code,
                             std::string_view envelope_ref) const {
  std::shared_ptr<ext::SignatureProvider> provider = Provider(provider_code);
  if (!provider) return;
  try {
    store::MarinaScope scope = store::SystemMarinaScope(ctx, *d_.db, marina_id);
    Context pctx = WithCredentials(ctx, scope);
    provider->Cancel(pctx, envelope_ref);
  } catch (const Error& e) {
    d_.log.Warn("provider cancel failed",
                {{"provider", std::string(provider_code)}, {"error", e.message()}});
  }
}

}  // namespace vorlo::signature
