// Polygons and rotated rectangles: validation, area, containment, convexity and intersection.
// Only the two Validate functions report errors; the rest trust their input, so callers
// validate geometry that comes from outside first. All functions are pure.
#pragma once

#include <array>
#include <string>
#include <optional>

#include "geo/plane.h"

namespace vorlo::geo {

inline constexpr std::size_t kMaxPolygonPoints = 10000;
inline constexpr Cm kMaxRectSide = 200000000;

// A rotated rectangle whose anchor is the midpoint of its base (a width side). It extends
// `length` from the base along `rotation` and width/2 to each side of that line. A berth is
// stored this way: anchor on the quay or pier edge, length out over the water.
struct Rect {
  Point anchor;
  Cm width = 0;
  Cm length = 0;
  Angle rotation = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The detail of the first problem of the polygon (without the sentinel text), or nothing when
// it is valid. Lets hot paths test validity without throwing.
std::optional<std::string> PolygonProblem(const Polygon& poly);
inline bool IsValidPolygon(const Polygon& poly) { return !PolygonProblem(poly).has_value(); }
// Throws an Error wrapping kErrInvalidGeometry: "geo: invalid geometry: <detail>".
void Validate(const Polygon& poly);

// Twice the signed area; positive when the points run the way of growing angles.
int64_t Area2(const Polygon& poly);
Box Bounds(const Polygon& poly);
// Inside or on the boundary; a list of fewer than 3 points contains nothing.
bool Contains(const Polygon& poly, Point p);
// Inside and not on the boundary.
bool ContainsStrict(const Polygon& poly, Point p);
// Valid, and all non-zero turns have one sign.
bool IsConvex(const Polygon& poly);
// The two point lists share at least one point (touching counts).
bool PolygonsIntersect(const Polygon& a, const Polygon& b);
// The interiors of two convex polygons overlap by a positive area (touching does not count).
bool ConvexOverlap(const Polygon& a, const Polygon& b);

std::optional<std::string> RectProblem(const Rect& r);
inline bool IsValidRect(const Rect& r) { return !RectProblem(r).has_value(); }
// Throws an Error wrapping kErrInvalidGeometry.
void Validate(const Rect& r);
// Base corner on the side vector's side, the other base corner, the far corner opposite, the
// far corner on the side vector's side.
std::array<Point, 4> Corners(const Rect& r);
Polygon PolygonOf(const Rect& r);
Box Bounds(const Rect& r);

}  // namespace vorlo::geo
