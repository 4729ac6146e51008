// The export tables of the occupancy-side reports. The unit columns of occupancy and
// efficiency take the column type of the result's unit (berth nights print as integers,
// cm nights as metre nights, cm² nights as square-metre nights); the waste table adds the
// sheet "Suggerimenti" after "Riepilogo", with or without suggestions.
#pragma once

#include <string_view>

#include "domain/report/calc/efficiency.h"
#include "domain/report/calc/occupancy.h"
#include "domain/report/calc/waste.h"
#include "exporting/table.h"

namespace vorlo::exporting {

Table Occupancy(const report::calc::OccupancyResult& res, std::string_view lang);
Table Efficiency(const report::calc::EfficiencyResult& res, std::string_view lang);
Table Waste(const report::calc::WasteResult& res, std::string_view lang);
Table Vessels(const report::calc::VesselsResult& res, std::string_view lang);
Table BerthRevenue(const report::calc::BerthRevenueResult& res, std::string_view lang);

}  // namespace vorlo::exporting
