// Thousandths tables end to end, through the built executable: a table drafted, filled from a
// list, a text with a header and one bad row answered without storing anything, the corrected
// text stored, activation refused at 999 with the sum and done at 1000, the entries read back as
// JSON and as a CSV file, and the frozen table refused further changes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "calendar/date.h"
#include "cmd/e2e/harness.h"
#include "cmd/e2e/mooring.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// Checks the status without stopping the test, then parses the body. With exceptions switched off
// in the parser, a body that is not JSON gives a discarded value, and the status failure has
// already printed the raw text.
json FeesBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// Like FeesBody, for error answers: it also compares the problem type and returns the object, so
// that a caller can look into its details. The default covers a missing key only; the body must
// still be a JSON object.
json FeesProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
  return p;
}

class FeesEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

// The table's version runs through the whole test as its ETag: 1 when drafted, 2 after the list,
// still 2 after the rejected text, 3 at 999, 4 at 1000 and 5 once active. A step added in between
// shifts each later If-Match value.
TEST_P(FeesEndToEndTest, ThousandthsTableFromTextToActive) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  e2e::MooringSeed seed = e2e::SeedMooring(c);

  FeesProblem(c.Post(base + "/millesimal-tables", R"({"name":" ","code":"G"})"), 400,
              "validation_failed");
  // The spaces around the name are trimmed before it is stored, which is also why the name of a
  // single space above counts as missing.
  e2e::Response made =
      c.Post(base + "/millesimal-tables", R"({"name":" Generale ","code":"G"})");
  json table = FeesBody(made, 201);
  EXPECT_EQ(made.Header("ETag"), "\"1\"");
  EXPECT_EQ(table["name"], "Generale");
  EXPECT_EQ(table["status"], "draft");
  EXPECT_EQ(table["entries_count"], 0);
  const std::string path = base + "/millesimal-tables/" + table["id"].get<std::string>();
  // The code must be unique within the marina; a different name does not help.
  FeesProblem(c.Post(base + "/millesimal-tables", R"({"name":"Altra","code":"G"})"), 409,
              "conflict");

  // A list first, to learn the berth codes.
  json listed = FeesBody(c.Put(path + "/entries",
                               json{{"entries", {{{"berth_id", seed.b0}, {"millis", 600}},
                                                 {{"berth_id", seed.b1}, {"millis", 300}}}}}
                                   .dump(),
                               {{"If-Match", "\"1\""}}),
                         200);
  ASSERT_EQ(listed["entries"].size(), 2u) << listed.dump();
  EXPECT_EQ(listed["sum_millis"], 900);
  // Maps berth id to berth code: the JSON form names berths by id, the text form by code. Looking
  // them up by id avoids relying on the order of the answer.
  std::map<std::string, std::string> code;
  for (const json& e : listed["entries"]) code[e["berth_id"]] = e["berth_code"];
  const std::string c0 = code[seed.b0], c1 = code[seed.b1];

  // A header and one bad row: answered, nothing stored, the version unchanged.
  e2e::Response rejected = c.Put(
      path + "/entries",
      json{{"csv", "berth;millis\n" + c0 + ";600\n" + c1 + ";abc\n"}}.dump(),
      {{"If-Match", "\"2\""}});
  // A bad row does not make the request fail: the status is 200 and the rows that could not be
  // read are listed in the answer.
  json r = FeesBody(rejected, 200);
  EXPECT_EQ(rejected.Header("ETag"), "\"2\"");
  ASSERT_EQ(r["rejected"].size(), 1u) << r.dump();
  // Rows are counted from 1 with the header included: header 1, first berth 2, so the bad one is
  // 3. The reference repeats the berth code as typed.
  EXPECT_EQ(r["rejected"][0],
            json({{"row", 3}, {"code", "invalid"}, {"field", "millis"}, {"ref", c1}}));
  // This sum covers the readable rows of the submitted text, 600 alone, while the stored table
  // read next still has 600 + 300 = 900.
  EXPECT_EQ(r["sum_millis"], 600);
  EXPECT_EQ(FeesBody(c.Get(path), 200)["sum_millis"], 900);

  FeesProblem(c.Put(path + "/entries", R"({"csv":""})"), 428, "precondition_required");
  FeesProblem(c.Put(path + "/entries", R"({"csv":""})", {{"If-Match", "\"1\""}}), 412,
              "version_conflict");

  // The corrected text at 999: stored, activation refused with the sum.
  json stored = FeesBody(c.Put(path + "/entries",
                               json{{"csv", c0 + ";600\n" + c1 + ";399\n"}}.dump(),
                               {{"If-Match", "\"2\""}}),
                         200);
  // A clean import leaves the key out altogether instead of sending an empty list. This text also
  // has no header line, which is accepted.
  EXPECT_FALSE(stored.contains("rejected"));
  EXPECT_EQ(stored["sum_millis"], 999);
  // The version sent is the current one, so the refusal comes from the sum: 600 + 399 is one short
  // of 1000.
  json incomplete =
      FeesProblem(c.Post(path + "/activate", "", {{"If-Match", "\"3\""}}), 422, "table_incomplete");
  EXPECT_EQ(incomplete["details"]["sum_millis"], 999) << incomplete.dump();

  // The same text form with commas between the fields: the separator may be either sign.
  FeesBody(c.Put(path + "/entries", json{{"csv", c0 + ",600\n" + c1 + ",400\n"}}.dump(),
                 {{"If-Match", "\"3\""}}),
           200);
  e2e::Response activated = c.Post(path + "/activate", "", {{"If-Match", "\"4\""}});
  json active = FeesBody(activated, 200);
  EXPECT_EQ(activated.Header("ETag"), "\"5\"");
  EXPECT_EQ(active["status"], "active");
  EXPECT_EQ(active["sum_millis"], 1000);
  EXPECT_TRUE(active.contains("activated_at"));

  e2e::Response csv = c.Get(path + "/entries?format=csv");
  ASSERT_EQ(csv.status, 200) << csv.body;
  // The codes come from the seed, so the expected rows are sorted here to match the file, which is
  // ordered by berth code.
  std::vector<std::pair<std::string, int>> rows = {{c0, 600}, {c1, 400}};
  std::sort(rows.begin(), rows.end());
  // The file opens with the UTF-8 byte order mark. The literal is split after it because a hex
  // escape takes in all hex digits that follow, and the "be" of "berth" would become part of it.
  EXPECT_EQ(csv.body, "\xEF\xBB\xBF" "berth_code;millis\n" + rows[0].first + ";" +
                          std::to_string(rows[0].second) + "\n" + rows[1].first + ";" +
                          std::to_string(rows[1].second) + "\n");
  EXPECT_EQ(FeesBody(c.Get(path + "/entries"), 200)["entries"].size(), 2u);

  // Frozen: no new entries, no other name, no delete; archived once.
  FeesProblem(c.Put(path + "/entries", R"({"entries":[]})", {{"If-Match", "\"5\""}}), 409,
              "table_active");
  FeesProblem(c.Patch(path, R"({"name":"Altro"})", {{"If-Match", "\"5\""}}), 409,
              "table_active");
  FeesProblem(c.Delete(path, {{"If-Match", "\"5\""}}), 409, "table_active");
  // The route that just refused a new name accepts this status change at the same version: the
  // refused calls did not raise it.
  json archived = FeesBody(c.Patch(path, R"({"status":"archived"})", {{"If-Match", "\"5\""}}),
                           200);
  EXPECT_EQ(archived["status"], "archived");

  // A table still in draft can be deleted, unlike the active one, and is then gone from both its
  // own path and the list, where only the archived table remains.
  json draft = FeesBody(c.Post(base + "/millesimal-tables", R"({"name":"P","code":"P"})"), 201);
  const std::string draft_path = base + "/millesimal-tables/" + draft["id"].get<std::string>();
  e2e::Response gone = c.Delete(draft_path, {{"If-Match", "\"1\""}});
  EXPECT_EQ(gone.status, 204);
  EXPECT_EQ(gone.body, "");
  FeesProblem(c.Get(draft_path), 404, "not_found");
  json all = FeesBody(c.Get(base + "/millesimal-tables"), 200);
  ASSERT_EQ(all["items"].size(), 1u);
  EXPECT_TRUE(server.Stop()) << server.Log();
}

// Common charges and management fees end to end: a budget of two items on an active table,
// an advance run of half the budget with its allocations as a page and a file, its issue into
// holder instalments, the actual amounts by text and a balance run that gives money back, a
// second balance refused; then a fee table by the square metre with an ISTAT rise, a run
// simulated and issued with the simulation's ETag, its lines as a page and a file.
TEST_P(FeesEndToEndTest, CommonChargesAndManagementFees) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  e2e::MooringSeed seed = e2e::SeedMooring(c);
  const std::string a = seed.customer_id;
  // The surname looks like a spreadsheet formula and contains quotes, to test how the holders'
  // file further down writes typed text.
  json bruno = FeesBody(c.Post(base + "/customers",
                               json{{"kind", "person"}, {"first_name", "Bruno"},
                                    {"last_name", "=HYPERLINK(\"x\")"}}
                                   .dump()),
                        201);
  const std::string b = bruno["customer"]["id"];
  const calendar::Date today = e2e::NightAhead(-3);
  const int year = today.Year();
  // Looks for the next year of 365 days, so that the day-based fee amounts below are fixed
  // numbers. From 2027 it would start at 2028, find 366 days and settle on 2029.
  int fee_year = year + 1;
  while (calendar::Date::FromCivil(fee_year, 1, 1).DaysUntil(
             calendar::Date::FromCivil(fee_year + 1, 1, 1)) != 365) {
    ++fee_year;
  }
  // Creates an ownership right held by both customers, 600 and 400 thousandths, which together
  // make the full 1000, and returns its id.
  auto right = [&](const std::string& berth, calendar::Date from, calendar::Date to) {
    json in = {{"berth_id", berth},
               {"kind", "ownership_share"},
               {"from_on", from.String()},
               {"to_on", to.String()},
               {"holders", {{{"customer_id", a}, {"share_millis", 600}},
                            {{"customer_id", b}, {"share_millis", 400}}}}};
    return FeesBody(c.Post(base + "/rights", in.dump()), 201)["id"].get<std::string>();
  };
  // Covers the budget year and the whole fee year, so this berth is charged to its holders in both
  // parts of the test.
  const std::string r0 = right(seed.b0, calendar::Date::FromCivil(year, 1, 1),
                               calendar::Date::FromCivil(fee_year + 1, 12, 31));
  // Starts on 1 July of the fee year: too late for the common charges, whose part falls to the
  // marina, and in time for 184 days of the management fee.
  const std::string r1 = right(seed.b1, calendar::Date::FromCivil(fee_year, 7, 1),
                               calendar::Date::FromCivil(fee_year + 1, 12, 31));

  // The table: b0 600, b1 400 (no right on b1 on 1 January: the marina's share).
  json table = FeesBody(c.Post(base + "/millesimal-tables", R"({"name":"Generale","code":"G"})"),
                        201);
  const std::string tpath = base + "/millesimal-tables/" + table["id"].get<std::string>();
  json listed = FeesBody(c.Put(tpath + "/entries",
                               json{{"entries", {{{"berth_id", seed.b0}, {"millis", 600}},
                                                 {{"berth_id", seed.b1}, {"millis", 400}}}}}
                                   .dump(),
                               {{"If-Match", "\"1\""}}),
                         200);
  FeesBody(c.Post(tpath + "/activate", "", {{"If-Match", "\"2\""}}), 200);

  json budget = FeesBody(c.Post(base + "/common-charge-budgets",
                                json{{"year", year}, {"name", "Spese"}}.dump()),
                         201);
  const std::string bpath = base + "/common-charge-budgets/" + budget["id"].get<std::string>();
  // An odd amount on purpose: half of 10001 is 5000.5 cents, and the advance below is expected at
  // 5000.
  json clean = FeesBody(c.Post(bpath + "/items", json{{"name", "Pulizia"},
                                                      {"table_id", table["id"]},
                                                      {"budget_cents", 10001}}
                                                     .dump()),
                        201);
  json light = FeesBody(c.Post(bpath + "/items", json{{"name", "Luce"},
                                                      {"table_id", table["id"]},
                                                      {"budget_cents", 24690},
                                                      {"sort", 1}}
                                                     .dump()),
                        201);
  // Before any actual amount is entered the key is absent, not zero, whereas the advances start at
  // a real 0.
  EXPECT_FALSE(clean.contains("actual_cents"));
  EXPECT_EQ(clean["advances_cents"], 0);
  // No run can be made while the budget is a draft; the same request succeeds after the approval.
  FeesProblem(c.Post(bpath + "/runs", R"({"kind":"advance","share_bp":5000})"), 409,
              "invalid_transition");
  // Still version 1 although two items were added: items do not raise the budget's version, the
  // approval does.
  e2e::Response approved = c.Post(bpath + "/approve", "", {{"If-Match", "\"1\""}});
  EXPECT_EQ(FeesBody(approved, 200)["status"], "approved");
  EXPECT_EQ(approved.Header("ETag"), "\"2\"");

  FeesProblem(c.Post(bpath + "/runs", R"({"kind":"advance"})"), 400, "validation_failed");
  // The share is in basis points, so 5000 is half of each item: 5000 cents for Pulizia and 12345
  // for Luce.
  e2e::Response made = c.Post(bpath + "/runs", R"({"kind":"advance","share_bp":5000})");
  json adv = FeesBody(made, 201);
  EXPECT_EQ(made.Header("ETag"), "\"1\"");
  EXPECT_EQ(adv["status"], "draft");
  EXPECT_EQ(adv["total_cents"], 5000 + 12345);
  EXPECT_EQ(adv["totals_by_item"][0]["amount_cents"], 5000);
  // The marina bears the berth without a right: 400 thousandths of 5000 cents is 2000.
  EXPECT_EQ(adv["totals_by_item"][0]["marina_share_cents"], 2000);
  const std::string rpath = base + "/common-charge-runs/" + adv["id"].get<std::string>();
  json page = FeesBody(c.Get(rpath + "/allocations?limit=2"), 200);
  EXPECT_EQ(page["items"].size(), 2u);
  EXPECT_TRUE(page["next_cursor"].is_string());
  // The limit applies to pages only. The file holds all six allocations even with a limit of 1.
  e2e::Response alloc_csv = c.Get(rpath + "/allocations?format=csv&limit=1");
  ASSERT_EQ(alloc_csv.status, 200) << alloc_csv.body;
  EXPECT_EQ(alloc_csv.body.rfind("\xEF\xBB\xBF" "item_id;berth_code;right_id;customer_id;"
                                 "berth_share;amount\n", 0), 0u);
  // Each item gives three rows, two for the holders of the first berth and one for the marina,
  // which with the header line makes 7.
  EXPECT_EQ(std::count(alloc_csv.body.begin(), alloc_csv.body.end(), '\n'), 7);  // 2 × 3 rows
  // The first berth's part of Pulizia is 600 thousandths of 50,00, that is 30,00, and the holder
  // of 600 thousandths owes 18,00 of it.
  EXPECT_NE(alloc_csv.body.find(";30,00;18,00\n"), std::string::npos) << alloc_csv.body;

  FeesProblem(c.Post(rpath + "/issue", ""), 428, "precondition_required");
  FeesProblem(c.Post(rpath + "/issue", "", {{"If-Match", "\"2\""}}), 412, "version_conflict");
  e2e::Response issued = c.Post(rpath + "/issue", "", {{"If-Match", "\"1\""}});
  EXPECT_EQ(FeesBody(issued, 200)["status"], "issued");
  EXPECT_EQ(issued.Header("ETag"), "\"2\"");
  json advances =
      FeesBody(c.Get(base + "/holder-installments?source_type=common_advance"), 200);
  // One instalment per holder, not per item: the two items are added together for each customer.
  ASSERT_EQ(advances["items"].size(), 2u) << advances.dump();
  int64_t advance_total = 0;
  for (const json& i : advances["items"]) advance_total += i["amount_cents"].get<int64_t>();
  // 17345 cents less the marina's 2000 and 4938 leaves 10407 for the two holders.
  EXPECT_EQ(advance_total, 5000 + 12345 - 2000 - 4938);  // the marina keeps b1's part

  // Statements of the advance: per item as a file, per holder as a file and one PDF.
  e2e::Response items_csv = c.Get(rpath + "/statements?by=item&format=csv");
  ASSERT_EQ(items_csv.status, 200) << items_csv.body;
  // The allocated column includes the marina's share, so it equals the amount: of 50,00 allocated,
  // 20,00 stays with the marina.
  EXPECT_EQ(items_csv.body, "\xEF\xBB\xBF" "item;table;amount;allocated;marina_share\n"
                            "Pulizia;G;50,00;50,00;20,00\nLuce;G;123,45;123,45;49,38\n");
  e2e::Response holders_csv = c.Get(rpath + "/statements?format=csv");
  ASSERT_EQ(holders_csv.status, 200) << holders_csv.body;
  // The holder's name is typed text: guarded against formulas, and quoted for its quotes.
  EXPECT_NE(holders_csv.body.find("\n\"'=HYPERLINK(\"\"x\"\") Bruno\";Pulizia;G;P1;600;50,00;"
                                  "30,00;12,00\n"),
            std::string::npos)
      << holders_csv.body;
  // Without a file format the request must name a customer, as the PDF is made for one holder.
  FeesProblem(c.Get(rpath + "/statements"), 400, "validation_failed");
  e2e::Response pdf = c.Get(rpath + "/statements?customer_id=" + a);
  ASSERT_EQ(pdf.status, 200) << pdf.body;
  EXPECT_EQ(pdf.Header("Content-Type"), "application/pdf");
  EXPECT_EQ(pdf.body.rfind("%PDF", 0), 0u);

  // Actuals by text: Pulizia below its advance, Luce equal to it.
  e2e::Response actuals = c.Put(bpath + "/actuals",
                                json{{"csv", "voce;importo\nPulizia;40,00\nluce;123,45\n"}}.dump(),
                                {{"If-Match", "\"2\""}});
  json after = FeesBody(actuals, 200);
  EXPECT_EQ(actuals.Header("ETag"), "\"3\"");
  // Items are matched by name without regard to case, since the text says "luce", and amounts use
  // a decimal comma: 40,00 becomes 4000 cents.
  EXPECT_EQ(after["items"][0]["actual_cents"], 4000);
  EXPECT_EQ(after["items"][0]["advances_cents"], 5000);
  json bal = FeesBody(c.Post(bpath + "/runs", R"({"kind":"balance"})"), 201);
  // A balance is the actual amount less the issued advances: 4000 - 5000 = -1000 for Pulizia and
  // 12345 - 12345 = 0 for Luce.
  EXPECT_EQ(bal["totals_by_item"][0]["amount_cents"], -1000);
  EXPECT_EQ(bal["totals_by_item"][1]["amount_cents"], 0);
  // A second balance may be drafted while the first is not issued. Its number is 2 although an
  // advance came before both, so numbers are counted separately for each kind.
  json twin = FeesBody(c.Post(bpath + "/runs", R"({"kind":"balance"})"), 201);
  EXPECT_EQ(twin["seq"], 2);
  FeesBody(c.Post(base + "/common-charge-runs/" + bal["id"].get<std::string>() + "/issue", "",
                  {{"If-Match", "\"1\""}}),
           200);
  json credits = FeesBody(c.Get(base + "/holder-installments?source_type=common_balance"), 200);
  ASSERT_EQ(credits["items"].size(), 2u) << credits.dump();
  for (const json& i : credits["items"]) {
    // Money given back is an instalment of its own kind with a negative amount.
    EXPECT_EQ(i["kind"], "credit");
    EXPECT_LT(i["amount_cents"].get<int64_t>(), 0);
  }
  const std::string twin_path = base + "/common-charge-runs/" + twin["id"].get<std::string>();
  // Only one balance of a budget can be issued. The refusal leaves the second run a draft, as the
  // next line checks.
  FeesProblem(c.Post(twin_path + "/issue", "", {{"If-Match", "\"1\""}}), 409, "conflict");
  EXPECT_EQ(FeesBody(c.Get(twin_path), 200)["status"], "draft");
  EXPECT_EQ(FeesBody(c.Get(bpath + "/runs"), 200)["items"].size(), 3u);

  // Management fees: 15,00 a square metre, ISTAT +2.10 %.
  FeesProblem(c.Post(base + "/fee-tables", json{{"year", 1999}, {"name", " "},
                                                 {"basis", "per_area"}}
                                                .dump()),
              400, "validation_failed");
  // The innermost braces become an object and the pair around it a list, so the rows are one rate
  // without further conditions.
  json ft = FeesBody(c.Post(base + "/fee-tables",
                            json{{"year", fee_year}, {"name", "Oneri"}, {"basis", "per_m2_berth"},
                                 {"istat_bp", 210}, {"rows", {{{"rate_cents_per_m2", 1500}}}}}
                                .dump()),
                     201);
  EXPECT_EQ(ft["rows"], json::parse(R"([{"rate_cents_per_m2":1500}])"));
  const std::string fpath = base + "/fee-tables/" + ft["id"].get<std::string>();
  e2e::Response on = c.Post(fpath + "/activate", "", {{"If-Match", "\"1\""}});
  EXPECT_EQ(FeesBody(on, 200)["status"], "active");
  FeesProblem(c.Patch(fpath, R"({"name":"Altro"})", {{"If-Match", "\"2\""}}), 409,
              "invalid_transition");
  json run = FeesBody(c.Post(base + "/fee-runs",
                             json{{"year", fee_year}, {"table_id", ft["id"]}}.dump()),
                      201);
  // A new run has no totals until it is simulated, and its plan defaults to a single instalment
  // because the request names none.
  EXPECT_FALSE(run.contains("totals"));
  EXPECT_EQ(run["plan"]["schedule"]["mode"], "single");
  const std::string frun = base + "/fee-runs/" + run["id"].get<std::string>();
  e2e::Response sim = c.Post(frun + "/simulate", "", {{"If-Match", "\"1\""}});
  json totals = FeesBody(sim, 200);
  // The base of 72000 cents is 48 square metres at 1500. Raised by 2.10 % it is 73512 for the full
  // year, and 73512 × 184 / 365 = 37058 for the right that starts in July.
  EXPECT_EQ(totals["total_cents"], 73512 + 37058);
  EXPECT_FALSE(totals.contains("previous_total_cents"));
  EXPECT_EQ(totals["excluded"], json::array());
  // The simulation raises the version, and its ETag is handed to the issue below, so the issue
  // goes through only if the run is unchanged since these totals were computed.
  const std::string etag = sim.Header("ETag");
  EXPECT_EQ(etag, "\"2\"");
  json lines = FeesBody(c.Get(frun + "/lines"), 200);
  ASSERT_EQ(lines["items"].size(), 2u);
  EXPECT_TRUE(lines["next_cursor"].is_null());
  for (const json& l : lines["items"]) {
    // Only the half-year right is examined, picked by id because the order of the lines is not
    // assumed.
    if (l["right_id"] != r1) continue;
    EXPECT_EQ(l["days"], 184);
    // The base is the full-year amount before the ISTAT rise and before the days are counted.
    EXPECT_EQ(l["base_cents"], 72000);
    EXPECT_EQ(l["amount_cents"], 37058);
    // Each share is rounded to the cent: 22234.8 becomes 22235 and 14823.2 becomes 14823, which
    // still add up to 37058.
    EXPECT_EQ(l["holders"][0]["amount_cents"], 22235);
    EXPECT_EQ(l["holders"][1]["amount_cents"], 14823);
    EXPECT_EQ(l["holders"][0]["customer"]["display_name"], "Rossi Ada");
  }
  e2e::Response lines_csv = c.Get(frun + "/lines?format=csv");
  ASSERT_EQ(lines_csv.status, 200) << lines_csv.body;
  // The file has one row per holder, not per line: two lines with two holders each, and the
  // header.
  EXPECT_EQ(std::count(lines_csv.body.begin(), lines_csv.body.end(), '\n'), 5);
  EXPECT_NE(lines_csv.body.find(";720,00;184;370,58;" + a + ";600;222,35;false;\n"),
            std::string::npos)
      << lines_csv.body;
  e2e::Response done = c.Post(frun + "/issue", "", {{"If-Match", etag}});
  EXPECT_EQ(FeesBody(done, 200)["status"], "issued");
  json fees = FeesBody(c.Get(base + "/holder-installments?source_type=management_fee"), 200);
  int64_t fee_total = 0;
  for (const json& i : fees["items"]) fee_total += i["amount_cents"].get<int64_t>();
  // Nothing stays with the marina here, unlike the common charges: the instalments add up to the
  // full 110570 cents of the simulation.
  EXPECT_EQ(fee_total, 73512 + 37058);
  // The answer is 409 and not the 412 of a stale version, so it is the issued state that refuses a
  // second issue.
  FeesProblem(c.Post(frun + "/issue", "", {{"If-Match", "\"3\""}}), 409, "invalid_transition");
  (void)r0;
  (void)listed;
  // Stopping the server is part of the test; if it reports failure, the server's log is printed.
  EXPECT_TRUE(server.Stop()) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Engines, FeesEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
