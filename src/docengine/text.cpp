/*
 * Reads and writes UTF-8 text: decoding, encoding, blank detection, trimming, splitting and markup
 * escaping. TrimSpace and Fields measure blanks through two file-local helpers, which answer for
 * ASCII directly and otherwise go through DecodeRune and IsSpaceRune. Malformed bytes decode as
 * U+FFFD, which is no blank, so they stay inside words. The views that TrimSpace and Fields return
 * point into the caller's bytes, which must outlive them.
 */
#include "docengine/text.h"

namespace vorlo::docengine {

// *i must be below s.size(), since the lead byte is read before the length is looked at.
char32_t DecodeRune(std::string_view s, size_t* i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  size_t at = *i;
  unsigned char c = p[at];
  if (c < 0x80) {
    *i = at + 1;
    return c;
  }
  int len = 0;
  char32_t r = 0;
  char32_t min = 0;
  // C0 and C1 could only start overlong forms and bytes above F4 only values past U+10FFFF, so
  // they fall through to the replacement case.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, r = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, r = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, r = c & 0x07, min = 0x10000;
  } else {
    *i = at + 1;
    return kReplacementChar;
  }
  if (at + len > n) {
    *i = at + 1;
    return kReplacementChar;
  }
  for (int k = 1; k < len; ++k) {
    unsigned char cc = p[at + k];
    if ((cc & 0xC0) != 0x80) {
      *i = at + 1;
      return kReplacementChar;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    r = (r << 6) | (cc & 0x3F);
  }
  // min catches overlong forms: E0 80 80 yields 0, which is below 0x800.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) {
    *i = at + 1;
    return kReplacementChar;
  }
  *i = at + len;
  return r;
}

void AppendRune(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kReplacementChar;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    // The lead byte takes the high bits and the next byte the low six: U+00E9 becomes C3 A9.
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

bool IsSpaceRune(char32_t r) {
  switch (r) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

namespace {

// Length of the white-space character starting at s[i], or 0.
size_t SpaceAt(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    return (c == ' ' || (c >= '\t' && c <= '\r')) ? 1 : 0;
  }
  size_t j = i;
  char32_t r = DecodeRune(s, &j);
  return IsSpaceRune(r) ? j - i : 0;
}

// Length of the white-space character ending at s[end-1], or 0.
size_t SpaceBefore(std::string_view s, size_t end) {
  unsigned char c = static_cast<unsigned char>(s[end - 1]);
  if (c < 0x80) return (c == ' ' || (c >= '\t' && c <= '\r')) ? 1 : 0;
  size_t start = end - 1;
  // Steps back over at most three continuation bytes, the most a UTF-8 character has, to reach its
  // lead byte.
  while (start > 0 && end - start < 4 &&
         (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
    --start;
  }
  size_t j = start;
  char32_t r = DecodeRune(s, &j);
  // The character must end exactly at end. For "a" followed by a stray 0x80, decoding starts at
  // "a" and stops one byte short, so the result is 0.
  return (j == end && IsSpaceRune(r)) ? end - start : 0;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    size_t n = SpaceAt(s, b);
    if (n == 0) break;
    b += n;
  }
  size_t e = s.size();
  // For an all-blank string b has already reached the end, so this loop is skipped and the result
  // is empty.
  while (e > b) {
    size_t n = SpaceBefore(s, e);
    if (n == 0) break;
    e -= n;
  }
  return s.substr(b, e - b);
}

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  size_t start = std::string_view::npos;
  while (i < s.size()) {
    size_t n = SpaceAt(s, i);
    if (n > 0) {
      if (start != std::string_view::npos) {
        out.push_back(s.substr(start, i - start));
        start = std::string_view::npos;
      }
      i += n;
    } else {
      if (start == std::string_view::npos) start = i;
      // One byte is enough even within a longer character: a continuation byte decodes as U+FFFD
      // and so cannot split the word.
      ++i;
    }
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

std::string EscapeMarkup(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // A single pass over the input keeps the "&" of an inserted entity from being escaped again.
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace vorlo::docengine
