// The checks of single elements: structures, pedestals, berths with their warnings, dynamic
// areas, land resources and decorations.
#include <algorithm>
#include <unordered_set>

#include "geo/area.h"
#include "geo/triangulate.h"
#include "geo/structure.h"
#include "geo/validator.h"

namespace vorlo::geo::internal {
namespace {

// The largest distance in centimetres between a berth's anchor and an edge of its structure at
// which the berth still counts as attached.
constexpr Cm kAttachDistance = 50;
constexpr Cm kMinBerthWidth = 150;
constexpr Cm kMinBerthLength = 300;

bool Degenerate(const Rect& r) { return r.width < 2 || r.length < 2; }

bool AllInBounds(const std::vector<Point>& points) {
  return std::all_of(points.begin(), points.end(), InBounds);
}

// Shares its name with the point-in-polygon test of geo, which BerthWarnings calls with its
// namespace spelled out.
bool Contains(const std::vector<Side>& sides, const Side& side) {
  return std::find(sides.begin(), sides.end(), side) != sides.end();
}

}  // namespace

// Returns the name of the first field that breaks a rule, or nothing when the geometry holds. The
// order of the tests decides which field is reported when several are wrong.
std::optional<std::string> Validator::StructureGeometryError(const Structure& s) const {
  // A finger is described by its rectangle alone, and no other kind may carry one.
  if (s.kind == "finger") {
    if (!s.rect || !IsValidRect(*s.rect)) return "rect";
    return std::nullopt;
  }
  if (s.rect) return "rect";
  if (s.closed) {
    if (!IsValidPolygon(s.points)) return "points";
    return std::nullopt;
  }
  if (s.kind == "channel") return "closed";
  if (s.points.size() < 2 || !AllInBounds(s.points)) return "points";
  for (std::size_t i = 1; i < s.points.size(); ++i) {
    // Two equal neighbours would make a segment without a heading, which the head support and the
    // outline need.
    if (s.points[i] == s.points[i - 1]) return "points";
  }
  if (s.width < 0 || s.width > kCoordBound || (s.kind == "pier" && s.width <= 0)) {
    return "width_cm";
  }
  for (const Side& side : s.sides) {
    // The head can be used on a pier but not on other open structures.
    if (side != "left" && side != "right" && !(side == "head" && s.kind == "pier")) {
      return "sides";
    }
  }
  if (s.kind == "quay" && s.sides.size() != 1) return "sides";
  for (const DepthSpan& d : s.depth) {
    // A span may start and end at the same distance, but it may not run backwards or begin before
    // the centreline does.
    if (d.from < 0 || d.to < d.from || d.depth < 1) return "depth_profile";
  }
  return std::nullopt;
}

// Works in two passes, because a parent may stand later in the list than its child; the second
// pass needs the complete table. The table holds pointers into the map, so the map must outlive
// the validator's use of them.
void Validator::CheckStructures() {
  for (const Structure& s : m_.structures) {
    structures_[s.ref] = &s;
    if (auto field = StructureGeometryError(s)) {
      Err("invalid_geometry", "structure", *field, {s.ref});
      // Later checks ask IsBroken before using the geometry. A structure that merely lies outside
      // the map is not marked, since its shape can still be computed.
      broken_.insert(s.ref);
    } else if (!InMap(StructureBox(s))) {
      Err("element_outside_map", "structure", "", {s.ref});
    }
  }
  for (const Structure& s : m_.structures) {
    if (s.parent.empty()) {
      if (s.kind == "finger") Err("dangling_reference", "structure", "parent_id", {s.ref});
      continue;
    }
    // Fingers hang on piers and piers on quays; other kinds may not name a parent. A finger must
    // have one, while a pier may stand alone.
    const char* allowed = s.kind == "finger" ? "pier" : (s.kind == "pier" ? "quay" : nullptr);
    const Structure* parent = FindStructure(s.parent);
    if (parent == nullptr || parent == &s || allowed == nullptr || parent->kind != allowed) {
      Err("dangling_reference", "structure", "parent_id", {s.ref});
    }
  }
}

void Validator::CheckPedestals() {
  for (const Pedestal& p : m_.pedestals) {
    // Registered before its position is checked, so a berth naming a misplaced pedestal does not
    // get a dangling reference as well.
    pedestals_[p.ref] = &p;
    if (!InBounds(p.at)) {
      Err("invalid_geometry", "pedestal", "position", {p.ref});
      continue;
    }
    if (p.at.x < 0 || p.at.y < 0 || p.at.x > m_.width || p.at.y > m_.height) {
      Err("element_outside_map", "pedestal", "", {p.ref});
    }
    std::unordered_set<std::string> seen;
    for (const Socket& s : p.sockets) {
      // Socket codes must be present and distinct within the pedestal. The first bad one ends the
      // loop, giving one issue however many are wrong.
      if (s.code.empty() || !seen.insert(s.code).second) {
        Err("invalid_geometry", "pedestal", "sockets", {p.ref});
        break;
      }
    }
  }
}

// Returns one flag per berth at the same index. A berth with invalid geometry keeps false and
// skips the remaining checks, as its box and corners could not be computed sensibly.
std::vector<bool> Validator::CheckBerths() {
  std::vector<bool> usable(m_.berths.size(), false);
  for (std::size_t i = 0; i < m_.berths.size(); ++i) {
    const Berth& b = m_.berths[i];
    Box box;
    if (IsBuoy(b)) {
      if (b.swing_radius < 1 || b.swing_radius > kCoordBound || !InBounds(b.rect.anchor)) {
        Err("invalid_geometry", "berth", "swing_radius_cm", {b.ref});
        continue;
      }
      box = CircleBox(CircleOf(b));
    } else {
      if (!IsValidRect(b.rect) || Degenerate(b.rect)) {
        Err("invalid_geometry", "berth", "rect", {b.ref});
        continue;
      }
      box = Bounds(b.rect);
    }
    // Set before the map test, so a berth outside the map stays usable for the overlap check.
    usable[i] = true;
    if (!InMap(box)) Err("element_outside_map", "berth", "", {b.ref});
    if (!IsBuoy(b) && !b.overhang_allowed &&
        Int128{b.max_loa} > Int128{b.rect.length} + tolerance_) {
      Err("loa_exceeds_length", "berth", "max_loa_cm", {b.ref},
          {{"max_loa_cm", b.max_loa}, {"length_cm", b.rect.length}, {"tolerance_cm", tolerance_}});
    }
    if (!b.structure.empty()) {
      const Structure* s = FindStructure(b.structure);
      if (s == nullptr || s->kind == "channel") {
        Err("dangling_reference", "berth", "structure_id", {b.ref});
      }
    }
    if (!b.pedestal.empty()) {
      const Pedestal* p = FindPedestal(b.pedestal);
      if (p == nullptr) {
        Err("dangling_reference", "berth", "pedestal_id", {b.ref});
      } else if (!b.pedestal_socket.empty() &&
                 std::none_of(p->sockets.begin(), p->sockets.end(), [&](const Socket& s) {
                   return s.code == b.pedestal_socket;
                 })) {
        Err("pedestal_socket_unknown", "berth", "pedestal_socket", {b.ref});
      }
    } else if (!b.pedestal_socket.empty()) {
      Err("pedestal_socket_unknown", "berth", "pedestal_socket", {b.ref});
    }
    BerthWarnings(b);
  }
  return usable;
}

// Called for berths whose geometry has passed, so the corners and the anchor can be used directly.
void Validator::BerthWarnings(const Berth& b) {
  if (b.price_class.empty()) Warn("price_class_missing", "berth", "", {b.ref});
  if (!IsBuoy(b) && (b.rect.width < kMinBerthWidth || b.rect.length < kMinBerthLength)) {
    Warn("berth_below_min_size", "berth", "rect", {b.ref},
         {{"min_width_cm", kMinBerthWidth},
          {"min_length_cm", kMinBerthLength},
          {"width_cm", b.rect.width},
          {"length_cm", b.rect.length}});
  }
  // A map without water polygons gives no warning here, as there is nothing to compare with.
  if (!m_.water.empty()) {
    std::vector<Point> test;
    if (IsBuoy(b)) {
      test.push_back(b.rect.anchor);
    } else {
      const auto c = Corners(b.rect);
      test.assign(c.begin(), c.end());
    }
    bool in_water = false;
    for (std::size_t i = 0; i < m_.water.size() && !in_water; ++i) {
      if (!water_valid_[i]) continue;
      // One water polygon must hold all four corners. A berth lying across two adjoining polygons
      // is therefore warned about.
      in_water = std::all_of(test.begin(), test.end(),
                             [&](Point p) { return geo::Contains(m_.water[i], p); });
    }
    if (!in_water) Warn("berth_outside_water", "berth", "", {b.ref});
  }
  const Structure* support = b.structure.empty() ? nullptr : FindStructure(b.structure);
  // A broken structure counts as no support, so its berths also get the unattached warning, and
  // the depth warning when they state no depth.
  if (support != nullptr && IsBroken(support->ref)) support = nullptr;
  if (!IsBuoy(b)) {
    bool attached = false;
    if (support != nullptr) {
      for (const Segment& e : EdgesOf(*support)) {
        // The distance is taken to the outline, not the centreline: on a pier 200 wide, an anchor
        // on the centreline far from the ends is 100 from the nearest edge and does not count as
        // attached.
        if (CmpSegDist(b.rect.anchor, e.a, e.b, kAttachDistance) <= 0) {
          attached = true;
          break;
        }
      }
    }
    if (!attached) Warn("berth_unattached", "berth", "", {b.ref});
  }
  if (b.depth == 0 && !DepthCovered(b, support)) Warn("depth_missing", "berth", "", {b.ref});
}

// A finger carries no profile that is read here; the one of its parent is used, with the berth's
// anchor projected on the parent's centreline. Both ends of a span count, so spans 0..500 and
// 600..1000 cover 500 but not 550.
bool Validator::DepthCovered(const Berth& b, const Structure* support) const {
  if (support == nullptr) return false;
  if (support->kind == "finger") {
    support = FindStructure(support->parent);
    if (support == nullptr || IsBroken(support->ref)) return false;
  }
  if (support->depth.empty() || support->closed || support->points.size() < 2) return false;
  const Cm d = ProjectOnPolyline(support->points, b.rect.anchor).along;
  return std::any_of(support->depth.begin(), support->depth.end(),
                     [d](const DepthSpan& s) { return s.from <= d && d <= s.to; });
}

AreaShapes Validator::CheckAreas() {
  AreaShapes out;
  for (std::size_t i = 0; i < m_.areas.size(); ++i) {
    const DynamicArea& a = m_.areas[i];
    if (a.cell < 10 || a.cell > 1000 || a.margin < 0 || a.margin > 1000) {
      Err("invalid_geometry", "dynamic_area", "cell_cm", {a.ref});
      continue;
    }
    if (a.kind == "surface") {
      if (CheckSurface(a)) {
        // The outline is doubled before it is split, so the polygon and its pieces are in the same
        // half-centimetre units. The index ties the shape to its area in the map.
        SurfaceShape shape{i, Doubled(a.outline), {}};
        shape.pieces = ConvexPieces(shape.poly);
        out.surfaces.push_back(std::move(shape));
      }
    } else if (a.kind == "linear") {
      if (auto band = CheckLinear(a)) out.bands.emplace(i, *band);
    } else {
      Err("invalid_geometry", "dynamic_area", "kind", {a.ref});
    }
  }
  return out;
}

// Returns the band whenever its rectangle is valid, even if it lies outside the map, so that it
// can still take part in the overlap check.
std::optional<Rect> Validator::CheckLinear(const DynamicArea& a) {
  const std::string kind = "dynamic_area";
  if (a.structure.empty()) {
    Err("area_cells_outside_support", kind, "structure_id", {a.ref});
    return std::nullopt;
  }
  const Structure* s = FindStructure(a.structure);
  if (s == nullptr || (s->kind != "pier" && s->kind != "quay")) {
    Err("dangling_reference", kind, "structure_id", {a.ref});
    return std::nullopt;
  }
  // The structure already has its own error, so the area adds none.
  if (IsBroken(s->ref)) return std::nullopt;
  if (!Contains(UsableSides(*s), a.side)) {
    Err("area_cells_outside_support", kind, "side", {a.ref});
    return std::nullopt;
  }
  const Cm support = SupportLength(*s, a.side);
  // The range may end exactly at the end of the support but must not be empty.
  if (!(0 <= a.from && a.from < a.to && a.to <= support)) {
    Err("area_cells_outside_support", kind, "to_cm", {a.ref},
        {{"from_cm", a.from}, {"to_cm", a.to}, {"support_cm", support}});
    return std::nullopt;
  }
  const auto band = LinearBand(a, *s);
  // A centreline that returns to an earlier point can put both ends of a non-empty range in the
  // same place, which leaves no band.
  if (!band || !IsValidRect(*band)) {
    Err("invalid_geometry", kind, "from_cm", {a.ref});
    return std::nullopt;
  }
  if (!InMap(Bounds(*band))) Err("element_outside_map", kind, "", {a.ref});
  return band;
}

// The result says whether the outline can serve as a shape, not whether the area is free of
// errors: once the outline is valid, later findings are reported and true is still returned.
bool Validator::CheckSurface(const DynamicArea& a) {
  const std::string kind = "dynamic_area";
  const Angle r = a.grid_rotation;
  if (r != 0 && r != 900 && r != 1800 && r != 2700) {
    Err("invalid_geometry", kind, "grid_rotation_dd", {a.ref});
    return false;
  }
  if (!IsValidPolygon(a.outline)) {
    Err("invalid_geometry", kind, "outline", {a.ref});
    return false;
  }
  if (!InMap(BoundsOf(a.outline))) {
    Err("area_cells_outside_support", kind, "outline", {a.ref});
    return true;
  }
  Area area;
  // The error is turned into an issue here, so one bad area does not end the validation of the
  // rest.
  try {
    area = AreaOf(a);
  } catch (const Error&) {
    Err("invalid_geometry", kind, "cell_cm", {a.ref});
    return true;
  }
  const int64_t n = CellCount(area);
  const auto outside = [n](const std::vector<int64_t>& cells) {
    // Cell numbers run from 0 to n - 1.
    return std::any_of(cells.begin(), cells.end(), [n](int64_t c) { return c < 0 || c >= n; });
  };
  if (outside(a.blocked) || outside(a.exits)) {
    Err("area_cells_outside_support", kind, "blocked_cells", {a.ref}, {{"cell_count", n}});
    return true;
  }
  if (std::none_of(area.usable.begin(), area.usable.end(), [](bool u) { return u; })) {
    Err("area_cells_outside_support", kind, "cell_cm", {a.ref});
  }
  return true;
}

// Follows the same rule as CheckBerths: invalid rectangles stay false, those outside the map are
// reported but stay usable.
std::vector<bool> Validator::CheckLand() {
  std::vector<bool> usable(m_.land_resources.size(), false);
  for (std::size_t i = 0; i < m_.land_resources.size(); ++i) {
    const LandResource& l = m_.land_resources[i];
    if (!IsValidRect(l.rect) || Degenerate(l.rect)) {
      Err("invalid_geometry", "land_resource", "rect", {l.ref});
      continue;
    }
    usable[i] = true;
    if (!InMap(Bounds(l.rect))) Err("element_outside_map", "land_resource", "", {l.ref});
  }
  return usable;
}

void Validator::CheckDecorations() {
  for (const Decoration& d : m_.decorations) {
    // The rotation is in tenths of a degree and must already be reduced to 0..3599.
    if (!InBounds(d.at) || !AllInBounds(d.points) || d.rotation < 0 || d.rotation > 3599 ||
        d.size < 0) {
      Err("invalid_geometry", "decoration", "position", {d.ref});
      continue;
    }
    if (d.kind == "symbol" && !ValidAsset(d.asset)) {
      Err("asset_unknown", "decoration", "asset", {d.ref});
    }
  }
}

}  // namespace vorlo::geo::internal
