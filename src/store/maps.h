// Harbour maps and their element rows. A marina draws its premises on one or more maps (the
// water basin, a yard, a shed, a car park, a block of boxes); each map carries its frame and six
// families of element rows: structures, pedestals, berths, dynamic areas, land resources and
// decorations. Berths, dynamic areas and land resources are what allocations occupy.
//
// The JSON columns (names, geometries, attributes, sockets, outlines, ...) are stored and
// returned unchanged; their content belongs to the harbour map service. Every function filters
// by the scope's marina first, runs on the runner it is given and opens no transaction of its
// own. Callers that rewrite a map take LockMap first inside their transaction. Safe from any
// thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "maps". Empty JSON values (background, georef, concession outline) are NULL.
struct Map {
  std::string id;
  std::string marina_id;
  std::string kind;  // "water", "yard", "shed", "parking", "boxes" or "other"
  JSON name;         // localised text {"it": ..., "en": ...}
  std::string icon = "map";
  int64_t width_cm = 0;   // 100 to 500000
  int64_t height_cm = 0;  // 100 to 500000
  int64_t grid_cm = 50;   // 1 to 10000
  std::string background_file_id;  // empty is NULL
  JSON background;
  JSON georef;
  JSON concession_outline;
  JSON water_polygons;
  JSON land_polygons;
  int64_t sort_order = 0;
  int64_t version = 1;
  Time created_at;
  Time updated_at;
};

// A row of "harbor_structures": a quay, pier, finger, breakwater, channel or walkway.
struct HarborStructure {
  std::string id;
  std::string marina_id;
  std::string map_id;
  std::string kind;
  std::string code;
  std::string name;
  JSON geometry;
  int64_t width_cm = 0;   // 0 is NULL
  std::string parent_id;  // empty is NULL
  JSON attributes;
  Time created_at;
  Time updated_at;
};

// A row of "pedestals": a service pedestal with its sockets and meters.
struct Pedestal {
  std::string id;
  std::string marina_id;
  std::string map_id;
  std::string code;
  int64_t x_cm = 0;
  int64_t y_cm = 0;
  JSON sockets;
  JSON meters;
  Time created_at;
  Time updated_at;
};

// A row of "berths". Numbers and texts marked "0 is NULL" / "empty is NULL" are optional
// columns whose empty value is stored as NULL.
struct Berth {
  std::string id;
  std::string marina_id;
  std::string map_id;
  std::string structure_id;  // empty is NULL
  std::string code;
  std::string side = "none";  // "left", "right", "head" or "none"
  int64_t position = 0;
  int64_t anchor_x_cm = 0;
  int64_t anchor_y_cm = 0;
  int64_t rotation_dd = 0;  // tenths of a degree, 0 to 3599
  int64_t width_cm = 0;
  int64_t length_cm = 0;
  int64_t max_loa_cm = 0;
  int64_t max_beam_cm = 0;
  int64_t depth_cm = 0;             // 0 is NULL
  int64_t max_air_draft_cm = 0;     // 0 is NULL
  int64_t max_displacement_kg = 0;  // 0 is NULL
  std::string mooring_type;
  int64_t swing_radius_cm = 0;      // 0 is NULL; required for "buoy"
  bool overhang_allowed = false;
  std::string pedestal_id;      // empty is NULL
  std::string pedestal_socket;  // empty is NULL
  int64_t power_a = 0;          // 0 is NULL
  std::string power_phase;      // empty is NULL
  bool water = false;
  bool wifi = false;
  std::string price_class;  // empty is NULL
  Strings attributes;
  bool online_sellable = false;
  bool active = true;
  Time created_at;
  Time updated_at;
};

// A row of "dynamic_areas": a linear stretch along a structure or a surface, cut into cells.
struct DynamicArea {
  std::string id;
  std::string marina_id;
  std::string map_id;
  std::string kind;  // "linear" or "surface"
  std::string code;
  std::string structure_id;  // empty is NULL
  std::string side;          // empty is NULL
  std::optional<int64_t> from_cm;
  std::optional<int64_t> to_cm;
  JSON outline;
  std::string mooring_mode;  // empty is NULL
  int64_t cell_cm = 0;
  int64_t margin_cm = 0;
  int64_t max_loa_cm = 0;     // 0 is NULL
  int64_t max_beam_cm = 0;    // 0 is NULL
  int64_t max_height_cm = 0;  // 0 is NULL
  int64_t max_weight_kg = 0;  // 0 is NULL
  Strings supports;
  JSON depth_profile;
  JSON blocked_cells;
  JSON exits;
  int64_t grid_rotation_dd = 0;
  int64_t cell_count = 0;
  std::string price_class;  // empty is NULL
  bool active = true;
  bool online_sellable = false;
  Time created_at;
  Time updated_at;
};

// A row of "land_resources": a parking place, box, store room, locker, cradle or trailer spot.
struct LandResource {
  std::string id;
  std::string marina_id;
  std::string map_id;
  std::string kind;
  std::string code;
  int64_t x_cm = 0;
  int64_t y_cm = 0;
  int64_t rotation_dd = 0;
  int64_t width_cm = 0;
  int64_t length_cm = 0;
  std::string price_class;  // empty is NULL
  Strings attributes;
  bool active = true;
  Time created_at;
  Time updated_at;
};

// A row of "map_decorations". Decorations have no code and nothing refers to them.
struct MapDecoration {
  std::string id;
  std::string marina_id;
  std::string map_id;
  std::string kind;
  std::string asset;    // empty is NULL
  std::string variant;  // empty is NULL
  JSON geometry;
  JSON label;
  std::optional<int64_t> depth_cm;
  Time created_at;
  Time updated_at;
};

// All element rows of one map, by family.
struct MapElements {
  std::vector<HarborStructure> structures;
  std::vector<Pedestal> pedestals;
  std::vector<Berth> berths;
  std::vector<DynamicArea> areas;
  std::vector<LandResource> land_resources;
  std::vector<MapDecoration> decorations;
};

// The number of element rows of one map, by family.
struct MapCounts {
  int64_t structures = 0;
  int64_t berths = 0;
  int64_t dynamic_areas = 0;
  int64_t land_resources = 0;
  int64_t pedestals = 0;
  int64_t decorations = 0;
};

// The code of an element row (a decoration answers the empty text) and its identifier, so
// that rows of any family are compared and written through one code path.
inline const std::string& RowID(const auto& row) { return row.id; }
inline std::string_view RowCode(const auto& row) {
  if constexpr (requires { row.code; }) {
    return row.code;
  } else {
    return {};
  }
}

// Every map of the marina, ordered by sort_order, then id.
std::vector<Map> ListMaps(const Context& ctx, Runner& runner, const MarinaScope& scope);
// The map `id`; kErrNotFound when the marina has none (or the id is malformed).
Map GetMap(const Context& ctx, Runner& runner, const MarinaScope& scope, std::string_view id);
// GetMap under a row lock held until the transaction ends (PostgreSQL; on SQLite the write
// transaction already serialises writers).
Map LockMap(const Context& ctx, Runner& runner, const MarinaScope& scope, std::string_view id);
// Inserts every column as the record holds it (the caller sets id, sort order, version 1 and
// both times); map.marina_id becomes the scope's marina. Errors pass unchanged.
void InsertMap(const Context& ctx, Runner& runner, const MarinaScope& scope, Map& map);
// One above the highest sort order of the marina's maps; 0 without maps. Gaps are not filled.
int64_t NextMapSortOrder(const Context& ctx, Runner& runner, const MarinaScope& scope);
// Writes kind, name, icon, the size, grid, background, georef, outline, polygons and updated_at
// of the map map.id when its version is `expected_version`, and raises the version; on success
// map.version becomes expected_version + 1. sort_order and created_at stay. Throws kErrNotFound
// when the map is gone, kErrVersionMismatch when it has another version.
void UpdateMap(const Context& ctx, Runner& runner, const MarinaScope& scope, Map& map,
               int64_t expected_version);
// Writes the position of each map in `ids` into its sort_order (0, 1, ...) and stamps
// updated_at with `at`; versions stay. Throws kErrNotFound at the first id that names no map of
// the marina, after the maps before it were written.
void SetMapSortOrders(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      const std::vector<std::string>& ids, Time at);
// Deletes the map (its elements and memberships go with it) when its version is
// `expected_version`. Throws kErrNotFound when it is gone, kErrVersionMismatch when it has
// another version; a foreign-key error (rows of other tables still name it) passes unchanged.
void DeleteMap(const Context& ctx, Runner& runner, const MarinaScope& scope,
               int64_t expected_version, std::string_view id);
// Element counts by map, for the map `map_id` or, when empty, every map of the marina. A map
// without any element row has no entry; read a missing entry as all zeros.
std::map<std::string, MapCounts> CountMapElements(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  std::string_view map_id);
// Every element row of the map, each family ordered by id, inactive rows included.
MapElements LoadMapElements(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view map_id);

}  // namespace vorlo::store
