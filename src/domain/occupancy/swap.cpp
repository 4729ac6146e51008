// The swap of two allocations: both leave their places from a common night and each continues
// on the other's former place, in one run of the move engine.
#include <algorithm>

#include "domain/auth/errors.h"
#include "domain/occupancy/errors.h"
#include "domain/occupancy/move_run.h"
#include "domain/occupancy/service.h"

namespace vorlo::occupancy {
namespace {

using calendar::Date;

// The night a swap starts: the given one, else the latest of today and both first nights.
Date SwapFrom(const store::Allocation& a, const store::Allocation& b, std::optional<Date> night,
              Date today) {
  if (night) return *night;
  return std::max({today, a.first_night, b.first_night});
}

// The place an allocation holds, in the form a MoveOp expects. Coordinates are optional as a set:
// with no x_cm the target names only the resource, while x_cm 250 with no y_cm and no rotation_dd
// gives a placement of 250, 0 at angle 0.
Target SwapTargetOf(const store::Allocation& a) {
  Target t{a.resource_type, a.resource_id, std::nullopt};
  if (a.x_cm) {
    t.placement = geo::Placement{*a.x_cm, a.y_cm.value_or(0),
                                 static_cast<geo::Angle>(a.rotation_dd.value_or(0))};
  }
  return t;
}

}  // namespace

MoveResult Service::Swap(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                         const SwapInput& in) {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kOccupancyMove);
  std::optional<FitOverride> override_rec;
  // Passing over a fit check needs a second permission on top of the move permission, and it is
  // tested before the transaction opens, so a refusal takes no locks. The API key id is recorded
  // only when a key is acting.
  if (in.fit_override) {
    if (!p.Can(scope.OrgID(), scope.ID(), auth::Permission::kOccupancyOverrideFit)) {
      throw Error(kErrFitOverrideForbidden);
    }
    override_rec = FitOverride{p.user_id, p.kind == auth::kKindAPIKey ? p.api_key_id : "",
                               *in.fit_override, {}};
  }
  if (in.a.allocation_id == in.b.allocation_id) {
    throw auth::MakeValidationError("b.allocation_id", "same_allocation");
  }
  std::optional<MovePrice> price = PriceSwap(ctx, p, scope, in);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    Time now = NowUTC();
    auto locked = store::LockAllocations(c, tx, scope, {in.a.allocation_id, in.b.allocation_id});
    // Picks each row by id, so nothing here depends on the order in which LockAllocations returns
    // them.
    auto find = [&](const std::string& id) {
      return *std::find_if(locked.begin(), locked.end(),
                           [&](const store::Allocation& x) { return x.id == id; });
    };
    store::Allocation a = find(in.a.allocation_id);
    store::Allocation b = find(in.b.allocation_id);
    // Tested on the locked rows: a version that differs from the one the caller read means the
    // swap was decided on outdated data.
    for (auto [row, base] : {std::pair{&a, &in.a}, std::pair{&b, &in.b}}) {
      if (row->status != "active") throw Error(kErrAllocationNotActive);
      if (row->version != base->version) throw Error(kErrVersionMismatch);
      if (row->vessel_id.empty()) throw MakePlacementError("placement_not_allowed", row->id);
    }
    Date today = MarinaToday(c, tx, scope, now);
    Date from = SwapFrom(a, b, in.from_night, today);
    FromNight(a, from, today);
    FromNight(b, from, today);
    // The targets are crossed and both are built from the rows as locked, before RunMoves changes
    // anything: with boats on berths 1 and 2, the first op aims at 2 and the second at 1.
    std::vector<MoveOp> ops{
        MoveOp{a, SwapTargetOf(b), from, std::nullopt, override_rec, a.vessel_id},
        MoveOp{b, SwapTargetOf(a), from, std::nullopt, override_rec, b.vessel_id}};
    // Ordering by source id makes the run the same whichever allocation the caller named first.
    std::sort(ops.begin(), ops.end(),
              [](const MoveOp& x, const MoveOp& y) { return x.src.id < y.src.id; });
    MoveRun run{tx, scope, now, p.user_id, price, {}, {}, {}, {}, {}, {}};
    RunMoves(c, run, ops);
    // The reported span reaches the later of the two ends: last nights 14 and 20 June give 20
    // June.
    return Finish(c, run, &p, "swap", from, std::max(a.last_night, b.last_night));
  });
}

}  // namespace vorlo::occupancy
