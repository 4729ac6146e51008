// The overlap check: berths, land resources and dynamic areas that take up the same water or
// ground. Which pairs are tested, and whether an overlap is an error or a warning, depends on
// the two elements' kinds.
#include <cstdint>

#include "geo/triangulate.h"
#include "geo/polyline.h"
#include "geo/sweep.h"
#include "geo/validator.h"

namespace vorlo::geo::internal {
namespace {

// The order of the kinds matters to the pair rule.
enum ShapeKind : uint8_t {
  // Pairs are passed lower kind first, so only a berth can come before a buoy, and a surface comes
  // second unless both are surfaces.
  kShapeBerthRect = 0,
  kShapeBuoyCircle = 1,
  kShapeLandRect = 2,
  kShapeBandRect = 3,
  kShapeSurface = 4,
};

// Only the geometry that fits kind is filled in. surf points into the caller's AreaShapes and
// stays null for other kinds, so a Shape must not outlive that argument.
struct Shape {
  ShapeKind kind;
  Ref ref;
  const char* ekind;
  Box box;
  Rect rect;
  Circle circ;
  const SurfaceShape* surf = nullptr;
};

struct Rule {
  const char* code;
  const char* severity;
};

// Needs lo <= hi. The other way round, buoy and berth would fall to the buoy line below and give
// nullopt, which drops the pair untested.
std::optional<Rule> PairRule(ShapeKind lo, ShapeKind hi) {
  if (lo == kShapeBerthRect && hi == kShapeBerthRect) return Rule{"berth_overlap", "error"};
  if (lo == kShapeBerthRect && hi == kShapeBuoyCircle) {
    return Rule{"buoy_berth_overlap", "warning"};
  }
  if (lo == kShapeBuoyCircle && hi == kShapeBuoyCircle) {
    return Rule{"buoy_swing_overlap", "warning"};
  }
  if (lo == kShapeBuoyCircle) return std::nullopt;  // buoys never meet land or areas
  return Rule{"occupiable_overlap", "error"};
}

// The centre test is needed for a small circle deep inside the rect, which stays further than r
// from all four edges. The edge test is strict, so a swing that just touches is no hit.
bool CircleHitsRect(Point c, Cm r, const Rect& rect) {
  const Polygon poly = PolygonOf(rect);
  if (ContainsStrict(poly, c)) return true;
  for (std::size_t i = 0; i < 4; ++i) {
    if (CmpSegDist(c, poly[i], poly[(i + 1) % 4], r) < 0) return true;
  }
  return false;
}

bool ShapesOverlap(const Shape& x, const Shape& y) {
  if (x.kind == kShapeBuoyCircle && y.kind == kShapeBuoyCircle) {
    return CirclesOverlap(x.circ, y.circ);
  }
  // x must be a berth here, the one kind below a buoy, so its rect is filled in.
  if (y.kind == kShapeBuoyCircle) return CircleHitsRect(y.circ.center, y.circ.radius, x.rect);
  if (y.kind == kShapeSurface) {
    if (x.kind == kShapeSurface) {
      return PiecesOverlap(x.surf->pieces, x.surf->poly, y.surf->pieces, y.surf->poly);
    }
    const Polygon tolerant = TolerantPolygon(x.rect);
    if (tolerant.empty()) return false;
    return PiecesOverlap({tolerant}, tolerant, y.surf->pieces, y.surf->poly);
  }
  return BerthsOverlap(x.rect, y.rect);
}

}  // namespace

void Validator::CheckOverlaps(const std::vector<bool>& berths_ok,
                              const std::vector<bool>& land_ok, const AreaShapes& areas) {
  std::vector<Shape> shapes;
  for (std::size_t i = 0; i < m_.berths.size(); ++i) {
    // Berths that failed earlier checks stay out of the pair tests. The flags are indexed like
    // m_.berths.
    if (!berths_ok[i]) continue;
    const Berth& b = m_.berths[i];
    if (IsBuoy(b)) {
      shapes.push_back({kShapeBuoyCircle, b.ref, "berth", CircleBox(CircleOf(b)), {}, CircleOf(b)});
    } else {
      shapes.push_back({kShapeBerthRect, b.ref, "berth", Bounds(b.rect), b.rect, {}});
    }
  }
  for (std::size_t i = 0; i < m_.land_resources.size(); ++i) {
    if (!land_ok[i]) continue;
    const LandResource& l = m_.land_resources[i];
    shapes.push_back({kShapeLandRect, l.ref, "land_resource", Bounds(l.rect), l.rect, {}});
  }
  for (const auto& [idx, band] : areas.bands) {
    shapes.push_back({kShapeBandRect, m_.areas[idx].ref, "dynamic_area", Bounds(band), band, {}});
  }
  for (const SurfaceShape& s : areas.surfaces) {
    Shape shape{kShapeSurface, m_.areas[s.idx].ref, "dynamic_area",
                BoundsOf(m_.areas[s.idx].outline), {}, {}};
    // s is a reference, so this is the address of the element in areas, not of a loop copy.
    shape.surf = &s;
    shapes.push_back(shape);
  }
  std::vector<Box> boxes;
  boxes.reserve(shapes.size());
  for (const Shape& s : shapes) boxes.push_back(s.box);
  ForEachCandidatePair(boxes, m_.width, m_.height, [&](std::size_t i, std::size_t j) {
    const Shape& a = shapes[i];
    const Shape& b = shapes[j];
    const Shape& lo = b.kind < a.kind ? b : a;
    const Shape& hi = b.kind < a.kind ? a : b;
    const auto rule = PairRule(lo.kind, hi.kind);
    if (!rule || !ShapesOverlap(lo, hi)) return;
    // Refs are reported in ascending order and the kind follows the first one: berth b1 and
    // surface a give dynamic_area [a,b1], although the berth is lo.
    const Shape& first = hi.ref < lo.ref ? hi : lo;
    const Shape& second = &first == &lo ? hi : lo;
    Add({rule->code, rule->severity, first.ekind, {first.ref, second.ref}, "", {}});
  });
}

}  // namespace vorlo::geo::internal
