/*
 * Shifts days through a single running month count, so year ends need no case of their own, and
 * year steps get the same month-end clamp.
 */
#include "pricing/dates.h"

#include "calendar/civil.h"

namespace vorlo::pricing {

calendar::Date AddMonths(calendar::Date d, int64_t n) {
  int64_t months = int64_t{d.Year()} * 12 + (d.Month() - 1) + n;
  // Floor division keeps the month in 1..12 even for a negative count.
  int64_t year = calendar::civil::FloorDiv(months, 12);
  int month = static_cast<int>(months - year * 12) + 1;
  int day = d.Day();
  int last = DaysIn(year, month);
  if (day > last) day = last;
  return calendar::Date::FromCivil(static_cast<int>(year), month, day);
}

calendar::Date AddYears(calendar::Date d, int64_t years) { return AddMonths(d, 12 * years); }

int DaysIn(int64_t year, int month) { return calendar::civil::DaysInMonth(year, month); }

bool InRange(calendar::Date d, calendar::Date first, calendar::Date last) {
  return !first.After(d) && !d.After(last);
}

}  // namespace vorlo::pricing
