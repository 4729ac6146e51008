/*
 * Turns an employee's weekly pattern and absences into the capacity of a day, and weighs planned
 * or remaining hours against it. Capacity rests on CapacityMinutes, which takes off
 * AbsenceMinutes; AtRisk combines Capacity with RemainingHours. Capacities, remaining hours and
 * loads share one rounding division, and sums of hours go through one checked addition that throws
 * instead of wrapping.
 */
#include "domain/yardplan/load/load.h"

#include <algorithm>
#include <map>
#include <utility>

namespace vorlo::yardplan::load {
namespace {

// The product of two 64-bit values needs up to 128 bits; `__extension__` keeps pedantic builds
// quiet about the non-standard type.
__extension__ typedef __int128 i128;

// a × b / d rounded half to even, for d > 0; throws qty::kErrOverflow outside 64 bits.
int64_t mulDivHalfEven(int64_t a, int64_t b, int64_t d) {
  const i128 n = static_cast<i128>(a) * b;
  i128 q = n / d;
  i128 r = n % d;
  if (r < 0) r = -r;
  const i128 twice = r * 2;
  // Division truncates toward zero, so q moves one step away from zero when the remainder is over
  // half, or exactly half with q odd: 5 × 5000 / 10000 stays 2, while 3 × 5000 / 10000 goes from 1
  // to 2.
  if (twice > d || (twice == d && (q % 2 != 0))) q += n < 0 ? -1 : 1;
  if (q > INT64_MAX || q < INT64_MIN) throw Error(qty::kErrOverflow);
  return static_cast<int64_t>(q);
}

int64_t weekMinutes(Date day, const Employee& e) {
  return e.week_minutes[static_cast<size_t>(day.ISOWeekday() - 1)];
}

int64_t addNonNegative(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) throw Error(qty::kErrOverflow);
  return out;
}

}  // namespace

bool Employee::Holds(std::string_view qualification_id) const {
  if (qualification_id.empty()) return true;
  return std::find(qualifications.begin(), qualifications.end(), qualification_id) !=
         qualifications.end();
}

int64_t AbsenceMinutes(Date day, const Employee& e) {
  const int64_t m = weekMinutes(day, e);
  int64_t sum = 0;
  for (const Absence& a : e.absences) {
    if (day < a.from || a.to < day) continue;
    // A whole-day absence wins over partial ones wherever it stands in the list.
    if (!a.minutes) return m;
    // On a 480-minute day, absences of 300 and 300 give 480, not 600. Negative minutes count as 0,
    // so they cannot give time back.
    sum = std::min(m, sum + std::max<int64_t>(*a.minutes, 0));
  }
  return std::min(m, sum);
}

int64_t CapacityMinutes(Date day, const Employee& e) {
  const int64_t m = weekMinutes(day, e);
  if (m < 0) return 0;
  // The 16-hour cap applies before absences come off: 1000 calendar minutes with 100 off leave
  // 860. A whole day off gives 960 - 1000, which the outer max lifts to 0.
  return std::max<int64_t>(std::min(m, kMaxDayMinutes) - AbsenceMinutes(day, e), 0);
}

Milli Capacity(Date day, const Employee& e) {
  return Milli(mulDivHalfEven(CapacityMinutes(day, e), 1000, 60));
}

Milli RemainingHours(Milli est, int64_t progress_bp) {
  const int64_t p = std::max<int64_t>(progress_bp, 0);
  if (p >= 10000 || est.value() <= 0) return Milli(0);
  return Milli(mulDivHalfEven(est.value(), 10000 - p, 10000));
}

Cell WithLoad(Cell cell) {
  // Cleared first, so a load already in the cell cannot survive when the capacity is 0.
  cell.load_bp.reset();
  if (cell.capacity.value() > 0) {
    cell.load_bp = mulDivHalfEven(std::max<int64_t>(cell.assigned.value(), 0), 10000,
                                  cell.capacity.value());
  }
  // Compared on the hours, not on the rounded load, so hours on a day without capacity still count
  // as overload.
  cell.overload = cell.capacity < cell.assigned;
  return cell;
}

Cell Aggregate(const std::vector<Cell>& cells) {
  int64_t capacity = 0, assigned = 0, actual = 0;
  for (const Cell& c : cells) {
    if (c.capacity.value() < 0 || c.assigned.value() < 0 || c.actual.value() < 0) {
      throw Error(kErrInvalidInput);
    }
    capacity = addNonNegative(capacity, c.capacity.value());
    assigned = addNonNegative(assigned, c.assigned.value());
    actual = addNonNegative(actual, c.actual.value());
  }
  return WithLoad(Cell{.capacity = Milli(capacity), .assigned = Milli(assigned),
                       .actual = Milli(actual)});
}

Date PeriodStart(Date day, std::string_view period) {
  if (period == "week") return day.AddDays(-(day.ISOWeekday() - 1));
  if (period == "month") return Date::FromCivil(day.Year(), day.Month(), 1);
  return day;
}

AtRiskResult AtRisk(std::string_view order_id, Date today, Date due,
                    const std::vector<RiskTask>& tasks, const std::vector<Employee>& employees,
                    const std::vector<Assignment>& assignments) {
  AtRiskResult out;
  if (due.IsZero()) return out;
  out.late = due < today;
  std::map<std::string, int64_t> need;  // ascending byte order, the empty id first
  for (const RiskTask& t : tasks) {
    if (t.est_hours.value() < 0) throw Error(kErrInvalidInput);
    const int64_t rem = RemainingHours(t.est_hours, t.progress_bp).value();
    if (rem > 0) need[t.qualification_id] = addNonNegative(need[t.qualification_id], rem);
  }
  if (need.empty()) return out;
  std::map<std::pair<std::string, Date>, int64_t> used;
  for (const Assignment& a : assignments) {
    // The order's remaining work is already counted in full as need; charging its own assignments
    // too would count the same work twice.
    if (a.work_order_id == order_id) continue;
    int64_t& u = used[{a.employee_id, a.date}];
    u = addNonNegative(u, a.hours.value());
  }
  for (const auto& [qual, hours] : need) {
    int64_t free = 0;
    for (const Employee& e : employees) {
      if (!e.Holds(qual)) continue;
      // Both ends count. With a due day before today the loop does not run, free stays 0 and any
      // remaining need becomes a risk.
      for (Date d = today; !(due < d); d = d.AddDays(1)) {
        auto it = used.find({e.id, d});
        const int64_t left = Capacity(d, e).value() - (it == used.end() ? 0 : it->second);
        // An overbooked day adds nothing, rather than eating into the free hours of other days.
        if (left > 0) free = addNonNegative(free, left);
      }
    }
    // Each qualification is weighed alone, so someone holding two offers the same free hours to
    // both.
    if (free < hours) out.risks.push_back(Risk{qual, Milli(hours), Milli(free)});
  }
  return out;
}

}  // namespace vorlo::yardplan::load
