// Online booking checkout and pre-authorisation. The booking flow prepares the transit's
// intent inside its own transaction and opens the provider's page after the commit. With
// manual capture the card is only authorised: the money is captured when the desk approves and
// released when it does not. Capture and void call the provider first and write afterwards, so
// a provider that cannot be reached leaves the intent authorised for the next attempt.
#include <nlohmann/json.hpp>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/collect/preauth_internal.h"
#include "domain/collect/service.h"
#include "domain/contract/errors.h"
#include "domain/contract/online.h"
#include "domain/contract/service.h"
#include "domain/occupancy/errors.h"
#include "domain/onlineconf/onlineconf.h"
#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/online_bookings.h"
#include "store/walk_positions.h"
#include "store/work_items.h"

namespace vorlo::collect {

namespace {

constexpr int64_t kAuthorizationBatch = 100;
constexpr int64_t kDefaultApprovalHours = 48;
constexpr std::string_view kCaptureFailed = "capture_failed";

bool IsAuthorizer(const std::shared_ptr<ext::PaymentProvider>& drv) {
  return dynamic_cast<ext::PaymentAuthorizer*>(drv.get()) != nullptr;
}

}  // namespace

OnlineProvider Service::OnlineCheckoutProvider(const Context& ctx, store::Runner& runner,
                                               const store::MarinaScope& scope) const {
  EnabledProvider e = FindEnabledProvider(ctx, runner, scope, &NeedCheckout);
  return OnlineProvider{e.row.provider_code, IsAuthorizer(e.drv)};
}

OnlineCheckout Service::OnlineCheckoutTx(const Context& ctx, store::Runner& tx,
                                         const store::MarinaScope& scope,
                                         const OnlineCheckoutInput& in) const {
  EnabledProvider e = FindEnabledProvider(ctx, tx, scope, &NeedCheckout);
  if (in.capture_manual && !IsAuthorizer(e.drv)) throw Error(kErrProviderDisabled);
  if (in.amount_cents <= 0) {
    auth::ValidationError v;
    v.Add("amount_cents", "positive");
    v.ThrowIfAny();
  }
  CheckoutPlan plan;
  plan.e = e;
  plan.desc = in.description;
  plan.locale = in.locale;
  plan.success = in.success_url;
  plan.cancel = in.cancel_url;
  plan.capture_manual = in.capture_manual;

  std::optional<store::PaymentIntent> live;
  try {
    live = store::LiveTransitIntent(ctx, tx, scope, in.contract_id);
  } catch (const Error& err) {
    if (!errors::Is(err, store::kErrNotFound)) throw;
  }
  if (live) {
    if (!IsZero(live->authorized_at) || live->status == "processing") {
      throw ConflictError(kErrPaymentInFlight);
    }
    bool manual = live->capture_method == "manual";
    if (live->provider_code == e.row.provider_code && live->amount_cents == in.amount_cents &&
        manual == in.capture_manual) {
      plan.intent = *live;
      Time now = Now();
      if (!live->checkout_url.empty() &&
          (IsZero(live->expires_at) || live->expires_at > now)) {
        plan.reuse = live->checkout_url;
      }
      return OnlineCheckout{std::move(plan)};
    }
    store::SetIntentStatus(ctx, tx, scope, live->id, {"created", "open"}, "cancelled", "", Now());
  }
  store::PaymentIntent intent;
  intent.purpose = "transit";
  intent.provider_code = e.row.provider_code;
  intent.customer_id = in.customer_id;
  intent.amount_cents = in.amount_cents;
  intent.contract_id = in.contract_id;
  intent.expires_at = store::UTC(in.expires_at);
  intent.capture_method = in.capture_manual ? "manual" : "automatic";
  plan.intent = NewIntentTx(ctx, tx, scope, in.actor, intent, in.contract_id, {});
  return OnlineCheckout{std::move(plan)};
}

std::string Service::StartOnlineCheckout(const Context& ctx, const store::MarinaScope& scope,
                                         const OnlineCheckout& checkout) const {
  if (!checkout.plan) throw Error(kErrProviderDisabled);
  return StartCheckout(ctx, scope, *checkout.plan);
}

bool Service::AuthorizedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                           const audit::Actor& actor, const store::PaymentIntent& intent,
                           const ext::PaymentEvent& event) const {
  Time now = Now();
  if (!store::MarkIntentAuthorized(ctx, tx, scope, intent.id, event.payment_ref, now)) {
    // A hold placed on the card for an intent given up meanwhile would otherwise stay until
    // the card issuer drops it.
    if (!store::MarkEndedIntentAuthorized(ctx, tx, scope, intent.id, event.payment_ref, now)) {
      return false;
    }
    Audit(ctx, tx, scope, actor, "intent.apply", "payment_intent", intent.id,
          nlohmann::ordered_json{{"status", intent.status}, {"authorized", true}}.dump());
    return true;
  }
  Audit(ctx, tx, scope, actor, "intent.apply", "payment_intent", intent.id,
        nlohmann::ordered_json{{"status", "processing"}, {"authorized", true}}.dump());
  if (intent.purpose == "rental_deposit") {
    if (const RentalDepositHooks* hooks = rental_hooks_.load()) {
      hooks->OnRentalDepositAuthorizedTx(ctx, tx, scope, actor,
                                         store::GetPaymentIntent(ctx, tx, scope, intent.id));
    }
    return false;
  }
  if (intent.purpose != "transit" || intent.contract_id.empty()) return false;

  store::Contract c = store::GetContract(ctx, tx, scope, intent.contract_id);
  if (c.status != "pending_payment") return false;
  store::OnlineBooking booking;
  try {
    booking = store::OnlineBookingByContract(ctx, tx, scope, c.id);
  } catch (const Error& err) {
    // A transit paid through a desk pay link has no online booking to approve.
    if (errors::Is(err, store::kErrNotFound)) return false;
    throw;
  }
  onlineconf::Settings settings = onlineconf::Load(ctx, tx, scope.ID(), scope.OrgID());
  int64_t hours = settings.approval.hold_hours > 0 ? settings.approval.hold_hours
                                                    : kDefaultApprovalHours;
  std::string reason = booking.approval_reason.empty() ? "always" : booking.approval_reason;
  Time deadline = now + std::chrono::hours(hours);
  try {
    if (d_.approvals != nullptr) {
      d_.approvals->PaymentAuthorizedTx(ctx, tx, scope, actor, c.id, reason, deadline);
    } else if (d_.contract_service != nullptr) {
      contract::ApprovalRequest req;
      req.who.actor = actor;
      req.contract_id = c.id;
      req.reason = reason;
      req.deadline = deadline;
      d_.contract_service->PaymentAuthorizedTx(ctx, tx, scope, req);
    } else {
      throw Error("collect: contract service not wired");
    }
  } catch (const Error& err) {
    if (errors::Is(err, contract::kErrInvalidTransition) ||
        errors::Is(err, occupancy::kErrHoldExpired)) {
      return false;
    }
    throw;
  }
  return false;
}

void Service::VoidedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       const audit::Actor& actor, const store::PaymentIntent& intent) const {
  if (IsZero(intent.authorized_at)) return;
  if (!store::MarkIntentVoided(ctx, tx, scope, intent.id, Now())) return;
  Audit(ctx, tx, scope, actor, "intent.apply", "payment_intent", intent.id,
        nlohmann::ordered_json{{"status", "cancelled"}, {"voided", true}}.dump());
  RentalDepositVoidedTx(ctx, tx, scope, actor, intent);
}

void Service::RentalDepositVoidedTx(const Context& ctx, store::Runner& tx,
                                    const store::MarinaScope& scope, const audit::Actor& actor,
                                    const store::PaymentIntent& intent) const {
  if (intent.purpose != "rental_deposit") return;
  const RentalDepositHooks* hooks = rental_hooks_.load();
  if (hooks == nullptr) return;
  hooks->OnRentalDepositVoidedTx(ctx, tx, scope, actor,
                                 store::GetPaymentIntent(ctx, tx, scope, intent.id));
}

namespace {

// What capture and void both need: the intent, its authorising driver and the credentials.
struct Authorization {
  store::PaymentIntent intent;
  AuthorizerCall call;
};

// Nothing when the authorisation is settled already (or there never was one).
std::optional<Authorization> OpenAuthorization(const Service& svc, const Context& ctx,
                                               store::DB& db, const store::MarinaScope& scope,
                                               std::string_view intent_id) {
  Authorization a;
  a.intent = store::GetPaymentIntent(ctx, db, scope, intent_id);
  if (AuthorisationSettled(a.intent)) return std::nullopt;
  a.call = AuthorizerOf(svc, db, ctx, scope, a.intent);
  return a;
}

}  // namespace

void Service::CaptureIntent(const Context& ctx, const store::MarinaScope& scope,
                            std::string_view intent_id) const {
  std::optional<Authorization> a = OpenAuthorization(*this, ctx, *d_.db, scope, intent_id);
  if (!a) return;
  ext::CaptureRequest req;
  req.marina_id = scope.ID();
  req.intent_id = a->intent.id;
  req.idempotency_key = "capture:" + a->intent.id;
  req.payment_ref = a->intent.provider_payment_ref;
  req.amount_cents = a->intent.amount_cents;
  req.currency = a->intent.currency;
  try {
    a->call.authorizer->Capture(a->call.ctx, req);
  } catch (const Error& err) {
    const auto* coded = errors::As<ext::ProviderCoded>(err);
    if (coded == nullptr || coded->code.empty()) throw;
    // One work item per intent with an empty occurrence: an item the office closed stays
    // closed when the provider refuses again.
    d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      store::RaiseWorkItem(c, tx, scope, kCaptureFailed, a->intent.id, "", Now());
    });
    throw MakeProviderError(ProviderCodeOf(err));
  }
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MarkIntentCaptured(c, tx, scope, a->intent.id, Now());
  });
}

void Service::VoidIntent(const Context& ctx, const store::MarinaScope& scope,
                         std::string_view intent_id) const {
  std::optional<Authorization> a = OpenAuthorization(*this, ctx, *d_.db, scope, intent_id);
  if (!a) return;
  ext::VoidRequest req;
  req.marina_id = scope.ID();
  req.intent_id = a->intent.id;
  req.idempotency_key = "void:" + a->intent.id;
  req.payment_ref = a->intent.provider_payment_ref;
  a->call.authorizer->VoidAuthorization(a->call.ctx, req);
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    if (!store::MarkIntentVoided(c, tx, scope, a->intent.id, Now())) return;
    // The provider's later "authorization_voided" finds the release stored and changes
    // nothing, so the handover hears of a deposit's release here, in the transaction that
    // stores it; when the event came first, it was told there and this changes nothing.
    RentalDepositVoidedTx(c, tx, scope, audit::Actor{"system", ""}, a->intent);
  });
}

void Service::RunAuthorizations(const Context& ctx) const {
  std::vector<Error> failed;
  for (const std::string& id : store::MarinaIDsForJobs(ctx, *d_.db)) {
    store::MarinaScope scope;
    try {
      scope = store::SystemMarinaScope(ctx, *d_.db, id);
    } catch (const Error&) {
      continue;
    }
    try {
      SettleAuthorizations(ctx, scope);
    } catch (const Error& e) {
      failed.push_back(e);
    }
  }
  if (!failed.empty()) throw errors::Join("collect: authorizations", std::move(failed));
}

void Service::SettleAuthorizations(const Context& ctx, const store::MarinaScope& scope) const {
  // The walk goes on after the last intent of the previous batch, so authorisations whose
  // settling keeps failing do not hold back the others for ever.
  const std::string after =
      store::WalkPosition(ctx, *d_.db, scope, store::kWalkAuthorizations);
  std::vector<store::AuthorizedIntent> batch =
      store::AuthorizedIntentsPendingAfter(ctx, *d_.db, scope, kAuthorizationBatch, after);
  for (const store::AuthorizedIntent& a : batch) {
    try {
      // An intent given up is released even when its transit was approved meanwhile: the
      // approval is paid through the intent that replaced it.
      bool given_up = a.intent.status == "cancelled" || a.intent.status == "failed" ||
                      a.intent.status == "expired";
      if (a.contract_status == "awaiting_approval" && !given_up) {
        std::optional<store::WorkItemState> item;
        try {
          item = store::GetWorkItemState(ctx, *d_.db, scope, kCaptureFailed, a.intent.id);
        } catch (const Error& err) {
          if (!errors::Is(err, store::kErrNotFound)) throw;
        }
        // The office is dealing with a refused capture.
        if (item && item->status == "open") continue;
        CaptureIntent(ctx, scope, a.intent.id);
      } else {
        VoidIntent(ctx, scope, a.intent.id);
      }
    } catch (const Error& err) {
      d_.log.Warn("authorisation not settled", {{"marina_id", scope.ID()},
                                                 {"intent_id", a.intent.id},
                                                 {"code", ProviderCodeOf(err)}});
    }
  }
  store::SetWalkPosition(
      ctx, *d_.db, scope, store::kWalkAuthorizations,
      static_cast<int64_t>(batch.size()) < kAuthorizationBatch ? "" : batch.back().intent.id,
      Now());
}

}  // namespace vorlo::collect
