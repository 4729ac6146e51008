// The marina's list of maps and the life of a map around its document: listing with element
// counts, deleting a map that holds no bookable element, and setting the order of the maps.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "domain/auth/principal.h"
#include "domain/harbor/document.h"
#include "domain/harbor/settings.h"
#include "geo/georef.h"
#include "geo/generate.h"
#include "geo/validate.h"
#include "store/berth_groups.h"
#include "store/db/db.h"
#include "store/maps.h"

namespace vorlo::filestore {
class Store;
}  // namespace vorlo::filestore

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


// A berth group of the marina with its members per resource type; "berth", "dynamic_area"
// and "land_resource" are always present.
struct Group {
  std::string id;
  std::string code;
  I18nText name;
  std::string kind;
  int64_t sort_order = 0;
  int64_t version = 0;
  std::map<std::string, int64_t> member_counts;
};

// The input of CreateGroup; an empty kind is "custom".
struct GroupInput {
  std::string code;
  I18nText name;
  std::string kind;
};

// The fields an update changes; absent fields stay.
struct GroupPatch {
  std::optional<std::string> code;
  std::optional<I18nText> name;
  std::optional<std::string> kind;
  std::optional<int64_t> sort_order;
};

// The filters of the berth list; empty means no filter.
struct BerthFilter {
  std::string map_id;
  std::string group_id;
  std::string q;
};

// One entry of the berth list.
struct BerthSummary {
  std::string id;
  std::string map_id;
  std::string code;
  std::string structure_code;
  std::string mooring_type;
  std::string price_class;
  int64_t width_cm = 0;
  int64_t length_cm = 0;
  int64_t max_loa_cm = 0;
  int64_t max_beam_cm = 0;
  int64_t depth_cm = 0;
  bool active = false;
};

struct BerthPage {
  std::vector<BerthSummary> items;
  std::string next_cursor;  // empty on the last page
};

// The map export "vorlo-map/1": the document with the groups that have members on the map,
// named by code so that the file can be imported into any marina.
inline constexpr std::string_view kExportFormat = "vorlo-map/1";

struct ExportMember {
  std::string resource_type;  // "berth", "dynamic_area" or "land_resource"
  std::string code;
};

struct ExportGroup {
  std::string code;
  I18nText name;
  std::string kind;
  std::vector<ExportMember> members;
};

struct Export {
  std::string format;
  Time exported_at;
  SaveRequest map;
  std::vector<ExportGroup> groups;
};

// The JSON form of an export: format, exported_at, map (a save request's form), groups.
std::string ExportJSON(const Export& e);
// Reads an export strictly (json::kErrInvalidJSON for an unknown member or a wrong kind).
Export ParseExport(std::string_view text);

// The GeoJSON FeatureCollection of a document through the georeference, with a final line
// feed. Only features whose geometry is valid are written.
std::string GeoJSONOf(const Document& doc, const geo::Georef& georef);

// The exterior ring of the first polygon of a GeoJSON text, each position as its number
// texts. Throws kErrNoPolygon, or json::kErrInvalidJSON for a text that is not JSON.
std::vector<std::vector<std::string>> ExteriorRing(std::string_view text);

// The exterior ring of a GeoJSON text's first polygon as a valid concession outline in map
// coordinates through the georeference. Throws the validation error on "geojson": "invalid",
// "invalid_coordinate" or "invalid_polygon".
std::vector<Point> ConcessionOutline(const geo::Georef& georef, std::string_view geojson);

// The berth CSV import.
struct ImportMapping {
  int64_t code = 0;
  int64_t pier = 0;
  int64_t length = 0;
  int64_t width = 0;
  std::optional<int64_t> depth;
  std::optional<int64_t> price_class;
  std::optional<int64_t> side;
  std::optional<int64_t> mooring_type;
};

struct BerthImport {
  std::string csv;
  std::string delimiter;  // "comma" (also when empty), "semicolon" or "tab"
  bool has_header = false;
  ImportMapping mapping;
  std::string units;        // "m" or "cm"
  std::string start;        // "after_existing" or "root"
  std::string side_policy;  // "alternate", "column", "left" or "right"
  bool dry_run = false;
};

struct ImportFieldError {
  std::string field;
  std::string code;
};

struct ImportRejected {
  int64_t row = 0;
  std::vector<ImportFieldError> errors;
};

struct ImportDuplicate {
  int64_t row = 0;
  std::string code;
  std::string reason;  // "code_in_file" or "code_on_map"
};

struct ImportPlanned {
  int64_t row = 0;
  std::string code;
  std::string pier;
  std::string side;
};

struct ImportReport {
  int64_t rows_total = 0;
  int64_t valid = 0;
  std::vector<ImportRejected> rejected;
  std::vector<ImportDuplicate> duplicates;
  std::vector<ImportPlanned> planned;
  std::optional<SaveResult> document;  // the saved map, when applied
};

// Checks the request and fills the default delimiter; every fault in one validation error.
void CheckImport(BerthImport& in);
// The data records; throws kErrCSVInvalid.
std::vector<std::vector<std::string>> ParseCSV(const BerthImport& in);
// Whole centimetres of a length in "m" or "cm"; nullopt when invalid or outside 1..500000.
std::optional<int64_t> ParseLength(std::string_view text, std::string_view units);
// The report and the new berths of the records placed along the document's piers and quays.
ImportReport PlanImport(const Document& doc, const std::vector<std::vector<std::string>>& records,
                        const BerthImport& in, const geo::PriceClassRule& rule,
                        std::vector<Berth>* berths);

// Moves the planned rows that the layout validation of the map with them refuses (an error
// naming the row's berth "csv:<row>") to the rejected ones, with the issue's code on
// "position"; the rejected stay in row order.
void RejectRefusedRows(const geo::Report& validation, ImportReport& report);

// Layout generation: one generator's parameters; absent differs from zero.
struct Numbering {
  std::string scheme;
  std::optional<std::string> prefix;
  std::optional<int64_t> start;
  std::optional<int64_t> pad;
};

struct LaneSpec {
  Point from;
  Point to;
  int64_t width_cm = 0;
};

struct GeneratorSpec {
  std::string type;
  std::string key_prefix;
  std::optional<std::string> group_id;
  std::optional<Point> origin;
  std::optional<int64_t> rotation_dd;
  std::optional<int64_t> length_cm;
  std::optional<int64_t> width_cm;
  std::optional<bool> floating;
  std::optional<std::string> code;
  std::optional<std::string> root_id;
  std::optional<std::vector<std::string>> sides;
  std::optional<int64_t> berths_per_side;
  std::optional<int64_t> start_offset_cm;
  std::optional<int64_t> berth_width_cm;
  std::optional<int64_t> berth_length_cm;
  std::optional<int64_t> berth_width_end_cm;
  std::optional<int64_t> berth_length_end_cm;
  std::optional<int64_t> finger_every;
  std::optional<int64_t> finger_width_cm;
  std::optional<int64_t> finger_length_cm;
  std::optional<int64_t> head_berths;
  std::optional<std::string> mooring_type;
  std::optional<Numbering> numbering;
  std::optional<int64_t> depth_cm;
  std::optional<std::string> quay_id;
  std::optional<int64_t> from_cm;
  std::optional<int64_t> to_cm;
  std::optional<std::string> side;
  std::optional<int64_t> count;
  std::optional<std::string> structure_id;
  std::optional<std::string> mode;
  std::optional<int64_t> cell_cm;
  std::optional<int64_t> margin_cm;
  std::optional<int64_t> max_loa_cm;
  std::optional<int64_t> max_beam_cm;
  std::optional<int64_t> max_height_cm;
  std::optional<std::vector<Point>> outline;
  std::optional<int64_t> swing_radius_cm;
  std::optional<std::string> layout;
  std::optional<int64_t> spacing_cm;
  std::optional<int64_t> rows;
  std::optional<int64_t> cols;
  std::optional<int64_t> item_width_cm;
  std::optional<int64_t> item_length_cm;
  std::optional<int64_t> aisle_cm;
  std::optional<int64_t> aisle_every;
  std::optional<std::string> kind;
  std::optional<int64_t> grid_rotation_dd;
  std::optional<std::vector<Point>> exits;
  std::optional<std::vector<LaneSpec>> lanes;
};

// Reads a generator spec strictly; json::kErrInvalidJSON for an unknown member or wrong kind.
GeneratorSpec ParseGeneratorSpec(std::string_view text);

struct GenerateInput {
  GeneratorSpec generator;
  std::optional<SaveRequest> document;
};

struct GenerateResult {
  Elements elements;
  std::optional<geo::Report> report;
  Counts counts;
};

// The JSON form of generated elements (the six lists) and of counts.
std::string ElementsJSON(const Elements& e);
std::string CountsJSON(const Counts& c);

// An uploaded background image.
struct UploadedBackground {
  std::string file_id;
  std::string content_type;
  int64_t width_px = 0;
  int64_t height_px = 0;
  int64_t size_bytes = 0;
};

// A background image's bytes and type.
struct BackgroundImage {
  std::string content_type;
  std::string bytes;
};

inline constexpr int64_t kMaxBackgroundBytes = 15728640;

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
  explicit MapService(SettingsDeps deps, const OccupancyGuard* guard = nullptr,
                      const filestore::Store* files = nullptr)
      : d_(deps), guard_(guard), files_(files) {}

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

  // Permission map.view: the marina's groups by sort order and code, with member counts.
  std::vector<Group> ListGroups(const Context& ctx, const auth::Principal& p,
                                std::string_view marina_id);
  // Permission harbor.configure. Field errors in one validation error before any transaction;
  // a taken code is store kErrConflict. Audit "berth_group.create", event "config.map_changed"
  // ("groups").
  Group CreateGroup(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                    GroupInput in);
  // Permission harbor.configure. A stale version is kErrVersionMismatch; every call raises the
  // version. Audit "berth_group.update".
  Group UpdateGroup(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                    std::string_view group_id, int64_t expected_version, GroupPatch patch);
  // Permission harbor.configure: the group and its memberships go. Audit "berth_group.delete".
  void DeleteGroup(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                   std::string_view group_id, int64_t expected_version);
  // Permission map.view: a page of the marina's berths. A map or group filter that is not an
  // identifier gives an empty page.
  BerthPage ListBerths(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                       std::string_view cursor, int64_t limit, BerthFilter filter);

  // Permission harbor.configure: the map as "vorlo-map/1".
  Export ExportMap(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                   std::string_view map_id);
  // Permission harbor.configure: a new map from an export, all or nothing; the summary of the
  // new map. Groups are matched by code or created.
  Summary ImportMap(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                    const Export& in);
  // Permission harbor.configure: the GeoJSON of a georeferenced map; kErrMapNotGeoreferenced
  // otherwise.
  std::string ExportGeoJSON(const Context& ctx, const auth::Principal& p,
                            std::string_view marina_id, std::string_view map_id);
  // Permission harbor.configure: the first polygon of a GeoJSON text in map centimetres,
  // through the given or the map's georeference. Writes nothing.
  std::vector<Point> ConvertConcession(const Context& ctx, const auth::Principal& p,
                                       std::string_view marina_id, std::string_view map_id,
                                       const std::optional<Georef>& georef,
                                       std::string_view geojson);
  // Permission harbor.configure: a dry run reports; an apply saves the placed berths at the
  // expected version (audit "map.berth_import").
  ImportReport ImportBerths(const Context& ctx, const auth::Principal& p,
                            std::string_view marina_id, std::string_view map_id,
                            int64_t expected_version, BerthImport in);
  // Permission harbor.configure: generated elements, with the report of the combined document
  // when one is given. Writes nothing.
  GenerateResult Generate(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                          std::string_view map_id, const GenerateInput& in);
  // Permission harbor.configure: stores a PNG, JPEG or SVG of at most 15 MiB as a map
  // background file (not attached to the map). A null stream is kErrInvalidFile.
  UploadedBackground UploadBackground(const Context& ctx, const auth::Principal& p,
                                      std::string_view marina_id, std::string_view map_id,
                                      std::string_view declared_type, std::istream* body);
  // Permission map.view: a background file of the map (uploaded for it or its current one).
  BackgroundImage Background(const Context& ctx, const auth::Principal& p,
                             std::string_view marina_id, std::string_view map_id,
                             std::string_view file_id);

 private:
  // The save core: preparation, validation, occupancy guard, rows, memberships, the map row at
  // expected_version + 1, the audit entry `action` and the event with `change`.
  SaveResult ApplyDocument(const Context& ctx, store::Tx& tx, const auth::Principal& p,
                           const store::MarinaScope& scope, store::Map& m,
                           int64_t expected_version, const SaveRequest& req,
                           std::string_view action, std::string_view change) const;
  void GroupEvent(const Context& ctx, store::Runner& r, const auth::Principal& p,
                  const store::MarinaScope& scope, std::string_view action,
                  std::string_view group_id, std::string diff) const;
  void Audit(const Context& ctx, store::Runner& r, const auth::Principal& p,
             const store::MarinaScope& scope, std::string_view action, std::string_view id,
             std::string diff) const;

  SettingsDeps d_;
  const OccupancyGuard* guard_ = nullptr;
  const filestore::Store* files_ = nullptr;
};

}  // namespace vorlo::harbor
