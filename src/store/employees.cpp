/*
 * Reads and writes employees, their trades, weekly calendars and absences as SQL rows, limited to
 * the marina of the scope that is passed in. Reads build a Statement from a column list and hand
 * each row to a scan function that picks values by position. Employee edits go through
 * YardVersionedUpdate with the version the caller last saw. Trades and calendars are replaced by a
 * delete followed by an insert, so those two statements belong in one transaction, and
 * TouchEmployee can then raise the employee's version. Nothing is kept between calls: the Runner
 * decides whether the work joins a transaction.
 */
#include "store/employees.h"

#include <algorithm>
#include <set>

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/timesheets.h"
#include "store/work_orders.h"
#include "store/yard_common.h"
#include "store/yard_work_sql.h"

namespace vorlo::store {
namespace {

// The order is shared by position with ScanEmployee and the value list in InsertEmployee:
// hourly_cost_cents is eighth here, so it is read as column 7. A new column has to go into all
// three at the same place.
constexpr std::string_view kEmployeeColumns[] = {
    "id",         "marina_id",         "code",   "first_name", "last_name",  "user_id",
    "department", "hourly_cost_cents", "active", "version",    "created_at", "updated_at"};
// UpdateEmployee passes its values in this order. The id, marina_id and created_at are left out,
// so an update cannot change them; version is left out because YardVersionedUpdate raises it
// itself.
constexpr std::string_view kEmployeeEditable[] = {
    "code", "first_name", "last_name", "user_id", "department", "hourly_cost_cents", "active",
    "updated_at"};
// ScanAbsence and InsertAbsence follow this order by position. There is no version column: the
// functions here insert, read and delete absences but do not update them.
constexpr std::string_view kAbsenceColumns[] = {"id",   "marina_id",       "employee_id",
                                                "from_on", "to_on",        "kind",
                                                "minutes_per_day", "note", "created_at",
                                                "updated_at"};

Employee ScanEmployee(const Row& r) {
  Employee e;
  e.id = r.Text(0);
  e.marina_id = r.Text(1);
  e.code = r.Text(2);
  e.first_name = r.Text(3);
  e.last_name = r.Text(4);
  // A NULL user_id is read as an empty string, the reverse of Value::OrNull on the way in, so a
  // stored employee compares equal after a round trip.
  e.user_id = r.Text(5);
  e.department = r.Text(6);
  e.hourly_cost_cents = r.Int(7);
  e.active = r.Bool(8);
  e.version = r.Int(9);
  e.created_at = r.TimeAt(10);
  e.updated_at = r.TimeAt(11);
  return e;
}

EmployeeAbsence ScanAbsence(const Row& r) {
  EmployeeAbsence a;
  a.id = r.Text(0);
  a.marina_id = r.Text(1);
  a.employee_id = r.Text(2);
  a.from_on = r.DateAt(3);
  a.to_on = r.DateAt(4);
  a.kind = r.Text(5);
  // Kept optional so that NULL, the whole day, stays distinct from a stored number of minutes, 0
  // included.
  a.minutes_per_day = r.OptInt(6);
  a.note = r.Text(7);
  a.created_at = r.TimeAt(8);
  a.updated_at = r.TimeAt(9);
  return a;
}

// The common read behind GetEmployee and LockEmployee, which differ only in the lock flag. An
// employee of another marina fails the first condition and looks the same as one that does not
// exist.
Employee ReadEmployee(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view id, bool lock) {
  // A malformed id gives the same error as a missing row, before any SQL runs, so callers handle a
  // single case.
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kEmployeeColumns, "employees");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  // The lock clause has to follow the complete WHERE, so it is added last.
  if (lock) s.Add(internal::YardLockClause(runner));
  return internal::QueryOne(ctx, runner, s, ScanEmployee);
}

}  // namespace

std::vector<std::string> PlanUniqSorted(const std::vector<std::string>& ids) {
  // The set removes repeats and sorts in one step: {"b", "", "a", "b", "c"} becomes {"a", "b",
  // "c"}. Callers also rely on the size being the number of distinct ids, which they compare with
  // the rows found.
  std::set<std::string> seen;
  for (const std::string& id : ids) {
    if (!id.empty()) seen.insert(id);
  }
  return {seen.begin(), seen.end()};
}

void InsertEmployee(const Context& ctx, Runner& runner, const MarinaScope& scope, Employee& e) {
  e.marina_id = scope.ID();
  // Zero is the struct's default and stands for "not set"; any other version is stored as given.
  if (e.version == 0) e.version = 1;
  // Both instants are normalised in the caller's object before the insert, so that object matches
  // the row that is later read back.
  e.created_at = UTC(e.created_at);
  e.updated_at = UTC(e.updated_at);
  // An empty user_id is stored as NULL. A unique constraint does not treat NULLs as equal by
  // default, so many employees without an account can coexist while a real user link stays unique.
  runner.Exec(ctx, Insert("employees", kEmployeeColumns,
                          {e.id, e.marina_id, e.code, e.first_name, e.last_name,
                           Value::OrNull(e.user_id), e.department, e.hourly_cost_cents, e.active,
                           e.version, e.created_at, e.updated_at}));
}

Employee GetEmployee(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view id) {
  return ReadEmployee(ctx, runner, scope, id, false);
}

Employee LockEmployee(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view id) {
  return ReadEmployee(ctx, runner, scope, id, true);
}

void UpdateEmployee(const Context& ctx, Runner& runner, const MarinaScope& scope, Employee& e,
                    int64_t expected, Time now) {
  if (!ValidID(e.id)) throw Error(kErrNotFound);
  // This is set before the version check, so after a thrown mismatch the caller's object already
  // carries the new time but still has its old version.
  e.updated_at = UTC(now);
  internal::YardVersionedUpdate(ctx, runner, scope, expected, "employees", "id", e.id,
                                kEmployeeEditable,
                                {e.code, e.first_name, e.last_name, Value::OrNull(e.user_id),
                                 e.department, e.hourly_cost_cents, e.active, e.updated_at});
  // Mirrors the increment made by the update without reading the row again: expected 1 leaves 2 in
  // the object. It is reached only when the update did not throw.
  e.version = expected + 1;
}

void TouchEmployee(const Context& ctx, Runner& runner, const MarinaScope& scope,
                   int64_t expected, std::string_view id, Time now) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  // With a single column in the list the helper still compares and raises the version, for example
  // from 2 to 3, while the name, cost and other fields keep their values.
  constexpr std::string_view kTouched[] = {"updated_at"};
  internal::YardVersionedUpdate(ctx, runner, scope, expected, "employees", "id", id, kTouched,
                                {UTC(now)});
}

Page<Employee> ListEmployees(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             const EmployeeFilter& filter, std::string_view cursor,
                             int64_t limit) {
  // Decoded before the early returns below, so a malformed cursor is reported even when the filter
  // alone would give an empty page.
  std::string after = DecodeCursor(cursor);
  int n = ClampLimit(limit);
  if (!filter.qualification_id.empty() && !ValidID(filter.qualification_id)) return {};
  // An absent list means no restriction, but an empty one matches nobody. Returning here also
  // keeps an empty list out of the IN condition.
  if (filter.ids && filter.ids->empty()) return {};
  Statement s = Select(kEmployeeColumns, "employees AS e");
  s.Where("e.marina_id = ?", {scope.ID()});
  if (filter.active) s.Where("e.active = ?", {*filter.active});
  if (!filter.department.empty()) s.Where("e.department = ?", {filter.department});
  if (!filter.qualification_id.empty()) {
    // EXISTS tests for the trade without joining its rows, so an employee stays one row and the
    // LIMIT below counts employees.
    s.Where(
        "EXISTS (SELECT 1 FROM employee_qualifications AS q WHERE q.employee_id = e.id AND "
        "q.qualification_id = ?)",
        {filter.qualification_id});
  }
  if (filter.ids) s.Where("e.id IN (?)", {internal::IDList(*filter.ids)});
  if (!after.empty()) {
    // The cursor holds only the last id, so its code is looked up in the query. After W2 the next
    // rows have a code above "W2", or the same code and a greater id. This must match the ORDER
    // BY, or pages would skip or repeat rows. As the code is read afresh, changing it between two
    // pages moves the position.
    s.Where(
        "(e.code > (SELECT c.code FROM employees AS c WHERE c.id = ?) OR (e.code = (SELECT "
        "c.code FROM employees AS c WHERE c.id = ?) AND e.id > ?))",
        {after, after, after});
  }
  // One row more than the page shows whether another page follows. With a limit of 2 and three
  // employees, three rows are read, two are returned and the cursor points at the second.
  s.Add(" ORDER BY e.code, e.id LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanEmployee), n,
                [](const Employee& e) { return e.id; });
}

std::vector<Employee> ActiveEmployees(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope, std::string_view department) {
  Statement s = Select(kEmployeeColumns, "employees");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("active = ?", {true});
  // Empty means no filter, so this call cannot ask for just the employees whose department is
  // empty.
  if (!department.empty()) s.Where("department = ?", {department});
  s.Add(" ORDER BY code, id");
  return internal::QueryAll(ctx, runner, s, ScanEmployee);
}

std::vector<Employee> LockEmployeesSorted(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope,
                                          const std::vector<std::string>& ids) {
  // A common order keeps two transactions with overlapping sets from deadlocking: given {a, b} and
  // {b, a}, both lock a first, and the second one waits there.
  std::vector<std::string> sorted = PlanUniqSorted(ids);
  if (sorted.empty()) return {};
  if (!std::all_of(sorted.begin(), sorted.end(), [](const auto& id) { return ValidID(id); })) {
    throw Error(kErrNotFound);
  }
  Statement s = Select(kEmployeeColumns, "employees");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id IN (?)", {internal::IDList(sorted)});
  s.Add(" ORDER BY id");
  s.Add(internal::YardLockClause(runner));
  std::vector<Employee> out = internal::QueryAll(ctx, runner, s, ScanEmployee);
  // The ids are distinct, so fewer rows than ids means one is missing from the marina: {b, a, b,
  // ""} must give two rows. The rows that were found are already locked by then and stay so until
  // the transaction ends.
  if (out.size() != sorted.size()) throw Error(kErrNotFound);
  return out;
}

std::map<std::string, std::vector<std::string>> EmployeeQualifications(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::optional<std::vector<std::string>>& employee_ids) {
  std::map<std::string, std::vector<std::string>> out;
  if (employee_ids && employee_ids->empty()) return out;
  Statement s("SELECT employee_id, qualification_id FROM employee_qualifications");
  s.Where("marina_id = ?", {scope.ID()});
  if (employee_ids) s.Where("employee_id IN (?)", {internal::IDList(*employee_ids)});
  s.Add(" ORDER BY employee_id, qualification_id");
  // The ORDER BY on qualification_id is what makes each appended list ascending. An entry is
  // created by its first row, so an employee without trades gets no key.
  runner.QueryEach(ctx, s, [&](const Row& r) { out[r.Text(0)].push_back(r.Text(1)); });
  return out;
}

void ReplaceEmployeeQualifications(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view employee_id,
                                   const std::vector<std::string>& qualification_ids) {
  // Runs even when the new list is empty, which is how all trades are removed. If the insert below
  // fails, only a rollback brings these rows back.
  runner.Exec(ctx, "DELETE FROM employee_qualifications WHERE marina_id = ? AND employee_id = ?",
              {scope.ID(), employee_id});
  // Repeats are dropped so that the same employee and trade pair is not inserted twice by the
  // statement.
  std::vector<std::string> ids = PlanUniqSorted(qualification_ids);
  if (ids.empty()) return;
  Statement s(
      "INSERT INTO employee_qualifications (employee_id, qualification_id, marina_id) VALUES ");
  for (size_t i = 0; i < ids.size(); ++i) {
    // Only later groups start with a comma: two trades give "(?, ?, ?), (?, ?, ?)" with six
    // arguments.
    s.Add(i == 0 ? "(?, ?, ?)" : ", (?, ?, ?)", {employee_id, ids[i], scope.ID()});
  }
  runner.Exec(ctx, s);
}

std::map<std::string, WeekMinutes> EmployeeCalendars(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::optional<std::vector<std::string>>& employee_ids) {
  std::map<std::string, WeekMinutes> out;
  if (employee_ids && employee_ids->empty()) return out;
  Statement s("SELECT employee_id, weekday, minutes FROM employee_calendars");
  s.Where("marina_id = ?", {scope.ID()});
  if (employee_ids) s.Where("employee_id IN (?)", {internal::IDList(*employee_ids)});
  runner.QueryEach(ctx, s, [&](const Row& r) {
    // The first row of an employee creates a week of zeros and later rows reuse it, so a weekday
    // without a row reads as 0 minutes.
    WeekMinutes& week = out.try_emplace(r.Text(0), WeekMinutes{}).first->second;
    int64_t weekday = r.Int(1);
    // Weekdays are stored as 1 to 7 but indexed from 0, so Friday, 5, goes to index 4. The range
    // check keeps the index inside the array; a row outside it is skipped, though its employee
    // still gets an entry.
    if (weekday >= 1 && weekday <= 7) week[static_cast<size_t>(weekday - 1)] = r.Int(2);
  });
  return out;
}

void ReplaceEmployeeCalendar(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view employee_id, const WeekMinutes& minutes) {
  runner.Exec(ctx, "DELETE FROM employee_calendars WHERE marina_id = ? AND employee_id = ?",
              {scope.ID(), employee_id});
  Statement s("INSERT INTO employee_calendars (employee_id, weekday, marina_id, minutes) VALUES ");
  for (size_t i = 0; i < minutes.size(); ++i) {
    // Days with 0 minutes are written too. That keeps a week without working time, which has seven
    // rows, distinct from an employee with no calendar at all.
    s.Add(i == 0 ? "(?, ?, ?, ?)" : ", (?, ?, ?, ?)",
          {employee_id, static_cast<int64_t>(i + 1), scope.ID(), minutes[i]});
  }
  runner.Exec(ctx, s);
}

bool QualificationsExist(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         const std::vector<std::string>& qualification_ids) {
  std::vector<std::string> ids = PlanUniqSorted(qualification_ids);
  if (ids.empty()) return true;
  if (!std::all_of(ids.begin(), ids.end(), [](const auto& id) { return ValidID(id); })) {
    return false;
  }
  auto row = runner.QueryRow(
      ctx, "SELECT COUNT(*) FROM yard_qualifications WHERE marina_id = ? AND id IN (?)",
      {scope.ID(), internal::IDList(ids)});
  // Compares the rows found with the distinct ids: {mec, lift, mec} needs a count of 2. A trade of
  // another marina is not counted, so the total falls short and the answer is false.
  return row && row->Int(0) == static_cast<int64_t>(ids.size());
}

std::map<std::string, bool> LiftOperatorQualified(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  const std::vector<std::string>& employee_ids) {
  std::map<std::string, bool> out;
  if (employee_ids.empty()) return out;
  // DISTINCT gives one row to an employee with several lift trades. Only true is ever stored, so a
  // missing key means not qualified.
  runner.QueryEach(
      ctx,
      Statement("SELECT DISTINCT eq.employee_id FROM employee_qualifications AS eq JOIN "
                "yard_qualifications AS q ON q.id = eq.qualification_id AND q.marina_id = "
                "eq.marina_id WHERE eq.marina_id = ? AND eq.employee_id IN (?) AND "
                "q.lift_operator = ?",
                {scope.ID(), internal::IDList(employee_ids), true}),
      [&](const Row& r) { out[r.Text(0)] = true; });
  return out;
}

bool UserExists(const Context& ctx, Runner& runner, const MarinaScope& scope,
                std::string_view user_id) {
  // The same membership test as a work order's responsible user.
  return WOUserInMarina(ctx, runner, scope, user_id);
}

void InsertAbsence(const Context& ctx, Runner& runner, const MarinaScope& scope,
                   EmployeeAbsence& a) {
  a.marina_id = scope.ID();
  a.created_at = UTC(a.created_at);
  a.updated_at = UTC(a.updated_at);
  // The order of the two dates is not checked here; an absence that ends before it starts is
  // refused when the statement runs.
  runner.Exec(ctx, Insert("employee_absences", kAbsenceColumns,
                          {a.id, a.marina_id, a.employee_id, a.from_on, a.to_on, a.kind,
                           a.minutes_per_day, a.note, a.created_at, a.updated_at}));
}

EmployeeAbsence GetAbsence(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view employee_id, std::string_view absence_id) {
  if (!ValidID(employee_id) || !ValidID(absence_id)) throw Error(kErrNotFound);
  Statement s = Select(kAbsenceColumns, "employee_absences");
  s.Where("marina_id = ?", {scope.ID()});
  // The employee is part of the condition, so a valid absence id under the wrong employee is not
  // found.
  s.Where("employee_id = ?", {employee_id});
  s.Where("id = ?", {absence_id});
  return internal::QueryOne(ctx, runner, s, ScanAbsence);
}

void DeleteAbsence(const Context& ctx, Runner& runner, const MarinaScope& scope,
                   std::string_view absence_id) {
  // Unlike GetAbsence this returns quietly. It also does not look at the employee, so a caller
  // that needs that link confirmed reads the absence first.
  if (!ValidID(absence_id)) return;
  runner.Exec(ctx, "DELETE FROM employee_absences WHERE marina_id = ? AND id = ?",
              {scope.ID(), absence_id});
}

std::vector<EmployeeAbsence> ListAbsences(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::optional<std::vector<std::string>>& employee_ids, calendar::Date from,
    calendar::Date to) {
  if (employee_ids && employee_ids->empty()) return {};
  Statement s = Select(kAbsenceColumns, "employee_absences");
  s.Where("marina_id = ?", {scope.ID()});
  if (employee_ids) s.Where("employee_id IN (?)", {internal::IDList(*employee_ids)});
  // Two closed ranges overlap when each starts no later than the other ends. For 10 to 12 March,
  // an absence from 1 to 10 is kept because 10 >= 10 and 1 <= 12, while one ending on the 9th is
  // dropped.
  if (!from.IsZero()) s.Where("to_on >= ?", {from});
  if (!to.IsZero()) s.Where("from_on <= ?", {to});
  s.Add(" ORDER BY employee_id, from_on, id");
  return internal::QueryAll(ctx, runner, s, ScanAbsence);
}

// The work-order service's reads of the staff (declared with the time entries) share the
// employee row mapping.
Employee WOEmployee(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    std::string_view employee_id) {
  return GetEmployee(ctx, runner, scope, employee_id);
}

Employee WOEmployeeByUser(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view user_id) {
  if (!ValidID(user_id)) throw Error(kErrNotFound);
  Statement s = Select(kEmployeeColumns, "employees");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("user_id = ?", {user_id});
  // Reading a single row relies on a user being linked to at most one employee per marina.
  // Inactive employees are found too, as there is no condition on active.
  return internal::QueryOne(ctx, runner, s, ScanEmployee);
}

std::vector<std::string> WOEmployeeQualifications(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  std::string_view employee_id) {
  std::vector<std::string> out;
  // A malformed id gives an empty list, just like an unknown employee or one without trades, so an
  // empty result does not prove that the employee exists.
  if (!ValidID(employee_id)) return out;
  runner.QueryEach(ctx,
                   Statement("SELECT qualification_id FROM employee_qualifications WHERE "
                             "marina_id = ? AND employee_id = ? ORDER BY qualification_id",
                             {scope.ID(), employee_id}),
                   [&](const Row& r) { out.push_back(r.Text(0)); });
  return out;
}

}  // namespace vorlo::store
