/*
 * Turns the totals of a report run into a single figure. std::visit selects the PartsOf overload
 * for the kind of totals held, and that overload picks a numerator and denominator, by key where
 * one record serves several. TileValueOf then hands both parts to ValueOf, which applies the key's
 * indicator. Figures that are not ratios carry a denominator of 0.
 */
#include "domain/report/calc/tile_value.h"

#include <utility>

namespace vorlo::report::calc {
namespace {

using Parts = std::pair<int64_t, int64_t>;  // numerator, denominator

// std::visit needs a matching overload for each alternative of TileTotals, all with the same
// return type, so a new kind of totals does not compile until it is handled here.
struct PartsOf {
  std::string_view key;

  // Nothing rather than a pair of zeros, because a plain amount with numerator 0 would come out as
  // a computed 0.
  std::optional<Parts> operator()(std::monostate) const { return std::nullopt; }
  std::optional<Parts> operator()(const ProductionTotals& t) const {
    // Hands over the sum and the count undivided, so rounding happens once, in ValueOf: 1002 over
    // 4 nights gives 250.
    if (key == "transit_avg_night") return Parts{t.transit_competence.value(), t.transit_nights};
    return Parts{t.competence.value(), 0};
  }
  std::optional<Parts> operator()(const ChargesTotals& t) const {
    return Parts{t.charged.value(), 0};
  }
  std::optional<Parts> operator()(const PaymentsTotals& t) const {
    return Parts{t.collected.value(), 0};
  }
  std::optional<Parts> operator()(const ReceivablesTotals& t) const {
    if (key == "receivables_overdue") return Parts{t.overdue.value(), 0};
    return Parts{t.open.value(), 0};
  }
  std::optional<Parts> operator()(const OccupancyTotals& t) const {
    return Parts{t.occupied_units, t.available_units};
  }
  std::optional<Parts> operator()(const EfficiencyTotals& t) const {
    return Parts{t.vessel_units, t.resource_units};
  }
  std::optional<Parts> operator()(const BerthRevenueTotals& t) const {
    return Parts{t.revenue.value(), t.length};
  }
  std::optional<Parts> operator()(const CustomersTotals& t) const {
    if (key == "renewal_rate") return Parts{t.renewal_renewed, t.renewal_eligible};
    return Parts{t.new_customers, 0};
  }
  std::optional<Parts> operator()(const VesselsTotals& t) const {
    if (key == "vessels_avg_loa") return Parts{t.loa_sum, t.vessels};
    return Parts{t.vessels, 0};
  }
  std::optional<Parts> operator()(const PresencesTotals& t) const {
    if (key == "departures") return Parts{t.departures, 0};
    return Parts{t.arrivals, 0};
  }
  std::optional<Parts> operator()(const LostDemandTotals& t) const {
    // Steps from the optional amount through its Cents to the raw integer without looking at the
    // ok flag.
    if (key == "lost_demand_value") return Parts{t.value.value.value(), 0};
    return Parts{t.count, 0};
  }
  std::optional<Parts> operator()(const RentalTotals& t) const {
    if (key == "rental_revenue") return Parts{t.net.value.value(), 0};
    return Parts{t.rented_slots.value, t.available_slots.value};
  }
  std::optional<Parts> operator()(const StorageTotals& t) const {
    if (key == "storage_exits_blocked") return Parts{t.exits_blocked, 0};
    return Parts{t.occupied_m2_milli, t.available_m2_milli};
  }
  std::optional<Parts> operator()(const MaintenanceTotals& t) const { return Parts{t.overdue, 0}; }
  std::optional<Parts> operator()(const UtilitiesTotals& t) const {
    return Parts{t.pending_value.value.value(), 0};
  }
  std::optional<Parts> operator()(const YardTotals& t) const {
    if (key == "yard_hours") return Parts{t.hours_milli, 0};
    if (key == "yard_margin") return Parts{t.margin.value.value(), 0};
    return Parts{t.records, 0};
  }
};

}  // namespace

TileValue TileValueOf(std::string_view key, const TileTotals& totals) {
  std::optional<Parts> parts = std::visit(PartsOf{key}, totals);
  if (!parts) return TileValue{};
  // The key is used a second time here: the overload chose the fields, and the indicator decides
  // how they combine and whether the denominator matters.
  return ValueOf(IndicatorOf(key), parts->first, parts->second);
}

}  // namespace vorlo::report::calc
