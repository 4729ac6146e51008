/*
 * Stores import runs and the list of records each one created, and gives undo its two conditional
 * writes. A run is inserted as filled and its items are added in bulk; undo can then read the
 * items, delete the records they name with DeleteRow and mark the run undone. Reads and
 * conditional writes are bound to the scope's marina, whereas the inserts take marina_id from the
 * structs, so the caller must have set it correctly.
 */
#include "store/imports.h"

#include "base/quote.h"
#include "store/db/errors.h"

namespace vorlo::store {
namespace {

// ScanRun reads by position and InsertImportRun lists its values in this order, so a new column
// has to be added in all three places.
constexpr std::string_view kRunColumns[] = {
    "id",         "marina_id",  "entity",     "status",     "mapping",
    "report",     "file_sha256", "row_count", "applied_at", "undone_at",
    "created_by_user_id", "version", "created_at", "updated_at"};

constexpr std::string_view kItemColumns[] = {"id",          "marina_id", "run_id",
                                             "entity_type", "entity_id", "created_at"};

ImportRun ScanRun(const Row& row) {
  ImportRun r;
  r.id = row.Text(0);
  r.marina_id = row.Text(1);
  r.entity = row.Text(2);
  r.status = row.Text(3);
  r.mapping = row.JsonAt(4);
  r.report = row.JsonAt(5);
  r.file_sha256 = row.Text(6);
  r.row_count = row.Int(7);
  r.applied_at = row.TimeAt(8);
  r.undone_at = row.TimeAt(9);
  r.created_by_user_id = row.Text(10);
  r.version = row.Int(11);
  r.created_at = row.TimeAt(12);
  r.updated_at = row.TimeAt(13);
  return r;
}

ImportRunItem ScanItem(const Row& row) {
  return ImportRunItem{row.Text(0), row.Text(1), row.Text(2),
                       row.Text(3), row.Text(4), row.TimeAt(5)};
}

// The columns are NOT NULL with '{}' as their default: an empty document means that default.
Value JSONOrEmptyObject(const JSON& j) { return j.empty() ? Value("{}") : Value(j); }

// Accepts lower-case ASCII letters, underscores and, after the first character, digits. "vessels"
// and "a1" pass; "1a", "Vessels", "a b" and an empty name do not. Nothing that could end or extend
// a statement gets through.
bool PlainIdentifier(std::string_view name) {
  if (name.empty() || name.size() > 63) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool ok = (c >= 'a' && c <= 'z') || c == '_' || (i > 0 && c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

}  // namespace

void InsertImportRun(const Context& ctx, Runner& runner, const ImportRun& r) {
  runner.Exec(ctx, Insert("import_runs", kRunColumns,
                          {r.id, r.marina_id, r.entity, r.status, JSONOrEmptyObject(r.mapping),
                           JSONOrEmptyObject(r.report), r.file_sha256, r.row_count,
                           Value::OrNull(r.applied_at), Value::OrNull(r.undone_at),
                           Value::OrNull(r.created_by_user_id), r.version, r.created_at,
                           r.updated_at}));
}

ImportRun GetImportRun(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view id) {
  // A malformed id ends exactly like an unknown one, so callers have a single case to handle.
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kRunColumns, "import_runs");
  s.Where("marina_id = ?", {scope.ID()}).Where("id = ?", {std::string(id)});
  std::optional<Row> row = runner.QueryRow(ctx, s);
  if (!row) throw Error(kErrNotFound);
  return ScanRun(*row);
}

Page<ImportRun> ListImportRuns(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view entity, std::string_view cursor, int64_t limit) {
  int n = ClampLimit(limit);
  std::string after = DecodeCursor(cursor);
  Statement s = Select(kRunColumns, "import_runs");
  s.Where("marina_id = ?", {scope.ID()});
  if (!entity.empty()) s.Where("entity = ?", {std::string(entity)});
  // Paging continues from the last id seen instead of an offset, so runs inserted between two
  // requests neither shift nor repeat rows.
  if (!after.empty()) s.Where("id < ?", {after});
  // Reads one row beyond the page, so that PageOf can tell whether more follow: a limit of 50
  // fetches up to 51. The clamp above keeps the sum small.
  s.Add(" ORDER BY id DESC LIMIT ?", {n + 1});
  std::vector<ImportRun> runs;
  runner.QueryEach(ctx, s, [&](const Row& row) { runs.push_back(ScanRun(row)); });
  return PageOf(std::move(runs), n, &ImportRun::id);
}

bool MarkImportUndone(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      int64_t expected_version, std::string_view id, Time now) {
  if (!ValidID(id)) return false;
  // The checks and the change are one UPDATE. Of two concurrent undos of a run at version 3, one
  // moves it to version 4 and the other no longer finds it "applied", so it returns false even
  // without an expected version.
  Statement s(
      "UPDATE import_runs SET status = 'undone', undone_at = ?, version = version + 1, "
      "updated_at = ?",
      {now, now});
  // These arguments are bound after the two of the SET clause, so the conditions must follow it in
  // the text as well.
  s.Where("marina_id = ?", {scope.ID()})
      .Where("id = ?", {std::string(id)})
      .Where("status = ?", {"applied"});
  if (expected_version > 0) s.Where("version = ?", {expected_version});
  return runner.Exec(ctx, s).rows_affected == 1;
}

void InsertImportRunItems(const Context& ctx, Runner& runner,
                          const std::vector<ImportRunItem>& items) {
  // Without rows the text would end at VALUES, which is not valid SQL.
  if (items.empty()) return;
  std::string sql = "INSERT INTO import_run_items (" + ColumnList(kItemColumns) + ") VALUES ";
  std::vector<Value> args;
  args.reserve(items.size() * std::size(kItemColumns));
  for (size_t i = 0; i < items.size(); ++i) {
    const ImportRunItem& it = items[i];
    // The six placeholders must match kItemColumns and the six values added below. Three items
    // give three groups and 18 arguments.
    sql += i > 0 ? ", (?, ?, ?, ?, ?, ?)" : "(?, ?, ?, ?, ?, ?)";
    args.insert(args.end(), {it.id, it.marina_id, it.run_id, it.entity_type, it.entity_id,
                             it.created_at});
  }
  Statement s(sql);
  s.AddArgs(args);
  // As a single statement the insert takes effect for all items or for none.
  runner.Exec(ctx, s);
}

std::vector<ImportRunItem> ImportRunItems(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, std::string_view run_id) {
  std::vector<ImportRunItem> items;
  // Unlike GetImportRun, a malformed run id gives an empty list, the same answer as a run without
  // items.
  if (!ValidID(run_id)) return items;
  Statement s = Select(kItemColumns, "import_run_items");
  s.Where("marina_id = ?", {scope.ID()}).Where("run_id = ?", {std::string(run_id)});
  s.Add(" ORDER BY id");
  runner.QueryEach(ctx, s, [&](const Row& row) { items.push_back(ScanItem(row)); });
  return items;
}

bool DeleteRow(const Context& ctx, Runner& runner, const MarinaScope& scope,
               int64_t expected_version, std::string_view table, std::string_view id) {
  // The name goes into the statement as it is, so it may only ever be the caller's constant.
  if (!PlainIdentifier(table)) throw Panic("store: delete from table " + Quote(table));
  // Comes after the name check, so a wrong table name is raised even when the id is malformed too.
  if (!ValidID(id)) return false;
  Statement s = Delete(table);
  s.Where("marina_id = ?", {scope.ID()}).Where("id = ?", {std::string(id)});
  // With an expected version of 1, a record edited since and now at version 2 is kept and the
  // result is false. The column is named only here, so a table without a version column needs 0.
  if (expected_version > 0) s.Where("version = ?", {expected_version});
  return runner.Exec(ctx, s).rows_affected == 1;
}

}  // namespace vorlo::store
