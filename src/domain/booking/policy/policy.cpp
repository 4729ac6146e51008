/*
 * Decides whether a stay may be booked, what is due now and what a cancellation returns. The
 * functions keep no state and may be called in any order; only Refund builds on another one,
 * SortTiers. Settings outside their range are clamped or replaced by a default instead of raising
 * an error.
 */
#include "domain/booking/policy/policy.h"

#include <algorithm>
#include <chrono>

#include "calendar/location.h"

namespace vorlo::booking::policy {

std::string CheckStay(const StayRules& rules, calendar::Date arrival, calendar::Date departure,
                      Time now, const calendar::Location* zone) {
  int64_t nights = arrival.DaysUntil(departure);
  if (nights < std::max<int64_t>(rules.min_nights, 1)) return "min_nights";
  if (rules.max_nights > 0 && nights > rules.max_nights) return "max_nights";
  calendar::Date today = calendar::In(now, zone);
  if (arrival < today) return "advance";
  // With no valid cut-off the limit is 1440 minutes, 24 hours after the arrival day's midnight.
  int64_t cutoff = rules.cutoff_minutes >= 1 && rules.cutoff_minutes <= 1439
                       ? rules.cutoff_minutes
                       : 1440;
  Time deadline = arrival.Time(zone) + std::chrono::minutes(cutoff);
  // With cut-off 1200 (20:00) and 2 hours of advance, a request at 18:00 passes and one at 18:01
  // is refused.
  if (now + std::chrono::hours(rules.min_advance_hours) > deadline) return "advance";
  if (rules.max_advance_days > 0 && today.DaysUntil(arrival) > rules.max_advance_days) {
    return "advance";
  }
  int weekday = arrival.ISOWeekday() % 7;  // ISO Sunday 7 becomes 0
  if (std::find(rules.closed_weekdays.begin(), rules.closed_weekdays.end(), weekday) !=
      rules.closed_weekdays.end()) {
    return "weekday";
  }
  return "";
}

money::Cents Deposit(std::string_view payment_mode, int64_t deposit_bp, money::Cents total,
                     money::Cents fixed_deposit) {
  if (total.value() <= 0 || payment_mode != "deposit") {
    return total.value() < 0 ? money::Cents(0) : total;
  }
  money::Cents due = fixed_deposit.value() > 0
                         ? fixed_deposit
                         : total.PercentBP(std::clamp<int64_t>(deposit_bp, 0, 10000));
  // The lower bound matters for tiny totals: 3000 basis points of 1 cent round to 0, and the guest
  // still pays 1.
  return std::min(std::max(due, money::Cents(1)), total);
}

std::vector<Tier> SortTiers(const std::vector<Tier>& tiers) {
  std::vector<Tier> out = tiers;
  std::stable_sort(out.begin(), out.end(), [](const Tier& a, const Tier& b) {
    return a.min_days_before > b.min_days_before;
  });
  return out;
}

RefundResult Refund(const std::vector<Tier>& tiers, money::Cents paid, calendar::Date arrival,
                    calendar::Date cancelled_on) {
  int64_t days_before = cancelled_on.DaysUntil(arrival);
  if (days_before <= 0) return {money::Cents(0), std::nullopt, false};
  money::Cents base = paid.value() < 0 ? money::Cents(0) : paid;
  for (const Tier& t : SortTiers(tiers)) {
    // Largest minimum first, so the first tier met is the closest one. With minimums 7 and 2,
    // cancelling 3 days ahead skips 7 and takes 2.
    if (t.min_days_before > days_before) continue;
    money::Cents refund = base.PercentBP(std::clamp<int64_t>(t.refund_bp, 0, 10000));
    return {std::min(refund, base), t, true};
  }
  return {money::Cents(0), std::nullopt, true};
}

int64_t ParseHHMM(std::string_view t) {
  if (t.size() != 5 || t[2] != ':') return 0;
  if (t[0] < '0' || t[0] > '2' || t[1] < '0' || t[1] > '9' || t[3] < '0' || t[3] > '5' ||
      t[4] < '0' || t[4] > '9') {
    return 0;
  }
  int64_t h = (t[0] - '0') * 10 + (t[1] - '0');
  // The digit checks let 24 to 29 through; this stops them.
  if (h >= 24) return 0;
  return h * 60 + (t[3] - '0') * 10 + (t[4] - '0');
}

}  // namespace vorlo::booking::policy
