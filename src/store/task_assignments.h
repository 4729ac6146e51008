// The planner's assignments: so many hours of a task for one employee on one day, at most one
// row per task, employee and day and never of zero hours. A task's planned days follow its
// assignments through RefreshTaskPlan.
#pragma once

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

struct TaskAssignment {
  std::string id;
  std::string marina_id;
  std::string task_id;
  std::string employee_id;
  calendar::Date work_date;
  int64_t hours_milli = 0;  // above 0
  bool forced_qualification = false;
  bool overload = false;
  std::string created_by_user_id;
  int64_t version = 0;
  Time created_at{};
  Time updated_at{};

  bool operator==(const TaskAssignment&) const = default;
};

struct PlanAssignment : TaskAssignment {
  std::string work_order_id;
  std::string allocation_id;  // the order's current allocation; empty when none

  bool operator==(const PlanAssignment&) const = default;
};

struct TaskHours {
  std::string task_id;
  int64_t approved = 0;  // approved time, thousandths of an hour
  int64_t assigned = 0;  // planned hours, thousandths

  bool operator==(const TaskHours&) const = default;
};

struct MyAssignmentRow {
  std::string assignment_id;
  calendar::Date work_date;
  int64_t hours_milli = 0;
  std::string task_id;
  std::string task_title;
  std::string task_status;
  int64_t task_version = 0;
  int64_t progress_bp = 0;
  JSON checklist;
  std::string work_order_id;
  int64_t order_year = 0;
  int64_t order_number = 0;
  std::string vessel_name;
  std::string allocation_id;  // empty when none
  std::string position_note;

  bool operator==(const MyAssignmentRow&) const = default;
};

// kErrNotFound for a malformed id or no row of the marina.
TaskAssignment GetAssignment(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id);
// Sets the scope's marina, version 1 when 0 and the instants through UTC, then inserts every
// column. A second row for one task, employee and day is the database's unique violation.
void InsertAssignment(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      TaskAssignment& a);
// Rewrites hours and flags and raises the version whatever it was: the planner calls it only
// for rows it has read under the lock of their task. a.version is raised by one.
void UpdateAssignmentHours(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           TaskAssignment& a, Time now);
// Deletes the assignment, at `expected` when that is above 0; kErrNotFound or
// kErrVersionMismatch when nothing was deleted.
void DeleteAssignment(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view id, int64_t expected);
// Sets the task's planned days to the first and last day of its assignments (NULL without
// any) and raises its version, so that an edit based on the old version is refused.
void RefreshTaskPlan(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view task_id, Time now);
// The assignments in the range (zero dates leave a side open) with their order and
// allocation, by day, employee and task. A present but empty list of tasks or employees gives
// an empty list without a statement.
std::vector<PlanAssignment> ListPlanAssignments(
    const Context& ctx, Runner& runner, const MarinaScope& scope, calendar::Date from,
    calendar::Date to, const std::optional<std::vector<std::string>>& task_ids,
    const std::optional<std::vector<std::string>>& employee_ids);
// The marina's assignments of every day.
int64_t CountTaskAssignments(const Context& ctx, Runner& runner, const MarinaScope& scope);
// Planned thousandths of an hour per task from `from` on; tasks without any are absent.
std::map<std::string, int64_t> AssignedFrom(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope, calendar::Date from);
// Whether the employee has an assignment of the task on any day; false for malformed ids.
bool WorkTaskAssignedTo(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view task_id, std::string_view employee_id);
// Approved and planned totals per task; tasks with neither are absent.
std::map<std::string, TaskHours> WorkTaskHours(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               const std::vector<std::string>& task_ids);
// The same for every task of the order, found through the order rather than a list of task ids
// (three index reads, whatever the order's size); an unknown order gives an empty map.
std::map<std::string, TaskHours> WorkTaskHoursOfOrder(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      std::string_view order_id);
// The employee's assignments in the closed range, of tasks and orders of every status, by
// day, order year, order number and task seq; empty for a malformed employee id.
std::vector<MyAssignmentRow> MyAssignments(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope,
                                           std::string_view employee_id, calendar::Date from,
                                           calendar::Date to);

}  // namespace vorlo::store
