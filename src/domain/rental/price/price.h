// The frozen price of a rental: what was priced (unit, formula, range facts, licence, skipper)
// and the pricing engine's breakdown. Stored as JSON with every booking, returned by quotes,
// turned into the main charge and printed on the contract. Beside it the three money rules of a
// boat's return: the late fee, the fuel charge and the return totals. Pure; no database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "calendar/date.h"
#include "money/cents.h"
#include "pricing/rental.h"

namespace vorlo::rental::price {

using money::Cents;

inline constexpr Sentinel kErrRetentionExceedsDeposit{
    "rental price: retention exceeds the deposit"};

struct Snapshot {
  std::string unit_id;
  std::string formula_id;
  std::string formula_code;
  std::string kind;  // hourly, half_day, day, multi_day, week
  calendar::Date start;
  int64_t days = 0;
  int64_t slots = 0;  // hourly only; left out of the JSON when 0
  std::string band;   // half_day only; left out when empty
  bool licence_required = false;
  bool with_skipper = false;
  pricing::RentalBreakdown breakdown;
  int64_t engine_version = 0;

  Cents Total() const { return breakdown.total; }
};

// The stored form, keys in their fixed order.
std::string EncodeSnapshot(const Snapshot& s);
// Reads a stored snapshot: unknown keys are ignored, missing ones read as zero values. Text that
// is not a JSON object throws.
Snapshot DecodeSnapshot(std::string_view text);

struct BuildInput {
  std::string unit_id;
  std::string unit_item_id;
  std::string formula_id;
  std::string formula_code;
  std::string kind;
  calendar::Date start;
  int64_t days = 0;
  int64_t slots = 0;
  std::string band;
  std::string skipper_item_id;  // empty: no skipper priced
  std::vector<pricing::RentalExtra> extras;
  std::string channel;  // "desk" when empty
  std::string customer_category;
  calendar::Date quoted_on;
  bool licence_required = false;
};

// Prices the rental over the catalogues; the engine's errors pass unchanged.
Snapshot Build(const std::vector<pricing::Catalog>& cats, const BuildInput& in);

struct Late {
  int64_t minutes = 0;
  int64_t steps = 0;
  Cents fee;
  bool operator==(const Late&) const = default;
};
// The late fee of a return: every begun step past the grace costs hourly × step / 60 (half to
// even). A step of 0 or less is 30 minutes. An overflow gives a fee of 0. Never throws.
Late LateFee(Time due, Time returned, int64_t grace_minutes, int64_t step_minutes,
             Cents hourly);

struct FuelCharge {
  int64_t litres_milli = 0;
  Cents amount;
  bool operator==(const FuelCharge&) const = default;
};
// The fuel to charge: the refuelled litres when given, else the gauge drop in eighths of the
// tank; priced per litre, half to even. An overflow gives 0. Never throws.
FuelCharge Fuel(int64_t out_eighths, int64_t in_eighths, int64_t tank_milli,
                std::optional<int64_t> refuelled_milli, Cents per_litre);

struct ReturnTotals {
  Cents damage_excess;
  Cents total;
  Cents deposit_proposal;
  bool operator==(const ReturnTotals&) const = default;
};
// The totals of a return. A kept amount outside 0..deposit is kErrRetentionExceedsDeposit; a
// negative late, fuel or extras amount, or a sum past 64 bits, is money::kErrOverflow.
ReturnTotals Return(Cents late, Cents fuel, Cents extras, Cents deposit, Cents damages,
                    Cents kept);

}  // namespace vorlo::rental::price
