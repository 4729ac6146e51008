#include "base/mailaddr.h"

#include <vector>

#include <fmt/format.h>

#include "base/netip.h"
#include "base/quote.h"

namespace vorlo {
namespace {

Error Fail(std::string message) {
  return Error(std::move(message)).WithSentinel(kErrInvalidMailAddress);
}

// Decodes one UTF-8 character at the front of s; size 0 at the end, and (0xFFFD, 1) for an
// invalid sequence.
char32_t DecodeRune(std::string_view s, size_t* size) {
  if (s.empty()) {
    *size = 0;
    return 0xFFFD;
  }
  auto b0 = static_cast<unsigned char>(s[0]);
  *size = 1;
  if (b0 < 0x80) return b0;
  int n = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
  if (n == 0 || s.size() < static_cast<size_t>(n)) return 0xFFFD;
  char32_t r = b0 & (0x7F >> n);
  for (int i = 1; i < n; ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    r = r << 6 | (b & 0x3F);
  }
  if ((n == 3 && r < 0x800) || (n == 4 && (r < 0x10000 || r > 0x10FFFF)) ||
      (r >= 0xD800 && r <= 0xDFFF)) {
    return 0xFFFD;
  }
  *size = static_cast<size_t>(n);
  return r;
}

bool IsVchar(char32_t r) { return (r >= '!' && r <= '~') || r >= 0x80; }
bool IsWSP(char32_t r) { return r == ' ' || r == '\t'; }
bool IsQtext(char32_t r) { return r != '\\' && r != '"' && IsVchar(r); }
bool IsDtext(char32_t r) { return r != '[' && r != ']' && r != '\\' && IsVchar(r); }

bool IsAtext(char32_t r, bool dot) {
  switch (r) {
    case '.':
      return dot;
    case '(': case ')': case '<': case '>': case '[': case ']': case ':': case ';': case '@':
    case '\\': case ',': case '"':
      return false;
    default:
      return IsVchar(r);
  }
}

std::string QuoteRune(char32_t r) {
  std::string utf8;
  if (r < 0x80) {
    utf8 += static_cast<char>(r);
  } else if (r < 0x800) {
    utf8 += static_cast<char>(0xC0 | (r >> 6));
    utf8 += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    utf8 += static_cast<char>(0xE0 | (r >> 12));
    utf8 += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    utf8 += static_cast<char>(0xF0 | (r >> 18));
    utf8 += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    utf8 += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (r & 0x3F));
  }
  std::string q = Quote(utf8);
  return "'" + q.substr(1, q.size() - 2) + "'";
}

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  MailAddress ParseSingle() {
    std::vector<MailAddress> addrs = ParseAddress(true);
    if (!SkipCFWS()) throw Fail("mail: misformatted parenthetical comment");
    if (!s_.empty()) throw Fail("mail: expected single address, got " + Quote(s_));
    if (addrs.empty()) throw Fail("mail: empty group");
    if (addrs.size() > 1) throw Fail("mail: group with multiple addresses");
    return addrs[0];
  }

 private:
  std::vector<MailAddress> ParseAddress(bool handle_group) {
    SkipSpace();
    if (s_.empty()) throw Fail("mail: no address");
    // An addr-spec is the narrower grammar: try it first, then the name-addr form.
    if (std::optional<std::string> spec = TryAddrSpec()) {
      std::string name;
      SkipSpace();
      if (!s_.empty() && s_[0] == '(') name = ConsumeDisplayNameComment();
      return {MailAddress{std::move(name), std::move(*spec)}};
    }
    std::string name;
    if (s_.empty() || s_[0] != '<') name = ConsumePhrase();
    SkipSpace();
    if (handle_group && Consume(':')) return ConsumeGroupList();
    if (!Consume('<')) {
      bool atext = true;
      for (std::string_view rest = name; !rest.empty();) {
        size_t size = 0;
        char32_t r = DecodeRune(rest, &size);
        if (!IsAtext(r, true)) {
          atext = false;
          break;
        }
        rest.remove_prefix(size);
      }
      if (atext) throw Fail("mail: missing '@' or angle-addr");
      throw Fail("mail: no angle-addr");
    }
    std::string spec = ConsumeAddrSpec();
    if (!Consume('>')) throw Fail("mail: unclosed angle-addr");
    return {MailAddress{std::move(name), std::move(spec)}};
  }

  std::vector<MailAddress> ConsumeGroupList() {
    std::vector<MailAddress> group;
    SkipSpace();
    if (Consume(';')) {
      SkipCFWS();
      return group;
    }
    for (;;) {
      SkipSpace();
      for (MailAddress& a : ParseAddress(false)) group.push_back(std::move(a));
      if (!SkipCFWS()) throw Fail("mail: misformatted parenthetical comment");
      if (Consume(';')) {
        SkipCFWS();
        break;
      }
      if (!Consume(',')) throw Fail("mail: expected comma");
    }
    return group;
  }

  std::optional<std::string> TryAddrSpec() {
    std::string_view saved = s_;
    try {
      return ConsumeAddrSpec();
    } catch (const Error&) {
      s_ = saved;
      return std::nullopt;
    }
  }

  std::string ConsumeAddrSpec() {
    std::string_view saved = s_;
    try {
      SkipSpace();
      if (s_.empty()) throw Fail("mail: no addr-spec");
      std::string local;
      if (s_[0] == '"') {
        local = ConsumeQuotedString();
        if (local.empty()) throw Fail("mail: empty quoted-string in addr-spec");
      } else {
        local = ConsumeAtom(true, false);
      }
      if (!Consume('@')) throw Fail("mail: missing @ in addr-spec");
      SkipSpace();
      if (s_.empty()) throw Fail("mail: no domain in addr-spec");
      std::string domain = !s_.empty() && s_[0] == '[' ? ConsumeDomainLiteral()
                                                        : ConsumeAtom(true, false);
      return local + "@" + domain;
    } catch (const Error&) {
      s_ = saved;
      throw;
    }
  }

  std::string ConsumeDomainLiteral() {
    if (!Consume('[')) throw Fail("mail: missing \"[\" in domain-literal");
    std::string dtext;
    for (;;) {
      if (s_.empty()) throw Fail("mail: unclosed domain-literal");
      if (s_[0] == ']') break;
      size_t size = 0;
      char32_t r = DecodeRune(s_, &size);
      if (size == 1 && r == 0xFFFD) throw Fail("mail: invalid utf-8 in domain-literal: " + Quote(s_));
      if (!IsDtext(r)) throw Fail("mail: bad character in domain-literal: " + QuoteRune(r));
      dtext += s_.substr(0, size);
      s_.remove_prefix(size);
    }
    Consume(']');
    try {
      ParseIPAddr(dtext);
    } catch (const Error&) {
      throw Fail("mail: invalid IP address in domain-literal: " + Quote(dtext));
    }
    return "[" + dtext + "]";
  }

  std::string ConsumePhrase() {
    std::vector<std::string> words;
    for (;;) {
      if (!words.empty() && !SkipCFWS()) throw Fail("mail: misformatted parenthetical comment");
      SkipSpace();
      if (s_.empty()) break;
      std::string word;
      try {
        // A dot-atom is more than RFC 5322 allows in a phrase, and what mail software writes.
        word = s_[0] == '"' ? ConsumeQuotedString() : ConsumeAtom(true, true);
      } catch (const Error& e) {
        if (words.empty()) throw Fail("mail: missing word in phrase: " + e.message());
        break;
      }
      words.push_back(std::move(word));
    }
    std::string phrase;
    for (size_t i = 0; i < words.size(); ++i) {
      if (i > 0) phrase += ' ';
      phrase += words[i];
    }
    return phrase;
  }

  std::string ConsumeQuotedString() {
    size_t i = 1;  // the opening quote
    std::string out;
    bool escaped = false;
    for (;;) {
      size_t size = 0;
      char32_t r = DecodeRune(s_.substr(i), &size);
      if (size == 0) throw Fail("mail: unclosed quoted-string");
      if (size == 1 && r == 0xFFFD) throw Fail("mail: invalid utf-8 in quoted-string: " + Quote(s_));
      if (escaped) {
        if (!IsVchar(r) && !IsWSP(r)) throw Fail("mail: bad character in quoted-string: " + QuoteRune(r));
        out += s_.substr(i, size);
        escaped = false;
      } else if (IsQtext(r) || IsWSP(r)) {
        out += s_.substr(i, size);
      } else if (r == '"') {
        break;
      } else if (r == '\\') {
        escaped = true;
      } else {
        throw Fail("mail: bad character in quoted-string: " + QuoteRune(r));
      }
      i += size;
    }
    s_.remove_prefix(i + 1);
    return out;
  }

  std::string ConsumeAtom(bool dot, bool permissive) {
    size_t i = 0;
    for (;;) {
      size_t size = 0;
      char32_t r = DecodeRune(s_.substr(i), &size);
      if (size == 1 && r == 0xFFFD) throw Fail("mail: invalid utf-8 in address: " + Quote(s_));
      if (size == 0 || !IsAtext(r, dot)) break;
      i += size;
    }
    if (i == 0) throw Fail("mail: invalid string");
    std::string atom(s_.substr(0, i));
    if (!permissive) {
      if (atom.front() == '.') throw Fail("mail: leading dot in atom");
      if (atom.find("..") != std::string::npos) throw Fail("mail: double dot in atom");
      if (atom.back() == '.') throw Fail("mail: trailing dot in atom");
    }
    s_.remove_prefix(i);
    return atom;
  }

  std::string ConsumeDisplayNameComment() {
    if (!Consume('(')) throw Fail("mail: comment does not start with (");
    std::string comment;
    if (!ConsumeComment(&comment)) throw Fail("mail: misformatted parenthetical comment");
    std::string name;
    size_t i = 0;
    while (i < comment.size()) {
      while (i < comment.size() && (comment[i] == ' ' || comment[i] == '\t')) ++i;
      size_t j = i;
      while (j < comment.size() && comment[j] != ' ' && comment[j] != '\t') ++j;
      if (j > i) {
        if (!name.empty()) name += ' ';
        name += comment.substr(i, j - i);
      }
      i = j;
    }
    return name;
  }

  // After "(": reads to the matching ")", nesting allowed; false when it never closes.
  bool ConsumeComment(std::string* comment) {
    int depth = 1;
    while (!s_.empty() && depth > 0) {
      if (s_[0] == '\\' && s_.size() > 1) {
        s_.remove_prefix(1);
      } else if (s_[0] == '(') {
        ++depth;
      } else if (s_[0] == ')') {
        --depth;
      }
      if (depth > 0) *comment += s_[0];
      s_.remove_prefix(1);
    }
    return depth == 0;
  }

  bool SkipCFWS() {
    SkipSpace();
    while (Consume('(')) {
      std::string ignored;
      if (!ConsumeComment(&ignored)) return false;
      SkipSpace();
    }
    return true;
  }

  void SkipSpace() {
    while (!s_.empty() && (s_[0] == ' ' || s_[0] == '\t')) s_.remove_prefix(1);
  }

  bool Consume(char c) {
    if (s_.empty() || s_[0] != c) return false;
    s_.remove_prefix(1);
    return true;
  }

  std::string_view s_;
};

}  // namespace

std::string_view MailAddress::Domain() const {
  std::string_view a = address;
  size_t at = a.rfind('@');
  return at == std::string_view::npos ? std::string_view{} : a.substr(at + 1);
}

MailAddress ParseMailAddress(std::string_view text) { return Parser(text).ParseSingle(); }

}  // namespace vorlo
