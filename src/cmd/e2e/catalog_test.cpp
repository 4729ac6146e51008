// The catalogue end to end, through the built executable: the default revenue classes, an
// item in a subclass found by its name, a stale edit refused, a class in use kept, and berth
// categories synchronised from the harbour's price classes with their element counts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/time.h"
#include "cmd/e2e/harness.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// Checks that `r` is the problem document `type` with `status`, and returns its body.
json CatalogProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "application/problem+json") << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
  return p;
}

json CatalogBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

class CatalogEndToEndTest : public ::testing::TestWithParam<store::Kind> {
 protected:
  // Berths carrying price classes, written straight into the server's database: the harbour's
  // map operations that lay out berths are not served yet.
  static void AddBerths(e2e::Server& server, const std::string& marina_id,
                        const std::vector<std::pair<std::string, std::string>>& berths) {
    Context ctx;
    Time now = store::UTC(std::chrono::system_clock::now());
    std::string map_id = store::NewID();
    server.db().Exec(ctx,
                     "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, "
                     "created_at, updated_at) VALUES (?, ?, 'water', '\"Molo\"', 10000, 10000, "
                     "?, ?)",
                     {map_id, marina_id, now, now});
    for (const auto& [code, price_class] : berths) {
      server.db().Exec(ctx,
                       "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, "
                       "anchor_y_cm, rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, "
                       "mooring_type, price_class, created_at, updated_at) VALUES "
                       "(?, ?, ?, ?, 0, 0, 0, 350, 1200, 1150, 340, 'finger', ?, ?, ?)",
                       {store::NewID(), marina_id, map_id, code, price_class, now, now});
    }
  }
};

TEST_P(CatalogEndToEndTest, CatalogueAndCategories) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();

  // The nine default classes appear on the first listing.
  json classes = CatalogBody(c.Get(base + "/revenue-classes"), 200);
  ASSERT_EQ(classes["items"].size(), 9u) << classes.dump();
  EXPECT_EQ(classes["items"][1]["code"], "transit");
  const std::string transit = classes["items"][1]["id"];

  // A subclass of "transit" and an item in it; the code is stored trimmed and in upper case.
  e2e::Response sub = c.Post(base + "/revenue-classes",
                             json{{"code", "transit_berths"},
                                  {"name", {{"it", "Posti in transito"}}},
                                  {"parent_id", transit}}
                                 .dump());
  json subj = CatalogBody(sub, 201);
  EXPECT_FALSE(sub.Header("ETag").empty());
  EXPECT_EQ(subj["parent_id"], transit);
  const std::string sub_id = subj["id"];
  json item = CatalogBody(c.Post(base + "/items", json{{"code", " tr-night "},
                                                       {"name", {{"it", "Notte in transito"},
                                                                 {"en", "Transit night & B&B"}}},
                                                       {"item_type", "berth_fee"},
                                                       {"unit", "night"},
                                                       {"revenue_class_id", sub_id}}
                                                          .dump()),
                          201);
  EXPECT_EQ(item["code"], "TR-NIGHT");
  EXPECT_EQ(item["vat_rate_bp"], 2200);
  EXPECT_EQ(item["active"], true);
  EXPECT_EQ(item["usage"]["price_lists"], 0);
  const std::string item_id = item["id"];
  ASSERT_EQ(c.Post(base + "/items", json{{"code", "WATER"},
                                         {"name", {{"it", "Acqua"}}},
                                         {"item_type", "utility"},
                                         {"unit", "m3"},
                                         {"vat_rate_bp", 0},
                                         {"vat_nature", "N4"},
                                         {"revenue_class_id", sub_id}}
                                            .dump())
                .status,
            201);
  // Refusals name every faulty field at once.
  json bad = CatalogProblem(c.Post(base + "/items", json{{"code", "-X"},
                                                         {"name", {{"it", " "}}},
                                                         {"item_type", "service"},
                                                         {"unit", "piece"},
                                                         {"vat_rate_bp", 0},
                                                         {"revenue_class_id", sub_id}}
                                                            .dump()),
                            400, "validation_failed");
  EXPECT_EQ(bad["errors"].size(), 3u) << bad.dump();

  // The search reads the names' texts: "b&b" finds the item, the key "en" finds nothing.
  json found = CatalogBody(c.Get(base + "/items?q=b%26b"), 200);
  ASSERT_EQ(found["items"].size(), 1u) << found.dump();
  EXPECT_EQ(found["items"][0]["id"], item_id);
  EXPECT_TRUE(found["next_cursor"].is_null());
  EXPECT_EQ(CatalogBody(c.Get(base + "/items?q=en"), 200)["items"].size(), 0u);
  EXPECT_EQ(CatalogBody(c.Get(base + "/items?q=TR-"), 200)["items"].size(), 1u);

  // A stale If-Match is refused; the current one passes and a null nature is accepted.
  CatalogProblem(c.Patch(base + "/items/" + item_id, R"({"sort_order":5})",
                         {{"If-Match", "\"7\""}}),
                 412, "version_conflict");
  e2e::Response patched = c.Patch(base + "/items/" + item_id,
                                  R"({"sort_order":5,"vat_nature":null})", {{"If-Match", "\"1\""}});
  EXPECT_EQ(CatalogBody(patched, 200)["version"], 2);
  EXPECT_EQ(patched.Header("ETag"), "\"2\"");

  // A class with two items is in use.
  json in_use = CatalogProblem(c.Delete(base + "/revenue-classes/" + sub_id,
                                        {{"If-Match", "\"1\""}}),
                               409, "in_use");
  EXPECT_EQ(in_use["details"]["references"], 2) << in_use.dump();

  // Berths with price classes, then the categories that the default width rule and the berths
  // name: L8 to L20 and L25, then X9 which only the berths use.
  AddBerths(server, c.MarinaID(), {{"A1", "L10"}, {"A2", "L10"}, {"A3", "X9"}});
  json before = CatalogBody(c.Get(base + "/berth-categories"), 200);
  EXPECT_EQ(before["items"].size(), 0u);
  ASSERT_EQ(before["unknown_in_use"].size(), 2u) << before.dump();
  EXPECT_EQ(before["unknown_in_use"][0]["code"], "L10");
  EXPECT_EQ(before["unknown_in_use"][0]["count"], 2);
  json synced = CatalogBody(c.Post(base + "/berth-categories/sync", ""), 200);
  ASSERT_EQ(synced["created"].size(), 9u) << synced.dump();
  EXPECT_EQ(synced["created"][8]["code"], "X9");
  json categories = CatalogBody(c.Get(base + "/berth-categories"), 200);
  ASSERT_EQ(categories["items"].size(), 9u);
  EXPECT_EQ(categories["unknown_in_use"].size(), 0u);
  json l10 = categories["items"][1];
  EXPECT_EQ(l10["code"], "L10");
  EXPECT_EQ(l10["usage"]["berths"], 2);
  EXPECT_EQ(l10["applies_to"], json::array({"berth", "dynamic_area"}));
  EXPECT_EQ(CatalogBody(c.Post(base + "/berth-categories/sync", ""), 200)["created"].size(), 0u);

  json cat_in_use = CatalogProblem(
      c.Delete(base + "/berth-categories/" + l10["id"].get<std::string>(),
               {{"If-Match", "\"1\""}}),
      409, "in_use");
  EXPECT_EQ(cat_in_use["details"]["references"], 2);
  // An unused category goes, without If-Match it stays.
  const std::string l8 = categories["items"][0]["id"];
  CatalogProblem(c.Delete(base + "/berth-categories/" + l8), 428, "precondition_required");
  EXPECT_EQ(c.Delete(base + "/berth-categories/" + l8, {{"If-Match", "\"1\""}}).status, 204);

  // Every change was audited and announced.
  auto row = server.db().QueryRow(
      Context(), "SELECT COUNT(*) FROM outbox_events WHERE type = 'config.pricing_changed'");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Int(0), 7);  // class, two items, patch, both syncs, delete
  EXPECT_TRUE(server.Stop()) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Engines, CatalogEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
