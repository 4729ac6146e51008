/*
 * Stores and reads payment requests and their charge links through the caller's runner. Requests
 * are read through one column list and one scanner that must agree in order, and reads within a
 * marina start from the same filtered SELECT. Changes are single UPDATE statements that test the
 * open status in their WHERE clause, so the database settles competing changes and not an earlier
 * read. Where the caller needs the outcome, it comes from the number of rows affected.
 */
#include "store/payment_requests.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// The order binds three places: the SELECT, the value list in InsertPaymentRequest and the reads
// in ScanPaymentRequest all go by position. A new column must go in at the same place in each;
// amount_cents, for example, is fifth in all three.
constexpr std::string_view kPaymentRequestColumnNames[] = {
    "id",           "marina_id",       "customer_id",        "token_hash",
    "amount_cents", "currency",        "status",             "source",
    "expires_at",   "sent_at",         "sent_count",         "last_message_id",
    "paid_at",      "cancelled_at",    "created_by_user_id", "created_by_actor",
    "version",      "created_at",      "updated_at"};
constexpr Columns kPaymentRequestColumns = kPaymentRequestColumnNames;

// Used for inserting only, in the order of the values in InsertPaymentRequest; RequestChargeIDs
// names its own two columns.
constexpr std::string_view kRequestChargeColumnNames[] = {
    "id", "marina_id", "request_id", "charge_id", "amount_cents", "created_at"};
constexpr Columns kRequestChargeColumns = kRequestChargeColumnNames;

// Reads by position, one column per statement, so the increments of `i` happen in a fixed order.
// Swapping two neighbours of the same type, such as paid_at and cancelled_at, would still compile
// and quietly exchange their values.
PaymentRequest ScanPaymentRequest(const Row& r) {
  size_t i = 0;
  PaymentRequest p;
  p.id = r.Text(i++);
  p.marina_id = r.Text(i++);
  p.customer_id = r.Text(i++);
  p.token_hash = r.Text(i++);
  p.amount_cents = r.Int(i++);
  p.currency = r.Text(i++);
  p.status = r.Text(i++);
  p.source = r.Text(i++);
  p.expires_at = r.TimeAt(i++);
  p.sent_at = r.TimeAt(i++);
  p.sent_count = r.Int(i++);
  p.last_message_id = r.Text(i++);
  p.paid_at = r.TimeAt(i++);
  p.cancelled_at = r.TimeAt(i++);
  p.created_by_user_id = r.Text(i++);
  p.created_by_actor = r.Text(i++);
  p.version = r.Int(i++);
  p.created_at = r.TimeAt(i++);
  p.updated_at = r.TimeAt(i++);
  return p;
}

// Puts the marina condition in place before the caller adds its own, so a query built on it cannot
// forget the scope.
Statement SelectPaymentRequests(const MarinaScope& scope) {
  Statement s = Select(kPaymentRequestColumns, "payment_requests");
  s.Where("marina_id = ?", {scope.ID()});
  return s;
}

std::vector<PaymentRequest> QueryPaymentRequests(const Context& ctx, Runner& runner,
                                                 const Statement& s) {
  return internal::QueryAll(ctx, runner, s, ScanPaymentRequest);
}

PaymentRequest ReadPaymentRequest(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  std::string_view id, bool lock) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = SelectPaymentRequests(scope);
  s.Where("id = ?", {id});
  // SQLite has no FOR UPDATE clause, so it is added for PostgreSQL only, and after the last
  // condition because it ends the statement.
  if (lock && IsPostgres(runner)) s.Add(" FOR UPDATE");
  return internal::QueryOne(ctx, runner, s, ScanPaymentRequest);
}

// The form of a stored token hash: SHA-256 as lower-case hex. Anything else cannot name a
// request, so it is refused before it reaches a statement.
bool IsTokenHash(std::string_view h) {
  if (h.size() != 64) return false;
  for (char c : h) {
    // Upper-case digits would spell the same hash, but the stored text is lower case and is
    // compared as text.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

void InsertPaymentRequest(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          const PaymentRequest& r, std::vector<PaymentRequestCharge>& links) {
  // The row is written as the caller filled it, including id, marina_id and version. Value::OrNull
  // marks the columns whose empty text or zero time becomes NULL.
  runner.Exec(ctx, Insert("payment_requests", kPaymentRequestColumns,
                          {r.id, r.marina_id, r.customer_id, r.token_hash, r.amount_cents,
                           r.currency, r.status, r.source, Value::OrNull(r.expires_at),
                           Value::OrNull(r.sent_at), r.sent_count,
                           Value::OrNull(r.last_message_id), Value::OrNull(r.paid_at),
                           Value::OrNull(r.cancelled_at), Value::OrNull(r.created_by_user_id),
                           r.created_by_actor, r.version, r.created_at, r.updated_at}));
  // Comes after the request because the links refer to it. Ids are drawn in list order and
  // RequestChargeIDs sorts by them, so the order of the charges survives only as long as NewID
  // gives ascending ids.
  for (PaymentRequestCharge& l : links) {
    l.id = NewID();
    // Whatever the caller put in these fields is overwritten; only charge_id and amount_cents are
    // taken from the list.
    l.marina_id = scope.ID();
    l.request_id = r.id;
    l.created_at = r.created_at;
    runner.Exec(ctx, Insert("payment_request_charges", kRequestChargeColumns,
                            {l.id, l.marina_id, l.request_id, l.charge_id, l.amount_cents,
                             l.created_at}));
  }
}

PaymentRequest GetPaymentRequest(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 std::string_view id) {
  return ReadPaymentRequest(ctx, runner, scope, id, false);
}

PaymentRequest LockPaymentRequest(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  std::string_view id) {
  return ReadPaymentRequest(ctx, runner, scope, id, true);
}

std::pair<PaymentRequest, std::string> PaymentRequestByTokenHash(const Context& ctx,
                                                                 Runner& runner,
                                                                 std::string_view token_hash) {
  if (!IsTokenHash(token_hash)) throw Error(kErrNotFound);
  // The one lookup without a marina: the link alone must find its request.
  Statement s = Select(kPaymentRequestColumns, "payment_requests");
  s.Where("token_hash = ?", {token_hash});
  PaymentRequest r = internal::QueryOne(ctx, runner, s, ScanPaymentRequest);
  // The marina is known only once the request is read, hence a second statement. No row here drops
  // the request already found.
  auto slug = runner.QueryRow(
      ctx, "SELECT slug FROM marinas WHERE id = ? AND archived_at IS NULL", {r.marina_id});
  if (!slug) throw Error(kErrNotFound);
  return {std::move(r), slug->Text(0)};
}

Page<PaymentRequest> ListPaymentRequests(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope,
                                         const PaymentRequestFilter& filter,
                                         std::string_view cursor, int64_t limit) {
  int n = ClampLimit(limit);
  // Decoded before any statement is built, so a bad cursor ends the call here.
  std::string after = DecodeCursor(cursor);
  Statement s = SelectPaymentRequests(scope);
  if (!filter.status.empty()) s.Where("status = ?", {filter.status});
  if (!filter.customer_id.empty()) s.Where("customer_id = ?", {filter.customer_id});
  // Ids run downwards across pages, and the strict comparison keeps the last item of one page from
  // opening the next.
  if (!after.empty()) s.Where("id < ?", {after});
  // One row more than the page shows whether another page follows. With five requests and a limit
  // of 3, the first call reads 4 and returns 3 with a cursor; the next reads the remaining 2 and
  // returns no cursor.
  s.Add(" ORDER BY id DESC LIMIT ?", {n + 1});
  return PageOf(QueryPaymentRequests(ctx, runner, s), n, &PaymentRequest::id);
}

std::map<std::string, std::vector<std::string>> RequestChargeIDs(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& request_ids) {
  std::map<std::string, std::vector<std::string>> out;
  std::vector<std::string> ids = ValidIDs(request_ids);
  // Tested after ValidIDs, so a list from which nothing usable remains also ends without a
  // statement.
  if (ids.empty()) return out;
  Statement s("SELECT request_id, charge_id FROM payment_request_charges");
  // The unary plus keeps SQLite on the requests' index instead of every link of the marina.
  s.Where(IsPostgres(runner) ? "marina_id = ?" : "+marina_id = ?", {scope.ID()});
  s.Where("request_id IN (?)", {internal::IDList(ids)});
  s.Add(" ORDER BY id");
  // The entry of a request appears with its first link row, which is why one without links is
  // absent. Rows of several requests may alternate; each vector still keeps the order of the link
  // ids.
  runner.QueryEach(ctx, s, [&](const Row& r) { out[r.Text(0)].push_back(r.Text(1)); });
  return out;
}

void UpdateRequestSent(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       PaymentRequest& request, int64_t expected, Time now) {
  // A malformed id gets the same error as a missing row, so callers have one failure to handle.
  if (!ValidID(request.id)) throw Error(kErrVersionMismatch);
  Time t = UTC(now);
  // The count and version grow from the stored values, while amount, token hash and message id
  // come from `request`. A new hash replaces the old one, so the former link no longer finds the
  // request.
  Statement s(
      "UPDATE payment_requests SET sent_at = ?, sent_count = sent_count + 1, amount_cents = ?, "
      "token_hash = ?, last_message_id = ?, version = version + 1, updated_at = ?",
      {t, request.amount_cents, request.token_hash, Value::OrNull(request.last_message_id), t});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {request.id});
  s.Where("status = 'open'");
  // An expected version of 0 drops only this test; the open status is still required.
  if (expected > 0) s.Where("version = ?", {expected});
  if (runner.Exec(ctx, s).rows_affected != 1) throw Error(kErrVersionMismatch);
  // Reached only when the row changed, so a failed call leaves `request` untouched. The increments
  // below match the row provided `request` was current when passed in.
  request.sent_at = t;
  request.sent_count += 1;
  request.version += 1;
  request.updated_at = t;
}

void SetRequestAmount(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view id, int64_t amount_cents, Time expires_at, Time now) {
  if (!ValidID(id)) return;
  // As the version is not raised, a caller that read version 4 before this change can still close
  // the request at 4.
  Statement s("UPDATE payment_requests SET amount_cents = ?, updated_at = ?",
              {amount_cents, UTC(now)});
  // Belongs to the SET list, so it must be added before the first condition.
  if (expires_at != Time{}) s.Add(", expires_at = ?", {UTC(expires_at)});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  s.Where("status = 'open'");
  // The row count is not looked at: a closed or unknown request is no error here.
  runner.Exec(ctx, s);
}

bool SetRequestStatus(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view id, std::string_view status, int64_t expected, Time now) {
  if (!ValidID(id)) return false;
  Time t = UTC(now);
  Statement s("UPDATE payment_requests SET status = ?, version = version + 1, updated_at = ?",
              {status, t});
  // Only these two outcomes have a time column of their own; for an expired request the closing
  // time shows in updated_at alone.
  if (status == "paid") s.Add(", paid_at = ?", {t});
  if (status == "cancelled") s.Add(", cancelled_at = ?", {t});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  // Makes closing happen once. If two callers cancel a request at version 1, the first raises it
  // to 2 and gets true; the second matches no row and gets false.
  s.Where("status = 'open'");
  if (expected > 0) s.Where("version = ?", {expected});
  return runner.Exec(ctx, s).rows_affected == 1;
}

std::vector<PaymentRequest> ExpiredOpenRequests(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope, Time now, int64_t max) {
  Statement s = SelectPaymentRequests(scope);
  s.Where("status = 'open'");
  // A comparison with NULL is never true in SQL, so the next condition would leave these rows out
  // too; this one says it openly.
  s.Where("expires_at IS NOT NULL");
  // Strict: a request expiring exactly at `now` is not returned yet.
  s.Where("expires_at < ?", {UTC(now)});
  // The limit takes the lowest ids, not the oldest expiries. Once a caller has closed one batch,
  // those rows are no longer open and the next call returns the following ones.
  s.Add(" ORDER BY id LIMIT ?", {max});
  return QueryPaymentRequests(ctx, runner, s);
}

std::vector<PaymentRequest> OpenRequestsOfCharges(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  const std::vector<std::string>& charge_ids) {
  std::vector<std::string> ids = ValidIDs(charge_ids);
  if (ids.empty()) return {};
  Statement s = SelectPaymentRequests(scope);
  s.Where("status = 'open'");
  // A subquery and not a join, so a request covering two of the given charges still comes back
  // once. The marina is repeated inside to bind the link rows as well.
  s.Where(
      "id IN (SELECT request_id FROM payment_request_charges WHERE marina_id = ? AND "
      "charge_id IN (?))",
      {scope.ID(), internal::IDList(ids)});
  s.Add(" ORDER BY id");
  return QueryPaymentRequests(ctx, runner, s);
}

}  // namespace vorlo::store
