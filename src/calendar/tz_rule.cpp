/*
 * Turns the text of a POSIX TZ rule into a Location::Rule and computes when its changes fall.
 * Parse walks the text once, left to right, through a Scanner whose methods consume what they
 * accept and return nullopt at the first thing they reject; a partly read text is then abandoned.
 * ChangeAt takes one parsed change and a year and yields Unix seconds, for which the caller
 * supplies the offset in force before the change.
 */
#include "calendar/tz_rule.h"

#include <string>

#include "calendar/civil.h"

namespace vorlo::calendar {
namespace {

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ == text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }

  // A zone abbreviation: three or more letters, or "<...>" with letters, digits, "+" and "-".
  std::optional<std::string> Name() {
    std::string out;
    if (Take('<')) {
      while (!AtEnd() && Peek() != '>') {
        const char c = text_[pos_++];
        if (!IsAlnum(c) && c != '+' && c != '-') return std::nullopt;
        out += c;
      }
      if (!Take('>') || out.size() < 3) return std::nullopt;
      return out;
    }
    while (!AtEnd() && IsAlpha(Peek())) out += text_[pos_++];
    if (out.size() < 3) return std::nullopt;
    return out;
  }

  std::optional<int> Number(int max) {
    if (!IsDigit(Peek())) return std::nullopt;
    int v = 0;
    while (IsDigit(Peek())) {
      v = v * 10 + (text_[pos_++] - '0');
      // Checking after each digit keeps v within max before the next multiplication, so a long run
      // of digits cannot overflow.
      if (v > max) return std::nullopt;
    }
    return v;
  }

  // [+|-]hh[:mm[:ss]] in seconds.
  std::optional<int64_t> Clock(int max_hours) {
    int64_t sign = 1;
    if (Take('-')) {
      sign = -1;
    } else {
      Take('+');
    }
    // The limit binds the hours alone, so Clock(24) accepts up to 24:59:59.
    const auto h = Number(max_hours);
    if (!h) return std::nullopt;
    int64_t secs = int64_t{*h} * 3600;
    if (Take(':')) {
      const auto m = Number(59);
      if (!m) return std::nullopt;
      secs += *m * 60;
      if (Take(':')) {
        const auto s = Number(59);
        if (!s) return std::nullopt;
        secs += *s;
      }
    }
    // The sign covers the whole clock: -1:30 is -5400 seconds, not -3600 plus 1800.
    return sign * secs;
  }

  std::optional<Location::Rule::When> When() {
    using Kind = Location::Rule::When::Kind;
    Location::Rule::When w;
    if (Take('J')) {
      const auto n = Number(365);
      if (!n || *n < 1) return std::nullopt;
      w.kind = Kind::kJulian;
      w.day = *n;
    } else if (Take('M')) {
      const auto m = Number(12);
      if (!m || *m < 1 || !Take('.')) return std::nullopt;
      const auto wk = Number(5);
      if (!wk || *wk < 1 || !Take('.')) return std::nullopt;
      const auto d = Number(6);
      if (!d) return std::nullopt;
      w.kind = Kind::kMonthWeekDay;
      w.month = *m;
      w.week = *wk;
      w.weekday = *d;
    } else {
      const auto n = Number(365);
      if (!n) return std::nullopt;
      w.kind = Kind::kZeroBased;
      w.day = *n;
    }
    // Without a time, the default of 7200 in When stands: 02:00.
    if (Take('/')) {
      const auto t = Clock(167);
      if (!t) return std::nullopt;
      w.time = *t;
    }
    return w;
  }

 private:
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool IsAlnum(char c) { return IsDigit(c) || IsAlpha(c); }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

std::optional<Location::Rule> Location::Rule::Parse(std::string_view text) {
  Scanner s(text);
  Rule rule;
  auto std_name = s.Name();
  if (!std_name) return std::nullopt;
  // POSIX offsets count hours west of Greenwich; the zone's offset is east.
  const auto std_offset = s.Clock(24);
  if (!std_offset) return std::nullopt;
  rule.standard = Type{static_cast<int32_t>(-*std_offset), false, std::move(*std_name)};
  if (s.AtEnd()) return rule;

  auto dst_name = s.Name();
  if (!dst_name) return std::nullopt;
  // Daylight time defaults to one hour ahead: AAA5BBB gives -18000 for standard and -14400 for
  // daylight time.
  int64_t dst_offset = -*std_offset + 3600;
  if (!s.AtEnd() && s.Peek() != ',') {
    const auto o = s.Clock(24);
    if (!o) return std::nullopt;
    dst_offset = -*o;
  }
  rule.daylight = Type{static_cast<int32_t>(dst_offset), true, std::move(*dst_name)};
  if (s.AtEnd()) {
    // No rule given: POSIX leaves it to the implementation; the usual default is the US one.
    rule.start = When{When::Kind::kMonthWeekDay, 0, 3, 2, 0, 7200};
    rule.end = When{When::Kind::kMonthWeekDay, 0, 11, 1, 0, 7200};
    return rule;
  }
  if (!s.Take(',')) return std::nullopt;
  const auto start = s.When();
  if (!start || !s.Take(',')) return std::nullopt;
  const auto end = s.When();
  if (!end || !s.AtEnd()) return std::nullopt;
  rule.start = *start;
  rule.end = *end;
  return rule;
}

int64_t Location::Rule::ChangeAt(const When& when, int64_t year, int32_t offset_before) {
  int64_t day = 0;  // days since 1970-01-01
  switch (when.kind) {
    case When::Kind::kJulian: {
      // Jn never counts 29 February: day 60 is always 1 March.
      int64_t doy = when.day - 1;
      // In 2024, J60 starts with doy 59, which is 29 February; the increment makes it 1 March.
      if (civil::IsLeap(year) && when.day >= 60) ++doy;
      day = civil::DaysFromCivil(year, 1, 1) + doy;
      break;
    }
    case When::Kind::kZeroBased:
      // In a common year n = 365 runs over into 1 January of the next year.
      day = civil::DaysFromCivil(year, 1, 1) + when.day;
      break;
    case When::Kind::kMonthWeekDay: {
      const int64_t first = civil::DaysFromCivil(year, when.month, 1);
      // Adding 7 keeps the remainder from going negative. Week 5 means the last such weekday: for
      // M10.5.0 in 2024, 1 October is a Tuesday, so the first Sunday is the 6th, four weeks later
      // is 3 November, and the loop steps back to 27 October.
      int64_t d = first + (when.weekday - civil::Weekday(first) + 7) % 7 + 7 * (when.week - 1);
      const int64_t days_in_month = civil::DaysInMonth(year, when.month);
      while (d >= first + days_in_month) d -= 7;
      day = d;
      break;
    }
  }
  // The offset east of UTC is subtracted to get from wall clock to UTC: 03:00 on 27 October 2024
  // at 7200 is 01:00 UTC. Times below zero or past 24 hours simply move into another day.
  return day * 86400 + when.time - offset_before;
}

}  // namespace vorlo::calendar
