// The calendar arithmetic of periodic maintenance plans: the periodicity, its check and the
// next due day of one target. Pure functions over calendar days already in the marina's zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "calendar/date.h"

namespace vorlo::maintenance::due {

struct Periodicity {
  std::string kind;  // "months", "cycles" or "fixed_date"
  // Months between two interventions ("months"), or the meter advance in thousandths that
  // makes the target due ("cycles"); unused for "fixed_date".
  int64_t every = 0;
  std::string month_day;  // "MM-DD" of a "fixed_date" plan
  std::optional<calendar::Date> starts_on;

  bool Valid() const;
};

struct MonthDay {
  int month = 0;
  int day = 0;
  bool ok = false;
};

// "MM-DD" naming a day of the leap year 2024 (so 02-29 is accepted).
MonthDay ParseMonthDay(std::string_view text);

// That day of that month and year, clamped to the month's length.
calendar::Date Occurrence(int year, int month, int day);

struct DueDay {
  calendar::Date day;  // zero when not due
  bool ok = false;
};

// Whether the target is due and on which day. `last_done` is the day of the last completion;
// the meter values (thousandths) are read only by "cycles".
DueDay Next(const Periodicity& p, std::optional<calendar::Date> last_done, int64_t meter_at_done,
            int64_t meter_now, calendar::Date today);

}  // namespace vorlo::maintenance::due
