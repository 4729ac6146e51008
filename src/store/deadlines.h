// Deadlines of the registry: dated obligations of a customer or a vessel derived from a source
// record (a document's expiry, a contract's end, ...), at most one of each kind per source,
// and the two reads of the marina row that many services share (time zone aside).
// Functions run inside the caller's transaction. Safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "deadlines". notified_at is NOT NULL: every record written carries a JSON array.
struct Deadline {
  std::string id;
  std::string marina_id;
  std::string source_type;
  std::string source_id;
  std::string kind;
  std::string customer_id;  // empty is NULL
  std::string vessel_id;    // empty is NULL
  calendar::Date due_on;
  std::string status;  // "open", "done" or "dismissed"
  std::string note;
  JSON notified_at;  // lead-day offsets whose notices went out
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};
};

// Inserts the record as filled; a duplicate id or (source type, source id, kind) gives
// kErrConflict.
void InsertDeadline(const Context& ctx, Runner& runner, const Deadline& d);
// The deadline `id` of the scope's marina; kErrNotFound when none (or the id is malformed).
Deadline GetDeadline(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view id);
// Every deadline of the source, ascending id.
std::vector<Deadline> DeadlinesOfSource(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope, std::string_view source_type,
                                        std::string_view source_id);
// Deletes the deadlines of the source but those of `kept_kind` (none kept when empty).
void DeleteDeadlinesOfSource(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view source_type, std::string_view source_id,
                             std::string_view kept_kind);
// Deletes every deadline that names the customer.
void DeleteDeadlinesOfCustomer(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view customer_id);
// Writes kind, customer, vessel, due date, status, note and updated_at (stamped by the
// caller) when the row is at `expected_version`, and raises the version, which the record then
// carries. kErrNotFound for a missing row, kErrVersionMismatch for a stale one (the record's
// version then unchanged).
void UpdateDeadline(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    int64_t expected_version, Deadline& d);
// The settings document of the scope's marina (archived marinas too); kErrNotFound when the
// marina does not exist.
JSON MarinaSettings(const Context& ctx, Runner& runner, const MarinaScope& scope);

}  // namespace vorlo::store
