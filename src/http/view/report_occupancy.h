// The report bodies of the occupancy-side reports: occupancy, efficiency, allocation waste
// (with its suggestions), vessels and berth revenue. Pure: one result in, one response record
// out. A figure that is not computable is written as null under a key that is always present;
// an empty text leaves its key out; lists are never null.
#pragma once

#include "domain/report/calc/efficiency.h"
#include "domain/report/calc/occupancy.h"
#include "domain/report/calc/waste.h"
#include "http/api/records.h"

namespace vorlo::http::view {

api::OccupancyReport OccupancyJSON(const report::calc::OccupancyResult& res);
api::EfficiencyReport EfficiencyJSON(const report::calc::EfficiencyResult& res);
api::AllocationWasteReport WasteJSON(const report::calc::WasteResult& res);
api::VesselsReport VesselsReportJSON(const report::calc::VesselsResult& res);
api::BerthRevenueReport BerthRevenueJSON(const report::calc::BerthRevenueResult& res);

}  // namespace vorlo::http::view
