// The figure of a dashboard tile or a comparison indicator, read from the totals of the report
// run behind it. Pure; nothing fails.
#pragma once

#include <string_view>
#include <variant>

#include "domain/report/calc/calc.h"
#include "domain/report/calc/demand.h"
#include "domain/report/calc/efficiency.h"
#include "domain/report/calc/ledger.h"
#include "domain/report/calc/money.h"
#include "domain/report/calc/occupancy.h"
#include "domain/report/calc/presences.h"
#include "domain/report/calc/rental.h"
#include "domain/report/calc/storage.h"
#include "domain/report/calc/upkeep.h"
#include "domain/report/calc/waste.h"
#include "domain/report/calc/yard.h"

namespace vorlo::report::calc {

// The totals of any report a tile can stand on; monostate for none.
using TileTotals =
    std::variant<std::monostate, ProductionTotals, ChargesTotals, PaymentsTotals, ReceivablesTotals,
                 OccupancyTotals, EfficiencyTotals, BerthRevenueTotals, CustomersTotals,
                 VesselsTotals, PresencesTotals, LostDemandTotals, RentalTotals, StorageTotals,
                 MaintenanceTotals, UtilitiesTotals, YardTotals>;

// The indicator `key` over `totals`: where one totals record serves several keys the key picks
// the fields and any other key reads the record's default ones; a figure held as an Opt is
// taken whatever its flag. A fraction keeps its parts and is not computable over a zero
// denominator or past 64 bits. No totals, or totals of another kind, give the zero value (not
// computable).
TileValue TileValueOf(std::string_view key, const TileTotals& totals);

}  // namespace vorlo::report::calc
