/*
 * Converts equipment, maintenance plans, tasks, their files and the element states of a map into
 * API records. A view pairs a stored row with facts that come beside it, such as the overdue flag
 * or an element's code, and the functions here merge both into one flat record. Text and DateText
 * turn empty columns into absent members, and the row timestamps pass through store::UTC. Tasks
 * build on the smaller conversions for their checklist and files.
 */
#include "http/view/maintenance.h"

#include "store/db/types.h"

namespace vorlo::http::view {
namespace {

// Empty text counts as no value, so a client cannot tell a column stored empty from one that was
// never filled.
std::optional<std::string> Text(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

// The zero date marks an unset column. It is caught before String(), which would otherwise put a
// date into the answer where none was set.
std::optional<std::string> DateText(calendar::Date d) {
  if (d.IsZero()) return std::nullopt;
  return d.String();
}

// Plans and tasks share this, so both show their checklist alike. Decoding the column is left to
// the maintenance domain, and the entries keep its order.
std::vector<api::ChecklistEntry> Checklist(const store::JSON& stored) {
  std::vector<api::ChecklistEntry> out;
  for (const auto& e : maintenance::ChecklistOf(stored)) {
    out.push_back(api::ChecklistEntry{.key = e.key, .label = e.label});
  }
  return out;
}

}  // namespace

api::Equipment Equipment(const maintenance::EquipmentView& v) {
  const store::Equipment& r = v.row;
  // The initialisers follow the declared member order, as C++ demands. A member left out here
  // would take its default without an error.
  return api::Equipment{.active = r.active,
                        .bookable = r.bookable,
                        .capacity_kg = r.capacity_kg,
                        .code = r.code,
                        .created_at = store::UTC(r.created_at),
                        .default_minutes = r.default_minutes,
                        .id = r.id,
                        .kind = api::EquipmentKind(r.kind),
                        .map_id = Text(r.map_id),
                        .name = r.name,
                        .out_of_service = v.out_of_service,
                        .updated_at = store::UTC(r.updated_at),
                        .version = r.version,
                        .x_cm = r.x_cm,
                        .y_cm = r.y_cm};
}

api::MaintenancePlan MaintenancePlan(const maintenance::PlanView& v) {
  const store::MaintenancePlan& r = v.row;
  api::MaintenancePlan out;
  out.active = r.active;
  out.assignee_user_id = Text(r.assignee_user_id);
  out.checklist = Checklist(r.checklist);
  out.created_at = store::UTC(r.created_at);
  out.id = r.id;
  out.intervention = api::MaintenanceIntervention(r.intervention);
  out.intervention_label = Text(r.intervention_label);
  out.lead_days = r.lead_days;
  out.name = r.name;
  out.nights = r.nights;
  // The kind does not choose which members are filled. Each one is passed on from its own column,
  // and an empty meter id, month day or start date is simply absent.
  out.periodicity = api::MaintenancePeriodicity{.every = r.period_every,
                                                .kind = r.period_kind,
                                                .meter_id = Text(r.period_meter_id),
                                                .month_day = Text(r.period_month_day),
                                                .starts_on = DateText(r.period_starts_on)};
  out.requires_free = r.requires_free;
  out.supplier_name = Text(r.supplier_name);
  // Targets carry only id and type; the code stays unset here, unlike in the element of a task.
  for (const auto& t : v.targets) {
    out.targets.push_back(
        api::MaintenanceElementRef{.element_id = t.element_id, .element_type = t.element_type});
  }
  out.updated_at = store::UTC(r.updated_at);
  out.version = r.version;
  return out;
}

// Describes the file and gives its id; the content itself is not part of the record.
api::MaintenanceFile MaintenanceFile(const store::MaintenanceTaskFileWithFile& f) {
  return api::MaintenanceFile{.content_type = f.content_type,
                              .created_at = store::UTC(f.created_at),
                              .file_id = f.file_id,
                              .kind = api::MaintenanceFileKind(f.kind)};
}

api::MaintenanceTask MaintenanceTask(const maintenance::TaskView& v) {
  const store::MaintenanceTask& r = v.row;
  api::MaintenanceTask out;
  out.allocation_ids = maintenance::AllocationIDsOf(r);
  out.assignee_user_id = Text(r.assignee_user_id);
  out.checklist = Checklist(r.checklist);
  // Results go out beside the checklist and are not merged into it. Both lists carry a key by
  // which a reader can match them, and an empty note is left out.
  for (const auto& c : maintenance::ResultsOf(r.checklist_results)) {
    out.checklist_results.push_back(
        api::ChecklistResult{.done = c.done, .key = c.key, .note = Text(c.note)});
  }
  out.created_at = store::UTC(r.created_at);
  out.description = Text(r.description);
  // A default time means the task has no completion moment. Without the check it would be answered
  // as a real point in time.
  if (r.done_at != Time{}) out.done_at = store::UTC(r.done_at);
  out.due_on = DateText(r.due_on);
  // The element id alone decides whether there is an element. A task without one still gives its
  // map id and position, which are copied further down regardless.
  if (!r.element_id.empty()) {
    out.element = api::MaintenanceElementRef{
        .code = Text(v.code), .element_id = r.element_id, .element_type = r.element_type};
  }
  out.external_cost_cents = r.external_cost_cents;
  for (const auto& f : v.files) out.files.push_back(MaintenanceFile(f));
  out.follows_task_id = Text(r.follows_task_id);
  out.id = r.id;
  out.internal_minutes = r.internal_minutes;
  // Intervention and outcome may be empty in a row and are then left unset. Priority, source and
  // status are converted without such a check.
  if (!r.intervention.empty()) out.intervention = api::MaintenanceIntervention(r.intervention);
  out.map_id = Text(r.map_id);
  // For a task this flag is the row's own, whereas Equipment takes it from the view. The overdue
  // flag below does come from the view.
  out.out_of_service = r.out_of_service;
  if (!r.outcome.empty()) out.outcome = api::MaintenanceOutcome(r.outcome);
  out.outcome_notes = Text(r.outcome_notes);
  out.overdue = v.overdue;
  out.plan_id = Text(r.plan_id);
  out.position_x_cm = r.position_x_cm;
  out.position_y_cm = r.position_y_cm;
  out.priority = api::MaintenancePriority(r.priority);
  out.reported_by_user_id = Text(r.reported_by_user_id);
  out.scheduled_from = DateText(r.scheduled_from);
  out.scheduled_to = DateText(r.scheduled_to);
  out.source = api::MaintenanceSource(r.source);
  out.status = api::MaintenanceTaskStatus(r.status);
  out.supplier_ref = Text(r.supplier_ref);
  out.title = r.title;
  out.updated_at = store::UTC(r.updated_at);
  out.version = r.version;
  return out;
}

std::vector<api::MaintenanceTask> MaintenanceTasks(
    const std::vector<maintenance::TaskView>& list) {
  std::vector<api::MaintenanceTask> out;
  out.reserve(list.size());
  for (const auto& v : list) out.push_back(MaintenanceTask(v));
  return out;
}

api::MaintenanceMap MaintenanceMap(const maintenance::MapResult& m) {
  api::MaintenanceMap out;
  out.date = m.day.String();
  out.map_id = m.map_id;
  // Elements without an entry do not appear. A result with no entries still answers its date and
  // map id, with an empty list.
  for (const auto& e : m.entries) {
    out.items.push_back(api::MaintenanceMapEntry{.element_id = e.element_id,
                                                 .element_type = e.element_type,
                                                 .open = e.open,
                                                 .out_of_service = e.out_of_service,
                                                 .overdue = e.overdue});
  }
  return out;
}

}  // namespace vorlo::http::view
