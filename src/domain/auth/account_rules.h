// The small rules that every service creating or editing accounts, organisations and marinas
// applies the same way: how an e-mail address is normalised, which display names are accepted,
// and what a newly created marina looks like. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/time.h"
#include "store/organizations.h"

namespace vorlo::auth {

// `email` trimmed and lower-cased. Throws kErrInvalidInput unless the result has 3 to 254 bytes
// and is exactly one bare address: no display name, no angle brackets, no comment.
std::string NormalizeEmail(std::string_view email);

// True when `name`, trimmed of white space at both ends, is valid UTF-8 of 1 to 200 characters
// holding no control character (below U+0020, or U+007F).
bool ValidName(std::string_view name);

// A new marina of `organization_id` with the defaults every fresh marina starts from: kind
// "marina", currency "EUR", `locale` as its only language, empty contacts, address, settings and
// theme, no embed origins, version and settings version 1. The caller trims the name and
// validates slug, time zone and locale. Writes nothing.
store::Marina NewMarinaRow(std::string_view organization_id, std::string_view name,
                           std::string_view slug, std::string_view timezone,
                           std::string_view locale, Time now);

}  // namespace vorlo::auth
