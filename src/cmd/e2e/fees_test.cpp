// Thousandths tables end to end, through the built executable: a table drafted, filled from a
// list, a text with a header and one bad row answered without storing anything, the corrected
// text stored, activation refused at 999 with the sum and done at 1000, the entries read back as
// JSON and as a CSV file, and the frozen table refused further changes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/e2e/harness.h"
#include "cmd/e2e/mooring.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

json FeesBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

json FeesProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
  return p;
}

class FeesEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(FeesEndToEndTest, ThousandthsTableFromTextToActive) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  e2e::MooringSeed seed = e2e::SeedMooring(c);

  FeesProblem(c.Post(base + "/millesimal-tables", R"({"name":" ","code":"G"})"), 400,
              "validation_failed");
  e2e::Response made =
      c.Post(base + "/millesimal-tables", R"({"name":" Generale ","code":"G"})");
  json table = FeesBody(made, 201);
  EXPECT_EQ(made.Header("ETag"), "\"1\"");
  EXPECT_EQ(table["name"], "Generale");
  EXPECT_EQ(table["status"], "draft");
  EXPECT_EQ(table["entries_count"], 0);
  const std::string path = base + "/millesimal-tables/" + table["id"].get<std::string>();
  FeesProblem(c.Post(base + "/millesimal-tables", R"({"name":"Altra","code":"G"})"), 409,
              "conflict");

  // A list first, to learn the berth codes.
  json listed = FeesBody(c.Put(path + "/entries",
                               json{{"entries", {{{"berth_id", seed.b0}, {"millis", 600}},
                                                 {{"berth_id", seed.b1}, {"millis", 300}}}}}
                                   .dump(),
                               {{"If-Match", "\"1\""}}),
                         200);
  ASSERT_EQ(listed["entries"].size(), 2u) << listed.dump();
  EXPECT_EQ(listed["sum_millis"], 900);
  std::map<std::string, std::string> code;
  for (const json& e : listed["entries"]) code[e["berth_id"]] = e["berth_code"];
  const std::string c0 = code[seed.b0], c1 = code[seed.b1];

  // A header and one bad row: answered, nothing stored, the version unchanged.
  e2e::Response rejected = c.Put(
      path + "/entries",
      json{{"csv", "berth;millis\n" + c0 + ";600\n" + c1 + ";abc\n"}}.dump(),
      {{"If-Match", "\"2\""}});
  json r = FeesBody(rejected, 200);
  EXPECT_EQ(rejected.Header("ETag"), "\"2\"");
  ASSERT_EQ(r["rejected"].size(), 1u) << r.dump();
  EXPECT_EQ(r["rejected"][0],
            json({{"row", 3}, {"code", "invalid"}, {"field", "millis"}, {"ref", c1}}));
  EXPECT_EQ(r["sum_millis"], 600);
  EXPECT_EQ(FeesBody(c.Get(path), 200)["sum_millis"], 900);

  FeesProblem(c.Put(path + "/entries", R"({"csv":""})"), 428, "precondition_required");
  FeesProblem(c.Put(path + "/entries", R"({"csv":""})", {{"If-Match", "\"1\""}}), 412,
              "version_conflict");

  // The corrected text at 999: stored, activation refused with the sum.
  json stored = FeesBody(c.Put(path + "/entries",
                               json{{"csv", c0 + ";600\n" + c1 + ";399\n"}}.dump(),
                               {{"If-Match", "\"2\""}}),
                         200);
  EXPECT_FALSE(stored.contains("rejected"));
  EXPECT_EQ(stored["sum_millis"], 999);
  json incomplete =
      FeesProblem(c.Post(path + "/activate", "", {{"If-Match", "\"3\""}}), 422, "table_incomplete");
  EXPECT_EQ(incomplete["details"]["sum_millis"], 999) << incomplete.dump();

  FeesBody(c.Put(path + "/entries", json{{"csv", c0 + ",600\n" + c1 + ",400\n"}}.dump(),
                 {{"If-Match", "\"3\""}}),
           200);
  e2e::Response activated = c.Post(path + "/activate", "", {{"If-Match", "\"4\""}});
  json active = FeesBody(activated, 200);
  EXPECT_EQ(activated.Header("ETag"), "\"5\"");
  EXPECT_EQ(active["status"], "active");
  EXPECT_EQ(active["sum_millis"], 1000);
  EXPECT_TRUE(active.contains("activated_at"));

  e2e::Response csv = c.Get(path + "/entries?format=csv");
  ASSERT_EQ(csv.status, 200) << csv.body;
  std::vector<std::pair<std::string, int>> rows = {{c0, 600}, {c1, 400}};
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(csv.body, "\xEF\xBB\xBF" "berth_code;millis\n" + rows[0].first + ";" +
                          std::to_string(rows[0].second) + "\n" + rows[1].first + ";" +
                          std::to_string(rows[1].second) + "\n");
  EXPECT_EQ(FeesBody(c.Get(path + "/entries"), 200)["entries"].size(), 2u);

  // Frozen: no new entries, no other name, no delete; archived once.
  FeesProblem(c.Put(path + "/entries", R"({"entries":[]})", {{"If-Match", "\"5\""}}), 409,
              "table_active");
  FeesProblem(c.Patch(path, R"({"name":"Altro"})", {{"If-Match", "\"5\""}}), 409,
              "table_active");
  FeesProblem(c.Delete(path, {{"If-Match", "\"5\""}}), 409, "table_active");
  json archived = FeesBody(c.Patch(path, R"({"status":"archived"})", {{"If-Match", "\"5\""}}),
                           200);
  EXPECT_EQ(archived["status"], "archived");

  json draft = FeesBody(c.Post(base + "/millesimal-tables", R"({"name":"P","code":"P"})"), 201);
  const std::string draft_path = base + "/millesimal-tables/" + draft["id"].get<std::string>();
  e2e::Response gone = c.Delete(draft_path, {{"If-Match", "\"1\""}});
  EXPECT_EQ(gone.status, 204);
  EXPECT_EQ(gone.body, "");
  FeesProblem(c.Get(draft_path), 404, "not_found");
  json all = FeesBody(c.Get(base + "/millesimal-tables"), 200);
  ASSERT_EQ(all["items"].size(), 1u);
  EXPECT_TRUE(server.Stop()) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Engines, FeesEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
