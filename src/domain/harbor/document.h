// The map document: a map's meta and every element drawn on it, read whole and saved whole.
// A Document is what a read answers; a SaveRequest is the same without the identity fields,
// which is what a client sends back. Element references (parent_id, structure_id,
// pedestal_id) name a saved element's id or, in a request, a new element's key.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "geo/plane.h"

namespace vorlo::harbor {

using Point = geo::Point;

struct I18nText {
  std::string it;
  std::optional<std::string> en;
};

struct Background {
  std::string file_id;
  std::string content_type;
  int64_t width_px = 0;
  int64_t height_px = 0;
  Point origin;
  int64_t scale_mcm_per_px = 0;
  int64_t rotation_dd = 0;
  int64_t opacity_pct = 0;
  bool visible = false;
};

struct ControlPoint {
  int64_t x = 0;
  int64_t y = 0;
  int64_t lat_e7 = 0;
  int64_t lon_e7 = 0;
};

struct Georef {
  std::vector<ControlPoint> points;
};

struct Meta {
  std::string kind;
  I18nText name;
  std::string icon;
  int64_t width_cm = 0;
  int64_t height_cm = 0;
  int64_t grid_cm = 0;
  int64_t sort_order = 0;
  std::optional<Background> background;
  std::optional<Georef> georef;
  std::optional<std::vector<Point>> concession_outline;
  std::vector<std::vector<Point>> water_polygons;
  std::vector<std::vector<Point>> land_polygons;
};

struct RectShape {
  Point anchor;
  int64_t width_cm = 0;
  int64_t length_cm = 0;
  int64_t rotation_dd = 0;
};

struct DepthSpan {
  int64_t from_cm = 0;
  int64_t to_cm = 0;
  int64_t depth_cm = 0;
};

struct Structure {
  std::string id;
  std::string key;
  std::string kind;
  std::string code;
  std::string name;
  std::vector<Point> points;
  bool closed = false;
  std::optional<RectShape> rect;
  int64_t width_cm = 0;
  std::string parent_id;
  std::vector<std::string> sides;
  bool floating = false;
  std::vector<DepthSpan> depth_profile;
  std::optional<int64_t> elevation_cm;
  int64_t bollard_spacing_cm = 0;
};

struct Berth {
  std::string id;
  std::string key;
  std::string code;
  std::string structure_id;
  std::string side;
  int64_t position = 0;
  Point anchor;
  int64_t rotation_dd = 0;
  int64_t width_cm = 0;
  int64_t length_cm = 0;
  int64_t max_loa_cm = 0;
  int64_t max_beam_cm = 0;
  int64_t depth_cm = 0;
  int64_t max_air_draft_cm = 0;
  int64_t max_displacement_kg = 0;
  std::string mooring_type;
  int64_t swing_radius_cm = 0;
  bool overhang_allowed = false;
  std::string pedestal_id;
  std::string pedestal_socket;
  int64_t power_a = 0;
  std::string power_phase;
  bool water = false;
  bool wifi = false;
  std::string price_class;
  std::vector<std::string> attributes;
  bool online_sellable = false;
  bool active = false;
  std::vector<std::string> group_ids;
};

struct DynamicArea {
  std::string id;
  std::string key;
  std::string kind;
  std::string code;
  std::string structure_id;
  std::string side;
  std::optional<int64_t> from_cm;
  std::optional<int64_t> to_cm;
  std::vector<Point> outline;
  std::string mooring_mode;
  std::optional<int64_t> cell_cm;
  std::optional<int64_t> margin_cm;
  int64_t max_loa_cm = 0;
  int64_t max_beam_cm = 0;
  int64_t max_height_cm = 0;
  int64_t max_weight_kg = 0;
  std::vector<std::string> supports;
  std::vector<DepthSpan> depth_profile;
  std::vector<int64_t> blocked_cells;
  std::vector<int64_t> exits;
  int64_t grid_rotation_dd = 0;
  std::optional<int64_t> cell_count;
  std::string price_class;
  bool online_sellable = false;
  bool active = false;
  std::vector<std::string> group_ids;
};

struct LandResource {
  std::string id;
  std::string key;
  std::string kind;
  std::string code;
  Point anchor;
  int64_t rotation_dd = 0;
  int64_t width_cm = 0;
  int64_t length_cm = 0;
  std::string price_class;
  std::vector<std::string> attributes;
  bool active = false;
  std::vector<std::string> group_ids;
};

struct Socket {
  std::string code;
  std::string kind;
  int64_t amps = 0;
  std::string phase;
};

struct Meter {
  std::string kind;
  std::string serial;
};

struct Pedestal {
  std::string id;
  std::string key;
  std::string code;
  Point position;
  std::vector<Socket> sockets;
  std::vector<Meter> meters;
};

struct Decoration {
  std::string id;
  std::string key;
  std::string kind;
  std::string asset;
  std::string variant;
  std::optional<Point> position;
  std::optional<int64_t> rotation_dd;
  int64_t size_cm = 0;
  std::vector<Point> points;
  std::optional<I18nText> label;
  std::optional<int64_t> depth_cm;
};

struct Elements {
  std::vector<Structure> structures;
  std::vector<Berth> berths;
  std::vector<DynamicArea> dynamic_areas;
  std::vector<LandResource> land_resources;
  std::vector<Pedestal> pedestals;
  std::vector<Decoration> decorations;

  // The elements of the six lists together.
  int64_t Count() const;
};

// What a client sends to save or validate a map.
struct SaveRequest {
  Meta meta;
  Elements elements;
};

// A stored map as read.
struct Document {
  std::string id;
  int64_t version = 0;
  Time updated_at;
  Meta meta;
  Elements elements;

  // A request that saves this document unchanged.
  SaveRequest Request() const { return SaveRequest{meta, elements}; }
};

// The JSON form of a document: id, version, updated_at, then the meta and the six lists, with
// the presence rules of each field (identity keys and zero values of optional fields left
// out).
std::string DocumentJSON(const Document& doc);
// The JSON form of a save request: the document's form without id, version and updated_at.
std::string SaveRequestJSON(const SaveRequest& req);
// Reads a save request strictly: a member the document does not name, a value of the wrong
// kind or malformed JSON fails with json::kErrInvalidJSON. Missing members read as zero.
SaveRequest ParseSaveRequest(std::string_view text);

// The JSON columns of the element rows, read leniently: an empty column gives the empty
// value, members that the shape does not know are skipped and a decoding error keeps what
// was read before it. Never fails.
namespace column {
I18nText Text(std::string_view json);
std::vector<Point> Points(std::string_view json);
std::vector<std::vector<Point>> Polygons(std::string_view json);
std::optional<Georef> GeorefOf(std::string_view json);
std::optional<Background> BackgroundOf(std::string_view json);
std::vector<int64_t> Ints(std::string_view json);
std::vector<DepthSpan> Depths(std::string_view json);
std::vector<Socket> Sockets(std::string_view json);
std::vector<Meter> Meters(std::string_view json);
// Structure geometry (points, closed, rect) and attributes (sides, floating, depth_profile,
// elevation_cm, bollard_spacing_cm) into `s`.
void StructureGeometry(std::string_view json, Structure& s);
void StructureAttributes(std::string_view json, Structure& s);
// Decoration geometry (x_cm, y_cm, rotation_dd, size_cm, points) into `d`.
void DecorationGeometry(std::string_view json, Decoration& d);

// The stored forms, written with sorted keys.
std::string TextJSON(const I18nText& t);
std::string PointsJSON(const std::vector<Point>& points);
std::string PolygonsJSON(const std::vector<std::vector<Point>>& polygons);
std::string GeorefJSON(const Georef& g);
std::string BackgroundJSON(const Background& b);
std::string IntsJSON(const std::vector<int64_t>& v);
std::string DepthsJSON(const std::vector<DepthSpan>& v);
std::string SocketsJSON(const std::vector<Socket>& v);
std::string MetersJSON(const std::vector<Meter>& v);
std::string StructureGeometryJSON(const Structure& s);
std::string StructureAttributesJSON(const Structure& s);
std::string DecorationGeometryJSON(const Decoration& d);
}  // namespace column

}  // namespace vorlo::harbor
