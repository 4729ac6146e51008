/*
 * Checks the period arithmetic with fixed dates, most of them chosen at a boundary: leap days, the
 * limits between bucket sizes, a change of year and a reversed period. Expected values are written
 * out as literal dates, so a change in rounding or in the handling of month ends shows up here.
 */
#include "domain/report/align/align.h"

#include <gtest/gtest.h>

namespace vorlo::report::align {
namespace {

Date D(const char* s) { return calendar::Parse(s); }

TEST(Align, YearsAndWeeks) {
  EXPECT_EQ(AddYears(D("2024-02-29"), -1), D("2023-02-28"));
  EXPECT_EQ(AddYears(D("2024-02-29"), 4), D("2028-02-29"));
  EXPECT_EQ(AddYears(D("2000-02-29"), 100), D("2100-02-28"));
  EXPECT_EQ(AddYears(D("2025-03-31"), -1), D("2024-03-31"));
  // The minus one case pins the rounding to the magnitude: it mirrors plus one.
  const std::pair<int, int64_t> weeks[] = {{1, 52}, {2, 104}, {3, 157}, {4, 209}, {5, 261},
                                           {-1, -52}};
  for (auto [years, want] : weeks) EXPECT_EQ(WeeksOf(years), want) << years;
}

TEST(Align, PreviousAndBack) {
  EXPECT_EQ(Previous(D("2025-03-01"), D("2025-03-31"), 1, "date"),
            std::make_pair(D("2024-03-01"), D("2024-03-31")));
  // 364 days back: every day keeps its weekday.
  auto [from, to] = Previous(D("2025-03-01"), D("2025-03-31"), 1, "weekday");
  EXPECT_EQ(from, D("2024-03-02"));
  EXPECT_EQ(to, D("2024-04-01"));
  EXPECT_EQ(from.ISOWeekday(), D("2025-03-01").ISOWeekday());
  EXPECT_EQ(Previous(D("2025-03-01"), D("2025-03-31"), 1, "x").first, D("2024-03-01"));
  EXPECT_EQ(MapToCurrent(D("2024-03-02"), 1, "weekday"), D("2025-03-01"));
  EXPECT_EQ(MapToCurrent(D("2024-02-29"), 1, "date"), D("2025-02-28"));
  // Going by date is not a full inverse around a leap day: 28 February 2023 maps to the 28th, so
  // no day of 2023 reaches 2024-02-29.
  EXPECT_EQ(MapToCurrent(D("2023-02-28"), 1, "date"), D("2024-02-28"));
  // Five years are 261 weeks and not 5 × 52 = 260, because the weeks are rounded once for the
  // whole span.
  EXPECT_EQ(MapToCurrent(D("2020-03-10"), 5, "weekday"), D("2020-03-10").AddDays(7 * 261));
}

TEST(Align, GranularityBucketsAndClamp) {
  // Each size is a count of days with both ends included, hence the days - 1 below.
  const std::pair<int, const char*> sizes[] = {
      {1, "day"}, {31, "day"}, {32, "week"}, {120, "week"}, {121, "month"}, {400, "month"}};
  for (auto [days, want] : sizes) {
    EXPECT_EQ(DefaultGranularity(D("2025-01-01"), D("2025-01-01").AddDays(days - 1)), want)
        << days;
  }
  // 2025-03-05 is a Wednesday.
  EXPECT_EQ(Bucket(D("2025-03-05"), "week"), D("2025-03-03"));
  EXPECT_EQ(Bucket(D("2025-03-05"), "month"), D("2025-03-01"));
  EXPECT_EQ(Bucket(D("2025-03-05"), "hour"), D("2025-03-05"));
  // The first Monday lies before the period, and the last bucket runs on past its end.
  EXPECT_EQ(Buckets(D("2025-03-05"), D("2025-03-18"), "week"),
            (std::vector<Date>{D("2025-03-03"), D("2025-03-10"), D("2025-03-17")}));
  // Crosses the year, which exercises the step from December to January.
  EXPECT_EQ(Buckets(D("2025-11-15"), D("2026-01-10"), "month"),
            (std::vector<Date>{D("2025-11-01"), D("2025-12-01"), D("2026-01-01")}));
  EXPECT_EQ(Buckets(D("2025-03-01"), D("2025-03-03"), "day").size(), 3u);
  EXPECT_TRUE(Buckets(D("2025-03-02"), D("2025-03-01"), "day").empty());
  EXPECT_EQ(Clamp(D("2025-02-01"), D("2025-03-01"), D("2025-03-31")), D("2025-03-01"));
  EXPECT_EQ(Clamp(D("2025-04-01"), D("2025-03-01"), D("2025-03-31")), D("2025-03-31"));
  EXPECT_EQ(Clamp(D("2025-03-09"), D("2025-03-01"), D("2025-03-31")), D("2025-03-09"));
}

}  // namespace
}  // namespace vorlo::report::align
