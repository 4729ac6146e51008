/*
 * Reads Content-Type values and guesses a body's type from its leading bytes. The parser cuts the
 * value at the first semicolon, checks both halves of the type as tokens, then eats the parameters
 * one by one from a shrinking view. The sniffer tries markup first, then fixed signatures, and
 * falls back to binary or plain text by looking for control bytes. The two share the small
 * character tests at the top and keep no state between calls.
 */
#include "base/mediatype.h"

#include <cctype>

namespace vorlo {
namespace {

// HTTP's white space, and the markup table's (which adds the form feed).
bool IsHTTPSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsMarkupSpace(char c) { return IsHTTPSpace(c) || c == '\f'; }

// Returns a narrower view of the same bytes, so the result lives no longer than the caller's text.
std::string_view TrimHTTPSpace(std::string_view s) {
  while (!s.empty() && IsHTTPSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsHTTPSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool IsMediaTokenChar(char c) {
  // The casts matter where char is signed: a byte such as 0xC3 would be negative and pass for a
  // control character instead of being judged by the 0x7F bound.
  if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

bool IsMediaToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!IsMediaTokenChar(c)) return false;
  }
  return true;
}

// `s` starts with `upper` ignoring the letter case of `s`.
bool HasPrefixFold(std::string_view s, std::string_view upper) {
  if (s.size() < upper.size()) return false;
  for (size_t i = 0; i < upper.size(); ++i) {
    // Only the text is folded, so the signature must be given in upper case. Punctuation such as
    // "<" or "!" passes through toupper unchanged.
    if (std::toupper(static_cast<unsigned char>(s[i])) != upper[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> ParseMediaType(std::string_view value) {
  size_t semi = value.find(';');
  // Without a semicolon the count is npos, and substr takes the whole value.
  std::string_view main = TrimHTTPSpace(value.substr(0, semi));
  size_t slash = main.find('/');
  // A second slash is refused too, since "/" is not a token character: "a/b/c" leaves "b/c" as the
  // subtype.
  if (slash == std::string_view::npos || !IsMediaToken(main.substr(0, slash)) ||
      !IsMediaToken(main.substr(slash + 1))) {
    return std::nullopt;
  }
  std::string_view rest =
      semi == std::string_view::npos ? std::string_view() : value.substr(semi + 1);
  // Nothing but space after a semicolon ends the loop, which is why "a/b;" is accepted. An empty
  // parameter in the middle is not: in "a/b; ; x=1" the name becomes "; x", which is no token.
  while (!TrimHTTPSpace(rest).empty()) {
    rest = TrimHTTPSpace(rest);
    size_t eq = rest.find('=');
    if (eq == std::string_view::npos || !IsMediaToken(TrimHTTPSpace(rest.substr(0, eq)))) {
      return std::nullopt;
    }
    rest = TrimHTTPSpace(rest.substr(eq + 1));
    if (!rest.empty() && rest.front() == '"') {
      // Starts after the opening quote. A backslash skips the character behind it, so an escaped
      // quote does not end the string. A backslash at the very end moves i past the size, hence
      // the >= in the next check.
      size_t i = 1;
      while (i < rest.size() && rest[i] != '"') i += rest[i] == '\\' ? 2 : 1;
      if (i >= rest.size()) return std::nullopt;
      rest.remove_prefix(i + 1);
    } else {
      size_t n = 0;
      while (n < rest.size() && IsMediaTokenChar(rest[n])) ++n;
      // An unquoted value needs at least one character, so "x=" fails.
      if (n == 0) return std::nullopt;
      rest.remove_prefix(n);
    }
    rest = TrimHTTPSpace(rest);
    if (rest.empty()) break;
    // What follows a value must be a semicolon: "x=1 y=2" stops here at "y".
    if (rest.front() != ';') return std::nullopt;
    rest.remove_prefix(1);
  }
  std::string out(main);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view SniffContentType(std::string_view data) {
  const std::string_view head = data.substr(0, 512);
  // Every comparison takes at most the bytes there are: a shorter body matches nothing.
  auto starts = [&](std::string_view sig) { return head.starts_with(sig); };
  // substr throws out_of_range when pos is beyond the end, so the length is tested first. A
  // four-byte "RIFF" body is simply no match at offset 8.
  auto at = [&](size_t pos, std::string_view sig) {
    return head.size() >= pos && head.substr(pos).starts_with(sig);
  };

  // Markup first, after leading white space, as the standard orders its table.
  std::string_view t = head;
  while (!t.empty() && IsMarkupSpace(t.front())) t.remove_prefix(1);
  static constexpr std::string_view kHTML[] = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT",
      "<TABLE", "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"};
  for (std::string_view sig : kHTML) {
    // The tag must be followed by a space or ">", so "<br>" does not match "<B" but goes on to
    // "<BR". The size test comes before the indexing and refuses a body that ends right after the
    // tag.
    if (HasPrefixFold(t, sig) && t.size() > sig.size() &&
        (t[sig.size()] == ' ' || t[sig.size()] == '>')) {
      return "text/html; charset=utf-8";
    }
  }
  if (t.starts_with("<?xml")) return "text/xml; charset=utf-8";

  using namespace std::string_view_literals;
  // From here on the signatures are compared with the untrimmed head, so white space before
  // "%PDF-" prevents a match.
  if (starts("%PDF-")) return "application/pdf";
  if (starts("%!PS-Adobe-")) return "application/postscript";
  if (starts("\xFE\xFF")) return "text/plain; charset=utf-16be";
  if (starts("\xFF\xFE")) return "text/plain; charset=utf-16le";
  if (starts("\xEF\xBB\xBF")) return "text/plain; charset=utf-8";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  if (starts("BM")) return "image/bmp";
  if (starts("RIFF") && at(8, "WEBPVP")) return "image/webp";
  if (starts("\x89PNG\r\n\x1A\n")) return "image/png";
  if (starts("\xFF\xD8\xFF")) return "image/jpeg";
  if (starts("wOFF")) return "font/woff";
  if (starts("wOF2")) return "font/woff2";
  if (starts("OTTO")) return "font/otf";
  // The sv suffix keeps the length. As a plain C string this would end at its first NUL and become
  // an empty signature, which every body starts with.
  if (starts("\x00\x01\x00\x00"sv)) return "font/ttf";
  if (starts("\x1F\x8B\x08")) return "application/x-gzip";
  if (starts("PK\x03\x04"sv)) return "application/zip";
  // Tab, line feed, form feed, carriage return and escape (0x1B) count as text, as do bytes from
  // 0x80 up. An empty body has no control byte and ends as plain text.
  for (unsigned char ch : head) {
    if (ch <= 0x08 || ch == 0x0B || (ch >= 0x0E && ch <= 0x1A) || (ch >= 0x1C && ch <= 0x1F)) {
      return "application/octet-stream";
    }
  }
  return "text/plain; charset=utf-8";
}

}  // namespace vorlo
