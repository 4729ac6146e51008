// The quarter-hour grid of a lift day: slot s (0 to 95) is the quarter hour from s × 15
// minutes after the marina's local midnight; a window runs from its first slot up to, not
// including, its last. Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlo::lifting::slots {

inline constexpr int64_t kSlotsPerDay = 96;

struct Window {
  int64_t from = 0;
  int64_t to = 0;  // excluded

  // 0 ≤ from < to ≤ 96.
  bool Valid() const { return from >= 0 && to <= kSlotsPerDay && from < to; }
  int64_t Len() const { return Valid() ? to - from : 0; }
  // Both valid and sharing at least one slot.
  bool Overlaps(const Window& o) const {
    return Valid() && o.Valid() && from < o.to && o.from < to;
  }
  bool operator==(const Window&) const = default;
};

// 02:00 to 03:00, when the clocks change: nothing is ever booked there, whatever the window.
inline constexpr Window kFixedBand{8, 12};
// 07:00 to 19:00, the window of a marina that set none or set one touching the fixed band.
inline constexpr Window kDefaultWindow{28, 76};

// The window itself, or the default one when it is not valid or touches the fixed band.
Window SafeWindow(Window w);
// Whether from..to is a valid range inside the valid window and clear of the fixed band.
bool Within(int64_t from, int64_t to, Window w);
// The slots from..to, ascending.
std::vector<int64_t> Range(int64_t from, int64_t to);
// The slots of a job of `minutes`, rounded up to whole quarter hours; at least 1.
int64_t Duration(int64_t minutes);

}  // namespace vorlo::lifting::slots
