// The nightly occupancy rows: one row per night of a berth, per night and cell of a dynamic
// area, per night of a land resource. Their primary keys admit one holder per night (and cell),
// so double occupancy is refused by the database itself; the rows repeat their allocation's
// kind and hold expiry so lapsed holds can be found and reclaimed on the rows alone. Every
// function filters by the scope's marina and runs inside the caller's transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/allocations.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// One night of a plan: the resource, the cell (0 for berths and land resources) and the night.
struct OccRow {
  std::string resource;
  int64_t cell = 0;
  calendar::Date night;
  bool operator==(const OccRow&) const = default;
};

// One held night as OccupancyOwners reads it.
struct OccOwner {
  std::string resource;
  int64_t cell = 0;
  calendar::Date night;
  std::string allocation_id;
  std::string kind;
  Time expires_at{};  // zero when NULL
};

// Who holds the nights from..to (both included) of one resource; for a dynamic area `cells`
// narrows to those cells when present (present and empty matches nothing).
struct OwnerQuery {
  std::string resource_type;
  std::string resource_id;
  calendar::Date from;
  calendar::Date to;
  std::optional<std::vector<int64_t>> cells;
  std::vector<std::string> exclude;  // allocation ids whose rows are left out
};

// The question of ReclaimExpiredHolds.
struct HoldReclaim {
  std::string resource_type;
  std::string resource_id;
  calendar::Date from;
  calendar::Date to;
  Time now{};
};

// One finding of an invariant check.
struct Violation {
  std::string query;  // short code of the check
  std::vector<std::string> ids;
  std::string detail;
};

// A check of a marina's plans: (ctx, runner, marina id, now) → findings.
using PlanCheck = std::function<std::vector<Violation>(const Context&, Runner&,
                                                       const std::string&, Time)>;

// Writes the allocation's plan into the table of its resource type, 500 rows per statement,
// skipping rows whose key is taken; returns how many were written. Fails with
// "store: unknown resource type \"x\"" for a type other than the three (an empty plan returns 0
// first). A statement error stops the writing; rows already written stay in the transaction.
int64_t InsertOccupancyRows(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            const Allocation& a, const std::vector<OccRow>& rows);
// The held nights of the query, by night then cell.
std::vector<OccOwner> OccupancyOwners(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope, const OwnerQuery& q);
// Every row of the allocation, by night then cell.
std::vector<OccRow> RowsOfAllocation(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope, const Allocation& a);
// Deletes the allocation's rows between `first` and `last` (a zero night leaves that side
// open); returns how many went.
int64_t DeleteAllocationRows(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             const Allocation& a, calendar::Date first, calendar::Date last);
// Copies the allocation's kind and expiry onto its rows.
void SetRowsKind(const Context& ctx, Runner& runner, const MarinaScope& scope,
                 const Allocation& a);
// Expires the lapsed holds (expiry before q.now) that hold nights of the resource within the
// range, whole, and frees all their rows; returns them.
std::vector<Allocation> ReclaimExpiredHolds(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope, const HoldReclaim& q);
// Turns those of `ids` that are active holds with a passed expiry into "expired" and deletes
// their rows; returns the expired allocations. `ids` is sorted in place.
std::vector<Allocation> ExpireAllocations(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, std::vector<std::string>& ids,
                                          Time now);
// Ids of the marina's active holds whose expiry has passed, ascending, at most `limit`.
std::vector<std::string> ExpiredHoldIDs(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope, int64_t limit, Time now);
// Keeps `check` as the registered plan check, replacing an earlier one.
void RegisterPlanCheck(PlanCheck check);
// The registered plan check (empty when none).
PlanCheck RegisteredPlanCheck();

}  // namespace vorlo::store
