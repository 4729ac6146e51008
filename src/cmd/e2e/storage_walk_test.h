// What the dry-storage walks share: answers read with their expected status, and yard maps and
// surface areas written straight into the server's database.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cmd/e2e/harness.h"
#include "store/db/types.h"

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

}  // namespace vorlo::cmd::e2e
