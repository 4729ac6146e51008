// The yard planner step: the yard's four employees with their departments, hourly costs,
// qualifications and links to the demo's yard users, a part-time week, a vacation the week
// after next, and the operators of the travel lift and the crane. The yard assignments step:
// the automatic planner's proposals for the open orders confirmed as they come, the planned
// hours of the last four days logged and approved, and part of today's logged for approval.
#include <fmt/format.h>

#include <map>
#include <set>

#include "app/app.h"
#include "app/components.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "demo/seed.h"
#include "demo/seed_lists.h"
#include "demo/seed_yard.h"
#include "domain/lifting/service.h"
#include "domain/workorder/service.h"
#include "domain/yardplan/service.h"
#include "domain/yardquote/service.h"
#include "store/db/db.h"
#include "store/employees.h"
#include "store/task_assignments.h"
#include "store/users.h"
#include "store/work_orders.h"
#include "store/work_tasks.h"

namespace vorlo::demo {
namespace {

// One row of the fixed staff table. An empty user_role leaves the employee without a linked user,
// lift_operator adds each qualification flagged for lift operators to the codes listed, and
// part_time supplies an explicit calendar.
struct EmployeeRow {
  std::string_view code, first, last, department, user_role;
  int64_t cost_cents;
  std::initializer_list<std::string_view> qualifications;
  bool lift_operator, part_time;
};

// Resolves a demo role to its user id through the role's mailbox. An empty role and a failed
// lookup both give "", so a user that cannot be read does not stop the staff from being seeded.
std::string DemoUserID(const Context& ctx, app::App& a, std::string_view role) {
  if (role.empty()) return "";
  try {
    return store::UserByEmail(ctx, a.db(), DemoMailbox(role)).id;
  } catch (const Error&) {
    return "";
  }
}

}  // namespace

// Searches the employee list page by page, 200 at a time, until the code matches or the cursor
// comes back empty. An Error ends the search and gives "", the same result as an unknown code.
std::string mustEmployeeID(const Context& ctx, app::App& a, const auth::Principal& p,
                           std::string_view marina_id, std::string_view code) {
  try {
    std::string cursor;
    do {
      yardplan::EmployeePage page =
          a.components().yard_plan->ListEmployees(ctx, p, marina_id, cursor, 200, {});
      for (const yardplan::EmployeeView& e : page.items) {
        if (e.row.code == code) return e.row.id;
      }
      cursor = page.next_cursor;
    } while (!cursor.empty());
  } catch (const Error&) {
  }
  return "";
}

void seedYardPlanner(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r) {
  app::Components& c = a.components();
  if (!c.yard_plan || !c.yard_quotes) return;
  const std::string& m = r.marina_id;
  // One existing employee is enough to skip the entire step, so a repeated seed adds no second
  // staff, absence or set of operators.
  if (!store::ListEmployees(ctx, a.db(), seedDoneScope(r), {}, "", 1).items.empty()) return;
  store::MarinaScope scope = store::ResolveMarinaScope(ctx, a.db(), m);

  // The table names qualifications by code while the service takes ids, so the marina's list
  // becomes a code-to-id map. The ids flagged for lift operators are also kept apart, whatever
  // their codes.
  std::map<std::string, std::string> qualifications;
  std::vector<std::string> lift_operators;
  for (const store::YardQualification& q : c.yard_quotes->ListQualifications(ctx, p, m, {})) {
    qualifications[q.code] = q.id;
    if (q.lift_operator) lift_operators.push_back(q.id);
  }

  static const EmployeeRow kEmployees[] = {
      {"Y01", "Gianni", "Porcu", "Piazzale", "yard", 2200, {"hand"}, true, false},
      {"Y02", "Mario", "Esposito", "Verniciatura", "", 2600, {"painter", "hand"}, false, false},
      {"Y03", "Franco", "Deiana", "Verniciatura", "", 2600, {"painter"}, false, true},
      {"Y04", "Sergio", "Mele", "Piazzale", "yard_mgr", 3000, {"hand"}, true, false},
  };
  std::map<std::string, std::string> made;
  for (const EmployeeRow& row : kEmployees) {
    yardplan::EmployeeInput in;
    in.code = std::string(row.code);
    in.first_name = std::string(row.first);
    in.last_name = std::string(row.last);
    in.user_id = DemoUserID(ctx, a, row.user_role);
    in.department = std::string(row.department);
    in.hourly_cost_cents = row.cost_cents;
    for (std::string_view code : row.qualifications) {
      // A code the marina does not have is left out, and the employee is still created with the
      // rest.
      std::string id = seedIDOf(qualifications, code);
      if (!id.empty()) in.qualification_ids.push_back(id);
    }
    if (row.lift_operator) {
      in.qualification_ids.insert(in.qualification_ids.end(), lift_operators.begin(),
                                  lift_operators.end());
    }
    // Only Y03 takes this branch; its calendar has entries for days 1 to 6 and none for 7.
    if (row.part_time) {
      in.calendar = std::vector<yardplan::CalendarDay>{{1, 360}, {2, 360}, {3, 360},
                                                       {4, 360}, {5, 360}, {6, 240}};
    }
    // Ids are kept by code because the operator list at the end picks Y01 and Y04 from this map.
    made[in.code] = seedWrapped(fmt::format("employee {}", row.code), [&] {
      return c.yard_plan->CreateEmployee(ctx, p, m, in).row.id;
    });
  }

  // Dates follow the application's clock and the planner's location, not the host's, so a shifted
  // clock moves the seeded days with it.
  const calendar::Date today =
      calendar::In(a.clock().Now(), seedPlannerLocation(ctx, a, scope).get());
  // With today on the 10th, the vacation runs from the 17th to the 21st.
  seedWrapped("absence", [&] {
    return c.yard_plan->CreateAbsence(
        ctx, p, m, mustEmployeeID(ctx, a, p, m, "Y03"),
        yardplan::AbsenceInput{
            .from = today.AddDays(7), .to = today.AddDays(11), .kind = "vacation", .note = "Ferie"});
  });

  if (!c.lifting) return;
  lifting::DayView day = c.lifting->ListDay(ctx, p, m, {.date = today.AddDays(1)});
  // Without a lift operator qualification in the marina, Y01 and Y04 were given none above, so
  // they are not set as operators.
  if (lift_operators.empty()) return;
  const std::vector<std::string> operators = {made["Y01"], made["Y04"]};
  for (std::string_view kind : {"travel_lift", "crane"}) {
    for (const lifting::DayEquipment& e : day.equipment) {
      // The break below stops at the first match: of two cranes, only the one listed first gets
      // operators.
      if (e.row.kind != kind) continue;
      seedWrapped("operators",
                  [&] { return c.lifting->PutOperators(ctx, p, m, e.row.id, operators); });
      break;
    }
  }
}

// Hours to log for one planned assignment, in thousandths of an hour, rounded down to a quarter
// hour. An earlier day logs the plan in full; today logs half, and only while fewer than three of
// today's assignments have been seen. A plan of 3300 gives 3250 for a past day and 1650, hence
// 1500, for today; 400 today halves to 200 and gives 0.
int64_t seedPlannedEntryHours(int64_t planned, bool today, int64_t today_seen) {
  int64_t hours = planned;
  if (today) {
    if (today_seen >= 3) return 0;
    hours /= 2;
  }
  return hours <= 0 ? 0 : hours / 250 * 250;
}

// Asks the planner of `on` for a proposal and stores all its changes as one batch. `on` is a
// parameter so that the same step can run under a past clock; its yard_plan must be set, as it is
// dereferenced unchecked.
void seedPlanConfirm(const Context& ctx, app::App& on, const auth::Principal& p,
                     std::string_view m, calendar::Date from, int64_t horizon,
                     const std::vector<std::string>& orders) {
  yardplan::Service& plan = *on.components().yard_plan;
  yardplan::ProposalView proposal = plan.ProposeYardPlan(
      ctx, p, m,
      yardplan::ProposalInput{.from = from, .horizon_days = horizon, .work_order_ids = orders});
  if (proposal.changes.empty()) return;
  seedWrapped("assignments", [&] {
    return plan.PutAssignments(ctx, p, m, yardplan::BatchInput{.changes = proposal.changes});
  });
}

// Works in two passes over the same assignments: the first logs entries and sums the hours per
// task, the second turns those sums into progress. The sums must be complete before progress is
// computed, since one task can have several assignments. Needs work_orders to be set.
void seedPlannedHours(const Context& ctx, app::App& a, const auth::Principal& p,
                      const store::MarinaScope& scope, calendar::Date first,
                      calendar::Date last) {
  workorder::Service& wo = *a.components().work_orders;
  const std::string m = scope.ID();
  const calendar::Date today =
      calendar::In(a.clock().Now(), seedPlannerLocation(ctx, a, scope).get());
  std::vector<store::PlanAssignment> planned =
      store::ListPlanAssignments(ctx, a.db(), scope, first, last, std::nullopt, std::nullopt);
  std::map<std::string, int64_t> logged;
  std::vector<workorder::EntryVersion> to_approve;
  int64_t today_seen = 0;
  for (const store::PlanAssignment& asg : planned) {
    const bool is_today = asg.work_date == today;
    const int64_t hours = seedPlannedEntryHours(asg.hours_milli, is_today, today_seen);
    // Counted after the hours are computed, so today's first three assignments see 0, 1 and 2. One
    // whose hours round to 0 still uses up a place.
    if (is_today && today_seen < 3) ++today_seen;
    if (hours <= 0) continue;
    workorder::EntryView e = seedWrapped("seed planned entry", [&] {
      return wo.CreateEntry(ctx, p, m,
                            workorder::EntryInput{.client_ref = "seed-asg-" + asg.id,
                                                  .employee_id = asg.employee_id,
                                                  .task_id = asg.task_id,
                                                  .work_date = asg.work_date,
                                                  .hours = hours});
    });
    logged[asg.task_id] += hours;
    // Today's entries stay out of the approval batch and so remain waiting for approval. The
    // version goes along with the id of each entry to approve.
    if (asg.work_date < today) to_approve.push_back({e.row.id, e.row.version});
  }
  if (!to_approve.empty()) {
    seedWrapped("seed approve", [&] { return wo.Approve(ctx, p, m, to_approve); });
  }
  std::set<std::string> done;
  for (const store::PlanAssignment& asg : planned) {
    auto total = logged.find(asg.task_id);
    // Tasks without logged hours are passed over, and the insert lets each remaining task through
    // once, at its first assignment.
    if (total == logged.end() || !done.insert(asg.task_id).second) continue;
    store::WorkTask t;
    try {
      t = store::GetWorkTask(ctx, a.db(), scope, asg.task_id);
    } catch (const Error&) {
      continue;
    }
    // An estimate of zero would make the division below fail.
    if (t.estimated_hours_milli == 0) continue;
    // Progress in basis points: 3000 logged of 8000 estimated gives 3750. The cap of 9500 keeps
    // logged hours alone from showing a task as complete, even when they exceed the estimate.
    const int64_t bp = std::min<int64_t>(total->second * 10000 / t.estimated_hours_milli, 9500);
    // Each call knows only the hours it logged itself: a task the past call took further keeps
    // its progress.
    if (bp < t.progress_bp) continue;
    seedWrapped("seed progress", [&] {
      return wo.UpdateProgress(
          ctx, p, m, t.id,
          workorder::ProgressInput{.client_ref = "seed-pp-" + t.id, .progress_bp = bp});
    });
  }
}

// Builds the past before the present: running orders are planned from four days back and their
// hours logged, then the open orders are planned from today. Existing task assignments make it
// return at once, so a second run does not add to the first.
void seedYardPlannerAssignments(const Context& ctx, app::App& a, const auth::Principal& p,
                                SeedResult& r) {
  app::Components& c = a.components();
  if (!c.yard_plan || !c.work_orders) return;
  const std::string& m = r.marina_id;
  if (store::CountTaskAssignments(ctx, a.db(), seedDoneScope(r)) > 0) return;
  store::MarinaScope scope = store::ResolveMarinaScope(ctx, a.db(), m);
  std::shared_ptr<const calendar::Location> loc = seedPlannerLocation(ctx, a, scope);
  const calendar::Date today = calendar::In(a.clock().Now(), loc.get());

  std::vector<std::string> running =
      store::WorkOrderIDsByStatus(ctx, a.db(), scope, {"in_progress"});
  if (!running.empty()) {
    // Released when this block ends; it shares the application's database and closes nothing.
    ClockApp past =
        seedClockApp(ctx, a, today.AddDays(-4).Time(loc.get()) + std::chrono::hours(7));
    seedPlanConfirm(ctx, *past.app, p, m, today.AddDays(-4), 5, running);
  }
  // Logged through the real-time application, for which these days are past, so the entries are
  // approved as well. The range stops at yesterday because the last call below handles today.
  if (!running.empty()) seedPlannedHours(ctx, a, p, scope, today.AddDays(-4), today.AddDays(-1));

  // Queried anew with planned orders added; the running ones are included again, so their
  // remaining work is planned too.
  std::vector<std::string> open =
      store::WorkOrderIDsByStatus(ctx, a.db(), scope, {"planned", "in_progress"});
  if (open.empty()) return;
  seedPlanConfirm(ctx, a, p, m, today, 21, open);
  // Reads today's assignments from the store, so it also covers those confirmed by the earlier
  // proposal.
  seedPlannedHours(ctx, a, p, scope, today, today);
}

}  // namespace vorlo::demo
