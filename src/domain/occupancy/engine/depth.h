// The depth of water along a linear mooring area, from its stored profile: each point's depth
// holds from its position up to the next point, and the first one also before its position.
#pragma once

#include <optional>
#include <vector>

#include "geo/plane.h"

namespace vorlo::occupancy::engine {

struct DepthPoint {
  geo::Cm at_cm = 0;
  geo::Cm depth_cm = 0;
};

// The smallest depth in effect anywhere from `from` to `to` (a point exactly at `to` counts);
// none for an empty profile. `points` must be sorted by position.
std::optional<geo::Cm> MinDepth(const std::vector<DepthPoint>& points, geo::Cm from, geo::Cm to);

}  // namespace vorlo::occupancy::engine
