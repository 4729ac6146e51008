// The export tables of the maintenance and utilities reports: one row per task or consumption,
// the total row and the summary sheet by group; money columns stay in place, empty, when the
// result withholds money.
#pragma once

#include <string_view>

#include "domain/report/calc/upkeep.h"
#include "exporting/table.h"

namespace vorlo::exporting {

Table Maintenance(const report::calc::MaintenanceResult& res, std::string_view lang);
Table Utilities(const report::calc::UtilitiesResult& res, std::string_view lang);

}  // namespace vorlo::exporting
