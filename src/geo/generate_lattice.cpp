// Generators that fill a region with a regular lattice: a buoy field inside a water outline and
// a grid of land resources.
#include <algorithm>

#include "geo/generators.h"
#include "geo/polyline.h"

namespace vorlo::geo {
namespace {

// A crossing of the horizontal line through a row with an outline edge: x = num/den, den > 0.
struct Crossing {
  Int128 num;
  Int128 den;
};

Int128 FloorDiv128(Int128 a, Int128 b) {
  Int128 q = a / b;
  if (a % b != 0 && ((a < 0) != (b < 0))) --q;
  return q;
}

// The x ranges of a row in which a buoy could qualify: strictly inside the outline and at least
// r away from every crossing of the row line with an edge (the horizontal distance to an edge
// is never below its true distance). Every buoy of the row lies in one of them, so testing only
// these candidates finds the same buoys as scanning the whole bounding box, whatever its size.
std::vector<std::pair<Cm, Cm>> RowRanges(const Polygon& outline, Cm y, Cm r) {
  std::vector<Crossing> xs;
  const std::size_t n = outline.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Point a = outline[i], b = outline[(i + 1) % n];
    if ((y < a.y) == (y < b.y)) continue;
    Crossing c{Int128{a.x} * (b.y - a.y) + Int128{y - a.y} * (b.x - a.x), Int128{b.y - a.y}};
    if (c.den < 0) {
      c.num = -c.num;
      c.den = -c.den;
    }
    xs.push_back(c);
  }
  std::sort(xs.begin(), xs.end(),
            [](const Crossing& p, const Crossing& q) { return p.num * q.den < q.num * p.den; });
  std::vector<std::pair<Cm, Cm>> out;
  for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
    const Int128 lo = -FloorDiv128(-xs[i].num, xs[i].den) + r;   // ⌈x⌉ + r
    const Int128 hi = FloorDiv128(xs[i + 1].num, xs[i + 1].den) - r;
    if (lo <= hi) out.emplace_back(static_cast<Cm>(lo), static_cast<Cm>(hi));
  }
  return out;
}

bool BuoyFits(const Polygon& outline, Point c, Cm r) {
  if (!ContainsStrict(outline, c)) return false;
  const std::size_t n = outline.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (CmpSegDist(c, outline[i], outline[(i + 1) % n], r) < 0) return false;
  }
  return true;
}

}  // namespace

Cm BuoyRowPitch(const std::string& layout, Cm spacing) {
  if (layout != "staggered") return spacing;
  const int64_t q = CeilDiv(3 * spacing * spacing, 4);
  Cm pitch = ISqrt(q);
  if (pitch * pitch < q) ++pitch;
  return pitch;
}

Generated GenerateBuoyField(BuoyFieldParams p) {
  ValidationError ve;
  CheckCommon(ve, p.key_prefix, &p.numbering);
  if (!Positive(p.swing_radius_cm)) ve.Add("swing_radius_cm", "invalid");
  if (!NonNegative(p.max_loa_cm)) ve.Add("max_loa_cm", "invalid");
  if (p.layout != "grid" && p.layout != "staggered") ve.Add("layout", "invalid");
  if (!IsValidPolygon(p.outline)) ve.Add("outline", "invalid");
  // The radius may be anything here (its own error is already filed): twice it in 128 bits.
  const Int128 twice = Int128{2} * p.swing_radius_cm;
  if (p.spacing_cm == 0) {
    p.spacing_cm = static_cast<Cm>(std::clamp<Int128>(twice, INT64_MIN, INT64_MAX));
  }
  if (p.spacing_cm < twice || p.spacing_cm > 500000) {
    ve.Add("spacing_cm", "too_small");
  }
  ve.ThrowIfAny();
  const Cm r = p.swing_radius_cm, f = p.spacing_cm;
  const Cm pitch = BuoyRowPitch(p.layout, f);
  const Cm m = p.max_loa_cm > 0 ? p.max_loa_cm : r;
  const Cm beam = std::max<Cm>(DivRoundHalfEven(m, 3), 1);
  const Box box = BoundsOf(p.outline);
  Generated g;
  int64_t k = 0;
  for (Cm y = box.min.y + r; y + r <= box.max.y; y += pitch, ++k) {
    const Cm x0 = box.min.x + r + (p.layout == "staggered" && k % 2 == 1 ? f / 2 : 0);
    for (const auto& [lo, hi] : RowRanges(p.outline, y, r)) {
      // The first lattice column at or after lo, then every column up to hi.
      Cm x = lo <= x0 ? x0 : x0 + CeilDiv(lo - x0, f) * f;
      for (; x <= hi && x + r <= box.max.x; x += f) {
        if (!BuoyFits(p.outline, {x, y}, r)) continue;
        const int64_t d = static_cast<int64_t>(g.berths.size());
        if (d == kMaxGeneratedElements) BadParam("generator", "too_many");
        Berth b = NewBerth(p.key_prefix + "b" + std::to_string(d + 1),
                           p.numbering.Code(p.numbering.Start() + d, "none"), "", "none", d,
                           Rect{{x, y}, beam, m, 0}, "buoy", 0, p.price_rule);
        b.swing_radius = r;
        g.berths.push_back(std::move(b));
      }
    }
  }
  if (g.berths.empty()) BadParam("outline", "does_not_fit");
  return Finish(std::move(g));
}

Generated GenerateLandGrid(LandGridParams p) {
  ValidationError ve;
  CheckCommon(ve, p.key_prefix, &p.numbering);
  if (!RectSide(p.item_width_cm)) ve.Add("item_width_cm", "invalid");
  if (!RectSide(p.item_length_cm)) ve.Add("item_length_cm", "invalid");
  if (!NonNegative(p.aisle_cm)) ve.Add("aisle_cm", "invalid");
  if (p.rows < 1 || p.cols < 1 || Int128{p.rows} * p.cols > kMaxGeneratedElements) {
    ve.Add("rows", "invalid");
  }
  if (p.aisle_every < 0) ve.Add("aisle_every", "invalid");
  const auto& kinds = LandKinds();
  if (std::find(kinds.begin(), kinds.end(), p.kind) == kinds.end()) ve.Add("kind", "invalid");
  if (p.rotation_dd < 0 || p.rotation_dd > 3599) ve.Add("rotation_dd", "invalid");
  // The grid must start on the map's plane, or its anchors would leave the coordinate range.
  if (!InBounds(p.origin)) ve.Add("origin", "invalid");
  ve.ThrowIfAny();
  const Angle theta = p.rotation_dd;
  const Cm gap = GapFor(theta), w = p.item_width_cm, l = p.item_length_cm;
  Generated g;
  for (int64_t j = 0; j < p.rows; ++j) {
    const Cm o = j * (l + gap) + (p.aisle_every > 0 ? (j / p.aisle_every) * p.aisle_cm : 0);
    for (int64_t k = 0; k < p.cols; ++k) {
      const int64_t made = static_cast<int64_t>(g.land_resources.size());
      LandResource item;
      item.ref = p.key_prefix + "l" + std::to_string(made + 1);
      item.code = p.numbering.Code(p.numbering.Start() + made, "none");
      item.kind = p.kind;
      item.rect = Rect{Offset(p.origin, theta, w + 2 * k * (w + gap), -2 * o), w, l,
                       AddAngle(theta, 900)};
      g.land_resources.push_back(std::move(item));
    }
  }
  return Finish(std::move(g));
}

}  // namespace vorlo::geo
