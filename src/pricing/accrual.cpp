/*
 * Counts a line's days and cuts its amount by day, either for one index or, without looping, for
 * the overlap with a period.
 */
#include "pricing/accrual.h"

namespace vorlo::pricing::accrual {

int64_t Days(const Line& l) {
  if (l.from.IsZero() || l.to.IsZero() || l.to.Before(l.from)) return 0;
  return l.from.DaysUntil(l.to) + 1;
}

money::Cents DayQuota(money::Cents amount, int64_t n, int64_t i) {
  if (n <= 0 || i < 0 || i >= n) return money::Cents(0);
  int64_t q = amount.value() / n;
  if (i == n - 1) return money::Cents(amount.value() - q * (n - 1));
  return money::Cents(q);
}

money::Cents Within(const Line& l, calendar::Date p1, calendar::Date p2) {
  int64_t n = Days(l);
  if (n == 0 || n > 3660 || p2.Before(p1)) throw Error(kErrInvalidPeriod);
  calendar::Date start = p1.After(l.from) ? p1 : l.from;
  calendar::Date end = p2.Before(l.to) ? p2 : l.to;
  if (end.Before(start)) return money::Cents(0);
  int64_t f = l.from.DaysUntil(start), g = l.from.DaysUntil(end);
  int64_t q = l.amount.value() / n;
  int64_t out = (g - f + 1) * q;
  // An amount of 100 over 3 days has q = 33: days 0 and 1 give 66, and only a range reaching day 2
  // adds the remaining 1.
  if (g == n - 1) out += l.amount.value() - n * q;
  return money::Cents(out);
}

}  // namespace vorlo::pricing::accrual
