// Compaction proposals for a linear area: only vessels that span the whole range may move;
// blocks and shorter stays are obstacles at their cells.
#include <algorithm>

#include "domain/auth/errors.h"
#include "domain/occupancy/errors.h"
#include "domain/occupancy/service.h"
#include "store/occupancy_reads.h"
#include "store/vessels.h"

namespace vorlo::occupancy {

// Writes nothing. The result carries the proposed positions, the length they would free, and the
// allocation versions they were computed from.
Compaction Service::ProposeCompaction(const Context& ctx, const auth::Principal& p,
                                      std::string_view marina_id, std::string_view area_id,
                                      calendar::Date first, calendar::Date last) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kOccupancyMove);
  if (last < first) throw auth::MakeValidationError("to", "before_from");
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::DynamicArea d = store::DynamicAreaByID(c, tx, scope, area_id);
    geo::Area area;
    try {
      area = LayoutArea(d);
    } catch (const Error&) {
      throw MakePlacementError("placement_not_allowed");
    }
    // Compaction shifts vessels along one axis, so other kinds of area are refused.
    if (area.kind != "linear") throw MakePlacementError("placement_not_allowed");
    store::AllocationFilter f;
    f.resource_type = "dynamic_area";
    f.resource_ids = std::vector<std::string>{d.id};
    f.status = "active";
    f.from = first;
    f.to = last;
    std::vector<store::Allocation> allocs = store::ListAllocations(c, tx, scope, f);
    std::vector<std::string> vessel_ids;
    for (const store::Allocation& a : allocs) {
      if (!a.vessel_id.empty()) vessel_ids.push_back(a.vessel_id);
    }
    std::sort(vessel_ids.begin(), vessel_ids.end());
    // unique drops only adjacent repeats, so the sort has to come first.
    vessel_ids.erase(std::unique(vessel_ids.begin(), vessel_ids.end()), vessel_ids.end());
    std::map<std::string, geo::Vessel> vessels;
    for (const store::Vessel& v : store::VesselsByIDs(c, tx, scope, vessel_ids)) {
      vessels[v.id] = VesselOf(v, std::nullopt).layout;
    }
    Compaction out;
    std::vector<engine::Placed> placed;
    for (const store::Allocation& a : allocs) {
      // An allocation without a stored position cannot be placed on the line and is left out.
      if (!a.x_cm) continue;
      // Starts out as fixed; only the vessel branch can make it movable.
      engine::Placed pl{a.id, 0, 0, a.first_night, a.last_night, true};
      if (auto v = vessels.find(a.vessel_id); v != vessels.end()) {
        pl.x = *a.x_cm;
        // The length taken along the area is loa when alongside and beam otherwise, plus the
        // margin. A beam of 400 with a margin of 50 takes 450.
        pl.width = area.margin + (area.mode == "alongside" ? v->second.loa : v->second.beam);
        // For a range of 10 to 20, a stay of 12 to 20 is fixed, while one of 8 to 25 may move.
        pl.fixed = a.first_night > first || a.last_night < last;
        out.base.push_back({a.id, a.version});
      } else {
        std::vector<int64_t> cells;
        try {
          cells = CellsOf(c, tx, scope, a);
        } catch (const Error&) {
          continue;
        }
        if (cells.empty()) continue;
        auto [lo, hi] = std::minmax_element(cells.begin(), cells.end());
        // An obstacle spans from its lowest to its highest cell, gaps included. Cells 4 to 6 of
        // size 50 give x 200 and width 150.
        pl.x = *lo * area.cell;
        pl.width = (*hi - *lo + 1) * area.cell;
      }
      placed.push_back(std::move(pl));
    }
    out.placements = engine::Compact(placed, 0, area);
    // Measures the free length behind the furthest occupied end, using the proposed x where there
    // is one and the current x otherwise. Gaps between vessels do not count.
    auto free_after = [&](const std::vector<engine::Proposal>& moves) {
      geo::Cm end = 0;
      for (const engine::Placed& pl : placed) {
        geo::Cm x = pl.x;
        for (const engine::Proposal& m : moves) {
          if (m.allocation_id == pl.allocation_id) x = m.x;
        }
        end = std::max(end, x + pl.width);
      }
      // The added margin can push an end past the area, so the result is held at zero.
      return std::max<geo::Cm>(0, area.length - end);
    };
    // With a length of 1000, moving the furthest end from 900 to 700 raises the free length from
    // 100 to 300 and so frees 200.
    out.freed_cm = std::max<int64_t>(0, free_after(out.placements) - free_after({}));
    return out;
  });
}

}  // namespace vorlo::occupancy
