// Scheduling tasks against occupancy, releasing their nights, and the hourly job that opens the
// tasks of periodic plans.
#include <map>

#include <nlohmann/json.hpp>

#include "calendar/location.h"
#include "domain/audit/audit.h"
#include "domain/deadline/sync_document.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/maintenance/internal.h"
#include "domain/maintenance/service.h"
#include "domain/occupancy/errors.h"
#include "domain/occupancy/service.h"
#include "store/allocations.h"
#include "store/closures.h"
#include "store/deadlines.h"
#include "store/occupancy_rows.h"
#include "store/utility_meters.h"

namespace vorlo::maintenance {

using namespace internal;
using SchedJson = nlohmann::ordered_json;

namespace {

// Returns an empty string when the line has no contract in the result, so a conflict can still be
// reported without one.
std::string ContractOfLineID(const Context& ctx, store::Runner& r,
                             const store::MarinaScope& scope, const std::string& line_id) {
  auto found = store::ContractsOfLines(ctx, r, scope, {line_id});
  auto it = found.find(line_id);
  return it == found.end() ? "" : it->second.contract_id;
}

// The resources a scheduled task occupies.
std::vector<occupancy::engine::AllocSpec> OccupyTargets(const Context& ctx, store::Runner& r,
                                                        const store::MarinaScope& scope,
                                                        const store::MaintenanceTask& t,
                                                        const std::vector<std::string>& berths,
                                                        calendar::Date from, calendar::Date to) {
  std::vector<occupancy::engine::AllocSpec> out;
  auto spec = [&](std::string type, std::string id) {
    occupancy::engine::AllocSpec s;
    s.resource_type = std::move(type);
    s.resource_id = std::move(id);
    s.first = from;
    s.last = to;
    out.push_back(std::move(s));
  };
  // A berth or land resource occupies itself, and the list of berths is ignored.
  if (t.element_type == "berth" || t.element_type == "land_resource") {
    spec(t.element_type, t.element_id);
    return out;
  }
  // This comes before the type test, so an element of another type can be scheduled as long as no
  // berths are named; it then takes no nights.
  if (berths.empty()) return out;
  if (t.element_type != "structure") throw Error(kErrElementInvalid);
  std::vector<std::string> of = store::BerthsOfStructure(ctx, r, scope, t.element_id);
  std::set<std::string> seen;
  for (const std::string& b : berths) {
    // Only berths of the task's own structure may be occupied, so one foreign berth fails the
    // whole request.
    if (std::find(of.begin(), of.end(), b) == of.end()) throw Error(kErrElementInvalid);
    // A berth named twice would otherwise be allocated twice and conflict with itself.
    if (seen.insert(b).second) spec("berth", b);
  }
  return out;
}

// Lists who holds the wanted nights, one Conflict for each allocation and resource. `seen` starts
// afresh for every spec, so an allocation that owns nights on two wanted resources appears once
// for each.
std::vector<Conflict> ConflictsOf(const Context& ctx, store::Runner& r,
                                  const store::MarinaScope& scope,
                                  const std::vector<occupancy::engine::AllocSpec>& specs,
                                  calendar::Date from, calendar::Date to,
                                  const std::vector<std::string>& ignore) {
  std::vector<Conflict> out;
  for (const auto& s : specs) {
    store::OwnerQuery q;
    q.resource_type = s.resource_type;
    q.resource_id = s.resource_id;
    q.from = from;
    q.to = to;
    q.exclude = ignore;
    std::set<std::string> seen;
    for (const store::OccOwner& o : store::OccupancyOwners(ctx, r, scope, q)) {
      if (!seen.insert(o.allocation_id).second) continue;
      store::Allocation a = store::GetAllocation(ctx, r, scope, o.allocation_id);
      Conflict c;
      c.allocation_id = a.id;
      c.vessel_id = a.vessel_id;
      c.resource_type = s.resource_type;
      c.resource_id = s.resource_id;
      // The range is cut to the overlap: for wanted nights 5 to 20 and an allocation of 1 to 8,
      // the conflict reads 5 to 8.
      c.from = std::max(from, a.first_night);
      c.to = std::min(to, a.last_night);
      if (!a.contract_line_id.empty()) c.contract_id = ContractOfLineID(ctx, r, scope, a.contract_line_id);
      out.push_back(std::move(c));
    }
  }
  return out;
}

}  // namespace

// Moves the task to its new nights in one transaction: release the old ones, look for conflicts,
// allocate, save. Conflicts are collected in a variable outside the transaction, and once it has
// ended with kErrConflicts they are completed with vessels and alternatives and thrown as one
// error.
TaskView Service::Schedule(const Context& ctx, const Principal& p, std::string_view marina,
                           std::string_view id, int64_t version, const ScheduleInput& in) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina, auth::Permission::kMaintenanceManage);
  // Both nights count, so equal dates mean one night, and the longest range allowed is 366 nights.
  if (in.to.Before(in.from) || in.from.DaysUntil(in.to) + 1 > 366) {
    throw auth::MakeValidationError("to_night", "invalid");
  }
  std::vector<Conflict> conflicts;
  try {
    d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      // The list outlives the transaction body, so it is emptied here in case the body runs more
      // than once.
      conflicts.clear();
      store::MaintenanceTask t;
      try {
        t = store::LockMaintenanceTask(c, tx, scope, id);
      } catch (const Error& e) {
        throw VersionErr(e);
      }
      if (t.version != version) throw Error(kErrVersionMismatch);
      std::string_view next = Apply(t.status, "schedule");
      // Must be set before the test below, since taking the element out of service is one of the
      // three reasons to occupy nights. Leaving it out of the input keeps the stored flag.
      if (in.out_of_service) t.out_of_service = *in.out_of_service;
      bool requires_free = false;
      if (!t.plan_id.empty()) {
        requires_free = store::GetMaintenancePlan(c, tx, scope, t.plan_id).requires_free;
      }
      std::vector<occupancy::engine::AllocSpec> specs;
      if (requires_free || t.out_of_service || !in.occupy_berth_ids.empty()) {
        specs = OccupyTargets(c, tx, scope, t, in.occupy_berth_ids, in.from, in.to);
      }
      // Read before the release and kept as it was: these ids are excluded from the conflict
      // search and written back to the task later.
      std::vector<std::string> current = AllocationIDsOf(t);
      // Releasing from the earlier of the new start and today frees the old nights still ahead
      // even when the task moves later. With today the 10th and a new start on the 20th, nights
      // are released from the 10th; with a new start on the 8th, from the 8th.
      ReleaseFrom(c, tx, scope, t, std::min(in.from, Today(c, tx, scope)));
      std::vector<std::string> made;
      if (!specs.empty()) {
        // The occupancy service is needed only when there are nights to take; a task without them
        // can be scheduled without it.
        if (d_.occupancy == nullptr) throw Error("maintenance: occupancy not wired");
        // Searching first yields the conflicts of all resources at once, whereas AllocateTx stops
        // at the first resource it cannot take.
        conflicts = ConflictsOf(c, tx, scope, specs, in.from, in.to, current);
        if (!conflicts.empty()) throw Error(kErrConflicts);
        for (const auto& s : specs) {
          occupancy::NewAllocation na;
          na.kind = "maintenance";
          na.spec = s;
          na.user_id = p.user_id;
          try {
            made.push_back(d_.occupancy->AllocateTx(c, tx, scope, Now(), na).id);
          } catch (const Error& e) {
            // The nights can still be refused after the search found them free. The error is
            // turned into the same Conflict list, though without vessel or contract; the vessel is
            // filled in after the transaction.
            auto ce = errors::As<occupancy::ConflictError>(e);
            if (!ce) throw;
            for (const std::string& aid : ce->allocation_ids) {
              Conflict k;
              k.allocation_id = aid;
              k.resource_type = ce->resource_type;
              k.resource_id = ce->resource_id;
              k.from = ce->from;
              k.to = ce->to;
              conflicts.push_back(std::move(k));
            }
            throw Error(kErrConflicts);
          }
        }
      }
      t.status = next;
      t.scheduled_from = in.from;
      t.scheduled_to = in.to;
      SchedJson ids = SchedJson::array();
      // Earlier ids stay in the list, followed by the new ones, so the next Schedule call still
      // recognises all of them as the task's own.
      for (const auto& a : current) ids.push_back(a);
      for (const auto& a : made) ids.push_back(a);
      t.allocation_ids = store::JSON(ids.dump());
      SchedJson diff{{"from", in.from.String()},
                     {"to", in.to.String()},
                     {"allocations", made.size()},
                     {"out_of_service", t.out_of_service}};
      // Saved last, with the version the caller sent, so status, dates and allocation ids change
      // together with the nights.
      SaveTask(c, tx, scope, p.Actor(), t, version, "maintenance_task.schedule", diff.dump());
    });
  } catch (const Error& e) {
    // Only conflicts get the extra work below; other errors leave unchanged.
    if (!errors::Is(e, kErrConflicts)) throw;
    for (Conflict& k : conflicts) {
      if (k.vessel_id.empty()) {
        try {
          k.vessel_id = store::GetAllocation(ctx, *d_.db, scope, k.allocation_id).vessel_id;
        } catch (const Error&) {
          // A failed lookup must not hide the conflict itself, so it is reported without a vessel
          // and therefore without alternatives.
          k.vessel_id.clear();
        }
      }
      if (!k.vessel_id.empty() && d_.occupancy != nullptr) {
        auto alts = d_.occupancy->Alternatives(ctx, p, scope.ID(), k.vessel_id, k.from, k.to);
        // At most three alternatives are offered for each conflict.
        if (alts.size() > 3) alts.resize(3);
        k.alternatives = std::move(alts);
      }
    }
    throw MakeConflictsError(std::move(conflicts));
  }
  return View(ctx, scope, id);
}

// Gives back the nights after `last_night`, or from today on if none is given, and shortens the
// scheduled range to match. The status is left as it is.
TaskView Service::Release(const Context& ctx, const Principal& p, std::string_view marina,
                          std::string_view id, int64_t version,
                          std::optional<calendar::Date> last_night) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina, auth::Permission::kMaintenanceManage);
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MaintenanceTask t;
    try {
      t = store::LockMaintenanceTask(c, tx, scope, id);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    if (t.version != version) throw Error(kErrVersionMismatch);
    if (t.status == "open" || t.status == "cancelled") throw Error(kErrInvalidTransition);
    // `last_night` is still kept: with the 10th, release starts on the 11th. Without it, tonight
    // is already released.
    calendar::Date from = last_night ? last_night->AddDays(1) : Today(c, tx, scope);
    ReleaseFrom(c, tx, scope, t, from);
    // A range that ended before the release day is left alone. Otherwise it now ends the night
    // before: 5 to 20 released from the 11th becomes 5 to 10.
    if (!t.scheduled_to.IsZero() && !t.scheduled_to.Before(from)) {
      t.scheduled_to = from.AddDays(-1);
      // Releasing from before the start would put the end ahead of the beginning. For a range of 5
      // to 20 released from the 3rd, the end would be the 2nd, so it is set to the 5th.
      if (!t.scheduled_from.IsZero() && t.scheduled_to.Before(t.scheduled_from)) {
        t.scheduled_to = t.scheduled_from;
      }
    }
    SchedJson diff{{"from", from.String()}};
    SaveTask(c, tx, scope, p.Actor(), t, version, "maintenance_task.release", diff.dump());
  });
  return View(ctx, scope, id);
}

// ---- The due-task job ----

void Service::RunSchedule(const Context& ctx) const {
  // Remembers the first failure while the remaining marinas still run, then throws it at the end
  // so that the job is seen to have failed.
  std::optional<Error> first;
  for (const std::string& id : store::ActiveMarinaIDs(ctx, *d_.db)) {
    store::MarinaScope scope;
    try {
      scope = store::SystemMarinaScope(ctx, *d_.db, id);
    } catch (const Error&) {
      // A marina whose scope cannot be loaded is passed over and does not count as a failure.
      continue;
    }
    try {
      ScheduleMarina(ctx, scope);
    } catch (const Error& e) {
      if (!first) first = e;
    }
  }
  if (first) throw *first;
}

// Runs each active plan in a transaction of its own, so a failing plan does not undo the tasks
// opened for others. The total is returned only if no plan failed; otherwise the first error is
// thrown after the last plan.
int64_t Service::ScheduleMarina(const Context& ctx, const store::MarinaScope& scope) const {
  auto zone = store::MarinaLocation(ctx, *d_.db, scope);
  // The day is taken in the marina's own time zone and used for all its plans, so one run cannot
  // straddle midnight.
  calendar::Date today = calendar::In(Now(), zone.get());
  int64_t total = 0;
  std::optional<Error> first;
  for (const store::MaintenancePlan& plan : store::ActiveMaintenancePlans(ctx, *d_.db, scope)) {
    try {
      total += d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
        int64_t opened = 0;
        auto targets = store::MaintenancePlanTargets(c, tx, scope, {plan.id});
        std::map<std::string, std::vector<std::string>> by_type;
        for (const auto& t : targets) by_type[t.element_type].push_back(t.element_id);
        auto infos = store::ElementInfos(c, tx, scope, by_type);
        for (const auto& t : targets) {
          auto it = infos.find(t.element_type + ":" + t.element_id);
          // An element the store no longer resolves is skipped, and the plan's other targets go
          // on.
          if (it == infos.end()) continue;
          opened += ScheduleTarget(c, tx, scope, plan, t, it->second, today, zone.get());
        }
        return opened;
      });
    } catch (const Error& e) {
      // One broken plan must not starve the plans after it: log it and go on.
      d_.log.Error("maintenance: plan schedule failed",
                   {{"marina_id", scope.ID()}, {"plan_id", plan.id}, {"error", e.what()}});
      if (!first) first = e;
    }
  }
  if (first) throw *first;
  return total;
}

namespace {

// Two readings of the plan's meter, in thousandths as the store keeps them: at the last completed
// work and now. They mean something only when `available` is true.
struct CyclesState {
  int64_t at_done = 0;
  int64_t now = 0;
  bool available = false;
};

CyclesState CyclesStateOf(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                          const store::MaintenancePlan& plan,
                          const std::optional<store::MaintenanceTask>& last) {
  CyclesState s;
  store::MeterValue current = store::MeterValueAt(ctx, r, scope, plan.period_meter_id, Time{});
  if (!current.found) return s;
  // Counting starts at the last completed task, or at the plan's creation if none has been done.
  Time ref = last && last->done_at != Time{} ? last->done_at : plan.created_at;
  store::MeterValue at = store::MeterValueAt(ctx, r, scope, plan.period_meter_id, ref);
  if (!at.found) {
    bool found = false;
    // With no value at the reference time, the first reading returned becomes the baseline, hence
    // the break after one pass. A meter with no readings at all leaves the state unavailable.
    for (const auto& reading : store::MeterReadingsOf(ctx, r, scope, plan.period_meter_id)) {
      at.value_milli = reading.value_milli;
      found = true;
      break;
    }
    if (!found) return s;
  }
  s.at_done = at.value_milli;
  s.now = current.value_milli;
  s.available = true;
  return s;
}

}  // namespace

// Opens at most one task for the target and returns 1 if it did, 0 if nothing is due or a task
// already stands. It works out the due day from the last completed task, steps over cancelled
// days, and inserts once the lead time is reached.
int Service::ScheduleTarget(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                            const store::MaintenancePlan& plan,
                            const store::MaintenancePlanTarget& target,
                            const store::ElementInfo& info, calendar::Date today,
                            const calendar::Location* zone) const {
  // A live task blocks the next one, so a target that is behind does not pile up tasks.
  if (store::LiveTaskOfTarget(ctx, r, scope, plan.id, target.element_type, target.element_id)) {
    return 0;
  }
  std::optional<store::MaintenanceTask> last;
  try {
    last = store::LastDoneTaskOfTarget(ctx, r, scope, plan.id, target.element_type,
                                       target.element_id);
  } catch (const Error& e) {
    // Having no completed task is normal for a new target and leaves `last` empty.
    if (!errors::Is(e, store::kErrNotFound)) throw;
  }
  std::optional<calendar::Date> last_day;
  // done_at is a point in time, while periods count in days, so it is converted in the marina's
  // zone; near midnight another zone could give the neighbouring day.
  if (last && last->done_at != Time{}) last_day = calendar::In(last->done_at, zone);
  due::Periodicity per;
  per.kind = plan.period_kind;
  per.every = plan.period_every.value_or(0);
  per.month_day = plan.period_month_day;
  if (!plan.period_starts_on.IsZero()) per.starts_on = plan.period_starts_on;
  CyclesState cycles;
  if (per.kind == "cycles") {
    cycles = CyclesStateOf(ctx, r, scope, plan, last);
    // Without meter values no due point can be worked out, so the target waits for a later run.
    if (!cycles.available) return 0;
  } else if (!per.starts_on) {
    // Plans stored without a start day count from the day they were created.
    per.starts_on = calendar::In(plan.created_at, zone);
  }
  due::DueDay due = due::Next(per, last_day, cycles.at_done, cycles.now, today);
  if (!due.ok) return 0;
  if (per.kind != "cycles") {
    // A cancelled task holds its due day for good: count the next period from that day, so
    // that a cancellation skips one period instead of stopping the plan's target.
    for (int guard = 0; guard < 1000; ++guard) {
      store::MaintenanceTask holder;
      try {
        holder = store::TaskOfTargetDueOn(ctx, r, scope, plan.id, target.element_type,
                                          target.element_id, due.day);
      } catch (const Error& e) {
        if (!errors::Is(e, store::kErrNotFound)) throw;
        break;
      }
      // A task in another state, such as a completed one, already covers this due day, so no
      // second task is opened for it.
      if (holder.status != "cancelled") return 0;
      due = due::Next(per, due.day, 0, 0, today);
      if (!due.ok) return 0;
    }
  }
  // With a due day of 30 June and lead_days of 10, the task opens from 20 June on; on 19 June this
  // returns 0.
  if (today.Before(due.day.AddDays(-plan.lead_days))) return 0;
  store::MaintenanceTask t;
  t.id = store::NewID();
  t.element_type = target.element_type;
  t.element_id = target.element_id;
  t.plan_id = plan.id;
  t.intervention = plan.intervention;
  t.source = "plan";
  t.title = plan.name;
  t.priority = "normal";
  t.status = "open";
  t.due_on = due.day;
  // The map is recorded only if it still exists in this marina, so the task does not refer to a
  // missing one.
  if (!info.map_id.empty() && store::ClosureScopeExists(ctx, r, scope, "map", info.map_id, "")) {
    t.map_id = info.map_id;
  }
  t.checklist = plan.checklist;
  t.assignee_user_id = plan.assignee_user_id;
  t.supplier_ref = plan.supplier_name;
  t.created_at = t.updated_at = Now();
  // When a matching task already exists nothing is inserted, and returning here keeps the
  // deadline, audit entry and event from being written a second time.
  if (!store::InsertMaintenanceTaskIfAbsent(ctx, r, scope, t)) return 0;
  deadline::SyncMaintenanceTask(ctx, r, scope, t, Now());
  SchedJson diff{{"plan_id", plan.id},
                 {"element_type", t.element_type},
                 {"due_on", t.due_on.String()}};
  Audit(ctx, r, scope, audit::SystemActor(), "maintenance_task.due", "maintenance_task", t.id,
        diff.dump());
  // The outbox is optional. The event is written through the same runner as the task, so it
  // belongs to the same transaction.
  if (d_.outbox != nullptr) {
    event::MaintenanceDueData data;
    data.task_id = t.id;
    data.plan_id = plan.id;
    data.element_type = t.element_type;
    data.element_id = t.element_id;
    data.due_on = t.due_on.String();
    d_.outbox->Write(ctx, r, scope, "maintenance.due", data);
  }
  Changed(ctx, r, scope, "task", t.id, t.element_type, t.element_id, "open");
  return 1;
}

}  // namespace vorlo::maintenance
