/*
 * Splits text into records one physical line at a time. Next cuts fields off the front of a line
 * and asks ReadLine for another only to skip empty ones or while a quoted field is open. ReadLine
 * moves the position in the text and the line count; Next keeps the column, counted in bytes from
 * 1, for the errors it throws.
 */
#include "csvimport/csv.h"

#include <fmt/format.h>

#include "base/error.h"
#include "base/utf8.h"

namespace vorlo::csvimport {
namespace {

constexpr std::string_view kErrBareQuote = "bare \" in non-quoted-field";
constexpr std::string_view kErrQuote = "extraneous or missing \" in quoted-field";

// Names the record's first line as well when a quoted field has carried the parse onto a later
// one.
Error ParseError(int64_t start_line, int64_t line, int64_t col, std::string_view what) {
  if (start_line != line) {
    return Error(fmt::format("record on line {}; parse error on line {}, column {}: {}", start_line,
                             line, col, what));
  }
  return Error(fmt::format("parse error on line {}, column {}: {}", line, col, what));
}

size_t LengthNL(std::string_view s) { return !s.empty() && s.back() == '\n' ? 1 : 0; }

// Index of the first character that is not white space, or npos.
size_t FirstNonSpace(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t at = i;
    if (!IsSpaceRune(DecodeRune(s, i))) return at;
  }
  return std::string_view::npos;
}

}  // namespace

bool CSVReader::ReadLine(std::string& line) {
  if (pos_ >= text_.size()) return false;
  size_t nl = text_.find('\n', pos_);
  size_t end = nl == std::string_view::npos ? text_.size() : nl + 1;
  line.assign(text_.substr(pos_, end - pos_));
  pos_ = end;
  ++line_no_;
  // A last line without LF may still end in a CR, which is dropped as its line end: "a\r" at the
  // end of the text reads as "a".
  if (nl == std::string_view::npos && !line.empty() && line.back() == '\r') line.pop_back();
  size_t n = line.size();
  if (n >= 2 && line[n - 2] == '\r' && line[n - 1] == '\n') {
    line[n - 2] = '\n';
    line.pop_back();
  }
  return true;
}

bool CSVReader::Next(std::vector<std::string>& fields) {
  fields.clear();
  std::string owned;
  // Skip empty lines.
  for (;;) {
    if (!ReadLine(owned)) return false;
    // Empty means nothing but the line end; a line of spaces is kept and gives a record with one
    // empty field.
    if (owned.size() != LengthNL(owned)) break;
  }
  const int64_t rec_line = line_no_;
  std::string_view line = owned;
  int64_t col = 1;
  int64_t cur_line = line_no_;
  std::string field;
  for (;;) {
    size_t i = FirstNonSpace(line);
    if (i == std::string_view::npos) {
      i = line.size();
      col -= static_cast<int64_t>(LengthNL(line));
    }
    line.remove_prefix(i);
    col += static_cast<int64_t>(i);
    if (line.empty() || line.front() != '"') {
      size_t d = line.find(delim_);
      std::string_view f = d == std::string_view::npos ? line.substr(0, line.size() - LengthNL(line))
                                                       : line.substr(0, d);
      if (size_t q = f.find('"'); q != std::string_view::npos) {
        throw ParseError(rec_line, line_no_, col + static_cast<int64_t>(q), kErrBareQuote);
      }
      fields.emplace_back(f);
      if (d == std::string_view::npos) return true;
      line.remove_prefix(d + 1);
      col += static_cast<int64_t>(d + 1);
      continue;
    }
    // Quoted field, possibly over several lines.
    field.clear();
    line.remove_prefix(1);
    col += 1;
    for (;;) {
      size_t q = line.find('"');
      if (q != std::string_view::npos) {
        field.append(line.substr(0, q));
        line.remove_prefix(q + 1);
        col += static_cast<int64_t>(q + 1);
        if (!line.empty() && line.front() == '"') {
          field.push_back('"');
          line.remove_prefix(1);
          col += 1;
        } else if (!line.empty() && line.front() == delim_) {
          line.remove_prefix(1);
          col += 1;
          fields.push_back(std::move(field));
          field.clear();
          break;
        } else if (LengthNL(line) == line.size()) {
          fields.push_back(std::move(field));
          return true;
        } else {
          throw ParseError(rec_line, line_no_, col - 1, kErrQuote);
        }
      } else if (!line.empty()) {
        field.append(line);
        col += static_cast<int64_t>(line.size());
        if (!ReadLine(owned)) {
          // The text ended inside the quotes.
          throw ParseError(rec_line, cur_line, col, kErrQuote);
        }
        // `line` is a view into `owned`, which ReadLine has just overwritten, so it must be set
        // again before use; the earlier text is already in `field`.
        line = owned;
        cur_line = line_no_;
        col = 1;
      } else {
        // Nothing is left, not even a line end, so the text ended inside the quotes, as when an
        // opening quote is its last character.
        throw ParseError(rec_line, cur_line, col, kErrQuote);
      }
    }
  }
}

}  // namespace vorlo::csvimport
