/*
 * Stores map rows and reads or counts the element rows drawn on them, with each statement filtered
 * by the scope's marina. Rows travel by position: a constant column list feeds the SQL, and a scan
 * function or value list in the same order moves the data, so these must change together.
 * Versioned writes test the expected version in their WHERE clause. When no row was hit, they read
 * the map again to tell a missing map from a stale version.
 */
#include "store/maps.h"

#include <fmt/format.h>

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/map_rows.h"

namespace vorlo::store {
namespace {

// The order is a contract: ScanMap reads by index and InsertMap lists its values in this order. A
// new column goes into all three at the same place; sort_order, for example, is index 14 here,
// r.Int(14) in the scan and the fifteenth inserted value.
constexpr std::string_view kMapColumns[] = {
    "id",         "marina_id",     "kind",           "name",          "icon",
    "width_cm",   "height_cm",     "grid_cm",        "background_file_id", "background",
    "georef",     "concession_outline", "water_polygons", "land_polygons", "sort_order",
    "version",    "created_at",    "updated_at"};

// The columns UpdateMap writes, in this order.
constexpr std::string_view kMapEditable[] = {
    "kind",       "name",          "icon",           "width_cm",      "height_cm",
    "grid_cm",    "background_file_id", "background", "georef",       "concession_outline",
    "water_polygons", "land_polygons", "updated_at"};

// Fits only rows selected with kMapColumns, since each number is a position in that list.
Map ScanMap(const Row& r) {
  Map m;
  m.id = r.Text(0);
  m.marina_id = r.Text(1);
  m.kind = r.Text(2);
  m.name = r.JsonAt(3);
  m.icon = r.Text(4);
  m.width_cm = r.Int(5);
  m.height_cm = r.Int(6);
  m.grid_cm = r.Int(7);
  m.background_file_id = r.Text(8);
  m.background = r.JsonAt(9);
  m.georef = r.JsonAt(10);
  m.concession_outline = r.JsonAt(11);
  m.water_polygons = r.JsonAt(12);
  m.land_polygons = r.JsonAt(13);
  m.sort_order = r.Int(14);
  m.version = r.Int(15);
  m.created_at = r.TimeAt(16);
  m.updated_at = r.TimeAt(17);
  return m;
}

// One value per entry of kMapEditable, in its order. The marina, sort_order, version and
// created_at are left out, so an edit cannot carry a stale copy of them into the row.
std::vector<Value> MapEditableValues(const Map& m) {
  return {m.kind,         m.name,         m.icon,        m.width_cm,
          m.height_cm,    m.grid_cm,      Value::OrNull(m.background_file_id),
          m.background,   m.georef,       m.concession_outline,
          m.water_polygons, m.land_polygons, m.updated_at};
}

// Shared by GetMap and LockMap. Because the marina is part of the filter, another marina's map
// ends in the same kErrNotFound as an id that does not exist.
Map SelectMap(const Context& ctx, Runner& runner, const MarinaScope& scope, std::string_view id,
              bool lock) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kMapColumns, "maps");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  // SQLite has no FOR UPDATE, so there the locking read is the plain one. The clause must follow
  // the last condition.
  if (lock && IsPostgres(runner)) s.Add(" FOR UPDATE");
  return internal::QueryOne(ctx, runner, s, ScanMap);
}

// One body serves the six families: ElementFamily<T> supplies table, columns and scan, so a new
// column is a change there and not here.
template <class T>
std::vector<T> LoadFamily(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view map_id) {
  using F = internal::ElementFamily<T>;
  Statement s = Select(F::kColumns, F::kTable);
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("map_id = ?", {map_id});
  s.Add(" ORDER BY id");
  return internal::QueryAll(ctx, runner, s, F::Scan);
}

}  // namespace

std::vector<Map> ListMaps(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  Statement s = Select(kMapColumns, "maps");
  s.Where("marina_id = ?", {scope.ID()});
  // The id breaks ties, so maps with equal sort_order come back in the same order on each call.
  s.Add(" ORDER BY sort_order, id");
  return internal::QueryAll(ctx, runner, s, ScanMap);
}

Map GetMap(const Context& ctx, Runner& runner, const MarinaScope& scope, std::string_view id) {
  return SelectMap(ctx, runner, scope, id, false);
}

Map LockMap(const Context& ctx, Runner& runner, const MarinaScope& scope, std::string_view id) {
  return SelectMap(ctx, runner, scope, id, true);
}

void InsertMap(const Context& ctx, Runner& runner, const MarinaScope& scope, Map& m) {
  // Stamped before the values are built, so whatever marina the caller left in the record never
  // reaches the table.
  m.marina_id = scope.ID();
  runner.Exec(ctx, Insert("maps", kMapColumns,
                          {m.id, m.marina_id, m.kind, m.name, m.icon, m.width_cm, m.height_cm,
                           m.grid_cm, Value::OrNull(m.background_file_id), m.background,
                           m.georef, m.concession_outline, m.water_polygons, m.land_polygons,
                           m.sort_order, m.version, m.created_at, m.updated_at}));
}

int64_t NextMapSortOrder(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  auto row = runner.QueryRow(ctx, "SELECT MAX(sort_order) FROM maps WHERE marina_id = ?",
                             {scope.ID()});
  // MAX without GROUP BY answers one row even when no map matches, and its value is then NULL;
  // that case starts the numbering at 0. With orders 0, 5 and 2 the result is 6.
  if (!row || row->IsNull(0)) return 0;
  return row->Int(0) + 1;
}

void UpdateMap(const Context& ctx, Runner& runner, const MarinaScope& scope, Map& map,
               int64_t expected_version) {
  if (!ValidID(map.id)) throw Error(kErrNotFound);
  Statement s = Update("maps", kMapEditable, MapEditableValues(map));
  // Extends the SET list, so it has to come before the conditions. Check and raise happen in one
  // statement: of two writers that both read version 1, the first stores 2 and the second matches
  // no row.
  s.Add(", version = version + 1");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {map.id});
  s.Where("version = ?", {expected_version});
  if (runner.Exec(ctx, s).rows_affected == 0) {
    // Called only for its throw. If it returns, the map exists, so the version was what failed to
    // match.
    GetMap(ctx, runner, scope, map.id);  // kErrNotFound when the map is gone
    throw Error(kErrVersionMismatch);
  }
  // Reached only after a successful write; on an error the record keeps the version it came with.
  map.version = expected_version + 1;
}

// One statement per id. Maps not listed keep their old order, and an id listed twice ends with its
// later position. Undoing the rows written before an error is left to the caller's transaction.
void SetMapSortOrders(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      const std::vector<std::string>& ids, Time at) {
  for (size_t i = 0; i < ids.size(); ++i) {
    if (!ValidID(ids[i])) throw Error(kErrNotFound);
    ExpectOne(runner.Exec(
        ctx, "UPDATE maps SET sort_order = ?, updated_at = ? WHERE marina_id = ? AND id = ?",
        {static_cast<int64_t>(i), at, scope.ID(), ids[i]}));
  }
}

void DeleteMap(const Context& ctx, Runner& runner, const MarinaScope& scope,
               int64_t expected_version, std::string_view id) {
  // A malformed id would make PostgreSQL refuse the uuid cast; it names no map either way.
  if (!ValidID(id)) throw Error(kErrNotFound);
  auto r = runner.Exec(ctx, "DELETE FROM maps WHERE marina_id = ? AND id = ? AND version = ?",
                       {scope.ID(), id, expected_version});
  if (r.rows_affected == 0) {
    // Same distinction as in UpdateMap: this throws for a missing map, and the next line answers
    // for a stale version.
    GetMap(ctx, runner, scope, id);
    throw Error(kErrVersionMismatch);
  }
}

// Runs one grouped count per family and merges the results by map id.
std::map<std::string, MapCounts> CountMapElements(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  std::string_view map_id) {
  struct Family {
    std::string_view table;
    // Pointer to the counter this table fills, which lets a single loop serve all families.
    int64_t MapCounts::*field;
  };
  static constexpr Family kFamilies[] = {
      {"harbor_structures", &MapCounts::structures},
      {"berths", &MapCounts::berths},
      {"dynamic_areas", &MapCounts::dynamic_areas},
      {"land_resources", &MapCounts::land_resources},
      {"pedestals", &MapCounts::pedestals},
      {"map_decorations", &MapCounts::decorations},
  };
  std::map<std::string, MapCounts> out;
  // A malformed id gives an empty result here instead of kErrNotFound, like a map without
  // elements.
  if (!map_id.empty() && !ValidID(map_id)) return out;
  for (const Family& f : kFamilies) {
    // A table name cannot be a bound parameter; it is formatted in from the constants above.
    Statement s(fmt::format("SELECT map_id, COUNT(*) AS n FROM {}", f.table));
    s.Where("marina_id = ?", {scope.ID()});
    if (!map_id.empty()) s.Where("map_id = ?", {map_id});
    s.Add(" GROUP BY map_id");
    // The first family with rows for a map creates its entry with zeros, and later families fill
    // in their own counter.
    runner.QueryEach(ctx, s, [&](const Row& r) { out[r.Text(0)].*(f.field) = r.Int(1); });
  }
  return out;
}

MapElements LoadMapElements(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view map_id) {
  MapElements e;
  // A malformed id yields empty families, just as an unknown map or one of another marina does;
  // callers that need to know whether the map exists ask GetMap or LockMap.
  if (!ValidID(map_id)) return e;
  e.structures = LoadFamily<HarborStructure>(ctx, runner, scope, map_id);
  e.pedestals = LoadFamily<Pedestal>(ctx, runner, scope, map_id);
  e.berths = LoadFamily<Berth>(ctx, runner, scope, map_id);
  e.areas = LoadFamily<DynamicArea>(ctx, runner, scope, map_id);
  e.land_resources = LoadFamily<LandResource>(ctx, runner, scope, map_id);
  e.decorations = LoadFamily<MapDecoration>(ctx, runner, scope, map_id);
  return e;
}

}  // namespace vorlo::store
