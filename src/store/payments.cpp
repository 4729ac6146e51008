/*
 * Turns payment structs into SQL rows and back, and runs the queries and guarded updates around
 * them. Reads of whole payments start from one marina-bound SELECT, gain conditions and order,
 * then pass through one positional scanner. Updates that may be refused put their conditions in
 * the WHERE clause and report success by the count of changed rows, so test and change are one
 * statement. Credit totals take a separate path that aggregates in the database and checks the
 * sums for 64-bit range. A new payment needs its ledger number first, then the insert, and only
 * then counter moves.
 */
#include "store/payments.h"

#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "store/charges.h"
#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {

// The order is a contract: ScanPayment reads and PaymentValues writes these 30 columns by
// position, not by name. A column added, dropped or moved here must change at the same place in
// both, or values land in the wrong fields.
constexpr std::string_view kPaymentColumnNames[] = {
    "id",           "marina_id",          "number",           "customer_id",
    "kind",         "method",             "source",           "provider_code",
    "provider_ref", "intent_id",          "adjustment_charge_id", "release_id",
    "mandate_id",   "amount_cents",       "allocated_cents",  "refunded_cents",
    "fee_cents",    "currency",           "received_on",      "cash_session_id",
    "vat_split",    "reference_enc",      "notes",            "idempotency_key",
    "idempotency_hash", "recorded_by_user_id", "recorded_by_actor", "version",
    "created_at",   "updated_at"};
const Columns kPaymentColumns = kPaymentColumnNames;

// `at` is the position of the payment's first column, so a wider SELECT can put its own columns
// ahead of kPaymentColumns. With at = 2, id is read from column 2 and updated_at from column 31.
Payment ScanPayment(const Row& r, size_t at) {
  size_t i = at;
  Payment p;
  p.id = r.Text(i++);
  p.marina_id = r.Text(i++);
  p.number = r.Text(i++);
  p.customer_id = r.Text(i++);
  p.kind = r.Text(i++);
  p.method = r.Text(i++);
  p.source = r.Text(i++);
  p.provider_code = r.Text(i++);
  p.provider_ref = r.Text(i++);
  p.intent_id = r.Text(i++);
  p.adjustment_charge_id = r.Text(i++);
  p.release_id = r.Text(i++);
  p.mandate_id = r.Text(i++);
  p.amount_cents = r.Int(i++);
  p.allocated_cents = r.Int(i++);
  p.refunded_cents = r.Int(i++);
  p.fee_cents = r.Int(i++);
  p.currency = r.Text(i++);
  p.received_on = r.DateAt(i++);
  p.cash_session_id = r.Text(i++);
  p.vat_split = r.JsonAt(i++);
  p.reference_enc = r.Text(i++);
  p.notes = r.Text(i++);
  p.idempotency_key = r.Text(i++);
  p.idempotency_hash = r.Text(i++);
  p.recorded_by_user_id = r.Text(i++);
  p.recorded_by_actor = r.Text(i++);
  p.version = r.Int(i++);
  p.created_at = r.TimeAt(i++);
  p.updated_at = r.TimeAt(i++);
  return p;
}

// A NULL sum counts as 0, since SQL's SUM over no rows is NULL. Integer cells are returned as they
// are, text is parsed, and a cell of another type throws like a sum that does not fit.
int64_t ReadCentsSum(const Row& r, size_t i) {
  if (r.IsNull(i)) return 0;
  const Cell& c = r.cell(i);
  if (c.type == Cell::Type::kInt) return c.int_value;
  if (c.type == Cell::Type::kText) {
    // PostgreSQL sums BIGINT into NUMERIC, which arrives as decimal text of any width.
    int64_t v = 0;
    // The parse must succeed and also use up the whole text. "12345" gives 12345;
    // "9223372036854775808" is one above the 64-bit maximum and fails with an error code; "12.5"
    // stops at the point, so `end` falls short. The last two both reach the throw below.
    auto [end, ec] = std::from_chars(c.text.data(), c.text.data() + c.text.size(), v);
    if (ec == std::errc() && end == c.text.data() + c.text.size()) return v;
  }
  throw Error(kErrSumOutOfRange);
}

void QueryCentsSums(const Context& ctx, Runner& runner, const Statement& s, const RowFunc& fn) {
  try {
    // `fn` runs inside the try as well, so a range error that ReadCentsSum throws from a row
    // callback also lands in the catch. Its text lacks "integer overflow", so it is rethrown as it
    // is.
    runner.QueryEach(ctx, s, fn);
  } catch (const Error& e) {
    // The engine's overflow is recognised by its message text alone, so this match depends on that
    // wording. PostgreSQL is left out because its wide sums arrive as rows and are judged by
    // ReadCentsSum instead.
    if (!IsPostgres(runner) && std::string_view(e.what()).find("integer overflow") !=
                                   std::string_view::npos) {
      // Joining both errors lets a caller test for kErrSumOutOfRange while the database's own
      // error stays attached as the cause.
      throw errors::Join(fmt::format("{}: {}", kErrSumOutOfRange.text(), e.message()),
                         {Error(kErrSumOutOfRange), e});
    }
    // A bare throw passes on the caught exception itself, with its original type and content.
    throw;
  }
}

namespace {

// Values stand in the order of kPaymentColumnNames. The fields wrapped in OrNull store empty text
// as NULL; notes and recorded_by_actor are written as they are, so there an empty text stays an
// empty text.
std::vector<Value> PaymentValues(const Payment& p) {
  return {p.id,
          p.marina_id,
          p.number,
          Value::OrNull(p.customer_id),
          p.kind,
          p.method,
          p.source,
          Value::OrNull(p.provider_code),
          Value::OrNull(p.provider_ref),
          Value::OrNull(p.intent_id),
          Value::OrNull(p.adjustment_charge_id),
          Value::OrNull(p.release_id),
          Value::OrNull(p.mandate_id),
          p.amount_cents,
          p.allocated_cents,
          p.refunded_cents,
          p.fee_cents,
          p.currency,
          p.received_on,
          Value::OrNull(p.cash_session_id),
          p.vat_split,
          Value::OrNull(p.reference_enc),
          p.notes,
          Value::OrNull(p.idempotency_key),
          Value::OrNull(p.idempotency_hash),
          Value::OrNull(p.recorded_by_user_id),
          p.recorded_by_actor,
          p.version,
          p.created_at,
          p.updated_at};
}

// The shared start of the payment reads. Callers add further conditions with Where and put ORDER
// BY or LIMIT last through Add, as the clauses must follow that order in SQL.
Statement SelectPayments(const MarinaScope& scope) {
  Statement s = Select(kPaymentColumns, "payments");
  s.Where("marina_id = ?", {scope.ID()});
  return s;
}

void ApplyPaymentFilter(Statement& s, const PaymentFilter& f) {
  if (!f.method.empty()) s.Where("method = ?", {f.method});
  if (!f.kind.empty()) s.Where("kind = ?", {f.kind});
  if (!f.source.empty()) s.Where("source = ?", {f.source});
  if (!f.customer_id.empty()) s.Where("customer_id = ?", {f.customer_id});
  // Both day bounds are inclusive and independent: from 1 March to 31 March covers the whole
  // month, and a single bound leaves the other side open.
  if (!f.from.IsZero()) s.Where("received_on >= ?", {f.from});
  if (!f.to.IsZero()) s.Where("received_on <= ?", {f.to});
  // This is UnallocatedCents() > 0 written in SQL. An amount of 10000 with 6000 allocated and 4000
  // refunded has nothing left and is skipped; with 3999 refunded it is kept.
  if (f.unallocated) s.Where("allocated_cents + refunded_cents < amount_cents");
  if (!f.session_id.empty()) s.Where("cash_session_id = ?", {f.session_id});
  if (!f.mandate_id.empty()) s.Where("mandate_id = ?", {f.mandate_id});
}

std::vector<Payment> QueryPayments(const Context& ctx, Runner& runner, const Statement& s) {
  // The lambda supplies ScanPayment's default `at` of 0, which a plain function pointer would not
  // carry.
  return internal::QueryAll(ctx, runner, s, [](const Row& r) { return ScanPayment(r); });
}

// The two remainder sums per customer; the caller adds its conditions and order.
constexpr std::string_view kCreditSums =
    "SELECT customer_id, "
    "COALESCE(SUM(CASE WHEN kind IN ('payment','credit') "
    "THEN amount_cents - allocated_cents - refunded_cents ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN kind = 'deposit' "
    "THEN amount_cents - allocated_cents - refunded_cents ELSE 0 END), 0) "
    "FROM payments";

// Positions follow kCreditSums: customer, then payments and credits, then deposits. A deposit of
// 20000 with 5000 allocated and nothing refunded adds 15000 to the second sum and 0 to the first.
CustomerCreditTotals ScanCreditTotals(const Row& r) {
  return {r.Text(0), ReadCentsSum(r, 1), ReadCentsSum(r, 2)};
}

// Moves one of the two counters of a payment (a fixed column name) under the guards that keep
// it at 0 or above and both together within the amount.
bool MovePaymentCounter(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view column, std::string_view payment_id, int64_t delta,
                        Time now) {
  // A column name cannot be a bound parameter, so it is formatted into the text; `column` must
  // therefore stay a literal from this code and not come from input. The new value is computed
  // from the stored one, so concurrent moves add up instead of overwriting each other.
  Statement s(fmt::format("UPDATE payments SET {0} = {0} + ?, version = version + 1, "
                          "updated_at = ?",
                          column),
              {delta, UTC(now)});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {payment_id});
  // With amount 10000, allocated 6000 and refunded 1000, a delta of 3000 reaches exactly 10000 and
  // passes, while 3001 matches no row. The sum covers both counters because they draw on the same
  // amount.
  s.Where("allocated_cents + refunded_cents + ? <= amount_cents", {delta});
  // This stops a reversal from taking back more than was counted: from 6000, a delta of -6000 ends
  // at 0 and passes, -6001 does not. The condition above cannot catch this, as a negative delta
  // only lowers its left side.
  s.Where(fmt::format("{} + ? >= 0", column), {delta});
  return runner.Exec(ctx, s).rows_affected == 1;
}

// The update nulls the six settlement columns whatever `status` is, so moving an instalment to
// 'paid' through here would leave it without settlement details; PayInstallment is the path that
// fills them. `table` is formatted into the SQL and must be a fixed name.
bool FollowInstallmentIn(const Context& ctx, Runner& runner, std::string_view table,
                         const MarinaScope& scope, std::string_view id,
                         const std::vector<std::string>& allowed, std::string_view status,
                         Time now) {
  Statement s(fmt::format("UPDATE {} SET status = ?, settlement_source = NULL, "
                          "settlement_method = NULL, settlement_ref_enc = NULL, "
                          "settled_on = NULL, settled_at = NULL, settled_by_user_id = NULL, "
                          "updated_at = ?, version = version + 1",
                          table),
              {status, UTC(now)});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  // The current status is tested in the update itself, so an instalment that another writer has
  // already moved out of `allowed` is left alone and the result is false.
  s.Where("status IN (?)", {internal::IDList(allowed)});
  return runner.Exec(ctx, s).rows_affected == 1;
}

}  // namespace

int64_t NextLedgerNumber(const Context& ctx, Runner& runner, const MarinaScope& scope, int year,
                         std::string_view series) {
  // Payments and refunds count in the same billing_sequences table as charges, so they share
  // the one counter routine.
  return NextBillingNumber(ctx, runner, scope, year, series);
}

void InsertPayment(const Context& ctx, Runner& runner, Payment& p) {
  if (p.vat_split.empty()) p.vat_split = JSON("[]");
  // Both counters are stored as the caller filled them. The guards of MovePaymentCounter act only
  // on later moves, so a row that starts with non-zero counters relies on the caller and the
  // table's checks.
  runner.Exec(ctx, Insert("payments", kPaymentColumns, PaymentValues(p)));
}

// Order matters when matched money is refunded. On a payment of 10000 that is fully allocated,
// refunding 4000 needs a move of -4000 here first; calling AddPaymentRefunded with 4000 before
// that would make 14000 and return false.
bool AddPaymentAllocated(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view payment_id, int64_t delta, Time now) {
  return MovePaymentCounter(ctx, runner, scope, "allocated_cents", payment_id, delta, now);
}

bool AddPaymentRefunded(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view payment_id, int64_t delta, Time now) {
  return MovePaymentCounter(ctx, runner, scope, "refunded_cents", payment_id, delta, now);
}

// The conditions are part of the SQL text, so the values must follow the placeholders: split,
// marina, id.
void SetPaymentVATSplit(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view payment_id, const JSON& split) {
  runner.Exec(ctx, "UPDATE payments SET vat_split = ? WHERE marina_id = ? AND id = ?",
              {split, scope.ID(), payment_id});
}

bool FollowInstallment(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view installment_id, const std::vector<std::string>& allowed,
                       std::string_view status, Time now) {
  return FollowInstallmentIn(ctx, runner, "installments", scope, installment_id, allowed,
                             status, now);
}

bool FollowHolderInstallment(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view installment_id,
                             const std::vector<std::string>& allowed, std::string_view status,
                             Time now) {
  return FollowInstallmentIn(ctx, runner, "holder_installments", scope, installment_id, allowed,
                             status, now);
}

bool PayInstallment(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    std::string_view installment_id, std::string_view settlement_source,
                    std::string_view settlement_method, std::string_view ref_enc,
                    calendar::Date settled_on, Time settled_at, std::string_view user_id,
                    int64_t expected) {
  // One converted time fills both settled_at and updated_at, so the two columns agree exactly.
  Time t = UTC(settled_at);
  Statement s(
      "UPDATE installments SET status = 'paid', settlement_source = ?, settlement_method = ?, "
      "settlement_ref_enc = ?, settled_on = ?, settled_at = ?, updated_at = ?, "
      "settled_by_user_id = ?, version = version + 1",
      {settlement_source, settlement_method, Value::OrNull(ref_enc), settled_on, t, t,
       Value::OrNull(user_id)});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {installment_id});
  // 'paid' is not in the list, so a second call for the same instalment returns false and keeps
  // the first settlement's details.
  s.Where("status IN ('issued','scheduled','partially_paid')");
  // With `expected` 3 the update only matches a row at version 3 and leaves it at 4, so a caller
  // working from a stale read gets false. Values of 0 or below skip the comparison.
  if (expected > 0) s.Where("version = ?", {expected});
  return runner.Exec(ctx, s).rows_affected == 1;
}

bool AddReleaseCredit(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      int64_t amount, std::string_view release_id, std::string_view customer_id,
                      Time now) {
  if (!ValidID(release_id) || !ValidID(customer_id)) return false;
  // The EXISTS clause ties the release to a contract in the same marina, and the customer id is
  // bound twice because either role on the contract qualifies. `amount` is added with its sign, so
  // a negative one takes credit back.
  return runner
             .Exec(ctx,
                   "UPDATE releases SET credit_cents = credit_cents + ?, version = version + 1, "
                   "updated_at = ? WHERE marina_id = ? AND id = ? "
                   "AND resold_allocation_id IS NOT NULL AND EXISTS (SELECT 1 FROM contracts c "
                   "WHERE c.id = releases.contract_id AND c.marina_id = releases.marina_id "
                   "AND (c.customer_id = ? OR c.billing_customer_id = ?))",
                   {amount, UTC(now), scope.ID(), release_id, customer_id, customer_id})
             .rows_affected == 1;
}

Payment GetPayment(const Context& ctx, Runner& runner, const MarinaScope& scope,
                   std::string_view id) {
  // A malformed id ends in the same error as an unknown one, so callers have a single case to
  // handle.
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = SelectPayments(scope);
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, [](const Row& r) { return ScanPayment(r); });
}

std::vector<Payment> PaymentsByIDs(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   const std::vector<std::string>& ids) {
  if (ids.empty()) return {};
  std::vector<Payment> out;
  // Each batch is its own SELECT without ORDER BY, and the results are simply appended. Ids
  // without a row in the marina are left out, so match the results by id, not by position or
  // count.
  for (const Value& list : internal::IDBatches(ids)) {
    Statement s = SelectPayments(scope);
    s.Where("id IN (?)", {list});
    for (Payment& p : QueryPayments(ctx, runner, s)) out.push_back(std::move(p));
  }
  return out;
}

// Only the key is compared. The row comes back with its idempotency_hash, so telling a true repeat
// from a reused key with different content is left to the caller.
Payment PaymentByIdempotencyKey(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                std::string_view key) {
  Statement s = SelectPayments(scope);
  s.Where("idempotency_key = ?", {key});
  return internal::QueryOne(ctx, runner, s, [](const Row& r) { return ScanPayment(r); });
}

Payment PaymentByProviderRef(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view provider_code, std::string_view provider_ref) {
  Statement s = SelectPayments(scope);
  // The reference is looked up together with its provider, since two providers may hand out the
  // same reference.
  s.Where("provider_code = ?", {provider_code});
  s.Where("provider_ref = ?", {provider_ref});
  return internal::QueryOne(ctx, runner, s, [](const Row& r) { return ScanPayment(r); });
}

Page<Payment> ListPayments(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           const PaymentFilter& filter, std::string_view cursor, int64_t limit) {
  std::string after = DecodeCursor(cursor);
  int n = ClampLimit(limit);
  Statement s = SelectPayments(scope);
  ApplyPaymentFilter(s, filter);
  // Continuing below the last id seen, instead of skipping a count of rows, keeps pages steady: a
  // row inserted with a higher id neither shifts nor repeats later ones. The comparison must match
  // the descending order below.
  if (!after.empty()) s.Where("id < ?", {after});
  // One row more than the page holds is fetched, which shows whether another page follows: for a
  // page of 50, a 51st row means there is more.
  s.Add(" ORDER BY id DESC LIMIT ?", {n + 1});
  return PageOf(QueryPayments(ctx, runner, s), n, &Payment::id);
}

std::vector<Payment> AllPayments(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 const PaymentFilter& filter) {
  Statement s = SelectPayments(scope);
  ApplyPaymentFilter(s, filter);
  // The id settles the order of payments received on the same day. No LIMIT is set, so the whole
  // match is held in memory and the filter decides its size.
  s.Add(" ORDER BY received_on, id");
  return QueryPayments(ctx, runner, s);
}

std::vector<Payment> UnallocatedPayments(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, std::string_view customer_id,
                                         const std::vector<std::string>& kinds) {
  Statement s = SelectPayments(scope);
  s.Where("customer_id = ?", {customer_id});
  s.Where("kind IN (?)", {internal::IDList(kinds)});
  // The comparison is strict, so used-up payments drop out: 3000 allocated plus 2000 refunded on
  // 5000 is excluded. Going through the result from the front uses the oldest money first.
  s.Where("allocated_cents + refunded_cents < amount_cents");
  s.Add(" ORDER BY received_on, number");
  return QueryPayments(ctx, runner, s);
}

std::map<std::string, CustomerCreditTotals> CreditsOfCustomers(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::optional<std::vector<std::string>>& customer_ids) {
  std::map<std::string, CustomerCreditTotals> out;
  // An absent list and an empty one mean opposite things, everyone and no one. Without this
  // return, an empty list would go into the IN condition.
  if (customer_ids && customer_ids->empty()) return out;
  Statement s(kCreditSums);
  s.Where("marina_id = ?", {scope.ID()});
  // GROUP BY would gather the payments without a customer into one group of their own, which would
  // then show up as a customer with an empty id.
  s.Where("customer_id IS NOT NULL");
  if (customer_ids) s.Where("customer_id IN (?)", {internal::IDList(*customer_ids)});
  s.Add(" GROUP BY customer_id");
  // Grouping gives one row per customer, so emplace does not meet a key twice. Customers whose
  // payments are all used up still appear, with both totals at 0.
  QueryCentsSums(ctx, runner, s, [&](const Row& r) {
    CustomerCreditTotals t = ScanCreditTotals(r);
    out.emplace(t.customer_id, t);
  });
  return out;
}

CustomerCreditTotals CreditOf(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view customer_id) {
  auto totals =
      CreditsOfCustomers(ctx, runner, scope, std::vector<std::string>{std::string(customer_id)});
  auto it = totals.find(std::string(customer_id));
  // A customer without payments forms no group and is missing from the map, so the zero totals are
  // built here with the id filled in.
  if (it == totals.end()) return {std::string(customer_id), 0, 0};
  return it->second;
}

Page<CustomerCreditTotals> CustomersWithCredit(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope, std::string_view cursor,
                                               int64_t limit) {
  std::string after = DecodeCursor(cursor);
  int n = ClampLimit(limit);
  Statement s(kCreditSums);
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("customer_id IS NOT NULL");
  // Filtering rows before grouping leaves out customers whose payments are all used up. It does
  // not change the sums of the others, because a payment whose counters reach its amount would add
  // 0.
  s.Where("allocated_cents + refunded_cents < amount_cents");
  // Pages run upward by customer id here, so the cursor compares with > where ListPayments uses <.
  if (!after.empty()) s.Where("customer_id > ?", {after});
  s.Add(" GROUP BY customer_id ORDER BY customer_id LIMIT ?", {n + 1});
  std::vector<CustomerCreditTotals> rows;
  QueryCentsSums(ctx, runner, s, [&](const Row& r) { rows.push_back(ScanCreditTotals(r)); });
  return PageOf(std::move(rows), n, &CustomerCreditTotals::customer_id);
}

BillingSettings LedgerBillingSettings(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope) {
  // GetBillingSettings stands in the defaults, at version 0, for a marina without a row.
  BillingSettings b = GetBillingSettings(ctx, runner, scope, Time{});
  // Version 0 is the only sign that the settings are defaults, so a saved row must carry a version
  // above 0 to be found here.
  if (b.version == 0) throw Error(kErrNotFound);
  return b;
}

std::vector<PaymentExportRow> PaymentsForExport(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope, int64_t limit,
                                                calendar::Date from, calendar::Date to,
                                                std::string_view method) {
  // Both queries below share this scanner, so their SELECT lists must keep the same 13 columns in
  // the same order; hence the constant '' for a payment's status and 0 for a refund's fee.
  auto scan = [](const Row& r) {
    PaymentExportRow e;
    e.kind = r.Text(0);
    e.id = r.Text(1);
    e.number = r.Text(2);
    e.payment_kind = r.Text(3);
    e.method = r.Text(4);
    e.source = r.Text(5);
    e.provider_code = r.Text(6);
    e.provider_ref = r.Text(7);
    e.day = r.DateAt(8);
    e.amount_cents = r.Int(9);
    e.fee_cents = r.Int(10);
    e.customer_id = r.Text(11);
    e.status = r.Text(12);
    return e;
  };
  // customer_id is cast to text before COALESCE so that it can be paired with '' whatever the
  // column's own type is.
  Statement p(
      "SELECT 'payment' AS kind, id, number, kind AS payment_kind, method, source, "
      "COALESCE(provider_code, '') AS provider_code, COALESCE(provider_ref, '') AS provider_ref, "
      "received_on AS day, amount_cents, fee_cents, "
      "COALESCE(CAST(customer_id AS TEXT), '') AS customer_id, '' AS status FROM payments");
  p.Where("marina_id = ?", {scope.ID()});
  p.Where("kind <> 'credit'");
  p.Where("received_on >= ?", {from});
  p.Where("received_on <= ?", {to});
  if (!method.empty()) p.Where("method = ?", {method});
  // The limit applies to each query alone, so a limit of 100 can return up to 200 rows. Exactly
  // 100 payments may mean that the list was cut.
  p.Add(" ORDER BY received_on, number LIMIT ?", {limit});
  std::vector<PaymentExportRow> out = internal::QueryAll(ctx, runner, p, scan);

  Statement r(
      "SELECT 'refund' AS kind, id, number, kind AS payment_kind, method, source, "
      "COALESCE(provider_code, '') AS provider_code, COALESCE(provider_ref, '') AS provider_ref, "
      "business_date AS day, amount_cents, 0 AS fee_cents, "
      "COALESCE(CAST(customer_id AS TEXT), '') AS customer_id, status FROM refunds");
  r.Where("marina_id = ?", {scope.ID()});
  // Refunds still under way are included, and the status column tells them apart. Amounts keep
  // their stored sign, so `kind` has to be used to tell the direction of the money.
  r.Where("status <> 'failed'");
  r.Where("business_date >= ?", {from});
  r.Where("business_date <= ?", {to});
  if (!method.empty()) r.Where("method = ?", {method});
  r.Add(" ORDER BY business_date, number LIMIT ?", {limit});
  // Refunds are appended after the payments and not merged by day, so the combined list is sorted
  // only within each half.
  runner.QueryEach(ctx, r, [&](const Row& row) { out.push_back(scan(row)); });
  return out;
}

int64_t MandateSettledCents(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view mandate_id) {
  // Two separate subqueries keep the tables apart; joining them would repeat payment rows for each
  // payout and inflate the sums. Marina and mandate are bound once for each subquery.
  auto row = runner.QueryRow(
      ctx,
      "SELECT (SELECT COALESCE(SUM(amount_cents), 0) FROM payments "
      "WHERE marina_id = ? AND mandate_id = ? AND source = 'mandate'), "
      "(SELECT COALESCE(SUM(amount_cents), 0) FROM refunds "
      "WHERE marina_id = ? AND mandate_id = ? AND kind = 'payout' AND status <> 'failed')",
      {scope.ID(), mandate_id, scope.ID(), mandate_id});
  if (!row) return 0;
  int64_t paid = ReadCentsSum(*row, 0), payouts = ReadCentsSum(*row, 1), total = 0;
  // Each sum can fit in 64 bits while their total does not, as with 9223372036854775807 plus 1.
  // Plain signed addition would then be undefined behaviour, so the checked form reports it as a
  // range error.
  if (__builtin_add_overflow(paid, payouts, &total)) throw Error(kErrSumOutOfRange);
  return total;
}

}  // namespace vorlo::store
