// The state machine that turns one device's readings into a confirmed physical state
// ("occupied", "free" or "unknown"): a proposed state is confirmed after enough readings in a
// row agree or after the proposal lasted long enough; silence and a move fall back to
// "unknown". No storage and no clock: callers lock the state row, convert it, step and save.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/time.h"

namespace vorlo::sensor::hysteresis {

inline constexpr std::string_view kOccupied = "occupied";
inline constexpr std::string_view kFree = "free";
inline constexpr std::string_view kUnknown = "unknown";

inline constexpr std::string_view kReasonReadings = "readings";
inline constexpr std::string_view kReasonDuration = "duration";
inline constexpr std::string_view kReasonSilence = "silence";
inline constexpr std::string_view kReasonDeviceMoved = "device_moved";

struct State {
  std::string physical;
  Time physical_since{};  // zero: never set
  std::string candidate;  // empty: none; never equal to physical
  Time candidate_since{};
  int64_t candidate_count = 0;
  Time last_observed{};  // zero: never

  bool operator==(const State&) const = default;
};

struct Change {
  std::string from;
  std::string to;
  Time at{};
  std::string reason;

  bool operator==(const Change&) const = default;
};

enum class Outcome { kApplied = 1, kStale = 2 };

struct StepResult {
  State state;
  std::optional<Change> change;
  Outcome outcome = Outcome::kApplied;
};

struct Transition {
  State state;
  std::optional<Change> change;
};

// `min_readings` below 1 acts as 1, `min_duration` below a minute as a minute.
StepResult Step(Time observed, std::string_view reading, int64_t min_readings,
                Duration min_duration, State s);
Transition Silence(Time now, Duration silence, State s);
Transition Moved(State s, Time at);

}  // namespace vorlo::sensor::hysteresis
