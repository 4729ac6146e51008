/*
 * Converts harbor map documents between their C++ structs and JSON text. Writers build an
 * insertion-ordered Json tree from small per-type functions and encode it at the end; readers
 * parse text into a tree and hand each object to an In reader, which calls back once per member to
 * fill a struct. Requests, exports and generator specs are read strictly, so the first problem
 * throws and no struct comes back. Stored columns, in the column namespace, are read leniently
 * into variables that outlive the error, so what was read before it stays. A member name is
 * spelled out in both the writer and the reader, so a renamed or added member must be changed in
 * both.
 */
#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/timetext.h"
#include "domain/harbor/document.h"
#include "domain/harbor/maps.h"

namespace vorlo::harbor {
namespace {

using Json = nlohmann::ordered_json;

// Prints an instant as UTC text with a fraction of up to six digits. The fraction is left out when
// it is zero and otherwise loses its trailing zeros, so 250000 microseconds print as ".25".
std::string DocInstant(Time t) {
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  // floor rounds towards the past even before 1970, so this remainder lies between 0 and 999999
  // and never brings a minus sign into the fraction.
  int64_t micros = (t - secs).count();
  std::string out = CivilSeconds(secs);
  if (micros != 0) {
    // Zero padding to six digits keeps the place value: 1500 microseconds become "001500", then
    // ".0015". Without it the text would read ".15", a hundred times too much. The trimming loop
    // stops before the string is empty, because a nonzero number has a nonzero digit.
    std::string frac = fmt::format("{:06d}", micros);
    while (frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  out += 'Z';
  return out;
}

// ---- writing ----

Json PointOut(Point p) { return Json{{"x", p.x}, {"y", p.y}}; }

Json PointsOut(const std::vector<Point>& v) {
  Json a = Json::array();
  for (Point p : v) a.push_back(PointOut(p));
  return a;
}

// "en" is written whenever the optional is set, even to an empty string, so a set but empty
// translation stays distinct from an unset one after a round trip.
Json TextOut(const I18nText& t) {
  Json j{{"it", t.it}};
  if (t.en) j["en"] = *t.en;
  return j;
}

Json StringsOut(const std::vector<std::string>& v) {
  Json a = Json::array();
  for (const auto& s : v) a.push_back(s);
  return a;
}

Json IntsOut(const std::vector<int64_t>& v) {
  Json a = Json::array();
  for (int64_t i : v) a.push_back(i);
  return a;
}

Json DepthsOut(const std::vector<DepthSpan>& v) {
  Json a = Json::array();
  for (const DepthSpan& d : v) {
    a.push_back(Json{{"from_cm", d.from_cm}, {"to_cm", d.to_cm}, {"depth_cm", d.depth_cm}});
  }
  return a;
}

Json RectOut(const RectShape& r) {
  return Json{{"anchor", PointOut(r.anchor)},
              {"width_cm", r.width_cm},
              {"length_cm", r.length_cm},
              {"rotation_dd", r.rotation_dd}};
}

Json BackgroundOut(const Background& b) {
  return Json{{"file_id", b.file_id},
              {"content_type", b.content_type},
              {"width_px", b.width_px},
              {"height_px", b.height_px},
              {"origin", PointOut(b.origin)},
              {"scale_mcm_per_px", b.scale_mcm_per_px},
              {"rotation_dd", b.rotation_dd},
              {"opacity_pct", b.opacity_pct},
              {"visible", b.visible}};
}

Json GeorefOut(const Georef& g) {
  Json pts = Json::array();
  for (const ControlPoint& c : g.points) {
    pts.push_back(Json{{"x", c.x}, {"y", c.y}, {"lat_e7", c.lat_e7}, {"lon_e7", c.lon_e7}});
  }
  return Json{{"points", std::move(pts)}};
}

// Zero amps and an empty phase are left out, so a reader leaves those two fields as Socket
// initialises them. code and kind are written even when empty.
Json SocketsOut(const std::vector<Socket>& v) {
  Json a = Json::array();
  for (const Socket& s : v) {
    Json j{{"code", s.code}, {"kind", s.kind}};
    if (s.amps != 0) j["amps"] = s.amps;
    if (!s.phase.empty()) j["phase"] = s.phase;
    a.push_back(std::move(j));
  }
  return a;
}

Json MetersOut(const std::vector<Meter>& v) {
  Json a = Json::array();
  for (const Meter& m : v) a.push_back(Json{{"kind", m.kind}, {"serial", m.serial}});
  return a;
}

// Members written only when they hold something.
void Str(Json& j, const char* k, const std::string& v) {
  if (!v.empty()) j[k] = v;
}
// Zero counts as "not set" here, so it suits fields where 0 carries no meaning of its own. A field
// that must tell 0 from unset belongs in an optional written with Opt.
void Num(Json& j, const char* k, int64_t v) {
  if (v != 0) j[k] = v;
}
// Only true reaches the text; false is shown by the member's absence.
void Flag(Json& j, const char* k, bool v) {
  if (v) j[k] = true;
}
// Tests whether a value is present, not whether it is nonzero: an elevation_cm of 0 is written,
// while a width_cm of 0 passed through Num is not.
void Opt(Json& j, const char* k, const std::optional<int64_t>& v) {
  if (v) j[k] = *v;
}

// Either one may be empty and is then left out, so an element can carry an id, a key, both or
// neither. They come first in the object because Json keeps insertion order.
void Identity(Json& j, const std::string& id, const std::string& key) {
  Str(j, "id", id);
  Str(j, "key", key);
}

// kind and code are written unconditionally; every other member depends on its value. The members
// from points to rect, and from sides to bollard_spacing_cm, follow the same conditions as
// StructureGeometryJSON and StructureAttributesJSON, apart from width_cm and parent_id, so a new
// geometry or attribute field has to be added in both places.
Json StructureOut(const Structure& s) {
  Json j = Json::object();
  Identity(j, s.id, s.key);
  j["kind"] = s.kind;
  j["code"] = s.code;
  Str(j, "name", s.name);
  if (!s.points.empty()) j["points"] = PointsOut(s.points);
  Flag(j, "closed", s.closed);
  if (s.rect) j["rect"] = RectOut(*s.rect);
  Num(j, "width_cm", s.width_cm);
  Str(j, "parent_id", s.parent_id);
  if (!s.sides.empty()) j["sides"] = StringsOut(s.sides);
  Flag(j, "floating", s.floating);
  if (!s.depth_profile.empty()) j["depth_profile"] = DepthsOut(s.depth_profile);
  Opt(j, "elevation_cm", s.elevation_cm);
  Num(j, "bollard_spacing_cm", s.bollard_spacing_cm);
  return j;
}

// Limits such as max_loa_cm vanish at zero, whereas the berth's own size, flags and lists are
// written even when zero, false or empty. A client can thus rely on seeing water, wifi, attributes
// and group_ids.
Json BerthOut(const Berth& b) {
  Json j = Json::object();
  Identity(j, b.id, b.key);
  j["code"] = b.code;
  Str(j, "structure_id", b.structure_id);
  j["side"] = b.side;
  j["position"] = b.position;
  j["anchor"] = PointOut(b.anchor);
  j["rotation_dd"] = b.rotation_dd;
  j["width_cm"] = b.width_cm;
  j["length_cm"] = b.length_cm;
  Num(j, "max_loa_cm", b.max_loa_cm);
  Num(j, "max_beam_cm", b.max_beam_cm);
  Num(j, "depth_cm", b.depth_cm);
  Num(j, "max_air_draft_cm", b.max_air_draft_cm);
  Num(j, "max_displacement_kg", b.max_displacement_kg);
  j["mooring_type"] = b.mooring_type;
  Num(j, "swing_radius_cm", b.swing_radius_cm);
  j["overhang_allowed"] = b.overhang_allowed;
  Str(j, "pedestal_id", b.pedestal_id);
  Str(j, "pedestal_socket", b.pedestal_socket);
  Num(j, "power_a", b.power_a);
  Str(j, "power_phase", b.power_phase);
  j["water"] = b.water;
  j["wifi"] = b.wifi;
  Str(j, "price_class", b.price_class);
  j["attributes"] = StringsOut(b.attributes);
  j["online_sellable"] = b.online_sellable;
  j["active"] = b.active;
  j["group_ids"] = StringsOut(b.group_ids);
  return j;
}

// Mixes three ways of omission: optionals such as from_cm appear whenever set, so 0 survives; the
// max_ limits vanish at 0; blocked_cells and exits appear even as empty lists. Unlike in BerthOut,
// online_sellable is written only when true, while active is written either way.
Json AreaOut(const DynamicArea& a) {
  Json j = Json::object();
  Identity(j, a.id, a.key);
  j["kind"] = a.kind;
  j["code"] = a.code;
  Str(j, "structure_id", a.structure_id);
  Str(j, "side", a.side);
  Opt(j, "from_cm", a.from_cm);
  Opt(j, "to_cm", a.to_cm);
  if (!a.outline.empty()) j["outline"] = PointsOut(a.outline);
  Str(j, "mooring_mode", a.mooring_mode);
  Opt(j, "cell_cm", a.cell_cm);
  Opt(j, "margin_cm", a.margin_cm);
  Num(j, "max_loa_cm", a.max_loa_cm);
  Num(j, "max_beam_cm", a.max_beam_cm);
  Num(j, "max_height_cm", a.max_height_cm);
  Num(j, "max_weight_kg", a.max_weight_kg);
  if (!a.supports.empty()) j["supports"] = StringsOut(a.supports);
  if (!a.depth_profile.empty()) j["depth_profile"] = DepthsOut(a.depth_profile);
  j["blocked_cells"] = IntsOut(a.blocked_cells);
  j["exits"] = IntsOut(a.exits);
  j["grid_rotation_dd"] = a.grid_rotation_dd;
  Opt(j, "cell_count", a.cell_count);
  Str(j, "price_class", a.price_class);
  Flag(j, "online_sellable", a.online_sellable);
  j["active"] = a.active;
  j["group_ids"] = StringsOut(a.group_ids);
  return j;
}

Json LandOut(const LandResource& l) {
  Json j = Json::object();
  Identity(j, l.id, l.key);
  j["kind"] = l.kind;
  j["code"] = l.code;
  j["anchor"] = PointOut(l.anchor);
  j["rotation_dd"] = l.rotation_dd;
  j["width_cm"] = l.width_cm;
  j["length_cm"] = l.length_cm;
  Str(j, "price_class", l.price_class);
  j["attributes"] = StringsOut(l.attributes);
  j["active"] = l.active;
  j["group_ids"] = StringsOut(l.group_ids);
  return j;
}

Json PedestalOut(const Pedestal& p) {
  Json j = Json::object();
  Identity(j, p.id, p.key);
  j["code"] = p.code;
  j["position"] = PointOut(p.position);
  j["sockets"] = SocketsOut(p.sockets);
  j["meters"] = MetersOut(p.meters);
  return j;
}

// position and rotation_dd are optionals, so a decoration at the origin or with rotation 0 still
// writes them, while one described by points alone can omit both.
Json DecorationOut(const Decoration& d) {
  Json j = Json::object();
  Identity(j, d.id, d.key);
  j["kind"] = d.kind;
  Str(j, "asset", d.asset);
  Str(j, "variant", d.variant);
  if (d.position) j["position"] = PointOut(*d.position);
  Opt(j, "rotation_dd", d.rotation_dd);
  Num(j, "size_cm", d.size_cm);
  if (!d.points.empty()) j["points"] = PointsOut(d.points);
  if (d.label) j["label"] = TextOut(*d.label);
  Opt(j, "depth_cm", d.depth_cm);
  return j;
}

// Applies one writer to each element, keeping list order, and yields an empty array rather than
// null for an empty list. Since PointsOut itself takes a vector, passing it here turns a list of
// polygons into an array of arrays.
template <class T, class F>
Json ListOut(const std::vector<T>& v, F&& f) {
  Json a = Json::array();
  for (const T& e : v) a.push_back(f(e));
  return a;
}

// Writes the map-level members into an object the caller has already started, so the same block
// serves the full document, the save request and the "map" part of an export. ParseSaveRequest
// accepts these same names.
void MetaOut(Json& j, const Meta& m) {
  j["kind"] = m.kind;
  j["name"] = TextOut(m.name);
  j["icon"] = m.icon;
  j["width_cm"] = m.width_cm;
  j["height_cm"] = m.height_cm;
  j["grid_cm"] = m.grid_cm;
  j["sort_order"] = m.sort_order;
  // An unset optional is written as an explicit null, so the member is present in either case.
  // In::Object skips null members, which leaves the optional unset again when the text is read
  // back. A set but empty concession_outline becomes [] and comes back as set and empty.
  j["background"] = m.background ? BackgroundOut(*m.background) : Json(nullptr);
  j["georef"] = m.georef ? GeorefOut(*m.georef) : Json(nullptr);
  j["concession_outline"] = m.concession_outline ? PointsOut(*m.concession_outline) : Json(nullptr);
  j["water_polygons"] = ListOut(m.water_polygons, PointsOut);
  j["land_polygons"] = ListOut(m.land_polygons, PointsOut);
}

// All six lists are written even when empty, in a fixed order. Like MetaOut it adds to the
// caller's object, so it can follow other members or stand alone as in ElementsJSON.
void ElementsOut(Json& j, const Elements& e) {
  j["structures"] = ListOut(e.structures, StructureOut);
  j["berths"] = ListOut(e.berths, BerthOut);
  j["dynamic_areas"] = ListOut(e.dynamic_areas, AreaOut);
  j["land_resources"] = ListOut(e.land_resources, LandOut);
  j["pedestals"] = ListOut(e.pedestals, PedestalOut);
  j["decorations"] = ListOut(e.decorations, DecorationOut);
}

// ---- reading ----

// Strict reading refuses unknown members and wrong kinds; lenient reading (stored columns)
// skips unknown members and lets the caller keep what was read before an error.
struct In {
  // Strict is the default, so a plain In refuses unknown members; Lenient is the place that turns
  // it off. The flag affects unknown members alone: a wrong kind throws in both modes, and it is
  // Lenient that catches it.
  bool strict = true;

  // Every refusal made by this reader goes through here and carries the same error code, with the
  // detail in the text. noreturn lets Int end on a call to it without a return value.
  [[noreturn]] void Fail(const std::string& what) const {
    throw errors::Detail(Error(json::kErrInvalidJSON), what);
  }

  // Walks the members of one object and hands each to the callback, which returns true if it knows
  // the key. In strict mode a false answer is refused: the point {"x":1,"z":2} fails with "point:
  // unknown member z". Keys may come in any order, and one that is absent leaves its field as the
  // struct initialised it.
  template <class F>
  void Object(const Json& j, std::string_view what, F&& member) const {
    // A null in place of an object reads as an object with no members, so the caller gets its
    // freshly initialised struct and no error.
    if (j.is_null()) return;
    if (!j.is_object()) Fail(std::string(what) + " is not an object");
    for (const auto& [key, value] : j.items()) {
      // A null member counts as absent, and the test comes before the callback, so an unknown key
      // with a null value passes even in strict mode. Because of this, the member callbacks never
      // see null and need no check for it.
      if (value.is_null()) continue;
      if (!member(key, value) && strict) Fail(std::string(what) + ": unknown member " + key);
    }
  }

  int64_t Int(const Json& j) const {
    // The unsigned case must come first, because is_number_integer is also true for unsigned
    // values and get<int64_t> does not check the range. The parser stores non-negative integers as
    // unsigned, so 5 takes this branch and -5 the one below. 9223372036854775807 is accepted; one
    // more is out of range.
    if (j.is_number_unsigned()) {
      if (j.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return static_cast<int64_t>(j.get<uint64_t>());
      }
      Fail("integer out of range");
    }
    if (j.is_number_integer()) return j.get<int64_t>();
    // Reached for strings, booleans and the like, and also for floating-point numbers: 3.0 is
    // refused although its value is whole.
    Fail("not an integer");
  }
  std::string Str(const Json& j) const {
    if (!j.is_string()) Fail("not a string");
    return j.get<std::string>();
  }
  bool Bool(const Json& j) const {
    if (!j.is_boolean()) Fail("not a boolean");
    return j.get<bool>();
  }
  // Reads an array through a function given for one element; null gives an empty list. The result
  // is built in a local vector, so if any element throws, the caller receives none of the list.
  // The column readers that must keep earlier elements loop over the array themselves for this
  // reason.
  template <class T, class F>
  std::vector<T> List(const Json& j, F&& one) const {
    std::vector<T> out;
    if (j.is_null()) return out;
    if (!j.is_array()) Fail("not a list");
    out.reserve(j.size());
    for (const Json& e : j) out.push_back(one(e));
    return out;
  }
  std::vector<std::string> Strs(const Json& j) const {
    return List<std::string>(j, [&](const Json& e) { return Str(e); });
  }
  std::vector<int64_t> Ints(const Json& j) const {
    return List<int64_t>(j, [&](const Json& e) { return Int(e); });
  }
  // A missing coordinate is no error here: the field stays as Point initialises it. A check that
  // both were given would have to be made elsewhere.
  Point Pt(const Json& j) const {
    Point p;
    Object(j, "point", [&](const std::string& k, const Json& v) {
      if (k == "x") p.x = Int(v);
      else if (k == "y") p.y = Int(v);
      else return false;
      return true;
    });
    return p;
  }
  std::vector<Point> Pts(const Json& j) const {
    return List<Point>(j, [&](const Json& e) { return Pt(e); });
  }
  // A null inside the outer list reads as an empty polygon, because List maps null to an empty
  // vector. column::Polygons treats the same input differently and stops there.
  std::vector<std::vector<Point>> Polys(const Json& j) const {
    return List<std::vector<Point>>(j, [&](const Json& e) { return Pts(e); });
  }
  I18nText Text(const Json& j) const {
    I18nText t;
    Object(j, "text", [&](const std::string& k, const Json& v) {
      if (k == "it") t.it = Str(v);
      else if (k == "en") t.en = Str(v);
      else return false;
      return true;
    });
    return t;
  }
  std::vector<DepthSpan> Depths(const Json& j) const {
    return List<DepthSpan>(j, [&](const Json& e) {
      DepthSpan d;
      Object(e, "depth span", [&](const std::string& k, const Json& v) {
        if (k == "from_cm") d.from_cm = Int(v);
        else if (k == "to_cm") d.to_cm = Int(v);
        else if (k == "depth_cm") d.depth_cm = Int(v);
        else return false;
        return true;
      });
      return d;
    });
  }
  RectShape Rect(const Json& j) const {
    RectShape r;
    Object(j, "rect", [&](const std::string& k, const Json& v) {
      if (k == "anchor") r.anchor = Pt(v);
      else if (k == "width_cm") r.width_cm = Int(v);
      else if (k == "length_cm") r.length_cm = Int(v);
      else if (k == "rotation_dd") r.rotation_dd = Int(v);
      else return false;
      return true;
    });
    return r;
  }
  Background Bg(const Json& j) const {
    Background b;
    Object(j, "background", [&](const std::string& k, const Json& v) {
      if (k == "file_id") b.file_id = Str(v);
      else if (k == "content_type") b.content_type = Str(v);
      else if (k == "width_px") b.width_px = Int(v);
      else if (k == "height_px") b.height_px = Int(v);
      else if (k == "origin") b.origin = Pt(v);
      else if (k == "scale_mcm_per_px") b.scale_mcm_per_px = Int(v);
      else if (k == "rotation_dd") b.rotation_dd = Int(v);
      else if (k == "opacity_pct") b.opacity_pct = Int(v);
      else if (k == "visible") b.visible = Bool(v);
      else return false;
      return true;
    });
    return b;
  }
  // Two nested levels of Object and List, with separate names for the inner key and value so that
  // they don't shadow the outer ones. The number of control points is not checked.
  Georef Geo(const Json& j) const {
    Georef g;
    Object(j, "georef", [&](const std::string& k, const Json& v) {
      if (k != "points") return false;
      g.points = List<ControlPoint>(v, [&](const Json& e) {
        ControlPoint c;
        Object(e, "control point", [&](const std::string& k2, const Json& v2) {
          if (k2 == "x") c.x = Int(v2);
          else if (k2 == "y") c.y = Int(v2);
          else if (k2 == "lat_e7") c.lat_e7 = Int(v2);
          else if (k2 == "lon_e7") c.lon_e7 = Int(v2);
          else return false;
          return true;
        });
        return c;
      });
      return true;
    });
    return g;
  }
  std::vector<Socket> Sockets(const Json& j) const {
    return List<Socket>(j, [&](const Json& e) {
      Socket s;
      Object(e, "socket", [&](const std::string& k, const Json& v) {
        if (k == "code") s.code = Str(v);
        else if (k == "kind") s.kind = Str(v);
        else if (k == "amps") s.amps = Int(v);
        else if (k == "phase") s.phase = Str(v);
        else return false;
        return true;
      });
      return s;
    });
  }
  std::vector<Meter> Meters(const Json& j) const {
    return List<Meter>(j, [&](const Json& e) {
      Meter m;
      Object(e, "meter", [&](const std::string& k, const Json& v) {
        if (k == "kind") m.kind = Str(v);
        else if (k == "serial") m.serial = Str(v);
        else return false;
        return true;
      });
      return m;
    });
  }

  // Structure members stored in the geometry column or sent in a request.
  bool StructureGeometryMember(const std::string& k, const Json& v, Structure& s) const {
    // Returns false for a key outside this group, which lets StructureIn try the next group and
    // lets the geometry column reader ignore it. Each assignment replaces the whole field after
    // its value has been read, so a failing list leaves the former points in place.
    if (k == "points") s.points = Pts(v);
    else if (k == "closed") s.closed = Bool(v);
    else if (k == "rect") s.rect = Rect(v);
    else return false;
    return true;
  }
  // Same contract as the geometry group. The two groups share no key, so the order in which
  // StructureIn tries them does not matter.
  bool StructureAttributeMember(const std::string& k, const Json& v, Structure& s) const {
    if (k == "sides") s.sides = Strs(v);
    else if (k == "floating") s.floating = Bool(v);
    else if (k == "depth_profile") s.depth_profile = Depths(v);
    else if (k == "elevation_cm") s.elevation_cm = Int(v);
    else if (k == "bollard_spacing_cm") s.bollard_spacing_cm = Int(v);
    else return false;
    return true;
  }
  // The column form of a decoration's geometry: the position is stored as two flat numbers, not as
  // the nested "position" object that DecorationIn reads. x and y go to the caller's optionals,
  // because a position can be formed only once both are known.
  bool DecorationGeometryMember(const std::string& k, const Json& v, Decoration& d,
                                std::optional<int64_t>& x, std::optional<int64_t>& y) const {
    if (k == "x_cm") x = Int(v);
    else if (k == "y_cm") y = Int(v);
    else if (k == "rotation_dd") d.rotation_dd = Int(v);
    else if (k == "size_cm") d.size_cm = Int(v);
    else if (k == "points") d.points = Pts(v);
    else return false;
    return true;
  }
};

// Handles its own members first, then passes the rest to the two group readers that the column
// readers also use. The || stops at the first group that takes the key, and if neither does, the
// false result makes Object refuse the member in strict mode.
Structure StructureIn(const In& in, const Json& j) {
  Structure s;
  in.Object(j, "structure", [&](const std::string& k, const Json& v) {
    if (k == "id") s.id = in.Str(v);
    else if (k == "key") s.key = in.Str(v);
    else if (k == "kind") s.kind = in.Str(v);
    else if (k == "code") s.code = in.Str(v);
    else if (k == "name") s.name = in.Str(v);
    else if (k == "width_cm") s.width_cm = in.Int(v);
    else if (k == "parent_id") s.parent_id = in.Str(v);
    else return in.StructureGeometryMember(k, v, s) || in.StructureAttributeMember(k, v, s);
    return true;
  });
  return s;
}

// Checks the kind of each value, not whether required members are present or references such as
// structure_id point to anything. "position" is an integer here, while in a pedestal or decoration
// it is a point.
Berth BerthIn(const In& in, const Json& j) {
  Berth b;
  in.Object(j, "berth", [&](const std::string& k, const Json& v) {
    if (k == "id") b.id = in.Str(v);
    else if (k == "key") b.key = in.Str(v);
    else if (k == "code") b.code = in.Str(v);
    else if (k == "structure_id") b.structure_id = in.Str(v);
    else if (k == "side") b.side = in.Str(v);
    else if (k == "position") b.position = in.Int(v);
    else if (k == "anchor") b.anchor = in.Pt(v);
    else if (k == "rotation_dd") b.rotation_dd = in.Int(v);
    else if (k == "width_cm") b.width_cm = in.Int(v);
    else if (k == "length_cm") b.length_cm = in.Int(v);
    else if (k == "max_loa_cm") b.max_loa_cm = in.Int(v);
    else if (k == "max_beam_cm") b.max_beam_cm = in.Int(v);
    else if (k == "depth_cm") b.depth_cm = in.Int(v);
    else if (k == "max_air_draft_cm") b.max_air_draft_cm = in.Int(v);
    else if (k == "max_displacement_kg") b.max_displacement_kg = in.Int(v);
    else if (k == "mooring_type") b.mooring_type = in.Str(v);
    else if (k == "swing_radius_cm") b.swing_radius_cm = in.Int(v);
    else if (k == "overhang_allowed") b.overhang_allowed = in.Bool(v);
    else if (k == "pedestal_id") b.pedestal_id = in.Str(v);
    else if (k == "pedestal_socket") b.pedestal_socket = in.Str(v);
    else if (k == "power_a") b.power_a = in.Int(v);
    else if (k == "power_phase") b.power_phase = in.Str(v);
    else if (k == "water") b.water = in.Bool(v);
    else if (k == "wifi") b.wifi = in.Bool(v);
    else if (k == "price_class") b.price_class = in.Str(v);
    else if (k == "attributes") b.attributes = in.Strs(v);
    else if (k == "online_sellable") b.online_sellable = in.Bool(v);
    else if (k == "active") b.active = in.Bool(v);
    else if (k == "group_ids") b.group_ids = in.Strs(v);
    else return false;
    return true;
  });
  return b;
}

// Assigning to from_cm, to_cm, cell_cm and the other optionals marks them as set, so a 0 in the
// text is kept as a real value, and a null or absent member leaves them unset. exits holds
// integers here, whereas a generator spec gives its exits as points.
DynamicArea AreaIn(const In& in, const Json& j) {
  DynamicArea a;
  in.Object(j, "dynamic area", [&](const std::string& k, const Json& v) {
    if (k == "id") a.id = in.Str(v);
    else if (k == "key") a.key = in.Str(v);
    else if (k == "kind") a.kind = in.Str(v);
    else if (k == "code") a.code = in.Str(v);
    else if (k == "structure_id") a.structure_id = in.Str(v);
    else if (k == "side") a.side = in.Str(v);
    else if (k == "from_cm") a.from_cm = in.Int(v);
    else if (k == "to_cm") a.to_cm = in.Int(v);
    else if (k == "outline") a.outline = in.Pts(v);
    else if (k == "mooring_mode") a.mooring_mode = in.Str(v);
    else if (k == "cell_cm") a.cell_cm = in.Int(v);
    else if (k == "margin_cm") a.margin_cm = in.Int(v);
    else if (k == "max_loa_cm") a.max_loa_cm = in.Int(v);
    else if (k == "max_beam_cm") a.max_beam_cm = in.Int(v);
    else if (k == "max_height_cm") a.max_height_cm = in.Int(v);
    else if (k == "max_weight_kg") a.max_weight_kg = in.Int(v);
    else if (k == "supports") a.supports = in.Strs(v);
    else if (k == "depth_profile") a.depth_profile = in.Depths(v);
    else if (k == "blocked_cells") a.blocked_cells = in.Ints(v);
    else if (k == "exits") a.exits = in.Ints(v);
    else if (k == "grid_rotation_dd") a.grid_rotation_dd = in.Int(v);
    else if (k == "cell_count") a.cell_count = in.Int(v);
    else if (k == "price_class") a.price_class = in.Str(v);
    else if (k == "online_sellable") a.online_sellable = in.Bool(v);
    else if (k == "active") a.active = in.Bool(v);
    else if (k == "group_ids") a.group_ids = in.Strs(v);
    else return false;
    return true;
  });
  return a;
}

LandResource LandIn(const In& in, const Json& j) {
  LandResource l;
  in.Object(j, "land resource", [&](const std::string& k, const Json& v) {
    if (k == "id") l.id = in.Str(v);
    else if (k == "key") l.key = in.Str(v);
    else if (k == "kind") l.kind = in.Str(v);
    else if (k == "code") l.code = in.Str(v);
    else if (k == "anchor") l.anchor = in.Pt(v);
    else if (k == "rotation_dd") l.rotation_dd = in.Int(v);
    else if (k == "width_cm") l.width_cm = in.Int(v);
    else if (k == "length_cm") l.length_cm = in.Int(v);
    else if (k == "price_class") l.price_class = in.Str(v);
    else if (k == "attributes") l.attributes = in.Strs(v);
    else if (k == "active") l.active = in.Bool(v);
    else if (k == "group_ids") l.group_ids = in.Strs(v);
    else return false;
    return true;
  });
  return l;
}

Pedestal PedestalIn(const In& in, const Json& j) {
  Pedestal p;
  in.Object(j, "pedestal", [&](const std::string& k, const Json& v) {
    if (k == "id") p.id = in.Str(v);
    else if (k == "key") p.key = in.Str(v);
    else if (k == "code") p.code = in.Str(v);
    else if (k == "position") p.position = in.Pt(v);
    else if (k == "sockets") p.sockets = in.Sockets(v);
    else if (k == "meters") p.meters = in.Meters(v);
    else return false;
    return true;
  });
  return p;
}

// The request form, with a nested "position" object and a "label" text. The stored geometry column
// goes through DecorationGeometry instead, so a change to the position format affects two readers.
Decoration DecorationIn(const In& in, const Json& j) {
  Decoration d;
  in.Object(j, "decoration", [&](const std::string& k, const Json& v) {
    if (k == "id") d.id = in.Str(v);
    else if (k == "key") d.key = in.Str(v);
    else if (k == "kind") d.kind = in.Str(v);
    else if (k == "asset") d.asset = in.Str(v);
    else if (k == "variant") d.variant = in.Str(v);
    else if (k == "position") d.position = in.Pt(v);
    else if (k == "rotation_dd") d.rotation_dd = in.Int(v);
    else if (k == "size_cm") d.size_cm = in.Int(v);
    else if (k == "points") d.points = in.Pts(v);
    else if (k == "label") d.label = in.Text(v);
    else if (k == "depth_cm") d.depth_cm = in.Int(v);
    else return false;
    return true;
  });
  return d;
}

// Reads a stored column leniently: `read` fills what it can; an error keeps that much.
template <class F>
void Lenient(std::string_view text, F&& read) {
  // An empty column is not an error: the read function is not called and the caller's variable
  // stays as it was.
  if (text.empty()) return;
  // Parsing and reading share one try block, so text that does not parse also leaves the caller's
  // variable untouched. The read function must write straight into variables of the caller, since
  // anything it holds locally is lost when an exception passes. The second handler covers
  // exceptions thrown by the JSON library, which ordered_json shares with nlohmann::json.
  try {
    Json j = json::Parse(text);
    read(In{.strict = false}, j);
  } catch (const Error&) {
  } catch (const nlohmann::json::exception&) {
  }
}

// All column writers encode through here, with the flag passed as true, while the document and
// export writers use the one-argument form. Keeping one helper for this ensures that the columns
// are all encoded alike.
std::string Sorted(const Json& j) { return json::Encode(j, true); }

}  // namespace

// The sum is made in size_t and converted once at the end. A new element list has to be added here
// as well as to ElementsOut and ParseSaveRequest.
int64_t Elements::Count() const {
  return static_cast<int64_t>(structures.size() + berths.size() + dynamic_areas.size() +
                              land_resources.size() + pedestals.size() + decorations.size());
}

// Puts id, version and updated_at ahead of the map members. This text is not valid input for
// ParseSaveRequest, which knows none of those three and refuses them as unknown members.
std::string DocumentJSON(const Document& doc) {
  Json j = Json::object();
  j["id"] = doc.id;
  j["version"] = doc.version;
  j["updated_at"] = DocInstant(doc.updated_at);
  MetaOut(j, doc.meta);
  ElementsOut(j, doc.elements);
  return json::Encode(j);
}

// The counterpart of ParseSaveRequest: the same members as a document but without its id, version
// and time.
std::string SaveRequestJSON(const SaveRequest& req) {
  Json j = Json::object();
  MetaOut(j, req.meta);
  ElementsOut(j, req.elements);
  return json::Encode(j);
}

// Reads the whole request strictly and throws on the first problem, so a caller never sees a
// half-filled request. It checks names and kinds of members only; a missing member leaves its
// field as initialised, and the text null gives a request with nothing filled in.
SaveRequest ParseSaveRequest(std::string_view text) {
  Json j = json::Parse(text);
  In in;
  SaveRequest r;
  // Both references point into r, so the callback fills the result directly although one flat JSON
  // object feeds two structs.
  Meta& m = r.meta;
  Elements& e = r.elements;
  in.Object(j, "map document", [&](const std::string& k, const Json& v) {
    if (k == "kind") m.kind = in.Str(v);
    else if (k == "name") m.name = in.Text(v);
    else if (k == "icon") m.icon = in.Str(v);
    else if (k == "width_cm") m.width_cm = in.Int(v);
    else if (k == "height_cm") m.height_cm = in.Int(v);
    else if (k == "grid_cm") m.grid_cm = in.Int(v);
    else if (k == "sort_order") m.sort_order = in.Int(v);
    else if (k == "background") m.background = in.Bg(v);
    else if (k == "georef") m.georef = in.Geo(v);
    else if (k == "concession_outline") m.concession_outline = in.Pts(v);
    else if (k == "water_polygons") m.water_polygons = in.Polys(v);
    else if (k == "land_polygons") m.land_polygons = in.Polys(v);
    else if (k == "structures")
      e.structures = in.List<Structure>(v, [&](const Json& x) { return StructureIn(in, x); });
    else if (k == "berths")
      e.berths = in.List<Berth>(v, [&](const Json& x) { return BerthIn(in, x); });
    else if (k == "dynamic_areas")
      e.dynamic_areas = in.List<DynamicArea>(v, [&](const Json& x) { return AreaIn(in, x); });
    else if (k == "land_resources")
      e.land_resources = in.List<LandResource>(v, [&](const Json& x) { return LandIn(in, x); });
    else if (k == "pedestals")
      e.pedestals = in.List<Pedestal>(v, [&](const Json& x) { return PedestalIn(in, x); });
    else if (k == "decorations")
      e.decorations = in.List<Decoration>(v, [&](const Json& x) { return DecorationIn(in, x); });
    else return false;
    return true;
  });
  return r;
}

namespace column {

// Assigns each language as it is read: if "it" is fine and a later "en" is a number, the Italian
// text is kept. The callback returns true for unknown keys too, which are skipped.
I18nText Text(std::string_view json) {
  I18nText t;
  Lenient(json, [&](const In& in, const Json& j) {
    in.Object(j, "text", [&](const std::string& k, const Json& v) {
      if (k == "it") t.it = in.Str(v);
      else if (k == "en") t.en = in.Str(v);
      return true;
    });
  });
  return t;
}

// Appends to the outer vector one point at a time instead of using In::Pts, so an error in the
// third point still leaves the first two. The failing point itself is not added. A column that
// holds something other than an array gives an empty list.
std::vector<Point> Points(std::string_view json) {
  std::vector<Point> out;
  Lenient(json, [&](const In& in, const Json& j) {
    if (!j.is_array()) return;
    for (const Json& e : j) out.push_back(in.Pt(e));
  });
  return out;
}

std::vector<std::vector<Point>> Polygons(std::string_view json) {
  std::vector<std::vector<Point>> out;
  Lenient(json, [&](const In& in, const Json& j) {
    if (!j.is_array()) return;
    for (const Json& e : j) {
      // The polygon is added before its points are read, so an error in the middle leaves it with
      // the points read so far. An element that is not an array leaves an empty polygon and ends
      // the read, and later polygons are not looked at.
      out.emplace_back();
      if (!e.is_array()) return;
      for (const Json& p : e) out.back().push_back(in.Pt(p));
    }
  });
  return out;
}

// Empty text, text that does not parse and a JSON null all give no value. Any other JSON gives a
// Georef, possibly without points, because the optional is filled before the contents are checked.
std::optional<Georef> GeorefOf(std::string_view json) {
  std::optional<Georef> out;
  Lenient(json, [&](const In& in, const Json& j) {
    if (j.is_null()) return;
    out.emplace();
    // The order of the tests matters: operator[] on a const json must not be used with a missing
    // key, so contains has to come first.
    if (!j.is_object() || !j.contains("points") || !j["points"].is_array()) return;
    for (const Json& e : j["points"]) {
      // The control point joins the list before its members are read, so one that fails halfway
      // stays as the last entry with the members read up to then.
      out->points.emplace_back();
      ControlPoint& c = out->points.back();
      in.Object(e, "control point", [&](const std::string& k, const Json& v) {
        if (k == "x") c.x = in.Int(v);
        else if (k == "y") c.y = in.Int(v);
        else if (k == "lat_e7") c.lat_e7 = in.Int(v);
        else if (k == "lon_e7") c.lon_e7 = in.Int(v);
        return true;
      });
    }
  });
  return out;
}

// Follows the same rule as GeorefOf for null and unreadable text. Members are written through a
// reference into the optional, so a wrong kind in one member keeps those before it, and a value
// that is no object leaves a Background as initialised.
std::optional<Background> BackgroundOf(std::string_view json) {
  std::optional<Background> out;
  Lenient(json, [&](const In& in, const Json& j) {
    if (j.is_null()) return;
    out.emplace();
    Background& b = *out;
    in.Object(j, "background", [&](const std::string& k, const Json& v) {
      if (k == "file_id") b.file_id = in.Str(v);
      else if (k == "content_type") b.content_type = in.Str(v);
      else if (k == "width_px") b.width_px = in.Int(v);
      else if (k == "height_px") b.height_px = in.Int(v);
      else if (k == "origin") b.origin = in.Pt(v);
      else if (k == "scale_mcm_per_px") b.scale_mcm_per_px = in.Int(v);
      else if (k == "rotation_dd") b.rotation_dd = in.Int(v);
      else if (k == "opacity_pct") b.opacity_pct = in.Int(v);
      else if (k == "visible") b.visible = in.Bool(v);
      return true;
    });
  });
  return out;
}

// Stops at the first element that is not an integer in range: [4, 7, "x", 9] gives 4 and 7.
std::vector<int64_t> Ints(std::string_view json) {
  std::vector<int64_t> out;
  Lenient(json, [&](const In& in, const Json& j) {
    if (!j.is_array()) return;
    for (const Json& e : j) out.push_back(in.Int(e));
  });
  return out;
}

// As in GeorefOf, each span is added first and filled afterwards, so a span that fails partway
// remains at the end of the result.
std::vector<DepthSpan> Depths(std::string_view json) {
  std::vector<DepthSpan> out;
  Lenient(json, [&](const In& in, const Json& j) {
    if (!j.is_array()) return;
    for (const Json& e : j) {
      out.emplace_back();
      DepthSpan& d = out.back();
      in.Object(e, "depth span", [&](const std::string& k, const Json& v) {
        if (k == "from_cm") d.from_cm = in.Int(v);
        else if (k == "to_cm") d.to_cm = in.Int(v);
        else if (k == "depth_cm") d.depth_cm = in.Int(v);
        return true;
      });
    }
  });
  return out;
}

// Reads all or nothing, unlike Points: In::Sockets returns a complete list or throws, and the
// assignment is then skipped, so one bad socket gives an empty result. Meters works the same way.
std::vector<Socket> Sockets(std::string_view json) {
  std::vector<Socket> out;
  Lenient(json, [&](const In& in, const Json& j) { out = in.Sockets(j); });
  return out;
}

std::vector<Meter> Meters(std::string_view json) {
  std::vector<Meter> out;
  Lenient(json, [&](const In& in, const Json& j) { out = in.Meters(j); });
  return out;
}

// Fills the geometry fields of a structure the caller already has and leaves the others alone. The
// result of the member reader is dropped on purpose: unknown keys are skipped here whatever the
// mode.
void StructureGeometry(std::string_view json, Structure& s) {
  Lenient(json, [&](const In& in, const Json& j) {
    in.Object(j, "geometry", [&](const std::string& k, const Json& v) {
      in.StructureGeometryMember(k, v, s);
      return true;
    });
  });
}

// Fills a different set of fields from StructureGeometry, so the two can be called on the same
// structure in either order.
void StructureAttributes(std::string_view json, Structure& s) {
  Lenient(json, [&](const In& in, const Json& j) {
    in.Object(j, "attributes", [&](const std::string& k, const Json& v) {
      in.StructureAttributeMember(k, v, s);
      return true;
    });
  });
}

void DecorationGeometry(std::string_view json, Decoration& d) {
  std::optional<int64_t> x;
  std::optional<int64_t> y;
  Lenient(json, [&](const In& in, const Json& j) {
    in.Object(j, "geometry", [&](const std::string& k, const Json& v) {
      in.DecorationGeometryMember(k, v, d, x, y);
      return true;
    });
  });
  // This stands after the lenient read, so the position is set even if a later member was
  // unreadable. With just one coordinate, say x_cm of 100 and no y_cm, the decoration keeps the
  // position it had.
  if (x && y) d.position = Point{*x, *y};
}

std::string TextJSON(const I18nText& t) { return Sorted(TextOut(t)); }
std::string PointsJSON(const std::vector<Point>& points) { return Sorted(PointsOut(points)); }
// Each polygon becomes an inner array of {x, y} objects, the shape that Polygons reads.
std::string PolygonsJSON(const std::vector<std::vector<Point>>& polygons) {
  return Sorted(ListOut(polygons, PointsOut));
}
std::string GeorefJSON(const Georef& g) { return Sorted(GeorefOut(g)); }
std::string BackgroundJSON(const Background& b) { return Sorted(BackgroundOut(b)); }
std::string IntsJSON(const std::vector<int64_t>& v) { return Sorted(IntsOut(v)); }
std::string DepthsJSON(const std::vector<DepthSpan>& v) { return Sorted(DepthsOut(v)); }
std::string SocketsJSON(const std::vector<Socket>& v) { return Sorted(SocketsOut(v)); }
std::string MetersJSON(const std::vector<Meter>& v) { return Sorted(MetersOut(v)); }

// Writes only what differs from empty or false, so a structure without geometry gives an empty
// object, and StructureGeometry then changes nothing when it reads that back. width_cm is not part
// of this column text.
std::string StructureGeometryJSON(const Structure& s) {
  Json j = Json::object();
  if (!s.points.empty()) j["points"] = PointsOut(s.points);
  if (s.closed) j["closed"] = true;
  if (s.rect) j["rect"] = RectOut(*s.rect);
  return Sorted(j);
}

// elevation_cm is written whenever it is set, 0 included, while a bollard_spacing_cm of 0 is left
// out.
std::string StructureAttributesJSON(const Structure& s) {
  Json j = Json::object();
  if (!s.sides.empty()) j["sides"] = StringsOut(s.sides);
  if (s.floating) j["floating"] = true;
  if (!s.depth_profile.empty()) j["depth_profile"] = DepthsOut(s.depth_profile);
  if (s.elevation_cm) j["elevation_cm"] = *s.elevation_cm;
  if (s.bollard_spacing_cm != 0) j["bollard_spacing_cm"] = s.bollard_spacing_cm;
  return Sorted(j);
}

// Flattens the position into x_cm and y_cm, written together or not at all, which matches the test
// for both in DecorationGeometry.
std::string DecorationGeometryJSON(const Decoration& d) {
  Json j = Json::object();
  if (d.position) {
    j["x_cm"] = d.position->x;
    j["y_cm"] = d.position->y;
  }
  if (d.rotation_dd) j["rotation_dd"] = *d.rotation_dd;
  if (d.size_cm != 0) j["size_cm"] = d.size_cm;
  if (!d.points.empty()) j["points"] = PointsOut(d.points);
  return Sorted(j);
}

}  // namespace column
}  // namespace vorlo::harbor

// ---- the map export, generated elements and generator specs ----

namespace vorlo::harbor {
namespace {

// An RFC 3339 time; the zero time when the text is not one (the import never reads it).
Time ParseInstant(std::string_view s) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  // Twenty characters are the 19 of date and time plus at least one for the zone, as in
  // "2024-05-01T10:00:00Z". The copy into a std::string supplies the terminating null that sscanf
  // needs and a string_view lacks.
  if (s.size() < 20 || std::sscanf(std::string(s.substr(0, 19)).c_str(), "%4d-%2d-%2dT%2d:%2d:%2d",
                                   &y, &mo, &d, &h, &mi, &sec) != 6) {
    return Time{};
  }
  size_t i = 19;
  int64_t micros = 0;
  if (i < s.size() && s[i] == '.') {
    // Brings a fraction of any length to microseconds. ".25" reads as 25 and is padded by the loop
    // below to 250000; ".1234567" keeps 123456, with further digits skipped but not rounded, so
    // that i still ends up on the zone.
    int digits = 0;
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      if (digits < 6) micros = micros * 10 + (s[i] - '0');
      ++digits;
    }
    for (; digits < 6; ++digits) micros *= 10;
  }
  // Stays 0 for "Z", and for anything else that does not begin with a sign and parse as hours and
  // minutes, so such text is taken as UTC.
  int64_t offset_min = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int oh = 0, om = 0;
    // Scanning starts after the sign, which is applied to the whole sum below. Reading "-00:30" as
    // signed hours would lose the minus, since -0 is 0.
    if (std::sscanf(std::string(s.substr(i + 1)).c_str(), "%2d:%2d", &oh, &om) == 2) {
      offset_min = (s[i] == '-' ? -1 : 1) * (oh * 60 + om);
    }
  }
  auto day = std::chrono::sys_days(std::chrono::year{y} / std::chrono::month(static_cast<unsigned>(mo)) /
                                   std::chrono::day(static_cast<unsigned>(d)));
  // The offset is subtracted to reach UTC: 10:00 with +02:00 gives 0 - 120 minutes, hence 08:00,
  // and with -05:30 it gives +330 minutes, hence 15:30. Casting the day to microseconds first
  // keeps the fraction in the sum.
  auto t = std::chrono::time_point_cast<std::chrono::microseconds>(day) + std::chrono::hours(h) +
           std::chrono::minutes(mi - offset_min) + std::chrono::seconds(sec) +
           std::chrono::microseconds(micros);
  return Time(t);
}

Json CountsOut(const Counts& c) {
  return Json{{"structures", c.structures},         {"berths", c.berths},
              {"dynamic_areas", c.dynamic_areas},   {"land_resources", c.land_resources},
              {"pedestals", c.pedestals},           {"decorations", c.decorations}};
}

}  // namespace

// The "map" object has the shape of a save request, so ParseExport can hand it to the same reader.
// Group members are named by resource_type and code, and no ids are written for them.
std::string ExportJSON(const Export& e) {
  Json j = Json::object();
  j["format"] = e.format;
  j["exported_at"] = DocInstant(e.exported_at);
  Json m = Json::object();
  MetaOut(m, e.map.meta);
  ElementsOut(m, e.map.elements);
  j["map"] = std::move(m);
  Json groups = Json::array();
  for (const ExportGroup& g : e.groups) {
    Json members = Json::array();
    for (const ExportMember& x : g.members) {
      members.push_back(Json{{"resource_type", x.resource_type}, {"code", x.code}});
    }
    groups.push_back(Json{{"code", g.code},
                          {"name", TextOut(g.name)},
                          {"kind", g.kind},
                          {"members", std::move(members)}});
  }
  j["groups"] = std::move(groups);
  return json::Encode(j);
}

// Strict at each level, with one exception: an exported_at string that is not a time gives the
// zero time instead of an error, though a value that is not a string is still refused. format is
// stored as read and not compared with anything here.
Export ParseExport(std::string_view text) {
  Json j = json::Parse(text);
  In in;
  Export e;
  in.Object(j, "map export", [&](const std::string& k, const Json& v) {
    // The "map" value is encoded back to text and parsed a second time, which costs an extra pass
    // but applies exactly the rules of a save request, including its refusal of unknown members.
    if (k == "format") e.format = in.Str(v);
    else if (k == "exported_at") e.exported_at = ParseInstant(in.Str(v));
    else if (k == "map") e.map = ParseSaveRequest(json::Encode(v));
    else if (k == "groups")
      e.groups = in.List<ExportGroup>(v, [&](const Json& gj) {
        // The group and its members are built as locals inside List callbacks. An unknown member
        // at either level throws out of the whole parse, so no partly read group can reach the
        // result.
        ExportGroup g;
        in.Object(gj, "export group", [&](const std::string& gk, const Json& gv) {
          if (gk == "code") g.code = in.Str(gv);
          else if (gk == "name") g.name = in.Text(gv);
          else if (gk == "kind") g.kind = in.Str(gv);
          else if (gk == "members")
            g.members = in.List<ExportMember>(gv, [&](const Json& mj) {
              ExportMember m;
              in.Object(mj, "export member", [&](const std::string& mk, const Json& mv) {
                if (mk == "resource_type") m.resource_type = in.Str(mv);
                else if (mk == "code") m.code = in.Str(mv);
                else return false;
                return true;
              });
              return m;
            });
          else return false;
          return true;
        });
        return g;
      });
    else return false;
    return true;
  });
  return e;
}

// Only the element lists, without map-level members; the text is accepted by ParseSaveRequest,
// which then leaves the meta fields as initialised.
std::string ElementsJSON(const Elements& e) {
  Json j = Json::object();
  ElementsOut(j, e);
  return json::Encode(j);
}

std::string CountsJSON(const Counts& c) { return json::Encode(CountsOut(c)); }

// One flat struct takes the members of every generator type, and the reader does not relate them
// to "type": a member that the chosen type has no use for is still accepted as long as its name is
// known. Deciding which members are needed is left to the code that uses the spec.
GeneratorSpec ParseGeneratorSpec(std::string_view text) {
  Json j = json::Parse(text);
  In in;
  GeneratorSpec g;
  auto pts = [&](const Json& v) { return in.Pts(v); };
  in.Object(j, "generator", [&](const std::string& k, const Json& v) {
    if (k == "type") g.type = in.Str(v);
    else if (k == "key_prefix") g.key_prefix = in.Str(v);
    else if (k == "group_id") g.group_id = in.Str(v);
    else if (k == "origin") g.origin = in.Pt(v);
    else if (k == "rotation_dd") g.rotation_dd = in.Int(v);
    else if (k == "length_cm") g.length_cm = in.Int(v);
    else if (k == "width_cm") g.width_cm = in.Int(v);
    else if (k == "floating") g.floating = in.Bool(v);
    else if (k == "code") g.code = in.Str(v);
    else if (k == "root_id") g.root_id = in.Str(v);
    else if (k == "sides") g.sides = in.Strs(v);
    else if (k == "berths_per_side") g.berths_per_side = in.Int(v);
    else if (k == "start_offset_cm") g.start_offset_cm = in.Int(v);
    else if (k == "berth_width_cm") g.berth_width_cm = in.Int(v);
    else if (k == "berth_length_cm") g.berth_length_cm = in.Int(v);
    else if (k == "berth_width_end_cm") g.berth_width_end_cm = in.Int(v);
    else if (k == "berth_length_end_cm") g.berth_length_end_cm = in.Int(v);
    else if (k == "finger_every") g.finger_every = in.Int(v);
    else if (k == "finger_width_cm") g.finger_width_cm = in.Int(v);
    else if (k == "finger_length_cm") g.finger_length_cm = in.Int(v);
    else if (k == "head_berths") g.head_berths = in.Int(v);
    else if (k == "mooring_type") g.mooring_type = in.Str(v);
    else if (k == "numbering") {
      // Filled as a local and then moved in as a whole. An empty object still assigns a Numbering
      // as initialised, whereas a null or absent member leaves g.numbering untouched.
      Numbering n;
      in.Object(v, "numbering", [&](const std::string& nk, const Json& nv) {
        if (nk == "scheme") n.scheme = in.Str(nv);
        else if (nk == "prefix") n.prefix = in.Str(nv);
        else if (nk == "start") n.start = in.Int(nv);
        else if (nk == "pad") n.pad = in.Int(nv);
        else return false;
        return true;
      });
      g.numbering = std::move(n);
    } else if (k == "depth_cm") g.depth_cm = in.Int(v);
    else if (k == "quay_id") g.quay_id = in.Str(v);
    else if (k == "from_cm") g.from_cm = in.Int(v);
    else if (k == "to_cm") g.to_cm = in.Int(v);
    else if (k == "side") g.side = in.Str(v);
    else if (k == "count") g.count = in.Int(v);
    else if (k == "structure_id") g.structure_id = in.Str(v);
    else if (k == "mode") g.mode = in.Str(v);
    else if (k == "cell_cm") g.cell_cm = in.Int(v);
    else if (k == "margin_cm") g.margin_cm = in.Int(v);
    else if (k == "max_loa_cm") g.max_loa_cm = in.Int(v);
    else if (k == "max_beam_cm") g.max_beam_cm = in.Int(v);
    else if (k == "max_height_cm") g.max_height_cm = in.Int(v);
    else if (k == "outline") g.outline = pts(v);
    else if (k == "swing_radius_cm") g.swing_radius_cm = in.Int(v);
    else if (k == "layout") g.layout = in.Str(v);
    else if (k == "spacing_cm") g.spacing_cm = in.Int(v);
    else if (k == "rows") g.rows = in.Int(v);
    else if (k == "cols") g.cols = in.Int(v);
    else if (k == "item_width_cm") g.item_width_cm = in.Int(v);
    else if (k == "item_length_cm") g.item_length_cm = in.Int(v);
    else if (k == "aisle_cm") g.aisle_cm = in.Int(v);
    else if (k == "aisle_every") g.aisle_every = in.Int(v);
    else if (k == "kind") g.kind = in.Str(v);
    else if (k == "grid_rotation_dd") g.grid_rotation_dd = in.Int(v);
    else if (k == "exits") g.exits = pts(v);
    else if (k == "lanes")
      g.lanes = in.List<LaneSpec>(v, [&](const Json& lj) {
        // A lane is given by two points and a width. A missing end is not refused here; it stays
        // as LaneSpec initialises it.
        LaneSpec l;
        in.Object(lj, "lane", [&](const std::string& lk, const Json& lv) {
          if (lk == "from") l.from = in.Pt(lv);
          else if (lk == "to") l.to = in.Pt(lv);
          else if (lk == "width_cm") l.width_cm = in.Int(lv);
          else return false;
          return true;
        });
        return l;
      });
    else return false;
    return true;
  });
  return g;
}

}  // namespace vorlo::harbor
