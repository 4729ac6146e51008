// The dashboard and the comparison as the API writes them: pure conversions of the report
// service's results, no arithmetic. A figure that cannot be computed is null where the record
// always carries it and absent where it is optional; the parts of a ratio appear only for an
// indicator that is one; lists are never null.
#pragma once

#include "domain/report/calc/tile.h"
#include "http/api/records.h"

namespace vorlo::http::view {

api::Dashboard DashboardJSON(const report::calc::Dashboard& d);
api::Tile TileJSON(const report::calc::Tile& t);
api::ComparisonResult ComparisonJSON(const report::calc::Comparison& c);
api::ComparisonPeriodValue ComparisonPeriodJSON(const report::calc::ComparisonPeriod& p);

}  // namespace vorlo::http::view
