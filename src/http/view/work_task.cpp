/*
 * Copies a task's stored row field by field into its API record and adds what the view carries
 * beside the row: predecessors, hour totals and warnings. Columns that may be empty pass through
 * OptionalText or OptionalDate.
 */
#include "http/view/work_task.h"

#include "domain/workorder/tasks.h"
#include "http/view/view.h"
#include "store/db/types.h"

namespace vorlo::http::view {

api::WorkTask WorkTask(const workorder::TaskView& v) {
  const store::WorkTask& t = v.row;
  api::WorkTask out;
  out.id = t.id;
  out.work_order_id = t.work_order_id;
  out.seq = t.seq;
  out.title = t.title;
  out.qualification_id = OptionalText(t.qualification_id);
  out.work_type_id = OptionalText(t.work_type_id);
  out.estimated_hours_milli = t.estimated_hours_milli;
  out.status = api::WorkTaskStatus(t.status);
  out.progress_bp = t.progress_bp;
  // The row keeps the checklist as bytes, so ChecklistOf decodes it first; the items stay in the
  // order it returns them.
  for (const workorder::ChecklistItem& it : workorder::ChecklistOf(t.checklist.bytes())) {
    out.checklist.push_back(api::WorkTaskChecklistItem{.done = it.done, .key = it.key,
                                                       .label = it.label});
  }
  out.depends_on = v.depends_on;
  out.planned_from = OptionalDate(t.planned_from);
  out.planned_to = OptionalDate(t.planned_to);
  out.source_line_id = OptionalText(t.source_line_id);
  out.hours_approved_milli = v.hours_approved;
  out.hours_assigned_milli = v.hours_assigned;
  // With no warnings the field keeps its default instead of being assigned an empty list.
  if (!v.warnings.empty()) out.warnings = v.warnings;
  out.version = t.version;
  out.created_at = t.created_at;
  out.updated_at = t.updated_at;
  return out;
}

api::WorkTaskFile WorkTaskFile(const store::WorkTaskFileRow& f) {
  // Designated initializers must follow the order in which the record declares its members.
  return api::WorkTaskFile{.content_type = f.content_type,
                           .created_at = store::UTC(f.created_at),
                           .file_id = f.file_id,
                           .kind = api::WorkTaskFileKind(f.kind)};
}

}  // namespace vorlo::http::view
