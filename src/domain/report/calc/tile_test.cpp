/*
 * Checks Delta against a table of value pairs and Aligned against small hand-made daily facts. The
 * Aligned cases cover days outside the period, both ways of mapping the previous year,
 * denominators fixed for the whole period, and weekly sums that outgrow 64 bits. Expected ratios
 * are written as scaled integers, so 5000 stands for one half.
 */
#include "domain/report/calc/tile.h"

#include <gtest/gtest.h>

#include <limits>

namespace vorlo::report::calc {
namespace {

Date TileDay(const char* s) { return calendar::Parse(s); }

// A figure that is not a fraction: its parts stay 0 and the value alone counts.
TileValue Plain(int64_t v) { return TileValue{Opt::Of(v), 0, 0, false}; }

TEST(TileDelta, Table) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const TileValue none{};
  struct Case {
    const char* name;
    TileValue current;
    std::optional<TileValue> previous;
    Change want;
  };
  const Case cases[] = {
      {"up", Plain(150), Plain(100), {Opt::Of(50), BP::Of(5000), "up"}},
      {"from zero", Plain(150), Plain(0), {Opt::Of(150), BP{}, "up"}},
      {"down", Plain(50), Plain(100), {Opt::Of(-50), BP::Of(-5000), "down"}},
      {"flat", Plain(7), Plain(7), {Opt::Of(0), BP::Of(0), "flat"}},
      {"negative previous", Plain(-100), Plain(-200), {Opt::Of(100), BP::Of(5000), "up"}},
      {"no previous", Plain(1), std::nullopt, {Opt{}, BP{}, "none"}},
      {"current not computable", none, Plain(1), {Opt{}, BP{}, "none"}},
      {"previous not computable", Plain(1), none, {Opt{}, BP{}, "none"}},
      {"difference past 64 bits", Plain(kMax), Plain(-1), {Opt{}, BP{}, "none"}},
  };
  for (const Case& c : cases) {
    // Delta takes a pointer, so an absent previous value is passed as null, while the "previous
    // not computable" row passes a real object whose value is not ok.
    EXPECT_EQ(Delta(c.current, c.previous ? &*c.previous : nullptr), c.want) << c.name;
  }
}

TEST(TileValueFact, FractionKeepsItsNumerator) {
  // 10 × 10000 / 62 is 1612.9, rounded to 1613. Fact gives back the parts 10 and 62 rather than
  // the rounded value, so nothing is lost when facts are added up.
  EXPECT_EQ((TileValue{Opt::Of(1613), 10, 62, true}.Fact()), (Fact{10, 62}));
  EXPECT_EQ(Plain(42).Fact(), (Fact{42, 0}));
}

TEST(TileAligned, OccupancyByDayWithThePreviousYear) {
  const Date from = TileDay("2025-03-01"), to = TileDay("2025-03-03");
  Daily current{{TileDay("2025-03-01"), {1, 2}},
                {TileDay("2025-03-03"), {0, 0}},
                {TileDay("2025-04-01"), {9, 9}}};  // outside: left out
  // 2 March 2024 maps to 2 March 2025, giving that bucket 2 of 2, or 10000.
  Daily previous{{TileDay("2024-03-02"), {2, 2}},
                 {TileDay("2024-01-10"), {1, 2}}};  // maps before the period: first bucket
  auto points = Aligned("occupancy", current, &previous, from, 1, to, "date", "day", 0, 0);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].bucket, from);
  EXPECT_EQ(points[0].current, Opt::Of(5000));
  EXPECT_EQ(points[0].previous, Opt::Of(5000));  // 1 of 2 mapped from January
  EXPECT_EQ(points[1].previous, Opt::Of(10000));
  EXPECT_FALSE(points[1].current.ok);  // no available units that day
  // This day has a fact, but its denominator is 0, which ends the same way as having no fact at
  // all.
  EXPECT_FALSE(points[2].current.ok);
  // The flag comes from the indicator, so it is set even where the bucket has no value.
  EXPECT_TRUE(points[2].has_fraction);
  EXPECT_EQ(points[0].current_numerator, 1);
  EXPECT_EQ(points[0].current_denominator, 2);
}

TEST(TileAligned, MappingRulesAndConstantDenominators) {
  // 29 February of a leap year lands on 28 February by date.
  Daily leap{{TileDay("2024-02-29"), {300, 0}}};
  // The current side is empty on purpose: the buckets come from the period, not from the facts.
  auto by_date = Aligned("production", {}, &leap, TileDay("2025-02-27"), 1,
                         TileDay("2025-03-01"), "date", "day", 0, 0);
  ASSERT_EQ(by_date.size(), 3u);
  EXPECT_EQ(by_date[1].bucket, TileDay("2025-02-28"));
  EXPECT_EQ(by_date[1].previous, Opt::Of(300));
  // An amount without facts is a computed 0, unlike a ratio without facts, which is not
  // computable.
  EXPECT_EQ(by_date[0].current, Opt::Of(0));
  // By weekday a fact that maps past the period counts in its last bucket.
  Daily late{{TileDay("2024-03-03"), {5, 0}}};  // + 364 days = 2025-03-02
  auto by_weekday = Aligned("arrivals", {}, &late, TileDay("2025-02-27"), 1,
                            TileDay("2025-03-01"), "weekday", "day", 0, 0);
  // 364 days are 52 whole weeks, so the weekday is kept; 2 March lies one day past the period and
  // is clamped to 1 March.
  EXPECT_EQ(by_weekday.back().previous, Opt::Of(5));
  // Revenue per metre divides every bucket by the whole period's length.
  Daily revenue{{TileDay("2025-03-01"), {1000, 5}}, {TileDay("2025-03-02"), {3000, 7}}};
  auto per_m = Aligned("berth_revenue_per_m", revenue, nullptr, TileDay("2025-03-01"), 1,
                       TileDay("2025-03-02"), "date", "day", 2000, 1000);
  ASSERT_EQ(per_m.size(), 2u);
  EXPECT_EQ(per_m[0].current, Opt::Of(50));   // 1000 × 100 / 2000
  EXPECT_EQ(per_m[1].current, Opt::Of(150));  // not 3000 × 100 / 7
  EXPECT_EQ(per_m[1].current_denominator, 2000);
  // The constant denominator is reported even though no previous facts were given, and the
  // previous value is therefore 0 / 1000, a computed 0.
  EXPECT_EQ(per_m[1].previous_denominator, 1000);
  EXPECT_EQ(per_m[1].previous, Opt::Of(0));
}

TEST(TileAligned, WeeksAndSumsPastSixtyFourBits) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  Daily big{{TileDay("2025-03-03"), {kMax, 0}}, {TileDay("2025-03-04"), {kMax, 0}},
            {TileDay("2025-03-10"), {4, 0}}};
  // 5 March 2025 is a Wednesday, so the first weekly bucket starts on Monday 3 March, before the
  // period itself does.
  auto points = Aligned("charged", big, nullptr, TileDay("2025-03-05"), 1,
                        TileDay("2025-03-11"), "date", "week", 0, 0);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].bucket, TileDay("2025-03-03"));
  // The two days before `from` are outside the period and left out.
  EXPECT_EQ(points[0].current, Opt::Of(0));
  EXPECT_EQ(points[1].current, Opt::Of(4));
  // The same two days now lie inside the period; their sum, twice the 64-bit maximum, fits the
  // wide sum but not the result.
  auto inside = Aligned("charged", big, nullptr, TileDay("2025-03-03"), 1,
                        TileDay("2025-03-04"), "date", "week", 0, 0);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_FALSE(inside[0].current.ok);
  // The numerator stays at its default because the range check fails before either part is
  // written.
  EXPECT_EQ(inside[0].current_numerator, 0);
}

}  // namespace
}  // namespace vorlo::report::calc
