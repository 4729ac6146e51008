// The arithmetic of yard staff capacity: an employee's hours on a day after absences, planned
// hours against them (load and overload), sums of days into periods, and whether an order can
// still be finished by its delivery day with the free hours of the qualified staff. Pure
// functions over plain values; safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "calendar/date.h"
#include "qty/milli.h"

namespace vorlo::yardplan::load {

using calendar::Date;
using qty::Milli;

inline constexpr Sentinel kErrInvalidInput{"yardplan/load: invalid input"};

// A working day holds at most 16 hours.
inline constexpr int64_t kMaxDayMinutes = 960;

struct Absence {
  Date from;  // inclusive
  Date to;    // inclusive
  std::optional<int64_t> minutes;  // off on each covered day; absent: the whole day
};

struct Employee {
  std::string id;
  std::string department;
  std::vector<std::string> qualifications;
  std::array<int64_t, 7> week_minutes{};  // Monday first
  std::vector<Absence> absences;

  // Whether the employee may do work needing `qualification_id` (anybody for the empty id).
  bool Holds(std::string_view qualification_id) const;
};

// The figures of one employee-day, or of a sum of them.
struct Cell {
  Milli capacity;
  Milli assigned;
  Milli actual;
  std::optional<int64_t> load_bp;  // absent when the capacity is 0 or less
  bool overload = false;           // capacity < assigned
};

struct RiskTask {
  std::string qualification_id;
  Milli est_hours;
  int64_t progress_bp = 0;
};

// A qualification for which an order is short of free hours before its delivery day.
struct Risk {
  std::string qualification_id;
  Milli remaining;
  Milli free;
};

struct Assignment {
  std::string employee_id;
  std::string task_id;
  std::string work_order_id;
  Date date;
  Milli hours;
};

// Minutes off on `day`: the whole calendar day for a whole-day absence, else the partial
// absences covering it added up, never beyond the day's calendar minutes.
int64_t AbsenceMinutes(Date day, const Employee& e);
// Working minutes on `day`, 0..960, after absences.
int64_t CapacityMinutes(Date day, const Employee& e);
// The capacity of `day` in thousandths of an hour (minutes × 1000 / 60, half to even).
Milli Capacity(Date day, const Employee& e);

// The hours still to work on a task estimated at `est` and done to `progress_bp` (half to even).
Milli RemainingHours(Milli est, int64_t progress_bp);
// `cell` with its load and overload computed from its capacity and assigned hours.
Cell WithLoad(Cell cell);
// The sum of the cells, its load from the sums. Throws kErrInvalidInput for a negative member
// and qty::kErrOverflow when a sum leaves 64 bits.
Cell Aggregate(const std::vector<Cell>& cells);
// The first day of the "week" (its Monday) or "month" of `day`; any other period: the day.
Date PeriodStart(Date day, std::string_view period);

struct AtRiskResult {
  bool late = false;
  std::vector<Risk> risks;  // by qualification id
};

// Whether order `order_id`, due on `due` (zero: no due day), is late on `today`, and for which
// qualifications the remaining hours of its tasks exceed the free hours of the qualified staff
// from today to the due day. Assignments of the order itself do not use up capacity. Throws
// kErrInvalidInput for a negative estimate.
AtRiskResult AtRisk(std::string_view order_id, Date today, Date due,
                    const std::vector<RiskTask>& tasks, const std::vector<Employee>& employees,
                    const std::vector<Assignment>& assignments);

}  // namespace vorlo::yardplan::load
