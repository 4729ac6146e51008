#include "csvimport/writer.h"

#include <utility>

#include "base/utf8.h"

namespace vorlo::csvimport {

std::string GuardTextCell(std::string_view text) {
  if (!text.empty()) {
    char c = text.front();
    if (c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r') {
      std::string out = "'";
      out += text;
      return out;
    }
  }
  return std::string(text);
}

void AppendCSVField(std::string& out, std::string_view field, char separator) {
  AppendCSVField(out, field, CSVFormat{.separator = separator});
}

void AppendCSVField(std::string& out, std::string_view field, const CSVFormat& format) {
  if (field.empty()) return;
  const char separator = format.separator;
  bool quote = field == "\\.";
  if (!quote) {
    unsigned char first = static_cast<unsigned char>(field.front());
    quote = first == ' ' || first == '\t' || first == '\n' || first == '\r' || first == '\v' ||
            first == '\f';
  }
  if (!quote && format.quote_unicode_space) {
    size_t i = 0;
    quote = IsSpaceRune(DecodeRune(field, i));
  }
  if (!quote) {
    for (char c : field) {
      if (c == separator || c == '"' || c == '\r' || c == '\n') {
        quote = true;
        break;
      }
    }
  }
  if (!quote) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (format.line_ends_in_quotes) {
      if (c == '\r') continue;
      if (c == '\n') out += '\r';
    }
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

CSVWriter::CSVWriter(CSVFormat format, Sink sink, size_t buffer_size)
    : format_(format), sink_(std::move(sink)), buffer_size_(buffer_size) {
  buf_.reserve(buffer_size_ * 2);
  if (format_.bom) buf_ += "\xEF\xBB\xBF";
}

void CSVWriter::Separate() {
  if (row_started_) buf_ += format_.separator;
  row_started_ = true;
}

CSVWriter& CSVWriter::Field(std::string_view value) {
  Separate();
  AppendCSVField(buf_, value, format_);
  return *this;
}

CSVWriter& CSVWriter::Text(std::string_view value) { return Field(GuardTextCell(value)); }

CSVWriter& CSVWriter::Number(int64_t value) { return Field(std::to_string(value)); }

void CSVWriter::EndRow() {
  buf_ += format_.line_end;
  row_started_ = false;
  if (buf_.size() >= buffer_size_) Flush();
}

bool CSVWriter::Flush() {
  if (ok_ && !buf_.empty()) ok_ = sink_(buf_);
  buf_.clear();
  return ok_;
}

}  // namespace vorlo::csvimport
