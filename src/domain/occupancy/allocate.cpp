// Allocation and night plans: the allocation row, its rows per night (and cell), the resale of
// released nights that new rows cover, and the helpers that rebuild a stored allocation's plan.
#include <algorithm>
#include <map>
#include <set>

#include "base/json.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/occupancy/errors.h"
#include "domain/occupancy/service.h"
#include "store/db/errors.h"

namespace vorlo::occupancy {
namespace {

using calendar::Date;

// Calls the engine's planner and translates its failures: an error for which PlacementReasonOf
// finds a reason becomes a placement error carrying allocation_id, and any other error passes
// through unchanged. AllocateTx passes an empty id because it plans before it creates one.
std::vector<store::OccRow> PlanOrPlacementError(const Resource& r, const geo::Vessel& footprint,
                                                const engine::AllocSpec& spec,
                                                std::string_view allocation_id) {
  try {
    // The area is optional on a resource, so the planner gets a null pointer when there is none.
    return engine::Plan(r.area ? &*r.area : nullptr, footprint.loa, footprint.beam, spec);
  } catch (const Error& e) {
    std::string reason = PlacementReasonOf(e);
    if (reason.empty()) throw;
    throw MakePlacementError(reason, std::string(allocation_id));
  }
}

}  // namespace

Time Service::NowUTC() const { return store::UTC(d_.clock->Now()); }

// The status is read from the row the lock returned, so the check and the caller's later writes in
// the same transaction see the same state. Checking before locking would let another transaction
// end the allocation in between.
store::Allocation Service::LockActive(const Context& ctx, store::Runner& tx,
                                      const store::MarinaScope& scope,
                                      std::string_view id) const {
  store::Allocation a = store::LockAllocations(ctx, tx, scope, {std::string(id)}).at(0);
  if (a.status != "active") throw Error(kErrAllocationNotActive);
  return a;
}

// Rebuilds the planner's input from a stored row. The list may hold releases of other allocations
// or inactive ones; both are filtered out here.
engine::AllocSpec Service::SpecOf(const store::Allocation& a,
                                  const std::vector<store::Release>& releases) {
  engine::AllocSpec spec;
  spec.resource_type = a.resource_type;
  spec.resource_id = a.resource_id;
  // x_cm alone decides whether there is a placement; a missing y or rotation then counts as 0.
  if (a.x_cm) {
    spec.placement = geo::Placement{*a.x_cm, a.y_cm.value_or(0),
                                    static_cast<geo::Angle>(a.rotation_dd.value_or(0))};
  }
  spec.first = a.first_night;
  spec.last = a.last_night;
  for (const store::Release& r : releases) {
    if (r.allocation_id == a.id && r.status == "active") {
      spec.released.push_back({r.from_night, r.to_night});
    }
  }
  // The list may come in any order, so the ranges are put in order of their first night.
  std::sort(spec.released.begin(), spec.released.end(),
            [](const engine::NightRange& x, const engine::NightRange& y) { return x.from < y.from; });
  return spec;
}

Service::SpecInputs Service::SpecInputsOf(const Context& ctx, store::Runner& tx,
                                          const store::MarinaScope& scope,
                                          const store::Allocation& a) const {
  SpecInputs in{LoadResource(ctx, tx, scope, a.resource_type, a.resource_id), geo::Vessel{0, 0}};
  // Without a vessel the footprint stays 0 by 0, which is accepted for every resource type except
  // a dynamic area.
  if (!a.vessel_id.empty()) {
    in.footprint = LoadVessel(ctx, tx, scope, a.vessel_id).layout;
  } else if (a.resource_type == "dynamic_area") {
    // Blocks and vessel-less jobs keep the cells they were planned with, read from their rows;
    // there is no footprint to plan new nights with.
    throw MakePlacementError("placement_not_allowed", a.id);
  }
  return in;
}

// Finds the cells an allocation takes in a dynamic area; other resource types give an empty list.
// With a vessel they are computed from its present layout and the stored placement, otherwise they
// are read back from the stored rows.
std::vector<int64_t> Service::CellsOf(const Context& ctx, store::Runner& tx,
                                      const store::MarinaScope& scope,
                                      const store::Allocation& a) const {
  if (a.resource_type != "dynamic_area") return {};
  if (!a.vessel_id.empty()) {
    Resource r = LoadResource(ctx, tx, scope, a.resource_type, a.resource_id);
    geo::Vessel v = LoadVessel(ctx, tx, scope, a.vessel_id).layout;
    geo::Placement at{a.x_cm.value_or(0), a.y_cm.value_or(0), static_cast<geo::Angle>(a.rotation_dd.value_or(0))};
    if (!r.area) return {};
    return engine::CellsOf(*r.area, v.loa, v.beam, at);
  }
  // Rows repeat their cells night after night, and the set folds them: 3 cells held for 4 nights
  // are 12 rows but give 3 cells, in ascending order.
  std::set<int64_t> cells;
  for (const store::OccRow& row : store::RowsOfAllocation(ctx, tx, scope, a)) cells.insert(row.cell);
  return {cells.begin(), cells.end()};
}

// Plans the stored allocation over first to last instead of its own nights. It passes no releases
// to SpecOf, so nights the holder has released are planned as well.
std::vector<store::OccRow> Service::PlanOf(const Context& ctx, store::Runner& tx,
                                           const store::MarinaScope& scope,
                                           const store::Allocation& a, Date first,
                                           Date last) const {
  SpecInputs in = SpecInputsOf(ctx, tx, scope, a);
  engine::AllocSpec spec = SpecOf(a, {});
  spec.first = first;
  spec.last = last;
  return PlanOrPlacementError(in.resource, in.footprint, spec, a.id);
}

// Rows must be ordered by night, because the first and last row give the range in which expired
// holds are reclaimed.
void Service::InsertPlan(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         const store::Allocation& a, Time now,
                         const std::vector<store::OccRow>& rows) const {
  if (rows.empty()) return;
  // Reclaiming comes before the insert, so that a hold past its expiry does not block the new
  // rows.
  store::ReclaimExpiredHolds(
      ctx, tx, scope,
      store::HoldReclaim{a.resource_type, a.resource_id, rows.front().night, rows.back().night,
                         now});
  int64_t n = store::InsertOccupancyRows(ctx, tx, scope, a, rows);
  // A short count means some row was not inserted: 4 of 5 is a conflict, not a partial success.
  // The exception leaves it to the caller's transaction to undo the rows that did go in.
  if (n < static_cast<int64_t>(rows.size())) throw ConflictOf(ctx, tx, scope, a, rows);
}

// Validates, plans, then writes the allocation, its night rows and the resale marks, all through
// the caller's runner. It opens no transaction itself, so the caller must roll back when it
// throws.
store::Allocation Service::AllocateTx(const Context& ctx, store::Runner& tx,
                                      const store::MarinaScope& scope, Time now,
                                      NewAllocation in) const {
  const engine::AllocSpec& spec = in.spec;
  // Equal dates pass: they describe a stay of one night.
  if (spec.last < spec.first) throw auth::MakeValidationError("last_night", "before_first_night");
  Resource r = LoadResource(ctx, tx, scope, spec.resource_type, spec.resource_id);
  if (!r.active) throw MakePlacementError("placement_not_allowed");
  // Closures are checked for arrivals only, and only on the first night; one that begins later in
  // the stay does not stop the allocation here.
  if (in.arrival) {
    if (auto c = ClosureOn(ctx, tx, scope, r, spec.first)) {
      ClosureError ce;
      ce.closure_id = c->id;
      ce.from_date = c->from_date;
      ce.to_date = c->to_date;
      throw MakeClosureError(std::move(ce));
    }
  }
  geo::Vessel footprint{0, 0};
  std::optional<FitOverride> accepted;
  // A block needs a reason and skips the fit check; without block_size its footprint stays 0 by 0.
  // Maintenance without a vessel also skips the check. Everything else, maintenance with a vessel
  // included, must name a vessel and pass CheckFit.
  if (in.kind == "block") {
    if (in.block_reason.empty()) throw auth::MakeValidationError("reason", "required");
    if (in.block_size) footprint = *in.block_size;
  } else if (in.kind == "maintenance" && in.vessel_id.empty()) {
    // A vessel-less job reserves the resource as it is.
  } else {
    if (in.vessel_id.empty()) throw auth::MakeValidationError("vessel_id", "required");
    VesselInfo v = LoadVessel(ctx, tx, scope, in.vessel_id);
    FitSettings fs = LoadFitSettings(ctx, tx, scope, now);
    // CheckFit can fill accepted; only then is an override stored on the row below.
    CheckFit(v, r, spec.placement, spec.last, in.fit_override, fs.rules, &accepted);
    footprint = v.layout;
  }
  // Planning before the first insert means a bad placement fails with nothing written by this
  // method.
  std::vector<store::OccRow> rows = PlanOrPlacementError(r, footprint, spec, "");
  store::Allocation a;
  a.id = store::NewID();
  a.resource_type = spec.resource_type;
  a.resource_id = spec.resource_id;
  a.map_id = r.map_id;
  a.first_night = spec.first;
  a.last_night = spec.last;
  a.kind = in.kind;
  a.status = "active";
  a.block_reason = in.block_reason;
  a.created_by_user_id = in.user_id;
  a.version = 1;
  a.created_at = a.updated_at = store::UTC(now);
  a.contract_line_id = in.contract_line_id;
  // A block never stores a vessel, even when the request names one.
  if (in.kind != "block") a.vessel_id = in.vessel_id;
  a.moved_from_id = in.moved_from_id;
  a.expires_at = in.expires_at;
  if (accepted) a.fit_override = store::JSON(EncodeFitOverride(*accepted));
  if (spec.placement) {
    a.x_cm = spec.placement->x;
    a.y_cm = spec.placement->y;
    a.rotation_dd = spec.placement->rotation;
  }
  store::InsertAllocation(ctx, tx, scope, a);
  InsertPlan(ctx, tx, scope, a, now, rows);
  // Runs after InsertPlan, so a conflict throws before any release is credited with a resale.
  MarkResold(ctx, tx, scope, now, a, rows, in.user_id);
  return a;
}

// Credits releases with the nights that the new rows cover. Blocks and holds do not count as a
// resale, and neither does an allocation's own release.
void Service::MarkResold(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         Time now, const store::Allocation& a,
                         const std::vector<store::OccRow>& rows,
                         std::string_view user_id) const {
  if (rows.empty() || a.kind == "block" || a.kind == "hold") return;
  auto releases = store::ReleasesOnResource(ctx, tx, scope, a.resource_type, a.resource_id,
                                            rows.front().night, rows.back().night);
  if (releases.empty()) return;
  std::map<Date, std::set<int64_t>> written;
  for (const store::OccRow& r : rows) written[r.night].insert(r.cell);
  for (store::Release& rel : releases) {
    if (rel.allocation_id == a.id) continue;
    // No value means that a covered night counts whatever its cell; a set means that the night
    // must share a cell with the release holder.
    std::optional<std::set<int64_t>> released_cells;
    if (a.resource_type == "dynamic_area") {
      store::Allocation holder = store::GetAllocation(ctx, tx, scope, rel.allocation_id);
      auto cells = CellsOf(ctx, tx, scope, holder);
      released_cells.emplace(cells.begin(), cells.end());
    }
    int64_t count = 0;
    // Both ends are included: a release of nights 10 to 14 against new rows for 12 to 20 counts
    // 12, 13 and 14, so 3.
    for (Date n = rel.from_night; n <= rel.to_night; n = n.AddDays(1)) {
      auto it = written.find(n);
      if (it == written.end()) continue;
      bool counts = !released_cells;
      if (released_cells) {
        // One shared cell is enough, and the night still counts once: holder cells 4, 5, 6 and new
        // cells 6, 7 add one night.
        for (int64_t c : it->second) counts = counts || released_cells->count(c) > 0;
      }
      if (counts) ++count;
    }
    if (count == 0) continue;
    bool first_resale = rel.resold_allocation_id.empty();
    // The first buyer's id is kept. Later resales only add nights, with no audit entry or event: 3
    // nights and then 2 give 5 under the first id.
    if (first_resale) rel.resold_allocation_id = a.id;
    rel.resold_nights += count;
    store::UpdateRelease(ctx, tx, scope, rel, rel.version, now);
    if (!first_resale) continue;
    audit::Entry e;
    e.organization_id = scope.OrgID();
    e.marina_id = scope.ID();
    e.actor = user_id.empty() ? audit::SystemActor()
                              : audit::Actor{audit::kActorUser, std::string(user_id)};
    e.action = "release.resold";
    e.entity_type = "release";
    e.entity_id = rel.id;
    json::Writer diff;
    diff.BeginObject()
        .Key("resold_allocation_id").String(a.id)
        .Key("resold_nights").Int(rel.resold_nights)
        .EndObject();
    e.diff = diff.Take();
    d_.audit->Write(ctx, tx, e);
    event::ReleaseData data;
    data.release_id = rel.id;
    data.allocation_id = rel.allocation_id;
    data.resold_allocation_id = a.id;
    data.resource_ids = {a.resource_id};
    data.map_id = a.map_id;
    data.from = rel.from_night;
    data.to = rel.to_night;
    d_.outbox->Write(ctx, tx, scope, "release.resold", data);
  }
}

}  // namespace vorlo::occupancy
