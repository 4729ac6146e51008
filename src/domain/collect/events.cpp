// Provider events: each stored once per (marina, provider, event id) in the transaction that
// applies it, so a repeated delivery changes nothing and a failed one is delivered again.
#include <nlohmann/json.hpp>

#include "domain/audit/audit.h"
#include "domain/collect/service.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/occupancy/errors.h"
#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/db/types.h"
#include "store/payment_providers.h"
#include "store/payment_requests.h"
#include "store/payments.h"
#include "store/sepa_mandates.h"
#include "store/work_items.h"

namespace vorlo::collect {

namespace {

audit::Actor ProviderActor(std::string_view provider_code) {
  return audit::Actor{"system", "provider:" + std::string(provider_code)};
}

std::string MetadataOf(const ext::PaymentEvent& e, const char* key) {
  auto it = e.metadata.find(key);
  return it == e.metadata.end() ? std::string() : it->second;
}

}  // namespace

// Records and applies the event in one transaction, then releases a card hold that the transaction
// found no longer wanted. A missing event or an empty event id is refused before anything is
// stored.
void Service::ApplyProviderEvent(const Context& ctx, std::string_view provider_code,
                                 std::string_view marina_id, const ext::PaymentEvent* event) const {
  if (event == nullptr || event->event_id.empty()) throw Error(kErrInvalidWebhookSignature);
  store::MarinaScope scope = store::SystemMarinaScope(ctx, *d_.db, marina_id);
  std::string release;
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // Starts empty on each run of the body, so an id set by a run that did not commit cannot lead
    // to a void.
    release.clear();
    ApplyTx(c, tx, scope, provider_code, *event, &release);
  });
  if (release.empty()) return;
  // The event is stored either way; a provider that cannot be reached now is asked again by
  // the authorisation job.
  try {
    // Runs after the commit because VoidIntent reads the intent through the database, not through
    // this transaction, and would not see the authorisation any earlier.
    VoidIntent(ctx, scope, release);
  } catch (const Error& e) {
    d_.log.Warn("authorisation not released",
                {{"marina_id", scope.ID()}, {"intent_id", release}, {"err", e.what()}});
  }
}

void Service::ApplyTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                      std::string_view provider_code, const ext::PaymentEvent& event,
                      std::string* release) const {
  Time now = Now();
  store::PaymentProviderEvent row;
  row.id = store::NewID();
  row.marina_id = scope.ID();
  row.provider_code = std::string(provider_code);
  row.event_id = CutUTF8(event.event_id, 200);
  row.kind = event.kind;
  row.status = "applied";
  row.received_at = now;
  row.created_at = now;
  // The insert comes first and acts as the gate: false means the event is already stored, and
  // nothing below may run twice. When the dispatch throws, this row is rolled back with it.
  if (!store::InsertProviderEvent(ctx, tx, row)) return;
  auto [status, intent_id] = DispatchTx(ctx, tx, scope, provider_code, event, release);
  // The row was inserted as "applied" without an intent, so only another outcome needs a second
  // write: {"applied", ""} ends here, {"ignored", ""} goes on.
  if (status == "applied" && intent_id.empty()) return;
  store::SetProviderEventOutcome(ctx, tx, scope, row.id, status, intent_id);
}

// Picks the handler by kind and returns the status and intent id for the event row. Disputes,
// refunds, successes and revoked mandates go to handlers that cope without a matched intent; the
// kinds after them are ignored without one.
std::pair<std::string, std::string> Service::DispatchTx(const Context& ctx, store::Runner& tx,
                                                        const store::MarinaScope& scope,
                                                        std::string_view provider_code,
                                                        const ext::PaymentEvent& event,
                                                        std::string* release) const {
  const std::string& kind = event.kind;
  if (kind == "disputed") return DisputeTx(ctx, tx, scope, provider_code, event);
  if (kind == "refund_succeeded" || kind == "refund_failed") {
    return RefundEventTx(ctx, tx, scope, ProviderActor(provider_code), provider_code, event);
  }
  if (kind == "succeeded") {
    std::optional<store::PaymentIntent> intent =
        IntentOfEvent(ctx, tx, scope, provider_code, event);
    if (!intent) {
      return UnmatchedSuccessTx(ctx, tx, scope, ProviderActor(provider_code), provider_code,
                                event);
    }
    return SucceededTx(ctx, tx, scope, ProviderActor(provider_code), *intent, event);
  }
  if (kind == "mandate_revoked") {
    return {MandateRevokedTx(ctx, tx, scope, ProviderActor(provider_code), provider_code, event),
            ""};
  }
  // Unhandled kinds leave before IntentOfEvent, which locks a row and may throw kErrRetryLater; an
  // event nobody handles must not be put off for a later delivery.
  if (kind != "failed" && kind != "expired" && kind != "processing" && kind != "mandate_active" &&
      kind != "authorized" && kind != "authorization_voided") {
    return {"ignored", ""};
  }
  std::optional<store::PaymentIntent> intent = IntentOfEvent(ctx, tx, scope, provider_code, event);
  if (!intent) return {"ignored", ""};
  audit::Actor actor = ProviderActor(provider_code);
  if (kind == "mandate_active") {
    MandateActiveTx(ctx, tx, scope, actor, *intent, event);
  } else if (kind == "authorized") {
    // True means a hold was placed for an intent that had already ended. The id is only handed out
    // here; ApplyProviderEvent voids it after the commit.
    if (AuthorizedTx(ctx, tx, scope, actor, *intent, event) && release != nullptr) {
      *release = intent->id;
    }
  } else if (kind == "authorization_voided") {
    VoidedTx(ctx, tx, scope, actor, *intent);
  } else if (kind == "failed") {
    FailedTx(ctx, tx, scope, actor, *intent, event.failure_code);
  } else if (kind == "expired") {
    ExpiredTx(ctx, tx, scope, actor, *intent);
  } else {
    // Only "processing" is left here. The reference is stored so that later events naming just the
    // payment can find the intent by it.
    if (!event.payment_ref.empty()) {
      store::SetIntentPaymentRef(ctx, tx, scope, intent->id, event.payment_ref, Now());
    }
    MoveIntent(ctx, tx, scope, intent->id, IntentMove::kProcessing);
  }
  return {"applied", intent->id};
}

// Finds the intent by the id in the metadata, then by the provider's references, and returns it
// locked. No value means the event has no intent here. kErrRetryLater rolls the whole transaction
// back, the stored event included, so the next delivery is treated as new.
std::optional<store::PaymentIntent> Service::IntentOfEvent(const Context& ctx, store::Runner& tx,
                                                           const store::MarinaScope& scope,
                                                           std::string_view provider_code,
                                                           const ext::PaymentEvent& event) const {
  std::string meta_marina = MetadataOf(event, "marina_id");
  std::string meta_intent = MetadataOf(event, "intent_id");
  // Metadata naming another marina ends the search, even if a reference would match here.
  if (!meta_marina.empty() && meta_marina != scope.ID()) return std::nullopt;
  std::string id;
  if (!meta_intent.empty() && store::ValidID(meta_intent)) {
    try {
      store::PaymentIntent found = store::GetPaymentIntent(ctx, tx, scope, meta_intent);
      if (found.provider_code == provider_code) id = found.id;
    } catch (const Error&) {
      // Not an error here: the references may still name it.
    }
  }
  if (id.empty()) {
    id = store::IntentIDByRef(ctx, tx, scope, provider_code, event.session_ref, event.payment_ref);
  }
  // The handlers work on the row from this locking read, not on the copy found above, which may be
  // out of date by now.
  if (!id.empty()) return store::LockPaymentIntent(ctx, tx, scope, id);
  bool elsewhere = store::IntentRefExistsElsewhere(ctx, tx, scope, provider_code, event.session_ref,
                                                   event.payment_ref);
  // The metadata names this marina and an intent, yet neither the id nor a reference leads to one.
  // That can pass, so the delivery is put off, unless the references are known elsewhere.
  if (!elsewhere && meta_marina == scope.ID() && !meta_intent.empty()) {
    throw Error(kErrRetryLater);
  }
  return std::nullopt;
}

void Service::FailedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       const audit::Actor& actor, const store::PaymentIntent& intent,
                       std::string_view failure_code) const {
  std::string code = CutUTF8(failure_code, 64);
  // The move decides whether the failure counts: if it is refused, there is no audit entry, no
  // mandate change and no outbox event.
  if (!MoveIntent(ctx, tx, scope, intent.id, IntentMove::kFailed, code)) return;
  Audit(ctx, tx, scope, actor, "intent.apply", "payment_intent", intent.id,
        nlohmann::ordered_json{{"status", "failed"}, {"failure_code", code}}.dump());
  if (intent.purpose == "mandate_setup") {
    try {
      store::SEPAMandate mandate = store::SEPAMandateBySetupIntent(ctx, tx, scope, intent.id);
      store::SetSEPAMandateStatus(ctx, tx, scope, mandate.id, {"pending"}, "failed", Now());
    } catch (const Error& e) {
      if (!errors::Is(e, store::kErrNotFound)) throw;
    }
  }
  event::PaymentFailedData data;
  data.intent_id = intent.id;
  data.provider_code = intent.provider_code;
  data.purpose = intent.purpose;
  data.failure_code = code;
  d_.outbox->Write(ctx, tx, scope, "payment.failed", data);
}

void Service::ExpiredTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                        const audit::Actor& actor, const store::PaymentIntent& intent) const {
  if (!MoveIntent(ctx, tx, scope, intent.id, IntentMove::kExpired)) return;
  Audit(ctx, tx, scope, actor, "intent.apply", "payment_intent", intent.id,
        nlohmann::ordered_json{{"status", "expired"}}.dump());
  if (intent.purpose != "transit" || intent.request_id.empty()) return;
  store::PaymentRequest req = store::GetPaymentRequest(ctx, tx, scope, intent.request_id);
  // The contract stays as it is while its request can still be paid. With an intent expiring at
  // 17:00 and a request open until 18:00 nothing is reverted; an open request with no end also
  // keeps the contract waiting.
  if (req.status == "open" && (IsZero(req.expires_at) || req.expires_at > Now())) return;
  RevertTransitTx(ctx, tx, scope, intent.contract_id);
}

void Service::RevertTransitTx(const Context& ctx, store::Runner& tx,
                              const store::MarinaScope& scope, std::string_view contract_id) const {
  store::Contract c = store::GetContract(ctx, tx, scope, contract_id);
  if (c.status != "pending_payment") return;
  if (d_.contracts == nullptr && d_.contract_service == nullptr) return;
  try {
    if (d_.contracts != nullptr) {
      d_.contracts->RevertTransitPaymentTx(ctx, tx, scope, contract_id);
    } else {
      d_.contract_service->RevertTransitPaymentTx(ctx, tx, scope, nullptr, contract_id);
    }
  } catch (const Error& e) {
    // These two mean the contract or its hold has moved on already. Rethrowing would roll back the
    // intent's expiry together with the stored event.
    if (errors::Is(e, contract::kErrInvalidTransition) ||
        errors::Is(e, occupancy::kErrHoldExpired)) {
      return;
    }
    throw;
  }
}

// Changes no payment or intent: a dispute becomes a work item, and the event is stored as
// "ignored", with the intent id if one was found.
std::pair<std::string, std::string> Service::DisputeTx(const Context& ctx, store::Runner& tx,
                                                       const store::MarinaScope& scope,
                                                       std::string_view provider_code,
                                                       const ext::PaymentEvent& event) const {
  if (event.payment_ref.empty()) return {"ignored", ""};
  // With the event id in the occurrence, a second dispute event on the same payment counts as a
  // new occurrence.
  std::string occurrence = "event:" + event.event_id;
  try {
    store::Payment pay =
        store::PaymentByProviderRef(ctx, tx, scope, provider_code, event.payment_ref);
    store::RaiseWorkItem(ctx, tx, scope, "dispute", pay.id, occurrence, Now());
    return {"ignored", pay.intent_id};
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
  }
  // No payment is stored under this reference, so the intent that carries it is tried and its
  // first payment stands for the dispute.
  std::string intent_id =
      store::IntentIDByRef(ctx, tx, scope, provider_code, "", event.payment_ref);
  if (intent_id.empty()) return {"ignored", ""};
  std::vector<std::string> payments = store::PaymentIDsOfIntent(ctx, tx, scope, intent_id);
  if (payments.empty()) return {"ignored", intent_id};
  store::RaiseWorkItem(ctx, tx, scope, "dispute", payments.front(), occurrence, Now());
  return {"ignored", intent_id};
}

}  // namespace vorlo::collect
