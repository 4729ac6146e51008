/*
 * Splits an instant into a calendar day and a time of day, and formats both as fixed-width
 * numbers.
 */
#include "base/timetext.h"

#include <fmt/format.h>

namespace vorlo {

std::string CivilSeconds(Time t) {
  // Floor keeps the remainder non-negative before 1970: one microsecond before the epoch is
  // 1969-12-31T23:59:59.
  auto days = std::chrono::floor<std::chrono::days>(t);
  std::chrono::year_month_day ymd{days};
  std::chrono::hh_mm_ss<std::chrono::seconds> hms{
      std::chrono::floor<std::chrono::seconds>(t - days)};
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

}  // namespace vorlo
