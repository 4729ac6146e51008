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
#include "domain/harbor/document.h"
#include "domain/harbor/settings.h"
#include "geo/validate.h"
#include "store/berth_groups.h"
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

// The input of CreateMap. An empty icon becomes "map"; grid 0 takes the marina's default grid.
struct MapCreate {
  std::string kind;
  I18nText name;
  std::string icon;
  int64_t width_cm = 0;
  int64_t height_cm = 0;
  int64_t grid_cm = 0;
};

// What a save answers: the stored document, each new element's key with its identifier, and
// the warnings of the layout validation.
struct SaveResult {
  Document document;
  std::map<std::string, std::string> id_map;
  std::vector<geo::Issue> warnings;
};

// A change of a bookable element that occupancy must accept.
struct ElementChange {
  std::string kind;  // "berth", "dynamic_area" or "land_resource"
  std::string id;
  bool removed = false;
  bool geometry_changed = false;
};

// Asked by every save, inside its transaction, before any row is written: throws (normally an
// ElementInUseError) to refuse the changes. Implementations must be safe for concurrent use.
class OccupancyGuard {
 public:
  virtual ~OccupancyGuard() = default;
  virtual void CheckChanges(const Context& ctx, store::Runner& runner,
                            const store::MarinaScope& scope, std::string_view map_id,
                            const std::vector<ElementChange>& changes) const = 0;
};

// The document of a map row, its element rows and its group memberships.
Document DocumentOf(const store::Map& map, const store::MapElements& rows,
                    const std::vector<store::BerthGroupMember>& members);
// Reads the element rows and memberships of `map` and builds its document.
Document LoadDocument(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                      const store::Map& map);
// The changes that matter to occupancy between the stored and the new rows.
std::vector<ElementChange> ElementChanges(const store::MapElements& old_rows,
                                          const store::MapElements& new_rows);

// The maps of a marina and their documents. Uses the settings' dependencies and, when given,
// the occupancy guard (without one every change is accepted). Safe for concurrent use.
class MapService {
 public:
  explicit MapService(SettingsDeps deps, const OccupancyGuard* guard = nullptr)
      : d_(deps), guard_(guard) {}

  // Permission map.view: the map's document; store kErrNotFound when the marina has no such map.
  Document GetMap(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                  std::string_view map_id);
  // Permission harbor.configure: checks the input (one validation error) before any
  // transaction, inserts an empty map at the end of the list, audit "map.create", event
  // "config.map_changed" ("created"). Answers the new, empty document.
  Document CreateMap(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                     const MapCreate& in);
  // Permission harbor.configure. Under the map's lock: the version check, the preparation
  // (field errors), the layout validation (errors refuse with MapInvalidError, warnings
  // pass), the occupancy guard, the element rows and memberships, the meta and version + 1,
  // audit "map.save" and event "config.map_changed" ("updated").
  SaveResult SaveMap(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                     std::string_view map_id, int64_t expected_version, const SaveRequest& req);
  // Permission harbor.configure: the save's preparation and layout validation without
  // writing anything; field errors throw, layout issues are answered.
  geo::Report ValidateMap(const Context& ctx, const auth::Principal& p,
                          std::string_view marina_id, std::string_view map_id,
                          const SaveRequest& req);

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
  const OccupancyGuard* guard_ = nullptr;
};

}  // namespace vorlo::harbor
