// The orders at risk of missing their delivery day.
#include <algorithm>
#include <map>

#include "domain/workorder/machine.h"
#include "domain/yardplan/service.h"
#include "store/yard_planner.h"

namespace vorlo::yardplan {

// Far enough for any yard season; bounds the reads of one call.
constexpr int64_t kAtRiskHorizonDays = 366;

AtRiskView Service::GetAtRiskOrders(const Context& ctx, const Principal& p,
                                    std::string_view marina_id) const {
  const store::MarinaScope scope = Read(ctx, p, marina_id);
  store::DB& r = *d_.db;
  AtRiskView out;
  out.today = Today(ctx, r, scope);
  const calendar::Date today = out.today;
  const std::vector<store::PlanOrder> orders = store::OpenPlanOrders(ctx, r, scope);
  if (orders.empty()) return out;

  calendar::Date end = today;
  for (const store::PlanOrder& o : orders) end = std::max(end, o.planned_delivery_on);
  if (today.DaysUntil(end) > kAtRiskHorizonDays) end = today.AddDays(kAtRiskHorizonDays);

  std::map<std::string, std::vector<load::RiskTask>> tasks;
  for (const store::PlanTask& t : store::OpenPlanTasks(ctx, r, scope, std::nullopt)) {
    tasks[t.work_order_id].push_back(load::RiskTask{.qualification_id = t.qualification_id,
                                                    .est_hours = qty::Milli(t.estimated_hours_milli),
                                                    .progress_bp = t.progress_bp});
  }
  const LoadedEmployees staff =
      loadEmployees(ctx, r, scope, store::ActiveEmployees(ctx, r, scope, ""), today, end);
  std::vector<load::Assignment> planned;
  for (const store::PlanAssignment& a :
       store::ListPlanAssignments(ctx, r, scope, today, end, std::nullopt, std::nullopt)) {
    planned.push_back(load::Assignment{.employee_id = a.employee_id,
                                       .task_id = a.task_id,
                                       .work_order_id = a.work_order_id,
                                       .date = a.work_date,
                                       .hours = qty::Milli(a.hours_milli)});
  }

  static const std::vector<load::RiskTask> kNone;
  for (const store::PlanOrder& o : orders) {
    const calendar::Date due = std::min(o.planned_delivery_on, end);
    auto it = tasks.find(o.id);
    load::AtRiskResult res = load::AtRisk(o.id, today, due, it == tasks.end() ? kNone : it->second,
                                          staff.employees, planned);
    if (!res.late && res.risks.empty()) continue;
    out.items.push_back(AtRiskOrder{.work_order_id = o.id,
                                    .number = workorder::OrderNumber(o.year, o.number),
                                    .vessel_name = o.vessel_name,
                                    .delivery = o.planned_delivery_on,
                                    .late = res.late,
                                    .risks = std::move(res.risks)});
  }
  return out;
}

}  // namespace vorlo::yardplan
