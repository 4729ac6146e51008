// The candidate pairs of the overlap check: a sweep over a grid of 10-metre cells hands every
// pair of shapes whose boxes meet to the pair function exactly once, the earlier shape first,
// without comparing every shape with every other.
#pragma once

#include <functional>
#include <vector>

#include "geo/plane.h"

namespace vorlo::geo {

inline constexpr Cm kSweepCell = 1000;

// Calls `pair(i, j)` (i < j, indexes into `boxes`) once for each pair of intersecting boxes
// (touching counts). The grid covers 0..width × 0..height with one ring of border cells that
// take everything outside the map. Boxes that span many cells are compared directly instead of
// being entered into every cell, which bounds the work for very large elements.
void ForEachCandidatePair(const std::vector<Box>& boxes, Cm width, Cm height,
                          const std::function<void(std::size_t, std::size_t)>& pair);

}  // namespace vorlo::geo
