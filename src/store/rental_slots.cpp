/*
 * Builds and runs the SQL behind the rental blocks and the two occupancy grids, one of units and
 * one of skippers. The grids share their code: a `skipper` flag picks the table and owner column,
 * and functions that act on a whole booking or block loop over both values of it. Inserts go
 * through one chunked template whose row count tells the caller about conflicts. Expired holds are
 * found through the slot rows but confirmed and locked on the bookings. Nothing is kept between
 * calls, so order and rollback rest with the caller's transaction.
 */
#include "store/rental_slots.h"

#include <algorithm>
#include <map>
#include <span>

#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/rental_settings.h"
#include "store/yard_common.h"

namespace vorlo::store {
namespace {

// A week of a unit is 336 rows plus its buffer: one statement per week, and few per season.
constexpr size_t kRentalSlotChunk = 500;

// The order is shared by position with ScanRentalBlock, which reads by index, and with the value
// list in InsertRentalBlock. A column added or moved here has to move in both.
constexpr std::string_view kRentalBlockColumns[] = {
    "id",     "marina_id", "unit_id", "skipper_id",         "from_on", "from_slot",
    "to_on",  "to_slot",   "reason",  "note", "created_by_user_id", "version",
    "created_at", "updated_at"};
// Same order as the values in UpdateRentalBlock. Marina, unit, skipper and creator are left out,
// so an update cannot move a block to another target.
constexpr std::string_view kRentalBlockEditable[] = {"from_on", "from_slot", "to_on", "to_slot",
                                                     "reason",  "note",      "updated_at"};

// Reads by position in kRentalBlockColumns, so it fits only a select made with that list.
RentalBlock ScanRentalBlock(const Row& r) {
  RentalBlock b;
  b.id = r.Text(0);
  b.marina_id = r.Text(1);
  b.unit_id = r.Text(2);
  b.skipper_id = r.Text(3);
  b.from_on = r.DateAt(4);
  b.from_slot = r.Int(5);
  b.to_on = r.DateAt(6);
  b.to_slot = r.Int(7);
  b.reason = r.Text(8);
  b.note = r.Text(9);
  b.created_by_user_id = r.Text(10);
  b.version = r.Int(11);
  b.created_at = r.TimeAt(12);
  b.updated_at = r.TimeAt(13);
  return b;
}

// Get and Lock differ only in `lock`. The id is not tested here: the not-found error for a
// malformed or absent one comes out of MarinaRowByID.
RentalBlock ReadRentalBlock(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view id, bool lock) {
  return ScanRentalBlock(
      internal::MarinaRowByID(ctx, runner, scope, "rental_blocks", kRentalBlockColumns, id, lock));
}

// The table and owner column of the unit grid or the skipper grid.
std::string_view SlotTable(bool skipper) {
  // A table name cannot be a bound parameter, so callers join this into the SQL text; both results
  // are fixed literals.
  return skipper ? "rental_skipper_slots" : "rental_slots";
}
std::string_view SlotOwnerColumn(bool skipper) { return skipper ? "skipper_id" : "unit_id"; }

// The marina condition of a statement that finds its rows by booking or block. Written as an
// expression so that SQLite, which keeps no statistics here, leads with the booking or block
// index: on the plain column it takes the (marina_id, date) index and walks every slot of the
// marina, which made writing a fortnight's booking cost ten times its inserts.
constexpr std::string_view kMarinaOfOwnedRows = "marina_id || '' = ?";

// The value lists built in InsertRentalSlots follow this order.
constexpr std::string_view kRentalSlotInsertColumns[] = {
    "unit_id", "date", "slot", "marina_id", "booking_id", "block_id", "kind", "expires_at"};
// Differs from the unit list in its first column alone; InsertRentalSkipperSlots follows this
// order.
constexpr std::string_view kRentalSkipperSlotInsertColumns[] = {
    "skipper_id", "date", "slot", "marina_id", "booking_id", "block_id", "kind", "expires_at"};

// Inserts the rows chunk by chunk; `values_of` gives the column values of one row.
template <class SlotRow, class ValuesOf>
int64_t InsertSlotChunks(const Context& ctx, Runner& runner, bool skipper,
                         std::vector<SlotRow>& rows, ValuesOf values_of) {
  // The same flag picks the columns here and the table below, so the two cannot disagree.
  // `values_of` must return eight values in this order.
  Columns columns =
      skipper ? Columns(kRentalSkipperSlotInsertColumns) : Columns(kRentalSlotInsertColumns);
  int64_t inserted = 0;
  // For 1,100 rows the walk takes 0 to 499, 500 to 999 and 1,000 to 1,099: three statements. An
  // empty list sends none and returns 0.
  for (size_t start = 0; start < rows.size(); start += kRentalSlotChunk) {
    size_t end = std::min(rows.size(), start + kRentalSlotChunk);
    std::vector<std::vector<Value>> values;
    values.reserve(end - start);
    // `values_of` may change the row it is given, which is why the rows are not const.
    for (size_t i = start; i < end; ++i) values.push_back(values_of(rows[i]));
    Statement s = internal::InsertRows(SlotTable(skipper), columns, values);
    // A taken key is skipped, not an error, so the transaction stays usable for the look-up
    // of who holds it.
    s.Add(" ON CONFLICT DO NOTHING");
    // Skipped rows are not counted. Of 20 rows with 2 keys taken, 18 are added, and that gap is
    // how the caller learns of a conflict.
    inserted += runner.Exec(ctx, s).rows_affected;
  }
  return inserted;
}

// `sql` (a delete or an update of one slot table) narrowed to the booking's rows at or after
// the position.
Statement AtOrAfter(std::string_view sql, const MarinaScope& scope, std::string_view booking_id,
                    RentalSlotPosition p) {
  Statement s(sql);
  s.Where(kMarinaOfOwnedRows, {scope.ID()});
  s.Where("booking_id = ?", {booking_id});
  // Compares day and slot as a pair. From 10 June, slot 20, it takes slots 20 to 47 of that day
  // and all of 11 June onwards, but not slot 19. Slot 48 matches no row of its own day, so the
  // range then starts with the next day. The outer brackets keep the OR from reaching past the
  // marina and booking conditions.
  s.Where("(date > ? OR (date = ? AND slot >= ?))", {p.date, p.date, p.slot});
  return s;
}

}  // namespace

void InsertRentalBlock(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       RentalBlock& b) {
  b.marina_id = scope.ID();
  // Zero stands for a version not set; any other value is stored as given.
  if (b.version == 0) b.version = 1;
  b.created_at = UTC(b.created_at);
  b.updated_at = UTC(b.updated_at);
  // Unit, skipper and creator are references, so an empty string has to go in as NULL rather than
  // as an id that names nothing. Reason and note are written as they are, even when empty.
  runner.Exec(ctx, Insert("rental_blocks", kRentalBlockColumns,
                          {b.id, b.marina_id, Value::OrNull(b.unit_id),
                           Value::OrNull(b.skipper_id), b.from_on, b.from_slot, b.to_on,
                           b.to_slot, b.reason, b.note, Value::OrNull(b.created_by_user_id),
                           b.version, b.created_at, b.updated_at}));
}

RentalBlock GetRentalBlock(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view id) {
  return ReadRentalBlock(ctx, runner, scope, id, false);
}

// On PostgreSQL the lock keeps the range from changing between this read and the caller's rewrite
// of the block and its slot rows.
RentalBlock LockRentalBlock(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view id) {
  return ReadRentalBlock(ctx, runner, scope, id, true);
}

void UpdateRentalBlock(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       RentalBlock& b, int64_t expected, Time now) {
  if (!ValidID(b.id)) throw Error(kErrNotFound);
  // The time in `b` changes before the statement and the version after it, so when the update
  // throws, `b` holds the new time with its old version.
  b.updated_at = UTC(now);
  // `expected` decides the match, not b.version. The values follow kRentalBlockEditable.
  internal::YardVersionedUpdate(
      ctx, runner, scope, expected, "rental_blocks", "id", b.id, kRentalBlockEditable,
      {b.from_on, b.from_slot, b.to_on, b.to_slot, b.reason, b.note, b.updated_at});
  b.version = expected + 1;
}

void DeleteRentalBlock(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view id, int64_t expected) {
  // Tested here because DeleteRentalBlockSlots returns silently on a malformed id instead of
  // reporting it.
  if (!ValidID(id)) throw Error(kErrNotFound);
  // The slot rows go first, so no row is left naming a block that is gone.
  DeleteRentalBlockSlots(ctx, runner, scope, id);
  // The version is checked after the slot rows are already deleted. A caller that catches the
  // error and commits would keep the block but lose its occupancy.
  internal::YardVersionedDelete(ctx, runner, scope, "rental_blocks", expected, id);
}

std::vector<RentalBlock> ListRentalBlocks(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, calendar::Date first,
                                          calendar::Date last, std::string_view unit_id,
                                          std::string_view skipper_id) {
  // Empty means no filter, so it is told apart from malformed before ValidID is asked. With both
  // ids given the conditions add up, and since a block has one target or the other, nothing
  // matches.
  if (!unit_id.empty() && !ValidID(unit_id)) return {};
  if (!skipper_id.empty() && !ValidID(skipper_id)) return {};
  Statement s = Select(kRentalBlockColumns, "rental_blocks");
  s.Where("marina_id = ?", {scope.ID()});
  // Together with the next condition this is an overlap test by day. For 10 to 12 June, a block
  // from 8 to 10 June is listed and one from 13 to 14 June is not. Slots need no look: to_slot is
  // at least 1, so a block does occupy part of its last day.
  if (!first.IsZero()) s.Where("to_on >= ?", {first});
  if (!last.IsZero()) s.Where("from_on <= ?", {last});
  if (!unit_id.empty()) s.Where("unit_id = ?", {unit_id});
  if (!skipper_id.empty()) s.Where("skipper_id = ?", {skipper_id});
  s.Add(" ORDER BY from_on, from_slot, id");
  return internal::QueryAll(ctx, runner, s, ScanRentalBlock);
}

int64_t InsertRentalSlots(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::vector<RentalSlot> slots) {
  // The list is taken by value because the lambda overwrites fields of each row; the caller's own
  // rows stay unchanged.
  return InsertSlotChunks(ctx, runner, false, slots,
                          [&](RentalSlot& r) {
                            // Whatever marina the caller put in the row is replaced, so rows
                            // cannot land in another marina's grid.
                            r.marina_id = scope.ID();
                            r.expires_at = UTC(r.expires_at);
                            // A zero expiry becomes NULL, which keeps booked and block rows out of
                            // the expiry searches.
                            return std::vector<Value>{
                                r.unit_id, r.date, r.slot, r.marina_id,
                                Value::OrNull(r.booking_id), Value::OrNull(r.block_id), r.kind,
                                Value::OrNull(r.expires_at)};
                          });
}

int64_t InsertRentalSkipperSlots(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 std::vector<RentalSkipperSlot> slots) {
  // The flag has to agree with the lambda, whose first value is the skipper id.
  return InsertSlotChunks(ctx, runner, true, slots,
                          [&](RentalSkipperSlot& r) {
                            r.marina_id = scope.ID();
                            r.expires_at = UTC(r.expires_at);
                            return std::vector<Value>{
                                r.skipper_id, r.date, r.slot, r.marina_id,
                                Value::OrNull(r.booking_id), Value::OrNull(r.block_id), r.kind,
                                Value::OrNull(r.expires_at)};
                          });
}

void DeleteRentalBookingSlots(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              const std::vector<std::string>& booking_ids) {
  std::vector<std::string> ids = ValidIDs(booking_ids);
  // With no usable id there is nothing to match, so both deletes are skipped.
  if (ids.empty()) return;
  // Units come before skippers here and in the other loops, so transactions that touch both tables
  // reach them in the same order.
  for (bool skipper : {false, true}) {
    Statement s = Delete(SlotTable(skipper));
    s.Where(kMarinaOfOwnedRows, {scope.ID()});
    s.Where("booking_id IN (?)", {internal::IDList(ids)});
    runner.Exec(ctx, s);
  }
}

void DeleteRentalBlockSlots(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view block_id) {
  // A malformed id is a silent no-op here, while DeleteRentalBlock turns it into kErrNotFound.
  if (!ValidID(block_id)) return;
  for (bool skipper : {false, true}) {
    Statement s = Delete(SlotTable(skipper));
    s.Where(kMarinaOfOwnedRows, {scope.ID()});
    s.Where("block_id = ?", {block_id});
    runner.Exec(ctx, s);
  }
}

// Gives candidates only. The expiry on a slot row is a copy, so the caller passes the ids to
// LockExpiredRentalHolds, which tests the bookings themselves, before it deletes anything.
std::vector<std::string> ExpiredRentalHoldOwners(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope,
                                                 const HoldOwnerQuery& q) {
  std::vector<std::string> out;
  for (bool skipper : {false, true}) {
    const std::string& owner = skipper ? q.skipper_id : q.unit_id;
    // An empty or malformed id skips its own grid; the other one is still searched.
    if (!ValidID(owner)) continue;
    // The marina condition is an expression on purpose: the plain column would steer the
    // planner to the (marina_id, date) index, while owner and dates lead the primary key.
    Statement s("SELECT DISTINCT booking_id FROM " + std::string(SlotTable(skipper)));
    s.Where("marina_id || '' = ?", {scope.ID()});
    s.Where(std::string(SlotOwnerColumn(skipper)) + " = ?", {owner});
    s.Where("date >= ?", {q.first});
    // Whole days are searched, so an expired hold on slot 40 is reported even when the new range
    // covers just slots 20 to 24 of that day.
    s.Where("date <= ?", {q.last});
    s.Where("booking_id IS NOT NULL");
    s.Where("expires_at IS NOT NULL");
    // Strictly before: a hold that expires exactly at `now` still stands.
    s.Where("expires_at < ?", {UTC(q.now)});
    if (ValidID(q.exclude_id)) s.Where("booking_id <> ?", {q.exclude_id});
    runner.QueryEach(ctx, s, [&](const Row& r) {
      std::string id = r.Text(0);
      // DISTINCT works within one table, and a booking with both a unit and a skipper comes back
      // from each. The linear search drops the second hit and keeps the order of the first.
      if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(std::move(id));
    });
  }
  return out;
}

std::vector<std::string> LockExpiredRentalHolds(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope,
                                                const std::vector<std::string>& booking_ids,
                                                Time now) {
  std::vector<std::string> ids = ValidIDs(booking_ids);
  if (ids.empty()) return {};
  Statement s("SELECT id FROM rental_bookings");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id IN (?)", {internal::IDList(ids)});
  // Tested on the booking row, so one that was confirmed or extended since the slot rows were read
  // drops out and keeps its slots.
  s.Where("status = 'held'");
  s.Where("hold_expires_at < ?", {UTC(now)});
  s.Add(" ORDER BY id");
  // Two allocations reclaiming the same hold must neither both take it nor wait on each other.
  if (IsPostgres(runner)) s.Add(" FOR UPDATE SKIP LOCKED");
  // The result can be shorter than `booking_ids`. Only the bookings returned here may have their
  // slots deleted.
  return internal::QueryAll(ctx, runner, s, [](const Row& r) { return r.Text(0); });
}

std::vector<RentalSlotOwner> RentalSlotOwners(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope, bool skipper,
                                              std::string_view id, calendar::Date first,
                                              calendar::Date last) {
  if (!ValidID(id)) return {};
  // COALESCE turns the NULL of the side that does not own the slot into an empty string. The cast
  // comes first because both arguments need a common type, whatever type the id column has.
  Statement s(
      "SELECT date, slot, COALESCE(CAST(booking_id AS TEXT), '') AS booking_id, "
      "COALESCE(CAST(block_id AS TEXT), '') AS block_id, kind, expires_at FROM " +
      std::string(SlotTable(skipper)));
  s.Where("marina_id || '' = ?", {scope.ID()});
  s.Where(std::string(SlotOwnerColumn(skipper)) + " = ?", {id});
  // Expiry is not filtered: a hold past its time still occupies its key until its rows are
  // deleted, so it is listed too.
  s.Where("date >= ?", {first});
  s.Where("date <= ?", {last});
  s.Add(" ORDER BY date, slot");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    RentalSlotOwner o;
    o.date = r.DateAt(0);
    o.slot = r.Int(1);
    o.booking_id = r.Text(2);
    o.block_id = r.Text(3);
    o.kind = r.Text(4);
    o.expires_at = r.TimeAt(5);
    return o;
  });
}

void SetRentalBookingSlotsBooked(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 std::string_view booking_id) {
  if (!ValidID(booking_id)) return;
  for (bool skipper : {false, true}) {
    // A booking with four hold rows and two buffer rows ends with four booked and two buffer rows,
    // all without expiry. Clearing the buffer rows matters as well, since one expiry left behind
    // would keep the booking among the results of ExpiredRentalHoldOwners.
    Statement s("UPDATE " + std::string(SlotTable(skipper)) +
                " SET kind = CASE WHEN kind = 'hold' THEN 'booked' ELSE kind END, "
                "expires_at = NULL");
    s.Where(kMarinaOfOwnedRows, {scope.ID()});
    s.Where("booking_id = ?", {booking_id});
    runner.Exec(ctx, s);
  }
}

void SetRentalBookingSlotsExpiry(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 std::string_view booking_id, Time expiry) {
  if (!ValidID(booking_id)) return;
  for (bool skipper : {false, true}) {
    // Changes the copies on the slot rows only. The booking's own hold_expires_at, which
    // LockExpiredRentalHolds tests, has to be moved by the caller.
    Statement s("UPDATE " + std::string(SlotTable(skipper)) + " SET expires_at = ?",
                {UTC(expiry)});
    s.Where(kMarinaOfOwnedRows, {scope.ID()});
    s.Where("booking_id = ?", {booking_id});
    // Keeps rows without an expiry, such as booked ones, from gaining one and looking like a hold
    // that can run out.
    s.Where("expires_at IS NOT NULL");
    runner.Exec(ctx, s);
  }
}

RentalSlotCounts CountRentalBookingSlots(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, std::string_view booking_id) {
  RentalSlotCounts out;
  // A malformed id gives zero for both counts, the same as a booking without rows.
  if (!ValidID(booking_id)) return out;
  for (bool skipper : {false, true}) {
    Statement s("SELECT COUNT(*) FROM " + std::string(SlotTable(skipper)));
    s.Where(kMarinaOfOwnedRows, {scope.ID()});
    s.Where("booking_id = ?", {booking_id});
    auto row = runner.QueryRow(ctx, s);
    (skipper ? out.skipper_rows : out.unit_rows) = row ? row->Int(0) : 0;
  }
  return out;
}

void TruncateRentalBookingSlots(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                std::string_view booking_id, RentalSlotPosition returned,
                                RentalSlotPosition buffer_end) {
  if (!ValidID(booking_id)) return;
  // Take unit rows 20 to 33, a return at 26 and a buffer end of 28. This removes 28 to 33, the
  // update turns 26 and 27 into buffer, and 20 to 25 stay. `returned` must not lie after
  // `buffer_end`. No rows are added, so the buffer cannot reach past the rows the booking already
  // holds.
  runner.Exec(ctx, AtOrAfter("DELETE FROM rental_slots", scope, booking_id, buffer_end));
  // With the delete above these are exactly the rows from the return to the buffer's end.
  runner.Exec(ctx,
              AtOrAfter("UPDATE rental_slots SET kind = 'buffer'", scope, booking_id, returned));
  // Skippers have no buffer, so their rows go from the return itself and not from the buffer's
  // end.
  runner.Exec(ctx, AtOrAfter("DELETE FROM rental_skipper_slots", scope, booking_id, returned));
}

std::vector<RentalWindowRow> ListRentalWindowRows(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope, bool skipper,
                                                  calendar::Date first, calendar::Date last) {
  // The slot rows alone, then the few bookings and blocks they name in one read each: a join
  // looked the same booking up again for every one of its slots, and a planner of two months
  // has tens of thousands of slots for a few hundred bookings.
  Statement s(
      "SELECT " + std::string(SlotOwnerColumn(skipper)) +
      " AS resource_id, date, slot, kind, expires_at, "
      "COALESCE(CAST(booking_id AS TEXT), '') AS booking_id, "
      "COALESCE(CAST(block_id AS TEXT), '') AS block_id FROM " +
      std::string(SlotTable(skipper)));
  // The plain column is right here, unlike in the owner searches: the whole marina is read by
  // date, which is what the (marina_id, date) index serves.
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("date >= ?", {first});
  s.Where("date <= ?", {last});
  // Sorting by resource, date and slot puts the slots of one booking side by side, and the
  // shortcuts below depend on that for their speed.
  s.Add(" ORDER BY resource_id, date, slot");
  std::vector<RentalWindowRow> out;
  std::vector<std::string> booking_ids;
  std::vector<std::string> block_ids;
  runner.QueryEach(ctx, s, [&](const Row& r) {
    RentalWindowRow& w = out.emplace_back();
    w.resource_id = r.Text(0);
    w.date = r.DateAt(1);
    w.slot = r.Int(2);
    w.kind = r.Text(3);
    w.expires_at = r.TimeAt(4);
    w.booking_id = r.Text(5);
    w.block_id = r.Text(6);
    // Compares with the last id alone, which drops repeats within a run. A booking or block can
    // still be entered twice when others lie between its rows.
    if (!w.booking_id.empty() && (booking_ids.empty() || booking_ids.back() != w.booking_id)) {
      booking_ids.push_back(w.booking_id);
    }
    if (!w.block_id.empty() && (block_ids.empty() || block_ids.back() != w.block_id)) {
      block_ids.push_back(w.block_id);
    }
  });
  if (out.empty()) return out;
  for (std::vector<std::string>* ids : {&booking_ids, &block_ids}) {
    // std::unique drops only neighbouring repeats, so the sort has to come first: b, a, b becomes
    // a, b.
    std::sort(ids->begin(), ids->end());
    ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
  }
  struct BookingPart {
    std::string status;
    int64_t number = 0;
    int64_t year = 0;
  };
  std::map<std::string, BookingPart, std::less<>> bookings;
  if (!booking_ids.empty()) {
    // The first lambda builds the statement for one part of the ids, as a long list is split over
    // several reads; the second collects the rows of all parts in the map.
    internal::QueryEachByIDs(
        ctx, runner, booking_ids,
        [&](const Value& list) {
          Statement b("SELECT id, status, number, year FROM rental_bookings");
          b.Where("marina_id = ?", {scope.ID()});
          b.Where("id IN (?)", {list});
          return b;
        },
        [&](const Row& r) {
          bookings[r.Text(0)] = BookingPart{r.Text(1), r.Int(2), r.Int(3)};
        });
  }
  std::map<std::string, std::string, std::less<>> reasons;
  if (!block_ids.empty()) {
    internal::QueryEachByIDs(
        ctx, runner, block_ids,
        [&](const Value& list) {
          Statement b("SELECT id, reason FROM rental_blocks");
          b.Where("marina_id = ?", {scope.ID()});
          b.Where("id IN (?)", {list});
          return b;
        },
        [&](const Row& r) { reasons[r.Text(0)] = r.Text(1); });
  }
  // A booking's slots come one after another: its entry is looked up once per run of them.
  const std::string* booking = nullptr;
  // Points into `bookings`, which no longer changes from here on. Null means the booking was not
  // found.
  const BookingPart* part = nullptr;
  for (RentalWindowRow& w : out) {
    if (!w.booking_id.empty()) {
      // A run of 12 slots costs one map search and 11 string comparisons. The id is remembered
      // even when the search fails, so a missing booking is not searched again for each slot.
      if (booking == nullptr || *booking != w.booking_id) {
        auto it = bookings.find(w.booking_id);
        // Points into `out`, which must not grow during this loop or the pointer would dangle.
        booking = &w.booking_id;
        part = it == bookings.end() ? nullptr : &it->second;
      }
      // Without a booking the row stays in the result, with an empty status and number and year 0.
      if (part != nullptr) {
        w.status = part->status;
        w.number = part->number;
        w.year = part->year;
      }
    }
    if (!w.block_id.empty()) {
      // A block that was not found leaves the reason empty and the slot still listed as occupied.
      if (auto it = reasons.find(w.block_id); it != reasons.end()) w.reason = it->second;
    }
  }
  return out;
}

}  // namespace vorlo::store
