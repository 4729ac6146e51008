// The instalment plan calculator: turns an amount owed for a period into dated payments (an
// optional deposit, then one or more parts, each with its issue day and due day). Pure: the
// caller supplies the total, the period, the marina's current day and the payment policy.
// Amounts are cents, shares are basis points (10000 = 100 %).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "calendar/date.h"
#include "money/cents.h"

namespace vorlo::schedule {

inline constexpr Sentinel kErrInvalidPaymentPolicy{"schedule: invalid payment policy"};
inline constexpr Sentinel kErrNegativeTotal{"schedule: negative total"};

inline constexpr std::string_view kModeSingle = "single";
inline constexpr std::string_view kModeInterval = "interval";
inline constexpr std::string_view kModeFixedDates = "fixed_dates";

inline constexpr std::string_view kKindDeposit = "deposit";
inline constexpr std::string_view kKindInstallment = "installment";
inline constexpr std::string_view kKindSingle = "single";

// At most one of the two is non-zero.
struct Deposit {
  int64_t bp = 0;     // share of the total
  int64_t cents = 0;  // fixed amount
  bool operator==(const Deposit&) const = default;
};

struct FixedDue {
  std::string month_day;  // "MM-DD"; ignored when `date` is set
  calendar::Date date;
  int64_t bp = 0;  // the part's weight
  bool operator==(const FixedDue&) const = default;
};

struct Schedule {
  std::string mode;  // kModeSingle, kModeInterval or kModeFixedDates
  std::vector<FixedDue> dates;         // fixed_dates
  int64_t every_months = 0;            // interval: months between parts
  int64_t count = 0;                   // interval: number of parts
  int64_t first_due_offset_months = 0; // interval: months from the start to the first part
  int64_t due_offset_days = 0;         // single: days from the start to the due day
  bool operator==(const Schedule&) const = default;
};

struct EarlyPayment {
  int64_t discount_bp = 0;
  int64_t pay_by_offset_days = 0;  // days from today to the due day of the single payment
  bool operator==(const EarlyPayment&) const = default;
};

struct PaymentPolicy {
  std::optional<Deposit> deposit;
  int64_t deposit_due_days = 0;
  Schedule schedule;
  int64_t issue_days_before_due = 0;
  int64_t rounding_unit = 0;  // cents; 0 counts as 1
  std::optional<EarlyPayment> early_payment;
  bool sepa = false;  // carried for the callers; not read here
  bool operator==(const PaymentPolicy&) const = default;
};

// One planned payment.
struct Item {
  int seq = 0;  // 1-based
  std::string kind;  // kKindDeposit, kKindInstallment or kKindSingle
  calendar::Date issue_on;
  calendar::Date due_on;
  money::Cents amount;
  bool operator==(const Item&) const = default;
};

// The early-payment offer.
struct Alternative {
  money::Cents discount;
  money::Cents total;
  std::vector<Item> items;  // the single payment, or empty when nothing is left to pay
  bool operator==(const Alternative&) const = default;
};

// Throws kErrInvalidPaymentPolicy when a limit is broken.
void Validate(const PaymentPolicy& policy);

// The plan of `total` for the period from `start` to the end day `end`, made on `today`.
// Throws kErrNegativeTotal or kErrInvalidPaymentPolicy (for a policy, period or date fault).
std::vector<Item> Plan(money::Cents total, calendar::Date start, calendar::Date end,
                       calendar::Date today, const PaymentPolicy& policy);

// The offer of paying everything at once, when the policy makes one and today is set. Throws
// as Plan for a negative total or an invalid policy.
std::optional<Alternative> EarlyPaymentPlan(money::Cents total, calendar::Date start,
                                            calendar::Date end, calendar::Date today,
                                            const PaymentPolicy& policy);

// The same day n months later (earlier for negative n), clamped to the target month's end.
calendar::Date AddMonths(calendar::Date day, int64_t n);

// Month and day of "MM-DD" (month 1..12, a day of that month in a leap year), or nullopt.
std::optional<std::pair<int, int>> ParseMonthDay(std::string_view text);

// The first occurrence of month/day on or after `start` (29 February falls on the 28th in a
// common year).
calendar::Date RollInto(calendar::Date start, int month, int day);

// due − days, or today when that is earlier.
calendar::Date IssueOn(calendar::Date due, int64_t days, calendar::Date today);

}  // namespace vorlo::schedule
