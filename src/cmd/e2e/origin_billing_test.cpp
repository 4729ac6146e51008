// Origin billing end to end, through the built executable: a contract paid in three gets one
// charge per issued instalment, a holder instalment issued by the start-up job gets its charge,
// its settlement by hand pays that charge, and the start-up backfill charges an instalment that
// was paid before it had a charge, recording its payment once.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "calendar/date.h"
#include "cmd/e2e/harness.h"
#include "cmd/e2e/mooring.h"
#include "domain/charge/service.h"
#include "store/billing_settings.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

json OriginBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

void OriginProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
}

class OriginBillingEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(OriginBillingEndToEndTest, InstalmentsHolderFeesSettlementAndBackfill) {
  e2e::Server server(GetParam());
  auto c = std::make_unique<e2e::Client>(server);
  ASSERT_EQ(c->Login().status, 200);
  std::string base = c->MarinaPath();
  const std::string marina = c->MarinaID();
  const e2e::MooringSeed seed = e2e::SeedMooring(*c);
  Context ctx;
  store::MarinaScope scope = store::SystemMarinaScope(ctx, server.db(), marina);
  const Time now = store::UTC(std::chrono::system_clock::now());
  store::ReplaceOriginItems(ctx, server.db(), scope, {{"management_fee", seed.item_id}}, now);

  // A contract paid in three: the first instalment is issued and charged at activation, the
  // other two by hand; every charge bills a share of the plan and nothing is left over.
  calendar::Date start = e2e::NightAhead(0);
  json body = e2e::AnnualContractBody(seed, start, 3);
  json contract = OriginBody(c->Post(base + "/contracts", body.dump()), 201);
  ASSERT_EQ(contract["status"], "active") << contract.dump();
  const std::string cid = contract["id"];
  json page = OriginBody(c->Get(base + "/installments?contract_id=" + cid), 200);
  ASSERT_EQ(page["items"].size(), 3u) << page.dump();
  json ids = {{"ids", {page["items"][1]["id"], page["items"][2]["id"]}}};
  OriginBody(c->Post(base + "/installments/issue", ids.dump()), 200);
  json charges =
      OriginBody(c->Get(base + "/charges?origin_type=installment&contract_id=" + cid), 200);
  ASSERT_EQ(charges["items"].size(), 3u) << charges.dump();
  int64_t sum = 0;
  for (const json& ch : charges["items"]) {
    EXPECT_EQ(ch["number"].get<std::string>().rfind("A", 0), 0u) << ch.dump();
    sum += ch["total_cents"].get<int64_t>();
  }
  EXPECT_EQ(sum, contract["total_cents"].get<int64_t>());
  EXPECT_TRUE(charge::CheckTargets(ctx, server.db(), scope).empty());

  // A management fee due today, issued by the instalment job when the server starts.
  const calendar::Date today = e2e::NightAhead(-3);
  const std::string fee = store::NewID(), paid = store::NewID();
  server.db().Exec(
      ctx,
      "INSERT INTO holder_installments (id, marina_id, source_type, source_id, customer_id, "
      "seq, issue_on, due_on, amount_cents, status, created_at, updated_at) "
      "VALUES (?, ?, 'management_fee', ?, ?, 1, ?, ?, 12000, 'scheduled', ?, ?)",
      {fee, marina, store::NewID(), seed.customer_id, today, today, now, now});
  server.Restart();
  c = std::make_unique<e2e::Client>(server);
  ASSERT_EQ(c->Login().status, 200);
  base = c->MarinaPath();
  json held;
  for (int i = 0; i < 100; ++i) {
    held = OriginBody(c->Get(base + "/charges?origin_type=holder_installment"), 200);
    if (!held["items"].empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(held["items"].size(), 1u) << held.dump() << server.Log();
  EXPECT_EQ(held["items"][0]["total_cents"], 12000);
  const std::string fee_charge = held["items"][0]["id"];

  // Settled by hand: the charge is paid through a payment; a second settlement conflicts.
  json listed = OriginBody(c->Get(base + "/holder-installments?status=issued"), 200);
  ASSERT_EQ(listed["items"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["items"][0]["charge_id"], fee_charge);
  const std::string settle = base + "/holder-installments/" + fee + "/settle";
  const std::string tag = "\"" + std::to_string(listed["items"][0]["version"].get<int>()) + "\"";
  OriginProblem(c->Post(settle, R"({"method":"cash"})", {{"If-Match", "\"99\""}}), 412,
                "version_conflict");
  OriginProblem(c->Post(settle, R"({"method":"bitcoin"})", {{"If-Match", tag}}), 400,
                "validation_failed");
  OriginProblem(c->Post(settle, R"({"method":"cash","settled_on":"2025-02-30"})",
                        {{"If-Match", tag}}),
                400, "validation_failed");
  json dup = {{"items", {{{"id", fee}}, {{"id", fee}}}}, {"method", "cash"}};
  OriginProblem(c->Post(base + "/holder-installments/settle", dup.dump()), 400,
                "validation_failed");
  e2e::Response done = c->Post(settle, R"({"method":"bank_transfer","reference":"CRO 7"})",
                               {{"If-Match", tag}});
  json settled = OriginBody(done, 200);
  EXPECT_EQ(settled["status"], "paid");
  EXPECT_EQ(done.Header("ETag"), "\"" + std::to_string(settled["version"].get<int>()) + "\"");
  held = OriginBody(c->Get(base + "/charges?origin_type=holder_installment"), 200);
  EXPECT_EQ(held["items"][0]["payment_status"], "paid") << held.dump();
  json again = {{"items", {{{"id", fee}}}}, {"method", "cash"}};
  OriginProblem(c->Post(base + "/holder-installments/settle", again.dump()), 409, "conflict");

  // Paid before it had a charge: the backfill at start charges it and records one payment.
  server.db().Exec(
      ctx,
      "INSERT INTO holder_installments (id, marina_id, source_type, source_id, customer_id, "
      "seq, issue_on, due_on, amount_cents, status, issued_at, settlement_source, "
      "settlement_method, settled_on, settled_at, created_at, updated_at) "
      "VALUES (?, ?, 'management_fee', ?, ?, 2, ?, ?, 5000, 'paid', ?, 'manual', 'cash', ?, ?, "
      "?, ?)",
      {paid, marina, store::NewID(), seed.customer_id, today, today, now, today, now, now, now});
  server.Restart();
  c = std::make_unique<e2e::Client>(server);
  ASSERT_EQ(c->Login().status, 200);
  base = c->MarinaPath();
  for (int i = 0; i < 100; ++i) {
    held = OriginBody(c->Get(base + "/charges?origin_type=holder_installment"), 200);
    if (held["items"].size() == 2u) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(held["items"].size(), 2u) << held.dump() << server.Log();
  auto backfilled = server.db().QueryRow(
      ctx, "SELECT COUNT(*) FROM payments WHERE marina_id = ? AND source = 'backfill'",
      {marina});
  EXPECT_EQ(backfilled->Int(0), 1);
  EXPECT_TRUE(charge::CheckTargets(ctx, server.db(), scope).empty());
  EXPECT_TRUE(server.Stop()) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Engines, OriginBillingEndToEndTest,
                         ::testing::ValuesIn(store::TestKinds()), store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
