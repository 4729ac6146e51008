// Dry storage contracts, scenarios and movements end to end, through the built executable: two
// boats stored on a yard area, their details changed under If-Match, a scenario that puts one
// boat on the other's cells (refused at apply), a free place saved, compared, optimised and
// applied, the day's movements and their completion, and the audit trail.
#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "calendar/date.h"
#include "cmd/e2e/harness.h"
#include "cmd/e2e/mooring.h"
#include "cmd/e2e/storage_walk_test.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

using e2e::StoBody;
using e2e::StoProblem;

// Drives one running server over HTTP, with only the yard map and its area written straight into
// the database. The two contracts yield two allocations, which become the items of a scenario; the
// test moves one of them, and applying the scenario turns that difference into a movement to carry
// out. Ids and ETags carry the state from step to step: the first scenario goes from "1" at its
// creation to "5" at its apply, so adding, dropping or reordering a successful write shifts the
// tags after it. The parameter is the database kind the server runs on.
class StorageScenariosEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(StorageScenariosEndToEndTest, ContractsScenarioApplyAndMovements) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  // Fatal on failure, because the requests below need the session that the login opens.
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  const std::string marina = c.MarinaID();
  store::DB& db = server.db();
  const Time now = store::UTC(std::chrono::system_clock::now());
  // Contract, price and scenario dates are offsets from this one value, so the test does not
  // depend on the day it runs.
  const calendar::Date today = e2e::MarinaToday();

  // A yard with a 20 × 12 area of 100 cm cells and a gate of three cells on its left border.
  const std::string yard = e2e::AddStorageMap(db, marina, "yard", now);
  // With 20 cells to a row, numbered row by row, cells 100, 120 and 140 are column 0 of rows 5, 6
  // and 7, counting from zero.
  const std::string area = e2e::AddSurfaceArea(db, marina, yard, "A", 20, 12, "[100, 120, 140]", now);
  // A storage price list active from before today: a flat monthly rate.
  e2e::SeedFlatPriceList(c, {.item_code = "DRY",
                             .item_name = "Rimessaggio",
                             .list_code = "DRY",
                             .list_name = "Rimessaggio",
                             .contract_type = "storage",
                             .rule_name = "Mese",
                             .key = "night",
                             .unit = "month",
                             .amount_cents = 10000,
                             .from = today.AddDays(-10),
                             .to = today.AddDays(800)});

  // Two customers with a boat each, stored where the service finds room.
  std::vector<std::string> contracts, allocations;
  // Both boats get the same size, dates and area, so either can take the other's place later
  // without a question of fit.
  for (const char* name : {"Rossi", "Bianchi"}) {
    json customer = StoBody(c.Post(base + "/customers",
                                  json{{"kind", "person"}, {"first_name", "Ada"}, {"last_name", name}}
                                      .dump()),
                           201);
    json vessel = StoBody(c.Post(base + "/vessels", json{{"name", std::string("Barca ") + name},
                                                        {"hull_type", "monohull_sail"},
                                                        {"loa_cm", 600},
                                                        {"beam_cm", 250}}
                                                       .dump()),
                         201);
    // The request names the area but no placement, which leaves the coordinates to the service.
    // The stay of 60 days also covers the scenario window below, so both boats appear in it.
    e2e::Response made = c.Post(base + "/storage/contracts",
                                json{{"term", "period"},
                                     {"customer_id", customer["customer"]["id"]},
                                     {"vessel_id", vessel["id"]},
                                     {"starts_on", today.String()},
                                     {"ends_on", today.AddDays(60).String()},
                                     {"area_id", area},
                                     {"support", "cradle"},
                                     {"haul_out_on", today.AddDays(2).String()}}
                                    .dump());
    json sc = StoBody(made, 201);
    EXPECT_EQ(made.Header("ETag"), "\"1\"");
    // Fatal on failure, since the placement's fields are read next. The test checks that x_cm is
    // present but not its value, because the service chose it.
    ASSERT_TRUE(sc.contains("placement")) << sc.dump();
    EXPECT_EQ(sc["placement"]["resource_id"], area);
    EXPECT_TRUE(sc["placement"].contains("x_cm"));
    EXPECT_EQ(sc["details"]["version"], 1);
    contracts.push_back(sc["contract"]["id"]);
    allocations.push_back(sc["placement"]["allocation_id"]);
  }
  const std::string contract_path = base + "/storage/contracts/" + contracts[0];
  // Without If-Match the change is refused with 428, before any version is compared.
  StoProblem(c.Patch(contract_path, R"({"haul_out_on":""})"), 428, "precondition_required");
  // The body is not JSON and the tag matches no version; the answer is 412 and not 400, so the tag
  // is checked before the body is parsed.
  StoProblem(c.Patch(contract_path, "not json", {{"If-Match", "\"x\""}}), 412, "version_conflict");
  // An empty string clears the haul-out date: the field then disappears from the answer instead of
  // staying as an empty value.
  e2e::Response cleared = c.Patch(contract_path, R"({"haul_out_on":""})", {{"If-Match", "\"1\""}});
  json cl = StoBody(cleared, 200);
  EXPECT_EQ(cleared.Header("ETag"), "\"2\"");
  EXPECT_FALSE(cl["details"].contains("haul_out_on")) << cl.dump();
  // Reading the contract again shows that version 2 was stored and not just answered.
  EXPECT_EQ(StoBody(c.Get(contract_path), 200)["details"]["version"], 2);
  // 4294968196 is 2^32 + 900, so cut to 32 bits it would become a plausible 900. The 400 shows
  // that it is refused as out of range and does not wrap around.
  StoProblem(c.Post(base + "/storage/contracts",
                   json{{"term", "period"}, {"customer_id", "x"}, {"vessel_id", "x"},
                        {"starts_on", today.String()}, {"area_id", area}, {"support", "cradle"},
                        {"placement", {{"x_cm", 0}, {"y_cm", 0}, {"rotation_dd", 4294968196LL}}}}
                       .dump()),
            400, "bad_request");

  // A scenario of the area from tomorrow.
  const std::string from = today.AddDays(1).String(), to = today.AddDays(30).String();
  e2e::Response created = c.Post(base + "/storage/scenarios",
                                 json{{"area_id", area}, {"name", " Inverno "}, {"from_on", from},
                                      {"to_on", to}}
                                     .dump());
  json detail = StoBody(created, 201);
  EXPECT_EQ(created.Header("ETag"), "\"1\"");
  EXPECT_TRUE(detail["scenario"].contains("indicators"));
  // The name was sent as " Inverno " and comes back without the outer spaces.
  EXPECT_EQ(detail["scenario"]["name"], "Inverno");
  ASSERT_EQ(detail["items"].size(), 2u);
  const std::string scenario = detail["scenario"]["id"];
  const std::string path = base + "/storage/scenarios/" + scenario;
  // The order is that of the scenario's items, which need not be the order of creation. The later
  // checks therefore compare allocation ids taken from here.
  json first = detail["items"][0], second = detail["items"][1];
  // From today + 1 to today + 401 is 401 dates with both ends counted. The dates are well formed,
  // so the refusal is a 422 about the window and not a 400.
  StoProblem(c.Post(base + "/storage/scenarios",
                   json{{"area_id", area}, {"name", "x"}, {"from_on", from},
                        {"to_on", today.AddDays(401).String()}}
                       .dump()),
            422, "scenario_window_invalid");

  // The second boat on the first one's cells: saved, with an overlap, refused at apply.
  json onto = {{"items",
                {{{"allocation_id", second["allocation_id"]},
                  {"x_cm", first["x_cm"]},
                  {"y_cm", first["y_cm"]},
                  {"rotation_dd", first["rotation_dd"]}}}}};
  // Only the second boat is listed, yet the first one still counts for the overlap.
  e2e::Response put = c.Put(path + "/items", onto.dump(), {{"If-Match", "\"1\""}});
  json overlapped = StoBody(put, 200);
  bool overlap = false;
  // Other issues may be reported beside the overlap; one entry with that reason is enough.
  for (const json& i : overlapped["issues"]) overlap = overlap || i["reason"] == "overlap";
  EXPECT_TRUE(overlap) << overlapped.dump();
  e2e::Response refused = c.Post(path + "/apply", "", {{"If-Match", put.Header("ETag")}});
  StoProblem(refused, 409, "scenario_conflicts");
  // The two boats sharing one place give two conflict entries.
  EXPECT_EQ(json::parse(refused.body)["details"]["conflicts"].size(), 2u) << refused.body;

  // A free place, pinned, so the optimiser keeps it.
  json free = {{"items",
                {{{"allocation_id", second["allocation_id"]},
                  {"x_cm", 0},
                  {"y_cm", 900},
                  {"rotation_dd", 0},
                  {"pinned", true}},
                 {{"allocation_id", first["allocation_id"]}, {"x_cm", first["x_cm"]},
                  {"y_cm", first["y_cm"]}, {"rotation_dd", first["rotation_dd"]},
                  {"pinned", true}}}}};
  // Tag "2" is the one the overlapping save produced. That it still holds shows that the refused
  // apply did not change the version. The new place fits the area's 1200 cm depth: with its length
  // along x, a beam of 250 from y 900 ends at 1150.
  put = c.Put(path + "/items", free.dump(), {{"If-Match", "\"2\""}});
  StoBody(put, 200);
  EXPECT_EQ(put.Header("ETag"), "\"3\"");
  // With no query the comparison is against the real placements on the scenario's first day. The
  // first boat was saved at its own coordinates, so the second is the one difference.
  json cmp = StoBody(c.Get(path + "/compare"), 200);
  EXPECT_EQ(cmp["with"], "real");
  EXPECT_EQ(cmp["date"], from);
  ASSERT_EQ(cmp["diffs"].size(), 1u) << cmp.dump();
  EXPECT_EQ(cmp["diffs"][0]["allocation_id"], second["allocation_id"]);

  // Both items are pinned, so the run has nothing to move, but it still takes the scenario to
  // version 4.
  e2e::Response opt = c.Post(path + "/optimize", "", {{"If-Match", "\"3\""}});
  json optimised = StoBody(opt, 200);
  EXPECT_TRUE(optimised.contains("run")) << optimised.dump();
  EXPECT_EQ(opt.Header("ETag"), "\"4\"");
  StoProblem(c.Post(path + "/optimize", "", {{"If-Match", "\"3\""}}), 412, "version_conflict");
  // A tag without quotes counts as a mismatch, 412, and not as a malformed request. Like the stale
  // "3" above, it leaves version 4 in force for the apply below.
  StoProblem(c.Post(path + "/apply", "", {{"If-Match", "abc"}}), 412, "version_conflict");
  StoBody(c.Get(path + "/tray-candidates"), 200);

  e2e::Response applied = c.Post(path + "/apply", "", {{"If-Match", "\"4\""}});
  json result = StoBody(applied, 200);
  EXPECT_EQ(applied.Header("ETag"), "\"5\"");
  EXPECT_EQ(result["scenario"]["status"], "applied");
  EXPECT_FALSE(result["scenario"].contains("indicators"));
  EXPECT_FALSE(result.contains("price_effect"));
  // One boat changed place, hence one movement, due on the scenario's first day.
  ASSERT_EQ(result["movements"].size(), 1u) << result.dump();
  json mv = result["movements"][0];
  EXPECT_EQ(mv["seq"], 1);
  EXPECT_EQ(mv["status"], "pending");
  EXPECT_EQ(mv["move_on"], from);
  EXPECT_NE(mv["allocation_id"], second["allocation_id"]);  // the successor holds the boat

  json day = StoBody(c.Get(base + "/storage/movements?date=" + from), 200);
  ASSERT_EQ(day["items"].size(), 1u);
  EXPECT_EQ(day["items"][0]["id"], mv["id"]);
  // A freshly made id matches no area, and the filter then answers an empty list and not a 404.
  json none = StoBody(c.Get(base + "/storage/movements?area_id=" + store::NewID()), 200);
  EXPECT_TRUE(none["items"].empty());
  EXPECT_TRUE(none["warnings"].empty());

  const std::string done_path = base + "/storage/movements/" + mv["id"].get<std::string>() + "/done";
  // The movement has a version of its own, starting at "1", apart from the scenario's "5".
  e2e::Response done = c.Post(done_path, "", {{"If-Match", "\"1\""}});
  EXPECT_EQ(StoBody(done, 200)["status"], "done");
  EXPECT_EQ(done.Header("ETag"), "\"2\"");
  // The current tag reaches the status check and gives 409; the old tag in the next call gives 412
  // although the movement is also done, so the version is compared first.
  StoProblem(c.Post(done_path, "", {{"If-Match", "\"2\""}}), 409, "movement_not_pending");
  StoProblem(c.Post(done_path, "", {{"If-Match", "\"1\""}}), 412, "version_conflict");
  // The tag is current, so the refusal comes from the applied status.
  StoProblem(c.Delete(path, {{"If-Match", "\"5\""}}), 409, "scenario_not_draft");

  // A second scenario is discarded without a body.
  json other = StoBody(c.Post(base + "/storage/scenarios",
                             json{{"area_id", area}, {"name", "Prova"}, {"from_on", from}, {"to_on", from}}
                                 .dump()),
                      201);
  e2e::Response gone = c.Delete(base + "/storage/scenarios/" + other["scenario"]["id"].get<std::string>(),
                                {{"If-Match", "\"1\""}});
  EXPECT_EQ(gone.status, 204);
  EXPECT_TRUE(gone.body.empty());
  // Two items, the applied scenario and the discarded one: a discard does not take the scenario
  // out of the list.
  json page = StoBody(c.Get(base + "/storage/scenarios?area_id=" + area), 200);
  EXPECT_EQ(page["items"].size(), 2u);
  EXPECT_TRUE(page["next_cursor"].is_null());
  // %25%25 arrives as "%%", which is not a usable cursor, and it is refused instead of being read
  // as the first page.
  StoProblem(c.Get(base + "/storage/scenarios?cursor=%25%25"), 400, "bad_request");

  // A set is enough, because the check is that an action occurs, not how often: two scenarios were
  // created here.
  std::set<std::string> actions;
  json audit = StoBody(c.Get(base + "/audit-log?limit=200"), 200);
  for (const json& e : audit["items"]) actions.insert(e["action"].get<std::string>());
  for (const char* a : {"storage.scenario_create", "storage.scenario_apply", "storage.movement_done"}) {
    EXPECT_TRUE(actions.count(a)) << a;
  }
  // The stop is part of the test, and the server's log is printed if it fails.
  EXPECT_TRUE(server.Stop()) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Engines, StorageScenariosEndToEndTest,
                         ::testing::ValuesIn(store::TestKinds()), store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
