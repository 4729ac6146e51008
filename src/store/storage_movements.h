// The worklist of dry storage: the haul-outs, launches and moves of a day that staff carry out
// and mark done. An applied scenario writes its whole worklist at once.
#pragma once

#include <cstdint>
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

// A row of "storage_movements".
struct StorageMovement {
  std::string id;
  std::string marina_id;
  std::string area_id;
  std::string scenario_id;  // empty is NULL
  std::string allocation_id;
  std::string vessel_id;  // empty is NULL
  int64_t seq = 0;
  calendar::Date move_on;
  std::string from_resource_type;  // empty is NULL
  std::string from_resource_id;    // empty is NULL
  std::optional<int64_t> from_x_cm;
  std::optional<int64_t> from_y_cm;
  std::optional<int64_t> from_rotation_dd;
  std::string to_resource_type;
  std::string to_resource_id;
  std::optional<int64_t> to_x_cm;
  std::optional<int64_t> to_y_cm;
  std::optional<int64_t> to_rotation_dd;
  std::string equipment_hint;  // "travel_lift", "trailer", "cradle_mover", "forklift", "none"
  bool temporary_position = false;
  std::string status;  // "pending", "done", "cancelled"
  Time done_at{};      // zero is NULL
  std::string done_by_user_id;  // empty is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const StorageMovement&) const = default;
};

// The most movements ListMovements returns.
inline constexpr int kMaxListedMovements = 1000;

// Inserts the whole worklist (times in their UTC form) as the caller filled it: all rows or
// none. An empty list runs nothing. Database errors pass through.
void InsertMovements(const Context& ctx, Runner& runner, std::vector<StorageMovement>& movements);
// The marina's movements of the day (zero: every day), area (empty: every area; malformed:
// none) and status (empty: any), by day, area, seq, id; at most kMaxListedMovements.
std::vector<StorageMovement> ListMovements(const Context& ctx, Runner& runner,
                                           const MarinaScope& scope, calendar::Date day,
                                           std::string_view area_id, std::string_view status);
// The movement, locked on PostgreSQL; kErrNotFound for a malformed id or a miss.
StorageMovement LockMovement(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id);
// Writes status, done_at, done_by_user_id under the version test; kErrVersionMismatch when no
// row changed (a missing row too).
void UpdateMovement(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    StorageMovement& m, int64_t expected, Time now);

}  // namespace vorlo::store
