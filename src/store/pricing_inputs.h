// What pricing needs to know of rows that the harbour and registry stores own: the pricing
// view of a resource with its berth groups, of a vessel, a customer's category, the customers
// per category and the largest dimensions of each price class. Read-only; every statement is
// filtered by the scope's marina first. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// The pricing view of a berth, dynamic area or land resource.
struct PricingResource {
  std::string id;
  std::string type;         // "berth", "dynamic_area" or "land_resource"
  std::string price_class;  // empty for NULL
  int64_t length_cm = 0;
  int64_t width_cm = 0;
  int64_t max_loa_cm = 0;   // 0 for a land resource or a NULL column
  int64_t max_beam_cm = 0;  // 0 for a land resource or a NULL column
  std::vector<std::string> group_ids;  // ascending
};

// The pricing view of a vessel; both sets of dimensions, the caller chooses.
struct PricingVessel {
  std::string id;
  std::string hull_type;
  int64_t loa_cm = 0;
  int64_t beam_cm = 0;
  int64_t measured_loa_cm = 0;   // 0 for NULL
  int64_t measured_beam_cm = 0;  // 0 for NULL
  std::string dimensions_source;  // "declared" or "measured"
};

// The largest dimensions found among the active resources of one price class.
struct PriceClassDims {
  std::string code;
  int64_t max_loa_cm = 0;
  int64_t max_beam_cm = 0;
  int64_t max_length_cm = 0;
  int64_t max_width_cm = 0;
};

// kErrNotFound for a malformed id, a type other than the three, or no row (inactive resources
// are read too).
PricingResource PricingResourceByID(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    std::string_view type, std::string_view id);
// The berth groups a resource belongs to, in id order; none for a malformed id.
std::vector<std::string> ResourceGroupIDs(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, std::string_view type,
                                          std::string_view id);
// kErrNotFound for a malformed id or no row.
PricingVessel PricingVesselByID(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                std::string_view id);
// The customer's category, empty for none; archived customers are read too. kErrNotFound for a
// malformed id or no row.
std::string CustomerCategoryByID(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 std::string_view id);
// Category → number of live customers; customers without a category count under "".
std::map<std::string, int64_t> CustomerCategoryCounts(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope);
// One entry per price class of the active resources, ascending code.
std::vector<PriceClassDims> PriceClassMaxDims(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope);

}  // namespace vorlo::store
