// Occupancy settings: one row per marina with the fit-check clearances, hold and quote lives,
// the segment limit, presence thresholds, default arrival and departure times and the release
// policy. A marina has no row until its settings are first changed; readers use the defaults
// until then. Every function filters by the scope's marina.
#pragma once

#include <cstdint>
#include <string>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "occupancy_settings"; the defaults are those of the columns.
struct OccupancySettings {
  std::string marina_id;
  int64_t safety_clearance_cm = 30;    // 0..300
  int64_t waste_threshold_bp = 6000;   // 0..10000
  int64_t draft_hold_days = 7;         // 1..60
  int64_t desk_hold_hours = 24;        // 1..168
  int64_t quote_validity_days = 7;     // 1..120
  int64_t max_segments = 1;            // 0..2
  int64_t absent_days_threshold = 7;   // 1..365
  int64_t arrival_grace_minutes = 120;  // 0..1440
  std::string default_arrival_time = "14:00";    // local "HH:MM"
  std::string default_departure_time = "11:00";  // local "HH:MM"
  bool reprice_on_move = false;
  std::string release_policy = "with_consent";  // "never" or "with_consent"
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};
};

// The defaults for the marina, both times UTC(now); nothing is stored.
OccupancySettings DefaultOccupancySettings(std::string marina_id, Time now);
// The marina's row; kErrNotFound when it has none.
OccupancySettings GetOccupancySettings(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope);
// The marina's row, or the defaults for it at `now` when it has none.
OccupancySettings ContractOccupancySettings(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope, Time now);
// Inserts the row as filled (marina from the scope); kErrConflict when the marina has one.
void InsertOccupancySettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             OccupancySettings& s);
// Writes every column but marina_id, version and created_at when the version is `expected`;
// s.version becomes expected + 1. kErrVersionMismatch for another version and for a marina
// without a row.
void UpdateOccupancySettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             OccupancySettings& s, int64_t expected);

}  // namespace vorlo::store
