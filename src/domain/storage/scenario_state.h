// The working state of a storage scenario as every operation on it rebuilds it, and the pure
// steps over it: the layout it proposes, the snapshot with the boats it does not hold, the
// staleness test and the move planner. Package-internal; no state between calls.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "domain/occupancy/service.h"
#include "domain/storage/service.h"

namespace vorlo::storage {

struct ScenarioState {
  store::StorageScenario sc;
  LoadedArea area;
  Snapshot snap;  // also holds the allocation of every item, wherever it lies
  std::vector<store::ScenarioItem> items;  // by allocation id
  std::map<std::string, int64_t> base;     // allocation id → version when loaded
  // Active allocations lying on the area in the window that are not items.
  std::vector<std::string> extras;
};

// One move of the plan.
struct PlannedMove {
  store::ScenarioMove move;
  bool temporary = false;  // set down on a temporary position to break a circle of waits
  std::string hint;        // handling equipment
  int32_t gap = 0;         // distance of the destination to an exit
  std::vector<int64_t> src;  // cells covered now, ascending
  std::vector<int64_t> dst;  // cells covered after the move, ascending
};

// The unreachable distance of a destination without a path to an exit.
inline constexpr int32_t kNoGap = 1073741824;

// Base JSON → map; undecodable parts are dropped (those items then count as stale).
std::map<std::string, int64_t> DecodeBase(const store::JSON& base);
store::JSON EncodeBase(const std::map<std::string, int64_t>& base);
store::JSON EncodeIndicators(const Indicators& ind);
// None for an empty, "{}" or undecodable score.
std::optional<Indicators> DecodeIndicators(const store::JSON& score);

// A scenario placement: present only when all three values are.
std::optional<geo::Placement> ItemPlacement(const store::ScenarioItem& it);
// Both absent, or equal x and y with rotations equal modulo 1800 (a half turn covers the same
// rectangle).
bool SamePlacement(const std::optional<geo::Placement>& a, const std::optional<geo::Placement>& b);
// The item's entry of a new scenario or a reload: origin "area" at the allocation's real place.
store::ScenarioItem AreaItem(const store::StorageScenario& sc, const SnapshotItem& it);

// One layout entry per item whose allocation is in the snapshot, in item order.
std::vector<EvalItem> ScenarioLayout(const ScenarioState& st);
// The snapshot with the extras as obstacles.
Snapshot SnapWithExtras(const ScenarioState& st);
// The allocations that changed under the scenario: items first, then the extras.
std::vector<std::string> StaleIDs(const ScenarioState& st);

// The scenario row of the marina (locked on PostgreSQL with `lock`); a miss is
// "auth: not found".
store::StorageScenario ScenarioRow(const Context& ctx, store::Runner& r,
                                   const store::MarinaScope& scope, std::string_view id, bool lock);
// A draft, and of the expected version unless that is 0; else the refusal.
void RequireDraft(const store::StorageScenario& sc, int64_t expected_version);

// The ordered moves from the real state to the scenario on or after `today`. `pair_tests`,
// when given, counts the pairs of moves compared for waiting.
std::vector<PlannedMove> ComputeMoves(const ScenarioState& st, Date today,
                                      int64_t* pair_tests = nullptr);

// The scenario re-validated on the current state from the first night `from`.
struct Revalidation {
  std::vector<Conflict> conflicts;
  std::vector<occupancy::LayoutOp> ops;
};
// `rows_between` reads the area's occupied cell-nights of a range of nights, leaving out the
// scenario's own allocations.
using AreaRowsReader = std::function<std::vector<store::AreaRow>(Date first, Date last)>;
Revalidation ValidateOnCurrent(const ScenarioState& st, Date from,
                               const AreaRowsReader& rows_between);

}  // namespace vorlo::storage
