/*
 * Checks the duration parser and formatter against tables of texts and values, including both ends
 * of the int64 range. Accepted texts are compared by value, and refused ones by their exact
 * message and their sentinel. The day form and the formatter have tests of their own, the latter
 * covering each choice of unit.
 */
#include "base/duration.h"

#include <gtest/gtest.h>

namespace vorlo {
namespace {

using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(ParseDuration, AcceptsGoSyntax) {
  struct Case {
    std::string_view in;
    Duration want;
  };
  // Several rows pin down precision. 9007199254740993 is 2^53 + 1, which a double cannot hold, so
  // whole parts must stay integers. The last row has 21 fraction digits, of which LeadingFraction
  // keeps 19. "0.3333333333333333333h" reaches 20 minutes only through rounding in double
  // arithmetic.
  const Case cases[] = {
      {"0", Duration{0}},
      {"-0", Duration{0}},
      {"+0", Duration{0}},
      {"5s", seconds(5)},
      {"30s", seconds(30)},
      {"1478s", seconds(1478)},
      {"-5s", seconds(-5)},
      {"+5s", seconds(5)},
      {"-0s", Duration{0}},
      {"5.0s", seconds(5)},
      {"5.6s", milliseconds(5600)},
      {"5.s", seconds(5)},
      {".5s", milliseconds(500)},
      {"1.004s", milliseconds(1004)},
      {"1.0040s", milliseconds(1004)},
      {"100.00100s", milliseconds(100001)},
      {"10ns", nanoseconds(10)},
      {"11us", microseconds(11)},
      {"12\xc2\xb5s", microseconds(12)},
      {"12\xce\xbcs", microseconds(12)},
      {"13ms", milliseconds(13)},
      {"14s", seconds(14)},
      {"15m", minutes(15)},
      {"16h", hours(16)},
      {"3h30m", hours(3) + minutes(30)},
      {"10.5s4m", minutes(4) + milliseconds(10500)},
      {"-2m3.4s", -(minutes(2) + milliseconds(3400))},
      {"1h2m3s4ms5us6ns", hours(1) + minutes(2) + seconds(3) + milliseconds(4) +
                               microseconds(5) + nanoseconds(6)},
      {"39h9m14.425s", hours(39) + minutes(9) + milliseconds(14425)},
      {"52763797000ns", nanoseconds(52763797000)},
      {"0.3333333333333333333h", minutes(20)},
      {"9007199254740993ns", nanoseconds(9007199254740993)},
      {"9223372036854775807ns", nanoseconds(INT64_MAX)},
      {"9223372036854775.807us", nanoseconds(INT64_MAX)},
      {"-9223372036854775808ns", nanoseconds(INT64_MIN)},
      {"0.100000000000000000000h", minutes(6)},
      {"0.830103483285477580700h", minutes(49) + nanoseconds(48372539827)},
  };
  for (const auto& c : cases) {
    // The input is streamed so that a failure names its row.
    EXPECT_EQ(ParseDuration(c.in), c.want) << c.in;
  }
}

TEST(ParseDuration, RefusesWithGoMessages) {
  struct Case {
    std::string_view in;
    std::string_view message;
  };
  // The rows cover the separate exits of ParseDuration: no digits, no unit, an unknown unit, and a
  // value that is too large. "1d" belongs here because days are known only to ParseDurationDays.
  // 9223372036854775808ns is refused while its negative is accepted in the table above.
  const Case cases[] = {
      {"", R"(time: invalid duration "")"},
      {"3", R"(time: missing unit in duration "3")"},
      {"-", R"(time: invalid duration "-")"},
      {"s", R"(time: invalid duration "s")"},
      {".", R"(time: invalid duration ".")"},
      {"-.", R"(time: invalid duration "-.")"},
      {".s", R"(time: invalid duration ".s")"},
      {"+.s", R"(time: invalid duration "+.s")"},
      {"1d", R"(time: unknown unit "d" in duration "1d")"},
      {"1.5d", R"(time: unknown unit "d" in duration "1.5d")"},
      {" 1s", R"(time: invalid duration " 1s")"},
      {"9223372036854775808ns", R"(time: invalid duration "9223372036854775808ns")"},
      {"9223372036854775.808us", R"(time: invalid duration "9223372036854775.808us")"},
      {"-9223372036854775809ns", R"(time: invalid duration "-9223372036854775809ns")"},
      {"3000000h", R"(time: invalid duration "3000000h")"},
  };
  for (const auto& c : cases) {
    try {
      ParseDuration(c.in);
      // Reached only when the parser did not throw; without it an accepted text would pass
      // unnoticed.
      ADD_FAILURE() << "accepted " << c.in;
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), c.message);
      // Checked apart from the text, because callers test the identity while the message varies
      // with the input.
      EXPECT_TRUE(errors::Is(e, kErrInvalidDuration));
    }
  }
}

TEST(ParseDurationDays, DayForm) {
  EXPECT_EQ(ParseDurationDays("30d"), hours(24 * 30));
  EXPECT_EQ(ParseDurationDays("-2d"), hours(-48));
  EXPECT_EQ(ParseDurationDays("+1d"), hours(24));
  EXPECT_EQ(ParseDurationDays("0d"), Duration{0});
  EXPECT_EQ(ParseDurationDays("1h30m"), minutes(90));
  // The largest day count that fits: the int64 maximum divided by 86400 * 10^9 nanoseconds,
  // rounded down.
  EXPECT_EQ(ParseDurationDays("106751d"), hours(24 * 106751));
  // The first four are not plain digits and are refused by ParseDuration. The last two exceed the
  // day limit; the 20-digit one would overflow the counter if the limit were tested only after the
  // loop.
  for (std::string_view bad : {"d", "1.5d", "-d", "1 d", "106752d", "99999999999999999999d"}) {
    EXPECT_THROW(ParseDurationDays(bad), Error) << bad;
  }
}

TEST(FormatDuration, MatchesGoString) {
  struct Case {
    Duration in;
    std::string_view want;
  };
  // Below a second the unit changes at 1000 ns and 1000000 ns. From a minute on, zero seconds are
  // kept, as in "1m0s". The INT64_MIN row has no positive counterpart, so it fails if the
  // formatter negates the signed value.
  const Case cases[] = {
      {Duration{0}, "0s"},
      {nanoseconds(1), "1ns"},
      {nanoseconds(1100), "1.1\xc2\xb5s"},
      {microseconds(2200), "2.2ms"},
      {milliseconds(3300), "3.3s"},
      {minutes(1), "1m0s"},
      {hours(1), "1h0m0s"},
      {minutes(4) + seconds(5), "4m5s"},
      {minutes(4) + milliseconds(5001), "4m5.001s"},
      {hours(5) + minutes(6) + milliseconds(7001), "5h6m7.001s"},
      {minutes(8) + nanoseconds(1), "8m0.000000001s"},
      {nanoseconds(INT64_MAX), "2562047h47m16.854775807s"},
      {nanoseconds(INT64_MIN), "-2562047h47m16.854775808s"},
      {-nanoseconds(1), "-1ns"},
      {-minutes(90), "-1h30m0s"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.in), c.want) << c.want;
}

}  // namespace
}  // namespace vorlo
