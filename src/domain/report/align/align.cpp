/*
 * Does the date arithmetic behind period comparison and chart buckets. Previous takes a period
 * back and MapToCurrent brings one of its days forward, and both take their step from WeeksOf or
 * AddYears, so the two directions agree. Bucket gives the start of a day's bucket, and Buckets
 * walks from one such start to the next. No state is kept between calls.
 */
#include "domain/report/align/align.h"

namespace vorlo::report::align {
namespace {

bool Leap(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

}  // namespace

Date AddYears(Date d, int years) {
  const int y = d.Year() + years;
  int day = d.Day();
  // The leap test is on the target year, so 2024-02-29 keeps its day in 2028 and becomes the 28th
  // in 2023.
  if (d.Month() == 2 && day == 29 && !Leap(y)) day = 28;
  return Date::FromCivil(y, d.Month(), day);
}

int64_t WeeksOf(int years) {
  // years × 3652425 / 70000, rounded half to even on the magnitude.
  const int64_t num = int64_t{years} * 3652425;
  const int64_t mag = num < 0 ? -num : num;
  int64_t q = mag / 70000;
  const int64_t r = mag % 70000;
  // One year leaves 52 and a remainder of 12425, under half, so it stays 52. Five leave 260 and
  // 62125, over half, so it becomes 261.
  if (r * 2 > 70000 || (r * 2 == 70000 && q % 2 == 1)) ++q;
  return num < 0 ? -q : q;
}

std::pair<Date, Date> Previous(Date from, Date to, int years, std::string_view align) {
  if (align == "weekday") {
    const int64_t days = 7 * WeeksOf(years);
    return {from.AddDays(-days), to.AddDays(-days)};
  }
  return {AddYears(from, -years), AddYears(to, -years)};
}

Date MapToCurrent(Date d, int years, std::string_view align) {
  if (align == "weekday") return d.AddDays(7 * WeeksOf(years));
  return AddYears(d, years);
}

std::string_view DefaultGranularity(Date from, Date to) {
  const int64_t n = from.DaysUntil(to) + 1;
  if (n <= 31) return "day";
  if (n <= 120) return "week";
  return "month";
}

Date Bucket(Date d, std::string_view granularity) {
  if (granularity == "week") return d.AddDays(-(d.ISOWeekday() - 1));
  if (granularity == "month") return Date::FromCivil(d.Year(), d.Month(), 1);
  return d;
}

std::vector<Date> Buckets(Date from, Date to, std::string_view granularity) {
  std::vector<Date> out;
  if (to.Before(from)) return out;
  // Starting from a bucket start keeps every later step on a bucket start too.
  for (Date start = Bucket(from, granularity); !start.After(to);) {
    out.push_back(start);
    if (granularity == "week") {
      start = start.AddDays(7);
    } else if (granularity == "month") {
      // December needs its own branch, as month 12 + 1 is no month.
      start = start.Month() == 12 ? Date::FromCivil(start.Year() + 1, 1, 1)
                                  : Date::FromCivil(start.Year(), start.Month() + 1, 1);
    } else {
      start = start.AddDays(1);
    }
  }
  return out;
}

Date Clamp(Date d, Date lo, Date hi) {
  if (d.Before(lo)) return lo;
  if (d.After(hi)) return hi;
  return d;
}

}  // namespace vorlo::report::align
