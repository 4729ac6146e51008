/*
 * Packs a line in one pass from its start: a cursor marks the first free position, and each
 * movable vessel is pulled back to it if that moves it towards the start.
 */
#include "domain/occupancy/engine/compact.h"

#include <algorithm>

namespace vorlo::occupancy::engine {
namespace {

geo::Cm UpTo10(geo::Cm v) {
  geo::Cm q = v / 10;
  if (v % 10 != 0 && v > 0) ++q;
  return q * 10;
}

geo::Cm UpToCell(geo::Cm v, geo::Cm cell) { return (v + cell - 1) / cell * cell; }

}  // namespace

std::vector<Proposal> Compact(const std::vector<Placed>& placed, geo::Cm spacing,
                              const geo::Area& area) {
  std::vector<Proposal> out;
  if (area.kind != "linear" || area.cell <= 0) return out;
  std::vector<Placed> sorted = placed;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Placed& a, const Placed& b) {
    if (a.x != b.x) return a.x < b.x;
    return a.allocation_id < b.allocation_id;
  });
  geo::Cm cursor = UpTo10(area.margin / 2);
  auto advance = [&](geo::Cm end) {
    // The end goes up to a whole cell, then spacing is added: 20 + 340 = 360 becomes 400 with
    // cells of 50. The maximum keeps overlapping vessels from pulling the cursor back.
    cursor = std::max(cursor, UpTo10(UpToCell(end, area.cell) + spacing));
  };
  for (const Placed& p : sorted) {
    if (p.fixed) {
      advance(p.x + p.width);
      continue;
    }
    geo::Cm x = std::min(cursor, p.x);
    if (x < p.x) out.push_back({p.allocation_id, x});
    advance(x + p.width);
  }
  return out;
}

}  // namespace vorlo::occupancy::engine
