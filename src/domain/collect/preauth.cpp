// Authorisations of manual-capture intents: the provider's "authorized" and
// "authorization_voided" events and the release of an authorisation at the provider. Each
// stamp is set once, so repeated events and overlapping releases change nothing.
#include <nlohmann/json.hpp>

#include "domain/collect/preauth_internal.h"
#include "domain/collect/service.h"
#include "store/payment_intents.h"

namespace vorlo::collect {

void Service::AuthorizedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                           const audit::Actor& actor, const store::PaymentIntent& intent,
                           const ext::PaymentEvent& event) const {
  if (!store::MarkIntentAuthorized(ctx, tx, scope, intent.id, event.payment_ref, Now())) return;
  Audit(ctx, tx, scope, actor, "intent.apply", "payment_intent", intent.id,
        nlohmann::ordered_json{{"status", "processing"}, {"authorized", true}}.dump());
  if (intent.purpose != "rental_deposit") return;
  const RentalDepositHooks* hooks = rental_hooks_.load();
  if (hooks == nullptr) return;
  hooks->OnRentalDepositAuthorizedTx(ctx, tx, scope, actor,
                                     store::GetPaymentIntent(ctx, tx, scope, intent.id));
}

void Service::VoidedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       const audit::Actor& actor, const store::PaymentIntent& intent) const {
  if (IsZero(intent.authorized_at)) return;
  if (!store::MarkIntentVoided(ctx, tx, scope, intent.id, Now())) return;
  Audit(ctx, tx, scope, actor, "intent.apply", "payment_intent", intent.id,
        nlohmann::ordered_json{{"status", "cancelled"}, {"voided", true}}.dump());
  if (intent.purpose != "rental_deposit") return;
  const RentalDepositHooks* hooks = rental_hooks_.load();
  if (hooks == nullptr) return;
  hooks->OnRentalDepositVoidedTx(ctx, tx, scope, actor,
                                 store::GetPaymentIntent(ctx, tx, scope, intent.id));
}

void Service::VoidIntent(const Context& ctx, const store::MarinaScope& scope,
                         std::string_view intent_id) const {
  store::PaymentIntent intent = store::GetPaymentIntent(ctx, *d_.db, scope, intent_id);
  if (AuthorisationSettled(intent)) return;
  AuthorizerCall call = AuthorizerOf(*this, *d_.db, ctx, scope, intent);
  ext::VoidRequest req;
  req.marina_id = scope.ID();
  req.intent_id = intent.id;
  req.idempotency_key = "void:" + intent.id;
  req.payment_ref = intent.provider_payment_ref;
  call.authorizer->VoidAuthorization(call.ctx, req);
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    if (!store::MarkIntentVoided(c, tx, scope, intent.id, Now())) return;
    // The provider's later "authorization_voided" finds the release stored and changes
    // nothing, so the handover hears of a deposit's release here, in the transaction that
    // stores it; when the event came first, it was told there and this changes nothing.
    if (intent.purpose != "rental_deposit") return;
    const RentalDepositHooks* hooks = rental_hooks_.load();
    if (hooks == nullptr) return;
    hooks->OnRentalDepositVoidedTx(c, tx, scope, audit::Actor{"system", ""},
                                   store::GetPaymentIntent(c, tx, scope, intent.id));
  });
}

}  // namespace vorlo::collect
