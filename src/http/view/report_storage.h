// The report body of the storage report: surfaces in thousandths of square-metre nights, the
// occupancy null when nothing is available, production only when the caller may see money.
// Pure: one result in, one response record out; groups carry the totals as the report does.
#pragma once

#include "domain/report/calc/storage.h"
#include "http/api/records.h"

namespace vorlo::http::view {

api::StorageReport StorageReportJSON(const report::calc::StorageResult& res);

}  // namespace vorlo::http::view
