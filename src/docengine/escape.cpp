/*
 * Escapes text in one pass over its code points; a line break is only remembered, and written once
 * the next other character or the end shows what follows it.
 */
#include "docengine/escape.h"

#include "docengine/text.h"

namespace vorlo::docengine::tmpl {

std::string Escape(std::string_view text, bool notes) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  bool pending = false;
  size_t i = 0;
  while (i < text.size()) {
    char32_t r = DecodeRune(text, &i);
    if (r == '\n' || r == '\r') {
      pending = true;
      continue;
    }
    // The marker is added unescaped so that it stays a directive, while braces in the text get
    // backslashes.
    if (pending) {
      out += notes ? "{{br}}" : " ";
      pending = false;
    }
    if (r == '\t') {
      out.push_back(' ');
    } else if (r < 0x20 || (r >= 0x7F && r <= 0x9F) || r == 0x2028 || r == 0x2029 ||
               r == 0xFEFF) {
      continue;
    } else if (r < 0x80 && IsASCIIPunct(static_cast<unsigned char>(r))) {
      out.push_back('\\');
      out.push_back(static_cast<char>(r));
    } else {
      AppendRune(out, r);
    }
  }
  if (pending && !notes) out.push_back(' ');
  return out;
}

}  // namespace vorlo::docengine::tmpl
