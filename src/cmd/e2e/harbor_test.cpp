// The harbour map end to end, through the built executable: a water map created, a pier with
// six berths saved, a stale save and an overlapping layout refused with nothing stored, the
// dry-run validation of the same layout, and a map that still holds berths kept from deletion.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/e2e/harness.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

void ExpectHarborProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  json p = json::parse(r.body, nullptr, false);
  ASSERT_TRUE(p.is_object()) << r.body;
  EXPECT_EQ(p.value("type", ""), type) << r.body;
}

// A pier along x = 2000 with six berths on one side, as new elements with keys.
json HarborPierDocument(const json& doc) {
  return json::parse(e2e::PierDocument(doc.dump(), 6));
}

class HarborEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(HarborEndToEndTest, MapCreatedSavedValidatedAndKept) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string maps = c.MarinaPath() + "/maps";

  e2e::Response created = c.Post(
      maps, R"({"kind":"water","name":{"it":"Bacino","en":"Basin"},"width_cm":20000,"height_cm":20000})");
  ASSERT_EQ(created.status, 201) << created.body;
  EXPECT_EQ(created.Header("ETag"), "\"1\"");
  json doc = json::parse(created.body);
  const std::string map = maps + "/" + doc["id"].get<std::string>();
  EXPECT_EQ(doc["grid_cm"], 50);
  EXPECT_TRUE(doc["background"].is_null());
  EXPECT_EQ(doc["berths"], json::array());

  // Field errors come back together, and nothing is stored.
  json bad = HarborPierDocument(doc);
  bad["berths"][3]["width_cm"] = 0;
  bad["berths"][4]["anchor"]["x"] = 100000001;
  e2e::Response refused = c.Put(map, bad.dump(), {{"If-Match", "\"1\""}});
  ExpectHarborProblem(refused, 400, "validation_failed");
  EXPECT_NE(refused.body.find("berths[3].width_cm"), std::string::npos) << refused.body;
  EXPECT_NE(refused.body.find("berths[4].anchor"), std::string::npos) << refused.body;
  json unknown = HarborPierDocument(doc);
  unknown["berths"][0]["colour"] = "red";
  ExpectHarborProblem(c.Put(map, unknown.dump(), {{"If-Match", "\"1\""}}), 400, "bad_request");
  ExpectHarborProblem(c.Put(map, HarborPierDocument(doc).dump()), 428, "precondition_required");

  // A pier with six berths: keys become ids, the version moves to 2.
  json pier = HarborPierDocument(doc);
  e2e::Response saved = c.Put(map, pier.dump(), {{"If-Match", "\"1\""}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.Header("ETag"), "\"2\"");
  json result = json::parse(saved.body);
  ASSERT_EQ(result["document"]["berths"].size(), 6u);
  const std::string pier_id = result["id_map"]["p-1"];
  EXPECT_EQ(result["document"]["berths"][0]["structure_id"], pier_id);
  EXPECT_EQ(result["document"]["berths"][0]["max_beam_cm"], 350);
  EXPECT_EQ(result["id_map"].size(), 7u);

  e2e::Response got = c.Get(map);
  ASSERT_EQ(got.status, 200) << got.body;
  EXPECT_EQ(got.Header("ETag"), "\"2\"");
  EXPECT_EQ(json::parse(got.body), result["document"]);

  // The same body with the old version: refused.
  ExpectHarborProblem(c.Put(map, pier.dump(), {{"If-Match", "\"1\""}}), 412, "version_conflict");

  // Two berths on top of each other: the issues come back, nothing is stored.
  json overlap = json::parse(got.body);
  for (const char* k : {"id", "version", "updated_at"}) overlap.erase(k);
  json twin = overlap["berths"][0];
  twin.erase("id");
  twin["key"] = "twin";
  twin["code"] = "TWIN";
  overlap["berths"].push_back(twin);
  e2e::Response invalid = c.Put(map, overlap.dump(), {{"If-Match", "\"2\""}});
  ExpectHarborProblem(invalid, 422, "map_invalid");
  json problem = json::parse(invalid.body);
  ASSERT_TRUE(problem.contains("issues")) << invalid.body;
  EXPECT_FALSE(problem["issues"].empty());
  EXPECT_EQ(c.Get(map).Header("ETag"), "\"2\"");
  EXPECT_EQ(json::parse(c.Get(map).body)["berths"].size(), 6u);

  e2e::Response dry = c.Post(map + "/validate", overlap.dump());
  ASSERT_EQ(dry.status, 200) << dry.body;
  EXPECT_FALSE(json::parse(dry.body)["errors"].empty());
  EXPECT_EQ(c.Get(map).Header("ETag"), "\"2\"");

  // The list counts the berths; a map with berths cannot go.
  e2e::Response list = c.Get(maps);
  ASSERT_EQ(list.status, 200) << list.body;
  EXPECT_EQ(json::parse(list.body)["items"][0]["counts"]["berths"], 6);
  ExpectHarborProblem(c.Delete(map, {{"If-Match", "\"2\""}}), 409, "map_not_empty");

  // Harbour settings: defaults at version 1, then an update.
  e2e::Response settings = c.Get(c.MarinaPath() + "/harbor-settings");
  ASSERT_EQ(settings.status, 200) << settings.body;
  EXPECT_EQ(json::parse(settings.body)["default_grid_cm"], 50);
  e2e::Response changed = c.Patch(c.MarinaPath() + "/harbor-settings",
                                  R"({"default_grid_cm":25})", {{"If-Match", "\"1\""}});
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(changed.Header("ETag"), "\"2\"");

  EXPECT_TRUE(server.Stop()) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Engines, HarborEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
