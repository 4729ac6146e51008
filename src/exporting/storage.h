// The export table of the storage report: one row per stored boat, the total row (hull,
// footprint and production) and the summary sheet by group with the available surface, the
// occupancy, the boats and the blocked exits. Production stays in place, empty, when the result
// withholds money.
#pragma once

#include <string_view>

#include "domain/report/calc/storage.h"
#include "exporting/table.h"

namespace vorlo::exporting {

Table Storage(const report::calc::StorageResult& res, std::string_view lang);

}  // namespace vorlo::exporting
