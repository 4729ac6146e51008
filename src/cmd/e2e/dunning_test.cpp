// Dunning end to end, through the built executable: an exclusion keeps a charge out, today's
// reminder run picks a level per overdue charge and mails each customer once per level, holds
// the final notices for the office, and runs once a day; the office approves and dismisses
// final notices, reminds a charge by hand and removes the exclusion.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "app/testing.h"
#include "calendar/date.h"
#include "cmd/e2e/harness.h"
#include "domain/collect/seed_charge_test.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// The store kind is the test parameter, so the scenario runs in full for each kind that
// store::TestKinds() returns, with its own server each time.
class DunningEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(DunningEndToEndTest, RunsExclusionsApprovalsAndReminders) {
  e2e::Server server(GetParam(), {{"VORLO_DEV", "true"},
                                  {"VORLO_BASE_URL", "https://marina.example"}});
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  // A marina created after start: the job's first tick may have made the seeded marina's run
  // of today already.
  const std::string org =
      json::parse(c.Get("/api/admin/v1/auth/me").body)["organizations"][0]["id"];
  e2e::Response created = c.Post("/api/admin/v1/organizations/" + org + "/marinas",
                                 R"({"name":"Porto Dunning","slug":"porto-dunning"})");
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string marina = json::parse(created.body)["id"];
  const std::string m = "/api/admin/v1/marinas/" + marina;

  // Two customers with overdue charges of different ages, relative to the marina's today.
  Context ctx;
  store::DB& db = server.db();
  // The due dates below count from a UTC date, so the marina has to share that day. In a zone two
  // hours ahead, a run at 22:30 UTC would already be on the next date and each charge would look
  // one day older.
  db.Exec(ctx, "UPDATE marinas SET timezone = 'UTC' WHERE id = ?", {marina});
  Time now =
      std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  calendar::Date today = calendar::In(now, nullptr);
  // Writes the customer straight into the table and returns the new id. The address is pasted into
  // JSON text unescaped, so it must hold no quotes or backslashes. Both customers get the same
  // name and differ only by id and address.
  auto customer = [&](std::string_view email) {
    std::string id = store::NewID();
    db.Exec(ctx,
            "INSERT INTO customers (id, marina_id, kind, first_name, last_name, emails, locale, "
            "created_at, updated_at) VALUES (?, ?, 'person', 'Ada', 'Rossi', ?, 'it', ?, ?)",
            {id, marina, R"([{"label":"home","value":")" + std::string(email) + R"("}])",
             now, now});
    return id;
  };
  // Counts the charges so that each gets its own number: the first is 900001 after the year
  // prefix, the next 900002.
  int n = 0;
  // The offset is in days from today, negative for a due date in the past: -25 fell due 25 days
  // ago.
  auto charge = [&](const std::string& cust, int days) {
    return collect::testing::SeedCharge(
               ctx, db, marina, cust,
               "A" + std::to_string(today.Year()) + "-" + std::to_string(900000 + ++n),
               today.AddDays(days), now)
        .id;
  };
  std::string ada = customer("ada@example.org"), bea = customer("bea@example.org");
  // The ages choose the level: 25 days late gives the formal reminder, 0 the due-day one, and 50
  // and 60 the final notice. The charge 8 days late is kept out by the exclusion.
  std::string formal = charge(ada, -25), due = charge(ada, 0), excluded = charge(ada, -8);
  std::string final_a = charge(bea, -50), final_b = charge(bea, -60);
  // Counts logged messages of this marina only, so mail for the seeded marina cannot disturb the
  // figures.
  auto mails = [&](std::string_view tmpl) {
    return db
        .QueryRow(ctx, "SELECT COUNT(*) FROM message_log WHERE marina_id = ? AND template = ?",
                  {marina, std::string(tmpl)})
        ->Int(0);
  };

  // The exclusion has to exist before the run below: a day has one run, and a later exclusion
  // would not change its items.
  e2e::Response x = c.Post(m + "/dunning-exclusions",
                           json{{"charge_id", excluded}, {"kind", "disputed"}}.dump());
  ASSERT_EQ(x.status, 201) << x.body;
  std::string exclusion = json::parse(x.body)["id"];
  EXPECT_TRUE(json::parse(x.body)["active"].get<bool>());
  EXPECT_FALSE(json::parse(x.body).contains("customer"));
  // Three faults in one request: two targets at once, an unknown kind and an end date already
  // past. The answer must name all three fields, so checking may not stop at the first.
  e2e::Response bad = c.Post(m + "/dunning-exclusions",
                             json{{"customer_id", ada}, {"charge_id", excluded},
                                  {"kind", "holiday"}, {"until", today.AddDays(-1).String()}}
                                 .dump());
  EXPECT_EQ(bad.status, 400) << bad.body;
  for (const char* f : {"customer_id", "kind", "until"}) {
    EXPECT_NE(bad.body.find(f), std::string::npos) << bad.body;
  }
  EXPECT_EQ(c.Post(m + "/dunning-exclusions", R"({"kind":"other","until":"2025-13-01"})").status,
            400);

  e2e::Response run = c.Post(m + "/reminder-runs");
  ASSERT_EQ(run.status, 200) << run.body;
  json r = json::parse(run.body);
  EXPECT_EQ(r["status"], "done");
  EXPECT_EQ(r["run_on"], today.String());
  // All five charges are accounted for: 2 final notices held, 2 reminders sent, 1 excluded. The
  // whole object is compared, so an extra counter in the answer fails the test too.
  EXPECT_EQ(r["counts"], (json{{"awaiting_approval", 2}, {"sent", 2}, {"skipped_excluded", 1}}));
  EXPECT_EQ(mails("reminder_formal"), 1);
  EXPECT_EQ(mails("reminder_due"), 1);
  EXPECT_EQ(mails("reminder_final_notice"), 0);

  // The day's run exists: the same run again, and no new mail.
  e2e::Response again = c.Post(m + "/reminder-runs");
  ASSERT_EQ(again.status, 200);
  // A repeated request is no error: it answers 200 with the id of the existing run.
  EXPECT_EQ(json::parse(again.body)["id"], r["id"]);
  EXPECT_EQ(mails("reminder_formal") + mails("reminder_due"), 2);
  e2e::Response runs = c.Get(m + "/reminder-runs");
  ASSERT_EQ(runs.status, 200);
  EXPECT_EQ(json::parse(runs.body)["items"].size(), 1u);

  e2e::Response detail = c.Get(m + "/reminder-runs/" + r["id"].get<std::string>());
  ASSERT_EQ(detail.status, 200) << detail.body;
  std::map<std::string, json> by_charge;
  // Kept in a named variable because the loop would otherwise walk a reference into a parsed
  // temporary that is already destroyed.
  json detail_items = json::parse(detail.body)["items"];
  for (const json& it : detail_items) by_charge[it["charge_id"]] = it;
  // Checked before the lookups, since operator[] on the map adds a null entry for a missing charge
  // and would change the size.
  ASSERT_EQ(by_charge.size(), 5u);
  EXPECT_EQ(by_charge[excluded]["status"], "skipped_excluded");
  EXPECT_EQ(by_charge[formal]["level"], "formal");
  EXPECT_EQ(by_charge[final_a]["status"], "awaiting_approval");
  EXPECT_EQ(by_charge[final_a]["residual_cents"], 12200);

  std::string approve = m + "/reminder-items/" + by_charge[final_a]["id"].get<std::string>();
  e2e::Response ok = c.Post(approve + "/approve");
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(json::parse(ok.body)["status"], "sent");
  // Both final notices belong to the same customer, yet approving one item mails that one only;
  // the other still waits for its own decision.
  EXPECT_EQ(mails("reminder_final_notice"), 1);
  e2e::Response dismissed =
      c.Post(m + "/reminder-items/" + by_charge[final_b]["id"].get<std::string>() + "/dismiss");
  ASSERT_EQ(dismissed.status, 200) << dismissed.body;
  EXPECT_EQ(json::parse(dismissed.body)["status"], "dismissed");
  e2e::Response twice = c.Post(approve + "/approve");
  EXPECT_EQ(twice.status, 409) << twice.body;

  // By hand at "courteous": the charge due today gets it at once.
  e2e::Response sent =
      c.Post(m + "/reminders/send", json{{"charge_ids", {due}}, {"level", "courteous"}}.dump());
  ASSERT_EQ(sent.status, 200) << sent.body;
  EXPECT_EQ(json::parse(sent.body), (json{{"queued", 1}, {"skipped", 0}}));
  EXPECT_EQ(mails("reminder_courteous"), 1);
  EXPECT_EQ(c.Post(m + "/reminders/send", R"({"charge_ids":[]})").status, 400);

  e2e::Response removed = c.Delete(m + "/dunning-exclusions/" + exclusion);
  EXPECT_EQ(removed.status, 204) << removed.body;
  EXPECT_TRUE(removed.body.empty());
  // A second removal is a conflict and not a 404, because the exclusion stays on record with its
  // removal time.
  EXPECT_EQ(c.Delete(m + "/dunning-exclusions/" + exclusion).status, 409);
  e2e::Response list = c.Get(m + "/dunning-exclusions?active=false");
  ASSERT_EQ(list.status, 200) << list.body;
  json items = json::parse(list.body)["items"];
  // Together with the empty active list below, this shows that the two refused requests above left
  // no exclusion behind.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_FALSE(items[0]["active"].get<bool>());
  EXPECT_TRUE(items[0].contains("removed_at"));
  EXPECT_EQ(json::parse(c.Get(m + "/dunning-exclusions?active=true").body)["items"].size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Engines, DunningEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
