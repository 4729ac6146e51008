// The planner board and the yard load: read-only views over the staff, their assignments and
// their approved hours. Every figure comes from the load arithmetic, so the board, the load
// table and the batch checks agree on each employee-day.
#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "domain/workorder/machine.h"
#include "domain/yardplan/service.h"
#include "store/yard_planner.h"

namespace vorlo::yardplan {
namespace {

// The key of a group without a department, qualification or allocation.
constexpr std::string_view kNoGroup = "—";

using PlanEmpDay = std::pair<std::string, calendar::Date>;

// Planned and approved hours per employee and day.
struct PlanDayHours {
  // Both maps hold thousandths of an hour; a missing key means no hours.
  std::map<PlanEmpDay, int64_t> planned;
  std::map<PlanEmpDay, int64_t> actual;
};

// An employee can have several assignments or approved entries on one day, so the figures are
// added up. A new key starts at 0.
PlanDayHours sumHours(const std::vector<store::PlanAssignment>& assignments,
                  const std::vector<store::DayHours>& approved) {
  PlanDayHours out;
  for (const store::PlanAssignment& a : assignments) {
    out.planned[{a.employee_id, a.work_date}] += a.hours_milli;
  }
  for (const store::DayHours& h : approved) out.actual[{h.employee_id, h.date}] += h.hours_milli;
  return out;
}

// Uses find because the map is const and operator[] would have to insert.
int64_t lookup(const std::map<PlanEmpDay, int64_t>& m, const std::string& employee,
               calendar::Date day) {
  auto it = m.find({employee, day});
  return it == m.end() ? 0 : it->second;
}

// Joins the day's capacity with its hours; WithLoad then fills in load and overload, so both views
// take them from the same rule.
load::Cell dayCell(const load::Employee& e, calendar::Date day, const PlanDayHours& hours) {
  return load::WithLoad(load::Cell{.capacity = load::Capacity(day, e),
                                   .assigned = qty::Milli(lookup(hours.planned, e.id, day)),
                                   .actual = qty::Milli(lookup(hours.actual, e.id, day))});
}

// RangeOrWeek hands back its objections beside the range. They are raised here, so a caller goes
// on only with an accepted range.
DateRange settle(calendar::Date today, calendar::Date from, calendar::Date to) {
  auto [range, err] = RangeOrWeek(today, from, to);
  if (err) err->ThrowIfAny();
  return range;
}

// The kind of the absence covering the day: the one starting first, then the lowest id (the
// order the absences are read in).
std::string absenceOn(const std::vector<store::EmployeeAbsence>* absences, calendar::Date day) {
  // The pointer is null for an employee without an entry in the absence map.
  if (absences == nullptr) return "";
  for (const store::EmployeeAbsence& a : *absences) {
    // Both end days count. The first match wins, so the result depends on the order of the list.
    if (!day.Before(a.from_on) && !a.to_on.Before(day)) return a.kind;
  }
  return "";
}

}  // namespace

// Builds the board in three parts: a row per employee with one cell per day, the assignments in
// the range, and the open tasks with their remaining and assigned hours. The department narrows
// the rows and the assignments, but not the tasks.
PlannerView Service::GetPlanner(const Context& ctx, const Principal& p,
                                std::string_view marina_id, calendar::Date from,
                                calendar::Date to, std::string_view department) const {
  // Must come first: the scope it returns goes into every store call below.
  const store::MarinaScope scope = Read(ctx, p, marina_id);
  store::DB& r = *d_.db;
  PlannerView out;
  out.today = Today(ctx, r, scope);
  const DateRange range = settle(out.today, from, to);
  out.from = range.from;
  out.to = range.to;

  const std::vector<store::Employee> rows = store::ActiveEmployees(ctx, r, scope, department);
  const LoadedEmployees staff = loadEmployees(ctx, r, scope, rows, range.from, range.to);
  // Read for the whole scope without the department; the loop further down drops those that do not
  // belong.
  std::vector<store::PlanAssignment> assignments =
      store::ListPlanAssignments(ctx, r, scope, range.from, range.to, std::nullopt, std::nullopt);
  const PlanDayHours hours =
      sumHours(assignments, store::ApprovedHours(ctx, r, scope, range.from, range.to));

  std::set<std::string> shown;
  out.rows.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    // Paired by index, so loadEmployees has to return its employees in the order of `rows`, one
    // for each.
    const load::Employee& e = staff.employees[i];
    PlannerRow row{.employee = rows[i], .qualification_ids = e.qualifications, .days = {}};
    auto abs = staff.absences.find(e.id);
    const auto* absences = abs == staff.absences.end() ? nullptr : &abs->second;
    // The last day is included, so a range with equal ends gives one day.
    for (calendar::Date d = range.from; !range.to.Before(d); d = d.AddDays(1)) {
      row.days.push_back(
          PlannerDay{.date = d, .cell = dayCell(e, d, hours), .absence = absenceOn(absences, d)});
    }
    shown.insert(e.id);
    out.rows.push_back(std::move(row));
  }
  for (store::PlanAssignment& a : assignments) {
    // With a department only the assignments of its employees; without one every assignment,
    // also those of inactive employees who have no row.
    if (!department.empty() && !shown.contains(a.employee_id)) continue;
    std::string order = a.work_order_id;
    out.assignments.push_back(
        AssignmentView{.row = static_cast<store::TaskAssignment>(a), .work_order_id = order});
  }

  // Neither the range nor the department is passed, so moving the board to another week leaves the
  // task list as it is.
  std::vector<store::PlanTask> tasks = store::OpenPlanTasks(ctx, r, scope, std::nullopt);
  // Takes today rather than the start of the range, so the assigned figure does not change with
  // the week on view.
  const std::map<std::string, int64_t> assigned = store::AssignedFrom(ctx, r, scope, out.today);
  std::vector<std::string> ids;
  ids.reserve(tasks.size());
  for (const store::PlanTask& t : tasks) ids.push_back(t.id);
  store::TaskDepMaps deps = store::TaskDeps(ctx, r, scope, ids);
  out.tasks.reserve(tasks.size());
  for (store::PlanTask& t : tasks) {
    PlannerTask pt;
    pt.number = workorder::OrderNumber(t.order_year, t.order_number);
    pt.remaining = load::RemainingHours(qty::Milli(t.estimated_hours_milli), t.progress_bp);
    auto a = assigned.find(t.id);
    pt.assigned = qty::Milli(a == assigned.end() ? 0 : a->second);
    if (auto d = deps.predecessors.find(t.id); d != deps.predecessors.end()) {
      // Moved out of the map, then sorted so that the list does not depend on the order in which
      // it was read.
      pt.depends_on = std::move(d->second);
      std::sort(pt.depends_on.begin(), pt.depends_on.end());
    }
    // Has to stay last: the lines above still read `t`, and its strings have no dependable content
    // after the move.
    pt.task = std::move(t);
    out.tasks.push_back(std::move(pt));
  }
  return out;
}

// Collects day cells into groups, and within a group by period start, then sums each period and
// the whole row. Bays are fed from the assignments, the other groupings from employee-days.
LoadView Service::GetYardLoad(const Context& ctx, const Principal& p, std::string_view marina_id,
                              std::string_view group_by, std::string_view period,
                              calendar::Date from, calendar::Date to) const {
  const store::MarinaScope scope = Read(ctx, p, marina_id);
  LoadView out;
  out.group_by = group_by.empty() ? "employee" : std::string(group_by);
  out.period = period.empty() ? "day" : std::string(period);
  auth::ValidationError v;
  if (out.group_by != "employee" && out.group_by != "department" &&
      out.group_by != "qualification" && out.group_by != "bay") {
    v.Add("group_by", "invalid");
  }
  if (out.period != "day" && out.period != "week" && out.period != "month") {
    v.Add("period", "invalid");
  }
  // Raised after both checks, so a caller with a bad grouping and a bad period hears of both at
  // once.
  v.ThrowIfAny();

  store::DB& r = *d_.db;
  const DateRange range = settle(Today(ctx, r, scope), from, to);
  out.from = range.from;
  out.to = range.to;
  const std::vector<store::PlanAssignment> assignments =
      store::ListPlanAssignments(ctx, r, scope, range.from, range.to, std::nullopt, std::nullopt);

  struct Acc {
    std::string label;
    std::map<calendar::Date, std::vector<load::Cell>> periods;
  };
  std::map<std::string, Acc> groups;
  // The first call for a key sets the label and later ones leave it alone. With weeks, a range
  // starting on a Wednesday files its first days under the Monday before, so a period start can
  // lie ahead of the range, though only days inside the range are summed.
  auto add = [&](const std::string& key, const std::string& label, calendar::Date day,
                 const load::Cell& cell) {
    auto [it, fresh] = groups.try_emplace(key);
    if (fresh) it->second.label = label;
    it->second.periods[load::PeriodStart(day, out.period)].push_back(cell);
  };

  if (out.group_by == "bay") {
    std::vector<std::string> allocations;
    for (const store::PlanAssignment& a : assignments) {
      if (!a.allocation_id.empty()) allocations.push_back(a.allocation_id);
    }
    const std::map<std::string, std::string> labels =
        store::AllocationLabels(ctx, r, scope, allocations);
    for (const store::PlanAssignment& a : assignments) {
      // Work without an allocation shares one group. An allocation without a known label shows the
      // same dash but keeps its own key, so it stays a separate row.
      std::string key(kNoGroup), label(kNoGroup);
      if (!a.allocation_id.empty()) {
        key = a.allocation_id;
        auto l = labels.find(a.allocation_id);
        if (l != labels.end() && !l->second.empty()) label = l->second;
      }
      // A bay cell carries planned hours only; its capacity is 0, so it has no load figure.
      add(key, label, a.work_date,
          load::WithLoad(load::Cell{.assigned = qty::Milli(a.hours_milli)}));
    }
  } else {
    // This branch walks the employees returned here, so hours planned for anybody else do not show
    // up, whereas the bay grouping counts every assignment in the range.
    const std::vector<store::Employee> rows = store::ActiveEmployees(ctx, r, scope, "");
    const LoadedEmployees staff = loadEmployees(ctx, r, scope, rows, range.from, range.to);
    const PlanDayHours hours =
        sumHours(assignments, store::ApprovedHours(ctx, r, scope, range.from, range.to));
    std::map<std::string, std::string> codes;
    if (out.group_by == "qualification") codes = store::QualificationCodes(ctx, r, scope);
    for (size_t i = 0; i < rows.size(); ++i) {
      const store::Employee& row = rows[i];
      const load::Employee& e = staff.employees[i];
      std::vector<std::pair<std::string, std::string>> kl;  // key, label
      if (out.group_by == "employee") {
        kl.emplace_back(row.id, row.code + " " + row.first_name + " " + row.last_name);
      } else if (out.group_by == "department") {
        const std::string dep = row.department.empty() ? std::string(kNoGroup) : row.department;
        kl.emplace_back(dep, dep);
      } else {
        // Someone with two qualifications puts the full day into both groups, so the rows of this
        // grouping do not add up to the capacity of the yard. A qualification without a code gets
        // an empty label and sorts to the front.
        for (const std::string& q : e.qualifications) {
          auto c = codes.find(q);
          kl.emplace_back(q, c == codes.end() ? "" : c->second);
        }
        if (kl.empty()) kl.emplace_back(kNoGroup, kNoGroup);
      }
      for (calendar::Date d = range.from; !range.to.Before(d); d = d.AddDays(1)) {
        const load::Cell cell = dayCell(e, d, hours);
        for (const auto& [key, label] : kl) add(key, label, d, cell);
      }
    }
  }

  for (auto& [key, acc] : groups) {
    LoadRow row{.key = key, .label = acc.label, .cells = {}, .total = {}};
    std::vector<load::Cell> sums;
    for (const auto& [start, cells] : acc.periods) {
      // The load is worked out again from the summed hours, not averaged over the days: 8000 of
      // 8000 and 0 of 4000 give 6667, not 5000.
      row.cells.push_back(LoadCell{.period_start = start, .cell = load::Aggregate(cells)});
      sums.push_back(row.cells.back().cell);
    }
    // Summing the period sums gives the same hours as summing the days, again with a fresh load.
    row.total = load::Aggregate(sums);
    out.rows.push_back(std::move(row));
  }
  // The groups arrive in key order, which for employees means by id; readers get them by label,
  // and the key settles equal labels.
  std::stable_sort(out.rows.begin(), out.rows.end(), [](const LoadRow& a, const LoadRow& b) {
    return std::tie(a.label, a.key) < std::tie(b.label, b.key);
  });
  return out;
}

}  // namespace vorlo::yardplan
