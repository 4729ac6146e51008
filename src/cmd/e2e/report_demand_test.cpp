// The contract and demand reports end to end, through the built executable: two berths (B1
// 12.00 × 4.00 m in category A, B2 14.00 × 5.00 m in category B), a transit list at 100.00 a
// night before VAT (122.00 with the item's 22 %), two confirmed transits of two customers, an
// unpaid charge due yesterday, a lost and an open inquiry; then the production, customers and
// lost-demand reports as JSON and CSV, for the owner and for an office member without the
// finance grant, and their refusals of bad input. Then the accruals of two charges (ORM 300.00
// + 22 % served over thirty days around today, SRV 50.00 + 10 % without service) at a closing
// date of today, and the presences of an annual mooring from today whose vessel arrives and
// leaves today and whose next ten nights are released, three of them bought by a transit; for
// the owner, an office member and a dock hand without report access.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/time.h"
#include "cmd/e2e/harness.h"
#include "cmd/e2e/mooring.h"
#include "cmd/e2e/report_walk_test.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// A wrong status is recorded with EXPECT and the walk goes on, with the body printed in the
// failure. The third argument of parse turns exceptions off, so a body that is not JSON comes back
// as a discarded value and the field checks that follow fail instead.
json DemandBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// Checks a refusal by its status, its problem type and, if `field` is given, the field of the
// first error. Later entries of `errors` are not looked at, so a request that should pass here
// needs its expected field first in the list.
void DemandProblem(const e2e::Response& r, int status, std::string_view type,
                   std::string_view field = {}) {
  EXPECT_EQ(r.status, status) << r.body;
  json doc = json::parse(r.body, nullptr, false);
  EXPECT_EQ(doc.value("type", ""), type) << r.body;
  if (!field.empty()) {
    // ASSERT leaves only this helper, not the calling test, and needs the void return type. It
    // guards the index on the next line against an answer without `errors`.
    ASSERT_TRUE(doc.contains("errors")) << r.body;
    EXPECT_EQ(doc["errors"][0]["field"], field) << r.body;
  }
}

// A revenue class of the marina for the items the walks write straight into the database.
std::string DemandRevenueClass(e2e::Server& server, const std::string& marina) {
  Context ctx;
  Time now = store::UTC(std::chrono::system_clock::now());
  std::string id = store::NewID();
  // The name is written as a JSON string with its own quotes, not as a map of languages. The id is
  // made before the insert because the caller needs it for the items that point to this class.
  server.db().Exec(ctx, "INSERT INTO revenue_classes (id, marina_id, code, name, sort_order,"
                        " created_at, updated_at) VALUES (?, ?, 'SRVC', '\"Servizi\"', 1, ?, ?)",
                   {id, marina, now, now});
  return id;
}

// The transit price list of the walks: 100.00 a night before the item's 22 % VAT.
void DemandTransitList(e2e::Client& c) {
  e2e::SeedFlatPriceList(c, e2e::TransitNightList(10000));
}

// A transit of `body`, held and then confirmed; the confirmed transit.
json DemandConfirmedTransit(e2e::Client& c, const json& body) {
  const std::string m = c.MarinaPath();
  json held = DemandBody(c.Post(m + "/transits", body.dump()), 201);
  // The confirmation has to name the version just read from the held transit. If-Match takes a
  // quoted tag, so version 1 is sent as "1" with the quotes included.
  std::string tag = "\"" + std::to_string(held["version"].get<int64_t>()) + "\"";
  return DemandBody(c.Post(m + "/transits/" + held["id"].get<std::string>() + "/confirm", "",
                           {{"If-Match", tag}}),
                    200);
}

// Today as the marina sees it, from the answer of a report over the default period.
calendar::Date DemandToday(e2e::Client& c, const std::string& path) {
  // The day is taken from the server instead of this process's clock, as the two can differ near
  // midnight or by time zone. `path` carries no query, which leaves the period at its default, and
  // it must be a report whose answer has a `today` field.
  json body = DemandBody(c.Get(path), 200);
  return calendar::Parse(body.value("today", ""));
}

// The parameter is the database engine. The fixture holds no state; each test body starts its own
// server for the engine it is given.
class DemandReportsEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

// The setup runs in order: customers, map and berths, price list, transits, an overdue charge,
// inquiries and a second member. Only then are the reports read, and their figures are worked out
// by hand from that data, so a change to a date or price above moves several totals below.
TEST_P(DemandReportsEndToEndTest, ProductionCustomersAndLostDemand) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string m = c.MarinaPath();
  store::DB& db = server.db();
  Context ctx;
  Time now = store::UTC(std::chrono::system_clock::now());
  // Two day origins are in use: `today` serves the due date of the charge, while `d` below serves
  // the stays, the inquiries and the report periods.
  const calendar::Date today = DemandToday(c, m + "/reports/lost-demand");

  auto customer = [&](const char* first, const char* last) {
    json body = {{"kind", "person"}, {"first_name", first}, {"last_name", last}};
    return DemandBody(c.Post(m + "/customers", body.dump()), 201)["customer"]["id"]
        .get<std::string>();
  };
  const std::string c1 = customer("Ada", "Rossi"), c2 = customer("Bruno", "Verdi");
  json map = DemandBody(c.Post(m + "/maps", R"({"kind":"water","name":{"it":"Bacino"},)"
                                            R"("width_cm":20000,"height_cm":20000})"),
                        201);
  // The pier document is built from the answer of the map's creation, since it is sent back as the
  // new content of that same map. Its berths are then changed in place, and B1 keeps the length
  // and width that PierDocument gives it.
  json doc = json::parse(e2e::PierDocument(map.dump(), 2));
  doc["berths"][0]["code"] = "B1";
  doc["berths"][0]["price_class"] = "A";
  doc["berths"][1]["code"] = "B2";
  doc["berths"][1]["price_class"] = "B";
  doc["berths"][1]["length_cm"] = 1400;
  doc["berths"][1]["width_cm"] = 500;
  // If-Match "1" is the version of a map that has just been created, so no other write to the map
  // may come between the two calls.
  json pier = DemandBody(c.Put(m + "/maps/" + map["id"].get<std::string>(), doc.dump(),
                               {{"If-Match", "\"1\""}}),
                         200);
  // The document names its berths by the provisional ids b0 and b1. `id_map` in the answer gives
  // the stored ids, which the placements need.
  const std::string b1 = pier["id_map"]["b0"], b2 = pier["id_map"]["b1"];
  DemandTransitList(c);

  const calendar::Date d = e2e::NightAhead(0);
  // `first` is an offset from `d`, and the departure is the day after the last night. With first 1
  // and 3 nights the stay arrives on d+1, sleeps d+1 to d+3 and departs on d+4.
  auto transit = [&](const std::string& who, const char* name, int64_t loa, int64_t beam,
                     const std::string& berth, int first, int nights) {
    json body = {{"new_vessel", {{"name", name}, {"loa_cm", loa}, {"beam_cm", beam}}},
                 {"customer_id", who},
                 {"arrival", d.AddDays(first).String()},
                 {"departure", d.AddDays(first + nights).String()},
                 {"placements",
                  {{{"resource_type", "berth"},
                    {"resource_id", berth},
                    {"first_night", d.AddDays(first).String()},
                    {"last_night", d.AddDays(first + nights - 1).String()}}}},
                 {"services", json::array()}};
    json confirmed = DemandConfirmedTransit(c, body);
    // The price list must already be in place here: every night costs 12200 cents with VAT, so
    // three nights give 36600 and ten give 122000.
    EXPECT_EQ(confirmed["total_cents"], nights * 12200) << confirmed.dump();
    return confirmed;
  };
  transit(c1, "V1", 1000, 350, b1, 1, 3);   // 366.00
  // The nights run from d+5 to d+14 and the period ends on d+9, so five of the ten count: 5 ×
  // 12200 = 61000.
  transit(c2, "V2", 1200, 400, b2, 5, 10);  // 1,220.00, half of it in the period

  // 120.00 owed by C1 since yesterday.
  const std::string srv = store::NewID(), srv_class = DemandRevenueClass(server, c.MarinaID());
  // The rate is in basis points: 2000 is 20 %, unlike the 22 % of the transit item. One piece at
  // 10000 cents therefore totals 12000.
  db.Exec(ctx, "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
               "revenue_class_id, created_at, updated_at) VALUES (?, ?, 'SRV', "
               "'{\"it\": \"Servizio\"}', 'service', 'piece', 2000, ?, ?, ?)",
          {srv, c.MarinaID(), srv_class, now, now});
  // `qty_milli` counts thousandths, so 1000 is one piece. The due date lies one day before the
  // marina's today and no payment follows, which makes the full 12000 the arrears of the first
  // customer.
  json owed = DemandBody(
      c.Post(m + "/charges",
             json({{"origin_type", "manual"},
                   {"customer_id", c1},
                   {"due_on", today.AddDays(-1).String()},
                   {"lines", {{{"item_id", srv}, {"qty_milli", 1000}, {"unit_cents", 10000}}}}})
                 .dump()),
      201);
  ASSERT_EQ(owed["total_cents"], 12000) << owed.dump();

  // Both inquiries ask for the same vessel and the same nights, d+3 to d+7, and differ only in
  // outcome. A count of one in the lost-demand report thus shows that the open inquiry is left
  // out.
  auto inquiry = [&](const char* outcome) {
    json body = {{"purpose", "transit"},      {"source", "phone"},
                 {"loa_cm", 1000},            {"beam_cm", 350},
                 {"arrival", d.AddDays(3).String()}, {"departure", d.AddDays(8).String()},
                 {"outcome", outcome}};
    DemandBody(c.Post(m + "/inquiries", body.dump()), 201);
  };
  inquiry("declined_no_space");
  inquiry("open");

  e2e::AddMember(server, c.MarinaID(), "office@example.com", "office");
  e2e::Client office(server);
  ASSERT_EQ(office.Login("office@example.com", e2e::kOwnerPassword).status, 200);
  // Counted after the last setup write and both logins, so that what they may log does not disturb
  // the comparison at the end of the test.
  const int64_t audit_before = db.QueryRow(ctx, "SELECT COUNT(*) FROM audit_log", {})->Int(0);

  // Both ends are inclusive: d to d+9 is ten nights, and the second transit has its fifth counted
  // night on d+9.
  const std::string period = "?from=" + d.String() + "&to=" + d.AddDays(9).String();
  const std::string production = m + "/reports/production" + period;
  json prod = DemandBody(c.Get(production), 200);
  // The whole object is compared, so an added or missing total fails as well. The nights are 3 + 5
  // = 8, the amount is 36600 + 61000 = 97600, and the average is 97600 / 8 = 12200.
  EXPECT_EQ(prod["totals"], json({{"competence_cents", 36600 + 5 * 12200},
                                  {"contracts", 2},
                                  {"nights", 8},
                                  {"transit_avg_night_cents", 12200},
                                  {"transit_competence_cents", 97600},
                                  {"transit_nights", 8},
                                  {"transits", 2}}))
      << prod.dump();
  ASSERT_EQ(prod["records"].size(), 2u);
  EXPECT_EQ(prod["records"][0]["customer_id"], c1);
  EXPECT_EQ(prod["records"][0]["category"], "A");
  EXPECT_EQ(prod["records"][0]["ref"]["type"], "transit");
  // Competence holds only the five nights inside the period, while the total stays that of the
  // whole transit.
  EXPECT_EQ(prod["records"][1]["competence_cents"], 61000);
  EXPECT_EQ(prod["records"][1]["total_cents"], 122000);
  json by_customer = DemandBody(c.Get(production + "&group_by=customer"), 200);
  ASSERT_EQ(by_customer["groups"].size(), 2u);
  // The customer ids are generated, so the loop looks at each group's key and does not rely on the
  // order of the groups. The label has to equal the name shown in that customer's record.
  for (const json& g : by_customer["groups"]) {
    std::string name = g["key"] == c1 ? prod["records"][0]["customer_name"]
                                      : prod["records"][1]["customer_name"];
    EXPECT_EQ(g["label"], name);
    EXPECT_NE(name.find(g["key"] == c1 ? "Rossi" : "Verdi"), std::string::npos) << name;
  }
  e2e::Response csv = c.Get(production + "&format=csv&lang=it");
  ASSERT_EQ(csv.status, 200) << csv.body;
  // With lang=it the fields are parted by semicolons and the decimals by a comma, without a
  // thousands separator, and rows end in CRLF. The last three columns are total, nights and
  // competence, so the second transit shows 1220,00 beside 610,00.
  EXPECT_NE(csv.body.find(";366,00;3;366,00\r\n"), std::string::npos) << csv.body;
  EXPECT_NE(csv.body.find(";1220,00;5;610,00\r\n"), std::string::npos) << csv.body;

  const std::string customers = m + "/reports/customers" + period;
  json cust = DemandBody(c.Get(customers), 200);
  ASSERT_EQ(cust["records"].size(), 2u) << cust.dump();
  // The customer with the greater value comes first here, 61000 before 36600. The overdue 12000
  // appears only as arrears: the first customer's value is still the three nights of the transit.
  EXPECT_EQ(cust["records"][0]["customer_id"], c2);
  EXPECT_EQ(cust["records"][0]["value_cents"], 61000);
  EXPECT_EQ(cust["records"][0]["arrears_cents"], 0);
  EXPECT_EQ(cust["records"][1]["customer_id"], c1);
  EXPECT_EQ(cust["records"][1]["value_cents"], 36600);
  EXPECT_EQ(cust["records"][1]["arrears_cents"], 12000);
  for (const json& r : cust["records"]) {
    EXPECT_EQ(r["new"], 1);
    EXPECT_EQ(r["seniority_band"], "y0");
    EXPECT_EQ(r["section"], "customers");
  }
  EXPECT_EQ(cust["totals"]["customers"], 2);
  EXPECT_EQ(cust["totals"]["new_customers"], 2);
  EXPECT_EQ(cust["totals"]["arrears_cents"], 12000);
  // The section changes the records and not the totals, which must equal those of the default
  // answer. With no renewal to show, the rate is null and not zero.
  json renewals = DemandBody(c.Get(customers + "&section=renewals"), 200);
  EXPECT_EQ(renewals["records"], json::array());
  EXPECT_EQ(renewals["totals"], cust["totals"]);
  EXPECT_TRUE(renewals["totals"]["renewal_rate_bp"].is_null());
  EXPECT_EQ(renewals["section"], "renewals");

  // This period is shorter, d to d+5, and cuts the inquiry's five nights to d+3, d+4 and d+5. The
  // lost value is then 3 × 12200 = 36600.
  const std::string lost =
      m + "/reports/lost-demand?from=" + d.String() + "&to=" + d.AddDays(5).String();
  json ld = DemandBody(c.Get(lost), 200);
  EXPECT_EQ(ld["totals"], json({{"count", 1}, {"nights", 3}, {"unpriced", 0},
                                {"value_cents", 3 * 12200}}))
      << ld.dump();
  ASSERT_EQ(ld["records"].size(), 1u);
  // A length of exactly 10.00 m belongs to the band that starts at ten, so the lower bound is
  // inclusive.
  EXPECT_EQ(ld["records"][0]["length_band"], "m10_12");
  EXPECT_EQ(ld["records"][0]["priced_category"], "A");
  EXPECT_EQ(ld["records"][0]["outcome"], "declined_no_space");
  EXPECT_EQ(DemandBody(c.Get(lost + "&group_by=reason"), 200)["groups"].size(), 1u);
  // Without the finance grant this report still answers, but hides the money: the value is null in
  // totals and records, and `priced_category` is absent altogether. Counts such as `unpriced` stay
  // visible. Production and customers, by contrast, are refused as a whole just below.
  json hidden = DemandBody(office.Get(lost), 200);
  EXPECT_TRUE(hidden["totals"]["value_cents"].is_null());
  EXPECT_EQ(hidden["totals"]["unpriced"], 0);
  EXPECT_TRUE(hidden["records"][0]["value_cents"].is_null());
  EXPECT_FALSE(hidden["records"][0].contains("priced_category"));
  DemandProblem(office.Get(production), 403, "forbidden");
  DemandProblem(office.Get(customers), 403, "forbidden");

  // Refusals; nothing is written.
  const std::pair<std::string, std::string> bad[] = {
      {production + "&kind=boat", "kind"},
      {lost + "&channel=fax", "channel"},
      {lost + "&purpose=x", "purpose"},
      {production + "&group_by=week", "group_by"},
      {customers + "&section=all", "section"},
  };
  for (const auto& [path, field] : bad) {
    // Adds the request path to the failure message, as all the rows run through the same check.
    SCOPED_TRACE(path);
    DemandProblem(c.Get(path), 422, "invalid_report_filter", field);
  }
  // A value that is not a boolean is a malformed request with status 400, while an unknown name in
  // a filter above is a 422 that tells the field.
  EXPECT_EQ(c.Get(customers + "&new=perhaps").status, 400);
  // A customer id that matches nobody is no error: the answer is 200 with an empty list.
  EXPECT_EQ(DemandBody(c.Get(production + "&customer_id=" + store::NewID()), 200)["records"],
            json::array());
  // Covers the successful reports and the CSV export as well as the refusals: none of them may add
  // a row to the audit log.
  EXPECT_EQ(db.QueryRow(ctx, "SELECT COUNT(*) FROM audit_log", {})->Int(0), audit_before);
}

// Without this the TEST_P bodies would run on no engine. KindNamer puts the engine into the test
// name, so a failure shows which one it concerns.
INSTANTIATE_TEST_SUITE_P(Engines, DemandReportsEndToEndTest,
                         ::testing::ValuesIn(store::TestKinds()), store::KindNamer());

class AccrualsPresencesEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(AccrualsPresencesEndToEndTest, AccrualsAtTheClosingDate) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string m = c.MarinaPath();
  // The first read of the accruals report serves only to learn the marina's today, from which all
  // dates of the test are offsets.
  const calendar::Date t = DemandToday(c, m + "/reports/accruals");
  auto day = [&t](int64_t offset) { return t.AddDays(offset).String(); };

  const std::string rc = DemandRevenueClass(server, c.MarinaID());
  // Both charges get the same revenue class, since no check here splits by class. `day` is handed
  // over so that the service dates are set from the marina's today too.
  const e2e::TwoCharges seeded = e2e::SeedTwoCharges(server, c, rc, rc, day);
  const json& one = seeded.one;
  const json& two = seeded.two;
  ASSERT_EQ(one["total_cents"], 36600) << one.dump();
  ASSERT_EQ(two["total_cents"], 5500) << two.dump();

  const std::string accruals = m + "/reports/accruals?from=" + day(-9) + "&to=" + day(0);
  json r = DemandBody(c.Get(accruals), 200);
  // The dated charge earns 30000 / 30 = 1000 net a day. Ten days up to the closing date give
  // 10000, and the undated 5000 counts in full, hence 15000 net and 12200 + 5500 = 17700 gross.
  // The twenty days after the closing date are deferred: 20000 net, 24400 gross.
  EXPECT_EQ(r["totals"], json({{"accrual_cents", 0},
                               {"closing_date", day(0)},
                               {"competence_gross_cents", 17700},
                               {"competence_net_cents", 15000},
                               {"deferral_gross_cents", 24400},
                               {"deferral_net_cents", 20000}}))
      << r.dump();
  ASSERT_EQ(r["records"].size(), 2u);
  EXPECT_EQ(r["section"], "competence");
  // Competence is the section shown by default, and a record carries the amounts of its own
  // section only.
  EXPECT_EQ(r["records"][0]["section"], "competence");
  EXPECT_TRUE(r["records"][0].contains("competence_net_cents"));
  EXPECT_FALSE(r["records"][0].contains("deferral_net_cents"));
  json deferral = DemandBody(c.Get(accruals + "&section=deferral"), 200);
  // Only the dated charge has days left after the closing date; the one without service dates has
  // nothing to defer.
  ASSERT_EQ(deferral["records"].size(), 1u);
  EXPECT_EQ(deferral["records"][0]["deferral_net_cents"], 20000);
  EXPECT_EQ(deferral["records"][0]["deferral_gross_cents"], 24400);
  // Grouping by section spans both sections, although the records of the plain request are those
  // of competence alone. Accrual, which is zero, gets no group.
  json by_section = DemandBody(c.Get(accruals + "&group_by=section"), 200);
  ASSERT_EQ(by_section["groups"].size(), 2u);
  EXPECT_EQ(by_section["groups"][0]["key"], "competence");
  EXPECT_EQ(by_section["groups"][1]["key"], "deferral");
  e2e::Response csv = c.Get(accruals + "&section=deferral&format=csv&lang=it");
  ASSERT_EQ(csv.status, 200) << csv.body;
  // The run of semicolons fixes the columns of the two amounts, so a column added before them
  // changes this row.
  EXPECT_NE(csv.body.find("\r\nTotale;;;;;;;;;200,00;244,00\r\n"), std::string::npos)
      << csv.body;

  // `releases` is a section of the presences report but not of this one. A customer id of 37
  // characters is refused outright, unlike an unknown id of normal form.
  const std::pair<std::string, std::string> bad[] = {
      {accruals + "&section=releases", "section"},
      {accruals + "&group_by=week", "group_by"},
      {accruals + "&customer_id=" + std::string(37, 'a'), "customer_id"},
  };
  for (const auto& [path, field] : bad) {
    SCOPED_TRACE(path);
    DemandProblem(c.Get(path), 422, "invalid_report_filter", field);
  }
  // From day -400 to today is 401 days. The refusal concerns the period and not a filter, so it
  // has its own type and no field is checked.
  DemandProblem(c.Get(m + "/reports/accruals?from=" + day(-400) + "&to=" + day(0)), 422,
             "invalid_period");
  e2e::AddMember(server, c.MarinaID(), "office@example.com", "office");
  e2e::Client office(server);
  ASSERT_EQ(office.Login("office@example.com", e2e::kOwnerPassword).status, 200);
  DemandProblem(office.Get(accruals), 403, "forbidden");
}

TEST_P(AccrualsPresencesEndToEndTest, MovementsAbsencesAndAResoldRelease) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string m = c.MarinaPath();
  const std::string marina = c.MarinaID();
  store::DB& db = server.db();
  Context ctx;
  Time now = store::UTC(std::chrono::system_clock::now());
  const calendar::Date t = DemandToday(c, m + "/reports/presences");
  auto day = [&t](int64_t offset) { return t.AddDays(offset).String(); };

  json map = DemandBody(c.Post(m + "/maps", R"({"kind":"water","name":{"it":"Bacino"},)"
                                         R"("width_cm":20000,"height_cm":20000})"),
                     201);
  json doc = json::parse(e2e::PierDocument(map.dump(), 1));
  doc["berths"][0]["code"] = "B1";
  json pier = DemandBody(c.Put(m + "/maps/" + map["id"].get<std::string>(), doc.dump(),
                            {{"If-Match", "\"1\""}}),
                      200);
  const std::string b1 = pier["id_map"]["b0"], map_id = map["id"];
  DemandTransitList(c);

  // The annual mooring of V on B1 from today, written straight into the database.
  const std::string vessel = store::NewID(), contract = store::NewID(), line = store::NewID(),
                    allocation = store::NewID();
  // The rows go in from parent to child, vessel, contract, line, allocation and nights, because
  // each later row holds the id of an earlier one.
  db.Exec(ctx, "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
               "updated_at) VALUES (?, ?, 'Vela', 1000, 350, ?, ?)",
          {vessel, marina, now, now});
  db.Exec(ctx, "INSERT INTO contracts (id, marina_id, kind, term, number, year, status, "
               "vessel_id, starts_on, ends_on, total_cents, policy, created_at, updated_at) "
               "VALUES (?, ?, 'mooring', 'annual', 1, ?, 'active', ?, ?, ?, 365000, '{}', ?, ?)",
          {contract, marina, static_cast<int64_t>(t.Year()), vessel, t, t.AddDays(365), now,
           now});
  db.Exec(ctx, "INSERT INTO contract_lines (id, marina_id, contract_id, seq, line_kind, "
               "resource_type, resource_id, created_at, updated_at) VALUES "
               "(?, ?, ?, 1, 'resource', 'berth', ?, ?, ?)",
          {line, marina, contract, b1, now, now});
  // The allocation covers 31 nights although the contract runs for 365 days. That is enough for
  // this walk, whose last night is day 10.
  db.Exec(ctx, "INSERT INTO allocations (id, marina_id, contract_line_id, vessel_id, "
               "resource_type, resource_id, map_id, first_night, last_night, kind, status, "
               "version, created_at, updated_at) VALUES (?, ?, ?, ?, 'berth', ?, ?, ?, ?, "
               "'contract', 'active', 1, ?, ?)",
          {allocation, marina, line, vessel, b1, map_id, t, t.AddDays(30), now, now});
  // One row for each allocated night. The loop includes day 30, to agree with the allocation's
  // `last_night`.
  for (int d = 0; d <= 30; ++d) {
    db.Exec(ctx, "INSERT INTO berth_occupancies (marina_id, berth_id, night, allocation_id, "
                 "kind) VALUES (?, ?, ?, ?, 'contract')",
            {marina, b1, t.AddDays(d), allocation});
  }
  // The arrival must be posted before the departure. Each event has its own idempotency key, since
  // the same key twice would mark the second call as a repeat of the first.
  for (const char* event : {"arrived", "departed"}) {
    DemandBody(c.Post(m + "/presences", json{{"vessel_id", vessel}, {"event", event}}.dump(),
                   {{"Idempotency-Key", std::string("pres-") + event}}),
            201);
  }
  // Releases day 1 to day 10, both included. It has to come before the transit, which is placed on
  // nights that the contract holds until then.
  json release = DemandBody(c.Post(m + "/releases", json{{"allocation_id", allocation},
                                                      {"from_night", day(1)},
                                                      {"to_night", day(10)},
                                                      {"source", "customer_phone"}}
                                                     .dump()),
                         201);
  const std::string release_id = release["id"];
  json guest = DemandBody(c.Post(m + "/customers", json{{"kind", "person"},
                                                     {"first_name", "Ugo"},
                                                     {"last_name", "Ospite"}}
                                                    .dump()),
                       201);
  json body = {{"new_vessel", {{"name", "Ospite"}, {"loa_cm", 900}, {"beam_cm", 300}}},
               {"customer_id", guest["customer"]["id"]},
               {"arrival", day(3)},
               {"departure", day(6)},
               {"placements",
                {{{"resource_type", "berth"},
                  {"resource_id", b1},
                  {"first_night", day(3)},
                  {"last_night", day(5)}}}},
               {"services", json::array()}};
  json confirmed = DemandConfirmedTransit(c, body);
  ASSERT_EQ(confirmed["total_cents"], 36600) << confirmed.dump();
  // The credit is read from the database after the sale is confirmed, and the report is compared
  // with that stored amount, so the test does not depend on how the credit is worked out.
  const int64_t credit =
      db.QueryRow(ctx, "SELECT credit_cents FROM releases WHERE id = ?", {release_id})->Int(0);

  const std::string presences = m + "/reports/presences?from=" + day(-2) + "&to=" + day(10);
  json r = DemandBody(c.Get(presences), 200);
  // Tonight is the one night of the period that the contract holds and has not released, and the
  // vessel has left: one absence night. Three of the ten released nights are resold for 3 × 12200
  // = 36600. The guest's transit adds no arrival, as no presence was posted for it.
  EXPECT_EQ(r["totals"], json({{"absence_nights", 1},
                               {"arrivals", 1},
                               {"departures", 1},
                               {"release_credit_cents", credit},
                               {"release_revenue_cents", 36600},
                               {"released_nights", 10},
                               {"releases", 1},
                               {"resold_nights", 3}}))
      << r.dump();
  ASSERT_EQ(r["records"].size(), 2u);
  EXPECT_EQ(r["records"][0]["event"], "arrived");
  EXPECT_EQ(r["records"][1]["event"], "departed");
  EXPECT_EQ(r["records"][0]["night"], day(0));
  EXPECT_EQ(r["records"][0]["ref"]["type"], "presence");
  json rel = DemandBody(c.Get(presences + "&section=releases"), 200);
  ASSERT_EQ(rel["records"].size(), 1u);
  EXPECT_EQ(rel["records"][0]["release_id"], release_id);
  EXPECT_EQ(rel["records"][0]["berth_code"], "B1");
  EXPECT_EQ(rel["records"][0]["revenue_cents"], 36600);

  e2e::AddMember(server, marina, "office@example.com", "office");
  e2e::Client office(server);
  ASSERT_EQ(office.Login("office@example.com", e2e::kOwnerPassword).status, 200);
  // The office member sees the nights but not the money: the totals keep their keys with null,
  // while the records drop the amount fields.
  json hidden = DemandBody(office.Get(presences + "&section=releases"), 200);
  EXPECT_TRUE(hidden["totals"]["release_credit_cents"].is_null());
  EXPECT_TRUE(hidden["totals"]["release_revenue_cents"].is_null());
  ASSERT_EQ(hidden["records"].size(), 1u);
  EXPECT_FALSE(hidden["records"][0].contains("credit_cents"));
  EXPECT_FALSE(hidden["records"][0].contains("revenue_cents"));
  e2e::Response hidden_csv = office.Get(presences + "&section=releases&format=csv&lang=it");
  ASSERT_EQ(hidden_csv.status, 200) << hidden_csv.body;
  // The amount columns stay in the CSV and are left empty, so the row ends in 10 released nights,
  // 3 resold and two blanks.
  EXPECT_NE(hidden_csv.body.find("\r\nTotale;;;;;;;10;3;;\r\n"), std::string::npos)
      << hidden_csv.body;
  e2e::AddMember(server, marina, "dock@example.com", "dock");
  e2e::Client dock(server);
  ASSERT_EQ(dock.Login("dock@example.com", e2e::kOwnerPassword).status, 200);
  DemandProblem(dock.Get(presences), 403, "forbidden");

  e2e::Response book = c.Get(presences + "&format=xlsx&section=absences");
  ASSERT_EQ(book.status, 200) << book.body;
  // An xlsx workbook is a ZIP archive, and those begin with the letters PK.
  EXPECT_EQ(book.body.substr(0, 2), "PK");
  e2e::Response absences = c.Get(presences + "&format=csv&section=absences&lang=it");
  EXPECT_NE(absences.body.find("\r\nTotale;;;;;1\r\n"), std::string::npos) << absences.body;

  for (const auto& [path, field] :
       std::vector<std::pair<std::string, std::string>>{
           {presences + "&group_by=night", "group_by"}, {presences + "&section=stays", "section"}}) {
    SCOPED_TRACE(path);
    DemandProblem(c.Get(path), 422, "invalid_report_filter", field);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, AccrualsPresencesEndToEndTest,
                         ::testing::ValuesIn(store::TestKinds()), store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
