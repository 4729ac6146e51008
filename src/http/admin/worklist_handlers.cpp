// The office work list of the admin API: the list of items waiting for the office and the
// change of one item's status, assignee and note. The work list service checks every value.
#include <optional>
#include <string>

#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/view/view.h"
#include "http/view/worklist.h"

namespace vorlo::http::admin {

void Handler::ListWorklist(const Context& ctx, ResponseWriter& w, Request& req,
                           std::string_view marina_id,
                           const api::ListWorklistParams& params) const {
  Answer(ctx, w, req, [&] {
    payment::WorklistFilter filter{.kind = EnumText(params.kind),
                                   .status = EnumText(params.status),
                                   .assignee_user_id = params.assignee_user_id.value_or("")};
    payment::WorkItemPage page =
        worklist->Worklist(ctx, Caller(ctx), marina_id, params.limit.value_or(0), filter,
                           params.cursor.value_or(""));
    WriteRecord(w, 200, api::WorkItemPage{.items = view::WorkItems(page.items),
                                          .next_cursor = view::NextCursor(page.next_cursor)});
  });
}

void Handler::UpdateWorkItem(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id, std::string_view source_type,
                             std::string_view source_id) const {
  api::WorkItemPatch body;
  auto fields = DecodeBodyWithFields(w, ctx, req, body);
  if (!fields) return;
  Answer(ctx, w, req, [&] {
    // Absent keeps the assignee, null removes it; a missing status is the service's to refuse.
    payment::WorkItemChange change;
    change.assignee_user_id = Nullable(*fields, "assignee_user_id", body.assignee_user_id);
    change.status = std::string(body.status.value());
    change.note = body.note;
    payment::WorkItem item =
        worklist->UpdateWorkItem(ctx, Caller(ctx), marina_id, source_type, source_id, change);
    WriteRecord(w, 200, view::WorkItem(item));
  });
}

void AddWorklistOperations(const Handler& handler, OperationTable& ops) {
  if (handler.worklist == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  ops["listWorklist"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.ListWorklist(ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListWorklistParams>(a));
  };
  ops["updateWorkItem"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.UpdateWorkItem(ctx, w, req, p.Get("marinaId"), p.Get("sourceType"), p.Get("sourceId"));
  };
}

}  // namespace vorlo::http::admin
