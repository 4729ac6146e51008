/*
 * Checks the comparison table through its CSV text, its file name and the cells of its workbook
 * sheet, in both languages and for several units.
 */
#include "exporting/comparison.h"

#include <gtest/gtest.h>

#include "xlsx/writer.h"

namespace vorlo::exporting {
namespace {

namespace rc = report::calc;

// The totals agree with their parts: 10 of 62 is 1613 basis points, 2 of 62 is 323, the difference
// is 1290, and 1290 over 323 is 39938. The second day pairs 8550 with parts 1 and 1, which shows
// that the export prints the given value and does not recompute it.
report::calc::Comparison OccupancyComparison() {
  const calendar::Date from = calendar::Parse("2027-03-01"), to = calendar::Parse("2027-03-02");
  report::calc::Comparison c{
      .indicator = "occupancy",
      .unit = "bp",
      .align = "date",
      .granularity = "day",
      .years_back = 1,
      .current = {from, to, rc::Opt::Of(1613), 10, 62, true},
      .previous = {calendar::Parse("2026-03-01"), calendar::Parse("2026-03-02"), rc::Opt::Of(323),
                   2, 62, true},
      .delta = rc::Opt::Of(1290),
      .delta_bp = rc::BP::Of(39938)};
  c.series = {rc::ComparisonPoint{from, rc::Opt::Of(5000), rc::Opt::Of(0), 1, 2, 0, 2, true},
              rc::ComparisonPoint{to, rc::Opt{}, rc::Opt::Of(8550), 0, 0, 1, 1, true}};
  return c;
}

TEST(ComparisonExport, FractionByDayInBothLanguages) {
  Table en = Comparison(OccupancyComparison(), "en");
  EXPECT_EQ(en.Filename("csv"), "vorlo-comparison-2027-03-01-2027-03-02.csv");
  // A value that is not defined leaves its cell empty; its parts still show, 0 included.
  EXPECT_EQ(CSVBytes(en),
            "\xEF\xBB\xBF"
            "Bucket;Value;Previous value;Numerator;Denominator;Previous numerator;"
            "Previous denominator\r\n"
            "01/03/2027;50,00;0,00;1;2;0;2\r\n"
            "02/03/2027;;85,50;0;0;1;1\r\n"
            "Total;16,13;3,23;10;62;2;62\r\n");
  Table it = Comparison(OccupancyComparison(), "it");
  // 80 bytes are the 3 of the byte order mark and 77 of the header, so the text ends inside the
  // sixth label.
  EXPECT_EQ(CSVBytes(it).substr(0, 80),
            "\xEF\xBB\xBF"
            "Periodo;Valore;Valore anno precedente;Numeratore;Denominatore;Numeratore anno");
  // The workbook's total row begins with a text cell in the date column.
  const xlsx::Sheet s = internal::XLSXSheet("Dati", it.columns, {it.total});
  ASSERT_EQ(s.rows.size(), 1u);
  EXPECT_EQ(s.rows[0][0].kind, xlsx::kKindString);
  EXPECT_EQ(s.rows[0][0].s, "Totale");
  EXPECT_EQ(s.rows[0][1].n, "16.13");
}

TEST(ComparisonExport, PlainValuesAndAFractionOnlyBefore) {
  report::calc::Comparison c = OccupancyComparison();
  c.unit = "count";
  c.current = {c.current.from, c.current.to, rc::Opt::Of(8550), 0, 0, false};
  c.previous.has_fraction = false;
  c.series.clear();
  // An empty series leaves the header and the total row.
  EXPECT_EQ(CSVBytes(Comparison(c, "en")),
            "\xEF\xBB\xBF"
            "Bucket;Value;Previous value\r\n"
            "Total;8550;323\r\n");
  // A fraction on the previous side alone is enough to add the four parts: 3 + 4 = 7.
  c.previous.has_fraction = true;
  Table t = Comparison(c, "en");
  EXPECT_EQ(t.columns.size(), 7u);
  EXPECT_EQ(t.total.size(), 7u);
  // This unit is printed divided by 10000 with two decimals: 8550 gives 0,86 and 323 gives 0,03.
  c.unit = "cm2_night";
  EXPECT_NE(CSVBytes(Comparison(c, "en")).find("\r\nTotal;0,86;0,03;0;0;2;62\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace vorlo::exporting
