/*
 * Checks the money tables by building small results by hand and reading back columns, rows, the
 * total row, the summary sheets and, for charges, the CSV text. Cells are addressed by position,
 * and a coded column fills two positions, so adding or moving a column shifts the expected
 * indexes. Totals are set by hand rather than derived from the records, which shows where the
 * total row gets its figures.
 */
#include "exporting/money.h"

#include <gtest/gtest.h>

#include "exporting/table.h"

namespace vorlo::exporting {
namespace {

using money::Cents;
namespace calc = report::calc;

// One consistent charge line: 10000 cents net at 2200 basis points gives 2200 VAT and 12200 gross.
// Fields not set here, such as the revenue class and the service dates, keep their defaults.
calc::ChargesRecord Line() {
  calc::ChargesRecord r;
  r.charge_id = "c1";
  r.number = "A1";
  r.seq = 1;
  r.issued_on = calendar::Parse("2026-03-02");
  r.due_on = calendar::Parse("2026-04-01");
  r.month = "2026-03";
  r.origin_type = "manual";
  r.customer_name = "=HYPERLINK(\"x\")";
  r.item_code = "ORM";
  r.vat_rate_bp = 2200;
  r.net = Cents(10000);
  r.vat = Cents(2200);
  r.gross = Cents(12200);
  r.payment_status = "open";
  r.invoicing_status = "to_invoice";
  r.fiscal_mode = "invoice";
  return r;
}

TEST(MoneyExport, ChargesColumnsTotalsAndTheGuardedName) {
  calc::ChargesResult res;
  res.envelope.report = "charges";
  res.records = {Line()};
  // The net of 15000 deliberately differs from the 10000 of the single line, so the total row can
  // only match if it comes from the totals and not from a sum over the records.
  res.totals = {1, 1, Cents(15000), Cents(2700), Cents(17700), Cents(17700)};
  res.groups = {{"2200", "2200", res.totals}};
  Table t = Charges(res, "it");
  // Origin, payment and invoicing states and fiscal mode each print their name, then their code.
  ASSERT_EQ(t.columns.size(), 23u);
  EXPECT_EQ(t.columns[0].label, "Data emissione");
  EXPECT_EQ(Charges(res, "en").columns[0].label, "Issued on");
  EXPECT_EQ(t.columns[4].key, "origin_type_label");
  EXPECT_EQ(t.columns[5].key, "origin_type");
  EXPECT_EQ(t.columns[5].label, t.columns[4].label + " (codice)");
  EXPECT_EQ(Charges(res, "en").columns[5].label, Charges(res, "en").columns[4].label + " (code)");
  // Cells left at their default are empty. Positions 14 to 16 are net, VAT and gross: thirteen
  // columns precede net, and the origin column counts twice.
  Row want(23);
  want[0] = Text("Totale");
  want[14] = Int(15000);
  want[15] = Int(2700);
  want[16] = Int(17700);
  EXPECT_EQ(t.total, want);
  ASSERT_EQ(t.summaries.size(), 1u);
  EXPECT_EQ(t.summaries[0].columns.size(), 7u);
  std::string csv = CSVBytes(t);
  // A name that a spreadsheet would run as a formula is written as text.
  EXPECT_EQ(csv.find(";=HYPERLINK"), std::string::npos) << csv;
  // Fourteen separators after the label put the net at position 14, and the six after the gross
  // cover the three status columns, each with name and code.
  EXPECT_NE(csv.find("\r\nTotale;;;;;;;;;;;;;;150,00;27,00;177,00;;;;;;\r\n"), std::string::npos)
      << csv;
  EXPECT_NE(csv.find(";1;01/04/2026;Manuale;manual;"), std::string::npos) << csv;
  EXPECT_NE(csv.find(";Da pagare;open;Da fatturare;to_invoice;Fattura;invoice\r\n"),
            std::string::npos)
      << csv;
  EXPECT_NE(CSVBytes(Charges(res, "en")).find(";Manual;manual;"), std::string::npos);
}

TEST(MoneyExport, RevenueClassesLeadWithTheMonthAndReplaceTheGroupSheet) {
  calc::RevenueClassesResult res;
  res.records = {Line()};
  res.totals = {1, Cents(10000), Cents(0)};
  // The second class has a default share, which counts as not computable, and no months, so it
  // exercises both the empty cell and the missing month row.
  res.classes = {{"BERTH", "Posti", "", Cents(10000), calc::BP::Of(10000),
                  {{"2026-03", Cents(10000)}}},
                 {"ORM", "ORM", "BERTH", Cents(0), calc::BP{}, {}}};
  Table t = RevenueClasses(res, "en");
  ASSERT_EQ(t.columns.size(), 16u);
  EXPECT_EQ(t.columns[0].key, "month");
  EXPECT_EQ(t.total[0], Text("Total"));
  EXPECT_EQ(t.total[15], Int(10000));
  ASSERT_EQ(t.summaries.size(), 2u);
  EXPECT_EQ(t.summaries[0].name, "Riepilogo");
  EXPECT_EQ(t.summaries[0].columns[2].label, "Parent class");
  EXPECT_EQ(t.summaries[0].rows[1][4], Value());  // a share not computable stays empty
  EXPECT_EQ(t.summaries[0].rows[0][4], Int(10000));
  EXPECT_EQ(t.summaries[1].name, "Mesi");
  ASSERT_EQ(t.summaries[1].rows.size(), 1u);  // a class without months has no row there
  EXPECT_EQ(t.summaries[1].rows[0], (Row{Text("BERTH"), Text("2026-03"), Int(10000)}));
}

TEST(MoneyExport, PaymentsAndReceivablesBySection) {
  calc::PaymentsResult pay;
  // The figures are count, collected, payments, refunds, fees and payouts. Refunds are negative:
  // 10000 - 3000 gives the 7000 collected.
  pay.totals = {2, Cents(7000), Cents(10000), Cents(-3000), Cents(50), Cents(900)};
  for (std::string section : {"main", "", "payouts"}) {
    pay.envelope.section = section;
    Table t = Payments(pay, "it");
    ASSERT_EQ(t.columns.size(), 12u);
    EXPECT_EQ(t.columns[10].label, "Importo");
    bool payouts = section == "payouts";
    EXPECT_EQ(t.total[10], Int(payouts ? 900 : 7000)) << section;
    EXPECT_EQ(t.total[11], payouts ? Value() : Int(50)) << section;
  }
  // Kind, method and source print their names in the export's language beside their codes.
  calc::PaymentsRecord cash;
  // From here on each code takes two cells, name then code: kind at 1 and 2, method at 4 and 5,
  // source at 6 and 7.
  cash.kind = "deposit";
  cash.method = "card_pos";
  cash.source = "goodwill";
  pay.records = {cash};
  pay.envelope.section = "main";
  EXPECT_EQ(Payments(pay, "it").rows[0][1], Text("Cauzione"));
  EXPECT_EQ(Payments(pay, "it").rows[0][2], Text("deposit"));
  EXPECT_EQ(Payments(pay, "it").rows[0][4], Text("Carta (POS)"));
  EXPECT_EQ(Payments(pay, "en").rows[0][6], Text("Goodwill"));
  EXPECT_EQ(Payments(pay, "en").rows[0][7], Text("goodwill"));

  calc::ReceivablesResult rec;
  calc::ReceivablesRecord open;
  open.section = "open";
  open.kind = "installment";
  open.number = "A1";
  open.residual = Cents(400);
  open.overdue = true;
  // A copy that differs only in the overdue flag, so the 1 and 0 checked below come from that flag
  // alone. The two residuals of 400 agree with the open total of 800.
  calc::ReceivablesRecord fresh = open;
  fresh.overdue = false;
  rec.records = {open, fresh};
  rec.totals.open = Cents(800);
  rec.totals.future = Cents(300);
  rec.envelope.section = "open";
  Table o = Receivables(rec, "it");
  ASSERT_EQ(o.columns.size(), 12u);
  EXPECT_EQ(o.rows[0][10], Int(1));
  EXPECT_EQ(o.rows[1][10], Int(0));
  EXPECT_EQ(o.total[9], Int(800));
  EXPECT_EQ(o.total[10], Value());
  // One leading column plus the eleven totals; the sheet exists although the result has no groups.
  EXPECT_EQ(o.summaries[0].columns.size(), 12u);
  // The same records are reused and only the envelope's section changes. The rows still say "open"
  // themselves, yet they appear under the future columns, so the envelope alone decides the
  // layout.
  rec.envelope.section = "future";
  Table f = Receivables(rec, "en");
  ASSERT_EQ(f.columns.size(), 6u);  // the kind by name, then by code
  EXPECT_EQ(f.rows[0][0], Text("Instalment"));
  EXPECT_EQ(f.rows[0][1], Text("installment"));
  EXPECT_EQ(f.total[5], Int(300));
  rec.envelope.section = "reminders";
  Table m = Receivables(rec, "it");
  ASSERT_EQ(m.columns.size(), 4u);
  EXPECT_EQ(m.total, (Row{Text("Totale"), Value(), Value(), Value()}));
}

}  // namespace
}  // namespace vorlo::exporting
