// Revenue accrual: an amount spread evenly over the days of a range, the last day taking what
// the division left, so the days of a line always add up exactly to its amount.
#pragma once

#include <string>

#include "base/error.h"
#include "calendar/date.h"
#include "money/cents.h"

namespace vorlo::pricing::accrual {

inline constexpr Sentinel kErrInvalidPeriod{"accrual: invalid period"};

struct Line {
  std::string id;  // carried for the caller
  money::Cents amount;
  calendar::Date from;  // both inclusive; the zero date means "not set"
  calendar::Date to;
};

// The number of days of the line; 0 without both dates or when to is before from.
int64_t Days(const Line& l);

// The amount of day i (from 0) of n days: the amount ÷ n truncated, the last day the rest.
money::Cents DayQuota(money::Cents amount, int64_t n, int64_t i);

// The part of the line that falls into p1..p2 (both inclusive). Throws kErrInvalidPeriod for a
// line of 0 or more than 3660 days, or a period whose end is before its start.
money::Cents Within(const Line& l, calendar::Date p1, calendar::Date p2);

}  // namespace vorlo::pricing::accrual
