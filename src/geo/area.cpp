/*
 * Turns area descriptions into cells and works out which cells a vessel takes. AreaOf checks a
 * linear area itself and hands a surface to SurfaceArea, which moves the outline into the grid
 * frame, tests the grid corners and marks the usable cells. FootprintOf then needs only the
 * finished Area and a placement in that frame. SurfaceGrid and MapToGrid share TurnOutline, so
 * outlines and points get the same turn and shift.
 */
#include "geo/area.h"

#include <algorithm>

#include "geo/grid_corners.h"
#include "geo/polyline.h"

namespace vorlo::geo {

int64_t CellCount(const Area& a) {
  if (a.kind == "linear") {
    if (a.cell < 1) return 0;
    // A partial last cell counts: length 1050 with cell 100 gives 11.
    return a.length > 0 ? CeilDiv(a.length, a.cell) : 0;
  }
  return a.cols * a.rows;
}

Area AreaOf(const DynamicArea& d) {
  if (d.kind == "linear") {
    if (d.cell <= 0 || d.margin < 0 || d.from >= d.to) throw Error(kErrInvalidArea);
    Cm length;
    // With from < to the difference can still exceed the range when the two have opposite signs,
    // so the subtraction is checked.
    if (__builtin_sub_overflow(d.to, d.from, &length)) throw Error(kErrInvalidArea);
    Area a;
    a.kind = "linear";
    a.length = length;
    a.mode = d.mode;
    a.cell = d.cell;
    a.margin = d.margin;
    return a;
  }
  if (d.kind == "surface") {
    Area a = SurfaceArea(d.outline, d.grid_rotation, d.cell, d.blocked);
    // The margin does not shape the grid, so it is added afterwards. A negative one is refused
    // later, by FootprintOf.
    a.margin = d.margin;
    return a;
  }
  throw Error(kErrInvalidArea);
}

namespace {

struct Frame {
  Polygon turned;
  Cm min_x = 0;
  Cm min_y = 0;
};

// Keeps the smallest x and y beside the turned outline, so that MapToGrid can shift a lone point
// exactly as SurfaceGrid shifts the outline.
Frame TurnOutline(const Polygon& outline, Angle grid_rotation) {
  Frame f;
  if (outline.empty()) return f;
  const Angle back = NewAngle(-int64_t{grid_rotation});
  f.turned.reserve(outline.size());
  for (const Point& p : outline) f.turned.push_back(Rotate(p, outline[0], back));
  const Box b = BoundsOf(f.turned);
  f.min_x = b.min.x;
  f.min_y = b.min.y;
  return f;
}

}  // namespace

Polygon SurfaceGrid(const Polygon& outline, Angle grid_rotation) {
  Frame f = TurnOutline(outline, grid_rotation);
  for (Point& p : f.turned) p = {p.x - f.min_x, p.y - f.min_y};
  return f.turned;
}

Point MapToGrid(const Polygon& outline, Angle grid_rotation, Point p) {
  const Frame f = TurnOutline(outline, grid_rotation);
  // The pivot must be the outline's first point, as in TurnOutline, or the point would land in
  // another frame.
  const Point q = Rotate(p, outline[0], NewAngle(-int64_t{grid_rotation}));
  return {q.x - f.min_x, q.y - f.min_y};
}

Area SurfaceArea(const Polygon& outline, Angle grid_rotation, Cm cell,
                 const std::vector<int64_t>& blocked) {
  if (cell <= 0 || grid_rotation % 900 != 0 || !IsValidPolygon(outline)) {
    throw Error(kErrInvalidArea);
  }
  const Polygon grid = SurfaceGrid(outline, grid_rotation);
  const Box b = BoundsOf(grid);
  // The grid outline starts at 0, so its maximum is its extent: 1250 with cell 500 gives 3
  // columns.
  const int64_t cols = CeilDiv(b.max.x, cell), rows = CeilDiv(b.max.y, cell);
  // Each count is bounded before the product is formed, which keeps cols * rows from overflowing.
  if (cols <= 0 || rows <= 0 || cols > kMaxAreaCells || rows > kMaxAreaCells ||
      cols * rows > kMaxAreaCells) {
    throw Error(kErrInvalidArea);
  }
  Area a;
  a.kind = "surface";
  a.cell = cell;
  a.cols = cols;
  a.rows = rows;
  const int64_t n = cols * rows;
  for (int64_t idx : blocked) {
    // Indices outside the grid are dropped without an error.
    if (idx >= 0 && idx < n) a.blocked.push_back(idx);
  }
  // The cursor below and the binary search in FootprintOf both need ascending order.
  std::sort(a.blocked.begin(), a.blocked.end());
  a.blocked.erase(std::unique(a.blocked.begin(), a.blocked.end()), a.blocked.end());
  // Each grid corner is tested once and shared by the four cells around it.
  const std::vector<bool> inside = GridCornersInside(grid, cell, cols, rows);
  const auto corner = [&](int64_t k, int64_t j) {
    // A row has one corner more than it has cells: with 3 columns, corner (1, 2) is at 1 + 4 * 2 =
    // 9.
    return inside[static_cast<std::size_t>(k + (cols + 1) * j)];
  };
  a.usable.assign(static_cast<std::size_t>(n), false);
  // Cells are visited in ascending index, so this cursor only moves forward and one pass covers
  // the blocked list.
  std::size_t next_blocked = 0;
  for (int64_t r = 0; r < rows; ++r) {
    for (int64_t c = 0; c < cols; ++c) {
      const int64_t idx = c + cols * r;
      while (next_blocked < a.blocked.size() && a.blocked[next_blocked] < idx) ++next_blocked;
      const bool is_blocked = next_blocked < a.blocked.size() && a.blocked[next_blocked] == idx;
      a.usable[static_cast<std::size_t>(idx)] = !is_blocked && corner(c, r) &&
                                                corner(c + 1, r) && corner(c, r + 1) &&
                                                corner(c + 1, r + 1);
    }
  }
  return a;
}

Footprint FootprintOf(const Vessel& v, const Placement& at, const Area& a) {
  if (v.loa <= 0 || v.beam <= 0) throw Error(kErrInvalidVesselDimensions);
  if (a.cell <= 0 || a.margin < 0) throw Error(kErrInvalidArea);
  // Sizes come from vessel records and requests; 128 bits keep the sums exact.
  using Wide = Int128;
  if (a.kind == "linear") {
    const Wide span = Wide{a.mode == "alongside" ? v.loa : v.beam} + a.margin;
    if (at.x % 10 != 0) throw Error(kErrPlacementNotSnapped);
    if (at.x < a.margin / 2 || Wide{at.x} + span > a.length) {
      throw Error(kErrPlacementOutsideArea);
    }
    // The check above bounds the sum by a.length, so the narrowing loses nothing.
    const int64_t end = static_cast<int64_t>(Wide{at.x} + span);
    // Both ends are inclusive. With x 500, span 500 and cell 300 the cells are 1 to 3; a span
    // ending exactly at 900 would stop at cell 2.
    return {FloorDiv(at.x, a.cell), CeilDiv(end, a.cell) - 1, {}};
  }
  if (a.kind == "surface") {
    if (at.rotation != 0 && at.rotation != 900 && at.rotation != 1800 && at.rotation != 2700) {
      throw Error(kErrPlacementNotSnapped);
    }
    Wide ext_x = Wide{v.loa} + a.margin, ext_y = Wide{v.beam} + a.margin;
    // A quarter turn swaps the extents; x and y stay the corner with the smallest coordinates in
    // every rotation.
    if (at.rotation == 900 || at.rotation == 2700) std::swap(ext_x, ext_y);
    // Passing this also bounds the casts and the reserve below by the size of the grid.
    if (at.x < 0 || at.y < 0 || Wide{at.x} + ext_x > Wide{a.cols} * a.cell ||
        Wide{at.y} + ext_y > Wide{a.rows} * a.cell) {
      throw Error(kErrPlacementOutsideArea);
    }
    const int64_t c0 = FloorDiv(at.x, a.cell);
    const int64_t c1 = CeilDiv(static_cast<int64_t>(at.x + ext_x), a.cell) - 1;
    const int64_t r0 = FloorDiv(at.y, a.cell);
    const int64_t r1 = CeilDiv(static_cast<int64_t>(at.y + ext_y), a.cell) - 1;
    Footprint fp;
    fp.cells.reserve(static_cast<std::size_t>((c1 - c0 + 1) * (r1 - r0 + 1)));
    for (int64_t r = r0; r <= r1; ++r) {
      for (int64_t c = c0; c <= c1; ++c) {
        const int64_t idx = c + a.cols * r;
        const bool ok = idx >= 0 && idx < static_cast<int64_t>(a.usable.size()) &&
                        a.usable[static_cast<std::size_t>(idx)];
        if (!ok) {
          // Blocked cells are unusable too, so the list is searched only to choose the error. The
          // first unusable cell in row order decides it.
          if (std::binary_search(a.blocked.begin(), a.blocked.end(), idx)) {
            throw Error(kErrPlacementOnBlockedCell);
          }
          throw Error(kErrPlacementOutsideArea);
        }
        fp.cells.push_back(idx);
      }
    }
    // The range from first to last may include cells outside the footprint: with 10 columns, cells
    // 11, 12, 21 and 22 give 11 and 22.
    fp.first = fp.cells.front();
    fp.last = fp.cells.back();
    return fp;
  }
  throw Error(kErrInvalidArea);
}

}  // namespace vorlo::geo
