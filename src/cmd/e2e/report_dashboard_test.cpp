// The dashboard and the comparison end to end, through the built executable: a water map with
// berths B1 and B2, a desk transit on B1 for the nights of 1 to 10 March and one on B2 for 5
// and 6 March a year earlier (both years still ahead), then the dashboard of March with and
// without comparison, by weekday, on another map kind and over long periods; the tiles an
// office member and a dock hand may see; the occupancy comparison as JSON, CSV and a workbook;
// and the refusals of bad input, each after the access check.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/time.h"
#include "cmd/e2e/harness.h"
#include "cmd/e2e/mooring.h"
#include "cmd/e2e/report_walk_test.h"
#include "store/db/types.h"
#include "xlsx/zip.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// The pointer leads into the dash passed in, so that object must outlive it; pass a named value,
// not a temporary. It is null when no tile has the key.
const json* TileOf(const json& dash, std::string_view key) {
  for (const json& t : dash["tiles"]) {
    if (t["key"] == key) return &t;
  }
  return nullptr;
}

class DashboardEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(DashboardEndToEndTest, MarchAgainstTheYearBefore) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string m = c.MarinaPath();
  store::DB& db = server.db();
  Context ctx;

  // The period lies two calendar years after today's and its comparison one year after, so both
  // March stays can be booked as future ones on any run date. The value is also matched further
  // down with the start of the blocked exits window.
  const calendar::Date today = e2e::NightAhead(-3);
  const int y = today.Year() + 2;
  const calendar::Date from = calendar::Date::FromCivil(y, 3, 1);
  const calendar::Date to = calendar::Date::FromCivil(y, 3, 31);
  const calendar::Date before = calendar::Date::FromCivil(y - 1, 3, 1);

  json customer = e2e::ReportBody(
      c.Post(m + "/customers",
             json{{"kind", "person"}, {"first_name", "Ada"}, {"last_name", "Rossi"}}.dump()),
      201);
  const std::string customer_id = customer["customer"]["id"];
  json map = e2e::ReportBody(c.Post(m + "/maps", R"({"kind":"water","name":{"it":"Bacino"},)"
                                                 R"("width_cm":20000,"height_cm":20000})"),
                             201);
  // The stored map is turned into a document with two berths, which are then given fixed codes.
  // The new map is saved at version 1, hence the literal If-Match tag.
  json doc = json::parse(e2e::PierDocument(map.dump(), 2));
  doc["berths"][0]["code"] = "B1";
  doc["berths"][1]["code"] = "B2";
  json pier = e2e::ReportBody(
      c.Put(m + "/maps/" + map["id"].get<std::string>(), doc.dump(), {{"If-Match", "\"1\""}}), 200);
  // The document names its berths b0 and b1; id_map translates these to the ids the server
  // assigned, which the placements need.
  const std::string b1 = pier["id_map"]["b0"], b2 = pier["id_map"]["b1"];
  e2e::SeedFlatPriceList(c, e2e::TransitNightList(10000, "TRN", to.AddDays(30)));
  // The departure is the morning after the last night, so it is one day later than last_night: ten
  // nights from 1 March give a last night of 10 March and a departure on 11 March. The created
  // transit is then confirmed, with its version in quotes as the If-Match tag.
  auto transit = [&](const char* name, const std::string& berth, calendar::Date first, int nights) {
    json body = {{"new_vessel", {{"name", name}, {"loa_cm", 1000}, {"beam_cm", 350}}},
                 {"customer_id", customer_id},
                 {"arrival", first.String()},
                 {"departure", first.AddDays(nights).String()},
                 {"placements",
                  {{{"resource_type", "berth"},
                    {"resource_id", berth},
                    {"first_night", first.String()},
                    {"last_night", first.AddDays(nights - 1).String()}}}},
                 {"services", json::array()}};
    json held = e2e::ReportBody(c.Post(m + "/transits", body.dump()), 201);
    std::string tag = "\"" + std::to_string(held["version"].get<int64_t>()) + "\"";
    e2e::ReportBody(c.Post(m + "/transits/" + held["id"].get<std::string>() + "/confirm", "",
                           {{"If-Match", tag}}),
                    200);
  };
  // These two stays are the source of every occupancy figure below: ten berth nights in the period
  // and two in the same month a year earlier.
  transit("V1", b1, from, 10);
  transit("V2", b2, calendar::Date::FromCivil(y - 1, 3, 5), 2);

  e2e::AddMember(server, c.MarinaID(), "office@example.com", "office");
  e2e::AddMember(server, c.MarinaID(), "dock@example.com", "dock");
  e2e::Client office(server), dock(server);
  ASSERT_EQ(office.Login("office@example.com", e2e::kOwnerPassword).status, 200);
  ASSERT_EQ(dock.Login("dock@example.com", e2e::kOwnerPassword).status, 200);
  // Counted after the set-up and the logins, so that only the dashboard and comparison requests
  // lie between this count and the last one.
  const int64_t audit_before = db.QueryRow(ctx, "SELECT COUNT(*) FROM audit_log", {})->Int(0);

  const std::string period = "?from=" + from.String() + "&to=" + to.String();
  json dash = e2e::ReportBody(c.Get(m + "/dashboard" + period), 200);
  // The assertion guards the loops below, which index 22 tiles.
  ASSERT_EQ(dash["tiles"].size(), 22u) << dash.dump();
  // The order of the tiles is part of the contract, not only their presence.
  const char* order[] = {"production",
                         "charged",
                         "collected",
                         "receivables_open",
                         "receivables_overdue",
                         "occupancy",
                         "efficiency",
                         "berth_revenue_per_m",
                         "transit_avg_night",
                         "new_customers",
                         "renewal_rate",
                         "vessels_hosted",
                         "vessels_avg_loa",
                         "storage_occupancy",
                         "storage_exits_blocked",
                         "maintenance_overdue",
                         "utility_unbilled",
                         "yard_open_orders",
                         "yard_hours",
                         "yard_margin",
                         "rental_utilisation",
                         "rental_revenue"};
  for (size_t i = 0; i < 22; ++i) EXPECT_EQ(dash["tiles"][i]["key"], order[i]) << i;
  // Each tile names the unit its figures are in.
  const char* units[] = {"cents", "cents",       "cents",       "cents",       "cents",
                         "bp",    "bp",          "cents_per_m", "cents_per_night", "count",
                         "bp",    "count",       "cm",          "bp",          "count",
                         "count", "cents",       "count",       "hours_milli", "cents",
                         "bp",    "cents"};
  for (size_t i = 0; i < 22; ++i) EXPECT_EQ(dash["tiles"][i]["unit"], units[i]) << order[i];
  // No granularity or comparison was requested, so these are the defaults for a period of 31 days.
  EXPECT_EQ(dash["granularity"], "day");
  EXPECT_EQ(dash["compare"], "previous_year");
  EXPECT_EQ(
      dash["previous_period"],
      json({{"from", before.String()}, {"to", calendar::Date::FromCivil(y - 1, 3, 31).String()}}));
  EXPECT_EQ(dash["filters"], json::object());
  const json& occ = *TileOf(dash, "occupancy");
  // Two berths over 31 nights offer 62 berth nights. 10 / 62 is 16.13 %, given as 1613 basis
  // points, and 2 / 62 a year earlier rounds to 323.
  EXPECT_EQ(occ["value"], 1613);
  EXPECT_EQ(occ["numerator"], 10);
  EXPECT_EQ(occ["denominator"], 62);
  EXPECT_EQ(occ["previous"], json({{"value", 323}, {"numerator", 2}, {"denominator", 62}}));
  EXPECT_EQ(occ["delta"], 1290);
  // The relative change is worked out from the rounded values: 1290 / 323 gives 39938 basis
  // points. From the raw counts, 10 against 2, it would be exactly 40000.
  EXPECT_EQ(occ["delta_bp"], 39938);
  EXPECT_EQ(occ["trend"], "up");
  ASSERT_EQ(occ["series"].size(), 31u);
  // On 1 March V1 fills one of the two berths, so 5000, and a year earlier both were free. Index 4
  // is 5 March, when V2's first night makes the two years equal. Index 10 is 11 March, V1's
  // departure day, which no longer counts as occupied.
  EXPECT_EQ(occ["series"][0], json({{"bucket", from.String()}, {"value", 5000}, {"previous", 0}}));
  EXPECT_EQ(occ["series"][4]["value"], 5000);
  EXPECT_EQ(occ["series"][4]["previous"], 5000);
  EXPECT_EQ(occ["series"][10]["value"], 0);
  EXPECT_EQ(
      occ["drill"],
      json({{"report", "occupancy"},
            {"params", {{"family", "berth"}, {"map_kind", "water"}, {"variant", "physical"}}}}));
  EXPECT_EQ(occ["dims_applied"], true);
  const json& exits = *TileOf(dash, "storage_exits_blocked");
  // This tile looks at the 30 days from today, both ends included, and not at the requested March.
  // It therefore has neither a previous value nor a series.
  EXPECT_EQ(exits["drill"]["params"]["from"], today.String());
  EXPECT_EQ(exits["drill"]["params"]["to"], today.AddDays(29).String());
  EXPECT_EQ(exits["value"], 0);
  // With nothing to divide by, a rate is null and not 0, which would mean empty places.
  EXPECT_TRUE((*TileOf(dash, "storage_occupancy"))["value"].is_null());  // no storage area
  EXPECT_FALSE(exits.contains("previous"));
  EXPECT_EQ(exits["series"], json::array());
  const json& hosted = *TileOf(dash, "vessels_hosted");
  // Only V1 stays in the requested March; V2 belongs to the year before.
  EXPECT_EQ(hosted["value"], 1);
  EXPECT_TRUE(hosted.contains("breakdown")) << hosted.dump();
  EXPECT_EQ(hosted["series"], json::array());

  // Without a comparison the fields must be absent, not null, both on the tiles and on each point
  // of their series.
  json none = e2e::ReportBody(c.Get(m + "/dashboard" + period + "&compare=none"), 200);
  EXPECT_FALSE(none.contains("previous_period"));
  for (const json& t : none["tiles"]) {
    EXPECT_FALSE(t.contains("previous")) << t["key"];
    EXPECT_FALSE(t.contains("delta")) << t["key"];
    EXPECT_FALSE(t.contains("delta_bp")) << t["key"];
    for (const json& p : t["series"]) EXPECT_FALSE(p.contains("previous")) << t["key"];
  }
  json weekday = e2e::ReportBody(c.Get(m + "/dashboard" + period + "&align=weekday"), 200);
  // 364 days are 52 whole weeks, so the earlier period starts on the same day of the week as the
  // requested one.
  EXPECT_EQ(weekday["previous_period"]["from"], from.AddDays(-364).String());
  json yard = e2e::ReportBody(c.Get(m + "/dashboard" + period + "&map_kind=yard"), 200);
  // The only map is a water map, so the yard has no berths and the rate is null with no trend. The
  // filter does count as applied to this tile and is carried into its drill parameters, while
  // production reports that it does not use it.
  EXPECT_TRUE((*TileOf(yard, "occupancy"))["value"].is_null());
  EXPECT_EQ((*TileOf(yard, "occupancy"))["trend"], "none");
  EXPECT_EQ((*TileOf(yard, "occupancy"))["dims_applied"], true);
  EXPECT_EQ((*TileOf(yard, "occupancy"))["drill"]["params"]["map_kind"], "yard");
  EXPECT_EQ((*TileOf(yard, "production"))["dims_applied"], false);
  EXPECT_EQ(yard["filters"], json({{"map_kind", "yard"}}));
  // Both ends count, so adding 399 days makes a period of 400 days, the longest accepted, and
  // adding 400 makes one too many. A period this long is split by month instead of by day.
  json longest = e2e::ReportBody(
      c.Get(m + "/dashboard?from=" + from.String() + "&to=" + from.AddDays(399).String()), 200);
  EXPECT_EQ(longest["granularity"], "month");
  e2e::ReportProblem(
      c.Get(m + "/dashboard?from=" + from.String() + "&to=" + from.AddDays(400).String()), 422,
      "invalid_period");

  json seen = e2e::ReportBody(office.Get(m + "/dashboard" + period), 200);
  std::vector<std::string> keys;
  for (const json& t : seen["tiles"]) keys.push_back(t["key"]);
  // The office role gets a shorter list rather than a refusal: tiles in money are left out and the
  // others keep their relative order.
  EXPECT_EQ(keys, (std::vector<std::string>{"occupancy", "efficiency", "vessels_hosted",
                                            "vessels_avg_loa", "storage_occupancy",
                                            "storage_exits_blocked", "maintenance_overdue"}));
  e2e::ReportProblem(dock.Get(m + "/dashboard" + period), 403, "forbidden");
  // The same bad compare value gives 403 to the dock hand and 422 to the office member, which
  // shows that access is decided before the parameters are read.
  e2e::ReportProblem(dock.Get(m + "/dashboard" + period + "&compare=both"), 403, "forbidden");
  e2e::ReportProblem(office.Get(m + "/dashboard" + period + "&compare=both"), 422,
                     "invalid_report_filter", "compare");

  // The comparison.
  const std::string cmp = m + "/reports/comparison" + period;
  // The comparison must agree with the occupancy tile for the same period, down to the rounding of
  // the change.
  json occ_cmp = e2e::ReportBody(c.Get(cmp + "&indicator=occupancy"), 200);
  EXPECT_EQ(occ_cmp["current"], json({{"from", from.String()},
                                      {"to", to.String()},
                                      {"value", 1613},
                                      {"numerator", 10},
                                      {"denominator", 62}}));
  EXPECT_EQ(occ_cmp["previous"]["value"], 323);
  EXPECT_EQ(occ_cmp["previous"]["numerator"], 2);
  EXPECT_EQ(occ_cmp["previous"]["denominator"], 62);
  EXPECT_EQ(occ_cmp["delta"], 1290);
  EXPECT_EQ(occ_cmp["delta_bp"], 39938);
  EXPECT_EQ(occ_cmp["years_back"], 1);
  EXPECT_EQ(occ_cmp["unit"], "bp");
  // The filters list the defaults in force although none was sent, and they equal the drill
  // parameters of the tile.
  EXPECT_EQ(occ_cmp["filters"],
            json({{"family", "berth"}, {"map_kind", "water"}, {"variant", "physical"}}));
  ASSERT_EQ(occ_cmp["series"].size(), 31u);
  // Each point carries its own counts: on 1 March one berth is taken.
  EXPECT_EQ(occ_cmp["series"][0]["current_numerator"], 1);
  // Two years back there are no stays, so the previous value is 0. The absolute change is then the
  // full 1613, and the relative one is null because it would divide by zero.
  json two = e2e::ReportBody(c.Get(cmp + "&indicator=occupancy&years_back=2"), 200);
  EXPECT_EQ(two["previous"]["value"], 0);
  EXPECT_EQ(two["delta"], 1613);
  EXPECT_TRUE(two["delta_bp"].is_null());
  // A dashboard tile is not automatically an indicator here: receivables_open exists as a tile but
  // is unknown to the comparison.
  e2e::ReportProblem(c.Get(cmp + "&indicator=receivables_open"), 422, "unknown_indicator");
  // Access depends on the indicator: the office role is refused production but may compare
  // arrivals, a plain count and so without a numerator.
  e2e::ReportProblem(office.Get(cmp + "&indicator=production"), 403, "forbidden");
  json arrivals = e2e::ReportBody(office.Get(cmp + "&indicator=arrivals"), 200);
  EXPECT_EQ(arrivals["unit"], "count");
  EXPECT_FALSE(arrivals["current"].contains("numerator"));
  // The values just outside the range, 6 and 0, are both refused with the field named. Text that
  // is not a number is a 400 instead, as checked below.
  e2e::ReportProblem(c.Get(cmp + "&indicator=occupancy&years_back=6"), 422, "invalid_report_filter",
                     "years_back");
  e2e::ReportProblem(c.Get(cmp + "&indicator=occupancy&years_back=0"), 422, "invalid_report_filter",
                     "years_back");
  // No indicator is sent either, and the refusal still names align.
  e2e::ReportProblem(c.Get(cmp + "&align=x"), 422, "invalid_report_filter", "align");
  e2e::ReportProblem(dock.Get(cmp + "&align=x"), 403, "forbidden");
  EXPECT_EQ(c.Get(cmp + "&indicator=occupancy&years_back=abc").status, 400);

  e2e::Response csv = c.Get(cmp + "&indicator=occupancy&format=csv&lang=en");
  ASSERT_EQ(csv.status, 200) << csv.body;
  EXPECT_EQ(csv.Header("Content-Disposition"), "attachment; filename=\"vorlo-comparison-" +
                                                   from.String() + "-" + to.String() + ".csv\"");
  // The mark is split off from "Bucket" because B is a hex digit and would otherwise be read into
  // the escape. Searching backwards from position 0 makes this a test of the prefix.
  EXPECT_EQ(csv.body.rfind("\xEF\xBB\xBF"
                           "Bucket;Value;Previous value;Numerator;Denominator;Previous numerator;"
                           "Previous denominator\r\n",
                           0),
            0u)
      << csv.body;
  EXPECT_EQ(csv.body.find("\xEF\xBB\xBF", 3), std::string::npos);
  char first[16];
  // The date is written day first even with lang=en. With a four-digit year the text takes 11
  // characters plus the terminator, within the 16 of the buffer.
  std::snprintf(first, sizeof first, "01/03/%04d;", y);
  // Basis points become percentages with a decimal comma: 5000 is 50,00. The counts follow, 1 of 2
  // berths now and 0 of 2 a year earlier.
  EXPECT_NE(csv.body.find(std::string("\r\n") + first + "50,00;0,00;1;2;0;2\r\n"),
            std::string::npos)
      << csv.body;
  // The total row is the ratio of the summed counts, 10 / 62 and 2 / 62, and repeats the values of
  // the JSON answer.
  EXPECT_NE(csv.body.find("\r\nTotal;16,13;3,23;10;62;2;62\r\n"), std::string::npos) << csv.body;
  // CSV is chosen although JSON has the higher weight, 1 by default against 0.9. The next request
  // shows that format=json overrides the same header.
  e2e::Response accepted =
      c.Get(cmp + "&indicator=occupancy", {{"Accept", "text/csv;q=0.9, application/json"}});
  EXPECT_EQ(accepted.Header("Content-Type"), "text/csv; charset=utf-8");
  e2e::Response json_wins = c.Get(cmp + "&indicator=occupancy&format=json",
                                  {{"Accept", "text/csv;q=0.9, application/json"}});
  EXPECT_EQ(e2e::ReportBody(json_wins, 200)["indicator"], "occupancy");
  e2e::Response book = c.Get(cmp + "&indicator=occupancy&format=xlsx&lang=it");
  ASSERT_EQ(book.status, 200) << book.body;
  xlsx::zip::Reader zip(book.body);
  std::string sheet;
  for (size_t i = 0; i < zip.entries().size(); ++i) {
    if (zip.entries()[i].name == "xl/worksheets/sheet1.xml") sheet = zip.Read(i, 1 << 22);
  }
  // The total row's first cell is a text cell.
  EXPECT_NE(sheet.find("t=\"inlineStr\"><is><t xml:space=\"preserve\">Totale</t>"),
            std::string::npos)
      << sheet.substr(0, 400);

  // Reading, exporting and being refused must all leave the audit log as it was.
  EXPECT_EQ(db.QueryRow(ctx, "SELECT COUNT(*) FROM audit_log", {})->Int(0), audit_before);
}

// Runs the test once for each engine that TestKinds returns, with KindNamer supplying the suffix
// of each test name.
INSTANTIATE_TEST_SUITE_P(Engines, DashboardEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
