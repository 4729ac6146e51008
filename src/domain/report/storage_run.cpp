/*
 * RunStorage builds the storage report's input from the run's allocation rows and lets
 * calc::BuildStorage turn it into the outcome. It first picks the surface areas the filters allow,
 * then makes one allocation for each stored boat on them, and gathers boats with a position into
 * timelines by area. StorageExits plays those timelines against the cells other allocations block
 * and marks the allocations whose boat cannot get out on its exit day. A fault in one area becomes
 * a note on the envelope, so the remaining areas are still reported.
 */
#include "domain/report/storage_run.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "domain/report/calc/calc.h"
#include "domain/report/calc/demand.h"
#include "domain/report/errors.h"
#include "domain/report/occupancy_input.h"
#include "store/report_occupancy.h"
#include "store/report_storage.h"

namespace vorlo::report {
namespace {

// The map kinds whose surface areas store boats.
bool StoresBoats(std::string_view map_kind) { return map_kind == "yard" || map_kind == "shed"; }

// Allocations of other kinds are not counted as boats by this report and are skipped when its rows
// are built.
bool StoredKind(std::string_view kind) {
  return kind == "contract" || kind == "transit" || kind == "owner";
}

// Both ends belong to the period, so a boat leaving on p.to still gets its exit checked.
bool InPeriod(calendar::Date d, const Params& p) { return !d.Before(p.from) && !d.After(p.to); }

// The exit cells of an area, ascending and each once; none when nothing is stored. A list that
// does not read fails naming the area: an area read as exitless would count every boat blocked.
std::vector<int64_t> ExitCellsOf(const store::DynamicArea& a) {
  std::vector<int64_t> out;
  if (a.exits.bytes().empty()) return out;
  // Parsing with exceptions off yields a discarded value for bad text. That is not an array, so
  // the next line turns it into the same error as a wrong type.
  nlohmann::json j = nlohmann::json::parse(a.exits.bytes(), nullptr, false);
  if (!j.is_array()) throw StoredValueError("dynamic_areas", a.id, "exits");
  for (const nlohmann::json& e : j) {
    // One bad element rejects the whole list: [3, 1.5] fails and does not become [3].
    if (!e.is_number_integer()) throw StoredValueError("dynamic_areas", a.id, "exits");
    out.push_back(e.get<int64_t>());
  }
  // `unique` removes only neighbouring duplicates, so the sort must come first: [7, 3, 7] becomes
  // [3, 7].
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<optimizer::Access> BuiltInExitAccess(const std::vector<int64_t>& exits,
                                                 const std::vector<optimizer::Obstacle>& obstacles,
                                                 const std::vector<optimizer::TimelineItem>& items,
                                                 const StorageAreaContext& area) {
  optimizer::Grid grid = optimizer::NewGrid(exits, *area.area);
  return optimizer::AccessibilityTimeline(obstacles, items, grid, area.from, area.to);
}

}  // namespace

const ExitAccessFn ExitAccess = BuiltInExitAccess;

calc::Note AreaFailed(const store::DynamicArea& a, const Error& e) {
  return calc::Note{.code = "area_failed",
                    .count = 1,
                    .ref = calc::Ref{"dynamic_area", a.id, a.code},
                    .message = e.message()};
}

// Sets exit_blocked in `allocations` and changes nothing else there, so the allocations must be
// complete before the call. With `faults` null the first failing area throws; otherwise its error
// is added as a note and the loop goes on.
void StorageExits(Run& run, const std::map<std::string, const store::DynamicArea*>& areas,
                  const std::map<std::string, std::vector<optimizer::TimelineItem>>& items,
                  const std::map<std::string, const geo::Area*>& layouts,
                  std::map<std::string, calc::StorageAllocation>& allocations, const Params& p,
                  std::vector<calc::Note>* faults) {
  if (items.empty()) return;
  std::vector<std::string> ids;  // ascending: the keys of a map
  ids.reserve(items.size());
  for (const auto& [id, list] : items) ids.push_back(id);
  std::map<std::string, std::vector<optimizer::Obstacle>> obstacles;
  for (store::ReportCellObstacleRow& r :
       store::ReportCellObstacles(run.ctx(), run.tx(), run.access().scope, ids, p.from, p.to)) {
    std::vector<optimizer::Obstacle>& list = obstacles[r.area_id];
    // A row carries one cell, and rows are joined only with the last obstacle of their area. Cells
    // 10 and 11 of one allocation over the same days become one obstacle with two cells; a change
    // of days starts a new obstacle even for the same allocation.
    if (!list.empty() && list.back().id == r.allocation_id && list.back().first == r.first &&
        list.back().last == r.last) {
      list.back().cells.push_back(r.cell);
      continue;
    }
    list.push_back(optimizer::Obstacle{std::move(r.allocation_id), {r.cell}, r.first, r.last});
  }
  static const std::vector<optimizer::Obstacle> kNone;
  for (const std::string& id : ids) {
    auto layout = layouts.find(id);
    auto area = areas.find(id);
    // An area without a layout has no grid to test, so its allocations keep the flag they came
    // with.
    if (layout == layouts.end() || layout->second == nullptr || area == areas.end()) continue;
    auto obs = obstacles.find(id);
    std::vector<optimizer::Access> access;
    // The exit list is read inside the try as well, so an unreadable one is handled as a fault of
    // its area.
    try {
      access =
          ExitAccess(ExitCellsOf(*area->second), obs == obstacles.end() ? kNone : obs->second,
                     items.at(id), StorageAreaContext{layout->second, p.from, p.to});
    } catch (const Error& e) {
      // One area's fault leaves the others' exits checked; the area is named with its error.
      if (faults == nullptr) throw;
      faults->push_back(AreaFailed(*area->second, e));
      continue;
    }
    for (const optimizer::Access& a : access) {
      if (a.event != "exit" || a.accessible) continue;
      auto alloc = allocations.find(a.id);
      // The timeline is matched on the day as well as the id, so only a blocked exit on the
      // allocation's own exit day counts.
      if (alloc != allocations.end() && alloc->second.exit_on == a.on) {
        alloc->second.exit_blocked = true;
      }
    }
  }
}

calc::StorageOutcome RunStorage(Run& run, const Params& p) {
  OccupancyLoader loader(run, true);
  std::vector<calc::Note> faults;
  // Moves the notes out of `faults`, so it may run only once, as the last step of whichever return
  // is taken.
  auto finish = [&faults](calc::StorageOutcome out) {
    for (calc::Note& n : faults) out.result.envelope.notes.push_back(std::move(n));
    return out;
  };
  const store::MarinaScope& scope = run.access().scope;
  calc::StorageReportInput in;
  in.from = p.from;
  in.to = p.to;
  in.group_by = p.group_by;
  in.exits_blocked_only = p.exits_blocked_only;
  in.full = run.access().full;

  std::map<std::string, std::string> map_kinds;  // of the dynamic areas, from the resource set
  for (const calc::Resource& r : loader.Resources()) {
    if (r.type == "dynamic_area") map_kinds.emplace(r.id, r.map_kind);
  }
  std::map<std::string, const store::DynamicArea*> selected;
  for (const store::DynamicArea& a : loader.DynamicAreas()) {
    // An area missing from the resource set gets an empty map kind here and is dropped by the next
    // check.
    const std::string& map_kind = map_kinds[a.id];
    if (a.kind != "surface" || !StoresBoats(map_kind)) continue;
    if (!p.dims.map_id.empty() && a.map_id != p.dims.map_id) continue;
    if (!p.dims.map_kind.empty() && map_kind != p.dims.map_kind) continue;
    if (!p.area_id.empty() && a.id != p.area_id) continue;
    // Faults are looked up after the filters, so a broken area the caller did not ask for adds no
    // note.
    if (auto fault = loader.AreaFaults().find(a.id); fault != loader.AreaFaults().end()) {
      faults.push_back(AreaFailed(a, fault->second));
      continue;
    }
    in.areas.push_back(
        calc::StorageArea{a.id, a.code, a.map_id, map_kind, a.cell_cm, UsableCellsOf(a)});
    // Only a pointer is kept, so the loader's areas have to stay in place until StorageExits has
    // finished.
    selected.emplace(a.id, &a);
  }
  if (selected.empty()) return finish(calc::BuildStorage(in));

  // The same rows as the occupancy-side reports of the run read for the period.
  in.shared_nights = SharedNights(run, "cell", p.from, p.to);
  const std::vector<store::ReportAllocationRow>& rows = SharedAllocations(run, p.from, p.to);

  auto on_selected = [&](const store::ReportAllocationRow& r) {
    return r.resource_type == "dynamic_area" && selected.count(r.resource_id) > 0;
  };
  std::vector<std::string> storage_contracts;
  for (const store::ReportAllocationRow& r : rows) {
    if (r.contract_kind == "storage" && !r.contract_id.empty() && on_selected(r)) {
      storage_contracts.push_back(r.contract_id);
    }
  }
  std::sort(storage_contracts.begin(), storage_contracts.end());
  storage_contracts.erase(std::unique(storage_contracts.begin(), storage_contracts.end()),
                          storage_contracts.end());
  std::map<std::string, store::ReportStorageExitRow> exits;
  for (store::ReportStorageExitRow& e :
       store::ReportStorageExits(run.ctx(), run.tx(), scope, storage_contracts)) {
    // The key is copied out first because the row that holds it is moved in the same call.
    std::string id = e.contract_id;
    exits.emplace_hint(exits.end(), std::move(id), std::move(e));  // the rows come by contract
  }

  std::set<std::string> credited;
  std::map<std::string, std::vector<optimizer::TimelineItem>> items;
  std::set<std::string> leaving;  // areas with a placed boat exiting in the period
  for (const store::ReportAllocationRow& r : rows) {
    if (!on_selected(r) || !StoredKind(r.kind)) continue;
    geo::fit::Vessel v = VesselOfRow(r);
    // The last night is still spent in place, so a boat whose last night is 14 June leaves on 15
    // June.
    calendar::Date exit_on = r.last_night.AddDays(1);
    calendar::Date arrival_on = r.first_night;
    auto details = exits.find(r.contract_id);
    if (details != exits.end() && r.contract_kind == "storage") {
      const store::ReportStorageExitRow& d = details->second;
      // For a storage contract the launch day replaces that default, and without one the
      // contract's end day does.
      exit_on = d.launch_on.IsZero() ? r.contract_ends_on : d.launch_on;
      // The haul-out moves the arrival only when it falls inside the stay. For nights 1 to 10
      // June, a haul-out on 3 June makes the arrival 3 June, while one on 11 June leaves it at 1
      // June.
      if (!d.haul_out_on.IsZero() && d.haul_out_on.After(r.first_night) &&
          !d.haul_out_on.After(r.last_night)) {
        arrival_on = d.haul_out_on;
      }
    }
    calc::StorageAllocation a;
    a.id = r.id;
    a.area_id = r.resource_id;
    a.kind = r.kind;
    a.contract_id = r.contract_id;
    a.contract_code = ContractCode(r.contract_kind, r.contract_year, r.contract_number);
    a.contract_kind = r.contract_kind;
    a.vessel_id = r.vessel_id;
    a.loa = v.loa;
    a.beam = v.beam;
    a.exit_on = exit_on;
    // A contract's production for the period goes to its first qualifying allocation.
    if (in.full && !r.contract_id.empty() && calc::Qualifies(r.contract_kind, r.contract_status) &&
        credited.insert(r.contract_id).second) {
      // Because the insert into `credited` is the last condition, a contract is marked only when
      // it is really credited. Its later allocations keep no production, so the contract is not
      // counted twice.
      a.production = calc::OptCents::Of(
          calc::Competence(money::Cents(r.contract_total_cents), r.contract_starts_on,
                           r.contract_ends_on, p.from, p.to));
    }
    in.allocations.emplace_hint(in.allocations.end(), r.id, std::move(a));  // the rows come by id
    // A boat without a position still counts as an allocation, but it cannot take part in the exit
    // check.
    if (r.x_cm && r.y_cm) {
      optimizer::TimelineItem t;
      t.id = r.id;
      t.loa = v.loa;
      t.beam = v.beam;
      t.at = geo::Placement{*r.x_cm, *r.y_cm,
                            static_cast<geo::Angle>(r.rotation_dd.value_or(0))};
      t.first = r.first_night;
      t.last = r.last_night;
      t.exit_on = exit_on;
      t.arrival_on = arrival_on;
      items[r.resource_id].push_back(std::move(t));
      if (InPeriod(exit_on, p)) leaving.insert(r.resource_id);
    }
  }
  // Areas where no placed boat leaves in the period need no check. A kept area keeps all its
  // boats, including those that stay, since they may be what stands in the way.
  for (auto it = items.begin(); it != items.end();) {
    it = leaving.count(it->first) > 0 ? std::next(it) : items.erase(it);
  }
  std::map<std::string, const geo::Area*> layouts;
  for (const auto& [id, list] : items) layouts.emplace(id, loader.Layout(id));
  // This has to come before BuildStorage, which takes the allocations with their blocked flags and
  // is given the exits_blocked_only choice.
  StorageExits(run, selected, items, layouts, in.allocations, p, &faults);
  return finish(calc::BuildStorage(in));
}

}  // namespace vorlo::report
