/*
 * Builds the SQL that selects charges for an export, flips them, stores the export with its items
 * and reads it back, and that stores and lists invoice reconciliations. The count and the
 * selection share one set of conditions, and the flip checks the charge status again, so what it
 * returns decides which charges really belong to the export. Rows are written and scanned by
 * position against the column lists at the top. Nothing is kept between calls: the functions run
 * on the caller's runner, so a sequence of them is atomic only inside the caller's transaction.
 */
#include "store/charge_exports.h"

#include <algorithm>

#include <fmt/format.h>

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/rights_sql.h"

namespace vorlo::store {

namespace {

// The most ids bound into one IN list, in MarkExported and InstallmentSeqs alike.
constexpr size_t kExportChunk = 500;

// The order here is a contract with two other places: ScanChargeExport reads by position, and
// InsertChargeExport lists its values in the same order. A new column has to go into the same
// place in all three.
constexpr std::string_view kChargeExportColumns[] = {
    "id",           "marina_id",    "number",       "kind",           "reexport_of",
    "period_from",  "period_to",    "filters",      "delivery",       "exporter_code",
    "delivery_status", "delivery_error", "delivery_ref", "charge_count", "line_count",
    "totals",       "csv_file_id",  "xlsx_file_id", "pdf_file_id",    "csv_sha256",
    "xlsx_sha256",  "pdf_sha256",   "created_by_user_id", "version",  "created_at",
    "updated_at"};
// Used for the insert alone. The functions that read items name their columns themselves, so this
// order has to match only the rows built in InsertChargeExport.
constexpr std::string_view kExportItemColumns[] = {"id",       "marina_id", "export_id",
                                                   "charge_id", "is_first", "row_snapshot_enc",
                                                   "created_at"};
// ScanReconciliation reads these by fixed index, 0 to 11, and InsertInvoiceReconciliation binds
// them in the same order.
constexpr std::string_view kReconciliationColumns[] = {
    "id",        "marina_id",     "source", "export_id",          "file_sha256", "dry_run",
    "row_count", "matched_count", "report", "created_by_user_id", "created_at",  "updated_at"};

// The running index ties each read to its column, so a field added or moved in the middle shifts
// those after it. The column list must change along with it.
ChargeExport ScanChargeExport(const Row& r) {
  ChargeExport e;
  size_t i = 0;
  e.id = r.Text(i++);
  e.marina_id = r.Text(i++);
  e.number = r.Text(i++);
  e.kind = r.Text(i++);
  e.reexport_of = r.Text(i++);
  e.period_from = r.DateAt(i++);
  e.period_to = r.DateAt(i++);
  e.filters = r.JsonAt(i++);
  e.delivery = r.Text(i++);
  e.exporter_code = r.Text(i++);
  e.delivery_status = r.Text(i++);
  e.delivery_error = r.Text(i++);
  e.delivery_ref = r.Text(i++);
  e.charge_count = r.Int(i++);
  e.line_count = r.Int(i++);
  e.totals = r.JsonAt(i++);
  e.csv_file_id = r.Text(i++);
  e.xlsx_file_id = r.Text(i++);
  e.pdf_file_id = r.Text(i++);
  e.csv_sha256 = r.Text(i++);
  e.xlsx_sha256 = r.Text(i++);
  e.pdf_sha256 = r.Text(i++);
  e.created_by_user_id = r.Text(i++);
  e.version = r.Int(i++);
  e.created_at = r.TimeAt(i++);
  e.updated_at = r.TimeAt(i++);
  return e;
}

// The braces fill the struct in its declaration order, so the fields of InvoiceReconciliation and
// the column list have to stay aligned.
InvoiceReconciliation ScanReconciliation(const Row& r) {
  return {r.Text(0), r.Text(1),   r.Text(2),  r.Text(3),   r.Text(4),   r.Bool(5),
          r.Int(6),  r.Int(7),    r.JsonAt(8), r.Text(9),  r.TimeAt(10), r.TimeAt(11)};
}

// Starts with the marina condition, so a caller can add further conditions but can't forget this
// one. Ordering and limit are appended last, after the conditions.
Statement SelectExports(const MarinaScope& scope) {
  Statement s = Select(kChargeExportColumns, "charge_exports");
  s.Where("marina_id = ?", {scope.ID()});
  return s;
}

// The selection's conditions on "charges AS c", in their fixed order.
void ApplySelection(Statement& s, const MarinaScope& scope, const ExportSelection& sel) {
  s.Where("c.marina_id = ?", {scope.ID()});
  // This pair of status conditions is repeated in the WHERE clause of MarkExported. If one changes
  // without the other, charges get selected that are then not flipped.
  s.Where("c.invoicing_status = ?", {"to_invoice"});
  s.Where("c.payment_status <> ?", {"cancelled"});
  // Both period bounds are added even when a date is unset, unlike the optional filters below, so
  // the caller has to supply both. A period from 1 to 31 March takes in charges issued on either
  // day.
  s.Where("c.issued_on >= ?", {sel.period_from});
  s.Where("c.issued_on <= ?", {sel.period_to});
  if (!sel.customer_id.empty()) s.Where("c.customer_id = ?", {sel.customer_id});
  // An empty list means no restriction by origin. The single placeholder takes the whole list as
  // one value.
  if (!sel.origin_types.empty()) {
    std::vector<Value> types(sel.origin_types.begin(), sel.origin_types.end());
    s.Where("c.origin_type IN (?)", {Value::List(std::move(types))});
  }
  if (!sel.revenue_class.empty()) {
    // EXISTS keeps one row per charge. With a join, a charge with three matching lines would count
    // three times and use up three places of the limit.
    s.Where(
        "EXISTS (SELECT 1 FROM charge_lines AS l WHERE l.charge_id = c.id AND "
        "l.revenue_class_code = ?)",
        {sel.revenue_class});
  }
}

}  // namespace

// Counts without a limit and without locks, so the number can be out of date by the time the
// charges are selected.
int64_t CountExportable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        const ExportSelection& selection) {
  Statement s("SELECT COUNT(*) FROM charges AS c");
  ApplySelection(s, scope, selection);
  auto row = runner.QueryRow(ctx, s);
  return row ? row->Int(0) : 0;
}

// The limit cuts in id order before the rows are sorted by number. If ids a, b, c carry the
// numbers 2, 1, 3, a limit of 2 takes a and b and returns them as 1, 2.
std::vector<Charge> ExportableCharges(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope, int64_t limit,
                                      const ExportSelection& selection, bool lock) {
  Statement s("SELECT " + ColumnList(kChargeColumns, "c") + " FROM charges AS c");
  ApplySelection(s, scope, selection);
  s.Add(" ORDER BY c.id LIMIT ?", {limit});
  // SQLite has no FOR UPDATE, so the clause is left out there. "OF c" locks the charge rows. The
  // id order above also means that two runs reach shared rows in the same order, which helps avoid
  // deadlocks.
  if (lock && IsPostgres(runner)) s.Add(" FOR UPDATE OF c");
  std::vector<Charge> out =
      internal::QueryAll(ctx, runner, s, [](const Row& r) { return ScanCharge(r); });
  // Ids follow creation as numbers do, so few rows move.
  for (size_t i = 1; i < out.size(); ++i) {
    // An insertion sort: the numbers 1, 3, 2 need one swap, and rows already in order cost one
    // comparison each. The strict comparison keeps equal numbers in id order, and j > 0 stops
    // before the front of the vector.
    for (size_t j = i; j > 0 && out[j].number < out[j - 1].number; --j) {
      std::swap(out[j], out[j - 1]);
    }
  }
  return out;
}

// The result can be shorter than the input: malformed ids, charges of another marina and charges
// exported or cancelled meanwhile are left out without an error. Export items should be built from
// the returned ids. Their order is not guaranteed, since RETURNING gives none.
std::vector<std::string> MarkExported(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope,
                                      const std::vector<std::string>& charge_ids,
                                      std::string_view export_id, Time now) {
  std::vector<std::string> flipped;
  std::vector<std::string> ids = ValidIDs(charge_ids);
  for (size_t at = 0; at < ids.size(); at += kExportChunk) {
    // For 1,200 ids the ranges are 0 to 500, 500 to 1,000 and 1,000 to 1,200.
    size_t end = std::min(ids.size(), at + kExportChunk);
    std::vector<Value> chunk(ids.begin() + static_cast<std::ptrdiff_t>(at),
                             ids.begin() + static_cast<std::ptrdiff_t>(end));
    // On SQLite the unary plus keeps the planner on the key: on the (marina_id,
    // invoicing_status) index each statement would walk every open charge of the marina.
    const bool pg = IsPostgres(runner);
    // The status conditions make the flip happen once: a charge that another run has exported no
    // longer matches, so its first_export_id is not overwritten. The raised version makes a save
    // based on the earlier one detectable. Both texts share one parameter list, so their
    // placeholders must stay in the same order.
    Statement s(pg ? "UPDATE charges SET invoicing_status = ?, first_export_id = ?, "
                     "exported_at = ?, updated_at = ?, version = version + 1 WHERE marina_id = ? "
                     "AND id IN (?) AND invoicing_status = ? AND payment_status <> ? RETURNING id"
                   : "UPDATE charges SET invoicing_status = ?, first_export_id = ?, "
                     "exported_at = ?, updated_at = ?, version = version + 1 WHERE +marina_id = "
                     "? AND id IN (?) AND +invoicing_status = ? AND payment_status <> ? "
                     "RETURNING id",
                {"exported", export_id, now, now, scope.ID(), Value::List(std::move(chunk)),
                 "to_invoice", "cancelled"});
    try {
      // If a later chunk throws, the collected ids are lost, while the earlier chunks stay updated
      // until the caller's transaction rolls back.
      runner.QueryEach(ctx, s, [&](const Row& r) { flipped.push_back(r.Text(0)); });
    } catch (const Error& e) {
      throw MapChargeErr(e);
    }
  }
  return flipped;
}

void RefreshFiscalSnapshot(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view charge_id, std::string_view sealed) {
  // A malformed id returns quietly, and a well-formed id without a charge updates no row, so
  // neither case is reported to the caller.
  if (!ValidID(charge_id)) return;
  try {
    runner.Exec(ctx,
                "UPDATE charges SET fiscal_snapshot_enc = ? WHERE marina_id = ? AND id = ?",
                {Value::OrNull(sealed), scope.ID(), charge_id});
  } catch (const Error& e) {
    throw MapChargeErr(e);
  }
}

// The export row goes in first, so the items refer to an export that already exists. Items carry
// their own marina and export ids, which are not checked against e: the caller has to set them to
// match.
void InsertChargeExport(const Context& ctx, Runner& runner, const ChargeExport& e,
                        const std::vector<ChargeExportItem>& items) {
  runner.Exec(ctx, Insert("charge_exports", kChargeExportColumns,
                          {e.id,
                           e.marina_id,
                           e.number,
                           e.kind,
                           Value::OrNull(e.reexport_of),
                           e.period_from,
                           e.period_to,
                           e.filters,
                           e.delivery,
                           Value::OrNull(e.exporter_code),
                           e.delivery_status,
                           Value::OrNull(e.delivery_error),
                           Value::OrNull(e.delivery_ref),
                           e.charge_count,
                           e.line_count,
                           e.totals,
                           Value::OrNull(e.csv_file_id),
                           Value::OrNull(e.xlsx_file_id),
                           Value::OrNull(e.pdf_file_id),
                           Value::OrNull(e.csv_sha256),
                           Value::OrNull(e.xlsx_sha256),
                           Value::OrNull(e.pdf_sha256),
                           Value::OrNull(e.created_by_user_id),
                           e.version,
                           e.created_at,
                           e.updated_at}));
  std::vector<std::vector<Value>> rows;
  rows.reserve(items.size());
  for (const ChargeExportItem& i : items) {
    rows.push_back({i.id, i.marina_id, i.export_id, i.charge_id, i.is_first,
                    Value::OrNull(i.row_snapshot_enc), i.created_at});
  }
  // Only a unique violation is turned into kErrConflict. Other database errors on the items reach
  // the caller as they are.
  internal::InsertChunked(ctx, runner, "charge_export_items", kExportItemColumns, rows,
                          [](const Error& err) {
                            return IsUniqueViolation(err) ? Error(kErrConflict) : err;
                          });
}

ChargeExport GetChargeExport(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = SelectExports(scope);
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanChargeExport);
}

Page<ChargeExport> ListChargeExports(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope, int64_t limit,
                                     std::string_view cursor) {
  int n = ClampLimit(limit);
  std::string after = DecodeCursor(cursor);
  Statement s = SelectExports(scope);
  // The cursor holds the last id already shown, so the next page continues strictly below it. An
  // export with a higher id added between two pages doesn't shift the rows still to come.
  if (!after.empty()) s.Where("id < ?", {after});
  // One row more than the page size is read, so PageOf can tell whether another page follows
  // without a count.
  s.Add(" ORDER BY id DESC LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanChargeExport), n,
                [](const ChargeExport& e) { return e.id; });
}

Page<ExportItemRow> ExportItems(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                int64_t limit, std::string_view export_id,
                                std::string_view cursor) {
  int n = ClampLimit(limit);
  std::string after = DecodeCursor(cursor);
  // The cursor is decoded before this check, so a bad cursor throws even when the export id is
  // malformed too. With a good cursor a malformed id gives an empty page.
  if (!ValidID(export_id)) return {};
  // Number, total and customer are read from the charge as it is now, not from the item's
  // snapshot. The cast makes both arms of COALESCE text, and a charge without a customer gives an
  // empty text.
  Statement s(
      "SELECT i.charge_id, c.number, i.is_first, c.total_cents, "
      "COALESCE(CAST(c.customer_id AS TEXT), ''), i.id FROM charge_export_items AS i "
      "JOIN charges AS c ON c.id = i.charge_id");
  s.Where("i.marina_id = ?", {scope.ID()});
  s.Where("i.export_id = ?", {export_id});
  if (!after.empty()) {
    // The page is ordered by charge number but the cursor names an item, so the subquery finds
    // that item's number first. If the item is not in this marina the subquery is NULL, the
    // comparison matches nothing and the page is empty. The strict comparison relies on numbers
    // being distinct within an export.
    s.Where(
        "c.number > (SELECT c2.number FROM charge_export_items AS i2 JOIN charges AS c2 ON "
        "c2.id = i2.charge_id WHERE i2.marina_id = ? AND i2.id = ?)",
        {scope.ID(), after});
  }
  s.Add(" ORDER BY c.number LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s,
                                   [](const Row& r) {
                                     return ExportItemRow{r.Text(0), r.Text(1), r.Bool(2),
                                                          r.Int(3),  r.Text(4), r.Text(5)};
                                   }),
                n, [](const ExportItemRow& i) { return i.item_id; });
}

// Returns the whole export without a limit. A malformed id, an unknown export and one without
// items give the same empty result.
std::vector<std::string> ExportChargeIDs(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, std::string_view export_id) {
  if (!ValidID(export_id)) return {};
  std::vector<std::string> out;
  runner.QueryEach(ctx,
                   Statement("SELECT charge_id FROM charge_export_items WHERE marina_id = ? AND "
                             "export_id = ? ORDER BY charge_id",
                             {scope.ID(), export_id}),
                   [&](const Row& r) { out.push_back(r.Text(0)); });
  return out;
}

// Items without a snapshot have no entry, so look a charge up with find and treat a miss as "no
// snapshot". The values are returned still sealed.
std::map<std::string, std::string> ExportItemSnapshots(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope,
                                                       std::string_view export_id) {
  std::map<std::string, std::string> out;
  if (!ValidID(export_id)) return out;
  runner.QueryEach(ctx,
                   Statement("SELECT charge_id, row_snapshot_enc FROM charge_export_items WHERE "
                             "marina_id = ? AND export_id = ? AND row_snapshot_enc IS NOT NULL",
                             {scope.ID(), export_id}),
                   [&](const Row& r) { out[r.Text(0)] = r.Text(1); });
  return out;
}

// Takes the id, the three file ids and the three digests from e and ignores its other fields. All
// six values are overwritten, so a text left empty clears what was stored. To add one file, pass
// the other values again.
void SetChargeExportFiles(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          const ChargeExport& e, Time now) {
  if (!ValidID(e.id)) return;
  runner.Exec(ctx,
              "UPDATE charge_exports SET csv_file_id = ?, xlsx_file_id = ?, pdf_file_id = ?, "
              "csv_sha256 = ?, xlsx_sha256 = ?, pdf_sha256 = ?, updated_at = ? "
              "WHERE marina_id = ? AND id = ?",
              {Value::OrNull(e.csv_file_id), Value::OrNull(e.xlsx_file_id),
               Value::OrNull(e.pdf_file_id), Value::OrNull(e.csv_sha256),
               Value::OrNull(e.xlsx_sha256), Value::OrNull(e.pdf_sha256), now, scope.ID(), e.id});
}

// Writes the state without looking at the previous one, so the order of transitions is up to the
// caller. An empty error or reference clears the old value: moving from "failed" to "sent" with an
// empty error removes the old code.
void SetChargeExportDelivery(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view export_id, std::string_view status,
                             std::string_view error_code, std::string_view ref, Time now) {
  if (!ValidID(export_id)) return;
  runner.Exec(ctx,
              "UPDATE charge_exports SET delivery_status = ?, delivery_error = ?, "
              "delivery_ref = ?, updated_at = ?, version = version + 1 "
              "WHERE marina_id = ? AND id = ?",
              {status, Value::OrNull(error_code), Value::OrNull(ref), now, scope.ID(), export_id});
}

// There is no cursor, and the limit is used as given. With 25 pending exports and a limit of 10, a
// caller gets the next ones only after SetChargeExportDelivery has moved the first ten to another
// state; otherwise the same rows come back.
std::vector<ChargeExport> ExporterExports(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, int64_t limit,
                                          std::string_view delivery_status) {
  Statement s = SelectExports(scope);
  s.Where("delivery = 'exporter'");
  s.Where("delivery_status = ?", {delivery_status});
  s.Add(" ORDER BY id LIMIT ?", {limit});
  return internal::QueryAll(ctx, runner, s, ScanChargeExport);
}

// Unlike the item insert above, database errors are not translated here.
void InsertInvoiceReconciliation(const Context& ctx, Runner& runner,
                                 const InvoiceReconciliation& r) {
  runner.Exec(ctx, Insert("invoice_reconciliations", kReconciliationColumns,
                          {r.id, r.marina_id, r.source, Value::OrNull(r.export_id),
                           Value::OrNull(r.file_sha256), r.dry_run, r.row_count,
                           r.matched_count, r.report, Value::OrNull(r.created_by_user_id),
                           r.created_at, r.updated_at}));
}

Page<InvoiceReconciliation> ListInvoiceReconciliations(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope, int64_t limit,
                                                       std::string_view cursor) {
  int n = ClampLimit(limit);
  std::string after = DecodeCursor(cursor);
  Statement s = Select(kReconciliationColumns, "invoice_reconciliations");
  s.Where("marina_id = ?", {scope.ID()});
  // Pages by descending id in the same way as ListChargeExports, with the last shown id as the
  // boundary.
  if (!after.empty()) s.Where("id < ?", {after});
  s.Add(" ORDER BY id DESC LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanReconciliation), n,
                [](const InvoiceReconciliation& r) { return r.id; });
}

// Ids found in neither table are missing from the result, so a caller must not assume an entry for
// each input. The two tables are asked separately: 600 valid ids make two chunks and so four
// statements.
std::map<std::string, int64_t> InstallmentSeqs(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               const std::vector<std::string>& ids) {
  std::map<std::string, int64_t> out;
  std::vector<std::string> valid = ValidIDs(ids);
  // A placeholder can't stand for a table name, so the name is formatted into the SQL. It comes
  // from this fixed pair and never from the caller.
  for (std::string_view table : {"installments", "holder_installments"}) {
    for (size_t at = 0; at < valid.size(); at += kExportChunk) {
      size_t end = std::min(valid.size(), at + kExportChunk);
      // The chunk is copied anew for each table because it is moved into the statement, while the
      // list of valid ids has to last for both passes.
      std::vector<Value> chunk(valid.begin() + static_cast<std::ptrdiff_t>(at),
                               valid.begin() + static_cast<std::ptrdiff_t>(end));
      runner.QueryEach(
          ctx,
          Statement(fmt::format("SELECT id, seq FROM {} WHERE marina_id = ? AND id IN (?)", table),
                    {scope.ID(), Value::List(std::move(chunk))}),
          [&](const Row& r) { out[r.Text(0)] = r.Int(1); });
    }
  }
  return out;
}

}  // namespace vorlo::store
