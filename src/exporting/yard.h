// The export table of the yard report: the columns of the hours, load, margins (both margins
// views) or lifting view. Any view text that is not exactly "load", "lifting", "margins" or
// "margins_by_work_type" gives the hours columns.
#pragma once

#include <string_view>

#include "domain/report/calc/yard.h"
#include "exporting/table.h"

namespace vorlo::exporting {

Table Yard(const report::calc::YardResult& res, std::string_view view, std::string_view lang);

}  // namespace vorlo::exporting
