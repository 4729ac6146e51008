// Mooring contracts end to end, through the built executable: a draft created on an annual
// price list with its hold, lines and instalment plan, found by its number, a second draft on
// the same nights refused with alternatives, an update under its version, and an active
// contract whose first instalment is issued and mailed at once; the audit log shows each step.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <thread>
#include <nlohmann/json.hpp>

#include "calendar/date.h"
#include "cmd/e2e/harness.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

json CtrBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

json CtrProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "application/problem+json") << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
  return p;
}

// The same day a year later (28 February for 29 February).
std::string CtrYearLater(calendar::Date d) {
  std::string s = d.String();
  std::string next = std::to_string(std::stoi(s.substr(0, 4)) + 1) + s.substr(4);
  if (next.substr(5) == "02-29") next = next.substr(0, 5) + "02-28";
  return next;
}

class ContractEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(ContractEndToEndTest, DraftListUpdateAndActiveWithItsFirstInstalment) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();

  // The customer, the vessel and a pier with two berths.
  json customer = CtrBody(c.Post(base + "/customers",
                                 json{{"kind", "person"},
                                      {"first_name", "Ada"},
                                      {"last_name", "Rossi"},
                                      {"emails", {{{"label", "home"}, {"value", "ada@example.org"}}}}}
                                     .dump()),
                          201);
  const std::string customer_id = customer["customer"]["id"];
  json vessel = CtrBody(c.Post(base + "/vessels", R"({"name":"Aria","hull_type":"monohull_sail",)"
                                                  R"("loa_cm":1000,"beam_cm":300})"),
                        201);
  const std::string vessel_id = vessel["id"];
  json map = CtrBody(c.Post(base + "/maps", R"({"kind":"water","name":{"it":"Bacino"},)"
                                            R"("width_cm":20000,"height_cm":20000})"),
                     201);
  json pier = CtrBody(c.Put(base + "/maps/" + map["id"].get<std::string>(),
                            e2e::PierDocument(map.dump(), 2), {{"If-Match", "\"1\""}}),
                      200);
  const std::string b0 = pier["id_map"]["b0"], b1 = pier["id_map"]["b1"];

  // An annual list active today: one yearly rate.
  json classes = CtrBody(c.Get(base + "/revenue-classes"), 200);
  json item = CtrBody(c.Post(base + "/items", json{{"code", "MOORING"},
                                                   {"name", {{"it", "Ormeggio"}}},
                                                   {"item_type", "berth_fee"},
                                                   {"unit", "night"},
                                                   {"price_includes_vat", false},
                                                   {"revenue_class_id", classes["items"][0]["id"]}}
                                                      .dump()),
                      201);
  const std::string item_id = item["id"];
  calendar::Date today = e2e::NightAhead(-3);
  const std::string from = today.AddDays(-1).String(), to = today.AddDays(1100).String();
  json list = CtrBody(c.Post(base + "/price-lists", json{{"code", "ANN"},
                                                         {"name", {{"it", "Annuale"}}},
                                                         {"valid_from", from},
                                                         {"valid_to", to},
                                                         {"contract_types", {"annual"}}}
                                                        .dump()),
                      201);
  const std::string list_path = base + "/price-lists/" + list["id"].get<std::string>();
  json rule = {{"id", ""},          {"seq", 0},           {"stage", "base"},
               {"name", "Anno"},    {"priority", 0},      {"stackable", false},
               {"conditions", json::object()},            {"effect", json::object()},
               {"scope", json::object()},                 {"key", "year"},
               {"item_id", item_id}, {"basis", "flat"},   {"unit", "year"},
               {"amount_cents", 250000}};
  json save = {{"code", "ANN"},
               {"name", {{"it", "Annuale"}}},
               {"valid_from", from},
               {"valid_to", to},
               {"contract_types", {"annual"}},
               {"settings",
                {{"dimension_source", "vessel"},
                 {"length_rounding", {{"step_cm", 1}, {"mode", "up"}}},
                 {"primary_items", {{"annual", item_id}}}}},
               {"periods", json::array()},
               {"bands", json::array()},
               {"rules", {rule}}};
  e2e::Response saved = c.Put(list_path, save.dump(), {{"If-Match", "\"1\""}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  ASSERT_EQ(c.Post(list_path + "/activate", "", {{"If-Match", saved.Header("ETag")}}).status, 200);

  // A draft on berth 0: its hold, its code and lines summing to the total.
  calendar::Date start = e2e::NightAhead(0);
  const std::string ends = CtrYearLater(start);
  const std::string last = calendar::Parse(ends).AddDays(-1).String();
  auto body = [&](const std::string& berth) {
    return json{{"term", "annual"},
                {"customer_id", customer_id},
                {"vessel_id", vessel_id},
                {"starts_on", start.String()},
                {"placements",
                 {{{"resource_type", "berth"},
                   {"resource_id", berth},
                   {"first_night", start.String()},
                   {"last_night", last}}}},
                {"notes", "pontile nord"}};
  };
  e2e::Response made = c.Post(base + "/contracts", body(b0).dump());
  json draft = CtrBody(made, 201);
  const std::string id = draft["id"];
  EXPECT_EQ(made.Header("ETag"), "\"" + std::to_string(draft["version"].get<int>()) + "\"");
  const std::string year = std::to_string(draft["year"].get<int>());
  EXPECT_EQ(draft["code"], "ORM-" + year + "-0001");
  EXPECT_EQ(draft["status"], "draft");
  EXPECT_EQ(draft["ends_on"], ends);
  EXPECT_TRUE(draft.contains("breakdown")) << draft.dump();
  EXPECT_TRUE(draft.contains("hold_expires_at")) << draft.dump();
  ASSERT_EQ(draft["allocations"].size(), 1u);
  EXPECT_EQ(draft["allocations"][0]["kind"], "hold");
  int64_t lines = 0;
  for (const json& l : draft["lines"]) lines += l["amount_cents"].get<int64_t>();
  EXPECT_EQ(lines, draft["total_cents"].get<int64_t>());
  EXPECT_GT(lines, 0);

  json plan = CtrBody(c.Get(base + "/contracts/" + id + "/installments"), 200);
  EXPECT_EQ(plan["sum_cents"], draft["total_cents"]);
  EXPECT_FALSE(plan["items"].empty());

  // Found by its number; transits are not listed here.
  json page = CtrBody(c.Get(base + "/contracts?q=0001"), 200);
  ASSERT_EQ(page["items"].size(), 1u) << page.dump();
  EXPECT_EQ(page["items"][0]["id"], id);
  json bad_kind = CtrProblem(c.Get(base + "/contracts?kind=transit"), 400, "validation_failed");
  EXPECT_NE(bad_kind.dump().find("kind"), std::string::npos) << bad_kind.dump();

  // A date that does not parse refuses the body before the service; so does a bad active_on.
  json bad_date = body(b0);
  bad_date["placements"][0]["last_night"] = "2026-13-40";
  CtrProblem(c.Post(base + "/contracts", bad_date.dump()), 400, "bad_request");
  CtrProblem(c.Get(base + "/contracts?active_on=someday"), 400, "bad_request");

  // The same nights again: taken, with alternatives.
  json taken = CtrProblem(c.Post(base + "/contracts", body(b0).dump()), 409, "resource_taken");
  EXPECT_TRUE(taken["details"].contains("alternatives")) << taken.dump();

  // An update under a stale version, then under the right one.
  const std::string path = base + "/contracts/" + id;
  CtrProblem(c.Patch(path, R"({"notes":"x"})", {{"If-Match", "\"99\""}}), 412, "version_conflict");
  e2e::Response updated = c.Patch(path, R"({"notes":"pontile sud"})", {{"If-Match", made.Header("ETag")}});
  json u = CtrBody(updated, 200);
  EXPECT_EQ(u["notes"], "pontile sud");
  EXPECT_EQ(u["version"].get<int>(), draft["version"].get<int>() + 1);
  EXPECT_EQ(CtrBody(c.Get(path), 200)["notes"], "pontile sud");

  // Active at once on berth 1: the first instalment is issued and its payment request mailed.
  json active_body = body(b1);
  active_body["activate"] = true;
  json active = CtrBody(c.Post(base + "/contracts", active_body.dump()), 201);
  EXPECT_EQ(active["status"], "active");
  EXPECT_EQ(active["code"], "ORM-" + year + "-0002");
  json active_plan =
      CtrBody(c.Get(base + "/contracts/" + active["id"].get<std::string>() + "/installments"), 200);
  ASSERT_FALSE(active_plan["items"].empty());
  EXPECT_EQ(active_plan["items"][0]["status"], "issued");
  bool mailed = false;
  for (int i = 0; i < 100 && !mailed; ++i) {
    if (std::filesystem::exists(server.mail_dir())) {
      for (const auto& f : std::filesystem::directory_iterator(server.mail_dir())) {
        if (e2e::ReadFile(f.path()).find("ada@example.org") != std::string::npos) mailed = true;
      }
    }
    if (!mailed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(mailed) << server.Log();

  json audit = CtrBody(c.Get(base + "/audit-log?entity_type=contract"), 200);
  std::vector<std::string> actions;
  for (const json& e : audit["items"]) actions.push_back(e["action"]);
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "contract.create"), 2) << audit.dump();
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "contract.update"), 1) << audit.dump();
  json issue = CtrBody(c.Get(base + "/audit-log?entity_type=installment"), 200);
  ASSERT_EQ(issue["items"].size(), 1u) << issue.dump();
  EXPECT_EQ(issue["items"][0]["action"], "installment.issue");
}

INSTANTIATE_TEST_SUITE_P(Engines, ContractEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
