/*
 * Keeps one row per scope and key, and settles races over it inside single SQL statements. A claim
 * either inserts an in-progress row or returns the live row it ran into; the id in that result is
 * what the later calls take. From there the row is completed with its answer or released by
 * deletion, and a stalled one can be taken over through its updated_at. No function reads a clock:
 * `now` always comes from the caller.
 */
#include "store/idempotency.h"

#include "store/db/errors.h"
#include "store/db/types.h"

namespace vorlo::store {
namespace {

// The order matters twice: ScanKey reads these columns by position, and the claim's insert lists
// its values in the same order.
constexpr std::string_view kIdempotencyColumns[] = {
    "id",         "scope",      "key",       "request_hash", "state",     "response_status",
    "response_content_type", "response_body", "expires_at", "created_at", "updated_at"};

IdempotencyKey ScanKey(const Row& row) {
  IdempotencyKey k;
  k.id = row.Text(0);
  k.scope = row.Text(1);
  k.key = row.Text(2);
  k.request_hash = row.Text(3);
  k.state = row.Text(4);
  k.response_status = row.Int(5);
  k.response_content_type = row.Text(6);
  // A NULL body stays absent, which keeps a request without an answer apart from one whose answer
  // was empty.
  if (!row.IsNull(7)) k.response_body = row.Bytes(7);
  k.expires_at = row.TimeAt(8);
  k.created_at = row.TimeAt(9);
  k.updated_at = row.TimeAt(10);
  return k;
}

}  // namespace

IdempotencyClaim ClaimIdempotencyKey(const Context& ctx, Runner& runner, std::string_view scope,
                                     std::string_view key, std::string_view request_hash,
                                     Time now, Time expires_at) {
  // The second pass exists for a key whose row is out of the way after the first. With a row that
  // expired an hour ago, pass 0 inserts nothing, reads it and deletes it; pass 1 then inserts the
  // new claim.
  for (int pass = 0; pass < 2; ++pass) {
    IdempotencyKey k;
    k.id = NewID();
    k.scope = scope;
    k.key = key;
    k.request_hash = request_hash;
    k.state = kIdempotencyInProgress;
    k.expires_at = expires_at;
    k.created_at = now;
    k.updated_at = now;
    Statement insert = Insert(
        "idempotency_keys", kIdempotencyColumns,
        {k.id, k.scope, k.key, k.request_hash, k.state, Value(), Value(), Value(), k.expires_at,
         k.created_at, k.updated_at});
    insert.Add(" ON CONFLICT (scope, key) DO NOTHING");
    // A conflict shows up as 0 affected rows rather than as an error, so on PostgreSQL a
    // surrounding transaction stays usable for the select below.
    if (runner.Exec(ctx, insert).rows_affected == 1) return {std::move(k), true};

    Statement select = Select(kIdempotencyColumns, "idempotency_keys");
    select.Where("scope = ?", {std::string(scope)}).Where("key = ?", {std::string(key)});
    std::optional<Row> row = runner.QueryRow(ctx, select);
    if (!row) continue;  // its holder released it in between
    IdempotencyKey existing = ScanKey(*row);
    if (existing.expires_at > now) return {std::move(existing), false};
    // Deleting by id, not by scope and key, spares a fresh row that another caller may have put in
    // its place meanwhile.
    runner.Exec(ctx, "DELETE FROM idempotency_keys WHERE id = ?", {existing.id});
  }
  throw Error(kErrConflict);
}

void CompleteIdempotencyKey(const Context& ctx, Runner& runner, std::string_view id,
                            int64_t status, std::string_view content_type,
                            std::optional<std::string_view> body, Time now) {
  // The body is bound as bytes, so embedded zero bytes survive. Moving updated_at also defeats a
  // take-over that still holds the earlier value.
  runner.Exec(ctx,
              "UPDATE idempotency_keys SET state = ?, response_status = ?, "
              "response_content_type = ?, response_body = ?, updated_at = ? WHERE id = ?",
              {kIdempotencyCompleted, status, content_type, Value::Bytes(body.value_or("")), now,
               std::string(id)});
}

bool TakeOverIdempotencyKey(const Context& ctx, Runner& runner, std::string_view id,
                            Time seen_updated_at, Time now) {
  // If two callers both saw 10:00 and the first writes 10:05, the second matches no row and gets
  // false. This needs `now` to differ from `seen_updated_at`; writing the same value back would
  // let both succeed.
  ExecResult r = runner.Exec(ctx,
                             "UPDATE idempotency_keys SET updated_at = ? "
                             "WHERE id = ? AND state = ? AND updated_at = ?",
                             {now, std::string(id), kIdempotencyInProgress, seen_updated_at});
  return r.rows_affected == 1;
}

void ReleaseIdempotencyKey(const Context& ctx, Runner& runner, std::string_view id) {
  runner.Exec(ctx, "DELETE FROM idempotency_keys WHERE id = ? AND state = ?",
              {std::string(id), kIdempotencyInProgress});
}

int64_t DeleteExpiredIdempotencyKeys(const Context& ctx, Runner& runner, Time now) {
  // The exact complement of the claim's `expires_at > now`: a row is either live or due for
  // deletion, with no instant in between.
  return runner.Exec(ctx, "DELETE FROM idempotency_keys WHERE expires_at <= ?", {now})
      .rows_affected;
}

}  // namespace vorlo::store
