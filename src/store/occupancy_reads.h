// Read-only queries of the occupancy services over the harbour and occupancy tables: one
// resource by id, the resources of a map, group memberships, structure parents, insurance
// cover, the contracts of allocations and every nightly row of a marina. Nothing here writes
// or locks.
#pragma once

#include <map>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/maps.h"

namespace vorlo::store {

// Every berth, dynamic area and land resource of one map (or of every map).
struct MapResources {
  std::vector<Berth> berths;
  std::vector<DynamicArea> areas;
  std::vector<LandResource> lands;
};

// One occupied night of one resource (and cell).
struct SnapshotRow {
  std::string type;  // "berth", "dynamic_area" or "land_resource"
  std::string resource;
  int64_t cell = 0;
  calendar::Date night;
  std::string allocation_id;
  std::string kind;
};

// A resource found by id: its type (from its table), code and map.
struct ResourceRef {
  std::string type;
  std::string id;
  std::string code;
  std::string map_id;
};

// kErrNotFound for a malformed id or none in the marina.
Berth BerthByID(const Context& ctx, Runner& runner, const MarinaScope& scope,
                std::string_view id);
DynamicArea DynamicAreaByID(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view id);
LandResource LandResourceByID(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view id);
// The resources of the map (empty: every map), only active ones when asked, each by code, id.
MapResources LoadMapResources(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view map_id, bool only_active);
// Resource id → its group ids, ascending (map empty: every map).
std::map<std::string, std::vector<std::string>> GroupsOfResources(const Context& ctx,
                                                                  Runner& runner,
                                                                  const MarinaScope& scope,
                                                                  std::string_view map_id);
// Structure id → parent id, for structures with a parent.
std::map<std::string, std::string> StructureParents(const Context& ctx, Runner& runner,
                                                    const MarinaScope& scope);
// Vessel id → the latest expiry of its insurance policies (9999-12-31 for one without);
// vessels without a policy are absent.
std::map<std::string, calendar::Date> InsuranceUntil(const Context& ctx, Runner& runner,
                                                     const MarinaScope& scope,
                                                     const std::vector<std::string>& vessel_ids);
// Allocation id → contract id, for allocations with a contract line.
std::map<std::string, std::string> ContractsOfAllocations(const Context& ctx, Runner& runner,
                                                          const MarinaScope& scope,
                                                          const std::vector<std::string>& ids);
// Every nightly row of the marina, expired holds included, by allocation_id, night, cell.
std::vector<SnapshotRow> OccupancyRowsOfMarina(const Context& ctx, Runner& runner,
                                               std::string_view marina_id);
// The berths, dynamic areas and land resources of the marina with the given ids.
std::map<std::string, ResourceRef> ResourceRefs(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope,
                                                const std::vector<std::string>& ids);
// As ResourceRefs for references whose type is known (an allocation's resource_type and
// resource_id): each (type, id) is looked up in its type's table alone, and a table no reference
// names is not read. Types other than berth, dynamic_area and land_resource find nothing.
std::map<std::string, ResourceRef> TypedResourceRefs(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::pair<std::string, std::string>>& typed_ids);

}  // namespace vorlo::store

namespace vorlo::store {

// The effective length and beam of a vessel of the marina (measured ones when the vessel's
// dimensions source says so); kErrNotFound for a malformed id or none in the marina.
std::pair<int64_t, int64_t> VesselSize(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope, std::string_view vessel_id);

}  // namespace vorlo::store
