// The pure rules of presence recording: which event a vessel's state admits and what it becomes,
// and the digest of a recording's input that an idempotency key is bound to.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/time.h"
#include "calendar/date.h"

namespace vorlo::presence {

// What a recording carries. The idempotency key is not part of the digest.
struct Input {
  std::string vessel_id;
  std::string event;  // "arrived", "departed", "hauled_out", "launched"
  std::optional<Time> at;  // none: the recording time
  std::string allocation_id;  // empty: the service finds the vessel's allocation
  std::string notes;
  std::optional<calendar::Date> expected_return_on;  // departures only
  std::string expected_resource_id;  // the resource the operator saw for the allocation
  std::string idempotency_key;       // empty when none
};

// True for the four events.
bool KnownEvent(std::string_view event);

// The state after `event` from `state` ("" for a vessel never recorded), or none when the
// state table refuses the event (or the event is unknown).
std::optional<std::string> NextState(std::string_view event, std::string_view state);

// An instant in RFC 3339, UTC with "Z", the fraction only as long as needed (at most six
// digits).
std::string FormatInstant(Time t);

// SHA-256, lower-case hexadecimal, of the compact JSON object of the input's vessel, event,
// allocation, notes (as given: the caller trims), expected resource, instant (UTC microseconds,
// null when none) and expected return date (null when none), in that order, written by the
// project's JSON writer.
std::string InputHash(const Input& in);

}  // namespace vorlo::presence
