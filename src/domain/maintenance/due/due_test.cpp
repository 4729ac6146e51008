/*
 * Table-driven checks of the due-day calculation: each test walks a list of cases and prints the
 * case's own text on failure. No state passes between cases, and today is a given day, so results
 * do not depend on the system clock. Month addition from the pricing code is tested here too,
 * because due days counted in months rest on its clamping.
 */
#include "domain/maintenance/due/due.h"

#include <gtest/gtest.h>

#include <limits>

#include "pricing/dates.h"

namespace vorlo::maintenance::due {
namespace {

calendar::Date D(std::string_view s) { return calendar::Parse(s); }

TEST(MaintenanceDue, Valid) {
  struct Case {
    Periodicity p;
    bool valid;
  };
  // Both ends of 1 to 120 months are tried from inside and outside. "2-15" fails on its length and
  // "02/15" on its separator; the fixed-date cases have an interval of 0, which that kind ignores.
  const Case cases[] = {
      {{"months", 0, "", {}}, false},   {{"months", 121, "", {}}, false},
      {{"months", 1, "", {}}, true},    {{"months", 120, "", {}}, true},
      {{"cycles", 1, "", {}}, true},    {{"cycles", 0, "", {}}, false},
      {{"cycles", -5, "", {}}, false},  {{"fixed_date", 0, "2-15", {}}, false},
      {{"fixed_date", 0, "02/15", {}}, false}, {{"fixed_date", 0, "02-29", {}}, true},
      {{"weeks", 3, "", {}}, false},    {{"", 3, "", {}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.p.Valid(), c.valid) << c.p.kind << " " << c.p.every << " " << c.p.month_day;
  }
}

TEST(MaintenanceDue, ParseMonthDay) {
  struct Case {
    std::string text;
    int month, day;
    bool ok;
  };
  // "5--01" has the right length and a dash in the middle, but its first field "5-" ends in a
  // non-digit. "+1-15" is accepted because a field may begin with a sign.
  const Case cases[] = {
      {"02-29", 2, 29, true}, {"02-30", 0, 0, false}, {"13-01", 0, 0, false},
      {"00-05", 0, 0, false}, {"05-00", 0, 0, false}, {"5--01", 0, 0, false},
      {"+1-15", 1, 15, true}, {"04-31", 0, 0, false}, {"12-31", 12, 31, true},
  };
  for (const Case& c : cases) {
    MonthDay md = ParseMonthDay(c.text);
    EXPECT_EQ(md.ok, c.ok) << c.text;
    EXPECT_EQ(md.month, c.month) << c.text;
    EXPECT_EQ(md.day, c.day) << c.text;
  }
}

TEST(MaintenanceDue, AddMonthsClampsToTheMonthEnd) {
  struct Case {
    std::string from;
    int64_t n;
    std::string want;
  };
  // A day missing from the target month becomes that month's last day, and negative counts go
  // back: 13 months before January 2024 is December 2022.
  const Case cases[] = {
      {"2024-01-31", 1, "2024-02-29"},  {"2023-01-31", 1, "2023-02-28"},
      {"2024-02-29", 12, "2025-02-28"}, {"2024-08-31", 6, "2025-02-28"},
      {"2024-12-15", 1, "2025-01-15"},  {"2024-03-31", -1, "2024-02-29"},
      {"2024-01-15", -13, "2022-12-15"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pricing::AddMonths(D(c.from), c.n), D(c.want)) << c.from << " + " << c.n;
  }
}

TEST(MaintenanceDue, Next) {
  // One whole meter unit, as meter values are in thousandths.
  const int64_t kUnit = 1000;
  struct Case {
    std::string name;
    Periodicity p;
    std::optional<calendar::Date> last_done;
    int64_t at_done, now;
    std::string today;
    std::string want;  // empty: not due
  };
  // The case just short has used 1699999 - 1200000 = 499999 of 500000. After a reset the use is
  // 1000 - 5000 = -4000, below the interval; in the overflow case the difference does not fit in
  // int64_t and gives no due day.
  const Case cases[] = {
      {"months from start, past due kept", {"months", 6, "", D("2025-05-15")}, {}, 0, 0,
       "2027-01-01", "2025-11-15"},
      {"months from completion", {"months", 1, "", {}}, D("2025-01-31"), 0, 0, "2025-02-01",
       "2025-02-28"},
      {"months without start counts from today", {"months", 12, "", {}}, {}, 0, 0,
       "2026-03-01", "2027-03-01"},
      {"fixed 02-29 outside a leap year", {"fixed_date", 0, "02-29", D("2025-03-01")}, {}, 0,
       0, "2025-03-01", "2026-02-28"},
      {"fixed 02-29 in a leap year", {"fixed_date", 0, "02-29", D("2027-03-01")}, {}, 0, 0,
       "2027-03-01", "2028-02-29"},
      {"fixed, done the day before", {"fixed_date", 0, "06-01", {}}, D("2026-05-31"), 0, 0,
       "2026-05-31", "2026-06-01"},
      {"fixed, done on the day", {"fixed_date", 0, "06-01", {}}, D("2026-06-01"), 0, 0,
       "2026-06-01", "2027-06-01"},
      {"fixed, today", {"fixed_date", 0, "06-01", {}}, {}, 0, 0, "2026-06-01", "2026-06-01"},
      {"cycles just short", {"cycles", 500 * kUnit, "", {}}, {}, 1200 * kUnit,
       1700 * kUnit - 1, "2026-01-10", ""},
      {"cycles reached", {"cycles", 500 * kUnit, "", {}}, {}, 1200 * kUnit, 1700 * kUnit,
       "2026-01-10", "2026-01-10"},
      {"cycles done in the future keeps that day", {"cycles", 500 * kUnit, "", {}},
       D("2026-02-01"), 0, 600 * kUnit, "2026-01-10", "2026-02-01"},
      {"cycles meter reset", {"cycles", 1, "", {}}, {}, 5000, 1000, "2026-01-10", ""},
      {"cycles overflow", {"cycles", 1, "", {}}, {},
       std::numeric_limits<int64_t>::min() + 1, int64_t{1} << 62, "2026-01-10", ""},
      {"invalid periodicity", {"months", 0, "", {}}, {}, 0, 0, "2026-01-10", ""},
  };
  for (const Case& c : cases) {
    DueDay got = Next(c.p, c.last_done, c.at_done, c.now, D(c.today));
    if (c.want.empty()) {
      EXPECT_FALSE(got.ok) << c.name;
      // A refusal must leave the day zero as well, not just clear ok.
      EXPECT_TRUE(got.day.IsZero()) << c.name;
    } else {
      EXPECT_TRUE(got.ok) << c.name;
      EXPECT_EQ(got.day, D(c.want)) << c.name;
    }
  }
}

}  // namespace
}  // namespace vorlo::maintenance::due
