/*
 * Checks the consumption arithmetic through tables of named cases, with expected values written
 * out by hand. Readings are built by R from a day and an hour, so that date and instant agree. The
 * pair functions are tested on single pairs, Intervals on one history that includes a meter
 * replacement, and Split on quantities that divide evenly, unevenly and at the end of the range. A
 * last test pins the tie rule of Split against that of money::Allocate.
 */
#include "domain/utility/consume/consume.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "money/cents.h"

namespace vorlo::utility::consume {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

calendar::Date Day(std::string_view s) { return calendar::Parse(s); }

// A reading on `day` at `hour` UTC.
Reading R(std::string id, std::string_view day, int64_t value, std::string kind = "regular",
          int hour = 12) {
  // The instant is derived from the same date as the day field, so two readings on one day differ
  // only by their hour. The status stays empty because the code under test does not read it.
  const calendar::Date d = Day(day);
  return Reading{std::move(id), d.Time(nullptr) + std::chrono::hours(hour), d, qty::Milli(value),
                 std::move(kind), ""};
}

using Codes = std::vector<std::string>;

// Runs Delta and Check on the same pair, since the two treat it differently: Delta looks only at
// the values and the meter, while Check also stops early on an empty previous id and on the
// reading kinds.
TEST(UtilityConsume, DeltaAndCheck) {
  struct Case {
    const char* name;
    Meter meter;
    Reading prev, cur;
    int64_t delta;
    Codes codes;
  };
  // A multiplier of 1000 is a factor of one, so the expected deltas equal the index differences;
  // rollover and threshold are absent.
  const Meter plain{1000, {}, {}};
  // The zero Reading counts as index 0 in Delta, hence 130000 for a first reading. From 1 January
  // to 1 May 2026 is exactly 120 days, the longest span without a gap code. The restart and
  // replacement pairs fall from 500 to 0 over eight months, so without the early return they would
  // report both negative and gap. In the last case three days times kMax / 2 overflows, the limit
  // becomes kMax, and a delta of kMax does not exceed it.
  const Case cases[] = {
      {"plain rise", plain, R("a", "2026-05-01", 100000), R("b", "2026-05-04", 130000), 30000, {}},
      {"first reading", plain, Reading{}, R("b", "2026-05-04", 130000), 130000, {}},
      {"decrease without rollover", plain, R("a", "2026-05-01", 100000),
       R("b", "2026-05-02", 95000), 0, {"negative"}},
      {"decrease with rollover", {1000, 100000000, {}}, R("a", "2026-05-01", 100000),
       R("b", "2026-05-02", 95000), 99995000, {"rollover"}},
      {"zero rollover is none", {1000, 0, {}}, R("a", "2026-05-01", 100000),
       R("b", "2026-05-02", 95000), 0, {"negative"}},
      {"120 days no gap", plain, R("a", "2026-01-01", 0), R("b", "2026-05-01", 10), 10, {}},
      {"121 days gap", plain, R("a", "2026-01-01", 0), R("b", "2026-05-02", 10), 10, {"gap"}},
      {"at threshold", {1000, {}, 10000}, R("a", "2026-05-01", 0), R("b", "2026-05-04", 30000),
       30000, {}},
      {"over threshold", {1000, {}, 10000}, R("a", "2026-05-01", 0),
       R("b", "2026-05-04", 30001), 30001, {"over_threshold"}},
      {"same day against one day", {1000, {}, 10000}, R("a", "2026-05-01", 0, "regular", 8),
       R("b", "2026-05-01", 10001, "regular", 18), 10001, {"over_threshold"}},
      {"decrease never over threshold", {1000, {}, 1}, R("a", "2026-05-01", 50),
       R("b", "2026-05-02", 40), 0, {"negative"}},
      {"multiplier", {2500, {}, {}}, R("a", "2026-05-01", 0), R("b", "2026-05-02", 3), 8, {}},
      {"zero multiplier is 1000", {0, {}, {}}, R("a", "2026-05-01", 0),
       R("b", "2026-05-02", 7), 7, {}},
      {"negative multiplier is 1000", {-5, {}, {}}, R("a", "2026-05-01", 0),
       R("b", "2026-05-02", 7), 7, {}},
      {"initial starts again", plain, R("a", "2026-01-01", 500),
       R("b", "2026-09-01", 0, "initial"), 0, {}},
      {"replacement_new starts again", plain, R("a", "2026-01-01", 500),
       R("b", "2026-09-01", 0, "replacement_new"), 0, {}},
      {"after replacement_old", plain, R("a", "2026-01-01", 500, "replacement_old"),
       R("b", "2026-09-01", 0), 0, {}},
      // Indexes near the end of the range: the difference or the wrap would overflow.
      {"wide decrease", plain, R("a", "2026-05-01", kMax), R("b", "2026-05-02", 0), 0,
       {"negative"}},
      {"wrap near the end", {1000, kMax, {}}, R("a", "2026-05-01", 1),
       R("b", "2026-05-02", 0), kMax - 1, {"rollover"}},
      {"difference overflows", plain, R("a", "2026-05-01", -2), R("b", "2026-05-02", kMax), 0,
       {}},
      {"product overflows", {2000, {}, {}}, R("a", "2026-05-01", 0),
       R("b", "2026-05-02", kMax), 0, {}},
      {"threshold saturates", {1000, {}, kMax / 2}, R("a", "2026-05-01", 0),
       R("b", "2026-05-04", kMax), kMax, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Delta(c.meter, c.prev, c.cur).value(), c.delta) << c.name;
    // A zero boundary switches the order test off, so out_of_order cannot appear in this table.
    EXPECT_EQ(Check(c.meter, Time{}, c.prev, c.cur), c.codes) << c.name;
  }
}

TEST(UtilityConsume, CheckOutOfOrderComesFirstAndAlone) {
  const Meter m{1000, {}, {}};
  const Reading prev = R("a", "2026-05-01", 100);
  const Reading cur = R("b", "2026-05-02", 50);
  // The boundary is one second after the current reading, and the value falls from 100 to 50: both
  // codes are due, in this order.
  EXPECT_EQ(Check(m, cur.at + std::chrono::seconds(1), prev, cur),
            (Codes{"out_of_order", "negative"}));
  EXPECT_EQ(Check(m, cur.at, prev, cur), Codes{"negative"});  // strictly before only
  // With no previous reading the pair tests are skipped, but the boundary still applies.
  EXPECT_EQ(Check(m, cur.at + std::chrono::seconds(1), Reading{}, cur), Codes{"out_of_order"});
  // An index restarting at 0 after 100 would be negative for a regular reading; the initial kind
  // suppresses that and leaves only the order code.
  const Reading fresh = R("c", "2026-05-02", 0, "initial");
  EXPECT_EQ(Check(m, fresh.at + std::chrono::seconds(1), prev, fresh), Codes{"out_of_order"});
  EXPECT_TRUE(Check(m, Time{}, Reading{}, cur).empty());
}

TEST(UtilityConsume, Nights) {
  struct Case {
    const char* prev;
    const char* cur;
    const char* first;
    const char* last;
  };
  // The same day and the next day both give the single night of the 1st; six days apart give six
  // nights, the 1st to the 6th.
  const Case cases[] = {
      {"2026-05-01", "2026-05-01", "2026-05-01", "2026-05-01"},
      {"2026-05-01", "2026-05-02", "2026-05-01", "2026-05-01"},
      {"2026-05-01", "2026-05-07", "2026-05-01", "2026-05-06"},
  };
  for (const Case& c : cases) {
    const NightRange n = Nights(R("a", c.prev, 0), R("b", c.cur, 0));
    EXPECT_EQ(n.first, Day(c.first)) << c.prev << " " << c.cur;
    EXPECT_EQ(n.last, Day(c.last)) << c.prev << " " << c.cur;
  }
}

TEST(UtilityConsume, Intervals) {
  const Meter m{1000, {}, {}};
  // Sorted by instant, the seven readings form six neighbouring pairs. The pair from old to new is
  // dropped, which leaves five intervals, and the drop from 9000 to 0 never shows up as
  // consumption.
  const std::vector<Reading> sorted = {
      R("i", "2026-05-01", 0, "initial", 8),
      R("a", "2026-05-01", 1000, "regular", 18),
      R("b", "2026-05-02", 3000),
      R("old", "2026-05-05", 9000, "replacement_old"),
      R("new", "2026-05-08", 0, "replacement_new"),
      R("c", "2026-05-10", 500),
      R("d", "2026-05-09", 100),  // earlier than c: sorted before it
  };
  const std::vector<Interval> got = Intervals(m, sorted);
  struct Want {
    const char* from;
    const char* to;
    const char* first;
    const char* last;
    int64_t delta;
    Codes codes;
  };
  // The deltas follow the sorted order: new to d is 100 - 0, then d to c is 500 - 100 = 400.
  const Want want[] = {
      {"i", "a", "2026-05-01", "2026-05-01", 1000, {}},
      {"a", "b", "2026-05-01", "2026-05-01", 2000, {}},  // shares the night of the 1st
      {"b", "old", "2026-05-02", "2026-05-04", 6000, {}},
      {"new", "d", "2026-05-08", "2026-05-08", 100, {}},
      {"d", "c", "2026-05-09", "2026-05-09", 400, {}},
  };
  // A wrong count must stop the test here, because the loop indexes want by the position in got.
  ASSERT_EQ(got.size(), std::size(want));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].from_id, want[i].from) << i;
    EXPECT_EQ(got[i].to_id, want[i].to) << i;
    EXPECT_EQ(got[i].first, Day(want[i].first)) << i;
    EXPECT_EQ(got[i].last, Day(want[i].last)) << i;
    EXPECT_EQ(got[i].delta.value(), want[i].delta) << i;
    EXPECT_EQ(got[i].anomalies, want[i].codes) << i;
  }
  // The instants are all different, so reversing the input must lead to the same intervals.
  std::vector<Reading> reversed(sorted.rbegin(), sorted.rend());
  const std::vector<Reading> before = reversed;
  const std::vector<Interval> again = Intervals(m, reversed);
  ASSERT_EQ(again.size(), got.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(again[i].to_id, got[i].to_id);
  ASSERT_EQ(reversed.size(), before.size());
  EXPECT_EQ(reversed.front().id, before.front().id);  // the caller's list is untouched
  // An interval needs two readings; one or none gives an empty list.
  EXPECT_TRUE(Intervals(m, {R("a", "2026-05-01", 5)}).empty());
  EXPECT_TRUE(Intervals(m, {}).empty());
}

TEST(UtilityConsume, Split) {
  struct Want {
    const char* key;
    const char* first;
    const char* last;
    int64_t qty;
  };
  struct Case {
    const char* name;
    int64_t qty;
    const char* first;
    const char* last;
    std::vector<Segment> segments;
    std::vector<Want> want;
  };
  // In the clamped case C lies wholly outside the range and gets no share, not even a zero one.
  // One key in two runs owns nights 1, 2, 5 and 6 of eight, so it gets half of 8000 under a span
  // of 1 to 6 that overlaps the empty key's span. In the overlap case B is listed first and takes
  // nights 2 to 4, yet A comes first in the result because shares are ordered by first night.
  const Case cases[] = {
      {"worked example",
       10000,
       "2026-05-01",
       "2026-05-03",
       {{"A", Day("2026-05-01"), Day("2026-05-02")}, {"B", Day("2026-05-03"), Day("2026-05-03")}},
       {{"A", "2026-05-01", "2026-05-02", 6667}, {"B", "2026-05-03", "2026-05-03", 3333}}},
      {"tie to the later share",
       1,
       "2026-05-01",
       "2026-05-02",
       {{"A", Day("2026-05-01"), Day("2026-05-01")}, {"B", Day("2026-05-02"), Day("2026-05-02")}},
       {{"A", "2026-05-01", "2026-05-01", 0}, {"B", "2026-05-02", "2026-05-02", 1}}},
      {"no segments", 7000, "2026-05-01", "2026-05-04", {}, {{"", "2026-05-01", "2026-05-04", 7000}}},
      {"segments outside the range are clamped",
       6000,
       "2026-05-03",
       "2026-05-05",
       {{"A", Day("2026-04-01"), Day("2026-05-03")}, {"B", Day("2026-05-04"), Day("2026-06-30")},
        {"C", Day("2026-06-01"), Day("2026-06-05")}},
       {{"A", "2026-05-03", "2026-05-03", 2000}, {"B", "2026-05-04", "2026-05-05", 4000}}},
      {"negative quantity",
       -10000,
       "2026-05-01",
       "2026-05-03",
       {{"A", Day("2026-05-01"), Day("2026-05-02")}, {"B", Day("2026-05-03"), Day("2026-05-03")}},
       {{"A", "2026-05-01", "2026-05-02", -6667}, {"B", "2026-05-03", "2026-05-03", -3333}}},
      {"one key in two runs, gaps to the empty key",
       8000,
       "2026-05-01",
       "2026-05-08",
       {{"A", Day("2026-05-01"), Day("2026-05-02")}, {"A", Day("2026-05-05"), Day("2026-05-06")}},
       {{"A", "2026-05-01", "2026-05-06", 4000}, {"", "2026-05-03", "2026-05-08", 4000}}},
      {"overlap goes to the first segment given",
       4000,
       "2026-05-01",
       "2026-05-04",
       {{"B", Day("2026-05-02"), Day("2026-05-04")}, {"A", Day("2026-05-01"), Day("2026-05-03")}},
       {{"A", "2026-05-01", "2026-05-01", 1000}, {"B", "2026-05-02", "2026-05-04", 3000}}},
      {"reversed range", 5000, "2026-05-03", "2026-05-01", {}, {}},
      {"extreme magnitude",
       std::numeric_limits<int64_t>::min(),
       "2026-05-01",
       "2026-05-02",
       {{"A", Day("2026-05-01"), Day("2026-05-01")}},
       {{"A", "2026-05-01", "2026-05-01", std::numeric_limits<int64_t>::min() / 2},
        {"", "2026-05-02", "2026-05-02", std::numeric_limits<int64_t>::min() / 2}}},
  };
  for (const Case& c : cases) {
    const std::vector<Share> got = Split(qty::Milli(c.qty), Day(c.first), Day(c.last), c.segments);
    // Compared with an assertion that ends the test, since the loop below reads want at every
    // index of got.
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].key, c.want[i].key) << c.name << " " << i;
      EXPECT_EQ(got[i].first, Day(c.want[i].first)) << c.name << " " << i;
      EXPECT_EQ(got[i].last, Day(c.want[i].last)) << c.name << " " << i;
      EXPECT_EQ(got[i].qty.value(), c.want[i].qty) << c.name << " " << i;
    }
  }
}

// The money allocation breaks ties the other way: the two must not be swapped for each other.
TEST(UtilityConsume, SplitTieBreakDiffersFromAllocate) {
  // Two equal weights and one unit leave a perfect tie: each side is due one half. Allocate gives
  // the unit to the first entry and Split to the last.
  const std::array<int64_t, 2> weights{1, 1};
  const std::vector<money::Cents> money = money::Allocate(money::Cents(1), weights);
  const std::vector<Share> split = Split(qty::Milli(1), Day("2026-05-01"), Day("2026-05-02"),
                                         {{"A", Day("2026-05-01"), Day("2026-05-01")},
                                          {"B", Day("2026-05-02"), Day("2026-05-02")}});
  ASSERT_EQ(money.size(), 2u);
  ASSERT_EQ(split.size(), 2u);
  EXPECT_EQ(money[0].value(), 1);
  EXPECT_EQ(split[0].qty.value(), 0);
  EXPECT_EQ(split[1].qty.value(), 1);
}

}  // namespace
}  // namespace vorlo::utility::consume
