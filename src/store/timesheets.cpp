/*
 * Writes and reads timesheet entries, with one ordered column list as the link between record and
 * table. Selects of whole entries name that list, inserts and updates take their values from it by
 * position, and the row reader uses the same positions. Lookups by a single key share one query
 * helper, while batch reads filter their ids first and return nothing when none is left. Updates
 * write just the named columns and depend on the version the caller expects. Apart from the search
 * for stale timers, the queries are bound to one marina.
 */
#include "store/timesheets.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "base/error.h"
#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/yard_common.h"
#include "store/yard_work_sql.h"

namespace vorlo::store {
namespace {

// The position is a contract: index i here is case i in TimesheetValue and column i in
// ScanTimesheet. A name put in the middle shifts both, so a new column goes at the end, as 27,
// together with its case and its read.
constexpr std::string_view kTimesheetColumns[] = {
    "id",              "marina_id",          "employee_id",     "work_order_id",
    "task_id",         "work_date",          "started_at",      "ended_at",
    "hours_milli",     "source",             "status",          "cost_rate_cents",
    "cost_cents",      "note",               "late",            "approved_by_user_id",
    "approved_at",     "reject_reason",      "voided_at",       "voided_by_user_id",
    "voids_id",        "client_ref",         "stop_client_ref", "created_by_user_id",
    "version",         "created_at",         "updated_at"};

// The timers guard reads a bounded batch per run.
constexpr int kStaleTimerBatch = 1000;

// Changes the record in place, so the caller's copy holds the same UTC times as the row. The work
// date is left out because it is a calendar day without a zone.
void NormaliseTimesheet(Timesheet& t) {
  t.started_at = UTC(t.started_at);
  t.ended_at = UTC(t.ended_at);
  t.approved_at = UTC(t.approved_at);
  t.voided_at = UTC(t.voided_at);
  t.created_at = UTC(t.created_at);
  t.updated_at = UTC(t.updated_at);
}

// The value of column i of kTimesheetColumns.
Value TimesheetValue(const Timesheet& t, size_t i) {
  // Fields that may be absent go through OrNull. The note and reject_reason do not, so an empty
  // text is written as it is.
  switch (i) {
    case 0: return t.id;
    case 1: return t.marina_id;
    case 2: return t.employee_id;
    case 3: return t.work_order_id;
    case 4: return Value::OrNull(t.task_id);
    case 5: return t.work_date;
    case 6: return Value::OrNull(t.started_at);
    case 7: return Value::OrNull(t.ended_at);
    case 8: return t.hours_milli;
    case 9: return t.source;
    case 10: return t.status;
    case 11: return t.cost_rate_cents;
    case 12: return t.cost_cents;
    case 13: return t.note;
    case 14: return t.late;
    case 15: return Value::OrNull(t.approved_by_user_id);
    case 16: return Value::OrNull(t.approved_at);
    case 17: return t.reject_reason;
    case 18: return Value::OrNull(t.voided_at);
    case 19: return Value::OrNull(t.voided_by_user_id);
    case 20: return Value::OrNull(t.voids_id);
    case 21: return Value::OrNull(t.client_ref);
    case 22: return Value::OrNull(t.stop_client_ref);
    case 23: return Value::OrNull(t.created_by_user_id);
    case 24: return t.version;
    case 25: return t.created_at;
    case 26: return t.updated_at;
  }
  // Reached when the column list has grown without a new case; stopping here keeps a value from
  // landing in the wrong column.
  throw Panic(fmt::format("store: timesheet column {}", i));
}

// Builds the values in the order of the column list, which is the order the insert names them in.
std::vector<Value> TimesheetValues(const Timesheet& t) {
  std::vector<Value> out;
  out.reserve(std::size(kTimesheetColumns));
  for (size_t i = 0; i < std::size(kTimesheetColumns); ++i) out.push_back(TimesheetValue(t, i));
  return out;
}

Timesheet ScanTimesheet(const Row& r) {
  Timesheet t;
  t.id = r.Text(0);
  t.marina_id = r.Text(1);
  t.employee_id = r.Text(2);
  t.work_order_id = r.Text(3);
  t.task_id = r.Text(4);
  t.work_date = r.DateAt(5);
  t.started_at = r.TimeAt(6);
  t.ended_at = r.TimeAt(7);
  t.hours_milli = r.Int(8);
  t.source = r.Text(9);
  t.status = r.Text(10);
  // The rate and the cost are read as optional, so a missing amount stays apart from an amount of
  // 0.
  t.cost_rate_cents = r.OptInt(11);
  t.cost_cents = r.OptInt(12);
  t.note = r.Text(13);
  t.late = r.Bool(14);
  t.approved_by_user_id = r.Text(15);
  t.approved_at = r.TimeAt(16);
  t.reject_reason = r.Text(17);
  t.voided_at = r.TimeAt(18);
  t.voided_by_user_id = r.Text(19);
  t.voids_id = r.Text(20);
  t.client_ref = r.Text(21);
  t.stop_client_ref = r.Text(22);
  t.created_by_user_id = r.Text(23);
  t.version = r.Int(24);
  t.created_at = r.TimeAt(25);
  t.updated_at = r.TimeAt(26);
  return t;
}

// The marina's entry where `column` (a fixed name) equals `value`.
Timesheet TimesheetWhere(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view column, std::string_view value,
                         std::string_view tail = {}) {
  Statement s = Select(kTimesheetColumns, "timesheets");
  s.Where("marina_id = ?", {scope.ID()});
  // The column name becomes part of the SQL text and must never come from input; the value is
  // bound as a parameter.
  s.Where(std::string(column) + " = ?", {value});
  // The tail follows the conditions, where a locking clause has to stand.
  s.Add(tail);
  return internal::QueryOne(ctx, runner, s, ScanTimesheet);
}

}  // namespace

void InsertTimesheet(const Context& ctx, Runner& runner, const MarinaScope& scope, Timesheet& t) {
  // The scope overrides the marina in the record, so an entry cannot be inserted into another
  // marina by a wrong field.
  t.marina_id = scope.ID();
  // A new record may leave its version at 0 and starts at 1; a version that is already set is
  // kept.
  if (t.version == 0) t.version = 1;
  NormaliseTimesheet(t);
  runner.Exec(ctx, Insert("timesheets", kTimesheetColumns, TimesheetValues(t)));
}

Timesheet GetTimesheet(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view id) {
  // A malformed id gets the same answer as an unknown one, without a query.
  if (!ValidID(id)) throw Error(kErrNotFound);
  return TimesheetWhere(ctx, runner, scope, "id", id);
}

// The same read as GetTimesheet plus the runner's locking clause. Call it inside a transaction,
// since a row lock ends with the transaction that took it.
Timesheet LockTimesheet(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  return TimesheetWhere(ctx, runner, scope, "id", id, internal::YardLockClause(runner));
}

// The result can be shorter than ids and does not follow their order, so match entries by id and
// not by position.
std::vector<Timesheet> TimesheetsByIDs(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                       const std::vector<std::string>& ids, bool lock) {
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return {};
  return internal::QueryAllByIDs(
      ctx, runner, valid,
      [&](const Value& list) {
        Statement s = Select(kTimesheetColumns, "timesheets");
        s.Where("marina_id = ?", {scope.ID()});
        s.Where("id IN (?)", {list});
        // With lock set, sorting makes calls on overlapping sets take their row locks in the same
        // order: one asked for {3, 1} and one for {1, 3} both start at 1 and do not deadlock.
        s.Add(" ORDER BY id");
        if (lock) s.Add(internal::YardLockClause(runner));
        return s;
      },
      ScanTimesheet);
}

std::vector<std::pair<std::string, std::string>> TimesheetOrdersByIDs(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& ids) {
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return {};
  return internal::QueryAllByIDs(
      ctx, runner, valid,
      [&](const Value& list) {
        // Reads just two columns for callers that need the work order of each entry and not the
        // entry itself; the pair is entry id, then work order id.
        Statement s("SELECT id, work_order_id FROM timesheets");
        s.Where("marina_id = ?", {scope.ID()});
        s.Where("id IN (?)", {list});
        s.Add(" ORDER BY id");
        return s;
      },
      [](const Row& r) { return std::pair<std::string, std::string>(r.Text(0), r.Text(1)); });
}

Timesheet TimesheetByClientRef(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view client_ref) {
  // The reference is matched as given, without the id check of the other lookups.
  return TimesheetWhere(ctx, runner, scope, "client_ref", client_ref);
}

Timesheet TimesheetByStopClientRef(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view stop_client_ref) {
  // The stop reference has its own column, so an entry can be found by either reference without
  // mixing up the two.
  return TimesheetWhere(ctx, runner, scope, "stop_client_ref", stop_client_ref);
}

Timesheet RunningTimer(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view employee_id) {
  if (!ValidID(employee_id)) throw Error(kErrNotFound);
  Statement s = Select(kTimesheetColumns, "timesheets");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("employee_id = ?", {employee_id});
  // The status decides what counts as a running timer; ended_at is not looked at.
  s.Where("status = ?", {"running"});
  s.Add(" LIMIT 1");
  return internal::QueryOne(ctx, runner, s, ScanTimesheet);
}

// Expected must be the stored version itself: 0 has no special meaning here, unlike in
// UpdateTemplate. The columns must not name updated_at, which is added below and would otherwise
// be assigned twice.
void UpdateTimesheet(const Context& ctx, Runner& runner, const MarinaScope& scope, Timesheet& t,
                     int64_t expected, Time now, const std::vector<std::string>& columns) {
  if (!ValidID(t.id)) throw Error(kErrNotFound);
  // Set before any value is built, so that the row and the record get the same time. A refused
  // update still leaves this change in t.
  t.updated_at = UTC(now);
  NormaliseTimesheet(t);
  // Only the named columns' values are built: an approval of 200 entries writes 7 of 27.
  std::vector<std::string_view> names;
  std::vector<Value> values;
  names.reserve(columns.size() + 1);
  values.reserve(columns.size() + 1);
  auto pick = [&](std::string_view name) {
    // The distance from the start of the list is the index for TimesheetValue: "status" is found
    // at 10 and picks case 10.
    const auto* it = std::find(std::begin(kTimesheetColumns), std::end(kTimesheetColumns), name);
    if (it == std::end(kTimesheetColumns)) {
      // An unknown name is a mistake in the calling code, not bad input, hence a panic and not an
      // Error.
      throw Panic(fmt::format("store: unknown column {}", name));
    }
    names.push_back(*it);
    values.push_back(TimesheetValue(t, static_cast<size_t>(it - std::begin(kTimesheetColumns))));
  };
  for (const std::string& name : columns) pick(name);
  pick("updated_at");
  internal::YardVersionedUpdate(ctx, runner, scope, expected, "timesheets", "id", t.id, names,
                                std::move(values));
  // Follows the raise in the database, so that the record can go into another update: expected 4
  // leaves 5 here.
  t.version = expected + 1;
}

Page<Timesheet> ListTimesheets(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               const TimesheetListFilter& filter, int64_t limit) {
  std::string after = DecodeCursor(filter.cursor);
  int n = ClampLimit(limit);
  // A malformed id can match no entry, so the answer is an empty page and not an error.
  if (!filter.employee_id.empty() && !ValidID(filter.employee_id)) return {};
  if (!filter.work_order_id.empty() && !ValidID(filter.work_order_id)) return {};
  Statement s = Select(kTimesheetColumns, "timesheets");
  s.Where("marina_id = ?", {scope.ID()});
  if (!filter.employee_id.empty()) s.Where("employee_id = ?", {filter.employee_id});
  if (!filter.work_order_id.empty()) s.Where("work_order_id = ?", {filter.work_order_id});
  if (!filter.status.empty()) s.Where("status = ?", {filter.status});
  if (!filter.from.IsZero()) s.Where("work_date >= ?", {filter.from});
  // Both ends are included: the same day in from and to lists that day.
  if (!filter.to.IsZero()) s.Where("work_date <= ?", {filter.to});
  // The cursor is the id of the last entry already shown. Continuing below it, instead of skipping
  // a count of rows, keeps pages from shifting when entries are added.
  if (!after.empty()) s.Where("id < ?", {after});
  // One row more than the page holds shows whether another page follows: for n = 50 it reads up to
  // 51.
  s.Add(" ORDER BY id DESC LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanTimesheet), n,
                [](const Timesheet& t) { return t.id; });
}

std::vector<ApprovedEntryRow> ApprovedEntriesOfOrders(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      const std::vector<std::string>& order_ids) {
  std::vector<std::string> ids = ValidIDs(order_ids);
  if (ids.empty()) return {};
  // The left join keeps entries without a task, whose qualification and work type come back as
  // empty texts. The casts give the ids a text type that can be combined with ''. A missing cost
  // counts as 0 here, unlike in ScanTimesheet.
  Statement s(
      "SELECT e.id, e.employee_id, e.work_order_id, COALESCE(CAST(e.task_id AS TEXT), '') AS "
      "task_id, e.work_date, e.hours_milli, COALESCE(e.cost_cents, 0) AS cost_cents, e.late, "
      "COALESCE(CAST(t.qualification_id AS TEXT), '') AS qualification_id, "
      "COALESCE(CAST(t.work_type_id AS TEXT), '') AS work_type_id FROM timesheets AS e LEFT "
      "JOIN work_tasks AS t ON t.id = e.task_id AND t.marina_id = e.marina_id");
  s.Where("e.marina_id = ?", {scope.ID()});
  s.Where("e.status = ?", {"approved"});
  s.Where("e.work_order_id IN (?)", {internal::IDList(ids)});
  s.Add(" ORDER BY e.id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    // Filled by position, so the fields of ApprovedEntryRow and the select list above must change
    // together.
    return ApprovedEntryRow{r.Text(0), r.Text(1), r.Text(2), r.Text(3), r.DateAt(4),
                            r.Int(5),  r.Int(6),  r.Bool(7), r.Text(8), r.Text(9)};
  });
}

std::vector<Timesheet> StaleRunningTimers(const Context& ctx, Runner& runner, Time cutoff) {
  // The one read across all marinas: the timers guard watches the whole installation.
  Statement s = Select(kTimesheetColumns, "timesheets");
  s.Where("status = ?", {"running"});
  // The comparison is strict: a timer started exactly at the cutoff is not stale yet.
  s.Where("started_at < ?", {UTC(cutoff)});
  // There is no cursor: the next run starts from the front again, so entries beyond the batch are
  // reached only once earlier ones have stopped running.
  s.Add(" ORDER BY marina_id, id LIMIT ?", {kStaleTimerBatch});
  return internal::QueryAll(ctx, runner, s, ScanTimesheet);
}

// Despite its name this also counts stock movements booked on the task. Entries of any status
// count, voided ones included.
bool WorkTaskHasEntries(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view task_id) {
  // A malformed id cannot be referenced by anything, so the answer is false where the reads above
  // throw.
  if (!ValidID(task_id)) return false;
  auto entries = runner.QueryRow(
      ctx, "SELECT COUNT(*) FROM timesheets WHERE marina_id = ? AND task_id = ?",
      {scope.ID(), task_id});
  if (entries && entries->Int(0) > 0) return true;
  // Asked only when no timesheet entry was found, which saves the second query for tasks with
  // booked hours.
  auto movements = runner.QueryRow(
      ctx, "SELECT COUNT(*) FROM stock_movements WHERE marina_id = ? AND task_id = ?",
      {scope.ID(), task_id});
  return movements && movements->Int(0) > 0;
}

}  // namespace vorlo::store
