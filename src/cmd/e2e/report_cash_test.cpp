// The cash report end to end, through the built executable: a day of the cash desk (a session
// with a float, three walk-in sales issued through the desktop bridge, the close with counted
// amounts, one document voided), then the report of that day as JSON by section and group, as
// CSV by parameter and by Accept header, as a workbook, and refused to callers without the
// finance grant, before and after its parameters are checked.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/time.h"
#include "cmd/e2e/desk.h"
#include "cmd/e2e/harness.h"
#include "domain/auth/password.h"
#include "store/db/types.h"
#include "xlsx/zip.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// The status check is an EXPECT, so a wrong status is reported with the body and the test goes on.
// Parsing runs with exceptions off: a body that is not JSON gives a discarded value instead of
// throwing here.
json ReportBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// Matches a refusal by its status and by the "type" member of its JSON body. A body without that
// member compares as an empty string and fails the check.
void ReportProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  json doc = json::parse(r.body, nullptr, false);
  EXPECT_EQ(doc.value("type", ""), type) << r.body;
}

// The parameter is the database engine the server runs on, so the whole day is replayed once for
// each engine.
class CashReportEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(CashReportEndToEndTest, ADayOfTheCashDeskByEveryForm) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string m = c.MarinaPath();
  store::DB& db = server.db();
  Context ctx;
  Time now = store::UTC(std::chrono::system_clock::now());

  // Items at 22 % and 10 %, the owner's desktop as the fiscal bridge, an office and a dock
  // member, and the owner of another organisation.
  const e2e::BridgeDesk bridge = e2e::SeedBridgeDesk(c, db);
  const std::string i22 = bridge.item22, i10 = bridge.item10, token = bridge.token;
  // The membership rows below need the organisation's id, while the client only hands out the
  // marina's, so it is looked up here.
  const std::string org =
      db.QueryRow(ctx, "SELECT organization_id FROM marinas WHERE id = ?", {c.MarinaID()})
          ->Text(0);
  // One hash serves all three added users, which is why each of them logs in with kOwnerPassword.
  const std::string hash = auth::Hasher().Hash(e2e::kOwnerPassword);
  // Writes the user and then its membership straight to the database, the membership carrying the
  // new user's id. The role given here is what the refusals at the end turn on.
  auto member = [&](std::string email, std::string role, std::string organization,
                    std::string marina) {
    std::string id = store::NewID();
    db.Exec(ctx, "INSERT INTO users (id, email, password_hash, name, created_at, updated_at) "
                 "VALUES (?, ?, ?, 'Staff', ?, ?)",
            {id, email, hash, now, now});
    db.Exec(ctx, "INSERT INTO memberships (id, user_id, organization_id, marina_id, role, "
                 "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
            {store::NewID(), id, organization, marina, role, now, now});
  };
  member("office@example.com", "office", org, c.MarinaID());
  member("dock@example.com", "dock", org, c.MarinaID());
  // Rows go in from the outside inwards: organisation, marina, then the owner's membership, each
  // using the id of the one before.
  const std::string org2 = store::NewID(), marina2 = store::NewID();
  db.Exec(ctx, "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, 'Altro', ?, ?)",
          {org2, now, now});
  db.Exec(ctx, "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
               "VALUES (?, ?, 'altro', 'Altro', ?, ?)",
          {marina2, org2, now, now});
  member("stranger@example.com", "owner", org2, marina2);

  // The day: float 100.00, sales A 122.00 (22 %, cash), B 55.00 (10 %, card), C 24.40 (22 %,
  // cash), all issued by the bridge.
  e2e::Response opened = c.Post(m + "/cash-sessions", json({{"float_cents", 10000}}).dump());
  json session = ReportBody(opened, 201);
  const std::string sid = session["id"];
  // Sells one unit (1000 thousandths) at a net price, with VAT added on top: 10000 at 22 % is
  // charged as 12200, 5000 at 10 % as 5500 and 2000 at 22 % as 2440. The fiscal_document flag
  // gives each sale a document for the bridge to claim.
  auto sale = [&](const std::string& item, int64_t unit, const char* method) {
    json body = {{"lines", {{{"item_id", item}, {"qty_milli", 1000}, {"unit_cents", unit}}}},
                 {"payment", {{"method", method}}},
                 {"fiscal_document", true}};
    return ReportBody(c.Post(m + "/counter-sales", body.dump()), 201);
  };
  json a = sale(i22, 10000, "cash");
  json b = sale(i10, 5000, "card_pos");
  json cc = sale(i22, 2000, "cash");
  EXPECT_EQ(a["charge"]["total_cents"], 12200);
  EXPECT_EQ(b["charge"]["total_cents"], 5500);
  EXPECT_EQ(cc["charge"]["total_cents"], 2440);
  // The bridge is a separate client that authenticates with the device token, not with a login.
  e2e::Client dev(server);
  dev.UseBearer(token);
  // The limit of 5 is above the three sales, so a single claim must return all their documents.
  // The assertion stops the test if one is absent, since all later figures depend on the three.
  json claim = ReportBody(dev.Post("/api/device/v1/fiscal/claim", json({{"max", 5}}).dump()), 200);
  ASSERT_EQ(claim["items"].size(), 3u) << claim.dump();
  for (const json& d : claim["items"]) {
    // Each outcome has to quote the claim_id handed out with its document. Success is a 204, which
    // has no body to parse.
    json issued = {{"claim_id", d["claim_id"]}, {"status", "issued"}, {"external_ref", "RT"}};
    EXPECT_EQ(dev.Post("/api/device/v1/fiscal/documents/" + d["document_id"].get<std::string>() +
                           "/outcome",
                       issued.dump())
                  .status,
              204);
  }
  // Expected cash is the float plus both cash sales, 10000 + 12200 + 2440 = 24640. Counting 24440
  // leaves the drawer 200 short, while the card amount matches its sale exactly.
  json close = {{"counted",
                 {{{"method", "cash"}, {"amount_cents", 24440}},
                  {{"method", "card_pos"}, {"amount_cents", 5500}}}}};
  // If-Match carries the ETag from the opening response, so the close relies on the sales made in
  // between leaving that tag valid.
  ReportBody(c.Post(m + "/cash-sessions/" + sid + "/close", close.dump(),
                    {{"If-Match", opened.Header("ETag")}}),
             200);
  const std::string doc_c = cc["fiscal_document"]["id"];
  // Voiding C after the close keeps its 2440 in the session's expected amount but takes it out of
  // the fiscal total. The two halves of the report therefore differ on purpose in the checks
  // below.
  ReportBody(c.Post(m + "/fiscal/documents/" + doc_c + "/void", ""), 200);
  json docs = ReportBody(c.Get(m + "/fiscal/documents"), 200);
  // The day is taken from a document, not from the test's clock, so the report asks for the same
  // business date the server assigned.
  const std::string day = docs["items"][0]["business_date"];
  // The other callers log in first: their logins are audited, the reports are not.
  e2e::Client office(server), dock(server), stranger(server);
  ASSERT_EQ(office.Login("office@example.com", e2e::kOwnerPassword).status, 200);
  ASSERT_EQ(dock.Login("dock@example.com", e2e::kOwnerPassword).status, 200);
  ASSERT_EQ(stranger.Login("stranger@example.com", e2e::kOwnerPassword).status, 200);
  const int64_t audit_before =
      db.QueryRow(ctx, "SELECT COUNT(*) FROM audit_log", {})->Int(0);

  const std::string report = m + "/reports/cash?from=" + day + "&to=" + day;
  // With no section given, the report answers with the sessions section, and the echoed filters
  // stay empty because nothing was asked for.
  json r = ReportBody(c.Get(report), 200);
  EXPECT_EQ(r["report"], "cash");
  EXPECT_EQ(r["section"], "sessions");
  EXPECT_EQ(r["period"], json({{"from", day}, {"to", day}}));
  EXPECT_EQ(r["page"], json({{"page", 1}, {"page_size", 100}, {"total_records", 1}}));
  EXPECT_EQ(r["filters"], json::object());
  EXPECT_EQ(r["ignored_filters"], json::array());
  EXPECT_EQ(r["notes"], json::array());
  EXPECT_EQ(r["groups"], json::array());
  EXPECT_FALSE(r.contains("group_by"));
  ASSERT_EQ(r["records"].size(), 1u);
  const json& s = r["records"][0];
  EXPECT_EQ(s["session_id"], sid);
  EXPECT_EQ(s["register_code"], "main");
  EXPECT_EQ(s["status"], "closed");
  EXPECT_EQ(s["float_cents"], 10000);
  // Expected covers all methods: 24640 cash + 5500 card = 30140. Counted is 24440 + 5500 = 29940,
  // hence the difference of -200.
  EXPECT_EQ(s["expected_cents"], 30140);
  EXPECT_EQ(s["counted_cents"], 29940);
  EXPECT_EQ(s["difference_cents"], -200);
  EXPECT_EQ(s["ref"], json({{"id", sid}, {"label", "main"}, {"type", "cash_session"}}));
  EXPECT_FALSE(s.contains("document_id"));
  const json& t = r["totals"];
  EXPECT_EQ(t["sessions"], 1);
  EXPECT_EQ(t["difference_cents"], -200);
  // The voided document is not counted: 12200 + 5500 = 17700 over two documents, with C's 2440
  // shown apart as a negative amount. The VAT and method rows leave it out as well, and the float
  // is no part of the cash row.
  EXPECT_EQ(t["documents"], 2);
  EXPECT_EQ(t["fiscal_total_cents"], 17700);
  EXPECT_EQ(t["fiscal_void_cents"], -2440);
  EXPECT_EQ(t["vat"], json::parse(R"([
      {"gross_cents":12200,"net_cents":10000,"rate_bp":2200,"vat_cents":2200},
      {"gross_cents":5500,"net_cents":5000,"rate_bp":1000,"vat_cents":500}])"));
  EXPECT_EQ(t["methods"], json::parse(R"([{"method":"card_pos","total_cents":5500},
                                          {"method":"cash","total_cents":12200}])"));

  json f = ReportBody(c.Get(report + "&section=fiscal&group_by=vat_rate"), 200);
  EXPECT_EQ(f["section"], "fiscal");
  EXPECT_EQ(f["group_by"], "vat_rate");
  // Parameters that were sent are echoed, unlike in the plain request above.
  EXPECT_EQ(f["filters"], json({{"group_by", "vat_rate"}, {"section", "fiscal"}}));
  ASSERT_EQ(f["records"].size(), 3u);
  EXPECT_EQ(f["records"][0]["total_cents"], 12200);
  EXPECT_EQ(f["records"][0]["method"], "cash");
  EXPECT_EQ(f["records"][0]["void_cents"], 0);
  EXPECT_EQ(f["records"][1]["method"], "card_pos");
  // A voided document keeps its row, with total 0 and the amount moved to void_cents, so there are
  // three records but only two counted documents.
  EXPECT_EQ(f["records"][2]["document_id"], doc_c);
  EXPECT_EQ(f["records"][2]["total_cents"], 0);
  EXPECT_EQ(f["records"][2]["void_cents"], -2440);
  EXPECT_FALSE(f["records"][2].contains("session_id"));
  ASSERT_EQ(f["groups"].size(), 2u);
  // Group keys are the rates in basis points written as strings, here lowest first, whereas the
  // VAT rows in the totals put 2200 first.
  EXPECT_EQ(f["groups"][0]["key"], "1000");
  EXPECT_EQ(f["groups"][0]["totals"]["documents"], 1);
  EXPECT_EQ(f["groups"][0]["totals"]["fiscal_total_cents"], 5500);
  EXPECT_EQ(f["groups"][1]["key"], "2200");
  EXPECT_EQ(f["groups"][1]["totals"]["fiscal_total_cents"], 12200);
  json g = ReportBody(c.Get(report + "&group_by=register"), 200);
  ASSERT_EQ(g["groups"].size(), 1u);
  EXPECT_EQ(g["groups"][0]["key"], "main");
  EXPECT_EQ(g["groups"][0]["totals"]["sessions"], 1);
  // Grouped by register, the sessions section counts sessions only; the fiscal figures of the
  // group stay at zero and its VAT list is empty.
  EXPECT_EQ(g["groups"][0]["totals"]["documents"], 0);
  EXPECT_EQ(g["groups"][0]["totals"]["vat"], json::array());

  // The fiscal section as a CSV file, by parameter and by the Accept header.
  const std::string csv_name = "vorlo-cash-" + day + "-" + day + ".csv";
  // The byte order mark is a literal of its own because a hex escape takes every hex digit that
  // follows: joined up, the "Da" of "Data" would be read as part of \xBF.
  const std::string csv_head =
      "\xEF\xBB\xBF" "Data contabile;Numero;Metodo;Metodo (codice);Totale;Annullato\r\n";
  // The second request ranks JSON above CSV (q 1 by default against 0.5) and still expects CSV:
  // naming text/csv in Accept is enough when no format is given.
  for (auto [path, headers] : std::vector<std::pair<std::string, e2e::HeaderList>>{
           {report + "&section=fiscal&format=csv&lang=it", {}},
           {report + "&section=fiscal&lang=it", {{"Accept", "application/json, text/csv;q=0.5"}}}}) {
    e2e::Response csv = c.Get(path, headers);
    EXPECT_EQ(csv.status, 200) << csv.body;
    EXPECT_EQ(csv.Header("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_EQ(csv.Header("Content-Disposition"), "attachment; filename=\"" + csv_name + "\"");
    EXPECT_EQ(csv.Header("Cache-Control"), "no-store");
    EXPECT_EQ(csv.body.rfind(csv_head, 0), 0u) << csv.body;
    // The search starts at offset 3, just past the leading mark, to prove that it is not written
    // twice.
    EXPECT_EQ(csv.body.find("\xEF\xBB\xBF", 3), std::string::npos);
    EXPECT_NE(csv.body.find("\r\nTotale;;;;177,00;-24,40\r\n"), std::string::npos) << csv.body;
  }
  // An explicit format parameter wins over the Accept header.
  e2e::Response as_json =
      c.Get(report + "&section=fiscal&format=json", {{"Accept", "text/csv"}});
  EXPECT_EQ(as_json.Header("Content-Type"), "application/json");
  EXPECT_EQ(ReportBody(as_json, 200)["records"].size(), 3u);
  e2e::Response book = c.Get(report + "&format=xlsx&lang=en");
  ASSERT_EQ(book.status, 200) << book.body;
  EXPECT_EQ(book.Header("Content-Type"),
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  xlsx::zip::Reader zip(book.body);
  std::string workbook;
  for (size_t i = 0; i < zip.entries().size(); ++i) {
    if (zip.entries()[i].name == "xl/workbook.xml") workbook = zip.Read(i, 1 << 20);
  }
  // The search position only moves forward, so the sheets must appear in this order. It stays put
  // on a miss, so one absent sheet does not hide the result for the next. The names are expected
  // in Italian even with lang=en.
  size_t at = 0;
  for (std::string name : {"Dati", "Riepilogo", "IVA", "Metodi"}) {
    size_t pos = workbook.find("<sheet name=\"" + name + "\"", at);
    EXPECT_NE(pos, std::string::npos) << name << "\n" << workbook;
    at = pos == std::string::npos ? at : pos;
  }

  // Refusals: bad parameters answer 422 for a caller with report access, the finance grant
  // comes first otherwise, and another organisation sees no marina at all.
  ReportProblem(c.Get(report + "&group_by=week"), 422, "invalid_report_filter");
  // Only format is listed as an error; lang=de adds no entry of its own.
  json bad = json::parse(c.Get(report + "&format=pdf&lang=de").body, nullptr, false);
  EXPECT_EQ(bad["errors"], json::parse(R"([{"code":"invalid","field":"format","message":"This value is not valid here."}])")) << bad.dump();
  ReportProblem(c.Get(m + "/reports/cash?from=2025-13-01"), 422, "invalid_period");
  // From 1 January 2025 to 5 February 2026 is 401 days with both ends counted: 365 + 31 + 5.
  ReportProblem(c.Get(m + "/reports/cash?from=2025-01-01&to=2026-02-05"), 422, "invalid_period");
  // A page that is not a number is a malformed request (400), unlike a readable value out of range
  // (422).
  EXPECT_EQ(c.Get(report + "&page=abc").status, 400);
  ReportProblem(office.Get(report), 403, "forbidden");
  // The office role passes the report access check, so its bad page_size is refused before the
  // finance grant is looked at. The dock role fails that first check and gets 403 whatever the
  // parameters are.
  ReportProblem(office.Get(report + "&page_size=0"), 422, "invalid_report_filter");
  ReportProblem(dock.Get(report + "&page_size=0"), 403, "forbidden");
  ReportProblem(stranger.Get(report), 404, "not_found");
  ReportProblem(stranger.Get(report + "&page_size=0"), 404, "not_found");
  // Neither the reports and exports nor the refused requests may have added an audit row since the
  // count was taken.
  EXPECT_EQ(db.QueryRow(ctx, "SELECT COUNT(*) FROM audit_log", {})->Int(0), audit_before);
}

INSTANTIATE_TEST_SUITE_P(Engines, CashReportEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
