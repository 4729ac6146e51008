// Quoted strings as templates write them: double quotes with backslash escapes (\" \\ \n \t \r
// \a \b \f \v, three octal digits, \x and two hex digits, \u and four, \U and eight), back
// quotes without escapes, or single quotes around exactly one (possibly escaped) character.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlo::docengine {

// The decoded text of `s` when all of `s` is one quoted string in any of the three forms;
// nullopt otherwise (a raw line break or an unescaped quote inside, a bad escape, ...).
std::optional<std::string> Unquote(std::string_view s);

// As Unquote, but only the double-quoted form is accepted.
std::optional<std::string> UnquoteDouble(std::string_view s);

// Writes `s` in double quotes with the escapes Unquote reads back; printable characters
// (valid UTF-8) stay as they are.
std::string Quote(std::string_view s);

}  // namespace vorlo::docengine
