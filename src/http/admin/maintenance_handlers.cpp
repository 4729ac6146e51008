// The maintenance operations of the admin API: plans, tasks and their states, field reports,
// task files with their signed links, the worklist and the map lens. The maintenance service
// holds every rule; these handlers decode, convert and answer.
#include <set>

#include "base/error.h"
#include "domain/document/errors.h"
#include "domain/maintenance/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/server/request.h"
#include "http/view/maintenance.h"

namespace vorlo::http::admin {
namespace {

// The version in the ETag is what updateMaintenancePlan asks for in If-Match, so reading, creating
// and updating a plan all hand it out.
void WritePlanView(ResponseWriter& w, int status, const maintenance::PlanView& v) {
  WriteVersioned(w, status, v.row.version, view::MaintenancePlan(v));
}

// The operations that answer with one task end here, field reports included. A client can
// therefore go from one state to the next with the ETag of the last answer, without reading the
// task again.
void WriteTaskView(ResponseWriter& w, int status, const maintenance::TaskView& v) {
  WriteVersioned(w, status, v.row.version, view::MaintenanceTask(v));
}

// The API periodicity as the service's, with the meter beside it; false for a start day that
// is not a date.
bool MntPeriodicity(const api::MaintenancePeriodicity& in, maintenance::due::Periodicity& out,
                    std::string& meter_id) {
  // The outputs are filled before the date is parsed, so after a false result they are partly set.
  // Both callers return at once in that case and do not use them.
  out.kind = in.kind;
  out.every = in.every.value_or(0);
  out.month_day = in.month_day.value_or("");
  meter_id = in.meter_id.value_or("");
  CtrDates dates;
  // A missing start day is no error: starts_on stays without a value and the result is true. Only
  // a text that is not a date gives false.
  out.starts_on = dates.Parse(in.starts_on.value_or(""), "starts_on");
  return dates.ok;
}

// Order and duplicates are kept as sent; nothing is judged here.
std::vector<maintenance::Element> MntElements(const std::vector<api::MaintenanceElementRef>& in) {
  std::vector<maintenance::Element> out;
  for (const auto& e : in) out.push_back({e.element_type, e.element_id});
  return out;
}

// Copies key and label in the order sent. TaskComplete later sends its results with a key too.
std::vector<maintenance::ChecklistEntry> MntChecklist(const std::vector<api::ChecklistEntry>& in) {
  std::vector<maintenance::ChecklistEntry> out;
  for (const auto& e : in) out.push_back({e.key, e.label});
  return out;
}

// ---- Plans ----

void PlanList(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
              std::string_view marina_id, const api::ListMaintenancePlansParams& params) {
  // The active filter goes through without a default, unlike the cursor and the limit, so this
  // handler does not choose between active and inactive plans for the client.
  Answer(ctx, w, req, [&] {
    auto [items, next] = h.maintenance->ListPlans(ctx, Caller(ctx), marina_id, params.active,
                                                  EnumText(params.element_type),
                                                  params.cursor.value_or(""),
                                                  params.limit.value_or(0));
    api::MaintenancePlanPage page;
    for (const auto& v : items) page.items.push_back(view::MaintenancePlan(v));
    // Left unset on the last page, so the absence of next_cursor ends the listing.
    if (!next.empty()) page.next_cursor = next;
    WriteRecord(w, 200, page);
  });
}

void PlanCreate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                std::string_view marina_id) {
  // A body that does not decode ends the request here. From then on the start day is the one thing
  // that can still fail before the service is called.
  api::MaintenancePlanInput body;
  if (!MntDecode(h, w, ctx, req, marina_id, body)) return;
  maintenance::PlanInput in;
  // Fills the periodicity and the meter together: the API nests meter_id inside the periodicity,
  // while the service input holds it beside.
  if (!MntPeriodicity(body.periodicity, in.periodicity, in.meter_id)) {
    return BadPricingBody(h, w, ctx, req, marina_id);
  }
  in.name = body.name;
  in.intervention = body.intervention;
  in.intervention_label = body.intervention_label.value_or("");
  in.targets = MntElements(body.targets);
  // A missing lead time means 0 days. The same goes for the other plain fields, with empty text or
  // an empty list standing for nothing sent.
  in.lead_days = body.lead_days.value_or(0);
  in.assignee_user_id = body.assignee_user_id.value_or("");
  in.supplier_name = body.supplier_name.value_or("");
  in.checklist = MntChecklist(body.checklist.value_or(std::vector<api::ChecklistEntry>{}));
  in.requires_free = body.requires_free.value_or(false);
  // A new plan without a number of nights gets 1. PlanUpdate uses 0 at the same place, because
  // there the set of sent fields tells whether the number counts at all.
  in.nights = body.nights.value_or(1);
  in.active = body.active;
  Answer(ctx, w, req, [&] {
    WritePlanView(w, 201, h.maintenance->CreatePlan(ctx, Caller(ctx), marina_id, in));
  });
}

void PlanGet(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
             std::string_view marina_id, std::string_view id) {
  // Reading the plan is also how a client gets the ETag it needs before it can update.
  Answer(ctx, w, req, [&] {
    WritePlanView(w, 200, h.maintenance->GetPlan(ctx, Caller(ctx), marina_id, id));
  });
}

void PlanUpdate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                std::string_view marina_id, std::string_view id,
                const api::UpdateMaintenancePlanParams& params) {
  api::MaintenancePlanPatch body;
  // Both the decoded body and the names of the fields that were sent are needed: the first for the
  // values, the second to know which of them to apply.
  auto fields = MntDecodeWithFields(h, w, ctx, req, marina_id, body);
  if (!fields) return;
  // Follows the body, so an unreadable body is reported before a missing version, but comes ahead
  // of the start day further down.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  // std::less<> lets the service look a name up by string_view without building a string for it.
  std::set<std::string, std::less<>> set;
  // Walks the service's own list of plan fields and not the keys of the body, so a key the service
  // does not know never enters the set.
  for (std::string_view f : maintenance::kPlanFields) {
    if (fields->contains(std::string(f))) set.insert(std::string(f));
  }
  // PlanInput is the type used for creation and cannot say "not sent", so its defaults have no
  // meaning without `set`. If only the name is sent, in.nights is 0 and in.lead_days is 0, but
  // neither name is in the set, and the service has to leave both alone. A new patchable field
  // must therefore be added to kPlanFields as well as here.
  maintenance::PlanInput in;
  in.name = body.name.value_or("");
  // Assigned only when sent; otherwise the member keeps the initial value that PlanInput gives it.
  if (body.intervention) in.intervention = *body.intervention;
  in.intervention_label = body.intervention_label.value_or("");
  if (body.targets) in.targets = MntElements(*body.targets);
  in.lead_days = body.lead_days.value_or(0);
  in.assignee_user_id = body.assignee_user_id.value_or("");
  in.supplier_name = body.supplier_name.value_or("");
  in.checklist = MntChecklist(body.checklist.value_or(std::vector<api::ChecklistEntry>{}));
  in.requires_free = body.requires_free.value_or(false);
  in.nights = body.nights.value_or(0);
  in.active = body.active;
  // Skipped when no periodicity was sent, which also leaves meter_id empty. When it was sent it is
  // converted as a whole, so a client that changes one part of it must send the other parts too: a
  // missing `every` would arrive as 0.
  if (body.periodicity && !MntPeriodicity(*body.periodicity, in.periodicity, in.meter_id)) {
    return BadPricingBody(h, w, ctx, req, marina_id);
  }
  Answer(ctx, w, req, [&] {
    WritePlanView(w, 200,
                  h.maintenance->UpdatePlan(ctx, Caller(ctx), marina_id, id, *version, in, set));
  });
}

// ---- Tasks ----

void TaskList(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
              std::string_view marina_id, const api::ListMaintenanceTasksParams& params) {
  // No date is among the filters, so nothing can be refused before Answer. Absent texts are passed
  // empty and an absent limit as 0.
  maintenance::TaskFilter f;
  f.status = EnumText(params.status);
  f.priority = EnumText(params.priority);
  f.element_type = EnumText(params.element_type);
  f.element_id = params.element_id.value_or("");
  f.plan_id = params.plan_id.value_or("");
  f.assignee_user_id = params.assignee_user_id.value_or("");
  // Without the parameter, tasks that are not overdue are listed as well.
  f.overdue_only = params.overdue_only.value_or(false);
  f.cursor = params.cursor.value_or("");
  f.limit = params.limit.value_or(0);
  Answer(ctx, w, req, [&] {
    auto [items, next] = h.maintenance->ListTasks(ctx, Caller(ctx), marina_id, f);
    api::MaintenanceTaskPage page{.items = view::MaintenanceTasks(items)};
    if (!next.empty()) page.next_cursor = next;
    WriteRecord(w, 200, page);
  });
}

void TaskCreate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                std::string_view marina_id) {
  api::MaintenanceTaskCreate body;
  if (!MntDecode(h, w, ctx, req, marina_id, body)) return;
  // The conversion stops at the due day if that does not parse; what was filled in before it is
  // dropped with `in`.
  maintenance::TaskInput in;
  // The element is optional, and a task may carry a map and a position as well or instead. Which
  // combinations are allowed is left to the service.
  if (body.element) in.element = maintenance::Element{body.element->element_type,
                                                      body.element->element_id};
  in.title = body.title;
  in.description = body.description.value_or("");
  in.priority = body.priority.value_or("");
  CtrDates dates;
  // No due day sent means none is set; empty text has the same effect.
  in.due_on = dates.Parse(body.due_on.value_or(""), "due_on");
  if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina_id, dates);
  in.assignee_user_id = body.assignee_user_id.value_or("");
  in.out_of_service = body.out_of_service.value_or(false);
  in.follows_task_id = body.follows_task_id.value_or("");
  in.map_id = body.map_id.value_or("");
  // The coordinates are passed without a default, because 0 cm is a position like any other and
  // must not stand for a missing one.
  in.x = body.position_x_cm;
  in.y = body.position_y_cm;
  Answer(ctx, w, req, [&] {
    WriteTaskView(w, 201, h.maintenance->CreateTask(ctx, Caller(ctx), marina_id, in));
  });
}

void TaskGet(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
             std::string_view marina_id, std::string_view id) {
  // There is nothing to convert, so the service call and the writing both sit inside Answer.
  Answer(ctx, w, req, [&] {
    WriteTaskView(w, 200, h.maintenance->GetTask(ctx, Caller(ctx), marina_id, id));
  });
}

void TaskUpdate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                std::string_view marina_id, std::string_view id,
                const api::UpdateMaintenanceTaskParams& params) {
  api::MaintenanceTaskPatch body;
  // The names and raw values of the sent fields are kept, because null has a meaning here that the
  // decoded body loses.
  auto fields = MntDecodeWithFields(h, w, ctx, req, marina_id, body);
  if (!fields) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  maintenance::TaskPatch patch;
  // Null and empty text both take the assignee off. Sending null or "" gives clear_assignee true
  // and no id; sending "u1" gives false and the id u1; leaving the field out gives false and no
  // id, so the assignee stays.
  patch.clear_assignee = SentNull(*fields, "assignee_user_id") ||
                         (body.assignee_user_id && body.assignee_user_id->empty());
  // Empty text is held back, so the patch never asks to clear and to set the assignee at the same
  // time.
  if (body.assignee_user_id && !body.assignee_user_id->empty()) {
    patch.assignee_user_id = body.assignee_user_id;
  }
  // The due day follows the same rule as the assignee: null or "" removes it, a date replaces it,
  // and a missing field leaves it.
  patch.clear_due = SentNull(*fields, "due_on") || (body.due_on && body.due_on->empty());
  if (body.due_on && !body.due_on->empty()) {
    CtrDates dates;
    patch.due_on = dates.Parse(*body.due_on, "due_on");
    // Reached after the If-Match test, so here a missing version is answered before a bad date.
    if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina_id, dates);
  }
  // These fields have no clear flag. An empty description is passed on as an empty description,
  // and a field that was not sent stays unset.
  patch.title = body.title;
  patch.description = body.description;
  patch.priority = body.priority;
  patch.supplier_ref = body.supplier_ref;
  patch.out_of_service = body.out_of_service;
  Answer(ctx, w, req, [&] {
    WriteTaskView(w, 200,
                  h.maintenance->UpdateTask(ctx, Caller(ctx), marina_id, id, *version, patch));
  });
}

void TaskSchedule(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  std::string_view marina_id, std::string_view id,
                  const api::ScheduleMaintenanceTaskParams& params) {
  api::MaintenanceScheduleInput body;
  if (!MntDecode(h, w, ctx, req, marina_id, body)) return;
  // Both nights are parsed before either is judged, so one test covers the pair.
  CtrDates dates;
  std::optional<calendar::Date> from = dates.Parse(body.from_night, "from_night");
  std::optional<calendar::Date> to = dates.Parse(body.to_night, "to_night");
  // dates.ok alone is not enough: empty text parses without error but gives no date. Testing the
  // two optionals refuses that case and makes the dereferences below valid.
  if (!dates.ok || !from || !to) return BadPricingBody(h, w, ctx, req, marina_id);
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  // Without berths to occupy the service gets an empty list. The order of the two nights is not
  // compared here.
  maintenance::ScheduleInput in{.from = *from,
                                .to = *to,
                                .out_of_service = body.out_of_service,
                                .occupy_berth_ids = body.occupy_berth_ids.value_or(
                                    std::vector<std::string>{})};
  Answer(ctx, w, req, [&] {
    WriteTaskView(w, 200,
                  h.maintenance->Schedule(ctx, Caller(ctx), marina_id, id, *version, in));
  });
}

void TaskStart(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
               std::string_view marina_id, std::string_view id,
               const api::StartMaintenanceTaskParams& params) {
  // Starting a task takes no body, so the version is the one thing to check before the service is
  // called.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    WriteTaskView(w, 200, h.maintenance->Start(ctx, Caller(ctx), marina_id, id, *version));
  });
}

// Reads no If-Match, unlike start, release and cancel, so the service gets no version. It gets
// client_ref instead, which is empty text when the client sent none.
void TaskComplete(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  std::string_view marina_id, std::string_view id) {
  api::MaintenanceCompleteInput body;
  if (!MntDecode(h, w, ctx, req, marina_id, body)) return;
  maintenance::CompleteInput in;
  in.outcome = body.outcome;
  in.notes = body.notes.value_or("");
  // value_or returns a new vector, and the range-for keeps it alive until the loop ends. A missing
  // list gives no results at all, which is not the same as results with done set to false.
  for (const auto& r : body.checklist_results.value_or(std::vector<api::ChecklistResult>{})) {
    in.checklist.push_back({r.key, r.done, r.note.value_or("")});
  }
  // Minutes and cost are passed without a default, so work that was not measured is not recorded
  // as 0.
  in.internal_minutes = body.internal_minutes;
  in.external_cost_cents = body.external_cost_cents;
  in.supplier_ref = body.supplier_ref.value_or("");
  in.client_ref = body.client_ref.value_or("");
  Answer(ctx, w, req, [&] {
    WriteTaskView(w, 200, h.maintenance->Complete(ctx, Caller(ctx), marina_id, id, in));
  });
}

void TaskRelease(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id, std::string_view id,
                 const api::ReleaseMaintenanceTaskParams& params) {
  api::MaintenanceReleaseInput body;
  if (!MntDecode(h, w, ctx, req, marina_id, body, true)) return;
  CtrDates dates;
  // An absent last night is passed to the service as no date, and dates.ok stays true. Only a text
  // that is not a date is refused here.
  std::optional<calendar::Date> last = dates.Parse(body.last_night.value_or(""), "last_night");
  if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina_id, dates);
  // Body and date have been checked by now, so the version is the last thing that can stop the
  // release before the service.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    WriteTaskView(w, 200,
                  h.maintenance->Release(ctx, Caller(ctx), marina_id, id, *version, last));
  });
}

void TaskCancel(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                std::string_view marina_id, std::string_view id,
                const api::CancelMaintenanceTaskParams& params) {
  // The reason is passed on as decoded, with no default put in its place, where a booking's
  // cancellation fills in empty text.
  api::MaintenanceCancelInput body;
  if (!MntDecode(h, w, ctx, req, marina_id, body)) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    WriteTaskView(
        w, 200, h.maintenance->Cancel(ctx, Caller(ctx), marina_id, id, *version, body.reason));
  });
}

// ---- Field reports, files, worklist and map ----

void TaskReport(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                std::string_view marina_id) {
  api::MaintenanceReportInput body;
  if (!MntDecode(h, w, ctx, req, marina_id, body)) return;
  // Close to TaskCreate, but a report carries no due day, assignee or plan to go out of service;
  // it brings a client_ref instead. With no date to parse, nothing can fail between decoding and
  // the service.
  maintenance::ReportInput in;
  in.client_ref = body.client_ref;
  if (body.element) in.element = maintenance::Element{body.element->element_type,
                                                      body.element->element_id};
  in.map_id = body.map_id.value_or("");
  // As in TaskCreate, an absent position stays absent and does not turn into the point 0, 0.
  in.x = body.position_x_cm;
  in.y = body.position_y_cm;
  in.title = body.title;
  in.description = body.description.value_or("");
  in.priority = body.priority.value_or("");
  Answer(ctx, w, req, [&] {
    // A report results in a task, so the answer is a task with its version and status 201.
    WriteTaskView(w, 201, h.maintenance->Report(ctx, Caller(ctx), marina_id, in));
  });
}

void TaskUpload(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                std::string_view marina_id, std::string_view task_id) {
  // The body is read inside Answer, not before it, so that an error thrown while reading is turned
  // into an answer like one from the service.
  Answer(ctx, w, req, [&] {
    maintenance::FileUpload up;
    // The request body is the file itself, not a form, so its type is known only from this header
    // and is passed on as the client declared it.
    up.content_type = std::string(req.headers().Get("Content-Type"));
    try {
      // The body is taken in pieces of up to 64 KiB, so the memory used grows with what really
      // arrives and not with a length the client announces.
      char buf[64 * 1024];
      for (;;) {
        size_t n = req.body().Read(buf);
        // A read of 0 bytes marks the end of the body.
        if (n == 0) break;
        up.data.append(buf, n);
        // One byte over the largest upload is enough for the service to refuse it.
        if (static_cast<int64_t>(up.data.size()) > maintenance::kMaxUploadBytes) break;
      }
    } catch (const Error& e) {
      // A body without a declared length cut at the operation's limit is too large, not an
      // internal failure.
      if (errors::Is(e, server::kErrBodyTooLarge)) throw Error(document::kErrFileTooLarge);
      // Other read errors keep their own kind and go on to Answer unchanged.
      throw;
    }
    // Stands outside the try block, so errors of the service itself are not translated.
    store::MaintenanceTaskFileWithFile f =
        h.maintenance->UploadFile(ctx, Caller(ctx), marina_id, task_id, up);
    WriteRecord(w, 200, view::MaintenanceFile(f));
  });
}

void TaskFileLink(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  std::string_view marina_id, std::string_view task_id,
                  std::string_view file_id) {
  Answer(ctx, w, req, [&] {
    maintenance::FileLink link =
        h.maintenance->GetFileLink(ctx, Caller(ctx), marina_id, task_id, file_id);
    // Has to be set before WriteRecord starts the answer. The link expires, so a stored copy of
    // this answer could give a client a link that no longer works.
    w.headers().Set("Cache-Control", "no-store");
    WriteRecord(w, 200, api::FileLink{.expires_at = link.expires_at, .url = link.url});
  });
}

void TaskFileOpen(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  std::string_view marina_id, std::string_view task_id, std::string_view file_id,
                  const api::GetMaintenanceFileFileParams& params) {
  Answer(ctx, w, req, [&] {
    // exp and sig come from the signed link. If absent they are passed as 0 and empty text, and
    // the service judges them. Mind the order of the arguments: exp stands before the file id and
    // sig after it, and since the ids and sig are all text, the compiler would not notice a swap.
    maintenance::File f =
        h.maintenance->OpenFile(ctx, Caller(ctx), marina_id, task_id, params.exp.value_or(0),
                                file_id, params.sig.value_or(""));
    // The type and the name come from the stored file, not from the request, and the content is
    // sent as it is instead of as a JSON record.
    ServeStoredFile(w, f.content_type, f.file_name, f.content);
  });
}

void TaskWorklist(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  std::string_view marina_id) {
  Answer(ctx, w, req, [&] {
    // The client sends no date. The day in the answer comes from the same call as the items, so
    // the two belong together.
    maintenance::Worklist wl = h.maintenance->GetWorklist(ctx, Caller(ctx), marina_id);
    WriteRecord(w, 200,
                api::MaintenanceWorklist{.date = wl.today.String(),
                                         .items = view::MaintenanceTasks(wl.items)});
  });
}

void TaskMap(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
             std::string_view marina_id, const api::GetMaintenanceMapParams& params) {
  CtrDates dates;
  // No date sent is passed on as no day, leaving the choice to the service. An absent map_id is
  // passed as empty text in the same way.
  std::optional<calendar::Date> day = dates.Parse(params.date.value_or(""), "date");
  if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina_id, dates);
  Answer(ctx, w, req, [&] {
    WriteRecord(w, 200,
                view::MaintenanceMap(h.maintenance->Map(ctx, Caller(ctx), marina_id,
                                                        params.map_id.value_or(""), day)));
  });
}

}  // namespace

// Each function passes its path ids and, where the operation has some, its typed parameters to the
// handler above. An operation that needs If-Match must take the parameters, since that is where
// the header's value is found.
void AddMaintenanceOperations(const Handler& handler, OperationTable& ops) {
  // Without a maintenance service none of these operations is added, and the handlers above use
  // h.maintenance without a further test.
  if (handler.maintenance == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  ops["listMaintenancePlans"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    PlanList(h, ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListMaintenancePlansParams>(a));
  };
  ops["createMaintenancePlan"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    PlanCreate(h, ctx, w, req, p.Get("marinaId"));
  };
  ops["getMaintenancePlan"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    PlanGet(h, ctx, w, req, p.Get("marinaId"), p.Get("planId"));
  };
  ops["updateMaintenancePlan"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    PlanUpdate(h, ctx, w, req, p.Get("marinaId"), p.Get("planId"),
               api::ParamsOf<api::UpdateMaintenancePlanParams>(a));
  };
  ops["listMaintenanceTasks"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    TaskList(h, ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListMaintenanceTasksParams>(a));
  };
  ops["createMaintenanceTask"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    TaskCreate(h, ctx, w, req, p.Get("marinaId"));
  };
  ops["getMaintenanceTask"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    TaskGet(h, ctx, w, req, p.Get("marinaId"), p.Get("taskId"));
  };
  ops["updateMaintenanceTask"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    TaskUpdate(h, ctx, w, req, p.Get("marinaId"), p.Get("taskId"),
               api::ParamsOf<api::UpdateMaintenanceTaskParams>(a));
  };
  ops["scheduleMaintenanceTask"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    TaskSchedule(h, ctx, w, req, p.Get("marinaId"), p.Get("taskId"),
                 api::ParamsOf<api::ScheduleMaintenanceTaskParams>(a));
  };
  ops["startMaintenanceTask"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    TaskStart(h, ctx, w, req, p.Get("marinaId"), p.Get("taskId"),
              api::ParamsOf<api::StartMaintenanceTaskParams>(a));
  };
  // Passes no parameters, in line with TaskComplete, which reads no If-Match.
  ops["completeMaintenanceTask"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    TaskComplete(h, ctx, w, req, p.Get("marinaId"), p.Get("taskId"));
  };
  ops["releaseMaintenanceTask"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    TaskRelease(h, ctx, w, req, p.Get("marinaId"), p.Get("taskId"),
                api::ParamsOf<api::ReleaseMaintenanceTaskParams>(a));
  };
  ops["cancelMaintenanceTask"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    TaskCancel(h, ctx, w, req, p.Get("marinaId"), p.Get("taskId"),
               api::ParamsOf<api::CancelMaintenanceTaskParams>(a));
  };
  ops["reportMaintenance"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    TaskReport(h, ctx, w, req, p.Get("marinaId"));
  };
  ops["uploadMaintenancePhoto"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    TaskUpload(h, ctx, w, req, p.Get("marinaId"), p.Get("taskId"));
  };
  // The link operation and the one after it work as a pair: this one gives out a URL with its
  // expiry, and getMaintenanceFileFile takes exp and sig as parameters to open the file.
  ops["getMaintenanceFileLink"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    TaskFileLink(h, ctx, w, req, p.Get("marinaId"), p.Get("taskId"), p.Get("fileId"));
  };
  ops["getMaintenanceFileFile"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    TaskFileOpen(h, ctx, w, req, p.Get("marinaId"), p.Get("taskId"), p.Get("fileId"),
                 api::ParamsOf<api::GetMaintenanceFileFileParams>(a));
  };
  ops["getMaintenanceWorklist"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    TaskWorklist(h, ctx, w, req, p.Get("marinaId"));
  };
  ops["getMaintenanceMap"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    TaskMap(h, ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::GetMaintenanceMapParams>(a));
  };
}

}  // namespace vorlo::http::admin
