// Night plans: the rows (resource, cell, night) an allocation holds. A berth or land resource
// holds one row per night with cell 0; a dynamic area one row per covered cell and night, the
// cells being the footprint of the vessel (or block size) at the placement. Nights inside a
// released range are left out. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "calendar/date.h"
#include "geo/area.h"
#include "store/occupancy_rows.h"

namespace vorlo::occupancy::engine {

inline constexpr Sentinel kErrPlacementRequired{"engine: placement required for a dynamic area"};
inline constexpr Sentinel kErrAreaRequired{"engine: area required"};
inline constexpr Sentinel kErrPlacementNotAllowed{
    "engine: placement not allowed on a berth or land resource"};

// An inclusive range of nights.
struct NightRange {
  calendar::Date from;
  calendar::Date to;
  bool operator==(const NightRange&) const = default;
};

// What an allocation asks for: the resource, the placement (dynamic areas only), the nights,
// and the released ranges its plan leaves out.
struct AllocSpec {
  std::string resource_type;
  std::string resource_id;
  std::optional<geo::Placement> placement;
  calendar::Date first;
  calendar::Date last;
  std::vector<NightRange> released;
};

// The cells a footprint of `loa` × `beam` covers at the placement of the area. Throws the
// layout errors of geo::FootprintOf.
std::vector<int64_t> CellsOf(const geo::Area& area, geo::Cm loa, geo::Cm beam,
                             const geo::Placement& at);

// The plan of `spec`, ordered by night then cell. `area` is required for a dynamic area
// (kErrAreaRequired), which also needs a placement (kErrPlacementRequired); a placement on a
// berth or land resource throws kErrPlacementNotAllowed.
std::vector<store::OccRow> Plan(const geo::Area* area, geo::Cm loa, geo::Cm beam,
                                const AllocSpec& spec);

}  // namespace vorlo::occupancy::engine
