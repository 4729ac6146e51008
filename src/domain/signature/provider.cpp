// Provider settings, webhooks, envelope reconciliation and the synchronisation job.
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/signature/internal.h"
#include "domain/signature/service.h"
#include "store/contract_settings.h"
#include "store/db/types.h"

namespace vorlo::signature {

namespace {

// Keeps a marina's provider settings and brings its requests in line with what the provider
// reports. Webhook events and polling both end in Reconcile, which moves signers and request
// according to the envelope's status. The synchronisation job walks the open requests and expires,
// dispatches, polls, completes or reminds each one. Credentials and webhook secret are stored
// encrypted, each under a context string holding its purpose and the marina id, and the same
// string must be used to decrypt.
std::string CredentialsContext(std::string_view marina_id) {
  return "signature-credentials:" + std::string(marina_id);
}
std::string WebhookContext(std::string_view marina_id) {
  return "signature-webhook:" + std::string(marina_id);
}

}  // namespace

// Secrets leave only as yes or no flags. The webhook address appears once a provider is chosen and
// the link service is present; without a row the view shows just the available providers.
Settings Service::SettingsView(const store::MarinaScope& scope,
                               const std::optional<store::SignatureSettings>& row) const {
  Settings s;
  s.available_providers = ProviderCodes();
  if (row) {
    s.provider_code = row->provider_code;
    s.version = row->version;
    s.has_credentials = !row->credentials_enc.empty();
    s.has_webhook_secret = !row->webhook_secret_enc.empty();
  }
  if (!s.provider_code.empty() && d_.links != nullptr) {
    s.webhook_url = WebhookURL(s.provider_code, scope.ID());
  }
  return s;
}

Settings Service::GetSettings(const Context& ctx, const Principal& p,
                              std::string_view marina) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina, auth::Permission::kProvidersConfigure);
  std::optional<store::SignatureSettings> row;
  try {
    row = store::GetSignatureSettings(ctx, *d_.db, scope);
  } catch (const Error& e) {
    // A marina that has never saved settings is a normal case and gets the empty view.
    if (!errors::Is(e, store::kErrNotFound)) throw;
  }
  return SettingsView(scope, row);
}

// Fields absent from the input keep their stored value. Row and audit entry are written in one
// transaction, so neither stands without the other.
Settings Service::UpdateSettings(const Context& ctx, const Principal& p, std::string_view marina,
                                 int64_t expected, const SettingsInput& in) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina, auth::Permission::kProvidersConfigure);
  // A given empty secret would have drivers verify calls with an empty key.
  if (in.webhook_secret && in.webhook_secret->empty()) {
    throw auth::MakeValidationError("webhook_secret", "required");
  }
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    Time now = Now();
    store::SignatureSettings row;
    int64_t want = expected;
    bool exists = true;
    try {
      row = store::GetSignatureSettings(c, tx, scope);
    } catch (const Error& e) {
      if (!errors::Is(e, store::kErrNotFound)) throw;
      exists = false;
    }
    if (!exists) {
      row = store::SignatureSettings{};
      row.marina_id = scope.ID();
      row.created_at = now;
      // A caller expecting a version of a row that does not exist is working from stale data.
      if (want != 0) throw Error(store::kErrVersionMismatch);
    } else if (want == 0) {
      // Expected 0 means no check by the caller: the version just read is used, so the save still
      // guards against a change made in between.
      want = row.version;
    }
    nlohmann::ordered_json diff = nlohmann::ordered_json::object();
    if (in.provider_code) {
      std::string code(TrimSpace(*in.provider_code));
      // A blank code is allowed and clears the provider; any other must belong to a known one.
      if (!code.empty() && !Provider(code)) throw Error(kErrProviderUnknown);
      row.provider_code = code;
      diff["provider_code"] = code;
    }
    if (in.credentials) {
      nlohmann::ordered_json j = nlohmann::ordered_json::object();
      // The new set replaces the stored credentials as a whole. Keys left out of the input are
      // gone, not merged.
      for (const auto& [k, v] : *in.credentials) j[k] = v;
      row.credentials_enc = d_.keys->EncryptString(j.dump(), CredentialsContext(scope.ID()));
      // The audit entry says only that the value changed, since the diff is stored as readable
      // text.
      diff["credentials"] = "changed";
    }
    if (in.webhook_secret) {
      row.webhook_secret_enc = d_.keys->EncryptString(*in.webhook_secret,
                                                      WebhookContext(scope.ID()));
      diff["webhook_secret"] = "changed";
    }
    row.updated_at = now;
    // Version 0 marks a first save; an existing row is saved against the version settled above.
    store::SaveSignatureSettings(c, tx, scope, exists ? want : 0, row);
    audit::Entry e;
    e.organization_id = scope.OrgID();
    e.marina_id = scope.ID();
    e.actor = p.Actor();
    e.action = "signature_settings.update";
    e.entity_type = "signature_settings";
    e.entity_id = scope.ID();
    e.diff = diff.dump();
    d_.audit->Write(c, tx, e);
    return SettingsView(scope, row);
  });
}

// Gives the driver and the decrypted secret a webhook call must be verified with. Unknown
// provider, unknown marina, another provider configured, no secret and an undecryptable secret all
// give kErrProviderUnknown, so the caller learns nothing about which it was.
std::pair<std::shared_ptr<ext::SignatureProvider>, std::string> Service::WebhookProvider(
    const Context& ctx, std::string_view provider_code, std::string_view marina_id) const {
  std::shared_ptr<ext::SignatureProvider> provider = Provider(provider_code);
  // The length of a textual id is checked first, which spares the database a lookup that cannot
  // match.
  if (!provider || marina_id.size() != 36) throw Error(kErrProviderUnknown);
  try {
    store::MarinaScope scope = store::SystemMarinaScope(ctx, *d_.db, marina_id);
    store::SignatureSettings row = store::GetSignatureSettings(ctx, *d_.db, scope);
    if (row.provider_code != provider_code || row.webhook_secret_enc.empty()) {
      throw Error(kErrProviderUnknown);
    }
    std::string secret = d_.keys->DecryptString(row.webhook_secret_enc, WebhookContext(scope.ID()));
    // Rows saved before empty secrets were refused: never verify with an empty key.
    if (secret.empty()) throw Error(kErrProviderUnknown);
    return {provider, secret};
  } catch (const Error& e) {
    if (errors::Is(e, kErrProviderUnknown)) throw;
    if (errors::Is(e, store::kErrNotFound) || errors::Is(e, crypto::kErrDecryptionFailed) ||
        errors::Is(e, crypto::kErrUnknownKey) || errors::Is(e, crypto::kErrMalformedCiphertext)) {
      throw Error(kErrProviderUnknown);
    }
    // What remains, such as a database failure, is passed on unchanged so that it is not mistaken
    // for a wrong address.
    throw;
  }
}

void Service::ApplyProviderEvent(const Context& ctx, std::string_view provider_code,
                                 std::string_view marina_id,
                                 const ext::SignatureEvent* event) const {
  // An event without an envelope reference cannot be tied to a request and is ignored without an
  // error.
  if (event == nullptr || event->envelope_ref.empty()) return;
  store::MarinaScope scope;
  try {
    scope = store::SystemMarinaScope(ctx, *d_.db, marina_id);
  } catch (const Error&) {
    throw Error(kErrProviderUnknown);
  }
  store::SignatureRequest r;
  try {
    r = store::SignatureRequestByEnvelope(ctx, *d_.db, scope, provider_code, event->envelope_ref);
  } catch (const Error& e) {
    // An envelope this marina does not know is no failure of the call.
    if (errors::Is(e, store::kErrNotFound)) return;
    throw;
  }
  // The signer list is left empty, so only the overall status of the event takes effect.
  Reconcile(ctx, scope, r, ext::SignatureEnvelope{event->envelope_ref, event->status, {}});
}

// Acts only on a request that is out for signing, and a status not named below changes nothing.
// That makes a repeated report harmless once the request is closed.
void Service::Reconcile(const Context& ctx, const store::MarinaScope& scope,
                        const store::SignatureRequest& req,
                        const ext::SignatureEnvelope& env) const {
  if (!internal::IsSending(req.status)) return;
  std::shared_ptr<ext::SignatureProvider> provider = Provider(req.provider_code);
  if (!provider) throw Error(kErrProviderUnknown);
  store::SignatureRequest r = req;
  if (env.status == "signed") {
    Context pctx = WithCredentials(ctx, scope);
    // Fetched before the transaction opens, so no transaction waits on the provider and a failed
    // download leaves the signers untouched.
    ext::SignedDocument signed_doc = provider->Download(pctx, env.ref);
    d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      Time now = Now();
      for (const store::SignatureSigner& s : store::SignersOf(c, tx, scope, {r.id})) {
        // Signers already signed keep their own time and evidence. It also lets this branch run
        // again after a failure between this commit and Complete.
        if (s.status == "signed") continue;
        Evidence e;
        e.method = "provider";
        e.request_id = r.id;
        e.signed_at = now;
        store::TransitionSigner(c, tx, scope, s.id, internal::kWaitingOrInvited, "signed", now,
                                {{"signed_at", now}, {"evidence_enc", SealEvidence(s.id, e)}});
      }
    });
    // Completion follows in a step of its own, after the signers are committed. If it fails the
    // request is still open, and a later poll can come back here and try again.
    Complete(ctx, scope, r.id, &signed_doc);
    return;
  }
  if (env.status == "partially_signed") {
    d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      Time now = Now();
      std::vector<store::SignatureSigner> signers = store::SignersOf(c, tx, scope, {r.id});
      for (const ext::SignerStatus& st : env.signers) {
        if (st.status != "signed") continue;
        for (const store::SignatureSigner& s : signers) {
          // Provider and store signers are matched by seq: a reported seq 2 marks the stored
          // signer 2, unless already signed.
          if (s.seq != st.seq || s.status == "signed") continue;
          store::TransitionSigner(c, tx, scope, s.id, internal::kWaitingOrInvited, "signed", now,
                                  {{"signed_at", now}});
        }
      }
      // Only "sent" is given as a starting status, so a request already partially signed is not
      // moved again.
      store::TransitionSignatureRequest(c, tx, scope, r.id, internal::kSent, "partially_signed",
                                        now);
    });
    return;
  }
  if (env.status == "declined" || env.status == "expired" || env.status == "cancelled") {
    try {
      d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
        // FailTx works on a fresh copy, so a repeated body starts from the same state.
        store::SignatureRequest cur = r;
        FailTx(c, tx, scope, cur, env.status, audit::SystemActor());
      });
    } catch (const Error& e) {
      // This refusal means the request was closed by someone else meanwhile, which is as good as
      // done here.
      if (!errors::Is(e, kErrSignerCannotAct)) throw;
    }
  }
}

void Service::Poll(const Context& ctx, const store::MarinaScope& scope,
                   const store::SignatureRequest& r) const {
  std::shared_ptr<ext::SignatureProvider> provider = Provider(r.provider_code);
  if (!provider || r.envelope_ref.empty()) return;
  Context pctx = WithCredentials(ctx, scope);
  ext::SignatureEnvelope env = provider->Status(pctx, r.envelope_ref);
  // An answer with neither reference nor status carries no news.
  if (env.ref.empty() && env.status.empty()) return;
  // A driver may leave the reference out; the stored one is filled in because Reconcile downloads
  // by it.
  if (env.ref.empty()) env.ref = r.envelope_ref;
  Reconcile(ctx, scope, r, env);
}

// One failing request must not stop the rest: each error is logged, the first is kept and thrown
// after the last page, so the job still counts as failed.
void Service::RunSync(const Context& ctx) const {
  std::optional<Error> first;
  std::string cursor;
  for (;;) {
    std::vector<store::SignatureRequest> page =
        store::OpenSignatureRequests(ctx, *d_.db, cursor, kSyncPage);
    for (const store::SignatureRequest& r : page) {
      try {
        SyncOne(ctx, r);
      } catch (const Error& e) {
        d_.log.Warn("signature sync failed",
                    {{"signature_request_id", r.id}, {"error", e.message()}});
        if (!first) first = e;
      }
    }
    // A page that is not full is the last one. The test also keeps back() below from being called
    // on an empty page.
    if (static_cast<int64_t>(page.size()) < kSyncPage) break;
    // Paging goes on from the last id seen rather than by offset, so requests closed during the
    // run do not shift later ones out of view.
    cursor = page.back().id;
  }
  if (first) throw *first;
}

void Service::SyncOne(const Context& ctx, const store::SignatureRequest& req) const {
  store::MarinaScope scope = store::SystemMarinaScope(ctx, *d_.db, req.marina_id);
  Time now = Now();
  // Expiry is looked at before anything else, and the moment of expires_at itself already counts
  // as expired.
  if (!(now < req.expires_at)) {
    try {
      d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
        store::SignatureRequest r = req;
        FailTx(c, tx, scope, r, "expired", audit::SystemActor());
      });
    } catch (const Error& e) {
      if (!errors::Is(e, kErrSignerCannotAct)) throw;
    }
    return;
  }
  if (req.status == "pending_document") {
    Dispatch(ctx, req.marina_id, req.id);
    return;
  }
  if (!internal::IsSending(req.status)) return;
  if (req.driver == "provider") {
    Poll(ctx, scope, req);
    return;
  }
  std::vector<store::SignatureSigner> signers = store::SignersOf(ctx, *d_.db, scope, {req.id});
  // A request without signers must not pass for fully signed.
  bool all_signed = !signers.empty();
  Time earliest_invite{};
  bool any_invited = false;
  for (const auto& s : signers) {
    if (s.status != "signed") all_signed = false;
    if (s.status == "invited") {
      any_invited = true;
      // Unset times are skipped, or a zero time would win as the earliest and make a reminder due
      // at once.
      if (!IsZero(s.invited_at) && (IsZero(earliest_invite) || s.invited_at < earliest_invite)) {
        earliest_invite = s.invited_at;
      }
    }
  }
  if (all_signed) {
    // Catches requests whose signers are all done but whose completion did not go through.
    Complete(ctx, scope, req.id, nullptr);
    return;
  }
  if (req.driver != "otp" || !any_invited) return;
  store::ContractSettings settings = store::GetContractSettings(ctx, *d_.db, scope, now);
  // Zero or a negative setting falls back to one day.
  int64_t days = settings.signature_reminder_days > 0 ? settings.signature_reminder_days : 1;
  Time ref = IsZero(req.last_reminder_at) ? earliest_invite : req.last_reminder_at;
  // Counted from the last reminder, or from the earliest invitation if none was sent. With 3 days
  // and a reminder on the 1st at 10:00, nothing goes out before the 4th at 10:00.
  if (IsZero(ref) || now - ref < std::chrono::hours(24 * days)) return;
  try {
    d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      store::SignatureRequest r = store::GetSignatureRequest(c, tx, scope, req.id);
      // The request is read again inside the transaction; if another run has reminded or changed
      // it since the page was loaded, this one steps back.
      if (r.last_reminder_at != req.last_reminder_at || r.version != req.version) return;
      RemindTx(c, tx, scope, r, audit::SystemActor());
    });
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrVersionMismatch)) throw;
  }
}

}  // namespace vorlo::signature
