/*
 * Checks integer outlines and rotated rectangles and answers containment, convexity and overlap
 * questions about them. The two problem functions return the first fault as text, and the Validate
 * overloads turn that text into a thrown error. Containment settles the boundary first and then
 * counts ray crossings, while the convex overlap test looks for a separating axis among the edge
 * normals of both polygons. Rectangles are reduced to four corner points, which the polygon
 * functions can take. Nothing is stored between calls.
 */
#include "geo/polygon.h"

#include <fmt/format.h>

#include <limits>

namespace vorlo::geo {
namespace {

Error InvalidGeometry(const std::string& detail) {
  return errors::Detail(Error(kErrInvalidGeometry), detail);
}

// Twice the signed area in 128 bits: partial sums of a self-crossing outline can leave the
// 64-bit range even though the area of any valid outline fits.
Int128 Area2Wide(const Polygon& poly) {
  Int128 sum = 0;
  // Fans triangles out from point 0 and adds their signed cross products: a 2 by 2 square gives 4
  // + 4 = 8. Writing the bound as j + 1 < size keeps an empty list from wrapping the unsigned
  // size.
  for (std::size_t j = 1; j + 1 < poly.size(); ++j) sum += Cross(poly[0], poly[j], poly[j + 1]);
  return sum;
}

// Needs k < l, since only l == k + 1 and the closing pair (0, n - 1) are recognised as neighbours.
// Neighbours meet at a vertex by design, so the plain intersection test would reject any outline.
bool EdgesClash(const Polygon& poly, std::size_t k, std::size_t l, bool* adjacent) {
  const std::size_t n = poly.size();
  const Point ka = poly[k], kb = poly[(k + 1) % n];
  const Point la = poly[l], lb = poly[(l + 1) % n];
  if (l == k + 1 || (k == 0 && l == n - 1)) {
    *adjacent = true;
    // The shared vertex and the two far ends.
    Point shared, e1, e2;
    if (l == k + 1) {
      shared = kb;
      e1 = ka;
      e2 = lb;
    } else {
      shared = ka;
      e1 = kb;
      e2 = la;
    }
    // Clash only if the second edge folds back over the first. (0,0), (10,0), (4,0) gives cross 0
    // and dot (-10)(-6) = 60, an overlap; going straight on to (20,0) gives a negative dot and is
    // allowed.
    return Cross(shared, e1, e2) == 0 && Dot(Sub(e1, shared), Sub(e2, shared)) > 0;
  }
  *adjacent = false;
  return SegmentsIntersect(ka, kb, la, lb);
}

}  // namespace

std::optional<std::string> PolygonProblem(const Polygon& poly) {
  const std::size_t n = poly.size();
  if (n < 3) return fmt::format("polygon needs at least 3 points, has {}", n);
  if (n > kMaxPolygonPoints) return fmt::format("polygon has more than {} points", kMaxPolygonPoints);
  // Runs before the area and edge tests so that they work on bounded coordinates and edges of
  // non-zero length. The modulo also rejects an outline that repeats its first point at the end.
  for (std::size_t i = 0; i < n; ++i) {
    if (!InBounds(poly[i])) return fmt::format("point {} out of bounds", i);
    if (poly[i] == poly[(i + 1) % n]) return fmt::format("point {} repeats the next point", i);
  }
  // A bow tie with equal lobes, such as (0,0), (2,2), (2,0), (0,2), cancels to zero and is
  // reported here, not as intersecting edges.
  if (Area2Wide(poly) == 0) return std::string("polygon has zero area");
  // Quadratic in the point count, which the size limit above keeps to about 50 million pairs.
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t l = k + 1; l < n; ++l) {
      bool adjacent = false;
      if (EdgesClash(poly, k, l, &adjacent)) {
        if (adjacent) return fmt::format("edges {} and {} overlap", k, l);
        return fmt::format("edges {} and {} intersect", k, l);
      }
    }
  }
  return std::nullopt;
}

void Validate(const Polygon& poly) {
  if (auto problem = PolygonProblem(poly)) throw InvalidGeometry(*problem);
}

int64_t Area2(const Polygon& poly) {
  const Int128 a = Area2Wide(poly);
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  if (a > kMax) return kMax;
  // Saturates at -kMax rather than the type's minimum, so a caller can negate the result without
  // overflow.
  if (a < -kMax) return -kMax;
  return static_cast<int64_t>(a);
}

Box Bounds(const Polygon& poly) { return BoundsOf(poly); }

namespace {

bool OnBoundary(const Polygon& poly, Point p) {
  const std::size_t n = poly.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (PointOnSegment(poly[i], poly[(i + 1) % n], p)) return true;
  }
  return false;
}

// Counts crossings of a ray towards +x. Boundary points get no dependable answer here, so both
// callers settle them first.
bool RayInside(const Polygon& poly, Point p) {
  const std::size_t n = poly.size();
  bool inside = false;
  for (std::size_t i = 0; i < n; ++i) {
    const Point a = poly[i], b = poly[(i + 1) % n];
    // A vertex level with p counts as not above it, so a ray through a vertex is not counted
    // twice; horizontal edges drop out too.
    if ((p.y < a.y) == (p.y < b.y)) continue;
    const int64_t c = (p.y - a.y) * (b.x - a.x) - (p.x - a.x) * (b.y - a.y);
    // The sign of c tells whether p lies left of the edge, without a division. In a 10 by 10
    // square with p = (5,5), the right edge gives c = 50 upwards and toggles; the left edge gives
    // 50 downwards and does not.
    if ((a.y < b.y && c > 0) || (a.y > b.y && c <= 0)) inside = !inside;
  }
  return inside;
}

}  // namespace

bool Contains(const Polygon& poly, Point p) {
  if (poly.size() < 3) return false;
  if (OnBoundary(poly, p)) return true;
  return RayInside(poly, p);
}

bool ContainsStrict(const Polygon& poly, Point p) {
  if (poly.size() < 3) return false;
  if (OnBoundary(poly, p)) return false;
  return RayInside(poly, p);
}

bool IsConvex(const Polygon& poly) {
  // The turn test alone would accept a pentagram, which turns one way throughout but crosses
  // itself.
  if (!IsValidPolygon(poly)) return false;
  const std::size_t n = poly.size();
  int sign = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int turn = Orientation(poly[i], poly[(i + 1) % n], poly[(i + 2) % n]);
    if (turn == 0) continue;
    if (sign == 0) {
      sign = turn;
    } else if (turn != sign) {
      return false;
    }
  }
  return true;
}

bool PolygonsIntersect(const Polygon& a, const Polygon& b) {
  if (a.empty() || b.empty()) return false;
  if (!Intersects(BoundsOf(a), BoundsOf(b))) return false;
  const std::size_t na = a.size(), nb = b.size();
  for (std::size_t i = 0; i < na; ++i) {
    for (std::size_t j = 0; j < nb; ++j) {
      if (SegmentsIntersect(a[i], a[(i + 1) % na], b[j], b[(j + 1) % nb])) return true;
    }
  }
  // With no edges meeting, the outlines are either apart or nested, so one vertex of each decides.
  return Contains(a, b[0]) || Contains(b, a[0]);
}

namespace {

struct Range {
  int64_t min;
  int64_t max;
};

Range Project(const Polygon& poly, int64_t nx, int64_t ny) {
  Range r{poly[0].x * nx + poly[0].y * ny, poly[0].x * nx + poly[0].y * ny};
  for (const Point& p : poly) {
    const int64_t v = p.x * nx + p.y * ny;
    r.min = std::min(r.min, v);
    r.max = std::max(r.max, v);
  }
  return r;
}

// True when one edge of `edges` separates the two polygons (touching counts as separated).
bool SeparatedByEdgeOf(const Polygon& edges, const Polygon& a, const Polygon& b) {
  const std::size_t n = edges.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Point p = edges[i], q = edges[(i + 1) % n];
    // A repeated point would give a zero normal, project both polygons to 0..0 and wrongly report
    // them as separated.
    if (p == q) continue;
    // The edge turned by 90 degrees. It is not normalised, as both projections scale by the same
    // factor.
    const int64_t nx = p.y - q.y, ny = q.x - p.x;
    const Range ra = Project(a, nx, ny), rb = Project(b, nx, ny);
    if (rb.min >= ra.max || ra.min >= rb.max) return true;
  }
  return false;
}

}  // namespace

// Relies on both inputs being convex, which is not checked: only then does the lack of a
// separating edge normal prove an overlap.
bool ConvexOverlap(const Polygon& a, const Polygon& b) {
  if (a.size() <= 2 || b.size() <= 2) return false;
  if (Area2Wide(a) == 0 || Area2Wide(b) == 0) return false;
  return !SeparatedByEdgeOf(a, a, b) && !SeparatedByEdgeOf(b, a, b);
}

std::optional<std::string> RectProblem(const Rect& r) {
  if (r.width <= 0 || r.length <= 0) return std::string("width and length must be positive");
  if (r.width > kMaxRectSide || r.length > kMaxRectSide || !InBounds(r.anchor)) {
    return std::string("rectangle out of bounds");
  }
  if (r.rotation < 0 || r.rotation > 3599) {
    return fmt::format("rotation {} not in 0..3599", r.rotation);
  }
  // An anchor within bounds is not enough, as the corners lie up to a full length and half a width
  // away. Sizes and rotation are checked first because Corners uses them.
  for (const Point& c : Corners(r)) {
    if (!InBounds(c)) return std::string("rectangle out of bounds");
  }
  return std::nullopt;
}

void Validate(const Rect& r) {
  if (auto problem = RectProblem(r)) throw InvalidGeometry(*problem);
}

std::array<Point, 4> Corners(const Rect& r) {
  const int64_t s = Sin(r.rotation), k = Cos(r.rotation);
  // a picks the side (+1 or -1) and b the base (0) or far end (1). Width 300, length 1000,
  // rotation 0 at the origin gives (0,-150) for (1, 0) and (1000,150) for (-1, 1).
  const auto corner = [&](int64_t a, int64_t b) {
    // Doubled units keep the half width exact; 128 bits keep unvalidated sizes from
    // overflowing before Validate has refused them.
    const Int128 w = r.width, l = r.length;
    const Int128 dx = a * w * s + 2 * b * l * k;
    const Int128 dy = -a * w * k + 2 * b * l * s;
    return Point{r.anchor.x + static_cast<int64_t>(DivRoundHalfEven128(dx, 2 * kTrigScale)),
                 r.anchor.y + static_cast<int64_t>(DivRoundHalfEven128(dy, 2 * kTrigScale))};
  };
  return {corner(1, 0), corner(-1, 0), corner(-1, 1), corner(1, 1)};
}

Polygon PolygonOf(const Rect& r) {
  const auto c = Corners(r);
  return Polygon(c.begin(), c.end());
}

Box Bounds(const Rect& r) {
  const auto c = Corners(r);
  return BoundsOf(Polygon(c.begin(), c.end()));
}

}  // namespace vorlo::geo
