/*
 * Checks the five export builders for lost demand, customers, production, accruals and presences
 * on small results filled by hand. Each test sets the records and the totals separately, calls the
 * builder, and looks at column counts, single cells or the whole CSV text. No report is calculated
 * here, so the fixtures must already agree in themselves. For the builders that vary by section,
 * the section in the envelope picks the columns, whatever section the records carry.
 */
#include "exporting/demand.h"

#include <gtest/gtest.h>

namespace vorlo::exporting {
namespace {

using money::Cents;
using report::calc::OptCents;

TEST(DemandExport, LostDemandWithAndWithoutValues) {
  report::calc::LostDemandResult r;
  r.envelope.report = "lost-demand";
  r.envelope.from = calendar::Parse("2026-06-01");
  r.envelope.to = calendar::Parse("2026-06-05");
  report::calc::LostDemandRecord a;
  a.arrival = calendar::Parse("2026-06-04");
  a.departure = calendar::Parse("2026-06-09");
  // The stay runs over the five nights from 4 to 8 June, and the period ends on 5 June, so two
  // nights count. The builder prints this number as given.
  a.nights_in_period = 2;
  a.outcome = "declined_no_space";
  a.purpose = "transit";
  a.channel = "desk";
  a.source = "phone";
  a.loa = 1000;
  a.beam = 350;
  a.length_band = "m10_12";
  a.priced_category = "A";
  a.value = OptCents::Of(Cents(20000));
  report::calc::LostDemandRecord b = a;
  b.priced_category.clear();
  // The second inquiry has neither category nor value, and both cells must come out empty: "0,00"
  // would read as an inquiry worth nothing.
  b.value = OptCents{};
  r.records = {a, b};
  // The order is inquiries, nights, value, unpriced. Both rows have 2 nights, hence 4, while the
  // value of 20000 cents comes from the first row alone and the second is the one unpriced.
  r.totals = {2, 4, OptCents::Of(Cents(20000)), 1};
  Table t = LostDemand(r, "it");
  ASSERT_EQ(t.columns.size(), 18u);
  // Outcome, purpose, term, channel and source by name, each followed by its code.
  EXPECT_EQ(CSVBytes(t),
            "\xEF\xBB\xBF"
            "Arrivo;Partenza;Notti nel periodo;Esito;Esito (codice);Finalità;Finalità (codice);"
            "Durata;Durata (codice);Canale;Canale (codice);Origine;Origine (codice);"
            "Lunghezza (m);Larghezza (m);Fascia di lunghezza;Categoria prezzata;Valore\r\n"
            "04/06/2026;09/06/2026;2;Rifiutata: nessun posto;declined_no_space;Transito;transit;;;"
            "Ufficio;desk;Telefono;phone;10,00;3,50;m10_12;A;200,00\r\n"
            "04/06/2026;09/06/2026;2;Rifiutata: nessun posto;declined_no_space;Transito;transit;;;"
            "Ufficio;desk;Telefono;phone;10,00;3,50;m10_12;;\r\n"
            "Totale;;4;;;;;;;;;;;;;;;200,00\r\n");
  ASSERT_EQ(t.summaries[0].columns.size(), 5u);  // group, count, nights, value, unpriced

  // The first record still holds its 20000 cents, yet the total cell must be empty. The total row
  // therefore comes from the totals and isn't added up from the rows.
  r.totals.value = OptCents{};
  r.totals.unpriced = 0;
  EXPECT_TRUE(LostDemand(r, "en").total.back().IsNull());
}

TEST(DemandExport, CustomersColumnsBySection) {
  report::calc::CustomersResult r;
  r.envelope.report = "customers";
  report::calc::CustomersRecord c;
  c.section = "renewals";
  c.contract_number = "ORM-2026-0001";
  c.customer_name = "=Rossi";
  c.term = "annual";
  c.last_night = calendar::Parse("2026-06-30");
  c.renewed = 1;
  r.records = {c};
  r.totals.renewal_eligible = 1;
  r.totals.renewal_renewed = 1;
  r.totals.renewal_rate_bp = report::calc::BP::Of(10000);
  r.envelope.section = "renewals";
  Table t = Customers(r, "en");
  ASSERT_EQ(t.columns.size(), 5u);
  // The last column counts the renewed contracts, so its total is 1, while the other columns after
  // the label stay empty.
  EXPECT_EQ(t.columns.back().key, "renewed");
  EXPECT_EQ(t.total, (Row{Text("Total"), Value(), Value(), Value(), Int(1)}));
  // A name that looks like a formula reaches the file only through the writer's guard.
  EXPECT_EQ(CSVBytes(t).find(";=Rossi;"), std::string::npos);
  // The section is compared exactly: a capital letter, another name or an empty text all give the
  // twelve customer columns, although the record itself still says "renewals".
  for (std::string section : {"Renewals", "customers", ""}) {
    r.envelope.section = section;
    Table u = Customers(r, "it");
    ASSERT_EQ(u.columns.size(), 12u) << section;
    EXPECT_TRUE(u.rows[0][4].IsNull()) << "no first contract date";
    EXPECT_EQ(u.summaries[0].columns.back().key, "renewal_rate_bp");
  }
}

TEST(DemandExport, ProductionLeavesContractTotalsUnsummed) {
  report::calc::ProductionResult r;
  r.envelope.report = "production";
  report::calc::ProductionRecord p;
  p.number = "TRN-2026-0001";
  p.kind = "transit";
  p.total = Cents(30000);
  p.nights_in_period = 3;
  p.competence = Cents(30000);
  r.records = {p};
  r.totals.contracts = 1;
  r.totals.nights = 3;
  r.totals.competence = Cents(30000);
  // The group reuses the totals, so this line has to come after they are filled.
  r.groups = {{"transit", "transit", r.totals}};
  Table t = Production(r, "it");
  ASSERT_EQ(t.columns.size(), 17u);
  EXPECT_EQ(t.rows[0][1], Text("Transito"));
  EXPECT_EQ(t.columns[14].label, "Totale");
  EXPECT_EQ(t.total[0], Text("Totale"));
  // Column 14 has the header "Totale" because it shows each contract's own total; its cell in the
  // total row stays empty, while nights and competence beside it are totalled.
  EXPECT_TRUE(t.total[14].IsNull());
  EXPECT_EQ(t.total[15], Int(3));
  EXPECT_EQ(t.total[16], Int(30000));
  EXPECT_TRUE(t.summaries[0].rows[0].back().IsNull());  // no transit night
}

TEST(DemandExport, AccrualsColumnsBySectionAndTheClosingDate) {
  report::calc::AccrualsResult r;
  r.envelope.report = "accruals";
  report::calc::AccrualsRecord line;
  line.section = "deferral";
  line.date = calendar::Parse("2026-03-01");
  line.charge_number = "2026/0001";
  line.line_seq = 1;
  line.amount_net = Cents(30000);
  line.amount_gross = Cents(36600);
  line.deferral_net = Cents(20000);
  line.deferral_gross = Cents(24400);
  r.records = {line};
  r.totals.closing_date = calendar::Parse("2026-03-10");
  r.totals.deferral_net = Cents(20000);
  r.totals.deferral_gross = Cents(24400);
  // This amount belongs to the other section. The total row expected for the deferrals at the end
  // has no 150,00, which shows that the section decides which totals are printed.
  r.totals.competence_net = Cents(15000);
  r.groups = {{"deferral", "deferral", r.totals}};
  struct Case {
    const char* section;
    size_t columns;
    const char* last;
  };
  // An empty section gives the competence columns. The last key tells the two layouts of eleven
  // columns apart, which the count alone can't do.
  for (const Case& c : std::vector<Case>{{"deferral", 11, "deferral_gross_cents"},
                                         {"competence", 11, "competence_gross_cents"},
                                         {"", 11, "competence_gross_cents"},
                                         {"accrual", 6, "accrual_cents"}}) {
    r.envelope.section = c.section;
    Table t = Accruals(r, "it");
    ASSERT_EQ(t.columns.size(), c.columns) << c.section;
    EXPECT_EQ(t.columns.back().key, c.last) << c.section;
    EXPECT_EQ(t.total[0], Text("Totale"));
    for (const Value& v : t.total) EXPECT_NE(v, Day(r.totals.closing_date)) << c.section;
    EXPECT_EQ(t.summaries[0].rows[0][1], Day(r.totals.closing_date));
  }
  r.envelope.section = "deferral";
  std::string csv = CSVBytes(Accruals(r, "it"));
  // Nine separators put the two deferral totals in the last two of eleven cells, so the line's
  // full net and gross amounts have no total. The line breaks at both ends pin the whole row.
  EXPECT_NE(csv.find("\r\nTotale;;;;;;;;;200,00;244,00\r\n"), std::string::npos) << csv;
}

TEST(DemandExport, PresencesColumnsBySectionAndWithheldMoney) {
  report::calc::PresencesResult r;
  r.envelope.report = "presences";
  report::calc::PresencesRecord rel;
  rel.section = "releases";
  rel.contract_number = "ORM-2026-0001";
  rel.contract_kind = "mooring";
  rel.release_from = calendar::Parse("2026-07-01");
  rel.release_to = calendar::Parse("2026-07-10");
  // Both end dates count: 1 to 10 July makes ten nights.
  rel.released_nights = 10;
  rel.resold_nights = 3;
  r.records = {rel};
  r.totals.releases = 1;
  r.totals.released_nights = 10;
  r.totals.resold_nights = 3;
  struct Case {
    const char* section;
    size_t columns;
    const char* first;
  };
  for (const Case& c : std::vector<Case>{{"movements", 8, "night"},
                                         {"", 8, "night"},
                                         {"absences", 6, "contract_number"},
                                         {"releases", 11, "contract_number"}}) {
    // The records stay the same in each round, and the summary sheet keeps its nine columns
    // whichever section is chosen.
    r.envelope.section = c.section;
    Table t = Presences(r, "it");
    ASSERT_EQ(t.columns.size(), c.columns) << c.section;
    EXPECT_EQ(t.columns[0].key, c.first) << c.section;
    EXPECT_EQ(t.total[0], Text("Totale")) << c.section;
    EXPECT_EQ(t.summaries[0].columns.size(), 9u);
  }
  r.envelope.section = "releases";
  Table t = Presences(r, "it");
  EXPECT_EQ(t.total, (Row{Text("Totale"), Value(), Value(), Value(), Value(), Value(), Value(),
                          Int(10), Int(3), Value(), Value()}));
  EXPECT_EQ(t.rows[0][1], Text("Ormeggio"));  // the contract's kind by name, then its code
  EXPECT_EQ(t.rows[0][2], Text("mooring"));
  EXPECT_TRUE(t.rows[0][9].IsNull());  // credit withheld
  // The credit has to be set in the record and in the totals, since each cell is read from its own
  // source; setting one would leave the other empty.
  r.records[0].credit = OptCents::Of(Cents(5000));
  r.totals.release_credit = OptCents::Of(Cents(5000));
  t = Presences(r, "it");
  EXPECT_EQ(t.rows[0][9], Opt(Optional{5000, true}));
  EXPECT_EQ(t.total[9], Opt(Optional{5000, true}));
}

}  // namespace
}  // namespace vorlo::exporting
