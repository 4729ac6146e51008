// How template values print: Italian conventions ("1.234,56 €", "12,5 %", "5 marzo 2025") for
// every locale, English ones ("€1,234.56", "12.5%", "5 March 2025") for locales beginning
// with "en". All functions are pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/time.h"
#include "calendar/location.h"

namespace vorlo::docengine::tmpl {

// True when `locale`, lower-cased, begins with "en".
bool IsEN(std::string_view locale);

// `n` divided by 10^decimals with grouped digits, dropping trailing zeros of the decimals when
// `trim`; "-" only when the printed value is not zero.
std::string Fixed(int64_t n, int decimals, bool trim, bool en);

std::string FormatMoney(int64_t cents, bool en);
std::string FormatBP(int64_t basis_points, bool en);

// "DD/MM/YYYY", or the long form; a text that is no "YYYY-MM-DD" day prints unchanged.
std::string FormatDate(std::string_view ymd, bool long_form, bool en);

// The date (short or long) of `t` in `zone` (null: UTC), its time "HH:MM" and the zone's
// abbreviation; the zero instant gives the empty text.
std::string FormatDateTime(Time t, const calendar::Location* zone, bool long_form, bool en);

}  // namespace vorlo::docengine::tmpl
