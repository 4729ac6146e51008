// Test-only: the small harbour the ledger tests work on.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/db.h"
#include "store/map_elements.h"
#include "store/maps.h"

namespace vorlo::occupancy::testing {

struct LedgerHarbour {
  std::string map_id;
  std::vector<std::string> berths;  // B1, B2, B3
  std::string area;                 // L1
};

// A water map "Darsena" of 100 × 80 m with berths B1–B3 (4 × 12 m, 5 m apart) and a linear
// area L1 of thirty one-metre cells; `extra` may add elements before they are saved.
inline LedgerHarbour AddLedgerHarbour(
    const Context& ctx, store::DB& db, const store::MarinaScope& marina, Time now,
    const std::function<void(store::MapElements&)>& extra = nullptr) {
  LedgerHarbour h;
  store::Map m;
  m.id = store::NewID();
  m.kind = "water";
  m.name = store::JSON(R"({"it":"Darsena"})");
  m.width_cm = 10000;
  m.height_cm = 8000;
  m.water_polygons = m.land_polygons = store::JSON("[]");
  m.created_at = m.updated_at = now;
  store::InsertMap(ctx, db, marina, m);
  h.map_id = m.id;
  store::MapElements want;
  for (int i = 0; i < 3; ++i) {
    store::Berth b;
    b.id = store::NewID();
    b.code = "B" + std::to_string(i + 1);
    b.anchor_x_cm = 500 * i;
    b.width_cm = 400;
    b.length_cm = b.max_loa_cm = 1200;
    b.max_beam_cm = 400;
    b.mooring_type = "mooring_line";
    b.created_at = b.updated_at = now;
    want.berths.push_back(b);
    h.berths.push_back(b.id);
  }
  store::DynamicArea a;
  a.id = store::NewID();
  a.kind = "linear";
  a.code = "L1";
  a.side = "left";
  a.from_cm = 0;
  a.to_cm = 3000;
  a.mooring_mode = "alongside";
  a.cell_cm = 100;
  a.cell_count = 30;
  a.depth_profile = a.blocked_cells = a.exits = store::JSON("[]");
  a.created_at = a.updated_at = now;
  want.areas.push_back(a);
  h.area = a.id;
  if (extra) extra(want);
  db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MapElements stored = store::LoadMapElements(c, tx, marina, h.map_id);
    store::SaveMapElements(c, tx, marina, h.map_id, stored, want);
  });
  return h;
}

}  // namespace vorlo::occupancy::testing
