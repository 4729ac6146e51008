// Import files: what office staff upload to import records, either CSV text or an XLSX
// workbook carried in the text as a base64 data URL. Both become a Table of header and data
// rows; a Mapping from field names to column positions turns it into Rows that handlers read
// by field name. Every failure wraps kErrInvalidCSV ("csvimport: invalid csv: ..."). All
// functions work on their arguments only and may run on any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "csvimport/errors.h"

namespace vorlo::csvimport {

// At most this many data rows (the header is not counted).
inline constexpr int kMaxRows = 5000;
// An XLSX payload may hold at most this many bytes after base64 decoding.
inline constexpr int64_t kMaxWorkbookBytes = 6291456;
inline constexpr std::string_view kXLSXDataURLPrefix =
    "data:application/vnd.openxmlformats-officedocument.spreadsheetml.sheet;base64,";

struct Table {
  std::vector<std::string> header;             // empty when the file has no header row
  std::vector<std::vector<std::string>> rows;  // untrimmed, of any length
  bool has_header = false;
};

// Field name → 0-based column.
using Mapping = std::map<std::string, int, std::less<>>;

// One data record as handlers see it.
class Row {
 public:
  Row(int64_t line, std::vector<std::string> values, std::shared_ptr<const Mapping> mapping)
      : line_(line), values_(std::move(values)), mapping_(std::move(mapping)) {}

  // The record's number for messages: the header is line 1, so the first data record is 2
  // (1 without a header); blank records are not counted, a record over several physical
  // lines counts once.
  int64_t Line() const { return line_; }

  // The mapped value trimmed of Unicode white space; empty when `field` is not mapped or its
  // column lies beyond the end of this record.
  std::string Get(std::string_view field) const;

 private:
  int64_t line_;
  std::vector<std::string> values_;
  std::shared_ptr<const Mapping> mapping_;
};

// The delimiter of a delimiter name ("semicolon", "comma", "tab"); nullopt for anything else.
std::optional<char> DelimiterByName(std::string_view name);

// Parses CSV text, or an XLSX data URL (then `delimiter` is ignored). Without a delimiter
// the first line chooses between comma and semicolon. Throws kErrInvalidCSV: "...: invalid
// base64", "...: not UTF-8", "...: <reader error with line and column>", "...: more than
// 5000 rows", and those of ParseXLSX.
Table Parse(std::string_view text, std::optional<char> delimiter, bool has_header);

// Reads the first sheet of a workbook. Throws kErrInvalidCSV: "...: workbook too large",
// "...: <reader error>" (also recognisable as the xlsx reader's sentinel), "...: more than
// 5000 rows".
Table ParseXLSX(std::string_view data, bool has_header);

// One Row per data record. Throws kErrInvalidCSV "...: field <f> maps to column <c> of <w>"
// when a mapping names a column outside the table.
std::vector<Row> Mapped(const Table& table, const Mapping& mapping);

namespace internal {
// Comma when the first line holds more commas than semicolons, else semicolon.
char DetectDelimiter(std::string_view text);
}  // namespace internal

}  // namespace vorlo::csvimport
