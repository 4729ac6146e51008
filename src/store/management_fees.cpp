/*
 * Stores and reads fee tables, their rows, fee runs and run lines, with the statements bound to
 * the marina of the caller's scope. The column arrays fix one order for both the inserted values
 * and the positional Scan functions, so a record goes out and comes back through the same list.
 * Tables and runs carry a version: an update, or the deletion of a table, names the version it
 * expects and changes nothing when that is stale. Rows and lines have no version and are replaced
 * as a whole set under their parent.
 */
#include "store/management_fees.h"

#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/rights_sql.h"

namespace vorlo::store {
namespace {

// The order is a contract with InsertFeeTable and ScanFeeTable, which go by position: istat_bp is
// entry 5 here and r.Int(5) there. Moving a column means changing all three together.
constexpr std::string_view kFeeTableColumns[] = {"id",       "marina_id", "year",   "name",
                                                 "basis",    "istat_bp",  "status", "version",
                                                 "created_at", "updated_at"};
// The year and basis are missing because an update never changes them; the version is missing
// because VersionedUpdate advances it.
constexpr std::string_view kFeeTableWritten[] = {"name", "istat_bp", "status", "updated_at"};
constexpr std::string_view kFeeRowColumns[] = {
    "id",           "marina_id",         "table_id", "category_id", "from_cm", "to_cm",
    "amount_cents", "rate_cents_per_m2", "sort",     "created_at",  "updated_at"};
constexpr std::string_view kFeeRunColumns[] = {
    "id",           "marina_id", "year",    "table_id",          "status",
    "plan",         "totals",    "simulated_at", "issued_at",    "created_by_user_id",
    "version",      "created_at", "updated_at"};
// The year, table_id and plan stay as inserted, so a run keeps the inputs it was created with
// while its status and totals move on.
constexpr std::string_view kFeeRunWritten[] = {"status", "totals", "simulated_at", "issued_at",
                                               "updated_at"};
constexpr std::string_view kFeeLineColumns[] = {
    "id",           "marina_id",      "run_id",  "right_id", "berth_id",
    "category",     "base_cents",     "days",    "amount_cents", "previous_cents",
    "holders",      "excluded",       "exclusion_reason", "created_at", "updated_at"};

ManagementFeeTable ScanFeeTable(const Row& r) {
  return {r.Text(0), r.Text(1), r.Int(2), r.Text(3),   r.Text(4),
          r.Int(5),  r.Text(6), r.Int(7), r.TimeAt(8), r.TimeAt(9)};
}

// OptInt keeps NULL apart from 0: a from_cm of 0 is a real lower bound, while an empty one means
// the row sets none.
ManagementFeeTableRow ScanFeeRow(const Row& r) {
  return {r.Text(0),   r.Text(1),   r.Text(2), r.Text(3),   r.OptInt(4),  r.OptInt(5),
          r.OptInt(6), r.OptInt(7), r.Int(8),  r.TimeAt(9), r.TimeAt(10)};
}

ManagementFeeRun ScanFeeRun(const Row& r) {
  return {r.Text(0),   r.Text(1),   r.Int(2),   r.Text(3), r.Text(4),    r.JsonAt(5),  r.JsonAt(6),
          r.TimeAt(7), r.TimeAt(8), r.Text(9), r.Int(10),  r.TimeAt(11), r.TimeAt(12)};
}

ManagementFeeLine ScanFeeLine(const Row& r) {
  return {r.Text(0), r.Text(1),    r.Text(2),   r.Text(3),    r.Text(4),
          r.Text(5), r.Int(6),     r.Int(7),    r.Int(8),     r.OptInt(9),
          r.JsonAt(10), r.Bool(11), r.Text(12), r.TimeAt(13), r.TimeAt(14)};
}

// Shared lookup for tables, runs and lines. The marina filter makes an id of another marina fail
// with the same kErrNotFound as an id that does not exist.
template <class Scan>
auto FeeGetByID(const Context& ctx, Runner& runner, const MarinaScope& scope, Columns columns,
             std::string_view table, std::string_view id, Scan&& scan) {
  // A malformed id ends here without reaching the database, for example one cut to 35 characters.
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(columns, table);
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, scan);
}

}  // namespace

Error MapRightsImmutable(const Error& err) {
  // Only these two guard names are translated. A foreign-key or unique-index failure falls through
  // to the last return with its own text.
  if (IsGuardViolation(err, "millesimal_table_immutable") ||
      IsGuardViolation(err, "allocations_immutable")) {
    return Error(kErrImmutable);
  }
  return err;
}

void InsertFeeTable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    ManagementFeeTable& table, std::vector<ManagementFeeTableRow> rows) {
  // The scope decides the marina, whatever the caller had set. The table goes in before its rows,
  // which refer to it; if the rows then fail, only a rollback by the caller removes the table
  // again.
  table.marina_id = scope.ID();
  runner.Exec(ctx, Insert("management_fee_tables", kFeeTableColumns,
                          {table.id, table.marina_id, table.year, table.name, table.basis,
                           table.istat_bp, table.status, table.version, table.created_at,
                           table.updated_at}));
  ReplaceFeeTableRows(ctx, runner, scope, table.id, std::move(rows));
}

void ReplaceFeeTableRows(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view table_id, std::vector<ManagementFeeTableRow> rows) {
  if (!ValidID(table_id)) throw Error(kErrNotFound);
  // The old rows go before the new ones are looked at, so an empty list clears the table and a
  // failed insert relies on the caller's transaction to bring them back.
  runner.Exec(ctx, "DELETE FROM management_fee_table_rows WHERE marina_id = ? AND table_id = ?",
              {scope.ID(), table_id});
  if (rows.empty()) return;
  std::vector<std::vector<Value>> values;
  // The rows were passed by value, so the ids set here do not show up in the caller's own list.
  for (ManagementFeeTableRow& r : rows) {
    r.marina_id = scope.ID();
    r.table_id = std::string(table_id);
    values.push_back({r.id, r.marina_id, r.table_id, Value::OrNull(r.category_id), r.from_cm,
                      r.to_cm, r.amount_cents, r.rate_cents_per_m2, r.sort, r.created_at,
                      r.updated_at});
  }
  runner.Exec(ctx, internal::InsertRows("management_fee_table_rows", kFeeRowColumns, values));
}

ManagementFeeTable GetFeeTable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view id) {
  return FeeGetByID(ctx, runner, scope, kFeeTableColumns, "management_fee_tables", id,
                 ScanFeeTable);
}

void UpdateFeeTable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    ManagementFeeTable& table, int64_t expected) {
  internal::VersionedUpdate(ctx, runner, scope, expected, "management_fee_tables", table.id,
                            kFeeTableWritten,
                            {table.name, table.istat_bp, table.status, table.updated_at});
  // Reached only when the update went through, since a stale version throws above. With expected 1
  // the caller's copy moves to 2 and can be used for the next update.
  table.version = expected + 1;
}

void DeleteFeeTable(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    int64_t expected, std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  // Runs of any status count, discarded ones too. Checking this before the version means that a
  // used table reports kErrConflict even when the expected version is stale.
  auto used = runner.QueryRow(
      ctx, "SELECT COUNT(*) FROM management_fee_runs WHERE marina_id = ? AND table_id = ?",
      {scope.ID(), id});
  if (used && used->Int(0) > 0) throw Error(kErrConflict);
  if (runner
          .Exec(ctx,
                "DELETE FROM management_fee_tables WHERE marina_id = ? AND id = ? AND version = ?",
                {scope.ID(), id, expected})
          .rows_affected > 0) {
    return;
  }
  // Nothing deleted means the table is gone or has another version. This read throws kErrNotFound
  // in the first case, so getting past it leaves only the version mismatch.
  GetFeeTable(ctx, runner, scope, id);
  throw Error(kErrVersionMismatch);
}

std::vector<ManagementFeeTable> ListFeeTables(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope, int64_t year) {
  Statement s = Select(kFeeTableColumns, "management_fee_tables");
  s.Where("marina_id = ?", {scope.ID()});
  if (year != 0) s.Where("year = ?", {year});
  s.Add(" ORDER BY year DESC, name, id");
  return internal::QueryAll(ctx, runner, s, ScanFeeTable);
}

std::map<std::string, std::vector<ManagementFeeTableRow>> RowsOfFeeTables(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& table_ids) {
  std::map<std::string, std::vector<ManagementFeeTableRow>> out;
  // Malformed ids are dropped instead of failing the call; if none is left, no query is run.
  std::vector<std::string> valid = ValidIDs(table_ids);
  if (valid.empty()) return out;
  Statement s = Select(kFeeRowColumns, "management_fee_table_rows");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("table_id IN (?)", {internal::IDList(valid)});
  s.Add(" ORDER BY table_id, sort, id");
  runner.QueryEach(ctx, s, [&](const Row& r) {
    ManagementFeeTableRow row = ScanFeeRow(r);
    // An entry appears only with its first row, so callers must expect a table without rows to be
    // absent from the map. The query's order by sort, then id, carries over into each list.
    out[row.table_id].push_back(std::move(row));
  });
  return out;
}

void InsertFeeRun(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  ManagementFeeRun& run) {
  run.marina_id = scope.ID();
  // Zero times and an empty user id are stored as NULL, which the issued_at ordering and the
  // header's field notes count on.
  runner.Exec(ctx, Insert("management_fee_runs", kFeeRunColumns,
                          {run.id, run.marina_id, run.year, run.table_id, run.status, run.plan,
                           run.totals, Value::OrNull(run.simulated_at),
                           Value::OrNull(run.issued_at), Value::OrNull(run.created_by_user_id),
                           run.version, run.created_at, run.updated_at}));
}

ManagementFeeRun GetFeeRun(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view id) {
  return FeeGetByID(ctx, runner, scope, kFeeRunColumns, "management_fee_runs", id, ScanFeeRun);
}

ManagementFeeRun LockFeeRun(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view id) {
  // The lock comes before the read, so that the returned version and status are those of the
  // locked row and not values another transaction has since replaced.
  internal::LockRow(ctx, runner, "management_fee_runs", id, scope);
  return GetFeeRun(ctx, runner, scope, id);
}

void UpdateFeeRun(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  ManagementFeeRun& run, int64_t expected) {
  // Both times are written on each update, so a caller that leaves issued_at at zero sets the
  // column to NULL. Start from a run read with GetFeeRun or LockFeeRun.
  internal::VersionedUpdate(ctx, runner, scope, expected, "management_fee_runs", run.id,
                            kFeeRunWritten,
                            {run.status, run.totals, Value::OrNull(run.simulated_at),
                             Value::OrNull(run.issued_at), run.updated_at});
  run.version = expected + 1;
}

std::vector<ManagementFeeRun> ListFeeRuns(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, int64_t year) {
  Statement s = Select(kFeeRunColumns, "management_fee_runs");
  s.Where("marina_id = ?", {scope.ID()});
  if (year != 0) s.Where("year = ?", {year});
  s.Add(" ORDER BY year DESC, id DESC");
  return internal::QueryAll(ctx, runner, s, ScanFeeRun);
}

ManagementFeeRun LatestIssuedFeeRun(const Context& ctx, Runner& runner,
                                    const MarinaScope& scope, int64_t year) {
  Statement s = Select(kFeeRunColumns, "management_fee_runs");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("year = ?", {year});
  s.Where("status = 'issued'");
  // The id settles runs issued at the same instant, which keeps the answer stable when runs of
  // different tables share a time.
  s.Add(" ORDER BY issued_at DESC, id DESC LIMIT 1");
  return internal::QueryOne(ctx, runner, s, ScanFeeRun);
}

void ReplaceFeeLines(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view run_id, std::vector<ManagementFeeLine> lines) {
  if (!ValidID(run_id)) throw Error(kErrNotFound);
  try {
    // On an issued run the guard fires for lines that exist. If the run has none, the delete
    // touches nothing and passes, and only the insert below can be refused.
    runner.Exec(ctx, "DELETE FROM management_fee_lines WHERE marina_id = ? AND run_id = ?",
                {scope.ID(), run_id});
  } catch (const Error& e) {
    throw MapRightsImmutable(e);
  }
  std::vector<std::vector<Value>> values;
  values.reserve(lines.size());
  for (ManagementFeeLine& l : lines) {
    l.marina_id = scope.ID();
    l.run_id = std::string(run_id);
    values.push_back({l.id, l.marina_id, l.run_id, l.right_id, l.berth_id, l.category,
                      l.base_cents, l.days, l.amount_cents, l.previous_cents, l.holders,
                      l.excluded, Value::OrNull(l.exclusion_reason), l.created_at,
                      l.updated_at});
  }
  // The mapper goes along because the guard may also refuse an insert. With 1201 lines this makes
  // three statements, of 500, 500 and 201 lines.
  internal::InsertChunked(ctx, runner, "management_fee_lines", kFeeLineColumns, values,
                          MapRightsImmutable);
}

std::vector<ManagementFeeLine> FeeLinesOfRun(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope, std::string_view run_id) {
  // A malformed run id reads as a run without lines here and in PageFeeLines, whereas GetFeeLine
  // throws kErrNotFound for a malformed id.
  if (!ValidID(run_id)) return {};
  Statement s = Select(kFeeLineColumns, "management_fee_lines");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("run_id = ?", {run_id});
  s.Add(" ORDER BY id");
  return internal::QueryAll(ctx, runner, s, ScanFeeLine);
}

Page<ManagementFeeLine> PageFeeLines(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope, int64_t limit,
                                     std::string_view run_id, std::string_view cursor) {
  // Decoding comes first, so a broken cursor is reported even when the run id is malformed as
  // well.
  std::string after = DecodeCursor(cursor);
  int n = ClampLimit(limit);
  if (!ValidID(run_id)) return {};
  Statement s = Select(kFeeLineColumns, "management_fee_lines");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("run_id = ?", {run_id});
  if (!after.empty()) s.Where("id > ?", {after});
  // One row more than the page is fetched to tell whether another page follows: a page of 50 asks
  // for 51. The order by id must match the id > ? filter and the id handed to PageOf, or pages
  // would skip or repeat lines.
  s.Add(" ORDER BY id LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanFeeLine), n,
                [](const ManagementFeeLine& l) { return l.id; });
}

ManagementFeeLine GetFeeLine(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id) {
  return FeeGetByID(ctx, runner, scope, kFeeLineColumns, "management_fee_lines", id, ScanFeeLine);
}

}  // namespace vorlo::store
