/*
 * Reads and writes scenarios with their items and moves, every statement being limited to one
 * marina. Each table has one column list that serves both its SELECT and its INSERT, and a scan
 * function that reads the same columns by position. Single scenarios are read through ScenarioRow,
 * with or without a lock, and updated under a version test. Items and moves share two helpers, one
 * that reads the children in a fixed order and one that deletes them and inserts the new set. No
 * function opens a transaction, so a lock or a replacement lasts or holds together only as far as
 * the caller's transaction does.
 */
#include "store/scenarios.h"

#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// The order is a contract with ScanScenario, which reads by index, and with the value list in
// InsertScenario. A column added in the middle shifts every later index, so all three change
// together.
constexpr std::string_view kScenarioColumns[] = {
    "id",     "marina_id", "area_id", "name",       "author_user_id",     "from_on",
    "to_on",  "status",    "seed",    "score",      "base",               "applied_at",
    "applied_by_user_id",  "version", "created_at", "updated_at"};

// Same order as the indexes in ScanScenarioItem and the rows built in ReplaceScenarioItems.
constexpr std::string_view kScenarioItemColumns[] = {
    "scenario_id", "marina_id",   "allocation_id", "vessel_id", "x_cm",
    "y_cm",        "rotation_dd", "pinned",        "origin"};

// Same order as the indexes in ScanScenarioMove and the rows built in ReplaceScenarioMoves. The
// from and to groups have the same shape, so swapping two columns of like type would misplace data
// without an error.
constexpr std::string_view kScenarioMoveColumns[] = {
    "scenario_id",      "marina_id",        "seq",           "allocation_id",
    "vessel_id",        "from_resource_type", "from_resource_id", "from_x_cm",
    "from_y_cm",        "from_rotation_dd", "to_resource_type", "to_resource_id",
    "to_x_cm",          "to_y_cm",          "to_rotation_dd", "move_on",
    "kind"};

StorageScenario ScanScenario(const Row& r) {
  StorageScenario sc;
  sc.id = r.Text(0);
  sc.marina_id = r.Text(1);
  sc.area_id = r.Text(2);
  sc.name = r.Text(3);
  sc.author_user_id = r.Text(4);
  sc.from_on = r.DateAt(5);
  sc.to_on = r.DateAt(6);
  sc.status = r.Text(7);
  sc.seed = r.Int(8);
  sc.score = r.JsonAt(9);
  sc.base = r.JsonAt(10);
  sc.applied_at = r.TimeAt(11);
  sc.applied_by_user_id = r.Text(12);
  sc.version = r.Int(13);
  sc.created_at = r.TimeAt(14);
  sc.updated_at = r.TimeAt(15);
  return sc;
}

ScenarioItem ScanScenarioItem(const Row& r) {
  ScenarioItem it;
  it.scenario_id = r.Text(0);
  it.marina_id = r.Text(1);
  it.allocation_id = r.Text(2);
  it.vessel_id = r.Text(3);
  // The position is read as optional because NULL means not placed, which must stay distinct from
  // a real coordinate of 0.
  it.x_cm = r.OptInt(4);
  it.y_cm = r.OptInt(5);
  it.rotation_dd = r.OptInt(6);
  it.pinned = r.Bool(7);
  it.origin = r.Text(8);
  return it;
}

ScenarioMove ScanScenarioMove(const Row& r) {
  ScenarioMove m;
  m.scenario_id = r.Text(0);
  m.marina_id = r.Text(1);
  m.seq = r.Int(2);
  m.allocation_id = r.Text(3);
  m.vessel_id = r.Text(4);
  m.from_resource_type = r.Text(5);
  m.from_resource_id = r.Text(6);
  m.from_x_cm = r.OptInt(7);
  m.from_y_cm = r.OptInt(8);
  m.from_rotation_dd = r.OptInt(9);
  m.to_resource_type = r.Text(10);
  m.to_resource_id = r.Text(11);
  m.to_x_cm = r.OptInt(12);
  m.to_y_cm = r.OptInt(13);
  m.to_rotation_dd = r.OptInt(14);
  m.move_on = r.DateAt(15);
  m.kind = r.Text(16);
  return m;
}

// The one reader behind GetScenario and LockScenario.
StorageScenario ScenarioRow(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view id, bool lock) {
  // Checked before any SQL is built, so a malformed id gives the same error as a missing row and
  // costs no statement.
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kScenarioColumns, "storage_scenarios");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  // FOR UPDATE has to end the statement, hence after the last condition. SQLite has no such
  // clause, so there the read is the same as GetScenario's.
  if (lock && IsPostgres(runner)) s.Add(" FOR UPDATE");
  return internal::QueryOne(ctx, runner, s, ScanScenario);
}

// The scenario's child rows of `table` in `order`; none for a malformed scenario id, which
// would be a cast error on PostgreSQL.
template <class Scan>
auto ScenarioChildren(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view table, Columns columns, std::string_view scenario_id,
                      std::string_view order, Scan&& scan) {
  // The empty vector spells out its element type from what scan returns, because both return
  // statements of an auto function must deduce the same type.
  if (!ValidID(scenario_id)) return std::vector<decltype(scan(std::declval<const Row&>()))>{};
  Statement s = Select(columns, table);
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("scenario_id = ?", {scenario_id});
  // The order goes into the SQL as text, not as a bound value; the callers here pass fixed column
  // names.
  s.Add(" ORDER BY ").Add(order);
  return internal::QueryAll(ctx, runner, s, scan);
}

// Replaces the whole set instead of comparing old and new rows. The delete must run first, or rows
// that are kept would collide with their earlier copies. If the insert fails, the old rows are
// already gone unless the caller's transaction rolls back.
void ReplaceScenarioChildren(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view table, Columns columns,
                             std::string_view scenario_id,
                             const std::vector<std::vector<Value>>& rows) {
  Statement del = Delete(table);
  del.Where("marina_id = ?", {scope.ID()});
  del.Where("scenario_id = ?", {scenario_id});
  runner.Exec(ctx, del);
  // An INSERT needs at least one row, so an empty set ends here and simply clears the children.
  if (rows.empty()) return;
  runner.Exec(ctx, internal::InsertRows(table, columns, rows));
}

}  // namespace

// Takes the scenario by reference because the two times are rewritten in place: afterwards the
// caller's struct holds what a later read returns for them.
void InsertScenario(const Context& ctx, Runner& runner, StorageScenario& sc) {
  sc.created_at = UTC(sc.created_at);
  sc.updated_at = UTC(sc.updated_at);
  runner.Exec(ctx, Insert("storage_scenarios", kScenarioColumns,
                          {sc.id, sc.marina_id, sc.area_id, sc.name,
                           Value::OrNull(sc.author_user_id), sc.from_on, sc.to_on, sc.status,
                           sc.seed, sc.score, sc.base, Value::OrNull(sc.applied_at),
                           Value::OrNull(sc.applied_by_user_id), sc.version, sc.created_at,
                           sc.updated_at}));
}

StorageScenario GetScenario(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view id) {
  return ScenarioRow(ctx, runner, scope, id, false);
}

StorageScenario LockScenario(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id) {
  return ScenarioRow(ctx, runner, scope, id, true);
}

// Optimistic update: the row changes only while its version is still the one the caller read. With
// expected 1, the first writer moves the row to version 2, and a second writer still holding 1
// matches nothing and gets the mismatch error.
void UpdateScenario(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    StorageScenario& sc, int64_t expected, Time now) {
  // Both times are set before the statement runs, so after a failure sc keeps its old version but
  // already holds the new updated_at.
  sc.updated_at = UTC(now);
  sc.applied_at = UTC(sc.applied_at);
  // Marina, area, author and creation time are not in the list, so changes to them in sc are not
  // stored.
  constexpr std::string_view kWritten[] = {"name",       "from_on",  "to_on", "status",
                                           "seed",       "score",    "base",  "applied_at",
                                           "applied_by_user_id",     "updated_at"};
  Statement s = Update("storage_scenarios", kWritten,
                       {sc.name, sc.from_on, sc.to_on, sc.status, sc.seed, sc.score, sc.base,
                        Value::OrNull(sc.applied_at), Value::OrNull(sc.applied_by_user_id),
                        sc.updated_at});
  // Continues the SET list, so it has to come before the conditions. The database does the
  // increment, in the same statement that tests the version.
  s.Add(", version = version + 1");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {sc.id});
  s.Where("version = ?", {expected});
  if (runner.Exec(ctx, s).rows_affected == 0) throw Error(kErrVersionMismatch);
  // Reached only after a row changed, so the caller can use sc.version as the expected value of
  // its next update.
  sc.version = expected + 1;
}

Page<StorageScenario> ListScenarios(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    std::string_view area_id, std::string_view status,
                                    std::string_view cursor, int64_t limit) {
  int n = ClampLimit(limit);
  // Decoded before the area is checked, so a bad cursor throws even when a malformed area would
  // have given an empty page.
  std::string before = DecodeCursor(cursor);
  if (!area_id.empty() && !ValidID(area_id)) return {};
  Statement s = Select(kScenarioColumns, "storage_scenarios");
  s.Where("marina_id = ?", {scope.ID()});
  if (!area_id.empty()) s.Where("area_id = ?", {area_id});
  if (!status.empty()) s.Where("status = ?", {status});
  // Pages run from high ids to low, so the next page starts strictly below the cursor's id. Rows
  // inserted with higher ids meanwhile neither repeat nor shift the entries that follow.
  if (!before.empty()) s.Where("id < ?", {before});
  // Asks for one row beyond the page so that PageOf can tell whether more follow: a limit of 200
  // reads up to 201 rows.
  s.Add(" ORDER BY id DESC LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanScenario), n,
                [](const StorageScenario& sc) { return sc.id; });
}

std::map<std::string, int64_t> DraftScenarioCounts(const Context& ctx, Runner& runner,
                                                   const MarinaScope& scope) {
  std::map<std::string, int64_t> out;
  runner.QueryEach(ctx,
                   Statement("SELECT area_id, COUNT(*) FROM storage_scenarios WHERE marina_id = ? "
                             "AND status = 'draft' GROUP BY area_id",
                             {scope.ID()}),
                   [&](const Row& r) { out[r.Text(0)] = r.Int(1); });
  return out;
}

std::vector<ScenarioItem> ScenarioItems(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope, std::string_view scenario_id) {
  return ScenarioChildren(ctx, runner, scope, "scenario_items", kScenarioItemColumns,
                          scenario_id, "allocation_id", ScanScenarioItem);
}

void ReplaceScenarioItems(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view scenario_id, const std::vector<ScenarioItem>& items) {
  std::vector<std::vector<Value>> rows;
  rows.reserve(items.size());
  // Each row carries the scenario and marina ids of its item, while the delete uses scenario_id
  // and scope; the caller must make them agree, or rows land under a scenario that was not
  // cleared.
  for (const ScenarioItem& it : items) {
    rows.push_back({it.scenario_id, it.marina_id, it.allocation_id, Value::OrNull(it.vessel_id),
                    it.x_cm, it.y_cm, it.rotation_dd, it.pinned, it.origin});
  }
  ReplaceScenarioChildren(ctx, runner, scope, "scenario_items", kScenarioItemColumns,
                          scenario_id, rows);
}

std::vector<ScenarioMove> ScenarioMoves(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope, std::string_view scenario_id) {
  return ScenarioChildren(ctx, runner, scope, "scenario_moves", kScenarioMoveColumns,
                          scenario_id, "seq", ScanScenarioMove);
}

void ReplaceScenarioMoves(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view scenario_id, const std::vector<ScenarioMove>& moves) {
  std::vector<std::vector<Value>> rows;
  rows.reserve(moves.size());
  for (const ScenarioMove& m : moves) {
    // The from resource may be absent and turns into NULL when empty; the destination is written
    // as it stands.
    rows.push_back({m.scenario_id, m.marina_id, m.seq, m.allocation_id,
                    Value::OrNull(m.vessel_id), Value::OrNull(m.from_resource_type),
                    Value::OrNull(m.from_resource_id), m.from_x_cm, m.from_y_cm,
                    m.from_rotation_dd, m.to_resource_type, m.to_resource_id, m.to_x_cm,
                    m.to_y_cm, m.to_rotation_dd, m.move_on, m.kind});
  }
  ReplaceScenarioChildren(ctx, runner, scope, "scenario_moves", kScenarioMoveColumns,
                          scenario_id, rows);
}

}  // namespace vorlo::store
