// The work-order operations of the admin API: the list, hand-made orders, the yard board, one
// order and its moves. The work-order service holds every rule; these handlers decode, convert
// and answer. A body that does not decode is answered after the caller's access to the marina.
#include "base/error.h"
#include "domain/workorder/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/admin/yard_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/server/request.h"
#include "http/view/work_order.h"
#include "http/view/work_task.h"

namespace vorlo::http::admin {
namespace {

// The one way an order leaves this file on its own. The version comes from the same row as the
// body, so the two cannot disagree, and a client can send it back as If-Match in its next update
// or transition.
void WriteOrder(ResponseWriter& w, const workorder::OrderView& v, int status) {
  WriteVersioned(w, status, v.row.version, view::WorkOrder(v));
}

// Absent filters become empty text, false or 0 before the service call, so the service sees one
// plain filter and no optionals. Nothing in that conversion can reject the request; whether a
// cursor or limit is acceptable is for ListOrders to say.
void OrderList(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
               std::string_view marina_id, const api::ListWorkOrdersParams& params) {
  workorder::OrderFilter f;
  f.status = EnumText(params.status);
  f.open_only = params.open_only.value_or(false);
  f.customer_id = params.customer_id.value_or("");
  f.vessel_id = params.vessel_id.value_or("");
  f.q = params.q.value_or("");
  f.cursor = params.cursor.value_or("");
  f.limit = params.limit.value_or(0);
  Answer(ctx, w, req, [&] {
    workorder::OrderPage page = h.work_orders->ListOrders(ctx, Caller(ctx), marina_id, f);
    api::WorkOrderPage out;
    for (const auto& v : page.items) out.items.push_back(view::WorkOrder(v));
    // The cursor is set only when there is another page, so on the last page the member stays
    // absent instead of being an empty string.
    if (!page.next_cursor.empty()) out.next_cursor = page.next_cursor;
    WriteRecord(w, 200, out);
  });
}

// Everything that can make the body malformed is settled before Answer: decoding, then the dates,
// then the job inputs. Only a fully converted input reaches CreateOrder.
void OrderCreate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id) {
  api::WorkOrderInput body;
  if (!MntDecode(h, w, ctx, req, marina_id, body)) return;
  workorder::OrderInput in;
  // One CtrDates serves both dates and its ok flag is read once after both calls, so a fault in
  // either date is enough to refuse the body.
  CtrDates dates;
  // A missing date is parsed as an empty string, which must not count as a failure; it ends up as
  // a default calendar::Date, the value that stands for no date.
  in.planned_start_on = dates.Parse(body.planned_start_on.value_or(""), "planned_start_on").value_or(calendar::Date{});
  in.planned_delivery_on =
      dates.Parse(body.planned_delivery_on.value_or(""), "planned_delivery_on").value_or(calendar::Date{});
  if (!dates.ok) return BadPricingBody(h, w, ctx, req, marina_id, dates);
  in.customer_id = body.customer_id;
  in.vessel_id = body.vessel_id;
  in.work_type_id = body.work_type_id.value_or("");
  in.responsible_user_id = body.responsible_user_id.value_or("");
  in.billing_mode = EnumText(body.billing_mode);
  in.allocation_id = body.allocation_id.value_or("");
  in.position_note = body.position_note.value_or("");
  in.notes = body.notes.value_or("");
  // value_or returns the vector by value, and the range-for keeps that temporary alive for the
  // whole loop, so iterating over it is valid. An absent list simply gives no turns.
  for (const api::WorkOrderManualLine& l : body.manual_lines.value_or(
           std::vector<api::WorkOrderManualLine>{})) {
    // Quantities are thousandths and money is whole cents: qty_milli 2500 with unit_cents 1200
    // means 2.5 units at 12.00 each. An absent discount is 0 cents. The line total is not computed
    // here.
    in.manual_lines.push_back(yardquote::ManualLine{
        .item_id = l.item_id,
        .work_type_id = l.work_type_id.value_or(""),
        .description = l.description.value_or(""),
        .qty = qty::Milli(l.qty_milli),
        .unit = money::Cents(l.unit_cents),
        .discount = money::Cents(l.discount_cents.value_or(0))});
  }
  for (const api::WorkOrderSelection& s :
       body.selections.value_or(std::vector<api::WorkOrderSelection>{})) {
    // Either id may be left out and is then empty; that a selection names a package or an item is
    // not checked here.
    in.selections.push_back(yardquote::price::Selection{.package_id = s.package_id.value_or(""),
                                                        .item_id = s.item_id.value_or("")});
  }
  // This conversion can throw, and it runs outside Answer, so the Error is caught on the spot and
  // turned into the same answer as any other malformed body. If no values come back, job_inputs
  // keeps its default.
  try {
    if (auto values = YardValuesOf(body.job_inputs)) in.job_inputs = std::move(*values);
  } catch (const Error&) {
    return BadPricingBody(h, w, ctx, req, marina_id);
  }
  Answer(ctx, w, req, [&] {
    WriteOrder(w, h.work_orders->CreateOrder(ctx, Caller(ctx), marina_id, in), 201);
  });
}

// The board is returned whole, without filter or paging, and through WriteRecord: it covers many
// orders, so there is no single version to send as an ETag.
void BoardGet(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
              std::string_view marina_id) {
  Answer(ctx, w, req, [&] {
    WriteRecord(w, 200, view::YardBoard(h.work_orders->Board(ctx, Caller(ctx), marina_id)));
  });
}

void OrderGet(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
              std::string_view marina_id, std::string_view id) {
  Answer(ctx, w, req, [&] {
    WriteOrder(w, h.work_orders->GetOrder(ctx, Caller(ctx), marina_id, id), 200);
  });
}

// The body and its dates are judged before If-Match, so a request wrong in both ways is answered
// for the body. The patch keeps absent members absent, which is how the service knows what to
// leave alone.
void OrderUpdate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id, std::string_view id,
                 const api::UpdateWorkOrderParams& params) {
  api::WorkOrderPatch body;
  if (!MntDecode(h, w, ctx, req, marina_id, body)) return;
  workorder::OrderPatch patch;
  CtrDates dates;
  // Parsed only when sent. The create handler turns a missing date into a default one, but doing
  // so in a patch would look like a change to the date.
  if (body.planned_start_on) patch.planned_start_on = dates.Parse(*body.planned_start_on, "planned_start_on");
  if (body.planned_delivery_on) patch.planned_delivery_on = dates.Parse(*body.planned_delivery_on, "planned_delivery_on");
  // A date that is sent must be a day: an empty or malformed one is a malformed body.
  if (!dates.ok || (body.planned_start_on && !patch.planned_start_on) ||
      (body.planned_delivery_on && !patch.planned_delivery_on)) {
    return BadPricingBody(h, w, ctx, req, marina_id);
  }
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  // These stay optionals and are not flattened with value_or as on create: an empty string that
  // was sent remains distinct from a member that was not.
  patch.responsible_user_id = body.responsible_user_id;
  patch.allocation_id = body.allocation_id;
  patch.position_note = body.position_note;
  patch.notes = body.notes;
  patch.work_type_id = body.work_type_id;
  // Each entry names an order line and its consumed quantity in thousandths, so 1500 means 1.5.
  // Lines that are not listed do not appear in the patch, and an absent list adds none.
  for (const api::WorkOrderConsumedPatch& c :
       body.consumed.value_or(std::vector<api::WorkOrderConsumedPatch>{})) {
    patch.consumed.push_back(
        workorder::ConsumedPatch{.line_id = c.line_id, .consumed = c.consumed_qty_milli});
  }
  Answer(ctx, w, req, [&] {
    WriteOrder(w, h.work_orders->UpdateOrder(ctx, Caller(ctx), marina_id, id, *version, patch),
               200);
  });
}

// Moves the order, then reads it again for the answer. The version guards only the move; the
// second read takes none. A missing reason is passed as empty text.
void OrderTransition(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                     std::string_view marina_id, std::string_view id,
                     const api::TransitionWorkOrderParams& params) {
  api::WorkOrderTransition body;
  if (!MntDecode(h, w, ctx, req, marina_id, body)) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    workorder::TransitionResult r =
        h.work_orders->Transition(ctx, Caller(ctx), marina_id, id, *version,
                                  body.action.value(), body.reason.value_or(""));
    // The transition result is not an order view, so the order is fetched anew; the answer then
    // shows its state and version after the move. A client that kept the older version would fail
    // its next If-Match.
    workorder::OrderView v = h.work_orders->GetOrder(ctx, Caller(ctx), marina_id, id);
    // The warnings belong to the move itself, so they replace whatever the fresh read put there.
    // This has to happen before WriteOrder, which builds the body from the view.
    v.warnings = std::move(r.warnings);
    WriteOrder(w, v, 200);
  });
}

// The counterpart of WriteOrder for a single task. The version sent is the task's own, not that of
// its order, so task updates must quote this one.
void WriteTask(ResponseWriter& w, const workorder::TaskView& v, int status) {
  WriteVersioned(w, status, v.row.version, view::WorkTask(v));
}

// Returns the tasks of the order in the order the service gives them, without paging. Each item is
// built by the same view function that WriteTask uses, so list and single answers have one shape.
void TaskList(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
              std::string_view marina_id, std::string_view order_id) {
  Answer(ctx, w, req, [&] {
    api::WorkTaskList out;
    for (const auto& v : h.work_orders->ListTasks(ctx, Caller(ctx), marina_id, order_id)) {
      out.items.push_back(view::WorkTask(v));
    }
    WriteRecord(w, 200, out);
  });
}

void TaskCreate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                std::string_view marina_id, std::string_view order_id) {
  api::WorkTaskInput body;
  if (!MntDecode(h, w, ctx, req, marina_id, body)) return;
  workorder::TaskInput in;
  in.title = body.title;
  in.qualification_id = body.qualification_id.value_or("");
  in.work_type_id = body.work_type_id.value_or("");
  // An estimate that was not given is stored as 0, and the number is thousandths of an hour: 1500
  // means an hour and a half.
  in.estimated_hours = body.estimated_hours_milli.value_or(0);
  // On create the checklist is a list of plain strings. Keys and done marks appear only in the
  // update and progress bodies.
  in.checklist = body.checklist.value_or(std::vector<std::string>{});
  in.depends_on = body.depends_on.value_or(std::vector<std::string>{});
  Answer(ctx, w, req, [&] {
    WriteTask(w, h.work_orders->CreateTask(ctx, Caller(ctx), marina_id, order_id, in), 201);
  });
}

void TaskUpdate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                std::string_view marina_id, std::string_view task_id,
                const api::UpdateWorkTaskParams& params) {
  api::WorkTaskPatch body;
  if (!MntDecode(h, w, ctx, req, marina_id, body)) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  workorder::TaskPatch patch;
  patch.title = body.title;
  patch.qualification_id = body.qualification_id;
  patch.work_type_id = body.work_type_id;
  patch.estimated_hours = body.estimated_hours_milli;
  // Absent and empty differ here. Without a checklist the patch member stays unset; with [] it
  // holds an empty vector, which tells the service that an empty list was sent. A list that is
  // sent is passed complete, with key, label and done for each item.
  if (body.checklist) {
    std::vector<workorder::ChecklistItem> items;
    for (const api::WorkTaskChecklistItem& i : *body.checklist) {
      items.push_back(workorder::ChecklistItem{.key = i.key, .label = i.label, .done = i.done});
    }
    patch.checklist = std::move(items);
  }
  patch.status = OptionalEnumText(body.status);
  Answer(ctx, w, req, [&] {
    WriteTask(w, h.work_orders->UpdateTask(ctx, Caller(ctx), marina_id, task_id, *version, patch),
              200);
  });
}

void TaskDelete(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                std::string_view marina_id, std::string_view task_id,
                const api::DeleteWorkTaskParams& params) {
  // With no body to decode, the version is the first thing checked, and nothing is deleted without
  // one.
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    h.work_orders->DeleteTask(ctx, Caller(ctx), marina_id, task_id, *version);
    WriteEmpty(w, 204);
  });
}

// Takes no If-Match, unlike TaskUpdate, so a progress report does not need the current version of
// the task. The client's own reference travels with it to the service.
void TaskProgress(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  std::string_view marina_id, std::string_view task_id) {
  api::TaskProgressInput body;
  if (!MntDecode(h, w, ctx, req, marina_id, body)) return;
  workorder::ProgressInput in;
  in.client_ref = body.client_ref;
  in.progress_bp = body.progress_bp;
  in.done = body.done;
  for (const api::WorkTaskChecklistMark& m :
       body.checklist.value_or(std::vector<api::WorkTaskChecklistMark>{})) {
    // A mark carries only the key and the done state, so progress can tick items but has no way to
    // rename them; labels change through TaskUpdate.
    in.checklist.push_back(workorder::ChecklistMark{.key = m.key, .done = m.done});
  }
  // A missing time becomes a default Time, so the service can tell that the client gave none.
  in.recorded_at = body.recorded_at.value_or(Time{});
  Answer(ctx, w, req, [&] {
    WriteTask(w, h.work_orders->UpdateProgress(ctx, Caller(ctx), marina_id, task_id, in), 200);
  });
}

// The body is the raw file, not a JSON record, so it is read here by hand and not through
// MntDecode. The whole upload is held in memory before the service is called.
void TaskUpload(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                std::string_view marina_id, std::string_view task_id,
                const api::UploadTaskPhotoParams& params) {
  std::string data;
  try {
    char buf[64 * 1024];
    // Reads up to 65,536 bytes a turn until Read returns 0. The size test follows the append and
    // is strict: a file of exactly kMaxUploadBytes is read to its end, while a larger one stops
    // the loop, at most one buffer past the limit. That bounds the memory used, and the oversized
    // data still goes to the service, which gives the refusal.
    for (;;) {
      const size_t n = req.body().Read(buf);
      if (n == 0) break;
      data.append(buf, n);
      // One byte over the largest upload is enough for the service to refuse it.
      if (static_cast<int64_t>(data.size()) > workorder::kMaxUploadBytes) break;
    }
  } catch (const Error&) {
    // A failure while reading the stream happens outside Answer, so it is answered like a body
    // that does not decode. Whatever was read up to then is dropped.
    return BadPricingBody(h, w, ctx, req, marina_id);
  }
  // The declared type is copied and handed on as it is; it is not compared with the data here. An
  // absent idempotency key goes along as empty text.
  const std::string content_type(req.headers().Get("Content-Type"));
  Answer(ctx, w, req, [&] {
    WriteRecord(w, 200,
                view::WorkTaskFile(h.work_orders->UploadFile(ctx, Caller(ctx), marina_id, task_id,
                                                             content_type, data,
                                                             params.idempotency_key.value_or(""))));
  });
}

void TaskFiles(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
               std::string_view marina_id, std::string_view task_id) {
  Answer(ctx, w, req, [&] {
    api::WorkTaskFileList out;
    for (const auto& f : h.work_orders->ListFiles(ctx, Caller(ctx), marina_id, task_id)) {
      out.items.push_back(view::WorkTaskFile(f));
    }
    WriteRecord(w, 200, out);
  });
}

// Answers with a link and its expiry time, not with the file.
void TaskFileLink(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  std::string_view marina_id, std::string_view task_id,
                  std::string_view file_id) {
  Answer(ctx, w, req, [&] {
    const workorder::FileLink link =
        h.work_orders->FileLink(ctx, Caller(ctx), marina_id, task_id, file_id);
    // The link expires, so a cached copy could be served after it stopped working. The header must
    // be set before WriteRecord sends the answer.
    w.headers().Set("Cache-Control", "no-store");
    WriteRecord(w, 200, api::FileLink{.expires_at = link.expires_at, .url = link.url});
  });
}

void TaskFileOpen(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  std::string_view marina_id, std::string_view task_id, std::string_view file_id,
                  const api::GetTaskFileFileParams& params) {
  Answer(ctx, w, req, [&] {
    // The expiry and signature come from the query string; if absent they are passed as 0 and
    // empty text, and OpenFile decides what to do with them. The answer is the stored content with
    // its own type and name, not a JSON record.
    const workorder::File f =
        h.work_orders->OpenFile(ctx, Caller(ctx), marina_id, task_id, params.exp.value_or(0),
                                file_id, params.sig.value_or(""));
    ServeStoredFile(w, f.content_type, f.file_name, f.content);
  });
}

// The dependency list is handed over whole, not as additions and removals, so a client sends the
// full set it wants. The version is that of the task whose dependencies change, and the answer
// carries its new state.
void TaskDependencies(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                      std::string_view marina_id, std::string_view task_id,
                      const api::SetTaskDependenciesParams& params) {
  api::TaskDependenciesInput body;
  if (!MntDecode(h, w, ctx, req, marina_id, body)) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    WriteTask(w,
              h.work_orders->SetDependencies(ctx, Caller(ctx), marina_id, task_id, *version,
                                             body.depends_on),
              200);
  });
}

}  // namespace

void AddWorkOrderOperations(const Handler& handler, OperationTable& ops) {
  // One check covers three groups: without the work-order service neither these operations nor the
  // money and timesheet ones added at the end are registered.
  if (handler.work_orders == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  ops["listWorkOrders"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    OrderList(h, ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListWorkOrdersParams>(a));
  };
  ops["createWorkOrder"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    OrderCreate(h, ctx, w, req, p.Get("marinaId"));
  };
  ops["getYardBoard"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    BoardGet(h, ctx, w, req, p.Get("marinaId"));
  };
  ops["getWorkOrder"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    OrderGet(h, ctx, w, req, p.Get("marinaId"), p.Get("workOrderId"));
  };
  ops["updateWorkOrder"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    OrderUpdate(h, ctx, w, req, p.Get("marinaId"), p.Get("workOrderId"),
                api::ParamsOf<api::UpdateWorkOrderParams>(a));
  };
  ops["transitionWorkOrder"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    OrderTransition(h, ctx, w, req, p.Get("marinaId"), p.Get("workOrderId"),
                    api::ParamsOf<api::TransitionWorkOrderParams>(a));
  };
  ops["listWorkTasks"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    TaskList(h, ctx, w, req, p.Get("marinaId"), p.Get("workOrderId"));
  };
  ops["createWorkTask"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    TaskCreate(h, ctx, w, req, p.Get("marinaId"), p.Get("workOrderId"));
  };
  // From here on the task operations are addressed by marina and task only; the path has no order
  // id, so the service must find the order from the task.
  ops["updateWorkTask"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    TaskUpdate(h, ctx, w, req, p.Get("marinaId"), p.Get("taskId"),
               api::ParamsOf<api::UpdateWorkTaskParams>(a));
  };
  ops["deleteWorkTask"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    TaskDelete(h, ctx, w, req, p.Get("marinaId"), p.Get("taskId"),
               api::ParamsOf<api::DeleteWorkTaskParams>(a));
  };
  ops["updateTaskProgress"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    TaskProgress(h, ctx, w, req, p.Get("marinaId"), p.Get("taskId"));
  };
  ops["uploadTaskPhoto"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    TaskUpload(h, ctx, w, req, p.Get("marinaId"), p.Get("taskId"),
               api::ParamsOf<api::UploadTaskPhotoParams>(a));
  };
  ops["listTaskFiles"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    TaskFiles(h, ctx, w, req, p.Get("marinaId"), p.Get("taskId"));
  };
  ops["getTaskFileLink"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    TaskFileLink(h, ctx, w, req, p.Get("marinaId"), p.Get("taskId"), p.Get("fileId"));
  };
  ops["getTaskFileFile"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    TaskFileOpen(h, ctx, w, req, p.Get("marinaId"), p.Get("taskId"), p.Get("fileId"),
                 api::ParamsOf<api::GetTaskFileFileParams>(a));
  };
  ops["setTaskDependencies"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    TaskDependencies(h, ctx, w, req, p.Get("marinaId"), p.Get("taskId"),
                     api::ParamsOf<api::SetTaskDependenciesParams>(a));
  };
  // Has to stay below the null check, because the money handlers use work_orders without testing
  // it and their registration function receives only the table.
  AddWorkOrderMoneyOperations(ops);
  AddTimesheetOperations(ops);
}

}  // namespace vorlo::http::admin
