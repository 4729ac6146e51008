/*
 * Translates the six element families between records and table rows. For each family the column
 * list, Scan and Values describe one row in one order: Scan reads result columns by number, and
 * Values returns a value for each column at the same position. The save code builds its INSERT,
 * its UPDATE and its row comparison from the list and Values, so a column that is added, removed
 * or moved must change in all three places together. The two directions are not exact mirrors:
 * some zeros go out as NULL, and a berth's search text is computed and not read back.
 */
#include "store/map_rows.h"

#include "store/search.h"

namespace vorlo::store::internal {
namespace {

// An optional number column whose zero is NULL.
Value ZeroNull(int64_t v) { return v == 0 ? Value() : Value(v); }

// Numbered 0 to 11 in Scan. The names carry meaning too: saving picks out id, marina_id, map_id,
// created_at and updated_at by name, and chooses JSON comparison by name.
constexpr std::string_view kStructureColumns[] = {
    "id",        "marina_id", "map_id",     "kind",       "code",      "name",
    "geometry",  "width_cm",  "parent_id",  "attributes", "created_at", "updated_at"};

constexpr std::string_view kPedestalColumns[] = {"id",   "marina_id", "map_id",  "code",
                                                 "x_cm", "y_cm",      "sockets", "meters",
                                                 "created_at", "updated_at"};

// Numbered 0 to 32. search_text, at 30, is the one column with no field of its own in the record.
constexpr std::string_view kBerthColumns[] = {
    "id",           "marina_id",       "map_id",           "structure_id",
    "code",         "side",            "position",         "anchor_x_cm",
    "anchor_y_cm",  "rotation_dd",     "width_cm",         "length_cm",
    "max_loa_cm",   "max_beam_cm",     "depth_cm",         "max_air_draft_cm",
    "max_displacement_kg", "mooring_type", "swing_radius_cm", "overhang_allowed",
    "pedestal_id",  "pedestal_socket", "power_a",          "power_phase",
    "water",        "wifi",            "price_class",      "attributes",
    "online_sellable", "active",       "search_text",      "created_at",
    "updated_at"};

// Numbered 0 to 27. The JSON columns outline, supports, depth_profile, blocked_cells and exits
// must also be named in IsJSONColumn, or they compare as plain text.
constexpr std::string_view kAreaColumns[] = {
    "id",            "marina_id",     "map_id",        "kind",          "code",
    "structure_id",  "side",          "from_cm",       "to_cm",         "outline",
    "mooring_mode",  "cell_cm",       "margin_cm",     "max_loa_cm",    "max_beam_cm",
    "max_height_cm", "max_weight_kg", "supports",      "depth_profile", "blocked_cells",
    "exits",         "grid_rotation_dd", "cell_count", "price_class",   "active",
    "online_sellable", "created_at",  "updated_at"};

constexpr std::string_view kLandColumns[] = {
    "id",       "marina_id", "map_id",      "kind",       "code",   "x_cm",       "y_cm",
    "rotation_dd", "width_cm", "length_cm", "price_class", "attributes", "active",
    "created_at", "updated_at"};

constexpr std::string_view kDecorationColumns[] = {
    "id",       "marina_id", "map_id", "kind",     "asset",      "variant",
    "geometry", "label",     "depth_cm", "created_at", "updated_at"};

}  // namespace

// Pasted into the text of the INSERT and of the parking UPDATE, not bound as a parameter, so it
// must stay a plain table name.
const std::string_view ElementFamily<HarborStructure>::kTable = "harbor_structures";
// The key under which a save reports its counts; it is not the table name, and callers reading the
// counts depend on it.
const std::string_view ElementFamily<HarborStructure>::kKey = "structure";
const Columns ElementFamily<HarborStructure>::kColumns = kStructureColumns;

// Expects a row selected with exactly the columns of kColumns, in that order; any other select
// list would put values into the wrong fields.
HarborStructure ElementFamily<HarborStructure>::Scan(const Row& r) {
  HarborStructure s;
  s.id = r.Text(0);
  s.marina_id = r.Text(1);
  s.map_id = r.Text(2);
  s.kind = r.Text(3);
  s.code = r.Text(4);
  s.name = r.Text(5);
  s.geometry = r.JsonAt(6);
  s.width_cm = r.Int(7);
  s.parent_id = r.Text(8);
  s.attributes = r.JsonAt(9);
  s.created_at = r.TimeAt(10);
  s.updated_at = r.TimeAt(11);
  return s;
}

// A width of 0 goes out as NULL, so zero and "no width" are one state in the table. Both sides of
// a row comparison pass through here, so they are normalised alike before they are compared.
std::vector<Value> ElementFamily<HarborStructure>::Values(const HarborStructure& s) {
  return {s.id,         s.marina_id,  s.map_id,   s.kind,
          s.code,       s.name,       s.geometry, ZeroNull(s.width_cm),
          Value::OrNull(s.parent_id), s.attributes, s.created_at, s.updated_at};
}

const std::string_view ElementFamily<Pedestal>::kTable = "pedestals";
const std::string_view ElementFamily<Pedestal>::kKey = "pedestal";
const Columns ElementFamily<Pedestal>::kColumns = kPedestalColumns;

// There is no kind column, so code is at 3 here and not at 4 as for a structure; numbers cannot be
// copied from one family to another.
Pedestal ElementFamily<Pedestal>::Scan(const Row& r) {
  Pedestal p;
  p.id = r.Text(0);
  p.marina_id = r.Text(1);
  p.map_id = r.Text(2);
  p.code = r.Text(3);
  p.x_cm = r.Int(4);
  p.y_cm = r.Int(5);
  p.sockets = r.JsonAt(6);
  p.meters = r.JsonAt(7);
  p.created_at = r.TimeAt(8);
  p.updated_at = r.TimeAt(9);
  return p;
}

// The coordinates are written without ZeroNull, because 0 is a real position on the map and must
// not turn into NULL.
std::vector<Value> ElementFamily<Pedestal>::Values(const Pedestal& p) {
  return {p.id,   p.marina_id, p.map_id,  p.code,       p.x_cm,
          p.y_cm, p.sockets,   p.meters,  p.created_at, p.updated_at};
}

const std::string_view ElementFamily<Berth>::kTable = "berths";
const std::string_view ElementFamily<Berth>::kKey = "berth";
const Columns ElementFamily<Berth>::kColumns = kBerthColumns;

Berth ElementFamily<Berth>::Scan(const Row& r) {
  Berth b;
  b.id = r.Text(0);
  b.marina_id = r.Text(1);
  b.map_id = r.Text(2);
  b.structure_id = r.Text(3);
  b.code = r.Text(4);
  b.side = r.Text(5);
  b.position = r.Int(6);
  b.anchor_x_cm = r.Int(7);
  b.anchor_y_cm = r.Int(8);
  b.rotation_dd = r.Int(9);
  b.width_cm = r.Int(10);
  b.length_cm = r.Int(11);
  b.max_loa_cm = r.Int(12);
  b.max_beam_cm = r.Int(13);
  b.depth_cm = r.Int(14);
  b.max_air_draft_cm = r.Int(15);
  b.max_displacement_kg = r.Int(16);
  b.mooring_type = r.Text(17);
  b.swing_radius_cm = r.Int(18);
  b.overhang_allowed = r.Bool(19);
  b.pedestal_id = r.Text(20);
  b.pedestal_socket = r.Text(21);
  b.power_a = r.Int(22);
  b.power_phase = r.Text(23);
  b.water = r.Bool(24);
  b.wifi = r.Bool(25);
  b.price_class = r.Text(26);
  b.attributes = r.StringsAt(27);
  b.online_sellable = r.Bool(28);
  b.active = r.Bool(29);
  // 30 is the search text, derived from the code.
  b.created_at = r.TimeAt(31);
  b.updated_at = r.TimeAt(32);
  return b;
}

// Depth, air draft, displacement, swing radius and power_a go out as NULL when 0, while width,
// length, max_loa_cm and max_beam_cm keep their zero. The search text is worked out from the code
// on each call, so an UPDATE that changes the code also renews it. Both sides of a comparison
// compute it afresh, so a change in FoldText alone would not mark stored rows as changed; they
// would need a rewrite of their own.
std::vector<Value> ElementFamily<Berth>::Values(const Berth& b) {
  return {b.id,
          b.marina_id,
          b.map_id,
          Value::OrNull(b.structure_id),
          b.code,
          b.side,
          b.position,
          b.anchor_x_cm,
          b.anchor_y_cm,
          b.rotation_dd,
          b.width_cm,
          b.length_cm,
          b.max_loa_cm,
          b.max_beam_cm,
          ZeroNull(b.depth_cm),
          ZeroNull(b.max_air_draft_cm),
          ZeroNull(b.max_displacement_kg),
          b.mooring_type,
          ZeroNull(b.swing_radius_cm),
          b.overhang_allowed,
          Value::OrNull(b.pedestal_id),
          Value::OrNull(b.pedestal_socket),
          ZeroNull(b.power_a),
          Value::OrNull(b.power_phase),
          b.water,
          b.wifi,
          Value::OrNull(b.price_class),
          b.attributes,
          b.online_sellable,
          b.active,
          FoldText(b.code),  // what a berth search matches
          b.created_at,
          b.updated_at};
}

const std::string_view ElementFamily<DynamicArea>::kTable = "dynamic_areas";
const std::string_view ElementFamily<DynamicArea>::kKey = "dynamic_area";
const Columns ElementFamily<DynamicArea>::kColumns = kAreaColumns;

DynamicArea ElementFamily<DynamicArea>::Scan(const Row& r) {
  DynamicArea a;
  a.id = r.Text(0);
  a.marina_id = r.Text(1);
  a.map_id = r.Text(2);
  a.kind = r.Text(3);
  a.code = r.Text(4);
  a.structure_id = r.Text(5);
  a.side = r.Text(6);
  // from_cm and to_cm are read as optional numbers and written without ZeroNull, so 0 is a value
  // of its own here, unlike the limits at 13 to 16.
  a.from_cm = r.OptInt(7);
  a.to_cm = r.OptInt(8);
  a.outline = r.JsonAt(9);
  a.mooring_mode = r.Text(10);
  a.cell_cm = r.Int(11);
  a.margin_cm = r.Int(12);
  a.max_loa_cm = r.Int(13);
  a.max_beam_cm = r.Int(14);
  a.max_height_cm = r.Int(15);
  a.max_weight_kg = r.Int(16);
  // Read as a list of strings while its neighbours stay JSON documents, yet the column is compared
  // as JSON on saving like them.
  a.supports = r.StringsAt(17);
  a.depth_profile = r.JsonAt(18);
  a.blocked_cells = r.JsonAt(19);
  a.exits = r.JsonAt(20);
  a.grid_rotation_dd = r.Int(21);
  a.cell_count = r.Int(22);
  a.price_class = r.Text(23);
  a.active = r.Bool(24);
  a.online_sellable = r.Bool(25);
  a.created_at = r.TimeAt(26);
  a.updated_at = r.TimeAt(27);
  return a;
}

// The rule for zero belongs to the family, not to the column name: max_loa_cm and max_beam_cm turn
// 0 into NULL here but not for a berth. cell_cm, margin_cm and cell_count keep their zero.
// cell_count is written as given and not derived from the outline or the blocked cells, so it must
// be right in the record before the save.
std::vector<Value> ElementFamily<DynamicArea>::Values(const DynamicArea& a) {
  return {a.id,
          a.marina_id,
          a.map_id,
          a.kind,
          a.code,
          Value::OrNull(a.structure_id),
          Value::OrNull(a.side),
          a.from_cm,
          a.to_cm,
          a.outline,
          Value::OrNull(a.mooring_mode),
          a.cell_cm,
          a.margin_cm,
          ZeroNull(a.max_loa_cm),
          ZeroNull(a.max_beam_cm),
          ZeroNull(a.max_height_cm),
          ZeroNull(a.max_weight_kg),
          a.supports,
          a.depth_profile,
          a.blocked_cells,
          a.exits,
          a.grid_rotation_dd,
          a.cell_count,
          Value::OrNull(a.price_class),
          a.active,
          a.online_sellable,
          a.created_at,
          a.updated_at};
}

const std::string_view ElementFamily<LandResource>::kTable = "land_resources";
const std::string_view ElementFamily<LandResource>::kKey = "land_resource";
const Columns ElementFamily<LandResource>::kColumns = kLandColumns;

LandResource ElementFamily<LandResource>::Scan(const Row& r) {
  LandResource l;
  l.id = r.Text(0);
  l.marina_id = r.Text(1);
  l.map_id = r.Text(2);
  l.kind = r.Text(3);
  l.code = r.Text(4);
  l.x_cm = r.Int(5);
  l.y_cm = r.Int(6);
  l.rotation_dd = r.Int(7);
  l.width_cm = r.Int(8);
  l.length_cm = r.Int(9);
  l.price_class = r.Text(10);
  // A list of strings, as for a berth; the structure column of the same name is read as a JSON
  // document.
  l.attributes = r.StringsAt(11);
  l.active = r.Bool(12);
  l.created_at = r.TimeAt(13);
  l.updated_at = r.TimeAt(14);
  return l;
}

// Position, rotation and size all keep a zero; price_class is the one column that goes through
// OrNull.
std::vector<Value> ElementFamily<LandResource>::Values(const LandResource& l) {
  return {l.id,          l.marina_id, l.map_id,    l.kind,
          l.code,        l.x_cm,      l.y_cm,      l.rotation_dd,
          l.width_cm,    l.length_cm, Value::OrNull(l.price_class),
          l.attributes,  l.active,    l.created_at, l.updated_at};
}

const std::string_view ElementFamily<MapDecoration>::kTable = "map_decorations";
const std::string_view ElementFamily<MapDecoration>::kKey = "decoration";
const Columns ElementFamily<MapDecoration>::kColumns = kDecorationColumns;

MapDecoration ElementFamily<MapDecoration>::Scan(const Row& r) {
  MapDecoration d;
  d.id = r.Text(0);
  d.marina_id = r.Text(1);
  d.map_id = r.Text(2);
  d.kind = r.Text(3);
  d.asset = r.Text(4);
  d.variant = r.Text(5);
  d.geometry = r.JsonAt(6);
  d.label = r.JsonAt(7);
  // Optional, where a berth's depth_cm is a plain number whose 0 stands for NULL.
  d.depth_cm = r.OptInt(8);
  d.created_at = r.TimeAt(9);
  d.updated_at = r.TimeAt(10);
  return d;
}

// depth_cm goes out as held, with no ZeroNull, so a depth of 0 is not folded into "no depth". With
// no code in the list, a change to a decoration is a plain UPDATE with no parking step.
std::vector<Value> ElementFamily<MapDecoration>::Values(const MapDecoration& d) {
  return {d.id,         d.marina_id, d.map_id,   d.kind,       Value::OrNull(d.asset),
          Value::OrNull(d.variant),  d.geometry, d.label,      d.depth_cm,
          d.created_at, d.updated_at};
}

}  // namespace vorlo::store::internal
