// The occupancy-side reports end to end, through the built executable: two berths of one pier
// (B1 12.00 × 4.00 m in category A, B2 14.00 × 5.00 m in category B), a transit list at 100.00
// a night before VAT, two confirmed transits and a block, then the occupancy, efficiency, vessels, berth
// revenue and allocation-waste reports of ten nights as JSON, CSV and a workbook, for the
// owner and for an office member without the finance grant, and their refusals of bad input.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/time.h"
#include "cmd/e2e/harness.h"
#include "cmd/e2e/mooring.h"
#include "domain/auth/password.h"
#include "store/db/types.h"
#include "xlsx/zip.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// Checks the status with EXPECT, so a wrong one is reported together with the body and the test
// goes on. Parsing with exceptions off turns a body that is not JSON into a discarded value
// instead of throwing here.
json OccBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// For refusals: checks the status and the "type" member of the problem document. A document
// without "type" compares as the empty string and fails with the whole body in the message.
void OccProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  json doc = json::parse(r.body, nullptr, false);
  EXPECT_EQ(doc.value("type", ""), type) << r.body;
}

// The parameter is the database kind the server is started on, so the same expectations must hold
// on each engine.
class OccupancyReportsEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

// The figures below all follow from one small fixture: ten nights from d, V1 on B1 for nights 1 to
// 3, V2 on B2 for nights 4 to 8, and B1 blocked on night 9. Changing a size, a stay or the price
// moves several expected values at once.
TEST_P(OccupancyReportsEndToEndTest, TenNightsOfTwoBerthsByEveryReport) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string m = c.MarinaPath();
  store::DB& db = server.db();
  Context ctx;

  json customer = OccBody(c.Post(m + "/customers", json{{"kind", "person"},
                                                        {"first_name", "Ada"},
                                                        {"last_name", "Rossi"}}
                                                       .dump()),
                          201);
  const std::string customer_id = customer["customer"]["id"];
  json map = OccBody(c.Post(m + "/maps", R"({"kind":"water","name":{"it":"Bacino"},)"
                                         R"("width_cm":20000,"height_cm":20000})"),
                     201);
  // Only the second berth gets its own size. The first keeps the 12.00 × 4.00 m that the pier
  // document gives it, which the efficiency and revenue figures rely on.
  json doc = json::parse(e2e::PierDocument(map.dump(), 2));
  doc["berths"][0]["code"] = "B1";
  doc["berths"][0]["price_class"] = "A";
  doc["berths"][1]["code"] = "B2";
  doc["berths"][1]["price_class"] = "B";
  doc["berths"][1]["length_cm"] = 1400;
  doc["berths"][1]["width_cm"] = 500;
  // Saving the map needs its current version in If-Match, quoted as an entity tag; the map just
  // created is at version 1.
  json pier = OccBody(c.Put(m + "/maps/" + map["id"].get<std::string>(), doc.dump(),
                            {{"If-Match", "\"1\""}}),
                      200);
  // The document names its berths by the temporary ids b0 and b1; id_map gives the ids they were
  // stored under, which the placements and the block have to use.
  const std::string b1 = pier["id_map"]["b0"], b2 = pier["id_map"]["b1"];
  e2e::SeedFlatPriceList(c, e2e::TransitNightList(10000));

  const calendar::Date d = e2e::NightAhead(0);
  // Holds a transit and confirms it. `first` counts days from d, and the departure day is not a
  // night of the stay: first 1 with 3 nights arrives on d+1, sleeps through d+3 and departs on
  // d+4.
  auto transit = [&](const char* name, int64_t loa, int64_t beam, const std::string& berth,
                     int first, int nights) {
    json body = {{"new_vessel", {{"name", name}, {"loa_cm", loa}, {"beam_cm", beam}}},
                 {"customer_id", customer_id},
                 {"arrival", d.AddDays(first).String()},
                 {"departure", d.AddDays(first + nights).String()},
                 {"placements",
                  {{{"resource_type", "berth"},
                    {"resource_id", berth},
                    {"first_night", d.AddDays(first).String()},
                    {"last_night", d.AddDays(first + nights - 1).String()}}}},
                 {"services", json::array()}};
    json held = OccBody(c.Post(m + "/transits", body.dump()), 201);
    // The confirmation must carry the version the hold returned, so the tag is built from the
    // answer rather than assumed.
    std::string tag = "\"" + std::to_string(held["version"].get<int64_t>()) + "\"";
    json confirmed = OccBody(c.Post(m + "/transits/" + held["id"].get<std::string>() + "/confirm",
                                    "", {{"If-Match", tag}}),
                             200);
    EXPECT_EQ(confirmed["status"], "confirmed");
    // 100.00 a night before VAT: 122.00 a night with the 22 % of the seeded item.
    EXPECT_EQ(confirmed["total_cents"], nights * 12200) << confirmed.dump();
    return confirmed;
  };
  json v1 = transit("V1", 1000, 350, b1, 1, 3);
  // V2 arrives on the day V1 leaves, but on the other berth, so the two stays share neither a
  // berth nor a night: 3 + 5 = 8 occupied nights.
  json v2 = transit("V2", 1200, 400, b2, 4, 5);
  // Both ends of a block are inclusive, so from and to on d+9 take exactly one night. It lies
  // after V1's stay on B1 and inside the reported period.
  OccBody(c.Post(m + "/blocks",
                 json{{"target", {{"resource_type", "berth"}, {"resource_id", b1}}},
                      {"from", d.AddDays(9).String()},
                      {"to", d.AddDays(9).String()},
                      {"reason", "Lavori"}}
                     .dump()),
          201);

  // An office member holds reports.operational only.
  e2e::AddMember(server, c.MarinaID(), "office@example.com", "office");
  e2e::Client office(server);
  ASSERT_EQ(office.Login("office@example.com", e2e::kOwnerPassword).status, 200);
  // Counted after the setup and both logins, so that whatever those log is already included; the
  // end of the test compares against it.
  const int64_t audit_before = db.QueryRow(ctx, "SELECT COUNT(*) FROM audit_log", {})->Int(0);

  // Both ends of the period are inclusive: d to d+9 is ten nights.
  const std::string period = "?from=" + d.String() + "&to=" + d.AddDays(9).String();
  // Without parameters the report answers for the physical variant and the berth family.
  json occ = OccBody(c.Get(m + "/reports/occupancy" + period), 200);
  EXPECT_EQ(occ["variant"], "physical");
  EXPECT_EQ(occ["family"], "berth");
  const json& ot = occ["totals"];
  EXPECT_EQ(ot["unit"], "berth_night");
  // Two berths over ten nights make 20 berth nights; the blocked one leaves the denominator, so 19
  // remain.
  EXPECT_EQ(ot["available_units"], 19);
  EXPECT_EQ(ot["occupied_units"], 8);
  EXPECT_EQ(ot["out_of_service_units"], 1);
  EXPECT_EQ(ot["closed_units"], 0);
  // In basis points: 8 / 19 = 0.42105, rounded to 4211.
  EXPECT_EQ(ot["occupancy_bp"], 4211);
  ASSERT_EQ(occ["records"].size(), 4u) << occ.dump();
  EXPECT_EQ(occ["records"][0]["role"], "denominator");
  EXPECT_EQ(occ["records"][0]["resource_code"], "B1");
  // Compares the whole object, so an additional member in "ref" would fail as well.
  EXPECT_EQ(occ["records"][0]["ref"], json({{"id", b1}, {"label", "B1"}, {"type", "berth"}}));
  EXPECT_EQ(occ["records"][1]["kind"], "transit");
  EXPECT_EQ(occ["records"][1]["occupied_units"], 3);
  EXPECT_EQ(occ["records"][1]["ref"]["type"], "transit");
  json nights = OccBody(c.Get(m + "/reports/occupancy" + period + "&group_by=night"), 200);
  // Nights without a boat get a group too: night 0 is empty and still comes first, and the ten
  // keys run in date order.
  ASSERT_EQ(nights["groups"].size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(nights["groups"][i]["key"], d.AddDays(i).String());
  EXPECT_EQ(nights["groups"][9]["totals"]["out_of_service_units"], 1);

  json eff = OccBody(c.Get(m + "/reports/efficiency" + period), 200);
  EXPECT_EQ(eff["totals"]["unit"], "cm2_night");
  ASSERT_EQ(eff["records"].size(), 2u);
  // Areas are weighted by nights. V1 is 1000 × 350 cm for 3 nights, 1,050,000; B1 is 1200 × 400 cm
  // for the same 3 nights, 1,440,000; the ratio 0.72917 gives 7292. Nights when a berth lies empty
  // do not count here.
  EXPECT_EQ(eff["records"][0]["vessel_units"], 1050000);
  EXPECT_EQ(eff["records"][0]["resource_units"], 1440000);
  EXPECT_EQ(eff["records"][0]["efficiency_bp"], 7292);
  EXPECT_EQ(eff["records"][1]["vessel_units"], 2400000);
  EXPECT_EQ(eff["records"][1]["resource_units"], 3500000);
  EXPECT_EQ(eff["records"][1]["efficiency_bp"], 6857);
  EXPECT_EQ(eff["totals"]["vessel_units"], 3450000);
  EXPECT_EQ(eff["totals"]["resource_units"], 4940000);
  // The total is the ratio of the sums, 3,450,000 / 4,940,000 = 0.69838, and not the mean of the
  // two records, which would be about 7075.
  EXPECT_EQ(eff["totals"]["efficiency_bp"], 6984);

  json ves = OccBody(c.Get(m + "/reports/vessels" + period), 200);
  // The average is taken over vessels, (1000 + 1200) / 2, and is not weighted by their 3 and 5
  // nights.
  EXPECT_EQ(ves["totals"], json({{"avg_loa_cm", 1100}, {"loa_sum_cm", 2200}, {"nights", 8},
                                 {"vessels", 2}}));
  ASSERT_EQ(ves["records"].size(), 2u);
  EXPECT_EQ(ves["records"][0]["name"], "V1");
  EXPECT_EQ(ves["records"][0]["kind"], "transit");

  json rev = OccBody(c.Get(m + "/reports/berth-revenue" + period), 200);
  ASSERT_EQ(rev["records"].size(), 2u);
  EXPECT_EQ(rev["records"][0]["revenue_cents"], 36600);
  // Revenue includes VAT and is divided by the length of the berth, not of the boat: 36600 / 12 m
  // = 3050, and for B2 61000 / 14 m = 4357.14, rounded to 4357.
  EXPECT_EQ(rev["records"][0]["revenue_per_m_cents"], 3050);
  EXPECT_EQ(rev["records"][1]["revenue_cents"], 61000);
  EXPECT_EQ(rev["records"][1]["revenue_per_m_cents"], 4357);
  EXPECT_EQ(rev["totals"]["revenue_cents"], 97600);
  // Again a ratio of sums: 97600 cents over 12 + 14 = 26 m is 3753.8, rounded to 3754.
  EXPECT_EQ(rev["totals"]["revenue_per_m_cents"], 3754);
  // This report is about money throughout, so without the finance grant it is refused as a whole,
  // while the waste report below is served without its amounts.
  OccProblem(office.Get(m + "/reports/berth-revenue" + period), 403, "forbidden");

  json waste = OccBody(c.Get(m + "/reports/allocation-waste" + period), 200);
  // Waste is the part of the berth's area the boat leaves unused. Both stays are under the default
  // threshold of 4000, hence the empty lists.
  EXPECT_EQ(waste["threshold_bp"], 4000);
  EXPECT_EQ(waste["records"], json::array());
  EXPECT_EQ(waste["suggestions"], json::array());
  json listed = OccBody(c.Get(m + "/reports/allocation-waste" + period + "&threshold_bp=2000"), 200);
  ASSERT_EQ(listed["records"].size(), 2u) << listed.dump();
  // The larger waste comes first, so V2 leads: 10000 − 6857 = 3143, then V1 with 10000 − 7292 =
  // 2708.
  EXPECT_EQ(listed["records"][0]["waste_bp"], 3143);
  EXPECT_EQ(listed["records"][0]["applied_cents"], 61000);
  EXPECT_EQ(listed["records"][0]["list_cents"], 61000);
  // Both stays were charged the list price, so list less applied leaves nothing lost.
  EXPECT_EQ(listed["records"][0]["lost_cents"], 0);
  EXPECT_EQ(listed["records"][1]["waste_bp"], 2708);
  EXPECT_EQ(listed["records"][1]["applied_cents"], 36600);
  EXPECT_EQ(listed["records"][1]["list_cents"], 36600);
  EXPECT_EQ(listed["totals"]["lost_cents"], 0);
  EXPECT_EQ(listed["notes"], json::array());
  json hidden =
      OccBody(office.Get(m + "/reports/allocation-waste" + period + "&threshold_bp=2000"), 200);
  ASSERT_EQ(hidden["records"].size(), 2u);
  EXPECT_TRUE(hidden["records"][0]["applied_cents"].is_null());
  EXPECT_TRUE(hidden["totals"]["list_cents"].is_null());
  EXPECT_EQ(hidden["notes"], json::array());

  // The occupancy as CSV in English and the waste as a workbook.
  e2e::Response csv = c.Get(m + "/reports/occupancy" + period + "&format=csv&lang=en");
  ASSERT_EQ(csv.status, 200) << csv.body;
  // The byte order mark has to be at the very start, and the search from offset 3 below makes sure
  // it is not written a second time.
  EXPECT_EQ(csv.body.rfind("\xEF\xBB\xBF" "Role;Role (code);Resource;", 0), 0u) << csv.body;
  EXPECT_EQ(csv.body.find("\xEF\xBB\xBF", 3), std::string::npos);
  // The total row ends in occupied 8, available 19, closed 0 and out of service 1, matching the
  // JSON totals.
  EXPECT_NE(csv.body.find("\r\nTotal;;;;;;;;;8;19;0;1\r\n"), std::string::npos) << csv.body;
  e2e::Response book = c.Get(m + "/reports/allocation-waste" + period + "&format=xlsx");
  ASSERT_EQ(book.status, 200) << book.body;
  xlsx::zip::Reader zip(book.body);
  std::string workbook;
  for (size_t i = 0; i < zip.entries().size(); ++i) {
    if (zip.entries()[i].name == "xl/workbook.xml") workbook = zip.Read(i, 1 << 20);
  }
  size_t at = 0;
  for (std::string name : {"Dati", "Riepilogo", "Suggerimenti"}) {
    // Each search starts where the previous sheet was found, so the three sheets must also stand
    // in this order. After a miss the position stays put and the remaining names are still
    // checked.
    size_t pos = workbook.find("<sheet name=\"" + name + "\"", at);
    EXPECT_NE(pos, std::string::npos) << name << "\n" << workbook;
    at = pos == std::string::npos ? at : pos;
  }

  // Bad input.
  for (std::string bad : {"/reports/occupancy" + period + "&family=ship",
                          "/reports/occupancy" + period + "&variant=both",
                          "/reports/occupancy" + period + "&group_by=kind",
                          "/reports/allocation-waste" + period + "&threshold_bp=-1",
                          "/reports/allocation-waste" + period + "&threshold_bp=10001",
                          "/reports/allocation-waste" + period + "&suggestions=maybe"}) {
    // Either refusal status passes here; the exact status and type are pinned for single cases
    // below.
    e2e::Response r = c.Get(m + bad);
    EXPECT_TRUE(r.status == 422 || r.status == 400) << bad << " " << r.body;
  }
  OccProblem(c.Get(m + "/reports/occupancy" + period + "&family=ship"), 422,
             "invalid_report_filter");
  OccProblem(c.Get(m + "/reports/vessels?from=" + d.String() + "&to=" + d.AddDays(-1).String()),
             422, "invalid_period");
  // With both ends included, d to d+400 is 401 nights, one more than this report accepts.
  OccProblem(c.Get(m + "/reports/efficiency?from=" + d.String() + "&to=" +
                   d.AddDays(400).String()),
             422, "invalid_period");
  // Neither the reports and exports nor the refusals may leave an entry in the audit log.
  EXPECT_EQ(db.QueryRow(ctx, "SELECT COUNT(*) FROM audit_log", {})->Int(0), audit_before);
}

INSTANTIATE_TEST_SUITE_P(Engines, OccupancyReportsEndToEndTest,
                         ::testing::ValuesIn(store::TestKinds()), store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
