// Applying a scenario: the tray is priced before the transaction; inside it the scenario is
// re-validated on the current state under the locks, the area is laid out anew through the
// occupancy ledger and the planned moves become the yard's pending movements. Also the
// worklist of a day with its blocked exits, and the completion of a movement.
#include <algorithm>
#include <set>

#include "base/json.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/occupancy/errors.h"
#include "domain/storage/scenario_state.h"
#include "store/contracts.h"
#include "store/db/errors.h"

namespace vorlo::storage {
namespace {

// The tray as priced outside the transaction, and the scenario version it was priced from.
struct TrayPrice {
  // Stays empty when no tray boat has a placement to price, even if the version below is set.
  std::optional<occupancy::MovePrice> price;
  int64_t version = 0;  // 0 when the scenario was not a draft
};

void IDList(json::Writer& w, const std::vector<std::string>& ids) {
  w.BeginArray();
  for (const std::string& id : ids) w.String(id);
  w.EndArray();
}

}  // namespace

// The conflict list travels as a payload on kErrScenarioConflicts, so a caller can match the
// sentinel with errors::Is and still read the details.
Error MakeConflictsError(std::vector<Conflict> conflicts) {
  auto payload = std::make_shared<ConflictsError>();
  payload->conflicts = std::move(conflicts);
  return Error(kErrScenarioConflicts).WithPayload(payload);
}

// Prices the tray on the plain connection, then hands the price and the scenario version it was
// based on to applyTx, which runs in one transaction. The access check in manage comes first and
// yields the scope used by both halves.
ApplyResult Service::Apply(const Context& ctx, const Principal& p, std::string_view marina_id,
                           std::string_view scenario_id, int64_t expected_version) const {
  store::MarinaScope scope = manage(ctx, p, marina_id);
  // priceTray: the boats placed from the tray move onto the area from the first night.
  TrayPrice tray;
  store::StorageScenario row = ScenarioRow(ctx, *d_.db, scope, scenario_id, false);
  if (row.status == "draft" && d_.occupancy != nullptr) {
    tray.version = row.version;
    std::map<std::string, int64_t> base = DecodeBase(row.base);
    // Nights already past are left alone. With from_on 1 May and today 4 May, the first night is 4
    // May; applyTx derives its own first night the same way.
    const Date first = std::max(row.from_on, Today(ctx, *d_.db, scope));
    occupancy::LayoutSpec spec;
    spec.area_id = row.area_id;
    spec.date = first;
    spec.from_night = first;
    spec.user_id = p.user_id;
    for (const store::ScenarioItem& it : store::ScenarioItems(ctx, *d_.db, scope, row.id)) {
      auto at = ItemPlacement(it);
      // Only tray boats that have been given a place are priced here; the full set of items is
      // laid out later in applyTx.
      if (it.origin != "tray" || !at) continue;
      auto b = base.find(it.allocation_id);
      // An allocation with no recorded base version is sent as 0. applyTx follows the same
      // convention.
      spec.base.push_back({it.allocation_id, b == base.end() ? 0 : b->second});
      spec.ops.push_back({it.allocation_id, *at, std::nullopt});
    }
    if (!spec.ops.empty()) tray.price = d_.occupancy->PriceLayout(ctx, p, scope, spec);
  }
  try {
    return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      return applyTx(c, tx, scope, p, scenario_id, expected_version, tray.version, tray.price);
    });
  } catch (const Error& e) {
    // The store's version error is translated to this domain's own, so callers match one sentinel
    // whether the mismatch was found by a check here or by a store write. Other errors pass
    // through unchanged.
    if (errors::Is(e, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
    throw;
  }
}

ApplyResult Service::applyTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                             const Principal& p, std::string_view scenario_id,
                             int64_t expected_version, int64_t priced_version,
                             const std::optional<occupancy::MovePrice>& price) const {
  // The scenario is read again because it may have changed since pricing. If the tray was priced
  // at version 4 and the row is now at 5, the apply stops with a version mismatch; a priced
  // version of 0 skips that comparison.
  store::StorageScenario row = ScenarioRow(ctx, tx, scope, scenario_id, true);
  RequireDraft(row, expected_version);
  // The tray's price holds only for the working copy it was computed from.
  if (priced_version != 0 && priced_version != row.version) throw Error(kErrVersionMismatch);
  LoadedArea area = LoadArea(ctx, tx, scope, row.area_id);
  if (!area.gates.empty() || area.grid.gates.empty()) throw Error(kErrAreaExitsInvalid);
  const Date today = Today(ctx, tx, scope);
  const Date first = std::max(row.from_on, today);

  // Lock the scenario's allocations and every boat on the area from the first night on.
  std::vector<store::ScenarioItem> items = store::ScenarioItems(ctx, tx, scope, row.id);
  // A boat can be both a scenario item and already on the area, so a set is used to drop
  // duplicates. It also passes the ids to LockAllocations in ascending order.
  std::set<std::string> lock;
  std::vector<std::string> item_ids;
  for (const store::ScenarioItem& it : items) item_ids.push_back(it.allocation_id);
  for (const store::Allocation& a : store::AllocationsByIDs(ctx, tx, scope, item_ids)) {
    lock.insert(a.id);
  }
  store::AllocationFilter f;
  f.resource_type = "dynamic_area";
  f.resource_ids = std::vector<std::string>{row.area_id};
  f.status = "active";
  f.from = first;
  f.to = row.to_on;
  for (const store::Allocation& a : store::ListAllocations(ctx, tx, scope, f)) lock.insert(a.id);
  if (!lock.empty()) store::LockAllocations(ctx, tx, scope, {lock.begin(), lock.end()});

  // Load the state only after the locks are taken, since the validation and the move plan below
  // both rest on it.
  ScenarioState st = LoadScenario(ctx, tx, scope, row);
  // The callback lets the validation read area rows for the date ranges it chooses, inside this
  // transaction. The result holds both conflicts and layout operations; any conflict ends the
  // apply before the layout or any other write.
  Revalidation rv = ValidateOnCurrent(st, first, [&](Date from, Date to) {
    return store::AreaRowsBetween(ctx, tx, scope, row.area_id, from, to, item_ids);
  });
  if (!rv.conflicts.empty()) throw MakeConflictsError(std::move(rv.conflicts));
  // The moves are planned from the state loaded before the layout runs, so they start from where
  // the boats stood then.
  std::vector<PlannedMove> plan = ComputeMoves(st, today);

  occupancy::LayoutSpec spec;
  spec.area_id = row.area_id;
  spec.date = first;
  spec.from_night = first;
  // Unlike the pricing spec in Apply, this one lists the base version of every scenario item, not
  // just the placed tray boats.
  for (const store::ScenarioItem& it : st.items) {
    auto b = st.base.find(it.allocation_id);
    spec.base.push_back({it.allocation_id, b == st.base.end() ? 0 : b->second});
  }
  spec.ops = std::move(rv.ops);
  spec.user_id = p.user_id;
  // One timestamp serves the layout, the movements and the scenario row, so all records of this
  // apply agree.
  const Time now = Now();
  occupancy::MoveResult laid;
  try {
    laid = d_.occupancy->LayoutPricedTx(ctx, tx, scope, now, spec, p, price);
  } catch (const Error& e) {
    // A clash found by the ledger is reported in the same form as one found by the validation. The
    // first id becomes the conflict's main allocation and the full list goes into
    // with_allocation_id; zero dates are left unset.
    if (const auto* taken = errors::As<occupancy::ConflictError>(e)) {
      Conflict k;
      if (!taken->allocation_ids.empty()) k.allocation_id = taken->allocation_ids.front();
      k.reason = "resource_taken";
      k.cells = taken->cells;
      if (!taken->from.IsZero()) k.from = taken->from;
      if (!taken->to.IsZero()) k.to = taken->to;
      k.with_allocation_id = taken->allocation_ids;
      throw MakeConflictsError({std::move(k)});
    }
    // This error is handled without an allocation id of its own, so the conflict carries the id of
    // the first scenario item.
    if (errors::Is(e, occupancy::kErrVersionMismatch)) {
      Conflict k;
      if (!st.items.empty()) k.allocation_id = st.items.front().allocation_id;
      k.reason = "stale";
      throw MakeConflictsError({std::move(k)});
    }
    throw;
  }

  // The movement names the allocation that now holds the boat on the area.
  std::vector<store::StorageMovement> rows;
  std::vector<std::string> moved;
  for (const PlannedMove& m : plan) {
    std::string alloc = m.move.allocation_id;
    // This lookup must follow the layout, which can replace an allocation with successors. If A
    // was succeeded by B on this area, the movement names B; with no successor here it keeps A.
    // The list is fetched once, so reassigning alloc does not alter the loop.
    for (const store::Allocation& s : store::ActiveSuccessors(ctx, tx, scope, alloc)) {
      if (s.resource_type == "dynamic_area" && s.resource_id == row.area_id) alloc = s.id;
    }
    store::StorageMovement mv;
    mv.id = store::NewID();
    mv.marina_id = scope.ID();
    mv.area_id = row.area_id;
    mv.scenario_id = row.id;
    mv.allocation_id = alloc;
    mv.vessel_id = m.move.vessel_id;
    mv.seq = m.move.seq;
    mv.move_on = m.move.move_on;
    mv.from_resource_type = m.move.from_resource_type;
    mv.from_resource_id = m.move.from_resource_id;
    mv.from_x_cm = m.move.from_x_cm;
    mv.from_y_cm = m.move.from_y_cm;
    mv.from_rotation_dd = m.move.from_rotation_dd;
    mv.to_resource_type = m.move.to_resource_type;
    mv.to_resource_id = m.move.to_resource_id;
    mv.to_x_cm = m.move.to_x_cm;
    mv.to_y_cm = m.move.to_y_cm;
    mv.to_rotation_dd = m.move.to_rotation_dd;
    mv.equipment_hint = m.hint;
    mv.temporary_position = m.temporary;
    // CompleteMovement accepts only this status, so each new movement has to start with it.
    mv.status = "pending";
    mv.version = 1;
    mv.created_at = mv.updated_at = now;
    moved.push_back(alloc);
    rows.push_back(std::move(mv));
  }
  store::InsertMovements(ctx, tx, rows);

  row = st.sc;
  row.status = "applied";
  row.applied_at = now;
  row.applied_by_user_id = p.user_id;
  // The loaded version is passed as the expected one; a store version mismatch raised here is
  // translated in Apply.
  store::UpdateScenario(ctx, tx, scope, row, row.version, now);

  // Sorting gives the audit entry and the event the same order of ids. Duplicates are kept, so a
  // boat with two planned moves appears twice, in line with the count of moves.
  std::sort(moved.begin(), moved.end());
  json::Writer w;
  w.BeginObject();
  w.Key("area_id").String(row.area_id);
  w.Key("moves").Int(static_cast<int64_t>(rows.size()));
  w.Key("allocation_ids");
  IDList(w, moved);
  w.Key("from_night").String(first.String());
  w.EndObject();
  WriteAudit(ctx, tx, scope, &p, "storage.scenario_apply", "storage_scenario", row.id, w.Take());
  event::StorageScenarioAppliedData data;
  data.scenario_id = row.id;
  data.area_id = row.area_id;
  data.moves = static_cast<int64_t>(rows.size());
  data.allocation_ids = moved;
  // The audit entry and the outbox event are written through the same transaction as the scenario
  // and its movements.
  d_.outbox->Write(ctx, tx, scope, "storage.scenario_applied", data);

  ApplyResult out;
  out.scenario = row;
  // The rows are moved away here, so the counts above must be taken before this call.
  out.movements = movementViews(ctx, tx, scope, std::move(rows));
  out.price_effect = laid.price_effect;
  return out;
}

// Joins movements to their vessels with a single lookup rather than one per row, keeping the input
// order. It takes a Runner, so it serves both the plain connection and an open transaction. A
// movement whose vessel is blank or not found keeps the view's default vessel.
std::vector<MovementView> Service::movementViews(const Context& ctx, store::Runner& r,
                                                 const store::MarinaScope& scope,
                                                 std::vector<store::StorageMovement> rows) const {
  std::vector<std::string> ids;
  for (const store::StorageMovement& m : rows) {
    if (!m.vessel_id.empty()) ids.push_back(m.vessel_id);
  }
  std::map<std::string, store::Vessel> vessels;
  if (!ids.empty()) {
    for (store::Vessel& v : store::VesselsByIDs(ctx, r, scope, ids)) {
      std::string id = v.id;
      vessels.emplace(std::move(id), std::move(v));
    }
  }
  std::vector<MovementView> out;
  for (store::StorageMovement& m : rows) {
    MovementView v;
    // The vessel lookup reads m, so it has to come before m is moved into the view.
    if (auto f = vessels.find(m.vessel_id); f != vessels.end()) v.vessel = f->second;
    v.movement = std::move(m);
    out.push_back(std::move(v));
  }
  return out;
}

MovementList Service::ListMovements(const Context& ctx, const Principal& p,
                                    std::string_view marina_id, const MovementFilter& f) const {
  store::MarinaScope scope = read(ctx, p, marina_id);
  MovementList out;
  // A missing or zero date means today for this marina.
  out.date = f.date && !f.date->IsZero() ? *f.date : Today(ctx, *d_.db, scope);
  out.items = movementViews(
      ctx, *d_.db, scope, store::ListMovements(ctx, *d_.db, scope, out.date, f.area_id, f.status));
  std::vector<std::string> areas;
  if (!f.area_id.empty()) {
    areas.push_back(f.area_id);
  } else {
    for (const store::StorageArea& a : store::StorageAreas(ctx, *d_.db, scope, "")) {
      areas.push_back(a.area.id);
    }
  }
  for (const std::string& id : areas) {
    LoadedArea a;
    try {
      a = LoadArea(ctx, *d_.db, scope, id);
    } catch (const Error& e) {
      // An area that is not found or not a valid target adds no warnings, but its movements stay
      // in the list.
      if (errors::Is(e, auth::kErrNotFound) || errors::Is(e, kErrTargetInvalid)) continue;
      throw;
    }
    // The snapshot opens one day before the listed date: for 10 June it covers 9 to 10 June. The
    // filter below then keeps only blocked exits that fall on 10 June itself.
    Snapshot s = ReadSnapshot(ctx, *d_.db, scope, a, out.date.AddDays(-1), out.date, {});
    for (Access& x : Evaluate(a, s, RealLayout(s)).access) {
      if (x.event == "exit" && !x.accessible && x.on == out.date) {
        out.warnings.push_back(std::move(x));
      }
    }
  }
  return out;
}

MovementView Service::CompleteMovement(const Context& ctx, const Principal& p,
                                       std::string_view marina_id, std::string_view movement_id,
                                       int64_t expected_version) const {
  store::MarinaScope scope = manage(ctx, p, marina_id);
  try {
    return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      store::StorageMovement m;
      try {
        m = store::LockMovement(c, tx, scope, movement_id);
      } catch (const Error& e) {
        if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
        throw;
      }
      // An expected version of 0 skips this check. It runs before the status check, so an outdated
      // version on a finished movement reports the mismatch rather than kErrMovementNotPending.
      if (expected_version != 0 && expected_version != m.version) {
        throw Error(kErrVersionMismatch);
      }
      if (m.status != "pending") throw Error(kErrMovementNotPending);
      const Time now = Now();
      m.status = "done";
      m.done_at = now;
      m.done_by_user_id = p.user_id;
      store::UpdateMovement(c, tx, scope, m, m.version, now);
      json::Writer w;
      w.BeginObject();
      w.Key("allocation_id").String(m.allocation_id);
      w.Key("area_id").String(m.area_id);
      w.EndObject();
      WriteAudit(c, tx, scope, &p, "storage.movement_done", "storage_movement", m.id, w.Take());
      event::StorageMovementDoneData data;
      data.movement_id = m.id;
      data.area_id = m.area_id;
      data.allocation_id = m.allocation_id;
      d_.outbox->Write(c, tx, scope, "storage.movement_done", data);
      // One movement in gives exactly one view out, so front() always has an element.
      return std::move(movementViews(c, tx, scope, {m}).front());
    });
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
    throw;
  }
}

}  // namespace vorlo::storage
