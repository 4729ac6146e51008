// The life cycle of mooring contracts end to end, through the built executable: a draft
// activated on paper (its first instalment issued and mailed), refused a cancellation once
// active, suspended with a reason and resumed; a second active contract terminated in the
// middle of its stay, its allocation cut and its termination amount stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <nlohmann/json.hpp>

#include "calendar/date.h"
#include "cmd/e2e/harness.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

json LifeBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

json LifeProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "application/problem+json") << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
  return p;
}

// The same day a year later (28 February for 29 February).
std::string LifeYearLater(calendar::Date d) {
  std::string s = d.String();
  std::string next = std::to_string(std::stoi(s.substr(0, 4)) + 1) + s.substr(4);
  if (next.substr(5) == "02-29") next = next.substr(0, 5) + "02-28";
  return next;
}

std::string LifeTag(const json& contract) {
  return "\"" + std::to_string(contract["version"].get<int>()) + "\"";
}

class ContractLifeEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(ContractLifeEndToEndTest, ActivateSuspendResumeAndTerminate) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();

  // The customer, the vessel and a pier with two berths.
  json customer = LifeBody(c.Post(base + "/customers",
                                 json{{"kind", "person"},
                                      {"first_name", "Ada"},
                                      {"last_name", "Rossi"},
                                      {"emails", {{{"label", "home"}, {"value", "ada@example.org"}}}}}
                                     .dump()),
                          201);
  const std::string customer_id = customer["customer"]["id"];
  json vessel = LifeBody(c.Post(base + "/vessels", R"({"name":"Aria","hull_type":"monohull_sail",)"
                                                  R"("loa_cm":1000,"beam_cm":300})"),
                        201);
  const std::string vessel_id = vessel["id"];
  json map = LifeBody(c.Post(base + "/maps", R"({"kind":"water","name":{"it":"Bacino"},)"
                                            R"("width_cm":20000,"height_cm":20000})"),
                     201);
  json pier = LifeBody(c.Put(base + "/maps/" + map["id"].get<std::string>(),
                            e2e::PierDocument(map.dump(), 2), {{"If-Match", "\"1\""}}),
                      200);
  const std::string b0 = pier["id_map"]["b0"], b1 = pier["id_map"]["b1"];

  // An annual list active today: one yearly rate.
  json classes = LifeBody(c.Get(base + "/revenue-classes"), 200);
  json item = LifeBody(c.Post(base + "/items", json{{"code", "MOORING"},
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
  json list = LifeBody(c.Post(base + "/price-lists", json{{"code", "ANN"},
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
  const std::string ends = LifeYearLater(start);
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
  json draft = LifeBody(c.Post(base + "/contracts", body(b0).dump()), 201);
  const std::string path = base + "/contracts/" + draft["id"].get<std::string>();
  EXPECT_EQ(draft["status"], "draft");

  // Activation on paper: the hold becomes a contract allocation, the first instalment is issued
  // and its payment request mailed.
  LifeProblem(c.Post(path + "/activate", "", {{"If-Match", "\"99\""}}), 412, "version_conflict");
  json active = LifeBody(c.Post(path + "/activate", "", {{"If-Match", LifeTag(draft)}}), 200);
  EXPECT_EQ(active["status"], "active");
  EXPECT_EQ(active["signed_on_paper"], true);
  ASSERT_EQ(active["allocations"].size(), 1u);
  EXPECT_EQ(active["allocations"][0]["kind"], "contract");
  json plan = LifeBody(c.Get(path + "/installments"), 200);
  ASSERT_FALSE(plan["items"].empty());
  EXPECT_EQ(plan["items"][0]["status"], "issued");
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

  // An active contract is not cancelled; the answer names the status and the action.
  json refused = LifeProblem(c.Post(path + "/cancel", "", {{"If-Match", LifeTag(active)}}), 409,
                            "invalid_transition");
  EXPECT_EQ(refused["details"]["from"], "active") << refused.dump();
  EXPECT_EQ(refused["details"]["action"], "cancel") << refused.dump();

  // Suspension needs a reason; resumption restores the active status.
  LifeProblem(c.Post(path + "/suspend", "{}", {{"If-Match", LifeTag(active)}}), 400,
             "validation_failed");
  json suspended = LifeBody(
      c.Post(path + "/suspend", R"({"reason":"  lavori al pontile "})", {{"If-Match", LifeTag(active)}}),
      200);
  EXPECT_EQ(suspended["status"], "suspended");
  EXPECT_EQ(suspended["suspend_reason"], "lavori al pontile");
  json resumed = LifeBody(c.Post(path + "/resume", "", {{"If-Match", LifeTag(suspended)}}), 200);
  EXPECT_EQ(resumed["status"], "active");
  EXPECT_FALSE(resumed.contains("suspend_reason") && !resumed["suspend_reason"].is_null())
      << resumed.dump();

  // A second contract, active at once, terminated a month into its stay.
  json second_body = body(b1);
  second_body["activate"] = true;
  json second = LifeBody(c.Post(base + "/contracts", second_body.dump()), 201);
  const std::string second_path = base + "/contracts/" + second["id"].get<std::string>();
  const std::string cut = start.AddDays(30).String();
  LifeProblem(c.Post(second_path + "/terminate", json{{"effective_on", ends}, {"reason", "x"}}.dump(),
                    {{"If-Match", LifeTag(second)}}),
             400, "validation_failed");
  json ended = LifeBody(
      c.Post(second_path + "/terminate", json{{"effective_on", cut}, {"reason", "venduta"}}.dump(),
             {{"If-Match", LifeTag(second)}}),
      200);
  EXPECT_EQ(ended["status"], "terminated");
  ASSERT_EQ(ended["allocations"].size(), 1u);
  EXPECT_EQ(ended["allocations"][0]["last_night"], start.AddDays(29).String()) << ended.dump();
  ASSERT_TRUE(ended.contains("termination_amount_cents")) << ended.dump();
  EXPECT_EQ(ended["termination_amount_cents"], 0);  // nothing paid, no penalty

  json audit = LifeBody(c.Get(base + "/audit-log?entity_type=contract"), 200);
  std::vector<std::string> actions;
  for (const json& e : audit["items"]) actions.push_back(e["action"]);
  for (std::string_view want :
       {"contract.activate", "contract.suspend", "contract.resume", "contract.terminate"}) {
    EXPECT_NE(std::find(actions.begin(), actions.end(), want), actions.end())
        << want << " " << audit.dump();
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, ContractLifeEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
