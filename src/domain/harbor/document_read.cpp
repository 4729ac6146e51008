// Building a map's document back from its rows.
#include <algorithm>

#include "domain/harbor/maps.h"

namespace vorlo::harbor {
namespace {

// A JSON column that holds a value: neither empty nor the text null.
bool HoldsValue(const store::JSON& j) { return !j.empty() && j.Compact().bytes() != "null"; }

// Plain columns are copied as stored and JSON columns go through the column helpers. The
// background, the georeference and the concession outline stay unset when their column holds no
// value, while the water and land polygons are decoded whatever the column holds.
Meta MetaOf(const store::Map& m) {
  Meta meta;
  meta.kind = m.kind;
  meta.name = column::Text(m.name.bytes());
  meta.icon = m.icon;
  meta.width_cm = m.width_cm;
  meta.height_cm = m.height_cm;
  meta.grid_cm = m.grid_cm;
  meta.sort_order = m.sort_order;
  meta.water_polygons = column::Polygons(m.water_polygons.bytes());
  meta.land_polygons = column::Polygons(m.land_polygons.bytes());
  // The file column decides: a calibration left behind without its file is not shown.
  if (HoldsValue(m.background) && !m.background_file_id.empty()) {
    // BackgroundOf may give no value, hence the second test. The file id is written over whatever
    // the JSON produced, so the calibration and the file column cannot name different files.
    meta.background = column::BackgroundOf(m.background.bytes());
    if (meta.background) meta.background->file_id = m.background_file_id;
  }
  if (HoldsValue(m.georef)) meta.georef = column::GeorefOf(m.georef.bytes());
  // A column that is empty or null leaves the outline unset, and GeoJSONOf tests for exactly that
  // before it reads the points.
  if (HoldsValue(m.concession_outline)) {
    meta.concession_outline = column::Points(m.concession_outline.bytes());
  }
  return meta;
}

// An element that belongs to no group gets an empty list, not an error. The lookup uses find
// because the index is const and must not gain entries for elements without groups.
std::vector<std::string> GroupsOf(const std::map<std::string, std::vector<std::string>>& index,
                                  const std::string& id) {
  auto it = index.find(id);
  return it == index.end() ? std::vector<std::string>{} : it->second;
}

}  // namespace

// Works only on its arguments and reads nothing from the store. Each kind of element keeps the
// order in which its rows arrive, so any ordering has to be settled before the call.
Document DocumentOf(const store::Map& map, const store::MapElements& rows,
                    const std::vector<store::BerthGroupMember>& members) {
  // One index serves berths, areas and land resources alike, keyed by resource id alone. The
  // members (b1, g2), (b1, g1) and (a1, g2) give b1 the list g1, g2 and a1 the list g2.
  std::map<std::string, std::vector<std::string>> groups;
  for (const auto& m : members) groups[m.resource_id].push_back(m.group_id);
  // Sorting makes each list independent of the order in which the membership rows were read.
  // Repeated ids are kept.
  for (auto& [id, list] : groups) std::sort(list.begin(), list.end());

  Document doc;
  doc.id = map.id;
  doc.version = map.version;
  doc.updated_at = map.updated_at;
  doc.meta = MetaOf(map);
  Elements& el = doc.elements;

  for (const auto& r : rows.structures) {
    Structure s;
    s.id = r.id;
    s.kind = r.kind;
    s.code = r.code;
    s.name = r.name;
    s.width_cm = r.width_cm;
    s.parent_id = r.parent_id;
    // Both helpers fill the structure in place instead of returning a value, so they must run
    // before it is moved into the list.
    column::StructureGeometry(r.geometry.bytes(), s);
    column::StructureAttributes(r.attributes.bytes(), s);
    el.structures.push_back(std::move(s));
  }
  for (const auto& r : rows.berths) {
    Berth b;
    b.id = r.id;
    b.code = r.code;
    b.structure_id = r.structure_id;
    b.side = r.side;
    b.position = r.position;
    b.anchor = {r.anchor_x_cm, r.anchor_y_cm};
    b.rotation_dd = r.rotation_dd;
    b.width_cm = r.width_cm;
    b.length_cm = r.length_cm;
    b.max_loa_cm = r.max_loa_cm;
    b.max_beam_cm = r.max_beam_cm;
    b.depth_cm = r.depth_cm;
    b.max_air_draft_cm = r.max_air_draft_cm;
    b.max_displacement_kg = r.max_displacement_kg;
    b.mooring_type = r.mooring_type;
    b.swing_radius_cm = r.swing_radius_cm;
    b.overhang_allowed = r.overhang_allowed;
    b.pedestal_id = r.pedestal_id;
    b.pedestal_socket = r.pedestal_socket;
    b.power_a = r.power_a;
    b.power_phase = r.power_phase;
    b.water = r.water;
    b.wifi = r.wifi;
    b.price_class = r.price_class;
    b.attributes = r.attributes;
    b.online_sellable = r.online_sellable;
    b.active = r.active;
    // Looked up by the row's id, which is still intact here; the same index is used again for
    // areas and land resources below.
    b.group_ids = GroupsOf(groups, r.id);
    el.berths.push_back(std::move(b));
  }
  for (const auto& r : rows.areas) {
    DynamicArea a;
    a.id = r.id;
    a.kind = r.kind;
    a.code = r.code;
    a.structure_id = r.structure_id;
    a.side = r.side;
    a.from_cm = r.from_cm;
    a.to_cm = r.to_cm;
    // The outline, depth profile, blocked cells and exits are JSON columns and need decoding,
    // unlike the plain columns around them.
    a.outline = column::Points(r.outline.bytes());
    a.mooring_mode = r.mooring_mode;
    a.cell_cm = r.cell_cm;
    a.margin_cm = r.margin_cm;
    a.max_loa_cm = r.max_loa_cm;
    a.max_beam_cm = r.max_beam_cm;
    a.max_height_cm = r.max_height_cm;
    a.max_weight_kg = r.max_weight_kg;
    a.supports = r.supports;
    a.depth_profile = column::Depths(r.depth_profile.bytes());
    a.blocked_cells = column::Ints(r.blocked_cells.bytes());
    a.exits = column::Ints(r.exits.bytes());
    a.grid_rotation_dd = r.grid_rotation_dd;
    a.cell_count = r.cell_count;
    a.price_class = r.price_class;
    a.online_sellable = r.online_sellable;
    a.active = r.active;
    a.group_ids = GroupsOf(groups, r.id);
    el.dynamic_areas.push_back(std::move(a));
  }
  for (const auto& r : rows.land_resources) {
    LandResource l;
    l.id = r.id;
    l.kind = r.kind;
    l.code = r.code;
    l.anchor = {r.x_cm, r.y_cm};
    l.rotation_dd = r.rotation_dd;
    l.width_cm = r.width_cm;
    l.length_cm = r.length_cm;
    l.price_class = r.price_class;
    l.attributes = r.attributes;
    l.active = r.active;
    l.group_ids = GroupsOf(groups, r.id);
    el.land_resources.push_back(std::move(l));
  }
  // Pedestals and decorations take no part in groups, so the index is not consulted for them.
  for (const auto& r : rows.pedestals) {
    Pedestal d;
    d.id = r.id;
    d.code = r.code;
    d.position = {r.x_cm, r.y_cm};
    d.sockets = column::Sockets(r.sockets.bytes());
    d.meters = column::Meters(r.meters.bytes());
    el.pedestals.push_back(std::move(d));
  }
  for (const auto& r : rows.decorations) {
    Decoration d;
    d.id = r.id;
    d.kind = r.kind;
    d.asset = r.asset;
    d.variant = r.variant;
    d.depth_cm = r.depth_cm;
    column::DecorationGeometry(r.geometry.bytes(), d);
    // Text returns a label object even when there is nothing to show, so the test below decides
    // whether the decoration has one: a label with an empty `it` and no `en` leaves the field
    // unset.
    I18nText label = column::Text(r.label.bytes());
    if (!label.it.empty() || label.en) d.label = std::move(label);
    el.decorations.push_back(std::move(d));
  }
  return doc;
}

// The version and the meta come from the row passed in, while the elements and members are read
// here. The caller should therefore fetch the row through the same transaction, as ExportMap and
// ExportGeoJSON do, or the version may not match the elements.
Document LoadDocument(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                      const store::Map& map) {
  store::MapElements rows = store::LoadMapElements(ctx, runner, scope, map.id);
  std::vector<store::BerthGroupMember> members =
      store::GroupMembersOfMap(ctx, runner, scope, map.id);
  return DocumentOf(map, rows, members);
}

}  // namespace vorlo::harbor
