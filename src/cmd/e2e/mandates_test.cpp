// Management mandates and the money position end to end, through the built executable: a right
// of two holders whose owner nights a mandate frees, a transit sold on the berth, the revenue
// accrued once, the statement as JSON and as a file, the owners' share settled as two credits
// and not twice, the mandate ended with the sold nights kept; then the statement of account of
// one holder, and the due list and its ageing over charges due on the bucket edges.
#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "calendar/date.h"
#include "cmd/e2e/harness.h"
#include "cmd/e2e/mooring.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// The helper checks the status without stopping the test. A body that is not JSON yields a
// discarded value, and the exception thrown on reading a key from it ends up in the handler at the
// end of the test.
json MndBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

json MndProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
  return p;
}

// Flattens the problem's errors into "field/code" strings, such as "mode/invalid", in the order
// the server gave them. Callers compare the whole list, so an extra, missing or reordered error
// fails. An absent member turns into an empty string.
std::vector<std::string> MndFields(const json& problem) {
  std::vector<std::string> out;
  for (const json& e : problem["errors"]) out.push_back(e.value("field", "") + "/" + e.value("code", ""));
  return out;
}

class MandatesEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(MandatesEndToEndTest, MandateAccrualSettlementAndTheMoneyPosition) {
  e2e::Server server(GetParam());
  // The JSON library throws on a missing key or a wrong type. The server is declared outside the
  // block, so its log can still be read in the handler.
  try {
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  e2e::MooringSeed seed = e2e::SeedMooring(c);
  // An odd amount per night makes it possible for the owners' half to fall on half a cent, the
  // case the rounding check below covers. The dates span the nights sold later.
  e2e::SeedFlatPriceList(c, {.item_code = "NTT",
                             .item_name = "Notte",
                             .list_code = "TRN",
                             .list_name = "Transiti",
                             .contract_type = "transit",
                             .rule_name = "Notte",
                             .key = "night",
                             .unit = "night",
                             .amount_cents = 4001,
                             .from = e2e::NightAhead(-5),
                             .to = e2e::NightAhead(400)});
  const std::string a = seed.customer_id;
  // The last name begins with an equals sign on purpose: the ageing sheet checked near the end
  // must not hand it to a spreadsheet as a formula.
  json made_b = MndBody(c.Post(base + "/customers",
                               json{{"kind", "person"}, {"first_name", "Bruno"},
                                    {"last_name", "=HYPERLINK(\"x\")"}}.dump()),
                        201);
  const std::string b = made_b["customer"]["id"];
  // This date stands for the marina's current day, and the charges on the bucket edges are counted
  // back from it. One day off would move several of them into a neighbouring bucket.
  const calendar::Date today = e2e::NightAhead(-3);
  json right = MndBody(
      c.Post(base + "/rights",
             json{{"berth_id", seed.b1},
                  {"kind", "ownership_share"},
                  {"from_on", today.String()},
                  {"to_on", today.AddDays(700).String()},
                  {"holders", {{{"customer_id", a}, {"share_millis", 500}},
                               {{"customer_id", b}, {"share_millis", 500}}}},
                  {"vessels", {{{"vessel_id", seed.vessel_id}, {"primary", true}}}}}
                 .dump()),
      201);
  const std::string right_id = right["id"];

  // Malformed dates are collected into one problem, both fields named.
  const calendar::Date from = e2e::NightAhead(0), to = e2e::NightAhead(30);
  // The owners' share is in basis points, so 5000 of 10000 is one half.
  json in = {{"right_id", right_id},       {"from_on", from.String()},
             {"to_on", to.String()},       {"owner_share_bp", 5000},
             {"channels", {"transit"}},    {"settlement", "credit"}};
  // Changing a copy leaves the other fields valid, so the two dates are the sole cause of the
  // refusal.
  json bad = in;
  bad["from_on"] = "2025-13-01";
  bad["to_on"] = "";
  EXPECT_EQ(MndFields(MndProblem(c.Post(base + "/mandates", bad.dump()), 400,
                                 "validation_failed")),
            (std::vector<std::string>{"from_on/invalid", "to_on/invalid"}));
  e2e::Response created = c.Post(base + "/mandates", in.dump());
  json mandate = MndBody(created, 201);
  EXPECT_EQ(created.Header("ETag"), "\"1\"");
  EXPECT_EQ(mandate["status"], "active");
  EXPECT_EQ(mandate["berth"]["resource_id"], seed.b1);
  // The count of kept nights is absent while the mandate is active and appears once it has ended.
  EXPECT_FALSE(mandate.contains("sold_nights_kept"));
  const std::string path = base + "/mandates/" + mandate["id"].get<std::string>();
  MndProblem(c.Post(base + "/mandates", in.dump()), 409, "mandate_overlap");
  // The owner's nights of the period are free: the right keeps the nights before and after.
  json owner = MndBody(c.Get(base + "/rights/" + right_id), 200);
  ASSERT_EQ(owner["allocations"].size(), 2u) << owner.dump();
  // Both ends of the mandate are nights it frees: the right stops the night before the first and
  // resumes the night after the last.
  EXPECT_EQ(owner["allocations"][0]["last_night"], from.AddDays(-1).String());
  EXPECT_EQ(owner["allocations"][1]["first_night"], to.AddDays(1).String());

  // A transit of three nights sold on the freed berth.
  const calendar::Date arrival = from.AddDays(5);
  // The departure day is not a night: arriving on day 0 and leaving on day 3 fills nights 0, 1 and
  // 2, so the last night is arrival plus two.
  json held = MndBody(
      c.Post(base + "/transits",
             json{{"vessel_id", seed.vessel_id},
                  {"customer_id", a},
                  {"arrival", arrival.String()},
                  {"departure", arrival.AddDays(3).String()},
                  {"placements", {{{"resource_type", "berth"},
                                   {"resource_id", seed.b1},
                                   {"first_night", arrival.String()},
                                   {"last_night", arrival.AddDays(2).String()}}}},
                  {"services", json::array()}}
                 .dump()),
      201);
  const std::string transit = base + "/transits/" + held["id"].get<std::string>();
  json confirmed = MndBody(
      c.Post(transit + "/confirm", "",
             {{"If-Match", "\"" + std::to_string(held["version"].get<int>()) + "\""}}),
      200);
  const int64_t total = confirmed["total_cents"];
  // With a total of zero the share checks below would hold without proving anything, so the test
  // stops here.
  ASSERT_GT(total, 0);

  EXPECT_EQ(MndBody(c.Post(base + "/mandates/accrue", ""), 200)["rows"], 1);
  // Running the accrual again finds the revenue already recorded and adds no row, so it can be
  // repeated without doubling the share.
  EXPECT_EQ(MndBody(c.Post(base + "/mandates/accrue", ""), 200)["rows"], 0);
  const int64_t share = MndBody(c.Get(path), 200)["owner_share_cents"];
  // Half of the total, a half cent to even.
  const int64_t half = total / 2;
  // A total of 12003 gives a half of 6001 and a remainder; 6001 is odd, so the share is 6002. A
  // total of 12005 gives 6002, already even, and the share stays 6002.
  EXPECT_EQ(share, total % 2 == 0 || half % 2 == 0 ? half : half + 1) << total;

  json st = MndBody(c.Get(path + "/statement"), 200);
  ASSERT_EQ(st["lines"].size(), 1u) << st.dump();
  EXPECT_EQ(st["lines"][0]["nights"], 3);
  EXPECT_EQ(st["lines"][0]["revenue_cents"], total);
  EXPECT_EQ(st["lines"][0]["contract"]["code"].get<std::string>().substr(0, 4), "TRN-");
  // No start was asked for, so the statement begins with the mandate.
  EXPECT_EQ(st["from"], from.String());
  EXPECT_EQ(st["guaranteed_top_up_cents"], 0);
  // An empty "from" in the query is accepted, unlike the empty date in a mandate's body, which is
  // refused.
  e2e::Response csv = c.Get(path + "/statement?format=csv&from=");
  ASSERT_EQ(csv.status, 200) << csv.body;
  // The file opens with the UTF-8 byte order mark, by which spreadsheets recognise the encoding.
  EXPECT_EQ(csv.body.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(csv.body.find("contract;first_night;last_night;nights;revenue;owner_share\n"),
            std::string::npos);
  // The four empty cells keep the row at six columns, which puts the amount under owner_share.
  // Amounts use a decimal comma, which is possible because the separator is a semicolon.
  EXPECT_NE(csv.body.find("\ntop_up;;;;;0,00\n"), std::string::npos) << csv.body;
  MndProblem(c.Get(path + "/statement?to=2025-02-30"), 400, "validation_failed");

  // Settlement: a malformed date, a mode the service refuses, then two credits, then nothing.
  MndProblem(c.Post(path + "/settle", R"({"through":"2025-02-30","mode":"credit"})"), 400,
             "bad_request");
  // The date is valid here, so the mode is the one field named. This refusal and the one before it
  // settle nothing, as the next request still credits the full share.
  EXPECT_EQ(MndFields(MndProblem(c.Post(path + "/settle",
                                        json{{"through", to.String()}, {"mode", "transfer"}}.dump()),
                                 400, "validation_failed")),
            (std::vector<std::string>{"mode/invalid"}));
  json settled = MndBody(
      c.Post(path + "/settle", json{{"through", to.String()}, {"mode", "credit"}}.dump()), 200);
  EXPECT_EQ(settled["credited_cents"], share);
  EXPECT_EQ(settled["paid_out_cents"], 0);
  MndProblem(c.Post(path + "/settle", json{{"through", to.String()}, {"mode", "credit"}}.dump()),
             409, "nothing_to_settle");
  json credit_a = MndBody(c.Get(base + "/customers/" + a + "/credits"), 200);
  json credit_b = MndBody(c.Get(base + "/customers/" + b + "/credits"), 200);
  // Equal shares by largest remainder: the first holder written takes the odd cent.
  EXPECT_EQ(credit_a["credit_cents"], (share + 1) / 2) << share;
  EXPECT_EQ(credit_b["credit_cents"], share / 2) << share;

  // Ended inside the transit: its two remaining nights stay sold.
  MndProblem(c.Post(path + "/end", json{{"on", ""}}.dump(), {{"If-Match", "\"1\""}}), 400,
             "validation_failed");
  e2e::Response ended =
      c.Post(path + "/end", json{{"on", arrival.AddDays(1).String()}, {"reason", "vendita"}}.dump(),
             {{"If-Match", "\"1\""}});
  json closed = MndBody(ended, 200);
  EXPECT_EQ(ended.Header("ETag"), "\"2\"");
  EXPECT_EQ(closed["status"], "ended");
  // The night of the end date counts as kept: of the transit's nights arrival, arrival + 1 and
  // arrival + 2, the mandate ends on the second, which leaves two.
  EXPECT_EQ(closed["sold_nights_kept"], 2);
  // The tag is the current one, so the refusal comes from the ended status and not from a stale
  // version.
  MndProblem(c.Post(path + "/cancel", "", {{"If-Match", "\"2\""}}), 409, "invalid_transition");
  EXPECT_EQ(MndBody(c.Get(base + "/mandates?status=ended"), 200)["items"].size(), 1u);

  // The first holder pays part of the transit by bank transfer.
  json paid = MndBody(c.Post(base + "/payments",
                             json{{"customer_id", a},
                                  {"kind", "payment"},
                                  {"method", "bank_transfer"},
                                  {"amount_cents", 1000},
                                  {"auto_match", "oldest_due_first"}}
                                 .dump(),
                             {{"Idempotency-Key", store::NewID()}}),
                      201);
  // The payment is smaller than what the transit leaves open, so it is allocated in full and
  // nothing of it turns into credit.
  EXPECT_EQ(paid["allocated_cents"], 1000) << paid.dump();

  // The statement of account of the first holder: the transit, the mandate credit and the
  // payment, each row's balance running on from the one before.
  json account = MndBody(c.Get(base + "/customers/" + a + "/statement"), 200);
  // The balance is rebuilt from the opening amount by adding debits and subtracting credits.
  // Comparing it at each row catches a wrong order as well as a wrong sum, and the last value must
  // equal the closing amount.
  int64_t sum = account["opening_cents"];
  std::set<std::string> kinds;
  for (const json& r : account["rows"]) {
    sum += r["debit_cents"].get<int64_t>() - r["credit_cents"].get<int64_t>();
    EXPECT_EQ(r["balance_cents"], sum) << r.dump();
    kinds.insert(r["kind"].get<std::string>());
  }
  EXPECT_EQ(sum, account["closing_cents"]) << account.dump();
  EXPECT_TRUE(kinds.contains("charge") && kinds.contains("payment")) << account.dump();
  e2e::Response account_csv = c.Get(base + "/customers/" + a + "/statement?format=csv");
  ASSERT_EQ(account_csv.status, 200) << account_csv.body;
  EXPECT_NE(account_csv.Header("Content-Disposition").find("estratto-conto.csv"),
            std::string::npos);
  EXPECT_NE(account_csv.body.find("saldo_iniziale"), std::string::npos);
  e2e::Response account_pdf = c.Get(base + "/customers/" + a + "/statement?format=pdf");
  ASSERT_EQ(account_pdf.status, 200) << account_pdf.body;
  EXPECT_EQ(account_pdf.body.substr(0, 5), "%PDF-");
  MndProblem(c.Get(base + "/customers/" + a + "/statement?from=2025-01-02&to=2025-01-01"), 400,
             "validation_failed");

  // The due list over charges of the second holder due on the bucket edges.
  const calendar::Date marina_today = today;  // the marina's day; the walk runs far from midnight
  // The days are the first and last of each bucket. A charge due today is not yet due, 1 and 30
  // days late share a bucket, as do 31 and 60, and 61 and 90, while 91 falls into the last.
  for (int days : {0, 1, 30, 31, 60, 61, 90, 91}) {
    MndBody(c.Post(base + "/charges",
                   json{{"origin_type", "manual"},
                        {"customer_id", b},
                        {"description", "Edge " + std::to_string(days)},
                        {"due_on", marina_today.AddDays(-days).String()},
                        {"lines", {{{"item_id", seed.item_id}, {"qty_milli", 1000},
                                    {"unit_cents", 1000}}}}}
                       .dump()),
            201);
  }
  // A page of three out of eight charges must offer a cursor, and the totals checked below still
  // cover all eight, not just the page.
  json due = MndBody(c.Get(base + "/receivables?customer_id=" + b + "&limit=3"), 200);
  EXPECT_EQ(due["items"].size(), 3u);
  EXPECT_FALSE(due["next_cursor"].is_null());
  const json& totals = due["totals"];
  // The amount is read from the answer instead of assumed. The eight charges are alike, so the
  // buckets must hold 1, 2, 2, 2 and 1 times this amount.
  const int64_t each = due["items"][0]["residual_cents"];
  EXPECT_EQ(totals["not_due_cents"], each);
  EXPECT_EQ(totals["d0_30_cents"], 2 * each);
  EXPECT_EQ(totals["d31_60_cents"], 2 * each);
  EXPECT_EQ(totals["d61_90_cents"], 2 * each);
  EXPECT_EQ(totals["d90_plus_cents"], each);
  EXPECT_EQ(totals["total_cents"], 8 * each);
  json ageing = MndBody(c.Get(base + "/receivables/ageing"), 200);
  // The ageing lists customers besides this one, so the loop skips the others. Without the flag, a
  // sheet lacking the customer would pass unnoticed.
  bool found = false;
  for (const json& r : ageing["rows"]) {
    if (r["customer"]["id"] != b) continue;
    found = true;
    EXPECT_EQ(r["amounts"], totals);
  }
  EXPECT_TRUE(found) << ageing.dump();
  e2e::Response sheet = c.Get(base + "/receivables/ageing?format=csv");
  ASSERT_EQ(sheet.status, 200);
  // The leading apostrophe makes a spreadsheet read the cell as text rather than as a formula.
  EXPECT_NE(sheet.body.find("'=HYPERLINK"), std::string::npos) << sheet.body;
  EXPECT_EQ(c.Get(base + "/receivables?format=xlsx").status, 200);
  MndProblem(c.Get(base + "/receivables?due_from=2025-13-01"), 400, "bad_request");

  // The dashboard of the first holder ties out with its statement; the lens and the desk list.
  json board = MndBody(c.Get(base + "/customers/" + a + "/dashboard"), 200);
  // The credit was read before the payment and still holds, because the payment was allocated in
  // full. The charges added since then belong to the other holder, so the closing balance read
  // earlier is also still current.
  EXPECT_EQ(board["credit_cents"], credit_a["credit_cents"]) << board.dump();
  EXPECT_EQ(board["balance_cents"], account["closing_cents"]) << board.dump();
  // A customer without rentals gets an empty array, not null.
  EXPECT_EQ(board["rentals"], json::array());
  json maps = MndBody(c.Get(base + "/maps"), 200);
  json lens = MndBody(c.Get(base + "/maps/" + maps["items"][0]["id"].get<std::string>() +
                            "/payment-status?date=" + arrival.String()),
                      200);
  EXPECT_EQ(lens["date"], arrival.String());
  ASSERT_FALSE(lens["resources"].empty()) << lens.dump();
  json desk = MndBody(c.Get(base + "/collectibles?date=" + arrival.String()), 200);
  // The list may hold any number of entries, but those it does hold must have something left to
  // pay.
  for (const json& x : desk["items"]) EXPECT_GT(x["residual_cents"].get<int64_t>(), 0);
  EXPECT_TRUE(server.Stop()) << server.Log();
  } catch (const std::exception& e) {
    // The failure carries the last 5000 characters of the server's log, or the whole log if it is
    // shorter; the size check keeps the subtraction from wrapping below zero.
    ADD_FAILURE() << e.what() << "\n" << server.Log().substr(server.Log().size() > 5000 ? server.Log().size() - 5000 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, MandatesEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
