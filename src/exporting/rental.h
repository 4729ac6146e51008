// The export table of the rental report: the columns of the utilisation, revenue, damages or
// deposits view. Any view text that is not exactly "revenue", "damages" or "deposits" gives
// the utilisation columns.
#pragma once

#include <string_view>

#include "domain/report/calc/rental.h"
#include "exporting/table.h"

namespace vorlo::exporting {

Table Rental(const report::calc::RentalResult& res, std::string_view view, std::string_view lang);

}  // namespace vorlo::exporting
