/*
 * Turns an outline with exits and lanes into one surface dynamic area. The outline is laid out as
 * a grid of square cells, and the exits and lanes are mapped into that grid's coordinates, where
 * they become lists of cell numbers, col + row * cols. The grid itself serves only to obtain the
 * dimensions and is not part of the result. Parameter errors are reported together, but a bad exit
 * or lane ends the work at the first one found.
 */
#include <algorithm>
#include <fmt/format.h>
#include <set>

#include "geo/area.h"
#include "geo/generators.h"
#include "geo/polyline.h"

namespace vorlo::geo {

// Leaves 0, 900, 1800 and 2700; the upper bound keeps out 3600, which is also a multiple of 900.
bool ValidRotation(Angle a) { return a >= 0 && a <= 3599 && a % 900 == 0; }

Generated GenerateSurfaceArea(SurfaceAreaParams p) {
  ValidationError ve;
  CheckCommon(ve, p.key_prefix, nullptr);
  if (!ValidCode(p.code)) ve.Add("code", "invalid");
  // Zero is rejected here and has no default, unlike in GenerateLinearArea.
  if (p.cell_cm < 10 || p.cell_cm > 1000) ve.Add("cell_cm", "invalid");
  if (!ValidRotation(p.grid_rotation_dd)) ve.Add("grid_rotation_dd", "invalid");
  if (p.margin_cm < 0 || p.margin_cm > 1000) ve.Add("margin_cm", "invalid");
  if (!NonNegative(p.max_loa_cm)) ve.Add("max_loa_cm", "invalid");
  if (!NonNegative(p.max_height_cm)) ve.Add("max_height_cm", "invalid");
  if (!IsValidPolygon(p.outline)) ve.Add("outline", "invalid");
  ve.ThrowIfAny();

  Area grid;
  // The other parameters have passed by now, so a failure to build the grid is put down to the
  // cell size.
  try {
    grid = SurfaceArea(p.outline, p.grid_rotation_dd, p.cell_cm, {});
  } catch (const Error&) {
    BadParam("cell_cm", "too_many_cells");
  }
  const Cm cell = p.cell_cm;
  std::vector<int64_t> exits;
  for (std::size_t i = 0; i < p.exits.size(); ++i) {
    // A point off the map's plane is certainly outside the grid (and could not be turned).
    const Point at = InBounds(p.exits[i]) ? MapToGrid(p.outline, p.grid_rotation_dd, p.exits[i])
                                          : Point{-1, -1};
    // Rounding down matters: with cells of 50, x = -1 gives column -1 and is refused, where plain
    // division would give column 0. In a grid of 10 columns, (120, 70) falls in column 2, row 1,
    // which is cell 12.
    const int64_t col = FloorDiv(at.x, cell), row = FloorDiv(at.y, cell);
    if (col < 0 || row < 0 || col >= grid.cols || row >= grid.rows) {
      BadParam(fmt::format("exits[{}]", i), "outside_area");
    }
    exits.push_back(col + row * grid.cols);
  }
  // The set counts a cell crossed by several lanes once and hands the numbers over in ascending
  // order.
  std::set<int64_t> blocked;
  for (std::size_t j = 0; j < p.lanes.size(); ++j) {
    const Lane& lane = p.lanes[j];
    const std::string field = fmt::format("lanes[{}]", j);
    if (!InBounds(lane.from) || !InBounds(lane.to) || lane.width > kMaxRectSide) {
      BadParam(field, "invalid");  // no band can be drawn off the map's plane
    }
    const Point a = MapToGrid(p.outline, p.grid_rotation_dd, lane.from);
    const Point b = MapToGrid(p.outline, p.grid_rotation_dd, lane.to);
    // Equal end points would leave the band without a direction or a length.
    if (a == b || lane.width < 1) BadParam(field, "invalid");
    const Rect band{a, lane.width, SegLen(a, b), AngleOf(b.x - a.x, b.y - a.y)};
    const Polygon poly = PolygonOf(band);
    const Box box = BoundsOf(poly);
    // A lane may reach beyond the grid, so its box is clamped to existing cells: x from -30 to 120
    // with cells of 50 gives columns 0 to 2. A lane wholly outside leaves an empty range and
    // blocks nothing.
    const int64_t c0 = std::max<int64_t>(FloorDiv(box.min.x, cell), 0);
    const int64_t c1 = std::min<int64_t>(FloorDiv(box.max.x, cell), grid.cols - 1);
    const int64_t r0 = std::max<int64_t>(FloorDiv(box.min.y, cell), 0);
    const int64_t r1 = std::min<int64_t>(FloorDiv(box.max.y, cell), grid.rows - 1);
    for (int64_t r = r0; r <= r1; ++r) {
      for (int64_t c = c0; c <= c1; ++c) {
        const Polygon square{{c * cell, r * cell},
                             {(c + 1) * cell, r * cell},
                             {(c + 1) * cell, (r + 1) * cell},
                             {c * cell, (r + 1) * cell}};
        // A slanted band covers only part of its bounding box, so each candidate cell is tested
        // against the band itself.
        if (ConvexOverlap(square, poly)) blocked.insert(c + r * grid.cols);
      }
    }
  }
  // unique drops only neighbouring duplicates, so the sort has to come first; two exits in one
  // cell then count once.
  std::sort(exits.begin(), exits.end());
  exits.erase(std::unique(exits.begin(), exits.end()), exits.end());

  DynamicArea area;
  area.ref = p.key_prefix + "a1";
  area.code = p.code;
  area.kind = "surface";
  area.outline = p.outline;
  area.grid_rotation = p.grid_rotation_dd;
  area.cell = cell;
  area.margin = p.margin_cm;
  area.max_loa = p.max_loa_cm;
  area.max_height = p.max_height_cm;
  area.blocked.assign(blocked.begin(), blocked.end());
  area.exits = std::move(exits);
  Generated g;
  g.areas.push_back(std::move(area));
  return g;
}

}  // namespace vorlo::geo
