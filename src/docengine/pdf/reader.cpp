/*
 * Reads a PDF by slicing its text instead of building a tree of values. Parse starts at the last
 * startxref and follows /Prev from the newest cross-reference section to the oldest, filling the
 * offset table that ReadObject later uses to find an object. Dictionaries stay as text, and key
 * lookups search a blanked copy of equal length, so a position found in the copy is also valid in
 * the original. Broken file structure throws through Malformed, while a lookup that finds nothing
 * returns nullopt and leaves the decision to its caller.
 */
#include "docengine/pdf/reader.h"

#include <cctype>
#include <set>

#include <fmt/format.h>

namespace vorlo::docengine::pdf {
namespace {

[[noreturn]] void Malformed(std::string_view reason) {
  throw errors::Detail(Error(kErrMalformed), reason);
}

// These are the six white-space characters of PDF. std::isspace would differ, as it leaves out the
// NUL byte and accepts the vertical tab.
bool IsWS(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits from s[*i] as a number; values beyond 2^62 saturate so that arithmetic on them cannot
// overflow and every check against the file size still fails.
int64_t Digits(std::string_view s, size_t* i) {
  constexpr int64_t kCap = int64_t{1} << 62;
  int64_t v = 0;
  while (*i < s.size() && IsDigit(s[*i])) {
    int d = s[*i] - '0';
    // The limit is tested by division before multiplying, so v * 10 + d cannot pass kCap. Once v
    // is kCap it stays there, while *i still moves to the end of the digits. With no digit at *i
    // the result is 0 and *i is unchanged, which is how callers tell a missing number from a real
    // zero.
    v = v > (kCap - d) / 10 ? kCap : v * 10 + d;
    ++*i;
  }
  return v;
}

size_t SkipWS(std::string_view s, size_t i) {
  while (i < s.size() && IsWS(s[i])) ++i;
  return i;
}

// The end of the literal string starting at s[i] == '(' (just past its ")"), or npos.
size_t StringEnd(std::string_view s, size_t i) {
  int64_t depth = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    // An escaped character is skipped, so "\)" does not close the string. In "(a\)b(c))" the depth
    // goes 1, 2, 1, 0 and the end is the last parenthesis.
    if (c == '\\') {
      ++i;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return i + 1;
    }
  }
  return std::string_view::npos;
}

// Just past the ">>" that closes the dictionary opening at s[pos].
size_t DictEnd(std::string_view s, size_t pos) {
  int64_t depth = 0;
  size_t i = pos;
  while (i < s.size()) {
    char c = s[i];
    if (c == '(') {
      // Strings are jumped over whole, because a ">>" inside one is text and must not close the
      // dictionary.
      i = StringEnd(s, i);
      if (i == std::string_view::npos) break;
    } else if (c == '<' && i + 1 < s.size() && s[i + 1] == '<') {
      ++depth;
      i += 2;
    } else if (c == '>' && i + 1 < s.size() && s[i + 1] == '>') {
      if (depth == 1) return i + 2;
      --depth;
      i += 2;
    } else if (c == '<') {
      // A hex string is consumed up to its own ">". In "<</ID<41>>>" this leaves the final two
      // characters as the closing pair; otherwise the first two of the three would be taken and
      // the end would fall one byte early.
      i = s.find('>', i);
      if (i == std::string_view::npos) break;
      ++i;
    } else {
      ++i;
    }
  }
  Malformed("unterminated dictionary");
}

// The dictionary with strings and everything inside inner dictionaries blanked out.
std::string TopLevel(std::string_view d) {
  // Characters are overwritten and never removed, so indexes in the result match those in d. "<</A
  // 1/B<</A 2>>>>" keeps "<</A 1/B", then has eight spaces, then ">>", and a search for /A can
  // only find the outer one.
  std::string out(d);
  int64_t depth = 0;
  size_t i = 0;
  auto blank = [&](size_t from, size_t to) {
    for (size_t k = from; k < to && k < out.size(); ++k) out[k] = ' ';
  };
  while (i < d.size()) {
    char c = d[i];
    if (c == '(') {
      size_t end = StringEnd(d, i);
      if (end == std::string_view::npos) end = d.size();
      blank(i, end);
      i = end;
    } else if (c == '<' && i + 1 < d.size() && d[i + 1] == '<') {
      ++depth;
      if (depth >= 2) blank(i, i + 2);
      i += 2;
    } else if (c == '>' && i + 1 < d.size() && d[i + 1] == '>') {
      // Blanking comes before the decrement here and after the increment above, so both delimiters
      // of an inner dictionary are judged at the same depth and the outer pair survives.
      if (depth >= 2) blank(i, i + 2);
      --depth;
      i += 2;
    } else if (c == '<') {
      size_t end = d.find('>', i);
      end = end == std::string_view::npos ? d.size() : end + 1;
      // Unlike literal strings, hex strings at the top level are kept; only those in inner
      // dictionaries are blanked.
      if (depth >= 2) blank(i, end);
      i = end;
    } else {
      if (depth >= 2) out[i] = ' ';
      ++i;
    }
  }
  return out;
}

// Matches "digits WS+ 0 WS+ R" at s[i]; returns the number and sets *end.
std::optional<int64_t> RefAt(std::string_view s, size_t i, size_t* end) {
  // Only generation 0 is accepted. For "12 0 R" the result is 12 and *end lies just past the R;
  // "12 05 R" fails because white space must follow the 0. *end is written on success only.
  if (i >= s.size() || !IsDigit(s[i])) return std::nullopt;
  int64_t n = Digits(s, &i);
  size_t j = SkipWS(s, i);
  if (j == i || j >= s.size() || s[j] != '0') return std::nullopt;
  size_t k = SkipWS(s, j + 1);
  if (k == j + 1 || k >= s.size() || s[k] != 'R') return std::nullopt;
  *end = k + 1;
  return n;
}

// Positions in `view` where `key` stands followed by `next(char)`.
template <class Pred>
size_t FindKey(std::string_view view, std::string_view key, size_t from, Pred next) {
  while (true) {
    size_t at = view.find(key, from);
    if (at == std::string_view::npos) return at;
    size_t after = at + key.size();
    // The predicate gets an index that may equal view.size(), so it must check the bound itself.
    // It lets callers reject a longer key that merely begins with this one.
    if (next(after)) return at;
    from = at + 1;
  }
}

struct Section {
  std::string trailer;
};

Section ReadXref(std::string_view raw, int64_t offset, std::map<int64_t, int64_t>* offsets) {
  auto off = static_cast<size_t>(offset);
  if (raw.substr(off, 4) != "xref") Malformed(fmt::format("no xref at {}", offset));
  size_t t = raw.find("trailer", off);
  if (t == std::string_view::npos) Malformed("no trailer");
  // The subtraction cannot wrap: "trailer" cannot begin within the four letters of "xref", so t is
  // at least off + 4.
  std::string_view body = raw.substr(off + 4, t - off - 4);
  int64_t num = 0;
  int64_t remaining = 0;
  bool in_sub = false;
  size_t start = 0;
  while (start <= body.size()) {
    size_t nl = body.find('\n', start);
    std::string_view line = body.substr(start, nl == std::string_view::npos ? nl : nl - start);
    start = nl == std::string_view::npos ? body.size() + 1 : nl + 1;
    std::string_view fields[3];
    size_t count = 0;
    size_t i = 0;
    while (true) {
      while (i < line.size() && (IsWS(line[i]))) ++i;
      if (i >= line.size()) break;
      size_t b = i;
      while (i < line.size() && !IsWS(line[i])) ++i;
      // Extra fields are counted but not stored, so a line with four or more reaches the count
      // check below and is refused.
      if (count < 3) fields[count] = line.substr(b, i - b);
      ++count;
    }
    if (count == 0) continue;
    auto number = [](std::string_view f) -> std::optional<int64_t> {
      if (f.empty()) return std::nullopt;
      size_t k = 0;
      int64_t v = Digits(f, &k);
      if (k != f.size()) return std::nullopt;
      return v;
    };
    // Two fields open a subsection: first object number, then entry count. After "3 2" the next
    // two entries describe objects 3 and 4. A field that is not a number becomes 0, and a count of
    // 0 makes any following entry fail.
    if (count == 2) {
      num = number(fields[0]).value_or(0);
      remaining = number(fields[1]).value_or(0);
      in_sub = true;
      continue;
    }
    if (count != 3) Malformed("xref line");
    if (!in_sub || remaining <= 0) Malformed("xref entry outside a subsection");
    if (fields[2] == "n") {
      std::optional<int64_t> at = number(fields[0]);
      if (!at) Malformed("xref offset");
      // emplace keeps an entry that is already present. Since Parse visits the newest section
      // first, an older offset cannot replace a newer one.
      offsets->emplace(num, *at);
    }
    // Entries not marked "n" add no offset but still use up a number, which keeps later entries
    // aligned with their objects.
    ++num;
    --remaining;
  }
  size_t open = raw.find("<<", t + 7);
  if (open == std::string_view::npos) Malformed("trailer dictionary");
  size_t end = DictEnd(raw, open);
  return {std::string(raw.substr(open, end - open))};
}

// The number after the last "startxref", which must be followed by "%%EOF" and white space.
int64_t LastStartXref(std::string_view raw) {
  // The scan runs backwards from the end of the file, so an earlier startxref left by a previous
  // update is never considered.
  size_t e = raw.size();
  while (e > 0 && IsWS(raw[e - 1])) --e;
  if (e < 5 || raw.substr(e - 5, 5) != "%%EOF") Malformed("no startxref");
  size_t i = e - 5;
  size_t ws = i;
  while (i > 0 && IsWS(raw[i - 1])) --i;
  if (i == ws) Malformed("no startxref");
  size_t digits_end = i;
  while (i > 0 && IsDigit(raw[i - 1])) --i;
  if (i == digits_end) Malformed("no startxref");
  size_t digits_start = i;
  while (i > 0 && IsWS(raw[i - 1])) --i;
  if (i == digits_start || i < 9 || raw.substr(i - 9, 9) != "startxref") Malformed("no startxref");
  // The digits were crossed from right to left, so the value is read again from their first
  // position.
  size_t k = digits_start;
  return Digits(raw, &k);
}

std::optional<std::pair<std::string, std::string>> FindID(std::string_view trailer) {
  std::string view = TopLevel(trailer);
  size_t from = 0;
  while (true) {
    size_t at = view.find("/ID", from);
    if (at == std::string::npos) return std::nullopt;
    from = at + 1;
    // The key is located in the blanked view, but the values are read from the original text at
    // the same index.
    size_t i = SkipWS(trailer, at + 3);
    // A longer name such as "/IDx" has no bracket here, so the search moves on to the next match.
    if (i >= trailer.size() || trailer[i] != '[') continue;
    std::string parts[2];
    bool ok = true;
    for (int p = 0; p < 2 && ok; ++p) {
      i = SkipWS(trailer, p == 0 ? i + 1 : i);
      if (i >= trailer.size() || trailer[i] != '<') {
        ok = false;
        break;
      }
      size_t end = i + 1;
      while (end < trailer.size() && std::isxdigit(static_cast<unsigned char>(trailer[end]))) ++end;
      if (end >= trailer.size() || trailer[end] != '>') {
        ok = false;
        break;
      }
      // The hexadecimal digits are kept as text, without the angle brackets and without decoding.
      parts[p] = std::string(trailer.substr(i + 1, end - i - 1));
      i = end + 1;
    }
    // A badly formed pair counts as absent if no later match succeeds; it does not make the
    // document malformed.
    if (!ok) continue;
    i = SkipWS(trailer, i);
    if (i < trailer.size() && trailer[i] == ']') return std::make_pair(parts[0], parts[1]);
  }
}

}  // namespace

namespace {

// The first value after `key` and white space in the top-level view for which `read` (given
// the view and the value's position) yields a result.
template <class Read>
std::optional<int64_t> FirstValue(std::string_view dict, std::string_view key, Read read) {
  std::string view = TopLevel(dict);
  size_t from = 0;
  while (true) {
    size_t at = view.find(key, from);
    if (at == std::string::npos) return std::nullopt;
    from = at + 1;
    size_t i = at + key.size();
    size_t j = SkipWS(view, i);
    // White space must follow the key, so a search for /Length passes over "/Length1 20". A match
    // whose value read rejects is passed over too, for instance where the key's text is itself the
    // value of another key.
    if (j == i) continue;
    if (std::optional<int64_t> v = read(std::string_view(view), j)) return v;
  }
}

}  // namespace

std::optional<int64_t> DictInt(std::string_view dict, std::string_view key) {
  return FirstValue(dict, key, [](std::string_view view, size_t j) -> std::optional<int64_t> {
    bool neg = j < view.size() && view[j] == '-';
    if (neg) ++j;
    size_t d = j;
    int64_t v = Digits(view, &j);
    if (j == d) return std::nullopt;
    // The number must end at white space, a slash, ">" or the end of the text, so "1.5" is not
    // read as 1. Negating v is within range because Digits stops at 2^62.
    if (j < view.size() && !IsWS(view[j]) && view[j] != '/' && view[j] != '>') return std::nullopt;
    return neg ? -v : v;
  });
}

std::optional<int64_t> DictRef(std::string_view dict, std::string_view key) {
  return FirstValue(dict, key, [](std::string_view view, size_t j) {
    size_t end = 0;
    return RefAt(view, j, &end);
  });
}

std::optional<std::vector<int64_t>> DictRefs(std::string_view dict, std::string_view key) {
  std::string view = TopLevel(dict);
  size_t at = view.find(key);
  if (at == std::string::npos) return std::nullopt;
  size_t open = view.find('[', at + key.size());
  if (open == std::string::npos) return std::nullopt;
  size_t close = view.find(']', open);
  if (close == std::string::npos) return std::nullopt;
  std::string_view inside = std::string_view(view).substr(open + 1, close - open - 1);
  std::vector<int64_t> out;
  size_t from = 0;
  while (true) {
    // Each " 0 R" is found first and its number is read by walking back over the digits. "3 0 R 14
    // 0 R" matches at 1 and 8 and gives 3 and 14. An empty array gives an empty vector, while a
    // missing one gives nullopt.
    size_t r = inside.find(" 0 R", from);
    if (r == std::string_view::npos) break;
    size_t b = r;
    while (b > 0 && IsDigit(inside[b - 1])) --b;
    if (b < r) {
      size_t k = b;
      out.push_back(Digits(inside, &k));
    }
    from = r + 4;
  }
  return out;
}

std::string RemoveKey(std::string_view dict, std::string_view key) {
  std::string view = TopLevel(dict);
  // A literal string is blanks in the view, so "/K(abc)/L 1" matches /K here without a real space.
  // The skip below then crosses the blanks to /L, and the cut leaves "/L 1".
  size_t at = FindKey(view, key, 0, [&](size_t i) { return i < view.size() && view[i] == ' '; });
  if (at == std::string::npos) {
    at = FindKey(view, key, 0, [&](size_t i) { return i < view.size() && view[i] == '['; });
  }
  if (at == std::string::npos) return std::string(dict);
  size_t i = at + key.size();
  while (i < view.size() && view[i] == ' ') ++i;
  size_t end = 0;
  if (i < view.size() && view[i] == '[') {
    size_t close = view.find(']', i);
    end = close == std::string::npos ? view.size() : close + 1;
  } else if (RefAt(view, i, &end)) {
    // end set by RefAt
  } else {
    end = view.find_first_of("/>", i);
    if (end == std::string::npos) end = view.size();
  }
  // Both cut points come from the view but apply to dict, since the two have the same length.
  std::string out(dict.substr(0, at));
  out.append(dict.substr(end));
  return out;
}

// The result is a view into the argument, so the caller must keep that text alive.
std::string_view DictInside(std::string_view dict) {
  while (!dict.empty() && IsWS(dict.front())) dict.remove_prefix(1);
  while (!dict.empty() && IsWS(dict.back())) dict.remove_suffix(1);
  if (dict.starts_with("<<")) dict.remove_prefix(2);
  if (dict.ends_with(">>")) dict.remove_suffix(2);
  return dict;
}

std::string internal::RewriteRefsImpl(std::string_view text, int64_t (*map)(void*, int64_t),
                                      void* ctx) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '(') {
      size_t end = StringEnd(text, i);
      if (end == std::string_view::npos) end = text.size();
      // String contents are copied as they are, so text that looks like a reference is not
      // renumbered. An unterminated string runs to the end of the input.
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    if (IsDigit(c) && (i == 0 || !IsDigit(text[i - 1]))) {
      size_t j = i;
      int64_t n = Digits(text, &j);
      if (text.substr(j, 4) == " 0 R") {
        // If map turns 5 into 12, "/P 5 0 R" becomes "/P 12 0 R". ctx carries the caller's
        // callable, which lets the template in the header share this one function.
        out += fmt::format("{} 0 R", map(ctx, n));
        i = j + 4;
        continue;
      }
      // A plain number is copied from the source and not printed from n, which keeps leading zeros
      // and values above the cap intact.
      out.append(text.substr(i, j - i));
      i = j;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

Document Parse(std::string_view raw) {
  if (raw.size() < 5 || raw.substr(0, 5) != "%PDF-") Malformed("no header");
  Document doc;
  doc.raw = raw;
  doc.startxref = LastStartXref(raw);
  std::set<int64_t> seen;
  int64_t offset = doc.startxref;
  bool newest = true;
  auto size = static_cast<int64_t>(raw.size());
  while (true) {
    // Refusing an offset already seen ends a /Prev chain that loops back. The range test also
    // catches a negative or oversized /Prev from the previous round.
    if (offset < 1 || offset >= size || !seen.insert(offset).second) Malformed("bad xref offset");
    Section s = ReadXref(raw, offset, &doc.offsets);
    // Size, root, info and ID come from the newest trailer alone; older sections only contribute
    // offsets.
    if (newest) {
      newest = false;
      std::optional<int64_t> sz = DictInt(s.trailer, "/Size");
      // Object numbers are bounded so that renumbering can never overflow.
      if (!sz || *sz < 0 || *sz > (int64_t{1} << 40)) Malformed("trailer without /Size");
      std::optional<int64_t> root = DictRef(s.trailer, "/Root");
      if (!root) Malformed("trailer without /Root");
      doc.size = *sz;
      doc.root = *root;
      doc.info = DictRef(s.trailer, "/Info").value_or(0);
      doc.id = FindID(s.trailer);
    }
    std::optional<int64_t> prev = DictInt(s.trailer, "/Prev");
    if (!prev) break;
    offset = *prev;
  }
  return doc;
}

Object ReadObject(const Document& doc, int64_t num) {
  std::string_view raw = doc.raw;
  auto it = doc.offsets.find(num);
  if (it == doc.offsets.end() || it->second < 0 ||
      it->second >= static_cast<int64_t>(raw.size())) {
    Malformed(fmt::format("object {} not in xref", num));
  }
  auto off = static_cast<size_t>(it->second);
  std::string head = fmt::format("{} 0 obj", num);
  // The header must carry the requested number, so an entry that points at another object is
  // refused.
  if (raw.substr(off, head.size()) != head) Malformed(fmt::format("object {} not at its offset", num));
  size_t i = SkipWS(raw, off + head.size());
  Object obj;
  obj.num = num;
  if (raw.substr(i, 2) == "<<") {
    size_t end = DictEnd(raw, i);
    obj.dict = std::string(raw.substr(i, end - i));
    obj.is_dict = true;
    size_t j = SkipWS(raw, end);
    if (raw.substr(j, 6) == "stream") {
      j += 6;
      // The data starts after CR LF, a lone LF or a lone CR; none of these bytes count towards
      // /Length.
      if (j < raw.size() && raw[j] == '\r') ++j;
      if (j < raw.size() && raw[j] == '\n') ++j;
      std::optional<int64_t> len = DictInt(obj.dict, "/Length");
      // The length is compared with the bytes left, because adding a huge length to j first could
      // overflow.
      if (!len || *len < 0 || *len > static_cast<int64_t>(raw.size() - j)) {
        Malformed(fmt::format("stream length of object {}", num));
      }
      size_t data_end = j + static_cast<size_t>(*len);
      // The data may itself contain "endstream", so /Length sets the end and the word is only
      // looked for in the next 32 bytes, which leaves room for a line break.
      if (raw.substr(data_end, 32).find("endstream") == std::string_view::npos) {
        Malformed(fmt::format("endstream of object {}", num));
      }
      // The stream is not copied, so the object must not outlive the file bytes behind doc.raw.
      obj.stream = raw.substr(j, data_end - j);
      obj.has_stream = true;
    }
    return obj;
  }
  size_t end = raw.find("endobj", i);
  if (end == std::string_view::npos) Malformed(fmt::format("endobj of object {}", num));
  std::string_view text = raw.substr(i, end - i);
  while (!text.empty() && IsWS(text.back())) text.remove_suffix(1);
  obj.dict = std::string(text);
  return obj;
}

Object PagesObject(const Document& doc) {
  Object catalog = ReadObject(doc, doc.root);
  std::optional<int64_t> pages = DictRef(catalog.dict, "/Pages");
  if (!pages) Malformed("catalog without /Pages");
  return ReadObject(doc, *pages);
}

}  // namespace vorlo::docengine::pdf
