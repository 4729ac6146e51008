// Dry storage end to end, through the built executable: a yard area with three boats and a shed
// area without exits listed with their figures, the plan of the yard, who leaves first on a
// boat's exit day, an optimiser run repeated by its seed, a draft with two boats on one spot,
// and the refusals (no gates, malformed dates and drafts, callers without access).
#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "calendar/date.h"
#include "cmd/e2e/harness.h"
#include "cmd/e2e/storage_walk_test.h"
#include "store/allocations.h"
#include "store/db/types.h"
#include "store/occupancy_rows.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

using e2e::StoBody;
using e2e::StoProblem;

class StorageAreasEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(StorageAreasEndToEndTest, AreasPlanAccessibilityArrangeAndEvaluate) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  const std::string marina = c.MarinaID();
  Context ctx;
  store::DB& db = server.db();
  const Time now = store::UTC(std::chrono::system_clock::now());
  const calendar::Date today = e2e::MarinaToday();
  store::MarinaScope scope = store::SystemMarinaScope(ctx, db, marina);

  // A yard with a 20 × 12 area of 100 cm cells and a gate of three cells on its left border;
  // a shed with an area that has no exit.
  const std::string yard = e2e::AddStorageMap(db, marina, "yard", now),
                    shed = e2e::AddStorageMap(db, marina, "shed", now);
  const std::string area = e2e::AddSurfaceArea(db, marina, yard, "A", 20, 12, "[100, 120, 140]", now);
  const std::string closed = e2e::AddSurfaceArea(db, marina, shed, "B", 10, 10, "[]", now);

  // Three stored boats of 6 × 3 cells; they leave after 8, 13 and 18 nights.
  struct Boat {
    int x, y, nights;
    std::string alloc;
  };
  std::vector<Boat> boats = {{1400, 0, 10, ""}, {1400, 900, 15, ""}, {700, 500, 20, ""}};
  for (size_t i = 0; i < boats.size(); ++i) {
    Boat& b = boats[i];
    e2e::StoredBoat s{.name = "Barca " + std::to_string(i),
                      .loa_cm = 600,
                      .beam_cm = 250,
                      .number = static_cast<int64_t>(i + 1),
                      .starts_on = today.AddDays(-2),
                      .ends_on = today.AddDays(b.nights - 2),
                      .x_cm = b.x,
                      .y_cm = b.y,
                      .first_night = today.AddDays(-2),
                      .last_night = today.AddDays(b.nights - 3)};
    for (int r = b.y / 100; r < b.y / 100 + 3; ++r) {
      for (int col = b.x / 100; col < b.x / 100 + 6; ++col) s.cells.push_back(r * 20 + col);
    }
    b.alloc = e2e::AddStoredBoat(db, scope, yard, area, s, now).allocation;
  }

  json list = StoBody(c.Get(base + "/storage/areas"), 200);
  ASSERT_EQ(list["items"].size(), 2u) << list.dump();
  json yard_area = list["items"][0];
  EXPECT_EQ(yard_area["id"], area);
  EXPECT_EQ(yard_area["boats_today"], 3);
  EXPECT_EQ(yard_area["occupied_cells_today"], 54);
  EXPECT_EQ(yard_area["gates_valid"], true);
  EXPECT_FALSE(yard_area.contains("name"));
  EXPECT_EQ(list["items"][1]["gates_valid"], false);

  const std::string area_path = base + "/storage/areas/" + area;
  const std::string from = today.String(), to = today.AddDays(30).String();
  json plan = StoBody(c.Get(area_path + "/plan?from=" + from + "&to=" + to), 200);
  EXPECT_EQ(plan["from"], from);
  ASSERT_EQ(plan["gates"].size(), 1u);
  EXPECT_EQ(plan["gates"][0]["cells"], json::array({100, 120, 140}));
  EXPECT_EQ(plan["gates"][0]["valid"], true);
  ASSERT_EQ(plan["items"].size(), 3u);
  for (const json& it : plan["items"]) EXPECT_EQ(it["cells"].size(), 18u) << it.dump();
  EXPECT_FALSE(plan["access"].empty());

  // On the first boat's exit day it leaves first; the others stay.
  const std::string exit_day = today.AddDays(8).String();
  json acc = StoBody(c.Get(area_path + "/accessibility?date=" + exit_day), 200);
  EXPECT_EQ(acc["date"], exit_day);
  EXPECT_EQ(acc["extraction_order"], json::array({boats[0].alloc}));
  ASSERT_EQ(acc["entries"].size(), 3u);
  EXPECT_EQ(acc["entries"][0]["allocation_id"], boats[0].alloc);
  EXPECT_EQ(acc["entries"][0]["order"], 1);
  EXPECT_FALSE(acc["entries"][1].contains("order"));

  // The same run twice, then by the seed it answered.
  const std::string arrange = area_path + "/arrange";
  json one = StoBody(c.Post(arrange, "{}"), 200);
  json two = StoBody(c.Post(arrange, "{}"), 200);
  EXPECT_EQ(one["seed"], two["seed"]);
  EXPECT_EQ(one["items"], two["items"]);
  EXPECT_EQ(one["items"].size(), 3u);
  json again = StoBody(c.Post(arrange, json{{"seed", one["seed"]}}.dump()), 200);
  EXPECT_EQ(again["items"], one["items"]);
  EXPECT_EQ(again["seed"], one["seed"]);

  // Two boats on the same cells overlap, each with its issue.
  json draft = json::array({{{"allocation_id", boats[0].alloc}, {"x_cm", 0}, {"y_cm", 0}},
                            {{"allocation_id", boats[1].alloc}, {"x_cm", 0}, {"y_cm", 0}}});
  json ev = StoBody(c.Post(area_path + "/evaluate", json{{"items", draft}}.dump()), 200);
  EXPECT_EQ(ev["indicators"]["overlaps"], 2);
  EXPECT_EQ(ev["issues"].size(), 2u);

  StoProblem(c.Post(base + "/storage/areas/" + closed + "/arrange", "{}"), 422,
             "area_exits_invalid");
  // A draft naming one allocation twice.
  json twice = json::array({{{"allocation_id", boats[0].alloc}}, {{"allocation_id", boats[0].alloc}}});
  StoProblem(c.Post(area_path + "/evaluate", json{{"items", twice}}.dump()), 400,
             "validation_failed");
  // One coordinate only, and a rotation beyond 32 bits, make the request malformed.
  StoProblem(c.Post(arrange, R"({"items":[{"allocation_id":"x","x_cm":100}]})"), 400,
             "bad_request");
  StoProblem(c.Post(arrange, json{{"items", json::array({{{"allocation_id", boats[0].alloc},
                                                          {"x_cm", 0},
                                                          {"y_cm", 0},
                                                          {"rotation_dd", 4294968196LL}}})}}
                                 .dump()),
             400, "bad_request");
  StoProblem(c.Post(arrange, json{{"from_on", from}, {"to_on", today.AddDays(400).String()}}.dump()),
             422, "scenario_window_invalid");

  // A malformed date: bad_request for a reader of the marina, forbidden for a key without
  // marina.read, not_found for a marina without a grant.
  StoProblem(c.Get(area_path + "/plan?from=2025-13-01"), 400, "bad_request");
  json key = StoBody(c.Post(base + "/api-keys", R"({"name":"yard","scopes":["storage.read"]})"), 201);
  e2e::Client reader(server);
  reader.UseBearer(key["secret"]);
  StoProblem(reader.Get(area_path + "/plan?from=2025-13-01"), 403, "forbidden");
  StoProblem(c.Get("/api/admin/v1/marinas/" + store::NewID() + "/storage/areas/" + area +
                   "/plan?from=2025-13-01"),
             404, "not_found");
  StoProblem(c.Get(base + "/storage/areas/not-an-area/plan"), 404, "not_found");
  EXPECT_TRUE(server.Stop()) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Engines, StorageAreasEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
