// Which corners of a square grid lie inside an outline (boundary included), row by row: the
// same answer as a containment test per corner, at the cost of one scan line per grid row.
#pragma once

#include <vector>

#include "geo/polygon.h"

namespace vorlo::geo {

// Entry k + (cols + 1)·j tells whether the corner (k·cell, j·cell) is inside or on `outline`,
// for k = 0..cols and j = 0..rows. Equal to Contains of each corner.
std::vector<bool> GridCornersInside(const Polygon& outline, Cm cell, int64_t cols, int64_t rows);

}  // namespace vorlo::geo
