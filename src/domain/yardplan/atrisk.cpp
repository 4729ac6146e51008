// The forward look of the planner: the orders at risk of missing their delivery day and the
// automatic planner's proposal.
#include <algorithm>
#include <map>

#include "domain/workorder/machine.h"
#include "domain/yardplan/service.h"
#include "store/task_assignments.h"
#include "store/yard_planner.h"

namespace vorlo::yardplan {

// Far enough for any yard season; bounds the reads of one call.
constexpr int64_t kAtRiskHorizonDays = 366;
// The proposal's horizon when none is asked for.
constexpr int64_t kDefaultProposalDays = 14;

// Reads orders, tasks, staff and planned hours once for the whole marina, then judges each order
// in memory with load::AtRisk. The result keeps the order in which the orders were read.
AtRiskView Service::GetAtRiskOrders(const Context& ctx, const Principal& p,
                                    std::string_view marina_id) const {
  const store::MarinaScope scope = Read(ctx, p, marina_id);
  store::DB& r = *d_.db;
  AtRiskView out;
  out.today = Today(ctx, r, scope);
  const calendar::Date today = out.today;
  const std::vector<store::PlanOrder> orders = store::OpenPlanOrders(ctx, r, scope);
  if (orders.empty()) return out;

  // Starting from today keeps the range from running backwards when every delivery day has already
  // passed.
  calendar::Date end = today;
  for (const store::PlanOrder& o : orders) end = std::max(end, o.planned_delivery_on);
  // An order due in 400 days is judged on the first 366, so one distant date cannot stretch the
  // reads.
  if (today.DaysUntil(end) > kAtRiskHorizonDays) end = today.AddDays(kAtRiskHorizonDays);

  // Tasks are grouped first so that each order finds its own by lookup. They carry estimate and
  // progress, not a remaining figure.
  std::map<std::string, std::vector<load::RiskTask>> tasks;
  for (const store::PlanTask& t : store::OpenPlanTasks(ctx, r, scope, std::nullopt)) {
    tasks[t.work_order_id].push_back(load::RiskTask{.qualification_id = t.qualification_id,
                                                    .est_hours = qty::Milli(t.estimated_hours_milli),
                                                    .progress_bp = t.progress_bp});
  }
  // Staff and assignments are read for the same days, today to end. If the two ranges differed,
  // free hours would be worked out from capacity without the hours booked on it, or the reverse.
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

  // An order without open tasks is still judged, because it may be late. The shared empty list
  // lets the call below take a reference in both cases without copying the tasks.
  static const std::vector<load::RiskTask> kNone;
  for (const store::PlanOrder& o : orders) {
    const calendar::Date due = std::min(o.planned_delivery_on, end);
    auto it = tasks.find(o.id);
    load::AtRiskResult res = load::AtRisk(o.id, today, due, it == tasks.end() ? kNone : it->second,
                                          staff.employees, planned);
    // An order is listed when it is late or when a qualification runs short; either is enough. The
    // delivery day reported is the real one, not the day cut to the horizon.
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

// Works out changes but stores nothing; the caller sends them back as a batch. It still asks for
// the permission to manage the yard. Input errors are gathered and thrown together before the
// tasks are read.
ProposalView Service::ProposeYardPlan(const Context& ctx, const Principal& p,
                                      std::string_view marina_id, const ProposalInput& in) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  store::DB& r = *d_.db;
  const calendar::Date today = Today(ctx, r, scope);
  ProposalView out;
  out.from = in.from.IsZero() ? today.AddDays(1) : in.from;
  auth::ValidationError v;
  // Zero means "not given" and becomes 14 days. A negative value is kept, so the range check below
  // refuses it.
  int64_t horizon = in.horizon_days == 0 ? kDefaultProposalDays : in.horizon_days;
  if (horizon < 1 || horizon > autoplan::kMaxHorizonDays) v.Add("horizon_days", "invalid");
  if (out.from.Before(today)) v.Add("from", "in_the_past");
  if (in.work_order_ids) {
    for (const std::string& id : *in.work_order_ids) {
      // Stops at the first bad id, so the field is reported once however many are wrong.
      if (!store::ValidID(id)) {
        v.Add("work_order_ids", "invalid");
        break;
      }
    }
  }
  v.ThrowIfAny();
  // The first day counts, hence the minus one: 14 days from 16 June end on the 29th. This must
  // follow the check, which guarantees a horizon of at least one day.
  out.to = out.from.AddDays(horizon - 1);

  const std::vector<store::PlanTask> open = store::OpenPlanTasks(ctx, r, scope, in.work_order_ids);
  // Takes the start day but no end, so hours planned beyond the horizon are also deducted and not
  // proposed a second time.
  const std::map<std::string, int64_t> assigned = store::AssignedFrom(ctx, r, scope, out.from);
  std::vector<std::string> ids;
  ids.reserve(open.size());
  for (const store::PlanTask& t : open) ids.push_back(t.id);
  store::TaskDepMaps deps = store::TaskDeps(ctx, r, scope, ids);
  std::map<std::string, int64_t> versions;
  std::vector<autoplan::Task> tasks;
  for (const store::PlanTask& t : open) {
    // Remembered as read here and handed out with the changes. If a task moves on before the batch
    // is sent, its version no longer matches and the batch is refused.
    versions[t.id] = t.version;
    auto a = assigned.find(t.id);
    // An estimate of 20000 with no progress and 4000 already planned leaves 16000 to place.
    const int64_t hours =
        load::RemainingHours(qty::Milli(t.estimated_hours_milli), t.progress_bp).value() -
        (a == assigned.end() ? 0 : a->second);
    // Tasks planned in full or beyond are dropped; a negative remainder would make Propose throw.
    if (hours <= 0) continue;
    autoplan::Task task{.id = t.id,
                        .work_order_id = t.work_order_id,
                        .order_number = workorder::OrderNumber(t.order_year, t.order_number),
                        .planned_delivery = t.planned_delivery_on,
                        .seq = t.seq,
                        .qualification_id = t.qualification_id,
                        .remaining = qty::Milli(hours),
                        .depends_on = {}};
    // The list may name tasks dropped above. Their hours within the horizon still reach Propose
    // through the planned assignments and hold back the tasks that wait on them.
    if (auto d = deps.predecessors.find(t.id); d != deps.predecessors.end()) {
      task.depends_on = d->second;
    }
    tasks.push_back(std::move(task));
  }
  // Capacity and booked hours cover exactly the days that Propose will fill, from out.from to
  // out.to.
  const LoadedEmployees staff =
      loadEmployees(ctx, r, scope, store::ActiveEmployees(ctx, r, scope, ""), out.from, out.to);
  std::vector<load::Assignment> planned;
  for (const store::PlanAssignment& a :
       store::ListPlanAssignments(ctx, r, scope, out.from, out.to, std::nullopt, std::nullopt)) {
    planned.push_back(load::Assignment{.employee_id = a.employee_id,
                                       .task_id = a.task_id,
                                       .work_order_id = a.work_order_id,
                                       .date = a.work_date,
                                       .hours = qty::Milli(a.hours_milli)});
  }
  autoplan::Proposal plan = autoplan::Propose(out.from, horizon, tasks, staff.employees, planned);
  for (const autoplan::Change& c : plan.changes) {
    // Proposed changes come from tasks handed in above, so each finds a version recorded in the
    // loop.
    out.changes.push_back(AssignmentChange{.task_id = c.task_id,
                                           .employee_id = c.employee_id,
                                           .date = c.date,
                                           .hours = c.hours.value(),
                                           .task_version = versions[c.task_id]});
  }
  out.unplaced = std::move(plan.unplaced);
  return out;
}

}  // namespace vorlo::yardplan
