/*
 * Stores refunds and reads them back, singly, in pages or as whole lists. Reads start from one
 * SELECT that is already limited to the scope's marina, add their own conditions and order, and
 * turn rows into records through ScanRefund. That function and InsertRefund both depend on the
 * order of one column list. After the insert the only change made here is FinishRefund, which
 * takes a pending refund to its final state once.
 */
#include "store/refunds.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {

// The order is binding: ScanRefund reads by position and InsertRefund lists its values in the same
// sequence, so amount_cents, for example, is index 11 in all three. A column added in the middle
// shifts every later index; change the three places together.
constexpr std::string_view kRefundColumnNames[] = {
    "id",           "marina_id",      "number",          "payment_id",    "kind",
    "method",       "source",         "provider_code",   "provider_ref",  "intent_id",
    "status",       "amount_cents",   "reason",          "business_date", "cash_session_id",
    "mandate_id",   "customer_id",    "failure_code",    "completed_at",  "idempotency_key",
    "recorded_by_user_id", "recorded_by_actor", "version", "created_at",   "updated_at"};
const Columns kRefundColumns = kRefundColumnNames;

// Serves as the row callback of both the single and the list queries, so it expects precisely the
// columns of kRefundColumns, in their order.
Refund ScanRefund(const Row& r) {
  Refund f;
  f.id = r.Text(0);
  f.marina_id = r.Text(1);
  f.number = r.Text(2);
  f.payment_id = r.Text(3);
  f.kind = r.Text(4);
  f.method = r.Text(5);
  f.source = r.Text(6);
  f.provider_code = r.Text(7);
  f.provider_ref = r.Text(8);
  f.intent_id = r.Text(9);
  f.status = r.Text(10);
  f.amount_cents = r.Int(11);
  f.reason = r.Text(12);
  f.business_date = r.DateAt(13);
  f.cash_session_id = r.Text(14);
  f.mandate_id = r.Text(15);
  f.customer_id = r.Text(16);
  f.failure_code = r.Text(17);
  f.completed_at = r.TimeAt(18);
  f.idempotency_key = r.Text(19);
  f.recorded_by_user_id = r.Text(20);
  f.recorded_by_actor = r.Text(21);
  f.version = r.Int(22);
  f.created_at = r.TimeAt(23);
  f.updated_at = r.TimeAt(24);
  return f;
}

namespace {

// Every read builds on this statement, which keeps the marina condition from being forgotten;
// later conditions only narrow it.
Statement SelectRefunds(const MarinaScope& scope) {
  Statement s = Select(kRefundColumns, "refunds");
  s.Where("marina_id = ?", {scope.ID()});
  return s;
}

// Conditions join with AND, and an empty text or zero date adds none, so a default filter selects
// all refunds of the marina.
void ApplyRefundFilter(Statement& s, const RefundFilter& f) {
  // Holds pointers to the filter's fields, which is fine as they are used only within the loop
  // while f is alive.
  for (auto [cond, value] : {std::pair{"payment_id = ?", &f.payment_id},
                             std::pair{"status = ?", &f.status},
                             std::pair{"kind = ?", &f.kind},
                             std::pair{"customer_id = ?", &f.customer_id},
                             std::pair{"mandate_id = ?", &f.mandate_id},
                             std::pair{"cash_session_id = ?", &f.session_id}}) {
    if (!value->empty()) s.Where(cond, {*value});
  }
  // Both ends are included: from and to on the same date select that one business day.
  if (!f.from.IsZero()) s.Where("business_date >= ?", {f.from});
  if (!f.to.IsZero()) s.Where("business_date <= ?", {f.to});
}

std::vector<Refund> QueryRefunds(const Context& ctx, Runner& runner, const Statement& s) {
  return internal::QueryAll(ctx, runner, s, ScanRefund);
}

Refund RefundByID(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  std::string_view id, bool lock) {
  // Refused before a statement is built, so a malformed id never reaches the database.
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = SelectRefunds(scope);
  s.Where("id = ?", {id});
  // Must come last, after the WHERE clause. On the other engine the row is read without a lock
  // clause.
  if (lock && IsPostgres(runner)) s.Add(" FOR UPDATE");
  return internal::QueryOne(ctx, runner, s, ScanRefund);
}

}  // namespace

// Values follow kRefundColumns. Those wrapped in OrNull are optional and stored as NULL when
// empty; the others are written as they stand, so an empty reason stays an empty text.
void InsertRefund(const Context& ctx, Runner& runner, const Refund& r) {
  runner.Exec(ctx, Insert("refunds", kRefundColumns,
                          {r.id,
                           r.marina_id,
                           r.number,
                           Value::OrNull(r.payment_id),
                           r.kind,
                           r.method,
                           r.source,
                           Value::OrNull(r.provider_code),
                           Value::OrNull(r.provider_ref),
                           Value::OrNull(r.intent_id),
                           r.status,
                           r.amount_cents,
                           r.reason,
                           r.business_date,
                           Value::OrNull(r.cash_session_id),
                           Value::OrNull(r.mandate_id),
                           Value::OrNull(r.customer_id),
                           Value::OrNull(r.failure_code),
                           Value::OrNull(r.completed_at),
                           Value::OrNull(r.idempotency_key),
                           Value::OrNull(r.recorded_by_user_id),
                           r.recorded_by_actor,
                           r.version,
                           r.created_at,
                           r.updated_at}));
}

// Returns true only for the call that took the refund out of "pending". A repeated report changes
// nothing and gives false, as does an unknown id or one of another marina; the result does not
// tell these apart.
bool FinishRefund(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  std::string_view id, std::string_view status, std::string_view provider_ref,
                  std::string_view failure_code, Time now) {
  // One value serves both columns, so completed_at and updated_at are equal after the change.
  Time t = UTC(now);
  Statement s("UPDATE refunds SET status = ?, completed_at = ?, updated_at = ?, "
              "version = version + 1",
              {status, t, t});
  // The provider's first reference stays: a later report never replaces it.
  if (!provider_ref.empty()) s.Add(", provider_ref = COALESCE(provider_ref, ?)", {provider_ref});
  if (!failure_code.empty()) s.Add(", failure_code = ?", {failure_code});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  // Test and change are one statement, so of two competing reports only one can still find the row
  // pending.
  s.Where("status = 'pending'");
  return runner.Exec(ctx, s).rows_affected == 1;
}

Refund GetRefund(const Context& ctx, Runner& runner, const MarinaScope& scope,
                 std::string_view id) {
  return RefundByID(ctx, runner, scope, id, false);
}

// On PostgreSQL the lock ends with the transaction, so call this inside the transaction that acts
// on the result.
Refund LockRefund(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  std::string_view id) {
  return RefundByID(ctx, runner, scope, id, true);
}

Refund RefundByIdempotencyKey(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view key) {
  Statement s = SelectRefunds(scope);
  s.Where("idempotency_key = ?", {key});
  return internal::QueryOne(ctx, runner, s, ScanRefund);
}

Page<Refund> ListRefunds(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         const RefundFilter& filter, std::string_view cursor, int64_t limit) {
  // Decoded before anything is queried; an empty result means the first page.
  std::string after = DecodeCursor(cursor);
  int n = ClampLimit(limit);
  Statement s = SelectRefunds(scope);
  ApplyRefundFilter(s, filter);
  // Pages continue from the last id seen instead of an offset, so refunds added in the meantime
  // with higher ids do not shift later pages.
  if (!after.empty()) s.Where("id < ?", {after});
  // Asks for one row more than the page: with n = 50, a 51st row tells PageOf that another page
  // follows.
  s.Add(" ORDER BY id DESC LIMIT ?", {n + 1});
  return PageOf(QueryRefunds(ctx, runner, s), n, &Refund::id);
}

// Has no limit, so the filter alone bounds the size of the result. The id settles the order within
// one business date.
std::vector<Refund> AllRefunds(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               const RefundFilter& filter) {
  Statement s = SelectRefunds(scope);
  ApplyRefundFilter(s, filter);
  s.Add(" ORDER BY business_date, id");
  return QueryRefunds(ctx, runner, s);
}

std::vector<Refund> RefundsOfPayments(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope,
                                      const std::vector<std::string>& payment_ids) {
  // An IN list without values is not valid SQL, and no payments means no refunds.
  if (payment_ids.empty()) return {};
  Statement s = SelectRefunds(scope);
  // Refunds stored without a payment have NULL here and never match.
  s.Where("payment_id IN (?)", {internal::IDList(payment_ids)});
  s.Add(" ORDER BY created_at, id");
  return QueryRefunds(ctx, runner, s);
}

}  // namespace vorlo::store
