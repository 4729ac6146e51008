// The online booking configuration end to end, through the built executable: a new marina's
// settings served as the defaults at version 0, saved with If-Match 0, a second first save
// refused as stale, a body with many faults answered with all its field errors; the terms
// published twice with their digests; group quotas set by count and by share, then read with
// their nightly usage.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/e2e/harness.h"
#include "cmd/e2e/mooring.h"
#include "crypto/secret.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// Parsing runs with exceptions off, so a body that is not JSON gives a discarded value instead of
// throwing here. A wrong status is only recorded and the test goes on, with the raw body in the
// failure message.
json OnlineBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// Flattens each error to field/code in the order the server sent it, so comparing with a vector
// checks the order and the absence of extra errors as well.
std::vector<std::string> OnlineFields(const e2e::Response& r) {
  EXPECT_EQ(r.status, 400) << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), "validation_failed") << r.body;
  std::vector<std::string> out;
  for (const json& e : p["errors"]) out.push_back(e.value("field", "") + "/" + e.value("code", ""));
  return out;
}

class OnlineSettingsEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

// The steps build on one marina: the settings go from version 0 to 1 and must stay at 1 through
// every refused write after that.
TEST_P(OnlineSettingsEndToEndTest, SettingsTextsAndQuotas) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath() + "/online-booking";

  // The defaults of a marina that never saved.
  e2e::Response got = c.Get(base + "/settings");
  json s = OnlineBody(got, 200);
  EXPECT_EQ(got.Header("ETag"), "\"0\"");
  EXPECT_EQ(s["version"], 0);
  EXPECT_EQ(s["saved"], false);
  EXPECT_EQ(s["rules"]["min_nights"], 1);
  EXPECT_EQ(s["rules"]["max_nights"], 30);
  EXPECT_EQ(s["deposit_bp"], 3000);
  EXPECT_EQ(s["cancellation_tiers"].size(), 3u);
  EXPECT_EQ(s["approval"]["group_ids"], json::array());
  EXPECT_EQ(s["embed_origins"], json::array());
  EXPECT_FALSE(s.contains("arrival_info"));
  EXPECT_FALSE(s["approval"].contains("loa_over_cm"));

  json in = s;
  // The answer is turned back into an input, so what the server computes or keeps elsewhere has to
  // go first; a leftover booking_enabled alone earns a 400 further down.
  for (const char* k : {"version", "saved", "booking_enabled", "embed_origins"}) in.erase(k);
  // Unsorted and with a duplicate on purpose: 6, 0, 6 must come back as 0, 6.
  in["rules"]["closed_weekdays"] = {6, 0, 6};
  in["arrival_info"] = {{"text", {{"it", "Canale 9 all'arrivo"}}}};
  // No If-Match gives 428 and saves nothing, which is why the next request can still match version
  // 0.
  EXPECT_EQ(c.Put(base + "/settings", in.dump()).status, 428);
  e2e::Response saved = c.Put(base + "/settings", in.dump(), {{"If-Match", "0"}});
  json v1 = OnlineBody(saved, 200);
  EXPECT_EQ(saved.Header("ETag"), "\"1\"");
  EXPECT_EQ(v1["version"], 1);
  EXPECT_EQ(v1["saved"], true);
  EXPECT_EQ(v1["rules"]["closed_weekdays"], json({0, 6}));
  EXPECT_EQ(v1["arrival_info"], json({{"text", {{"it", "Canale 9 all'arrivo"}}}}));
  // The same body and precondition again: the settings are at version 1 by now, so 0 no longer
  // matches.
  e2e::Response stale = c.Put(base + "/settings", in.dump(), {{"If-Match", "0"}});
  EXPECT_EQ(stale.status, 412) << stale.body;
  EXPECT_EQ(json::parse(stale.body).value("type", ""), "version_conflict");
  // The marina's own fields are not part of the input.
  json extra = in;
  // Sent with the current version 1, so the 400 comes from the extra field and not from a stale
  // tag.
  extra["booking_enabled"] = true;
  EXPECT_EQ(c.Put(base + "/settings", extra.dump(), {{"If-Match", "1"}}).status, 400);

  json bad = in;
  // The refund rises from 5000 to 10000 as the days before arrival fall from 7 to 2, which breaks
  // the decreasing order. The other two faults are a URL that is not a web address and an hour
  // past 23:59.
  bad["cancellation_tiers"] = {{{"min_days_before", 7}, {"refund_bp", 5000}},
                               {{"min_days_before", 2}, {"refund_bp", 10000}}};
  bad["arrival_info"] = {{"rules_url", "ftp://porto.it/regole"}};
  bad["rules"]["arrival_to"] = "24:00";
  EXPECT_EQ(OnlineFields(c.Put(base + "/settings", bad.dump(), {{"If-Match", "1"}})),
            (std::vector<std::string>{"rules.arrival_to/invalid",
                                      "cancellation_tiers/not_decreasing",
                                      "arrival_info.rules_url/invalid"}));
  EXPECT_EQ(OnlineBody(c.Get(base + "/settings"), 200)["version"], 1);

  // The terms, twice: consecutive versions, each with the digest of its document.
  json t1 = OnlineBody(
      c.Post(base + "/texts", R"({"kind":"terms","texts":{"it":" Termini <1> & co "}})"), 201);
  EXPECT_EQ(t1["version"], 1);
  EXPECT_EQ(t1["sha256"], crypto::SHA256Hex(R"({"it":"Termini \u003c1\u003e \u0026 co"})"));
  EXPECT_FALSE(t1["texts"].contains("en"));
  EXPECT_TRUE(t1["published_by"].contains("id")) << t1.dump();
  json t2 = OnlineBody(
      c.Post(base + "/texts", R"({"kind":"terms","texts":{"it":"Termini 2","en":"Terms 2"}})"),
      201);
  EXPECT_EQ(t2["version"], 2);
  // Here "it" comes before "en" in the hashed text. Dumping the parsed answer would sort the keys
  // and give another digest.
  EXPECT_EQ(t2["sha256"], crypto::SHA256Hex(R"({"it":"Termini 2","en":"Terms 2"})"));
  json texts = OnlineBody(c.Get(base + "/texts"), 200);
  ASSERT_EQ(texts["items"].size(), 2u);
  EXPECT_EQ(texts["items"][0]["version"], 2);
  // A text of one space counts as missing, and the unknown kind does not hide that second error.
  EXPECT_EQ(OnlineFields(c.Post(base + "/texts", R"({"kind":"cookies","texts":{"it":" "}})")),
            (std::vector<std::string>{"kind/invalid", "texts.it/required"}));

  // Two groups, one capped by count and one by share.
  auto group = [&](std::string_view code) {
    json g = OnlineBody(c.Post(c.MarinaPath() + "/berth-groups",
                               json{{"code", code}, {"name", {{"it", code}}}}.dump()),
                        201);
    return g["id"].get<std::string>();
  };
  const std::string a = group("A"), b = group("B");
  json quotas = OnlineBody(
      c.Put(base + "/quotas", json{{"items", {{{"group_id", a}, {"kind", "count"}, {"value", 2}},
                                              {{"group_id", b}, {"kind", "percent"}, {"value", 50}}}}}
                                  .dump()),
      200);
  ASSERT_EQ(quotas["items"].size(), 2u);
  EXPECT_EQ(OnlineBody(c.Get(base + "/quotas"), 200), quotas);
  // The order of the two items is not assumed; group A is found by its id.
  json item_a = quotas["items"][0]["group_id"] == a ? quotas["items"][0] : quotas["items"][1];
  EXPECT_EQ(item_a["kind"], "count");
  EXPECT_EQ(item_a["value"], 2);
  EXPECT_EQ(item_a["member_berths"], 0);

  const calendar::Date from = e2e::NightAhead(1);
  // Both ends count, so adding 29 days gives 30 nights, at indexes 0 to 29.
  const std::string range = "?from=" + from.String() + "&to=" + from.AddDays(29).String();
  json usage = OnlineBody(c.Get(base + "/quotas/usage" + range), 200);
  EXPECT_EQ(usage["from"], from.String());
  ASSERT_EQ(usage["groups"].size(), 2u);
  for (const json& g : usage["groups"]) {
    ASSERT_EQ(g["nights"].size(), 30u);
    // Neither group has berths. A count cap stays 2 regardless, while 50 percent of no berths is
    // 0.
    EXPECT_EQ(g["nights"][0]["cap"], g["group_id"] == a ? 2 : 0);
    EXPECT_EQ(g["nights"][29]["used"], 0);
  }
  EXPECT_EQ(OnlineFields(c.Get(base + "/quotas/usage?from=2025-01-01&to=2025-02-30")),
            std::vector<std::string>{"from/invalid"});
  EXPECT_EQ(OnlineFields(c.Get(base + "/quotas/usage")),
            (std::vector<std::string>{"from/required", "to/required"}));
}

INSTANTIATE_TEST_SUITE_P(Engines, OnlineSettingsEndToEndTest,
                         ::testing::ValuesIn(store::TestKinds()), store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
