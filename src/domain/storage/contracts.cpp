// Storage contracts: where the boat goes (a given place, or one the optimiser finds on the area
// under the area's lock), handed to the contract service; the contract read back with its
// details, its current place and cradle and its fit; and changes of the details.
#include <set>

#include "domain/auth/errors.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "domain/contract/who.h"
#include "domain/occupancy/errors.h"
#include "domain/storage/service.h"
#include "store/db/errors.h"
#include "store/occupancy_reads.h"

namespace vorlo::storage {
namespace {

// A missing row of the store is a missing row for the caller.
template <class F>
auto OrNotFound(F&& fn) -> decltype(fn()) {
  // The result passes through untouched. Only the store's not-found sentinel is swapped for the
  // auth one; other errors leave by the bare throw, which keeps their type and payload.
  try {
    return fn();
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
}

}  // namespace

// Works in three steps: describe the boat as a snapshot item that has no row yet, check its fit,
// then return the given place or search for one. CreateContract calls it inside its transaction,
// after locking the area, and passes that transaction as r, so the snapshot is read under the
// lock.
geo::Placement Service::placeNew(const Context& ctx, store::Runner& r,
                                 const store::MarinaScope& scope, const LoadedArea& a,
                                 const ContractInput& in, const store::Vessel& v,
                                 Date ends_on) const {
  const Date first = in.starts_on;
  // ends_on is the day after the last night. A contract from 1 March to 1 April has 31 nights, 1
  // to 31 March.
  const Date last = ends_on.AddDays(-1);
  SnapshotItem nb;
  nb.allocation.id = "new";
  nb.allocation.vessel_id = v.id;
  nb.allocation.first_night = first;
  nb.allocation.last_night = last;
  nb.contract_kind = "storage";
  nb.vessel = v;
  nb.fit = VesselFit(v);
  nb.support = in.details.support;
  if (v.displacement_kg > 0) nb.displacement = v.displacement_kg;
  store::StorageContractDetails planned;
  if (in.details.haul_out_on) planned.haul_out_on = *in.details.haul_out_on;
  if (in.details.launch_on) planned.launch_on = *in.details.launch_on;
  nb.arrival_on = contract::StorageArrivalOn(&planned, in.starts_on, ends_on);
  // The boat leaves on the launch date when one is planned, otherwise on the day the contract
  // ends.
  nb.exit_on = in.details.launch_on ? *in.details.launch_on : ends_on;
  nb.fit_override = in.fit_override.has_value();

  // The fit is checked before the given place is returned, so a place named by the caller does not
  // get round it.
  geo::fit::Result fr = CheckFit(a, nb, last);
  // A misfit passes only when the caller sent an override and the result itself is overridable;
  // either one alone still refuses the boat.
  if (!fr.ok && !(in.fit_override && fr.overridable)) throw occupancy::MakeFitError(fr);
  // No snapshot is read for a given place, so overlaps with other boats are not looked for here.
  if (in.placement) return *in.placement;

  Snapshot s = ReadSnapshot(ctx, r, scope, a, first, last, {});
  optimizer::Input oi;
  oi.grid = a.grid;
  oi.fixed = s.Obstacles();
  oi.fit = {a.rules, a.target, a.weight_per_cell};
  if (in.fit_override) {
    // An accepted misfit must not stop the search on the limits it overrides.
    oi.fit.target.max_loa = 0;
    oi.fit.target.max_beam = 0;
    oi.fit.target.max_air_draft.reset();
    oi.fit.max_weight_per_cell_kg.reset();
  }
  oi.margin = a.la.margin;
  oi.from = first;
  oi.to = last;
  for (const SnapshotItem& it : s.items) {
    // A boat off the area or without cells takes up no floor, so it cannot stand in the way of the
    // search.
    if (!it.on_area || it.cells.empty()) continue;
    if (!NightsOverlap(it.allocation.first_night, it.allocation.last_night, first, last)) continue;
    oi.items.push_back(OptItem(it, first, last, it.Placement(), false));
  }
  // The comparison includes equality because the new boat takes one slot itself. At the limit the
  // standing boats are handed over as fixed cells instead of items.
  if (oi.items.size() >= static_cast<size_t>(optimizer::kMaxItems)) {
    for (const optimizer::Item& it : oi.items) {
      // The iterator is dereferenced at once, so OptItem must keep the allocation id as the item
      // id. The search is over s.items, where these items came from.
      const auto& src = *std::find_if(s.items.begin(), s.items.end(), [&](const SnapshotItem& x) {
        return x.allocation.id == it.id;
      });
      oi.fixed.push_back({it.id, src.cells, it.first, it.last});
    }
    oi.items.clear();
  }
  // The new boat has no current place, hence the empty placement.
  optimizer::Item boat = OptItem(nb, first, last, std::nullopt, false);
  auto at = optimizer::PlaceOne(oi, boat);
  // Thrown inside CreateContract's transaction body, this ends it before CreateStorageTx is
  // reached.
  if (!at) throw Error(kErrNoSpace);
  return *at;
}

// Permissions and plain field checks come first, then the lookups and PrepareStorage, and last a
// transaction that holds only the lock, the placing and the insert.
ContractView Service::CreateContract(const Context& ctx, const Principal& p,
                                     std::string_view marina_id, const ContractInput& in) const {
  store::MarinaScope scope = manage(ctx, p, marina_id);
  // This has to come before placeNew, which acts on the override without asking who gave it.
  d_.contracts->AuthorizeFitOverride(ctx, &p, scope, in.fit_override);

  auth::ValidationError v;
  // The two tests are equal when both ids are given or both are missing, so exactly one target
  // gets through.
  if (in.area_id.empty() == in.trailer_spot_id.empty()) v.Add("area_id", "required");
  if (in.placement && !in.trailer_spot_id.empty()) v.Add("placement", "not_allowed");
  // Rotation counts tenths of a degree, so only quarter turns pass: 900 and 1800 are accepted, 450
  // is refused.
  if (in.placement && in.placement->rotation % 900 != 0) v.Add("placement.rotation_dd", "invalid");
  v.ThrowIfAny();

  contract::StorageInput si;
  si.term = in.term;
  si.customer_id = in.customer_id;
  si.billing_customer_id = in.billing_customer_id;
  si.vessel_id = in.vessel_id;
  si.starts_on = in.starts_on;
  si.ends_on = in.ends_on;
  si.services = in.services;
  si.policy = in.policy;
  si.notes = in.notes;
  si.activate = in.activate;
  si.fit_override = in.fit_override;
  si.details = in.details;

  std::optional<LoadedArea> area;
  if (!in.area_id.empty()) {
    area = LoadArea(ctx, *d_.db, scope, in.area_id);
    si.placement.resource_type = std::string(contract::kResourceDynamicArea);
    si.placement.resource_id = in.area_id;
  } else {
    store::LandResource spot =
        OrNotFound([&] { return store::LandResourceByID(ctx, *d_.db, scope, in.trailer_spot_id); });
    if (spot.kind != "trailer_spot") throw Error(kErrTargetInvalid);
    si.placement.resource_type = std::string(contract::kResourceLandResource);
    si.placement.resource_id = in.trailer_spot_id;
  }
  if (!in.cradle_resource_id.empty()) {
    store::LandResource cradle = OrNotFound(
        [&] { return store::LandResourceByID(ctx, *d_.db, scope, in.cradle_resource_id); });
    if (cradle.kind != "cradle") throw auth::MakeValidationError("cradle_resource_id", "invalid");
    si.cradle = contract::StorageCradle{in.cradle_resource_id, ""};
  }
  // Must run before the transaction, because the end date given to placeNew is read from
  // si.prepared.
  d_.contracts->PrepareStorage(ctx, &p, scope.ID(), scope.OrgID(), si);
  store::Vessel vessel =
      OrNotFound([&] { return store::GetVessel(ctx, *d_.db, scope, in.vessel_id); });

  contract::Detail made = d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // The coordinates go into a copy, so si stays as it was prepared.
    contract::StorageInput prepared = si;
    if (area) {
      // The lock comes before placeNew reads the snapshot. Without it, two creations on one area
      // could both find the same free place.
      OrNotFound([&] { return store::LockDynamicArea(c, tx, scope, in.area_id); });
      geo::Placement at = placeNew(c, tx, scope, *area, in, vessel, si.prepared->ends_on);
      prepared.placement.x = at.x;
      prepared.placement.y = at.y;
      prepared.placement.rotation_dd = at.rotation;
    }
    return d_.contracts->CreateStorageTx(c, tx, scope, contract::Who{.principal = p}, prepared);
  });
  // Only the new id is taken from the transaction's result; the view is read afresh through the
  // database.
  return contractView(ctx, *d_.db, scope, p, made.row.id);
}

ContractView Service::GetContract(const Context& ctx, const Principal& p,
                                  std::string_view marina_id, std::string_view contract_id) const {
  store::MarinaScope scope = read(ctx, p, marina_id);
  return contractView(ctx, *d_.db, scope, p, contract_id);
}

ContractView Service::UpdateContract(const Context& ctx, const Principal& p,
                                     std::string_view marina_id, std::string_view contract_id,
                                     int64_t expected_version,
                                     const contract::StorageDetailsPatch& patch) const {
  store::MarinaScope scope = manage(ctx, p, marina_id);
  try {
    d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      d_.contracts->UpdateStorageDetailsTx(c, tx, scope, contract::Who{.principal = p},
                                           contract_id, expected_version, patch);
    });
  } catch (const Error& e) {
    // Callers of this service see the storage sentinel, not the contract one. Other errors pass
    // through unchanged.
    if (errors::Is(e, contract::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
    throw;
  }
  return contractView(ctx, *d_.db, scope, p, contract_id);
}

ContractView Service::contractView(const Context& ctx, store::Runner& r,
                                   const store::MarinaScope& scope, const Principal& p,
                                   std::string_view contract_id) const {
  ContractView view;
  view.contract = d_.contracts->StorageDetail(ctx, r, scope, &p, contract_id);
  view.details = OrNotFound([&] { return store::GetStorageDetails(ctx, r, scope, contract_id); });
  const store::Contract& c = view.contract.row;
  // The same rule as in placeNew: the launch date wins, and a zero date means that none is set.
  view.exit_on = view.details.launch_on.IsZero() ? c.ends_on : view.details.launch_on;
  view.arrival_on = contract::StorageArrivalOn(&view.details, c.starts_on, c.ends_on);
  std::set<std::string> cradle_lines;
  for (const store::ContractLine& l : view.contract.lines) {
    // Resource lines after the first sequence number count as cradle lines; the allocations of
    // other lines compete for the place.
    if (l.line_kind == "resource" && l.seq > 1) cradle_lines.insert(l.id);
  }
  const Date today = Today(ctx, r, scope);
  // Both ends are inclusive, so a first or last night equal to today counts as current.
  auto covers = [&](const store::Allocation& a) {
    return !(a.first_night > today) && !(a.last_night < today);
  };
  // An allocation covering today wins and is then kept. Until one turns up, the later first night
  // wins. With today 10 March, 1 to 5 March gives way to 20 to 31 March, and that to 8 to 12
  // March.
  auto compete = [&](std::optional<store::Allocation>& kept, const store::Allocation& a) {
    if (!kept) {
      kept = a;
    } else if (!covers(*kept) && (a.first_night > kept->first_night || covers(a))) {
      kept = a;
    }
  };
  for (const store::Allocation& a : view.contract.allocations) {
    if (a.status != "active") continue;
    // The conditional yields a reference to one of the two fields, so compete writes straight into
    // the view.
    compete(cradle_lines.count(a.contract_line_id) ? view.cradle : view.placement, a);
  }
  if (view.placement && view.placement->resource_type == "dynamic_area") {
    try {
      LoadedArea area = LoadArea(ctx, r, scope, view.placement->resource_id);
      SnapshotItem it;
      it.vessel = view.contract.vessel;
      it.fit = VesselFit(it.vessel);
      it.support = view.details.support;
      if (it.vessel.displacement_kg > 0) it.displacement = it.vessel.displacement_kg;
      // Judged for the last night of the shown allocation. The override is not applied, so an
      // accepted misfit still shows as one.
      view.fit = CheckFit(area, it, view.placement->last_night);
    } catch (const Error&) {
      // An area that no longer loads leaves the fit unknown.
    }
  }
  return view;
}

}  // namespace vorlo::storage
