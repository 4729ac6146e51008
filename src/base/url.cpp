/*
 * Parses URL text into decoded parts and writes those parts back as text. Parsing cuts off the
 * fragment, then the scheme, the query and the authority, and what remains is the path. One table
 * of rules, chosen by the part of the URL concerned, decides which bytes need escaping, and both
 * directions use it. Path and fragment also keep their written form when escaping the decoded one
 * would not reproduce it, and that form is used for output only while it still decodes to the same
 * value.
 */
#include "base/url.h"

namespace vorlo {
namespace {

enum class Encoding {
  kPath,
  kPathSegment,
  kHost,
  kZone,
  kUserPassword,
  kFragment,
  kQueryComponent
};

// Callers pass fixed phrases as the detail; a piece of the URL put there would end up in the
// message.
Error Invalid(std::string_view detail) {
  return Error("url: " + std::string(detail)).WithSentinel(kErrInvalidURL);
}

bool IsAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Needs a character that IsHex accepts, as it makes no check of its own.
int Unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Works by elimination: alphanumerics stay, then the extras of host and zone, then the unreserved
// marks, then the reserved characters by mode. Whatever is left is escaped, including "%", blanks
// and non-ASCII bytes. A query component keeps none of the reserved characters.
bool ShouldEscape(unsigned char c, Encoding mode) {
  if (IsAlnum(c)) return false;
  if (mode == Encoding::kHost || mode == Encoding::kZone) {
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"':
        return false;
      default:
        break;
    }
  }
  switch (c) {
    case '-': case '_': case '.': case '~':
      return false;
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '?':
    case '@':
      switch (mode) {
        case Encoding::kPath:
          // A raw "?" would start the query; "/" stays because it separates segments.
          return c == '?';
        case Encoding::kPathSegment:
          // Here "/" is data within one segment, so "a/b" becomes "a%2Fb".
          return c == '/' || c == ';' || c == ',' || c == '?';
        case Encoding::kUserPassword:
          return c == '@' || c == '/' || c == '?' || c == ':';
        case Encoding::kFragment:
          return false;
        default:
          break;
      }
      break;
    default:
      break;
  }
  if (mode == Encoding::kFragment && (c == '!' || c == '(' || c == ')' || c == '*')) return false;
  return true;
}

// Runs twice over the text: the first pass checks every escape and throws on a bad one, so the
// second can decode without checks. A "+" stays a "+" in every mode.
std::string Unescape(std::string_view s, Encoding mode) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      // Two digits must follow the "%", so "%4" at the end is refused before anything past the end
      // is read.
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
        throw Invalid("invalid URL escape");
      }
      // In a host only non-ASCII bytes may be escaped, besides "%25" for IPv6 zones.
      if (mode == Encoding::kHost && Unhex(s[i + 1]) < 8 && s.substr(i, 3) != "%25") {
        // A first digit below 8 means an ASCII byte: "%41" is refused, while "%C3" passes.
        throw Invalid("invalid URL escape in host");
      }
      // A zone may escape "%", a blank, or a character that a host could also hold unescaped.
      // "%20" passes and "%2F" is refused.
      if (mode == Encoding::kZone) {
        auto v = static_cast<unsigned char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]));
        if (s.substr(i, 3) != "%25" && v != ' ' && ShouldEscape(v, Encoding::kHost)) {
          throw Invalid("invalid URL escape in host");
        }
      }
      i += 3;
    } else {
      if ((mode == Encoding::kHost || mode == Encoding::kZone) && c < 0x80 &&
          ShouldEscape(c, mode)) {
        throw Invalid("invalid character in host name");
      }
      ++i;
    }
  }
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      // For "%2F" this is 2 << 4 | 15, which is 47, the slash.
      out += static_cast<char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string Escape(std::string_view s, Encoding mode) {
  static constexpr char kUpperHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    // Plain char may be signed, and a negative value would index outside the table of digits. Each
    // byte is escaped alone, so a two-byte UTF-8 character becomes two escapes.
    auto c = static_cast<unsigned char>(ch);
    if (ShouldEscape(c, mode)) {
      out += '%';
      out += kUpperHex[c >> 4];
      out += kUpperHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// Whether s is a form of escaping that the unescaper understands, so that it may be kept as
// written.
bool ValidEncoded(std::string_view s, Encoding mode) {
  for (char ch : s) {
    // A "%" passes without a look at its digits, because the callers run Unescape next and that
    // throws on a bad escape.
    switch (ch) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '@': case '[': case ']': case '%':
        break;
      default:
        if (ShouldEscape(static_cast<unsigned char>(ch), mode)) return false;
    }
  }
  return true;
}

// Accepts "", ":" and ":80". Only digits are checked, not the range.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "@" is allowed because the authority is split at its last "@", which can leave earlier ones in
// here.
bool ValidUserinfo(std::string_view s) {
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (IsAlnum(c)) continue;
    switch (c) {
      case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&': case '\'':
      case '(': case ')': case '*': case '+': case ',': case ';': case '=': case '%': case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

std::string ParseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    size_t i = host.rfind(']');
    if (i == std::string_view::npos) throw Invalid("missing ']' in host");
    if (!ValidOptionalPort(host.substr(i + 1))) throw Invalid("invalid port after host");
    // An IPv6 zone is written "%25zone" inside the brackets (RFC 6874).
    size_t zone = host.substr(0, i).find("%25");
    if (zone != std::string_view::npos) {
      // The zone has its own escaping rules, so the host is decoded in three pieces:
      // "[fe80::1%25en0]:80" is cut into "[fe80::1", "%25en0" and "]:80", and gives
      // "[fe80::1%en0]:80".
      return Unescape(host.substr(0, zone), Encoding::kHost) +
             Unescape(host.substr(zone, i - zone), Encoding::kZone) +
             Unescape(host.substr(i), Encoding::kHost);
    }
  } else if (size_t i = host.rfind(':'); i != std::string_view::npos) {
    if (!ValidOptionalPort(host.substr(i))) throw Invalid("invalid port after host");
  }
  return Unescape(host, Encoding::kHost);
}

void ParseAuthority(std::string_view authority, URL& url) {
  // The last "@" ends the user information and the first ":" in it ends the name, so "u:p@w@h" has
  // user u, password "p@w" and host h.
  size_t at = authority.rfind('@');
  url.host = ParseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (at == std::string_view::npos) return;
  std::string_view userinfo = authority.substr(0, at);
  if (!ValidUserinfo(userinfo)) throw Invalid("invalid userinfo");
  URLUserinfo user;
  size_t colon = userinfo.find(':');
  if (colon == std::string_view::npos) {
    user.username = Unescape(userinfo, Encoding::kUserPassword);
  } else {
    user.username = Unescape(userinfo.substr(0, colon), Encoding::kUserPassword);
    user.password = Unescape(userinfo.substr(colon + 1), Encoding::kUserPassword);
    // Tells "u:@h", with an empty password, from "u@h" with none, so that String can write the
    // colon again.
    user.password_set = true;
  }
  url.user = std::move(user);
}

// The scheme before the first ":", when the text starts with one; "" otherwise.
std::string_view SplitScheme(std::string_view raw, std::string_view* rest) {
  // A character that no scheme may hold ends the search, as does a digit or sign in first place,
  // so the colon in "/a:b" is not taken for the end of a scheme.
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) throw Invalid("missing protocol scheme");
      *rest = raw.substr(i + 1);
      return raw.substr(0, i);
    }
    break;
  }
  *rest = raw;
  return {};
}

void SetPath(URL& url, std::string_view p) {
  url.path = Unescape(p, Encoding::kPath);
  // "/a%20b" is reproduced by escaping "/a b", so nothing is kept. "/a%2Fb" decodes to "/a/b",
  // which escapes differently, so the written form is kept.
  url.raw_path = Escape(url.path, Encoding::kPath) == p ? "" : std::string(p);
}

}  // namespace

URL ParseURL(std::string_view text) {
  for (char c : text) {
    // The cast keeps bytes from 0x80 up from comparing as negative and being refused as controls.
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) {
      throw Invalid("invalid control character in URL");
    }
  }
  std::string_view raw = text;
  std::string_view frag;
  bool has_frag = false;
  // Cut first, so a "?" after the "#" belongs to the fragment and not to the query.
  if (size_t hash = raw.find('#'); hash != std::string_view::npos) {
    frag = raw.substr(hash + 1);
    raw = raw.substr(0, hash);
    has_frag = true;
  }
  URL url;
  if (raw == "*") {
    url.path = "*";
  } else {
    std::string_view rest;
    std::string_view scheme = SplitScheme(raw, &rest);
    for (char c : scheme) url.scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    size_t q = rest.find('?');
    if (!rest.empty() && rest.back() == '?' && q == rest.size() - 1) {
      url.force_query = true;
      rest.remove_suffix(1);
    } else if (q != std::string_view::npos) {
      url.raw_query = std::string(rest.substr(q + 1));
      rest = rest.substr(0, q);
    }
    bool done = false;
    // Without a leading slash the rest is opaque after a scheme, as in "mailto:x@y". Without a
    // scheme it is a relative path, and "1a:b" is refused.
    if (rest.empty() || rest[0] != '/') {
      if (!url.scheme.empty()) {
        url.opaque = std::string(rest);
        done = true;
      } else if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
        throw Invalid("first path segment in URL cannot contain colon");
      }
    }
    if (!done) {
      if ((!url.scheme.empty() || rest.substr(0, 3) != "///") && rest.substr(0, 2) == "//") {
        std::string_view authority = rest.substr(2);
        rest = {};
        if (size_t slash = authority.find('/'); slash != std::string_view::npos) {
          rest = authority.substr(slash);
          authority = authority.substr(0, slash);
        }
        ParseAuthority(authority, url);
      } else if (!url.scheme.empty() && !rest.empty() && rest[0] == '/') {
        url.omit_host = true;
      }
      SetPath(url, rest);
    }
  }
  if (has_frag && !frag.empty()) {
    url.fragment = Unescape(frag, Encoding::kFragment);
    url.raw_fragment = Escape(url.fragment, Encoding::kFragment) == frag ? "" : std::string(frag);
  }
  return url;
}

namespace {

std::pair<std::string, std::string> SplitHostPortLoose(std::string_view host_port) {
  std::string_view host = host_port;
  std::string_view port;
  size_t colon = host.rfind(':');
  // In "[::1]" the last colon is followed by "1]", which is no port, so the address stays whole
  // and only loses its brackets.
  if (colon != std::string_view::npos && ValidOptionalPort(host.substr(colon))) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return {std::string(host), std::string(port)};
}

}  // namespace

std::string URL::Hostname() const { return SplitHostPortLoose(host).first; }
std::string URL::Port() const { return SplitHostPortLoose(host).second; }

std::string URL::EscapedPath() const {
  if (!raw_path.empty() && ValidEncoded(raw_path, Encoding::kPath)) {
    try {
      // The fields are public, so path may have been changed alone; a written form that no longer
      // decodes to it is ignored.
      if (Unescape(raw_path, Encoding::kPath) == path) return raw_path;
    } catch (const Error&) {
      // Fall back to escaping the decoded path.
    }
  }
  // Escape would turn the star into "%2A".
  if (path == "*") return "*";
  return Escape(path, Encoding::kPath);
}

std::string URL::EscapedFragment() const {
  if (!raw_fragment.empty() && ValidEncoded(raw_fragment, Encoding::kFragment)) {
    try {
      if (Unescape(raw_fragment, Encoding::kFragment) == fragment) return raw_fragment;
    } catch (const Error&) {
      // Fall back to escaping the decoded fragment.
    }
  }
  return Escape(fragment, Encoding::kFragment);
}

std::string URL::String() const {
  std::string buf;
  if (!scheme.empty()) buf += scheme + ":";
  if (!opaque.empty()) {
    buf += opaque;
  } else {
    if (!scheme.empty() || !host.empty() || user) {
      if (!(omit_host && host.empty() && !user)) {
        if (!host.empty() || !path.empty() || user) buf += "//";
        if (user) {
          buf += Escape(user->username, Encoding::kUserPassword);
          if (user->password_set) buf += ":" + Escape(user->password, Encoding::kUserPassword);
          buf += '@';
        }
        // Escaping restores the "%25" before an IPv6 zone and leaves brackets and the port colon
        // as they are.
        if (!host.empty()) buf += Escape(host, Encoding::kHost);
      }
    }
    std::string p = EscapedPath();
    // Without the slash, host "h" and path "a" would run together as "//ha".
    if (!p.empty() && p[0] != '/' && !host.empty()) buf += '/';
    if (buf.empty()) {
      // A first segment with a colon would read as a scheme.
      if (p.substr(0, p.find('/')).find(':') != std::string::npos) buf += "./";
    }
    buf += p;
  }
  if (force_query || !raw_query.empty()) buf += "?" + raw_query;
  if (!fragment.empty()) buf += "#" + EscapedFragment();
  return buf;
}

std::string PathEscape(std::string_view text) { return Escape(text, Encoding::kPathSegment); }

std::string QueryEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  for (;;) {
    size_t blank = text.find(' ', start);
    // Escape would write a blank as "%20", so the text is cut at blanks and only the pieces
    // between are escaped: "a b+c" gives "a+b%2Bc". When no blank is left, the length is npos and
    // takes in the rest.
    out += Escape(text.substr(start, blank == std::string_view::npos ? blank : blank - start),
                  Encoding::kQueryComponent);
    if (blank == std::string_view::npos) return out;
    out += '+';
    start = blank + 1;
  }
}

std::string URL::Redacted() const {
  if (!user || !user->password_set) return String();
  // Works on a copy, so this URL keeps its password. An empty password that was set is replaced as
  // well.
  URL copy = *this;
  copy.user->password = "xxxxx";
  return copy.String();
}

}  // namespace vorlo
