// Idempotency keys: per caller scope and client key, a request in progress or the answer it
// gave, so that the HTTP layer replays the answer of a repeated request instead of running it
// twice. The protocol around the rows (header, scope, hash, time to live, replay) belongs to
// the idempotency middleware; these are the rows and the five operations on them.
//
// Every function runs on the runner it is given (the handle or an open transaction) and opens
// no transaction of its own; database errors pass unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"

namespace vorlo::store {

inline constexpr std::string_view kIdempotencyInProgress = "in_progress";
inline constexpr std::string_view kIdempotencyCompleted = "completed";

struct IdempotencyKey {
  std::string id;
  std::string scope;
  std::string key;
  std::string request_hash;  // the fingerprint of the request that claimed the key
  std::string state;         // kIdempotencyInProgress or kIdempotencyCompleted
  int64_t response_status = 0;         // 0 until completed (stored as NULL)
  std::string response_content_type;   // empty until completed (stored as NULL)
  std::optional<std::string> response_body;  // absent until completed (stored as NULL)
  Time expires_at{};
  Time created_at{};
  Time updated_at{};  // also the claim's version for take-over
};

struct IdempotencyClaim {
  IdempotencyKey record;
  bool created = false;  // this call inserted the record
};

// Claims (scope, key) with a new "in_progress" record expiring at `expires_at`. Returns the new
// record and true, or, when a live record exists (its expiry later than `now`), that record and
// false, whatever its request hash. An expired record is deleted and the claim tried once more;
// when that second pass also meets a record that vanishes or expires, throws kErrConflict.
// Two concurrent claims of one key: exactly one creates the record.
IdempotencyClaim ClaimIdempotencyKey(const Context& ctx, Runner& runner, std::string_view scope,
                                     std::string_view key, std::string_view request_hash,
                                     Time now, Time expires_at);

// Stores the answer and marks the record completed. An absent body is stored as an empty one,
// so a completed record never has a NULL body. Does not test whether a row changed.
void CompleteIdempotencyKey(const Context& ctx, Runner& runner, std::string_view id,
                            int64_t status, std::string_view content_type,
                            std::optional<std::string_view> body, Time now);

// Compare-and-set on updated_at: takes over a stalled "in_progress" claim whose updated_at is
// still `seen_updated_at`, moving it to `now`. False when another caller completed, released
// or took it over first.
bool TakeOverIdempotencyKey(const Context& ctx, Runner& runner, std::string_view id,
                            Time seen_updated_at, Time now);

// Deletes the record while it is "in_progress", so the client may retry with the same key; a
// completed record stays. No row deleted is no error.
void ReleaseIdempotencyKey(const Context& ctx, Runner& runner, std::string_view id);

// Deletes every record whose expiry is at or before `now`; returns how many went.
int64_t DeleteExpiredIdempotencyKeys(const Context& ctx, Runner& runner, Time now);

}  // namespace vorlo::store
