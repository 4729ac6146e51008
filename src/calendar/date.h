// Calendar days. Contracts, nights of occupancy, due dates, business days and report periods
// are days, not instants; a Date is one day of the proleptic Gregorian calendar, and turns
// into instants only through a zone (the marina's, which the caller passes in).
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "calendar/location.h"

namespace vorlo::calendar {

inline constexpr Sentinel kErrInvalidDate{"calendar: invalid date"};

// A value read from a database column, as Date::Scan accepts it: NULL, an integer, a real, a
// text (or bytes) or a time.
using DbValue = std::variant<std::monostate, int64_t, double, std::string, vorlo::Time>;

class Date {
 public:
  // The zero date: "no date". It sorts before every date parsing can produce (Parse refuses
  // years before 1000); its Year, Month and Day read 1, 1, 1.
  constexpr Date() = default;

  // The given day. The caller guarantees a real day; a day or month past its end rolls over
  // (month 13 is January of the next year, 31 April is 1 May).
  static Date FromCivil(int year, int month, int day);

  bool IsZero() const { return days_ == 0; }
  int Year() const;
  int Month() const;  // 1..12
  int Day() const;    // 1..31

  // The day n days later (earlier for negative n), rolling over months and years.
  Date AddDays(int64_t n) const { return Date(days_ + n); }
  // The signed number of days from this day to `other`.
  int64_t DaysUntil(Date other) const { return other.days_ - days_; }
  // 1 for Monday through 7 for Sunday.
  int ISOWeekday() const;

  bool Before(Date other) const { return days_ < other.days_; }
  bool After(Date other) const { return days_ > other.days_; }
  bool Equal(Date other) const { return days_ == other.days_; }
  int Compare(Date other) const { return days_ < other.days_ ? -1 : days_ > other.days_ ? 1 : 0; }
  auto operator<=>(const Date&) const = default;

  // YYYY-MM-DD, with a four-digit year; the empty text for the zero date.
  std::string String() const;

  // The first instant of this day in `zone` (nullptr means UTC): midnight, or, when the zone
  // skips that midnight, the instant of the change (the day then starts at, say, 01:00).
  vorlo::Time Time(const Location* zone) const;

  // Text form: String; the empty text decodes to the zero date, anything else goes through
  // Parse.
  std::string MarshalText() const { return String(); }
  static Date UnmarshalText(std::string_view text);

  // JSON form: null for the zero date, else the String form in double quotes. Decoding takes
  // one raw JSON token: null, or a string whose bytes between the quotes (not unescaped) go
  // through Parse; any other token fails with "calendar: invalid date: <token>".
  std::string MarshalJSON() const;
  static Date UnmarshalJSON(std::string_view raw);

  // Database form: NULL (nullopt) for the zero date, else the String form as text. Scan maps
  // NULL to the zero date, a time to its UTC day, and a text to Parse of its first 10 bytes
  // when the 11th is "T" or a blank (a stored timestamp keeps its date), else of the whole
  // text; other kinds fail with "calendar: invalid date: cannot scan <type>".
  std::optional<std::string> Value() const;
  static Date Scan(const DbValue& value);

 private:
  explicit constexpr Date(int64_t days) : days_(days) {}
  friend Date In(vorlo::Time t, const Location* zone);

  int64_t days_ = 0;  // days since 0001-01-01, which is the zero date
};

// Parses exactly YYYY-MM-DD (a real day, year 1000 or later). Throws an error that wraps
// kErrInvalidDate: "calendar: invalid date: \"<text>\"".
Date Parse(std::string_view text);

// The calendar day of `t` as seen in `zone` (nullptr means UTC).
Date In(vorlo::Time t, const Location* zone);

// Every day from `first` to `last`, both included, ascending; empty when last is before first.
std::vector<Date> Range(Date first, Date last);

}  // namespace vorlo::calendar
