// The few UTF-8 helpers the spreadsheet, import and account code share: decoding one character at a
// time, Unicode lower case, Unicode white space (as Go's unicode.IsSpace) and validity.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorlo {

// Decodes the character at s[i] and advances i past it. A byte that does not start a valid
// UTF-8 sequence decodes as U+FFFD and advances by one.
char32_t DecodeRune(std::string_view s, size_t& i);

// `s` with every character mapped to its simple lower-case form.
std::string LowerUnicode(std::string_view s);
// `s` with every character mapped to its simple upper-case form ("ß" becomes "ẞ"). Stored codes
// and the search terms matched against them take both mappings from here, so they agree.
std::string UpperUnicode(std::string_view s);

// Tab, line feed, vertical tab, form feed, carriage return, blank, U+0085, U+00A0 and every
// other space separator.
bool IsSpaceRune(char32_t r);

// `s` without white space (IsSpaceRune) at both ends.
std::string_view TrimSpace(std::string_view s);

bool ValidUTF8(std::string_view s);

// The number of characters of `s` (an invalid byte counts as one).
size_t CountRunes(std::string_view s);

// `s` with A-Z mapped to a-z and every other byte kept.
std::string LowerASCII(std::string s);

}  // namespace vorlo
