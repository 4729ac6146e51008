// The first-sheet reader: the texts of the first worksheet of an uploaded workbook, with shared
// strings resolved, booleans spelt TRUE/FALSE and date-formatted serial numbers as YYYY-MM-DD.
//
// Everything read is bounded by Limits: the archive's entries, the decompressed bytes of all
// parts together and of each part relative to its compressed size, the shared strings, the
// rows and the cells. Sizes in the archive are never trusted: an entry is inflated only up to
// its allowance + 1 byte. The XML of every part is parsed strictly as UTF-8; a document type
// declaration, an entity declaration or another declared encoding makes the file invalid, so
// no entity is ever expanded and nothing outside the archive is ever read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vorlo::xlsx {

inline constexpr Sentinel kErrInvalidFile{"xlsx: invalid file"};
inline constexpr Sentinel kErrFileTooLarge{"xlsx: file too large"};

struct Limits {
  // Decompressed bytes all parts read may use together; must be positive.
  int64_t max_bytes = 0;
  // Shared strings, cell positions, and the bound of the row index; <= 0: no check (rows
  // then stay within 1048576).
  int64_t max_cells = 0;
  // A part may inflate to at most this multiple of its compressed size (never below 64 KiB
  // by this rule); <= 0: no check.
  int64_t max_ratio = 0;
  // Entries the archive may have; <= 0: no check.
  int64_t max_parts = 0;
};

// The rows of the first worksheet (row i is sheet row i + 1, text j column j + 1); rows
// without values are empty, trailing empty texts and rows are dropped.
//
// Throws an error that is kErrInvalidFile ("xlsx: invalid file: missing workbook", "...: row
// 7", "...: cell \"b2\"", "...: shared string \"9\"", or the archive's or XML parser's error)
// or kErrFileTooLarge ("xlsx: file too large: 2001 parts", "...: part xl/sharedStrings.xml",
// "...: 100001 shared strings", "...: more than 100000 cells"). Thread-safe: no shared state.
std::vector<std::vector<std::string>> ReadFirstSheet(std::string_view data, const Limits& limits);

namespace internal {
bool IsDateFormat(std::string_view code);
// The 0-based column of a reference such as "AB12"; false when it is not one.
bool ColIndex(std::string_view ref, int& col);
// "45292.75" → "2024-01-01"; false for text that is no serial day from 1 to 2958465.
bool SerialToISO(std::string_view text, std::string& out);
}  // namespace internal

}  // namespace vorlo::xlsx
