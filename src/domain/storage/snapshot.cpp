// One storage area read for a window of nights: its surface, grid and fit target, the boats
// standing on it with their contracts and details, and the blocks that take its cells.
#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "domain/auth/errors.h"
#include "domain/contract/service.h"
#include "domain/contract/storage.h"
#include "domain/occupancy/resources.h"
#include "domain/storage/service.h"
#include "store/berth_groups.h"
#include "store/db/errors.h"
#include "store/occupancy_search.h"
#include "store/occupancy_settings.h"

namespace vorlo::storage {
namespace {

// Exit cells held in a JSON column. Parsing runs with exceptions off, so malformed text gives a
// discarded value that is not an array and ends in the same empty list as an empty column.
// Elements that are not integers are skipped: [3,"x",7] gives 3 and 7.
std::vector<int64_t> ExitsOf(const store::JSON& col) {
  std::vector<int64_t> out;
  if (col.empty()) return out;
  auto doc = nlohmann::json::parse(col.bytes(), nullptr, false);
  if (!doc.is_array()) return out;
  for (const auto& v : doc) {
    if (v.is_number_integer()) out.push_back(v.get<int64_t>());
  }
  return out;
}

// A row without a vessel is an obstacle whatever its kind, and a block or maintenance row is one
// even if it names a vessel. ReadSnapshot asks this in both of its passes, so the ids it collects
// and the rows it later builds are split alike.
bool IsObstacleRow(const store::Allocation& a) {
  return a.vessel_id.empty() || a.kind == "block" || a.kind == "maintenance";
}

// Joins one row with its vessel and storage details. A vessel absent from the map is no error: the
// item keeps a default vessel and its fit is computed from that.
SnapshotItem BuildItem(const LoadedArea& a, const std::map<std::string, store::Vessel>& vessels,
                       const std::map<std::string, store::StorageContractDetails>& details,
                       const store::DayAllocation& row) {
  SnapshotItem it;
  it.allocation = row.allocation;
  if (auto v = vessels.find(row.allocation.vessel_id); v != vessels.end()) it.vessel = v->second;
  it.fit = VesselFit(it.vessel);
  it.on_area = row.allocation.resource_type == "dynamic_area" &&
               row.allocation.resource_id == a.row.area.id;
  // The stored JSON literal null means no override, just as an empty column does.
  const std::string& fo = row.allocation.fit_override.bytes();
  it.fit_override = !fo.empty() && fo != "null";
  it.contract_id = row.contract_id;
  it.contract_kind = row.contract_kind;
  it.contract_status = row.contract_status;
  it.contract_term = row.contract_term;
  if (!row.contract_id.empty()) {
    it.contract_code =
        contract::ContractCode(row.contract_kind, row.contract_year, row.contract_number);
  }
  // Left unset unless positive, so an unknown displacement is not handed to the fit check as a
  // weight of zero.
  if (it.vessel.displacement_kg > 0) it.displacement = it.vessel.displacement_kg;
  it.arrival_on = row.allocation.first_night;
  // last_night is the last night slept on the place, so the boat leaves the day after: last night
  // 10 June gives exit 11 June.
  it.exit_on = row.allocation.last_night.AddDays(1);
  if (auto d = details.find(row.contract_id);
      d != details.end() && row.contract_kind == "storage") {
    it.support = d->second.support;
    // Without a launch date in the details, the contract's end stands in for it.
    Date arrival = contract::StorageArrivalOn(&d->second, row.starts_on, row.ends_on);
    Date launch = d->second.launch_on.IsZero() ? row.ends_on : d->second.launch_on;
    // The contract's arrival counts only when it falls inside the stay and after its first night.
    // For nights 1 to 10, an arrival on 4 is taken, while 1 or 11 leaves arrival_on at 1.
    if (arrival > row.allocation.first_night && arrival <= row.allocation.last_night) {
      it.arrival_on = arrival;
    }
    // A launch can only bring the exit forward, and must stay after the arrival, so the arrival
    // has to be settled first. With arrival 4 and exit 11, a launch on 8 is taken; 4 or 12 leaves
    // 11.
    if (launch < it.exit_on && launch > it.arrival_on) it.exit_on = launch;
  }
  // A boat on another resource or without coordinates has no placement and so keeps an empty cell
  // list.
  if (auto at = it.Placement()) {
    try {
      it.cells = geo::FootprintOf({it.fit.loa, it.fit.beam}, *at, a.la).cells;
    } catch (const Error&) {
      // A refused footprint leaves the boat without cells.
    }
  }
  return it;
}

}  // namespace

// Both coordinates are needed, and the row must stand on the snapshot's own area, since
// coordinates of another resource mean nothing on this grid. A missing rotation reads as 0.
std::optional<geo::Placement> SnapshotItem::Placement() const {
  if (!on_area || !allocation.x_cm || !allocation.y_cm) return std::nullopt;
  return geo::Placement{*allocation.x_cm, *allocation.y_cm,
                        static_cast<geo::Angle>(allocation.rotation_dd.value_or(0))};
}

// Measured values are used only when the vessel's source is "measured", and then dimension by
// dimension: a measured length of 1020 with a measured beam of 0 and a plain beam of 340 gives
// 1020 by 340.
geo::fit::Vessel VesselFit(const store::Vessel& v) {
  geo::fit::Vessel f;
  bool measured = v.dimensions_source == "measured";
  auto pick = [&](int64_t m, int64_t n) { return measured && m > 0 ? m : n; };
  f.loa = pick(v.measured_loa_cm, v.loa_cm);
  f.beam = pick(v.measured_beam_cm, v.beam_cm);
  // Draft and air draft stay unset when no positive figure exists, so unknown is kept apart from
  // zero.
  if (int64_t d = pick(v.measured_draft_cm, v.draft_cm); d > 0) f.draft = d;
  if (int64_t d = pick(v.measured_air_draft_cm, v.air_draft_cm); d > 0) f.air_draft = d;
  f.hull = v.hull_type;
  return f;
}

// Works on copies of the boat and the target, because support, displacement and the weight limit
// differ per item while the loaded area is shared by them all.
geo::fit::Result CheckFit(const LoadedArea& a, const SnapshotItem& it, Date night) {
  geo::fit::Vessel v = it.fit;
  v.support = it.support;
  v.displacement_kg = it.displacement;
  geo::fit::Target t = a.target;
  geo::Cm cell = a.la.cell;
  // Turns the limit per cell into one for the whole boat, rounding each side up to full cells.
  // With 100 cm cells and 500 kg per cell, a boat of 850 by 300 takes 9 × 3 = 27 cells and may
  // weigh 13500 kg. Rotation is not considered.
  if (a.weight_per_cell && cell > 0 && v.loa > 0 && v.beam > 0) {
    t.max_weight_kg = *a.weight_per_cell * ((v.loa + cell - 1) / cell) * ((v.beam + cell - 1) / cell);
  }
  return geo::fit::Check(v, t, night, a.rules);
}

// Intersects two ranges of nights, both ends included; the flag is false when they do not meet.
// Nights 3 to 12 in a window 5 to 10 give 5 to 10, while 12 to 14 gives 12 to 10 and false.
std::tuple<Date, Date, bool> Clip(Date first, Date last, Date from, Date to) {
  Date f = first < from ? from : first;
  Date l = last > to ? to : last;
  return {f, l, !(f > l)};
}

optimizer::Item OptItem(const SnapshotItem& it, Date from, Date to,
                        std::optional<geo::Placement> at, bool pinned) {
  optimizer::Item o;
  o.id = it.allocation.id;
  o.loa = it.fit.loa;
  o.beam = it.fit.beam;
  o.fit = it.fit;
  o.support = it.support;
  o.displacement_kg = it.displacement;
  auto [f, l, ok] = Clip(it.allocation.first_night, it.allocation.last_night, from, to);
  (void)ok;
  o.first = f;
  o.last = l;
  // Only the nights are clipped. Arrival and exit keep the stay's own dates and may lie outside
  // the window.
  o.arrival_on = it.arrival_on;
  o.exit_on = it.exit_on;
  o.current = at;
  o.pinned = pinned;
  o.fit_overridden = it.fit_override;
  return o;
}

// Blocks that miss the window are dropped, the others are cut to it.
std::vector<optimizer::Obstacle> Snapshot::Obstacles() const {
  std::vector<optimizer::Obstacle> out;
  for (const Obstacle& o : obstacles) {
    auto [f, l, ok] = Clip(o.first, o.last, from, to);
    if (!ok) continue;
    out.push_back({o.id, o.cells, f, l});
  }
  return out;
}

// Starts from fixed defaults and replaces them with what the marina has stored. Each settings
// record is read in its own try block, so a missing one keeps its defaults without stopping the
// other; errors other than not-found go up to the caller. The depth margin has no stored value
// here.
geo::fit::Rules Service::fitRules(const Context& ctx, store::Runner& r,
                                  const store::MarinaScope& scope) const {
  geo::fit::Rules rules;
  rules.loa_tolerance = 50;
  rules.safety_clearance = 30;
  rules.depth_warn_margin = 10;
  rules.waste_threshold_bp = 6000;
  try {
    rules.loa_tolerance = store::GetHarborSettings(ctx, r, scope).loa_tolerance_cm;
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
  }
  try {
    store::OccupancySettings s = store::GetOccupancySettings(ctx, r, scope);
    rules.safety_clearance = s.safety_clearance_cm;
    rules.waste_threshold_bp = s.waste_threshold_bp;
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
  }
  return rules;
}

LoadedArea Service::LoadArea(const Context& ctx, store::Runner& r,
                             const store::MarinaScope& scope, std::string_view area_id) const {
  std::vector<store::StorageArea> rows = store::StorageAreas(ctx, r, scope, area_id);
  if (rows.empty()) throw Error(auth::kErrNotFound);
  LoadedArea a;
  a.row = rows.front();
  const store::DynamicArea& d = a.row.area;
  // Unsuitable areas and areas whose layout is refused give the same error, which ListAreas relies
  // on to leave them out.
  if (d.kind != "surface" || (a.row.map_kind != "yard" && a.row.map_kind != "shed")) {
    throw Error(kErrTargetInvalid);
  }
  try {
    a.la = occupancy::LayoutArea(d);
  } catch (const Error&) {
    throw Error(kErrTargetInvalid);
  }
  // The grid needs the finished layout, so it comes after it. Gate problems are kept in a.gates
  // and do not stop the loading.
  a.grid = optimizer::NewGrid(ExitsOf(d.exits), a.la);
  a.gates = optimizer::ValidateGates(a.grid);
  a.target.kind = "surface_area";
  a.target.max_loa = d.max_loa_cm;
  a.target.max_beam = d.max_beam_cm;
  a.target.supports = d.supports;
  a.target.multihull_ok = true;
  a.target.overhang_allowed = false;
  // The height limit is applied through the boat's air draft. Zero means no limit, for height and
  // weight alike; the weight is per cell and CheckFit scales it to the boat.
  if (d.max_height_cm > 0) a.target.max_air_draft = d.max_height_cm;
  if (d.max_weight_kg > 0) a.weight_per_cell = d.max_weight_kg;
  a.rules = fitRules(ctx, r, scope);
  return a;
}

// Reads the rows of the window plus those named in further, then fetches vessels, details and
// block cells in one call each before building items and obstacles.
Snapshot Service::ReadSnapshot(const Context& ctx, store::Runner& r,
                               const store::MarinaScope& scope, const LoadedArea& a, Date from,
                               Date to, const std::vector<std::string>& further) const {
  const std::string& area_id = a.row.area.id;
  std::vector<store::DayAllocation> rows =
      store::DayAllocations(ctx, r, scope, "", from, to, std::vector<std::string>{area_id});
  std::vector<std::string> missing;
  {
    std::set<std::string> seen;
    for (const auto& row : rows) seen.insert(row.allocation.id);
    // Ids already in the window and repeats are dropped here: with rows A and B, further ids B, C,
    // C leave only C to fetch.
    for (const std::string& id : further) {
      if (seen.insert(id).second) missing.push_back(id);
    }
  }
  if (!missing.empty()) {
    std::vector<store::DayAllocation> more = store::DayAllocationsByIDs(ctx, r, scope, missing);
    // Obstacles are not sorted at the end as items are, so sorting here fixes the order of those
    // that come from the extra rows.
    std::sort(more.begin(), more.end(), [](const auto& x, const auto& y) {
      return x.allocation.id < y.allocation.id;
    });
    for (auto& m : more) rows.push_back(std::move(m));
  }
  Snapshot s;
  s.area_id = area_id;
  s.area = a.row;
  s.from = from;
  s.to = to;
  s.grid = a.grid;
  s.gates = a.gates;
  std::vector<std::string> obstacle_ids, vessel_ids, contract_ids;
  for (const auto& row : rows) {
    if (IsObstacleRow(row.allocation)) {
      // A block on another resource is ignored here and in the pass below. A boat on another
      // resource stays, with on_area false.
      if (row.allocation.resource_id == area_id) obstacle_ids.push_back(row.allocation.id);
    } else {
      vessel_ids.push_back(row.allocation.vessel_id);
      if (row.contract_kind == "storage") contract_ids.push_back(row.contract_id);
    }
  }
  std::map<std::string, store::Vessel> vessels;
  for (store::Vessel& v : store::VesselsByIDs(ctx, r, scope, vessel_ids)) {
    // The key is copied out first, so it does not depend on a vessel that is being moved from.
    std::string id = v.id;
    vessels.emplace(std::move(id), std::move(v));
  }
  auto details = store::StorageDetailsOf(ctx, r, scope, contract_ids);
  std::map<std::string, std::vector<int64_t>> cells;
  if (!obstacle_ids.empty()) cells = store::AreaCellsOf(ctx, r, scope, area_id, obstacle_ids);
  for (const auto& row : rows) {
    if (!IsObstacleRow(row.allocation)) {
      s.items.push_back(BuildItem(a, vessels, details, row));
      continue;
    }
    if (row.allocation.resource_id != area_id) continue;
    Obstacle o;
    o.id = row.allocation.id;
    // A block without recorded cells remains in the snapshot with an empty list.
    if (auto c = cells.find(o.id); c != cells.end()) o.cells = c->second;
    o.first = row.allocation.first_night;
    o.last = row.allocation.last_night;
    o.kind = row.allocation.kind;
    s.obstacles.push_back(std::move(o));
  }
  // Ordering by allocation id makes the items independent of the order in which the rows were
  // read.
  std::sort(s.items.begin(), s.items.end(), [](const SnapshotItem& x, const SnapshotItem& y) {
    return x.allocation.id < y.allocation.id;
  });
  return s;
}

}  // namespace vorlo::storage
