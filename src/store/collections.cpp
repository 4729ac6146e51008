/*
 * Answers what a marina is still owed and by whom, from charges, instalments, contracts, reminders
 * and dunning exclusions. Reads of whole charges mostly start from SelectCollectCharges, which
 * fixes the columns and the marina, then add conditions on the alias ch and turn rows into Charge
 * with ScanCharge. What is left to pay is worked out in SQL as total less paid less credited.
 * Receivables come from two queries of the same shape that are merged and sorted in memory. No
 * state is kept between calls, but the locking read, LockOverdueOfContract, is of use only inside
 * the caller's transaction.
 */
#include "store/collections.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/payments.h"
#include "store/rights_sql.h"

namespace vorlo::store {
namespace {

// Conditions on charges (alias ch) that several reads share.
constexpr std::string_view kOpenChargeCond =
    "ch.payment_status IN ('open','partially_paid') AND ch.total_cents > 0";
// Credits count like payments: with a total of 10000, 6000 paid and 4000 credited leave nothing
// and the charge drops out, while 3000 credited leaves 1000 and it stays.
constexpr std::string_view kHasResidualCond =
    "ch.paid_amount_cents + ch.credited_cents < ch.total_cents";
// Keeps the charges that no charge exclusion holds on the day given as the argument.
constexpr std::string_view kNoChargeExclusionCond =
    "NOT EXISTS (SELECT 1 FROM dunning_exclusions AS x WHERE x.marina_id = ch.marina_id AND "
    "x.charge_id = ch.id AND x.removed_at IS NULL AND (x.until_on IS NULL OR x.until_on >= ?))";

// The base of the whole-charge reads. ScanCharge reads by position, so the columns must stay those
// of kChargeColumns; callers add only conditions, order and limit, and must name columns through
// ch.
Statement SelectCollectCharges(const MarinaScope& scope) {
  // The column list is the same for every read: written once.
  static const std::string kSelect =
      "SELECT " + ColumnList(kChargeColumns, "ch") + " FROM charges AS ch";
  Statement s(kSelect);
  s.Where("ch.marina_id = ?", {scope.ID()});
  return s;
}

// The charges of `s`; `expected` rows are made room for at once (a page's limit + 1).
std::vector<Charge> QueryCollectCharges(const Context& ctx, Runner& runner, const Statement& s,
                                        size_t expected = 0) {
  std::vector<Charge> out;
  out.reserve(expected);
  runner.QueryEach(ctx, s, [&](const Row& r) { out.push_back(ScanCharge(r)); });
  return out;
}

// Adds "column IN (ids)" for a present list; false when the list is present and empty, which
// answers empty without a statement.
bool AddOptionalIDs(Statement& s, std::string_view column,
                    const std::optional<std::vector<std::string>>& ids) {
  // An absent list means no filter at all, which is not the same as an empty one: callers must
  // return an empty result on false and not run the statement.
  if (!ids) return true;
  if (ids->empty()) return false;
  // The column name becomes part of the SQL text, so it must be a literal of the caller; the ids
  // are bound.
  s.Where(fmt::format("{} IN (?)", column), {internal::IDList(*ids)});
  return true;
}

// Adds two 64-bit amounts, refusing a total beyond 64 bits.
int64_t AddCents(int64_t a, int64_t b) {
  int64_t sum = 0;
  // Signed overflow is undefined in C++, so the builtin tests for it: the largest 64-bit value
  // plus 1 throws and does not wrap to a negative sum.
  if (__builtin_add_overflow(a, b, &sum)) throw Error(kErrSumOutOfRange);
  return sum;
}

// Reads thirteen columns purely by position, for both receivable queries. A column added, dropped
// or moved in one of them has to change in the other and here, or values land in the wrong fields.
ReceivableRow ScanReceivable(const Row& r) {
  ReceivableRow row;
  size_t i = 0;
  row.kind = r.Text(i++);
  row.id = r.Text(i++);
  row.number = r.Text(i++);
  row.customer_id = r.Text(i++);
  row.contract_id = r.Text(i++);
  row.contract_kind = r.Text(i++);
  row.contract_year = r.Int(i++);
  row.contract_number = r.Int(i++);
  row.origin_type = r.Text(i++);
  row.description = r.Text(i++);
  row.due_on = r.DateAt(i++);
  row.amount_cents = r.Int(i++);
  row.residual_cents = r.Int(i++);
  return row;
}

Statement ReceivableChargeQuery(const MarinaScope& scope, const ReceivableQuery& q) {
  // The LEFT JOIN keeps charges that have no contract; their contract fields come as empty text
  // and 0. The ids are cast to text before COALESCE because PostgreSQL would try to read '' as a
  // UUID and fail.
  Statement s(
      "SELECT 'charge' AS kind, ch.id, ch.number, COALESCE(CAST(ch.customer_id AS TEXT), '') AS "
      "customer_id, COALESCE(CAST(ch.contract_id AS TEXT), '') AS contract_id, "
      "COALESCE(c.kind, '') AS contract_kind, COALESCE(c.year, 0) AS contract_year, "
      "COALESCE(c.number, 0) AS contract_number, ch.origin_type, ch.description, ch.due_on, "
      "ch.total_cents AS amount_cents, "
      "ch.total_cents - ch.paid_amount_cents - ch.credited_cents AS residual_cents "
      "FROM charges AS ch LEFT JOIN contracts AS c ON c.id = ch.contract_id AND "
      "c.marina_id = ch.marina_id");
  s.Where("ch.marina_id = ?", {scope.ID()});
  s.Where(kOpenChargeCond);
  // The status alone does not decide: a charge whose remainder is covered by credits is left out
  // even while its status is still open or partially paid.
  s.Where(kHasResidualCond);
  // Both due dates are included in the range, and a zero date leaves that side open.
  if (!q.due_from.IsZero()) s.Where("ch.due_on >= ?", {q.due_from});
  if (!q.due_to.IsZero()) s.Where("ch.due_on <= ?", {q.due_to});
  if (!q.customer_id.empty()) s.Where("ch.customer_id = ?", {q.customer_id});
  if (!q.contract_id.empty()) s.Where("ch.contract_id = ?", {q.contract_id});
  if (!q.origin_type.empty()) s.Where("ch.origin_type = ?", {q.origin_type});
  if (!q.group_id.empty()) {
    s.Where(BerthGroupCondition("ch.contract_id", "ch.marina_id"), {q.group_id});
  }
  return s;
}

Statement ReceivableInstallmentQuery(const MarinaScope& scope, const ReceivableQuery& q) {
  // Gives instalments the shape of the charge query. A scheduled one has no number or description
  // of its own here, and its residual is its full amount. The row belongs to the contract's
  // billing customer and falls back to the contract's customer when there is none.
  Statement s(
      "SELECT 'scheduled_installment' AS kind, i.id, '' AS number, "
      "COALESCE(CAST(c.billing_customer_id AS TEXT), CAST(c.customer_id AS TEXT), '') AS "
      "customer_id, i.contract_id, c.kind AS contract_kind, c.year AS contract_year, "
      "c.number AS contract_number, 'installment' AS origin_type, '' AS description, i.due_on, "
      "i.amount_cents, i.amount_cents AS residual_cents "
      "FROM installments AS i JOIN contracts AS c ON c.id = i.contract_id AND "
      "c.marina_id = i.marina_id");
  s.Where("i.marina_id = ?", {scope.ID()});
  s.Where("i.status = 'scheduled'");
  s.Where("i.amount_cents > 0");
  if (!q.due_from.IsZero()) s.Where("i.due_on >= ?", {q.due_from});
  if (!q.due_to.IsZero()) s.Where("i.due_on <= ?", {q.due_to});
  if (!q.customer_id.empty()) {
    // Uses the same fallback as the selected customer_id, so that the filter agrees with the
    // customer shown: a contract of A billed to B is found under B and not under A.
    s.Where("COALESCE(c.billing_customer_id, c.customer_id) = ?", {q.customer_id});
  }
  if (!q.contract_id.empty()) s.Where("i.contract_id = ?", {q.contract_id});
  if (!q.group_id.empty()) {
    s.Where(BerthGroupCondition("i.contract_id", "i.marina_id"), {q.group_id});
  }
  return s;
}

}  // namespace

// Collection queries -------------------------------------------------------------------------

std::vector<Charge> CollectChargesByIDs(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope,
                                        const std::vector<std::string>& ids) {
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return {};
  // Batches return rows in no promised order, so they are gathered by id first and the loop over
  // `valid` then restores the caller's order. An id with no charge in this marina is skipped
  // without an error.
  std::unordered_map<std::string, Charge> by_id;
  internal::QueryEachByIDs(
      ctx, runner, valid,
      [&](const Value& list) {
        Statement s = SelectCollectCharges(scope);
        s.Where("ch.id IN (?)", {list});
        return s;
      },
      [&](const Row& r) {
        Charge c = ScanCharge(r);
        // The key needs its own copy of the id, because `c` is moved into the same entry and takes
        // its id along.
        std::string id = c.id;
        by_id.emplace(std::move(id), std::move(c));
      });
  std::vector<Charge> out;
  out.reserve(by_id.size());
  for (const std::string& id : valid) {
    // PostgreSQL returns UUIDs in lower case; a caller may have written them otherwise.
    std::string key = id;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    auto it = by_id.find(key);
    // The spelling as given is tried second, for a database that returns the id as it was written
    // and not in lower case.
    if (it == by_id.end()) it = by_id.find(id);
    if (it == by_id.end()) continue;
    // This empties the stored charge, so the entry has to be erased before the next id is looked
    // up; otherwise a repeated id would add a blank charge. Ids B, A, B give B, A.
    out.push_back(std::move(it->second));
    by_id.erase(it);  // a repeated id keeps only its first place
  }
  return out;
}

std::vector<RequestChargeSummary> RequestChargeSummaries(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& request_ids) {
  std::vector<std::string> valid = ValidIDs(request_ids);
  if (valid.empty()) return {};
  std::vector<RequestChargeSummary> out;
  // A request's links all fall in one batch, so each request's charges come in link order.
  internal::QueryEachByIDs(
      ctx, runner, valid,
      [&](const Value& list) {
        Statement s(
            "SELECT l.request_id, ch.id, ch.marina_id, ch.number, ch.customer_id, ch.due_on, "
            "ch.description, ch.total_cents, ch.paid_amount_cents, ch.credited_cents, "
            "ch.payment_status FROM payment_request_charges AS l JOIN charges AS ch ON "
            "ch.marina_id = l.marina_id AND ch.id = l.charge_id");
        // SQLite would rather take the marina's index and read every link the marina ever
        // made; the unary plus keeps it on the requests' own.
        s.Where(IsPostgres(runner) ? "l.marina_id = ?" : "+l.marina_id = ?", {scope.ID()});
        s.Where("l.request_id IN (?)", {list});
        // The order holds inside one batch, and links of different requests may alternate in it,
        // so callers have to group by request_id and not expect each request's rows side by side.
        s.Add(" ORDER BY l.id");
        return s;
      },
      [&](const Row& r) {
        // Only the ten charge fields read below are filled. The rest of the charge keeps its
        // defaults, so it must not be taken for a full record or written back.
        RequestChargeSummary& x = out.emplace_back();
        x.request_id = r.Text(0);
        x.charge.id = r.Text(1);
        x.charge.marina_id = r.Text(2);
        x.charge.number = r.Text(3);
        x.charge.customer_id = r.Text(4);
        x.charge.due_on = r.DateAt(5);
        x.charge.description = r.Text(6);
        x.charge.total_cents = r.Int(7);
        x.charge.paid_amount_cents = r.Int(8);
        x.charge.credited_cents = r.Int(9);
        x.charge.payment_status = r.Text(10);
      });
  return out;
}

std::vector<ChargeLine> CollectChargeLines(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, std::string_view charge_id) {
  return ChargeLinesOf(ctx, runner, scope, {std::string(charge_id)});
}

std::vector<Charge> OpenChargesForReminders(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope, calendar::Date day) {
  Statement s = SelectCollectCharges(scope);
  s.Where(kOpenChargeCond);
  // A charge without a customer has nobody to remind. Sorting by customer first keeps each
  // customer's charges together, oldest due date first.
  s.Where("ch.customer_id IS NOT NULL");
  // A charge due on the day itself is included here, unlike in the overdue sums below, which
  // compare with "<".
  s.Where("ch.due_on <= ?", {day});
  s.Add(" ORDER BY ch.customer_id, ch.due_on, ch.number");
  return QueryCollectCharges(ctx, runner, s);
}

std::map<std::string, int64_t> OverdueByContract(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope,
                                                 calendar::Date due_before,
                                                 calendar::Date exclusion_day) {
  // Sums the remainders per contract in the database. A contract with nothing overdue has no entry
  // in the result, so a missing key means zero.
  Statement s(
      "SELECT ch.contract_id, SUM(ch.total_cents - ch.paid_amount_cents - ch.credited_cents) "
      "FROM charges AS ch JOIN contracts AS c ON c.id = ch.contract_id AND "
      "c.marina_id = ch.marina_id");
  s.Where("ch.marina_id = ?", {scope.ID()});
  s.Where(kOpenChargeCond);
  // Strictly before: with 10 May as `due_before`, a charge due on 9 May counts and one due on 10
  // May does not. Exclusions are judged on `exclusion_day`, which may be another date.
  s.Where("ch.due_on < ?", {due_before});
  s.Where("c.kind IN ('mooring','charter')");
  s.Where(kNoChargeExclusionCond, {exclusion_day});
  s.Add(" GROUP BY ch.contract_id");
  std::map<std::string, int64_t> out;
  // PostgreSQL returns the SUM of bigint values as numeric, so the column is read through SumAt
  // and not as a plain integer.
  QueryCentsSums(ctx, runner, s,
                 [&](const Row& r) { out[r.Text(0)] = internal::SumAt(r, 1); });
  return out;
}

int64_t LockOverdueOfContract(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view contract_id, calendar::Date due_before,
                              calendar::Date exclusion_day) {
  if (!ValidID(contract_id)) return 0;
  // Selects single rows and adds them up in code because PostgreSQL refuses FOR UPDATE together
  // with an aggregate. The conditions match OverdueByContract except for the contract kind, which
  // is not tested here.
  Statement s(
      "SELECT ch.id, ch.total_cents - ch.paid_amount_cents - ch.credited_cents AS outstanding "
      "FROM charges AS ch");
  s.Where("ch.marina_id = ?", {scope.ID()});
  s.Where("ch.contract_id = ?", {contract_id});
  s.Where(kOpenChargeCond);
  s.Where("ch.due_on < ?", {due_before});
  s.Where(kNoChargeExclusionCond, {exclusion_day});
  // A fixed order makes concurrent transactions lock the same charges in the same sequence, which
  // lowers the risk of a deadlock.
  s.Add(" ORDER BY ch.id");
  // SQLite has no FOR UPDATE clause. On PostgreSQL the row locks last until the transaction ends,
  // so the sum stays usable for a decision only if the caller acts on it in that same transaction.
  if (IsPostgres(runner)) s.Add(" FOR UPDATE OF ch");
  int64_t sum = 0;
  runner.QueryEach(ctx, s, [&](const Row& r) { sum = AddCents(sum, r.Int(1)); });
  return sum;
}

bool CustomerDunningExcluded(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view customer_id, calendar::Date day) {
  // A malformed id cannot match an exclusion, so the answer is false and not an error.
  if (!ValidID(customer_id)) return false;
  // Looks at exclusions set on the customer, while kNoChargeExclusionCond handles those set on a
  // charge. The last day counts: an exclusion until 31 May still holds on 31 May, and one without
  // an end date holds until it is removed.
  auto row = runner.QueryRow(
      ctx,
      "SELECT EXISTS (SELECT 1 FROM dunning_exclusions WHERE marina_id = ? AND customer_id = ? "
      "AND removed_at IS NULL AND (until_on IS NULL OR until_on >= ?))",
      {scope.ID(), customer_id, day});
  return row && row->Bool(0);
}

std::vector<Contract> CollectContractsByStatus(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               const std::vector<std::string>& kinds,
                                               std::string_view status) {
  Statement s(
      "SELECT id, kind, status, customer_id, billing_customer_id, suspended_at, suspend_reason "
      "FROM contracts");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("kind IN (?)", {internal::IDList(kinds)});
  s.Where("status = ?", {status});
  s.Add(" ORDER BY id");
  // Only these seven fields are filled; the other fields of the contract keep their defaults, so
  // the result serves for status decisions and not as a full contract.
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    Contract c;
    c.id = r.Text(0);
    c.kind = r.Text(1);
    c.status = r.Text(2);
    c.customer_id = r.Text(3);
    c.billing_customer_id = r.Text(4);
    c.suspended_at = r.TimeAt(5);
    c.suspend_reason = r.Text(6);
    return c;
  });
}

// Receivables and lens -----------------------------------------------------------------------

std::vector<Charge> OpenCustomerCharges(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope, std::string_view customer_id,
                                        const std::optional<std::vector<std::string>>& ids) {
  Statement s = SelectCollectCharges(scope);
  s.Where("ch.customer_id = ?", {customer_id});
  s.Where(kOpenChargeCond);
  s.Where(kHasResidualCond);
  // The customer and open conditions stay in force beside the list, so an id of another customer
  // or of a settled charge is dropped silently.
  if (!AddOptionalIDs(s, "ch.id", ids)) return {};
  s.Add(" ORDER BY ch.due_on, ch.number");
  return QueryCollectCharges(ctx, runner, s);
}

std::vector<Charge> OpenPositiveCharges(
    const Context& ctx, Runner& runner, const MarinaScope& scope, std::string_view customer_id,
    const std::optional<std::vector<std::string>>& contract_ids) {
  Statement s = SelectCollectCharges(scope);
  s.Where(kOpenChargeCond);
  s.Where(kHasResidualCond);
  // An empty customer means every customer of the marina, so with no contract list either this
  // reads all its open charges.
  if (!customer_id.empty()) s.Where("ch.customer_id = ?", {customer_id});
  // A present list also leaves out charges without a contract, since NULL matches no IN list.
  if (!AddOptionalIDs(s, "ch.contract_id", contract_ids)) return {};
  s.Add(" ORDER BY ch.due_on, ch.number");
  return QueryCollectCharges(ctx, runner, s);
}

std::vector<Charge> CustomerCharges(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    std::string_view customer_id) {
  Statement s = SelectCollectCharges(scope);
  s.Where("ch.customer_id = ?", {customer_id});
  // Settled charges stay in; only cancelled ones are left out. The order is by issue date here,
  // not by due date.
  s.Where("ch.payment_status <> 'cancelled'");
  s.Add(" ORDER BY ch.issued_on, ch.number");
  return QueryCollectCharges(ctx, runner, s);
}

std::vector<DepositMatch> DepositMatchesOfCustomer(const Context& ctx, Runner& runner,
                                                   const MarinaScope& scope,
                                                   std::string_view customer_id) {
  Statement s(
      "SELECT m.id, m.payment_id, p.number AS payment_number, m.charge_id, m.amount_cents, "
      "m.created_at FROM payment_matches AS m JOIN payments AS p ON p.id = m.payment_id AND "
      "p.marina_id = m.marina_id");
  s.Where("m.marina_id = ?", {scope.ID()});
  s.Where("p.customer_id = ?", {customer_id});
  s.Where("p.kind = 'deposit'");
  s.Add(" ORDER BY m.created_at, m.id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    // The fields follow the order of DepositMatch and not that of the SELECT: the match id is
    // column 0 but goes last. Changing either order means renumbering these indexes.
    return DepositMatch{r.Text(1), r.Text(2), r.Text(3), r.Int(4), r.TimeAt(5), r.Text(0)};
  });
}

std::vector<ReceivableRow> ReceivableRows(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, const ReceivableQuery& q) {
  std::vector<ReceivableRow> rows;
  auto append = [&](const Row& r) { rows.push_back(ScanReceivable(r)); };
  // Each source is read by its own statement into the same vector, so the rows come in no common
  // order until the sort below.
  if (q.include_charges) runner.QueryEach(ctx, ReceivableChargeQuery(scope, q), append);
  // Scheduled instalments are of origin "installment" by nature: another origin excludes them.
  if (q.include_scheduled && (q.origin_type.empty() || q.origin_type == "installment")) {
    runner.QueryEach(ctx, ReceivableInstallmentQuery(scope, q), append);
  }
  SortReceivables(rows);
  return rows;
}

void SortReceivables(std::vector<ReceivableRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const ReceivableRow& a, const ReceivableRow& b) {
    // Charges and instalments due on the same day mix by id, whatever their kind, so the order
    // does not depend on which query ran first.
    if (a.due_on != b.due_on) return a.due_on < b.due_on;
    return a.id < b.id;
  });
}

std::map<std::string, std::string> LastReminderLevels(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      const std::vector<std::string>& charge_ids) {
  // Filled by overwriting: rows come oldest first, so the newest level stays. A charge reminded in
  // March and again in April ends with April's level, and one with no counted reminder has no
  // entry.
  std::map<std::string, std::string> out;
  std::vector<std::string> ids = ValidIDs(charge_ids);
  // The due list names every open charge: batches keep each statement inside the dialects'
  // parameter limits (PostgreSQL's 65535). A charge's reminders all fall in its batch, so
  // the last one of each still wins.
  constexpr size_t kBatch = 500;
  for (size_t at = 0; at < ids.size(); at += kBatch) {
    // The end is capped at the size of the list, so the last batch may be short: 1200 ids make
    // batches of 500, 500 and 200.
    std::vector<std::string> batch(
        ids.begin() + static_cast<std::ptrdiff_t>(at),
        ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), at + kBatch)));
    Statement s("SELECT charge_id, level, created_at FROM reminder_items");
    s.Where("marina_id = ?", {scope.ID()});
    s.Where("charge_id IN (?)", {internal::IDList(batch)});
    // Reminders waiting for approval or in the queue count as well as sent ones; any other status
    // leaves the charge at its earlier level.
    s.Where("status IN ('sent','awaiting_approval','queued')");
    s.Add(" ORDER BY created_at, id");
    runner.QueryEach(ctx, s, [&](const Row& r) { out[r.Text(0)] = r.Text(1); });
  }
  return out;
}

std::vector<ActiveExclusion> ActiveExclusions(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope, calendar::Date day) {
  // Returns exclusions on customers and on charges in one list. The id an exclusion does not have
  // comes as empty text, so callers must test for empty before matching on it.
  Statement s(
      "SELECT COALESCE(CAST(customer_id AS TEXT), '') AS customer_id, "
      "COALESCE(CAST(charge_id AS TEXT), '') AS charge_id, kind FROM dunning_exclusions");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("removed_at IS NULL AND (until_on IS NULL OR until_on >= ?)", {day});
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return ActiveExclusion{r.Text(0), r.Text(1), r.Text(2)};
  });
}

std::vector<LensAllocation> LensAllocations(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope, std::string_view map_id,
                                            calendar::Date night) {
  // Walks from allocation to contract line to contract with inner joins, so an allocation without
  // a contract line does not appear.
  Statement s(
      "SELECT a.resource_type, a.resource_id, c.id AS contract_id, c.status AS contract_status, "
      "COALESCE(CAST(c.billing_customer_id AS TEXT), CAST(c.customer_id AS TEXT), '') AS "
      "customer_id FROM allocations AS a JOIN contract_lines AS l ON l.id = a.contract_line_id "
      "AND l.marina_id = a.marina_id JOIN contracts AS c ON c.id = l.contract_id AND "
      "c.marina_id = l.marina_id");
  s.Where("a.marina_id = ?", {scope.ID()});
  s.Where("a.map_id = ?", {map_id});
  s.Where("a.status = 'active'");
  // Both ends are nights that the allocation holds: one with 5 June as its first and last night
  // matches only the night of 5 June.
  s.Where("a.first_night <= ? AND a.last_night >= ?", {night, night});
  s.Add(" ORDER BY a.resource_type, a.resource_id, a.id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return LensAllocation{r.Text(0), r.Text(1), r.Text(2), r.Text(3), r.Text(4)};
  });
}

std::vector<Installment> IssuedInstallmentsWithoutCharge(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& contract_ids) {
  std::vector<std::string> ids = ValidIDs(contract_ids);
  if (ids.empty()) return {};
  Statement s = Select(kInstallmentColumns, "installments");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("contract_id IN (?)", {internal::IDList(ids)});
  // These instalments are past 'scheduled', so ReceivableInstallmentQuery does not return them,
  // and having no charge_id they have no linked charge to stand for them.
  s.Where("status IN ('issued','partially_paid')");
  s.Where("charge_id IS NULL");
  s.Where("amount_cents > 0");
  return internal::QueryAll(ctx, runner, s, ScanInstallment);
}

// Charge queries of the desks ----------------------------------------------------------------

Page<Charge> CollectibleCharges(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                int64_t limit, calendar::Date day, std::string_view cursor) {
  int n = ClampLimit(limit);
  std::string after = DecodeCursor(cursor);
  // For 10 June the dates asked below are a first night up to 10 June and a last night from 9 June
  // on. A stay whose last night is 9 June matches, as does one that begins on 10 June; one whose
  // last night is 8 June does not.
  Statement s = SelectCollectCharges(scope);
  // In port on the day: an allocation holding the night before (leaving on the day) or the
  // night of the day (arriving on it), whatever its kind. Asked per charge as the page is
  // walked, through the contract's lines and each line's allocations, so that a page costs the
  // charges it reads and not every allocation of the marina. An allocation's line is of its
  // own marina (the foreign key holds both), so the marina is named on the line only, which
  // keeps SQLite on the index by line.
  s.Where(
      "EXISTS (SELECT 1 FROM contract_lines AS l WHERE l.marina_id = ch.marina_id AND "
      "l.contract_id = ch.contract_id AND EXISTS (SELECT 1 FROM allocations AS a WHERE "
      "a.contract_line_id = l.id AND a.status = 'active' AND a.vessel_id IS NOT NULL AND "
      "a.first_night <= ? AND a.last_night >= ?))",
      {day, day.AddDays(-1)});
  // A charge with something left to pay is never "paid" (payments and offsets set that status
  // exactly when the residual reaches zero), so the status condition drops no answer: it lets
  // the read walk the index of unsettled charges newest first and stop when the page is full.
  // The residual condition still decides.
  s.Where("ch.payment_status NOT IN ('paid', 'cancelled')");
  s.Where("ch.total_cents > 0");
  s.Where(kHasResidualCond);
  // Continues strictly below the last id of the previous page. Unlike an offset, this neither
  // repeats nor skips charges when newer ones are added between two pages.
  if (!after.empty()) s.Where("ch.id < ?", {after});
  // One row more than the page holds shows whether another page follows: a limit of 20 reads up to
  // 21.
  s.Add(" ORDER BY ch.id DESC LIMIT ?", {n + 1});
  return PageOf(QueryCollectCharges(ctx, runner, s, static_cast<size_t>(n) + 1), n,
                &Charge::id);
}

void MarkChargeInvoicedAtCreation(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  std::string_view charge_id, std::string_view invoice_number,
                                  calendar::Date invoice_date, Time now) {
  if (!ValidID(charge_id)) throw Error(kErrConflict);
  Statement s(
      "UPDATE charges SET invoicing_status = 'invoiced', external_invoice_number = ?, "
      "external_invoice_date = ?, invoiced_at = ?",
      {invoice_number, invoice_date, UTC(now)});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {charge_id});
  // Only a charge still to be invoiced is changed, so a second call cannot replace the invoice
  // number and date that the first one set.
  s.Where("invoicing_status = 'to_invoice'");
  ExecResult r;
  try {
    r = runner.Exec(ctx, s);
  } catch (const Error& e) {
    // A failure of the statement is passed on as the error that MapChargeErr makes of it, not as
    // the raw database one.
    throw MapChargeErr(e);
  }
  // No row changed means the charge is unknown, belongs to another marina or is no longer to be
  // invoiced. All three are answered as a conflict, like the malformed id above, so the caller
  // cannot tell them apart.
  if (r.rows_affected != 1) throw Error(kErrConflict);
}

}  // namespace vorlo::store
