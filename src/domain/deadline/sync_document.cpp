/*
 * Keeps deadline rows in step with the records they come from: documents that expire and
 * maintenance tasks with a due day. Both sync functions take the same path: without a date the
 * deadlines go, an existing row is compared and updated only when it differs, and a missing row is
 * inserted. A row is tied to its record by source_type and source_id, so the two source constants
 * keep documents and tasks apart. Reads and writes go through the caller's runner, and no function
 * here commits.
 */
#include "domain/deadline/sync_document.h"

#include <utility>

#include "store/db/types.h"
#include "store/deadlines.h"

namespace vorlo::deadline {
namespace {

constexpr std::pair<std::string_view, std::string_view> kDocumentKinds[] = {
    {"passport", "identity_document"},
    {"identity_card", "identity_document"},
    {"driving_licence", "identity_document"},
    {"boating_licence", "boating_licence"},
    {"navigation_licence", "navigation_licence"},
    {"registration_certificate", "registration_certificate"},
    {"safety_certificate", "safety_certificate"},
    {"power_declaration", "power_declaration"},
    {"insurance_policy", "insurance"},
    {"other", "other_document"},
    {"proxy", "other_document"},
};

constexpr std::string_view kDocumentSource = "document";
constexpr std::string_view kMaintenanceSource = "maintenance_task";

}  // namespace

std::string_view DocumentKind(std::string_view document_type) {
  for (const auto& [type, kind] : kDocumentKinds) {
    if (type == document_type) return kind;
  }
  // A type missing from the table yields an empty kind, which SyncDocument treats like a missing
  // expiry: it deletes the deadlines instead of failing.
  return {};
}

std::string SyncDocument(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                         const store::Document& doc, Time now) {
  std::string_view kind = DocumentKind(doc.type);
  if (kind.empty() || doc.expires_on.IsZero()) {
    store::DeleteDeadlinesOfSource(ctx, r, scope, kDocumentSource, doc.id, "");
    return "";
  }
  // The update below never writes kind, so it relies on this call to leave only a row whose kind
  // still fits. Going from passport to identity_card keeps identity_document, while going from
  // passport to insurance_policy changes the kind to insurance.
  store::DeleteDeadlinesOfSource(ctx, r, scope, kDocumentSource, doc.id, kind);
  std::vector<store::Deadline> rows = store::DeadlinesOfSource(ctx, r, scope, kDocumentSource,
                                                               doc.id);
  if (!rows.empty()) {
    store::Deadline d = rows.front();
    // Saving a document without a change to these three values writes nothing, so version and
    // updated_at stay as they are.
    if (d.due_on == doc.expires_on && d.customer_id == doc.customer_id &&
        d.vessel_id == doc.vessel_id) {
      return d.id;
    }
    // A new expiry is a new obligation: a deadline marked done opens again, a dismissed one
    // stays dismissed.
    if (d.due_on != doc.expires_on && d.status == "done") d.status = "open";
    d.due_on = doc.expires_on;
    d.customer_id = doc.customer_id;
    d.vessel_id = doc.vessel_id;
    d.updated_at = now;
    store::UpdateDeadline(ctx, r, scope, d.version, d);
    return d.id;
  }
  store::Deadline d;
  d.id = store::NewID();
  d.marina_id = scope.ID();
  d.source_type = kDocumentSource;
  d.source_id = doc.id;
  d.kind = kind;
  d.customer_id = doc.customer_id;
  d.vessel_id = doc.vessel_id;
  d.due_on = doc.expires_on;
  d.status = "open";
  d.notified_at = store::JSON("[]");
  d.version = 1;
  d.created_at = d.updated_at = now;
  store::InsertDeadline(ctx, r, d);
  return d.id;
}

std::string SyncMaintenanceTask(const Context& ctx, store::Runner& r,
                                const store::MarinaScope& scope,
                                const store::MaintenanceTask& task, Time now) {
  now = store::UTC(now);
  if (task.due_on.IsZero()) {
    store::DeleteDeadlinesOfSource(ctx, r, scope, kMaintenanceSource, task.id, "");
    return "";
  }
  // A task status other than done or cancelled counts as open.
  std::string_view status = task.status == "done"        ? "done"
                            : task.status == "cancelled" ? "dismissed"
                                                         : "open";
  std::vector<store::Deadline> rows =
      store::DeadlinesOfSource(ctx, r, scope, kMaintenanceSource, task.id);
  if (!rows.empty()) {
    store::Deadline d = rows.front();
    if (d.due_on == task.due_on && d.status == status) return d.id;
    // An open task does not revive a deadline dismissed for the same day. Dismissed for 1 May with
    // the task still due on 1 May, the row stays as it is; once the task moves to 8 May, the row
    // moves too and opens again.
    if (d.status == "dismissed" && status == "open" && d.due_on == task.due_on) return d.id;
    d.due_on = task.due_on;
    d.status = status;
    d.updated_at = now;
    store::UpdateDeadline(ctx, r, scope, d.version, d);
    return d.id;
  }
  store::Deadline d;
  d.id = store::NewID();
  d.marina_id = scope.ID();
  d.source_type = kMaintenanceSource;
  d.source_id = task.id;
  d.kind = "maintenance_due";
  d.due_on = task.due_on;
  d.status = status;
  d.notified_at = store::JSON("[]");
  d.version = 1;
  d.created_at = d.updated_at = now;
  store::InsertDeadline(ctx, r, d);
  return d.id;
}

}  // namespace vorlo::deadline
