// Audit rows: the append-only record of changes, written by the audit writer inside the
// caller's transaction. The database refuses any update or delete of a row ("audit_log is
// insert-only", a guard trigger in both dialects), and the table has no foreign keys, so
// entries outlive what they describe.
#pragma once

#include <string>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

struct AuditEntry {
  std::string id;
  std::string organization_id;  // empty is NULL
  std::string marina_id;        // empty is NULL; entries without a marina are never listed
  std::string actor_type;       // "user", "api_key", "device" or "system"
  std::string actor_id;         // empty is NULL
  std::string action;
  std::string entity_type;
  std::string entity_id;  // empty is NULL
  JSON diff;              // empty is NULL
  std::string request_id;  // stored as given, '' when empty
  std::string ip;          // stored as given, '' when empty
  Time created_at{};
};

// Conditions of ListAudit; an empty text or the zero time means no condition.
struct AuditFilter {
  std::string entity_type;
  std::string entity_id;
  std::string actor_id;
  Time from{};  // inclusive
  Time to{};    // exclusive
};

// Inserts the entry exactly as filled.
void InsertAudit(const Context& ctx, Runner& runner, const AuditEntry& entry);
// The same, moving the entry's text into the statement.
void InsertAudit(const Context& ctx, Runner& runner, AuditEntry&& entry);

// The scope's entries that match `filter`, newest first, `limit` clamped to 1..200 (default 50),
// continuing after `cursor`. Throws kErrInvalidCursor for a malformed cursor, before any query.
Page<AuditEntry> ListAudit(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           const AuditFilter& filter, std::string_view cursor, int64_t limit);

}  // namespace vorlo::store
