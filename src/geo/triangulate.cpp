/*
 * Cuts a polygon into convex pieces and compares two shapes piece by piece. ConvexPieces chooses
 * between the polygon itself, its triangles and an empty list, and PiecesOverlap reads an empty
 * list as a request to compare the whole outlines.
 */
#include "geo/triangulate.h"

namespace vorlo::geo {

std::vector<Polygon> Triangulate(const Polygon& poly) {
  const std::size_t n = poly.size();
  std::vector<Polygon> out;
  if (n < 3) return out;
  if (n == 3 || IsConvex(poly)) {
    for (std::size_t j = 1; j + 1 < n; ++j) out.push_back({poly[0], poly[j], poly[j + 1]});
    return out;
  }
  // Multiplying by the sign makes a convex corner positive for either direction of the outline.
  const int64_t sign = Area2(poly) >= 0 ? 1 : -1;
  std::vector<std::size_t> work(n);
  for (std::size_t i = 0; i < n; ++i) work[i] = i;
  const std::size_t max_passes = n * n;
  for (std::size_t pass = 0; work.size() > 3 && pass < max_passes; ++pass) {
    bool removed = false;
    const std::size_t m = work.size();
    for (std::size_t l = 0; l < m && !removed; ++l) {
      const std::size_t ip = work[(l + m - 1) % m], ic = work[l], in = work[(l + 1) % m];
      const Point prev = poly[ip], cur = poly[ic], next = poly[in];
      const int64_t turn = Cross(prev, cur, next) * sign;
      if (turn < 0) continue;
      // A corner on a straight line spans no area, so it is dropped without a triangle.
      if (turn == 0) {
        work.erase(work.begin() + static_cast<std::ptrdiff_t>(l));
        removed = true;
        break;
      }
      const Polygon tri{prev, cur, next};
      bool holds_other = false;
      for (std::size_t idx : work) {
        if (idx == ip || idx == ic || idx == in) continue;
        // Another remaining corner inside the triangle means that cutting here would cut across
        // the outline.
        if (Contains(tri, poly[idx])) {
          holds_other = true;
          break;
        }
      }
      if (holds_other) continue;
      out.push_back(tri);
      work.erase(work.begin() + static_cast<std::ptrdiff_t>(l));
      removed = true;
    }
    // A pass that removes nothing would repeat unchanged, so the clipping stops with what it has.
    if (!removed) break;
  }
  if (work.size() == 3) out.push_back({poly[work[0]], poly[work[1]], poly[work[2]]});
  return out;
}

std::vector<Polygon> ConvexPieces(const Polygon& poly) {
  if (IsConvex(poly)) return {poly};
  if (poly.size() <= kMaxTriangulatedPoints) return Triangulate(poly);
  return {};
}

bool PiecesOverlap(const std::vector<Polygon>& pieces_a, const Polygon& a,
                   const std::vector<Polygon>& pieces_b, const Polygon& b) {
  if (pieces_a.empty() || pieces_b.empty()) return PolygonsIntersect(a, b);
  std::vector<Box> boxes_b;
  boxes_b.reserve(pieces_b.size());
  // The boxes are built once and reused for every piece of the first shape, sparing the exact test
  // for pieces that lie apart.
  for (const Polygon& q : pieces_b) boxes_b.push_back(BoundsOf(q));
  for (const Polygon& p : pieces_a) {
    const Box box_a = BoundsOf(p);
    for (std::size_t j = 0; j < pieces_b.size(); ++j) {
      if (Intersects(box_a, boxes_b[j]) && ConvexOverlap(p, pieces_b[j])) return true;
    }
  }
  return false;
}

}  // namespace vorlo::geo
