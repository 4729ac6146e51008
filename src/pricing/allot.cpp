/*
 * Divides money among berths and holders and works out a yearly berth fee. Common validates each
 * item's table, splits the item's amount over its berths, then passes each berth's part to
 * Holders, which validates the shares and splits again. Because the second split divides an
 * already rounded part, the rows of an item still add up to its amount. The fee functions stand
 * apart and take day counts of the kind DaysInYear and DaysCovered return. No state is kept
 * between calls.
 */
#include "pricing/allot.h"

#include <set>

#include <fmt/format.h>

namespace vorlo::pricing::allot {

__extension__ typedef __int128 Int128;

// The loop goes on after a bad share, so sum_out holds the complete sum even when the call throws.
int64_t CheckShares(const std::vector<Share>& shares, int64_t* sum_out) {
  int64_t sum = 0;
  bool ok = !shares.empty();
  std::set<std::string> seen;
  for (const auto& s : shares) {
    sum += s.millis;
    if (s.millis < 1 || s.millis > 1000 || s.customer_id.empty() ||
        !seen.insert(s.customer_id).second) {
      ok = false;
    }
  }
  if (sum_out != nullptr) *sum_out = sum;
  if (!ok || sum != 1000) throw Error(kErrSharesSum);
  return sum;
}

std::vector<HolderAmount> Holders(Cents amount, const std::vector<Share>& shares) {
  CheckShares(shares);
  std::vector<int64_t> weights;
  for (const auto& s : shares) weights.push_back(s.millis);
  // Weights are pushed in share order, so parts[i] belongs to shares[i].
  std::vector<Cents> parts;
  try {
    parts = money::Allocate(amount, weights);
  } catch (const Error& e) {
    throw errors::Wrap("allot holders", e);
  }
  std::vector<HolderAmount> out;
  for (size_t i = 0; i < shares.size(); ++i) {
    out.push_back({shares[i].customer_id, shares[i].millis, parts[i]});
  }
  return out;
}

int64_t SumMillis(const std::vector<Entry>& entries, int64_t* sum_out) {
  int64_t sum = 0;
  bool negative = false;
  for (const auto& e : entries) {
    // The sum alone would not catch a negative entry: 1200 and -200 also make 1000. Zero entries
    // pass.
    negative = negative || e.millis < 0;
    sum += e.millis;
  }
  if (sum_out != nullptr) *sum_out = sum;
  if (negative || sum != 1000) throw Error(kErrTableSum);
  return sum;
}

std::vector<Allocation> Common(const std::vector<Item>& items,
                               const std::map<std::string, BerthHolders>& holders) {
  std::vector<Allocation> out;
  for (const auto& item : items) {
    // Zero entries are left out of both vectors, so parts[k] matches kept[k] and those berths get
    // no row. The pointers refer to the caller's items, which outlive the loop.
    std::vector<const Entry*> kept;
    std::vector<int64_t> weights;
    std::vector<Cents> parts;
    try {
      SumMillis(item.entries);
      for (const auto& e : item.entries) {
        if (e.millis > 0) {
          kept.push_back(&e);
          weights.push_back(e.millis);
        }
      }
      parts = money::Allocate(item.amount, weights);
    } catch (const Error& e) {
      throw errors::Wrap("item " + item.id, e);
    }
    for (size_t k = 0; k < kept.size(); ++k) {
      const std::string& berth = kept[k]->berth_id;
      auto it = holders.find(berth);
      // Without holders the berth's whole part becomes a single row, so no money drops out of the
      // total.
      if (it == holders.end() || it->second.shares.empty()) {
        out.push_back({item.id, berth, "", "", parts[k], parts[k]});
        continue;
      }
      std::vector<HolderAmount> amounts;
      try {
        amounts = Holders(parts[k], it->second.shares);
      } catch (const Error& e) {
        throw errors::Wrap("berth " + berth, e);
      }
      for (const auto& h : amounts) {
        out.push_back({item.id, berth, it->second.right_id, h.customer_id, parts[k], h.amount});
      }
    }
  }
  return out;
}

Cents AdvanceAmount(Cents budget, int64_t share_bp) { return budget.MulRatChecked(share_bp, 10000); }

Fee FeeAmount(std::string_view method, const std::vector<FeeRow>& rows, int64_t index_bp,
              std::string_view category_id, int64_t length_cm, int64_t width_cm,
              int64_t days_covered, int64_t days_in_year) {
  if ((days_in_year != 365 && days_in_year != 366) || days_covered < 0 ||
      days_covered > days_in_year || length_cm < 0 || width_cm < 0 || index_bp <= -10000) {
    throw Error(kErrFeeInput);
  }
  Fee fee;
  // No covered days is a result with a reason, not an error, and is settled before the method or
  // the rows are looked at.
  if (days_covered == 0) {
    fee.reason = "outside_year";
    return fee;
  }
  std::optional<Cents> base;
  if (method == "per_category") {
    if (category_id.empty()) {
      fee.reason = "no_category";
      return fee;
    }
    for (const auto& r : rows) {
      if (r.category_id == category_id) {
        base = r.amount;
        break;
      }
    }
  } else if (method == "per_m2_berth") {
    for (const auto& r : rows) {
      if (r.rate_cents_per_m2.value() > 0) {
        // The product is in cm² and 10000 cm² make 1 m²: 1200 × 400 is 480000, so the rate is
        // multiplied by 48.
        Int128 area = static_cast<Int128>(length_cm) * width_cm;
        if (area > INT64_MAX) throw Error(money::kErrOverflow);
        base = r.rate_cents_per_m2.MulRatChecked(static_cast<int64_t>(area), 10000);
        break;
      }
    }
  } else if (method == "per_length_band") {
    for (const auto& r : rows) {
      // Bands include their start and exclude their end: with rows 0 to 1000 and 1000 to 0, a
      // length of 1000 takes the second. The first matching row wins.
      if (r.from_cm <= length_cm && (r.to_cm == 0 || length_cm < r.to_cm)) {
        base = r.amount;
        break;
      }
    }
  } else {
    throw Error(kErrFeeInput);
  }
  if (!base) {
    fee.reason = "no_rate";
    return fee;
  }
  fee.base = *base;
  // The index is a change in basis points: 250 turns a base of 100000 into 102500. The day share
  // is then taken from this already rounded figure.
  fee.indexed = base->MulRatChecked(10000 + index_bp, 10000);
  fee.due = days_covered == days_in_year ? fee.indexed
                                         : fee.indexed.MulRatChecked(days_covered, days_in_year);
  return fee;
}

int DaysInYear(int year) {
  return static_cast<int>(calendar::Date::FromCivil(year, 1, 1).DaysUntil(
      calendar::Date::FromCivil(year + 1, 1, 1)));
}

int64_t DaysCovered(calendar::Date first, calendar::Date last, int year) {
  calendar::Date jan1 = calendar::Date::FromCivil(year, 1, 1);
  calendar::Date dec31 = calendar::Date::FromCivil(year, 12, 31);
  // Clipping to the year comes before counting: 30 December 2024 to 2 January 2025 counts 2 days
  // for 2025.
  if (first.Before(jan1)) first = jan1;
  if (last.After(dec31)) last = dec31;
  if (last.Before(first)) return 0;
  return first.DaysUntil(last) + 1;
}

}  // namespace vorlo::pricing::allot
