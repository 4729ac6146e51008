/*
 * Turns a side of a structure into a support line and builds rectangles on it. SupportOf is the
 * shared gate: placement, support length and linear bands start from its result, so a side without
 * support yields no rectangle and length 0. Offset takes half centimetres, which is why whole
 * widths and doubled distances are passed where half of them is meant. The outline functions work
 * from the structure itself and do not depend on its sides.
 */
#include "geo/structure.h"

#include <limits>

namespace vorlo::geo {

Cm StructureHalfWidth(const Structure& s) {
  if (s.closed || s.rect) return 0;
  return s.width / 2;
}

std::vector<Side> UsableSides(const Structure& s) {
  if (!s.sides.empty()) return s.sides;
  if (s.kind == "pier") return {"left", "right"};
  return {};
}

// The left and right sides share the centreline and differ in the sign of the offset. The head
// gets a line of its own across the last point, running from the left edge to the right edge, so
// its offset is 0.
std::optional<Support> SupportOf(const Structure& s, const Side& side) {
  if (s.closed || s.rect || s.points.size() < 2) return std::nullopt;
  if (side == "left") return Support{s.points, s.width};
  if (side == "right") return Support{s.points, -s.width};
  if (side == "head") {
    const Point last = s.points.back();
    const Point prev = s.points[s.points.size() - 2];
    const Angle h = AngleOf(last.x - prev.x, last.y - prev.y);
    const Point l = Offset(last, h, 0, s.width);
    const Point r = Offset(last, h, 0, -s.width);
    if (l == r) return std::nullopt;
    return Support{{l, r}, 0};
  }
  return std::nullopt;
}

// With heading 0 the left side gives 2700 and the right side 900. A head line runs from left to
// right, so subtracting 900 points it onward along the structure.
Angle SideRotation(const Side& side, int64_t offset, Angle heading) {
  if (side == "right") return AddAngle(heading, 900);
  if (side == "left") return AddAngle(heading, -900);
  return offset < 0 ? AddAngle(heading, 900) : AddAngle(heading, -900);
}

std::optional<Rect> TryPlaceAlong(const Structure& s, const Side& side, Cm start, Cm width,
                                  Cm length) {
  const auto support = SupportOf(s, side);
  if (!support || width <= 0 || length <= 0 || start < 0) return std::nullopt;
  const auto& line = support->line;
  Cm acc = 0;
  for (std::size_t i = 1; i < line.size(); ++i) {
    const Point a = line[i - 1], b = line[i];
    const Cm len = SegLen(a, b);
    // The span must fit inside one segment, because a rectangle cannot follow a bend. With
    // segments of 600 and 600, start 500 and width 200 fail on both. The sum is made in 128 bits
    // so that a huge start or width cannot overflow.
    if (len > 0 && start >= acc &&
        static_cast<Int128>(acc) + len >= static_cast<Int128>(start) + width) {
      const Angle h = AngleOf(b.x - a.x, b.y - a.y);
      // The anchor is the middle of the span in half centimetres: start 100 and width 300 give
      // 500, which is 250 cm along.
      return Rect{Offset(a, h, width + 2 * (start - acc), support->offset), width, length,
                  SideRotation(side, support->offset, h)};
    }
    acc += len;
  }
  return std::nullopt;
}

Rect PlaceAlong(const Structure& s, const Side& side, Cm start, Cm width, Cm length) {
  if (auto r = TryPlaceAlong(s, side, start, width, length)) return *r;
  throw Error(kErrDistanceOutsidePolyline);
}

Cm SupportLength(const Structure& s, const Side& side) {
  const auto support = SupportOf(s, side);
  return support ? PolylineLength(support->line) : 0;
}

std::optional<Rect> LinearBand(const DynamicArea& area, const Structure& s) {
  const auto support = SupportOf(s, area.side);
  if (!support) return std::nullopt;
  const auto from = TryPointAt(support->line, area.from);
  const auto to = TryPointAt(support->line, area.to);
  // Two equal points leave no direction for the band.
  if (!from || !to || from->at == to->at) return std::nullopt;
  // The width is the straight distance between the two points, so a band across a bend follows the
  // chord, unlike TryPlaceAlong, which refuses such a span.
  const Cm width = SegLen(from->at, to->at);
  const Angle h = AngleOf(to->at.x - from->at.x, to->at.y - from->at.y);
  Cm depth = area.max_beam > 0 ? area.max_beam : (area.max_loa > 0 ? area.max_loa : 1000);
  // Limits come from stored documents; an absurd one must yield an invalid band, not overflow.
  if (area.mode == "alongside") depth = SaturatingAdd(depth, area.margin);
  return Rect{Offset(from->at, h, width, support->offset), width, depth,
              SideRotation(area.side, support->offset, h)};
}

std::vector<Segment> EdgesOf(const Structure& s) {
  std::vector<Segment> out;
  const auto ring = [&out](const auto& pts) {
    const std::size_t n = pts.size();
    for (std::size_t i = 0; i < n; ++i) out.push_back({pts[i], pts[(i + 1) % n]});
  };
  if (s.rect) {
    ring(Corners(*s.rect));
    return out;
  }
  if (s.closed) {
    ring(s.points);
    return out;
  }
  for (std::size_t i = 1; i < s.points.size(); ++i) {
    const Point a = s.points[i - 1], b = s.points[i];
    if (s.width > 0) {
      const Cm len = SegLen(a, b);
      // A segment without length has no heading and adds no outline.
      if (len == 0) continue;
      const Angle h = AngleOf(b.x - a.x, b.y - a.y);
      // The rectangle is anchored at the middle of the segment's left edge and its length runs
      // across to the right edge.
      ring(Corners(Rect{Offset(a, h, len, s.width), len, s.width, AddAngle(h, 900)}));
    } else {
      out.push_back({a, b});
    }
  }
  return out;
}

Box StructureBox(const Structure& s) {
  if (s.rect) return Bounds(*s.rect);
  // The box grows on all four sides, so it also reaches half a width past the ends of the
  // centreline.
  return Expand(BoxOf(s.points), StructureHalfWidth(s));
}

std::vector<Point> Doubled(const std::vector<Point>& points) {
  std::vector<Point> out;
  out.reserve(points.size());
  for (const Point& p : points) out.push_back({2 * p.x, 2 * p.y});
  return out;
}

Cm ProjectOnStructure(Point p, const Structure& s) {
  if (s.closed || s.rect || s.points.size() < 2) return 0;
  return ProjectOnPolyline(s.points, p).along;
}

}  // namespace vorlo::geo
