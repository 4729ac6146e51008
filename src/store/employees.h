// The yard staff: employees, the trades each one holds, their weekly calendars and their
// absences. The planner and lifting service writes them inside its transactions; an employee
// is never deleted, only made inactive.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

struct Employee {
  std::string id;
  std::string marina_id;
  std::string code;
  std::string first_name;
  std::string last_name;
  std::string user_id;  // empty when the employee has no user account
  std::string department;
  int64_t hourly_cost_cents = 0;
  bool active = true;
  int64_t version = 0;
  Time created_at{};
  Time updated_at{};

  bool operator==(const Employee&) const = default;
};

struct EmployeeAbsence {
  std::string id;
  std::string marina_id;
  std::string employee_id;
  calendar::Date from_on;
  calendar::Date to_on;  // inclusive
  std::string kind;      // vacation, sick, leave, other
  std::optional<int64_t> minutes_per_day;  // absent: the whole day
  std::string note;
  Time created_at{};
  Time updated_at{};

  bool operator==(const EmployeeAbsence&) const = default;
};

struct EmployeeFilter {
  std::optional<bool> active;
  std::string department;        // exact; empty = any
  std::string qualification_id;  // empty = any
  std::optional<std::vector<std::string>> ids;  // absent = any; present and empty = none
};

// Minutes available per weekday, index 0 = Monday to 6 = Sunday.
using WeekMinutes = std::array<int64_t, 7>;

// The distinct non-empty texts of `ids`, sorted ascending by byte order. The form of the ids
// is not checked. Every lock of several rows takes them in this order.
std::vector<std::string> PlanUniqSorted(const std::vector<std::string>& ids);

// Sets the scope's marina, version 1 when 0 and the instants through UTC, then inserts the
// whole row. A taken code or user link is the database's unique violation, unchanged.
void InsertEmployee(const Context& ctx, Runner& runner, const MarinaScope& scope, Employee& e);
// kErrNotFound for a malformed id or no row of the marina.
Employee GetEmployee(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view id);
// As GetEmployee, and locks the row until the transaction ends (PostgreSQL).
Employee LockEmployee(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view id);
// Rewrites the editable columns when the row is at `expected`; kErrNotFound or
// kErrVersionMismatch otherwise. On success e.version is expected + 1.
void UpdateEmployee(const Context& ctx, Runner& runner, const MarinaScope& scope, Employee& e,
                    int64_t expected, Time now);
// Raises the version and updated_at only (after a calendar change); errors as UpdateEmployee.
void TouchEmployee(const Context& ctx, Runner& runner, const MarinaScope& scope,
                   int64_t expected, std::string_view id, Time now);

// One page of employees by code, then id. A malformed cursor is kErrInvalidCursor; a
// malformed qualification filter or a present but empty id list is an empty page.
Page<Employee> ListEmployees(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             const EmployeeFilter& filter, std::string_view cursor,
                             int64_t limit);
// The active employees (of the department when not empty), by code then id.
std::vector<Employee> ActiveEmployees(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope, std::string_view department);
// Locks the employees in ascending id order (PostgreSQL) and returns them in that order. A
// malformed id, or one that is missing from the marina, is kErrNotFound.
std::vector<Employee> LockEmployeesSorted(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope,
                                          const std::vector<std::string>& ids);

// Qualification ids per employee, each list ascending; employees without trades are absent.
// A present but empty list of employees gives an empty map without a statement.
std::map<std::string, std::vector<std::string>> EmployeeQualifications(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::optional<std::vector<std::string>>& employee_ids);
// Deletes the employee's trades, then inserts the distinct given ones in one statement. A
// trade of another marina fails on its foreign key; the caller rolls back.
void ReplaceEmployeeQualifications(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view employee_id,
                                   const std::vector<std::string>& qualification_ids);
// The seven-day calendars per employee; employees without rows are absent.
std::map<std::string, WeekMinutes> EmployeeCalendars(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::optional<std::vector<std::string>>& employee_ids);
// Deletes the calendar rows and inserts all seven days in one statement; minutes outside 0 to
// 960 fail on the table's check.
void ReplaceEmployeeCalendar(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view employee_id, const WeekMinutes& minutes);
// Whether every distinct id is a trade of the marina (active or not); true for none, false
// without a statement when one is malformed.
bool QualificationsExist(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         const std::vector<std::string>& qualification_ids);
// The employees among `employee_ids` holding a lift-operator trade.
std::map<std::string, bool> LiftOperatorQualified(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  const std::vector<std::string>& employee_ids);
// Whether the user is active and a member of the marina or of its whole organisation.
bool UserExists(const Context& ctx, Runner& runner, const MarinaScope& scope,
                std::string_view user_id);

// Sets the scope's marina and the instants through UTC, then inserts the row.
void InsertAbsence(const Context& ctx, Runner& runner, const MarinaScope& scope,
                   EmployeeAbsence& a);
// The absence of that employee; kErrNotFound for malformed ids or another employee's absence.
EmployeeAbsence GetAbsence(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view employee_id, std::string_view absence_id);
// Deleting nothing (or a malformed id) is no error.
void DeleteAbsence(const Context& ctx, Runner& runner, const MarinaScope& scope,
                   std::string_view absence_id);
// The absences overlapping the closed range (a zero date leaves its side open), by employee,
// first day and id.
std::vector<EmployeeAbsence> ListAbsences(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::optional<std::vector<std::string>>& employee_ids, calendar::Date from,
    calendar::Date to);

}  // namespace vorlo::store
