// Dry storage: what a storage contract adds (support, planned haul-out and launch), and the
// reads that arranging a storage area needs (its areas, a locked area, the cells allocations
// hold, the occupied cell-nights). The storage service calls them inside its transaction.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/maps.h"

namespace vorlo::store {

// A row of "storage_contract_details", keyed by its contract.
struct StorageContractDetails {
  std::string contract_id;
  std::string marina_id;
  std::string support;        // "cradle", "trailer", "rack", "none"
  std::string support_owner;  // "own" or "marina"
  calendar::Date haul_out_on;  // zero is NULL
  calendar::Date launch_on;    // zero is NULL
  std::string notes_handling;
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const StorageContractDetails&) const = default;
};

// A storage area with the kind of its map.
struct StorageArea {
  DynamicArea area;
  std::string map_kind;
};

// One occupied cell-night of an area.
struct AreaRow {
  int64_t cell = 0;
  calendar::Date night;
  std::string allocation_id;

  bool operator==(const AreaRow&) const = default;
};

// Inserts every column (the times in their UTC form) as the caller filled them; database
// errors, a second row for the contract included, pass through.
void InsertStorageDetails(const Context& ctx, Runner& runner, StorageContractDetails& d);
// The details of the contract; kErrNotFound for a malformed id or a miss.
StorageContractDetails GetStorageDetails(const Context& ctx, Runner& runner,
                                         const MarinaScope& scope, std::string_view contract_id);
// As GetStorageDetails, locking the row on PostgreSQL.
StorageContractDetails LockStorageDetails(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, std::string_view contract_id);
// Writes support, owner, the two days and the notes under the version test; kErrVersionMismatch
// when no row changed (a missing row too).
void UpdateStorageDetails(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          StorageContractDetails& d, int64_t expected, Time now);
// Contract id → details, for the valid ids that have them.
std::map<std::string, StorageContractDetails> StorageDetailsOf(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& contract_ids);

// The area, locked on PostgreSQL; kErrNotFound for a malformed id or a miss.
DynamicArea LockDynamicArea(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view area_id);
// The active surface areas of yard and shed maps by code, id; with an id, that one area
// whatever its kind (none for a malformed id).
std::vector<StorageArea> StorageAreas(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope, std::string_view area_id);
// Allocation id → the ascending cells it holds in the area on any night.
std::map<std::string, std::vector<int64_t>> AreaCellsOf(
    const Context& ctx, Runner& runner, const MarinaScope& scope, std::string_view area_id,
    const std::vector<std::string>& allocation_ids);
// The occupied cell-nights of the area between the nights (both included), by cell, night,
// leaving out the rows of `excluded` allocations. A malformed area id reads nothing.
std::vector<AreaRow> AreaRowsBetween(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope, std::string_view area_id,
                                     calendar::Date first, calendar::Date last,
                                     const std::vector<std::string>& excluded);
// The marina's storage contracts, whatever their status.
int64_t CountStorageContracts(const Context& ctx, Runner& runner, const MarinaScope& scope);

}  // namespace vorlo::store
