/*
 * Stores the installments of contracts and moves them through their states: scheduled, issued,
 * notified as overdue, cancelled. The DueToIssue and OverdueToNotify queries find the work, and
 * IssueInstallmentRow and MarkOverdueNotified then claim one row each; their conditions let a row
 * be claimed once. The two filtered lists share InstallmentQuery, and the selects of whole rows
 * use the alias "i" that their conditions rely on. The file also saves a contract's plan fields
 * and maps berth codes to ids.
 */
#include "store/installments.h"

#include <fmt/format.h>

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {

// InsertInstallments writes its values in this order and ScanInstallment reads them by position,
// so the three must change together.
constexpr std::string_view kInstallmentColumnNames[] = {
    "id",           "marina_id",         "contract_id",        "plan_version",
    "seq",          "kind",              "issue_on",           "due_on",
    "amount_cents", "status",            "issued_at",          "overdue_notified_at",
    "charge_id",    "settlement_source", "settlement_method",  "settlement_ref_enc",
    "settled_on",   "settled_at",        "settled_by_user_id", "replaced_by_plan",
    "cancelled_at", "version",           "created_at",         "updated_at"};
const Columns kInstallmentColumns = kInstallmentColumnNames;

Installment ScanInstallment(const Row& r) {
  Installment i;
  i.id = r.Text(0);
  i.marina_id = r.Text(1);
  i.contract_id = r.Text(2);
  i.plan_version = r.Int(3);
  i.seq = r.Int(4);
  i.kind = r.Text(5);
  i.issue_on = r.DateAt(6);
  i.due_on = r.DateAt(7);
  i.amount_cents = r.Int(8);
  i.status = r.Text(9);
  i.issued_at = r.TimeAt(10);
  i.overdue_notified_at = r.TimeAt(11);
  i.charge_id = r.Text(12);
  i.settlement_source = r.Text(13);
  i.settlement_method = r.Text(14);
  i.settlement_ref_enc = r.Text(15);
  i.settled_on = r.DateAt(16);
  i.settled_at = r.TimeAt(17);
  i.settled_by_user_id = r.Text(18);
  // Kept optional so that a row that was not replaced by a plan stays distinct from one holding a
  // number.
  i.replaced_by_plan = r.OptInt(19);
  i.cancelled_at = r.TimeAt(20);
  i.version = r.Int(21);
  i.created_at = r.TimeAt(22);
  i.updated_at = r.TimeAt(23);
  return i;
}

// True for a contract with at least one berth line whose berth is in the group. The two column
// names are pasted into the text, so they must be names from the code and never input. One
// placeholder remains, and the caller must bind the group id to it.
std::string BerthGroupCondition(std::string_view contract_column, std::string_view marina_column) {
  return fmt::format(
      "EXISTS (SELECT 1 FROM contract_lines AS l JOIN berth_group_members AS g ON "
      "g.resource_id = l.resource_id AND g.marina_id = l.marina_id AND "
      "g.resource_type = 'berth' WHERE l.contract_id = {} AND "
      "l.marina_id = {} AND l.resource_type = 'berth' AND g.group_id = ?)",
      contract_column, marina_column);
}

namespace {

Statement SelectInstallments() {
  return Statement("SELECT " + ColumnList(kInstallmentColumns, "i") + " FROM installments AS i");
}

// The filtered query both instalment lists run, or nothing when a filter id is not a UUID (the
// answer is then empty without a statement).
std::optional<Statement> InstallmentQuery(const MarinaScope& scope, const InstallmentRowFilter& f) {
  // An empty id means no filter, while a filled but malformed one can match nothing, so the whole
  // query is dropped.
  for (const std::string* id : {&f.contract_id, &f.customer_id, &f.group_id}) {
    if (!id->empty() && !ValidID(*id)) return std::nullopt;
  }
  Statement s = SelectInstallments();
  s.Where("i.marina_id = ?", {scope.ID()});
  if (f.from) s.Where("i.due_on >= ?", {*f.from});
  if (f.to) s.Where("i.due_on <= ?", {*f.to});
  // No status means every row that is not cancelled. "overdue" is worked out, not stored: the row
  // is issued and its due day lies before f.today, so one due today does not count yet. Other
  // values are compared as they are, which makes "cancelled" the way to see cancelled rows.
  if (f.status.empty()) {
    s.Where("i.status <> 'cancelled'");
  } else if (f.status == "overdue") {
    s.Where("i.status = 'issued' AND i.due_on < ?", {f.today});
  } else {
    s.Where("i.status = ?", {f.status});
  }
  if (!f.contract_id.empty()) s.Where("i.contract_id = ?", {f.contract_id});
  if (!f.customer_id.empty()) {
    // The customer counts both as the contract's holder and as the one billed, so the same id is
    // bound twice.
    s.Where(
        "EXISTS (SELECT 1 FROM contracts AS c WHERE c.id = i.contract_id AND "
        "c.marina_id = i.marina_id AND (c.customer_id = ? OR c.billing_customer_id = ?))",
        {f.customer_id, f.customer_id});
  }
  if (!f.group_id.empty()) {
    s.Where(BerthGroupCondition("i.contract_id", "i.marina_id"), {f.group_id});
  }
  return s;
}

// Zero or a negative limit means no limit.
void AddLimit(Statement& s, int64_t limit) {
  if (limit > 0) s.Add(" LIMIT ?", {limit});
}

}  // namespace

void InsertInstallments(const Context& ctx, Runner& runner, const std::vector<Installment>& rows) {
  // An insert without rows would not be valid SQL, so an empty list ends here.
  if (rows.empty()) return;
  std::vector<std::vector<Value>> values;
  values.reserve(rows.size());
  for (const Installment& i : rows) {
    values.push_back({i.id, i.marina_id, i.contract_id, i.plan_version, i.seq, i.kind, i.issue_on,
                      i.due_on, i.amount_cents, i.status, Value::OrNull(i.issued_at),
                      Value::OrNull(i.overdue_notified_at), Value::OrNull(i.charge_id),
                      Value::OrNull(i.settlement_source), Value::OrNull(i.settlement_method),
                      Value::OrNull(i.settlement_ref_enc), i.settled_on,
                      Value::OrNull(i.settled_at), Value::OrNull(i.settled_by_user_id),
                      Value(i.replaced_by_plan), Value::OrNull(i.cancelled_at), i.version,
                      i.created_at, i.updated_at});
  }
  internal::InsertUnique(ctx, runner,
                         internal::InsertRows("installments", kInstallmentColumns, values));
}

std::vector<Installment> InstallmentsOfContracts(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope, bool live_only,
                                                 const std::vector<std::string>& contract_ids) {
  // Malformed ids are dropped silently; when none is left the answer is empty without a query.
  std::vector<std::string> valid = ValidIDs(contract_ids);
  if (valid.empty()) return {};
  Statement s = SelectInstallments();
  s.Where("i.marina_id = ?", {scope.ID()});
  s.Where("i.contract_id IN (?)", {internal::IDList(valid)});
  if (live_only) s.Where("i.status <> 'cancelled'");
  // Keeps each contract's rows together, with older plan versions first and each plan in sequence.
  s.Add(" ORDER BY i.contract_id, i.plan_version, i.seq");
  return internal::QueryAll(ctx, runner, s, ScanInstallment);
}

Installment GetInstallment(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = SelectInstallments();
  s.Where("i.marina_id = ?", {scope.ID()});
  s.Where("i.id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanInstallment);
}

std::vector<Installment> InstallmentsByIDs(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope,
                                           const std::vector<std::string>& ids) {
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return {};
  return internal::QueryAllByIDs(
      ctx, runner, valid,
      [&](const Value& list) {
        Statement s = SelectInstallments();
        s.Where("i.marina_id = ?", {scope.ID()});
        s.Where("i.id IN (?)", {list});
        s.Add(" ORDER BY i.id");
        return s;
      },
      ScanInstallment);
}

// The status in the WHERE clause makes this a claim: of two callers issuing the same row, one gets
// true and the other false. A malformed or foreign id, or a row that is no longer scheduled, is
// also false and not an error.
bool IssueInstallmentRow(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view id, Time now) {
  Time at = UTC(now);
  return runner
             .Exec(ctx,
                   "UPDATE installments SET status = 'issued', issued_at = ?, updated_at = ?, "
                   "version = version + 1 WHERE marina_id = ? AND id = ? AND status = 'scheduled'",
                   {at, at, scope.ID(), id})
             .rows_affected == 1;
}

std::vector<Installment> DueToIssue(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    int64_t limit, calendar::Date day) {
  Statement s = SelectInstallments();
  s.Where("i.marina_id = ?", {scope.ID()});
  s.Where("i.status = 'scheduled'");
  // Earlier days are included, so rows missed by a previous run are picked up. An issued row is no
  // longer scheduled and drops out of the next call.
  s.Where("i.issue_on <= ?", {day});
  // Unsigned contracts (drafts, renewal successors, those awaiting a signature) are not billed.
  s.Where(
      "EXISTS (SELECT 1 FROM contracts AS c WHERE c.id = i.contract_id AND c.status IN "
      "('active', 'suspended'))");
  s.Add(" ORDER BY i.issue_on, i.id");
  AddLimit(s, limit);
  return internal::QueryAll(ctx, runner, s, ScanInstallment);
}

std::vector<Installment> OverdueToNotify(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, int64_t limit,
                                         calendar::Date day) {
  Statement s = SelectInstallments();
  s.Where("i.marina_id = ?", {scope.ID()});
  s.Where("i.status = 'issued'");
  // Strictly before the day: a row due on day 10 first appears when this is asked for day 11.
  s.Where("i.due_on < ?", {day});
  s.Where("i.overdue_notified_at IS NULL");
  s.Add(" ORDER BY i.due_on, i.id");
  AddLimit(s, limit);
  return internal::QueryAll(ctx, runner, s, ScanInstallment);
}

// Returns true only for the caller that sets the time, so a notice tied to that result goes out
// once. The version is left alone, so a caller that holds the row's current version can still use
// it.
bool MarkOverdueNotified(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view id, Time now) {
  Time at = UTC(now);
  return runner
             .Exec(ctx,
                   "UPDATE installments SET overdue_notified_at = ?, updated_at = ? WHERE "
                   "marina_id = ? AND id = ? AND overdue_notified_at IS NULL",
                   {at, at, scope.ID(), id})
             .rows_affected == 1;
}

// Reads the matching ids first, because the update alone reports a count and the caller needs to
// know which rows were cancelled. The ids come back in ascending order, and an empty result means
// nothing was written.
std::vector<std::string> CancelInstallments(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope,
                                            std::optional<int64_t> replacing,
                                            std::string_view contract_id,
                                            const std::vector<std::string>& statuses, Time now) {
  std::vector<Value> status_values(statuses.begin(), statuses.end());
  Value status_list = Value::List(status_values);
  std::vector<std::string> ids;
  runner.QueryEach(ctx,
                   Statement("SELECT id FROM installments WHERE marina_id = ? AND contract_id = ? "
                             "AND status IN (?) ORDER BY id",
                             {scope.ID(), contract_id, status_list}),
                   [&](const Row& r) { ids.push_back(r.Text(0)); });
  if (ids.empty()) return ids;
  Time at = UTC(now);
  // The statuses are checked again so that a row that changed after the select is not overwritten.
  // If 3 ids were read and only 2 still match, the count differs and the call throws. The 2 rows
  // already updated are undone only when the caller's transaction rolls back, so run this inside
  // one.
  ExecResult r = runner.Exec(
      ctx, Statement("UPDATE installments SET status = 'cancelled', replaced_by_plan = ?, "
                     "cancelled_at = ?, updated_at = ?, version = version + 1 WHERE "
                     "marina_id = ? AND id IN (?) AND status IN (?)",
                     {Value(replacing), at, at, scope.ID(), internal::IDList(ids), status_list}));
  // A row that left the statuses between the two statements: the caller's plan is stale.
  if (r.rows_affected != static_cast<int64_t>(ids.size())) throw Error(kErrVersionMismatch);
  return ids;
}

Page<Installment> ListInstallmentRows(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope, int64_t limit,
                                      const InstallmentRowFilter& f, std::string_view cursor) {
  int lim = ClampLimit(limit);
  // Decoded before the filter is looked at, so a malformed cursor throws even when the filter
  // could match nothing.
  std::string after = DecodeCursor(cursor);
  std::optional<Statement> s = InstallmentQuery(scope, f);
  if (!s) return {};
  if (!after.empty()) {
    Installment last;
    try {
      // The cursor holds only an id, but the list is sorted by due day first, so the last row is
      // read again to learn its day. If that row cannot be found the cursor is useless, and
      // kErrNotFound becomes kErrInvalidCursor; other errors pass through.
      last = GetInstallment(ctx, runner, scope, after);
    } catch (const Error& e) {
      if (!errors::Is(e, kErrNotFound)) throw;
      throw Error(kErrInvalidCursor);
    }
    // Continues right after the last row in the sort order. If that row was due on day 5 with id
    // B, the next may be day 5 with id C or any row of day 6. The id breaks ties, so rows that
    // share a due day are neither skipped nor repeated.
    s->Where("(i.due_on > ? OR (i.due_on = ? AND i.id > ?))", {last.due_on, last.due_on, after});
  }
  // The extra row tells PageOf whether there is a next page.
  s->Add(" ORDER BY i.due_on, i.id LIMIT ?", {lim + 1});
  auto rows = internal::QueryAll(ctx, runner, *s, ScanInstallment);
  return PageOf(std::move(rows), lim, &Installment::id);
}

// The same filter and order as ListInstallmentRows, but in one result without a cursor.
std::vector<Installment> AllInstallmentRows(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope, int64_t limit,
                                            const InstallmentRowFilter& f) {
  std::optional<Statement> s = InstallmentQuery(scope, f);
  if (!s) return {};
  s->Add(" ORDER BY i.due_on, i.id");
  AddLimit(*s, limit);
  return internal::QueryAll(ctx, runner, *s, ScanInstallment);
}

bool OverdueInstallmentExists(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view customer_id, std::string_view contract_id,
                              calendar::Date day) {
  Statement s("SELECT 1 FROM installments AS i");
  s.Where("i.marina_id = ?", {scope.ID()});
  s.Where("i.status = 'issued'");
  s.Where("i.due_on < ?", {day});
  // A contract id takes precedence and the customer id is then ignored. Without one, only the
  // contract's own customer is matched, not the billing customer that InstallmentQuery also
  // accepts.
  if (!contract_id.empty()) {
    s.Where("i.contract_id = ?", {contract_id});
  } else {
    s.Where(
        "EXISTS (SELECT 1 FROM contracts AS c WHERE c.id = i.contract_id AND "
        "c.marina_id = i.marina_id AND c.customer_id = ?)",
        {customer_id});
  }
  s.Add(" LIMIT 1");
  // One row is enough to answer, so nothing is counted or scanned.
  return runner.QueryRow(ctx, s).has_value();
}

void SetContractPlan(const Context& ctx, Runner& runner, const MarinaScope& scope, Contract& c,
                     Time now) {
  c.updated_at = UTC(now);
  runner.Exec(ctx,
              "UPDATE contracts SET policy = ?, total_cents = ?, price_snapshot = ?, "
              "installment_plan_version = ?, updated_at = ? WHERE marina_id = ? AND id = ?",
              {c.policy, c.total_cents, c.price_snapshot, c.installment_plan_version,
               c.updated_at, scope.ID(), c.id});
}

std::map<std::string, std::string> BerthIDsByCode(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope) {
  std::map<std::string, std::string> out;
  runner.QueryEach(ctx, Statement("SELECT id, code FROM berths WHERE marina_id = ?", {scope.ID()}),
                   [&](const Row& r) { out[r.Text(1)] = r.Text(0); });
  return out;
}

std::vector<Installment> InstallmentsToBackfill(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope, int64_t limit,
                                                std::string_view after_id) {
  Statement s = SelectInstallments();
  s.Where("i.marina_id = ?", {scope.ID()});
  // Rows that were issued or paid, fully or in part, but have no charge linked yet.
  s.Where("i.charge_id IS NULL AND i.status IN ('issued', 'partially_paid', 'paid')");
  // Pass the last id of one batch to get the next. Rows that still have no charge after a batch
  // are then not returned again, and the walk comes to an end.
  if (!after_id.empty()) s.Where("i.id > ?", {after_id});
  // The limit is always bound here, so 0 gives no rows, unlike in AddLimit.
  s.Add(" ORDER BY i.id LIMIT ?", {limit});
  return internal::QueryAll(ctx, runner, s, ScanInstallment);
}

}  // namespace vorlo::store
