// The planner's timeline of a map and the detail of one allocation. Both read in one read
// transaction and write nothing.
#include <algorithm>
#include <map>

#include "clock/clock.h"
#include "domain/auth/errors.h"
#include "domain/occupancy/allocation_views.h"
#include "domain/occupancy/service.h"
#include "store/occupancy_reads.h"
#include "store/occupancy_search.h"

namespace vorlo::occupancy {
namespace {

using calendar::Date;

// The limit is inclusive: a window for which engine::Nights gives 400 is served, while 401 is
// refused as too_long.
constexpr int64_t kMaxMapNights = 400;
// Counted from the start of the window, not from today. A request that gives only a from of 1 June
// ends on 1 July.
constexpr int64_t kDefaultMapDays = 30;
// Bounds the reads GetAllocation makes while it follows moved_from_id, and so also ends the walk
// if the links should ever form a circle.
constexpr size_t kMaxMovedFromChain = 50;

ContractBrief BriefOfLine(const store::ContractOfLine& c) {
  return ContractBrief{c.contract_id, ContractCode(c.kind, c.year, c.number), c.kind, c.status,
                       c.term};
}

// The cells of a dynamic-area allocation: the vessel's footprint at its placement, or without
// a vessel the stored rows' cells; empty when neither can be had.
std::vector<int64_t> MapCellsOf(const Context& ctx, store::Runner& tx,
                                const store::MarinaScope& scope, const store::Allocation& a,
                                const geo::Area& area, const store::Vessel* v) {
  // Both ways of finding cells sit inside the try, so an Error from the geometry or from reading
  // the rows costs this one allocation its cells and not the whole map.
  try {
    if (v != nullptr) {
      VesselInfo info = VesselOf(*v, std::nullopt);
      geo::Placement at{a.x_cm.value_or(0), a.y_cm.value_or(0),
                        static_cast<geo::Angle>(a.rotation_dd.value_or(0))};
      // The footprint is computed from the vessel record as it reads now, not from the stored
      // rows, and missing coordinates count as 0.
      return engine::CellsOf(area, info.layout.loa, info.layout.beam, at);
    }
    std::vector<int64_t> cells;
    for (const store::OccRow& row : store::RowsOfAllocation(ctx, tx, scope, a)) {
      cells.push_back(row.cell);
    }
    std::sort(cells.begin(), cells.end());
    // The same cell can come back in several rows, and unique only drops neighbours that are
    // equal, hence the sort before it. Cells 7, 8, 7, 8 become 7, 8.
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    return cells;
  } catch (const Error&) {
    return {};
  }
}

}  // namespace

// Settles the window first, then loads allocations, resources, releases and vessels in bulk and
// joins them in memory by id. Only a dynamic-area allocation without a vessel record causes a
// further read inside the last loop.
MapOccupancy Service::GetMapOccupancy(
    const Context& ctx, const auth::Principal& p, std::string_view marina_id,
    std::string_view map_id, std::optional<calendar::Date> from,
    std::optional<calendar::Date> to,
    const std::optional<std::vector<std::string>>& resource_ids) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kMapView);
  MapOccupancy out;
  d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::Map map = store::GetMap(c, tx, scope, map_id);
    Date today = MarinaToday(c, tx, scope, NowUTC());
    out.from = from.value_or(today);
    out.to = to.value_or(out.from.AddDays(kDefaultMapDays));
    // The defaults are filled in before this check, so a past to without a from is refused: from
    // becomes today and to lies before it. Equal dates pass.
    if (out.to < out.from) throw auth::MakeValidationError("to", "before_from");
    if (engine::Nights(out.from, out.to) > kMaxMapNights) {
      throw auth::MakeValidationError("to", "too_long");
    }
    std::vector<store::DayAllocation> allocs =
        store::DayAllocations(c, tx, scope, map.id, out.from, out.to, resource_ids);
    store::MapResources res = store::LoadMapResources(c, tx, scope, map.id, false);
    // One id-to-code table serves berths, land resources and areas alike, so their ids must not
    // collide. The areas table holds just the areas that could be laid out, and being found in it
    // is what makes an allocation get cells below.
    std::map<std::string, std::string> codes;
    std::map<std::string, geo::Area> areas;
    for (const store::Berth& x : res.berths) codes[x.id] = x.code;
    for (const store::LandResource& x : res.lands) codes[x.id] = x.code;
    for (const store::DynamicArea& x : res.areas) {
      codes[x.id] = x.code;
      try {
        areas.emplace(x.id, LayoutArea(x));
      } catch (const Error&) {
        // an area that cannot be laid out shows its allocations without cells
      }
    }
    std::vector<std::string> ids, vessel_ids;
    for (const store::DayAllocation& da : allocs) {
      ids.push_back(da.allocation.id);
      vessel_ids.push_back(da.allocation.vessel_id);
    }
    std::vector<store::Release> releases;
    std::map<std::string, store::Vessel> vessels;
    if (!allocs.empty()) {
      releases = store::ActiveReleasesOf(c, tx, scope, ids);
      // Uniq drops the empty ids of allocations without a vessel and asks for a shared vessel
      // once.
      for (store::Vessel& v : store::VesselsByIDs(c, tx, scope, Uniq(vessel_ids))) {
        // The id is copied out first because the vessel itself is moved into the map by the next
        // call.
        std::string id = v.id;
        vessels.emplace(std::move(id), std::move(v));
      }
    }
    for (const store::DayAllocation& da : allocs) {
      const store::Allocation& a = da.allocation;
      MapAllocation m;
      auto code = codes.find(a.resource_id);
      // A resource that is not among the loaded ones leaves the code empty; the allocation is
      // still listed.
      m.allocation = AllocationOf(a, code == codes.end() ? "" : code->second, da.contract_id,
                                  releases);
      m.contract = ContractBriefOf(da);
      auto v = vessels.find(a.vessel_id);
      if (v != vessels.end()) {
        m.vessel = VesselBriefOf(v->second);
      }
      // Allocations on berths, on land or on an area without a layout skip this block and keep the
      // default linear flag and an empty cell list.
      if (auto area = areas.find(a.resource_id); area != areas.end()) {
        m.linear = area->second.kind == "linear";
        m.cells = MapCellsOf(c, tx, scope, a, area->second,
                             v == vessels.end() ? nullptr : &v->second);
      }
      out.allocations.push_back(std::move(m));
    }
  });
  return out;
}

// Map access is enough for the detail itself. The permission to read customers is looked up once,
// before the transaction, and decides what ReleaseOf is told about showing notes.
AllocationDetail Service::GetAllocation(const Context& ctx, const auth::Principal& p,
                                        std::string_view marina_id,
                                        std::string_view allocation_id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kMapView);
  bool show_notes = p.Can(scope.OrgID(), scope.ID(), auth::Permission::kCustomersRead);
  AllocationDetail out;
  d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::Allocation a = store::GetAllocation(c, tx, scope, allocation_id);
    // front() relies on AllocationsOf giving back an entry for the one allocation passed in.
    out.allocation = AllocationsOf(c, tx, scope, {a}).front();
    if (!a.contract_line_id.empty()) {
      auto lines = store::ContractsOfLines(c, tx, scope, {a.contract_line_id});
      // The line may be missing from the result or come back with no contract id; in both cases
      // the contract stays unset instead of failing the request.
      if (auto it = lines.find(a.contract_line_id);
          it != lines.end() && !it->second.contract_id.empty()) {
        out.contract = BriefOfLine(it->second);
      }
    }
    for (const store::Release& r : store::ReleasesOfAllocations(c, tx, scope, {a.id})) {
      out.releases.push_back(ReleaseOf(r, out.allocation.resource_code, show_notes));
    }
    // Collects ids from the nearest predecessor backwards. If C was moved from B and B from A, the
    // detail of C lists B, then A.
    std::string next = a.moved_from_id;
    while (!next.empty() && out.moved_from_ids.size() < kMaxMovedFromChain) {
      store::Allocation prev;
      try {
        prev = store::GetAllocation(c, tx, scope, next);
      } catch (const Error&) {
        break;  // a predecessor that cannot be read ends the chain
      }
      out.moved_from_ids.push_back(prev.id);
      next = prev.moved_from_id;
    }
  });
  return out;
}

}  // namespace vorlo::occupancy
