/*
 * Builds the inputs of the occupancy reports from the stored resources, nights, allocations,
 * closures and releases of a run. Resources() is the root: it fetches the run's shared resource
 * set and sets loaded_, which the other loader methods that need resources dereference after
 * calling it. Input() then combines those resources with night rows and allocations kept in the
 * run's memo under keys made of the period, so several reports share one read. Much of the result
 * is borrowed from the run by pointer or view and must not outlive it.
 */
#include "domain/report/occupancy_input.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "domain/occupancy/engine/solver.h"
#include "domain/occupancy/resources.h"
#include "domain/report/errors.h"
#include "store/berth_groups.h"
#include "store/db/errors.h"
#include "store/occupancy_settings.h"

namespace vorlo::report {
namespace {

// Returns a copy, and an empty list for a resource that belongs to no group, so callers need no
// separate check.
std::vector<std::string> OccGroupsOf(const store::ReportResourceSet& set, const std::string& id) {
  auto it = set.groups.find(id);
  return it == set.groups.end() ? std::vector<std::string>{} : it->second;
}

std::string OccNameOf(const store::ReportResourceSet& set, const std::string& id) {
  auto it = set.names.find(id);
  return it == set.names.end() ? std::string() : it->second;
}

// The names of the resource's map, structure and groups, for the groups a report prints.
void OccNames(const store::ReportResourceSet& set, calc::Resource& r) {
  // The ids must already be set on the resource, as the names are looked up from them;
  // LoadResources therefore calls this last, just before storing the resource.
  r.map_name = OccNameOf(set, r.map_id);
  r.structure_name = OccNameOf(set, r.structure_id);
  r.group_names.clear();
  // Pushes one name for each group id, empty when the name is unknown, so group_names and
  // group_ids keep the same length and order.
  for (const std::string& g : r.group_ids) r.group_names.push_back(OccNameOf(set, g));
}

std::string OccMapKindOf(const store::ReportResourceSet& set, const std::string& map_id) {
  auto it = set.map_kinds.find(map_id);
  return it == set.map_kinds.end() ? std::string() : it->second;
}

bool OccHas(const std::vector<std::string>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

}  // namespace

int64_t UsableCellsOf(const store::DynamicArea& a) {
  // A cell listed twice is blocked once.
  std::set<int64_t> blocked;
  // No stored text means nothing is blocked, which differs from text that does not parse: the
  // latter becomes a discarded value, fails the array test and throws.
  if (!a.blocked_cells.bytes().empty()) {
    nlohmann::json j = nlohmann::json::parse(a.blocked_cells.bytes(), nullptr, false);
    if (!j.is_array()) throw StoredValueError("dynamic_areas", a.id, "blocked_cells");
    for (const nlohmann::json& e : j) {
      // A single entry that is not an integer, such as 2.5 or "3", rejects the whole list, because
      // skipping it would overstate the usable cells.
      if (!e.is_number_integer()) {
        throw StoredValueError("dynamic_areas", a.id, "blocked_cells");
      }
      int64_t c = e.get<int64_t>();
      // Indexes outside the grid are ignored and do not count as errors. With 10 cells and the
      // list [2, 2, 15, -1], only cell 2 is blocked and 9 cells remain.
      if (c >= 0 && c < a.cell_count) blocked.insert(c);
    }
  }
  // The set holds only indexes below the cell count, so it can never outnumber the cells; the
  // floor of 0 takes effect only for a negative stored count.
  return std::max<int64_t>(a.cell_count - static_cast<int64_t>(blocked.size()), 0);
}

calc::Dims CalcDims(const Dims& d) {
  return calc::Dims{d.map_id, d.map_kind, d.structure_id, d.group_id, d.category};
}

// The resource set of a run and what is built from it, shared by every loader of the run: the
// reports of a dashboard each start from the same resources.
struct LoadedResources {
  // Kept whole after the resources are built, because BerthTarget reads its berths and
  // DynamicAreas returns a reference into it.
  store::ReportResourceSet set;
  std::vector<calc::Resource> resources;
  // Holds just the areas whose layout succeeded, so a missing id means there is no geometry and
  // readers must handle that case.
  std::map<std::string, geo::Area, std::less<>> areas;
  std::vector<std::pair<std::string, Error>> faults;  // in the order of set.areas
};

namespace {

// Appends berths, then areas, then land, each in the order of the set. Faulty areas are recorded
// and not thrown, because the result is shared by loaders that tolerate them and loaders that do
// not; Resources() decides for each loader.
LoadedResources LoadResources(Run& run) {
  LoadedResources out;
  out.set = store::ReportResources(run.ctx(), run.tx(), run.access().scope);
  const store::ReportResourceSet& set = out.set;
  for (const store::Berth& b : set.berths) {
    calc::Resource r;
    r.id = b.id;
    r.code = b.code;
    r.type = "berth";
    r.family = "berth";
    r.map_id = b.map_id;
    r.map_kind = OccMapKindOf(set, b.map_id);
    r.structure_id = b.structure_id;
    r.group_ids = OccGroupsOf(set, b.id);
    r.category = b.price_class;
    r.length = b.length_cm;
    r.width = b.width_cm;
    r.max_loa = b.max_loa_cm;
    r.max_beam = b.max_beam_cm;
    r.holds_boat = true;
    OccNames(set, r);
    out.resources.push_back(std::move(r));
  }
  for (const store::DynamicArea& a : set.areas) {
    calc::Resource r;
    r.id = a.id;
    r.code = a.code;
    r.type = "dynamic_area";
    // Whatever kind is not "surface" is counted as linear.
    r.family = a.kind == "surface" ? "surface_area" : "linear_area";
    r.map_id = a.map_id;
    r.map_kind = OccMapKindOf(set, a.map_id);
    r.structure_id = a.structure_id;
    r.group_ids = OccGroupsOf(set, a.id);
    r.category = a.price_class;
    r.holds_boat = true;
    r.cell_cm = a.cell_cm;
    try {
      r.usable_cells = UsableCellsOf(a);
    } catch (const Error& e) {
      // Only an unreadable stored list is set aside as a fault; other errors still end the load.
      // The area itself is still added below, with usable_cells left at its default.
      if (!errors::Is(e, kErrStoredValue)) throw;
      out.faults.emplace_back(a.id, e);
    }
    // Tried separately from the cell count, so an area with a faulty list can still have a layout,
    // and one without a layout can still have usable cells.
    try {
      out.areas.emplace(a.id, occupancy::LayoutArea(a));
    } catch (const Error&) {
      // An area that cannot be laid out has no footprint; its releases count one cell.
    }
    OccNames(set, r);
    out.resources.push_back(std::move(r));
  }
  for (const store::LandResource& l : set.lands) {
    calc::Resource r;
    r.id = l.id;
    r.code = l.code;
    r.type = "land_resource";
    r.family = "land";
    r.map_id = l.map_id;
    r.map_kind = OccMapKindOf(set, l.map_id);
    r.group_ids = OccGroupsOf(set, l.id);
    r.category = l.price_class;
    r.length = l.length_cm;
    r.width = l.width_cm;
    // Land depends on its kind here, unlike berths and areas, which are always marked as holding a
    // boat. Structure and boat limits are not set for land.
    r.holds_boat = geo::fit::HoldsBoat(l.kind);
    OccNames(set, r);
    out.resources.push_back(std::move(r));
  }
  return out;
}

}  // namespace

const std::vector<calc::Resource>& OccupancyLoader::Resources() {
  if (loaded_ != nullptr) return loaded_->resources;
  // The memo belongs to the run, so a second loader gets the same object without another read, and
  // the pointer kept below stays usable as long as the run does.
  const LoadedResources& l = run_.Memo<LoadedResources>("resources", [&] { return LoadResources(run_); });
  // The first area whose stored lists do not read fails a loader that does not keep faults.
  if (!keep_area_faults_ && !l.faults.empty()) throw l.faults.front().second;
  for (const auto& [id, e] : l.faults) area_faults_.emplace(id, e);
  // Set last, so a loader that refuses faults never gets past the throw above: loaded_ stays null
  // and a repeated call throws again instead of returning partial data.
  loaded_ = &l;
  return l.resources;
}

// The first call builds the targets of all berths at once, and later calls are map lookups. The
// result is a copy, so callers may change it freely.
std::optional<geo::fit::Target> OccupancyLoader::BerthTarget(std::string_view berth_id) {
  if (!targets_) {
    // Must come before targets_ is created: it fills loaded_, and if it throws, targets_ stays
    // unset and the next call starts over instead of finding an empty map.
    Resources();
    targets_.emplace();
    for (const store::Berth& b : loaded_->set.berths) {
      geo::fit::Target t;
      t.kind = "berth";
      t.max_loa = b.max_loa_cm;
      t.max_beam = b.max_beam_cm;
      t.length = b.length_cm;
      t.width = b.width_cm;
      t.multihull_ok = OccHas(b.attributes, "multihull_ok");
      t.overhang_allowed = b.overhang_allowed;
      // A depth or air draft of 0 or less is treated as not recorded and left unset, since taking
      // it as a limit of 0 would rule out boats.
      if (b.depth_cm > 0) t.depth = b.depth_cm;
      if (b.max_air_draft_cm > 0) t.max_air_draft = b.max_air_draft_cm;
      targets_->emplace(b.id, std::move(t));
    }
  }
  auto it = targets_->find(berth_id);
  if (it == targets_->end()) return std::nullopt;
  return it->second;
}

const geo::fit::Rules& OccupancyLoader::FitRules() {
  if (rules_) return *rules_;
  const store::MarinaScope& scope = run_.access().scope;
  int64_t clearance = 30, threshold = 6000;
  try {
    // Both values are assigned after the read has succeeded, so the rules use either the stored
    // pair or the default pair, never a mix.
    store::OccupancySettings s = store::GetOccupancySettings(run_.ctx(), run_.tx(), scope);
    clearance = s.safety_clearance_cm;
    threshold = s.waste_threshold_bp;
  } catch (const Error& e) {
    // Only a missing settings row falls back to the defaults; another failure must not pass for a
    // marina that simply has no settings.
    if (!errors::Is(e, store::kErrNotFound)) throw;
  }
  int64_t tolerance = 0;
  try {
    tolerance = store::GetHarborSettings(run_.ctx(), run_.tx(), scope).loa_tolerance_cm;
  } catch (const Error&) {
    // Without harbour settings the tolerance stays 0.
  }
  // The four numbers are matched by position, and swapping two would still compile. Storing them
  // makes later calls return the same rules without reading again.
  rules_ = geo::fit::Rules{tolerance, clearance, 10, threshold};
  return *rules_;
}

geo::fit::Vessel VesselOfRow(const store::ReportAllocationRow& row) {
  geo::fit::Vessel v;
  bool measured = row.dimensions_source == "measured";
  // Each figure falls back on its own. With source "measured", a measured length of 1210, no
  // measured beam, and declared figures of 1200 by 400, the vessel counts as 1210 by 400. With
  // another source, measured figures are ignored even when present.
  v.loa = measured && row.measured_loa_cm ? *row.measured_loa_cm : row.loa_cm;
  v.beam = measured && row.measured_beam_cm ? *row.measured_beam_cm : row.beam_cm;
  v.draft = measured && row.measured_draft_cm ? row.measured_draft_cm : row.draft_cm;
  // Air draft, hull and power are taken directly from the row, with no measured variant
  // considered.
  v.air_draft = row.air_draft_cm;
  v.hull = row.hull_type;
  v.power_required_a = row.power_required_a;
  return v;
}

std::vector<calc::Allocation> OccupancyLoader::Allocations(
    const std::vector<store::ReportAllocationRow>& rows) {
  // Called for its effect: it sets loaded_, which the footprint step below dereferences.
  Resources();
  std::vector<calc::Allocation> out;
  out.reserve(rows.size());
  for (const store::ReportAllocationRow& row : rows) {
    calc::Allocation a;
    a.id = row.id;
    a.kind = row.kind;
    a.resource_id = row.resource_id;
    a.contract_id = row.contract_id;
    a.contract_kind = row.contract_kind;
    a.contract_number = ContractCode(row.contract_kind, row.contract_year, row.contract_number);
    a.vessel_id = row.vessel_id;
    a.vessel_name = row.vessel_name;
    a.hull_type = row.hull_type;
    a.flag = row.flag;
    a.has_vessel = !row.vessel_id.empty();
    // Goes through VesselOfRow so that the length and beam shown and the footprint width come from
    // the same figures.
    geo::fit::Vessel v = VesselOfRow(row);
    a.loa = v.loa;
    a.beam = v.beam;
    a.contract = calc::ContractValue{money::Cents(row.contract_total_cents),
                                     row.contract_starts_on, row.contract_ends_on};
    // An allocation without a contract never qualifies; with one, both the kind and the status of
    // the contract decide.
    a.qualifying =
        !row.contract_id.empty() && calc::Qualifies(row.contract_kind, row.contract_status);
    if (row.resource_type == "dynamic_area") {
      auto area = loaded_->areas.find(row.resource_id);
      // Only linear areas get a footprint width here. Berths, land, surface areas and areas
      // without a layout keep the field's default.
      if (area != loaded_->areas.end() && area->second.kind == "linear") {
        a.footprint = occupancy::engine::FootprintWidth(area->second, v.loa, v.beam);
      }
    }
    out.push_back(std::move(a));
  }
  return out;
}

int64_t OccupancyLoader::FootprintCells(const store::ReportAllocationRow& row) {
  Resources();
  auto area = loaded_->areas.find(row.resource_id);
  // Without a layout or either coordinate there is no position to measure, so the allocation
  // counts as one cell. The same holds for a row whose resource is not a dynamic area, as its id
  // is not in the map.
  if (area == loaded_->areas.end() || !row.x_cm || !row.y_cm) return 1;
  geo::fit::Vessel v = VesselOfRow(row);
  try {
    // A missing rotation is taken as 0, while a missing coordinate has already returned above.
    geo::Footprint f = geo::FootprintOf(geo::Vessel{v.loa, v.beam},
                                        geo::Placement{*row.x_cm, *row.y_cm, static_cast<geo::Angle>(row.rotation_dd.value_or(0))},
                                        area->second);
    // A linear footprint is a range with both ends included, so cells 3 to 7 make 7 - 3 + 1 = 5.
    // On other areas the covered cells are listed and simply counted.
    int64_t n = area->second.kind == "linear" ? f.last - f.first + 1
                                              : static_cast<int64_t>(f.cells.size());
    return n >= 1 ? n : 1;
  } catch (const Error&) {
    return 1;
  }
}

const std::vector<store::DynamicArea>& OccupancyLoader::DynamicAreas() {
  Resources();
  return loaded_->set.areas;
}

// The pointer leads into the run's shared layouts: callers must not delete it or keep it beyond
// the run. An unknown id gives null as well.
const geo::Area* OccupancyLoader::Layout(std::string_view area_id) {
  Resources();
  auto it = loaded_->areas.find(area_id);
  return it == loaded_->areas.end() ? nullptr : &it->second;
}

std::pair<calc::OccupancyInput, AllocationRows> OccupancyLoader::Input(
    calendar::Date from, calendar::Date to, bool contractual, int64_t margin,
    const std::vector<std::string>& families) {
  const Context& ctx = run_.ctx();
  store::Runner& tx = run_.tx();
  const store::MarinaScope& scope = run_.access().scope;
  calc::OccupancyInput in;
  in.from = from;
  in.to = to;
  in.shared_resources = &Resources();  // the run's, not copied for each input
  // The margin widens the closures alone; nights, allocations and releases keep to the bare
  // period. With a margin of 7, a period of 10 to 20 June reads closures from 3 to 27 June.
  for (const store::Closure& c :
       store::ReportClosures(ctx, tx, scope, from.AddDays(-margin), to.AddDays(margin))) {
    in.closures.push_back(calc::Closure{c.scope_type, c.scope_id, c.from_date, c.to_date});
  }
  std::vector<const char*> kinds;
  for (const char* kind : {"berth", "land", "cell"}) {
    // Linear and surface areas share the one "cell" dataset, so asking for both families reads it
    // once, and asking for one still brings the rows of the other.
    bool wanted = std::string_view(kind) == "cell"
                      ? OccHas(families, "linear_area") || OccHas(families, "surface_area")
                      : OccHas(families, kind);
    if (wanted) {
      // Pushed together with its kind, so shared_nights[k] and kinds[k] describe the same dataset;
      // the loop over k below depends on that.
      in.shared_nights.push_back(SharedNights(run_, kind, from, to));
      kinds.push_back(kind);
    }
  }
  // The run's rows are read in place, not copied for each input.
  const std::vector<store::ReportAllocationRow>& rows = SharedAllocations(run_, from, to);
  // Built once per period and run, for every input of the period.
  const std::string period = from.String() + "|" + to.String();
  using SharedAllocs = std::shared_ptr<const std::vector<calc::Allocation>>;
  // What the memo keeps is a shared pointer, so each input of the period holds the same vector,
  // whose order the positions below refer to.
  in.shared_allocations = run_.Memo<SharedAllocs>("occupancy-allocations|" + period, [&] {
    return std::make_shared<const std::vector<calc::Allocation>>(Allocations(rows));
  });
  // Where each night row's allocation is among them, once per kind of rows, period and run.
  using Positions = std::shared_ptr<const std::vector<int32_t>>;
  for (size_t k = 0; k < kinds.size(); ++k) {
    // The positions are valid only for one pair of night rows and allocation list, hence the kind
    // and the period in the key. They need shared_allocations to be filled first.
    in.shared_night_allocations.push_back(run_.Memo<Positions>(
        std::string(kinds[k]) + "-night-allocations|" + period, [&] {
          return std::make_shared<const std::vector<int32_t>>(
              calc::AllocationPositions(*in.shared_nights[k], *in.shared_allocations));
        }));
  }
  AllocationRows by_id;
  // Keys and values both point into the rows kept by the run, so no row text is copied. If an id
  // came twice, the first row would stay.
  for (const store::ReportAllocationRow& r : rows) by_id.emplace(r.id, &r);
  if (contractual) {
    for (const store::ReportReleaseRow& r : store::ReportReleases(ctx, tx, scope, from, to)) {
      calc::Release rel;
      rel.id = r.id;
      rel.allocation_id = r.allocation_id;
      rel.resource_id = r.resource_id;
      rel.resold_allocation_id = r.resold_allocation_id;
      rel.contract_id = r.contract_id;
      rel.contract_number = ContractCode(r.contract_kind, r.contract_year, r.contract_number);
      rel.from = r.from_night;
      rel.to = r.to_night;
      // One cell is the default, also for a dynamic area whose allocation is not among the
      // period's rows. Otherwise the released cells are those the vessel covers: a boat on cells 3
      // to 7 releases 5.
      rel.cells = 1;
      if (r.resource_type == "dynamic_area") {
        auto a = by_id.find(r.allocation_id);
        if (a != by_id.end()) rel.cells = FootprintCells(*a->second);
      }
      in.releases.push_back(std::move(rel));
    }
  }
  // Moving the map leaves its pointers valid, because they refer to rows owned by the run and not
  // to anything local.
  return {std::move(in), std::move(by_id)};
}

const std::shared_ptr<const calc::SharedNightRows>& SharedNights(Run& run, std::string_view kind,
                                                                 calendar::Date from,
                                                                 calendar::Date to) {
  using Shared = std::shared_ptr<const calc::SharedNightRows>;
  // Kind and both dates form the key, so the three datasets of one period never stand in for each
  // other.
  const std::string key = std::string(kind) + "-nights|" + from.String() + "|" + to.String();
  return run.Memo<Shared>(key, [&] {
    const Context& ctx = run.ctx();
    const store::MarinaScope& scope = run.access().scope;
    // Each row goes straight from the statement into the compact rows: no text of its own.
    calc::NightRowsBuilder rows;
    auto add = [&rows](const store::ReportNightView& v) {
      // The kind text is turned into its value while the row is at hand, so the compact rows need
      // not keep it.
      rows.Add(v.resource_id, v.night, v.allocation_id, calc::NightKindOf(v.kind), v.cells);
    };
    if (kind == "berth") {
      store::ScanBerthNights(ctx, run.tx(), scope, from, to, add);
    } else if (kind == "land") {
      store::ScanLandNights(ctx, run.tx(), scope, from, to, add);
    } else if (kind == "cell") {
      store::ScanCellNights(ctx, run.tx(), scope, from, to, add);
    } else {
      throw Panic("report: no night rows of kind " + std::string(kind));
    }
    // Grouping by resource comes after the scan, when the rows are complete.
    return rows.ByResource();
  });
}

const std::vector<store::ReportAllocationRow>& SharedAllocations(Run& run, calendar::Date from,
                                                                calendar::Date to) {
  // The exact dates form the key: a month is read on its own even when the year containing it has
  // already been loaded.
  return run.Memo<std::vector<store::ReportAllocationRow>>(
      "allocations|" + from.String() + "|" + to.String(), [&] {
        return store::ReportAllocations(run.ctx(), run.tx(), run.access().scope, from, to);
      });
}

std::string QuotedContractType(std::string_view kind, std::string_view term) {
  // These kinds are quoted under their own name whatever the term, so storage with an annual term
  // still gives "storage".
  if (kind == "storage" || kind == "transit" || kind == "charter") return std::string(kind);
  if (kind == "mooring" || kind == "contract") {
    if (term == "annual" || term == "monthly" || term == "seasonal") return std::string(term);
    // A mooring or contract with another term, or none, is quoted as a transit stay: "mooring"
    // with "annual" gives "annual", but with "weekly" it gives "transit".
    return "transit";
  }
  return {};
}

}  // namespace vorlo::report
