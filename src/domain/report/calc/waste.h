// The berth-revenue report (each berth's contract revenue over the period and per metre of
// berth) and the allocation-waste report (the stays whose vessel fills its berth poorly, with
// the price applied, the list price of the same stay and the value lost). Pure; never fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/report/calc/occupancy.h"
#include "geo/fit.h"

namespace vorlo::report::calc {

struct BerthRevenueRecord {
  std::string berth_id;
  std::string berth_code;
  std::string category;
  int64_t length = 0;  // cm
  int64_t occupied_nights = 0;
  Cents revenue;
  OptCents revenue_per_m;  // cents per metre; not OK for a berth of length 0
  Ref ref;
};

struct BerthRevenueTotals {
  int64_t berths = 0;
  int64_t length = 0;
  Cents revenue;
  OptCents revenue_per_m;
};

using BerthRevenueResult = Result<BerthRevenueTotals, BerthRevenueRecord>;

// Records in the order of the selected berths (code, then id); not sorted again. Facts: one
// Daily "berth_revenue_per_m" with each night's counted revenue as numerator.
std::pair<BerthRevenueResult, Facts> BuildBerthRevenue(std::string_view group_by,
                                                       const OccupancyInput& in);
BerthRevenueTotals FoldBerthRevenue(const std::vector<const BerthRevenueRecord*>& rs);

// One allocation of a berth as the waste report weighs it.
struct WasteAllocation {
  Allocation allocation;
  std::string berth_id;
  Date first;
  Date last;
  std::vector<Date> nights;  // occupying nights on the berth; may reach beyond the period
  geo::fit::Vessel vessel;
  OptCents list_total;  // the list price of the whole stay, when it was quoted
};

struct WasteRecord {
  std::string allocation_id;
  std::string kind;
  std::string contract_id;
  std::string contract_number;
  std::string berth_id;
  std::string berth_code;
  std::string category;
  std::string vessel_id;
  std::string vessel_name;
  int64_t loa = 0;
  int64_t beam = 0;
  int64_t berth_length = 0;
  int64_t berth_width = 0;
  int64_t fill_bp = 0;
  int64_t waste_bp = 0;
  int64_t nights_in_period = 0;
  OptCents applied;
  OptCents list;
  OptCents lost;
  Ref ref;
};

struct WasteTotals {
  int64_t count = 0;
  int64_t nights = 0;
  int64_t waste_bp_nights = 0;
  OptCents applied;
  OptCents list;
  OptCents lost;
  int64_t unpriced = 0;
};

struct WasteSuggestionBerth {
  std::string id;
  std::string code;
  bool operator==(const WasteSuggestionBerth&) const = default;
};

// Advice to swap two boats between their berths or move one to a free berth.
struct WasteSuggestion {
  std::string kind;  // "swap" or "move"
  std::vector<std::string> allocation_ids;
  std::vector<WasteSuggestionBerth> from_berths;
  std::vector<WasteSuggestionBerth> to_berths;
  int64_t waste_before_bp = 0;
  int64_t waste_after_bp = 0;
  int64_t gain_cm2_nights = 0;
  bool operator==(const WasteSuggestion&) const = default;
};

struct WasteResult : Result<WasteTotals, WasteRecord> {
  int64_t threshold_bp = 0;
  std::vector<WasteSuggestion> suggestions;  // filled by the report service
};

struct WasteInput {
  Date from;
  Date to;
  int64_t threshold_bp = 0;
  bool show_money = false;
  std::string group_by;
  std::vector<Resource> berths;  // may hold other resources: only berths are read
  Dims dims;
  std::vector<WasteAllocation> allocations;
};

// The fill of a berth of length × width by the vessel in basis points (0 for a berth without
// length or width, at most 10000).
int64_t BerthFillBP(const geo::fit::Vessel& v, int64_t length, int64_t width);
WasteResult BuildWaste(const WasteInput& in);
// Applied, list and lost of an allocation over the given nights.
struct WastePrices {
  OptCents applied;
  OptCents list;
  OptCents lost;
};
WastePrices PricesOfWaste(const WasteAllocation& a, const std::vector<Date>& nights);
WasteTotals FoldWaste(bool show_money, const std::vector<const WasteRecord*>& rs);
void SortWaste(std::vector<WasteRecord>& rs);

}  // namespace vorlo::report::calc
