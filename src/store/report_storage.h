// The read-only rows behind the storage report: the handling dates of storage contracts and the
// cells of surface areas held by blocks or maintenance in a period (the obstacles of the exit
// check). Run inside the report's read transaction; every statement filters by the scope's
// marina first, and one text serves both dialects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

struct ReportStorageExitRow {
  std::string contract_id;
  calendar::Date haul_out_on;  // zero when not set
  calendar::Date launch_on;    // zero when not set
};

// One cell of an area held by one block or maintenance allocation, with the first and the last
// night of the period on which it held it.
struct ReportCellObstacleRow {
  std::string area_id;
  std::string allocation_id;
  int64_t cell = 0;
  calendar::Date first;
  calendar::Date last;
};

// The storage details of the contracts, by contract; a contract without details has no row, and
// an empty list runs no statement.
std::vector<ReportStorageExitRow> ReportStorageExits(const Context& ctx, Runner& runner,
                                                     const MarinaScope& scope,
                                                     const std::vector<std::string>& contract_ids);
// The cells of the areas held by "block" or "maintenance" occupancies on nights from..to, one
// row per area, allocation and cell, in that order; an empty list runs no statement.
std::vector<ReportCellObstacleRow> ReportCellObstacles(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope,
                                                       const std::vector<std::string>& area_ids,
                                                       calendar::Date from, calendar::Date to);

}  // namespace vorlo::store
