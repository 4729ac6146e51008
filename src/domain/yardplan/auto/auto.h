// The automatic planner: a greedy placement of the open hours of tasks onto employees and
// days. Orders go by planned delivery, an order's tasks in dependency order, and each day a
// task goes to the qualified employee who is relatively least loaded. Pure functions over
// plain values; safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "calendar/date.h"
#include "domain/yardplan/load/load.h"
#include "qty/milli.h"

namespace vorlo::yardplan::autoplan {

using calendar::Date;
using qty::Milli;

inline constexpr Sentinel kErrInvalidInput{"yardplan/auto: invalid input"};

// The longest horizon a run plans.
inline constexpr int64_t kMaxHorizonDays = 90;

struct Task {
  std::string id;
  std::string work_order_id;
  std::string order_number;  // "C<year>-<number>"
  Date planned_delivery;     // zero when none
  int64_t seq = 0;
  std::string qualification_id;  // empty: anybody
  Milli remaining;
  std::vector<std::string> depends_on;
};

// One proposed assignment: the task's total hours for the employee that day, hours assigned
// before the run included.
struct Change {
  std::string task_id;
  std::string employee_id;
  Date date;
  Milli hours;
  bool operator==(const Change&) const = default;
};

struct Unplaced {
  std::string task_id;
  Milli remaining;
  bool operator==(const Unplaced&) const = default;
};

struct Proposal {
  std::vector<Change> changes;    // in the order they were first made
  std::vector<Unplaced> unplaced;  // in processing order
};

// The placement order: orders with a delivery day first, by day, number and id; each order's
// tasks as Topo arranges them.
std::vector<Task> Order(const std::vector<Task>& tasks);
// One order's tasks in dependency order, the lowest seq (then id) first among those ready;
// members of a cycle and what depends on them follow by seq, then id.
std::vector<Task> Topo(const std::vector<Task>& tasks);
// Places the tasks' remaining hours from `start` over `horizon_days` days (1 to 90) on top of
// the existing assignments. Throws kErrInvalidInput for an unset start, a horizon outside 1..90,
// negative assignment hours or negative remaining hours.
Proposal Propose(Date start, int64_t horizon_days, const std::vector<Task>& tasks,
                 const std::vector<load::Employee>& employees,
                 const std::vector<load::Assignment>& assignments);

}  // namespace vorlo::yardplan::autoplan
