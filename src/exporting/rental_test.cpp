/*
 * Compares the whole CSV text of each rental view with the expected bytes, then checks the summary
 * headings and reads the workbook back. One fixture serves all views: a record with every figure
 * set beside one with almost nothing set, so that filled and empty cells are both covered.
 */
#include "exporting/rental.h"

#include <gtest/gtest.h>

#include "xlsx/reader.h"

namespace vorlo::exporting {
namespace {

using money::Cents;
using CalcBP = report::calc::BP;
using CalcOpt = report::calc::Opt;
using CalcCents = report::calc::OptCents;
using report::calc::RentalRecord;
using report::calc::RentalResult;

// The figures agree with each other, which makes the expected files easy to follow: 9 of 18 slots
// are 5000 basis points, 10000 net and 2200 VAT make 12200 gross, and 3000 retained and 17000
// released use up the deposit of 20000.
RentalResult RentalFixture() {
  RentalResult r;
  r.envelope.report = "rental";
  r.envelope.from = calendar::Parse("2026-06-01");
  r.envelope.to = calendar::Parse("2026-06-02");
  RentalRecord a;
  a.date = r.envelope.from;
  a.unit_code = "U1";
  a.category = "rib";
  a.booking_number = "NL2026-000001";
  a.formula_code = "DAY";
  a.line_kind = "unit";
  a.available_slots = CalcOpt::Of(18);
  a.rented_slots = CalcOpt::Of(9);
  a.utilisation_bp = CalcBP::Of(5000);
  a.net = CalcCents::Of(Cents(10000));
  a.vat = CalcCents::Of(Cents(2200));
  a.gross = CalcCents::Of(Cents(12200));
  a.damage_status = "charged";
  a.estimate = CalcCents::Of(Cents(8000));
  a.retained = CalcCents::Of(Cents(3000));
  a.deposit_mode = "cash";
  a.deposit_status = "partially_retained";
  a.deposit = CalcCents::Of(Cents(20000));
  a.released = CalcCents::Of(Cents(17000));
  // A zero that is set: it must print as 0,00, unlike an amount that was never set.
  a.outstanding = CalcCents::Of(Cents(0));
  RentalRecord b;  // a fully blocked day: no utilisation, empty texts
  // Zero slots are set on purpose, so they print as 0 while the unset utilisation beside them
  // stays empty. The date is left unset too, so the line starts with an empty field.
  b.available_slots = CalcOpt::Of(0);
  b.rented_slots = CalcOpt::Of(0);
  r.records = {a, b};
  r.totals.records = 2;
  r.totals.available_slots = CalcOpt::Of(18);
  r.totals.rented_slots = CalcOpt::Of(9);
  r.totals.utilisation_bp = CalcBP::Of(5000);
  r.totals.net = CalcCents::Of(Cents(10000));
  r.totals.vat = CalcCents::Of(Cents(2200));
  r.totals.gross = CalcCents::Of(Cents(12200));
  r.totals.estimate = CalcCents::Of(Cents(8000));
  r.totals.retained = CalcCents::Of(Cents(3000));
  r.totals.deposit = CalcCents::Of(Cents(20000));
  r.totals.released = CalcCents::Of(Cents(17000));
  r.totals.outstanding = CalcCents::Of(Cents(0));
  // A copy, so that only the second group loses its ratio and r.totals stays whole.
  auto none = r.totals;
  none.utilisation_bp = CalcBP{};
  r.groups = {{"U1", "U1", r.totals}, {"none", "none", none}};
  return r;
}

TEST(RentalExport, ColumnsOfEveryView) {
  struct Case {
    std::string view, lang, csv;
    std::vector<std::string> summary_head;
  };
  // The byte-order mark is a string literal of its own because a hex escape takes in every hex
  // digit that follows, and "Da" would be read as two more. The third line of each text is the
  // nearly empty record, which must still have all its separators.
  const Case cases[] = {
      {"", "it",
       "\xEF\xBB\xBF" "Data;Unità;Categoria;Slot disponibili;Slot noleggiati;Utilizzo %\r\n"
       "01/06/2026;U1;rib;18;9;50,00\r\n"
       ";;;0;0;\r\n"
       "Totale;;;18;9;50,00\r\n",
       {"Gruppo", "Slot disponibili", "Slot noleggiati", "Utilizzo %"}},
      {"revenue", "en",
       "\xEF\xBB\xBF" "Date;Rental;Unit;Category;Formula;Line kind;Net;VAT;Gross\r\n"
       "01/06/2026;NL2026-000001;U1;rib;DAY;unit;100,00;22,00;122,00\r\n"
       ";;;;;;;;\r\n"
       "Total;;;;;;100,00;22,00;122,00\r\n",
       {"Group", "Rows", "Net", "VAT", "Gross"}},
      {"damages", "it",
       "\xEF\xBB\xBF" "Data;Noleggio;Unità;Stato danno;Stima;Trattenuto\r\n"
       "01/06/2026;NL2026-000001;U1;charged;80,00;30,00\r\n"
       ";;;;;\r\n"
       "Totale;;;;80,00;30,00\r\n",
       {"Gruppo", "Righe", "Stima", "Trattenuto"}},
      {"deposits", "en",
       "\xEF\xBB\xBF" "Date;Rental;Unit;Deposit mode;Deposit status;Deposit;Retained;Released;"
       "Outstanding\r\n"
       "01/06/2026;NL2026-000001;U1;cash;partially_retained;200,00;30,00;170,00;0,00\r\n"
       ";;;;;;;;\r\n"
       "Total;;;;;200,00;30,00;170,00;0,00\r\n",
       {"Group", "Rows", "Deposit", "Retained", "Released", "Outstanding"}},
  };
  for (const Case& c : cases) {
    Table t = Rental(RentalFixture(), c.view, c.lang);
    EXPECT_EQ(CSVBytes(t), c.csv) << c.view;
    ASSERT_EQ(t.summaries.size(), 1u);
    std::vector<std::string> head;
    // Only the labels are compared: the group heading and then the totals in their order. The
    // utilisation view has no "Righe" heading, as it carries no record count.
    for (const Column& col : t.summaries[0].columns) head.push_back(col.label);
    EXPECT_EQ(head, c.summary_head) << c.view;
    ASSERT_EQ(t.summaries[0].rows.size(), 2u);
    // Row 1 is the group without a ratio, and column 3 is the utilisation, after the group name
    // and the two slot figures.
    if (c.view.empty()) {
      EXPECT_TRUE(t.summaries[0].rows[1][3].IsNull());
    }
    // The workbook's first sheet holds the same header and record rows.
    auto sheet = xlsx::ReadFirstSheet(XLSXBytes(t), xlsx::Limits{1 << 24, 0, 0, 0});
    ASSERT_GE(sheet.size(), 3u) << c.view;
    EXPECT_EQ(sheet[0].size(), t.columns.size()) << c.view;
    // In the utilisation view the unit follows the date directly; in the others the booking number
    // comes in between.
    EXPECT_EQ(sheet[1][1], c.view.empty() ? "U1" : "NL2026-000001") << c.view;
  }
  // Only the exact lower-case names choose a view.
  for (std::string view : {"Revenue", "DAMAGES", "deposit", "utilisation"}) {
    // Even "utilisation" matches no branch by name and gets its columns through the fallback. They
    // are the date, unit, category, two slot figures and the ratio, six in all.
    Table t = Rental(RentalFixture(), view, "it");
    ASSERT_EQ(t.columns.size(), 6u) << view;
    EXPECT_EQ(t.columns[5].key, "utilisation_bp") << view;
  }
  // With no records there are no rows, but the total row is still built and keeps its label in the
  // first cell.
  Table empty = Rental(RentalResult{}, "revenue", "en");
  EXPECT_TRUE(empty.rows.empty());
  EXPECT_EQ(empty.total[0], Text("Total"));
}

}  // namespace
}  // namespace vorlo::exporting
