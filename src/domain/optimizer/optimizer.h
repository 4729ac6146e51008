// The arrangement optimiser of dry storage: boats on the cell grid of a yard or shed floor,
// whether they can be taken out and brought in past the others, and where they should stand.
// Pure computation on the caller's thread: no database, no log, no state between calls.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "calendar/date.h"
#include "geo/area.h"
#include "geo/fit.h"

namespace vorlo::optimizer {

using geo::Cm;
using calendar::Date;

inline constexpr Sentinel kErrTooManyItems{"optimizer: too many items"};
inline constexpr Sentinel kErrPinnedItemInvalid{"optimizer: pinned item invalid"};
inline constexpr Sentinel kErrInvalidLayout{"optimizer: invalid layout"};
// Gate faults come back as GateIssue; the error exists for the HTTP error map.
inline constexpr Sentinel kErrExitGatesInvalid{"optimizer: exit gates invalid"};

inline constexpr int kMaxItems = 300;

// A surface as the optimiser sees it: the area, its exit cells grouped into gates, the walking
// distance of every cell from the nearest usable exit and the coarsening of the search grid.
struct Grid {
  geo::Area area;
  std::vector<int64_t> exits;               // ascending, unique, inside the grid
  std::vector<std::vector<int64_t>> gates;  // side-connected groups, ordered by smallest cell
  std::vector<int32_t> dist;                // per fine cell; −1 when no usable path
  int coarse = 0;
};

struct GateIssue {
  int gate = 0;
  std::string reason;  // "not_usable" or "not_on_border"
  friend bool operator==(const GateIssue&, const GateIssue&) = default;
};

Grid NewGrid(const std::vector<int64_t>& exits, const geo::Area& area);
std::vector<GateIssue> ValidateGates(const Grid& g);
// The largest rectangle of usable cells not listed in `occupied`, in cm².
int64_t LargestFreeRect(const std::vector<int64_t>& occupied, const geo::Area& area);

struct FitParams {
  geo::fit::Rules rules;
  geo::fit::Target target;
  std::optional<int64_t> max_weight_per_cell_kg;
};

// Cells taken over a range of nights (both included).
struct Obstacle {
  std::string id;
  std::vector<int64_t> cells;
  Date first;
  Date last;
};

struct Item {
  std::string id;  // allocation id
  Cm loa = 0;
  Cm beam = 0;
  geo::fit::Vessel fit;
  std::string support;
  std::optional<int64_t> displacement_kg;
  Date first;
  Date last;
  Date arrival_on;  // zero: first
  Date exit_on;     // zero: the day after last
  std::optional<geo::Placement> current;
  bool pinned = false;
  bool fit_overridden = false;
};

struct Input {
  Grid grid;
  std::vector<Obstacle> fixed;
  std::vector<Item> items;
  FitParams fit;
  uint64_t seed = 0;
  int max_iter = 0;  // below 1: 20000
  Cm margin = 0;
  Date from;
  Date to;
};

struct ItemResult {
  std::string id;
  std::optional<geo::Placement> at;
  std::string unplaced_reason;  // "", "fit" or "no_space"
  std::vector<std::string> fit_codes;
};

// The fit of one item on the area of the input.
geo::fit::Result CheckItemFit(const Item& it, const Input& in);
// Whether the item may stand on the area: fit, or an accepted overridable failure.
bool ItemFits(const Item& it, const geo::fit::Result& r);
// Throws an error wrapping kErrInvalidLayout at the first fault of the arrangement.
void Validate(const Input& in, const std::vector<ItemResult>& results);

struct Placed {
  std::string id;
  Cm loa = 0;
  Cm beam = 0;
  geo::Placement at;
  Date first;
  Date last;
  Date exit_on;
};

struct TimelineItem : Placed {
  Date arrival_on;
};

struct Access {
  std::string id;
  std::string event;  // "exit" or "arrival"
  Date on;
  bool accessible = false;
  std::vector<std::string> blocking;
  int order = 0;
};

// The exits of `leaving` on one day among the boats standing on the grid.
std::vector<Access> Accessibility(const std::vector<Placed>& boats,
                                  const std::vector<std::string>& leaving, Date day,
                                  const Grid& g);
// Every exit and arrival of the window, sorted by day, exits first, then id.
std::vector<Access> AccessibilityTimeline(const std::vector<Obstacle>& obstacles,
                                          const std::vector<TimelineItem>& boats, const Grid& g,
                                          Date first, Date last);

// Compared field by field; smaller is better.
struct ScoreVec {
  int64_t unplaced = 0;
  int64_t exits_blocked = 0;
  int64_t arrivals_blocked = 0;
  int64_t moved = 0;
  int64_t neg_free = 0;
  auto operator<=>(const ScoreVec&) const = default;
};

struct Result {
  std::vector<ItemResult> items;
  ScoreVec score;
  std::vector<Access> access;
  int iterations = 0;
  std::string stopped_by;  // "optimal", "deadline" or "iterations"
};

// Carried by the invalid-layout error of Arrange: the arrangement that failed the check.
struct InvalidResult : ErrorPayload {
  explicit InvalidResult(Result r) : result(std::move(r)) {}
  Result result;
};

// Proposes a place for every item. Throws the preparation's errors; an arrangement that fails
// Validate throws its error with the result attached (InvalidResult).
Result Arrange(const Context& ctx, const Input& in);
// A place for one more boat among the boats of `in` that stand somewhere, none of which moves.
// Absent when the boat does not fit or there is no room. Throws the preparation's errors.
std::optional<geo::Placement> PlaceOne(const Input& in, const Item& boat);

}  // namespace vorlo::optimizer
