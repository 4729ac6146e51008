/*
 * Pins the shared report arithmetic with literal inputs and results worked out by hand: scaling
 * and rounding, text orders, indicator rows, date keys, contract nights and the status table. The
 * last two tests drive the grouping and breakdown templates of result.h with lambdas over small
 * local values. The tests share nothing but tables that are built once and then only read, so
 * their order does not matter.
 */
#include "domain/report/calc/calc.h"

#include <limits>

#include <gtest/gtest.h>

#include "domain/report/calc/result.h"

namespace vorlo::report::calc {
namespace {

Date D(const char* s) { return calendar::Parse(s); }

TEST(ReportCalc, ScaledRoundsHalfToEvenAndRefusesWhatCannotBeComputed) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case { int64_t num, den, scale; bool ok; int64_t want; };
  // Ties go to the even neighbour on both sides of zero: 5/2 = 2.5 gives 2, 7/2 = 3.5 gives 4 and
  // -5/2 gives -2. The large rows probe the range of the result: 2^62 × 4 is 2^64 and is refused.
  // The smallest 64-bit value passes over 1, but over -1 it would be 2^63, one past the largest.
  const Case cases[] = {
      {1, 3, 10000, true, 3333},  {2, 3, 10000, true, 6667}, {1, 16, 10000, true, 625},
      {1, 2, 1, true, 0},         {3, 2, 1, true, 2},        {5, 2, 1, true, 2},
      {7, 2, 1, true, 4},         {-5, 2, 1, true, -2},      {-7, 2, 1, true, -4},
      {0, 0, 1, false, 0},        {9, 0, 10000, false, 0},   {int64_t{1} << 62, 4, 1, true, int64_t{1} << 60},
      {int64_t{1} << 62, 1, 4, false, 0},  {kMin, 1, 1, true, kMin}, {kMin, -1, 1, false, 0},
      {std::numeric_limits<int64_t>::max(), 1, 1, true, std::numeric_limits<int64_t>::max()},
      {1, -3, 10000, true, -3333},
  };
  for (const Case& c : cases) {
    Opt got = Scaled(c.num, c.den, c.scale);
    EXPECT_EQ(got.ok, c.ok) << c.num << "/" << c.den << "*" << c.scale;
    if (c.ok) EXPECT_EQ(got.value, c.want) << c.num << "/" << c.den << "*" << c.scale;
    // A refused figure must also come out as none through Ptr, the form the response records
    // write.
    if (!c.ok) EXPECT_FALSE(got.Ptr().has_value());
  }
}

TEST(ReportCalc, DaysCompareAsTheirTextsCompare) {
  // Four-digit years, where day order and text order agree, then a five-digit year among them,
  // where "10000-01-01" sorts before "2025-03-01" as text.
  const std::vector<std::vector<Date>> sets = {
      {D("2025-03-01"), Date(), D("2024-12-31"), D("2025-03-01"), Date::FromCivil(999, 1, 1)},
      {D("2025-03-01"), Date(), Date::FromCivil(10000, 1, 1), D("2024-12-31")},
  };
  for (const std::vector<Date>& days : sets) {
    const DayTextOrder order(days);
    for (size_t a = 0; a < days.size(); ++a) {
      for (size_t b = 0; b < days.size(); ++b) {
        // std::string::compare promises only a sign, so it is reduced to -1, 0 or 1 before it is
        // held against Compare. Each day also meets itself and its mirrored pair, which covers
        // equality and both directions.
        const int c = days[a].String().compare(days[b].String());
        EXPECT_EQ(order.Compare(a, b), c < 0 ? -1 : c > 0 ? 1 : 0)
            << days[a].String() << " / " << days[b].String();
      }
    }
  }
}

TEST(ReportCalc, TextRanksFollowTheOrderOfTheTexts) {
  // In byte order these run "", M02, M10, M2, m1. Equal texts share a rank and leave no gap after
  // it, so five distinct texts take the ranks 0 to 4.
  const std::vector<std::string_view> texts = {"M10", "M02", "", "M10", "M2", "m1", "M02"};
  EXPECT_EQ(TextRanks(texts), (std::vector<int32_t>{2, 1, 0, 2, 3, 4, 1}));
  EXPECT_TRUE(TextRanks({}).empty());
}

TEST(ReportCalc, IndicatorsAndTheirTable) {
  // The seventeen base rows, the two of the rental report, the three of the yard report and the
  // four of the storage, maintenance and utilities reports.
  EXPECT_EQ(IndicatorTable().size(), 26u);
  EXPECT_EQ(IndicatorOf("storage_occupancy"), (Indicator{"bp", true, 10000, false}));
  EXPECT_EQ(IndicatorOf("utility_unbilled").unit, "cents");
  EXPECT_EQ(IndicatorOf("rental_utilisation"), (Indicator{"bp", true, 10000, false}));
  EXPECT_EQ(IndicatorOf("rental_revenue"), (Indicator{"cents", false, 0, false}));
  EXPECT_EQ(IndicatorOf("yard_margin"), (Indicator{"cents", false, 0, false}));
  // Hours are kept in thousandths of an hour, and the unit says so.
  EXPECT_EQ(IndicatorOf("yard_hours"), (Indicator{"hours_milli", false, 0, false}));
  EXPECT_EQ(IndicatorOf("yard_open_orders").unit, "count");
  EXPECT_EQ(IndicatorOf("occupancy").scale, 10000);
  EXPECT_TRUE(IndicatorOf("berth_revenue_per_m").const_den);
  // A key the table lacks is a plain, always computable value.
  TileValue plain = ValueOf(IndicatorOf("no_such"), 42, -3);
  // A plain figure takes its value from the numerator argument and leaves both terms of the tile
  // at 0, so the -3 has no effect.
  EXPECT_EQ(plain, (TileValue{Opt::Of(42), 0, 0, false}));
  TileValue frac = ValueOf(IndicatorOf("occupancy"), 1, 3);
  EXPECT_EQ(frac, (TileValue{Opt::Of(3333), 1, 3, true}));
  EXPECT_FALSE(ValueOf(IndicatorOf("occupancy"), 1, 0).value.ok);
}

TEST(ReportCalc, KeysDaysAndComparisons) {
  EXPECT_EQ(MonthKey(D("2025-01-31")), "2025-01");
  EXPECT_EQ(MonthKey(D("2025-12-01")), "2025-12");
  // 30 March 2025 is a Sunday and belongs to the week of Monday the 24th; the 31st is a Monday and
  // is its own key. 1 January 2025 is a Wednesday, so its key lies in the year before.
  EXPECT_EQ(WeekKey(D("2025-03-30")), "2025-03-24");
  EXPECT_EQ(WeekKey(D("2025-03-31")), "2025-03-31");
  EXPECT_EQ(WeekKey(D("2025-01-01")), "2024-12-30");
  // Both ends count, so ranges that touch on one day share 1. A reversed range gives 0, and 5 to
  // 31 January gives 31 - 5 + 1 = 27.
  EXPECT_EQ(OverlapDays(D("2025-01-01"), D("2025-01-10"), D("2025-01-10"), D("2025-02-01")), 1);
  EXPECT_EQ(OverlapDays(D("2025-01-01"), D("2025-01-09"), D("2025-01-10"), D("2025-02-01")), 0);
  EXPECT_EQ(OverlapDays(D("2025-01-10"), D("2025-01-01"), D("2025-01-01"), D("2025-02-01")), 0);
  EXPECT_EQ(OverlapDays(D("2025-01-05"), D("2025-03-01"), D("2025-01-01"), D("2025-01-31")), 27);
  EXPECT_TRUE(InPeriod(D("2025-01-01"), D("2025-01-01"), D("2025-01-31")));
  EXPECT_TRUE(InPeriod(D("2025-01-31"), D("2025-01-01"), D("2025-01-31")));
  EXPECT_FALSE(InPeriod(D("2025-02-01"), D("2025-01-01"), D("2025-01-31")));
  EXPECT_EQ(CmpDate(D("2025-01-01"), D("2025-01-02")), -1);
  EXPECT_EQ(CompareKeys({"a"}, {"a", "b"}), -1);
  EXPECT_EQ(CompareKeys({"b"}, {"a", "z"}), 1);
  EXPECT_EQ(CompareKeys({"a", "b"}, {"a", "b"}), 0);
  EXPECT_EQ(VatKey(2200, ""), "2200");
  EXPECT_EQ(VatKey(0, "N4"), "0:N4");
  EXPECT_EQ(VatKey(0, ""), "0");
}

TEST(ReportCalc, ContractNightsAddUpToTheTotal) {
  // 100000 / 3 truncates to 33333, so the last night takes 100000 - 2 × 33333 = 33334. The same
  // rule splits -100 into -33, -33 and -34. The departure day is worth nothing.
  ContractValue c{Cents(100000), D("2025-01-01"), D("2025-01-04")};
  EXPECT_EQ(c.Days(), 3);
  EXPECT_EQ(c.On(D("2024-12-31")), Cents(0));
  EXPECT_EQ(c.On(D("2025-01-01")), Cents(33333));
  EXPECT_EQ(c.On(D("2025-01-03")), Cents(33334));
  EXPECT_EQ(c.On(D("2025-01-04")), Cents(0));
  ContractValue neg{Cents(-100), D("2025-01-01"), D("2025-01-04")};
  EXPECT_EQ(neg.On(D("2025-01-01")), Cents(-33));
  EXPECT_EQ(neg.On(D("2025-01-03")), Cents(-34));
  ContractValue one{Cents(500), D("2025-01-01"), D("2025-01-02")};
  EXPECT_EQ(one.On(D("2025-01-01")), Cents(500));
  // Without a start there are no nights, so even a day before the end is worth 0.
  ContractValue none{Cents(500), Date{}, D("2025-01-02")};
  EXPECT_EQ(none.On(D("2025-01-01")), Cents(0));
}

TEST(ReportCalc, QualifyingStatusesByKind) {
  EXPECT_TRUE(Qualifies("mooring", "suspended"));
  EXPECT_TRUE(Qualifies("transit", "departed"));
  EXPECT_FALSE(Qualifies("transit", "active"));
  EXPECT_FALSE(Qualifies("mooring", "confirmed"));
  EXPECT_FALSE(Qualifies("charter", "draft"));
  EXPECT_FALSE(Qualifies("rental", "active"));
  EXPECT_EQ(QualifyingStatuses().size(), 4u);
}

struct Rec {
  std::vector<std::string> keys;
  int64_t amount = 0;
};

TEST(ReportCalc, GroupRecordsOrdersKeysAsTextAndFoldsEachBucket) {
  // The record without keys joins no group, so its 4 appears nowhere, while an empty text is a key
  // of its own. Group "9" folds 1 + 2 = 3.
  std::vector<Rec> recs = {{{"9"}, 1}, {{"10", "9"}, 2}, {{}, 4}, {{"none", "none"}, 8},
                           {{""}, 16}};
  auto groups = GroupRecords(
      recs, [](const Rec& r) { return r.keys; },
      [](const std::vector<const Rec*>& rs) {
        int64_t s = 0;
        for (const Rec* r : rs) s += r->amount;
        return s;
      });
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].key, "");
  EXPECT_EQ(groups[1].key, "10");
  EXPECT_EQ(groups[1].totals, 2);
  EXPECT_EQ(groups[2].key, "9");
  EXPECT_EQ(groups[2].totals, 3);
  EXPECT_EQ(groups[3].label, "none");
  EXPECT_EQ(groups[3].totals, 16);  // the same key twice puts the record in twice
  std::vector<Rec> empty;
  EXPECT_TRUE(GroupRecords(empty, [](const Rec& r) { return r.keys; },
                           [](const std::vector<const Rec*>&) { return 0; })
                  .empty());
}

TEST(ReportCalc, BreakdownCountsLargestFirstAndCuts) {
  std::vector<std::string> values = {"b", "b", "b", "b", "a", "a", "a", "a", "c", "c", "c",
                                     "c", "c", "c", "c"};
  auto id = [](const std::string& s) { return s; };
  // The value c leads with 7; a and b tie at 4, and the smaller text takes the one place the limit
  // of 2 leaves. A limit of 0 cuts nothing.
  auto got = BreakdownOf(values, "flag", id, 2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (Breakdown{"flag:c", "c", 7}));
  EXPECT_EQ(got[1], (Breakdown{"flag:a", "a", 4}));
  EXPECT_EQ(BreakdownOf(values, "flag", id, 0).size(), 3u);
  std::vector<std::string> cases = {"x", "X", ""};
  auto all = BreakdownOf(cases, "d", id, 10);
  EXPECT_EQ(all[0].key, "d:");
  EXPECT_EQ(all[1].key, "d:X");
  EXPECT_TRUE(BreakdownOf(std::vector<std::string>{}, "d", id, 0).empty());
}

}  // namespace
}  // namespace vorlo::report::calc
