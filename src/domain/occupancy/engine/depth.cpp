/*
 * Scans a sorted depth profile once, keeping the minimum over the points whose stretch touches the
 * span.
 */
#include "domain/occupancy/engine/depth.h"

#include <algorithm>

namespace vorlo::occupancy::engine {

std::optional<geo::Cm> MinDepth(const std::vector<DepthPoint>& points, geo::Cm from, geo::Cm to) {
  std::optional<geo::Cm> out;
  for (size_t i = 0; i < points.size(); ++i) {
    // The first point is exempt because its depth also holds before its position.
    if (i > 0 && points[i].at_cm > to) break;
    bool reaches_span = i + 1 == points.size() || points[i + 1].at_cm > from;
    if (!reaches_span) continue;
    out = out ? std::min(*out, points[i].depth_cm) : points[i].depth_cm;
  }
  return out;
}

}  // namespace vorlo::occupancy::engine
