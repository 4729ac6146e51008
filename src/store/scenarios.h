// Storage scenarios: what-if layouts of one storage area over a window of nights, with their
// items (where each allocation stands, or that it waits in the tray) and the ordered moves
// that would turn the real layout into the scenario's. Nothing here touches real allocations.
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

// A row of "storage_scenarios".
struct StorageScenario {
  std::string id;
  std::string marina_id;
  std::string area_id;
  std::string name;
  std::string author_user_id;  // empty is NULL
  calendar::Date from_on;
  calendar::Date to_on;  // included
  std::string status;    // "draft", "applied", "discarded"
  // The optimiser's unsigned seed, kept with the same bits in the signed column.
  int64_t seed = 0;
  JSON score;  // always an object
  JSON base;   // allocation id → its version when the scenario was loaded
  Time applied_at{};               // zero is NULL
  std::string applied_by_user_id;  // empty is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};
};

// A row of "scenario_items".
struct ScenarioItem {
  std::string scenario_id;
  std::string marina_id;
  std::string allocation_id;
  std::string vessel_id;  // empty is NULL
  std::optional<int64_t> x_cm;  // all three set, or none (not placed)
  std::optional<int64_t> y_cm;
  std::optional<int64_t> rotation_dd;
  bool pinned = false;
  std::string origin;  // "area" or "tray"

  bool operator==(const ScenarioItem&) const = default;
};

// A row of "scenario_moves".
struct ScenarioMove {
  std::string scenario_id;
  std::string marina_id;
  int64_t seq = 0;
  std::string allocation_id;
  std::string vessel_id;           // empty is NULL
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
  calendar::Date move_on;
  std::string kind;  // "move" or "place"

  bool operator==(const ScenarioMove&) const = default;
};

// Inserts every column (the times in their UTC form) as the caller filled them; database
// errors pass through.
void InsertScenario(const Context& ctx, Runner& runner, StorageScenario& sc);
// The scenario; kErrNotFound for a malformed id or a miss.
StorageScenario GetScenario(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view id);
// As GetScenario, locking the row on PostgreSQL.
StorageScenario LockScenario(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id);
// Writes name, window, status, seed, score, base and the application under the version test;
// kErrVersionMismatch when no row changed (a missing row too).
void UpdateScenario(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    StorageScenario& sc, int64_t expected, Time now);
// A page of scenarios, newest first, of the area (empty: every area; malformed: none) and
// status (empty: any). A malformed cursor throws kErrInvalidCursor.
Page<StorageScenario> ListScenarios(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    std::string_view area_id, std::string_view status,
                                    std::string_view cursor, int64_t limit);
// Area id → its number of draft scenarios; areas without drafts are absent.
std::map<std::string, int64_t> DraftScenarioCounts(const Context& ctx, Runner& runner,
                                                   const MarinaScope& scope);

// The scenario's items by allocation; none for a malformed id.
std::vector<ScenarioItem> ScenarioItems(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope, std::string_view scenario_id);
// Deletes the scenario's items, then inserts `items` as the caller filled them (scenario and
// marina included) in one statement. Atomic only inside the caller's transaction.
void ReplaceScenarioItems(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view scenario_id, const std::vector<ScenarioItem>& items);
// The scenario's moves by seq; none for a malformed id.
std::vector<ScenarioMove> ScenarioMoves(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope, std::string_view scenario_id);
// As ReplaceScenarioItems, for the moves.
void ReplaceScenarioMoves(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view scenario_id, const std::vector<ScenarioMove>& moves);

}  // namespace vorlo::store
