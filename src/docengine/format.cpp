/*
 * Turns integers, days and instants into Italian or English text, as the `en` flag says. Money and
 * rates go through Fixed, which uses integer arithmetic only and so never rounds; FormatDate and
 * FormatDateTime share DateOf.
 */
#include "docengine/format.h"

#include <fmt/format.h>

#include "calendar/date.h"

namespace vorlo::docengine::tmpl {
namespace {

constexpr std::string_view kMonthsEN[] = {"January", "February", "March",     "April",
                                          "May",     "June",     "July",      "August",
                                          "September", "October", "November", "December"};
constexpr std::string_view kMonthsIT[] = {"gennaio", "febbraio", "marzo",     "aprile",
                                          "maggio",  "giugno",   "luglio",    "agosto",
                                          "settembre", "ottobre", "novembre", "dicembre"};

std::string GroupDigits(uint64_t v, char sep) {
  std::string digits = std::to_string(v);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    // A separator goes where a multiple of three digits is left: 1234 has three left at i = 1,
    // giving 1.234. The test on i keeps 123 from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(sep);
    out.push_back(digits[i]);
  }
  return out;
}

std::string DateOf(int year, int month, int day, bool long_form, bool en) {
  if (!long_form) return fmt::format("{:02}/{:02}/{:04}", day, month, year);
  // `month` must be 1 to 12, as it indexes the table unchecked.
  auto name = (en ? kMonthsEN : kMonthsIT)[month - 1];
  return fmt::format("{} {} {}", day, name, year);
}

}  // namespace

bool IsEN(std::string_view locale) {
  return locale.size() >= 2 && (locale[0] == 'e' || locale[0] == 'E') &&
         (locale[1] == 'n' || locale[1] == 'N');
}

std::string Fixed(int64_t n, int decimals, bool trim, bool en) {
  // Magnitude in unsigned arithmetic: the most negative number has no positive counterpart.
  uint64_t mag = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  // 10^decimals has to fit 64 bits, so `decimals` may be at most 19.
  uint64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  uint64_t whole = mag / scale;
  uint64_t rem = mag % scale;
  std::string out = GroupDigits(whole, en ? ',' : '.');
  bool nonzero = whole != 0;
  if (decimals > 0) {
    // Padding keeps leading zeros: 5 cents give "05", hence 0,05 and not 0,5.
    std::string frac = fmt::format("{:0{}}", rem, decimals);
    if (trim) {
      while (!frac.empty() && frac.back() == '0') frac.pop_back();
    }
    if (!frac.empty()) {
      out.push_back(en ? '.' : ',');
      out += frac;
      for (char c : frac) nonzero = nonzero || c != '0';
    }
  }
  if (n < 0 && nonzero) out.insert(out.begin(), '-');
  return out;
}

std::string FormatMoney(int64_t cents, bool en) {
  if (!en) return Fixed(cents, 2, false, false) + " €";
  std::string body = Fixed(cents, 2, false, true);
  // Moves the sign before the currency: "-0.05" becomes "-€0.05".
  if (!body.empty() && body[0] == '-') return "-€" + body.substr(1);
  return "€" + body;
}

std::string FormatBP(int64_t basis_points, bool en) {
  // Two decimals, trimmed: 1250 gives "12,5 %" and 2000 gives "20 %".
  return Fixed(basis_points, 2, true, en) + (en ? "%" : " %");
}

std::string FormatDate(std::string_view ymd, bool long_form, bool en) {
  calendar::Date d;
  try {
    d = calendar::Parse(ymd);
  } catch (const vorlo::Error&) {
    return std::string(ymd);
  }
  return DateOf(d.Year(), d.Month(), d.Day(), long_form, en);
}

std::string FormatDateTime(Time t, const calendar::Location* zone, bool long_form, bool en) {
  if (IsZero(t)) return "";
  const calendar::Location& loc = zone ? *zone : calendar::Location::UTC();
  calendar::CivilTime c = loc.ToCivil(t);
  // Clock time and abbreviation are both taken for the same instant, so they agree when the zone
  // changes its offset.
  return fmt::format("{} {:02}:{:02} {}", DateOf(c.year, c.month, c.day, long_form, en), c.hour,
                     c.minute, loc.Lookup(t).abbreviation);
}

}  // namespace vorlo::docengine::tmpl
