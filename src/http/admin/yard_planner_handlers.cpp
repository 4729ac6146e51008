// The yard planner operations of the admin API: the board, the yard load, batches of task
// assignments, the removal of one assignment and the automatic plan proposal. The yard
// planning service holds every rule; these handlers decode, convert and answer. A body or date
// that does not read is answered after the caller's access to the marina.
#include <nlohmann/json.hpp>

#include "domain/auth/errors.h"
#include "domain/yardplan/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/admin/yard_plan_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/server/request.h"

namespace vorlo::http::admin {
namespace {

namespace load = yardplan::load;

// Used for the result of a batch and for the planner board, so an assignment looks the same in
// both. The work order's id comes from the view, as the other fields come from the stored row.
api::Assignment ApiAssignment(const yardplan::AssignmentView& v) {
  const store::TaskAssignment& r = v.row;
  return api::Assignment{.employee_id = r.employee_id,
                         .forced_qualification = r.forced_qualification,
                         .hours_milli = r.hours_milli,
                         .id = r.id,
                         .overload = r.overload,
                         .task_id = r.task_id,
                         .version = r.version,
                         .work_date = r.work_date.String(),
                         .work_order_id = v.work_order_id};
}

// Turns the whole body into one BatchInput and makes a single service call, so the service sees
// all the changes together and not one by one.
void AssignmentsPut(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                    std::string_view marina_id) {
  api::AssignmentBatchInput body;
  if (!PlanDecode(h, w, ctx, req, marina_id, body)) return;
  // An absent flag counts as false: forcing a qualification or allowing an overload has to be
  // asked for in the request itself.
  yardplan::BatchInput in{.force_qualification = body.force_qualification.value_or(false),
                          .allow_overload = body.allow_overload.value_or(false)};
  // An empty day goes on as the zero date, which the service refuses as required; an
  // unreadable one drops its change and is named once per change.
  auth::ValidationError v;
  // The loop goes on after a bad day so that one answer names them all. With three changes and an
  // unreadable second day, in.changes ends with two entries and v with one issue.
  for (const api::AssignmentChange& c : body.changes) {
    std::optional<calendar::Date> day = ParseDate(v, "changes.work_date", c.work_date);
    if (!day) continue;
    // Hours stay in thousandths, so 7500 is seven and a half hours. The task's version travels
    // with each change, which lets the service compare it with the task as it is now.
    in.changes.push_back(yardplan::AssignmentChange{.task_id = c.task_id,
                                                    .employee_id = c.employee_id,
                                                    .date = *day,
                                                    .hours = c.hours_milli,
                                                    .task_version = c.task_version});
  }
  // One issue refuses the whole batch. Without this return the changes that did read would be
  // applied and the dropped ones lost without a word.
  if (std::optional<Error> err = v.Err()) return PlanBad(h, w, ctx, req, marina_id, *err);
  Answer(ctx, w, req, [&] {
    yardplan::BatchResult r = h.yard_plan->PutAssignments(ctx, Caller(ctx), marina_id, in);
    api::AssignmentBatchResult out;
    for (const yardplan::AssignmentView& a : r.assignments) {
      out.assignments.push_back(ApiAssignment(a));
    }
    // The tasks' versions are answered next to the assignments, so a client has the task_version
    // for its next batch without reading the planner again.
    for (const yardplan::TaskVersion& t : r.tasks) {
      out.tasks.push_back(api::AssignmentTaskVersion{.task_id = t.task_id, .version = t.version});
    }
    WriteRecord(w, 200, out);
  });
}

void AssignmentDelete(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id, std::string_view assignment_id,
                      const api::DeleteAssignmentParams& params) {
  // The version comes first: without it neither the service nor its access check is asked.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    // The empty 204 is written only after the call has returned; if the service throws, nothing
    // has been written yet and the error can still be the answer.
    h.yard_plan->DeleteAssignment(ctx, Caller(ctx), marina_id, assignment_id, *version);
    WriteEmpty(w, 204);
  });
}

void AtRiskList(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                std::string_view marina_id) {
  Answer(ctx, w, req, [&] {
    yardplan::AtRiskView v = h.yard_plan->GetAtRiskOrders(ctx, Caller(ctx), marina_id);
    // The day comes from the service's view, so a client measures lateness against the same day as
    // the service and not against its own clock.
    api::AtRiskOrderList out{.today = v.today.String()};
    for (const yardplan::AtRiskOrder& o : v.items) {
      // An order without a planned delivery has the zero date in the view, which OptIsoDate turns
      // into a missing field.
      api::AtRiskOrder item{.number = o.number,
                            .planned_delivery_on = OptIsoDate(o.delivery),
                            .work_order_id = o.work_order_id};
      if (!o.vessel_name.empty()) item.vessel_name = o.vessel_name;
      // Reasons add up instead of excluding one another, with lateness first. An order that is
      // late and has two risks is answered with three reasons: one "late", then two "capacity".
      if (o.late) item.reasons.push_back(api::AtRiskReason{.code = "late"});
      for (const load::Risk& r : o.risks) {
        // Only a capacity reason carries figures: the free hours next to the hours still to do,
        // both in thousandths. A "late" reason has its code alone.
        api::AtRiskReason reason{.code = "capacity",
                                 .free_milli = r.free.value(),
                                 .remaining_milli = r.remaining.value()};
        // A risk that is not tied to a qualification goes out without the field instead of with an
        // empty id.
        if (!r.qualification_id.empty()) reason.qualification_id = r.qualification_id;
        item.reasons.push_back(std::move(reason));
      }
      out.items.push_back(std::move(item));
    }
    WriteRecord(w, 200, out);
  });
}

// A day's or a period's figures: the load is left out where there is no capacity.
template <class R>
void putCell(R& out, const load::Cell& c) {
  // Sets just the three figures that planner days, load rows and load cells have in common. Actual
  // hours and the overload mark are not touched, so callers whose record has them must set them on
  // their own.
  out.capacity_milli = c.capacity.value();
  out.assigned_milli = c.assigned.value();
  out.load_bp = c.load_bp;
}

void PlannerGet(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                std::string_view marina_id, const api::GetPlannerParams& params) {
  // Both bounds are read in one call so that two bad dates come back as two issues in the same
  // answer. A bound that is absent or empty is no fault: PlanDate gives the zero date for it
  // below.
  auto dates = PlanDates(h, w, ctx, req, marina_id, {{"from", params.from}, {"to", params.to}});
  if (!dates) return;
  Answer(ctx, w, req, [&] {
    yardplan::PlannerView v =
        h.yard_plan->GetPlanner(ctx, Caller(ctx), marina_id, PlanDate(*dates, "from"),
                                PlanDate(*dates, "to"), params.department.value_or(""));
    // The range is taken from the view and not from the request, so a client that left out a bound
    // learns which days it is looking at.
    api::Planner out{.from = v.from.String(), .to = v.to.String(), .today = v.today.String()};
    for (const yardplan::PlannerRow& r : v.rows) {
      api::PlannerRow row{.code = r.employee.code,
                          .department = r.employee.department,
                          .display_name = r.employee.first_name + " " + r.employee.last_name,
                          .employee_id = r.employee.id,
                          .qualification_ids = r.qualification_ids};
      for (const yardplan::PlannerDay& d : r.days) {
        // The day is filled in two steps: the fields special to it here, then capacity, assigned
        // hours and load by putCell.
        api::PlannerDay day{.actual_milli = d.cell.actual.value(),
                            .date = d.date.String(),
                            .overload = d.cell.overload};
        putCell(day, d.cell);
        if (!d.absence.empty()) day.absence = d.absence;
        row.days.push_back(std::move(day));
      }
      out.rows.push_back(std::move(row));
    }
    // Assignments are a flat list beside the rows, not nested in the days. A client places them by
    // employee_id and work_date.
    for (const yardplan::AssignmentView& a : v.assignments) {
      out.assignments.push_back(ApiAssignment(a));
    }
    for (const yardplan::PlannerTask& t : v.tasks) {
      // Two sources are merged: the estimate, progress, title and version come from the task
      // itself, while the assigned and remaining hours and the order's number are the view's own.
      api::PlannerTask task{.assigned_milli = t.assigned.value(),
                            .depends_on = t.depends_on,
                            .estimated_hours_milli = t.task.estimated_hours_milli,
                            .planned_delivery_on = OptIsoDate(t.task.planned_delivery_on),
                            .progress_bp = t.task.progress_bp,
                            .remaining_milli = t.remaining.value(),
                            .task_id = t.task.id,
                            .title = t.task.title,
                            .version = t.task.version,
                            .work_order_id = t.task.work_order_id,
                            .work_order_number = t.number};
      // An empty qualification or vessel name means there is none, so the field is left out.
      if (!t.task.qualification_id.empty()) task.qualification_id = t.task.qualification_id;
      if (!t.task.vessel_name.empty()) task.vessel_name = t.task.vessel_name;
      out.tasks.push_back(std::move(task));
    }
    WriteRecord(w, 200, out);
  });
}

void YardLoadGet(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id, const api::GetYardLoadParams& params) {
  auto dates = PlanDates(h, w, ctx, req, marina_id, {{"from", params.from}, {"to", params.to}});
  if (!dates) return;
  Answer(ctx, w, req, [&] {
    // Grouping and period go to the service as text and come back as text in the view, where they
    // are turned into the API's enums again.
    yardplan::LoadView v = h.yard_plan->GetYardLoad(
        ctx, Caller(ctx), marina_id, EnumText(params.group_by), EnumText(params.period),
        PlanDate(*dates, "from"), PlanDate(*dates, "to"));
    // Range, grouping and period are those of the view, so the answer describes the load that was
    // really worked out, also when the request left some of them out.
    api::YardLoad out{.from = v.from.String(),
                      .group_by = api::YardLoadGroupBy(v.group_by),
                      .period = api::YardLoadPeriod(v.period),
                      .to = v.to.String()};
    for (const yardplan::LoadRow& r : v.rows) {
      api::YardLoadRow row{.key = r.key, .label = r.label};
      // The row's total is the service's own figure and is not summed from the cells here. A
      // change to the cells below does not alter it.
      putCell(row, r.total);
      for (const yardplan::LoadCell& c : r.cells) {
        // A cell is known by the first day of its period; its length follows from the period named
        // at the top of the answer.
        api::YardLoadCell cell{.actual_milli = c.cell.actual.value(),
                               .overload = c.cell.overload,
                               .period_start = c.period_start.String()};
        putCell(cell, c.cell);
        row.cells.push_back(std::move(cell));
      }
      out.rows.push_back(std::move(row));
    }
    WriteRecord(w, 200, out);
  });
}

void ProposalPost(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  std::string_view marina_id) {
  api::YardPlanProposalInput body;
  // The last argument lets an empty body through, so a proposal can be asked for without any
  // input. Then the start is the zero date and the horizon 0.
  if (!PlanDecode(h, w, ctx, req, marina_id, body, true)) return;
  auto dates = PlanDates(h, w, ctx, req, marina_id, {{"from", body.from}});
  if (!dates) return;
  // An omitted horizon and one sent as 0 cannot be told apart after this; both reach the service
  // as 0.
  yardplan::ProposalInput in{.from = PlanDate(*dates, "from"),
                             .horizon_days = body.horizon_days.value_or(0),
                             .work_order_ids = body.work_order_ids};
  Answer(ctx, w, req, [&] {
    yardplan::ProposalView v = h.yard_plan->ProposeYardPlan(ctx, Caller(ctx), marina_id, in);
    api::YardPlanProposal out{.from = v.from.String(), .to = v.to.String()};
    // The proposed changes use the same record that putAssignments takes, task version included,
    // so a client can send them back as a batch. This handler itself makes no call to store them.
    for (const yardplan::AssignmentChange& c : v.changes) {
      out.changes.push_back(api::AssignmentChange{.employee_id = c.employee_id,
                                                  .hours_milli = c.hours,
                                                  .task_id = c.task_id,
                                                  .task_version = c.task_version,
                                                  .work_date = c.date.String()});
    }
    // What did not fit is reported by task with the hours left over, so a plan that covers only
    // part of the work is still a 200 answer and not an error.
    for (const auto& u : v.unplaced) {
      out.unplaced.push_back(
          api::YardPlanUnplaced{.remaining_milli = u.remaining.value(), .task_id = u.task_id});
    }
    WriteRecord(w, 200, out);
  });
}

}  // namespace

// Adds the operations without looking at the handler. The functions above use yard_plan without a
// null check, so call this only for a handler that has the planning service.
void AddYardPlannerOperations(const Handler& handler, OperationTable& ops) {
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  (void)handler;
  // The lambdas capture nothing and pass on the handler they are called with. Operations without
  // query or header parameters leave the std::any unnamed; the others unpack it as their own
  // parameter type.
  ops["putAssignments"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    AssignmentsPut(h, ctx, w, req, p.Get("marinaId"));
  };
  ops["getAtRiskOrders"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    AtRiskList(h, ctx, w, req, p.Get("marinaId"));
  };
  ops["getPlanner"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    PlannerGet(h, ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::GetPlannerParams>(a));
  };
  ops["getYardLoad"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    YardLoadGet(h, ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::GetYardLoadParams>(a));
  };
  ops["proposeYardPlan"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    ProposalPost(h, ctx, w, req, p.Get("marinaId"));
  };
  ops["deleteAssignment"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    AssignmentDelete(h, ctx, w, req, p.Get("marinaId"), p.Get("assignmentId"),
                     api::ParamsOf<api::DeleteAssignmentParams>(a));
  };
}

}  // namespace vorlo::http::admin
