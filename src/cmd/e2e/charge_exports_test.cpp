// The exports to the accountant end to end, through the built executable: two charges
// previewed (one fiscal warning), exported, their files downloaded as CSV, XLSX and PDF, a
// second export with nothing left, a re-export of the first one, the accountant's invoice
// numbers brought back (dry run, CSV, typed rows), the payments download, the list and the
// detail.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/time.h"
#include "cmd/e2e/harness.h"
#include "calendar/date.h"
#include "store/db/types.h"
#include "store/payments.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// Checks the status and returns the parsed body. The status check is non-fatal, so on a mismatch
// the walk goes on with whatever came back and the body is printed. With exceptions turned off, a
// body that is not JSON parses to a discarded value instead of throwing here; indexing that value
// by key throws later, which still fails the test.
json ExportBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// Compares the status and the problem's type, leaving the wording of the message free to change.
// An object without a type gives the empty string and so fails the comparison; a body that is not
// an object makes value() throw.
void ExportProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_EQ(json::parse(r.body, nullptr, false).value("type", ""), type) << r.body;
}

// Holds no state: the parameter, a store kind, goes straight into the server that the test starts.
class ChargeExportEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

// One long walk on one server, where later steps count what earlier ones left behind: export
// numbers, stored reconciliations and list sizes. A step added or moved in the middle shifts those
// expectations.
TEST_P(ChargeExportEndToEndTest, ExportWalk) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  // Fatal, because the requests below go through this same client.
  ASSERT_EQ(c.Login().status, 200);
  const std::string m = c.MarinaPath();
  // Rows are seeded straight into the server's database; the steps under test then go over HTTP,
  // except for the payment near the end.
  store::DB& db = server.db();
  Context ctx;
  Time now = store::UTC(std::chrono::system_clock::now());

  // A catalogue item, a company with a VAT number only (no SDI code, no PEC: a warning) whose
  // name looks like a formula, and a person with a fiscal code.
  const std::string rc = store::NewID(), moor = store::NewID();
  const std::string company = store::NewID(), person = store::NewID();
  // The revenue class goes in first because the item below refers to it by id.
  db.Exec(ctx, "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
               "VALUES (?, ?, 'RC1', '{\"it\": \"Servizi\"}', ?, ?)",
          {rc, c.MarinaID(), now, now});
  // The price is without VAT at 2200 basis points, so 50.00 becomes 50.00 + 11.00 = 61.00.
  db.Exec(ctx, "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
               "price_includes_vat, revenue_class_id, created_at, updated_at) VALUES "
               "(?, ?, 'MOOR', '{\"it\": \"Ormeggio\"}', 'berth_fee', 'night', 2200, ?, ?, ?, ?)",
          {moor, c.MarinaID(), false, rc, now, now});
  // The company name starts with an equals sign and contains double quotes, so one value exercises
  // both the formula guard and the CSV quoting.
  db.Exec(ctx, "INSERT INTO customers (id, marina_id, kind, company_name, vat_number, locale, "
               "created_at, updated_at) VALUES (?, ?, 'company', '=HYPERLINK(\"http://x\")', "
               "'01234567890', 'it', ?, ?)",
          {company, c.MarinaID(), now, now});
  db.Exec(ctx, "INSERT INTO customers (id, marina_id, kind, first_name, last_name, fiscal_code, "
               "locale, created_at, updated_at) VALUES (?, ?, 'person', 'Ada', 'Neri', "
               "'NRIDAA80A01H501U', 'it', ?, ?)",
          {person, c.MarinaID(), now, now});

  // Posts a manual charge of one line, 1000 thousandths of a unit at 5000 cents, and returns the
  // created charge. The argument becomes the description of the line, not of the charge, which
  // stays the same for all calls.
  auto charge = [&](const std::string& customer, const std::string& description) {
    json body = {{"origin_type", "manual"},
                 {"customer_id", customer},
                 {"description", "Ormeggio"},
                 {"lines",
                  {{{"item_id", moor}, {"qty_milli", 1000}, {"unit_cents", 5000},
                    {"description", description}}}}};
    return ExportBody(c.Post(m + "/charges", body.dump()), 201);
  };
  json a = charge(company, "+1");
  json b = charge(person, "Ormeggio giugno");
  // The day is taken from the server's answer and not from the test's clock, so the period below
  // matches the issue date even if the two would disagree about the day.
  const std::string today = a["issued_on"];
  const std::string year = today.substr(0, 4);

  // Preview: two charges, 2 × 61.00, one warning for the company.
  json filter = {{"period_from", today}, {"period_to", today}};
  // The same filter is posted again for the real export and must still find both charges, so a
  // preview may not mark or claim what it counts.
  json preview = ExportBody(c.Post(m + "/charge-exports/preview", filter.dump()), 200);
  EXPECT_EQ(preview["count"], 2);
  // 5000 net + 1100 VAT = 6100 a charge, twice.
  EXPECT_EQ(preview["total_cents"], 12200);
  // Fatal, since the next lines index the first warning. The person has a fiscal code and adds
  // none.
  ASSERT_EQ(preview["warnings"].size(), 1u) << preview.dump();
  EXPECT_EQ(preview["warnings"][0]["customer_id"], company);
  EXPECT_EQ(preview["warnings"][0]["code"], "customer_fiscal_incomplete");
  EXPECT_EQ(preview["totals_by_origin"][0]["origin_type"], "manual");

  // Bad input: an end before the start, an unknown origin, a date that does not exist.
  json backwards = {{"period_from", today}, {"period_to", "2000-01-01"}};
  // The two kinds of 400 differ: a well-formed value that breaks a rule is validation_failed,
  // while a date that cannot be read as one, such as 30 February below, is bad_request.
  ExportProblem(c.Post(m + "/charge-exports/preview", backwards.dump()), 400,
                "validation_failed");
  json origin = filter;
  origin["origin_types"] = {"gift"};
  ExportProblem(c.Post(m + "/charge-exports", origin.dump()), 400, "validation_failed");
  json feb = {{"period_from", "2026-02-30"}, {"period_to", today}};
  ExportProblem(c.Post(m + "/charge-exports/preview", feb.dump()), 400, "bad_request");
  json unknown = filter;
  // The filter itself is valid here, so the refusal can come from the exporter code alone.
  unknown["exporter_code"] = "sdi";
  ExportProblem(c.Post(m + "/charge-exports", unknown.dump()), 422, "provider_unknown");

  // The export: numbered, both charges exported.
  e2e::Response made = c.Post(m + "/charge-exports", filter.dump());
  json e = ExportBody(made, 201);
  // Serial 0001 also shows that the previews and the refused requests above used up no number.
  EXPECT_EQ(e["number"], "E" + year + "-0001");
  EXPECT_EQ(e["charge_count"], 2);
  EXPECT_EQ(e["delivery"], "file");
  EXPECT_EQ(e["filters"]["period_from"], today);
  // Three plain strings make a JSON array, so the comparison covers the order of the formats too.
  EXPECT_EQ(e["files"], json({"csv", "xlsx", "pdf"}));
  EXPECT_EQ(made.Header("ETag"), "\"1\"");
  // This first export is the one downloaded, re-exported twice and opened in detail below.
  const std::string id = e["id"];
  // The charges are fetched again because a and b are copies from the moment of creation and do
  // not follow the change of status.
  for (const json& ch : {a, b}) {
    json got = ExportBody(c.Get(m + "/charges/" + ch["id"].get<std::string>()), 200);
    EXPECT_EQ(got["invoicing_status"], "exported");
  }
  // The same filter now matches nothing that is still to be exported. That is an error and not an
  // empty export, and it takes no number: the re-export below is 0002.
  ExportProblem(c.Post(m + "/charge-exports", filter.dump()), 422, "export_empty");

  // The files.
  e2e::Response csv = c.Get(m + "/charge-exports/" + id + "/file?format=csv");
  ASSERT_EQ(csv.status, 200) << csv.body;
  EXPECT_EQ(csv.Header("Content-Disposition"),
            "attachment; filename=\"esportazione-E" + year + "-0001.csv\"");
  // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding of accented
  // text.
  EXPECT_EQ(csv.body.substr(0, 3), "\xEF\xBB\xBF");
  // The header runs from after the three bytes of the mark to the first line end, hence the 3
  // taken off the length as well.
  std::string header = csv.body.substr(3, csv.body.find("\r\n") - 3);
  // 37 separators make 38 columns; adding or dropping a column changes this number.
  EXPECT_EQ(std::count(header.begin(), header.end(), ';'), 37) << header;
  EXPECT_NE(csv.body.find(a["number"].get<std::string>()), std::string::npos);
  EXPECT_NE(csv.body.find(b["number"].get<std::string>()), std::string::npos);
  // The name gets a leading apostrophe, so that a spreadsheet reads it as text and not as a
  // formula. Because it contains quotes, the field is also wrapped in quotes and the inner ones
  // doubled.
  EXPECT_NE(csv.body.find(";\"'=HYPERLINK(\"\"http://x\"\")\";"), std::string::npos) << csv.body;
  // The line description +1 gets the same apostrophe but no quotes, as nothing in it needs them.
  EXPECT_NE(csv.body.find(";'+1;"), std::string::npos) << csv.body;
  // The unit price of 5000 cents with a decimal comma, which can stand unquoted because the
  // columns are split by semicolons.
  EXPECT_NE(csv.body.find(";50,00;"), std::string::npos) << csv.body;
  e2e::Response xlsx = c.Get(m + "/charge-exports/" + id + "/file?format=xlsx");
  ASSERT_EQ(xlsx.status, 200) << xlsx.body;
  // An XLSX file is a ZIP archive and so begins with the letters PK; the content of the sheets is
  // not examined here.
  EXPECT_EQ(xlsx.body.substr(0, 2), "PK");
  e2e::Response pdf = c.Get(m + "/charge-exports/" + id + "/file?format=pdf");
  ASSERT_EQ(pdf.status, 200) << pdf.body;
  EXPECT_EQ(pdf.body.substr(0, 4), "%PDF");
  EXPECT_EQ(pdf.Header("Content-Type"), "application/pdf");
  ExportProblem(c.Get(m + "/charge-exports/" + id + "/file?format=doc"), 400,
                "validation_failed");
  // The format has no default: leaving it out is refused just like an unknown one.
  ExportProblem(c.Get(m + "/charge-exports/" + id + "/file"), 400, "validation_failed");
  ExportProblem(c.Get(m + "/charge-exports/" + store::NewID() + "/file?format=csv"), 404,
                "not_found");

  // A re-export of the export, and of a charge never exported.
  json again = ExportBody(
      c.Post(m + "/charge-exports/reexport", json({{"export_id", id}}).dump()), 201);
  // A re-export is an export in its own right, with its own id and the next number, tied to the
  // first by reexport_of.
  EXPECT_EQ(again["kind"], "reexport");
  EXPECT_EQ(again["reexport_of"], id);
  EXPECT_EQ(again["number"], "E" + year + "-0002");
  // Created after the export, so it has not been in one; a re-export by charge ids must refuse it.
  json open = charge(person, "Acqua");
  ExportProblem(c.Post(m + "/charge-exports/reexport",
                       json({{"charge_ids", {open["id"]}}}).dump()),
                400, "validation_failed");
  // Neither an export nor charges are named, so there is nothing to repeat.
  ExportProblem(c.Post(m + "/charge-exports/reexport", "{}"), 400, "validation_failed");

  // The accountant's answer: a dry run, then for real from an Italian CSV with one known row,
  // one unknown and one repeated.
  const std::string a_number = a["number"];
  // The file is as a spreadsheet might save it: byte order mark, semicolons, CRLF, day before
  // month, and a header that mixes an underscore with a space. The third row gives the first
  // charge another invoice number, FT-9.
  std::string answer = "\xEF\xBB\xBFNumero_Addebito;Numero fattura;Data fattura\r\n" + a_number +
                       ";FT-7;05/03/" + year + "\r\nA1999-000001;FT-8;05/03/" + year + "\r\n" +
                       a_number + ";FT-9;06/03/" + year + "\r\n";
  json dry = ExportBody(c.Post(m + "/invoice-reconciliations",
                               json({{"csv", answer}, {"dry_run", true}}).dump()),
                        200);
  EXPECT_EQ(dry["dry_run"], true);
  // Of the three rows one counts: the second names no known charge and the third repeats the
  // first.
  EXPECT_EQ(dry["matched_count"], 1);
  // Read back from the server to show that the dry run left the charge as it was.
  EXPECT_EQ(ExportBody(c.Get(m + "/charges/" + a["id"].get<std::string>()), 200)
                ["invoicing_status"], "exported");
  json real = ExportBody(c.Post(m + "/invoice-reconciliations",
                                json({{"csv", answer}, {"dry_run", false}}).dump()),
                         200);
  EXPECT_EQ(real["source"], "csv");
  EXPECT_EQ(real["row_count"], 3);
  // The report has one entry for each row in file order, failed ones included, so a bad row does
  // not stop the good ones.
  ASSERT_EQ(real["report"].size(), 3u) << real.dump();
  EXPECT_EQ(real["report"][0]["outcome"], "ok");
  EXPECT_EQ(real["report"][1]["outcome"], "unknown_charge");
  EXPECT_EQ(real["report"][2]["outcome"], "duplicate_row");
  json invoiced = ExportBody(c.Get(m + "/charges/" + a["id"].get<std::string>()), 200);
  EXPECT_EQ(invoiced["invoicing_status"], "invoiced");
  // The first row wins; FT-9 from the repeated row must not overwrite it.
  EXPECT_EQ(invoiced["external_invoice_number"], "FT-7");
  // 05/03 is read day first, as 5 March. Read month first it would be 3 May.
  EXPECT_EQ(invoiced["external_invoice_date"], year + "-03-05");
  // Without a column for the charge number no row can be matched, so the file is refused as a
  // whole instead of row by row.
  ExportProblem(c.Post(m + "/invoice-reconciliations",
                       json({{"csv", "Numero fattura;Data\r\nFT-1;05/03/2025\r\n"},
                             {"dry_run", false}}).dump()),
                400, "csv_invalid");
  // Typed rows name the charge by id and take ISO dates, unlike the CSV, which goes by charge
  // number and Italian dates.
  json typed = ExportBody(
      c.Post(m + "/invoice-reconciliations",
             json({{"rows", {{{"charge_id", b["id"]}, {"invoice_number", "FT-10"},
                              {"invoice_date", year + "-03-07"}}}},
                   {"dry_run", false}}).dump()),
      200);
  EXPECT_EQ(typed["source"], "manual");
  EXPECT_EQ(typed["report"][0]["outcome"], "ok");
  json recs = ExportBody(c.Get(m + "/invoice-reconciliations"), 200);
  // The dry run, the CSV and the typed rows are all kept; the refused file is not.
  ASSERT_EQ(recs["items"].size(), 3u);
  // The middle entry is the real CSV run whichever way the list is sorted.
  EXPECT_EQ(recs["items"][1]["report"].size(), 3u);

  // A re-export after the invoices came back.
  ExportBody(c.Post(m + "/charge-exports/reexport", json({{"export_id", id}}).dump()), 201);

  // The charge list as a file: the formula-like name guarded, amounts with a comma.
  e2e::Response listed = c.Get(m + "/charges?format=csv");
  ASSERT_EQ(listed.status, 200) << listed.body;
  EXPECT_EQ(listed.Header("Content-Disposition"), "attachment; filename=\"addebiti.csv\"");
  EXPECT_EQ(listed.body.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(listed.body.find("'=HYPERLINK"), std::string::npos) << listed.body;
  // 61,00 is the total with VAT, where the export's line above showed the net 50,00.
  EXPECT_NE(listed.body.find(";61,00;"), std::string::npos) << listed.body;
  e2e::Response book = c.Get(m + "/charges?format=xlsx&invoicing_status=invoiced");
  ASSERT_EQ(book.status, 200) << book.body;
  EXPECT_EQ(book.body.substr(0, 2), "PK");

  // The payments of a period as a file: a card payment with its fee, by the company whose
  // name and provider reference look like formulas.
  store::Payment pay;
  // The payment is written through the store, with its number and fixed 2025 dates set by hand, so
  // the expected row below does not depend on the day of the run.
  pay.id = store::NewID();
  pay.marina_id = c.MarinaID();
  pay.number = "P2025-000001";
  pay.customer_id = company;
  pay.kind = "payment";
  pay.method = "card_online";
  pay.source = "provider";
  pay.provider_code = "stripe";
  pay.provider_ref = "+1";
  pay.amount_cents = 10000;
  // The fee is what separates the last two amounts of the row: 100,00 received less 1,50 leaves
  // 98,50.
  pay.fee_cents = 150;
  pay.received_on = calendar::Parse("2025-03-20");
  pay.recorded_by_actor = "system";
  pay.created_at = pay.updated_at = now;
  store::InsertPayment(ctx, db, pay);
  e2e::Response incassi = c.Get(m + "/payments/export?from=2025-03-01&to=2025-03-31&format=csv");
  ASSERT_EQ(incassi.status, 200) << incassi.body;
  EXPECT_EQ(incassi.Header("Content-Disposition"),
            "attachment; filename=\"incassi-2025-03-01-2025-03-31.csv\"");
  EXPECT_EQ(incassi.body.substr(0, 3), "\xEF\xBB\xBF");
  // One run of text pins the column order as well as the values: kind, number, date, method,
  // provider, guarded reference, gross, fee, net, then the customer's name, quoted and guarded.
  EXPECT_NE(incassi.body.find("Incasso;P2025-000001;20/03/2025;Carta online;stripe;'+1;100,00;"
                              "1,50;98,50;\"'=HYPERLINK"),
            std::string::npos)
      << incassi.body;
  // A period of a single day is valid, with the start equal to the end.
  e2e::Response incassi_book =
      c.Get(m + "/payments/export?from=2025-03-20&to=2025-03-20&method=card_online&format=xlsx");
  ASSERT_EQ(incassi_book.status, 200) << incassi_book.body;
  EXPECT_EQ(incassi_book.body.substr(0, 2), "PK");
  ExportProblem(c.Get(m + "/payments/export?from=2025-03-31&to=2025-03-01&format=csv"), 400,
                "validation_failed");
  ExportProblem(c.Get(m + "/payments/export?to=2025-03-01&format=csv"), 400,
                "validation_failed");
  ExportProblem(c.Get(m + "/payments/export?from=2025-02-30&to=2025-03-01&format=csv"), 400,
                "bad_request");
  // PDF is offered for charge exports but not for payments.
  ExportProblem(c.Get(m + "/payments/export?from=2025-03-01&to=2025-03-01&format=pdf"), 400,
                "validation_failed");
  ExportProblem(c.Get(m + "/payments/export?from=2025-03-01&to=2025-03-01"), 400,
                "validation_failed");

  json list = ExportBody(c.Get(m + "/charge-exports"), 200);
  // The first export and its two re-exports; the refused attempts left no entry.
  ASSERT_EQ(list["items"].size(), 3u);
  EXPECT_EQ(list["items"][1]["id"], again["id"]);
  // The export holds two charges, so a limit of one must return a single charge and a cursor to
  // the other.
  json detail = ExportBody(c.Get(m + "/charge-exports/" + id + "?limit=1"), 200);
  EXPECT_EQ(detail["export"]["id"], id);
  ASSERT_EQ(detail["items"].size(), 1u);
  EXPECT_EQ(detail["items"][0]["number"], a["number"]);
  EXPECT_TRUE(detail["items"][0]["first"]);
  EXPECT_FALSE(detail["next_cursor"].is_null());

  // The server must also shut down properly; its log is printed if it does not.
  EXPECT_TRUE(server.Stop()) << server.Log();
}

// Runs the whole walk once for each store kind that TestKinds returns, with the kind in the test's
// name.
INSTANTIATE_TEST_SUITE_P(Engines, ChargeExportEndToEndTest,
                         ::testing::ValuesIn(store::TestKinds()), store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
