// Structures (piers, quays, fingers, …) as the lines that support berths: their left and right
// edges and their head. Rectangles are placed along those supports, linear areas get their
// band, and a structure yields its edges and bounding box. All functions are pure.
#pragma once

#include <optional>
#include <vector>

#include "geo/elements.h"
#include "geo/polyline.h"

namespace vorlo::geo {

// Width/2 for an open structure; 0 when it is closed or given as a rectangle.
Cm StructureHalfWidth(const Structure& s);
// Its sides when it names any; otherwise "left" and "right" for a pier; otherwise none.
std::vector<Side> UsableSides(const Structure& s);

// A support: a polyline along which distances are measured, and the lateral offset (in half
// centimetres) of the line that carries berths.
struct Support {
  std::vector<Point> line;
  int64_t offset = 0;
};
// The support of a side; none for a closed or rectangular structure, one with fewer than two
// points, an unknown side, or a head of zero width.
std::optional<Support> SupportOf(const Structure& s, const Side& side);

// The rotation of a rectangle standing out from the side, away from the centreline.
Angle SideRotation(const Side& side, int64_t offset, Angle heading);

// A rectangle of that width and length standing out from the side and covering
// start..start + width along the support. Throws kErrDistanceOutsidePolyline when the side has
// no support, a size or the start is out of range, or no single segment holds the span.
Rect PlaceAlong(const Structure& s, const Side& side, Cm start, Cm width, Cm length);
// The same without throwing: none instead of the error.
std::optional<Rect> TryPlaceAlong(const Structure& s, const Side& side, Cm start, Cm width,
                                  Cm length);
// The length of the side's support; 0 when it has none.
Cm SupportLength(const Structure& s, const Side& side);

// The rectangle a linear area covers on its structure, when there is one.
std::optional<Rect> LinearBand(const DynamicArea& area, const Structure& s);

// The outline as segments: rectangle edges, closed outline edges, the full-width rectangle of
// every centreline segment, or the bare centreline of an open structure without width.
std::vector<Segment> EdgesOf(const Structure& s);
// A box holding the structure.
Box StructureBox(const Structure& s);
// Both coordinates of every point doubled: half-centimetre units of the tolerant rectangles.
std::vector<Point> Doubled(const std::vector<Point>& points);
// The along-distance of p's projection on the centreline; 0 for closed or rectangular
// structures and those with fewer than two points.
Cm ProjectOnStructure(Point p, const Structure& s);

}  // namespace vorlo::geo
