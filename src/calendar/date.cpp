#include "calendar/date.h"

#include <fmt/format.h>

#include "base/quote.h"
#include "calendar/civil.h"

namespace vorlo::calendar {
namespace {

// Day number of 0001-01-01 counted from 1970-01-01: the zero date sits at day 0.
constexpr int64_t kZeroDay = civil::DaysFromCivil(1, 1, 1);

[[noreturn]] void InvalidDate(std::string_view text) {
  throw errors::Detail(Error(kErrInvalidDate), Quote(text));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Date Date::FromCivil(int year, int month, int day) {
  return Date(civil::DaysFromCivil(year, month, day) - kZeroDay);
}

int Date::Year() const { return static_cast<int>(civil::CivilFromDays(days_ + kZeroDay).year); }
int Date::Month() const { return civil::CivilFromDays(days_ + kZeroDay).month; }
int Date::Day() const { return civil::CivilFromDays(days_ + kZeroDay).day; }

int Date::ISOWeekday() const {
  const int wd = civil::Weekday(days_ + kZeroDay);
  return wd == 0 ? 7 : wd;
}

std::string Date::String() const {
  if (IsZero()) return "";
  const civil::Ymd ymd = civil::CivilFromDays(days_ + kZeroDay);
  return fmt::format("{:04d}-{:02d}-{:02d}", ymd.year, ymd.month, ymd.day);
}

vorlo::Time Date::Time(const Location* zone) const {
  if (zone == nullptr) {
    return vorlo::Time(std::chrono::seconds((days_ + kZeroDay) * 86400));
  }
  const civil::Ymd ymd = civil::CivilFromDays(days_ + kZeroDay);
  return zone->StartOfDay(static_cast<int>(ymd.year), ymd.month, ymd.day);
}

Date Date::UnmarshalText(std::string_view text) {
  if (text.empty()) return Date();
  return Parse(text);
}

std::string Date::MarshalJSON() const {
  if (IsZero()) return "null";
  return "\"" + String() + "\"";
}

Date Date::UnmarshalJSON(std::string_view raw) {
  if (raw == "null") return Date();
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') {
    throw errors::Detail(Error(kErrInvalidDate), raw);
  }
  return Parse(raw.substr(1, raw.size() - 2));
}

std::optional<std::string> Date::Value() const {
  if (IsZero()) return std::nullopt;
  return String();
}

Date Date::Scan(const DbValue& value) {
  struct Visitor {
    Date operator()(std::monostate) const { return Date(); }
    Date operator()(int64_t) const { return Fail("int64"); }
    Date operator()(double) const { return Fail("float64"); }
    Date operator()(const std::string& text) const {
      std::string_view t = text;
      if (t.size() > 10 && (t[10] == 'T' || t[10] == ' ')) t = t.substr(0, 10);
      return Parse(t);
    }
    Date operator()(vorlo::Time t) const { return In(t, nullptr); }
    [[noreturn]] static Date Fail(std::string_view type) {
      throw errors::Detail(Error(kErrInvalidDate), fmt::format("cannot scan {}", type));
    }
  };
  return std::visit(Visitor{}, value);
}

Date Parse(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') InvalidDate(text);
  for (size_t i = 0; i < text.size(); ++i) {
    if (i != 4 && i != 7 && !IsDigit(text[i])) InvalidDate(text);
  }
  auto number = [&](size_t from, size_t len) {
    int v = 0;
    for (size_t i = from; i < from + len; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  const int year = number(0, 4);
  const int month = number(5, 2);
  const int day = number(8, 2);
  if (month < 1 || month > 12 || day < 1 || day > civil::DaysInMonth(year, month)) {
    InvalidDate(text);
  }
  if (year < 1000) InvalidDate(text);
  return Date::FromCivil(year, month, day);
}

Date In(vorlo::Time t, const Location* zone) {
  if (zone == nullptr) {
    const int64_t secs = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
    return Date(civil::FloorDiv(secs, 86400) - kZeroDay);
  }
  const CivilTime local = zone->ToCivil(t);
  return Date::FromCivil(local.year, local.month, local.day);
}

std::vector<Date> Range(Date first, Date last) {
  std::vector<Date> out;
  if (last.Before(first)) return out;
  out.reserve(static_cast<size_t>(first.DaysUntil(last)) + 1);
  for (Date d = first; !d.After(last); d = d.AddDays(1)) out.push_back(d);
  return out;
}

}  // namespace vorlo::calendar
