// Check-in and close: the boat comes back. The return is computed from the booking, its
// formula, the unit, both drafts, the extras consumed, the open damages and the deposit
// decision; the check-in bills it, settles deposit and damages and returns the booking in one
// transaction, and captures a card pre-authorisation only after the commit.
#include <chrono>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "calendar/location.h"
#include "domain/auth/errors.h"
#include "domain/charge/errors.h"
#include "domain/charge/service.h"
#include "domain/collect/service.h"
#include "domain/docs/service.h"
#include "domain/payment/service.h"
#include "domain/rental/handover/errors.h"
#include "domain/rental/handover/service.h"
#include "domain/rental/slots/slots.h"
#include "store/catalog.h"
#include "store/db/errors.h"
#include "store/db/value.h"
#include "store/deadlines.h"
#include "store/payments.h"
#include "store/rental_charges.h"
#include "store/rental_fleet.h"
#include "store/rental_settings.h"

namespace vorlo::rental::handover {

namespace {

using namespace std::chrono_literals;

// Both limits are inclusive: 20 entries pass and 21 are reported as a "count" error.
constexpr size_t kMaxExtras = 20;
constexpr size_t kMaxWaived = 20;

bool Contains(const std::vector<std::string>& v, std::string_view s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// a × b without leaving 64 bits.
bool MulOverflows(int64_t a, int64_t b, int64_t& out) {
  // True means overflow, and `out` must then not be used. The factors are passed by value, so a
  // caller may give one of them as `out` too.
  return __builtin_mul_overflow(a, b, &out);
}

}  // namespace

// Collects the problems and throws once at the end, so the caller gets them together. It also
// trims the texts in place, and the check-in stores those trimmed values.
void CheckCheckIn(CheckInInput& in) {
  auth::ValidationError v;
  const std::string& d = in.deposit_decision;
  // An empty decision is refused as well; PreviewCheckIn fills in "release" before it calls this.
  if (d != "release" && d != "retain" && d != "retain_all") v.Add("deposit_decision", "invalid");
  // The upper limit depends on the booking's deposit and is tested in ComputeReturn.
  if (in.retain_cents < 0) v.Add("retain_cents", "positive");
  if (in.extras.size() > kMaxExtras) v.Add("extras", "count");
  for (const ExtraQty& e : in.extras) {
    if (e.qty_milli < 1) v.Add("extras.qty_milli", "positive");
  }
  // One row per booking, extra and source: the same extra twice would only meet the store's
  // unique violation in the middle of the check-in.
  std::set<std::string, std::less<>> seen;
  for (const ExtraQty& e : in.extras) {
    if (!seen.insert(e.extra_id).second) {
      v.Add("extras.extra_id", "duplicate");
      break;
    }
  }
  if (in.waive_damage_ids.size() > kMaxWaived) v.Add("waive_damage_ids", "count");
  // Trimming comes before both tests, so a reason made of spaces counts as missing when damages
  // are waived. Length is counted in characters, not bytes.
  in.waive_reason = std::string(TrimSpace(in.waive_reason));
  if (CountRunes(in.waive_reason) > kMaxReason) v.Add("waive_reason", "too_long");
  if (!in.waive_damage_ids.empty() && in.waive_reason.empty()) v.Add("waive_reason", "required");
  in.note = std::string(TrimSpace(in.note));
  if (CountRunes(in.note) > kMaxNote) v.Add("note", "too_long");
  v.ThrowIfAny();
}

// Shared by the preview and the check-in, so both apply the same rules to what is shown and what
// is billed. It reads through `r` and writes nothing: the preview passes the database, the
// check-in its open transaction.
ReturnPlan Service::ComputeReturn(const Context& ctx, store::Runner& r,
                                  const store::MarinaScope& scope, const store::RentalBooking& b,
                                  const store::RentalUnit& unit,
                                  const store::RentalSettings& settings, const CheckInInput& in,
                                  Time returned) const {
  auto zone = store::MarinaLocation(ctx, r, scope);
  ReturnPlan plan;
  // Whole seconds from here on. CheckIn takes this value back, so the fee and the stored return
  // time rest on the same instant.
  plan.returned = std::chrono::floor<std::chrono::seconds>(store::UTC(returned));
  store::RentalFormula formula = store::GetRentalFormula(ctx, r, scope, b.formula_id);
  CheckInPreview& pv = plan.preview;
  std::vector<std::string> kinds;
  // Adds to the lines and the kinds together, because the preview at the end joins the two by
  // index.
  auto add = [&](std::string kind, std::string item, int64_t qty, int64_t unit_cents,
                 int64_t amount) {
    plan.lines.push_back(ItemLine{item, qty, unit_cents, amount, ""});
    kinds.push_back(std::move(kind));
  };

  if (!formula.late_item_id.empty()) {
    int64_t hourly = d_.charges->ItemPrice(ctx, r, scope, formula.late_item_id, b.ends_on);
    // The end slot is turned into an instant in the marina's time zone, so the lateness does not
    // depend on the server's zone.
    Time due = slots::Instant(b.ends_on, b.end_slot, zone.get());
    price::Late late = price::LateFee(due, plan.returned, formula.grace_minutes,
                                      formula.late_step_minutes, money::Cents(hourly));
    // The shown minutes are held at zero or above, even if the calculation yields a negative
    // value.
    pv.late_minutes = std::max<int64_t>(late.minutes, 0);
    pv.late_fee_cents = late.fee.value();
    if (late.fee.value() > 0) {
      // Hours in thousandths: 3 steps of 30 minutes give 1500. One step of 20 minutes gives 333,
      // cut off by the integer division; ChargeLines then falls back to a single unit if that
      // quantity no longer yields the fee.
      int64_t qty = late.steps * formula.late_step_minutes * 1000 / 60;
      add("late_fee", formula.late_item_id, qty, hourly, late.fee.value());
    }
  }

  if (formula.fuel == "metered" && !formula.fuel_item_id.empty()) {
    auto draft = [&](std::string_view phase) -> std::optional<store::RentalHandover> {
      // A draft that does not exist yet means no fuel line, which lets a preview run before the
      // check-in draft is there. Other errors still go up.
      try {
        return store::GetRentalHandover(ctx, r, scope, b.id, phase);
      } catch (const Error& e) {
        if (!errors::Is(e, store::kErrNotFound)) throw;
        return std::nullopt;
      }
    };
    std::optional<store::RentalHandover> out = draft(kCheckout), back = draft(kCheckin);
    // The level at check-out is required; on return either a level or a refuelled quantity is
    // enough.
    if (out && back && out->fuel_eighths && (back->fuel_eighths || back->refuel_milli)) {
      // Fuel is priced on the local day of the return, while the late fee uses the booking's last
      // day and the extras its first.
      int64_t per_litre = d_.charges->ItemPrice(ctx, r, scope, formula.fuel_item_id,
                                                calendar::In(plan.returned, zone.get()));
      // Without a level on return the check-out level is passed for both readings, so no drop is
      // reported and the refuelled quantity is what remains to be charged.
      price::FuelCharge fuel =
          price::Fuel(*out->fuel_eighths, back->fuel_eighths.value_or(*out->fuel_eighths),
                      unit.tank_milli, back->refuel_milli, money::Cents(per_litre));
      pv.fuel_litres_milli = fuel.litres_milli;
      pv.fuel_cents = fuel.amount.value();
      if (fuel.amount.value() > 0) {
        add("fuel", formula.fuel_item_id, fuel.litres_milli, per_litre, fuel.amount.value());
      }
    }
  }

  int64_t days = slots::Days({{b.starts_on, b.start_slot}, {b.ends_on, b.end_slot}});
  // Days multiply per-day extras just for the multi_day and week formulas; for other kinds the
  // factor stays 1.
  int64_t factor = (formula.kind == "multi_day" || formula.kind == "week") && days > 1 ? days : 1;
  // The extras and their prices in one read each; refused in the order they were given.
  std::vector<std::string> extra_ids;
  for (const ExtraQty& e : in.extras) extra_ids.push_back(e.extra_id);
  std::map<std::string, store::RentalExtra, std::less<>> extras;
  std::vector<std::string> extra_items;
  for (store::RentalExtra& x : store::RentalExtrasByIDs(ctx, r, scope, extra_ids)) {
    extra_items.push_back(x.item_id);
    // The id is copied out first because x is moved into the map in the same call.
    std::string id = x.id;
    extras.emplace(std::move(id), std::move(x));
  }
  charge::DayPrices prices = d_.charges->ItemPrices(ctx, r, scope, extra_items, b.starts_on);
  for (const ExtraQty& e : in.extras) {
    auto found = extras.find(e.extra_id);
    // An id that the scoped read did not return stops the calculation, so no extra is silently
    // left unbilled.
    if (found == extras.end()) throw Error(auth::kErrNotFound);
    const store::RentalExtra& extra = found->second;
    int64_t unit_cents = prices.Of(extra.item_id);
    int64_t qty = e.qty_milli;
    // A per-day extra of 1500 over 3 days becomes 4500 in thousandths. The multiplied quantity
    // goes on the charge line, while CheckIn stores the quantity as it was given.
    if (extra.charge_mode == "per_day" && factor > 1 && MulOverflows(qty, factor, qty)) {
      throw auth::MakeValidationError("extras.qty_milli", "overflow");
    }
    int64_t amount = 0;
    try {
      amount = money::Cents(unit_cents).MulRatChecked(qty, 1000).value();
    } catch (const Error&) {
      throw auth::MakeValidationError("extras.qty_milli", "overflow");
    }
    // The sum is checked separately, since amounts that fit one by one can still overflow
    // together.
    if (__builtin_add_overflow(pv.extras_cents, amount, &pv.extras_cents)) {
      throw auth::MakeValidationError("extras.qty_milli", "overflow");
    }
    add("extra", extra.item_id, qty, unit_cents, amount);
  }

  int64_t estimate = 0;
  // Damages that are no longer open stay out of the estimate and are not updated by the check-in.
  for (store::RentalDamage& dmg : store::RentalDamagesOf(ctx, r, scope, b.id)) {
    if (dmg.status == "open") plan.damages.push_back(std::move(dmg));
  }
  for (const std::string& id : in.waive_damage_ids) {
    // A waiver must name an open damage of this booking; one that was settled before is refused as
    // unknown.
    bool open = std::any_of(plan.damages.begin(), plan.damages.end(),
                            [&](const store::RentalDamage& d) { return d.id == id; });
    if (!open) throw auth::MakeValidationError("waive_damage_ids", "unknown");
    plan.waived.push_back(id);
  }
  for (const store::RentalDamage& dmg : plan.damages) {
    // Waived damages leave the estimate but stay in plan.damages, because CheckIn still has to
    // record their new status.
    if (!Contains(plan.waived, dmg.id) &&
        __builtin_add_overflow(estimate, dmg.estimate_cents, &estimate)) {
      throw Error(money::kErrOverflow);
    }
  }
  pv.damage_estimate_cents = estimate;

  // In other states there is no deposit to draw on, so the amount is 0 and the test below refuses
  // a retention above zero.
  plan.deposit = b.deposit_status == "held" || b.deposit_status == "authorized" ? b.deposit_cents
                                                                                 : 0;
  pv.deposit_cents = plan.deposit;
  if (in.deposit_decision == "retain") plan.retain = in.retain_cents;
  if (in.deposit_decision == "retain_all") plan.retain = plan.deposit;
  // Keeping the full deposit is allowed: with 30000 held, 30000 passes and 30001 is refused.
  if (plan.retain < 0 || plan.retain > plan.deposit) throw Error(kErrRetentionExceedsDeposit);
  price::ReturnTotals totals =
      price::Return(money::Cents(pv.late_fee_cents), money::Cents(pv.fuel_cents),
                    money::Cents(pv.extras_cents), money::Cents(plan.deposit),
                    money::Cents(estimate), money::Cents(plan.retain));
  pv.damage_excess_cents = totals.damage_excess.value();
  pv.return_total_cents = totals.total.value();
  pv.deposit_proposal_cents = totals.deposit_proposal.value();
  // The damage item is demanded just when an excess has to be billed, so a marina without one can
  // still take back an undamaged boat. An excess of 25000 becomes one unit at 25000.
  if (pv.damage_excess_cents > 0) {
    if (settings.damage_item_id.empty()) throw Error(charge::kErrBillingItemMissing);
    add("damage", settings.damage_item_id, 1000, pv.damage_excess_cents,
        pv.damage_excess_cents);
  }

  for (size_t i = 0; i < plan.lines.size(); ++i) {
    const ItemLine& l = plan.lines[i];
    pv.lines.push_back(PreviewLine{kinds[i], l.item_id, "", l.qty, l.unit, l.amount});
  }
  return plan;
}

// Prices the return without locking the booking or writing anything. It does not ask for a
// complete draft, so the figures can still change before the check-in.
CheckInPreview Service::PreviewCheckIn(const Context& ctx, const Principal& p,
                                       std::string_view marina, std::string_view booking_id,
                                       CheckInInput in) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, {{"rental_bookings", booking_id}});
  // Must come before CheckCheckIn, which refuses an empty decision.
  if (in.deposit_decision.empty()) in.deposit_decision = "release";
  CheckCheckIn(in);
  store::RentalBooking b;
  try {
    b = store::GetRentalBooking(ctx, *d_.db, scope, booking_id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  if (b.status != "checked_out") throw Error(kErrInvalidTransition);
  Time at = IsZero(in.returned_at) ? Now() : in.returned_at;
  store::RentalUnit unit = store::GetRentalUnit(ctx, *d_.db, scope, b.unit_id);
  store::RentalSettings settings = store::LoadRentalSettings(ctx, *d_.db, scope);
  CheckInPreview pv = ComputeReturn(ctx, *d_.db, scope, b, unit, settings, in, at).preview;
  std::vector<std::string> ids;
  for (const PreviewLine& l : pv.lines) ids.push_back(l.item_id);
  std::map<std::string, std::string, std::less<>> codes;
  if (!ids.empty()) {
    for (const store::Item& item : store::ItemsByIDs(ctx, *d_.db, scope, ids)) {
      codes[item.id] = item.code;
    }
  }
  for (PreviewLine& l : pv.lines) {
    // An item without a match keeps the empty code that ComputeReturn gave its line.
    if (auto it = codes.find(l.item_id); it != codes.end()) l.item_code = it->second;
  }
  return pv;
}

// The transaction bills the return before it settles the deposit, and settles the deposit before
// it marks damages and the booking. A failure in one of these steps throws out of the transaction
// body.
reservation::BookingView Service::CheckIn(const Context& ctx, const Principal& p,
                                          std::string_view marina, std::string_view booking_id,
                                          int64_t expected, CheckInInput in) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, {{"rental_bookings", booking_id}});
  CheckCheckIn(in);
  Time now = Now();
  Time returned = IsZero(in.returned_at) ? now : store::UTC(in.returned_at);
  // A return time slightly ahead of the server's clock is accepted, up to kFutureSkew.
  if (returned > now + kFutureSkew) throw auth::MakeValidationError("returned_at", "in_future");
  audit::Actor actor = p.Actor();
  struct Capture {
    std::string intent_id;
    int64_t amount = 0;
  };
  std::optional<Capture> capture;
  std::optional<reservation::BookingView> view;
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // Both results live outside the transaction body, so they are cleared at its start; a repeated
    // run then cannot leave an earlier capture or view behind.
    capture.reset();
    view.reset();
    store::RentalBooking b = Lock(c, tx, scope, booking_id, expected, {"checked_out"});
    Time at = returned;
    Time out = store::UTC(b.checked_out_at);
    // Compared by the minute, since a return time may be given without seconds. With a check-out
    // at 10:15:40, a return at 10:15 passes and is raised to 10:15:40 below, while 10:14 is
    // refused.
    if (at < std::chrono::floor<std::chrono::minutes>(out)) {
      throw auth::MakeValidationError("returned_at", "before_check_out");
    }
    if (at < out) at = out;
    Draft back = LoadDraft(c, tx, scope, b, kCheckin);
    std::vector<std::string> missing = Missing(back, kCheckin);
    // An incomplete draft stops the check-in before a charge, deposit or damage is written.
    if (!missing.empty()) throw MakeIncompleteError(std::move(missing));
    std::optional<store::RentalHandover> checkout;
    try {
      checkout = store::GetRentalHandover(c, tx, scope, b.id, kCheckout);
    } catch (const Error& e) {
      if (!errors::Is(e, store::kErrNotFound)) throw;
    }
    // The readings are compared when both handovers have one, and equal hours are allowed. Without
    // a check-out handover or for a unit without fuel the test is skipped.
    if (back.unit.fuel_type != "none" && checkout && checkout->engine_hours_milli &&
        back.handover->engine_hours_milli &&
        *back.handover->engine_hours_milli < *checkout->engine_hours_milli) {
      throw Error(kErrEngineHoursDecreasing);
    }
    const store::RentalSettings& settings = back.settings.row;
    ReturnPlan plan = ComputeReturn(c, tx, scope, b, back.unit, settings, in, at);
    at = plan.returned;
    // With no lines, or lines that are all zero, no return charge is created and the check-in goes
    // on.
    CreateLinkedTx(c, tx, scope, actor, b, "return", "", ChargeLines(c, tx, scope, b, plan.lines));
    if (!in.extras.empty()) {
      std::vector<store::RentalBookingExtra> rows;
      for (const ExtraQty& e : in.extras) {
        store::RentalBookingExtra row;
        row.extra_id = e.extra_id;
        row.qty_milli = e.qty_milli;
        rows.push_back(std::move(row));
      }
      store::ReplaceRentalBookingExtras(c, tx, scope, b.id, "return", std::move(rows), now);
    }
    // Changes the deposit fields of `b` in place; the capture test right after reads the new
    // status and must stay behind it.
    SettleDepositTx(c, tx, scope, actor, b, plan, settings);
    if (b.deposit_mode == "preauth" && b.deposit_status == "capture_pending") {
      // A decision of 0 is passed on as well, so a full release takes the same path as a
      // retention.
      capture = Capture{b.deposit_intent_id, b.deposit_decision_cents.value_or(0)};
    }
    // The retained money covers the damages in list order. With 30000 kept and estimates of 20000
    // and 25000, the first is covered in full; the second gets 10000 and is charged the other
    // 15000. Waived damages use up nothing.
    int64_t spread = plan.retain;
    for (store::RentalDamage dmg : plan.damages) {
      if (Contains(plan.waived, dmg.id)) {
        dmg.status = "waived";
        dmg.waive_reason = in.waive_reason;
      } else {
        dmg.status = "charged";
        dmg.retained_cents = std::min(dmg.estimate_cents, spread);
        dmg.charged_cents = dmg.estimate_cents - dmg.retained_cents;
        spread -= dmg.retained_cents;
      }
      store::UpdateRentalDamage(c, tx, scope, dmg, now);
    }
    if (back.unit.fuel_type != "none" && back.handover->engine_hours_milli) {
      store::RaiseRentalUnitEngineHours(c, tx, scope, *back.handover->engine_hours_milli,
                                        b.unit_id, now);
    }
    store::RentalBooking returned_booking =
        d_.reservations->ReturnTx(c, tx, scope, actor, b.id, expected, at);
    // Works on a copy of the draft. actual_at is when the boat came back and completed_at when the
    // check-in was recorded, so the two can lie apart.
    store::RentalHandover h = *back.handover;
    h.actual_at = at;
    h.completed_at = now;
    // An actor that is not a user leaves the field empty, so no other kind of id ends up in a user
    // column.
    h.completed_by_user_id = actor.type == "user" ? actor.id : "";
    h.notes = AppendNote(h.notes, in.note);
    store::UpdateRentalHandover(c, tx, scope, h, now);
    nlohmann::ordered_json diff = {{"booking_id", b.id},
                                   {"phase", kCheckin},
                                   {"actual_at", store::FormatTime(at)},
                                   {"late_minutes", plan.preview.late_minutes},
                                   {"return_total_cents", plan.preview.return_total_cents},
                                   {"deposit_decision", in.deposit_decision},
                                   {"retained_cents", plan.retain}};
    Audit(c, tx, scope, actor, "rental_handover.complete", "rental_handover", h.id, diff.dump());
    // Composed from the handover with its final times and notes, hence after they are set.
    ComposeReportTx(c, tx, scope, h, at);
    CloseIfDoneTx(c, tx, scope, actor, returned_booking);
    // The answer is read here unless a capture after the commit may still change the booking.
    if (!capture && d_.reservations != nullptr) {
      view = d_.reservations->ViewTx(c, tx, scope, b.id);
    }
  });
  // The capture waits for the commit because a rollback could not take it back. If it fails, the
  // check-in stands, the deposit keeps its pending status and the error is logged.
  if (capture && d_.collect != nullptr) {
    try {
      d_.collect->CaptureIntentAmount(ctx, scope, capture->intent_id, capture->amount);
    } catch (const std::exception& e) {
      d_.log.Warn("rental deposit settlement deferred to the job",
                  {{"booking_id", std::string(booking_id)},
                   {"intent_id", capture->intent_id},
                   {"err", e.what()}});
    }
  }
  // After a requested capture the booking is read again, so the answer can show a deposit status
  // that the capture changed.
  if (view) return std::move(*view);
  return BookingOf(ctx, p, marina, booking_id);
}

// Carries out the decision according to how the deposit was taken and what state it is in. Desk
// deposits are settled within the transaction; for an authorised card just the decision is
// recorded. The caller's booking is updated along with the row.
void Service::SettleDepositTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                              const audit::Actor& actor, store::RentalBooking& b,
                              const ReturnPlan& plan,
                              const store::RentalSettings& settings) const {
  int64_t kept = plan.retain, deposit = plan.deposit;
  store::RentalDepositColumns cols;
  std::string status;
  bool desk = b.deposit_mode == "cash" || b.deposit_mode == "card_pos";
  if (desk && b.deposit_status == "held") {
    if (d_.payments == nullptr) throw Error("rental handover: payments not wired");
    store::Payment pay = store::GetPayment(ctx, tx, scope, b.deposit_payment_id);
    // The two parts add up to the deposit: of 30000 with 10000 kept, 10000 is retained and 20000
    // refunded, and the status becomes partially_retained. A part of zero makes no call to the
    // payment service.
    if (kept > 0) {
      payment::RetainDepositInput keep;
      keep.deposit_payment_id = pay.id;
      keep.amount = kept;
      keep.fiscal_mode = b.invoice_requested ? "invoice" : "receipt";
      keep.item_id = RetentionItem(ctx, tx, scope, settings);
      keep.customer_id = b.customer_id;
      keep.booking_id = b.id;
      keep.reason = "Trattenuta cauzione noleggio";
      d_.payments->RetainDepositTx(ctx, tx, scope, actor, keep);
    }
    if (deposit - kept > 0) {
      payment::RefundInput back;
      back.amount = deposit - kept;
      // The refund uses the method of the original deposit payment.
      back.method = pay.method;
      back.reason = "Restituzione cauzione noleggio";
      back.cash_register_id = settings.default_register_id;
      d_.payments->RefundTx(ctx, tx, scope, actor, pay.id, back);
    }
    status = kept == 0 ? "released" : kept < deposit ? "partially_retained" : "retained";
    cols = {{"deposit_status", store::Value(status)},
            {"deposit_retained_cents", store::Value(kept)}};
    b.deposit_retained_cents = kept;
  } else if (b.deposit_mode == "preauth" && b.deposit_status == "authorized") {
    // No money moves here. The amount is stored as a decision, and CheckIn asks for the capture
    // after the commit.
    status = "capture_pending";
    cols = {{"deposit_status", store::Value(status)},
            {"deposit_decision_cents", store::Value(kept)}};
    b.deposit_decision_cents = kept;
  } else if (b.deposit_mode == "preauth" && b.deposit_status == "pending") {
    // A pre-authorisation still pending counts as a deposit of 0 in ComputeReturn, so nothing can
    // have been kept and it is released.
    status = "released";
    cols = {{"deposit_status", store::Value(status)}};
  } else {
    // Reached when there is nothing to settle, for example without a deposit. A retention has no
    // source here, so it is refused instead of being dropped.
    if (kept != 0) throw Error(kErrRetentionExceedsDeposit);
    return;
  }
  store::SetRentalBookingDeposit(ctx, tx, scope, cols, b.id, Now());
  // Updated after the row is written so that CheckIn sees capture_pending without reading the
  // booking again.
  b.deposit_status = status;
  Audit(ctx, tx, scope, actor, "rental_booking.deposit", "rental_booking", b.id,
        nlohmann::ordered_json{
            {"status", status}, {"retained_cents", kept}, {"released_cents", deposit - kept}}
            .dump());
}

// Closes a returned booking on request, with the status and the expected version checked under the
// lock.
reservation::BookingView Service::Close(const Context& ctx, const Principal& p,
                                        std::string_view marina, std::string_view booking_id,
                                        int64_t expected) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, {{"rental_bookings", booking_id}});
  audit::Actor actor = p.Actor();
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::RentalBooking b = Lock(c, tx, scope, booking_id, expected, {"returned"});
    // A deposit that is still being settled blocks the close and is reported as the missing step.
    if (!FinalDeposit(b.deposit_status)) throw MakeIncompleteError({"deposit"});
    d_.reservations->CloseTx(c, tx, scope, actor, b.id);
  });
  return BookingOf(ctx, p, marina, booking_id);
}

}  // namespace vorlo::rental::handover
