/*
 * Builds and runs the SQL that stores rental bookings and their extras, and reads linked charges,
 * units, skippers and payment intents around them. Rows become structs by column position, so the
 * name arrays, the scan functions and the inserted value lists must stay in the same order. A
 * change to a booking normally starts with a locked or plain read, alters the struct, then writes
 * it back with the version that was read; the write fails if the row has moved on since. Queries
 * are limited to the marina of the given scope, except the two expired-hold reads, which sweep
 * across marinas.
 */
#include "store/rental_bookings.h"

#include "store/db/errors.h"
#include "store/db/value.h"
#include "store/identity_sql.h"
#include "store/rental_settings.h"

namespace vorlo::store {
namespace {

// The order is a contract with ScanRentalBooking and with the value list in InsertRentalBooking.
// For example "slots_lost_at" is the fifteenth name, so it is scanned at index 14 and inserted as
// the fifteenth value. Adding a name in the middle shifts every later index.
constexpr std::string_view kRentalBookingColumnNames[] = {
    "id", "marina_id", "number", "year", "unit_id", "formula_id", "skipper_id", "starts_on",
    "start_slot", "ends_on", "end_slot", "status", "channel", "hold_expires_at", "slots_lost_at",
    "customer_id", "renter_enc", "party_size", "invoice_requested", "allow_outside_hours",
    "price_snapshot", "engine_version", "total_cents", "deposit_mode", "deposit_cents",
    "deposit_status", "deposit_payment_id", "deposit_intent_id", "deposit_decision_cents",
    "deposit_retained_cents", "deposit_waive_reason", "checked_out_at", "returned_at", "closed_at",
    "cancelled_at", "cancel_reason", "no_show_at", "note", "created_by_user_id", "version",
    "created_at", "updated_at"};

// What a state write rewrites, in this order.
constexpr std::string_view kRentalBookingState[] = {
    "unit_id", "formula_id", "skipper_id", "starts_on", "start_slot", "ends_on", "end_slot",
    "status", "hold_expires_at", "slots_lost_at", "customer_id", "renter_enc", "party_size",
    "invoice_requested", "allow_outside_hours", "price_snapshot", "engine_version", "total_cents",
    "checked_out_at", "returned_at", "closed_at", "cancelled_at", "cancel_reason", "no_show_at",
    "note", "updated_at"};

// Seven names, matched by indexes 0 to 6 in the scan below and by the seven placeholders per row
// in ReplaceRentalBookingExtras.
constexpr std::string_view kRentalBookingExtraColumns[] = {
    "id", "marina_id", "booking_id", "extra_id", "qty_milli", "source", "created_at"};

// The braces fill the struct in member order, so the members of RentalBookingExtra must follow the
// same order as the columns.
RentalBookingExtra ScanRentalBookingExtra(const Row& r) {
  return {r.Text(0), r.Text(1), r.Text(2), r.Text(3), r.Int(4), r.Text(5), r.TimeAt(6)};
}

// Converts the life-cycle times in place before a write. created_at and updated_at are not in the
// list, because the insert and the state write convert those themselves.
void NormaliseRentalBookingTimes(RentalBooking& b) {
  for (Time* t : {&b.hold_expires_at, &b.slots_lost_at, &b.checked_out_at, &b.returned_at,
                  &b.closed_at, &b.cancelled_at, &b.no_show_at}) {
    *t = UTC(*t);
  }
}

// The link-to-charge join of the charge status reads.
constexpr std::string_view kRentalChargeJoin =
    " FROM rental_booking_charges l JOIN charges c ON c.id = l.charge_id"
    " AND c.marina_id = l.marina_id";

}  // namespace

const Columns kRentalBookingColumns = kRentalBookingColumnNames;

// Reads by index and not by name, so a query must select exactly kRentalBookingColumns in that
// order. party_size and deposit_decision_cents are read as optionals, which keeps an unset value
// apart from a real 0.
RentalBooking ScanRentalBooking(const Row& r) {
  RentalBooking b;
  b.id = r.Text(0);
  b.marina_id = r.Text(1);
  b.number = r.Int(2);
  b.year = r.Int(3);
  b.unit_id = r.Text(4);
  b.formula_id = r.Text(5);
  b.skipper_id = r.Text(6);
  b.starts_on = r.DateAt(7);
  b.start_slot = r.Int(8);
  b.ends_on = r.DateAt(9);
  b.end_slot = r.Int(10);
  b.status = r.Text(11);
  b.channel = r.Text(12);
  b.hold_expires_at = r.TimeAt(13);
  b.slots_lost_at = r.TimeAt(14);
  b.customer_id = r.Text(15);
  b.renter_enc = r.Text(16);
  b.party_size = r.OptInt(17);
  b.invoice_requested = r.Bool(18);
  b.allow_outside_hours = r.Bool(19);
  b.price_snapshot = r.JsonAt(20);
  b.engine_version = r.Int(21);
  b.total_cents = r.Int(22);
  b.deposit_mode = r.Text(23);
  b.deposit_cents = r.Int(24);
  b.deposit_status = r.Text(25);
  b.deposit_payment_id = r.Text(26);
  b.deposit_intent_id = r.Text(27);
  b.deposit_decision_cents = r.OptInt(28);
  b.deposit_retained_cents = r.Int(29);
  b.deposit_waive_reason = r.Text(30);
  b.checked_out_at = r.TimeAt(31);
  b.returned_at = r.TimeAt(32);
  b.closed_at = r.TimeAt(33);
  b.cancelled_at = r.TimeAt(34);
  b.cancel_reason = r.Text(35);
  b.no_show_at = r.TimeAt(36);
  b.note = r.Text(37);
  b.created_by_user_id = r.Text(38);
  b.version = r.Int(39);
  b.created_at = r.TimeAt(40);
  b.updated_at = r.TimeAt(41);
  return b;
}

// Fills in the defaults on the caller's object, so after the call b holds the values sent to the
// database. No id, number or timestamp is made here: the caller must set id, number, created_at
// and updated_at first.
void InsertRentalBooking(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         RentalBooking& b) {
  b.marina_id = scope.ID();
  if (b.version == 0) b.version = 1;
  b.created_at = UTC(b.created_at);
  b.updated_at = UTC(b.updated_at);
  NormaliseRentalBookingTimes(b);
  if (b.price_snapshot.empty()) b.price_snapshot = JSON("{}");
  if (b.deposit_status.empty()) b.deposit_status = "none";
  // Values pair with kRentalBookingColumns by position. Optional references, times and
  // deposit_mode go through Value::OrNull, while deposit_waive_reason, cancel_reason and note are
  // passed as they are, so an empty one is stored as empty text.
  runner.Exec(
      ctx, Insert("rental_bookings", kRentalBookingColumns,
                  {b.id,
                   b.marina_id,
                   b.number,
                   b.year,
                   b.unit_id,
                   b.formula_id,
                   Value::OrNull(b.skipper_id),
                   b.starts_on,
                   b.start_slot,
                   b.ends_on,
                   b.end_slot,
                   b.status,
                   b.channel,
                   Value::OrNull(b.hold_expires_at),
                   Value::OrNull(b.slots_lost_at),
                   Value::OrNull(b.customer_id),
                   Value::OrNull(b.renter_enc),
                   b.party_size,
                   b.invoice_requested,
                   b.allow_outside_hours,
                   b.price_snapshot,
                   b.engine_version,
                   b.total_cents,
                   Value::OrNull(b.deposit_mode),
                   b.deposit_cents,
                   b.deposit_status,
                   Value::OrNull(b.deposit_payment_id),
                   Value::OrNull(b.deposit_intent_id),
                   b.deposit_decision_cents,
                   b.deposit_retained_cents,
                   b.deposit_waive_reason,
                   Value::OrNull(b.checked_out_at),
                   Value::OrNull(b.returned_at),
                   Value::OrNull(b.closed_at),
                   Value::OrNull(b.cancelled_at),
                   b.cancel_reason,
                   Value::OrNull(b.no_show_at),
                   b.note,
                   Value::OrNull(b.created_by_user_id),
                   b.version,
                   b.created_at,
                   b.updated_at}));
}

// Takes no lock, so the row may change before a later write; WriteRentalBookingState catches that
// through the version.
RentalBooking GetRentalBooking(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view id) {
  return ScanRentalBooking(
      internal::MarinaRowByID(ctx, runner, scope, "rental_bookings", kRentalBookingColumns,
                              id, false));
}

// Differs from GetRentalBooking only in the last argument, which asks for the row lock. Run it in
// the same transaction as the write that depends on it, or the lock is gone before that write.
RentalBooking LockRentalBooking(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                std::string_view id) {
  return ScanRentalBooking(
      internal::MarinaRowByID(ctx, runner, scope, "rental_bookings", kRentalBookingColumns,
                              id, true));
}

// Optimistic write: the row changes only if its version is still `expected`. With expected 4, the
// first writer moves the row to 5 and gets b.version 5; a second writer also holding 4 matches no
// row and gets kErrVersionMismatch. The check uses `expected` and not b.version. On a throw
// b.version is unchanged, but updated_at and the normalised times in b have already been altered.
void WriteRentalBookingState(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             RentalBooking& b, int64_t expected, Time now) {
  b.updated_at = UTC(now);
  NormaliseRentalBookingTimes(b);
  if (!ValidID(b.id)) throw Error(kErrNotFound);
  // These values pair by position with kRentalBookingState, not with the full column list, so a
  // new mutable column has to be added to both at the same place.
  Statement s = Update(
      "rental_bookings", kRentalBookingState,
      {b.unit_id, b.formula_id, Value::OrNull(b.skipper_id), b.starts_on, b.start_slot,
       b.ends_on, b.end_slot, b.status, Value::OrNull(b.hold_expires_at),
       Value::OrNull(b.slots_lost_at), Value::OrNull(b.customer_id), Value::OrNull(b.renter_enc),
       b.party_size, b.invoice_requested, b.allow_outside_hours, b.price_snapshot,
       b.engine_version, b.total_cents, Value::OrNull(b.checked_out_at),
       Value::OrNull(b.returned_at), Value::OrNull(b.closed_at), Value::OrNull(b.cancelled_at),
       b.cancel_reason, Value::OrNull(b.no_show_at), b.note, b.updated_at});
  // Extends the SET list, so it must come before the first Where. The database does the increment,
  // in the same statement that checks the old version.
  s.Add(", version = version + 1");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {b.id});
  s.Where("version = ?", {expected});
  if (runner.Exec(ctx, s).rows_affected > 0) {
    b.version = expected + 1;
    return;
  }
  // No affected row means either that the booking is not in this marina or that its version has
  // moved. This read is made only for its throw in the first case; if it returns, the version must
  // be the cause.
  GetRentalBooking(ctx, runner, scope, b.id);  // kErrNotFound when it is gone
  throw Error(kErrVersionMismatch);
}

// Ids that are malformed, in another marina or no longer held are passed over without an error,
// and the caller is not told which were stamped. A hold that already has a stamp gets the new
// time.
void MarkRentalSlotsLost(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         const std::vector<std::string>& ids, Time now) {
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return;
  Statement s("UPDATE rental_bookings SET slots_lost_at = ?", {UTC(now)});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id IN (?)", {internal::IDList(valid)});
  // Tested inside the UPDATE itself, so a booking that left "held" after the caller collected its
  // ids is not stamped.
  s.Where("status = 'held'");
  runner.Exec(ctx, s);
}

std::pair<std::vector<RentalBooking>, std::string> ListRentalBookings(
    const Context& ctx, Runner& runner, const MarinaScope& scope, const RentalBookingFilter& f) {
  // Decoded before the filters are looked at, so a bad cursor throws even when the list would be
  // empty anyway. With by_start the cursor is ignored.
  std::string after = f.by_start ? std::string() : DecodeCursor(f.cursor);
  // An unset list means no restriction by id, while a list that is empty, or has no valid id left,
  // must match nothing. Dropping the condition for an empty list would return every booking
  // instead.
  std::optional<std::vector<std::string>> ids;
  if (f.ids) ids = ValidIDs(*f.ids);
  if ((!f.unit_id.empty() && !ValidID(f.unit_id)) ||
      (!f.customer_id.empty() && !ValidID(f.customer_id)) || (ids && ids->empty())) {
    return {};
  }
  Statement s = Select(kRentalBookingColumns, "rental_bookings");
  s.Where("marina_id = ?", {scope.ID()});
  // Together `from` and `to` keep bookings whose dates touch the window, both ends included and
  // slots ignored. For 10 to 12 June, a booking from 8 to 10 June and one from 12 to 15 June both
  // match, but one from 5 to 9 June does not.
  if (!f.from.IsZero()) s.Where("ends_on >= ?", {f.from});
  if (!f.to.IsZero()) s.Where("starts_on <= ?", {f.to});
  if (!f.status.empty()) s.Where("status = ?", {f.status});
  // Conditions add up, so a booking must satisfy both `status` and `statuses` when both are given.
  if (!f.statuses.empty()) s.Where("status IN (?)", {internal::IDList(f.statuses)});
  if (!f.unit_id.empty()) s.Where("unit_id = ?", {f.unit_id});
  if (!f.customer_id.empty()) s.Where("customer_id = ?", {f.customer_id});
  if (!f.starts_on.IsZero()) s.Where("starts_on = ?", {f.starts_on});
  if (!f.ends_on.IsZero()) s.Where("ends_on = ?", {f.ends_on});
  if (ids) s.Where("id IN (?)", {internal::IDList(*ids)});
  if (f.by_start) {
    s.Add(" ORDER BY starts_on, start_slot, id");
  } else {
    // The condition follows the sort key, id descending, so a page resumes right below the last id
    // seen and rows inserted above it do not shift the pages.
    if (!after.empty()) s.Where("id < ?", {after});
    s.Add(" ORDER BY id DESC");
  }
  // One row more than asked for shows whether anything follows. With limit 20 it fetches 21; if 21
  // arrive, the last is dropped and the cursor is made from the 20th, so the next page begins with
  // the dropped row. With 20 or fewer the cursor stays empty.
  if (f.limit > 0) s.Add(" LIMIT ?", {f.limit + 1});
  std::vector<RentalBooking> rows = internal::QueryAll(ctx, runner, s, ScanRentalBooking);
  std::string next;
  if (f.limit > 0 && rows.size() > static_cast<size_t>(f.limit)) {
    rows.resize(static_cast<size_t>(f.limit));
    if (!f.by_start) next = EncodeCursor(rows.back().id);
  }
  return {std::move(rows), std::move(next)};
}

// Takes no scope, so each row carries its marina_id for the caller to work in the right marina.
// The comparison is strict: a hold that expires exactly at `now` is not yet returned.
std::vector<ExpiredRentalHold> ExpiredRentalHolds(const Context& ctx, Runner& runner, Time now,
                                                  int64_t limit) {
  Statement s("SELECT id, marina_id FROM rental_bookings");
  s.Where("status = 'held'");
  s.Where("hold_expires_at < ?", {UTC(now)});
  s.Add(" ORDER BY hold_expires_at, id LIMIT ?", {limit});
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return ExpiredRentalHold{r.Text(0), r.Text(1)};
  });
}

// Lets a sweep move past holds that stay held; ExpiredRentalHolds would return those first again
// on each call. To continue, pass expires_at and hold.id of the last row received.
std::vector<ExpiredRentalHoldAt> ExpiredRentalHoldsAfter(const Context& ctx, Runner& runner,
                                                         Time now, int64_t limit,
                                                         Time after_expiry,
                                                         std::string_view after_id) {
  Statement s("SELECT id, marina_id, hold_expires_at FROM rental_bookings");
  s.Where("status = 'held'");
  s.Where("hold_expires_at < ?", {UTC(now)});
  if (!after_id.empty()) {
    // Several holds can share one expiry, so the id breaks the tie, in step with the ORDER BY.
    // After (10:00, "b") come (10:00, "c") and (10:05, "a"), but not (10:00, "a"). Comparing the
    // time alone would skip or repeat holds with equal expiry.
    s.Where("(hold_expires_at > ? OR (hold_expires_at = ? AND id > ?))",
            {UTC(after_expiry), UTC(after_expiry), after_id});
  }
  s.Add(" ORDER BY hold_expires_at, id LIMIT ?", {limit});
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return ExpiredRentalHoldAt{{r.Text(0), r.Text(1)}, r.TimeAt(2)};
  });
}

// Rows of the other source stay untouched, so writing the "return" extras keeps the "booking"
// ones. The delete and the insert are separate statements and form one unit only inside a
// transaction of the caller. `rows` is a copy, so the caller does not see the ids made here.
void ReplaceRentalBookingExtras(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                std::string_view booking_id, std::string_view source,
                                std::vector<RentalBookingExtra> rows, Time now) {
  if (!ValidID(booking_id)) throw Error(kErrNotFound);
  Statement del = Delete("rental_booking_extras");
  del.Where("marina_id = ?", {scope.ID()});
  del.Where("booking_id = ?", {booking_id});
  del.Where("source = ?", {source});
  runner.Exec(ctx, del);
  // An empty list just clears the source; an INSERT without any row of values would not be valid
  // SQL.
  if (rows.empty()) return;
  Statement s("INSERT INTO rental_booking_extras (");
  s.Add(ColumnList(kRentalBookingExtraColumns));
  s.Add(") VALUES ");
  for (size_t i = 0; i < rows.size(); ++i) {
    RentalBookingExtra& e = rows[i];
    e.marina_id = scope.ID();
    e.booking_id = booking_id;
    e.source = source;
    e.created_at = UTC(now);
    if (e.id.empty()) e.id = NewID();
    s.Add(i == 0 ? "(?, ?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?, ?)",
          {e.id, e.marina_id, e.booking_id, e.extra_id, e.qty_milli, e.source, e.created_at});
  }
  runner.Exec(ctx, s);
}

std::vector<RentalBookingExtra> ListRentalBookingExtras(const Context& ctx, Runner& runner,
                                                        const MarinaScope& scope,
                                                        const std::vector<std::string>& ids) {
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return {};
  Statement s = Select(kRentalBookingExtraColumns, "rental_booking_extras");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("booking_id IN (?)", {internal::IDList(valid)});
  // Extras of several bookings come back as one flat list, grouped by booking. Rows written by one
  // replace share created_at, so id gives them a stable order.
  s.Add(" ORDER BY booking_id, source, created_at, id");
  return internal::QueryAll(ctx, runner, s, ScanRentalBookingExtra);
}

std::vector<RentalChargeRow> ListRentalChargeRows(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  const std::vector<std::string>& ids) {
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return {};
  Statement s(
      "SELECT l.booking_id, l.charge_id, l.kind, c.payment_status, c.invoicing_status, "
      "c.total_cents, c.paid_amount_cents, c.credited_cents, c.fiscal_mode");
  // The join also compares marina_id, so a link whose charge belongs to another marina gives no
  // row.
  s.Add(kRentalChargeJoin);
  s.Where("l.marina_id = ?", {scope.ID()});
  s.Where("l.booking_id IN (?)", {internal::IDList(valid)});
  s.Add(" ORDER BY l.booking_id, l.created_at, l.charge_id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return RentalChargeRow{r.Text(0), r.Text(1), r.Text(2), r.Text(3), r.Text(4),
                           r.Int(5),  r.Int(6),  r.Int(7),  r.Text(8)};
  });
}

// A malformed id gives false rather than an error, the same answer as for a booking without linked
// charges.
bool RentalBookingHasExportedCharge(const Context& ctx, Runner& runner,
                                    const MarinaScope& scope, std::string_view booking_id) {
  if (!ValidID(booking_id)) return false;
  Statement s("SELECT COUNT(*)");
  s.Add(kRentalChargeJoin);
  s.Where("l.marina_id = ?", {scope.ID()});
  s.Where("l.booking_id = ?", {booking_id});
  s.Where("c.invoicing_status <> 'to_invoice'");
  auto row = runner.QueryRow(ctx, s);
  return row && row->Int(0) > 0;
}

// The marina is part of the lookup, so a vessel of another marina is reported as not found.
JSON RentalVesselEnginesJSON(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view vessel_id) {
  if (!ValidID(vessel_id)) throw Error(kErrNotFound);
  Statement s("SELECT engines FROM vessels");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {vessel_id});
  return internal::QueryOne(ctx, runner, s, [](const Row& r) { return r.JsonAt(0); });
}

std::vector<RentalUnit> ListRentalUnitsForPlanner(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  bool include_retired,
                                                  std::string_view category) {
  Statement s = Select(kRentalUnitColumns, "rental_units");
  s.Where("marina_id = ?", {scope.ID()});
  if (!category.empty()) s.Where("category = ?", {category});
  // Independent of the category condition: asking for a category still leaves retired units out
  // unless include_retired is set.
  if (!include_retired) s.Where("status <> 'retired'");
  s.Add(" ORDER BY sort, code");
  return internal::QueryAll(ctx, runner, s, ScanRentalUnit);
}

std::vector<RentalSkipper> ListRentalSkippersForPlanner(const Context& ctx, Runner& runner,
                                                        const MarinaScope& scope) {
  Statement s = Select(kRentalSkipperColumns, "rental_skippers");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("active = ?", {true});
  s.Add(" ORDER BY sort, name");
  return internal::QueryAll(ctx, runner, s, ScanRentalSkipper);
}

std::vector<RentalFormula> ListRentalFormulasForBooking(const Context& ctx, Runner& runner,
                                                        const MarinaScope& scope) {
  // The final true limits the list to active formulas.
  return ListRentalFormulas(ctx, runner, scope, true);
}

// The expiry is returned but not compared with the clock, so the caller must check it before
// offering the link.
std::pair<std::string, Time> RentalIntentCheckout(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  std::string_view intent_id) {
  if (!ValidID(intent_id)) throw Error(kErrNotFound);
  Statement s("SELECT checkout_url, expires_at FROM payment_intents");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {intent_id});
  return internal::QueryOne(ctx, runner, s, [](const Row& r) {
    return std::pair<std::string, Time>(r.Text(0), r.TimeAt(1));
  });
}

// A missing row and a caught Error both give the empty string; an exception of another type still
// reaches the caller.
std::string RentalMarinaName(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  try {
    auto row = runner.QueryRow(ctx, "SELECT name FROM marinas WHERE id = ?", {scope.ID()});
    return row ? row->Text(0) : std::string();
  } catch (const Error&) {
    return {};  // the name only decorates what the caller shows
  }
}

}  // namespace vorlo::store
