/*
 * Turns date and date-time text into an Instant by reading fixed columns, with ReadDate as the
 * first step of both parsers. The first check that fails writes its reason and ends the parse;
 * *out is written only after the whole text is accepted, so a refused text leaves it untouched.
 */
#include "http/api/instant.h"

#include <fmt/format.h>

namespace vorlo::http::api {
namespace {

// Tests the length before reading, so a position past the end just gives false. *out is set only
// on success.
bool Digits(std::string_view s, size_t at, size_t n, int* out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

// Reads YYYY-MM-DD at the start of `s` into days since the epoch.
bool ReadDate(std::string_view s, int64_t* days, std::string* reason) {
  int y, m, d;
  // The size test must stand before s[4] and s[7] are read; Digits has vouched only for the first
  // four characters.
  if (!Digits(s, 0, 4, &y) || s.size() < 10 || s[4] != '-' || !Digits(s, 5, 2, &m) ||
      s[7] != '-' || !Digits(s, 8, 2, &d)) {
    *reason = "the date is not of the form YYYY-MM-DD";
    return false;
  }
  if (m < 1 || m > 12) {
    *reason = "month out of range";
    return false;
  }
  std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(m)),
                                  std::chrono::day(static_cast<unsigned>(d))};
  // ok() knows the month lengths and leap years: 2024-02-29 passes, 2025-02-29 does not.
  if (d < 1 || !ymd.ok()) {
    *reason = "day out of range";
    return false;
  }
  *days = std::chrono::sys_days(ymd).time_since_epoch().count();
  return true;
}

}  // namespace

Time Instant::ToTime() const {
  return Time{std::chrono::seconds(unix_seconds)} +
         std::chrono::microseconds(nanos / 1000);
}

bool ParsePlainDate(std::string_view text, Instant* out, std::string* reason) {
  int64_t days;
  if (!ReadDate(text, &days, reason)) return false;
  if (text.size() != 10) {
    *reason = fmt::format("extra text after the date");
    return false;
  }
  *out = Instant{days * 86400, 0, 0};
  return true;
}

bool ParseRfc3339(std::string_view text, Instant* out, std::string* reason) {
  int64_t days;
  if (!ReadDate(text, &days, reason)) return false;
  int hh, mm, ss;
  if (text.size() < 11 || text[10] != 'T') {
    *reason = "no \"T\" and time after the date";
    return false;
  }
  if (!Digits(text, 11, 2, &hh) || text.size() < 19 || text[13] != ':' || !Digits(text, 14, 2, &mm) ||
      text[16] != ':' || !Digits(text, 17, 2, &ss)) {
    *reason = "the time is not of the form hh:mm:ss";
    return false;
  }
  // A leap second written as :60 is refused too.
  if (hh > 23 || mm > 59 || ss > 59) {
    *reason = "time out of range";
    return false;
  }
  size_t at = 19;
  int32_t nanos = 0;
  if (at < text.size() && text[at] == '.') {
    size_t start = ++at;
    // Weight of the next digit in nanoseconds: ".25" gives 2 * 100000000 + 5 * 10000000 =
    // 250000000. After nine digits it reaches 0, so further digits add nothing.
    int32_t scale = 100000000;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      nanos += (text[at] - '0') * scale;  // digits beyond the nanosecond are dropped
      scale /= 10;
      ++at;
    }
    if (at == start) {
      *reason = "no digits after the decimal point";
      return false;
    }
  }
  int32_t offset = 0;
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    int oh, om;
    if (!Digits(text, at + 1, 2, &oh) || at + 3 >= text.size() || text[at + 3] != ':' ||
        !Digits(text, at + 4, 2, &om) || oh > 23 || om > 59) {
      *reason = "the offset is not of the form +hh:mm or -hh:mm";
      return false;
    }
    // "+02:00" gives 7200, which is subtracted below: 12:00 becomes 10:00 UTC. The sign is read
    // before the position moves past the six characters.
    offset = (oh * 3600 + om * 60) * (text[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    *reason = "no \"Z\" or offset after the time";
    return false;
  }
  if (at != text.size()) {
    *reason = "extra text after the offset";
    return false;
  }
  *out = Instant{days * 86400 + hh * 3600 + mm * 60 + ss - offset, nanos, offset};
  return true;
}

}  // namespace vorlo::http::api
