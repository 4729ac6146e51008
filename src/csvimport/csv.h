// A strict CSV reader (RFC 4180 quoting with the double quote) over text held in memory,
// record by record: any number of fields per record, leading white space of every field
// skipped (also when the delimiter is a tab, so runs of tabs act as one), line ends LF or
// CR LF, empty lines skipped. A quote inside an unquoted field, or anything but a delimiter or
// a line end after a closing quote, is an error naming the line and column.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorlo::csvimport {

class CSVReader {
 public:
  // `text` must outlive the reader; `delimiter` is one ASCII character other than the quote,
  // CR and LF.
  CSVReader(std::string_view text, char delimiter) : text_(text), delim_(delimiter) {}

  // Reads the next record into `fields`; false at the end of the text. Throws an Error
  // such as "parse error on line 3, column 7: bare \" in non-quoted-field".
  bool Next(std::vector<std::string>& fields);

 private:
  // The next physical line with its line end normalised to "\n" (a last line without one
  // gets none); false at the end.
  bool ReadLine(std::string& line);

  std::string_view text_;
  size_t pos_ = 0;
  char delim_;
  int64_t line_no_ = 0;
};

}  // namespace vorlo::csvimport
