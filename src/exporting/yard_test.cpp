/*
 * Checks the yard export from end to end: one fixture goes through Yard for each view, and the
 * result is compared as CSV bytes, as summary columns and as an XLSX header read back. The fixture
 * has one record with its figures filled in and one nearly empty record, so every CSV case shows
 * values and blanks side by side. Later checks cover what the CSV cannot show: cell values,
 * summary contents, fallback views and an empty result.
 */
#include "exporting/yard.h"

#include <gtest/gtest.h>

#include "xlsx/reader.h"

namespace vorlo::exporting {
namespace {

using money::Cents;
using CalcBP = report::calc::BP;
using CalcOpt = report::calc::Opt;
using CalcCents = report::calc::OptCents;
using report::calc::YardRecord;
using report::calc::YardResult;

// Builds a result by hand, so its figures must agree with each other: nothing here recalculates
// them. Load is assigned over capacity in basis points, 9000 / 8000 = 11250. Margin is revenue
// less cost, 10000 - 5250 = 4750 cents, which is 4750 basis points of revenue.
YardResult YardFixture() {
  YardResult r;
  r.envelope.report = "yard";
  r.envelope.from = r.envelope.to = calendar::Parse("2026-03-02");
  YardRecord a;
  a.date = r.envelope.from;
  a.employee_code = "E1";
  a.employee_name = "Eva Neri";
  a.department = "yard";
  a.work_order_number = "C2026-000001";
  a.work_order_status = "in_progress";
  a.billing_mode = "actual";
  a.work_type_code = "PAINT";
  a.qualification_id = "q1";
  a.hours_milli = CalcOpt::Of(1500);
  a.capacity = CalcOpt::Of(8000);
  a.assigned = CalcOpt::Of(9000);
  a.actual = CalcOpt::Of(1500);
  a.load_bp = CalcBP::Of(11250);
  a.overload = true;
  a.revenue = CalcCents::Of(Cents(10000));
  a.cost = CalcCents::Of(Cents(5250));
  a.cost_labour = CalcCents::Of(Cents(5250));
  // A known zero, printed as 0,00; the second record leaves the same fields unset and prints
  // blanks.
  a.cost_material = a.cost_service = a.cost_external = CalcCents::Of(Cents(0));
  a.margin = CalcCents::Of(Cents(4750));
  a.margin_bp = CalcBP::Of(4750);
  a.quote_net = CalcCents::Of(Cents(9000));
  a.delta_net = CalcCents::Of(Cents(1000));
  a.equipment_code = "TL1";
  a.from_slot = 0;
  a.to_slot = 4;
  a.purpose = "launch";
  a.booking_status = "booked";
  YardRecord bay;  // a bay day: only its date, bay and assigned hours
  bay.date = r.envelope.from;
  bay.bay = "B1";
  bay.assigned = CalcOpt::Of(500);
  r.records = {a, bay};
  r.totals.records = 2;
  r.totals.hours_milli = 1500;
  r.totals.capacity = CalcOpt::Of(8000);
  // Both records count here, 9000 + 500 = 9500, which over a capacity of 8000 gives the total load
  // of 11875. The quote total is left unset, so its total cell is expected to be blank.
  r.totals.assigned = CalcOpt::Of(9500);
  r.totals.load_bp = CalcBP::Of(11875);
  r.totals.revenue = CalcCents::Of(Cents(10000));
  r.totals.cost = CalcCents::Of(Cents(5250));
  r.totals.margin = CalcCents::Of(Cents(4750));
  r.totals.margin_bp = CalcBP::Of(4750);
  r.totals.booked_slots = CalcOpt::Of(4);
  r.totals.window_slots = CalcOpt::Of(48);
  // Copies the totals, so it must come after they are all filled in.
  r.groups = {{"booked", "booked", r.totals}};
  return r;
}

TEST(YardExport, ColumnsOfEveryView) {
  // summary_columns is the group column plus one for each total of the view: the load view has
  // four totals, hence 5.
  struct Case {
    std::string view, lang, csv;
    size_t summary_columns;
  };
  // The byte order mark is a separate literal because a hex escape takes in all hex digits that
  // follow, and headings such as Data begin with some. Both languages expect semicolons, decimal
  // commas and day-first dates; only the words change.
  const Case cases[] = {
      {"", "it",
       "\xEF\xBB\xBF" "Data;Dipendente;Nome;Commessa;Lavorazione;Qualifica;Ore;Costo\r\n"
       "02/03/2026;E1;Eva Neri;C2026-000001;PAINT;q1;1,500;52,50\r\n"
       "02/03/2026;;;;;;;\r\n"
       "Totale;;;;;;1,500;52,50\r\n",
       3},
      {"load", "en",
       "\xEF\xBB\xBF" "Date;Employee;Name;Department;Bay;Capacity (hours);Assigned (hours);"
       "Actual (hours);Load %;Overload\r\n"
       "02/03/2026;E1;Eva Neri;yard;;8,000;9,000;1,500;112,50;Yes\r\n"
       "02/03/2026;;;;B1;;0,500;;;\r\n"
       "Total;;;;;8,000;9,500;1,500;118,75;\r\n",
       5},
      {"margins_by_work_type", "it",
       "\xEF\xBB\xBF" "Commessa;Stato commessa;Modalità;Lavorazione;Ricavo;Costo;Costo manodopera;"
       "Costo materiali;Costo servizi;Costi esterni;Margine;Margine %;Imponibile preventivo;"
       "Scostamento\r\n"
       "C2026-000001;in_progress;actual;PAINT;100,00;52,50;52,50;0,00;0,00;0,00;47,50;47,50;"
       "90,00;10,00\r\n"
       ";;;;;;;;;;;;;\r\n"
       "Totale;;;;100,00;52,50;;;;;47,50;47,50;;\r\n",
       7},
      {"lifting", "en",
       "\xEF\xBB\xBF" "Date;Equipment;From slot;To slot;Purpose;Status\r\n"
       "02/03/2026;TL1;0;4;launch;booked\r\n"
       "02/03/2026;;;;;\r\n"
       "Total;;;;;\r\n",
       3},
  };
  for (const Case& c : cases) {
    Table t = Yard(YardFixture(), c.view, c.lang);
    EXPECT_EQ(CSVBytes(t), c.csv) << c.view;
    // Stops the test here on a wrong count, since the next line indexes the first summary.
    ASSERT_EQ(t.summaries.size(), 1u);
    EXPECT_EQ(t.summaries[0].columns.size(), c.summary_columns) << c.view;
    auto sheet = xlsx::ReadFirstSheet(XLSXBytes(t), xlsx::Limits{1 << 24, 0, 0, 0});
    ASSERT_GE(sheet.size(), 3u) << c.view;
    EXPECT_EQ(sheet[0].size(), t.columns.size()) << c.view;
  }
  // Index 9 is the overload column; the cell already holds the translated word.
  EXPECT_EQ(Yard(YardFixture(), "load", "it").rows[0][9], Text("Sì"));
  Table margins = Yard(YardFixture(), "margins", "en");
  EXPECT_EQ(margins.columns.size(), 14u);
  EXPECT_EQ(margins.summaries[0].columns[1].label, "Rows");
  EXPECT_EQ(margins.summaries[0].rows[0][1], Int(2));
  // Matching is exact, so wrong case or a partial name falls back to the hours columns, where
  // hours_milli is at index 6.
  for (std::string view : {"Load", "margin", "by_work_type", "hours"}) {
    Table t = Yard(YardFixture(), view, "it");
    ASSERT_EQ(t.columns.size(), 8u) << view;
    EXPECT_EQ(t.columns[6].key, "hours_milli") << view;
  }
  Table lifting = Yard(YardFixture(), "lifting", "it");
  EXPECT_EQ(lifting.summaries[0].rows[0], (Row{Text("booked"), Int(4), Int(48)}));
  // With no records the total row is still present and labelled.
  Table empty = Yard(YardResult{}, "hours", "en");
  EXPECT_TRUE(empty.rows.empty());
  EXPECT_EQ(empty.total[0], Text("Total"));
}

}  // namespace
}  // namespace vorlo::exporting
