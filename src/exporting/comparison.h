// The export table of the comparison report: one row per bucket of the series with the
// current and the earlier value, typed by the indicator's unit, the four parts of each ratio
// when the indicator is a fraction, and a total row with the two periods' values.
#pragma once

#include <string_view>

#include "domain/report/calc/tile.h"
#include "exporting/table.h"

namespace vorlo::exporting {

Table Comparison(const report::calc::Comparison& c, std::string_view lang);

}  // namespace vorlo::exporting
