/*
 * Forwards the middleware's idempotency calls to the store functions and translates the claimed
 * row into the middleware's own record. The object holds nothing but the database reference, so
 * the state of a claim lives in the database, and an exception from the store reaches the caller
 * because none is caught here.
 */
#include "http/middleware/store_idempotency.h"

#include "store/db/db.h"
#include "store/idempotency.h"

namespace vorlo::http::middleware {

IdempotencyStore::ClaimResult StoreIdempotency::Claim(const Context& ctx, std::string_view scope,
                                                      std::string_view key,
                                                      std::string_view request_hash, Time now,
                                                      Time expires) {
  store::IdempotencyClaim c = store::ClaimIdempotencyKey(ctx, db_, scope, key, request_hash, now,
                                                         expires);
  ClaimResult out;
  out.claimed = c.created;
  IdempotencyRecord& r = out.record;
  r.id = c.record.id;
  r.request_hash = c.record.request_hash;
  // The stored state is reduced to one flag: whatever is not the completed state reads as
  // unfinished.
  r.completed = c.record.state == store::kIdempotencyCompleted;
  r.status = static_cast<int>(c.record.response_status);
  r.content_type = c.record.response_content_type;
  // The body is optional in the row; a missing one becomes empty text, so `completed` and not an
  // empty body tells whether an answer exists. Moving is fine because `c` is local.
  r.body = std::move(c.record.response_body).value_or("");
  r.updated_at = c.record.updated_at;
  return out;
}

void StoreIdempotency::Complete(const Context& ctx, std::string_view id, int status,
                                std::string_view content_type, std::string_view body, Time now) {
  store::CompleteIdempotencyKey(ctx, db_, id, status, content_type, body, now);
}

void StoreIdempotency::Release(const Context& ctx, std::string_view id) {
  store::ReleaseIdempotencyKey(ctx, db_, id);
}

bool StoreIdempotency::TakeOver(const Context& ctx, std::string_view id, Time seen, Time now) {
  return store::TakeOverIdempotencyKey(ctx, db_, id, seen, now);
}

}  // namespace vorlo::http::middleware
