/*
 * Writes JSON text piece by piece and parses it with a limit on nesting. Writer appends to one
 * output string; its methods for values and keys first call Separate, which decides on the comma
 * from a stack of open containers and a flag set by Key. Value walks a parsed tree recursively
 * through those same methods, and Encode wraps it for a single document. Parse scans the brackets
 * with NestingDepth first and picks the plain or the depth-checking parser accordingly.
 */
#include "base/json.h"
#include "base/json_depth.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace vorlo::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendEscape(std::string& out, unsigned code) {
  out += "\\u";
  out.push_back(kHex[(code >> 12) & 0xf]);
  out.push_back(kHex[(code >> 8) & 0xf]);
  out.push_back(kHex[(code >> 4) & 0xf]);
  out.push_back(kHex[code & 0xf]);
}

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
size_t ValidUTF8Length(std::string_view s, size_t i) {
  // Lead bytes 0x80 to 0xC1 and 0xF5 upwards match no branch and end at the last return: they are
  // continuation bytes, overlong forms or beyond Unicode.
  auto b0 = static_cast<unsigned char>(s[i]);
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  // Tests the bound before reading, so a sequence cut off by the end of the text is invalid rather
  // than read past it.
  auto cont = [&](size_t k) { return i + k < s.size() && (at(k) & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (b0 == 0xE0 && at(1) < 0xA0) return 0;  // overlong
    if (b0 == 0xED && at(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (b0 == 0xF0 && at(1) < 0x90) return 0;
    // Would be above U+10FFFF.
    if (b0 == 0xF4 && at(1) >= 0x90) return 0;
    return 4;
  }
  return 0;
}

// Printable ASCII that is written as it stands: everything but the quote, the backslash and
// the HTML-sensitive <, > and &.
bool Plain(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

}  // namespace

void AppendString(std::string& out, std::string_view text) {
  out.push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    // Runs of plain characters (ids, dates, most names) go out in one append.
    size_t run = i;
    while (run < text.size() && Plain(static_cast<unsigned char>(text[run]))) ++run;
    if (run > i) {
      out.append(text.data() + i, run - i);
      i = run;
      continue;
    }
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '<': case '>': case '&': AppendEscape(out, c); break;
        default:
          if (c < 0x20) {
            AppendEscape(out, c);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    size_t n = ValidUTF8Length(text, i);
    if (n == 0) {
      // Only one byte is skipped, so that reading resumes at the next possible start. A lone E2 82
      // at the end gives two replacement characters.
      out += "\\ufffd";
      ++i;
      continue;
    }
    // U+2028 and U+2029 are E2 80 A8 / E2 80 A9.
    if (n == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
      // The low bit of the last byte tells the two apart: A8 gives 2028, A9 gives 2029. Both count
      // as line ends in older JavaScript string literals.
      AppendEscape(out, 0x2028u + (static_cast<unsigned char>(text[i + 2]) & 1u));
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  out.push_back('"');
}

std::string QuoteString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  AppendString(out, text);
  return out;
}

std::string FormatDouble(double value) {
  // JSON has no form for NaN or the infinities.
  if (!std::isfinite(value)) throw Error("json: unsupported value: " + fmt::format("{}", value));
  // Zero is handled first because it would otherwise fall below 1e-6 and be written with an
  // exponent.
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  double abs = std::fabs(value);
  char buf[64];
  if (abs < 1e-6 || abs >= 1e21) {
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string s(buf, res.ptr);
    // Go writes e-07 as e-7.
    size_t n = s.size();
    // Only a leading zero is removed: "1e-07" becomes "1e-7", while "1e-10" has a 1 in that place
    // and stays.
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
    return s;
  }
  // In this range fixed notation has at most 21 digits before the point, so buf is large enough.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

void Writer::Separate() {
  // A value right after its key takes no comma, and the container's state was already updated by
  // the key. In {"a":1,"b":2} only Key("b") writes one.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
}

Writer& Writer::BeginObject() {
  Separate();
  out_.push_back('{');
  // Pushed after Separate, since the comma before the brace belongs to the enclosing container.
  first_.push_back(true);
  return *this;
}

Writer& Writer::EndObject() {
  out_.push_back('}');
  // Needs a matching BeginObject, as the stack must not be empty here.
  first_.pop_back();
  return *this;
}

Writer& Writer::BeginArray() {
  Separate();
  out_.push_back('[');
  first_.push_back(true);
  return *this;
}

Writer& Writer::EndArray() {
  out_.push_back(']');
  first_.pop_back();
  return *this;
}

Writer& Writer::Key(std::string_view key) {
  Separate();
  AppendString(out_, key);
  out_.push_back(':');
  // Makes the next Separate skip the comma, so exactly one value has to follow.
  after_key_ = true;
  return *this;
}

Writer& Writer::String(std::string_view value) {
  Separate();
  AppendString(out_, value);
  return *this;
}

Writer& Writer::Int(int64_t value) {
  Separate();
  out_ += fmt::format("{}", value);
  return *this;
}

Writer& Writer::Uint(uint64_t value) {
  Separate();
  out_ += fmt::format("{}", value);
  return *this;
}

Writer& Writer::Double(double value) {
  Separate();
  out_ += FormatDouble(value);
  return *this;
}

Writer& Writer::Bool(bool value) {
  Separate();
  out_ += value ? "true" : "false";
  return *this;
}

Writer& Writer::Null() {
  Separate();
  out_ += "null";
  return *this;
}

Writer& Writer::Raw(std::string_view encoded) {
  Separate();
  // Appended without any check; the caller must pass one complete JSON value.
  out_.append(encoded);
  return *this;
}

Writer& Writer::Value(const nlohmann::ordered_json& value, bool sort_keys) {
  using V = nlohmann::ordered_json::value_t;
  switch (value.type()) {
    case V::null:
    case V::discarded:
      return Null();
    case V::boolean:
      return Bool(value.get<bool>());
    case V::number_integer:
      return Int(value.get<int64_t>());
    case V::number_unsigned:
      // Kept apart from signed numbers, because values above the int64 maximum would change in
      // Int.
      return Uint(value.get<uint64_t>());
    case V::number_float:
      return Double(value.get<double>());
    case V::string:
      return String(value.get_ref<const std::string&>());
    case V::binary:
      // Thrown while writing, so whatever came before it is already in the output.
      throw Error("json: binary values cannot be written");
    case V::array:
      BeginArray();
      for (const auto& item : value) Value(item, sort_keys);
      return EndArray();
    case V::object: {
      BeginObject();
      if (sort_keys) {
        std::vector<const std::string*> keys;
        keys.reserve(value.size());
        for (const auto& [k, v] : value.items()) keys.push_back(&k);
        // Orders keys by their bytes; sorting pointers avoids copying the strings. The flag is
        // passed down, so nested objects are sorted too.
        std::sort(keys.begin(), keys.end(), [](auto* a, auto* b) { return *a < *b; });
        for (const std::string* k : keys) Key(*k).Value(value.at(*k), sort_keys);
      } else {
        // ordered_json iterates in insertion order, which is kept here.
        for (const auto& [k, v] : value.items()) Key(k).Value(v, sort_keys);
      }
      return EndObject();
    }
  }
  return *this;
}

std::string Encode(const nlohmann::ordered_json& value, bool sort_keys) {
  Writer w;
  w.Value(value, sort_keys);
  return w.Take();
}

namespace {

// Calls `on` with each character of `text` outside its strings (a string's quotes, contents and
// escapes are skipped) until it returns false; false when it did.
template <class F>
bool EachOutsideStrings(std::string_view text, F on) {
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (!on(c)) {
      return false;
    }
  }
  return true;
}

}  // namespace

int NestingDepth(std::string_view text) {
  int depth = 0, deepest = 0;
  EachOutsideStrings(text, [&](char c) {
    if (c == '[' || c == '{') {
      // Brackets inside strings are not seen: [{"a":"["}] has depth 2. Pairs are not matched up,
      // since the parser refuses malformed text later.
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
    return true;
  });
  return deepest;
}

bool SpaceOutsideStrings(std::string_view text) {
  // The callback stops at the first whitespace, and a stopped walk returns false, hence the
  // negation.
  return !EachOutsideStrings(
      text, [](char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r'; });
}

nlohmann::ordered_json Parse(std::string_view text, const ParseOptions& options) {
  // Text within the bound (nearly all of it) is parsed without the per-token depth callback,
  // which costs more than the parse itself on large documents.
  if (NestingDepth(text) <= options.max_depth) {
    try {
      return nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr,
                                           /*allow_exceptions=*/true, /*ignore_comments=*/false);
    } catch (const nlohmann::json::exception& e) {
      // Turns the library's exception into an Error, so callers deal with kErrInvalidJSON only.
      throw errors::Detail(Error(kErrInvalidJSON), e.what());
    }
  }
  bool too_deep = false;
  auto callback = [&](int depth, nlohmann::ordered_json::parse_event_t event,
                      nlohmann::ordered_json&) {
    if ((event == nlohmann::ordered_json::parse_event_t::object_start ||
         event == nlohmann::ordered_json::parse_event_t::array_start) &&
        depth >= options.max_depth) {
      too_deep = true;
    }
    return !too_deep;
  };
  nlohmann::ordered_json out;
  try {
    out = nlohmann::ordered_json::parse(text.begin(), text.end(), callback,
                                        /*allow_exceptions=*/true, /*ignore_comments=*/false);
  } catch (const nlohmann::json::exception& e) {
    // Takes precedence over a syntax error found after the limit was passed; an error before that
    // point is reported as itself.
    if (too_deep) throw errors::Detail(Error(kErrInvalidJSON), "nesting too deep");
    throw errors::Detail(Error(kErrInvalidJSON), e.what());
  }
  // Returning false from the callback only discards values and does not throw, so a parse that
  // completes still has to be refused here.
  if (too_deep) throw errors::Detail(Error(kErrInvalidJSON), "nesting too deep");
  return out;
}

}  // namespace vorlo::json
