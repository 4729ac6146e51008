/*
 * Keeps one marina's planned hours per task, employee and day, and sums planned and approved hours
 * per task. Reads, updates and deletes filter on the scope's marina, so an id of another marina
 * behaves like an unknown one. Full rows go through one column list and one positional scanner,
 * which the plan listing extends with two joined columns. Writing an assignment does not touch its
 * task: after inserts or deletes the caller runs RefreshTaskPlan, or the task's planned days and
 * version stay behind.
 */
#include "store/task_assignments.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/yard_common.h"
#include "store/yard_work_sql.h"

namespace vorlo::store {
namespace {

// The order is a contract: ScanAssignmentInto reads by position and InsertAssignment binds its
// values in the same sequence. A column put in the middle shifts both, so all three places change
// together.
constexpr std::string_view kAssignmentColumns[] = {
    "id",       "marina_id",  "task_id",    "employee_id",          "work_date",
    "hours_milli", "forced_qualification", "overload", "created_by_user_id", "version",
    "created_at", "updated_at"};
// Also the position of the first joined column, 12 here: ScanPlanAssignment reads the order at 12
// and the allocation at 13, and both move along when a column is appended to the list.
constexpr size_t kAssignmentColumnCount = std::size(kAssignmentColumns);

// Fills a record the caller owns instead of returning one, so the same reads serve TaskAssignment
// and the derived PlanAssignment.
void ScanAssignmentInto(const Row& r, TaskAssignment& a) {
  a.id = r.Text(0);
  a.marina_id = r.Text(1);
  a.task_id = r.Text(2);
  a.employee_id = r.Text(3);
  a.work_date = r.DateAt(4);
  a.hours_milli = r.Int(5);
  a.forced_qualification = r.Bool(6);
  a.overload = r.Bool(7);
  a.created_by_user_id = r.Text(8);
  a.version = r.Int(9);
  a.created_at = r.TimeAt(10);
  a.updated_at = r.TimeAt(11);
}

TaskAssignment ScanAssignment(const Row& r) {
  TaskAssignment a;
  ScanAssignmentInto(r, a);
  return a;
}

// Works only on a statement that selects work_order_id and allocation_id, in that order, straight
// after the assignment columns.
PlanAssignment ScanPlanAssignment(const Row& r) {
  PlanAssignment a;
  ScanAssignmentInto(r, a);
  a.work_order_id = r.Text(kAssignmentColumnCount);
  a.allocation_id = r.Text(kAssignmentColumnCount + 1);
  return a;
}

}  // namespace

TaskAssignment GetAssignment(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kAssignmentColumns, "task_assignments");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanAssignment);
}

void InsertAssignment(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      TaskAssignment& a) {
  // The record is changed in place so that after the insert it equals what GetAssignment reads
  // back.
  a.marina_id = scope.ID();
  // Only 0 is replaced; a record that already carries a version is inserted with it.
  if (a.version == 0) a.version = 1;
  a.created_at = UTC(a.created_at);
  a.updated_at = UTC(a.updated_at);
  runner.Exec(ctx, Insert("task_assignments", kAssignmentColumns,
                          {a.id, a.marina_id, a.task_id, a.employee_id, a.work_date,
                           a.hours_milli, a.forced_qualification, a.overload,
                           Value::OrNull(a.created_by_user_id), a.version, a.created_at,
                           a.updated_at}));
}

// Task, employee and day are not in the SET list, so a change to them in the record is not stored.
void UpdateAssignmentHours(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           TaskAssignment& a, Time now) {
  a.updated_at = UTC(now);
  runner.Exec(ctx,
              "UPDATE task_assignments SET hours_milli = ?, forced_qualification = ?, "
              "overload = ?, updated_at = ?, version = version + 1 WHERE marina_id = ? AND id = ?",
              {a.hours_milli, a.forced_qualification, a.overload, a.updated_at, scope.ID(), a.id});
  // Equals the stored version only if the record was current: one holding 7 over a stored 1 ends
  // at 8 while the row goes to 2.
  a.version += 1;
}

void DeleteAssignment(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view id, int64_t expected) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Delete("task_assignments");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  // The version test is part of the DELETE itself, so no other write can slip in between checking
  // and deleting.
  if (expected > 0) s.Where("version = ?", {expected});
  if (runner.Exec(ctx, s).rows_affected > 0) return;
  // Called for its exception, the result is dropped. No deleted row means either no such row,
  // which throws here, or another version: with 2 stored and 1 expected the row is found and the
  // mismatch below is thrown.
  GetAssignment(ctx, runner, scope, id);
  throw Error(kErrVersionMismatch);
}

// Recomputes the range from the stored rows rather than adjusting it, so one call after a whole
// batch is enough and raises the task's version once. Assignments on the 3rd, 5th and 9th give a
// plan from the 3rd to the 9th.
void RefreshTaskPlan(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view task_id, Time now) {
  // Without GROUP BY, MIN and MAX return one row even when nothing matches, with NULL in both
  // columns, which arrive below as zero dates.
  auto range = runner.QueryRow(
      ctx,
      "SELECT MIN(work_date) AS f, MAX(work_date) AS l FROM task_assignments WHERE marina_id = "
      "? AND task_id = ?",
      {scope.ID(), task_id});
  calendar::Date first = range ? range->DateAt(0) : calendar::Date();
  calendar::Date last = range ? range->DateAt(1) : calendar::Date();
  // The zero date is written as NULL: a task without assignments has no planned days.
  runner.Exec(ctx,
              "UPDATE work_tasks SET version = version + 1, updated_at = ?, planned_from = ?, "
              "planned_to = ? WHERE marina_id = ? AND id = ?",
              {UTC(now), first, last, scope.ID(), task_id});
}

std::vector<PlanAssignment> ListPlanAssignments(
    const Context& ctx, Runner& runner, const MarinaScope& scope, calendar::Date from,
    calendar::Date to, const std::optional<std::vector<std::string>>& task_ids,
    const std::optional<std::vector<std::string>>& employee_ids) {
  // An absent list means no filter, while an empty one can match nothing. Answering here also
  // keeps an empty IN list out of the SQL.
  if ((task_ids && task_ids->empty()) || (employee_ids && employee_ids->empty())) return {};
  // The joins compare the marina at each step, so a task or order of another marina can't be
  // attached. The cast gives both COALESCE arguments the type text, so that '' can stand in for a
  // missing allocation.
  Statement s("SELECT " + ColumnList(kAssignmentColumns, "a") +
              ", t.work_order_id, COALESCE(CAST(o.allocation_id AS TEXT), '') AS allocation_id "
              "FROM task_assignments AS a JOIN work_tasks AS t ON t.id = a.task_id AND "
              "t.marina_id = a.marina_id JOIN work_orders AS o ON o.id = t.work_order_id AND "
              "o.marina_id = t.marina_id");
  s.Where("a.marina_id = ?", {scope.ID()});
  // Both bounds are inclusive, so the same date on both sides selects that one day.
  if (!from.IsZero()) s.Where("a.work_date >= ?", {from});
  if (!to.IsZero()) s.Where("a.work_date <= ?", {to});
  if (task_ids) s.Where("a.task_id IN (?)", {internal::IDList(*task_ids)});
  if (employee_ids) s.Where("a.employee_id IN (?)", {internal::IDList(*employee_ids)});
  // With one row per task, employee and day these three columns leave no ties, so the order is the
  // same on every call.
  s.Add(" ORDER BY a.work_date, a.employee_id, a.task_id");
  return internal::QueryAll(ctx, runner, s, ScanPlanAssignment);
}

int64_t CountTaskAssignments(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  auto row = runner.QueryRow(ctx, "SELECT COUNT(*) FROM task_assignments WHERE marina_id = ?",
                             {scope.ID()});
  return row ? row->Int(0) : 0;
}

// The day `from` itself counts. GROUP BY forms no group for a task without matching rows, hence
// its absence rather than a 0.
std::map<std::string, int64_t> AssignedFrom(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope, calendar::Date from) {
  std::map<std::string, int64_t> out;
  runner.QueryEach(ctx,
                   Statement("SELECT task_id, SUM(hours_milli) AS hours FROM task_assignments "
                             "WHERE marina_id = ? AND work_date >= ? GROUP BY task_id",
                             {scope.ID(), from}),
                   [&](const Row& r) { out[r.Text(0)] = internal::SumAt(r, 1); });
  return out;
}

std::map<std::string, TaskHours> WorkTaskHoursOfOrder(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      std::string_view order_id) {
  // Two statements fill one map because a single join would multiply rows: two timesheets and
  // three assignments of a task would join into six rows, tripling the approved hours and doubling
  // the planned ones.
  std::map<std::string, TaskHours> out;
  if (!ValidID(order_id)) return out;
  // Timesheets carry the order themselves, while assignments reach it through work_tasks. Time
  // booked on the order without a task is left out, as it would otherwise form a group without a
  // task id.
  runner.QueryEach(ctx,
                   Statement("SELECT task_id, SUM(hours_milli) AS approved FROM timesheets WHERE "
                             "marina_id = ? AND work_order_id = ? AND status = ? AND task_id IS "
                             "NOT NULL GROUP BY task_id",
                             {scope.ID(), order_id, "approved"}),
                   [&](const Row& r) {
                     // Creates the entry with both totals at 0 when the task is new, so a task
                     // found by just one of the statements keeps 0 for the other.
                     TaskHours& h = out[r.Text(0)];
                     h.task_id = r.Text(0);
                     h.approved = internal::SumAt(r, 1);
                   });
  // The marina condition is an expression so that SQLite leads with the order's index rather
  // than walk every task of the marina.
  runner.QueryEach(ctx,
                   Statement("SELECT a.task_id, SUM(a.hours_milli) AS assigned FROM work_tasks AS t "
                             "JOIN task_assignments AS a ON a.task_id = t.id AND a.marina_id = "
                             "t.marina_id WHERE t.marina_id || '' = ? AND t.work_order_id = ? "
                             "GROUP BY a.task_id",
                             {scope.ID(), order_id}),
                   [&](const Row& r) {
                     TaskHours& h = out[r.Text(0)];
                     h.task_id = r.Text(0);
                     h.assigned = internal::SumAt(r, 1);
                   });
  return out;
}

bool WorkTaskAssignedTo(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view task_id, std::string_view employee_id) {
  if (!ValidID(task_id) || !ValidID(employee_id)) return false;
  auto row = runner.QueryRow(ctx,
                             "SELECT COUNT(*) FROM task_assignments WHERE marina_id = ? AND "
                             "task_id = ? AND employee_id = ?",
                             {scope.ID(), task_id, employee_id});
  // The day is not a condition, so an employee planned on several days counts more than once.
  return row && row->Int(0) > 0;
}

std::map<std::string, TaskHours> WorkTaskHours(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               const std::vector<std::string>& task_ids) {
  std::map<std::string, TaskHours> out;
  // Malformed ids are dropped instead of failing the call. The emptiness test comes after this, so
  // a list of nothing but malformed ids also ends without a statement.
  std::vector<std::string> ids = ValidIDs(task_ids);
  if (ids.empty()) return out;
  Value list = internal::IDList(ids);
  runner.QueryEach(ctx,
                   Statement("SELECT task_id, SUM(hours_milli) AS approved FROM timesheets WHERE "
                             "marina_id = ? AND status = ? AND task_id IN (?) GROUP BY task_id",
                             {scope.ID(), "approved", list}),
                   [&](const Row& r) {
                     TaskHours& h = out[r.Text(0)];
                     h.task_id = r.Text(0);
                     h.approved = internal::SumAt(r, 1);
                   });
  runner.QueryEach(ctx,
                   Statement("SELECT task_id, SUM(hours_milli) AS assigned FROM task_assignments "
                             "WHERE marina_id = ? AND task_id IN (?) GROUP BY task_id",
                             {scope.ID(), list}),
                   [&](const Row& r) {
                     // Finds the entry the approved hours may have made, or starts one; task_id is
                     // set in both callbacks because either can be the first.
                     TaskHours& h = out[r.Text(0)];
                     h.task_id = r.Text(0);
                     h.assigned = internal::SumAt(r, 1);
                   });
  return out;
}

std::vector<MyAssignmentRow> MyAssignments(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope,
                                           std::string_view employee_id, calendar::Date from,
                                           calendar::Date to) {
  if (!ValidID(employee_id)) return {};
  // Inner joins throughout: an assignment appears only together with its task, order and vessel in
  // the same marina.
  Statement s(
      "SELECT a.id AS assignment_id, a.work_date, a.hours_milli, t.id AS task_id, t.title AS "
      "task_title, t.status AS task_status, t.version AS task_version, t.progress_bp, "
      "t.checklist, o.id AS work_order_id, o.year AS order_year, o.number AS order_number, "
      "v.name AS vessel_name, COALESCE(CAST(o.allocation_id AS TEXT), '') AS allocation_id, "
      "o.position_note FROM task_assignments AS a JOIN work_tasks AS t ON t.id = a.task_id AND "
      "t.marina_id = a.marina_id JOIN work_orders AS o ON o.id = t.work_order_id AND "
      "o.marina_id = t.marina_id JOIN vessels AS v ON v.id = o.vessel_id AND v.marina_id = "
      "o.marina_id");
  s.Where("a.marina_id = ?", {scope.ID()});
  s.Where("a.employee_id = ?", {employee_id});
  // Unlike in ListPlanAssignments, both bounds are always applied, so a zero date does not leave a
  // side open.
  s.Where("a.work_date >= ?", {from});
  s.Where("a.work_date <= ?", {to});
  s.Add(" ORDER BY a.work_date, o.year, o.number, t.seq");
  // Reads by position, 0 to 14, in the order of the select list above; the aliases play no part,
  // so both lists change together.
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    MyAssignmentRow m;
    m.assignment_id = r.Text(0);
    m.work_date = r.DateAt(1);
    m.hours_milli = r.Int(2);
    m.task_id = r.Text(3);
    m.task_title = r.Text(4);
    m.task_status = r.Text(5);
    m.task_version = r.Int(6);
    m.progress_bp = r.Int(7);
    m.checklist = r.JsonAt(8);
    m.work_order_id = r.Text(9);
    m.order_year = r.Int(10);
    m.order_number = r.Int(11);
    m.vessel_name = r.Text(12);
    m.allocation_id = r.Text(13);
    m.position_note = r.Text(14);
    return m;
  });
}

}  // namespace vorlo::store
