// Splitting outlines into convex pieces, so that the interiors of two arbitrary simple polygons
// can be tested for overlap with the exact separating-axis test. All functions are pure.
#pragma once

#include <vector>

#include "geo/polygon.h"

namespace vorlo::geo {

inline constexpr std::size_t kMaxTriangulatedPoints = 512;

// Ear clipping into triangles (a fan for a triangle or a convex polygon). A polygon that the
// clipping cannot finish (one that crosses itself) yields the triangles found so far.
std::vector<Polygon> Triangulate(const Polygon& poly);
// The polygon itself when convex, its triangles when not and it has at most 512 points, and
// nothing otherwise.
std::vector<Polygon> ConvexPieces(const Polygon& poly);
// Whether two shapes overlap: any pair of pieces whose boxes meet and whose interiors overlap.
// An empty piece list falls back to PolygonsIntersect of the whole polygons, where touching
// counts.
bool PiecesOverlap(const std::vector<Polygon>& pieces_a, const Polygon& a,
                   const std::vector<Polygon>& pieces_b, const Polygon& b);

}  // namespace vorlo::geo
