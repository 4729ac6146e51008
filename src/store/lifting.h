// The lookups of the lifting service outside the booking tables: the marina's lifting window,
// whether a row a booking names exists, a vessel's displacement, a work order's vessel and the
// allocations that an occupancy move carried between water and land.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// The lifting window used when the marina never saved yard settings: 07:00 to 19:00.
inline constexpr int64_t kDefaultLiftFromSlot = 28;
inline constexpr int64_t kDefaultLiftToSlot = 76;

struct LiftSettings {
  int64_t from_slot = kDefaultLiftFromSlot;
  int64_t to_slot = kDefaultLiftToSlot;  // excluded
  bool request_on_move = false;

  bool operator==(const LiftSettings&) const = default;
};

struct WorkOrderVesselRow {
  std::string vessel_id;
  std::string status;
};

struct MovedAllocation {
  std::string id;
  std::string vessel_id;  // empty for a block
  calendar::Date first_night;
  std::string map_kind;
  std::string from_map_kind;  // empty when not moved from another allocation

  bool operator==(const MovedAllocation&) const = default;
};

// The marina's lifting window as stored, or the defaults when it has no yard settings. A read
// failure is thrown; the window is checked again by the caller.
LiftSettings GetLiftSettings(const Context& ctx, Runner& runner, const MarinaScope& scope);
// Whether the row exists in the marina. `table` must be one of "vessels", "contracts",
// "allocations", "work_orders", "storage_movements" (kErrNotFound otherwise, without a
// statement); a malformed id is false.
bool RefExists(const Context& ctx, Runner& runner, const MarinaScope& scope,
               std::string_view table, std::string_view id);
// The vessel's displacement in kilograms, 0 when not recorded; kErrNotFound without a row.
int64_t VesselDisplacement(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view vessel_id);
// The work order's vessel and status; kErrNotFound for a malformed id or no row.
WorkOrderVesselRow WorkOrderVessel(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view work_order_id);
// The allocations among `ids` with the kinds of their map and of the map they were moved from,
// by id; malformed and foreign ids are left out.
std::vector<MovedAllocation> MovedAllocations(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope,
                                              const std::vector<std::string>& ids);

}  // namespace vorlo::store
