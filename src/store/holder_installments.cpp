/*
 * Stores and loads holder instalments for one marina at a time. Functions that return whole
 * records start from one shared select that already carries the marina condition, add their own
 * conditions and order, and turn rows into records by column position. Changes of state are single
 * UPDATE statements that name the status they expect and raise version by one, so the affected-row
 * count tells whether the move took place. Only settling also checks a version the caller read
 * earlier, and it reads the row again when nothing was updated to learn why.
 */
#include "store/holder_installments.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/rights_sql.h"

namespace vorlo::store {
namespace {

// The order here is shared by the select, by the numeric indexes in ScanHolderInstallment and by
// the value list in HolderInstallmentValues. A column added or moved in one must change in all
// three, or values land in the wrong fields.
constexpr std::string_view kHolderInstallmentColumns[] = {
    "id",          "marina_id",          "source_type",       "source_id",
    "run_id",      "right_id",           "customer_id",       "seq",
    "kind",        "issue_on",           "due_on",            "amount_cents",
    "status",      "issued_at",          "overdue_notified_at", "charge_id",
    "settlement_source", "settlement_method", "settlement_ref_enc", "settled_on",
    "settled_at",  "settled_by_user_id", "cancelled_at",      "version",
    "created_at",  "updated_at"};

// Each index is a position in kHolderInstallmentColumns, counted from zero: amount_cents is the
// twelfth name, so it is read at 11.
HolderInstallment ScanHolderInstallment(const Row& r) {
  HolderInstallment h;
  h.id = r.Text(0);
  h.marina_id = r.Text(1);
  h.source_type = r.Text(2);
  h.source_id = r.Text(3);
  h.run_id = r.Text(4);
  h.right_id = r.Text(5);
  h.customer_id = r.Text(6);
  h.seq = r.Int(7);
  h.kind = r.Text(8);
  h.issue_on = r.DateAt(9);
  h.due_on = r.DateAt(10);
  h.amount_cents = r.Int(11);
  h.status = r.Text(12);
  h.issued_at = r.TimeAt(13);
  h.overdue_notified_at = r.TimeAt(14);
  h.charge_id = r.Text(15);
  h.settlement_source = r.Text(16);
  h.settlement_method = r.Text(17);
  h.settlement_ref_enc = r.Text(18);
  h.settled_on = r.DateAt(19);
  h.settled_at = r.TimeAt(20);
  h.settled_by_user_id = r.Text(21);
  h.cancelled_at = r.TimeAt(22);
  h.version = r.Int(23);
  h.created_at = r.TimeAt(24);
  h.updated_at = r.TimeAt(25);
  return h;
}

// Values follow kHolderInstallmentColumns one for one. OrNull matters to later queries: the
// backfill looks for charge_id IS NULL and RightsWithUnpaidFees for right_id IS NOT NULL, so an
// empty field has to be stored as NULL.
std::vector<Value> HolderInstallmentValues(const HolderInstallment& h) {
  return {h.id,
          h.marina_id,
          h.source_type,
          h.source_id,
          Value::OrNull(h.run_id),
          Value::OrNull(h.right_id),
          h.customer_id,
          h.seq,
          h.kind,
          h.issue_on,
          h.due_on,
          h.amount_cents,
          h.status,
          Value::OrNull(h.issued_at),
          Value::OrNull(h.overdue_notified_at),
          Value::OrNull(h.charge_id),
          Value::OrNull(h.settlement_source),
          Value::OrNull(h.settlement_method),
          Value::OrNull(h.settlement_ref_enc),
          h.settled_on,
          Value::OrNull(h.settled_at),
          Value::OrNull(h.settled_by_user_id),
          Value::OrNull(h.cancelled_at),
          h.version,
          h.created_at,
          h.updated_at};
}

// Adds the filter's conditions. Returns false when an id condition is malformed, which no
// row can match.
bool ApplyHolderFilter(Statement& s, const HolderInstallmentFilter& f) {
  // Both bounds are inclusive, and a zero date leaves its side open.
  if (!f.from.IsZero()) s.Where("due_on >= ?", {f.from});
  if (!f.to.IsZero()) s.Where("due_on <= ?", {f.to});
  // "overdue" is never stored; it is worked out from due_on and the caller's `today`. The
  // comparison is strict, so a row due on 10 March is not overdue on 10 March. Amounts are not
  // looked at, so credits and zero rows are kept.
  if (f.status == "overdue") {
    s.Where("status IN ('issued','partially_paid') AND due_on < ?", {f.today});
  } else if (!f.status.empty()) {
    s.Where("status = ?", {f.status});
  }
  // The first of each pair is a whole condition from a fixed literal, and only the id travels as a
  // bound value.
  for (auto [column, id] : {std::pair{"customer_id = ?", &f.customer_id},
                            std::pair{"right_id = ?", &f.right_id},
                            std::pair{"run_id = ?", &f.run_id}}) {
    if (id->empty()) continue;
    // The statement may already hold some conditions at this point, so a caller that gets false
    // must drop it and return an empty result.
    if (!ValidID(*id)) return false;
    s.Where(column, {*id});
  }
  if (!f.source_type.empty()) s.Where("source_type = ?", {f.source_type});
  return true;
}

// Starting each record query here keeps the marina condition from being forgotten; conditions
// added later can only narrow the result.
Statement SelectHolderInstallments(const MarinaScope& scope) {
  Statement s = Select(kHolderInstallmentColumns, "holder_installments");
  s.Where("marina_id = ?", {scope.ID()});
  return s;
}

}  // namespace

void InsertHolderInstallments(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::vector<HolderInstallment>& rows) {
  std::vector<std::vector<Value>> values;
  values.reserve(rows.size());
  for (HolderInstallment& h : rows) {
    // The scope overrides whatever marina the caller had set. The change is made in the caller's
    // own records, which is why `rows` is not const, and it stays there even if the insert fails.
    h.marina_id = scope.ID();
    values.push_back(HolderInstallmentValues(h));
  }
  internal::InsertChunked(ctx, runner, "holder_installments", kHolderInstallmentColumns, values,
                          [](const Error& e) {
                            // A unique violation on any key becomes kErrConflict; other database
                            // errors, such as a refused amount, reach the caller unchanged.
                            return IsUniqueViolation(e) ? Error(kErrConflict) : e;
                          });
}

HolderInstallment GetHolderInstallment(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope, std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = SelectHolderInstallments(scope);
  s.Where("id = ?", {id});
  // ListHolderInstallments and SettleHolderInstallmentRow both rely on a missing row surfacing
  // here as kErrNotFound.
  return internal::QueryOne(ctx, runner, s, ScanHolderInstallment);
}

Page<HolderInstallment> ListHolderInstallments(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope, int64_t limit,
                                               const HolderInstallmentFilter& filter,
                                               std::string_view cursor) {
  // The cursor holds just the id of the last row of the previous page.
  std::string after = DecodeCursor(cursor);
  int n = ClampLimit(limit);
  Statement s = SelectHolderInstallments(scope);
  // A malformed id in the filter gives an empty page before the cursor's row is looked up.
  if (!ApplyHolderFilter(s, filter)) return {};
  if (!after.empty()) {
    HolderInstallment from;
    try {
      // The sort key needs due_on as well as the id, so the row is read again. The lookup uses the
      // marina scope but not the filter, so a row that has since stopped matching still marks the
      // place.
      from = GetHolderInstallment(ctx, runner, scope, after);
    } catch (const Error& e) {
      if (errors::Is(e, kErrNotFound)) throw Error(kErrInvalidCursor);
      throw;
    }
    // Continues strictly after the cursor's row in (due_on, id) order. If the last page ended on 9
    // March with id A, this takes the 9 March rows with ids above A and then all later days, so
    // rows sharing a day are neither repeated nor skipped.
    s.Where("(due_on > ? OR (due_on = ? AND id > ?))", {from.due_on, from.due_on, from.id});
  }
  // One row more than the page size is fetched to learn whether another page follows: with a limit
  // of 3 and five matches, four rows are read and three returned with a cursor.
  s.Add(" ORDER BY due_on, id LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanHolderInstallment), n,
                [](const HolderInstallment& h) { return h.id; });
}

std::vector<HolderInstallment> AllHolderInstallments(const Context& ctx, Runner& runner,
                                                     const MarinaScope& scope,
                                                     const HolderInstallmentFilter& filter) {
  Statement s = SelectHolderInstallments(scope);
  if (!ApplyHolderFilter(s, filter)) return {};
  s.Add(" ORDER BY due_on, id");
  return internal::QueryAll(ctx, runner, s, ScanHolderInstallment);
}

void SettleHolderInstallmentRow(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                HolderInstallment& row, int64_t expected) {
  if (!ValidID(row.id)) throw Error(kErrNotFound);
  // Only status, the settlement fields and updated_at are taken from `row`; a change made to its
  // amount or dates is not saved. The new status is written as given.
  Statement s("UPDATE holder_installments SET status = ?, settlement_source = ?, "
              "settlement_method = ?, settlement_ref_enc = ?, settled_on = ?, settled_at = ?, "
              "settled_by_user_id = ?, updated_at = ?, version = version + 1",
              {row.status, Value::OrNull(row.settlement_source),
               Value::OrNull(row.settlement_method), Value::OrNull(row.settlement_ref_enc),
               row.settled_on, Value::OrNull(row.settled_at),
               Value::OrNull(row.settled_by_user_id), row.updated_at});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {row.id});
  s.Where("version = ?", {expected});
  s.Where("status IN ('scheduled','issued','partially_paid')");
  if (runner.Exec(ctx, s).rows_affected > 0) {
    // The record follows the stored version, so the caller can settle it again, say from partially
    // paid to paid, without a reload. When an error is thrown the record is left as it was.
    row.version = expected + 1;
    return;
  }
  // No row matched, so the current one is read to find the cause; a row absent from this marina
  // ends here with kErrNotFound.
  HolderInstallment now = GetHolderInstallment(ctx, runner, scope, row.id);
  // With the version equal, the status condition must have failed, so the row is closed. For a
  // paid row at version 3, expecting 3 is a conflict and expecting 2 is a version mismatch.
  if (now.version == expected) throw Error(kErrConflict);
  throw Error(kErrVersionMismatch);
}

std::vector<HolderInstallment> DueHolderInstallments(const Context& ctx, Runner& runner,
                                                     const MarinaScope& scope,
                                                     calendar::Date day, int64_t limit) {
  Statement s = SelectHolderInstallments(scope);
  s.Where("status = 'scheduled'");
  // Earlier issue dates count too, so rows missed on a previous day are picked up. Issued rows
  // leave this result, which lets a caller work through it in batches of `limit`.
  s.Where("issue_on <= ?", {day});
  s.Add(" ORDER BY issue_on, id LIMIT ?", {limit});
  return internal::QueryAll(ctx, runner, s, ScanHolderInstallment);
}

bool IssueHolderInstallment(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view id, Time at) {
  if (!ValidID(id)) return false;
  // The status condition decides between two racing issuers, as the second finds no scheduled row.
  // Raising the version also makes a settlement prepared before the issue fail with
  // kErrVersionMismatch.
  return runner
             .Exec(ctx,
                   "UPDATE holder_installments SET status = 'issued', issued_at = ?, "
                   "updated_at = ?, version = version + 1 WHERE marina_id = ? AND id = ? AND "
                   "status = 'scheduled'",
                   {at, at, scope.ID(), id})
             .rows_affected == 1;
}

int64_t CancelHolderInstallments(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 const std::vector<std::string>& ids, Time at) {
  // Malformed ids are dropped rather than reported, and with none left the function returns before
  // building an empty IN list.
  std::vector<std::string> valid = ValidIDs(ids);
  if (valid.empty()) return 0;
  return runner
      .Exec(ctx, Statement("UPDATE holder_installments SET status = 'cancelled', "
                           "cancelled_at = ?, updated_at = ?, version = version + 1 WHERE "
                           "marina_id = ? AND id IN (?) AND status = 'scheduled'",
                           {at, at, scope.ID(), internal::IDList(valid)}))
      .rows_affected;
}

int64_t MaxHolderSeq(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view source_type, std::string_view source_id,
                     std::string_view customer_id) {
  if (!ValidID(source_id) || !ValidID(customer_id)) return 0;
  // max over no rows yields NULL, which coalesce turns into 0, so the highest seq plus one also
  // works for the first instalment. Cancelled rows are counted, since their seq is still taken.
  auto row = runner.QueryRow(
      ctx,
      "SELECT coalesce(max(seq), 0) FROM holder_installments WHERE marina_id = ? AND "
      "source_type = ? AND source_id = ? AND customer_id = ?",
      {scope.ID(), source_type, source_id, customer_id});
  return row ? row->Int(0) : 0;
}

std::vector<HolderInstallment> UnpaidOverdueHolderInstallments(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& customer_ids, calendar::Date day) {
  std::vector<std::string> valid = ValidIDs(customer_ids);
  if (valid.empty()) return {};
  Statement s = SelectHolderInstallments(scope);
  s.Where("customer_id IN (?)", {internal::IDList(valid)});
  // Unlike the "overdue" filter, this leaves out credits and zero amounts, because nothing is owed
  // on them.
  s.Where("status IN ('issued','partially_paid') AND due_on < ? AND amount_cents > 0", {day});
  s.Add(" ORDER BY due_on, id");
  return internal::QueryAll(ctx, runner, s, ScanHolderInstallment);
}

std::set<std::string> RightsWithUnpaidFees(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, calendar::Date day) {
  std::set<std::string> out;
  // Instalments without a right are excluded in SQL; otherwise DISTINCT would also return a NULL,
  // which is no right's id.
  runner.QueryEach(ctx,
                   Statement("SELECT DISTINCT right_id FROM holder_installments WHERE "
                             "marina_id = ? AND right_id IS NOT NULL AND status IN "
                             "('issued','partially_paid') AND due_on < ? AND amount_cents > 0",
                             {scope.ID(), day}),
                   [&](const Row& r) { out.insert(r.Text(0)); });
  return out;
}

std::vector<HolderInstallment> HolderInstallmentsToBackfill(const Context& ctx, Runner& runner,
                                                            const MarinaScope& scope,
                                                            int64_t limit,
                                                            std::string_view after_id) {
  Statement s = SelectHolderInstallments(scope);
  // Scheduled and cancelled rows are left out. A row drops out of the list once it has a charge,
  // while `after_id` lets the caller move past rows that still have none.
  s.Where("charge_id IS NULL AND status IN ('issued', 'partially_paid', 'paid')");
  if (!after_id.empty()) s.Where("id > ?", {after_id});
  s.Add(" ORDER BY id LIMIT ?", {limit});
  return internal::QueryAll(ctx, runner, s, ScanHolderInstallment);
}

}  // namespace vorlo::store
