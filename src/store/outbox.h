// The transactional outbox: every change that others must hear of is written as an event row
// in the transaction of the change itself, so an event exists exactly when its change was
// committed. The events subsystem owns the envelope; its dispatcher claims due rows with a
// lease, hands them to the sinks and marks each dispatched or due for another attempt.
//
// A row is pending while dispatched_at is NULL, and due when it is pending and neither
// next_attempt_at nor locked_until is later than now. Functions open no transaction of their
// own; database errors pass unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// The most bytes of an attempt's error that MarkOutboxRetry stores.
inline constexpr size_t kOutboxErrorMaxBytes = 1000;

struct OutboxEvent {
  std::string id;               // UUID v7: identifier order is creation order
  std::string organization_id;  // empty is NULL
  std::string marina_id;        // empty is NULL
  std::string type;
  int64_t version = 1;  // of the event type's data
  JSON payload;
  Time occurred_at{};
  int64_t attempts = 0;  // failed dispatch attempts so far
  Time next_attempt_at{};  // zero (NULL): at once
  Time locked_until{};     // the lease of the dispatcher that claimed it; zero is NULL
  std::string last_error;  // empty is NULL
  Time dispatched_at{};    // zero is NULL
  Time created_at{};
  Time updated_at{};
};

// Inserts the event as filled.
void InsertOutboxEvent(const Context& ctx, Runner& runner, const OutboxEvent& event);
// The same, moving the event's text into the statement.
void InsertOutboxEvent(const Context& ctx, Runner& runner, OutboxEvent&& event);

// Leases up to `limit` due events until now + `lease` in one statement and returns them in
// ascending id order (oldest first). A leased event is not due again until the lease has
// passed, so a dispatcher that stops before marking leaves it to a later claim. Concurrent
// claims never lease one event twice: on PostgreSQL the selection skips rows locked by another
// claim (SKIP LOCKED), on SQLite the write queue runs one claim at a time.
std::vector<OutboxEvent> ClaimOutboxEvents(const Context& ctx, Runner& runner, Time now,
                                           Duration lease, int64_t limit);

// Marks the event dispatched (final) and clears its lease and error.
void MarkOutboxDispatched(const Context& ctx, Runner& runner, std::string_view id, Time now);

// Schedules another attempt at `next_attempt_at`: attempts + 1 (counted in the statement),
// lease cleared, the error text kept, cut to at most kOutboxErrorMaxBytes on a UTF-8 boundary.
void MarkOutboxRetry(const Context& ctx, Runner& runner, std::string_view id,
                     Time next_attempt_at, std::string_view error_text, Time now);

// The events with the well-formed ids among `ids`, of any marina, in no particular order;
// malformed ids are skipped, and none left means no statement.
std::vector<OutboxEvent> OutboxEventsByIDs(const Context& ctx, Runner& runner,
                                           const std::vector<std::string>& ids);

// The identifier of the newest dispatched event, "" when none was dispatched.
std::string NewestDispatchedOutboxID(const Context& ctx, Runner& runner);

// Up to `limit` dispatched events with an identifier after `after_id` ("" from the first), in
// identifier order, of the marina `marina_id` or, when it is empty, of every marina (events
// without a marina are left out either way).
std::vector<OutboxEvent> DispatchedOutboxEventsAfter(const Context& ctx, Runner& runner,
                                                     std::string_view after_id,
                                                     std::string_view marina_id, int64_t limit);

// The longest prefix of `text` of at most `max_bytes` bytes that does not end inside a UTF-8
// character.
std::string_view CutUTF8(std::string_view text, size_t max_bytes);

}  // namespace vorlo::store
