/*
 * Tests that turn three charges with lines and one without into a semicolon CSV, an XLSX workbook
 * and JSON totals, and compare the results with fixed text. SmallExport supplies the same charges
 * to the file and totals tests, and ExportRows flattens them into one row per line before
 * ExportCSV, ExportSheets or ExportXLSX reads them. Expected amounts are worked out from that
 * fixture, so a changed figure there must be carried into the CSV text, the workbook cells and the
 * totals JSON together. The formatter test stands apart and checks the number, date, label and
 * guard helpers directly.
 */
#include "domain/charge/exportfile.h"

#include <gtest/gtest.h>

#include "crypto/secret.h"

namespace vorlo::charge {
namespace {

using calendar::Date;

// Builds a line from its stored figures without checking that they agree with each other. External
// code, revenue class and service dates stay at their defaults unless the caller sets them
// afterwards, which gives the empty columns in the expected CSV.
store::ChargeLine FileLine(int64_t seq, std::string code, std::string description, int64_t qty,
                           int64_t unit, int64_t discount, int64_t net, int64_t vat,
                           int64_t rate, std::string nature) {
  store::ChargeLine l;
  l.seq = seq;
  l.item_code = std::move(code);
  l.description = std::move(description);
  l.qty_milli = qty;
  l.unit_cents = unit;
  l.discount_cents = discount;
  l.net_cents = net;
  l.vat_cents = vat;
  // Gross is derived, so net 123450 and VAT 27159 give 150609, printed as 1506,09 in the CSV.
  l.gross_cents = net + vat;
  l.vat_rate_bp = rate;
  l.vat_nature = std::move(nature);
  return l;
}

// A company on account, a person's correction at rate 0 and a walk-in receipt.
std::vector<ExportCharge> SmallExport() {
  ExportCharge company;
  company.charge.id = "c1";
  company.charge.number = "A2025-000010";
  company.charge.origin_type = "manual";
  company.charge.issued_on = Date::FromCivil(2025, 3, 5);
  company.charge.due_on = Date::FromCivil(2025, 4, 4);
  // The head amounts are the sums of the two lines below: net 123450 + 5 = 123455, and with VAT
  // 27159 the total is 150614.
  company.charge.net_cents = 123455;
  company.charge.vat_cents = 27159;
  company.charge.total_cents = 150614;
  company.charge.payment_status = "partially_paid";
  company.charge.paid_amount_cents = 5000;
  company.fiscal.kind = "company";
  // A name that starts with an equals sign and contains quotes exercises two CSV rules at once:
  // the leading apostrophe and the doubled quotes. The workbook test expects the same name
  // unchanged.
  company.fiscal.name = "=HYPERLINK(\"http://x\")";
  company.fiscal.vat_number = "IT01234567890";
  company.fiscal.sdi_code = "ABC1234";
  company.fiscal.address = {"Via Roma 1", "", "16100", "Genova", "GE", "IT"};
  company.contract_code = "C-7";
  company.installment_seq = 3;
  company.vessel_name = "Aurora";
  company.vessel_reg = "GE1234";
  // 1.5 times 1234.50 less 10.00 would be 1841.75, not the net of 1234.50 given here, so the
  // expected row shows that the export prints the stored amounts and does not recompute them.
  auto berth = FileLine(2, "ORM", "+1", 1500, 123450, 1000, 123450, 27159, 2200, "");
  berth.external_code = "EXT-9";
  berth.revenue_class_code = "ORM";
  berth.service_from = Date::FromCivil(2025, 3, 1);
  berth.service_to = Date::FromCivil(2025, 3, 31);
  company.lines = {berth, FileLine(1, "ELE", "Energia; fase 1", 5, 25, 0, 5, 0, 0, "N4")};

  ExportCharge person;
  person.charge.id = "c2";
  person.charge.number = "A2025-000002";
  person.charge.origin_type = "adjustment";
  person.charge.issued_on = Date::FromCivil(2025, 3, 5);
  person.charge.due_on = Date::FromCivil(2025, 3, 5);
  person.charge.net_cents = -5;
  person.charge.total_cents = -5;
  person.charge.payment_status = "paid";
  // No paid amount is set on this charge, yet its Pagato column is expected to read 0,05: the
  // credited amount counts as paid there.
  person.charge.credited_cents = 5;
  person.fiscal.kind = "person";
  person.fiscal.name = "Rossi Mario";
  person.fiscal.fiscal_code = "RSSMRA80A01D969Z";
  person.fiscal.address = {"Via Po 2", "int. 3", "16121", "Genova", "GE", "IT"};
  person.corrects_number = "A2025-000001";
  person.lines = {FileLine(1, "STO", "-storno", -1000, 5, 0, -5, 0, 0, "N2.2")};

  ExportCharge receipt;
  receipt.charge.id = "c3";
  receipt.charge.number = "A2025-000011";
  receipt.charge.origin_type = "counter_sale";
  receipt.charge.fiscal_mode = "receipt";
  receipt.charge.issued_on = Date::FromCivil(2025, 3, 6);
  receipt.charge.due_on = Date::FromCivil(2025, 3, 6);
  receipt.charge.net_cents = 1639;
  receipt.charge.vat_cents = 361;
  receipt.charge.total_cents = 2000;
  receipt.charge.payment_status = "paid";
  receipt.charge.paid_amount_cents = 2000;
  // The fiscal data of the receipt is left unset, so the customer and address columns of its row
  // come out empty and only this document number identifies the sale.
  receipt.fiscal_document = "DC-0001";
  receipt.lines = {FileLine(1, "GHI", "Ghiaccio", 2000, 1000, 0, 1639, 361, 2200, "")};

  ExportCharge empty;  // no lines: in neither file
  empty.charge.id = "c4";
  // This is the lowest number of the four, so the charge would head the files if it were exported.
  // The totals test still counts it as a charge, with an empty origin and a total of 0.
  empty.charge.number = "A2025-000001";
  return {company, person, receipt, empty};
}

// The 38 column titles in file order, closed by CRLF. The byte order mark is not part of it, so
// each expected text puts that in front. The cell indexes in the workbook test follow this order,
// counted from 0.
const char kHeader[] =
    "Numero addebito;Data addebito;Scadenza;Origine;Rif. contratto;Rif. rata;Imbarcazione;"
    "Matricola;Cliente;Codice fiscale;Partita IVA;Codice destinatario;PEC;Indirizzo;CAP;Comune;"
    "Provincia;Nazione;Riga;Codice articolo;Codice esterno;Descrizione;Quantità;"
    "Prezzo unitario;Sconto;Imponibile;Aliquota IVA;Natura;IVA;Totale riga;Classe di ricavo;"
    "Competenza dal;Competenza al;Rettifica di;Documento commerciale;Stato pagamento;Pagato;"
    "Id addebito\r\n";

TEST(ExportFileTest, CSVBytesOfASmallExport) {
  auto charges = SmallExport();
  auto before = charges;
  auto rows = ExportRows(charges);
  std::string csv = ExportCSV(rows);
  std::string want = std::string("\xEF\xBB\xBF") + kHeader +
      "A2025-000002;05/03/2025;05/03/2025;Rettifica;;;;;Rossi Mario;RSSMRA80A01D969Z;;;;"
      "Via Po 2 int. 3;16121;Genova;GE;IT;1;STO;;'-storno;-1;0,05;0,00;-0,05;0;N2.2;0,00;-0,05;"
      ";;;A2025-000001;;Pagato;0,05;c2\r\n"
      "A2025-000010;05/03/2025;04/04/2025;Manuale;C-7;3;Aurora;GE1234;"
      "\"'=HYPERLINK(\"\"http://x\"\")\";;IT01234567890;ABC1234;;Via Roma 1;16100;Genova;GE;IT;1;"
      "ELE;;\"Energia; fase 1\";0,005;0,25;0,00;0,05;0;N4;0,00;0,05;;;;;;Pagato in parte;50,00;"
      "c1\r\n"
      "A2025-000010;05/03/2025;04/04/2025;Manuale;C-7;3;Aurora;GE1234;"
      "\"'=HYPERLINK(\"\"http://x\"\")\";;IT01234567890;ABC1234;;Via Roma 1;16100;Genova;GE;IT;2;"
      "ORM;EXT-9;'+1;1,5;1234,50;10,00;1234,50;22;;271,59;1506,09;ORM;01/03/2025;31/03/2025;;;"
      "Pagato in parte;50,00;c1\r\n"
      "A2025-000011;06/03/2025;06/03/2025;Vendita al banco" + std::string(15, ';') +
      "1;GHI;;Ghiaccio;2;10,00;0,00;16,39;22;;3,61;20,00;;;;;DC-0001;Pagato;20,00;c3\r\n";
  EXPECT_EQ(csv, want);
  for (const auto& r : rows) EXPECT_EQ(r.Texts(",").size(), 38u);
  // The input is not reordered, and the same charges give the same bytes again.
  EXPECT_EQ(charges[0].charge.id, before[0].charge.id);
  // The line order inside the charge must survive too, since ExportRows sorts for output without
  // touching its input.
  EXPECT_EQ(charges[0].lines[0].seq, 2);
  EXPECT_EQ(ExportCSV(ExportRows(charges)), csv);
}

TEST(ExportFileTest, CSVWithoutRowsAndLineBreaks) {
  // An export without rows is still a readable file: the byte order mark and the header line.
  EXPECT_EQ(ExportCSV({}), std::string("\xEF\xBB\xBF") + kHeader);

  auto charges = SmallExport();
  charges.resize(1);
  charges[0].lines.resize(1);
  // Covers the three kinds of break in one text. A lone LF becomes CRLF, a lone CR is dropped so
  // that "due" and "tre" join, and an existing CRLF stays a single break. The field is then quoted
  // because it holds breaks.
  charges[0].lines[0].description = "uno\ndue\rtre\r\nquattro";
  std::string csv = ExportCSV(ExportRows(charges));
  EXPECT_NE(csv.find(";\"uno\r\nduetre\r\nquattro\";"), std::string::npos) << csv;
}

// Checks the three sheets cell by cell and then the packed file. Row 0 of the first sheet is the
// correction, rows 1 and 2 are the company's lines, and row 3 is the receipt.
TEST(ExportFileTest, Workbook) {
  auto charges = SmallExport();
  auto rows = ExportRows(charges);
  auto sheets = ExportSheets(rows);
  ASSERT_EQ(sheets.size(), 3u);
  EXPECT_EQ(sheets[0].name, "Righe");
  EXPECT_EQ(sheets[1].name, "Riepilogo IVA");
  EXPECT_EQ(sheets[2].name, "Addebiti");
  ASSERT_EQ(sheets[0].rows.size(), 4u);
  EXPECT_EQ(sheets[0].header.size(), 38u);
  EXPECT_EQ(sheets[0].widths.size(), 38u);

  // Texts unguarded, amounts as plain decimals, no cell for a missing instalment.
  const auto& company = sheets[0].rows[2];
  EXPECT_EQ(company[8].s, "=HYPERLINK(\"http://x\")");
  EXPECT_EQ(company[21].s, "+1");
  EXPECT_EQ(company[22].n, "1.5");
  EXPECT_EQ(company[25].n, "1234.50");
  EXPECT_EQ(company[5].n, "3");
  EXPECT_EQ(sheets[0].rows[0][25].n, "-0.05");
  // The correction has no instalment, so its cell must be neither a number nor a string; a 0 here
  // would read as a real instalment number.
  EXPECT_NE(sheets[0].rows[0][5].kind, xlsx::kKindNumber);
  EXPECT_NE(sheets[0].rows[0][5].kind, xlsx::kKindString);

  // VAT buckets: 22 first, then rate 0 by nature.
  ASSERT_EQ(sheets[1].rows.size(), 3u);
  EXPECT_EQ(sheets[1].rows[0][0].n, "22");
  EXPECT_EQ(sheets[1].rows[1][1].s, "N2.2");
  EXPECT_EQ(sheets[1].rows[2][1].s, "N4");
  // Gross of the 22 percent bucket: 150609 from the berth line plus 2000 from the receipt is
  // 152609 cents.
  EXPECT_EQ(sheets[1].rows[0][4].n, "1526.09");

  // One charge row per charge with lines, by number.
  ASSERT_EQ(sheets[2].rows.size(), 3u);
  EXPECT_EQ(sheets[2].rows[0][0].s, "A2025-000002");
  // The charge row carries the total of both lines, 150609 + 5 = 150614 cents, where the line
  // sheet shows them separately.
  EXPECT_EQ(sheets[2].rows[1][10].n, "1506.14");
  EXPECT_EQ(sheets[2].rows[2][12].s, "DC-0001");

  std::string xml = xlsx::internal::SheetXML(sheets[0]);
  EXPECT_NE(xml.find("=HYPERLINK"), std::string::npos);
  // The apostrophe guard belongs to the CSV only. In the sheet the text is stored as a string, so
  // an added apostrophe would become part of the customer's name.
  EXPECT_EQ(xml.find("'=HYPERLINK"), std::string::npos);

  std::string book = ExportXLSX(rows);
  // An XLSX file is a ZIP archive, and those begin with the letters PK.
  EXPECT_EQ(book.substr(0, 2), "PK");
  // Building the book twice must give identical bytes, so nothing that varies between runs, such
  // as the current time, may enter it.
  EXPECT_EQ(ExportXLSX(ExportRows(charges)), book);
  EXPECT_EQ(crypto::SHA256Hex(book), crypto::SHA256Hex(ExportXLSX(ExportRows(SmallExport()))));

  auto none = ExportSheets({});
  for (const auto& s : none) EXPECT_TRUE(s.rows.empty()) << s.name;
}

TEST(ExportFileTest, Formatters) {
  // Each input is read in three ways: as cents, as thousandths and as basis points. 1500 is thus
  // 15,00 in money, 1,5 as a quantity and 15 as a rate. Money keeps two decimals, while the other
  // two drop trailing zeros.
  struct {
    int64_t in;
    std::string cents, milli, rate;
  } cases[] = {
      {0, "0,00", "0", "0"},
      {123450, "1234,50", "123,45", "1234,5"},
      {-5, "-0,05", "-0,005", "-0,05"},
      {1000, "10,00", "1", "10"},
      {1500, "15,00", "1,5", "15"},
      {2200, "22,00", "2,2", "22"},
      {550, "5,50", "0,55", "5,5"},
      {425, "4,25", "0,425", "4,25"},
      {-250, "-2,50", "-0,25", "-2,5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ItCents(c.in), c.cents) << c.in;
    EXPECT_EQ(DecimalMilli(c.in, ","), c.milli) << c.in;
    if (c.in >= 0) EXPECT_EQ(RatePercent(c.in, ","), c.rate) << c.in;
  }
  EXPECT_EQ(RatePercent(550, "."), "5.5");
  EXPECT_EQ(ItDate(Date::FromCivil(2025, 3, 5)), "05/03/2025");
  // An unset date prints as empty text, which leaves the service period columns blank for lines
  // without one.
  EXPECT_EQ(ItDate(Date()), "");
  // Spreadsheet programs may take a cell that begins with one of these characters as a formula, so
  // a leading apostrophe turns it into text. Only the first character counts: "a=1" below stays as
  // it is.
  for (std::string_view guarded : {"=1", "+1", "-1", "@a", "\tx", "\rx"}) {
    EXPECT_EQ(CSVText(guarded), "'" + std::string(guarded));
  }
  EXPECT_EQ(CSVText(""), "");
  EXPECT_EQ(CSVText("a=1"), "a=1");
  EXPECT_EQ(OriginLabel("holder_installment"), "Rata titolare");
  // An origin without a label gives empty text instead of the raw key or an error.
  EXPECT_EQ(OriginLabel("other"), "");
  EXPECT_EQ(PaymentStatusLabel("cancelled"), "Annullato");
}

TEST(ExportFileTest, Totals) {
  EXPECT_EQ(TotalsOf({}, {}).JSON(),
            "{\"net_cents\":0,\"vat_cents\":0,\"gross_cents\":0,\"by_vat\":[],\"by_origin\":[],"
            "\"by_revenue_class\":[],\"charge_count\":0,\"line_count\":0,"
            "\"charge_totals_cents\":0}");

  std::vector<store::Charge> charges;
  std::vector<store::ChargeLine> lines;
  for (const auto& ec : SmallExport()) {
    charges.push_back(ec.charge);
    lines.insert(lines.end(), ec.lines.begin(), ec.lines.end());
  }
  // Net is 123450 + 5 - 5 + 1639 = 125089. The two rate 0 lines cancel out in the sum but keep
  // separate buckets because their natures differ. Origins count charges, while revenue classes
  // count lines, so the empty class holds three lines worth 5 - 5 + 2000 = 2000.
  ExportTotals t = TotalsOf(charges, lines);
  EXPECT_EQ(t.JSON(),
            "{\"net_cents\":125089,\"vat_cents\":27520,\"gross_cents\":152609,"
            "\"by_vat\":[{\"vat_rate_bp\":2200,\"net_cents\":125089,\"vat_cents\":27520,"
            "\"gross_cents\":152609},{\"vat_rate_bp\":0,\"vat_nature\":\"N2.2\",\"net_cents\":-5,"
            "\"vat_cents\":0,\"gross_cents\":-5},{\"vat_rate_bp\":0,\"vat_nature\":\"N4\","
            "\"net_cents\":5,\"vat_cents\":0,\"gross_cents\":5}],"
            "\"by_origin\":[{\"key\":\"\",\"count\":1,\"total_cents\":0},"
            "{\"key\":\"adjustment\",\"count\":1,\"total_cents\":-5},"
            "{\"key\":\"counter_sale\",\"count\":1,\"total_cents\":2000},"
            "{\"key\":\"manual\",\"count\":1,\"total_cents\":150614}],"
            "\"by_revenue_class\":[{\"key\":\"\",\"count\":3,\"total_cents\":2000},"
            "{\"key\":\"ORM\",\"count\":1,\"total_cents\":150609}],"
            "\"charge_count\":4,\"line_count\":4,\"charge_totals_cents\":152609}");

  // Adding the other lines to the largest 64-bit value overflows, and the sum must throw instead
  // of wrapping round to a wrong total.
  lines[0].net_cents = INT64_MAX;
  EXPECT_THROW(TotalsOf(charges, lines), Error);
}

}  // namespace
}  // namespace vorlo::charge
