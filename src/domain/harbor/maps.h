// The marina's list of maps and the life of a map around its document: listing with element
// counts, deleting a map that holds no bookable element, and setting the order of the maps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "domain/auth/principal.h"
#include "domain/harbor/settings.h"
#include "store/db/db.h"
#include "store/maps.h"

namespace vorlo::harbor {

// The element rows of one map, active or not.
struct Counts {
  int64_t structures = 0;
  int64_t berths = 0;
  int64_t dynamic_areas = 0;
  int64_t land_resources = 0;
  int64_t pedestals = 0;
  int64_t decorations = 0;
};

// One entry of the map list.
struct Summary {
  std::string id;
  std::string kind;
  store::JSON name;  // localised text as stored
  std::string icon;
  int64_t width_cm = 0;
  int64_t height_cm = 0;
  int64_t sort_order = 0;
  int64_t version = 0;
  Counts counts;
  bool georeferenced = false;
  bool has_background = false;
  Time updated_at;
};

// The summary of a map row with its counts. A background counts only when its calibration is
// stored and its file is named; a georeference when its column holds something other than null.
Summary SummaryOf(const store::Map& map, const store::MapCounts& counts);

// Listing, deleting and ordering maps. Uses the settings' dependencies. Safe for concurrent use.
class MapService {
 public:
  explicit MapService(SettingsDeps deps) : d_(deps) {}

  // Permission map.view: the marina's maps in their order, each with its element counts.
  std::vector<Summary> ListMaps(const Context& ctx, const auth::Principal& p,
                                std::string_view marina_id);
  // Permission harbor.configure. Under the map's lock: kErrVersionMismatch when the version is
  // not the map's, kErrMapNotEmpty while berths, dynamic areas or land resources remain (its
  // structures, pedestals, decorations and memberships go with it). store kErrNotFound when
  // the marina has no such map. Audit "map.delete", event "config.map_changed" ("deleted").
  void DeleteMap(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                 std::string_view map_id, int64_t expected_version);
  // Permission harbor.configure. `map_ids` must name every map of the marina once, else the
  // validation error ("map_ids", "must_list_every_map"); each map gets its index as sort order,
  // versions stay. Audit "map.reorder", event "config.map_changed" ("reordered").
  void ReorderMaps(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                   const std::vector<std::string>& map_ids);

 private:
  void Audit(const Context& ctx, store::Runner& r, const auth::Principal& p,
             const store::MarinaScope& scope, std::string_view action, std::string_view id,
             std::string diff) const;

  SettingsDeps d_;
};

}  // namespace vorlo::harbor
