#include "base/utf8.h"

#include <utf8proc.h>

namespace vorlo {

char32_t DecodeRune(std::string_view s, size_t& i) {
  utf8proc_int32_t rune = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                            static_cast<utf8proc_ssize_t>(s.size() - i), &rune);
  if (n <= 0) {
    ++i;
    return 0xFFFD;
  }
  i += static_cast<size_t>(n);
  return static_cast<char32_t>(rune);
}

namespace {

template <class Map>
std::string MapRunes(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t r = DecodeRune(s, i);
    utf8proc_uint8_t buf[4];
    auto n = utf8proc_encode_char(map(static_cast<utf8proc_int32_t>(r)), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
  }
  return out;
}

}  // namespace

std::string LowerUnicode(std::string_view s) { return MapRunes(s, utf8proc_tolower); }

std::string UpperUnicode(std::string_view s) { return MapRunes(s, utf8proc_toupper); }

bool IsSpaceRune(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0:
      return true;
    default:
      break;
  }
  if (r < 0x100) return false;
  return utf8proc_category(static_cast<utf8proc_int32_t>(r)) == UTF8PROC_CATEGORY_ZS ||
         r == 0x2028 || r == 0x2029;
}

std::string_view TrimSpace(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    size_t next = start;
    if (!IsSpaceRune(DecodeRune(s, next))) break;
    start = next;
  }
  s.remove_prefix(start);
  // Walk forward, remembering where the last non-space character ended.
  size_t end = 0;
  for (size_t i = 0; i < s.size();) {
    char32_t r = DecodeRune(s, i);
    if (!IsSpaceRune(r)) end = i;
  }
  return s.substr(0, end);
}

bool ValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    utf8proc_int32_t rune = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              static_cast<utf8proc_ssize_t>(s.size() - i), &rune);
    if (n <= 0) return false;
    i += static_cast<size_t>(n);
  }
  return true;
}

size_t CountRunes(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) DecodeRune(s, i);
  return n;
}

std::string LowerASCII(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace vorlo
