/*
 * Reads and writes equipment bookings and the slot rows that reserve quarter hours for a machine
 * or an operator. Column lists and scan functions translate between a row and its struct by
 * position, so lists, scans and value lists must change together. Statements are limited to the
 * scope's marina, which makes another marina's booking look missing. Booking rows and slot rows
 * are written by separate functions that neither open a transaction nor check each other, so the
 * caller has to wrap and order the calls. Database errors pass through untouched, and a taken slot
 * is noticed only by the insert failing.
 */
#include "store/equipment_slots.h"

#include <algorithm>

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/yard_common.h"
#include "store/yard_work_sql.h"

namespace vorlo::store {
namespace {

// The order is a contract: ScanBookingInto reads these columns by index 0 to 21, and
// InsertEquipmentBooking lists its values in the same sequence.
constexpr std::string_view kBookingColumns[] = {
    "id",          "marina_id",     "equipment_id",        "date",
    "from_slot",   "to_slot",       "purpose",             "vessel_id",
    "work_order_id", "contract_id", "storage_movement_id", "allocation_id",
    "operator_employee_id", "status", "source",            "note",
    "done_at",     "cancelled_at",  "created_by_user_id",  "version",
    "created_at",  "updated_at"};
// UpdateEquipmentBooking passes its values in this order. A column missing here is silently not
// written, even when the caller changed the field in the struct.
constexpr std::string_view kBookingEditable[] = {
    "equipment_id", "date",   "from_slot", "to_slot",      "operator_employee_id",
    "status",       "note",   "done_at",   "cancelled_at", "updated_at"};
// Doubles as the index of vessel_name, which BookingViewQuery selects straight after the booking's
// own columns.
constexpr size_t kBookingColumnCount = std::size(kBookingColumns);

void ScanBookingInto(const Row& r, EquipmentBooking& b) {
  b.id = r.Text(0);
  b.marina_id = r.Text(1);
  b.equipment_id = r.Text(2);
  b.date = r.DateAt(3);
  // The slots stay optional because slot 0 is a real quarter hour, the one from midnight, and so
  // cannot stand for "no window".
  b.from_slot = r.OptInt(4);
  b.to_slot = r.OptInt(5);
  b.purpose = r.Text(6);
  b.vessel_id = r.Text(7);
  b.work_order_id = r.Text(8);
  b.contract_id = r.Text(9);
  b.storage_movement_id = r.Text(10);
  b.allocation_id = r.Text(11);
  b.operator_employee_id = r.Text(12);
  b.status = r.Text(13);
  b.source = r.Text(14);
  b.note = r.Text(15);
  b.done_at = r.TimeAt(16);
  b.cancelled_at = r.TimeAt(17);
  b.created_by_user_id = r.Text(18);
  b.version = r.Int(19);
  b.created_at = r.TimeAt(20);
  b.updated_at = r.TimeAt(21);
}

EquipmentBooking ScanBooking(const Row& r) {
  EquipmentBooking b;
  ScanBookingInto(r, b);
  return b;
}

// The view derives from EquipmentBooking, so ScanBookingInto fills its base part and only the
// joined name is left to read.
BookingView ScanBookingView(const Row& r) {
  BookingView v;
  ScanBookingInto(r, v);
  v.vessel_name = r.Text(kBookingColumnCount);
  return v;
}

// The bookings joined with their vessel's name, for the views.
Statement BookingViewQuery(const MarinaScope& scope) {
  // The left join keeps bookings without a vessel, and COALESCE turns their missing name into an
  // empty string. Matching marina_id as well keeps a vessel of another marina from lending its
  // name.
  Statement s("SELECT " + ColumnList(kBookingColumns, "b") +
              ", COALESCE(v.name, '') AS vessel_name FROM equipment_bookings AS b LEFT JOIN "
              "vessels AS v ON v.id = b.vessel_id AND v.marina_id = b.marina_id");
  s.Where("b.marina_id = ?", {scope.ID()});
  return s;
}

EquipmentBooking ReadBooking(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id, bool lock) {
  // A malformed id gives the same error as a missing row, so callers have one case to handle and
  // no statement is run.
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kBookingColumns, "equipment_bookings");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  // The lock clause has to follow the conditions, so it is added last. It holds only as long as
  // the transaction the runner belongs to.
  if (lock) s.Add(internal::YardLockClause(runner));
  return internal::QueryOne(ctx, runner, s, ScanBooking);
}

// One statement for the whole window, so that a collision on any slot takes none of them.
void InsertSlots(const Context& ctx, Runner& runner, const MarinaScope& scope,
                 std::string_view table, std::string_view owner_column,
                 std::string_view booking_id, std::string_view owner_id, calendar::Date date,
                 const std::vector<int64_t>& slots) {
  // Without this, an empty window would leave VALUES with no rows, which is not valid SQL.
  if (slots.empty()) return;
  // Table and column names cannot be bound as parameters, so they are joined into the text. Both
  // callers pass literals, and that must stay so.
  Statement s("INSERT INTO " + std::string(table) + " (" + std::string(owner_column) +
              ", date, slot, marina_id, booking_id) VALUES ");
  // One group of five values per slot, in the column order above: slots {28, 29} give two groups
  // and ten bound values.
  for (size_t i = 0; i < slots.size(); ++i) {
    s.Add(i == 0 ? "(?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?)",
          {owner_id, date, slots[i], scope.ID(), booking_id});
  }
  runner.Exec(ctx, s);
}

}  // namespace

void InsertEquipmentBooking(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            EquipmentBooking& b) {
  // Whatever marina the caller had set is replaced. The struct is changed before the insert runs,
  // so it keeps these values even if the insert throws.
  b.marina_id = scope.ID();
  if (b.version == 0) b.version = 1;
  b.created_at = UTC(b.created_at);
  b.updated_at = UTC(b.updated_at);
  // Empty references are stored as NULL. An empty string would count as a real value, to be looked
  // up by a foreign key and to collide with other empty strings under a unique key.
  runner.Exec(
      ctx, Insert("equipment_bookings", kBookingColumns,
                  {b.id, b.marina_id, Value::OrNull(b.equipment_id), b.date, b.from_slot,
                   b.to_slot, b.purpose, Value::OrNull(b.vessel_id),
                   Value::OrNull(b.work_order_id), Value::OrNull(b.contract_id),
                   Value::OrNull(b.storage_movement_id), Value::OrNull(b.allocation_id),
                   Value::OrNull(b.operator_employee_id), b.status, b.source, b.note,
                   Value::OrNull(b.done_at), Value::OrNull(b.cancelled_at),
                   Value::OrNull(b.created_by_user_id), b.version, b.created_at, b.updated_at}));
}

EquipmentBooking GetEquipmentBooking(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                     std::string_view id) {
  return ReadBooking(ctx, runner, scope, id, false);
}

EquipmentBooking LockEquipmentBooking(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope, std::string_view id) {
  return ReadBooking(ctx, runner, scope, id, true);
}

void UpdateEquipmentBooking(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            EquipmentBooking& b, int64_t expected, Time now) {
  if (!ValidID(b.id)) throw Error(kErrNotFound);
  // Set before the update, so after a failure the struct carries the new time but still its old
  // version.
  b.updated_at = UTC(now);
  // The row is compared with `expected`, not with b.version; the values follow kBookingEditable
  // one for one.
  internal::YardVersionedUpdate(ctx, runner, scope, expected, "equipment_bookings", "id", b.id,
                                kBookingEditable,
                                {Value::OrNull(b.equipment_id), b.date, b.from_slot, b.to_slot,
                                 Value::OrNull(b.operator_employee_id), b.status, b.note,
                                 Value::OrNull(b.done_at), Value::OrNull(b.cancelled_at),
                                 b.updated_at});
  // Reached only when the update did not throw, so the caller can use b.version as the expected
  // version of its next update.
  b.version = expected + 1;
}

BookingView GetBookingView(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = BookingViewQuery(scope);
  s.Where("b.id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanBookingView);
}

std::vector<BookingView> ListEquipmentBookings(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               const EquipmentBookingFilter& filter) {
  if (!filter.equipment_id.empty() && !ValidID(filter.equipment_id)) return {};
  if (!filter.work_order_id.empty() && !ValidID(filter.work_order_id)) return {};
  Statement s = BookingViewQuery(scope);
  // The date conditions add up: a filter with both `date` and a range must satisfy all of them.
  if (!filter.date.IsZero()) s.Where("b.date = ?", {filter.date});
  if (!filter.from.IsZero()) s.Where("b.date >= ?", {filter.from});
  if (!filter.to.IsZero()) s.Where("b.date <= ?", {filter.to});
  if (!filter.equipment_id.empty()) s.Where("b.equipment_id = ?", {filter.equipment_id});
  // One status condition at most is applied: requests_only wins over status, and status over
  // statuses. With requests_only set and status "done", the requested bookings are listed.
  if (filter.requests_only) {
    s.Where("b.status = ?", {"requested"});
  } else if (!filter.status.empty()) {
    s.Where("b.status = ?", {filter.status});
  } else if (!filter.statuses.empty()) {
    s.Where("b.status IN (?)", {internal::IDList(filter.statuses)});
  }
  if (!filter.work_order_id.empty()) s.Where("b.work_order_id = ?", {filter.work_order_id});
  s.Add(" ORDER BY b.date, b.equipment_id, b.from_slot, b.id");
  return internal::QueryAll(ctx, runner, s, ScanBookingView);
}

std::vector<EquipmentBooking> OpenBookingsOfWorkOrder(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      std::string_view work_order_id,
                                                      calendar::Date today) {
  if (!ValidID(work_order_id)) return {};
  Statement s = Select(kBookingColumns, "equipment_bookings");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("work_order_id = ?", {work_order_id});
  // Requests count whatever their date, booked ones only from today. With today 10 April, a window
  // booked for 9 April is left out and one for 10 April is kept; done and cancelled bookings never
  // match.
  s.Where("(status = ? OR (status = ? AND date >= ?))", {"requested", "booked", today});
  s.Add(" ORDER BY id");
  return internal::QueryAll(ctx, runner, s, ScanBooking);
}

void DeleteBookingSlots(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view booking_id) {
  if (!ValidID(booking_id)) return;
  // Deleting by booking id needs no knowledge of the old machine, operator, date or window, so it
  // also works when those are about to change. The two deletes are separate statements, and only
  // the caller's transaction makes them one step.
  runner.Exec(ctx, "DELETE FROM equipment_slots WHERE marina_id = ? AND booking_id = ?",
              {scope.ID(), booking_id});
  runner.Exec(ctx, "DELETE FROM operator_slots WHERE marina_id = ? AND booking_id = ?",
              {scope.ID(), booking_id});
}

void InsertEquipmentSlots(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view booking_id, std::string_view equipment_id,
                          calendar::Date date, const std::vector<int64_t>& slots) {
  InsertSlots(ctx, runner, scope, "equipment_slots", "equipment_id", booking_id, equipment_id,
              date, slots);
}

void InsertOperatorSlots(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view booking_id, std::string_view employee_id,
                         calendar::Date date, const std::vector<int64_t>& slots) {
  // A booking may have no operator; no row may then be written, as an empty employee id would be
  // taken for a real one.
  if (employee_id.empty()) return;
  InsertSlots(ctx, runner, scope, "operator_slots", "employee_id", booking_id, employee_id, date,
              slots);
}

// This is a plain read without a lock, good for explaining a collision but not for reserving: only
// the insert decides who gets a slot. On PostgreSQL a failed insert aborts its transaction, so ask
// after the rollback.
SlotHolding SlotHolders(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        bool operator_slots, std::string_view id, calendar::Date date,
                        const std::vector<int64_t>& slots) {
  SlotHolding out;
  if (slots.empty() || !ValidID(id)) return out;
  std::vector<Value> slot_values(slots.begin(), slots.end());
  Statement s(operator_slots
                  ? "SELECT slot, booking_id FROM operator_slots WHERE marina_id = ? AND "
                    "employee_id = ?"
                  : "SELECT slot, booking_id FROM equipment_slots WHERE marina_id = ? AND "
                    "equipment_id = ?",
              {scope.ID(), id});
  // The ordering gives both results their promised order, since booking ids are collected as their
  // first slot comes by.
  s.Add(" AND date = ? AND slot IN (?) ORDER BY slot", {date, Value::List(slot_values)});
  runner.QueryEach(ctx, s, [&](const Row& r) {
    out.slots.push_back(r.Int(0));
    std::string booking = r.Text(1);
    // A booking has a row per slot, so its id is added once: slots 10 and 11 of one booking and 12
    // of another give three slots and two ids.
    if (std::find(out.booking_ids.begin(), out.booking_ids.end(), booking) ==
        out.booking_ids.end()) {
      out.booking_ids.push_back(std::move(booking));
    }
  });
  return out;
}

}  // namespace vorlo::store
