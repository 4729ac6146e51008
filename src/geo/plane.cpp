/*
 * Implements the integer trigonometry, rounding and intersection tests of the map. Sin folds an
 * angle into the first quarter turn and reads the table, Cos is Sin a quarter turn ahead, and
 * Rotate combines both, dividing out the table's scale once per coordinate. The segment tests rest
 * on the sign of a cross product, with OnSegment deciding the collinear cases.
 */
#include "geo/plane.h"

#include <algorithm>

#include "geo/sine_table.h"

namespace vorlo::geo {

Angle NewAngle(int64_t v) {
  // The remainder takes the sign of v: −1 gives −1, which becomes 3599.
  int64_t r = v % 3600;
  if (r < 0) r += 3600;
  return static_cast<Angle>(r);
}

Angle AddAngle(Angle a, Angle b) { return NewAngle(int64_t{a} + b); }

int64_t Sin(int64_t a) {
  const Angle n = NewAngle(a);
  // Mirroring and negating cover the other quarters: 2100 reads entry 300 and yields −500000000.
  if (n <= 900) return kSineTable[n];
  if (n <= 1800) return kSineTable[1800 - n];
  if (n <= 2700) return -kSineTable[n - 1800];
  return -kSineTable[3600 - n];
}

// Normalising first keeps the added 900 from overflowing for a near INT64_MAX.
int64_t Cos(int64_t a) { return Sin(NewAngle(a) + 900); }

Int128 DivRoundHalfEven128(Int128 n, Int128 d) {
  const bool neg = n < 0;
  // Rounding the magnitude makes it symmetric: −5/2 has quotient 2 and an exact half, 2 is even
  // and stays, giving −2.
  const Int128 m = neg ? -n : n;
  Int128 q = m / d;
  const Int128 r = m % d;
  const Int128 twice = 2 * r;
  if (twice > d || (twice == d && (q & 1) != 0)) ++q;
  return neg ? -q : q;
}

int64_t DivRoundHalfEven(int64_t n, int64_t d) {
  return static_cast<int64_t>(DivRoundHalfEven128(n, d));
}

Point Rotate(Point p, Point c, Angle a) {
  const int64_t s = Sin(a), k = Cos(a);
  const int64_t dx = p.x - c.x, dy = p.y - c.y;
  return {c.x + DivRoundHalfEven(dx * k - dy * s, kTrigScale),
          c.y + DivRoundHalfEven(dx * s + dy * k, kTrigScale)};
}

bool InBounds(Point p) {
  return p.x >= -kCoordBound && p.x <= kCoordBound && p.y >= -kCoordBound &&
         p.y <= kCoordBound;
}

bool Intersects(const Box& a, const Box& b) {
  return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y;
}

Box BoundsOf(const std::vector<Point>& points) {
  if (points.empty()) return {};
  Box b{points[0], points[0]};
  for (const Point& p : points) {
    b.min.x = std::min(b.min.x, p.x);
    b.min.y = std::min(b.min.y, p.y);
    b.max.x = std::max(b.max.x, p.x);
    b.max.y = std::max(b.max.y, p.y);
  }
  return b;
}

bool OnSegment(Point p, Point q, Point r) {
  return std::min(p.x, q.x) <= r.x && r.x <= std::max(p.x, q.x) && std::min(p.y, q.y) <= r.y &&
         r.y <= std::max(p.y, q.y);
}

bool PointOnSegment(Point a, Point b, Point p) {
  return Cross(a, b, p) == 0 && OnSegment(a, b, p);
}

bool SegmentsIntersect(Point p1, Point p2, Point p3, Point p4) {
  const int o1 = Orientation(p1, p2, p3);
  const int o2 = Orientation(p1, p2, p4);
  const int o3 = Orientation(p3, p4, p1);
  const int o4 = Orientation(p3, p4, p2);
  // Neither segment has both ends on the same side of the other's line. What remains is an end
  // collinear with the other segment, where a box test suffices.
  if (o1 != o2 && o3 != o4) return true;
  if (o1 == 0 && OnSegment(p1, p2, p3)) return true;
  if (o2 == 0 && OnSegment(p1, p2, p4)) return true;
  if (o3 == 0 && OnSegment(p3, p4, p1)) return true;
  if (o4 == 0 && OnSegment(p3, p4, p2)) return true;
  return false;
}

bool CirclesOverlap(const Circle& a, const Circle& b) {
  // Comparing squares avoids a root. Radii 5 and 5 at distance 10 give 100 < 100, so touching is
  // no overlap.
  const Int128 sum = static_cast<Int128>(a.radius) + b.radius;
  return static_cast<Int128>(Dist2(a.center, b.center)) < sum * sum;
}

}  // namespace vorlo::geo
