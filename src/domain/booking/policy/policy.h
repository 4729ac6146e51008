// The stay, deposit and refund rules that online booking applies before it searches, quotes,
// books, cancels or moves a stay. Pure functions of the marina's online booking settings and
// the time the caller passes: no state, clock or database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "calendar/date.h"
#include "money/cents.h"

namespace vorlo::calendar {
class Location;
}  // namespace vorlo::calendar

namespace vorlo::booking::policy {

// One cancellation tier: cancelled at least `min_days_before` whole days before arrival,
// `refund_bp` basis points of the paid amount come back (10000 = everything).
struct Tier {
  int64_t min_days_before = 0;
  int64_t refund_bp = 0;
  bool operator==(const Tier&) const = default;
};

// The rules a requested stay must pass.
struct StayRules {
  int64_t min_nights = 0;        // 0 or less counts as 1
  int64_t max_nights = 0;        // 0 or less: no maximum
  int64_t min_advance_hours = 0;
  int64_t max_advance_days = 0;  // 0 or less: no maximum
  std::vector<int> closed_weekdays;  // 0 = Sunday .. 6 = Saturday
  int64_t cutoff_minutes = 0;    // 1..1439: latest arrival; otherwise the end of the day
};

// Whether the stay is acceptable: the empty text, or the first rule that refuses it
// ("min_nights", "max_nights", "advance", "weekday"). A null zone means UTC.
std::string CheckStay(const StayRules& rules, calendar::Date arrival, calendar::Date departure,
                      Time now, const calendar::Location* zone);

// What a guest pays now: the whole total unless the mode is "deposit"; a deposit is the fixed
// amount when above 0, else `deposit_bp` of the total, at least 1 cent and at most the total.
money::Cents Deposit(std::string_view payment_mode, int64_t deposit_bp, money::Cents total,
                     money::Cents fixed_deposit);

// The tiers by min_days_before, largest first; equal ones keep their order.
std::vector<Tier> SortTiers(const std::vector<Tier>& tiers);

struct RefundResult {
  money::Cents refund;
  std::optional<Tier> tier;
  bool allowed = false;
};

// The refund of a cancellation on `cancelled_on` for an arrival on `arrival`: not allowed on or
// after the arrival day; otherwise the first tier (by SortTiers) whose minimum is met, or none
// and nothing back.
RefundResult Refund(const std::vector<Tier>& tiers, money::Cents paid, calendar::Date arrival,
                    calendar::Date cancelled_on);

// Minutes after midnight of "HH:MM" (00:00..23:59); 0 for anything else.
int64_t ParseHHMM(std::string_view text);

}  // namespace vorlo::booking::policy
