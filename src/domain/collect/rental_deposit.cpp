// Rental deposits taken as a card pre-authorisation, and pay links over open rental charges.
// The deposit's intent is stored in the handover's transaction; the provider is called only
// after a commit, and what the provider later reports reaches the handover through its hooks.
#include <nlohmann/json.hpp>

#include "domain/auth/errors.h"
#include "domain/collect/preauth_internal.h"
#include "domain/collect/service.h"
#include "store/locks.h"
#include "store/payment_intents.h"

namespace vorlo::collect {

namespace {

// Counted from the moment the intent is built; StartRentalDepositTx stores the resulting instant
// in UTC as the intent's expiry.
constexpr auto kDepositValidity = std::chrono::hours(1);
constexpr auto kChargeLinkValidity = std::chrono::hours(72);

// Used as the filter for FindEnabledProvider. A driver must both offer checkout and implement
// PaymentAuthorizer; the cast is on a pointer, so a driver without that interface yields null and
// false instead of throwing.
bool CanAuthorize(ext::PaymentProvider& drv, const store::PaymentProviderSettings&) {
  return drv.Capabilities().checkout && dynamic_cast<ext::PaymentAuthorizer*>(&drv) != nullptr;
}

}  // namespace

// Only the pointer is kept, so the hooks object must outlive its use by the service. While it is
// null, RentalDepositCapturedTx returns without telling anyone.
void Service::SetRentalDepositHooks(const RentalDepositHooks* hooks) { rental_hooks_ = hooks; }

EnabledProvider Service::EnabledAuthorizer(const Context& ctx, store::Runner& runner,
                                           const store::MarinaScope& scope) const {
  return FindEnabledProvider(ctx, runner, scope, &CanAuthorize);
}

// Turns the lookup's exception into an answer: only kErrProviderDisabled means "no". Any other
// error is rethrown, so a failed lookup is not mistaken for a missing provider.
bool Service::PreauthAvailable(const Context& ctx, store::Runner& runner,
                               const store::MarinaScope& scope) const {
  try {
    EnabledAuthorizer(ctx, runner, scope);
    return true;
  } catch (const Error& e) {
    if (errors::Is(e, kErrProviderDisabled)) return false;
    throw;
  }
}

// Returns the intent to open for this object, reusing a live one where it matches and creating one
// otherwise. It runs in the caller's transaction and asks the provider for nothing;
// OpenRentalDeposit does that once the row is committed.
store::PaymentIntent Service::StartRentalDepositTx(const Context& ctx, store::Runner& tx,
                                                   const store::MarinaScope& scope,
                                                   const audit::Actor& actor,
                                                   std::string_view object_key,
                                                   std::string_view customer_id,
                                                   int64_t amount_cents) const {
  if (customer_id.empty()) throw Error(kErrCustomerRequired);
  if (amount_cents <= 0) throw auth::MakeValidationError("amount_cents", "positive");
  EnabledProvider e = EnabledAuthorizer(ctx, tx, scope);
  // The closing colon keeps keys apart: the prefix for "h1" is "rental_deposit:h1:", which does
  // not match an intent keyed "rental_deposit:h12:...".
  std::string prefix = "rental_deposit:" + std::string(object_key) + ":";
  for (const store::PaymentIntent& live :
       store::LiveIntentsOf(ctx, tx, scope, "", "", "rental_deposit")) {
    if (live.idempotency_key.rfind(prefix, 0) != 0) continue;
    // An authorised or processing intent may already hold the renter's money, so it is neither
    // reused nor replaced; the whole call fails instead.
    if (!IsZero(live.authorized_at) || live.status == "processing") {
      throw ConflictError(kErrPaymentInFlight);
    }
    // Repeating a request with the same provider, amount and customer gets the same intent back.
    // If the deposit goes from 20000 to 30000 cents, the match fails and the old intent is
    // cancelled below before a new one is made.
    if (live.provider_code == e.row.provider_code && live.amount_cents == amount_cents &&
        live.customer_id == customer_id) {
      return live;
    }
    store::SetIntentStatus(ctx, tx, scope, live.id, {"created", "open"}, "cancelled", "", Now());
  }
  store::PaymentIntent intent;
  intent.purpose = "rental_deposit";
  intent.provider_code = e.row.provider_code;
  intent.customer_id = std::string(customer_id);
  intent.amount_cents = amount_cents;
  intent.method = "card";
  intent.capture_method = "manual";
  intent.expires_at = store::UTC(Now() + kDepositValidity);
  return NewIntentTx(ctx, tx, scope, actor, intent, object_key, {});
}

// Works on the database directly, not in a caller's transaction, so the intent must be committed
// first. An intent with another purpose is reported as not found.
RentalDepositAuthorization Service::OpenRentalDeposit(const Context& ctx,
                                                      const store::MarinaScope& scope,
                                                      std::string_view intent_id) const {
  store::PaymentIntent intent = store::GetPaymentIntent(ctx, *d_.db, scope, intent_id);
  if (intent.purpose != "rental_deposit") throw Error(store::kErrNotFound);
  CheckoutPlan plan;
  try {
    plan.e = ProviderByCode(ctx, *d_.db, scope, intent.provider_code);
  } catch (const Error&) {
    throw Error(kErrProviderDisabled);
  }
  plan.intent = intent;
  plan.desc = "Cauzione noleggio";
  plan.capture_manual = true;
  // A stored page is offered for reuse only while it has not expired; a zero expiry counts as no
  // limit.
  if (!intent.checkout_url.empty() && (IsZero(intent.expires_at) || intent.expires_at > Now())) {
    plan.reuse = intent.checkout_url;
  }
  std::string url = StartCheckout(ctx, scope, plan);
  // Read again after checkout so the caller gets the expiry now stored, not the one loaded before
  // the provider was involved.
  store::PaymentIntent after = store::GetPaymentIntent(ctx, *d_.db, scope, intent.id);
  return RentalDepositAuthorization{after.id, url, after.expires_at};
}

// Settles a deposit for the amount actually owed. With 30000 cents authorised, 12000 captures that
// part, 0 or less voids the hold, and 30001 is refused before the provider is called.
void Service::CaptureIntentAmount(const Context& ctx, const store::MarinaScope& scope,
                                  std::string_view intent_id, int64_t amount_cents) const {
  if (amount_cents <= 0) {
    VoidIntent(ctx, scope, intent_id);
    return;
  }
  store::PaymentIntent intent = store::GetPaymentIntent(ctx, *d_.db, scope, intent_id);
  if (amount_cents > intent.amount_cents) {
    throw auth::MakeValidationError("amount_cents", "above_authorised");
  }
  // Makes a repeated call on a settled authorisation a quiet no-op.
  if (AuthorisationSettled(intent)) return;
  AuthorizerCall call = AuthorizerOf(*this, *d_.db, ctx, scope, intent);
  ext::CaptureRequest req;
  req.marina_id = scope.ID();
  req.intent_id = intent.id;
  // The amount is part of the key, so repeating a capture of 12000 on intent "a" sends
  // "capture:a:12000" again, while a different amount gets its own key.
  req.idempotency_key = "capture:" + intent.id + ":" + std::to_string(amount_cents);
  req.payment_ref = intent.provider_payment_ref;
  req.amount_cents = amount_cents;
  req.currency = intent.currency;
  try {
    call.authorizer->Capture(call.ctx, req);
  } catch (const Error& err) {
    const auto* coded = errors::As<ext::ProviderCoded>(err);
    if (coded != nullptr && !coded->code.empty()) throw MakeProviderError(ProviderCodeOf(err));
    throw;
  }
  // Reached only when Capture returned without throwing, so a refused capture leaves the intent
  // unmarked. The provider call stays outside this transaction.
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MarkIntentCaptured(c, tx, scope, intent.id, Now());
  });
}

void Service::RentalDepositCapturedTx(const Context& ctx, store::Runner& tx,
                                      const store::MarinaScope& scope, const audit::Actor& actor,
                                      const store::PaymentIntent& intent,
                                      const ext::PaymentEvent& event) const {
  const RentalDepositHooks* hooks = rental_hooks_.load();
  if (hooks == nullptr) return;
  // An event without a positive amount is taken to mean the full intent amount.
  int64_t amount = event.amount_cents > 0 ? event.amount_cents : intent.amount_cents;
  // The reference is never empty: the event's comes first, then the one stored on the intent, then
  // one built from the id, such as "intent:42".
  std::string ref = !event.payment_ref.empty()          ? event.payment_ref
                    : !intent.provider_payment_ref.empty() ? intent.provider_payment_ref
                                                           : "intent:" + intent.id;
  hooks->OnRentalDepositCapturedTx(ctx, tx, scope, actor,
                                   store::GetPaymentIntent(ctx, tx, scope, intent.id), amount,
                                   ref);
}

ChargeLink Service::ChargeLinkTx(const Context& ctx, store::Runner& tx,
                                 const store::MarinaScope& scope, const audit::Actor& actor,
                                 std::string_view customer_id,
                                 const std::vector<std::string>& charge_ids) const {
  if (customer_id.empty()) throw Error(kErrCustomerRequired);
  // Called for its exception alone: it stops the link being made when no enabled provider passes
  // NeedCheckout.
  FindEnabledProvider(ctx, tx, scope, &NeedCheckout);
  std::vector<store::Charge> kept;
  for (store::Charge& ch : store::LockChargesSorted(ctx, tx, scope, charge_ids)) {
    // Charges that are paid up or belong to another customer are dropped silently; the call fails
    // only if none remain. The link can therefore cover fewer charges than were asked for, and
    // amount_cents in the result shows what it asks.
    if (Residual(ch) > 0 && ch.customer_id == customer_id) kept.push_back(std::move(ch));
  }
  if (kept.empty()) throw Error(kErrChargesNotOpen);
  std::string slug = MarinaSlug(ctx, tx, scope).first;
  Time expires = Now() + kChargeLinkValidity;
  auto [reused, token] = ReusableRequestTx(ctx, tx, scope, actor, customer_id, kept, expires);
  if (reused) {
    return ChargeLink{reused->id, PayURL(slug, token), reused->expires_at, true,
                      reused->amount_cents};
  }
  auto [r, fresh] = CreateRequestTx(ctx, tx, scope, actor, customer_id, "manual", kept, 0, expires);
  return ChargeLink{r.id, PayURL(slug, fresh), r.expires_at, false, r.amount_cents};
}

}  // namespace vorlo::collect
