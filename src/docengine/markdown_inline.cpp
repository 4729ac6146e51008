/*
 * Turns a line into styled spans in a single left-to-right scan. ParseInline gathers characters in
 * cur and, at a directive, an asterisk or the end, closes them as a span with the current bold and
 * italic flags. PlainText goes the other way, joining spans into a string and dropping the styles.
 */
#include "docengine/markdown.h"
#include "docengine/text.h"

namespace vorlo::docengine::markdown {

Inline ParseInline(std::string_view line) {
  Inline out;
  bool bold = false;
  bool italic = false;
  std::string cur;
  auto end_text = [&] {
    if (!cur.empty()) out.push_back({SpanKind::kText, std::move(cur), bold, italic});
    cur.clear();
  };
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    // A backslash before other characters is kept, so \a stays as two characters.
    if (c == '\\' && i + 1 < line.size() &&
        IsASCIIPunct(static_cast<unsigned char>(line[i + 1]))) {
      cur.push_back(line[i + 1]);
      i += 2;
      continue;
    }
    if (c == '{') {
      std::string_view rest = line.substr(i);
      if (rest.starts_with("{{br}}")) {
        end_text();
        out.push_back({SpanKind::kBreak, "", false, false});
        i += 6;
        continue;
      }
      if (rest.starts_with("{{pages}}")) {
        end_text();
        out.push_back({SpanKind::kPages, "", bold, italic});
        i += 9;
        continue;
      }
      if (rest.starts_with("{{page}}")) {
        end_text();
        out.push_back({SpanKind::kPage, "", bold, italic});
        i += 8;
        continue;
      }
    }
    if (c == '*') {
      // The text is closed before the flag flips, so it keeps its old style. Asterisks toggle
      // whatever surrounds them, and an unclosed one lasts to the end: 2 * 3 gives a plain 2 and
      // an italic 3.
      end_text();
      if (i + 1 < line.size() && line[i + 1] == '*') {
        bold = !bold;
        i += 2;
      } else {
        italic = !italic;
        i += 1;
      }
      continue;
    }
    cur.push_back(c);
    ++i;
  }
  end_text();
  return out;
}

std::string PlainText(const Inline& in, std::string_view page, std::string_view pages) {
  std::string out;
  for (const Span& s : in) {
    switch (s.kind) {
      case SpanKind::kText: out += s.text; break;
      case SpanKind::kBreak: out.push_back('\n'); break;
      case SpanKind::kPage: out += page; break;
      case SpanKind::kPages: out += pages; break;
    }
  }
  return out;
}

}  // namespace vorlo::docengine::markdown
