// The maintenance and utilities reports end to end, through the built executable: four tasks
// around today (two late, one due today, one done late), a pending power consumption priced at
// its meter's item, each report as JSON for the owner and for an office member who sees no money,
// as CSV, and refused for a parameter outside its values.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "calendar/date.h"
#include "calendar/location.h"
#include "cmd/e2e/harness.h"
#include "cmd/e2e/report_walk_test.h"
#include "domain/auth/password.h"
#include "store/db/types.h"
#include "store/deadlines.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// Reports a wrong status with the body and carries on; a body that is not JSON comes back as a
// discarded value instead of an exception.
json UpkeepBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// One run for each database kind, with a fresh server each time.
class UpkeepReportsEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

// Tasks and meters are created through the API, while prices, readings and consumptions are
// written straight to the database so that their dates and quantities are exact. The overflowing
// consumption is added last, because it would change the record count and the notes checked before
// it.
TEST_P(UpkeepReportsEndToEndTest, MaintenanceAndUtilitiesForOwnerAndOffice) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string m = c.MarinaPath();
  store::DB& db = server.db();
  Context ctx;
  // Cut to whole seconds, since this time is stored in many of the rows below.
  const Time now =
      std::chrono::floor<std::chrono::seconds>(store::UTC(std::chrono::system_clock::now()));
  const store::MarinaScope scope = store::SystemMarinaScope(ctx, db, c.MarinaID());
  auto zone = calendar::LoadLocation(store::MarinaTimezone(ctx, db, scope));
  // The marina's local date, from which the due dates, the nights and the report periods are all
  // counted.
  const calendar::Date today = calendar::In(now, zone.get());
  auto day = [&](int d) { return today.AddDays(d).String(); };

  // An office member: the operational reports without money.
  e2e::AddMember(server, c.MarinaID(), "office@example.com", "office");
  e2e::Client office(server);
  ASSERT_EQ(office.Login("office@example.com", e2e::kOwnerPassword).status, 200);

  // Tasks A (due 10 days ago), B (3 days ago), C (today), D (2 days ago, done today).
  json crane = UpkeepBody(
      c.Post(m + "/equipment", R"({"code":"GRU-1","name":"Gru","kind":"crane"})"), 201);
  // Creates a task on the crane that is due `due` days from today, negative for the past, and
  // returns its id.
  auto task = [&](const char* title, int due) {
    json body = {{"title", title},
                 {"due_on", day(due)},
                 {"element", {{"element_type", "equipment"}, {"element_id", crane["id"]}}}};
    return UpkeepBody(c.Post(m + "/maintenance/tasks", body.dump()), 201)["id"]
        .get<std::string>();
  };
  const std::string a = task("A", -10), b = task("B", -3), cc = task("C", 0), d = task("D", -2);
  // Completing D today, two days after it was due, makes it done but late; its minutes and cost
  // are the only ones in the totals.
  UpkeepBody(c.Post(m + "/maintenance/tasks/" + d + "/complete",
                    json{{"outcome", "ok"}, {"internal_minutes", 45},
                         {"external_cost_cents", 1200}}
                        .dump()),
             200);

  // Thirty days back to today takes in all four due dates, the earliest being ten days ago.
  const std::string maintenance =
      m + "/reports/maintenance?from=" + day(-30) + "&to=" + day(0);
  json r = UpkeepBody(c.Get(maintenance), 200);
  std::vector<std::pair<std::string, int64_t>> got;
  for (const json& rec : r["records"]) got.emplace_back(rec["task_id"], rec["overdue_days"]);
  // The latest task comes first. D keeps the 2 days between its due date and its completion, and
  // C, due today, has 0.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int64_t>>{{a, 10}, {b, 3}, {d, 2}, {cc, 0}}));
  EXPECT_EQ(r["totals"]["tasks"], 4);
  EXPECT_EQ(r["totals"]["open"], 3);
  EXPECT_EQ(r["totals"]["done"], 1);
  // Only open tasks count as overdue, so this is A and B. D was late too, but it is done.
  EXPECT_EQ(r["totals"]["overdue"], 2);
  EXPECT_EQ(r["totals"]["internal_minutes"], 45);
  EXPECT_EQ(r["totals"]["external_cost_cents"], 1200);
  EXPECT_EQ(r["records"][0]["element"],
            (json{{"code", "GRU-1"}, {"element_id", crane["id"]}, {"element_type", "equipment"}}));
  // The filter follows the same rule as the total and leaves D out. A and B share one status, so
  // grouping by status gives a single group.
  json late = UpkeepBody(c.Get(maintenance + "&overdue_only=true&group_by=status"), 200);
  ASSERT_EQ(late["records"].size(), 2u);
  EXPECT_EQ(late["records"][0]["task_id"], a);
  EXPECT_EQ(late["records"][1]["task_id"], b);
  EXPECT_EQ(late["groups"].size(), 1u);
  // The answer repeats the filters as the text they were sent in, so the flag is the string "true"
  // and not a boolean.
  EXPECT_EQ(late["filters"], (json{{"group_by", "status"}, {"overdue_only", "true"}}));
  json seen = UpkeepBody(office.Get(maintenance), 200);
  EXPECT_EQ(seen["totals"]["tasks"], 4);
  // For the office the cost has to be absent, not null or zero, in the records as well as in the
  // totals.
  EXPECT_FALSE(e2e::HasKeyAnywhere(seen, "external_cost_cents")) << seen.dump();

  // A power item at 0.25 per kWh by an active list, a meter of that item and a pending
  // consumption of 12.345 kWh over the last three nights.
  json classes = UpkeepBody(c.Get(m + "/revenue-classes"), 200);
  // A power meter `code` of a new item priced `unit_cents` by a list of its own, with two
  // readings three days apart; returns the meter id and the two readings.
  auto priced_meter = [&](const std::string& code, int64_t unit_cents, int64_t first_milli,
                          int64_t last_milli) {
    // Codes are derived from the meter's code, so the helper can be called again with another code
    // without clashing with the first item or list.
    json item = UpkeepBody(c.Post(m + "/items", json{{"code", "KWH-" + code},
                                                    {"name", {{"it", "Energia " + code}}},
                                                    {"item_type", "utility"},
                                                    {"unit", "kwh"},
                                                    {"price_includes_vat", false},
                                                    {"revenue_class_id", classes["items"][0]["id"]}}
                                                   .dump()),
                           201);
    // The list is inserted as a draft, gets its rule, and only then is made active. Its validity
    // of 400 days either side of today covers the whole reported period.
    const std::string list = store::NewID();
    db.Exec(ctx,
            "INSERT INTO price_lists (id, marina_id, code, name, status, valid_from, valid_to, "
            "created_at, updated_at) VALUES (?, ?, ?, '{\"it\":\"Utenze\"}', 'draft', ?, ?, "
            "?, ?)",
            {list, c.MarinaID(), "UT-" + code, today.AddDays(-400), today.AddDays(400), now, now});
    // A single base rule for this item, whose unit_cents is the price of one kWh.
    db.Exec(ctx,
            "INSERT INTO price_rules (id, marina_id, price_list_id, seq, stage, name, item_id, "
            "priority, body, created_at, updated_at) VALUES (?, ?, ?, 1, 'base', 'kWh', ?, 0, ?, "
            "?, ?)",
            {store::NewID(), c.MarinaID(), list, item["id"].get<std::string>(),
             store::JSON(json{{"unit_cents", unit_cents}}.dump()), now, now});
    db.Exec(ctx, "UPDATE price_lists SET status = 'active', content_sha256 = ? WHERE id = ?",
            {code, list});
    // The meter is tied to the item, and this link is how a consumption finds its price.
    json meter = UpkeepBody(c.Post(m + "/utility-meters",
                                   json{{"code", code}, {"kind", "power"}, {"unit", "kwh"},
                                        {"item_id", item["id"]}}
                                       .dump()),
                            201);
    std::vector<std::string> readings;
    for (int64_t value : {first_milli, last_milli}) {
      // The first value is dated 72 hours ago and the last one now. They are told apart by value,
      // so a caller must pass two different readings.
      const Time at = now - std::chrono::hours(value == first_milli ? 72 : 0);
      readings.push_back(store::NewID());
      db.Exec(ctx, "INSERT INTO meter_readings (id, marina_id, meter_id, read_at, read_on, "
                   "value_milli, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
              {readings.back(), c.MarinaID(), meter["id"].get<std::string>(), at,
               calendar::In(at, zone.get()), value, now, now});
    }
    return std::make_pair(meter, readings);
  };
  // 25 cents per kWh, with readings of 1.000 and 13.345 kWh: the difference is the 12.345 kWh of
  // the consumption below.
  auto [meter, readings] = priced_meter("E-1", 25, 1000, 13345);
  const std::string use = store::NewID();
  // The nights run from three days ago to yesterday, both included, which makes the 3 nights the
  // report shows. The status 'pending' puts its value under pending_value_cents.
  db.Exec(ctx, "INSERT INTO utility_consumptions (id, marina_id, meter_id, from_reading_id, "
               "to_reading_id, share_key, first_night, last_night, qty_milli, status, "
               "created_at, updated_at) VALUES (?, ?, ?, ?, ?, 'all', ?, ?, 12345, 'pending', ?, ?)",
          {use, c.MarinaID(), meter["id"].get<std::string>(), readings[0], readings[1],
           today.AddDays(-3), today.AddDays(-1), now, now});

  const std::string utilities = m + "/reports/utilities?from=" + day(-30) + "&to=" + day(0);
  json u = UpkeepBody(c.Get(utilities), 200);
  ASSERT_EQ(u["records"].size(), 1u);
  EXPECT_EQ(u["records"][0]["consumption_id"], use);
  EXPECT_EQ(u["records"][0]["meter_code"], "E-1");
  EXPECT_EQ(u["records"][0]["nights"], 3);
  EXPECT_EQ(u["totals"]["pending_value_cents"], 309) << "12,345 × 25 / 1000 = 308.625";
  EXPECT_EQ(u["totals"]["power_milli"], 12345);
  // No notes means that the one consumption found its price; the last step of the test shows the
  // opposite case.
  EXPECT_EQ(u["notes"], json::array());
  json plain = UpkeepBody(office.Get(utilities + "&group_by=meter"), 200);
  // Neither amount may appear for the office, while the quantities and the groups, labelled with
  // the meter's code, are still served.
  EXPECT_FALSE(e2e::HasKeyAnywhere(plain, "charged_cents")) << plain.dump();
  EXPECT_FALSE(e2e::HasKeyAnywhere(plain, "pending_value_cents")) << plain.dump();
  EXPECT_EQ(plain["notes"], json::array());
  ASSERT_EQ(plain["groups"].size(), 1u);
  EXPECT_EQ(plain["groups"][0]["label"], "E-1");

  e2e::Response csv = c.Get(utilities + "&format=csv&lang=en");
  ASSERT_EQ(csv.status, 200) << csv.body;
  EXPECT_EQ(csv.body.rfind("\xEF\xBB\xBFMeter;Kind;", 0), 0u) << csv.body;
  // The language changes the words but not the numbers: even in English the decimals use a comma,
  // as in 12,345 kWh and 3,09, with semicolons between the fields.
  EXPECT_NE(csv.body.find(";12,345;Pending;pending;;3,09\r\n"), std::string::npos) << csv.body;

  // Values outside their lists are refused once the caller's access is known.
  for (const char* bad : {"/reports/maintenance?status=late", "/reports/utilities?kind=gas",
                          "/reports/utilities?meter_id=0123456789012345678901234567890123456789"}) {
    // Asked as the office member, who may read both reports, so the refusal is about the value and
    // not about access.
    e2e::Response refused = office.Get(m + bad);
    EXPECT_EQ(refused.status, 422) << bad << " " << refused.body;
    EXPECT_NE(refused.body.find("invalid_report_filter"), std::string::npos) << refused.body;
  }
  // A period that ends the day before it starts is refused.
  EXPECT_EQ(office.Get(m + "/reports/maintenance?from=" + day(0) + "&to=" + day(-1)).status, 422);

  // A consumption whose value would pass 64 bits stays unpriced and counts under "no_price";
  // the run goes on and the other consumption keeps its value.
  auto [meter2, readings2] = priced_meter("E-2", 1'000'000'000'000, 0, 1);
  // At 10^12 cents per kWh and 10^13 thousandths, the product is 10^25, far above the 64-bit limit
  // of about 9.2 × 10^18, and dividing by 1000 would still not make it fit. The quantity is
  // written directly and does not follow from the meter's readings of 0 and 1.
  db.Exec(ctx, "INSERT INTO utility_consumptions (id, marina_id, meter_id, from_reading_id, "
               "to_reading_id, share_key, first_night, last_night, qty_milli, status, "
               "created_at, updated_at) VALUES (?, ?, ?, ?, ?, 'all', ?, ?, ?, 'pending', ?, ?)",
          {store::NewID(), c.MarinaID(), meter2["id"].get<std::string>(), readings2[0],
           readings2[1], today.AddDays(-3), today.AddDays(-1), int64_t{10'000'000'000'000}, now,
           now});
  json over = UpkeepBody(c.Get(utilities), 200);
  // The unpriced consumption is still listed as a record; only its value is missing from the
  // total, which stays at the 309 of the first one.
  EXPECT_EQ(over["records"].size(), 2u);
  EXPECT_EQ(over["totals"]["pending_value_cents"], 309) << over.dump();
  EXPECT_EQ(over["notes"], (json::array({{{"code", "no_price"}, {"count", 1}}}))) << over.dump();
}

INSTANTIATE_TEST_SUITE_P(Engines, UpkeepReportsEndToEndTest,
                         ::testing::ValuesIn(store::TestKinds()), store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
