// The read-only questions put to the occupancy ledger: where a vessel can stay (the placement
// search and the alternatives offered with a refusal) and whether one target is free (the
// target check). They write nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calendar/date.h"
#include "domain/occupancy/engine/compact.h"
#include "domain/occupancy/engine/solver.h"
#include "geo/area.h"
#include "geo/fit.h"

namespace vorlo::occupancy {

// The request of a placement search.
struct SearchInput {
  std::string purpose;  // "transit" or "contract"
  std::string vessel_id;
  std::optional<geo::fit::Vessel> vessel;  // measurements of an unregistered vessel
  calendar::Date arrival;
  calendar::Date departure;  // the last night is the day before
  std::string term;          // for the caller's pricing; not read by the search
  std::vector<std::string> resource_types;
  engine::Prefs prefs;
  bool consider_out = false;
  std::optional<int64_t> max_segments;
  int64_t limit = 0;
  std::string channel;  // "desk" (when empty), "api", "online" or "external"
};

struct SolutionSegment {
  std::string resource_type;
  std::string resource_id;
  std::string code;    // empty when the resource is not in the snapshot
  std::string map_id;  // likewise
  std::optional<geo::Placement> placement;
  calendar::Date first;
  calendar::Date last;
};

// One proposed placement.
struct Solution {
  std::string key;
  std::vector<SolutionSegment> segments;
  int64_t score = 0;
  geo::fit::Result fit;
  std::optional<engine::OutCand> requires_release;

  // The JSON form carried in the alternatives of a refusal.
  std::string MarshalJSON() const;
};

struct SearchResult {
  std::vector<Solution> solutions;  // best first
  int64_t considered = 0;           // berths, linear areas and land resources
  geo::fit::Vessel vessel;          // the measurements the search used
};

// A target check: a move of `allocation_id`, or a new placement of `vessel_id`.
struct CheckInput {
  std::string allocation_id;
  std::string vessel_id;
  std::string resource_type;
  std::string resource_id;
  std::optional<geo::Placement> placement;
  calendar::Date from;
  calendar::Date to;  // inclusive
};

// An allocation holding nights (and cells) of the target.
struct Conflict {
  std::string resource_type;
  std::string resource_id;
  std::string allocation_id;
  std::string vessel_id;  // empty for a block
  calendar::Date from;
  calendar::Date to;
  std::vector<int64_t> cells;  // dynamic areas only, ascending
};

// What a move does to the totals of the contracts concerned, in signed cents.
struct PriceEffect {
  int64_t old_total_cents = 0;
  int64_t new_total_cents = 0;
  int64_t delta_cents = 0;
  bool applied = false;  // the contracts are repriced, not only told
};

struct CheckResult {
  bool ok = false;
  geo::fit::Result fit;
  std::string placement_error;
  std::vector<Conflict> conflicts;
  std::string closure_id;
  // For a move of a contract allocation: what it would do to the contract's price (best
  // effort: absent without a pricer, a leg or a price).
  std::optional<PriceEffect> price_effect;
};

// An allocation as the client last saw it; a compaction proposal lists those it was computed
// from, a swap or layout names those it changes.
struct BaseVersion {
  std::string allocation_id;
  int64_t version = 0;
};

// New positions on a linear area and the free line they gain at its end.
struct Compaction {
  std::vector<engine::Proposal> placements;
  int64_t freed_cm = 0;
  std::vector<BaseVersion> base;
};

// The search's solutions with the code and map of each segment's resource.
std::vector<Solution> SolutionsOf(const engine::Snapshot& snap,
                                  const std::vector<engine::Solution>& solved);

}  // namespace vorlo::occupancy
