#include "geo/grid_corners.h"

#include <algorithm>

#include "geo/polyline.h"

namespace vorlo::geo {
namespace {

// x = num/den with den > 0: where an edge meets the line of a grid row.
struct Crossing {
  Int128 num;
  Int128 den;
};

Crossing CrossingAt(Point a, Point b, Cm y) {
  Crossing c{Int128{a.x} * (b.y - a.y) + Int128{y - a.y} * (b.x - a.x), Int128{b.y} - a.y};
  if (c.den < 0) {
    c.num = -c.num;
    c.den = -c.den;
  }
  return c;
}

}  // namespace

std::vector<bool> GridCornersInside(const Polygon& outline, Cm cell, int64_t cols, int64_t rows) {
  const std::size_t width = static_cast<std::size_t>(cols + 1);
  std::vector<bool> inside(width * static_cast<std::size_t>(rows + 1), false);
  const std::size_t n = outline.size();
  if (n < 3) return inside;
  // Edges enter the active list at the first row they reach and leave after the last, so each
  // row looks only at the edges that span it.
  struct Edge {
    Point a, b;
    int64_t first_row, last_row;
  };
  std::vector<Edge> edges;
  for (std::size_t i = 0; i < n; ++i) {
    const Point a = outline[i], b = outline[(i + 1) % n];
    const int64_t lo = std::max<int64_t>(CeilDiv(std::min(a.y, b.y), cell), 0);
    const int64_t hi = std::min<int64_t>(FloorDiv(std::max(a.y, b.y), cell), rows);
    if (lo <= hi) edges.push_back({a, b, lo, hi});
  }
  std::sort(edges.begin(), edges.end(),
            [](const Edge& x, const Edge& y) { return x.first_row < y.first_row; });
  std::vector<const Edge*> active;
  std::size_t next = 0;
  std::vector<Crossing> xs;
  for (int64_t j = 0; j <= rows; ++j) {
    const Cm y = j * cell;
    while (next < edges.size() && edges[next].first_row <= j) active.push_back(&edges[next++]);
    active.erase(std::remove_if(active.begin(), active.end(),
                                [j](const Edge* e) { return e->last_row < j; }),
                 active.end());
    const std::size_t row = static_cast<std::size_t>(j) * width;
    xs.clear();
    for (const Edge* e : active) {
      const Point a = e->a, b = e->b;
      if (a.y == b.y) {
        // A horizontal edge on this row: every corner along it is on the boundary.
        const int64_t k0 = std::max<int64_t>(CeilDiv(std::min(a.x, b.x), cell), 0);
        const int64_t k1 = std::min<int64_t>(FloorDiv(std::max(a.x, b.x), cell), cols);
        for (int64_t k = k0; k <= k1; ++k) inside[row + static_cast<std::size_t>(k)] = true;
        continue;
      }
      const Crossing c = CrossingAt(a, b, y);
      // A corner exactly on the edge is on the boundary.
      const Int128 span = c.den * cell;
      if (c.num % span == 0) {
        const Int128 k = c.num / span;
        if (k >= 0 && k <= cols) inside[row + static_cast<std::size_t>(k)] = true;
      }
      // The ray test counts the edges that straddle the row line (one end strictly above).
      if ((y < a.y) != (y < b.y)) xs.push_back(c);
    }
    std::sort(xs.begin(), xs.end(),
              [](const Crossing& p, const Crossing& q) { return p.num * q.den < q.num * p.den; });
    // A corner off the boundary is inside when an odd number of crossings lie to its right.
    std::size_t passed = 0;
    for (int64_t k = 0; k <= cols; ++k) {
      const Int128 x = Int128{k} * cell;
      while (passed < xs.size() && xs[passed].num <= x * xs[passed].den) ++passed;
      if ((xs.size() - passed) % 2 == 1) inside[row + static_cast<std::size_t>(k)] = true;
    }
  }
  return inside;
}

}  // namespace vorlo::geo
