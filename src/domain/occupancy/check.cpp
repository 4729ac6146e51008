// The target check: an advisory preview of a placement or move, every finding reported in the
// result and nothing written.
#include <algorithm>
#include <map>

#include "clock/clock.h"
#include "domain/auth/errors.h"
#include "domain/occupancy/errors.h"
#include "domain/occupancy/service.h"
#include "store/contracts.h"
#include "store/occupancy_rows.h"

namespace vorlo::occupancy {
namespace {

// A span of exactly this many nights is still accepted.
constexpr int64_t kMaxCheckNights = 400;

}  // namespace

// Works in two stages: one read transaction fills in fit, closure, placement and conflicts, then a
// move is priced separately. Bad input and missing permission still throw instead of becoming
// findings.
CheckResult Service::Check(const Context& ctx, const auth::Principal& p,
                           std::string_view marina_id, const CheckInput& in) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kMapView);
  if (in.to < in.from) throw auth::MakeValidationError("to_night", "before_from");
  if (engine::Nights(in.from, in.to) > kMaxCheckNights) {
    throw auth::MakeValidationError("to_night", "too_long");
  }
  CheckResult res;
  std::optional<store::Allocation> moved;
  d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    Time now = store::UTC(d_.clock->Now());
    std::string vessel_id = in.vessel_id;
    std::vector<std::string> exclude;
    // For a move, the allocation's own vessel replaces any vessel_id in the input, and its id is
    // excluded from the owner query so that it cannot conflict with itself. An allocation without
    // a vessel cannot be checked.
    if (!in.allocation_id.empty()) {
      store::Allocation a = store::GetAllocation(c, tx, scope, in.allocation_id);
      if (a.vessel_id.empty()) throw MakePlacementError("placement_not_allowed", a.id);
      vessel_id = a.vessel_id;
      exclude.push_back(a.id);
      moved = a;
    }
    if (vessel_id.empty()) throw auth::MakeValidationError("vessel_id", "required");
    VesselInfo v = LoadVessel(c, tx, scope, vessel_id);
    Resource r = LoadResource(c, tx, scope, in.resource_type, in.resource_id);
    FitSettings settings = LoadFitSettings(c, tx, scope, now);
    // The insurance is measured against the last night.
    res.fit = geo::fit::Check(v.fit, r.TargetAt(in.placement, v.layout), in.to, settings.rules);
    if (in.allocation_id.empty()) {
      // A closure stops arrivals, so only the first night of a new placement counts.
      if (auto cl = ClosureOn(c, tx, scope, r, in.from)) res.closure_id = cl->id;
    }
    // Planned for the first night alone, which is enough to learn the cells; the owner query below
    // covers the whole range.
    engine::AllocSpec spec{r.type, r.id, in.placement, in.from, in.from, {}};
    std::vector<int64_t> cells;
    try {
      std::vector<store::OccRow> rows =
          engine::Plan(r.area ? &*r.area : nullptr, v.layout.loa, v.layout.beam, spec);
      if (r.type == "dynamic_area") {
        for (const store::OccRow& row : rows) cells.push_back(row.cell);
      }
    } catch (const Error& e) {
      std::string reason = PlacementReasonOf(e);
      if (reason.empty()) throw;
      // Without a valid placement there are no cells to compare, so the conflict search is
      // skipped. Empty conflicts next to a placement_error therefore do not mean the space is
      // free.
      res.placement_error = reason;
      return;
    }
    store::OwnerQuery q{r.type, r.id, in.from, in.to, std::nullopt, exclude};
    // Narrows the query to the planned cells, since vessels may share an area. Other resource
    // types are queried as a whole.
    if (r.type == "dynamic_area") q.cells = cells;
    std::vector<Conflict> conflicts;
    std::map<std::string, size_t> index;
    for (const store::OccOwner& o : store::OccupancyOwners(c, tx, scope, q)) {
      // Lapsed holds are ignored even if the expiry run has not taken them yet.
      if (o.kind == "hold" && o.expires_at != Time{} && o.expires_at < now) continue;
      // Merges the rows of one allocation into one conflict, with index giving its position in the
      // vector. Rows for nights 3 and 5 yield a conflict from 3 to 5.
      auto [it, added] = index.emplace(o.allocation_id, conflicts.size());
      if (added) {
        conflicts.push_back({r.type, r.id, o.allocation_id, {}, o.night, o.night, {}});
      }
      Conflict& cf = conflicts[it->second];
      cf.from = std::min(cf.from, o.night);
      cf.to = std::max(cf.to, o.night);
      // The same cell comes back for each night, so it is added once.
      if (r.type == "dynamic_area" &&
          std::find(cf.cells.begin(), cf.cells.end(), o.cell) == cf.cells.end()) {
        cf.cells.push_back(o.cell);
      }
    }
    if (!conflicts.empty()) {
      std::vector<std::string> ids;
      for (const Conflict& cf : conflicts) ids.push_back(cf.allocation_id);
      for (const store::Allocation& a : store::AllocationsByIDs(c, tx, scope, ids)) {
        // Each id came from index, so this lookup finds an existing entry.
        conflicts[index[a.id]].vessel_id = a.vessel_id;
      }
    }
    for (Conflict& cf : conflicts) std::sort(cf.cells.begin(), cf.cells.end());
    res.conflicts = std::move(conflicts);
  });
  res.ok = res.fit.ok && res.placement_error.empty() && res.conflicts.empty() &&
           res.closure_id.empty();
  // The price effect of the move, outside the read: best effort, an error leaves it absent.
  if (moved) {
    Target target{in.resource_type, in.resource_id, in.placement};
    // The priced leg cannot begin before the allocation does: from 5 with a first night of 8 gives
    // 8.
    calendar::Date from = std::max(in.from, moved->first_night);
    if (std::optional<MoveLeg> leg = LegOf(*moved, moved->version, target, in.to, from)) {
      try {
        if (std::optional<MovePrice> price = PriceLegs(ctx, p, marina_id, {*leg}, std::nullopt)) {
          res.price_effect = price->effect;
        }
      } catch (const Error&) {
        res.price_effect.reset();
      }
    }
  }
  return res;
}

}  // namespace vorlo::occupancy
