/*
 * Folds text into one comparable form and builds LIKE patterns from it. FoldText lower-cases
 * first, then walks the result rune by rune, mapping letters through a shared table and collapsing
 * blanks. Stored fields and typed terms both pass through it, and the Search functions escape
 * wildcards only after folding.
 */
#include "store/search.h"

#include <map>

#include "base/utf8.h"

namespace vorlo::store {
namespace {

// The letters whose accents (or ligatures) fold away, after lower-casing.
const std::map<char32_t, std::string_view>& FoldTable() {
  // Built on the first call and then shared. The views it holds point at string literals, so they
  // stay valid as long as the table does.
  static const std::map<char32_t, std::string_view> kTable = [] {
    std::map<char32_t, std::string_view> t;
    auto add = [&](std::u32string_view from, std::string_view to) {
      for (char32_t c : from) t[c] = to;
    };
    add(U"àáâãäåāăą", "a");
    add(U"çćč", "c");
    add(U"ďđ", "d");
    add(U"èéêëēėęě", "e");
    add(U"ìíîïīįı", "i");
    add(U"ł", "l");
    add(U"ñńň", "n");
    add(U"òóôõöøōő", "o");
    add(U"ŕř", "r");
    add(U"śšş", "s");
    add(U"ťţ", "t");
    add(U"ùúûüūůűų", "u");
    add(U"ýÿ", "y");
    add(U"źżž", "z");
    add(U"ß", "ss");
    add(U"æ", "ae");
    add(U"œ", "oe");
    return t;
  }();
  return kTable;
}

void AppendLikeEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    // The escape character is itself escaped, so "50%_off!" becomes "50!%!_off!!".
    if (c == '!' || c == '%' || c == '_') out.push_back('!');
    out.push_back(c);
  }
}

}  // namespace

std::string FoldText(std::string_view text) {
  std::string lower = LowerUnicode(text);
  std::string_view l = lower;
  const auto& table = FoldTable();
  std::string out;
  out.reserve(l.size());
  bool pending = false;
  for (size_t i = 0; i < l.size();) {
    size_t start = i;
    char32_t r = DecodeRune(l, i);
    if (IsSpaceRune(r)) {
      // A blank is only remembered here and written before the next rune. Leading blanks are
      // dropped because out is still empty, trailing ones because no rune follows.
      if (!out.empty()) pending = true;
      continue;
    }
    if (pending) {
      out.push_back(' ');
      pending = false;
    }
    auto it = table.find(r);
    if (it != table.end()) {
      out.append(it->second);
    } else {
      // DecodeRune has moved i past the rune, so this copies its bytes unchanged.
      out.append(l.substr(start, i - start));
    }
  }
  return out;
}

std::string FoldedFields(std::initializer_list<std::string_view> fields) {
  std::string out;
  for (std::string_view f : fields) {
    std::string folded = FoldText(f);
    if (folded.empty()) continue;
    if (!out.empty()) out.push_back('\n');
    out += folded;
  }
  return out;
}

std::string LikePattern(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 4);
  out.push_back('%');
  AppendLikeEscaped(out, text);
  out.push_back('%');
  return out;
}

std::string LikePrefixPattern(std::string_view prefix) {
  std::string out;
  out.reserve(prefix.size() + 4);
  AppendLikeEscaped(out, prefix);
  out.push_back('%');
  return out;
}

std::string SearchPattern(std::string_view typed) {
  std::string term = FoldText(typed);
  return term.empty() ? std::string() : LikePattern(term);
}

std::string SearchPrefixPattern(std::string_view typed) {
  std::string term = FoldText(typed);
  return term.empty() ? std::string() : LikePrefixPattern(term);
}

}  // namespace vorlo::store
