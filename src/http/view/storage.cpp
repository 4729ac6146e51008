/*
 * Turns dry-storage domain views into API records, leaving out optional values that the store
 * marks with an empty string, a zero or a default time. Small helpers handle the parts that
 * several answers share: contract briefs, ends of a move, fit codes, access entries and
 * indicators. The larger converters for plans, scenarios, comparisons and contracts assemble their
 * answers from these helpers, so a change to one helper reaches each answer that uses it. Lists
 * keep the order of their input, and the calls share no state.
 */
#include "http/view/storage.h"

#include <map>

#include "domain/contract/service.h"
#include "http/view/contracts.h"
#include "http/view/contracts_m4.h"
#include "http/view/occupancy_moves.h"

namespace vorlo::http::view {
namespace {

// Wraps each code in the API type without filtering or removing duplicates. Callers check for an
// empty list first, so that the field stays unset instead of becoming an empty list.
std::vector<api::FitCode> StFitCodes(const std::vector<std::string>& codes) {
  std::vector<api::FitCode> out;
  for (const std::string& c : codes) out.emplace_back(c);
  return out;
}

// The contract of a boat of the area, when it has one.
std::optional<api::ContractBrief> StContractBrief(const storage::SnapshotItem& it) {
  // The contract id alone decides whether there is a contract; the code, kind and status are not
  // looked at when it is empty.
  if (it.contract_id.empty()) return std::nullopt;
  api::ContractBrief b{.code = it.contract_code,
                       .id = it.contract_id,
                       .kind = api::ContractKind(it.contract_kind),
                       .status = api::ContractStatus(it.contract_status)};
  // The term is wrapped only when there is text, so a contract without one has no term in the
  // answer instead of an empty enum value.
  if (!it.contract_term.empty()) b.term = api::ContractTerm(it.contract_term);
  return b;
}

// Joins the stored allocation with what the snapshot worked out around it: cells, support,
// displacement and the arrival and exit days. StoragePlan calls it only for items that are on the
// area.
api::StoragePlanItem StPlanItem(const storage::SnapshotItem& it) {
  const store::Allocation& a = it.allocation;
  api::StoragePlanItem out;
  out.allocation_id = a.id;
  out.kind = api::AllocationKind(a.kind);
  out.contract = StContractBrief(it);
  // The allocation's own vessel_id decides here, whereas StScenarioItem tests the id inside the
  // vessel record.
  if (!a.vessel_id.empty()) out.vessel = CtrVesselBrief(it.vessel);
  if (!it.support.empty()) out.support = api::StorageSupport(it.support);
  // Tests for presence, not for a positive number, so a known displacement of 0 is still reported.
  if (it.displacement) out.displacement_kg = *it.displacement;
  // The plan gives each item a position: missing coordinates and rotation become 0. StPlacement
  // and the move ends keep them optional instead.
  out.x_cm = a.x_cm.value_or(0);
  out.y_cm = a.y_cm.value_or(0);
  out.rotation_dd = api::SurfaceRotationDd(a.rotation_dd.value_or(0));
  out.cells = it.cells;
  out.first_night = a.first_night.String();
  out.last_night = a.last_night.String();
  out.arrival_on = it.arrival_on.String();
  out.exit_on = it.exit_on.String();
  out.version = a.version;
  return out;
}

// A stored end of a move: none without a resource type.
std::optional<api::StorageMoveEnd> StEnd(const std::string& type, const std::string& id,
                                         const std::optional<int64_t>& x,
                                         const std::optional<int64_t>& y,
                                         const std::optional<int64_t>& rot) {
  // The resource type is the marker for the whole end. Without it the id and coordinates are
  // dropped even if they are filled.
  if (type.empty()) return std::nullopt;
  api::StorageMoveEnd e;
  e.resource_type = api::ResourceType(type);
  e.resource_id = id;
  // Coordinates stay optional, so an end on a resource without a position keeps its type and id
  // and simply has no x or y.
  e.x_cm = x;
  e.y_cm = y;
  if (rot) e.rotation_dd = api::SurfaceRotationDd(*rot);
  return e;
}

std::optional<api::StorageMoveEnd> StEndOf(const std::optional<storage::MoveEnd>& m) {
  if (!m) return std::nullopt;
  // Passing no coordinates to StEnd reuses its rule on the resource type. The position is added
  // below in one step, because a MoveEnd holds x, y and rotation together or not at all.
  auto e = StEnd(m->resource_type, m->resource_id, std::nullopt, std::nullopt, std::nullopt);
  if (e && m->at) {
    e->x_cm = m->at->x;
    e->y_cm = m->at->y;
    e->rotation_dd = api::SurfaceRotationDd(m->at->rotation);
  }
  return e;
}

// Works in two stages: first the position and origin stored with the scenario, then the facts of
// the allocation as found in the snapshot.
api::StorageScenarioItem StScenarioItem(const storage::ScenarioItemView& v) {
  const store::ScenarioItem& it = v.item;
  api::StorageScenarioItem out;
  out.allocation_id = it.allocation_id;
  out.origin = api::StorageScenarioItemOrigin(it.origin);
  out.pinned = it.pinned;
  out.base_version = v.base_version;
  out.x_cm = it.x_cm;
  out.y_cm = it.y_cm;
  if (it.rotation_dd) out.rotation_dd = api::SurfaceRotationDd(*it.rotation_dd);
  // Without a snapshot the item is still listed with its scenario position and base_version, but
  // current_version, dates, contract and vessel keep their defaults. Fields that do not depend on
  // the snapshot must therefore be set above this line.
  if (!v.snapshot) return out;
  const storage::SnapshotItem& s = *v.snapshot;
  out.current_version = v.current_version;
  out.kind = s.allocation.kind;
  out.first_night = s.allocation.first_night.String();
  out.last_night = s.allocation.last_night.String();
  out.arrival_on = s.arrival_on.String();
  out.exit_on = s.exit_on.String();
  out.contract = StContractBrief(s);
  if (!s.support.empty()) out.support = api::StorageSupport(s.support);
  if (!s.vessel.id.empty()) out.vessel = CtrVesselBrief(s.vessel);
  return out;
}

}  // namespace

// For dates that may be unset, such as haul_out_on in StContract. Other dates in these views call
// String() directly and are always written.
std::optional<std::string> StDatePtr(calendar::Date d) {
  if (d.IsZero()) return std::nullopt;
  return d.String();
}

// Used for a single scenario and for both sides of a comparison. The stale flag is not copied
// here; StScenario reads it from the same input and puts it on the scenario.
api::StorageIndicators StIndicators(const storage::Indicators& in) {
  api::StorageIndicators out;
  out.usable_cm2 = in.usable_cm2;
  out.used_hull_cm2 = in.used_hull_cm2;
  out.used_footprint_cm2 = in.used_footprint_cm2;
  out.moves = in.moves;
  out.unplaced = in.unplaced;
  out.overlaps = in.overlaps;
  out.exits_blocked = in.exits_blocked;
  out.arrivals_blocked = in.arrivals_blocked;
  out.largest_free_rect_cm2 = in.largest_free_rect_cm2;
  for (const storage::DateBlocked& d : in.blocked_by_date) {
    // Designated initialisers must follow the order in which the struct declares its members, so a
    // new field has to go in its declared place.
    out.blocked_by_date.push_back({.arrivals_blocked = d.arrivals_blocked,
                                   .date = d.date.String(),
                                   .exits_blocked = d.exits_blocked});
  }
  return out;
}

std::vector<api::StorageAccessEntry> StAccess(const std::vector<storage::Access>& in) {
  std::vector<api::StorageAccessEntry> out;
  for (const storage::Access& a : in) {
    api::StorageAccessEntry e;
    e.allocation_id = a.id;
    e.event = api::StorageAccessEntryEvent(a.event);
    e.on = a.on.String();
    e.accessible = a.accessible;
    e.blocking = a.blocking;
    // Zero means the entry has no place in the order: an order of 2 is sent as 2, while 0 leaves
    // the field unset.
    if (a.order > 0) e.order = a.order;
    if (!a.vessel_id.empty()) e.vessel_id = a.vessel_id;
    out.push_back(std::move(e));
  }
  return out;
}

// One issue gives one entry, so an allocation with two issues appears twice. Fit codes and the
// other allocations involved are added only when there are some.
std::vector<api::StorageItemIssue> StIssues(const std::vector<storage::ItemIssue>& in) {
  std::vector<api::StorageItemIssue> out;
  for (const storage::ItemIssue& i : in) {
    api::StorageItemIssue e;
    e.allocation_id = i.allocation_id;
    e.reason = api::StorageItemIssueReason(i.reason);
    if (!i.fit_codes.empty()) e.fit_codes = StFitCodes(i.fit_codes);
    if (!i.with_allocation_id.empty()) e.with_allocation_ids = i.with_allocation_id;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<api::StorageLayoutItem> StLayoutItems(const std::vector<optimizer::ItemResult>& in) {
  std::vector<api::StorageLayoutItem> out;
  for (const optimizer::ItemResult& r : in) {
    api::StorageLayoutItem e;
    e.allocation_id = r.id;
    // A position wins over a reason: a placed item never carries unplaced_reason, even if the
    // input has one. An item with neither is returned with both unset.
    if (r.at) {
      e.x_cm = r.at->x;
      e.y_cm = r.at->y;
      e.rotation_dd = api::SurfaceRotationDd(r.at->rotation);
    } else if (!r.unplaced_reason.empty()) {
      e.unplaced_reason = api::StorageLayoutItemUnplacedReason(r.unplaced_reason);
    }
    // Checked apart from the position, so both placed and unplaced items can carry fit codes.
    if (!r.fit_codes.empty()) e.fit_codes = StFitCodes(r.fit_codes);
    out.push_back(std::move(e));
  }
  return out;
}

// Identity and price class come from the area's row; grid size, counts and gate validity come from
// the summary around it. StoragePlan reuses it for its own area.
api::StorageArea StorageArea(const storage::AreaSummary& s) {
  api::StorageArea out;
  out.id = s.area.id;
  out.map_id = s.area.map_id;
  out.map_kind = api::MapKind(s.map_kind);
  out.code = s.area.code;
  if (!s.area.price_class.empty()) out.price_class = s.area.price_class;
  out.cell_cm = s.cell_cm;
  out.cols = s.cols;
  out.rows = s.rows;
  out.usable_cells = s.usable_cells;
  out.usable_cm2 = s.usable_cm2;
  out.occupied_cells_today = s.occupied_cells_today;
  out.boats_today = s.boats_today;
  out.exits_blocked_next_30 = s.exits_blocked_next30;
  out.draft_scenarios = s.draft_scenarios;
  out.gates_valid = s.gates_valid;
  return out;
}

api::StoragePlan StoragePlan(const storage::PlanView& v) {
  const storage::Snapshot& s = v.snapshot;
  api::StoragePlan out;
  out.area = StorageArea(v.summary);
  out.from = s.from.String();
  out.to = s.to.String();
  // Gate problems arrive as a separate list of gate numbers and reasons. Indexing them first lets
  // the loop below visit each gate once; if a gate has several, the last reason stays.
  std::map<int, std::string> issues;
  for (const optimizer::GateIssue& g : s.gates) issues[g.gate] = g.reason;
  for (size_t i = 0; i < s.grid.gates.size(); ++i) {
    api::StorageGate g;
    g.index = static_cast<int64_t>(i);
    g.cells = s.grid.gates[i];
    // A gate is valid exactly when no issue names its index. With three gates and one issue for
    // gate 1, gates 0 and 2 are valid and gate 1 carries the reason.
    auto issue = issues.find(static_cast<int>(i));
    g.valid = issue == issues.end();
    if (!g.valid) g.issue = api::StorageGateIssue(issue->second);
    out.gates.push_back(std::move(g));
  }
  for (const storage::SnapshotItem& it : s.items) {
    // The snapshot also holds items that are not on the area; those are left out of the plan.
    if (it.on_area) out.items.push_back(StPlanItem(it));
  }
  for (const storage::Obstacle& o : s.obstacles) {
    out.obstacles.push_back({.allocation_id = o.id,
                             .cells = o.cells,
                             .first_night = o.first.String(),
                             .kind = api::AllocationKind(o.kind),
                             .last_night = o.last.String()});
  }
  out.access = StAccess(v.access);
  return out;
}

// The extraction order is passed on as given, beside the entries, and is not derived from the
// order field of each entry.
api::StorageAccessibility StorageAccessibility(const storage::AccessView& v) {
  return {.area_id = v.area_id,
          .date = v.date.String(),
          .entries = StAccess(v.entries),
          .extraction_order = v.extraction_order};
}

// Serves both the placement and the cradle of a contract. No allocation gives none, and missing
// coordinates stay missing instead of turning into 0.
std::optional<api::StoragePlacement> StPlacement(const std::optional<store::Allocation>& a) {
  if (!a) return std::nullopt;
  api::StoragePlacement out;
  out.allocation_id = a->id;
  out.resource_type = api::ResourceType(a->resource_type);
  out.resource_id = a->resource_id;
  if (!a->map_id.empty()) out.map_id = a->map_id;
  out.x_cm = a->x_cm;
  out.y_cm = a->y_cm;
  if (a->rotation_dd) out.rotation_dd = api::SurfaceRotationDd(*a->rotation_dd);
  out.first_night = a->first_night.String();
  out.last_night = a->last_night.String();
  return out;
}

// Combines the general contract view with the storage details. Placement and cradle are converted
// independently, so either can be absent without the other.
api::StorageContract StContract(const storage::ContractView& v) {
  api::StorageContract out;
  out.contract = ContractM4(v.contract);
  out.placement = StPlacement(v.placement);
  out.cradle = StPlacement(v.cradle);
  const store::StorageContractDetails& d = v.details;
  out.details.contract_id = d.contract_id;
  out.details.support = api::StorageSupport(d.support);
  out.details.support_owner = api::StorageSupportOwner(d.support_owner);
  // Haul-out and launch days come from the details row and may be unset. The exit and arrival days
  // below come from the view and are written unconditionally.
  out.details.haul_out_on = StDatePtr(d.haul_out_on);
  out.details.launch_on = StDatePtr(d.launch_on);
  if (!d.notes_handling.empty()) out.details.notes_handling = d.notes_handling;
  out.details.exit_on = v.exit_on.String();
  out.details.arrival_on = v.arrival_on.String();
  out.details.version = d.version;
  out.details.updated_at = d.updated_at;
  if (v.fit) out.fit = FitResultOf(*v.fit);
  return out;
}

api::StorageMovement StMovement(const storage::MovementView& v) {
  const store::StorageMovement& m = v.movement;
  api::StorageMovement out;
  out.id = m.id;
  out.area_id = m.area_id;
  if (!m.scenario_id.empty()) out.scenario_id = m.scenario_id;
  out.allocation_id = m.allocation_id;
  // Both tests are needed: the vessel may be missing, or present as a record with an empty id.
  if (v.vessel && !v.vessel->id.empty()) out.vessel = CtrVesselBrief(*v.vessel);
  out.seq = m.seq;
  out.move_on = m.move_on.String();
  out.from = StEnd(m.from_resource_type, m.from_resource_id, m.from_x_cm, m.from_y_cm,
                   m.from_rotation_dd);
  // The origin may be none and is assigned as it is, but the destination is copied only when StEnd
  // returns one. Otherwise out.to keeps its default value.
  if (auto to = StEnd(m.to_resource_type, m.to_resource_id, m.to_x_cm, m.to_y_cm,
                      m.to_rotation_dd)) {
    out.to = *to;
  }
  out.equipment_hint = api::StorageEquipmentHint(m.equipment_hint);
  out.temporary = m.temporary_position;
  out.status = api::StorageMovementStatus(m.status);
  // A default time marks a move that is not done, so done_at is sent only for a time that was
  // really set.
  if (m.done_at != Time{}) out.done_at = m.done_at;
  if (!m.done_by_user_id.empty()) out.done_by_user_id = m.done_by_user_id;
  out.version = m.version;
  return out;
}

std::vector<api::StorageMovement> StMovements(const std::vector<storage::MovementView>& in) {
  std::vector<api::StorageMovement> out;
  for (const storage::MovementView& v : in) out.push_back(StMovement(v));
  return out;
}

api::StorageScenario StScenario(const store::StorageScenario& sc,
                                const std::optional<storage::Indicators>& ind) {
  api::StorageScenario out;
  out.id = sc.id;
  out.area_id = sc.area_id;
  out.name = sc.name;
  out.author_user_id = sc.author_user_id;
  out.from_on = sc.from_on.String();
  out.to_on = sc.to_on.String();
  out.status = api::StorageScenarioStatus(sc.status);
  out.seed = sc.seed;
  // Indicators and the stale flag go together: without indicators neither is set, which differs
  // from saying that the scenario is up to date.
  if (ind) {
    out.indicators = StIndicators(*ind);
    out.stale = ind->stale;
  }
  if (sc.applied_at != Time{}) out.applied_at = sc.applied_at;
  if (!sc.applied_by_user_id.empty()) out.applied_by_user_id = sc.applied_by_user_id;
  out.version = sc.version;
  out.created_at = sc.created_at;
  out.updated_at = sc.updated_at;
  return out;
}

// Gathers a scenario with its items, moves, issues and access entries. The scenario part goes
// through StScenario, so lists and details describe it alike.
api::StorageScenarioDetail StScenarioDetail(const storage::ScenarioDetail& d) {
  api::StorageScenarioDetail out;
  out.scenario = StScenario(d.scenario, d.indicators);
  for (const storage::ScenarioItemView& v : d.items) out.items.push_back(StScenarioItem(v));
  for (const store::ScenarioMove& m : d.moves) {
    api::StorageScenarioMove x;
    x.seq = m.seq;
    x.allocation_id = m.allocation_id;
    if (!m.vessel_id.empty()) x.vessel_id = m.vessel_id;
    x.kind = api::StorageScenarioMoveKind(m.kind);
    x.from = StEnd(m.from_resource_type, m.from_resource_id, m.from_x_cm, m.from_y_cm,
                   m.from_rotation_dd);
    // Follows the same rule as StMovement: a move without a destination type leaves x.to at its
    // default.
    if (auto to = StEnd(m.to_resource_type, m.to_resource_id, m.to_x_cm, m.to_y_cm,
                        m.to_rotation_dd)) {
      x.to = *to;
    }
    x.move_on = m.move_on.String();
    out.moves.push_back(std::move(x));
  }
  out.issues = StIssues(d.issues);
  out.access = StAccess(d.access);
  // The run is present only if the detail carries one, and it has its own seed beside the
  // scenario's.
  if (d.run) {
    out.run = api::StorageScenarioDetailRun{
        .iterations = d.run->iterations,
        .seed = static_cast<int64_t>(d.run->seed),
        .stopped_by = api::StorageScenarioDetailRunStoppedBy(d.run->stopped_by)};
  }
  return out;
}

// Left and right are built by the same helpers, so their figures and positions can be compared
// directly.
api::StorageScenarioComparison StComparison(const storage::Comparison& c) {
  api::StorageScenarioComparison out;
  out.scenario_id = c.scenario_id;
  out.with = c.with;
  out.date = c.date.String();
  out.left = StIndicators(c.left);
  out.right = StIndicators(c.right);
  for (const storage::PositionDiff& d : c.diffs) {
    api::StorageScenarioDiff x;
    x.allocation_id = d.allocation_id;
    if (!d.vessel_id.empty()) x.vessel_id = d.vessel_id;
    // Either side may be none, for example when an allocation has an end only on the right.
    x.left = StEndOf(d.left);
    x.right = StEndOf(d.right);
    out.diffs.push_back(std::move(x));
  }
  return out;
}

api::StorageTrayCandidate StTrayCandidate(const storage::TrayCandidate& c) {
  api::StorageTrayCandidate out;
  out.allocation_id = c.allocation.id;
  if (c.vessel && !c.vessel->id.empty()) out.vessel = CtrVesselBrief(*c.vessel);
  out.resource_type = api::ResourceType(c.allocation.resource_type);
  out.resource_id = c.allocation.resource_id;
  out.resource_code = c.resource_code;
  out.first_night = c.allocation.first_night.String();
  out.last_night = c.allocation.last_night.String();
  return out;
}

api::StorageApplyResult StApplyResult(const storage::ApplyResult& r) {
  api::StorageApplyResult out;
  // The scenario is returned without indicators, so its stale flag is unset too; the movements and
  // any price effect carry the outcome.
  out.scenario = StScenario(r.scenario, std::nullopt);
  out.movements = StMovements(r.movements);
  if (r.price_effect) out.price_effect = PriceEffect(*r.price_effect);
  return out;
}

}  // namespace vorlo::http::view
