/*
 * Turns uploaded text into a Table and a Table into Rows. Parse sends an XLSX data URL to
 * ParseXLSX and reads anything else as CSV; both paths pass their records through Keep, which
 * drops blank ones, takes the header and enforces the row limit. Mapped then checks the mapped
 * columns once and hands out Rows that share one copy of the mapping. Reader errors are rethrown
 * joined with kErrInvalidCSV, so callers can test for either.
 */
#include "csvimport/parse.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/base64.h"
#include "csvimport/csv.h"
#include "xlsx/reader.h"
#include "base/utf8.h"

namespace vorlo::csvimport {
namespace {

Error Invalid(std::string_view detail) { return errors::Detail(Error(kErrInvalidCSV), detail); }

Error InvalidWrapping(const Error& cause) {
  return errors::Join(std::string(kErrInvalidCSV.text()) + ": " + cause.message(),
                      {Error(kErrInvalidCSV), cause});
}

bool Blank(const std::vector<std::string>& record) {
  for (const auto& f : record) {
    if (!TrimSpace(f).empty()) return false;
  }
  return true;
}

// Adds a kept record; fails as soon as the data rows pass the limit.
void Keep(Table& t, std::vector<std::string> record, bool has_header) {
  // Blank records go before the header is chosen, so leading empty lines cannot become the header
  // and Row::Line does not count them.
  if (Blank(record)) return;
  if (has_header && !t.has_header) {
    t.header = std::move(record);
    t.has_header = true;
    return;
  }
  t.rows.push_back(std::move(record));
  // The check follows the push: the 5000th data row passes and the next one throws. The header
  // returned earlier and is not counted.
  if (t.rows.size() > static_cast<size_t>(kMaxRows)) {
    throw Invalid(fmt::format("more than {} rows", kMaxRows));
  }
}

// The decoded workbook of an XLSX data URL, or nullopt when the text is not one.
std::optional<std::string> XLSXPayload(std::string_view text) {
  std::string_view t = TrimSpace(text);
  if (t.substr(0, kXLSXDataURLPrefix.size()) != kXLSXDataURLPrefix) return std::nullopt;
  auto bytes = Base64Decode(t.substr(kXLSXDataURLPrefix.size()), kBase64Std);
  // Once the prefix has matched, a bad payload is an error and does not fall back to CSV.
  if (!bytes) throw Invalid("invalid base64");
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

std::string Row::Get(std::string_view field) const {
  auto it = mapping_->find(field);
  if (it == mapping_->end() || it->second < 0 ||
      static_cast<size_t>(it->second) >= values_.size()) {
    return "";
  }
  return std::string(TrimSpace(values_[static_cast<size_t>(it->second)]));
}

std::optional<char> DelimiterByName(std::string_view name) {
  if (name == "semicolon") return ';';
  if (name == "comma") return ',';
  if (name == "tab") return '\t';
  return std::nullopt;
}

namespace internal {
char DetectDelimiter(std::string_view text) {
  std::string_view first = text.substr(0, text.find('\n'));
  size_t commas = 0, semis = 0;
  for (char c : first) {
    commas += c == ',';
    semis += c == ';';
  }
  return commas > semis ? ',' : ';';
}
}  // namespace internal

Table Parse(std::string_view text, std::optional<char> delimiter, bool has_header) {
  if (auto payload = XLSXPayload(text)) return ParseXLSX(*payload, has_header);
  if (!ValidUTF8(text)) throw Invalid("not UTF-8");
  // The mark must go before detection and reading, or it would become part of the first header
  // name.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  char delim = delimiter ? *delimiter : internal::DetectDelimiter(text);
  CSVReader reader(text, delim);
  Table t;
  std::vector<std::string> record;
  for (;;) {
    try {
      if (!reader.Next(record)) break;
    } catch (const Error& e) {
      throw InvalidWrapping(e);
    }
    Keep(t, std::move(record), has_header);
    // Keep took the contents, and a moved-from vector has an unspecified value, so the next read
    // gets a fresh one.
    record = {};
  }
  return t;
}

Table ParseXLSX(std::string_view data, bool has_header) {
  if (static_cast<int64_t>(data.size()) > kMaxWorkbookBytes) throw Invalid("workbook too large");
  std::vector<std::vector<std::string>> rows;
  try {
    rows = xlsx::ReadFirstSheet(data, xlsx::Limits{52428800, 100000, 200, 2000});
  } catch (const Error& e) {
    throw InvalidWrapping(e);
  }
  Table t;
  for (auto& r : rows) Keep(t, std::move(r), has_header);
  return t;
}

std::vector<Row> Mapped(const Table& table, const Mapping& mapping) {
  size_t width = table.header.size();
  // The widest record sets the limit, not the header alone: header a over row 1;2;3 allows columns
  // 0 to 2. With no records the width is 0 and a mapping with any field throws.
  for (const auto& r : table.rows) width = std::max(width, r.size());
  for (const auto& [field, col] : mapping) {
    if (col < 0 || static_cast<size_t>(col) >= width) {
      throw Invalid(fmt::format("field {} maps to column {} of {}", field, col, width));
    }
  }
  auto shared = std::make_shared<const Mapping>(mapping);
  std::vector<Row> out;
  out.reserve(table.rows.size());
  int64_t line = table.has_header ? 2 : 1;
  for (const auto& r : table.rows) out.emplace_back(line++, r, shared);
  return out;
}

}  // namespace vorlo::csvimport
