// A point in time as a client wrote it in a parameter: the instant, to the nanosecond, and the
// offset from UTC that the text gave. Binding keeps both; Time() gives the instant in the
// system's own resolution.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/time.h"

namespace vorlo::http::api {

struct Instant {
  // Seconds since the epoch, UTC. The default is the zero instant: 1 January of year 1,
  // 00:00:00 UTC, which a query instant given with an empty value binds to.
  int64_t unix_seconds = kZeroUnixSeconds;
  int32_t nanos = 0;           // 0 to 999,999,999
  int32_t offset_seconds = 0;  // east of UTC, as written ("+02:00" gives 7200)

  static constexpr int64_t kZeroUnixSeconds = -62135596800;

  bool IsZero() const { return unix_seconds == kZeroUnixSeconds && nanos == 0; }
  // The instant truncated to microseconds.
  Time ToTime() const;

  friend bool operator==(const Instant&, const Instant&) = default;
};

// Reads an RFC 3339 date-time: YYYY-MM-DD, "T", hh:mm:ss, an optional fraction of one or more
// digits, then "Z" or an offset +hh:mm / -hh:mm. Returns false with the reason on anything else
// (a plain date, a lower-case "t" or "z", a blank instead of "T", a day that does not exist).
bool ParseRfc3339(std::string_view text, Instant* out, std::string* reason);

// Reads a plain date YYYY-MM-DD as midnight UTC of that day. Returns false with the reason.
bool ParsePlainDate(std::string_view text, Instant* out, std::string* reason);

}  // namespace vorlo::http::api
