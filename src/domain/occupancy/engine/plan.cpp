/*
 * Expands an allocation into its occupancy rows by crossing the covered cells with the nights that
 * are not released.
 */
#include "domain/occupancy/engine/plan.h"

namespace vorlo::occupancy::engine {

std::vector<int64_t> CellsOf(const geo::Area& area, geo::Cm loa, geo::Cm beam,
                             const geo::Placement& at) {
  geo::Footprint fp = geo::FootprintOf(geo::Vessel{loa, beam}, at, area);
  if (area.kind == "surface") return fp.cells;
  std::vector<int64_t> cells;
  for (int64_t c = fp.first; c <= fp.last; ++c) cells.push_back(c);
  return cells;
}

std::vector<store::OccRow> Plan(const geo::Area* area, geo::Cm loa, geo::Cm beam,
                                const AllocSpec& spec) {
  // Berths and land keep this single cell 0; a dynamic area replaces it with its footprint.
  std::vector<int64_t> cells{0};
  if (spec.resource_type == "dynamic_area") {
    if (!spec.placement) throw Error(kErrPlacementRequired);
    if (area == nullptr) throw Error(kErrAreaRequired);
    cells = CellsOf(*area, loa, beam, *spec.placement);
  } else if (spec.placement) {
    throw Error(kErrPlacementNotAllowed);
  }
  std::vector<store::OccRow> rows;
  // Both ends are included, so `last` is the final night slept, not the departure day. A `last`
  // before `first` gives no rows.
  for (calendar::Date n = spec.first; n <= spec.last; n = n.AddDays(1)) {
    bool released = false;
    for (const NightRange& r : spec.released) {
      if (n >= r.from && n <= r.to) released = true;
    }
    if (released) continue;
    for (int64_t c : cells) rows.push_back({spec.resource_id, c, n});
  }
  return rows;
}

}  // namespace vorlo::occupancy::engine
