// Contract instalments end to end, through the built executable: an active annual contract
// paid in three, its instalment calendar as pages with totals and as a CSV file, the issue
// and reminder requests, settlement by hand of one and of several at once, a new plan that
// keeps what was paid, an addendum that lowers the total, and a move of the contract's berth
// priced, applied and undone.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "calendar/date.h"
#include "cmd/e2e/harness.h"
#include "cmd/e2e/mooring.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

json InstBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

json InstProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
  return p;
}

class InstallmentsEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(InstallmentsEndToEndTest, CalendarIssueRemindSettleAndReplan) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  const e2e::MooringSeed seed = e2e::SeedMooring(c);

  calendar::Date start = e2e::NightAhead(0);
  json body = e2e::AnnualContractBody(seed, start, 3);
  json contract = InstBody(c.Post(base + "/contracts", body.dump()), 201);
  ASSERT_EQ(contract["status"], "active") << contract.dump();
  const std::string cid = contract["id"].get<std::string>();

  // The calendar: three rows summing to the total, the first issued at activation.
  json page = InstBody(c.Get(base + "/installments?contract_id=" + cid), 200);
  ASSERT_EQ(page["items"].size(), 3u) << page.dump();
  EXPECT_EQ(page["totals"]["count"], 3);
  EXPECT_EQ(page["totals"]["amount_cents"], contract["total_cents"]);
  EXPECT_TRUE(page["next_cursor"].is_null());
  EXPECT_EQ(page["items"][0]["status"], "issued");
  EXPECT_EQ(page["items"][0]["customer"]["id"], seed.customer_id);
  json overdue = InstBody(c.Get(base + "/installments?status=overdue"), 200);
  EXPECT_TRUE(overdue["items"].empty());
  EXPECT_EQ(overdue["totals"]["count"], 0);
  InstProblem(c.Get(base + "/installments?from=2025-02-30&format=csv"), 400, "bad_request");
  e2e::Response csv = c.Get(base + "/installments?format=csv&contract_id=" + cid);
  EXPECT_EQ(csv.status, 200);
  EXPECT_NE(csv.body.find("contratto;cliente;rata;tipo;emissione;scadenza;importo;stato;"),
            std::string::npos)
      << csv.body;
  EXPECT_EQ(csv.Header("Content-Disposition").find("scadenzario.csv") != std::string::npos, true);
  EXPECT_NE(csv.body.find(","), std::string::npos) << csv.body;

  // Issued by hand once, then skipped; a reminder for it is queued.
  const std::string second = page["items"][1]["id"].get<std::string>();
  const std::string third = page["items"][2]["id"].get<std::string>();
  json ids = {{"ids", {second}}};
  json issued = InstBody(c.Post(base + "/installments/issue", ids.dump()), 200);
  EXPECT_EQ(issued, (json{{"issued", 1}, {"skipped", 0}}));
  issued = InstBody(c.Post(base + "/installments/issue", ids.dump()), 200);
  EXPECT_EQ(issued, (json{{"issued", 0}, {"skipped", 1}}));
  InstProblem(c.Post(base + "/installments/issue", R"({"ids":[]})"), 400, "validation_failed");
  json reminded = InstBody(c.Post(base + "/installments/remind", ids.dump()), 200);
  EXPECT_EQ(reminded, (json{{"queued", 1}, {"skipped_no_email", 0}}));

  // Settled by hand: a stale If-Match first, then the right one; the owner sees the reference.
  json row = InstBody(c.Get(base + "/installments?contract_id=" + cid), 200)["items"][1];
  const std::string settle = base + "/installments/" + second + "/settle";
  const std::string tag = "\"" + std::to_string(row["version"].get<int>()) + "\"";
  InstProblem(c.Post(settle, R"({"method":"cash"})", {{"If-Match", "\"99\""}}), 412,
              "version_conflict");
  InstProblem(c.Post(settle, R"({"method":"bitcoin"})", {{"If-Match", tag}}), 400,
              "validation_failed");
  e2e::Response paid =
      c.Post(settle, R"({"method":"bank_transfer","reference":" CRO 42 "})", {{"If-Match", tag}});
  json settled = InstBody(paid, 200);
  EXPECT_EQ(settled["status"], "paid");
  // The instalment has its charge, so the settlement is a payment of that charge.
  EXPECT_EQ(settled["settlement_source"], "payment");
  EXPECT_EQ(settled["settlement_reference"], "CRO 42");
  EXPECT_EQ(paid.Header("ETag"), "\"" + std::to_string(settled["version"].get<int>()) + "\"");

  // Many at once: naming the paid one refuses the whole request, the other stays open.
  json bulk = {{"items", {{{"id", third}}, {{"id", second}}}}, {"method", "bank_transfer"}};
  json conflict = InstProblem(c.Post(base + "/installments/settle", bulk.dump()), 409, "conflict");
  EXPECT_EQ(conflict["details"]["id"], second) << conflict.dump();
  page = InstBody(c.Get(base + "/installments?contract_id=" + cid), 200);
  EXPECT_EQ(page["items"][2]["status"], "scheduled");

  // A new plan keeps the issued and paid rows and plans the rest under the next version.
  contract = InstBody(c.Get(base + "/contracts/" + cid), 200);
  json plan = InstBody(
      c.Post(base + "/contracts/" + cid + "/installments/replan",
             R"({"plan":"standard"})",
             {{"If-Match", "\"" + std::to_string(contract["version"].get<int>()) + "\""}}),
      200);
  EXPECT_EQ(plan["sum_cents"], plan["total_cents"]) << plan.dump();
  bool kept = false;
  for (const json& i : plan["items"]) {
    if (i["id"] == second) kept = i["status"] == "paid";
  }
  EXPECT_TRUE(kept) << plan.dump();

  // An addendum lowering the total: created as a draft with its price effect, activated on
  // paper; the total moves and the unbilled rest is planned again, the paid row kept.
  const std::string addenda = base + "/contracts/" + cid + "/addenda";
  json none = InstBody(c.Get(addenda), 200);
  EXPECT_TRUE(none["items"].is_array() && none["items"].empty()) << none.dump();
  const int64_t old_total = plan["total_cents"].get<int64_t>();
  const int64_t new_total = old_total - 10000;
  json change = {{"kind", "price_change"},
                 {"effective_on", start.String()},
                 {"payload", {{"new_total_cents", new_total}, {"reason", "sconto fedelta"}}}};
  json bad = change;
  bad["effective_on"] = "2025-02-30";
  InstProblem(c.Post(addenda, bad.dump()), 400, "bad_request");
  bad = change;
  bad["payload"]["reason"] = "  ";
  json refused = InstProblem(c.Post(addenda, bad.dump()), 400, "validation_failed");
  EXPECT_NE(refused.dump().find("payload.reason"), std::string::npos) << refused.dump();
  e2e::Response made = c.Post(addenda, change.dump());
  json addendum = InstBody(made, 201);
  EXPECT_EQ(addendum["status"], "draft");
  EXPECT_EQ(addendum["seq"], 1);
  EXPECT_EQ(addendum["amount_delta_cents"], -10000);
  EXPECT_EQ(addendum["price_effect"]["old_remaining_cents"], old_total) << addendum.dump();
  EXPECT_EQ(addendum["price_effect"]["new_remaining_cents"], new_total);
  const std::string aid = addendum["id"].get<std::string>();
  const std::string atag = made.Header("ETag");
  InstProblem(c.Post(addenda + "/" + aid + "/activate", "", {{"If-Match", "\"99\""}}), 412,
              "version_conflict");
  json active = InstBody(c.Post(addenda + "/" + aid + "/activate", "", {{"If-Match", atag}}), 200);
  EXPECT_EQ(active["status"], "active") << active.dump();
  EXPECT_TRUE(active.contains("activated_at"));
  contract = InstBody(c.Get(base + "/contracts/" + cid), 200);
  EXPECT_EQ(contract["total_cents"], new_total);
  json replanned = InstBody(c.Get(base + "/contracts/" + cid + "/installments"), 200);
  EXPECT_EQ(replanned["plan_version"], plan["plan_version"].get<int64_t>() + 1);
  EXPECT_EQ(replanned["sum_cents"], new_total) << replanned.dump();
  kept = false;
  for (const json& i : replanned["items"]) {
    if (i["id"] == second) kept = i["status"] == "paid";
  }
  EXPECT_TRUE(kept) << replanned.dump();
  const std::string done_tag = "\"" + std::to_string(active["version"].get<int>()) + "\"";
  InstProblem(c.Post(addenda + "/" + aid + "/cancel", "", {{"If-Match", done_tag}}), 409,
              "invalid_transition");
  json listed = InstBody(c.Get(addenda), 200);
  ASSERT_EQ(listed["items"].size(), 1u);
  EXPECT_EQ(listed["items"][0]["status"], "active");

  // A move of the contract's allocation to the other berth: the check previews its price
  // effect, the move applies it when asked, the undo takes it back.
  json alloc;
  for (const json& a : contract["allocations"]) {
    if (a["status"] == "active") alloc = a;
  }
  ASSERT_TRUE(alloc.is_object()) << contract.dump();
  const std::string month = calendar::Parse(start.String()).AddDays(30).String();
  json check = {{"allocation_id", alloc["id"]},
                {"target", {{"resource_type", "berth"}, {"resource_id", seed.b1}}},
                {"from_night", month},
                {"to_night", alloc["last_night"]}};
  json preview = InstBody(c.Post(base + "/occupancies/check", check.dump()), 200);
  ASSERT_TRUE(preview.contains("price_effect")) << preview.dump();
  EXPECT_EQ(preview["price_effect"]["old_total_cents"], new_total);
  const int64_t move_delta = preview["price_effect"]["delta_cents"].get<int64_t>();
  json move = {{"allocation_id", alloc["id"]},
               {"version", 1},  // created firm at activation, never changed since
               {"target", {{"resource_type", "berth"}, {"resource_id", seed.b1}}},
               {"from_night", month},
               {"reprice", true}};
  json moved = InstBody(c.Post(base + "/occupancies/move", move.dump()), 200);
  ASSERT_TRUE(moved.contains("price_effect")) << moved.dump();
  EXPECT_EQ(moved["price_effect"]["delta_cents"], move_delta);
  EXPECT_EQ(moved["price_effect"]["applied"], true);
  EXPECT_EQ(InstBody(c.Get(base + "/contracts/" + cid), 200)["total_cents"],
            new_total + move_delta);
  InstBody(c.Post(base + "/move-undo/" + moved["undo_id"].get<std::string>(), ""), 200);
  EXPECT_EQ(InstBody(c.Get(base + "/contracts/" + cid), 200)["total_cents"], new_total);
}

INSTANTIATE_TEST_SUITE_P(Engines, InstallmentsEndToEndTest,
                         ::testing::ValuesIn(store::TestKinds()), store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
