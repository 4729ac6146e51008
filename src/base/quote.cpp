/*
 * Builds a quoted, escaped copy of a text in one pass. ASCII bytes are handled directly; other
 * bytes are decoded as UTF-8, then copied or escaped depending on the category of the character.
 */
#include "base/quote.h"

#include <utf8proc.h>

#include <fmt/format.h>

namespace vorlo {
namespace {

bool IsPrintable(utf8proc_int32_t rune) {
  if (rune == ' ') return true;
  switch (utf8proc_category(rune)) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC: case UTF8PROC_CATEGORY_PD: case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE: case UTF8PROC_CATEGORY_PI: case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM: case UTF8PROC_CATEGORY_SC: case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      // Advances before the switch, because its cases continue the outer loop directly.
      ++i;
      switch (byte) {
        case '\a': out += "\\a"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '\v': out += "\\v"; continue;
        case '\\': out += "\\\\"; continue;
        case '"': out += "\\\""; continue;
        default: break;
      }
      if (byte < 0x20 || byte == 0x7f) {
        out += fmt::format("\\x{:02x}", byte);
      } else {
        out.push_back(static_cast<char>(byte));
      }
      continue;
    }
    utf8proc_int32_t rune = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                              static_cast<utf8proc_ssize_t>(text.size() - i), &rune);
    // Invalid or cut-off UTF-8 costs one byte only, so decoding resumes at the very next byte:
    // "a\xc3" gives a and then \xc3.
    if (n <= 0) {
      out += fmt::format("\\x{:02x}", byte);
      ++i;
      continue;
    }
    if (IsPrintable(rune)) {
      // Copies the original n bytes, so the character needs no encoding again.
      out.append(text.substr(i, static_cast<size_t>(n)));
    } else if (rune < 0x10000) {
      out += fmt::format("\\u{:04x}", rune);
    } else {
      out += fmt::format("\\U{:08x}", rune);
    }
    i += static_cast<size_t>(n);
  }
  out.push_back('"');
  return out;
}

}  // namespace vorlo
