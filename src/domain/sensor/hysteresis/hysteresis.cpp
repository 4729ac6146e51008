/*
 * Pure functions take a device's state by value and return the new state with at most one change
 * to record. Step handles a single reading and expects rising observation times, since one that is
 * not newer than the last is stale. Silence and Moved drop the state to unknown and leave
 * last_observed alone. Whenever the physical state changes, the candidate run is cleared with it.
 */
#include "domain/sensor/hysteresis/hysteresis.h"

#include <algorithm>
#include <chrono>

namespace vorlo::sensor::hysteresis {
namespace {

std::string Valid(std::string_view s) {
  if (s == kOccupied || s == kFree || s == kUnknown) return std::string(s);
  return std::string(kUnknown);
}

void ClearCandidate(State& s) {
  s.candidate.clear();
  s.candidate_since = Time{};
  s.candidate_count = 0;
}

}  // namespace

StepResult Step(Time observed, std::string_view reading, int64_t min_readings,
                Duration min_duration, State s) {
  if (!IsZero(s.last_observed) && observed <= s.last_observed) {
    return {std::move(s), std::nullopt, Outcome::kStale};
  }
  // Silence or a move can start the physical state later than the last observation, which the
  // check above does not cover. last_observed still advances here, so the reading counts against
  // silence.
  if (observed < s.physical_since) {
    s.last_observed = observed;
    return {std::move(s), std::nullopt, Outcome::kStale};
  }
  s.physical = Valid(s.physical);
  std::string proposed = Valid(reading);
  s.last_observed = observed;
  if (proposed == s.physical) {
    ClearCandidate(s);
    return {std::move(s), std::nullopt, Outcome::kApplied};
  }
  if (proposed == s.candidate) {
    ++s.candidate_count;
  } else {
    s.candidate = proposed;
    s.candidate_since = observed;
    s.candidate_count = 1;
  }
  int64_t n = std::max<int64_t>(min_readings, 1);
  Duration d = std::max<Duration>(min_duration, std::chrono::minutes(1));
  std::string_view reason;
  if (s.candidate_count >= n) {
    reason = kReasonReadings;
  } else if (observed - s.candidate_since >= d) {
    reason = kReasonDuration;
  } else {
    return {std::move(s), std::nullopt, Outcome::kApplied};
  }
  // The change is dated to the start of the run, not to the confirming reading: with two readings
  // needed, ones at 0 s and 30 s give a change at 0 s.
  Change change{s.physical, s.candidate, s.candidate_since, std::string(reason)};
  s.physical = s.candidate;
  s.physical_since = s.candidate_since;
  ClearCandidate(s);
  return {std::move(s), std::move(change), Outcome::kApplied};
}

Transition Silence(Time now, Duration silence, State s) {
  if (s.physical == kUnknown || IsZero(s.last_observed) || now - s.last_observed < silence) {
    return {std::move(s), std::nullopt};
  }
  Time at = s.last_observed + std::chrono::duration_cast<std::chrono::microseconds>(silence);
  Change change{s.physical, std::string(kUnknown), at, std::string(kReasonSilence)};
  s.physical = std::string(kUnknown);
  s.physical_since = at;
  ClearCandidate(s);
  return {std::move(s), std::move(change)};
}

Transition Moved(State s, Time at) {
  std::optional<Change> change;
  if (!s.physical.empty() && s.physical != kUnknown) {
    change = Change{s.physical, std::string(kUnknown), at, std::string(kReasonDeviceMoved)};
  }
  s.physical = std::string(kUnknown);
  s.physical_since = at;
  ClearCandidate(s);
  return {std::move(s), std::move(change)};
}

}  // namespace vorlo::sensor::hysteresis
