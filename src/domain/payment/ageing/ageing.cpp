/*
 * Turns the whole days from due date to today into a label through ascending upper bounds: 30 is
 * still "d0_30", 31 is "d31_60".
 */
#include "domain/payment/ageing/ageing.h"

namespace vorlo::payment {

std::string BucketOf(calendar::Date due, calendar::Date today) {
  const int64_t days = due.DaysUntil(today);
  if (days <= 0) return "not_due";
  if (days <= 30) return "d0_30";
  if (days <= 60) return "d31_60";
  if (days <= 90) return "d61_90";
  return "d90_plus";
}

}  // namespace vorlo::payment
