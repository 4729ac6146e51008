/*
 * Builds and runs the SQL behind storage contract details, the areas used for dry storage and the
 * cells that allocations hold in them. Reads and the update filter on the marina of the scope
 * passed in, while the insert takes the marina id from the record itself. The reads check an id
 * before it reaches the SQL: single-row reads throw kErrNotFound for a malformed one, list reads
 * return nothing or drop it. A caller that edits details hands the version it read to
 * UpdateStorageDetails, which refuses if the row has changed since.
 */
#include "store/storage.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/map_rows.h"

namespace vorlo::store {
namespace {

// The order here is shared by position with the indices in ScanStorageDetails and the value list
// in InsertStorageDetails. Moving or adding a column means changing all three together.
constexpr std::string_view kStorageDetailsColumns[] = {
    "contract_id", "marina_id",      "support", "support_owner", "haul_out_on",
    "launch_on",   "notes_handling", "version", "created_at",    "updated_at"};

StorageContractDetails ScanStorageDetails(const Row& r) {
  StorageContractDetails d;
  d.contract_id = r.Text(0);
  d.marina_id = r.Text(1);
  d.support = r.Text(2);
  d.support_owner = r.Text(3);
  d.haul_out_on = r.DateAt(4);
  d.launch_on = r.DateAt(5);
  d.notes_handling = r.Text(6);
  d.version = r.Int(7);
  d.created_at = r.TimeAt(8);
  d.updated_at = r.TimeAt(9);
  return d;
}

// The marina condition is set here, so each read built on this statement is already confined to
// one marina before it adds its own conditions.
Statement SelectStorageDetails(const MarinaScope& scope) {
  Statement s = Select(kStorageDetailsColumns, "storage_contract_details");
  s.Where("marina_id = ?", {scope.ID()});
  return s;
}

StorageContractDetails StorageDetailsRow(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, std::string_view contract_id,
                                         bool lock) {
  if (!ValidID(contract_id)) throw Error(kErrNotFound);
  Statement s = SelectStorageDetails(scope);
  s.Where("contract_id = ?", {contract_id});
  // SQLite has no FOR UPDATE clause, so the text is added for PostgreSQL alone. The row lock lasts
  // until the transaction ends, so it protects a later update only when both run in the same
  // transaction.
  if (lock && IsPostgres(runner)) s.Add(" FOR UPDATE");
  return internal::QueryOne(ctx, runner, s, ScanStorageDetails);
}

using AreaFamily = internal::ElementFamily<DynamicArea>;

}  // namespace

// The times are converted in the caller's record, so after the call it holds the same values that
// were written. The version is stored as given, 1 by default.
void InsertStorageDetails(const Context& ctx, Runner& runner, StorageContractDetails& d) {
  d.created_at = UTC(d.created_at);
  d.updated_at = UTC(d.updated_at);
  runner.Exec(ctx, Insert("storage_contract_details", kStorageDetailsColumns,
                          {d.contract_id, d.marina_id, d.support, d.support_owner, d.haul_out_on,
                           d.launch_on, d.notes_handling, d.version, d.created_at,
                           d.updated_at}));
}

StorageContractDetails GetStorageDetails(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, std::string_view contract_id) {
  return StorageDetailsRow(ctx, runner, scope, contract_id, false);
}

StorageContractDetails LockStorageDetails(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, std::string_view contract_id) {
  return StorageDetailsRow(ctx, runner, scope, contract_id, true);
}

// Works by optimistic versioning. With expected 3, a row still at version 3 becomes 4 and
// d.version is set to 4; a second writer also holding 3 then matches no row and gets
// kErrVersionMismatch. On that throw d.updated_at has already changed, but d.version has not.
void UpdateStorageDetails(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          StorageContractDetails& d, int64_t expected, Time now) {
  d.updated_at = UTC(now);
  constexpr std::string_view kWritten[] = {"support",   "support_owner",  "haul_out_on",
                                           "launch_on", "notes_handling", "updated_at"};
  Statement s = Update("storage_contract_details", kWritten,
                       {d.support, d.support_owner, d.haul_out_on, d.launch_on, d.notes_handling,
                        d.updated_at});
  // This continues the SET list, so it has to be added before the first condition. The database
  // does the increment.
  s.Add(", version = version + 1");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("contract_id = ?", {d.contract_id});
  s.Where("version = ?", {expected});
  if (runner.Exec(ctx, s).rows_affected == 0) throw Error(kErrVersionMismatch);
  // Reached only if the row matched the expected version, so the new number is known without
  // reading it back.
  d.version = expected + 1;
}

std::map<std::string, StorageContractDetails> StorageDetailsOf(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& contract_ids) {
  std::map<std::string, StorageContractDetails> out;
  std::vector<std::string> ids = ValidIDs(contract_ids);
  if (ids.empty()) return out;
  Statement s = SelectStorageDetails(scope);
  s.Where("contract_id IN (?)", {internal::IDList(ids)});
  runner.QueryEach(ctx, s, [&](const Row& r) {
    StorageContractDetails d = ScanStorageDetails(r);
    // std::move is only a cast here, so contract_id is still intact when operator[] copies it as
    // the key; the members move in the assignment that follows.
    out[d.contract_id] = std::move(d);
  });
  return out;
}

DynamicArea LockDynamicArea(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view area_id) {
  if (!ValidID(area_id)) throw Error(kErrNotFound);
  Statement s = Select(AreaFamily::kColumns, AreaFamily::kTable);
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {area_id});
  // On PostgreSQL a second transaction that calls this for the same area waits here until the
  // first one ends.
  if (IsPostgres(runner)) s.Add(" FOR UPDATE");
  return internal::QueryOne(ctx, runner, s, AreaFamily::Scan);
}

std::vector<StorageArea> StorageAreas(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope, std::string_view area_id) {
  // An empty id asks for the whole list, so only a non-empty one is checked.
  if (!area_id.empty() && !ValidID(area_id)) return {};
  // Both tables have kind and marina_id columns, hence the aliases. Joining on marina_id as well
  // as the map id keeps an area from picking up another marina's map.
  Statement s("SELECT " + ColumnList(AreaFamily::kColumns, "a") +
              ", m.kind AS map_kind FROM dynamic_areas AS a JOIN maps AS m "
              "ON m.id = a.map_id AND m.marina_id = a.marina_id");
  s.Where("a.marina_id = ?", {scope.ID()});
  if (!area_id.empty()) {
    s.Where("a.id = ?", {area_id});
  } else {
    s.Where("a.kind = 'surface'");
    s.Where("m.kind IN ('yard', 'shed')");
    s.Where("a.active = ?", {true});
  }
  s.Add(" ORDER BY a.code, a.id");
  // map_kind is selected right after the area's columns, so its zero-based index equals their
  // count: after 12 columns it would be 12.
  const size_t kind_at = AreaFamily::kColumns.size();
  return internal::QueryAll(ctx, runner, s, [&](const Row& r) {
    return StorageArea{AreaFamily::Scan(r), r.Text(kind_at)};
  });
}

std::map<std::string, std::vector<int64_t>> AreaCellsOf(
    const Context& ctx, Runner& runner, const MarinaScope& scope, std::string_view area_id,
    const std::vector<std::string>& allocation_ids) {
  std::map<std::string, std::vector<int64_t>> out;
  std::vector<std::string> ids = ValidIDs(allocation_ids);
  if (ids.empty() || !ValidID(area_id)) return out;
  // The table holds a row per cell and night, so an allocation on cell 5 for 20 nights would give
  // 20 rows; DISTINCT reduces them to one. The ordering below is what makes each vector ascending,
  // since cells are appended as they arrive.
  Statement s("SELECT DISTINCT allocation_id, cell FROM cell_occupancies");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("area_id = ?", {area_id});
  s.Where("allocation_id IN (?)", {internal::IDList(ids)});
  s.Add(" ORDER BY allocation_id, cell");
  runner.QueryEach(ctx, s, [&](const Row& r) { out[r.Text(0)].push_back(r.Int(1)); });
  return out;
}

std::vector<AreaRow> AreaRowsBetween(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope, std::string_view area_id,
                                     calendar::Date first, calendar::Date last,
                                     const std::vector<std::string>& excluded) {
  // A text that is not an id would be a cast error on PostgreSQL; it names no area.
  if (!ValidID(area_id)) return {};
  Statement s("SELECT cell, night, allocation_id FROM cell_occupancies");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("area_id = ?", {area_id});
  s.Where("night >= ?", {first});
  s.Where("night <= ?", {last});
  std::vector<std::string> out_ids = ValidIDs(excluded);
  // Malformed ids are dropped first. If none remain the condition is left out, and every row in
  // the range is returned.
  if (!out_ids.empty()) s.Where("allocation_id NOT IN (?)", {internal::IDList(out_ids)});
  s.Add(" ORDER BY cell, night");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return AreaRow{r.Int(0), r.DateAt(1), r.Text(2)};
  });
}

int64_t CountStorageContracts(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  auto row = runner.QueryRow(
      ctx, "SELECT COUNT(*) FROM contracts WHERE marina_id = ? AND kind = 'storage'",
      {scope.ID()});
  return row ? row->Int(0) : 0;
}

}  // namespace vorlo::store
