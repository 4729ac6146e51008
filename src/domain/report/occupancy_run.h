// The run steps of the occupancy-side reports: occupancy and efficiency (one family at a
// time), vessels, berth revenue and allocation waste with its swap suggestions. Each loads
// its input through an OccupancyLoader of the run and hands it to its calculation; the daily
// facts are for the dashboard, the report endpoints drop them.
#pragma once

#include <memory>
#include <utility>

#include "domain/report/calc/efficiency.h"
#include "domain/report/calc/occupancy.h"
#include "domain/report/calc/waste.h"
#include "domain/report/params.h"
#include "domain/report/run.h"

namespace vorlo::pricelist {
class ReportQuoter;
}  // namespace vorlo::pricelist

namespace vorlo::report {

inline constexpr Sentinel kErrNoPriceListService{"report: no price list service"};

std::pair<calc::OccupancyResult, calc::Facts> RunOccupancy(Run& run, const Params& p);
std::pair<calc::EfficiencyResult, calc::Facts> RunEfficiency(Run& run, const Params& p);
calc::VesselsResult RunVessels(Run& run, const Params& p);
std::pair<calc::BerthRevenueResult, calc::Facts> RunBerthRevenue(Run& run, const Params& p);
// Loads the berth nights of the period widened by 366 days on each side unless suggestions
// are off, so the suggestions see whole stays.
calc::WasteResult RunWaste(Run& run, const Params& p);

// The price-list quoter of the run's marina; "report: no price list service" when the
// service was built without one.
std::unique_ptr<pricelist::ReportQuoter> QuoterOf(Run& run);

}  // namespace vorlo::report
