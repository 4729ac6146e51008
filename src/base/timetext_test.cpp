/*
 * Checks the text of instants from year 1 to 9999, including some before the epoch and some with
 * fractions.
 */
#include "base/timetext.h"

#include <gtest/gtest.h>

namespace vorlo {
namespace {

TEST(CivilSeconds, WholeRangeOfYears) {
  using namespace std::chrono;
  // Builds the instant from a calendar date plus offsets, staying in microseconds; nanoseconds
  // would overflow for the distant years below.
  auto at = [](int y, unsigned m, unsigned d, int h, int mi, int s, int us) {
    return Time{sys_days{year{y} / month{m} / day{d}}} + hours{h} + minutes{mi} + seconds{s} +
           microseconds{us};
  };
  const std::pair<Time, const char*> cases[] = {
      {Time{}, "1970-01-01T00:00:00"},
      {at(2025, 3, 1, 10, 0, 0, 250000), "2025-03-01T10:00:00"},
      {at(1969, 12, 31, 23, 59, 59, 999999), "1969-12-31T23:59:59"},
      // Outside the years that nanoseconds reach (1677 to 2262).
      {at(1, 1, 1, 0, 0, 0, 0), "0001-01-01T00:00:00"},
      {at(1012, 3, 1, 10, 0, 0, 0), "1012-03-01T10:00:00"},
      {at(4050, 3, 1, 10, 0, 0, 0), "4050-03-01T10:00:00"},
      {at(9999, 12, 31, 23, 59, 59, 999999), "9999-12-31T23:59:59"},
  };
  // The rows with 999999 microseconds show that the fraction is dropped, not rounded up into the
  // next second.
  for (const auto& [t, want] : cases) EXPECT_EQ(CivilSeconds(t), want);
}

}  // namespace
}  // namespace vorlo
