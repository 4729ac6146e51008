// The full-precision drawing of a map for the public sketch.
#pragma once

#include <cstdint>
#include <vector>

#include "domain/profile/service.h"
#include "domain/profile/simplemap.h"
#include "store/maps.h"

namespace vorlo::profile {

// The four corners of a rectangle anchored at the middle of a width side.
std::vector<simplemap::Point> rectPts(simplemap::Point anchor, int64_t width, int64_t length,
                                      int64_t rotation_dd);
// 16 points on the circle, every 22.5 degrees from (cx + r, cy).
std::vector<simplemap::Point> circlePts(int64_t cx, int64_t cy, int64_t r);
simplemap::Drawing mapInput(const store::Map& m, const store::MapElements& els,
                            const std::vector<POI>& poi);

}  // namespace vorlo::profile
