// Period alignment for the dashboard and the comparison report: a period shifted back by whole
// years, to the same dates or by whole weeks so that weekdays line up; a previous day mapped
// onto the current period; the bucket size of a period and its buckets. Pure; nothing fails.
// An align other than "weekday" behaves as "date", a granularity other than "week" or "month"
// as "day".
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "calendar/date.h"

namespace vorlo::report::align {

using calendar::Date;

// The same month and day `years` later (earlier when negative); 29 February becomes 28
// February in a year that is not a leap year.
Date AddYears(Date d, int years);

// The whole weeks of `years` years: years × 365.2425 / 7, half to even (1 → 52, 5 → 261).
int64_t WeeksOf(int years);

// The period `years` back: by "weekday" both days move back by whole weeks, so every day keeps
// its weekday (one year is 364 days); otherwise both move by AddYears.
std::pair<Date, Date> Previous(Date from, Date to, int years, std::string_view align);

// The inverse of Previous for one day of the previous period.
Date MapToCurrent(Date d, int years, std::string_view align);

// "day" up to 31 days, "week" up to 120, "month" beyond (both ends counted).
std::string_view DefaultGranularity(Date from, Date to);

// The first day of the day's bucket: the Monday of its ISO week, the first of its month, or
// the day itself.
Date Bucket(Date d, std::string_view granularity);

// The bucket starts from the bucket of `from` up to `to`; empty when `to` is before `from`. The
// first bucket may begin before `from`.
std::vector<Date> Buckets(Date from, Date to, std::string_view granularity);

// `lo` before it, `hi` after it, else the day.
Date Clamp(Date d, Date lo, Date hi);

}  // namespace vorlo::report::align
