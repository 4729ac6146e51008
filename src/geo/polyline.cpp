/*
 * Integer geometry along polylines: rounded lengths, positions at a distance, projections back
 * onto the line, and headings in tenths of a degree. Lookup and projection both walk the segments
 * while adding up the same rounded lengths, which is what keeps them consistent with each other.
 * Comparisons against a radius stay exact by working on squares in 128 bits, whereas the measured
 * distances are whole numbers. The berth test shrinks both rectangles in doubled coordinates and
 * hands them to the convex overlap test.
 */
#include "geo/polyline.h"

namespace vorlo::geo {

int64_t ISqrt(int64_t n) {
  if (n < 2) return n < 0 ? 0 : n;
  // Newton's iteration from a power of two above the root never overshoots downwards.
  int shift = 0;
  while (shift < 31 && (int64_t{1} << (2 * shift)) <= n) ++shift;
  // Testing shift 32 in the loop would need 1 << 64, so the top range is handled apart.
  if (shift == 31 && (int64_t{1} << 62) <= n) shift = 32;
  int64_t x = int64_t{1} << shift;
  // Steps fall until they stop shrinking. For 99 the start is 16, then 11, 10, 9; the next step
  // gives 10, so 9 is returned.
  while (true) {
    const int64_t y = (x + n / x) / 2;
    if (y >= x) return x;
    x = y;
  }
}

int64_t CeilDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  // Division truncates towards zero, which is already the ceiling for a negative quotient; only a
  // positive inexact one needs the step up.
  if (a % b != 0 && ((a < 0) == (b < 0))) ++q;
  return q;
}

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if (a % b != 0 && ((a < 0) != (b < 0))) --q;
  return q;
}

Cm SegLen(Point a, Point b) {
  // The root of four times the square is the length in half centimetres, rounded down; an odd
  // count means a fraction of at least one half. (0,0) to (2,2) gives ISqrt(32) = 5, hence 3.
  const int64_t q = ISqrt(4 * Dist2(a, b));
  return q % 2 == 0 ? q / 2 : q / 2 + 1;
}

Cm PolylineLength(const std::vector<Point>& line) {
  Cm total = 0;
  for (std::size_t i = 1; i < line.size(); ++i) total += SegLen(line[i - 1], line[i]);
  return total;
}

PolylinePoint PointAt(const std::vector<Point>& line, Cm d) {
  if (auto found = TryPointAt(line, d)) return *found;
  throw Error(kErrDistanceOutsidePolyline);
}

std::optional<PolylinePoint> TryPointAt(const std::vector<Point>& line, Cm d) {
  if (line.size() < 2 || d < 0) return std::nullopt;
  Cm acc = 0;
  for (std::size_t i = 1; i < line.size(); ++i) {
    const Point a = line[i - 1], b = line[i];
    const Cm len = SegLen(a, b);
    // Skipping repeated points avoids dividing by zero and a meaningless heading.
    if (len == 0) continue;
    const bool last = i + 1 == line.size();
    // The end of a segment belongs to the next one, except on the final segment, where the full
    // length is still a valid distance.
    if (d < acc + len || (last && d == acc + len)) {
      const int64_t t = d - acc, dx = b.x - a.x, dy = b.y - a.y;
      // Dividing by the rounded len makes t == len land exactly on b.
      return PolylinePoint{
          {a.x + DivRoundHalfEven(dx * t, len), a.y + DivRoundHalfEven(dy * t, len)},
          AngleOf(dx, dy)};
    }
    acc += len;
  }
  return std::nullopt;
}

int64_t CrossDir(Angle theta, int64_t dx, int64_t dy) {
  return dy * Cos(theta) - dx * Sin(theta);
}

Angle AngleOf(int64_t dx, int64_t dy) {
  if (dx == 0 && dy == 0) return 0;
  int q;
  if (dx > 0 && dy >= 0) {
    q = 0;
  } else if (dx <= 0 && dy > 0) {
    q = 1;
  } else if (dx < 0 && dy <= 0) {
    q = 2;
  } else {
    q = 3;
  }
  // The vector lies at or past lo and before hi throughout. Within one quadrant the sign of
  // CrossDir changes once, so halving finds the tenth just below the direction.
  Angle lo = 900 * q, hi = lo + 900;
  while (hi - lo > 1) {
    const Angle mid = (lo + hi) / 2;
    if (CrossDir(NewAngle(mid), dx, dy) < 0) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  const int64_t c0 = CrossDir(NewAngle(lo), dx, dy);
  const int64_t c1 = CrossDir(NewAngle(lo + 1), dx, dy);
  // c0 and -c1 grow with the angles to the two neighbouring tenths, so the larger one marks the
  // farther neighbour.
  if (c0 > -c1 || (c0 == -c1 && lo % 2 != 0)) return NewAngle(lo + 1);
  return NewAngle(lo);
}

Point Offset(Point p, Angle theta, int64_t a, int64_t b) {
  const Int128 s = Sin(theta), k = Cos(theta);
  return {p.x + static_cast<int64_t>(DivRoundHalfEven128(a * k + b * s, 2 * kTrigScale)),
          p.y + static_cast<int64_t>(DivRoundHalfEven128(a * s - b * k, 2 * kTrigScale))};
}

Polygon TolerantPolygon(const Rect& r) {
  if (r.width <= 1 || r.length <= 1) return {};
  const int64_t s = Sin(r.rotation), k = Cos(r.rotation);
  // In doubled units half a centimetre is 1, so the half width is width - 1 and the length runs
  // from 1 to 2 * length - 1.
  const int64_t w = r.width - 1, l2 = 2 * r.length - 1;
  const auto pt = [&](int64_t u, int64_t v) {
    return Point{2 * r.anchor.x + DivRoundHalfEven(u * k + v * s, kTrigScale),
                 2 * r.anchor.y + DivRoundHalfEven(u * s - v * k, kTrigScale)};
  };
  return {pt(1, w), pt(1, -w), pt(l2, -w), pt(l2, w)};
}

bool BerthsOverlap(const Rect& a, const Rect& b) {
  const Polygon pa = TolerantPolygon(a);
  const Polygon pb = TolerantPolygon(b);
  if (pa.empty() || pb.empty()) return false;
  return ConvexOverlap(pa, pb);
}

int CmpProducts(int64_t a, int64_t b, int64_t c, int64_t d) {
  const UInt128 l = static_cast<UInt128>(a) * static_cast<uint64_t>(b);
  const UInt128 r = static_cast<UInt128>(c) * static_cast<uint64_t>(d);
  return l < r ? -1 : (l > r ? 1 : 0);
}

namespace {

int CmpSquare(int64_t d2, Cm r) {
  return CmpProducts(d2, 1, Abs64(r), Abs64(r));
}

}  // namespace

int CmpSegDist(Point p, Point a, Point b, Cm r) {
  const int64_t l2 = Dist2(a, b);
  const int64_t t = Dot(Sub(p, a), Sub(b, a));
  if (l2 == 0 || t <= 0) return CmpSquare(Dist2(p, a), r);
  if (t >= l2) return CmpSquare(Dist2(p, b), r);
  // The perpendicular distance is c divided by the segment's length, so c² is compared with r² ·
  // l2. For p (5,3), segment (0,0) to (10,0) and r 3, both sides are 900.
  const int64_t c = Abs64(Cross(a, b, p));
  // c² against r²·L2; r²·L2 may exceed even one 128-bit product of 64-bit factors only when r
  // is far outside the map, which no caller passes.
  const UInt128 lhs = static_cast<UInt128>(c) * static_cast<uint64_t>(c);
  const UInt128 r2 = static_cast<UInt128>(Abs64(r)) * static_cast<uint64_t>(Abs64(r));
  const UInt128 rhs = r2 * static_cast<uint64_t>(l2);
  return lhs < rhs ? -1 : (lhs > rhs ? 1 : 0);
}

Cm SegDist(Point p, Point a, Point b) {
  const int64_t l2 = Dist2(a, b);
  const int64_t t = Dot(Sub(p, a), Sub(b, a));
  if (l2 == 0 || t <= 0) return SegLen(p, a);
  if (t >= l2) return SegLen(p, b);
  // Truncated and divided by a rounded-down root, so use CmpSegDist where an exact limit matters.
  // l2 is at least 1 here, so the root is not zero.
  return Abs64(Cross(a, b, p)) / ISqrt(l2);
}

Projection ProjectOnPolyline(const std::vector<Point>& line, Point p) {
  Projection best;
  bool have = false;
  Cm acc = 0;
  for (std::size_t i = 1; i < line.size(); ++i) {
    const Point a = line[i - 1], b = line[i];
    const Cm len = SegLen(a, b);
    const Cm dist = SegDist(p, a, b);
    // Strictly less, so the earliest of equally near segments stays.
    if (!have || dist < best.distance) {
      have = true;
      const int64_t l2 = Dist2(a, b);
      const int64_t t = Dot(Sub(p, a), Sub(b, a));
      Cm along = acc;
      if (l2 == 0 || t <= 0) {
      } else if (t >= l2) {
        along += len;
      } else {
        // Scaled to the rounded len, not the true length, to match the distances TryPointAt
        // accepts.
        along += static_cast<int64_t>(DivRoundHalfEven128(static_cast<Int128>(t) * len, l2));
      }
      best = {along, dist};
    }
    acc += len;
  }
  return best;
}

Box BoxOf(const std::vector<Point>& points) { return BoundsOf(points); }

Box Expand(const Box& b, Cm m) {
  return {{b.min.x - m, b.min.y - m}, {b.max.x + m, b.max.y + m}};
}

Box CircleBox(const Circle& c) {
  return {{c.center.x - c.radius, c.center.y - c.radius},
          {c.center.x + c.radius, c.center.y + c.radius}};
}

}  // namespace vorlo::geo
