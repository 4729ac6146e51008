// Allocations: one resource of the harbour (a berth, a dynamic area with a placement, or a land
// resource) given to one use over a range of nights, both included. The allocation row says who
// holds what; the nightly rows (store/occupancy_rows.h) are what refuses a second holder of a
// night. Every function filters by the scope's marina first, runs inside the caller's
// transaction and opens none of its own. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "allocations". Texts marked "empty is NULL" write the empty text as NULL and read
// NULL back as empty; the zero time and an empty JSON likewise.
struct Allocation {
  std::string id;
  std::string marina_id;
  std::string contract_line_id;  // empty is NULL
  std::string vessel_id;         // empty is NULL
  std::string resource_type;     // "berth", "dynamic_area" or "land_resource"
  std::string resource_id;
  std::string map_id;
  std::optional<int64_t> x_cm;  // placement on a dynamic area
  std::optional<int64_t> y_cm;
  std::optional<int64_t> rotation_dd;  // tenths of a degree, 0..3599
  calendar::Date first_night;
  calendar::Date last_night;  // included
  std::string kind;    // "hold", "contract", "transit", "owner", "block", "maintenance"
  std::string status;  // "active", "cancelled", "expired", "superseded"
  Time expires_at{};   // zero is NULL
  JSON fit_override;   // empty is NULL
  std::string block_reason;        // empty is NULL
  std::string moved_from_id;       // empty is NULL
  std::string created_by_user_id;  // empty is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};
};

// The filter of ListAllocations; unset fields add no condition. A present but empty list
// matches nothing.
struct AllocationFilter {
  std::string map_id;
  std::string resource_type;
  std::optional<std::vector<std::string>> resource_ids;
  std::string vessel_id;
  std::optional<std::vector<std::string>> contract_line_ids;
  std::string status;
  calendar::Date from;  // last_night >= from
  calendar::Date to;    // first_night <= to
};

// The contract behind one contract line.
struct ContractOfLine {
  std::string line_id;
  std::string contract_id;
  std::string kind;
  std::string term;  // empty when the contract has none
  std::string status;
  int64_t number = 0;
  int64_t year = 0;
  std::string customer_id;  // empty when none
  calendar::Date starts_on;
  calendar::Date ends_on;  // as stored: the first day after the contract
  bool hold_lost = false;
  std::string arrival_time;  // empty when none
  JSON policy;
  calendar::Date terminated_on;  // zero when none
};

// The columns of allocations in record order, for the reads of other store files.
extern const Columns kAllocationColumns;
// Scans a row that starts with kAllocationColumns at position `at`.
Allocation ScanAllocation(const Row& r, size_t at = 0);

// Inserts the allocation (marina from the scope; expiry truncated to UTC microseconds; version 0
// becomes 1 and an empty status "active"). Database errors pass unchanged.
void InsertAllocation(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      Allocation& a);
// kErrNotFound for a malformed id or none in the marina.
Allocation GetAllocation(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view id);
// Reads and row-locks (PostgreSQL) the allocations in ascending id order, duplicates dropped.
// kErrNotFound, and no rows, unless every id names an allocation of the marina.
std::vector<Allocation> LockAllocations(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope,
                                        const std::vector<std::string>& ids);
// Writes status, kind, nights, expiry, fit override, placement and updated_at (= now) when the
// version is `expected`; a.version becomes expected + 1. kErrNotFound for a missing row,
// kErrVersionMismatch for another version (a.version then unchanged).
void UpdateAllocation(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      Allocation& a, int64_t expected, Time now);
// Every matching allocation, ordered by resource_type, resource_id, first_night, id.
std::vector<Allocation> ListAllocations(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope, const AllocationFilter& f);
// The active allocations whose moved_from_id is `id`, by first_night, id.
std::vector<Allocation> ActiveSuccessors(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, std::string_view id);
// Which of the resources still have an active allocation ending on or after `night`, ascending.
std::vector<std::string> HasCurrentAllocations(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               std::string_view resource_type,
                                               const std::vector<std::string>& resource_ids,
                                               calendar::Date night);
// The contract of each given line of the marina; lines not found are absent.
std::map<std::string, ContractOfLine> ContractsOfLines(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope,
                                                       const std::vector<std::string>& line_ids);

}  // namespace vorlo::store
