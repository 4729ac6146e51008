/*
 * Computes when a maintenance target falls due. Next turns away an invalid periodicity first, then
 * compares the meter advance, adds months to a base day, or looks for the first yearly occurrence
 * on or after that base. Nothing is kept between calls.
 */
#include "domain/maintenance/due/due.h"

#include <algorithm>
#include <charconv>

#include "pricing/dates.h"
#include "qty/milli.h"

namespace vorlo::maintenance::due {
namespace {

// A two-byte signed decimal field; a leading sign counts as one of the two bytes.
bool ReadField(std::string_view s, int& out) {
  if (s.size() != 2) return false;
  bool negative = false;
  size_t i = 0;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    i = 1;
  }
  if (i >= s.size()) return false;
  int v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = negative ? -v : v;
  return true;
}

}  // namespace

MonthDay ParseMonthDay(std::string_view text) {
  if (text.size() != 5 || text[2] != '-') return {};
  int month = 0;
  int day = 0;
  if (!ReadField(text.substr(0, 2), month) || !ReadField(text.substr(3, 2), day)) return {};
  // Signed fields get this far: "+1" reads as 1 and passes, "-1" falls below the range.
  if (month < 1 || month > 12 || day < 1 || day > pricing::DaysIn(2024, month)) return {};
  return {month, day, true};
}

bool Periodicity::Valid() const {
  if (kind == "cycles") return every > 0;
  if (kind == "months") return every >= 1 && every <= 120;
  if (kind == "fixed_date") return ParseMonthDay(month_day).ok;
  return false;
}

calendar::Date Occurrence(int year, int month, int day) {
  return calendar::Date::FromCivil(year, month, std::min(day, pricing::DaysIn(year, month)));
}

DueDay Next(const Periodicity& p, std::optional<calendar::Date> last_done, int64_t meter_at_done,
            int64_t meter_now, calendar::Date today) {
  if (!p.Valid()) return {};
  if (p.kind == "cycles") {
    int64_t used = 0;
    try {
      // The subtraction throws when the difference does not fit, and the target then counts as not
      // due.
      used = qty::Milli(meter_now).Sub(qty::Milli(meter_at_done)).value();
    } catch (const Error&) {
      return {};
    }
    if (used < p.every) return {};
    if (last_done && today.Before(*last_done)) return {*last_done, true};
    return {today, true};
  }
  if (p.kind == "months") {
    calendar::Date base = last_done ? *last_done : p.starts_on ? *p.starts_on : today;
    return {pricing::AddMonths(base, p.every), true};
  }
  MonthDay md = ParseMonthDay(p.month_day);
  // Starts the day after a completion, so work done on the day itself is not due again at once:
  // done on 2026-06-01, a "06-01" plan gives 2027-06-01.
  calendar::Date base = last_done ? last_done->AddDays(1) : p.starts_on ? *p.starts_on : today;
  calendar::Date c = Occurrence(base.Year(), md.month, md.day);
  if (!c.Before(base)) return {c, true};
  return {Occurrence(base.Year() + 1, md.month, md.day), true};
}

}  // namespace vorlo::maintenance::due
