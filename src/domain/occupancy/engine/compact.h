// Packing a linear area: its movable vessels slide towards the start of the line in their
// order, so the free length at the end grows. Pure.
#pragma once

#include <string>
#include <vector>

#include "calendar/date.h"
#include "geo/area.h"

namespace vorlo::occupancy::engine {

// One allocation laid on the line.
struct Placed {
  std::string allocation_id;
  geo::Cm x = 0;
  geo::Cm width = 0;  // the length of line it takes from x on
  calendar::Date first;
  calendar::Date last;
  bool fixed = false;
};

// A new position for an allocation.
struct Proposal {
  std::string allocation_id;
  geo::Cm x = 0;
  bool operator==(const Proposal&) const = default;
};

// The moves, in line order; `spacing` is left free after each vessel. Nothing for an area that
// is not linear or has no cell size.
std::vector<Proposal> Compact(const std::vector<Placed>& placed, geo::Cm spacing,
                              const geo::Area& area);

}  // namespace vorlo::occupancy::engine
