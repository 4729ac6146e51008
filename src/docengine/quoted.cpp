/*
 * Converts between plain text and quoted literals. Unquote picks the form by the outer quotes; the
 * double- and single-quoted forms share UnquoteChar, which consumes one character or escape per
 * call and moves the index along, while back-quoted text is copied with no escapes decoded. A
 * failure yields nullopt rather than a partial text. Quote goes the other way and writes only
 * escapes that UnquoteChar understands.
 */
#include "docengine/quoted.h"

#include "docengine/text.h"

namespace vorlo::docengine {
namespace {

int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one character or escape of a quoted body starting at s[*i], appending it to `out`.
// Returns false on a malformed escape or a forbidden character.
bool UnquoteChar(std::string_view s, size_t* i, char quote, std::string& out) {
  char c = s[*i];
  if (c == quote || c == '\n') return false;
  if (c != '\\') {
    size_t start = *i;
    DecodeRune(s, i);
    out.append(s.substr(start, *i - start));
    return true;
  }
  // The input "a\" passes the test of the outer quotes and leaves the body a\, whose backslash has
  // nothing to escape.
  if (*i + 1 >= s.size()) return false;
  char e = s[*i + 1];
  *i += 2;
  switch (e) {
    case 'a': out.push_back('\a'); return true;
    case 'b': out.push_back('\b'); return true;
    case 'f': out.push_back('\f'); return true;
    case 'n': out.push_back('\n'); return true;
    case 'r': out.push_back('\r'); return true;
    case 't': out.push_back('\t'); return true;
    case 'v': out.push_back('\v'); return true;
    case '\\': out.push_back('\\'); return true;
    case '\'':
    case '"':
      // Just the quote in use may be escaped, so \' is refused between double quotes.
      if (e != quote) return false;
      out.push_back(e);
      return true;
    case 'x':
    case 'u':
    case 'U': {
      size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
      if (*i + n > s.size()) return false;
      uint32_t v = 0;
      for (size_t k = 0; k < n; ++k) {
        int h = HexVal(s[*i + k]);
        if (h < 0) return false;
        v = v * 16 + static_cast<uint32_t>(h);
      }
      *i += n;
      if (e == 'x') {
        out.push_back(static_cast<char>(v));
        return true;
      }
      if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
      AppendRune(out, v);
      return true;
    }
    default:
      if (e >= '0' && e <= '7') {
        if (*i + 2 > s.size()) return false;
        uint32_t v = static_cast<uint32_t>(e - '0');
        for (size_t k = 0; k < 2; ++k) {
          char d = s[*i + k];
          if (d < '0' || d > '7') return false;
          v = v * 8 + static_cast<uint32_t>(d - '0');
        }
        // Three octal digits reach 511, but the result must fit a byte: \377 is 255 and passes,
        // \400 is 256 and fails.
        if (v > 255) return false;
        *i += 2;
        out.push_back(static_cast<char>(v));
        return true;
      }
      return false;
  }
}

}  // namespace

std::optional<std::string> UnquoteDouble(std::string_view s) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return std::nullopt;
  std::string_view body = s.substr(1, s.size() - 2);
  std::string out;
  out.reserve(body.size());
  size_t i = 0;
  while (i < body.size()) {
    if (!UnquoteChar(body, &i, '"', out)) return std::nullopt;
  }
  return out;
}

std::optional<std::string> Unquote(std::string_view s) {
  // A lone quote character is both front and back, so the length is tested first.
  if (s.size() < 2) return std::nullopt;
  char q = s.front();
  if (q != s.back()) return std::nullopt;
  if (q == '"') return UnquoteDouble(s);
  std::string_view body = s.substr(1, s.size() - 2);
  if (q == '`') {
    std::string out;
    for (char c : body) {
      if (c == '`') return std::nullopt;
      // Carriage returns are dropped, so CRLF and LF sources give the same text.
      if (c != '\r') out.push_back(c);
    }
    return out;
  }
  if (q == '\'') {
    if (body.empty()) return std::nullopt;
    std::string out;
    size_t i = 0;
    // The index must reach the end after one character: 'ab' stops at 1 and is refused.
    if (!UnquoteChar(body, &i, '\'', out) || i != body.size()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

std::string Quote(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    char32_t r = DecodeRune(s, &i);
    unsigned char c = static_cast<unsigned char>(s[start]);
    // A one-byte replacement character marks a byte that is not valid UTF-8; it is written as \x
    // and two digits so that it survives the round trip. A real U+FFFD takes three bytes and is
    // copied.
    if (r == kReplacementChar && i - start == 1 && c >= 0x80) {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
      continue;
    }
    switch (r) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (r < 0x20 || r == 0x7F) {
          out += "\\x";
          out.push_back(kHex[r >> 4]);
          out.push_back(kHex[r & 15]);
        } else {
          out.append(s.substr(start, i - start));
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace vorlo::docengine
