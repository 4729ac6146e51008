// The document hook of the registry's deadlines: after every create and update of an identity
// or vessel document, its expiry deadline is made to agree with it, inside the caller's
// transaction, so a document and its deadline change together or not at all.
#pragma once

#include <string>
#include <string_view>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/maintenance_tasks.h"
#include "store/registry_documents.h"

namespace vorlo::deadline {

// The deadline kind of a document type; empty for types without a deadline.
std::string_view DocumentKind(std::string_view document_type);

// Makes the document's deadlines agree with it: one deadline of its type's kind due on its
// expiry when both exist, none otherwise. Answers the deadline's id, or empty when there is
// none. Store errors pass unchanged (kErrConflict, kErrVersionMismatch).
std::string SyncDocument(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                         const store::Document& doc, Time now);

// The maintenance hook: a task with a due day has one "maintenance_due" deadline on that day,
// open while the task lives, done once it is done and dismissed once it is cancelled (a
// deadline the office dismissed stays dismissed while the day holds); a task without a due
// day has none. Answers the deadline's id or empty. Store errors pass unchanged.
std::string SyncMaintenanceTask(const Context& ctx, store::Runner& r,
                                const store::MarinaScope& scope,
                                const store::MaintenanceTask& task, Time now);

}  // namespace vorlo::deadline
