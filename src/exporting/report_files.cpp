/*
 * Writes an export table as CSV text or as a workbook. Both paths pick the form of a cell from the
 * kind of its value and the type of its column, sharing Decimal for numbers and MonthForm for
 * month columns. The CSV path puts text together line by line, while the workbook path first
 * builds the sheets in memory and then passes them to the xlsx writer in one call.
 */
#include "exporting/report_files.h"

#include <sstream>

#include <utf8proc.h>

#include "base/error.h"
#include "csvimport/writer.h"

namespace vorlo::exporting {
namespace {

// yyyy-mm as mm/yyyy in month columns; anything else unchanged.
std::string MonthForm(const std::string& s) {
  // Tests only the length and the dash: "2026-06" becomes "06/2026", while "2026-06-01" has ten
  // characters and stays as it is.
  if (s.size() == 7 && s[4] == '-') return s.substr(5, 2) + "/" + s.substr(0, 4);
  return s;
}

// Appends one field; inside quotes a line feed becomes CR LF and a carriage return is dropped.
void AppendReportField(std::string& out, std::string_view field) {
  std::string quoted;
  csvimport::AppendCSVField(quoted, field, ';');
  // A field left without quotes needs no line-end handling and is added as it stands.
  if (quoted.empty() || quoted.front() != '"') {
    out += quoted;
    return;
  }
  for (char c : quoted) {
    // Dropping the carriage return first keeps an existing CR LF from turning into CR CR LF.
    if (c == '\r') continue;
    if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
}

void AppendReportLine(std::string& out, const std::vector<Column>& cols, const Row& row) {
  // The columns set the number of fields: a short row is filled up with empty ones, and cells
  // beyond the last column are ignored.
  for (size_t i = 0; i < cols.size(); ++i) {
    if (i > 0) out += ';';
    if (i < row.size()) AppendReportField(out, CSVCell(row[i], cols[i].type));
  }
  out += "\r\n";
}

// Counts code points and not bytes, so "Unità" is 5 and not 6.
size_t Chars(std::string_view s) {
  size_t n = 0;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t len = utf8proc_iterate(p, left, &cp);
    // A byte that does not decode counts as one character; moving on by 1 keeps the loop from
    // running forever.
    if (len <= 0) len = 1;
    p += len;
    left -= len;
    ++n;
  }
  return n;
}

int MinWidth(int type) {
  if (type == kTypeText || type == kTypeDate) return 12;
  if (type == kTypeCents) return 14;
  return 10;
}

}  // namespace

std::string CSVCell(const Value& v, int type) {
  switch (v.kind()) {
    case Value::kText:
      if (type == kTypeMonth) return MonthForm(v.text());
      return csvimport::GuardTextCell(v.text());
    case Value::kInt:
      // The decimal comma cannot clash with the field separator, which is a semicolon.
      return Decimal(v.Int64().first, type, ',');
    case Value::kDate:
      return ItalianDate(v.date());
    default:
      return {};
  }
}

std::string WriteCSV(const Table& t) {
  std::string out = "\xEF\xBB\xBF";
  for (size_t i = 0; i < t.columns.size(); ++i) {
    if (i > 0) out += ';';
    AppendReportField(out, csvimport::GuardTextCell(t.columns[i].label));
  }
  out += "\r\n";
  for (const Row& row : t.rows) AppendReportLine(out, t.columns, row);
  // An empty total means that the table has no total row, so no line is written for it.
  if (!t.total.empty()) AppendReportLine(out, t.columns, t.total);
  return out;
}

xlsx::Cell XLSXNumber(int64_t v, int type) {
  // Workbook numbers take a decimal point whatever the display language is: 1234 cents become
  // "12.34".
  return xlsx::Cell::Number(Decimal(v, type, '.'));
}

xlsx::Sheet XLSXSheet(const std::string& name, const std::vector<Column>& columns,
                      const std::vector<Row>& rows) {
  xlsx::Sheet sh;
  sh.name = name;
  for (const Column& c : columns) {
    sh.header.push_back(c.label);
    // The label plus 2 characters, but at least the minimum for the type: "Unità" needs 7 and gets
    // 12 in a text column.
    sh.widths.push_back(std::max<int>(static_cast<int>(Chars(c.label)) + 2, MinWidth(c.type)));
  }
  sh.rows.reserve(rows.size());
  for (const Row& row : rows) {
    // Every cell starts as this placeholder, so null values, zero dates and the missing end of a
    // short row keep it and later cells stay in their columns.
    std::vector<xlsx::Cell> cells(columns.size(), xlsx::Cell{-1, {}, {}, {}});
    for (size_t j = 0; j < columns.size() && j < row.size(); ++j) {
      const Value& v = row[j];
      switch (v.kind()) {
        case Value::kText: {
          std::string s = columns[j].type == kTypeMonth ? MonthForm(v.text()) : v.text();
          // Long text widens a column to 60 at most and never narrows it, so a longer label keeps
          // its width.
          int w = std::min<int>(static_cast<int>(Chars(s)) + 2, 60);
          if (w > sh.widths[j]) sh.widths[j] = w;
          cells[j] = xlsx::Cell::Text(std::move(s));
          break;
        }
        case Value::kInt:
          cells[j] = XLSXNumber(v.Int64().first, columns[j].type);
          break;
        case Value::kDate:
          if (!v.date().IsZero()) cells[j] = xlsx::Cell::Day(v.date());
          break;
        default:
          break;
      }
    }
    sh.rows.push_back(std::move(cells));
  }
  return sh;
}

std::string WriteXLSX(const Table& t) {
  std::vector<xlsx::Sheet> sheets;
  sheets.reserve(t.summaries.size() + 1);
  if (t.total.empty()) {
    sheets.push_back(XLSXSheet("Dati", t.columns, t.rows));
  } else {
    // The rows are copied because t is const and the total must come last in the same sheet.
    std::vector<Row> rows = t.rows;
    rows.push_back(t.total);
    sheets.push_back(XLSXSheet("Dati", t.columns, rows));
  }
  for (const Sheet& s : t.summaries) sheets.push_back(XLSXSheet(s.name, s.columns, s.rows));
  std::ostringstream out;
  try {
    xlsx::Write(out, sheets);
  } catch (const Error& e) {
    throw errors::Wrap("writing workbook", e);
  }
  return std::move(out).str();
}

}  // namespace vorlo::exporting
