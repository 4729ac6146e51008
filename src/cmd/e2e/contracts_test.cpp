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
#include "cmd/e2e/mooring.h"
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

class ContractEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(ContractEndToEndTest, DraftListUpdateAndActiveWithItsFirstInstalment) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();

  const e2e::MooringSeed seed = e2e::SeedMooring(c);
  const std::string customer_id = seed.customer_id, vessel_id = seed.vessel_id;
  const std::string b0 = seed.b0, b1 = seed.b1;

  // A draft on berth 0: its hold, its code and lines summing to the total.
  calendar::Date start = e2e::NightAhead(0);
  const std::string ends = e2e::YearLater(start);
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

  // Active at once on berth 1: the first instalment is issued and charged.
  json active_body = body(b1);
  active_body["activate"] = true;
  json active = CtrBody(c.Post(base + "/contracts", active_body.dump()), 201);
  EXPECT_EQ(active["status"], "active");
  EXPECT_EQ(active["code"], "ORM-" + year + "-0002");
  json active_plan =
      CtrBody(c.Get(base + "/contracts/" + active["id"].get<std::string>() + "/installments"), 200);
  ASSERT_FALSE(active_plan["items"].empty());
  EXPECT_EQ(active_plan["items"][0]["status"], "issued");
  // The instalment is billed at once: its charge is in the ledger, which asks for the payment
  // through its payment requester.
  json billed = CtrBody(c.Get(base + "/charges?origin_type=installment&contract_id=" +
                              active["id"].get<std::string>()),
                        200);
  ASSERT_EQ(billed["items"].size(), 1u) << billed.dump();
  EXPECT_EQ(billed["items"][0]["total_cents"], active_plan["items"][0]["amount_cents"]);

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
