// The life cycle of mooring contracts end to end, through the built executable: a draft
// activated on paper (its first instalment issued and mailed), refused a cancellation once
// active, suspended with a reason and resumed; a second active contract terminated in the
// middle of its stay, its allocation cut and its termination amount stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <nlohmann/json.hpp>

#include "calendar/date.h"
#include "cmd/e2e/harness.h"
#include "cmd/e2e/mooring.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// Checks the status and parses without exceptions: a body that is not JSON gives a discarded
// value, and a wrong status is reported together with the body.
json LifeBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// Checks a refusal by its status, its media type and the "type" of the problem, which tells apart
// refusals that share a status.
json LifeProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "application/problem+json") << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
  return p;
}

// Builds the If-Match value from the version in a contract's JSON: version 3 gives "3" with the
// quotes. Pass the newest answer for the contract, since a change that succeeds makes older tags
// stale.
std::string LifeTag(const json& contract) {
  return "\"" + std::to_string(contract["version"].get<int>()) + "\"";
}

class ContractLifeEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(ContractLifeEndToEndTest, ActivateSuspendResumeAndTerminate) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();

  const e2e::MooringSeed seed = e2e::SeedMooring(c);
  const std::string customer_id = seed.customer_id, vessel_id = seed.vessel_id;
  const std::string b0 = seed.b0, b1 = seed.b1;

  // A draft on berth 0: its hold, its code and lines summing to the total.
  calendar::Date start = e2e::NightAhead(0);
  // The end date is the day after the last night: a contract that ends on 1 May has 30 April as
  // its last night.
  const std::string ends = e2e::YearLater(start);
  const std::string last = calendar::Parse(ends).AddDays(-1).String();
  // Customer, vessel and dates are the same for both contracts of this test. The berth differs,
  // because both cover the same nights and one berth could not hold them together.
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

  // Sent for signature on paper: the contract document is composed and the draft awaits the
  // signature; an unknown driver or seven signers are refused first.
  LifeProblem(c.Post(path + "/request-signature", R"({"driver":"fax"})",
                     {{"If-Match", LifeTag(draft)}}),
              400, "validation_failed");
  // The refused requests did not change the version, so the first tag is still good. The empty
  // body names no driver. `draft` is replaced here because the activation needs the version that
  // this answer carries.
  draft = LifeBody(c.Post(path + "/request-signature", "", {{"If-Match", LifeTag(draft)}}), 200);
  EXPECT_EQ(draft["status"], "awaiting_signature");
  EXPECT_TRUE(draft.contains("signature_request_id")) << draft.dump();
  json docs = LifeBody(c.Get(base + "/generated-documents?subject_type=contract"), 200);
  // One document after several requests: the refused ones composed none.
  ASSERT_EQ(docs["items"].size(), 1u) << docs.dump();
  EXPECT_EQ(docs["items"][0]["kind"], "contract_annual");

  // The marina's settings: defaults at version 1; a first save demanding the paper scan is
  // version 2, and activation without a scan is then refused. Field problems come together.
  e2e::Response got = c.Get(base + "/contract-settings");
  json settings = LifeBody(got, 200);
  EXPECT_EQ(got.Header("ETag"), "\"1\"");
  EXPECT_EQ(settings["signature_driver"], "paper");
  EXPECT_EQ(settings["default_policy"]["version"], 2);
  json bad = LifeProblem(c.Put(base + "/contract-settings",
                               R"({"signature_days":0,"insurance_policy":"maybe"})",
                               {{"If-Match", "\"1\""}}),
                         400, "validation_failed");
  EXPECT_EQ(bad.dump().find("signature_days") != std::string::npos &&
                bad.dump().find("insurance_policy") != std::string::npos,
            true)
      << bad.dump();
  e2e::Response saved = c.Put(
      base + "/contract-settings",
      R"({"require_paper_scan":true,"bank_details":{"iban":"it60 x054 2811 1010 0000 0123 456","holder":"Porto"},"office_email":"ufficio@porto.it"})",
      {{"If-Match", "\"1\""}});
  settings = LifeBody(saved, 200);
  EXPECT_EQ(saved.Header("ETag"), "\"2\"");
  // The number was sent in lower case with spaces and comes back in upper case without them.
  EXPECT_EQ(settings["bank_details"]["iban"], "IT60X0542811101000000123456") << settings.dump();
  EXPECT_EQ(settings["office_email"], "ufficio@porto.it");
  // The contract's tag is current, so the refusal comes from the setting alone.
  LifeProblem(c.Post(path + "/activate", "", {{"If-Match", LifeTag(draft)}}), 422,
              "paper_scan_required");
  // The demand for a scan is taken back, or the activation below would be refused as well. The
  // first save made version 2, which this one must name.
  LifeBody(c.Put(base + "/contract-settings", R"({"require_paper_scan":false})",
                 {{"If-Match", "\"2\""}}),
           200);
  // The account number has been saved by now and must not appear in full in the server's log.
  EXPECT_EQ(server.Log().find("IT60X0542811101000000123456"), std::string::npos);

  // Activation on paper: the hold becomes a contract allocation, the first instalment is issued
  // and its payment request mailed.
  LifeProblem(c.Post(path + "/activate", "", {{"If-Match", "\"99\""}}), 412, "version_conflict");
  // Two activations have been refused, one for the missing scan and one for the wrong version.
  // Neither moved the contract, so the tag from the signature request still fits.
  json active = LifeBody(c.Post(path + "/activate", "", {{"If-Match", LifeTag(draft)}}), 200);
  EXPECT_EQ(active["status"], "active");
  EXPECT_EQ(active["signed_on_paper"], true);
  // There is still a single allocation: the hold has become the contract's allocation and was not
  // joined by a second one.
  ASSERT_EQ(active["allocations"].size(), 1u);
  EXPECT_EQ(active["allocations"][0]["kind"], "contract");
  json plan = LifeBody(c.Get(path + "/installments"), 200);
  ASSERT_FALSE(plan["items"].empty());
  EXPECT_EQ(plan["items"][0]["status"], "issued");
  bool mailed = false;
  // The mail is written in the background, so the directory is read up to 100 times with 100 ms
  // between tries, about ten seconds. One file that contains the customer's address is enough.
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
  // The reason is sent with blanks around it and stored without them. The tag of `active` is still
  // valid because the refused cancellation and the suspension without a reason changed nothing.
  json suspended = LifeBody(
      c.Post(path + "/suspend", R"({"reason":"  lavori al pontile "})", {{"If-Match", LifeTag(active)}}),
      200);
  EXPECT_EQ(suspended["status"], "suspended");
  EXPECT_EQ(suspended["suspend_reason"], "lavori al pontile");
  json resumed = LifeBody(c.Post(path + "/resume", "", {{"If-Match", LifeTag(suspended)}}), 200);
  EXPECT_EQ(resumed["status"], "active");
  // The reason may be missing or null after the resumption; either passes.
  EXPECT_FALSE(resumed.contains("suspend_reason") && !resumed["suspend_reason"].is_null())
      << resumed.dump();

  // A second contract, active at once, terminated a month into its stay.
  json second_body = body(b1);
  // With this flag the contract is created and activated in one request, so the answer already
  // carries the tag for the termination.
  second_body["activate"] = true;
  json second = LifeBody(c.Post(base + "/contracts", second_body.dump()), 201);
  const std::string second_path = base + "/contracts/" + second["id"].get<std::string>();
  // The effective day is the first one no longer covered. With a start on 1 June, 30 days later is
  // 1 July and the last night kept is that of 30 June, 29 days after the start.
  const std::string cut = start.AddDays(30).String();
  // A termination on the day the contract ends anyway is refused. The version stays as it was, so
  // the next request uses the same tag.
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
  // The amount must be present even when it is zero. Presence is asserted first because reading a
  // missing key of this object would add it as null.
  ASSERT_TRUE(ended.contains("termination_amount_cents")) << ended.dump();
  EXPECT_EQ(ended["termination_amount_cents"], 0);  // nothing paid, no penalty

  // The log covers both contracts. Each action must occur at least once, in whatever order the
  // entries come.
  json audit = LifeBody(c.Get(base + "/audit-log?entity_type=contract"), 200);
  std::vector<std::string> actions;
  for (const json& e : audit["items"]) actions.push_back(e["action"]);
  for (std::string_view want :
       {"contract.activate", "contract.suspend", "contract.resume", "contract.terminate"}) {
    EXPECT_NE(std::find(actions.begin(), actions.end(), want), actions.end())
        << want << " " << audit.dump();
  }
}

// A contract for a period that ended today expires when the expiry job runs, which it does as
// the server starts.
TEST_P(ContractLifeEndToEndTest, EndedContractExpiresWhenTheServerStartsAgain) {
  e2e::Server server(GetParam());
  // The client is held by pointer because it is replaced after the restart.
  auto c = std::make_unique<e2e::Client>(server);
  ASSERT_EQ(c->Login().status, 200);
  std::string base = c->MarinaPath();
  const e2e::MooringSeed seed = e2e::SeedMooring(*c);

  // Minus three gives today, so the first test's NightAhead(0) starts three days from now.
  calendar::Date today = e2e::NightAhead(-3);  // the server's today
  // The price list is valid from 30 days ago to 400 days ahead, which encloses the contract below
  // with its start 20 days ago.
  const std::string from = today.AddDays(-30).String(), to = today.AddDays(400).String();
  json list = LifeBody(c->Post(base + "/price-lists",
                               json{{"code", "PER"},
                                    {"name", {{"it", "Periodo"}}},
                                    {"valid_from", from},
                                    {"valid_to", to},
                                    {"contract_types", {"monthly"}}}
                                   .dump()),
                       201);
  const std::string list_path = base + "/price-lists/" + list["id"].get<std::string>();
  // One base rule: a flat 30000 cents, that is 300.00, a month for the seeded item, which the
  // settings below also name as the primary item for monthly contracts.
  json rule = {{"id", ""},          {"seq", 0},         {"stage", "base"},
               {"name", "Mese"},    {"priority", 0},    {"stackable", false},
               {"conditions", json::object()},          {"effect", json::object()},
               {"scope", json::object()},               {"key", "month"},
               {"item_id", seed.item_id},               {"basis", "flat"},
               {"unit", "month"},   {"amount_cents", 30000}};
  json save = {{"code", "PER"},
               {"name", {{"it", "Periodo"}}},
               {"valid_from", from},
               {"valid_to", to},
               {"contract_types", {"monthly"}},
               {"settings",
                {{"dimension_source", "vessel"},
                 {"length_rounding", {{"step_cm", 1}, {"mode", "up"}}},
                 {"primary_items", {{"monthly", seed.item_id}}}}},
               {"periods", json::array()},
               {"bands", json::array()},
               {"rules", {rule}}};
  // The list is created first, then saved with its rule, then activated. A new list is at version
  // 1, and the activation takes its tag from the answer to this save.
  e2e::Response saved = c->Put(list_path, save.dump(), {{"If-Match", "\"1\""}});
  LifeBody(saved, 200);
  LifeBody(c->Post(list_path + "/activate", "", {{"If-Match", saved.Header("ETag")}}), 200);

  // The stay runs from 20 days ago to yesterday, 20 nights, and ends today. The contract is
  // therefore over while its status is still active, which is the state that the expiry job looks
  // for.
  calendar::Date start = today.AddDays(-20);
  json body = {{"term", "period"},
               {"customer_id", seed.customer_id},
               {"vessel_id", seed.vessel_id},
               {"starts_on", start.String()},
               {"ends_on", today.String()},
               {"activate", true},
               {"placements",
                {{{"resource_type", "berth"},
                  {"resource_id", seed.b0},
                  {"first_night", start.String()},
                  {"last_night", today.AddDays(-1).String()}}}}};
  json made = LifeBody(c->Post(base + "/contracts", body.dump()), 201);
  // Without an active contract here the wait below would prove nothing.
  ASSERT_EQ(made["status"], "active") << made.dump();
  const std::string id = made["id"];

  // When the server first started there was no contract to expire. The restart makes the job run
  // again with this one in the store.
  server.Restart();
  // A new client logs in to the restarted server and reads the marina's path again.
  c = std::make_unique<e2e::Client>(server);
  ASSERT_EQ(c->Login().status, 200);
  base = c->MarinaPath();
  json got;
  // The job runs beside the requests, so the contract is read up to 100 times, 100 ms apart. `got`
  // keeps the last answer for the failure message.
  for (int i = 0; i < 100; ++i) {
    got = LifeBody(c->Get(base + "/contracts/" + id), 200);
    if (got["status"] == "expired") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(got["status"], "expired") << got.dump() << server.Log();
  json audit = LifeBody(c->Get(base + "/audit-log?entity_type=contract"), 200);
  bool by_system = false;
  // The entry must match both the action and this contract's id. The quoted word is searched for
  // in the whole entry, so the check does not depend on the field that names the actor.
  for (const json& e : audit["items"]) {
    if (e["action"] == "contract.expire" && e["entity_id"] == id) {
      by_system = e.dump().find("\"system\"") != std::string::npos;
    }
  }
  EXPECT_TRUE(by_system) << audit.dump();
}

// Both tests run once for each kind of store.
INSTANTIATE_TEST_SUITE_P(Engines, ContractLifeEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
