/*
 * Stores webhook endpoints and the queue of deliveries to them. A delivery is inserted once per
 * endpoint and event, claimed under a lease, saved after its attempt, which frees the lease, and
 * later reset or purged. Functions that take a scope serve one marina; those without it work by id
 * or across marinas. Edits, rotations and disabling raise an endpoint's version, while the failure
 * counter moves without touching it. The column lists fix the order in which rows are written and
 * scanned.
 */
#include "store/webhooks.h"

#include <algorithm>

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// ScanEndpoint reads by index and InsertWebhookEndpoint passes its values in this order, so a new
// column has to take the same place in all three.
constexpr std::string_view kEndpointColumns[] = {
    "id",         "marina_id",           "url",
    "description", "secret_enc",         "previous_secret_enc",
    "previous_secret_expires_at", "events", "active",
    "consecutive_failures", "disabled_at", "disabled_reason",
    "version",    "created_at",          "updated_at"};

// The order is shared with ScanDelivery and InsertWebhookDelivery, and through RETURNING with the
// claim.
constexpr std::string_view kDeliveryColumns[] = {
    "id",           "marina_id",        "endpoint_id",     "event_id",
    "event_type",   "status",           "attempts",        "last_status_code",
    "last_error",   "response_excerpt", "first_attempt_at", "next_attempt_at",
    "locked_until", "delivered_at",     "failed_at",       "created_at",
    "updated_at"};

WebhookEndpoint ScanEndpoint(const Row& r) {
  WebhookEndpoint e;
  e.id = r.Text(0);
  e.marina_id = r.Text(1);
  e.url = r.Text(2);
  e.description = r.Text(3);
  e.secret_enc = r.Text(4);
  e.previous_secret_enc = r.Text(5);
  e.previous_secret_expires_at = r.TimeAt(6);
  e.events = r.StringsAt(7);
  e.active = r.Bool(8);
  e.consecutive_failures = r.Int(9);
  e.disabled_at = r.TimeAt(10);
  e.disabled_reason = r.Text(11);
  e.version = r.Int(12);
  e.created_at = r.TimeAt(13);
  e.updated_at = r.TimeAt(14);
  return e;
}

WebhookDelivery ScanDelivery(const Row& r) {
  WebhookDelivery d;
  d.id = r.Text(0);
  d.marina_id = r.Text(1);
  d.endpoint_id = r.Text(2);
  d.event_id = r.Text(3);
  d.event_type = r.Text(4);
  d.status = r.Text(5);
  d.attempts = r.Int(6);
  // NULL becomes 0, the reverse of IntOrNull, so 0 stands for "no response" in memory.
  d.last_status_code = r.OptInt(7).value_or(0);
  d.last_error = r.Text(8);
  d.response_excerpt = r.Text(9);
  d.first_attempt_at = r.TimeAt(10);
  d.next_attempt_at = r.TimeAt(11);
  d.locked_until = r.TimeAt(12);
  d.delivered_at = r.TimeAt(13);
  d.failed_at = r.TimeAt(14);
  d.created_at = r.TimeAt(15);
  d.updated_at = r.TimeAt(16);
  return d;
}

// No HTTP response carries status 0, so nothing is lost: 503 is stored as 503 and 0 as NULL.
Value IntOrNull(int64_t v) { return v == 0 ? Value() : Value(v); }

}  // namespace

void InsertWebhookEndpoint(const Context& ctx, Runner& runner, const WebhookEndpoint& e) {
  runner.Exec(ctx, Insert("webhook_endpoints", kEndpointColumns,
                          {e.id, e.marina_id, e.url, e.description, e.secret_enc,
                           Value::OrNull(e.previous_secret_enc),
                           Value::OrNull(e.previous_secret_expires_at), e.events, e.active,
                           e.consecutive_failures, Value::OrNull(e.disabled_at),
                           Value::OrNull(e.disabled_reason), e.version, e.created_at,
                           e.updated_at}));
}

std::vector<WebhookEndpoint> ListWebhookEndpoints(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope) {
  // A malformed scope gives an empty list here, where the single-row reads throw.
  if (!ValidID(scope.ID())) return {};
  Statement s = Select(kEndpointColumns, "webhook_endpoints");
  s.Where("marina_id = ?", {scope.ID()});
  s.Add(" ORDER BY id");
  return internal::QueryAll(ctx, runner, s, ScanEndpoint);
}

WebhookEndpoint GetWebhookEndpoint(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view id) {
  if (!ValidID(id) || !ValidID(scope.ID())) throw Error(kErrNotFound);
  Statement s = Select(kEndpointColumns, "webhook_endpoints");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanEndpoint);
}

// Guards against lost edits by matching the version in the WHERE clause. If two callers both read
// version 4, the first to write moves the row to 5 and the second matches nothing. The secrets are
// not in the SET list; they change through RotateWebhookSecret. The update time is the caller's to
// set in e beforehand.
void UpdateWebhookEndpoint(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           int64_t expected, WebhookEndpoint& e) {
  if (!ValidID(e.id) || !ValidID(scope.ID())) throw Error(kErrNotFound);
  ExecResult r = runner.Exec(
      ctx,
      "UPDATE webhook_endpoints SET url = ?, description = ?, events = ?, active = ?, "
      "consecutive_failures = ?, disabled_at = ?, disabled_reason = ?, updated_at = ?, "
      "version = version + 1 WHERE marina_id = ? AND id = ? AND version = ?",
      {e.url, e.description, e.events, e.active, e.consecutive_failures,
       Value::OrNull(e.disabled_at), Value::OrNull(e.disabled_reason), e.updated_at, scope.ID(),
       e.id, expected});
  if (r.rows_affected > 0) {
    // Moves only after a row matched, so a failed update leaves the caller's copy at its old
    // version.
    e.version = expected + 1;
    return;
  }
  // Zero rows can mean a missing endpoint or another version; this read is made for its exception
  // alone and tells the two apart.
  GetWebhookEndpoint(ctx, runner, scope, e.id);  // kErrNotFound when it is gone
  throw Error(kErrVersionMismatch);
}

// Takes no expected version, so a rotation goes through whatever was edited before, yet it raises
// the version and makes an edit based on an earlier read fail. The caller passes both sealed
// secrets: the current one is not moved to the previous column here. An empty previous secret and
// a zero expiry clear those columns.
void RotateWebhookSecret(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view id, std::string_view secret_enc,
                         std::string_view previous_secret_enc, Time previous_expires_at,
                         Time now) {
  if (!ValidID(id) || !ValidID(scope.ID())) throw Error(kErrNotFound);
  ExpectOne(runner.Exec(
      ctx,
      "UPDATE webhook_endpoints SET secret_enc = ?, previous_secret_enc = ?, "
      "previous_secret_expires_at = ?, version = version + 1, updated_at = ? "
      "WHERE marina_id = ? AND id = ?",
      {secret_enc, Value::OrNull(previous_secret_enc), Value::OrNull(previous_expires_at), now,
       scope.ID(), id}));
}

void DeleteWebhookEndpoint(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view id) {
  if (!ValidID(id) || !ValidID(scope.ID())) throw Error(kErrNotFound);
  ExpectOne(runner.Exec(ctx, "DELETE FROM webhook_endpoints WHERE marina_id = ? AND id = ?",
                        {scope.ID(), id}));
}

std::vector<WebhookEndpoint> ActiveWebhookEndpoints(const Context& ctx, Runner& runner,
                                                    const MarinaScope& scope) {
  if (!ValidID(scope.ID())) return {};
  Statement s = Select(kEndpointColumns, "webhook_endpoints");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("active = ?", {true});
  s.Add(" ORDER BY id");
  return internal::QueryAll(ctx, runner, s, ScanEndpoint);
}

// There is no marina filter, so a caller acting for one marina has to check marina_id on the
// results.
std::vector<WebhookEndpoint> WebhookEndpointsByIDs(const Context& ctx, Runner& runner,
                                                   const std::vector<std::string>& ids) {
  std::vector<std::string> valid = ValidIDs(ids);
  // With no valid id left there is nothing to find, and PostgreSQL rejects an empty IN list.
  if (valid.empty()) return {};
  return internal::QueryAllByIDs(
      ctx, runner, valid,
      [&](const Value& list) {
        Statement s = Select(kEndpointColumns, "webhook_endpoints");
        s.Where("id IN (?)", {list});
        return s;
      },
      ScanEndpoint);
}

// The condition on the count turns a success after a success into a statement that changes no row,
// so a healthy endpoint is not rewritten at each delivery.
void RecordWebhookSuccess(const Context& ctx, Runner& runner, std::string_view id, Time now) {
  if (!ValidID(id)) return;
  runner.Exec(ctx,
              "UPDATE webhook_endpoints SET consecutive_failures = 0, updated_at = ? "
              "WHERE id = ? AND consecutive_failures <> 0",
              {now, id});
}

// The database does the adding, so failures recorded at the same moment are not lost: from 4, two
// callers get 5 and 6. RETURNING hands each its own count without a second read that could see the
// other's.
int64_t RecordWebhookFailure(const Context& ctx, Runner& runner, std::string_view id, Time now) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  auto row = runner.QueryRow(
      ctx,
      "UPDATE webhook_endpoints SET consecutive_failures = consecutive_failures + 1, "
      "updated_at = ?\nWHERE id = ? RETURNING consecutive_failures",
      {now, id});
  if (!row) throw Error(kErrNotFound);
  return row->Int(0);
}

// Matching on the active flag lets one caller win when several try at once: the first gets true,
// the rest get false and leave the first reason and time in place.
bool DisableWebhookEndpoint(const Context& ctx, Runner& runner, std::string_view id,
                            std::string_view reason, Time now) {
  if (!ValidID(id)) return false;
  ExecResult r = runner.Exec(
      ctx,
      "UPDATE webhook_endpoints SET active = ?, disabled_at = ?, disabled_reason = ?, "
      "version = version + 1, updated_at = ? WHERE id = ? AND active = ?",
      {false, now, reason, now, id, true});
  return r.rows_affected == 1;
}

bool InsertWebhookDelivery(const Context& ctx, Runner& runner, const WebhookDelivery& d) {
  Statement s = Insert("webhook_deliveries", kDeliveryColumns,
                       {d.id, d.marina_id, d.endpoint_id, d.event_id, d.event_type, d.status,
                        d.attempts, IntOrNull(d.last_status_code), Value::OrNull(d.last_error),
                        Value::OrNull(d.response_excerpt), Value::OrNull(d.first_attempt_at),
                        d.next_attempt_at, Value::OrNull(d.locked_until),
                        Value::OrNull(d.delivered_at), Value::OrNull(d.failed_at), d.created_at,
                        d.updated_at});
  // Makes a repeated fan-out harmless, given a unique key on endpoint and event. A clash on some
  // other key, such as the id, still raises an error.
  s.Add(" ON CONFLICT (endpoint_id, event_id) DO NOTHING");
  return runner.Exec(ctx, s).rows_affected == 1;
}

// The inner SELECT picks the rows and the outer UPDATE stamps the lease on them. With a lease of
// five minutes, a row claimed at 12:00 is passed over at 12:03 and can be claimed again from
// 12:05. Status and attempts stay as they are, so a job that dies loses nothing: the row comes
// back when its lease runs out.
std::vector<WebhookDelivery> ClaimWebhookDeliveries(const Context& ctx, Runner& runner, Time now,
                                                    Duration lease, int64_t limit) {
  std::string sql =
      "UPDATE webhook_deliveries SET locked_until = ?, updated_at = ?\n"
      "WHERE id IN (SELECT id FROM webhook_deliveries\n"
      "WHERE status = 'pending' AND next_attempt_at <= ?\n"
      "AND (locked_until IS NULL OR locked_until <= ?)\n"
      "ORDER BY next_attempt_at, id LIMIT ?";
  // Has to stand inside the subquery, after LIMIT and before the closing bracket, so that rows
  // another claim has locked are skipped and not waited for. SQLite has no such clause.
  if (IsPostgres(runner)) sql += " FOR UPDATE SKIP LOCKED";
  sql += ")\nRETURNING ";
  sql += ColumnList(kDeliveryColumns);
  std::vector<WebhookDelivery> out;
  // The values bind in order as lease end, update time, due limit, lease limit and row count.
  runner.QueryEach(ctx, Statement(sql, {UTC(now + lease), now, now, now, limit}),
                   [&](const Row& r) { out.push_back(ScanDelivery(r)); });
  // The inner ORDER BY decides just which rows are taken; RETURNING promises no order, so the sort
  // gives the caller a fixed one.
  std::sort(out.begin(), out.end(),
            [](const WebhookDelivery& a, const WebhookDelivery& b) { return a.id < b.id; });
  return out;
}

// Matches the row by id alone and not by the lease, so the lease has to outlast an attempt. The
// lease is cleared in the caller's copy too, even when a malformed id means nothing is written.
void SaveWebhookAttempt(const Context& ctx, Runner& runner, WebhookDelivery& d) {
  d.locked_until = Time{};
  if (!ValidID(d.id)) return;
  runner.Exec(ctx,
              "UPDATE webhook_deliveries SET status = ?, attempts = ?, last_status_code = ?, "
              "last_error = ?, response_excerpt = ?, first_attempt_at = ?, next_attempt_at = ?, "
              "locked_until = ?, delivered_at = ?, failed_at = ?, updated_at = ? WHERE id = ?",
              {d.status, d.attempts, IntOrNull(d.last_status_code), Value::OrNull(d.last_error),
               Value::OrNull(d.response_excerpt), Value::OrNull(d.first_attempt_at),
               d.next_attempt_at, Value(), Value::OrNull(d.delivered_at),
               Value::OrNull(d.failed_at), d.updated_at, d.id});
}

Page<WebhookDelivery> ListWebhookDeliveries(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope, int64_t limit,
                                            std::string_view endpoint_id, std::string_view status,
                                            std::string_view cursor) {
  int n = ClampLimit(limit);
  // Decoded before the ids are checked, so a bad cursor throws even where malformed ids would give
  // an empty page.
  std::string after = DecodeCursor(cursor);
  if (!ValidID(scope.ID()) || !ValidID(endpoint_id)) return {};
  Statement s = Select(kDeliveryColumns, "webhook_deliveries");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("endpoint_id = ?", {endpoint_id});
  if (!status.empty()) s.Where("status = ?", {status});
  // Pages continue from an id and not from an offset, so deliveries queued meanwhile do not shift
  // the next page. Newest first by id relies on ids that rise with time.
  if (!after.empty()) s.Where("id < ?", {after});
  // One row more than the page holds shows whether another follows: for a limit of 20 it asks for
  // 21, and the extra one is not part of the page.
  s.Add(" ORDER BY id DESC LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanDelivery), n,
                [](const WebhookDelivery& d) { return d.id; });
}

// The endpoint must match as well, so a delivery of another endpoint in the same marina is not
// found.
WebhookDelivery GetWebhookDelivery(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view endpoint_id, std::string_view id) {
  if (!ValidID(id) || !ValidID(endpoint_id) || !ValidID(scope.ID())) throw Error(kErrNotFound);
  Statement s = Select(kDeliveryColumns, "webhook_deliveries");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("endpoint_id = ?", {endpoint_id});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanDelivery);
}

// Sets all that the claim looks at, pending, due now and no lease, so the next claim at or after
// `now` can take the row at once.
void ResetWebhookDelivery(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view id, Time now) {
  if (!ValidID(id) || !ValidID(scope.ID())) throw Error(kErrNotFound);
  ExpectOne(runner.Exec(
      ctx,
      "UPDATE webhook_deliveries SET status = ?, attempts = 0, next_attempt_at = ?, "
      "first_attempt_at = NULL, locked_until = NULL, delivered_at = NULL, failed_at = NULL, "
      "updated_at = ? WHERE marina_id = ? AND id = ?",
      {kDeliveryPending, now, now, scope.ID(), id}));
}

// Age counts from creation, not from the last attempt, so a delivery finished a moment ago goes
// too if it was queued before the cutoff. Its row also held the mark that the event was already
// queued, so after the purge the same event could be inserted again.
int64_t PurgeWebhookDeliveries(const Context& ctx, Runner& runner, Time cutoff) {
  return runner
      .Exec(ctx, "DELETE FROM webhook_deliveries WHERE status <> ? AND created_at < ?",
            {kDeliveryPending, cutoff})
      .rows_affected;
}

}  // namespace vorlo::store
