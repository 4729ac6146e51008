// The re-layout of a dynamic area: every boat of the area on the layout night gets a position,
// and all positions take effect at once through one run of the move engine, or none does. The
// versions the client saw make the layout optimistic: a stale view is refused, never applied.
#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "domain/auth/errors.h"
#include "domain/occupancy/errors.h"
#include "domain/occupancy/move_run.h"
#include "domain/occupancy/service.h"
#include "store/db/errors.h"
#include "store/occupancy_reads.h"

namespace vorlo::occupancy {
namespace {

using calendar::Date;

// The night from which a layout applies: the given night, else the day shown, never before
// today.
Date LayoutFrom(Date today, const LayoutSpec& spec) {
  // With a shown day of 10 June, no given night and today being 12 June, the layout applies from
  // 12 June.
  Date night = spec.from_night ? *spec.from_night : spec.date;
  return std::max(night, today);
}

// A layout places each allocation once: a second op for one allocation is an error on that
// entry, before any version is compared or price asked.
void CheckLayoutOps(const LayoutSpec& spec) {
  auth::ValidationError errs;
  std::set<std::string_view> seen;
  for (size_t i = 0; i < spec.ops.size(); ++i) {
    // The set holds views into spec.ops, which outlives it. Every repeated entry is collected
    // under its index before throwing, so the client sees them all at once.
    if (!seen.insert(spec.ops[i].allocation_id).second) {
      errs.Add(fmt::format("placements[{}].allocation_id", i), "duplicate");
    }
  }
  errs.ThrowIfAny();
}

}  // namespace

// Authorises, turns the input into a LayoutSpec, asks for a price and only then opens the
// transaction in which LayoutWith does the work.
MoveResult Service::SaveLayout(const Context& ctx, const auth::Principal& p,
                               std::string_view marina_id, const LayoutInput& in) {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kOccupancyMove);
  // Moving and overriding a misfit are separate permissions. The whole request is refused if it
  // carries an override without the second one.
  if (!in.fit_overrides.empty() &&
      !p.Can(scope.OrgID(), scope.ID(), auth::Permission::kOccupancyOverrideFit)) {
    throw Error(kErrFitOverrideForbidden);
  }
  LayoutSpec spec;
  spec.area_id = in.area_id;
  spec.date = in.date;
  spec.from_night = in.from_night;
  spec.base = in.base;
  spec.user_id = p.user_id;
  for (const LayoutOp& op : in.placements) {
    LayoutOp o{op.allocation_id, op.placement, std::nullopt};
    if (auto it = in.fit_overrides.find(op.allocation_id); it != in.fit_overrides.end()) {
      // The override records who made it; the key id is filled only when the principal is an API
      // key.
      o.fit_override =
          FitOverride{p.user_id, p.kind == auth::kKindAPIKey ? p.api_key_id : "", it->second, {}};
    }
    spec.ops.push_back(std::move(o));
  }
  CheckLayoutOps(spec);
  // Priced before the transaction opens, so no rows are locked while the price is worked out. The
  // versions are compared later, under lock.
  std::optional<MovePrice> price = PriceLayout(ctx, p, scope, spec);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    return LayoutWith(c, tx, scope, NowUTC(), spec, &p, price);
  });
}

// Only boats coming from outside the area become legs; shifting a boat within the area asks for no
// price. Each leg starts at the later of the allocation's first night and the layout night.
std::optional<MovePrice> Service::PriceLayout(const Context& ctx, const auth::Principal& p,
                                              const store::MarinaScope& scope,
                                              const LayoutSpec& spec) const {
  if (pricer_ == nullptr) return std::nullopt;
  Date from = LayoutFrom(MarinaToday(ctx, *d_.db, scope, NowUTC()), spec);
  std::map<std::string, int64_t> base;
  for (const BaseVersion& b : spec.base) base[b.allocation_id] = b.version;
  std::vector<MoveLeg> legs;
  for (const LayoutOp& op : spec.ops) {
    store::Allocation a;
    try {
      a = store::GetAllocation(ctx, *d_.db, scope, op.allocation_id);
    } catch (const Error&) {
      // An allocation that cannot be read adds no leg. The decision on it is left to LayoutWith,
      // which locks it by id.
      continue;
    }
    if (a.resource_type == "dynamic_area" && a.resource_id == spec.area_id) continue;
    auto it = base.find(a.id);
    Target t{"dynamic_area", spec.area_id, op.placement};
    // An op without a base version is passed on as version 0; LayoutWith refuses such an op before
    // anything moves.
    if (auto leg = LegOf(a, it == base.end() ? 0 : it->second, t, std::nullopt,
                         std::max(a.first_night, from))) {
      legs.push_back(*leg);
    }
  }
  return PriceLegs(ctx, p, scope.ID(), legs, std::nullopt);
}

// For callers that hold their own transaction and already have a price from PriceLayout.
MoveResult Service::LayoutPricedTx(const Context& ctx, store::Runner& tx,
                                   const store::MarinaScope& scope, Time now,
                                   const LayoutSpec& spec, const auth::Principal& p,
                                   const std::optional<MovePrice>& price) const {
  return LayoutWith(ctx, tx, scope, now, spec, &p, price);
}

// Runs without a principal and without a price.
MoveResult Service::LayoutTx(const Context& ctx, store::Runner& tx,
                             const store::MarinaScope& scope, Time now,
                             const LayoutSpec& spec) const {
  return LayoutWith(ctx, tx, scope, now, spec, nullptr, std::nullopt);
}

// Checks everything first and moves last: the ops are validated, the occupants read, the rows
// locked, the versions compared, and only then are the moves built and run together. It works on
// the caller's runner, so a refusal at any step has to end that transaction.
MoveResult Service::LayoutWith(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, Time now, const LayoutSpec& spec,
                               const auth::Principal* p,
                               const std::optional<MovePrice>& price) const {
  // Repeated here because the two Tx entry points do not go through SaveLayout.
  CheckLayoutOps(spec);
  store::DynamicAreaByID(ctx, tx, scope, spec.area_id);
  Date from = LayoutFrom(MarinaToday(ctx, tx, scope, now), spec);
  store::AllocationFilter f;
  f.resource_type = "dynamic_area";
  f.resource_ids = std::vector<std::string>{spec.area_id};
  f.status = "active";
  // The range is a single night, so boats that leave before it or arrive after it are not
  // occupants and need no position.
  f.from = from;
  f.to = from;
  std::vector<store::Allocation> occupants = store::ListAllocations(ctx, tx, scope, f);
  std::map<std::string, int64_t> base;
  for (const BaseVersion& b : spec.base) base[b.allocation_id] = b.version;
  for (const LayoutOp& op : spec.ops) {
    // Every boat to be placed needs a version the client saw, including one brought in from
    // elsewhere. This also puts each op's id among the locked ones, on which the lookups below
    // depend.
    if (!base.count(op.allocation_id)) throw Error(kErrVersionMismatch);
  }
  std::vector<std::string> ids;
  for (const store::Allocation& a : occupants) ids.push_back(a.id);
  // The list can name an id twice, as occupant and as base entry; the map keeps one copy.
  for (const auto& [id, version] : base) ids.push_back(id);
  std::map<std::string, store::Allocation> locked;
  try {
    for (store::Allocation& a : store::LockAllocations(ctx, tx, scope, ids)) {
      locked.emplace(a.id, std::move(a));
    }
  } catch (const Error& e) {
    // An allocation the client saw but that is gone means a stale view, so it is reported as a
    // version mismatch and not as not found.
    if (errors::Is(e, store::kErrNotFound)) throw Error(kErrVersionMismatch);
    throw;
  }
  for (const store::Allocation& o : occupants) {
    if (o.vessel_id.empty()) continue;
    auto it = base.find(o.id);
    // Compared with the locked row, not the one read earlier, which may have changed in between. A
    // boat missing from the base arrived after the client loaded its view. Occupants without a
    // vessel are exempt.
    if (it == base.end() || it->second != locked.at(o.id).version) {
      throw Error(kErrVersionMismatch);
    }
  }
  for (const auto& [id, version] : base) {
    const store::Allocation& a = locked.at(id);
    // Covers base entries that are not occupants on this night as well. If the client saw version
    // 5 and the row is at 6, the layout is refused.
    if (a.status != "active" || a.version != version) throw Error(kErrVersionMismatch);
  }
  std::set<std::string> placed;
  std::vector<MoveOp> ops;
  for (const LayoutOp& op : spec.ops) {
    const store::Allocation& a = locked.at(op.allocation_id);
    if (a.vessel_id.empty()) throw MakePlacementError("placement_not_allowed", a.id);
    placed.insert(a.id);
    Target t{"dynamic_area", spec.area_id, op.placement};
    // A boat already in its place needs no move but still counts as placed, so this test has to
    // follow the insert above.
    if (SameTarget(a, t)) continue;
    // A boat arriving on the 14th in a layout from the 12th is moved from the 14th. One whose last
    // night lies before the layout night is rejected.
    Date night = std::max(a.first_night, from);
    if (night > a.last_night) throw auth::MakeValidationError("placements", "outside_allocation");
    ops.push_back(MoveOp{a, t, night, std::nullopt, op.fit_override, ""});
  }
  // A layout must be complete: each boat in the area needs an op, even if it stays where it is.
  for (const store::Allocation& o : occupants) {
    if (!o.vessel_id.empty() && !placed.count(o.id)) {
      throw auth::MakeValidationError("unplaced", o.id);
    }
  }
  // Ordering by allocation id makes the run independent of the order in which the client listed
  // the placements.
  std::sort(ops.begin(), ops.end(),
            [](const MoveOp& x, const MoveOp& y) { return x.src.id < y.src.id; });
  MoveRun run{tx, scope, store::UTC(now), spec.user_id, price, {}, {}, {}, {}, {}, {}};
  RunMoves(ctx, run, ops);
  // The reported span reaches to the latest night among the recorded changes: from the 12th, with
  // entries ending on the 15th and 20th, it is 12 to 20. With nothing moved it stays a single
  // night.
  Date last = from;
  for (const UndoEntry& e : run.undo.entries) last = std::max(last, e.last_night);
  return Finish(ctx, run, p, "layout", from, last);
}

}  // namespace vorlo::occupancy
