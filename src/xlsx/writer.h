// The spreadsheet writer: a minimal Office Open XML workbook (transitional SpreadsheetML) in a
// zip archive, one worksheet per Sheet, a bold header row frozen in view, fixed column widths
// and cells of three kinds. Text is written inline in every cell (no shared-strings part), so
// the rows are walked once. Every archive entry carries the same fixed time, so the same sheets
// always give the same bytes.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "calendar/date.h"

namespace vorlo::xlsx {

inline constexpr Sentinel kErrInvalidSheet{"xlsx: invalid sheet"};
inline constexpr Sentinel kErrInvalidNumber{"xlsx: invalid number"};

// Which value of a Cell is written. Any other value writes nothing, but the cell still takes
// its column.
enum Kind : int { kKindString = 0, kKindNumber = 1, kKindDate = 2 };

struct Cell {
  int kind = kKindString;
  std::string s;       // a text cell
  std::string n;       // a number cell: a plain decimal ("-12.50"); callers format amounts
  calendar::Date d{};  // a date cell, written as the serial day from 1899-12-30

  static Cell Text(std::string v) { return Cell{kKindString, std::move(v), {}, {}}; }
  static Cell Number(std::string v) { return Cell{kKindNumber, {}, std::move(v), {}}; }
  static Cell Day(calendar::Date v) { return Cell{kKindDate, {}, {}, v}; }
};

struct Sheet {
  std::string name;                     // tab name: 1 to 31 characters, none of []:*?/\ .
  std::vector<std::string> header;      // labels of row 1; empty: no header row
  std::vector<int> widths;              // column widths in characters (<= 0: 10; > 255: 255)
  std::vector<std::vector<Cell>> rows;  // data rows, cells from column A on
};

// Writes the workbook of `sheets` to `out` and finishes the archive (the stream stays open).
// Sheet names are checked before anything is written: an empty list fails with
// "xlsx: invalid sheet: no sheet", a bad or repeated (case-insensitively) name with
// "xlsx: invalid sheet: name \"...\"". A number cell that is not a plain decimal fails with
// "xlsx: invalid number: \"...\"" while its sheet is built, after the earlier parts were
// written; stream errors throw "zip: write failed". Output of a failed call is unusable.
// Thread-safe: works only on its arguments.
void Write(std::ostream& out, const std::vector<Sheet>& sheets);

namespace internal {
// The builders of the parts, exposed for tests.
std::string ContentTypes(size_t sheets);
std::string Workbook(const std::vector<Sheet>& sheets);
std::string WorkbookRels(size_t sheets);
std::string SheetXML(const Sheet& sheet);
extern const std::string_view kRootRels;
extern const std::string_view kStyles;
bool ValidDecimal(std::string_view text);
std::string Escape(std::string_view text);
// Bijective base 26: 1 → "A", 27 → "AA".
std::string ColumnLetters(int position);
}  // namespace internal

}  // namespace vorlo::xlsx
