// The planner's reads: its view of a task with the order and vessel around it (and the lock a
// batch of assignment changes starts with), the open tasks and orders in delivery order, the
// dependency maps, the approved hours per employee and day and the label maps. Open orders
// are "planned", "in_progress" and "on_hold"; open tasks "todo" and "in_progress".
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

struct PlanTask {
  std::string id;
  std::string work_order_id;
  int64_t seq = 0;
  std::string title;
  std::string qualification_id;  // empty when none
  int64_t estimated_hours_milli = 0;
  std::string status;
  int64_t progress_bp = 0;
  int64_t version = 0;
  std::string order_status;
  int64_t order_number = 0;
  int64_t order_year = 0;
  calendar::Date planned_delivery_on;  // zero when none
  std::string vessel_name;             // empty when none
  std::string allocation_id;           // empty when none

  bool operator==(const PlanTask&) const = default;
};

struct PlanOrder {
  std::string id;
  int64_t number = 0;
  int64_t year = 0;
  std::string status;
  calendar::Date planned_delivery_on;
  std::string vessel_name;  // empty when none

  bool operator==(const PlanOrder&) const = default;
};

struct DayHours {
  std::string employee_id;
  calendar::Date date;
  int64_t hours_milli = 0;

  bool operator==(const DayHours&) const = default;
};

struct TaskDepMaps {
  std::map<std::string, std::vector<std::string>> predecessors;  // task → tasks it depends on
  std::map<std::string, std::vector<std::string>> successors;    // task → tasks depending on it
};

// Locks the tasks in ascending id order (PostgreSQL, rows of work_tasks only) and returns
// them in that order. A malformed id (without a statement) or a task missing from the marina
// is kErrNotFound.
std::vector<PlanTask> LockPlanTasksSorted(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope,
                                          const std::vector<std::string>& task_ids);
// The open tasks of the open orders (of the given orders when present; none when present and
// empty), by planned delivery, order year, order number and seq.
std::vector<PlanTask> OpenPlanTasks(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    const std::optional<std::vector<std::string>>& order_ids);
// The tasks by ascending id, without lock; missing ones are left out.
std::vector<PlanTask> PlanTasksByIDs(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                     const std::vector<std::string>& task_ids);
// The dependencies touching the tasks in either direction.
TaskDepMaps TaskDeps(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     const std::vector<std::string>& task_ids);
// The open orders with a planned delivery day, by that day, year and number.
std::vector<PlanOrder> OpenPlanOrders(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope);
// Approved thousandths of an hour per employee and day in the closed range, by employee and
// day. A total beyond 64 bits is an error, never a wrapped number.
std::vector<DayHours> ApprovedHours(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    calendar::Date from, calendar::Date to);
// The code of each allocation's berth, dynamic area or land resource ("" when it is gone).
std::map<std::string, std::string> AllocationLabels(const Context& ctx, Runner& runner,
                                                    const MarinaScope& scope,
                                                    const std::vector<std::string>& ids);
// The code of every yard qualification of the marina, active or not.
std::map<std::string, std::string> QualificationCodes(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope);

}  // namespace vorlo::store
