// Measures along the polylines that describe piers and quays, offsets across them, exact
// distance comparisons, and the tolerant overlap test of two berth rectangles. Every distance
// along a polyline is the sum of its segments' rounded lengths, so placing, measuring and
// projecting agree to the centimetre. All functions are pure.
#pragma once

#include <optional>
#include <vector>

#include "geo/polygon.h"

namespace vorlo::geo {

inline constexpr Sentinel kErrDistanceOutsidePolyline{"layout: distance outside the polyline"};

// ⌊√n⌋ for n ≥ 0.
int64_t ISqrt(int64_t n);
inline int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }
// a / b rounded towards +∞ and towards −∞, exact for any signs (b ≠ 0).
int64_t CeilDiv(int64_t a, int64_t b);
int64_t FloorDiv(int64_t a, int64_t b);

// The segment's length rounded to the nearest centimetre.
Cm SegLen(Point a, Point b);
// Sum of SegLen over consecutive points; 0 for fewer than two points.
Cm PolylineLength(const std::vector<Point>& line);

struct PolylinePoint {
  Point at;
  Angle heading = 0;
};
// The point at distance d along the polyline and the heading of its segment. A distance equal
// to an inner vertex gives the start of the next segment. Throws kErrDistanceOutsidePolyline.
PolylinePoint PointAt(const std::vector<Point>& line, Cm d);
// The same without throwing: none instead of the error.
std::optional<PolylinePoint> TryPointAt(const std::vector<Point>& line, Cm d);

// dy·cos θ − dx·sin θ (scaled by 10^9); negative when the vector points towards smaller angles.
int64_t CrossDir(Angle theta, int64_t dx, int64_t dy);
// The tenth of a degree nearest to the vector's direction (ties to the even tenth); 0 for the
// zero vector.
Angle AngleOf(int64_t dx, int64_t dy);
// p moved a/2 along θ and b/2 along the side vector (sin θ, −cos θ): amounts in half cm.
Point Offset(Point p, Angle theta, int64_t a, int64_t b);

// The rectangle shrunk by half a centimetre on every side, in doubled coordinates, in the
// corner order of Corners; empty when width or length is 1 or less.
Polygon TolerantPolygon(const Rect& r);
// Whether two berth rectangles overlap by more than the 1 cm tolerance.
bool BerthsOverlap(const Rect& a, const Rect& b);

// Sign of a·b − c·d for non-negative factors, with 128-bit products.
int CmpProducts(int64_t a, int64_t b, int64_t c, int64_t d);
// −1, 0 or +1 as the distance from p to the closed segment a–b is below, equal to or above r.
int CmpSegDist(Point p, Point a, Point b, Cm r);
// The distance from p to the closed segment a–b in whole centimetres.
Cm SegDist(Point p, Point a, Point b);

struct Projection {
  Cm along = 0;
  Cm distance = 0;
};
// The along-distance of p's projection on its nearest segment (the earliest of equally near
// ones), and that segment's distance.
Projection ProjectOnPolyline(const std::vector<Point>& line, Point p);

// The smallest box holding the points; the zero box for none.
Box BoxOf(const std::vector<Point>& points);
Box Expand(const Box& b, Cm margin);
Box CircleBox(const Circle& c);

}  // namespace vorlo::geo
