#include "store/yard_planner.h"

#include <algorithm>

#include "store/db/errors.h"
#include "store/employees.h"
#include "store/identity_sql.h"
#include "store/yard_common.h"
#include "store/yard_work_sql.h"

namespace vorlo::store {
namespace {

constexpr std::string_view kPlanOpenOrderStatuses[] = {"planned", "in_progress", "on_hold"};
constexpr std::string_view kPlanOpenTaskStatuses[] = {"todo", "in_progress"};

Value PlanStatusList(std::span<const std::string_view> statuses) {
  std::vector<Value> values(statuses.begin(), statuses.end());
  return Value::List(std::move(values));
}

Statement PlanTaskQuery(const MarinaScope& scope) {
  Statement s(
      "SELECT t.id, t.work_order_id, t.seq, t.title, COALESCE(CAST(t.qualification_id AS TEXT), "
      "'') AS qualification_id, t.estimated_hours_milli, t.status, t.progress_bp, t.version, "
      "o.status AS order_status, o.number AS order_number, o.year AS order_year, "
      "o.planned_delivery_on, COALESCE(v.name, '') AS vessel_name, "
      "COALESCE(CAST(o.allocation_id AS TEXT), '') AS allocation_id FROM work_tasks AS t JOIN "
      "work_orders AS o ON o.id = t.work_order_id AND o.marina_id = t.marina_id LEFT JOIN "
      "vessels AS v ON v.id = o.vessel_id AND v.marina_id = o.marina_id");
  s.Where("t.marina_id = ?", {scope.ID()});
  return s;
}

PlanTask ScanPlanTask(const Row& r) {
  PlanTask t;
  t.id = r.Text(0);
  t.work_order_id = r.Text(1);
  t.seq = r.Int(2);
  t.title = r.Text(3);
  t.qualification_id = r.Text(4);
  t.estimated_hours_milli = r.Int(5);
  t.status = r.Text(6);
  t.progress_bp = r.Int(7);
  t.version = r.Int(8);
  t.order_status = r.Text(9);
  t.order_number = r.Int(10);
  t.order_year = r.Int(11);
  t.planned_delivery_on = r.DateAt(12);
  t.vessel_name = r.Text(13);
  t.allocation_id = r.Text(14);
  return t;
}

std::vector<PlanTask> PlanTasksIn(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  const std::vector<std::string>& sorted) {
  return internal::QueryAllByIDs(
      ctx, runner, sorted,
      [&](const Value& list) {
        Statement s = PlanTaskQuery(scope);
        s.Where("t.id IN (?)", {list});
        s.Add(" ORDER BY t.id");
        return s;
      },
      ScanPlanTask);
}

}  // namespace

std::vector<PlanTask> LockPlanTasksSorted(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope,
                                          const std::vector<std::string>& task_ids) {
  std::vector<std::string> sorted = PlanUniqSorted(task_ids);
  if (!std::all_of(sorted.begin(), sorted.end(), [](const auto& id) { return ValidID(id); })) {
    throw Error(kErrNotFound);
  }
  if (sorted.empty()) return {};
  if (IsPostgres(runner)) {
    // Only the task rows are locked, one statement ahead of the joined read, in the order
    // every batch uses.
    runner.Exec(ctx,
                Statement("SELECT id FROM work_tasks WHERE marina_id = ? AND id IN (?) ORDER BY "
                          "id FOR UPDATE",
                          {scope.ID(), internal::IDList(sorted)}));
  }
  std::vector<PlanTask> out = PlanTasksIn(ctx, runner, scope, sorted);
  if (out.size() != sorted.size()) throw Error(kErrNotFound);
  return out;
}

std::vector<PlanTask> OpenPlanTasks(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    const std::optional<std::vector<std::string>>& order_ids) {
  if (order_ids && order_ids->empty()) return {};
  Statement s = PlanTaskQuery(scope);
  s.Where("o.status IN (?)", {PlanStatusList(kPlanOpenOrderStatuses)});
  s.Where("t.status IN (?)", {PlanStatusList(kPlanOpenTaskStatuses)});
  if (order_ids) s.Where("t.work_order_id IN (?)", {internal::IDList(*order_ids)});
  s.Add(" ORDER BY o.planned_delivery_on, o.year, o.number, t.seq");
  return internal::QueryAll(ctx, runner, s, ScanPlanTask);
}

std::vector<PlanTask> PlanTasksByIDs(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                     const std::vector<std::string>& task_ids) {
  std::vector<std::string> sorted = PlanUniqSorted(task_ids);
  if (sorted.empty()) return {};
  return PlanTasksIn(ctx, runner, scope, sorted);
}

TaskDepMaps TaskDeps(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     const std::vector<std::string>& task_ids) {
  TaskDepMaps out;
  if (task_ids.empty()) return out;
  Value list = internal::IDList(task_ids);
  runner.QueryEach(
      ctx,
      Statement("SELECT task_id, depends_on_task_id FROM work_task_deps WHERE marina_id = ? AND "
                "(task_id IN (?) OR depends_on_task_id IN (?)) ORDER BY task_id, "
                "depends_on_task_id",
                {scope.ID(), list, list}),
      [&](const Row& r) {
        std::string task = r.Text(0);
        std::string before = r.Text(1);
        out.predecessors[task].push_back(before);
        out.successors[before].push_back(task);
      });
  return out;
}

std::vector<PlanOrder> OpenPlanOrders(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope) {
  Statement s(
      "SELECT o.id, o.number, o.year, o.status, o.planned_delivery_on, COALESCE(v.name, '') AS "
      "vessel_name FROM work_orders AS o LEFT JOIN vessels AS v ON v.id = o.vessel_id AND "
      "v.marina_id = o.marina_id");
  s.Where("o.marina_id = ?", {scope.ID()});
  s.Where("o.status IN (?)", {PlanStatusList(kPlanOpenOrderStatuses)});
  s.Where("o.planned_delivery_on IS NOT NULL");
  s.Add(" ORDER BY o.planned_delivery_on, o.year, o.number");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return PlanOrder{r.Text(0), r.Int(1), r.Int(2), r.Text(3), r.DateAt(4), r.Text(5)};
  });
}

std::vector<DayHours> ApprovedHours(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    calendar::Date from, calendar::Date to) {
  Statement s(
      "SELECT employee_id, work_date, SUM(hours_milli) AS hours FROM timesheets WHERE marina_id "
      "= ? AND status = ? AND work_date >= ? AND work_date <= ? GROUP BY employee_id, work_date "
      "ORDER BY employee_id, work_date",
      {scope.ID(), "approved", from, to});
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return DayHours{r.Text(0), r.DateAt(1), internal::SumAt(r, 2)};
  });
}

std::map<std::string, std::string> AllocationLabels(const Context& ctx, Runner& runner,
                                                    const MarinaScope& scope,
                                                    const std::vector<std::string>& ids) {
  std::map<std::string, std::string> out;
  std::vector<std::string> sorted = PlanUniqSorted(ids);
  if (sorted.empty()) return out;
  runner.QueryEach(
      ctx,
      Statement("SELECT a.id, COALESCE(b.code, d.code, l.code, '') AS code FROM allocations AS a "
                "LEFT JOIN berths AS b ON a.resource_type = 'berth' AND b.id = a.resource_id "
                "LEFT JOIN dynamic_areas AS d ON a.resource_type = 'dynamic_area' AND d.id = "
                "a.resource_id LEFT JOIN land_resources AS l ON a.resource_type = "
                "'land_resource' AND l.id = a.resource_id WHERE a.marina_id = ? AND a.id IN (?)",
                {scope.ID(), internal::IDList(sorted)}),
      [&](const Row& r) { out[r.Text(0)] = r.Text(1); });
  return out;
}

std::map<std::string, std::string> QualificationCodes(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope) {
  std::map<std::string, std::string> out;
  runner.QueryEach(ctx,
                   Statement("SELECT id, code FROM yard_qualifications WHERE marina_id = ?",
                             {scope.ID()}),
                   [&](const Row& r) { out[r.Text(0)] = r.Text(1); });
  return out;
}

}  // namespace vorlo::store
