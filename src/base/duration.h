// Duration texts in Go's syntax: "90s", "1h30m", "1.5h", "-2m3.5s", and a lone "0". Values are
// parsed and written exactly as Go's time.ParseDuration and Duration.String do, so that texts
// written by either side read back the same. ParseDurationDays adds the "<n>d" form of the
// settings, meaning n days of 24 hours.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/time.h"

namespace vorlo {

inline constexpr Sentinel kErrInvalidDuration{"time: invalid duration"};

// Parses an optional sign followed by one or more decimal numbers, each with an optional
// fraction and a unit out of ns, us (or µs), ms, s, m, h. Throws an Error that is
// kErrInvalidDuration, with Go's message (it quotes the input), on anything else or on overflow.
Duration ParseDuration(std::string_view text);

// As ParseDuration, but also accepts an integer with an optional sign followed by "d" (days of
// 24 hours). A day count that does not fit a Duration throws kErrInvalidDuration.
Duration ParseDurationDays(std::string_view text);

// Go's Duration.String: "0s", "1.5µs", "2ms", "1m0s", "1h0m0s", "-1h2m3.5s".
std::string FormatDuration(Duration d);

}  // namespace vorlo
