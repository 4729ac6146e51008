// The fixed table of sines behind all map trigonometry.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorlo::geo {

inline constexpr std::size_t kSineTableSize = 901;

// Entry k is sin(k/10 degrees) × 10^9 rounded to the nearest integer, for k = 0..900.
extern const int64_t kSineTable[kSineTableSize];

}  // namespace vorlo::geo
