// Single e-mail addresses in the RFC 5322 form, read as Go's net/mail.ParseAddress does:
// "user@example.com", "Name <user@example.com>", "\"Last, First\" <a@b.it>",
// "\"quoted local\"@example.com", "user@[192.0.2.1]", a trailing "(comment)" as the name, and
// a group holding exactly one address. Encoded words (RFC 2047) in names are kept as written.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace vorlo {

inline constexpr Sentinel kErrInvalidMailAddress{"mail: invalid address"};

struct MailAddress {
  std::string name;     // display name, possibly empty
  std::string address;  // local@domain, the local part unquoted

  // The part after the last "@".
  std::string_view Domain() const;
};

// Throws an Error that is kErrInvalidMailAddress, with Go's message, when `text` is not exactly
// one address.
MailAddress ParseMailAddress(std::string_view text);

}  // namespace vorlo
