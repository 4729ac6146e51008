// The deposit a booking takes before its check-out: cash or card at the desk, a card
// pre-authorisation the renter completes on the provider's page, or waived with a reason.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/collect/errors.h"
#include "domain/collect/service.h"
#include "domain/payment/service.h"
#include "domain/rental/handover/errors.h"
#include "domain/rental/handover/service.h"
#include "store/db/errors.h"
#include "store/db/value.h"
#include "store/payment_intents.h"

namespace vorlo::rental::handover {

namespace {


// The collection service's refusals in the handover's words.
[[noreturn]] void MapCollect(const Error& e) {
  // Two refusals get the handover's own error; anything else is thrown on as it came. The function
  // never returns, so code after a catch that calls it can rely on the value the try block
  // assigned.
  if (errors::Is(e, collect::kErrProviderDisabled)) throw Error(kErrPreauthUnavailable);
  if (errors::Is(e, collect::kErrCustomerRequired)) throw Error(kErrCustomerRequired);
  throw e;
}

}  // namespace

// Reads the deposit without a lock and turns the booking's columns into a view. StartDeposit also
// uses it to build its answer after the commit.
DepositView Service::GetDeposit(const Context& ctx, const Principal& p, std::string_view marina,
                                std::string_view booking_id) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, {{"rental_bookings", booking_id}});
  store::RentalBooking b;
  try {
    b = store::GetRentalBooking(ctx, *d_.db, scope, booking_id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  DepositView v;
  v.mode = b.deposit_mode;
  // An empty column means that no deposit was ever started; StartDeposit reads it the same way.
  v.status = b.deposit_status.empty() ? "none" : b.deposit_status;
  v.amount = b.deposit_cents;
  v.retained = b.deposit_retained_cents;
  v.decision = b.deposit_decision_cents;
  v.payment_id = b.deposit_payment_id;
  v.intent_id = b.deposit_intent_id;
  v.waive_reason = b.deposit_waive_reason;
  // Only a pending deposit has a page for the renter to complete, so the intent is not read in
  // other statuses.
  if (v.status == "pending" && !v.intent_id.empty()) {
    try {
      store::PaymentIntent i = store::GetPaymentIntent(ctx, *d_.db, scope, v.intent_id);
      // A page is offered only while it can be used: a zero expiry counts as no limit, otherwise
      // the expiry must lie after the present moment.
      if (!i.checkout_url.empty() && (IsZero(i.expires_at) || i.expires_at > Now())) {
        v.checkout_url = i.checkout_url;
        v.expires_at = i.expires_at;
      }
    } catch (const Error&) {
      // Shown without its page.
    }
  }
  return v;
}

// Starts the deposit in the requested mode. Mode, permission and settings are checked before the
// transaction; the booking's status is checked under its lock. A provider page is opened only
// after the commit, so the booking row is not held during that call.
DepositView Service::StartDeposit(const Context& ctx, const Principal& p,
                                  std::string_view marina, std::string_view booking_id,
                                  DepositInput in) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, {{"rental_bookings", booking_id}});
  auto can = [&](auth::Permission perm) { return p.Can(scope.OrgID(), scope.ID(), perm); };
  const std::string& mode = in.mode;
  if (mode == "cash") {
    // Either permission is enough for cash, while the card modes below require the general one.
    if (!can(auth::Permission::kPaymentsCollect) && !can(auth::Permission::kPaymentsCollectCash)) {
      throw Error(auth::kErrForbidden);
    }
  } else if (mode == "waived") {
    in.reason = std::string(TrimSpace(in.reason));
    if (in.reason.empty()) throw auth::MakeValidationError("reason", "required");
    if (CountRunes(in.reason) > kMaxReason) {
      throw auth::MakeValidationError("reason", "too_long");
    }
  } else if (mode == "card_pos" || mode == "preauth") {
    if (!can(auth::Permission::kPaymentsCollect)) throw Error(auth::kErrForbidden);
  } else {
    throw auth::MakeValidationError("mode", "invalid");
  }
  if (in.amount < 0) throw auth::MakeValidationError("amount_cents", "positive");
  if (!in.register_id.empty() && !store::ValidID(in.register_id)) {
    throw auth::MakeValidationError("register_id", "invalid");
  }
  fleet::Settings settings = d_.fleet->LoadSettingsTx(ctx, *d_.db, scope);
  // Waiving takes no money, so it need not be among the marina's enabled modes. A disabled
  // pre-authorisation gives the same error as an unavailable provider.
  if (mode != "waived" && std::find(settings.deposit_modes.begin(), settings.deposit_modes.end(),
                                    mode) == settings.deposit_modes.end()) {
    if (mode == "preauth") throw Error(kErrPreauthUnavailable);
    throw auth::MakeValidationError("mode", "not_enabled");
  }
  if (mode == "preauth" && (d_.collect == nullptr || !d_.collect->PreauthAvailable(
                                                         ctx, *d_.db, scope))) {
    throw Error(kErrPreauthUnavailable);
  }
  std::string register_id =
      in.register_id.empty() ? settings.row.default_register_id : in.register_id;
  audit::Actor actor = p.Actor();
  std::string noted;
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // The id lives outside the transaction body and decides whether a page is opened afterwards,
    // so each run of the body has to start with it empty.
    noted.clear();
    store::RentalBooking b = Lock(c, tx, scope, booking_id, 0, {"confirmed"});
    std::string status = b.deposit_status.empty() ? "none" : b.deposit_status;
    std::string superseded;
    if (status == "pending") {
      // Asking again for a pending pre-authorisation keeps the existing intent, and a new amount
      // is ignored. Its id is noted so that the page can be opened again below.
      if (b.deposit_mode == "preauth" && mode == "preauth") {
        noted = b.deposit_intent_id;
        return;
      }
      // Another mode replaces the pending deposit; its intent is cancelled once the booking has
      // been updated.
      superseded = b.deposit_intent_id;
    } else if (status == "held" || status == "waived" || status == "authorized") {
      // Repeating the mode already in force succeeds without writing, so a request sent twice does
      // no harm. For a deposit held in cash, a second cash request returns the current view, while
      // card_pos is refused.
      if (mode == b.deposit_mode) return;
      throw Error(kErrInvalidTransition);
    } else if (status != "none") {
      throw Error(kErrInvalidTransition);
    }
    // Zero means the amount already on the booking. With 30000 stored, a request of 0 takes 30000,
    // while a request of 20000 takes 20000 and also replaces the stored amount.
    int64_t amount = in.amount == 0 ? b.deposit_cents : in.amount;
    store::RentalDepositColumns cols = {{"deposit_mode", store::Value(mode)}};
    std::string written;
    if (mode == "waived") {
      amount = 0;
      written = "waived";
      cols["deposit_waive_reason"] = store::Value(in.reason);
    } else if (mode == "preauth") {
      if (b.customer_id.empty()) throw Error(kErrCustomerRequired);
      if (amount < 1) throw auth::MakeValidationError("amount_cents", "positive");
      store::PaymentIntent intent;
      try {
        intent = d_.collect->StartRentalDepositTx(c, tx, scope, actor, b.id, b.customer_id,
                                                  amount);
      } catch (const Error& e) {
        MapCollect(e);
      }
      noted = intent.id;
      written = "pending";
      cols["deposit_intent_id"] = store::Value(intent.id);
      // If the service hands back the very intent that was to be replaced, it must not be
      // cancelled below.
      if (superseded == intent.id) superseded.clear();
    } else {
      if (amount < 1) throw auth::MakeValidationError("amount_cents", "positive");
      if (d_.payments == nullptr) throw Error("rental handover: payments not wired");
      payment::RentalDepositInput pay;
      pay.customer_id = b.customer_id;
      pay.method = mode;
      pay.amount = amount;
      pay.cash_register_id = register_id;
      // The key is the same for each desk deposit of this booking, so a repeated attempt can be
      // recognised as the same payment.
      pay.idempotency_key = "rental_deposit:" + b.id;
      pay.notes = "Cauzione noleggio";
      store::Payment payment = d_.payments->RecordRentalDepositTx(c, tx, scope, actor, pay);
      written = "held";
      cols["deposit_payment_id"] = store::Value(payment.id);
      // Clearing the intent id means that an authorisation arriving late finds no booking, and
      // DepositAuthorizedTx then lets the card go.
      cols["deposit_intent_id"] = store::Value();
    }
    cols["deposit_cents"] = store::Value(amount);
    cols["deposit_status"] = store::Value(written);
    Time now = Now();
    store::SetRentalBookingDeposit(c, tx, scope, cols, b.id, now);
    // The pre-authorisation this deposit replaces is let go, so the renter can no longer
    // complete it.
    if (!superseded.empty()) {
      store::SetIntentStatus(c, tx, scope, superseded, {"created", "open"}, "cancelled", "", now);
    }
    b.deposit_status = written;
    Audit(c, tx, scope, actor, "rental_booking.deposit", "rental_booking", b.id,
          nlohmann::ordered_json{
              {"mode", mode}, {"amount_cents", amount}, {"status", written}, {"intent_id", noted}}
              .dump());
    Changed(c, tx, scope, b, "deposit");
  });
  DepositView v = GetDeposit(ctx, p, marina, booking_id);
  // The id is noted only in preauth mode, for which the collection service was checked above. If
  // opening the page fails, the deposit stays pending, and a repeated request reaches this point
  // again with the same intent.
  if (!noted.empty() && v.checkout_url.empty()) {
    collect::RentalDepositAuthorization page;
    try {
      page = d_.collect->OpenRentalDeposit(ctx, scope, noted);
    } catch (const Error& e) {
      MapCollect(e);
    }
    v.checkout_url = page.checkout_url;
    v.expires_at = page.expires_at;
  }
  return v;
}

}  // namespace vorlo::rental::handover
