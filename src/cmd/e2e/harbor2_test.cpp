// The harbour map's second half end to end, through the built executable: a pier of twelve
// berths generated and saved, a berth CSV imported (dry run, then applied against the
// version), a berth group of six berths, the map exported and imported as a new map with its
// group membership, and the GeoJSON of a georeferenced map.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/e2e/harness.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// A document as a save request: the identity members dropped.
json Harbor2Request(json doc) {
  for (const char* k : {"id", "version", "updated_at"}) doc.erase(k);
  return doc;
}

class Harbor2EndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(Harbor2EndToEndTest, GenerateImportGroupExportAndGeoJSON) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string maps = c.MarinaPath() + "/maps";

  e2e::Response created = c.Post(
      maps, R"({"kind":"water","name":{"it":"Bacino"},"width_cm":20000,"height_cm":20000})");
  ASSERT_EQ(created.status, 201) << created.body;
  json doc = json::parse(created.body);
  const std::string map_id = doc["id"];
  const std::string map = maps + "/" + map_id;

  // A pier of twelve berths, generated and then saved.
  json gen_req = {{"generator",
                   {{"type", "pier"},
                    {"key_prefix", "g:"},
                    {"origin", {{"x", 8000}, {"y", 2000}}},
                    {"length_cm", 6000},
                    {"width_cm", 200},
                    {"code", "Q"},
                    {"sides", {"left", "right"}},
                    {"berths_per_side", 6},
                    {"berth_width_cm", 400},
                    {"berth_length_cm", 1000},
                    {"numbering", {{"scheme", "continuous"}, {"prefix", "Q-"}}}}}};
  e2e::Response generated = c.Post(map + "/generate", gen_req.dump());
  ASSERT_EQ(generated.status, 200) << generated.body;
  json gen = json::parse(generated.body);
  EXPECT_EQ(gen["counts"]["berths"], 12);
  EXPECT_FALSE(gen.contains("report"));
  json req = Harbor2Request(doc);
  for (const char* list : {"structures", "berths"}) {
    for (const json& e : gen["elements"][list]) req[list].push_back(e);
  }
  e2e::Response saved = c.Put(map, req.dump(), {{"If-Match", "\"1\""}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.Header("ETag"), "\"2\"");

  // A berth CSV of twenty rows: a dry run without If-Match, then the apply.
  std::string csv = "code;pier;length;width\n";
  for (int i = 1; i <= 20; ++i) csv += "C" + std::to_string(i) + ";Q;8,5;3\n";
  json import_req = {{"csv", csv},
                     {"delimiter", "semicolon"},
                     {"has_header", true},
                     {"mapping", {{"code", 0}, {"pier", 1}, {"length", 2}, {"width", 3}}},
                     {"units", "m"},
                     {"placement", {{"start", "after_existing"}, {"side_policy", "alternate"}}},
                     {"dry_run", true}};
  e2e::Response dry = c.Post(map + "/berth-import", import_req.dump());
  ASSERT_EQ(dry.status, 200) << dry.body;
  json dry_report = json::parse(dry.body);
  EXPECT_EQ(dry_report["rows_total"], 20);
  EXPECT_EQ(dry_report["valid"], 20) << dry.body;
  EXPECT_FALSE(dry_report.contains("document"));
  EXPECT_EQ(dry.Header("ETag"), "");
  import_req["dry_run"] = false;
  EXPECT_EQ(c.Post(map + "/berth-import", import_req.dump()).status, 428);
  e2e::Response applied =
      c.Post(map + "/berth-import", import_req.dump(), {{"If-Match", "\"2\""}});
  ASSERT_EQ(applied.status, 200) << applied.body;
  EXPECT_EQ(applied.Header("ETag"), "\"3\"");
  json applied_doc = json::parse(applied.body)["document"]["document"];
  ASSERT_EQ(applied_doc["berths"].size(), 32u);
  EXPECT_EQ(applied_doc["berths"][12]["width_cm"], 300);
  EXPECT_EQ(applied_doc["berths"][12]["length_cm"], 850);

  // A group holding six berths.
  e2e::Response group = c.Post(c.MarinaPath() + "/berth-groups",
                               R"({"code":"G1","name":{"it":"Pontile Q"},"kind":"structure"})");
  ASSERT_EQ(group.status, 201) << group.body;
  EXPECT_EQ(group.Header("ETag"), "\"1\"");
  const std::string group_id = json::parse(group.body)["id"];
  json grouped = Harbor2Request(applied_doc);
  for (int i = 0; i < 6; ++i) grouped["berths"][i]["group_ids"] = {group_id};
  ASSERT_EQ(c.Put(map, grouped.dump(), {{"If-Match", "\"3\""}}).status, 200);
  e2e::Response groups = c.Get(c.MarinaPath() + "/berth-groups");
  ASSERT_EQ(groups.status, 200) << groups.body;
  EXPECT_EQ(json::parse(groups.body)["items"][0]["member_counts"]["berth"], 6);
  e2e::Response listed = c.Get(c.MarinaPath() + "/berths?group_id=" + group_id);
  ASSERT_EQ(listed.status, 200) << listed.body;
  EXPECT_EQ(json::parse(listed.body)["items"].size(), 6u);

  // Export, then import as a new map: the group membership survives by code.
  e2e::Response exported = c.Get(map + "/export");
  ASSERT_EQ(exported.status, 200) << exported.body;
  EXPECT_EQ(exported.Header("Content-Disposition"),
            "attachment; filename=\"map-" + map_id + ".json\"");
  json file = json::parse(exported.body);
  EXPECT_EQ(file["format"], "vorlo-map/1");
  ASSERT_EQ(file["groups"].size(), 1u);
  EXPECT_EQ(file["groups"][0]["members"].size(), 6u);
  e2e::Response imported = c.Post(maps + "/import", exported.body);
  ASSERT_EQ(imported.status, 201) << imported.body;
  EXPECT_EQ(imported.Header("ETag"), "");
  json summary = json::parse(imported.body);
  EXPECT_EQ(summary["version"], 2);
  EXPECT_EQ(summary["counts"]["berths"], 32);
  e2e::Response again = c.Get(maps + "/" + summary["id"].get<std::string>() + "/export");
  ASSERT_EQ(again.status, 200) << again.body;
  json file2 = json::parse(again.body);
  EXPECT_EQ(file2["groups"], file["groups"]);
  EXPECT_EQ(file2["map"]["berths"].size(), 32u);
  EXPECT_NE(file2["map"]["berths"][0]["id"], file["map"]["berths"][0]["id"]);
  json wrong = file;
  wrong["format"] = "vorlo-map/2";
  EXPECT_EQ(c.Post(maps + "/import", wrong.dump()).status, 400);

  // GeoJSON needs a georeference.
  EXPECT_EQ(c.Get(map + "/export?format=geojson").status, 409);
  json georef = Harbor2Request(json::parse(c.Get(map).body));
  georef["georef"] = {{"points",
                       {{{"x", 0}, {"y", 0}, {"lat_e7", 440000000}, {"lon_e7", 125000000}},
                        {{"x", 100000}, {"y", 0}, {"lat_e7", 440000000}, {"lon_e7", 125100000}},
                        {{"x", 0}, {"y", 100000}, {"lat_e7", 440100000}, {"lon_e7", 125000000}}}}};
  ASSERT_EQ(c.Put(map, georef.dump(), {{"If-Match", "\"4\""}}).status, 200);
  e2e::Response geo = c.Get(map + "/export?format=geojson");
  ASSERT_EQ(geo.status, 200) << geo.body;
  EXPECT_EQ(geo.Header("Content-Type"), "application/geo+json");
  EXPECT_EQ(geo.Header("Content-Disposition"),
            "attachment; filename=\"map-" + map_id + ".geojson\"");
  ASSERT_FALSE(geo.body.empty());
  EXPECT_EQ(geo.body.back(), '\n');
  json fc = json::parse(geo.body);
  EXPECT_EQ(fc["type"], "FeatureCollection");
  EXPECT_EQ(fc["features"].size(), 1u + 32u);  // the pier and every berth
  EXPECT_EQ(fc["properties"]["version"], 5);

  EXPECT_TRUE(server.Stop()) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Engines, Harbor2EndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
