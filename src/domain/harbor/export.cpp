// The map export "vorlo-map/1", its import as a new map, the GeoJSON export and the
// conversion of a concession outline given as GeoJSON.
#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "clock/clock.h"
#include "domain/harbor/errors.h"
#include "domain/harbor/groups_internal.h"
#include "domain/harbor/maps.h"
#include "domain/harbor/prepare.h"
#include "geo/structure.h"
#include "store/files.h"

namespace vorlo::harbor {
namespace {

// ---- GeoJSON writing ----

// One feature: its geometry already encoded, and its properties as encoded values by name
// (the map keeps them in ascending key order).
struct GeoFeature {
  std::string geometry;
  std::map<std::string, std::string> properties;
};

// Turns map coordinates into GeoJSON geometry text through one georeference. It keeps only a
// reference to that georeference, which must outlive the writer. Shapes too small to be valid come
// back as nothing, and GeoJSONOf then drops the whole feature.
class GeoWriter {
 public:
  explicit GeoWriter(const geo::Georef& g) : g_(g) {}

  std::string Position(Point p) const {
    geo::LatLon ll = geo::ToWGS84(g_, p);
    // GeoJSON puts longitude before latitude, the reverse of the order used to build a LatLon.
    return "[" + geo::FormatE7(ll.lon_e7) + "," + geo::FormatE7(ll.lat_e7) + "]";
  }

  std::string PointGeometry(Point p) const {
    return R"({"type":"Point","coordinates":)" + Position(p) + "}";
  }

  // A LineString of at least two points, else nothing.
  std::optional<std::string> Line(const std::vector<Point>& pts) const {
    if (pts.size() < 2) return std::nullopt;
    std::string out = R"({"type":"LineString","coordinates":[)";
    for (size_t i = 0; i < pts.size(); ++i) {
      if (i > 0) out += ',';
      out += Position(pts[i]);
    }
    return out + "]}";
  }

  // A Polygon of one closed ring when the outline holds at least three distinct points; a
  // smaller ring is not valid GeoJSON and gives nothing.
  std::optional<std::string> Ring(const std::vector<Point>& pts) const {
    // Points are counted by distinct coordinates, not by list length: the outline A, B, A, B has
    // four points but only two distinct ones and gives nothing.
    std::set<std::pair<int64_t, int64_t>> distinct;
    for (Point p : pts) distinct.insert({p.x, p.y});
    if (distinct.size() < 3) return std::nullopt;
    std::string out = R"({"type":"Polygon","coordinates":[[)";
    for (Point p : pts) out += Position(p) + ",";
    // Repeats the first position to close the ring, so A, B, C is written as A, B, C, A. Outlines
    // are expected without the closing point, which ConcessionOutline removes on the way in.
    return out + Position(pts.front()) + "]]}";
  }

  std::optional<std::string> RectRing(Point anchor, int64_t width, int64_t length,
                                      int64_t rotation) const {
    // A rectangle whose width is zero has only two distinct corners, so Ring gives nothing and the
    // element is missing from the output.
    auto c = geo::Corners(geo::Rect{anchor, width, length, static_cast<geo::Angle>(rotation)});
    return Ring(std::vector<Point>(c.begin(), c.end()));
  }

 private:
  const geo::Georef& g_;
};

std::string Q(std::string_view s) { return json::QuoteString(s); }
std::string I(int64_t v) { return std::to_string(v); }

// Copies a structure into the geometry library's own type, which LinearBand needs in order to
// place an area along it.
geo::Structure LayoutStructure(const Structure& s) {
  geo::Structure g;
  g.ref = s.id;
  g.kind = s.kind;
  g.code = s.code;
  g.points = s.points;
  g.closed = s.closed;
  g.width = s.width_cm;
  g.sides = s.sides;
  return g;
}

// ---- GeoJSON reading: numbers kept as their decimal text ----

// Numbers are held as strings that begin with this byte, so that they stay apart from the
// document's own strings.
constexpr char kNumberMark = '\x01';

// Builds a JSON tree from parser events, like the ordinary parser, except that each number becomes
// a marked string. Coordinates thus reach ParseE7 as decimal text and are never rounded through a
// double. A callback that returns false stops the parse.
class TextNumberSax {
 public:
  using Json = nlohmann::json;
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return Put(Json(nullptr)); }
  bool boolean(bool v) { return Put(Json(v)); }
  bool number_integer(number_integer_t v) { return Put(Json(kNumberMark + std::to_string(v))); }
  bool number_unsigned(number_unsigned_t v) { return Put(Json(kNumberMark + std::to_string(v))); }
  // The parsed double is ignored and the source text kept, so 12.4923001 is stored as the mark
  // followed by those same characters.
  bool number_float(number_float_t, const string_t& s) { return Put(Json(kNumberMark + s)); }
  bool string(string_t& v) { return Put(Json(v)); }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return Open(Json::object()); }
  bool key(string_t& k) {
    // Held until the value arrives. A nested object may overwrite it, because Open has already
    // used the outer name to place that object.
    key_ = k;
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(Json::array()); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception& ex) {
    // A number the parser cannot hold as a double (406) is still a number of the grammar; its
    // text is kept so that the coordinate check can refuse it.
    if (ex.id == 406) {
      overflow_at = position;
      overflow_token = token;
    }
    return false;
  }

  // Set only for an overflowing number, together with its token; ExteriorRing uses the pair to
  // find the number in the text and parse again. Unset after a failure means that a retry cannot
  // help.
  std::optional<std::size_t> overflow_at;
  std::string overflow_token;

  Json root;

 private:
  // Limits how many containers may be open at once: the 65th nested one makes Open return false,
  // and ExteriorRing reports the text as not JSON.
  static constexpr size_t kMaxDepth = 64;

  bool Put(Json v) {
    if (stack_.empty()) {
      root = std::move(v);
      return true;
    }
    Json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
    } else {
      // When an object repeats a name, the last value replaces the earlier one. Open behaves the
      // same way for nested containers.
      top[key_] = std::move(v);
    }
    return true;
  }
  bool Open(Json v) {
    if (stack_.size() >= kMaxDepth) return false;
    Json* slot = nullptr;
    if (stack_.empty()) {
      root = std::move(v);
      slot = &root;
    } else {
      Json& top = *stack_.back();
      if (top.is_array()) {
        top.push_back(std::move(v));
        slot = &top.back();
      } else {
        top[key_] = std::move(v);
        slot = &top[key_];
      }
    }
    // Pointers into the tree stay valid because a container receives a new child only while it is
    // on top of the stack. No array can therefore grow and move its elements while one of them is
    // still open.
    stack_.push_back(slot);
    return true;
  }
  bool Close() {
    stack_.pop_back();
    return true;
  }

  // The containers now open, outermost first; the last one receives the next value. The first
  // points at root, so the object must not be copied or moved during a parse.
  std::vector<Json*> stack_;
  std::string key_;
};

using SaxJson = nlohmann::json;

// The member of `j` whose name equals `name` without regard to letter case.
const SaxJson* Member(const SaxJson& j, std::string_view name) {
  if (!j.is_object()) return nullptr;
  // The object iterates in ascending byte order of its names, so if both "Type" and "type" are
  // present, "Type" is taken.
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    if (k.size() == name.size() &&
        std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
          // The cast is needed because tolower is undefined for negative char values, which bytes
          // outside ASCII can have.
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return &it.value();
    }
  }
  return nullptr;
}

using Position = std::vector<std::string>;
using RingTexts = std::vector<Position>;

// A list of positions, each a list of number texts; nullopt when the shape differs.
std::optional<RingTexts> RingOf(const SaxJson& j) {
  if (!j.is_array()) return std::nullopt;
  RingTexts out;
  for (const SaxJson& p : j) {
    if (!p.is_array()) return std::nullopt;
    Position pos;
    for (const SaxJson& n : p) {
      if (!n.is_string()) return std::nullopt;
      const std::string& s = n.get_ref<const std::string&>();
      // The mark separates numbers from the document's own strings: 12.5 is accepted and "12.5" in
      // quotes refuses the whole ring. The mark is cut off, so callers see only the number's text.
      if (s.empty() || s[0] != kNumberMark) return std::nullopt;
      pos.push_back(s.substr(1));
    }
    out.push_back(std::move(pos));
  }
  return out;
}

// Walks down through features and collections to the first polygon it can read and returns its
// outer ring. Member names match in either letter case, but the type values must be spelled
// exactly. The depth limit bounds the recursion, since collections can contain each other.
std::optional<RingTexts> FindRing(const SaxJson& j, int depth) {
  if (depth > 32 || !j.is_object()) return std::nullopt;
  const SaxJson* type = Member(j, "type");
  if (type == nullptr || !type->is_string()) return std::nullopt;
  const std::string& t = type->get_ref<const std::string&>();
  if (t == "Feature") {
    const SaxJson* g = Member(j, "geometry");
    return g == nullptr ? std::nullopt : FindRing(*g, depth + 1);
  }
  if (t == "Polygon") {
    const SaxJson* c = Member(j, "coordinates");
    if (c == nullptr || !c->is_array() || c->empty()) return std::nullopt;
    // The first ring is the exterior one in GeoJSON; rings after it are holes and are ignored.
    return RingOf((*c)[0]);
  }
  if (t == "MultiPolygon") {
    const SaxJson* c = Member(j, "coordinates");
    if (c == nullptr || !c->is_array() || c->empty()) return std::nullopt;
    // Only the first polygon is used, and of that only its outer ring.
    const SaxJson& first = (*c)[0];
    if (!first.is_array() || first.empty()) return std::nullopt;
    return RingOf(first[0]);
  }
  if (t == "FeatureCollection") {
    const SaxJson* f = Member(j, "features");
    if (f == nullptr || !f->is_array()) return std::nullopt;
    // A feature without a readable ring does not end the search. In a collection of a Point
    // followed by two Polygons, the first Polygon is the result.
    for (const SaxJson& feature : *f) {
      if (auto r = FindRing(feature, depth + 1)) return r;
    }
  }
  return std::nullopt;
}


}  // namespace

// ---- GeoJSON ----

std::string GeoJSONOf(const Document& doc, const geo::Georef& georef) {
  GeoWriter w(georef);
  std::vector<GeoFeature> features;
  // All features go through here, and one without a geometry is dropped together with its
  // properties instead of being written with a null geometry.
  auto add = [&](std::optional<std::string> geometry, std::map<std::string, std::string> props) {
    if (!geometry) return;
    features.push_back(GeoFeature{std::move(*geometry), std::move(props)});
  };
  const Meta& m = doc.meta;
  if (m.concession_outline && !m.concession_outline->empty()) {
    add(w.Ring(*m.concession_outline), {{"element_type", Q("concession")}});
  }
  for (const auto& poly : m.water_polygons) add(w.Ring(poly), {{"element_type", Q("water")}});
  for (const auto& poly : m.land_polygons) add(w.Ring(poly), {{"element_type", Q("land")}});
  const Elements& e = doc.elements;
  for (const Structure& s : e.structures) {
    std::map<std::string, std::string> props{{"element_type", Q("structure")},
                                             {"id", Q(s.id)},
                                             {"code", Q(s.code)},
                                             {"kind", Q(s.kind)}};
    // A structure is a rectangle, a closed outline or an open line, tested in that order. Only the
    // line gets a width property, since the other two shapes already show their extent.
    if (s.rect) {
      add(w.RectRing(s.rect->anchor, s.rect->width_cm, s.rect->length_cm, s.rect->rotation_dd),
          std::move(props));
    } else if (s.closed) {
      add(w.Ring(s.points), std::move(props));
    } else {
      if (s.width_cm > 0) props["width_cm"] = I(s.width_cm);
      add(w.Line(s.points), std::move(props));
    }
  }
  for (const Berth& b : e.berths) {
    std::map<std::string, std::string> props{{"element_type", Q("berth")},
                                             {"id", Q(b.id)},
                                             {"code", Q(b.code)},
                                             {"mooring_type", Q(b.mooring_type)}};
    if (!b.price_class.empty()) props["price_class"] = Q(b.price_class);
    // A buoy berth has no rectangle to draw: it becomes its anchor point, with the swing radius as
    // a property.
    if (b.mooring_type == "buoy") {
      props["swing_radius_cm"] = I(b.swing_radius_cm);
      add(w.PointGeometry(b.anchor), std::move(props));
    } else {
      add(w.RectRing(b.anchor, b.width_cm, b.length_cm, b.rotation_dd), std::move(props));
    }
  }
  // Holds pointers into the document, which stays unchanged for the whole call.
  std::map<std::string, const Structure*> structures;
  for (const Structure& s : e.structures) structures[s.id] = &s;
  for (const DynamicArea& a : e.dynamic_areas) {
    std::map<std::string, std::string> props{{"element_type", Q("dynamic_area")},
                                             {"id", Q(a.id)},
                                             {"code", Q(a.code)},
                                             {"kind", Q(a.kind)}};
    // A surface area has its own outline. Any other kind is stored as a stretch along a structure,
    // so its rectangle has to be worked out from that structure, and without the structure the
    // area is left out.
    if (a.kind == "surface") {
      add(w.Ring(a.outline), std::move(props));
      continue;
    }
    auto it = structures.find(a.structure_id);
    if (it == structures.end()) continue;
    geo::DynamicArea g;
    g.ref = a.id;
    g.kind = a.kind;
    g.structure = a.structure_id;
    g.side = a.side;
    g.from = a.from_cm.value_or(0);
    g.to = a.to_cm.value_or(0);
    g.mode = a.mooring_mode;
    g.cell = a.cell_cm.value_or(0);
    g.margin = a.margin_cm.value_or(0);
    g.max_loa = a.max_loa_cm;
    g.max_beam = a.max_beam_cm;
    std::optional<geo::Rect> band;
    // LinearBand can throw or give no band. Either way only this area is skipped, so one element
    // that cannot be placed does not fail the whole export.
    try {
      band = geo::LinearBand(g, LayoutStructure(*it->second));
    } catch (const Error&) {
      band.reset();
    }
    if (!band) continue;
    add(w.RectRing(band->anchor, band->width, band->length, band->rotation), std::move(props));
  }
  for (const LandResource& l : e.land_resources) {
    add(w.RectRing(l.anchor, l.width_cm, l.length_cm, l.rotation_dd),
        {{"element_type", Q("land_resource")},
         {"id", Q(l.id)},
         {"code", Q(l.code)},
         {"kind", Q(l.kind)}});
  }
  for (const Pedestal& p : e.pedestals) {
    add(w.PointGeometry(p.position),
        {{"element_type", Q("pedestal")}, {"id", Q(p.id)}, {"code", Q(p.code)}});
  }
  for (const Decoration& d : e.decorations) {
    std::map<std::string, std::string> props{
        {"element_type", Q("decoration")}, {"id", Q(d.id)}, {"kind", Q(d.kind)}};
    if (!d.asset.empty()) props["asset"] = Q(d.asset);
    if (d.position) {
      add(w.PointGeometry(*d.position), std::move(props));
    } else {
      add(w.Line(d.points), std::move(props));
    }
  }

  // The text is joined by hand from parts that are already encoded. With no features the list is
  // written as [], and the map id and version still follow it.
  std::string out = R"({"features":[)";
  for (size_t i = 0; i < features.size(); ++i) {
    if (i > 0) out += ',';
    out += R"({"type":"Feature","geometry":)" + features[i].geometry + R"(,"properties":{)";
    bool first = true;
    for (const auto& [k, v] : features[i].properties) {
      if (!first) out += ',';
      first = false;
      out += Q(k) + ":" + v;
    }
    out += "}}";
  }
  out += R"(],"properties":{"map_id":)" + Q(doc.id) + R"(,"version":)" + I(doc.version) +
         R"(},"type":"FeatureCollection"})";
  out += '\n';
  return out;
}

// Parses the text, finds a polygon and returns its outer ring as number texts. It throws
// kErrInvalidJSON when the text cannot be parsed and kErrNoPolygon when it holds no usable
// polygon.
std::vector<std::vector<std::string>> ExteriorRing(std::string_view text) {
  std::string doc(text);
  TextNumberSax sax;
  // Each overflowing number is replaced by its marked text and the parse run again; a handful
  // of them is plenty for a real outline.
  for (int attempt = 0;; ++attempt) {
    // Each run needs a fresh handler, because a failed parse leaves a partial tree and open
    // containers behind.
    sax = TextNumberSax();
    if (nlohmann::json::sax_parse(doc.begin(), doc.end(), &sax)) break;
    // Searches backwards from the error position, so that an earlier copy of the same token is not
    // picked. Syntax errors and excessive nesting leave overflow_at unset and end in the throw
    // below.
    size_t at = sax.overflow_at ? doc.rfind(sax.overflow_token, *sax.overflow_at) : std::string::npos;
    // Attempts 0 to 15 may each replace one number, so a text with 16 overflowing numbers still
    // parses and a seventeenth is refused.
    if (attempt >= 16 || at == std::string::npos || sax.overflow_token.empty()) {
      throw errors::Detail(Error(json::kErrInvalidJSON), "geojson is not JSON");
    }
    doc.replace(at, sax.overflow_token.size(), "\"\\u0001" + sax.overflow_token + "\"");
  }
  std::optional<RingTexts> ring = FindRing(sax.root, 0);
  if (!ring) throw Error(kErrNoPolygon);
  return *ring;
}

// The concession outline of a GeoJSON text in map coordinates through the georeference.
std::vector<Point> ConcessionOutline(const geo::Georef& g, std::string_view geojson) {
  std::vector<std::vector<std::string>> ring;
  try {
    // Broken JSON and a missing polygon both become the same validation error on the geojson
    // field.
    ring = ExteriorRing(geojson);
  } catch (const Error&) {
    throw auth::MakeValidationError("geojson", "invalid");
  }
  std::vector<Point> out;
  out.reserve(ring.size());
  for (const auto& pos : ring) {
    // A position needs longitude and latitude; further entries such as an altitude are ignored.
    if (pos.size() < 2) throw auth::MakeValidationError("geojson", "invalid");
    int64_t lon = 0;
    int64_t lat = 0;
    try {
      lon = geo::ParseE7(pos[0]);
      lat = geo::ParseE7(pos[1]);
    } catch (const Error&) {
      throw auth::MakeValidationError("geojson", "invalid_coordinate");
    }
    // The values are degrees times ten million, so 45.5 is 455000000 and the limits are 90 degrees
    // either way.
    if (lat < -900000000 || lat > 900000000) {
      throw auth::MakeValidationError("geojson", "invalid_coordinate");
    }
    out.push_back(geo::FromWGS84(g, geo::LatLon{lat, lon}));
  }
  // GeoJSON closes a ring by repeating its first point, while map outlines are kept open: A, B, C,
  // A becomes A, B, C. This comes before the polygon check, so that the check sees the outline as
  // it will be used.
  if (out.size() >= 2 && out.back() == out.front()) out.pop_back();
  if (!geo::IsValidPolygon(out)) throw auth::MakeValidationError("geojson", "invalid_polygon");
  return out;
}

// ---- the service operations ----

Export MapService::ExportMap(const Context& ctx, const auth::Principal& p,
                             std::string_view marina_id, std::string_view map_id) {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kHarborConfigure);
  // The map, its elements, the groups and the memberships are read in one transaction, so that
  // they belong together.
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::Map m = store::GetMap(c, tx, scope, map_id);
    Document doc = LoadDocument(c, tx, scope, m);
    std::vector<store::BerthGroup> groups = store::ListBerthGroups(c, tx, scope);
    // Members are exported by type and code instead of id, since the imported map gets new
    // identities. ImportGroups matches on the same pair.
    std::map<std::string, ExportMember> index;
    for (const Berth& b : doc.elements.berths) index[b.id] = {"berth", b.code};
    for (const DynamicArea& a : doc.elements.dynamic_areas) index[a.id] = {"dynamic_area", a.code};
    for (const LandResource& l : doc.elements.land_resources) {
      index[l.id] = {"land_resource", l.code};
    }
    std::map<std::string, std::vector<ExportMember>> members;
    for (const store::BerthGroupMember& gm : store::GroupMembersOfMap(c, tx, scope, m.id)) {
      auto it = index.find(gm.resource_id);
      if (it != index.end()) members[gm.group_id].push_back(it->second);
    }
    Export out;
    out.format = std::string(kExportFormat);
    out.exported_at = store::UTC(d_.clock->Now());
    out.map = doc.Request();
    for (const store::BerthGroup& g : groups) {
      auto it = members.find(g.id);
      // Groups are listed for the whole marina, so those with no member on this map are left out.
      if (it == members.end() || it->second.empty()) continue;
      std::vector<ExportMember> list = it->second;
      // Orders by type and then by code, so the list does not depend on the order of the
      // membership rows.
      std::sort(list.begin(), list.end(), [](const ExportMember& a, const ExportMember& b) {
        if (a.resource_type != b.resource_type) return a.resource_type < b.resource_type;
        return a.code < b.code;
      });
      out.groups.push_back(ExportGroup{g.code, column::Text(g.name.bytes()), g.kind, list});
    }
    return out;
  });
}

namespace {

// Saved identities become keys of new elements.
template <class T>
void ToKeys(std::vector<T>& list) {
  // An element with id "b1" ends up with key "b1" and no id, which marks it as new. References
  // such as a berth's structure_id keep their old text, which now equals the key of the structure
  // meant. An element without an id keeps the key it has.
  for (T& e : list) {
    if (!e.id.empty()) {
      e.key = e.id;
      e.id.clear();
    }
  }
}

// Links the request's elements to the marina's groups by code, creating the missing ones.
void ImportGroups(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                  SaveRequest& req, const std::vector<ExportGroup>& groups, Time now) {
  if (groups.empty()) return;
  std::map<std::string, std::string> by_code;
  for (const store::BerthGroup& g : store::ListBerthGroups(ctx, r, scope)) by_code[g.code] = g.id;
  // Points straight at the group lists inside the request, so the element lists must not grow or
  // shrink while this map is in use. If two elements share type and code, the later one is linked.
  std::map<std::pair<std::string, std::string>, std::vector<std::string>*> elements;
  for (Berth& b : req.elements.berths) elements[{"berth", b.code}] = &b.group_ids;
  for (DynamicArea& a : req.elements.dynamic_areas) {
    elements[{"dynamic_area", a.code}] = &a.group_ids;
  }
  for (LandResource& l : req.elements.land_resources) {
    elements[{"land_resource", l.code}] = &l.group_ids;
  }
  for (size_t i = 0; i < groups.size(); ++i) {
    const ExportGroup& g = groups[i];
    std::string id;
    // A group that already exists is matched by code alone and keeps its own name and kind; the
    // values in the file matter only when the group has to be created.
    if (auto it = by_code.find(g.code); it != by_code.end()) {
      id = it->second;
    } else {
      std::string kind = g.kind.empty() ? "custom" : g.kind;
      // The probe's details are discarded; the caller learns only which entry failed, for example
      // groups[2] for the third.
      auth::ValidationError probe;
      if (!groups::CheckGroup(probe, g.code, g.name, kind)) {
        throw auth::MakeValidationError("groups[" + std::to_string(i) + "]", "invalid");
      }
      id = groups::InsertGroup(ctx, r, scope, g.code, g.name, kind, now).id;
      // Recorded at once, so that a second entry with the same code reuses this group instead of
      // inserting another.
      by_code[g.code] = id;
    }
    for (const ExportMember& m : g.members) {
      auto it = elements.find({m.resource_type, m.code});
      // A member that matches no element of the request is skipped without an error.
      if (it == elements.end()) continue;
      std::vector<std::string>& ids = *it->second;
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
  }
}

}  // namespace

Summary MapService::ImportMap(const Context& ctx, const auth::Principal& p,
                              std::string_view marina_id, const Export& in) {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kHarborConfigure);
  if (in.format != kExportFormat) throw auth::MakeValidationError("format", "invalid");
  // The changes below are made to a copy, as the caller's export is const.
  SaveRequest req = in.map;
  Elements& e = req.elements;
  ToKeys(e.structures);
  ToKeys(e.berths);
  ToKeys(e.dynamic_areas);
  ToKeys(e.land_resources);
  ToKeys(e.pedestals);
  ToKeys(e.decorations);
  // Group ids in the file belong to the marina it came from. They are cleared here and rebuilt
  // from codes by ImportGroups, so the clearing has to come first. An area's cell count is
  // likewise not taken from the file.
  for (Berth& b : e.berths) b.group_ids.clear();
  for (DynamicArea& a : e.dynamic_areas) {
    a.group_ids.clear();
    a.cell_count.reset();
  }
  for (LandResource& l : e.land_resources) l.group_ids.clear();

  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    Time now = store::UTC(d_.clock->Now());
    // The background is kept only if its file can be read in this marina's scope and was stored as
    // a map background. Otherwise the import goes on without one.
    if (req.meta.background) {
      bool keep = false;
      try {
        store::StoredFile f = store::GetStoredFile(c, tx, scope, req.meta.background->file_id);
        keep = f.purpose == "map_background";
      } catch (const Error&) {
        keep = false;
      }
      if (!keep) req.meta.background.reset();
    }
    // Must run before ApplyDocument, because it writes the group ids into the request that is
    // saved there.
    ImportGroups(c, tx, scope, req, in.groups, now);
    Meta& meta = req.meta;
    // The default has to be set before CheckMeta sees the icon.
    if (meta.icon.empty()) meta.icon = "map";
    auth::ValidationError ve;
    CheckMeta(ve, meta);
    ve.ThrowIfAny();

    store::Map m;
    m.id = store::NewID();
    m.kind = meta.kind;
    m.name = store::JSON(column::TextJSON(meta.name));
    m.icon = meta.icon;
    m.width_cm = meta.width_cm;
    m.height_cm = meta.height_cm;
    m.grid_cm = meta.grid_cm;
    // The row starts with empty polygon lists and without background, georeference or outline. The
    // request still holds the real values and is handed to ApplyDocument below.
    m.water_polygons = store::JSON("[]");
    m.land_polygons = store::JSON("[]");
    m.sort_order = store::NextMapSortOrder(c, tx, scope);
    m.version = 1;
    m.created_at = now;
    m.updated_at = now;
    store::InsertMap(c, tx, scope, m);
    // The map row is inserted first, and the version 1 passed here equals the one it was stored
    // with.
    ApplyDocument(c, tx, p, scope, m, 1, req, "map.import", "imported");
    auto counts = store::CountMapElements(c, tx, scope, m.id);
    auto it = counts.find(m.id);
    // A map without an entry in the counts gets default counts.
    return SummaryOf(m, it == counts.end() ? store::MapCounts{} : it->second);
  });
}

std::string MapService::ExportGeoJSON(const Context& ctx, const auth::Principal& p,
                                      std::string_view marina_id, std::string_view map_id) {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kHarborConfigure);
  Document doc = d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::Map m = store::GetMap(c, tx, scope, map_id);
    return LoadDocument(c, tx, scope, m);
  });
  // A missing georeference, one with fewer than three points and one that GeorefOf rejects all end
  // in the same error.
  if (!doc.meta.georef || doc.meta.georef->points.size() < 3) {
    throw Error(kErrMapNotGeoreferenced);
  }
  geo::Georef g;
  try {
    g = GeorefOf(*doc.meta.georef);
  } catch (const Error&) {
    throw Error(kErrMapNotGeoreferenced);
  }
  return GeoJSONOf(doc, g);
}

std::vector<Point> MapService::ConvertConcession(const Context& ctx, const auth::Principal& p,
                                                 std::string_view marina_id,
                                                 std::string_view map_id,
                                                 const std::optional<Georef>& georef,
                                                 std::string_view geojson) {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kHarborConfigure);
  store::Map m = d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    return store::GetMap(c, tx, scope, map_id);
  });
  std::optional<Georef> use = georef;
  if (use) {
    // CheckMeta works on a whole Meta, so the caller's georeference is placed in one with filler
    // values and checked there. None of the filler is stored or returned.
    Meta neutral;
    neutral.kind = "water";
    neutral.name.it = "x";
    neutral.icon = "map";
    neutral.width_cm = 100;
    neutral.height_cm = 100;
    neutral.grid_cm = 1;
    neutral.georef = use;
    auth::ValidationError ve;
    CheckMeta(ve, neutral);
    ve.ThrowIfAny();
  } else {
    // Without a georeference from the caller, the one saved with the map is used; it may be
    // absent, which the next check catches.
    use = column::GeorefOf(m.georef.bytes());
  }
  if (!use || use->points.size() < 3) throw Error(kErrMapNotGeoreferenced);
  geo::Georef g;
  try {
    g = GeorefOf(*use);
  } catch (const Error&) {
    throw Error(kErrMapNotGeoreferenced);
  }
  return ConcessionOutline(g, geojson);
}

}  // namespace vorlo::harbor
