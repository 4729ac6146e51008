/*
 * Tests the cells, the number and text formatting and both writers on small tables made in place,
 * without any report behind them. The cell tests go through tables of cases, comparing the CSV and
 * workbook forms of the same value. The file tests then check a whole CSV byte for byte, the sheet
 * built for a workbook, and the error raised when two sheet names clash.
 */
#include "exporting/table.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "base/error.h"
#include "xlsx/writer.h"

namespace vorlo::exporting {
namespace {

using internal::CSVCell;
using internal::Decimal;

calendar::Date ExportDay(int y, int m, int d) { return calendar::Date::FromCivil(y, m, d); }

TEST(ExportCells, ConstructorsAndPlainForms) {
  EXPECT_TRUE(Text("").IsNull());
  EXPECT_TRUE(Day(calendar::Date{}).IsNull());
  EXPECT_TRUE(Opt({}).IsNull());
  // The value 5 must be ignored because ok is false; the next check is the reverse, a zero that
  // counts.
  EXPECT_TRUE(BP({.value = 5, .ok = false}).IsNull());
  EXPECT_EQ(Opt({.value = 0, .ok = true}).Int64(), (std::pair<int64_t, bool>{0, true}));
  EXPECT_EQ(Text("x").Int64().second, false);
  EXPECT_EQ(Int(-42).String(), "-42");
  EXPECT_EQ(Day(ExportDay(2024, 3, 5)).String(), "2024-03-05");
  EXPECT_EQ(Value().String(), "");
  EXPECT_EQ(internal::ItalianDate(ExportDay(2024, 3, 5)), "05/03/2024");
  // Day and month are padded to two digits, but the year is not.
  EXPECT_EQ(internal::ItalianDate(ExportDay(812, 11, 20)), "20/11/812");
  const Table t{.report = "occupancy", .from = ExportDay(2024, 1, 1), .to = ExportDay(2024, 12, 31)};
  EXPECT_EQ(t.Filename("csv"), "vorlo-occupancy-2024-01-01-2024-12-31.csv");
  // Both dates are zero here, which leaves the two dashes with nothing after them.
  EXPECT_EQ(Table{.report = "work-order-account"}.Filename("xlsx"),
            "vorlo-work-order-account--.xlsx");
  // Covers a night or metre variant of several units, and an unknown and an empty unit, both of
  // which fall back to integer.
  const std::pair<std::string_view, Type> units[] = {
      {"bp", Type::kBP},         {"cm_night", Type::kCM},         {"cm2_night", Type::kCM2},
      {"cents", Type::kCents},   {"cents_per_m", Type::kCents},   {"count", Type::kInteger},
      {"", Type::kInteger}};
  for (const auto& [unit, want] : units) EXPECT_EQ(UnitType(unit), want) << unit;
}

TEST(ExportCells, NumbersByColumnType) {
  struct Case {
    int64_t v;
    Type type;
    std::string csv, xlsx;
  };
  // The kCM2 cases surround the rounding: 49 and 51 lie on either side of a half, while 250, 350
  // and -250 are exact ties that go to the even digit. The smallest int64_t has no positive
  // counterpart, so it tests the unsigned magnitude. An integer in a month column prints
  // unchanged.
  const Case cases[] = {
      {-5, Type::kCents, "-0,05", "-0.05"},
      {0, Type::kCents, "0,00", "0.00"},
      {123456, Type::kCents, "1234,56", "1234.56"},
      {-1500, Type::kMilli, "-1,500", "-1.500"},
      {5, Type::kMilli, "0,005", "0.005"},
      {1234, Type::kInteger, "1234", "1234"},
      {1250, Type::kBP, "12,50", "12.50"},
      {1250, Type::kCM, "12,50", "12.50"},
      {49, Type::kCM2, "0,00", "0.00"},
      {51, Type::kCM2, "0,01", "0.01"},
      {250, Type::kCM2, "0,02", "0.02"},
      {350, Type::kCM2, "0,04", "0.04"},
      {-250, Type::kCM2, "-0,02", "-0.02"},
      {123456, Type::kCM2, "12,35", "12.35"},
      {std::numeric_limits<int64_t>::min(), Type::kCents, "-92233720368547758,08",
       "-92233720368547758.08"},
      {7, Type::kMonth, "7", "7"},
  };
  for (const Case& c : cases) {
    // Each value is checked on its own and through both writers' cell functions, so that they
    // cannot drift apart.
    EXPECT_EQ(Decimal(c.v, c.type, ','), c.csv) << c.v;
    EXPECT_EQ(CSVCell(Int(c.v), c.type), c.csv) << c.v;
    const xlsx::Cell cell = internal::XLSXNumber(c.v, c.type);
    EXPECT_EQ(cell.kind, xlsx::kKindNumber);
    EXPECT_EQ(cell.n, c.xlsx) << c.v;
    // The printed form must also be one that the workbook writer accepts as a number.
    EXPECT_TRUE(xlsx::internal::ValidDecimal(cell.n)) << cell.n;
  }
}

TEST(ExportCells, TextGuardsAndMonths) {
  struct Case {
    Value v;
    Type type;
    std::string want;
  };
  // Texts that are not exactly yyyy-mm pass through a month column unchanged. A date prints as a
  // date even in a text column, and a null cell is empty in a cents column.
  const Case cases[] = {
      {Text("=SUM(A1)"), Type::kText, "'=SUM(A1)"},
      {Text("-3"), Type::kText, "'-3"},
      {Text("@x"), Type::kText, "'@x"},
      {Text("\tx"), Type::kText, "'\tx"},
      {Text("plain"), Type::kText, "plain"},
      {Text("2024-03"), Type::kMonth, "03/2024"},
      {Text("2024-3"), Type::kMonth, "2024-3"},
      {Text("2024/03"), Type::kMonth, "2024/03"},
      {Text("=2024-03"), Type::kMonth, "=2024-03"},  // months are not guarded
      {Day(ExportDay(2025, 1, 31)), Type::kText, "31/01/2025"},
      {Value(), Type::kCents, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CSVCell(c.v, c.type), c.want) << c.v.String();
}

TEST(ExportFiles, CSVBytes) {
  Table t;
  t.columns = {{"k", "-Chiave", Type::kText},
               {"n", "Importo", Type::kCents},
               {"m", "Mese", Type::kMonth}};
  // The rows cover the separator, a leading space, quotes, a leading carriage return, a no-break
  // space and a line feed, each of which makes the field quoted. They also vary in length: missing
  // cells become empty fields, and the fourth cell of the third row is dropped.
  t.rows = {{Text("a;b"), Int(-5), Text("2024-03")},
            {Text(" spazio"), Int(0)},
            {Text("\"q\""), Value(), Value(), Text("beyond the last column")},
            {Text("\rx"), Int(1), Text("\u00a0nbsp")},
            {Text("riga\ndue")}};
  t.total = {Text("Totale"), Int(1234)};
  t.summaries = {{.name = "Per lavorazione", .columns = t.columns, .rows = {}}};
  std::ostringstream out;
  WriteCSV(out, t);
  // The header label is guarded like a cell. In the quoted fields the lone carriage return
  // disappears, leaving only its apostrophe, and the line feed is written as CR LF. The summary
  // leaves no trace in the file.
  EXPECT_EQ(out.str(),
            "\xEF\xBB\xBF'-Chiave;Importo;Mese\r\n"
            "\"a;b\";-0,05;03/2024\r\n"
            "\" spazio\";0,00;\r\n"
            "\"\"\"q\"\"\";;\r\n"
            "\"'x\";0,01;\"\u00a0nbsp\"\r\n"
            "\"riga\r\ndue\";;\r\n"
            "Totale;12,34;\r\n");
  // Without rows and without a total only the header line is written.
  std::ostringstream empty;
  WriteCSV(empty, Table{.columns = t.columns});
  EXPECT_EQ(empty.str(), "\xEF\xBB\xBF'-Chiave;Importo;Mese\r\n");
}

TEST(ExportFiles, WorkbookSheetsAndWidths) {
  const std::vector<Column> columns = {{"a", std::string(20, 'x'), Type::kCents},
                                       {"b", "Imp", Type::kCents},
                                       {"c", "Caf\u00e8", Type::kText},
                                       {"d", "N", Type::kInteger},
                                       {"e", "Mese", Type::kMonth}};
  const std::vector<Row> rows = {
      {Int(1), Text(std::string(100, 'y')), Text("=x"), Value(), Text("2024-03")}};
  const xlsx::Sheet s = internal::XLSXSheet("Dati", columns, rows);
  EXPECT_EQ(s.header[0], std::string(20, 'x'));
  // 20 letters plus 2 give 22; 100 letters are capped at 60; the other three need less than their
  // type's minimum of 12 or 10, "03/2024" for instance measuring 9.
  EXPECT_EQ(s.widths, (std::vector<int>{22, 60, 12, 10, 10}));
  ASSERT_EQ(s.rows.size(), 1u);
  ASSERT_EQ(s.rows[0].size(), 5u);
  EXPECT_EQ(s.rows[0][2].s, "=x");  // no guard in a workbook
  EXPECT_NE(s.rows[0][3].kind, xlsx::kKindString);  // the null cell writes nothing
  EXPECT_NE(s.rows[0][3].kind, xlsx::kKindNumber);
  EXPECT_EQ(s.rows[0][4].s, "03/2024");

  Table t{.columns = columns, .rows = rows, .total = {Text("Totale")}};
  std::ostringstream book;
  WriteXLSX(book, t);
  // A workbook is a ZIP archive, and those begin with the letters PK.
  EXPECT_EQ(book.str().substr(0, 2), "PK");
  // Sheet names in a workbook are compared without regard to case, so "dati" collides with the
  // main sheet "Dati".
  t.summaries = {{.name = "dati", .columns = columns}};
  std::ostringstream clash;
  try {
    WriteXLSX(clash, t);
    // Reached only if WriteXLSX did not throw.
    ADD_FAILURE() << "a summary named like the main sheet was written";
  } catch (const Error& e) {
    // The original error must still be found behind the added prefix, which the next line checks
    // at position 0.
    EXPECT_TRUE(errors::Is(e, xlsx::kErrInvalidSheet)) << e.what();
    EXPECT_EQ(std::string(e.what()).rfind("writing workbook: ", 0), 0u) << e.what();
  }
}

}  // namespace
}  // namespace vorlo::exporting
