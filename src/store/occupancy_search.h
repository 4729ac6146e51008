// The reads behind the placement search and the day views: the whole input of one search,
// the allocations of a night range with their contracts, which allocations have seen an
// arrival and the earliest document expiry of vessels and customers. Nothing here writes.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/allocations.h"
#include "store/closures.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/maps.h"
#include "store/occupancy_reads.h"

namespace vorlo::store {

// An active berth or land resource as the search sees it; land resources read their length
// and width as their limits and have no depth, air draft, power, water or online sale.
struct SearchResource {
  std::string type;  // "berth" or "land_resource"
  std::string id;
  std::string code;
  std::string map_id;
  std::string structure_id;  // empty for land and for a berth without structure
  int64_t length_cm = 0;
  int64_t width_cm = 0;
  int64_t max_loa_cm = 0;
  int64_t max_beam_cm = 0;
  int64_t depth_cm = 0;
  int64_t max_air_draft_cm = 0;
  bool overhang_allowed = false;
  int64_t power_a = 0;
  bool water = false;
  Strings attributes;
  bool online_sellable = false;
  std::string land_kind;  // empty for berths
};

// A contract berth allocation spanning the whole range whose vessel is out.
struct OutCandidateRow {
  std::string allocation_id;
  std::string resource_id;
  std::string contract_id;
  calendar::Date first_night;
  calendar::Date last_night;
  std::string state;
  Time since{};
  calendar::Date expected_return_on;  // zero when none
  JSON policy;
};

// The input of one availability search.
struct SearchSnapshot {
  std::vector<SearchResource> resources;  // by code, id
  std::vector<DynamicArea> areas;         // active linear areas, by code, id
  std::map<std::string, std::vector<std::string>> groups;
  std::vector<SnapshotRow> rows;  // berth and land rows by resource, night; then cell rows
  std::vector<Closure> closures;  // those covering the first night
  std::vector<OutCandidateRow> out;
  std::string previous;  // resource of the vessel's latest active non-hold allocation
};

// An allocation with the columns of its contract (empty, zero or false without one).
struct DayAllocation {
  Allocation allocation;
  std::string contract_id;
  std::string contract_kind;
  std::string contract_term;
  std::string contract_status;
  int64_t contract_number = 0;
  int64_t contract_year = 0;
  std::string customer_id;
  calendar::Date starts_on;
  calendar::Date ends_on;  // the first day after the contract
  bool hold_lost = false;
  std::string arrival_time;  // expected arrival time of day, empty when none
};

// Everything a search of first..last needs, in a fixed number of statements. A hold's rows
// count only while its expiry is not before `now`; out candidates are read only when asked.
SearchSnapshot LoadSearchSnapshot(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  bool consider_out, calendar::Date first, calendar::Date last,
                                  Time now, std::string_view vessel_id);
// The active allocations overlapping first..last, of one map (empty: every map) and of the
// given resources (absent: every one; malformed ids are dropped and nothing left reads
// nothing), by resource type, resource, first night, id.
std::vector<DayAllocation> DayAllocations(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, std::string_view map_id,
                                          calendar::Date first, calendar::Date last,
                                          const std::optional<std::vector<std::string>>& resource_ids);
// The allocations with the ids, whatever their status, by id.
std::vector<DayAllocation> DayAllocationsByIDs(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               const std::vector<std::string>& ids);
// The ids among `ids` for which an arrival was recorded.
std::set<std::string> ArrivedPresenceAllocations(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope,
                                                 const std::vector<std::string>& ids);
// Vessel or customer id → the earliest expiry among its documents that expire.
std::map<std::string, calendar::Date> EarliestDocumentExpiries(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& vessel_ids, const std::vector<std::string>& customer_ids);

}  // namespace vorlo::store
