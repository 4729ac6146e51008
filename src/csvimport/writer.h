// The one CSV writer of every export: fields quoted as RFC 4180 with the double quote (a field
// is quoted when it holds the separator, a double quote, CR or LF, begins with white space, or
// is exactly "\."; inner quotes are doubled; an empty field is written as nothing), the
// separator, line end and byte-order mark chosen per export, and text cells guarded against
// spreadsheet formulas. Rows go through a buffer that is handed to the sink whenever it is
// full, so an export of any length holds one buffer of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vorlo::csvimport {

struct CSVFormat {
  char separator = ',';
  std::string_view line_end = "\n";
  bool bom = false;  // the UTF-8 byte-order mark before the first row
  // A field that begins with any Unicode white space is quoted, not only an ASCII one.
  bool quote_unicode_space = false;
  // Inside a quoted field an LF is written as CR LF and a CR is dropped.
  bool line_ends_in_quotes = false;
};

// A text cell as spreadsheets may read it: one that begins with "=", "+", "-", "@", a tab or a
// CR gets a leading "'", so that it is never taken for a formula. Numbers are never guarded.
std::string GuardTextCell(std::string_view text);

// Appends `field` to `out`, quoted where the separator requires it.
void AppendCSVField(std::string& out, std::string_view field, char separator);
// The same under the quoting options of `format`.
void AppendCSVField(std::string& out, std::string_view field, const CSVFormat& format);

class CSVWriter {
 public:
  // The sink receives the buffered bytes; false stops the writer (every later call is a no-op
  // and Flush returns false).
  using Sink = std::function<bool(std::string_view)>;

  CSVWriter(CSVFormat format, Sink sink, size_t buffer_size = 4096);

  // One field of the current row, as given (identifiers, codes, statuses, times).
  CSVWriter& Field(std::string_view value);
  // One free text of the current row, guarded with GuardTextCell.
  CSVWriter& Text(std::string_view value);
  CSVWriter& Number(int64_t value);
  // Ends the row; hands the buffer to the sink when it is full.
  void EndRow();
  // Hands whatever is buffered to the sink; false when the sink refused bytes.
  bool Flush();

 private:
  void Separate();

  CSVFormat format_;
  Sink sink_;
  size_t buffer_size_;
  std::string buf_;
  bool row_started_ = false;
  bool ok_ = true;
};

}  // namespace vorlo::csvimport
