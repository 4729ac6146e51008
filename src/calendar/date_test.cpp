#include "calendar/date.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlo::calendar {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

vorlo::Time Utc(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
  return Location::UTC().FromCivil({y, m, d, hh, mm, ss, 0});
}

std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(Parse, Table) {
  struct Case {
    std::string_view in;
    int y, m, d;  // 0 when the input is refused
  };
  const Case cases[] = {
      {"2024-02-29", 2024, 2, 29},
      {"1000-01-01", 1000, 1, 1},
      {"9999-12-31", 9999, 12, 31},
      {"2000-02-29", 2000, 2, 29},
      {"2023-02-29", 0, 0, 0},
      {"1900-02-29", 0, 0, 0},  // centuries leap only every 400 years
      {"2024-04-31", 0, 0, 0},
      {"2024-13-01", 0, 0, 0},
      {"2024-00-10", 0, 0, 0},
      {"2024-01-00", 0, 0, 0},
      {"2024-01-32", 0, 0, 0},
      {"0999-12-31", 0, 0, 0},
      {"0000-01-01", 0, 0, 0},
      {"2024-1-01", 0, 0, 0},
      {"2024/01/01", 0, 0, 0},
      {" 2024-01-01", 0, 0, 0},
      {"2024-01-01 ", 0, 0, 0},
      {"2024-01-01T00:00:00", 0, 0, 0},
      {"+024-01-01", 0, 0, 0},
      {"2024-0a-01", 0, 0, 0},
      {"", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    if (c.y == 0) {
      try {
        Parse(c.in);
        ADD_FAILURE() << "accepted";
      } catch (const Error& e) {
        EXPECT_TRUE(errors::Is(e, kErrInvalidDate));
        EXPECT_EQ(e.what(), "calendar: invalid date: \"" + std::string(c.in) + "\"");
      }
      continue;
    }
    const Date d = Parse(c.in);
    EXPECT_EQ(d.Year(), c.y);
    EXPECT_EQ(d.Month(), c.m);
    EXPECT_EQ(d.Day(), c.d);
    EXPECT_FALSE(d.IsZero());
    EXPECT_EQ(d.String(), c.in);
  }
  EXPECT_EQ(Message([] { Parse("a\tb"); }), R"(calendar: invalid date: "a\tb")");
}

TEST(Date, AddDaysAndDaysUntil) {
  struct Case {
    std::string_view from;
    int64_t n;
    std::string_view want;
  };
  const Case cases[] = {
      {"2024-01-31", 1, "2024-02-01"},  {"2024-02-28", 1, "2024-02-29"},
      {"2024-02-29", 1, "2024-03-01"},  {"2023-02-28", 1, "2023-03-01"},
      {"2024-12-31", 1, "2025-01-01"},  {"2025-01-01", -1, "2024-12-31"},
      {"2024-03-01", -1, "2024-02-29"}, {"2024-02-29", 365, "2025-02-28"},
      {"2024-02-29", -366, "2023-02-28"}, {"2024-05-06", 0, "2024-05-06"},
      {"1899-12-31", 73474, "2101-03-01"}, {"1000-01-01", 3287181, "9999-12-31"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " + " + std::to_string(c.n));
    const Date from = Parse(c.from);
    const Date want = Parse(c.want);
    EXPECT_EQ(from.AddDays(c.n), want);
    EXPECT_EQ(from.DaysUntil(want), c.n);
    EXPECT_EQ(want.DaysUntil(from), -c.n);
    EXPECT_EQ(want.AddDays(-c.n), from);
  }
}

TEST(Date, Comparisons) {
  const Date a = Parse("2024-05-06");
  const Date b = Parse("2024-05-07");
  EXPECT_TRUE(a.Before(b));
  EXPECT_FALSE(b.Before(a));
  EXPECT_TRUE(b.After(a));
  EXPECT_FALSE(a.After(a));
  EXPECT_TRUE(a.Equal(Date::FromCivil(2024, 5, 6)));
  EXPECT_EQ(a.Compare(b), -1);
  EXPECT_EQ(b.Compare(a), 1);
  EXPECT_EQ(a.Compare(a), 0);
  EXPECT_LT(a, b);
  EXPECT_LT(Date(), Parse("1000-01-01"));  // the zero date is before every parsed date
  EXPECT_TRUE(Date().IsZero());
  EXPECT_FALSE(Date().Equal(Parse("1000-01-01")));
  // Days and months past their end roll over.
  EXPECT_EQ(Date::FromCivil(2024, 4, 31), Parse("2024-05-01"));
  EXPECT_EQ(Date::FromCivil(2024, 13, 1), Parse("2025-01-01"));
  EXPECT_EQ(Date::FromCivil(2024, 0, 1), Parse("2023-12-01"));
}

TEST(Date, ISOWeekday) {
  const std::pair<std::string_view, int> cases[] = {
      {"2024-01-01", 1}, {"2024-01-07", 7}, {"1900-01-01", 1},
      {"2000-02-29", 2}, {"1000-01-01", 3}, {"9999-12-31", 5},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(Parse(in).ISOWeekday(), want) << in;
  }
}

TEST(Range, Table) {
  struct Case {
    std::string_view first, last;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"2024-05-06", "2024-05-05", {}},
      {"2024-05-06", "2024-05-06", {"2024-05-06"}},
      {"2024-02-27", "2024-03-02", {"2024-02-27", "2024-02-28", "2024-02-29", "2024-03-01", "2024-03-02"}},
      {"2024-12-31", "2025-01-01", {"2024-12-31", "2025-01-01"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (Date d : Range(Parse(c.first), Parse(c.last))) got.push_back(d.String());
    EXPECT_EQ(got, c.want) << c.first << ".." << c.last;
  }
  EXPECT_EQ(Range(Parse("2024-01-01"), Parse("2024-12-31")).size(), 366u);
}

TEST(Encodings, ZeroDate) {
  const Date zero;
  EXPECT_EQ(zero.String(), "");
  EXPECT_EQ(zero.MarshalText(), "");
  EXPECT_EQ(zero.MarshalJSON(), "null");
  EXPECT_EQ(zero.Value(), std::nullopt);
  EXPECT_TRUE(Date::UnmarshalText("").IsZero());
  EXPECT_TRUE(Date::UnmarshalJSON("null").IsZero());
  EXPECT_TRUE(Date::Scan(std::monostate{}).IsZero());
}

TEST(Encodings, RoundTrips) {
  const Date d = Parse("2024-05-06");
  EXPECT_EQ(d.MarshalText(), "2024-05-06");
  EXPECT_EQ(d.MarshalJSON(), "\"2024-05-06\"");
  EXPECT_EQ(d.Value(), "2024-05-06");
  EXPECT_EQ(Date::UnmarshalText(d.MarshalText()), d);
  EXPECT_EQ(Date::UnmarshalJSON(d.MarshalJSON()), d);
  EXPECT_EQ(Date::Scan(*d.Value()), d);
}

TEST(Encodings, Decoding) {
  struct Case {
    std::string_view name;
    std::function<Date()> decode;
    std::string want;  // a date, or the error message
  };
  const Case cases[] = {
      {"text", [] { return Date::UnmarshalText("2024-02-29"); }, "2024-02-29"},
      {"text bad", [] { return Date::UnmarshalText("2024-02-30"); },
       R"(calendar: invalid date: "2024-02-30")"},
      {"json unquoted", [] { return Date::UnmarshalJSON("2024-01-01"); },
       "calendar: invalid date: 2024-01-01"},
      {"json one quote", [] { return Date::UnmarshalJSON("\""); }, "calendar: invalid date: \""},
      {"json number", [] { return Date::UnmarshalJSON("20240101"); },
       "calendar: invalid date: 20240101"},
      {"json escape", [] { return Date::UnmarshalJSON(R"("2024\u002d01-01")"); },
       R"(calendar: invalid date: "2024\\u002d01-01")"},
      {"json empty string", [] { return Date::UnmarshalJSON(R"("")"); },
       R"(calendar: invalid date: "")"},
      {"scan timestamp text", [] { return Date::Scan(std::string("2024-05-06 10:00:00")); },
       "2024-05-06"},
      {"scan RFC 3339 text", [] { return Date::Scan(std::string("2024-05-06T10:00:00Z")); },
       "2024-05-06"},
      {"scan stored time", [] { return Date::Scan(std::string("2024-05-06 23:59:59.999999+00:00")); },
       "2024-05-06"},
      {"scan other 11th byte", [] { return Date::Scan(std::string("2024-05-06X10")); },
       R"(calendar: invalid date: "2024-05-06X10")"},
      {"scan time", [] { return Date::Scan(Utc(2024, 5, 6, 23, 30)); }, "2024-05-06"},
      {"scan integer", [] { return Date::Scan(int64_t{20240506}); },
       "calendar: invalid date: cannot scan int64"},
      {"scan real", [] { return Date::Scan(1.5); }, "calendar: invalid date: cannot scan float64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    std::string got;
    try {
      got = c.decode().String();
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, kErrInvalidDate));
      got = e.what();
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(In, DayOfAnInstantInAZone) {
  const auto rome = LoadLocation("Europe/Rome");
  const auto new_york = LoadLocation("America/New_York");
  const auto kolkata = LoadLocation("Asia/Kolkata");
  struct Case {
    vorlo::Time t;
    const Location* zone;
    std::string_view want;
  };
  const Case cases[] = {
      {Utc(2024, 1, 15, 23, 30), rome.get(), "2024-01-16"},   // CET, an hour east
      {Utc(2024, 1, 15, 22, 59, 59), rome.get(), "2024-01-15"},
      {Utc(2024, 7, 15, 22, 0), rome.get(), "2024-07-16"},    // CEST, two hours east
      {Utc(2024, 7, 15, 21, 59, 59), rome.get(), "2024-07-15"},
      {Utc(2024, 1, 15, 23, 30), nullptr, "2024-01-15"},
      {Utc(2024, 1, 1, 3, 0), new_york.get(), "2023-12-31"},
      {Utc(2024, 1, 1, 18, 29, 59), kolkata.get(), "2024-01-01"},
      {Utc(2024, 1, 1, 18, 30), kolkata.get(), "2024-01-02"},
      {Utc(2100, 7, 1, 21, 59), rome.get(), "2100-07-01"},    // past the table: the zone's rule
      {Utc(2100, 7, 1, 22, 0), rome.get(), "2100-07-02"},
      {Utc(1969, 12, 31, 23, 59, 59), nullptr, "1969-12-31"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(In(c.t, c.zone).String(), c.want)
        << c.want << " in " << (c.zone ? c.zone->Name() : "UTC");
  }
  EXPECT_EQ(In(Utc(2024, 1, 1) - std::chrono::microseconds(1), nullptr).String(), "2023-12-31");
}

TEST(DateTime, MidnightInAZone) {
  const auto rome = LoadLocation("Europe/Rome");
  const auto sao_paulo = LoadLocation("America/Sao_Paulo");
  EXPECT_EQ(Parse("2024-05-06").Time(nullptr), Utc(2024, 5, 6));
  EXPECT_EQ(Parse("2024-01-15").Time(rome.get()), Utc(2024, 1, 14, 23));
  EXPECT_EQ(Parse("2024-07-15").Time(rome.get()), Utc(2024, 7, 14, 22));
  EXPECT_EQ(Parse("2100-07-15").Time(rome.get()), Utc(2100, 7, 14, 22));
  // Days of the clock changes start at an ordinary midnight.
  EXPECT_EQ(Parse("2024-03-31").Time(rome.get()), Utc(2024, 3, 30, 23));
  EXPECT_EQ(Parse("2024-10-27").Time(rome.get()), Utc(2024, 10, 26, 22));
  // Sao Paulo moved its clocks from 00:00 to 01:00 on 4 November 2018: that day starts at
  // 01:00 local, the instant of the change.
  const vorlo::Time start = Parse("2018-11-04").Time(sao_paulo.get());
  EXPECT_EQ(start, Utc(2018, 11, 4, 3));
  EXPECT_EQ(In(start, sao_paulo.get()).String(), "2018-11-04");
  EXPECT_EQ(In(start - seconds(1), sao_paulo.get()).String(), "2018-11-03");
  EXPECT_EQ(sao_paulo->ToCivil(start), (CivilTime{2018, 11, 4, 1, 0, 0, 0}));
  // Every day of a year maps back to itself, gaps or not.
  for (Date d : Range(Parse("2018-01-01"), Parse("2019-12-31"))) {
    ASSERT_EQ(In(d.Time(sao_paulo.get()), sao_paulo.get()), d) << d.String();
    ASSERT_EQ(In(d.Time(rome.get()), rome.get()), d) << d.String();
  }
}

}  // namespace
}  // namespace vorlo::calendar
