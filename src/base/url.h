// URLs read and written as Go's net/url does: scheme (lower-cased), user information, host
// with optional port, path (decoded, with the written form kept when it differs), query and
// fragment. Parse errors never repeat the text they were given: URLs carry passwords
// (database and mail server addresses), and errors end up in logs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vorlo {

inline constexpr Sentinel kErrInvalidURL{"url: invalid URL"};

struct URLUserinfo {
  std::string username;
  std::string password;
  bool password_set = false;

  friend bool operator==(const URLUserinfo&, const URLUserinfo&) = default;
};

struct URL {
  std::string scheme;  // lower case
  std::string opaque;  // "mailto:x@y" has opaque "x@y"
  std::optional<URLUserinfo> user;
  std::string host;  // host or host:port, brackets of IPv6 literals kept
  std::string path;  // decoded
  std::string raw_path;  // the written path when its decoding is ambiguous, else empty
  bool omit_host = false;
  bool force_query = false;  // "?" with nothing after it
  std::string raw_query;
  std::string fragment;  // decoded
  std::string raw_fragment;

  // The host without port and without the brackets of an IPv6 literal.
  std::string Hostname() const;
  // The port without ":", or empty.
  std::string Port() const;
  std::string EscapedPath() const;
  std::string EscapedFragment() const;
  // The URL as text; it shows the password, so it is not for logs: use Redacted.
  std::string String() const;
  // String with the password, when there is one, replaced by "xxxxx".
  std::string Redacted() const;
};

// `text` escaped as one path segment: letters, digits, "-", "_", ".", "~" and "$&+:=@" stay,
// every other byte "%XX" with upper-case hexadecimal digits.
std::string PathEscape(std::string_view text);

// `text` escaped as one query component: letters, digits, "-", "_", "." and "~" stay, a blank
// becomes "+", every other byte "%XX" with upper-case hexadecimal digits.
std::string QueryEscape(std::string_view text);

// Parses an absolute URL or a relative reference. Throws an Error that is kErrInvalidURL; its
// message names the problem but never contains the input.
URL ParseURL(std::string_view text);

}  // namespace vorlo
