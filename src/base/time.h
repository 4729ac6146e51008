// Instants and durations. An instant is UTC with microsecond resolution, the resolution the
// database keeps; Time{} (the epoch) is the zero instant that stands for "no time". All reads
// of the current time go through an injected clock (clock/clock.h), never the system.
#pragma once

#include <chrono>

namespace vorlo {

using Duration = std::chrono::nanoseconds;
using Time = std::chrono::sys_time<std::chrono::microseconds>;

inline constexpr bool IsZero(Time t) { return t == Time{}; }

}  // namespace vorlo
