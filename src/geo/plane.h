// Exact plane geometry of the harbour map: points in whole centimetres, angles in tenths of a
// degree, boxes, segments and circles. No floating point anywhere: trigonometry reads a fixed
// sine table scaled by 10^9 and every division that leaves the integers rounds half to even, so
// a map that validates once validates again on any machine after a round trip through storage.
//
// Coordinates are bounded to ±kCoordBound on each axis; within that bound every product of two
// coordinate differences, and of a difference with a table value, fits a signed 64-bit integer.
// Functions here do not check their inputs: callers validate first (polygon.h, rect.h).
// Everything is pure and safe to call from any number of threads.
#pragma once

#include <cstdint>
#include <vector>

#include "base/error.h"

namespace vorlo::geo {

// Every validation error of the geometry wraps this one.
inline constexpr Sentinel kErrInvalidGeometry{"geo: invalid geometry"};

// 128-bit integers for the exact products and comparisons that may leave 64 bits.
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

// Centimetres: every length, coordinate and distance of the map.
using Cm = int64_t;
// Tenths of a degree; 0 points along +x, 900 along +y. Normal form 0..3599.
using Angle = int32_t;

inline constexpr Cm kCoordBound = 100000000;
inline constexpr int64_t kTrigScale = 1000000000;

struct Point {
  Cm x = 0;
  Cm y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Segment {
  Point a;
  Point b;
};

struct Circle {
  Point center;
  Cm radius = 0;
};

// An axis-aligned box; its edges belong to it.
struct Box {
  Point min;
  Point max;
  friend bool operator==(const Box&, const Box&) = default;
};

// Closed implicitly (the last point joins the first); either orientation.
using Polygon = std::vector<Point>;

// v modulo 3600, in 0..3599.
Angle NewAngle(int64_t v);
// NewAngle(a + b).
Angle AddAngle(Angle a, Angle b);

// Sine and cosine of any angle, scaled by 10^9.
int64_t Sin(int64_t a);
int64_t Cos(int64_t a);

// n / d for d > 0, rounded to nearest with exact halves to the even neighbour, symmetric
// around zero.
int64_t DivRoundHalfEven(int64_t n, int64_t d);
Int128 DivRoundHalfEven128(Int128 n, Int128 d);

inline Point Add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
inline Point Sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
inline int64_t Dist2(Point a, Point b) {
  const int64_t dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}
// (a − o) × (b − o): positive when b lies towards growing angles as seen from o towards a.
inline int64_t Cross(Point o, Point a, Point b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}
// a + b, held at the 64-bit limits instead of wrapping: for sums of limits that come from
// stored records and may be absurd.
inline int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t out;
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? INT64_MAX : INT64_MIN;
  return out;
}
inline int SignOf(int64_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }
inline int Orientation(Point o, Point a, Point b) { return SignOf(Cross(o, a, b)); }
inline int64_t Dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }

// p turned about c by a, each coordinate rounded once from the exact products.
Point Rotate(Point p, Point c, Angle a);

// −kCoordBound ≤ x, y ≤ kCoordBound.
bool InBounds(Point p);

// Boxes that share at least one point (touching counts).
bool Intersects(const Box& a, const Box& b);
// The smallest box holding all points; the zero box for none.
Box BoundsOf(const std::vector<Point>& points);

// r lies in the box spanned by p and q (for points known to be collinear with p and q).
bool OnSegment(Point p, Point q, Point r);
// p lies on the closed segment a–b.
bool PointOnSegment(Point a, Point b, Point p);
// The closed segments share at least one point (end points and collinear overlap count).
bool SegmentsIntersect(Point p1, Point p2, Point p3, Point p4);
// Circles overlap by a positive amount; touching circles do not.
bool CirclesOverlap(const Circle& a, const Circle& b);

}  // namespace vorlo::geo
