// Month and year arithmetic on calendar days, shared by the block builders, the matrix columns
// and renewal.
#pragma once

#include <cstdint>

#include "calendar/date.h"

namespace vorlo::pricing {

// The same day of the month n months later (earlier for negative n), moved back to the last
// day of the target month when that month is shorter: 31 January + 1 is 28 (or 29) February.
calendar::Date AddMonths(calendar::Date d, int64_t n);

// AddMonths by 12 × years.
calendar::Date AddYears(calendar::Date d, int64_t years);

// The number of days of `month` (1..12) in `year`.
int DaysIn(int64_t year, int month);

// first ≤ d ≤ last.
bool InRange(calendar::Date d, calendar::Date first, calendar::Date last);

}  // namespace vorlo::pricing
