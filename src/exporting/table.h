// The export table: the one in-memory form of every downloadable report and of a work order's
// final account, filled by the builders in the caller's language and written by WriteCSV or
// WriteXLSX. Cells are small values (null, text, integer, date); how an integer prints depends
// on the type of its column. A table is built for one request and never shared.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calendar/date.h"

namespace vorlo::xlsx {
struct Cell;
struct Sheet;
}  // namespace vorlo::xlsx

namespace vorlo::exporting {

// How an integer cell of a column prints, and the column's least width in a workbook.
enum class Type : int {
  kText = 0,
  kInteger = 1,
  kCents = 2,   // two decimals (currency units)
  kBP = 3,      // two decimals (percent)
  kCM = 4,      // two decimals (metres)
  kCM2 = 5,     // divided by 100 half to even, two decimals (square metres)
  kDate = 6,
  kMonth = 7,   // text cells yyyy-mm print as mm/yyyy
  kMilli = 8,   // three decimals
};

// A figure of a report result that may be missing (a ratio without a denominator).
struct Optional {
  int64_t value = 0;
  bool ok = false;
};

// One cell; the default is the null (empty) cell.
class Value {
 public:
  enum class Kind : uint8_t { kNull = 0, kText = 1, kInt = 2, kDate = 3 };

  Value() = default;
  static Value OfText(std::string s);
  static Value OfInt(int64_t n);
  static Value OfDate(calendar::Date d);

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::kNull; }
  const std::string& text() const { return s_; }
  calendar::Date date() const { return d_; }
  // The integer and whether the cell is one.
  std::pair<int64_t, bool> Int64() const { return {n_, kind_ == Kind::kInt}; }
  // The plain form, whatever the column: text, base-10 integer, yyyy-mm-dd, or empty.
  std::string String() const;
  bool operator==(const Value&) const = default;

 private:
  Kind kind_ = Kind::kNull;
  std::string s_;
  int64_t n_ = 0;
  calendar::Date d_{};
};

// The cell constructors of every builder: an empty text and a zero date give the null cell, a
// missing figure too; integers are never null.
Value Text(std::string_view s);
Value Int(int64_t n);
Value Day(calendar::Date d);
Value Opt(Optional v);
Value BP(Optional v);

using Row = std::vector<Value>;

struct Column {
  std::string key;    // also the key of its label
  std::string label;  // the header in the table's language
  Type type = Type::kText;
};

// A further sheet of a workbook (a summary by group), without a total row.
struct Sheet {
  std::string name;
  std::vector<Column> columns;
  std::vector<Row> rows;
};

// A row may hold fewer cells than there are columns (the rest are empty) or more (ignored).
struct Table {
  std::string report;  // the report key, also the middle of the file name
  calendar::Date from;
  calendar::Date to;
  std::string section;  // empty when the report has none
  std::vector<Column> columns;
  std::vector<Row> rows;
  Row total;                     // empty: no total row
  std::vector<Sheet> summaries;  // written to XLSX only

  // "vorlo-<report>-<from>-<to>.<extension>", a zero date giving the empty text.
  std::string Filename(std::string_view extension) const;
};

// The column type of a report unit ("bp", "cm", "cm2", "cents", ... per night or metre).
Type UnitType(std::string_view unit);

// The CSV file of the table for spreadsheets set to Italian conventions: byte-order mark, ";",
// CR LF, decimal comma, dates dd/mm/yyyy, text cells guarded against formulas; no summaries.
// Throws the first failure of the stream.
void WriteCSV(std::ostream& out, const Table& t);
// The workbook of the table: the sheet "Dati" (rows, then the total row), then the summaries.
// Throws "writing workbook: ..." with the workbook writer's error as its cause.
void WriteXLSX(std::ostream& out, const Table& t);
// The two files as bytes, for an answer written whole.
std::string CSVBytes(const Table& t);
std::string XLSXBytes(const Table& t);

// The formatting both writers share, and the pieces of the writers, for their tests.
namespace internal {
// |v| with `places` decimals after `sep`, at least one digit before it; "-" when negative.
std::string Fixed(int64_t v, int places, char sep);
// An integer cell printed by its column type.
std::string Decimal(int64_t v, Type type, char sep);
// dd/mm/yyyy.
std::string ItalianDate(calendar::Date d);
std::string Pad2(int n);
// A leading tab, CR, "+", "-", "=" or "@" gets an apostrophe in front.
std::string Guard(std::string_view text);
// yyyy-mm as mm/yyyy; any other text unchanged.
std::string MonthText(std::string_view text);
std::string CSVCell(const Value& v, Type type);
xlsx::Cell XLSXNumber(int64_t v, Type type);
xlsx::Sheet XLSXSheet(std::string name, const std::vector<Column>& columns,
                      const std::vector<Row>& rows);
}  // namespace internal

}  // namespace vorlo::exporting
