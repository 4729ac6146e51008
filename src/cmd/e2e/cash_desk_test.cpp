// The cash desk end to end, through the built executable: a desktop paired as the fiscal
// bridge, a session opened with a float on the default register, a walk-in counter sale in cash
// whose fiscal document the desktop claims and reports issued, a movement out, the
// close with counted amounts, the takings totals as JSON and CSV, and a void that takes the
// document out of them again.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/time.h"
#include "cmd/e2e/desk.h"
#include "cmd/e2e/harness.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// Checks the status without stopping the test, so the body comes back even after a mismatch.
// Parsing with exceptions off turns malformed JSON into a discarded value; the callers' first
// lookup by key on it then throws, and GoogleTest reports that as a failure.
json DeskBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// Compares the problem's "type" as well as the status, since several refusals here share one
// status: 409 alone covers cash_session_open, claim_expired, cash_insufficient and conflict. A
// missing "type" reads as an empty string and fails the comparison; a body that is not a JSON
// object makes value() throw.
void DeskProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  json doc = json::parse(r.body, nullptr, false);
  EXPECT_EQ(doc.value("type", ""), type) << r.body;
}

// The parameter is the database kind the server runs on, so the whole walk repeats once for each
// kind.
class CashDeskEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

// One long walk on purpose: each step relies on the rows, ids and totals left by the ones before
// it. Inserting a sale or a movement shifts the drawer, the Z report and the daily totals checked
// further down.
TEST_P(CashDeskEndToEndTest, SessionSaleBridgeCloseTotalsVoid) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string m = c.MarinaPath();
  // The server's own database, used to count rows that a refused request must not leave behind and
  // to change the marina's name without going through the API.
  store::DB& db = server.db();
  Context ctx;

  // Two catalogue items, at 22 % and 10 %, and the owner's desktop as the fiscal bridge.
  const e2e::BridgeDesk bridge = e2e::SeedBridgeDesk(c, db);
  const std::string item = bridge.item22, item10 = bridge.item10, token = bridge.token;

  // The default register comes by itself; a session opens on it with 50.00, once.
  json registers = DeskBody(c.Get(m + "/cash-registers"), 200);
  // Fatal, because the next lines index element 0.
  ASSERT_EQ(registers["items"].size(), 1u) << registers.dump();
  EXPECT_EQ(registers["items"][0]["code"], "main");
  EXPECT_EQ(registers["items"][0]["is_default"], true);
  EXPECT_TRUE(registers["items"][0]["open_session_id"].is_null());
  e2e::Response opened = c.Post(m + "/cash-sessions", json({{"float_cents", 5000}}).dump());
  json session = DeskBody(opened, 201);
  const std::string sid = session["id"];
  // Kept until the close, where it goes back as If-Match. That works only while the sale and the
  // movement in between leave the session's version at 1.
  const std::string etag = opened.Header("ETag");
  EXPECT_EQ(etag, "\"1\"");
  EXPECT_EQ(session["status"], "open");
  EXPECT_EQ(session["register_code"], "main");
  // Compared with an empty array rather than by size, since a missing member would read as null,
  // whose size is also 0.
  EXPECT_EQ(session["movements"], json::array());
  DeskProblem(c.Post(m + "/cash-sessions", json({{"float_cents", 0}}).dump()), 409,
              "cash_session_open");
  EXPECT_EQ(DeskBody(c.Get(m + "/cash-sessions/current"), 200)["id"], sid);
  EXPECT_EQ(DeskBody(c.Get(m + "/cash-registers"), 200)["items"][0]["open_session_id"], sid);

  // An amount or a quantity beyond the bound of its kind is refused on its member before
  // anything is written, so the session's totals stay computable (the walk goes on below).
  auto refused_on = [&](const e2e::Response& r, std::string_view field) {
    json p = DeskBody(r, 400);
    EXPECT_EQ(p["type"], "validation_failed") << r.body;
    ASSERT_EQ(p["errors"].size(), 1u) << r.body;
    EXPECT_EQ(p["errors"][0]["field"], field) << r.body;
    EXPECT_EQ(p["errors"][0]["code"], "out_of_range") << r.body;
    EXPECT_FALSE(p["errors"][0]["message"].get<std::string>().empty()) << r.body;
  };
  // 9000000000000000000 still fits in a signed 64-bit integer, so the number arrives intact and it
  // is the range check that answers. The customer id is a fresh one that matches nobody, yet the
  // single error is about the amount.
  refused_on(c.Post(m + "/payments", json({{"customer_id", store::NewID()},
                                           {"amount_cents", 9000000000000000000LL},
                                           {"kind", "payment"},
                                           {"method", "cash"}})
                                         .dump()),
             "amount_cents");
  // Multiplied by a unit price of 1000, this quantity would overflow 64 bits, which is why the
  // bound has to apply before any total is worked out.
  refused_on(c.Post(m + "/counter-sales",
                    json({{"lines", {{{"item_id", item}, {"qty_milli", 9000000000000000000LL},
                                      {"unit_cents", 1000}}}},
                          {"payment", {{"method", "cash"}}},
                          {"fiscal_document", true}})
                        .dump()),
             "lines[0].qty_milli");
  EXPECT_EQ(db.QueryRow(ctx, "SELECT COUNT(*) FROM payments", {})->Int(0), 0);
  EXPECT_EQ(DeskBody(c.Get(m + "/cash-sessions/current"), 200)["id"], sid);
  EXPECT_EQ(DeskBody(c.Get(m + "/cash-sessions"), 200)["items"].size(), 1u);

  // A walk-in sale of two items in cash: 2 × 10.00 + 22 % and 5.00 + 10 %.
  auto sale = [&](json lines, bool fiscal, std::optional<int64_t> amount, std::string key) {
    json payment = {{"method", "cash"}};
    if (amount) payment["amount_cents"] = *amount;
    json body = {{"lines", std::move(lines)}, {"payment", payment}, {"fiscal_document", fiscal}};
    return c.Post(m + "/counter-sales", body.dump(),
                  key.empty() ? e2e::HeaderList{} : e2e::HeaderList{{"Idempotency-Key", key}});
  };
  // Quantities are in thousandths and prices exclude VAT: 2 × 1000 = 2000 plus 440 makes 2440, and
  // 500 plus 50 makes 550, hence the 2990 cents expected from here on.
  const json lines = {{{"item_id", item}, {"qty_milli", 2000}, {"unit_cents", 1000}},
                      {{"item_id", item10}, {"qty_milli", 1000}, {"unit_cents", 500}}};
  DeskProblem(sale(json::array(), true, std::nullopt, ""), 400, "validation_failed");
  // The same lines are accepted below with a fiscal document; without one, the sale must name a
  // customer.
  DeskProblem(sale(lines, false, std::nullopt, ""), 422, "customer_required");
  // 2000 is short of the 2990 total, and a partial payment is refused for this walk-in sale.
  DeskProblem(sale(lines, true, 2000, ""), 400, "validation_failed");
  DeskProblem(sale({{{"item_id", item}, {"qty_milli", -1000}}}, true, std::nullopt, ""), 400,
              "validation_failed");
  DeskProblem(sale({{{"item_id", store::NewID()}, {"qty_milli", 1000}, {"unit_cents", 100}}}, true,
                   std::nullopt, ""),
              404, "not_found");
  // Counted after all five refusals, including the one for an unknown item, so none of them may
  // leave a charge behind.
  EXPECT_EQ(db.QueryRow(ctx, "SELECT COUNT(*) FROM charges", {})->Int(0), 0);
  const std::string key = store::NewID();
  json sold = DeskBody(sale(lines, true, std::nullopt, key), 201);
  EXPECT_EQ(sold["charge"]["total_cents"], 2990) << sold.dump();
  EXPECT_EQ(sold["charge"]["fiscal_mode"], "receipt");
  // The charge says what was sold, in the marina's language (English here).
  EXPECT_EQ(sold["charge"]["description"], "Counter sale: Ghiaccio, Mappa") << sold.dump();
  EXPECT_FALSE(sold["charge"].contains("customer"));
  EXPECT_EQ(sold["payment"]["amount_cents"], 2990);
  // This link brings the sale into the session's summary, and so into the expected cash at the
  // close.
  EXPECT_EQ(sold["payment"]["cash_session_id"], sid);
  EXPECT_EQ(sold["payment"]["has_reference"], false);
  EXPECT_FALSE(sold["payment"].contains("matches"));
  EXPECT_EQ(sold["fiscal_document"]["status"], "pending");
  EXPECT_EQ(sold["receipt_url"],
            m + "/payments/" + sold["payment"]["id"].get<std::string>() + "/receipt?format=80");
  // The same key answers the same sale and writes nothing.
  json again = DeskBody(sale(lines, true, std::nullopt, key), 201);
  EXPECT_EQ(again["payment"]["id"], sold["payment"]["id"]);
  EXPECT_EQ(again["charge"]["id"], sold["charge"]["id"]);
  EXPECT_EQ(db.QueryRow(ctx, "SELECT COUNT(*) FROM charges", {})->Int(0), 1);
  // The audit count tells a replayed answer from a second run: a repeated sale would add another
  // entry even if the response looked the same.
  EXPECT_EQ(db.QueryRow(ctx, "SELECT COUNT(*) FROM audit_log WHERE action = 'counter_sale.create'",
                        {})->Int(0),
            1);
  json docs = DeskBody(c.Get(m + "/fiscal/documents"), 200);
  ASSERT_EQ(docs["items"].size(), 1u) << docs.dump();
  EXPECT_TRUE(docs["next_cursor"].is_null());
  // A copy, because docs is reassigned after the outcome is reported while the number and date are
  // still needed at the end.
  const json doc = docs["items"][0];
  const std::string doc_id = doc["id"];
  EXPECT_EQ(doc["status"], "pending");
  EXPECT_EQ(doc["driver"], "bridge");
  EXPECT_EQ(doc["total_cents"], 2990);
  EXPECT_EQ(doc["id"], sold["fiscal_document"]["id"]);
  // The totals are asked for the document's own business date rather than the test's clock, so a
  // run around midnight or in another time zone still matches.
  const std::string day = doc["business_date"];

  // The desktop claims it; a user's cookie and bad sizes are refused.
  DeskProblem(c.Post("/api/device/v1/fiscal/claim", json({{"max", 5}}).dump()), 401,
              "unauthorized");
  // A separate client, so the device calls carry the bearer token and not the session of the user
  // logged in on the first one.
  e2e::Client dev(server);
  dev.UseBearer(token);
  // 0 and 11 are refused here and 10 is accepted further down, which puts the allowed batch size
  // at 1 to 10.
  DeskProblem(dev.Post("/api/device/v1/fiscal/claim", json({{"max", 0}}).dump()), 400,
              "validation_failed");
  DeskProblem(dev.Post("/api/device/v1/fiscal/claim", json({{"max", 11}}).dump()), 400,
              "validation_failed");
  json claim = DeskBody(dev.Post("/api/device/v1/fiscal/claim", json({{"max", 5}}).dump()), 200);
  ASSERT_EQ(claim["items"].size(), 1u) << claim.dump();
  const json claimed = claim["items"][0];
  EXPECT_EQ(claimed["document_id"], doc_id);
  EXPECT_EQ(claimed["method"], "cash");
  EXPECT_EQ(claimed["refund"], false);
  EXPECT_EQ(claimed["total_cents"], 2990);
  ASSERT_EQ(claimed["lines"].size(), 2u);
  EXPECT_EQ(claimed["lines"][0]["qty_milli"], 2000);
  EXPECT_EQ(claimed["lines"][0]["gross_cents"], 2440);
  ASSERT_EQ(claimed["vat"].size(), 2u);
  const std::string outcome = "/api/device/v1/fiscal/documents/" + doc_id + "/outcome";
  // A failure under a claim that is not the document's is refused; an "issued" would be taken
  // whatever the claim, since the receipt is printed by then.
  DeskProblem(dev.Post(outcome, json({{"claim_id", "another"}, {"status", "failed"}}).dump()),
              409, "claim_expired");
  json issued = {{"claim_id", claimed["claim_id"]}, {"status", "issued"},
                 {"external_ref", "RT-0001"}};
  EXPECT_EQ(dev.Post(outcome, issued.dump()).status, 204);
  // Reporting the same outcome twice gets the same 204, so a desktop that lost the first answer
  // can simply send it again.
  EXPECT_EQ(dev.Post(outcome, issued.dump()).status, 204);
  EXPECT_EQ(DeskBody(dev.Post("/api/device/v1/fiscal/claim", json({{"max", 10}}).dump()), 200)
                ["items"],
            json::array());
  docs = DeskBody(c.Get(m + "/fiscal/documents?status=issued"), 200);
  ASSERT_EQ(docs["items"].size(), 1u) << docs.dump();
  EXPECT_EQ(docs["items"][0]["external_ref"], "RT-0001");
  DeskProblem(c.Post(m + "/fiscal/documents/" + doc_id + "/retry", ""), 409, "conflict");

  // The courtesy receipt the sale points to: 80 mm HTML, and the data of the desktop printers.
  db.Exec(ctx, "UPDATE marinas SET name = 'Porto <b>\"Sole\" & Mare' WHERE id = ?", {c.MarinaID()});
  e2e::Response html = c.Get(sold["receipt_url"].get<std::string>());
  EXPECT_EQ(html.status, 200);
  EXPECT_EQ(html.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(html.Header("Cache-Control"), "no-store");
  EXPECT_EQ(html.Header("Content-Security-Policy"), "default-src 'none'; style-src 'unsafe-inline'");
  EXPECT_EQ(html.Header("Content-Length"), std::to_string(html.body.size()));
  EXPECT_EQ(html.Header("Content-Disposition"), "");
  EXPECT_NE(html.body.find("width:72mm"), std::string::npos);
  EXPECT_NE(html.body.find("Porto &lt;b&gt;&#34;Sole&#34; &amp; Mare"), std::string::npos)
      << html.body;
  // Matches any bare bold tag on the page, so the receipt's own markup must not use one either.
  EXPECT_EQ(html.body.find("<b>"), std::string::npos);
  EXPECT_NE(html.body.find("Ghiaccio x2"), std::string::npos) << html.body;
  EXPECT_NE(html.body.find(doc["number"].get<std::string>()), std::string::npos);
  EXPECT_NE(html.body.find("Non valido ai fini fiscali"), std::string::npos);
  const std::string receipt = m + "/payments/" + sold["payment"]["id"].get<std::string>() + "/receipt";
  e2e::Response data = c.Get(receipt + "?format=json");
  EXPECT_EQ(data.Header("Content-Type"), "application/json");
  json rd = DeskBody(data, 200);
  EXPECT_EQ(rd["amount_cents"], 2990);
  EXPECT_EQ(rd["method"], "cash");
  EXPECT_EQ(rd["not_fiscal"], true);
  EXPECT_EQ(rd["fiscal_number"], doc["number"]);
  EXPECT_EQ(rd["lines"].size(), 2u);
  EXPECT_FALSE(rd.contains("customer"));
  EXPECT_NE(c.Get(receipt + "?format=58").body.find("width:50mm"), std::string::npos);
  // The A4 form is the document service's receipt, as a PDF.
  e2e::Response a4 = c.Get(receipt + "?format=a4");
  EXPECT_EQ(a4.status, 200) << a4.body;
  EXPECT_EQ(a4.Header("Content-Type"), "application/pdf");
  // rfind with position 0 can match only at the very start, so this reads as "begins with".
  EXPECT_EQ(a4.body.rfind("%PDF-", 0), 0u);
  // The format name is case-sensitive: "a4" works and "A4" is refused.
  EXPECT_EQ(c.Get(receipt + "?format=A4").status, 400);
  DeskProblem(c.Get(m + "/payments/" + store::NewID() + "/receipt"), 404, "not_found");

  // Cash out beyond the drawer is refused; 10.00 out is taken and leaves the version alone.
  DeskProblem(c.Post(m + "/cash-sessions/" + sid + "/movements",
                     json({{"kind", "out"}, {"amount_cents", 7991}, {"reason", "Banca"}}).dump()),
              409, "cash_insufficient");
  e2e::Response moved =
      c.Post(m + "/cash-sessions/" + sid + "/movements",
             json({{"kind", "out"}, {"amount_cents", 1000}, {"reason", "Spese <posta>"}}).dump());
  json movement = DeskBody(moved, 201);
  EXPECT_EQ(moved.Header("ETag"), "");
  EXPECT_EQ(movement["kind"], "out");
  EXPECT_EQ(movement["reason"], "Spese <posta>");

  // Close: a stale version is refused, the right one closes with the counted cash.
  json close = {{"counted", {{{"method", "cash"}, {"amount_cents", 6900}}}}, {"notes", "Sera"}};
  DeskProblem(c.Post(m + "/cash-sessions/" + sid + "/close", close.dump(), {{"If-Match", "\"9\""}}),
              412, "version_conflict");
  e2e::Response closed =
      c.Post(m + "/cash-sessions/" + sid + "/close", close.dump(), {{"If-Match", etag}});
  session = DeskBody(closed, 200);
  EXPECT_EQ(closed.Header("ETag"), "\"2\"");
  EXPECT_EQ(session["status"], "closed");
  EXPECT_EQ(session["notes"], "Sera");
  ASSERT_EQ(session["movements"].size(), 1u);
  // A reference into session, valid only as long as session is not assigned again.
  const json& sum = session["summary"];
  EXPECT_EQ(sum["payments_cents"], 2990);
  EXPECT_EQ(sum["movements_out_cents"], 1000);
  ASSERT_GE(sum["expected"].size(), 1u) << sum.dump();
  // 5000 float + 2990 sale − 1000 out = 6990. Comparing the whole object also fails if an extra
  // member appears.
  EXPECT_EQ(sum["expected"][0], json({{"amount_cents", 6990}, {"method", "cash"}}));
  EXPECT_EQ(sum["counted"][0], json({{"amount_cents", 6900}, {"method", "cash"}}));
  // Counted minus expected: 6900 − 6990 = −90, so a shortage is negative.
  EXPECT_EQ(sum["difference_cents"], -90);
  // The Z report prints in the marina's language (English here), every value escaped.
  e2e::Response z = c.Get(m + "/cash-sessions/" + sid + "/z-report");
  EXPECT_EQ(z.status, 200);
  EXPECT_EQ(z.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(z.Header("Content-Security-Policy"), "default-src 'none'; style-src 'unsafe-inline'");
  // Labels follow the marina's language, but amounts keep a decimal comma even in English. Each
  // literal is wrapped in std::string because a braced list in a range-for needs elements of one
  // type.
  for (std::string part : {std::string("Float</td><td class=\"r\">50,00"),
                           std::string("Payments</td><td class=\"r\">29,90"),
                           std::string("Difference</td><td></td><td class=\"r\">-0,90"),
                           std::string("22%</td>"), std::string("10%</td>"),
                           "Commercial documents: 1 (" + doc["number"].get<std::string>(),
                           std::string("Cash out Spese &lt;posta&gt;")}) {
    EXPECT_NE(z.body.find(part), std::string::npos) << part << "\n" << z.body;
  }
  EXPECT_NE(z.body.find("<h1>Porto &lt;b&gt;&#34;Sole&#34; &amp; Mare</h1>"), std::string::npos);
  e2e::Response zpdf = c.Get(m + "/cash-sessions/" + sid + "/z-report?format=pdf");
  EXPECT_EQ(zpdf.status, 200);
  EXPECT_EQ(zpdf.Header("Content-Type"), "application/pdf");
  EXPECT_EQ(zpdf.Header("Content-Security-Policy"), "sandbox; default-src 'none'");
  EXPECT_EQ(zpdf.body.rfind("%PDF", 0), 0u);
  DeskProblem(c.Get(m + "/cash-sessions/current"), 404, "not_found");
  json page = DeskBody(c.Get(m + "/cash-sessions?status=closed"), 200);
  ASSERT_EQ(page["items"].size(), 1u);
  // The list leaves out the movements that the single session carries.
  EXPECT_FALSE(page["items"][0].contains("movements"));
  EXPECT_EQ(DeskBody(c.Get(m + "/cash-sessions?status=open"), 200)["items"], json::array());

  // The takings of the day, as JSON and as a CSV file.
  const std::string totals = m + "/fiscal/daily-totals?from=" + day + "&to=" + day;
  json t = DeskBody(c.Get(totals), 200);
  EXPECT_EQ(t["total_cents"], 2990);
  ASSERT_EQ(t["rows"].size(), 2u) << t.dump();
  // One row for each VAT rate within a method, rates in hundredths of a percent: 2200 is 22 %,
  // with 2000 net + 440 VAT = 2440 gross. The second row's 550 completes the 2990.
  EXPECT_EQ(t["rows"][0], json({{"documents", 1},
                                {"gross_cents", 2440},
                                {"method", "cash"},
                                {"net_cents", 2000},
                                {"period", day},
                                {"vat_cents", 440},
                                {"vat_rate_bp", 2200}}));
  EXPECT_EQ(t["rows"][1]["gross_cents"], 550);
  EXPECT_EQ(t["rows"][1]["vat_rate_bp"], 1000);
  e2e::Response csv = c.Get(totals + "&format=csv");
  EXPECT_EQ(csv.status, 200);
  EXPECT_EQ(csv.Header("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(csv.Header("Content-Disposition"),
            "attachment; filename=\"corrispettivi_" + day + "_" + day + ".csv\"");
  EXPECT_EQ(csv.Header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(csv.Header("Content-Length"), std::to_string(csv.body.size()));
  // The file opens with the UTF-8 byte order mark, by which spreadsheet programs recognise the
  // encoding, and separates its columns with semicolons.
  EXPECT_EQ(csv.body.rfind("\xEF\xBB\xBF" "Periodo;", 0), 0u) << csv.body;
  e2e::Response xlsx = c.Get(totals + "&format=xlsx");
  EXPECT_EQ(xlsx.status, 200);
  // An XLSX workbook is a ZIP archive, and "PK" is how one begins.
  EXPECT_EQ(xlsx.body.rfind("PK", 0), 0u);
  // A missing end and an impossible month are both 400 but differ in type: the first is
  // validation_failed, the second bad_request.
  DeskProblem(c.Get(m + "/fiscal/daily-totals?from=" + day), 400, "validation_failed");
  DeskProblem(c.Get(m + "/fiscal/daily-totals?from=2025-13-01&to=" + day), 400, "bad_request");

  // Void: once, then refused; the day's totals drop by the document.
  EXPECT_EQ(DeskBody(c.Post(m + "/fiscal/documents/" + doc_id + "/void", ""), 200)["status"],
            "void");
  DeskProblem(c.Post(m + "/fiscal/documents/" + doc_id + "/void", ""), 409, "conflict");
  // Same address as before the void. The rows disappear altogether instead of staying at zero or
  // being offset by a negative one.
  t = DeskBody(c.Get(totals), 200);
  EXPECT_EQ(t["total_cents"], 0);
  EXPECT_EQ(t["rows"], json::array());
}

INSTANTIATE_TEST_SUITE_P(Engines, CashDeskEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
