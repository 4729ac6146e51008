// The export table: the one in-memory form of every downloadable report, filled by the report
// table builder in the caller's language and written by the CSV and XLSX writers. Cells are
// null, text, integer or date; a column's type says how its integer cells print (cents and
// basis points with two decimals, centimetres as metres, square centimetres as square metres,
// thousandths with three decimals) and turns yyyy-mm texts of month columns into mm/yyyy.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/date.h"
#include "domain/report/calc/calc.h"

namespace vorlo::exporting {

// Column type codes.
enum Type : int {
  kTypeText = 0,
  kTypeInt = 1,
  kTypeCents = 2,
  kTypeBP = 3,
  kTypeCm = 4,
  kTypeCm2 = 5,
  kTypeDate = 6,
  kTypeMonth = 7,
  kTypeMilli = 8,
};

// One cell. The zero Value is the null (empty) cell; make cells with Text, Int, Day, Opt, BP.
class Value {
 public:
  enum Kind : uint8_t { kNull = 0, kText = 1, kInt = 2, kDate = 3 };

  Value() = default;
  static Value OfText(std::string s) { return Value(kText, std::move(s), 0, {}); }
  static Value OfInt(int64_t n) { return Value(kInt, {}, n, {}); }
  static Value OfDate(calendar::Date d) { return Value(kDate, {}, 0, d); }

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == kNull; }
  const std::string& text() const { return s_; }
  calendar::Date date() const { return d_; }
  // The integer and true only for an integer cell.
  std::pair<int64_t, bool> Int64() const { return {n_, kind_ == kInt}; }
  // Plain text: the text, the integer in base 10, the date as yyyy-mm-dd, "" for null.
  std::string String() const;
  bool operator==(const Value&) const = default;

 private:
  Value(Kind k, std::string s, int64_t n, calendar::Date d)
      : kind_(k), s_(std::move(s)), n_(n), d_(d) {}
  Kind kind_ = kNull;
  std::string s_;
  int64_t n_ = 0;
  calendar::Date d_;
};

// The empty text gives null.
Value Text(std::string_view s);
Value Int(int64_t n);
// The zero date gives null.
Value Day(calendar::Date d);
// Null when not computable.
Value Opt(const report::calc::Opt& v);
Value BP(const report::calc::BP& v);

struct Column {
  std::string key;    // also the key of its label
  std::string label;  // the header in the table's language
  int type = kTypeText;
};

using Row = std::vector<Value>;

// A summary sheet (XLSX only); it has no total row.
struct Sheet {
  std::string name;
  std::vector<Column> columns;
  std::vector<Row> rows;
};

struct Table {
  std::string report;  // the report key, also the middle of the file name
  calendar::Date from;
  calendar::Date to;
  std::string section;
  std::vector<Column> columns;
  std::vector<Row> rows;      // a short row reads as empty cells; extra cells are dropped
  Row total;                  // empty: no total row
  std::vector<Sheet> summaries;

  // "vorlo-<report>-<from>-<to>.<ext>"; the report key and ISO dates only, so the name needs
  // no escaping in a header.
  std::string Filename(std::string_view ext) const;
};

// The column type of a report unit (occupancy, efficiency and comparison value columns).
int UnitType(std::string_view unit);

// v with `places` decimals after `sep`, no grouping; −2^63 prints exactly.
std::string Fixed(int64_t v, int places, char sep);
// An integer cell as its column type prints it.
std::string Decimal(int64_t v, int type, char sep);
// dd/mm/yyyy.
std::string ItalianDate(calendar::Date d);
std::string Pad2(int v);

}  // namespace vorlo::exporting
