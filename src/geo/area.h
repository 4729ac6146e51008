// Dynamic areas in computational form: a linear area is a length cut into cells, a surface area
// a square grid over its outline with usable and blocked cells. A vessel's footprint at a
// placement is the cells it occupies, or the reason the placement is refused. Pure functions.
#pragma once

#include <string>
#include <vector>

#include "geo/elements.h"

namespace vorlo::geo {

inline constexpr Sentinel kErrInvalidArea{"layout: invalid area"};
inline constexpr Sentinel kErrInvalidVesselDimensions{"layout: invalid vessel dimensions"};
inline constexpr Sentinel kErrPlacementNotSnapped{"layout: placement not snapped"};
inline constexpr Sentinel kErrPlacementOutsideArea{"layout: placement outside the area"};
inline constexpr Sentinel kErrPlacementOnBlockedCell{"layout: placement on a blocked cell"};

inline constexpr int64_t kMaxAreaCells = 250000;

struct Area {
  std::string kind;  // "linear" or "surface"
  Cm length = 0;     // linear: to − from
  std::string mode;  // linear: "stern_to" or "alongside"
  Cm cell = 0;
  Cm margin = 0;
  int64_t cols = 0;
  int64_t rows = 0;
  // Cols·Rows entries, row by row: index = column + cols·row, origin at the grid frame's origin.
  std::vector<bool> usable;
  std::vector<int64_t> blocked;  // sorted, unique, inside the grid
};

// The vessel as a footprint sees it.
struct Vessel {
  Cm loa = 0;
  Cm beam = 0;
};

// Linear: x is the start's distance from the area's start. Surface: the corner in the grid
// frame and a rotation of 0, 900, 1800 or 2700.
struct Placement {
  Cm x = 0;
  Cm y = 0;
  Angle rotation = 0;
};

struct Footprint {
  int64_t first = 0;
  int64_t last = 0;
  std::vector<int64_t> cells;  // surface only, row by row
};

// Linear: ⌈length/cell⌉ (0 without cells); surface: cols·rows, blocked cells included.
int64_t CellCount(const Area& a);
// Throws kErrInvalidArea.
Area AreaOf(const DynamicArea& d);
// The grid of an outline. Throws kErrInvalidArea.
Area SurfaceArea(const Polygon& outline, Angle grid_rotation, Cm cell,
                 const std::vector<int64_t>& blocked);
// The outline turned about its first point by −rotation and shifted so that its smallest x
// and y are 0; empty for an empty outline.
Polygon SurfaceGrid(const Polygon& outline, Angle grid_rotation);
// A map point in the grid frame of the outline, which must not be empty.
Point MapToGrid(const Polygon& outline, Angle grid_rotation, Point p);
// Throws kErrInvalidVesselDimensions, kErrInvalidArea, kErrPlacementNotSnapped,
// kErrPlacementOutsideArea or kErrPlacementOnBlockedCell.
Footprint FootprintOf(const Vessel& v, const Placement& at, const Area& a);

}  // namespace vorlo::geo
