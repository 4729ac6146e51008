/*
 * Holds the cell type of the export tables and the two writers that turn a finished table into a
 * CSV file or a workbook. Both writers send integers through Decimal, which places the decimals by
 * column type, and differ in the separator: a comma for CSV, a point for XLSX. Null cells, short
 * rows and overlong rows are handled alike, with the column list setting the width of each line.
 * Text is guarded against formulas only on the CSV path.
 */
#include "exporting/table.h"

#include <ostream>
#include <sstream>

#include "base/error.h"
#include "base/utf8.h"
#include "csvimport/writer.h"
#include "money/cents.h"
#include "xlsx/writer.h"

namespace vorlo::exporting {

Value Value::OfText(std::string s) {
  Value v;
  v.kind_ = Kind::kText;
  v.s_ = std::move(s);
  return v;
}

Value Value::OfInt(int64_t n) {
  Value v;
  v.kind_ = Kind::kInt;
  v.n_ = n;
  return v;
}

Value Value::OfDate(calendar::Date d) {
  Value v;
  v.kind_ = Kind::kDate;
  v.d_ = d;
  return v;
}

// Ignores the column type, so an amount in cents comes out as the bare integer; the printed forms
// come from CSVCell and XLSXSheet.
std::string Value::String() const {
  switch (kind_) {
    case Kind::kText:
      return s_;
    case Kind::kInt:
      return std::to_string(n_);
    case Kind::kDate:
      return d_.String();
    case Kind::kNull:
      break;
  }
  return {};
}

Value Text(std::string_view s) { return s.empty() ? Value() : Value::OfText(std::string(s)); }
Value Int(int64_t n) { return Value::OfInt(n); }
Value Day(calendar::Date d) { return d.IsZero() ? Value() : Value::OfDate(d); }
// Only ok decides: a figure with ok true and value 0 is a real zero cell, and the value is ignored
// when ok is false.
Value Opt(Optional v) { return v.ok ? Int(v.value) : Value(); }
Value BP(Optional v) { return v.ok ? Int(v.value) : Value(); }

namespace {

std::string dateText(calendar::Date d) { return d.IsZero() ? std::string() : d.String(); }

int minWidth(Type t) {
  switch (t) {
    case Type::kText:
    case Type::kDate:
      return 12;
    case Type::kCents:
      return 14;
    default:
      return 10;
  }
}

// The width of a text is its rune count plus a margin of two, so 20 letters need 22.
int measure(std::string_view text) { return static_cast<int>(CountRunes(text)) + 2; }

}  // namespace

// The dashes stay when a date is zero, so a report without a period ends in "--" before the
// extension.
std::string Table::Filename(std::string_view extension) const {
  std::string out = "vorlo-";
  out += report;
  out += '-';
  out += dateText(from);
  out += '-';
  out += dateText(to);
  out += '.';
  out += extension;
  return out;
}

// Units per night or per metre print like their base unit. An unknown or empty unit falls back to
// a plain integer, so a new scaled unit must be added here or it prints undivided.
Type UnitType(std::string_view unit) {
  if (unit == "bp") return Type::kBP;
  if (unit == "cm" || unit == "cm_night") return Type::kCM;
  if (unit == "cm2" || unit == "cm2_night") return Type::kCM2;
  if (unit == "cents" || unit == "cents_per_m" || unit == "cents_per_night") return Type::kCents;
  if (unit == "hours_milli") return Type::kMilli;
  return Type::kInteger;
}

namespace internal {

std::string Fixed(int64_t v, int places, char sep) {
  // The magnitude as unsigned, so that the most negative value prints too.
  const uint64_t mag = v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  // Zeros are added in front until there is at least one digit before the separator: 5 with two
  // places grows to "005" and becomes "0,05". The sign goes in last, so that it stands before
  // those zeros.
  std::string digits = std::to_string(mag);
  while (static_cast<int>(digits.size()) <= places) digits.insert(digits.begin(), '0');
  if (places > 0) digits.insert(digits.end() - places, sep);
  if (v < 0) digits.insert(digits.begin(), '-');
  return digits;
}

std::string Decimal(int64_t v, Type type, char sep) {
  switch (type) {
    case Type::kCents:
    case Type::kBP:
    case Type::kCM:
      return Fixed(v, 2, sep);
    // Dividing cm² by 100 gives hundredths of a square metre, ready for two decimals: 123456
    // becomes 1235 and prints 12,35. Ties go to the even neighbour, so 250 gives 0,02 and 350
    // gives 0,04. The sign is taken after rounding, so -49 prints 0,00 without a minus.
    case Type::kCM2: {
      int64_t q = 0;
      money::detail::MulDivHalfEven(v, 1, 100, &q);  // cannot overflow for this divisor
      return Fixed(q, 2, sep);
    }
    case Type::kMilli:
      return Fixed(v, 3, sep);
    default:
      return std::to_string(v);
  }
}

std::string Pad2(int n) { return n > 9 ? std::to_string(n) : "0" + std::to_string(n); }

std::string ItalianDate(calendar::Date d) {
  return Pad2(static_cast<int>(d.Day())) + "/" + Pad2(static_cast<int>(d.Month())) + "/" +
         std::to_string(d.Year());
}

std::string Guard(std::string_view text) { return csvimport::GuardTextCell(text); }

// The test is the length and the dash at index 4, so 2024-3 and 2024/03 come back as they are.
std::string MonthText(std::string_view text) {
  if (text.size() != 7 || text[4] != '-') return std::string(text);
  return std::string(text.substr(5, 2)) + "/" + std::string(text.substr(0, 4));
}

// The column type matters for integers and for month texts; a date prints the same in whatever
// column it stands.
std::string CSVCell(const Value& v, Type type) {
  switch (v.kind()) {
    case Value::Kind::kText:
      return type == Type::kMonth ? MonthText(v.text()) : Guard(v.text());
    case Value::Kind::kInt:
      return Decimal(v.Int64().first, type, ',');
    case Value::Kind::kDate:
      return ItalianDate(v.date());
    case Value::Kind::kNull:
      break;
  }
  return {};
}

// The number is passed on as decimal text and not as floating point, so large amounts keep all
// their digits.
xlsx::Cell XLSXNumber(int64_t v, Type type) { return xlsx::Cell::Number(Decimal(v, type, '.')); }

xlsx::Sheet XLSXSheet(std::string name, const std::vector<Column>& columns,
                      const std::vector<Row>& rows) {
  xlsx::Sheet sheet;
  sheet.name = std::move(name);
  for (const Column& c : columns) {
    sheet.header.push_back(c.label);
    // The starting width is the larger of the header's need and the type's minimum. Numbers and
    // dates do not change it later; only text cells do.
    sheet.widths.push_back(std::max(measure(c.label), minWidth(c.type)));
  }
  sheet.rows.reserve(rows.size());
  for (const Row& row : rows) {
    // Each row starts as a full set of empty cells, kind -1 being neither text nor number. Null
    // values and the missing end of a short row simply leave them so.
    std::vector<xlsx::Cell> cells(columns.size(), xlsx::Cell{.kind = -1});
    for (size_t j = 0; j < columns.size() && j < row.size(); ++j) {
      const Value& v = row[j];
      switch (v.kind()) {
        case Value::Kind::kText: {
          // A month is rewritten before it is measured, so the width fits the text that is
          // written.
          std::string text =
              columns[j].type == Type::kMonth ? MonthText(v.text()) : v.text();
          const int m = measure(text);
          // A long text sets the width to 60 at most: 100 letters measure 102 and give 60.
          if (m > sheet.widths[j]) sheet.widths[j] = std::min(m, 60);
          cells[j] = xlsx::Cell::Text(std::move(text));
          break;
        }
        case Value::Kind::kInt:
          cells[j] = XLSXNumber(v.Int64().first, columns[j].type);
          break;
        case Value::Kind::kDate:
          // OfDate, unlike Day, accepts a zero date, so the check is needed here to leave such a
          // cell empty.
          if (!v.date().IsZero()) cells[j] = xlsx::Cell::Day(v.date());
          break;
        case Value::Kind::kNull:
          break;
      }
    }
    sheet.rows.push_back(std::move(cells));
  }
  return sheet;
}

}  // namespace internal

void WriteCSV(std::ostream& out, const Table& t) {
  csvimport::CSVWriter csv(
      csvimport::CSVFormat{.separator = ';',
                           .line_end = "\r\n",
                           .bom = true,
                           .quote_unicode_space = true,
                           .line_ends_in_quotes = true},
      [&out](std::string_view bytes) {
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out);
      });
  for (const Column& c : t.columns) csv.Field(internal::Guard(c.label));
  csv.EndRow();
  // Writes one field per column whatever the row's length, so every line has the same number of
  // separators. The total row goes through it too and is formatted by the same column types.
  auto write = [&](const Row& row) {
    for (size_t j = 0; j < t.columns.size(); ++j) {
      csv.Field(j < row.size() ? internal::CSVCell(row[j], t.columns[j].type) : std::string());
    }
    csv.EndRow();
  };
  for (const Row& row : t.rows) write(row);
  if (!t.total.empty()) write(t.total);
  // Failures are checked once, at the end. The writer must flush before the stream does, or its
  // last bytes would not be covered by the check.
  if (!csv.Flush() || !out.flush()) throw Error("exporting: writing CSV failed");
}

void WriteXLSX(std::ostream& out, const Table& t) {
  std::vector<xlsx::Sheet> sheets;
  sheets.reserve(t.summaries.size() + 1);
  if (t.total.empty()) {
    sheets.push_back(internal::XLSXSheet("Dati", t.columns, t.rows));
  } else {
    // The table is const, so the total is appended to a copy of the rows; without a total the rows
    // are passed directly and that copy is avoided.
    std::vector<Row> rows = t.rows;
    rows.push_back(t.total);
    sheets.push_back(internal::XLSXSheet("Dati", t.columns, rows));
  }
  for (const Sheet& s : t.summaries) {
    sheets.push_back(internal::XLSXSheet(s.name, s.columns, s.rows));
  }
  try {
    xlsx::Write(out, sheets);
  } catch (const Error& e) {
    // The caught error is kept as the cause, so callers can still test for the workbook writer's
    // own error kinds.
    throw Error(std::string("writing workbook: ") + e.what(), {e});
  }
}

std::string CSVBytes(const Table& t) {
  std::ostringstream out;
  WriteCSV(out, t);
  // Calling str() on the moved stream lets the buffer be handed over instead of copied.
  return std::move(out).str();
}

std::string XLSXBytes(const Table& t) {
  std::ostringstream out;
  WriteXLSX(out, t);
  return std::move(out).str();
}

}  // namespace vorlo::exporting
