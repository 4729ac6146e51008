/*
 * Checks the label lookup, the cash, maintenance and utility tables, and the generic builder that
 * turns a result and a column specification into a table. Results are filled by hand and the
 * output is compared as cells or as complete CSV text, so a changed header, column order or number
 * format shows up here. The cash tests share one fixture; the builder test uses tiny types of its
 * own, so that its rules stand apart from any real report.
 */
#include <gtest/gtest.h>

#include <limits>

#include "exporting/build.h"
#include "exporting/cash.h"
#include "exporting/labels.h"
#include "exporting/table.h"
#include "exporting/upkeep.h"

namespace vorlo::exporting {
namespace {

using calendar::Date;
using report::calc::CashResult;
using report::calc::CashTotals;
using money::Cents;

TEST(ReportLabels, LanguagesFallbacksAndTheBaseTable) {
  EXPECT_EQ(Label("total_row", "en"), "Total");
  // Only the exact text "en" selects English. An empty language, capitals or a regional form fall
  // back to Italian.
  for (std::string_view lang : {"it", "", "EN", "en-GB"}) EXPECT_EQ(Label("total_row", lang), "Totale");
  EXPECT_EQ(Label("no_such_key", "en"), "no_such_key");
  EXPECT_EQ(Label("net_cents", "it"), "Netto");
  EXPECT_EQ(Label("gross_cents", "it"), "Lordo");
  EXPECT_EQ(Label("vat_rate_bp", "it"), "Aliquota IVA %");
  EXPECT_EQ(Label("loa_cm", "en"), "LOA (m)");
  EXPECT_EQ(YesNo(true, "it"), Text("Sì"));
  EXPECT_EQ(YesNo(true, "en"), Text("Yes"));
  EXPECT_EQ(YesNo(false, "en"), Text("No"));
  // The 196 base keys, the 41 storage, maintenance and utility keys (one of them already a base
  // key), the 16 rental keys, the 13 sensors keys not already there and the yard keys the
  // rental ones do not already hold.
  EXPECT_EQ(LabelCount(), 295u);
  // The label goes in empty and comes out filled from the key, while the type passes through
  // unchanged.
  auto cols = Columns({{"number", "", Type::kText}, {"total_cents", "", Type::kCents}}, "en");
  EXPECT_EQ(cols[0].label, "Number");
  EXPECT_EQ(cols[1].type, Type::kCents);
}

// Builds one business day with an ordinary receipt and a voided one that has no method. The
// section goes into the envelope alone; both records stay "fiscal", so the tests can switch
// layouts with the same data.
CashResult CashFixture(std::string section) {
  CashResult r;
  r.envelope.report = "cash";
  r.envelope.from = r.envelope.to = calendar::Parse("2026-03-02");
  r.envelope.section = std::move(section);
  report::calc::CashRecord a;
  a.section = "fiscal";
  a.business_date = r.envelope.from;
  a.number = "20260302-0001";
  a.method = "cash";
  a.total = Cents(12200);
  report::calc::CashRecord b = a;
  b.number = "20260302-0002";
  b.method = "";
  b.total = Cents(0);
  // Voided money is negative, and the tables print it with its sign, as -24,40.
  b.void_cents = Cents(-2440);
  r.records = {a, b};
  r.totals.sessions = 1;
  r.totals.difference = Cents(-200);
  r.totals.documents = 1;
  r.totals.fiscal_total = Cents(12200);
  r.totals.fiscal_void = Cents(-2440);
  // The rate is in hundredths of a percent: 2200 is 22 %, which on 10000 cents net gives 2200 of
  // VAT and 12200 gross. The empty text is the VAT nature and must become an empty cell.
  r.totals.vat = {{2200, "", Cents(10000), Cents(2200), Cents(12200)}};
  // The two methods add up to the 12200 of the fiscal total. The first has no name, to check that
  // name and code both stay empty.
  r.totals.methods = {{"", Cents(100)}, {"cash", Cents(12100)}};
  r.groups = {{"1000", "", r.totals}};
  return r;
}

TEST(CashExport, FiscalAndSessionTablesWithTheirSheets) {
  Table f = Cash(CashFixture("fiscal"), "it");
  ASSERT_EQ(f.columns.size(), 6u);
  EXPECT_EQ(f.columns[1].label, "Numero");
  EXPECT_EQ(f.total, (Row{Text("Totale"), Value(), Value(), Value(), Int(12200), Int(-2440)}));
  // The method by name for the reader, and by code for a machine.
  EXPECT_EQ(CSVBytes(f),
            "\xEF\xBB\xBF" "Data contabile;Numero;Metodo;Metodo (codice);Totale;Annullato\r\n"
            "02/03/2026;20260302-0001;Contanti;cash;122,00;0,00\r\n"
            "02/03/2026;20260302-0002;;;0,00;-24,40\r\n"
            "Totale;;;;122,00;-24,40\r\n");
  ASSERT_EQ(f.summaries.size(), 3u);
  EXPECT_EQ(f.summaries[0].name, "Riepilogo");
  EXPECT_EQ(f.summaries[0].rows[0][0], Text("1000"));  // an empty label shows the key
  EXPECT_EQ(f.summaries[0].columns.size(), 6u);
  EXPECT_EQ(f.summaries[1].name, "IVA");
  EXPECT_EQ(f.summaries[1].rows[0], (Row{Int(2200), Value(), Int(10000), Int(2200), Int(12200)}));
  EXPECT_EQ(f.summaries[2].name, "Metodi");
  EXPECT_EQ(f.summaries[2].rows[0], (Row{Value(), Value(), Int(100)}));
  EXPECT_EQ(f.summaries[2].rows[1], (Row{Text("Contanti"), Text("cash"), Int(12100)}));
  EXPECT_EQ(f.summaries[2].columns[1].label, "Metodo (codice)");

  // Capitals or a trailing space are enough to miss "fiscal", and all such sections get the eight
  // session columns.
  for (std::string section : {"sessions", "", "Fiscal", "fiscal "}) {
    Table s = Cash(CashFixture(section), "en");
    ASSERT_EQ(s.columns.size(), 8u) << section;
    EXPECT_EQ(s.columns[1].label, "Register");
    EXPECT_EQ(s.columns[3].label, s.columns[2].label + " (code)");
    EXPECT_EQ(s.total[0], Text("Total"));
    EXPECT_EQ(s.total[7], Int(-200));
    EXPECT_TRUE(s.total[3].IsNull());
    EXPECT_EQ(s.summaries[1].columns[0].label, "VAT rate %");
    EXPECT_EQ(s.summaries[0].columns[0].label, "Group");
  }
  // A result with nothing set must still give a workbook. An XLSX file is a ZIP archive, and those
  // start with "PK".
  std::string book = XLSXBytes(Cash(CashResult{}, "en"));
  EXPECT_EQ(book.substr(0, 2), "PK");
}

// A record whose first column has a total of its own keeps it and carries no label.
TEST(ReportBuild, FirstColumnTotalWinsOverTheLabel) {
  struct Rec { int64_t n; };
  // The flag lets the getter below return an empty value, as a withheld total would.
  struct Tot { int64_t n; bool ok; };
  report::calc::Result<Tot, Rec> res;
  res.records = {{1}, {2}};
  res.totals = {3, true};
  // The third entry of a row column names the totals column that supplies its total. "count" finds
  // one; "missing" finds none, so that cell stays empty.
  Spec<Rec, Tot> spec{{{"count", Type::kInteger, "count", [](const Rec& r) { return Int(r.n); }},
                       {"x", Type::kInteger, "missing", [](const Rec&) { return Value(); }}},
                      {{"count", Type::kInteger, [](const Tot& t) { return t.ok ? Int(t.n) : Value(); }}}};
  Table t = Build(res, "it", spec);
  EXPECT_EQ(t.total, (Row{Int(3), Value()}));
  res.totals.ok = false;
  EXPECT_EQ(Build(res, "en", spec).total, (Row{Text("Total"), Value()}));
  // The summary sheet exists even without groups; it then has headers and no rows.
  EXPECT_EQ(Build(res, "en", spec).summaries.size(), 1u);
  EXPECT_TRUE(Build(res, "en", spec).summaries[0].rows.empty());
}

TEST(UpkeepExport, MaintenanceTotalsCountTasksAndOverdue) {
  report::calc::MaintenanceResult r;
  r.envelope.report = "maintenance";
  r.envelope.from = calendar::Parse("2026-05-01");
  r.envelope.to = calendar::Parse("2026-05-31");
  report::calc::MaintenanceRecord late;
  late.element_type = "berth";
  late.element_code = "A1";
  late.source = "office";
  late.priority = "high";
  late.status = "open";
  late.due_on = calendar::Parse("2026-05-10");
  late.overdue = true;
  late.overdue_days = 10;
  late.internal_minutes = 45;
  report::calc::MaintenanceRecord done = late;
  done.element_type = "";
  done.element_code = "";
  done.status = "done";
  done.done_on = calendar::Parse("2026-05-12");
  done.overdue = false;
  done.overdue_days = 2;
  done.external_cost = report::calc::OptCents::Of(Cents(1500));
  r.records = {late, done, done, done, late};
  // Filled by position, so the order of the fields matters: 5 tasks, 2 open, 3 done, 2 overdue and
  // 225 minutes, which is 5 times 45. In the total row the 5 stands under the status and the 2
  // under the days of delay. That 2 counts overdue tasks; the days themselves would add up to 26.
  r.totals = {5, 2, 0, 0, 3, 0, 2, 225, {}};  // money withheld
  Table t = Maintenance(r, "it");
  EXPECT_EQ(CSVBytes(t),
            "\xEF\xBB\xBF" "Tipo elemento;Tipo elemento (codice);Elemento;Intervento;"
            "Intervento (codice);Origine;Origine (codice);Priorità;Priorità (codice);Stato;"
            "Stato (codice);Scadenza;Eseguito il;Giorni di ritardo;Minuti interni;Costi esterni\r\n"
            "Posto barca;berth;A1;;;Ufficio;office;Alta;high;Aperto;open;10/05/2026;;10;45;\r\n"
            ";;;;;Ufficio;office;Alta;high;Eseguito;done;10/05/2026;12/05/2026;2;45;15,00\r\n"
            ";;;;;Ufficio;office;Alta;high;Eseguito;done;10/05/2026;12/05/2026;2;45;15,00\r\n"
            ";;;;;Ufficio;office;Alta;high;Eseguito;done;10/05/2026;12/05/2026;2;45;15,00\r\n"
            "Posto barca;berth;A1;;;Ufficio;office;Alta;high;Aperto;open;10/05/2026;;10;45;\r\n"
            "Totale;;;;;;;;;5;;;;2;225;\r\n");
  ASSERT_EQ(t.summaries.size(), 1u);
  EXPECT_EQ(t.summaries[0].columns.size(), 10u);
  EXPECT_EQ(t.summaries[0].columns[2].label, "Aperti");
}

TEST(UpkeepExport, UtilitiesShowAtMostOneAmountPerRow) {
  report::calc::UtilitiesResult r;
  r.envelope.report = "utilities";
  report::calc::UtilitiesRecord pending;
  pending.meter_code = "M1";
  pending.kind = "power";
  pending.first = calendar::Parse("2026-05-01");
  pending.last = calendar::Parse("2026-05-03");
  pending.nights = 3;
  pending.qty_milli = 12345;
  pending.status = "pending";
  pending.pending_value = report::calc::OptCents::Of(Cents(309));
  report::calc::UtilitiesRecord unassigned = pending;
  unassigned.status = "unassigned";
  unassigned.pending_value = {};
  r.records = {pending, unassigned};
  r.totals.power_milli = 24690;
  r.totals.pending_value = report::calc::OptCents::Of(Cents(309));
  // A charged total of zero is a known amount and prints as 0,00, unlike the rows, whose charged
  // amount is not set and stays empty.
  r.totals.charged = report::calc::OptCents::Of(Cents(0));
  Table t = Utilities(r, "en");
  // English changes the words only: dates stay day first and decimals keep the comma, so 12345
  // thousandths print as 12,345. The total row leaves the quantity empty although the power total
  // is known.
  EXPECT_EQ(CSVBytes(t),
            "\xEF\xBB\xBF" "Meter;Kind;Kind (code);Resource type;Resource type (code);Contract;"
            "From night;Last night;Nights;Quantity;Status;Status (code);Charged amount;"
            "Value to charge\r\n"
            "M1;Power;power;;;;01/05/2026;03/05/2026;3;12,345;Pending;pending;;3,09\r\n"
            "M1;Power;power;;;;01/05/2026;03/05/2026;3;12,345;Unassigned;unassigned;;\r\n"
            "Total;;;;;;;;;;;;0,00;3,09\r\n");
  EXPECT_EQ(t.summaries[0].columns[1].label, "Power (kWh)");
}

}  // namespace
}  // namespace vorlo::exporting
