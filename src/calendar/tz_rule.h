// The POSIX TZ rule of a TZif footer ("CET-1CEST,M3.5.0,M10.5.0/3"): how a zone keeps time
// past the last transition of its table. Private to the calendar library.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "calendar/location.h"

namespace vorlo::calendar {

struct Location::Rule {
  // The day of a change within a year and the local wall-clock time of day (in the offset in
  // force before the change; hours may run from -167 to 167).
  struct When {
    enum class Kind { kJulian, kZeroBased, kMonthWeekDay } kind = Kind::kMonthWeekDay;
    int day = 0;    // Jn: 1..365 without 29 February; n: 0..365
    int month = 0;  // Mm.w.d
    int week = 0;
    int weekday = 0;
    int64_t time = 7200;
  };

  Type standard;
  std::optional<Type> daylight;  // absent: the zone keeps standard time all year
  When start;                    // daylight time begins
  When end;                      // daylight time ends

  // Parses the rule text; nullopt when it is malformed.
  static std::optional<Rule> Parse(std::string_view text);

  // Unix seconds of the change `when` in `year`, given the offset in force before it.
  static int64_t ChangeAt(const When& when, int64_t year, int32_t offset_before);
};

}  // namespace vorlo::calendar
