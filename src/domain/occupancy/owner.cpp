// Owner allocations: a berth right's use of one berth, kept as allocations of kind "owner".
// They use the rows and checks of every allocation, but never check closures, and check the
// fit only when a vessel is named.
#include "domain/auth/errors.h"
#include "domain/occupancy/errors.h"
#include "domain/occupancy/service.h"

namespace vorlo::occupancy {

// Stores a berth right's nights as one allocation plus its planned night rows, and cuts nights out
// of it again. Allocation validates the berth and any named vessel before the first insert.
// Removal shortens or cancels the locked allocation, then sends the nights left after the gap back
// through allocation as a new one. Both run on the caller's runner, so a late failure relies on
// the caller rolling back.
store::Allocation Service::AllocateOwnerTx(const Context& ctx, store::Runner& tx,
                                           const store::MarinaScope& scope, Time now,
                                           const OwnerAllocation& in) const {
  if (in.last < in.first) throw auth::MakeValidationError("last_night", "before_first_night");
  Resource r = LoadResource(ctx, tx, scope, "berth", in.berth_id);
  if (!r.active) throw MakePlacementError("placement_not_allowed");
  // Stays empty without a vessel, so an override passed in without one is not stored.
  std::optional<FitOverride> accepted;
  if (!in.vessel_id.empty()) {
    VesselInfo v = LoadVessel(ctx, tx, scope, in.vessel_id);
    FitSettings fs = LoadFitSettings(ctx, tx, scope, now);
    CheckFit(v, r, std::nullopt, in.last, in.fit_override, fs.rules, &accepted);
  }
  engine::AllocSpec spec;
  spec.resource_type = "berth";
  spec.resource_id = in.berth_id;
  spec.first = in.first;
  spec.last = in.last;
  std::vector<store::OccRow> rows = engine::Plan(nullptr, 0, 0, spec);
  store::Allocation a;
  a.id = store::NewID();
  a.resource_type = "berth";
  a.resource_id = in.berth_id;
  a.map_id = r.map_id;
  a.first_night = in.first;
  a.last_night = in.last;
  a.kind = "owner";
  a.status = "active";
  a.created_by_user_id = in.user_id;
  a.version = 1;
  a.created_at = a.updated_at = store::UTC(now);
  a.vessel_id = in.vessel_id;
  if (accepted) a.fit_override = store::JSON(EncodeFitOverride(*accepted));
  store::InsertAllocation(ctx, tx, scope, a);
  // An owner's nights are never a resale of released nights.
  InsertPlan(ctx, tx, scope, a, now, rows);
  return a;
}

// Both ends are inclusive. Taking nights 4 to 6 from 1 to 10 cuts the old allocation at 4 and
// returns a new one for 7 to 10. An empty result means no tail was created, whether or not nights
// were removed.
std::optional<store::Allocation> Service::RemoveOwnerNightsTx(
    const Context& ctx, store::Runner& tx, const store::MarinaScope& scope, Time now,
    std::string_view allocation_id, calendar::Date from, calendar::Date to) const {
  if (to < from) throw auth::MakeValidationError("to", "before_from");
  store::Allocation a = LockActive(ctx, tx, scope, allocation_id);
  if (a.kind != "owner") throw auth::MakeValidationError("allocation_id", "not_owner");
  if (to < a.first_night || from > a.last_night) return std::nullopt;
  calendar::Date old_last = a.last_night;
  std::string vessel = a.vessel_id;
  std::optional<FitOverride> stored = DecodeFitOverride(a.fit_override.bytes());
  // Removing from the first night on leaves no head, so the old allocation is cancelled even when
  // a tail follows.
  if (from > a.first_night) {
    TruncateLocked(ctx, tx, scope, a, now, from);
  } else {
    CancelLocked(ctx, tx, scope, now, a, "cancelled");
  }
  if (to >= old_last) return std::nullopt;
  OwnerAllocation tail;
  tail.berth_id = a.resource_id;
  tail.vessel_id = vessel;
  tail.first = to.AddDays(1);
  tail.last = old_last;
  tail.fit_override = stored;
  // The tail keeps the original creator, not whoever removed the nights.
  tail.user_id = a.created_by_user_id;
  // Berth and fit are checked afresh, so a berth made inactive since then makes the removal throw
  // after the cut.
  return AllocateOwnerTx(ctx, tx, scope, now, tail);
}

}  // namespace vorlo::occupancy
