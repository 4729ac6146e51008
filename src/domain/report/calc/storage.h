// The storage report, pure: how the surface storage areas of the yard were used over a period.
// Surfaces are counted in square centimetre-nights (one cell of side cell_cm held one night is
// cell_cm² cm²-nights) and shown in thousandths of a square metre-night. The builder also
// returns two daily figures for the dashboard ("storage_occupancy", "storage_exits_blocked").
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "domain/report/calc/calc.h"
#include "domain/report/calc/occupancy.h"
#include "domain/report/calc/result.h"

namespace vorlo::report::calc {

// One surface storage area.
struct StorageArea {
  std::string id;
  std::string code;
  std::string map_id;
  std::string map_kind;
  int64_t cell_cm = 0;       // side of one square cell
  int64_t usable_cells = 0;  // cells less the permanently blocked ones, never below 0
};

// One allocation that stores a boat on an area.
struct StorageAllocation {
  std::string id;
  std::string area_id;
  std::string kind;  // "contract", "transit" or "owner"
  std::string contract_id;
  std::string contract_code;
  std::string contract_kind;
  std::string vessel_id;
  int64_t loa = 0;
  int64_t beam = 0;
  Date exit_on;  // the day the boat leaves the area; zero when unknown
  bool exit_blocked = false;
  OptCents production;  // on the first allocation of a contract, with full access only
};

struct StorageReportInput {
  Date from;
  Date to;
  std::string group_by;  // "area", "map_kind", "month", "contract_kind"; else no groups
  bool exits_blocked_only = false;
  bool full = false;  // money may be shown
  std::vector<StorageArea> areas;
  std::vector<NightRow> nights;  // the cell nights of those areas
  // Cell nights read once for the whole run, counted after `nights` as if they were in it.
  std::shared_ptr<const SharedNightRows> shared_nights;
  std::map<std::string, StorageAllocation> allocations;
};

// One stored boat (allocation) in the period.
struct StorageRecord {
  std::string allocation_id;
  std::string area_id;
  std::string area_code;
  std::string map_kind;
  std::string vessel_id;
  int64_t loa = 0;
  int64_t beam = 0;
  std::string contract_id;
  std::string contract_kind;
  std::string contract_code;
  int64_t nights = 0;  // distinct nights of the period with cells held
  int64_t hull_cm2_nights = 0;
  int64_t footprint_cm2_nights = 0;
  int64_t hull_m2_milli = 0;
  int64_t footprint_m2_milli = 0;
  Date exit_on;
  bool exit_blocked = false;  // only when exit_on lies in the period
  OptCents production;
  Ref ref;
};

struct StorageTotals {
  int64_t available_cm2_nights = 0;
  int64_t occupied_cm2_nights = 0;
  int64_t hull_cm2_nights = 0;
  int64_t available_m2_milli = 0;
  int64_t occupied_m2_milli = 0;
  int64_t hull_m2_milli = 0;
  BP occupancy_bp;
  int64_t boats = 0;
  int64_t exits_blocked = 0;
  OptCents production;
  bool operator==(const StorageTotals&) const = default;
};

using StorageResult = Result<StorageTotals, StorageRecord>;

struct StorageOutcome {
  StorageResult result;
  Facts facts;
};

// Square centimetres in thousandths of a square metre: x / 10 rounded half to even.
int64_t CmToM2Milli(int64_t cm2);
StorageTotals FoldStorage(const std::vector<const StorageRecord*>& records, int64_t available,
                          bool full);
StorageOutcome BuildStorage(const StorageReportInput& in);

}  // namespace vorlo::report::calc
