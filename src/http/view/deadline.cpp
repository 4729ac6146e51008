/*
 * Converts deadlines, deadline policies, and CSV import reports and runs into API records. List
 * functions call the single-item converter for each element and keep the order, so an item looks
 * the same alone or in a list. A stored run reuses the report conversion after completing the
 * report from the run. All functions are plain copies without state or lookups, so names and undo
 * status must already be in the input.
 */
#include "http/view/deadline.h"

#include "http/view/view.h"

namespace vorlo::http::view {

api::Deadline Deadline(const deadline::Deadline& d) {
  api::Deadline out;
  out.id = d.id;
  out.kind = api::DeadlineKind(d.kind);
  out.source_type = api::DeadlineSourceType(d.source_type);
  out.source_id = d.source_id;
  // Only id and name are passed on, so no other customer data reaches readers of the register.
  if (d.customer) out.customer = api::CustomerRef{.display_name = d.customer->name, .id = d.customer->id};
  if (d.vessel) out.vessel = api::VesselRef{.id = d.vessel->id, .name = d.vessel->name};
  if (!d.document_type.empty()) out.document_type = api::DocumentType(d.document_type);
  out.due_on = d.due_on.IsZero() ? std::string() : d.due_on.String();
  out.status = api::DeadlineStatus(d.status);
  out.urgency = api::DeadlineUrgency(d.urgency);
  out.note = d.note;
  out.version = d.version;
  return out;
}

std::vector<api::Deadline> Deadlines(const std::vector<deadline::Deadline>& list) {
  std::vector<api::Deadline> out;
  out.reserve(list.size());
  for (const deadline::Deadline& d : list) out.push_back(Deadline(d));
  return out;
}

api::DeadlinePolicy DeadlinePolicy(const deadline::Policy& p) {
  api::DeadlinePolicy out;
  out.kind = api::DeadlineKind(p.kind);
  out.lead_days = p.lead_days;
  // Creates the list before the loop, so a policy without channels answers an empty list and not
  // an absent field.
  out.channels.emplace();
  for (const std::string& c : p.channels) out.channels->push_back(api::DeadlineChannel(c));
  return out;
}

std::vector<api::DeadlinePolicy> DeadlinePolicies(const std::vector<deadline::Policy>& list) {
  std::vector<api::DeadlinePolicy> out;
  out.reserve(list.size());
  for (const deadline::Policy& p : list) out.push_back(DeadlinePolicy(p));
  return out;
}

namespace {

// Shared by rejected rows and duplicates, so both lists have the same shape. With no issues the
// list is empty, not absent.
std::vector<api::ImportRowIssue> ImportIssues(const std::vector<csvimport::Issue>& issues) {
  std::vector<api::ImportRowIssue> out;
  out.reserve(issues.size());
  for (const csvimport::Issue& i : issues) {
    out.push_back({.code = i.code,
                   .field = OptionalText(i.field),
                   .ref = OptionalText(i.ref),
                   .row = i.row});
  }
  return out;
}

}  // namespace

api::ImportReport ImportReport(const csvimport::Report& r) {
  api::ImportReport out;
  out.run_id = OptionalText(r.run_id);
  out.entity = api::ImportEntity(r.entity);
  out.dry_run = r.dry_run;
  out.rows = r.rows;
  out.valid = r.valid;
  if (!r.created.empty()) out.created = r.created;
  out.rejected = ImportIssues(r.rejected);
  out.duplicates = ImportIssues(r.duplicates);
  return out;
}

api::ImportRun ImportRun(const csvimport::RunView& v) {
  api::ImportRun out;
  out.id = v.run.id;
  out.entity = api::ImportEntity(v.run.entity);
  out.status = api::ImportStatus(v.run.status);
  out.row_count = v.run.row_count;
  for (const auto& [field, column] : v.map_of) out.mapping[field] = column;
  // Works on a copy because the view is const and the entity may have to be filled in.
  csvimport::Report report = v.decoded;
  // Must happen before the conversion, which wraps the entity without a check. A run for which no
  // report was decoded would otherwise answer an empty entity.
  if (report.entity.empty()) report.entity = v.run.entity;
  out.report = ImportReport(report);
  out.undoable = v.undoable;
  out.applied_at = OptionalTime(v.run.applied_at);
  out.undone_at = OptionalTime(v.run.undone_at);
  out.created_at = v.run.created_at;
  out.version = v.run.version;
  return out;
}

// Converts one page as given: it neither sorts nor cuts the list, and the cursor for the next page
// comes from the caller.
api::ImportRunPage ImportRuns(const std::vector<csvimport::RunView>& list,
                              const std::string& next_cursor) {
  api::ImportRunPage out;
  out.items.reserve(list.size());
  for (const csvimport::RunView& v : list) out.items.push_back(ImportRun(v));
  out.next_cursor = NextCursor(next_cursor);
  return out;
}

}  // namespace vorlo::http::view
