// The arithmetic of berth rights: amounts divided among holders by thousandths, common-charge
// budgets divided over the berths of a thousandths table and then over each berth's holders,
// and the yearly management fee of a berth. Every division goes through the largest-remainder
// split, so the parts add up exactly to the amount divided.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "calendar/date.h"
#include "money/cents.h"

namespace vorlo::pricing::allot {

using money::Cents;

inline constexpr Sentinel kErrSharesSum{"allot: shares do not sum to 1000"};
inline constexpr Sentinel kErrTableSum{"allot: millesimal table does not sum to 1000"};
inline constexpr Sentinel kErrFeeInput{"allot: invalid input"};

struct Share {
  std::string customer_id;
  int64_t millis = 0;
};

struct HolderAmount {
  std::string customer_id;
  int64_t millis = 0;
  Cents amount;
};

struct Entry {
  std::string berth_id;
  int64_t millis = 0;
};

struct Item {
  std::string id;
  Cents amount;
  std::vector<Entry> entries;
};

struct BerthHolders {
  std::string berth_id;
  std::string right_id;
  std::vector<Share> shares;
};

// One row of a common-charge allotment; empty right and customer: the marina's share.
struct Allocation {
  std::string item_id;
  std::string berth_id;
  std::string right_id;
  std::string customer_id;
  Cents berth_share;
  Cents amount;
};

// One row of a management-fee table; to_cm 0 is open-ended.
struct FeeRow {
  std::string category_id;
  int64_t from_cm = 0;
  int64_t to_cm = 0;
  Cents amount;
  Cents rate_cents_per_m2;
};

struct Fee {
  Cents base;
  Cents indexed;
  Cents due;
  std::string reason;  // "outside_year", "no_category", "no_rate" or empty
};

// The sum of the thousandths; throws kErrSharesSum unless the shares are valid: not empty,
// each 1 to 1000 with a customer, no customer twice, summing to 1000. `sum` is set either way.
int64_t CheckShares(const std::vector<Share>& shares, int64_t* sum = nullptr);
std::vector<HolderAmount> Holders(Cents amount, const std::vector<Share>& shares);
// Throws kErrTableSum for a negative entry or a sum other than 1000.
int64_t SumMillis(const std::vector<Entry>& entries, int64_t* sum = nullptr);
std::vector<Allocation> Common(const std::vector<Item>& items,
                               const std::map<std::string, BerthHolders>& holders);
Cents AdvanceAmount(Cents budget, int64_t share_bp);
// Methods "per_category", "per_m2_berth", "per_length_band". Throws kErrFeeInput for
// impossible inputs and money::kErrOverflow for an overflowing area product.
Fee FeeAmount(std::string_view method, const std::vector<FeeRow>& rows, int64_t index_bp,
              std::string_view category_id, int64_t length_cm, int64_t width_cm,
              int64_t days_covered, int64_t days_in_year);
int DaysInYear(int year);
// The days of `year` inside first..last (both inclusive); 0 when none.
int64_t DaysCovered(calendar::Date first, calendar::Date last, int year);

}  // namespace vorlo::pricing::allot
