// Small UTF-8 and white-space helpers shared by the template language, Markdown and layout.
// White space is Unicode white space (what a person sees as a blank), not only ASCII.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorlo::docengine {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the character at s[*i] and advances *i past it. A byte that does not start a valid
// UTF-8 sequence decodes as U+FFFD and advances by one.
char32_t DecodeRune(std::string_view s, size_t* i);

// Appends the UTF-8 form of `r` (U+FFFD for surrogates and values beyond U+10FFFF).
void AppendRune(std::string& out, char32_t r);

bool IsSpaceRune(char32_t r);

// `s` without leading and trailing white space.
std::string_view TrimSpace(std::string_view s);

// The white-space separated words of `s`.
std::vector<std::string_view> Fields(std::string_view s);

// `s` with "&", "'", "<", ">" and the double quote written as "&amp;", "&#39;", "&lt;", "&gt;"
// and "&#34;", for HTML text and XML values.
std::string EscapeMarkup(std::string_view s);

// One of the 32 printable ASCII characters that are neither letter, digit nor space.
inline bool IsASCIIPunct(unsigned char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

}  // namespace vorlo::docengine
