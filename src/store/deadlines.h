// Deadlines of the registry: dated obligations of a customer or a vessel derived from a source
// record (a document's expiry, a contract's end, ...), at most one of each kind per source,
// and the two reads of the marina row that many services share (time zone aside).
// Functions run inside the caller's transaction. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "calendar/location.h"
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

// A row of "deadline_policies": the lead days and channels of one kind in one marina.
struct DeadlinePolicy {
  std::string id;
  std::string marina_id;
  std::string kind;
  JSON lead_days;  // JSON array of whole days before the due date
  JSON channels;   // JSON array of channel names
  Time created_at{};
  Time updated_at{};
};

// One row of a deadline source query (a contract's end, an instalment, ...). `state` is not
// read from the database: the deadline service derives it from kind and status.
struct DeadlineSource {
  std::string source_type;
  std::string source_id;
  std::string kind;
  std::string customer_id;  // empty when none
  std::string vessel_id;    // empty when none
  calendar::Date due_on;    // zero when the query gives an instant
  Time at{};                // zero when the query gives a day
  std::string status;
  std::string state;
};

// One customer with the ids of its vessels: a filter on either.
struct CustomerVessels {
  std::string customer_id;
  std::vector<std::string> vessel_ids;
};

// The input of ListDeadlines. Zero dates and empty texts set no condition.
struct DeadlineFilter {
  std::vector<std::string> statuses;  // empty: every status
  std::string kind;
  std::string customer_id;
  std::string vessel_id;
  calendar::Date due_before;  // last due date included
  calendar::Date due_after;   // first due date included
  std::string urgency;        // "overdue", "due_soon", "later" (any other text acts as "later")
  calendar::Date today;       // the marina's current date, read only for the urgency
  std::map<std::string, calendar::Date> due_soon_by_kind;  // per kind, last due-soon date
  calendar::Date due_soon_by;  // last due-soon date of the kinds absent from the map
  std::optional<CustomerVessels> customer_vessels;
  std::string cursor;  // deadline cursor; empty reads the first page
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
// Like UpdateDeadline, and also rewrites notified_at (the due date moved: notices start again).
void UpdateDeadlineAndNotified(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               int64_t expected_version, Deadline& d);

// One page of the marina's deadlines in (due date, id) order under the filter. The cursor is
// the deadline cursor ("d1:" + due date + "|" + id, unpadded base64url); a bad one fails with
// kErrInvalidCursor before any query. A customer or vessel id that is not a UUID yields an
// empty page. The limit is clamped to 1..200 (50 when not positive).
Page<Deadline> ListDeadlines(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             int64_t limit, const DeadlineFilter& filter);
std::string EncodeDeadlineCursor(const Deadline& d);
// The position of a deadline cursor; nullopt for the empty cursor. kErrInvalidCursor when
// malformed.
std::optional<std::pair<calendar::Date, std::string>> DecodeDeadlineCursor(
    std::string_view cursor);

// The marina's stored policies, ordered by kind.
std::vector<DeadlinePolicy> ListDeadlinePolicies(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope);
// Deletes every policy of the marina and inserts the given rows; run it inside a transaction.
void ReplaceDeadlinePolicies(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             const std::vector<DeadlinePolicy>& policies);
// The stored time-zone name of the scope's marina (archived ones too), unchanged;
// kErrNotFound when the marina does not exist.
std::string MarinaTimezone(const Context& ctx, Runner& runner, const MarinaScope& scope);
// The marina's zone, loaded; nullptr (UTC to every calendar function) when the marina or its
// zone cannot be read.
std::shared_ptr<const calendar::Location> MarinaLocation(const Context& ctx, Runner& runner,
                                                         const MarinaScope& scope);

// The engine's reads and writes.
// The marina's deadlines of the given kinds, every status, ascending id.
std::vector<Deadline> EngineDeadlines(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope,
                                      const std::vector<std::string>& kinds);
// Inserts unless a row with the same id or (source type, source id, kind) exists; answers
// whether a row was written. A lost race is false, not an error.
bool InsertDeadlineIfAbsent(const Context& ctx, Runner& runner, const Deadline& d);
// Writes notified_at, raises the version and stamps updated_at while the row is at
// `expected_version`; answers whether it matched (a stale or missing row is false).
bool SetDeadlineNotified(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         int64_t expected_version, std::string_view id, const JSON& notified,
                         Time now);
// The marina's open deadlines due on or before `date`, by due date and id.
std::vector<Deadline> OpenDeadlinesDue(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope, calendar::Date date);
// The ids of the marinas that are not archived, ascending.
std::vector<std::string> ActiveMarinaIDs(const Context& ctx, Runner& runner);

// The settings document of the scope's marina (archived marinas too); kErrNotFound when the
// marina does not exist.
JSON MarinaSettings(const Context& ctx, Runner& runner, const MarinaScope& scope);

}  // namespace vorlo::store
