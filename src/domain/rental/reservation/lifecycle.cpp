// The life cycle of a booking: the desk's transitions, the handover's entry points inside its
// own transaction, and the expiry of holds that ran out.
#include <chrono>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "calendar/location.h"
#include "domain/audit/audit.h"
#include "domain/rental/reservation/allocate.h"
#include "domain/rental/reservation/service.h"
#include "store/deadlines.h"

namespace vorlo::rental::reservation {

namespace {

// Quotes and escapes the text, because audit values are handed over as ready JSON.
std::string JSONText(std::string_view s) { return nlohmann::json(s).dump(); }
std::string JSONTime(Time t) { return JSONText(audit::FormatOfflineTime(t)); }

// A point as slots counted from slot 0 of `origin`.
int64_t Offset(calendar::Date origin, const slots::Point& p) {
  // Puts points on different dates on one scale of 48 slots a day. Slot 3 of the day after origin
  // gives 51, and slot 48 of one day equals slot 0 of the next. Dates before origin give smaller
  // or negative numbers.
  return p.slot + 48 * origin.DaysUntil(p.date);
}

// Maps the store's errors to the service's own and returns the result for the caller to throw.
// Others come back unchanged.
Error VersionErr(const Error& e) {
  if (errors::Is(e, store::kErrVersionMismatch)) return Error(kErrVersionMismatch);
  if (errors::Is(e, store::kErrNotFound)) return Error(auth::kErrNotFound);
  return e;
}

// Takes the row lock without looking at version or status. LockFor adds those checks.
store::RentalBooking Locked(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                            std::string_view id) {
  try {
    return store::LockRentalBooking(ctx, tx, scope, id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
}

}  // namespace

// The common start of the transitions: lock the row, compare the version, then ask for the next
// status. The booking is returned with its old status, and the caller assigns the new one. A
// version of 0 or less skips the comparison, for callers that do not hold one.
std::pair<store::RentalBooking, std::string> Service::LockFor(
    const Context& ctx, store::Tx& tx, const store::MarinaScope& scope, int64_t version,
    std::string_view id, std::string_view action) const {
  store::RentalBooking b = Locked(ctx, tx, scope, id);
  if (version > 0 && version != b.version) throw Error(kErrVersionMismatch);
  std::string to = NextStatus(b.status, action);
  return {std::move(b), std::move(to)};
}

// Saves the state in b, provided the stored version is still the expected one. Callers pass the
// version they read under the lock.
void Service::Write(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                    store::RentalBooking& b, int64_t expected, Time now) const {
  try {
    store::WriteRentalBookingState(ctx, tx, scope, b, expected, now);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
}

BookingView Service::Transition(const Context& ctx, const Principal& p, std::string_view marina,
                                std::string_view id, int64_t version,
                                TransitionInput in) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, {{"rental_bookings", id}});
  auth::ValidationError v;
  std::string reason(TrimSpace(in.reason));
  if (CountRunes(reason) > 200) v.Add("reason", "too_long");
  const std::string& a = in.action;
  // These five actions are the desk's. The handover's steps have their own methods and are refused
  // here. Accepting another action also needs a branch below, since whatever is left over there is
  // treated as "extend".
  if (a != "confirm" && a != "cancel" && a != "no_show" && a != "extend_hold" && a != "extend") {
    v.Add("action", "invalid");
  }
  if (a == "extend" && !in.end) v.Add("end", "required");
  v.ThrowIfAny();
  const Actor actor = auth::ActorOf(&p);
  d_.db->RunInTx(ctx, [&](const Context& ctx, store::Tx& tx) {
    if (a == "confirm") {
      ConfirmTx(ctx, tx, scope, actor, version, id);
    } else if (a == "no_show") {
      NoShowTx(ctx, tx, scope, actor, version, id);
    } else if (a == "extend_hold") {
      ExtendHoldTx(ctx, tx, scope, actor, version, id, in.until);
    } else if (a == "cancel") {
      store::RentalBooking b = CancelStepTx(ctx, tx, scope, actor, version, id, reason, "cancel");
      // CancelStepTx does not call the ended hook, so the desk's cancel does it here, in the same
      // transaction.
      EndedTx(ctx, tx, scope, actor, b);
    } else {
      // Reached just for "extend", for which the check above has made sure that in.end holds a
      // value.
      ExtendTx(ctx, tx, scope, actor, version, id, *in.end, in.formula_id);
    }
  });
  return ViewTx(ctx, *d_.db, scope, id);
}

// Confirms a hold in one of two ways. If its slots are all still there they are marked as booked;
// if some are gone it tries to take the whole range again. The confirmed event, hook and mail
// follow once the row is written.
store::RentalBooking Service::ConfirmTx(const Context& ctx, store::Tx& tx,
                                        const store::MarinaScope& scope, const Actor& actor,
                                        int64_t version, std::string_view id) const {
  const Time now = Now();
  auto [b, to] = LockFor(ctx, tx, scope, version, id, "confirm");
  const store::RentalSlotCounts counts = store::CountRentalBookingSlots(ctx, tx, scope, b.id);
  const fleet::Settings settings = SettingsTx(ctx, tx, scope);
  b.status = to;
  b.hold_expires_at = Time{};
  const int64_t n = slots::Count({{b.starts_on, b.start_slot}, {b.ends_on, b.end_slot}});
  // The hold is whole if no loss was recorded and the row counts match. Eight slots with a buffer
  // of 2 need 10 rows for the unit and, with a skipper, 8 for the skipper, who has no buffer.
  // Without a skipper that count must be 0.
  const bool intact = IsZero(b.slots_lost_at) &&
                      counts.unit_rows == n + settings.row.buffer_slots &&
                      counts.skipper_rows == (b.skipper_id.empty() ? 0 : n);
  if (intact) {
    store::SetRentalBookingSlotsBooked(ctx, tx, scope, b.id);
  } else {
    // The unit and then the skipper are locked before new slots are sought, in the same order as
    // PrepareTx.
    store::LockRentalUnit(ctx, tx, scope, b.unit_id);
    if (!b.skipper_id.empty()) store::LockRentalSkipper(ctx, tx, scope, b.skipper_id);
    try {
      AllocateTx(ctx, tx, scope, b, settings.row.buffer_slots, now);
    } catch (const Error& e) {
      // A conflict here means that others took the slots after the hold lapsed, so the desk is
      // told that the hold expired. The details of the conflict are not passed on.
      if (errors::Is(e, kErrSlotTaken) || errors::Is(e, kErrSkipperBusy)) {
        throw Error(kErrHoldExpired);
      }
      throw;
    }
  }
  // Cleared only after the slots are held again; a failed allocation has already left by
  // exception.
  b.slots_lost_at = Time{};
  Write(ctx, tx, scope, b, b.version, now);
  Audit(ctx, tx, scope, actor, "rental_booking.confirm", b, {});
  auto zone = store::MarinaLocation(ctx, tx, scope);
  ConfirmedTx(ctx, tx, scope, actor, b, OpenRenter(b), zone.get());
  return b;
}

// The shared cancelling step for the desk, other services and the expiry job. It frees the slots,
// stamps the booking and reports the change, but leaves the ended hook to its callers. The action
// "hold_expire" selects the expiry variant.
store::RentalBooking Service::CancelStepTx(const Context& ctx, store::Tx& tx,
                                           const store::MarinaScope& scope, const Actor& actor,
                                           int64_t version, std::string_view id,
                                           std::string_view reason,
                                           std::string_view action) const {
  const Time now = Now();
  auto [b, to] = LockFor(ctx, tx, scope, version, id, action);
  const bool expiry = action == "hold_expire";
  // The deadline is looked at again under the lock, because a hold may have been extended since
  // the job read its list. One that expires exactly now is not yet over.
  if (expiry && !(b.hold_expires_at < now)) throw Error(kErrInvalidTransition);
  store::DeleteRentalBookingSlots(ctx, tx, scope, {b.id});
  b.status = to;
  b.hold_expires_at = Time{};
  b.cancelled_at = now;
  b.cancel_reason = reason;
  Write(ctx, tx, scope, b, b.version, now);
  Audit(ctx, tx, scope, actor, expiry ? "rental_booking.hold_expire" : "rental_booking.cancel", b,
        {{"cancel_reason", JSONText(reason)}});
  Emit(ctx, tx, scope, "rental.cancelled", expiry ? "hold_expired" : "", b);
  return b;
}

store::RentalBooking Service::NoShowTx(const Context& ctx, store::Tx& tx,
                                       const store::MarinaScope& scope, const Actor& actor,
                                       int64_t version, std::string_view id) const {
  const Time now = Now();
  auto [b, to] = LockFor(ctx, tx, scope, version, id, "no_show");
  auto zone = store::MarinaLocation(ctx, tx, scope);
  // The start is worked out in the marina's time zone. A no-show is accepted from the very instant
  // the booking starts, not before.
  if (now < slots::Instant(b.starts_on, b.start_slot, zone.get())) {
    throw auth::MakeValidationError("action", "not_started");
  }
  store::DeleteRentalBookingSlots(ctx, tx, scope, {b.id});
  b.status = to;
  b.no_show_at = now;
  Write(ctx, tx, scope, b, b.version, now);
  Audit(ctx, tx, scope, actor, "rental_booking.no_show", b, {});
  Emit(ctx, tx, scope, "rental.changed", "no_show", b);
  EndedTx(ctx, tx, scope, actor, b);
  return b;
}

store::RentalBooking Service::ExtendHoldTx(const Context& ctx, store::Tx& tx,
                                           const store::MarinaScope& scope, const Actor& actor,
                                           int64_t version, std::string_view id,
                                           Time until) const {
  const Time now = Now();
  auto [b, to] = LockFor(ctx, tx, scope, version, id, "extend_hold");
  // Without a given time the hold runs for the configured minutes from now, not from its old
  // deadline. With 30 minutes, extending a 10:30 hold at 10:20 gives 10:50.
  if (IsZero(until)) {
    until = now + std::chrono::minutes(SettingsTx(ctx, tx, scope).row.desk_hold_minutes);
  }
  until = store::UTC(until);
  // The new deadline must lie after now and at most 604800 seconds, seven days, ahead; exactly
  // seven days pass. The default from the settings is held to the same limits.
  if (!(until > now) || until > now + std::chrono::seconds(604800)) {
    throw auth::MakeValidationError("until", "out_of_range");
  }
  // Moving the deadline cannot bring back slots that were lost. ConfirmTx is the step that tries
  // to take them again.
  if (!IsZero(b.slots_lost_at)) throw Error(kErrHoldExpired);
  // The slot rows and the booking must carry the same deadline, so both are changed in this
  // transaction.
  store::SetRentalBookingSlotsExpiry(ctx, tx, scope, b.id, until);
  b.status = to;
  b.hold_expires_at = until;
  Write(ctx, tx, scope, b, b.version, now);
  Audit(ctx, tx, scope, actor, "rental_booking.extend_hold", b,
        {{"hold_expires_at", JSONTime(until)}});
  Emit(ctx, tx, scope, "rental.changed", "hold_extended", b);
  return b;
}

// Moves the end to a later point, perhaps under another formula, then checks, prices and allocates
// the whole new range. The start, unit and skipper stay as they are.
store::RentalBooking Service::ExtendTx(const Context& ctx, store::Tx& tx,
                                       const store::MarinaScope& scope, const Actor& actor,
                                       int64_t version, std::string_view id, slots::Point end,
                                       std::string_view formula_id) const {
  const Time now = Now();
  auto [b, to] = LockFor(ctx, tx, scope, version, id, "extend");
  // Slot 0 of a day is the same moment as slot 48 of the day before. An end at 15 July slot 0 is
  // therefore stored as 14 July slot 48, which keeps ends within 1 to 48.
  if (!end.date.IsZero() && end.slot == 0) end = {end.date.AddDays(-1), 48};
  // Both ends are measured from the old end date. If the booking ends at slot 20, slot 4 of the
  // next day counts as 52 and is accepted, while slot 20 of the same day is refused. The date is
  // tested first, so Offset does not see an empty one.
  if (end.date.IsZero() || end.slot < 1 || end.slot > 48 ||
      Offset(b.ends_on, end) <= b.end_slot) {
    throw auth::MakeValidationError("end", "not_after_end");
  }
  // Copied before the first change, since the audit entry and the repriced hook both need the old
  // values.
  const store::RentalBooking previous = b;
  b.status = to;
  b.ends_on = end.date;
  b.end_slot = end.slot;
  if (!formula_id.empty()) b.formula_id = formula_id;
  // Checks the booking with its new end and formula already in place. The false lets an extension
  // through even if the unit's status is no longer "available".
  Plan plan = PrepareTx(ctx, tx, scope, b, false);
  PriceTx(ctx, tx, scope, b, BookingExtras(ctx, tx, scope, b.id));
  AllocateTx(ctx, tx, scope, b, plan.settings.row.buffer_slots, now);
  Write(ctx, tx, scope, b, b.version, now);
  Audit(ctx, tx, scope, actor, "rental_booking.extend", b,
        {{"previous_ends_on", JSONText(previous.ends_on.String())},
         {"previous_end_slot", std::to_string(previous.end_slot)},
         {"previous_formula_id", JSONText(previous.formula_id)}});
  Emit(ctx, tx, scope, "rental.changed", "extended", b);
  // The hook is told of each extension, even one that leaves the total the same.
  RepricedTx(ctx, tx, scope, actor, previous, b);
  return b;
}

void Service::EndedTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                      const Actor& actor, const store::RentalBooking& b) const {
  if (auto hooks = getHooks()) hooks->RentalEndedTx(ctx, tx, scope, actor, b);
}

namespace {

// A missing or undecodable snapshot gives an empty one, so an old booking with a bad document can
// still be extended or repriced.
price::Snapshot SnapshotOf(const store::RentalBooking& b) {
  try {
    if (!b.price_snapshot.empty()) return price::DecodeSnapshot(b.price_snapshot.bytes());
  } catch (const Error&) {
  }
  return {};
}

// The last value is the new total minus the old: going from 12000 to 15000 cents gives 3000, and a
// cheaper booking gives a negative number.
RepriceResult ResultOf(const store::RentalBooking& previous, const store::RentalBooking& b) {
  return {b, SnapshotOf(b), SnapshotOf(previous), b.total_cents - previous.total_cents};
}

}  // namespace

void Service::RepricedTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                         const Actor& actor, const store::RentalBooking& previous,
                         const store::RentalBooking& b) const {
  if (auto hooks = getHooks()) hooks->RentalRepricedTx(ctx, tx, scope, actor, ResultOf(previous, b));
}

store::RentalBooking Service::CheckOutTx(const Context& ctx, store::Tx& tx,
                                         const store::MarinaScope& scope, const Actor& actor,
                                         std::string_view id, int64_t version,
                                         Time actual) const {
  const Time now = Now();
  auto [b, to] = LockFor(ctx, tx, scope, version, id, "check_out");
  b.status = to;
  // The time of departure comes from the caller and may differ from now, which is used for the
  // write. The slots are left alone.
  b.checked_out_at = store::UTC(actual);
  Write(ctx, tx, scope, b, b.version, now);
  Audit(ctx, tx, scope, actor, "rental_booking.check_out", b,
        {{"checked_out_at", JSONTime(b.checked_out_at)}});
  Emit(ctx, tx, scope, "rental.checked_out", "", b);
  return b;
}

// Records the return and, if the boat is back early, cuts the booking's slots short. The booked
// end and the price in the row do not change, and a return on time or late leaves the slots as
// they were.
store::RentalBooking Service::ReturnTx(const Context& ctx, store::Tx& tx,
                                       const store::MarinaScope& scope, const Actor& actor,
                                       std::string_view id, int64_t version,
                                       Time returned) const {
  const Time now = Now();
  auto [b, to] = LockFor(ctx, tx, scope, version, id, "return");
  auto zone = store::MarinaLocation(ctx, tx, scope);
  const slots::Point back = slots::Up(returned, zone.get());
  // Both points are counted from the start date so that they compare across midnight. With an end
  // at slot 36 of the same day, a return at slot 30 is early and one at 36 is not.
  const bool early = Offset(b.starts_on, back) < Offset(b.starts_on, {b.ends_on, b.end_slot});
  if (early) {
    slots::Point cut = back;
    // A return at or before the start would leave nothing of the booking, so one slot is kept. For
    // a start at slot 16 and a return at 14, the cut falls at 17.
    if (Offset(b.starts_on, back) <= b.start_slot) {
      cut = slots::After(b.starts_on, b.start_slot, 1);
    }
    const int64_t buffer = SettingsTx(ctx, tx, scope).row.buffer_slots;
    const slots::Point from = slots::AsStart(cut.date, cut.slot);
    // The buffer is counted again from the cut, not from the booked end. With a cut at slot 30 and
    // a buffer of 2, the store gets 30 and 32 as its limits.
    const slots::Point after = slots::After(cut.date, cut.slot, buffer);
    const slots::Point until = slots::AsStart(after.date, after.slot);
    store::TruncateRentalBookingSlots(ctx, tx, scope, b.id, {from.date, from.slot},
                                      {until.date, until.slot});
  }
  b.status = to;
  b.returned_at = store::UTC(returned);
  Write(ctx, tx, scope, b, b.version, now);
  Audit(ctx, tx, scope, actor, "rental_booking.return", b,
        {{"returned_at", JSONTime(b.returned_at)}, {"early", early ? "true" : "false"}});
  Emit(ctx, tx, scope, "rental.returned", "", b);
  return b;
}

store::RentalBooking Service::CloseTx(const Context& ctx, store::Tx& tx,
                                      const store::MarinaScope& scope, const Actor& actor,
                                      std::string_view id) const {
  const Time now = Now();
  // Version 0 skips the comparison, so the row lock and the transition rules alone decide whether
  // the booking can be closed.
  auto [b, to] = LockFor(ctx, tx, scope, 0, id, "close");
  b.status = to;
  b.closed_at = now;
  Write(ctx, tx, scope, b, b.version, now);
  Audit(ctx, tx, scope, actor, "rental_booking.close", b, {});
  Emit(ctx, tx, scope, "rental.changed", "closed", b);
  return b;
}

// Prices the booking again from its stored values and extras. It sends no event and calls no hook;
// the caller gets both snapshots and the difference and decides what follows.
RepriceResult Service::RepriceTx(const Context& ctx, store::Tx& tx,
                                 const store::MarinaScope& scope, const Actor& actor,
                                 std::string_view id) const {
  store::RentalBooking b = Locked(ctx, tx, scope, id);
  // A booking that is closed, cancelled or marked as a no-show keeps its price. The other states,
  // including those after the handover, can be repriced.
  if (b.status == "closed" || b.status == "cancelled" || b.status == "no_show") {
    throw Error(kErrInvalidTransition);
  }
  const store::RentalBooking previous = b;
  PriceTx(ctx, tx, scope, b, BookingExtras(ctx, tx, scope, b.id));
  // Compared as JSON values: PostgreSQL hands back its own spelling of the stored document.
  if (nlohmann::json::parse(b.price_snapshot.bytes(), nullptr, false) !=
      nlohmann::json::parse(previous.price_snapshot.bytes(), nullptr, false)) {
    // Reached only if the snapshot differs, so repricing without a difference writes neither the
    // row nor an audit entry.
    Write(ctx, tx, scope, b, previous.version, Now());
    Audit(ctx, tx, scope, actor, "rental_booking.reprice", b,
          {{"previous_total_cents", std::to_string(previous.total_cents)}});
  }
  return ResultOf(previous, b);
}

store::RentalBooking Service::CancelTx(const Context& ctx, store::Tx& tx,
                                       const store::MarinaScope& scope, const Actor& actor,
                                       std::string_view id, std::string_view reason) const {
  // Needs no version and, unlike the desk's cancel, does not call the ended hook.
  return CancelStepTx(ctx, tx, scope, actor, 0, id, reason, "cancel");
}

store::RentalBooking Service::LockBookingTx(const Context& ctx, store::Tx& tx,
                                            const store::MarinaScope& scope,
                                            std::string_view id) const {
  return Locked(ctx, tx, scope, id);
}

// Works through lapsed holds in batches of 200, up to 50 batches or 10000 holds a run. Each hold
// has its own transaction, so a failure does not undo the others. Failures are logged at once and
// thrown together at the end.
void Service::RunHoldsExpire(const Context& ctx) const {
  constexpr int64_t kBatch = 200;
  const Time now = Now();
  std::vector<Error> failures;
  Time after_expiry{};
  std::string after_id;
  for (int batch = 0; batch < 50; ++batch) {
    std::vector<store::ExpiredRentalHoldAt> holds =
        store::ExpiredRentalHoldsAfter(ctx, *d_.db, now, kBatch, after_expiry, after_id);
    int expired = 0;
    for (const store::ExpiredRentalHoldAt& h : holds) {
      // The position moves on before the hold is tried, so one that fails does not come back in
      // the next batch. The id is kept beside the time to tell apart holds with the same deadline.
      after_expiry = h.expires_at;
      after_id = h.hold.id;
      try {
        store::MarinaScope scope = store::SystemMarinaScope(ctx, *d_.db, h.hold.marina_id);
        d_.db->RunInTx(ctx, [&](const Context& ctx, store::Tx& tx) {
          store::RentalBooking b = CancelStepTx(ctx, tx, scope, audit::SystemActor(), 0, h.hold.id,
                                                "hold_expired", "hold_expire");
          EndedTx(ctx, tx, scope, audit::SystemActor(), b);
        });
        ++expired;
      } catch (const Error& e) {
        // The hold was confirmed, extended, cancelled or removed after the list was read. That is
        // no failure, but it does not count as expired either.
        if (errors::Is(e, kErrInvalidTransition) || errors::Is(e, auth::kErrNotFound)) continue;
        d_.log.Error("rental hold expiry failed",
                     {{"booking_id", h.hold.id}, {"error", std::string(e.what())}});
        failures.push_back(errors::Wrap("expire rental hold", e));
      }
    }
    // A batch that is not full was the last. A full batch in which nothing expired also ends the
    // run.
    if (static_cast<int64_t>(holds.size()) < kBatch || expired == 0) break;
  }
  // A single failure is thrown as it is; several are joined under a message with their number.
  if (failures.size() == 1) throw failures.front();
  if (!failures.empty()) {
    throw errors::Join("expire rental holds: " + std::to_string(failures.size()) + " failed",
                       std::move(failures));
  }
}

}  // namespace vorlo::rental::reservation
