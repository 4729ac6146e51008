// What the dry-storage walks share: answers read with their expected status, and yard maps and
// surface areas written straight into the server's database.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "calendar/date.h"
#include "cmd/e2e/harness.h"
#include "store/allocations.h"
#include "store/db/types.h"
#include "store/occupancy_rows.h"

namespace vorlo::cmd::e2e {

inline nlohmann::json StoBody(const Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return nlohmann::json::parse(r.body, nullptr, false);
}

inline void StoProblem(const Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_EQ(nlohmann::json::parse(r.body, nullptr, false).value("type", ""), type) << r.body;
}

// A map of the kind ("yard" or "shed") named "Piazzale".
inline std::string AddStorageMap(store::DB& db, const std::string& marina, std::string_view kind,
                                 Time now) {
  const std::string id = store::NewID();
  db.Exec(Context(),
          "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
          "updated_at) VALUES (?, ?, ?, '\"Piazzale\"', 10000, 10000, ?, ?)",
          {id, marina, std::string(kind), now, now});
  return id;
}

// An active surface area of cols × rows cells of 100 cm with the exit cells `exits` (JSON).
inline std::string AddSurfaceArea(store::DB& db, const std::string& marina, const std::string& map,
                                  std::string_view code, int cols, int rows,
                                  std::string_view exits, Time now) {
  const std::string id = store::NewID();
  const std::string outline = nlohmann::json::array({{{"x", 0}, {"y", 0}},
                                                     {{"x", cols * 100}, {"y", 0}},
                                                     {{"x", cols * 100}, {"y", rows * 100}},
                                                     {{"x", 0}, {"y", rows * 100}}})
                                  .dump();
  db.Exec(Context(),
          "INSERT INTO dynamic_areas (id, marina_id, map_id, kind, code, outline, cell_cm, "
          "margin_cm, cell_count, exits, blocked_cells, active, created_at, updated_at) VALUES "
          "(?, ?, ?, 'surface', ?, ?, 100, 0, ?, ?, '[]', ?, ?, ?)",
          {id, marina, map, std::string(code), store::JSON(outline), cols * rows,
           store::JSON(std::string(exits)), true, now, now});
  return id;
}

// A boat stored on a surface area under an active storage contract of its own.
struct StoredBoat {
  std::string name;
  int64_t loa_cm = 0;
  int64_t beam_cm = 0;
  int64_t number = 1;  // the contract's number in 2025
  int64_t total_cents = 0;
  calendar::Date starts_on;  // the contract's dates
  calendar::Date ends_on;
  int64_t x_cm = 0;  // the placement, unrotated
  int64_t y_cm = 0;
  calendar::Date first_night;  // the allocation's nights
  calendar::Date last_night;
  std::vector<int64_t> cells;  // the cells it holds each night
};

struct StoredIDs {
  std::string vessel;
  std::string contract;
  std::string allocation;
};

// Writes the vessel, the contract with its line on the area, the allocation and its cell rows.
inline StoredIDs AddStoredBoat(store::DB& db, const store::MarinaScope& scope,
                               const std::string& map, const std::string& area,
                               const StoredBoat& b, Time now) {
  StoredIDs ids{store::NewID(), store::NewID(), store::NewID()};
  const std::string line = store::NewID();
  db.Exec(Context(),
          "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, updated_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?)",
          {ids.vessel, scope.ID(), b.name, b.loa_cm, b.beam_cm, now, now});
  db.Exec(Context(),
          "INSERT INTO contracts (id, marina_id, kind, term, number, year, status, vessel_id, "
          "starts_on, ends_on, total_cents, policy, created_at, updated_at) VALUES "
          "(?, ?, 'storage', 'period', ?, 2025, 'active', ?, ?, ?, ?, '{}', ?, ?)",
          {ids.contract, scope.ID(), b.number, ids.vessel, b.starts_on, b.ends_on, b.total_cents,
           now, now});
  db.Exec(Context(),
          "INSERT INTO contract_lines (id, marina_id, contract_id, seq, line_kind, "
          "resource_type, resource_id, created_at, updated_at) VALUES "
          "(?, ?, ?, 1, 'resource', 'dynamic_area', ?, ?, ?)",
          {line, scope.ID(), ids.contract, area, now, now});
  store::Allocation a;
  a.id = ids.allocation;
  a.contract_line_id = line;
  a.vessel_id = ids.vessel;
  a.resource_type = "dynamic_area";
  a.resource_id = area;
  a.map_id = map;
  a.x_cm = b.x_cm;
  a.y_cm = b.y_cm;
  a.rotation_dd = 0;
  a.first_night = b.first_night;
  a.last_night = b.last_night;
  a.kind = "contract";
  a.status = "active";
  a.created_at = a.updated_at = now;
  store::InsertAllocation(Context(), db, scope, a);
  std::vector<store::OccRow> rows;
  for (calendar::Date n = a.first_night; n <= a.last_night; n = n.AddDays(1)) {
    for (int64_t cell : b.cells) rows.push_back({area, cell, n});
  }
  store::InsertOccupancyRows(Context(), db, scope, a, rows);
  return ids;
}

}  // namespace vorlo::cmd::e2e
