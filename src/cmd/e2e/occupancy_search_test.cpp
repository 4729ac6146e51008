// The placement search and check end to end, through the built executable: a berth held by a
// contract is not offered but the free one is, the check names the holder, and malformed or
// incomplete requests are refused with their fields.
#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "base/time.h"
#include "calendar/date.h"
#include "cmd/e2e/harness.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

class OccupancySearchEndToEndTest : public ::testing::TestWithParam<store::Kind> {
 protected:
  static std::string Night(int d) { return e2e::NightAhead(d).String(); }
};

TEST_P(OccupancySearchEndToEndTest, SearchAndCheckOverHTTP) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  const std::string marina = c.MarinaID();

  // A map with the berths A1 and A2 and a vessel whose contract holds A1 over nights 0..10,
  // written straight into the database: no operation served yet makes contracts.
  Context ctx;
  store::DB& db = server.db();
  Time now = store::UTC(std::chrono::system_clock::now());
  std::string map = store::NewID(), a1 = store::NewID(), a2 = store::NewID();
  db.Exec(ctx,
          "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
          "updated_at) VALUES (?, ?, 'water', '\"Molo\"', 10000, 10000, ?, ?)",
          {map, marina, now, now});
  for (auto [id, code] : {std::pair{a1, "A1"}, std::pair{a2, "A2"}}) {
    db.Exec(ctx,
            "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
            "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, "
            "created_at, updated_at) VALUES (?, ?, ?, ?, 0, 0, 0, 400, 1200, 1200, 400, "
            "'finger', ?, ?)",
            {id, marina, map, code, now, now});
  }
  std::string vessel = store::NewID(), allocation = store::NewID();
  db.Exec(ctx,
          "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, updated_at) "
          "VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
          {vessel, marina, now, now});
  db.Exec(ctx,
          "INSERT INTO allocations (id, marina_id, vessel_id, resource_type, resource_id, "
          "map_id, first_night, last_night, kind, status, version, created_at, updated_at) "
          "VALUES (?, ?, ?, 'berth', ?, ?, ?, ?, 'transit', 'active', 1, ?, ?)",
          {allocation, marina, vessel, a1, map, Night(0), Night(10), now, now});
  for (int d = 0; d <= 10; ++d) {
    db.Exec(ctx,
            "INSERT INTO berth_occupancies (marina_id, berth_id, night, allocation_id, kind) "
            "VALUES (?, ?, ?, ?, 'transit')",
            {marina, a1, Night(d), allocation});
  }

  json req{{"purpose", "transit"},
           {"vessel_id", vessel},
           {"arrival", Night(2)},
           {"departure", Night(5)}};
  e2e::Response r = c.Post(base + "/occupancies/search", req.dump());
  ASSERT_EQ(r.status, 200) << r.body;
  json found = json::parse(r.body);
  EXPECT_EQ(found["considered"], 2);
  ASSERT_EQ(found["solutions"].size(), 1u) << r.body;
  json seg = found["solutions"][0]["segments"][0];
  EXPECT_EQ(seg["code"], "A2");
  EXPECT_EQ(seg["first_night"], Night(2));
  EXPECT_EQ(seg["last_night"], Night(4));
  // No price list is active yet: the solution says so and the search still answers.
  EXPECT_EQ(found["solutions"][0]["pricing_error"]["type"], "no_price") << r.body;

  json check{{"vessel_id", vessel},
             {"target", {{"resource_type", "berth"}, {"resource_id", a1}}},
             {"from_night", Night(2)},
             {"to_night", Night(4)}};
  r = c.Post(base + "/occupancies/check", check.dump());
  ASSERT_EQ(r.status, 200) << r.body;
  json checked = json::parse(r.body);
  EXPECT_EQ(checked["ok"], false);
  ASSERT_EQ(checked["conflicts"].size(), 1u);
  EXPECT_EQ(checked["conflicts"][0]["allocation_ids"], json::array({allocation}));

  // Refusals: no vessel, a malformed date.
  req.erase("vessel_id");
  r = c.Post(base + "/occupancies/search", req.dump());
  EXPECT_EQ(r.status, 400) << r.body;
  json p = json::parse(r.body);
  EXPECT_EQ(p["type"], "validation_failed");
  ASSERT_EQ(p["errors"].size(), 1u) << r.body;
  EXPECT_EQ(p["errors"][0]["field"], "vessel_id");
  EXPECT_EQ(p["errors"][0]["code"], "required");
  req["vessel_id"] = vessel;
  req["arrival"] = "2025-02-30";
  r = c.Post(base + "/occupancies/search", req.dump());
  EXPECT_EQ(r.status, 400) << r.body;
  p = json::parse(r.body);
  ASSERT_EQ(p["errors"].size(), 1u) << r.body;
  EXPECT_EQ(p["errors"][0]["field"], "arrival");
  EXPECT_EQ(p["errors"][0]["code"], "invalid");
}

INSTANTIATE_TEST_SUITE_P(Engines, OccupancySearchEndToEndTest,
                         ::testing::ValuesIn(store::TestKinds()), store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
