#include "http/api/binding.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/quote.h"
#include "http/problem/problem.h"
#include "http/server/request.h"
#include "http/server/response.h"

namespace vorlo::http::api {
namespace {

// A query string of more pieces than this is read as carrying none, so that a request cannot
// make every lookup walk an unbounded list.
constexpr size_t kMaxQueryPieces = 10000;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes `in` into `out`; in a query component "+" stands for a blank. Returns false
// on a malformed escape and then leaves the offending escape in `bad`.
bool Unescape(std::string_view in, bool query, std::string& out, std::string_view* bad) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      if (i + 2 >= in.size() || HexValue(in[i + 1]) < 0 || HexValue(in[i + 2]) < 0) {
        if (bad) *bad = in.substr(i, std::min<size_t>(3, in.size() - i));
        return false;
      }
      out.push_back(static_cast<char>(HexValue(in[i + 1]) * 16 + HexValue(in[i + 2])));
      i += 2;
    } else if (c == '+' && query) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return true;
}

// True for the bytes that plain path escaping writes as they are.
bool PathByteAsIs(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '_': case '.': case '~':
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '@':
      return true;
    default:
      return false;
  }
}

std::string EmptyValue(std::string_view name) {
  return fmt::format("parameter '{}' is empty, can't bind its value", name);
}

bool ParseInteger(std::string_view text, int64_t* out, std::string* cause) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  bool ok = !s.empty();
  uint64_t v = 0;
  bool range = false;
  const uint64_t limit = negative ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
  for (char c : s) {
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    if (!range) {
      if (v > (limit - static_cast<uint64_t>(c - '0')) / 10) {
        range = true;
      } else {
        v = v * 10 + static_cast<uint64_t>(c - '0');
      }
    }
  }
  if (!ok || range) {
    *cause = fmt::format("error binding string parameter: parsing {}: {}", Quote(text),
                         ok ? "value out of range" : "invalid syntax");
    return false;
  }
  *out = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

bool ParseBoolean(std::string_view text, bool* out, std::string* cause) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == t) {
      *out = true;
      return true;
    }
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == f) {
      *out = false;
      return true;
    }
  }
  *cause = fmt::format("error binding string parameter: parsing {}: invalid syntax", Quote(text));
  return false;
}

// The header form of an instant: RFC 3339 only.
bool ParseHeaderInstant(std::string_view text, Instant* out, std::string* cause) {
  std::string reason;
  if (ParseRfc3339(text, out, &reason)) return true;
  *cause = fmt::format("error unmarshaling '{}' text as Instant: {}", text, reason);
  return false;
}

// The query form of an instant: RFC 3339, failing that a plain date at midnight UTC.
bool ParseQueryInstant(std::string_view text, Instant* out, std::string* cause) {
  std::string reason;
  if (ParseRfc3339(text, out, &reason)) return true;
  if (ParsePlainDate(text, out, &reason)) return true;
  *cause = fmt::format("{} is neither an RFC 3339 time nor a plain date: {}", Quote(text), reason);
  return false;
}

// Converts one value by its kind into `v`.
bool Convert(const Parameter& p, std::string_view text, ParamValue& v, std::string* cause) {
  switch (p.type) {
    case ParamType::kText:
    case ParamType::kEnum:
      v.text.assign(text);
      return true;
    case ParamType::kInteger:
      return ParseInteger(text, &v.integer, cause);
    case ParamType::kBoolean:
      return ParseBoolean(text, &v.boolean, cause);
    case ParamType::kInstant:
      return p.in == ParameterIn::kHeader ? ParseHeaderInstant(text, &v.instant, cause)
                                          : ParseQueryInstant(text, &v.instant, cause);
  }
  return false;
}

// Calls `fn(raw_name, raw_value)` for every piece of a query string that is a form pair;
// pieces that hold ";" are dropped, as if the client had not sent them.
template <class Fn>
void ForEachQueryPiece(std::string_view query, Fn fn) {
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (piece.empty() || piece.find(';') != std::string_view::npos) continue;
    size_t eq = piece.find('=');
    fn(piece.substr(0, eq),
       eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1));
  }
}

// Walks the pieces of a query string as form pairs and calls `fn(value)` for every pair whose
// decoded name is `name`, in order. Pieces that hold ";" or a malformed escape are dropped, as
// if the client had not sent them. `scratch` and `value` are reused buffers.
template <class Fn>
void ForEachQueryValue(std::string_view query, std::string_view name, std::string& scratch,
                       std::string& value, Fn fn) {
  ForEachQueryPiece(query, [&](std::string_view raw_name, std::string_view raw_value) {
    // Cheap refusal before decoding: a decoded name is never longer than its raw form, and a
    // raw name without escapes or "+" is its own decoding.
    if (raw_name.size() < name.size()) return;
    bool plain = raw_name.find_first_of("%+") == std::string_view::npos;
    if (plain && raw_name != name) return;
    if (!plain) {
      if (!Unescape(raw_name, true, scratch, nullptr) || scratch != name) return;
    }
    if (!Unescape(raw_value, true, value, nullptr)) return;
    fn(std::string_view(value));
  });
}

}  // namespace

std::map<std::string, std::vector<std::string>, std::less<>> QueryValues(std::string_view query) {
  std::map<std::string, std::vector<std::string>, std::less<>> out;
  if (static_cast<size_t>(std::count(query.begin(), query.end(), '&')) >= kMaxQueryPieces) {
    return out;
  }
  std::string name, value;
  ForEachQueryPiece(query, [&](std::string_view raw_name, std::string_view raw_value) {
    if (!Unescape(raw_name, true, name, nullptr)) return;
    if (!Unescape(raw_value, true, value, nullptr)) return;
    out[name].push_back(value);
  });
  return out;
}

bool HasRawPath(const server::Request& req) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string_view raw = req.raw_path();
  size_t at = 0;
  for (unsigned char c : req.path()) {
    if (PathByteAsIs(c)) {
      if (at >= raw.size() || raw[at] != static_cast<char>(c)) return true;
      at += 1;
    } else {
      if (at + 3 > raw.size() || raw[at] != '%' || raw[at + 1] != kHex[c >> 4] ||
          raw[at + 2] != kHex[c & 15]) {
        return true;
      }
      at += 3;
    }
  }
  return at != raw.size();
}

std::optional<BindError> Bind(const Operation& op, const server::Request& req, bool escaped,
                              PathValues& path, std::any& params) {
  // 1. Path values, in the order of the template.
  std::string decoded;
  for (size_t i = 0; i < op.path_params.size(); ++i) {
    std::string_view name = op.path_params[i];
    std::string* value = path.Mutable(name);
    if (!value || value->empty()) {
      return InvalidParamFormat(std::string(name), EmptyValue(name));
    }
    if (escaped) {
      std::string_view bad;
      if (!Unescape(*value, false, decoded, &bad)) {
        return InvalidParamFormat(
            std::string(name),
            fmt::format("error unescaping path parameter '{}': invalid URL escape {}", name,
                        Quote(bad)));
      }
      value->swap(decoded);
    }
  }
  if (op.params.empty()) {
    params.reset();
    return std::nullopt;
  }

  // 2. A fresh record with every optional field absent.
  params = op.params_record->make();
  void* record = op.params_record->address(params);

  // 3. Query parameters.
  std::string_view query = req.raw_query();
  if (static_cast<size_t>(std::count(query.begin(), query.end(), '&')) + 1 > kMaxQueryPieces) {
    query = {};
  }
  std::string scratch;
  std::string text;
  ParamValue v;
  std::string cause;
  size_t i = 0;
  for (; i < op.params.size() && op.params[i].in == ParameterIn::kQuery; ++i) {
    const Parameter& p = op.params[i];
    int count = 0;
    bool failed = false;
    ForEachQueryValue(query, p.name, scratch, text, [&](std::string_view value) {
      ++count;
      if (failed) return;
      if (p.list) {
        v.texts.emplace_back(value);
      } else if (p.type == ParamType::kInstant) {
        // Only the first value counts, and an empty one is the zero instant.
        if (count == 1) {
          if (value.empty()) {
            v.instant = Instant{};
          } else if (!Convert(p, value, v, &cause)) {
            failed = true;
          }
        }
      } else if (count == 1) {
        failed = !Convert(p, value, v, &cause);
      }
    });
    if (count == 0) {
      if (p.required) return RequiredParam(std::string(p.name));
      continue;
    }
    if (!p.list && p.type != ParamType::kInstant && count > 1) {
      return InvalidParamFormat(
          std::string(p.name),
          fmt::format("multiple values for single value parameter '{}'", p.name));
    }
    if (failed) return InvalidParamFormat(std::string(p.name), std::move(cause));
    p.set(record, v);
    v.texts.clear();
  }

  // 4. Header parameters.
  for (; i < op.params.size(); ++i) {
    const Parameter& p = op.params[i];
    int count = 0;
    std::string_view value;
    for (const auto& [field, field_value] : req.headers().fields()) {
      if (server::EqualFold(field, p.name)) {
        if (count++ == 0) value = field_value;
      }
    }
    if (count == 0) {
      if (p.required) return RequiredHeader(std::string(p.name));
      continue;
    }
    if (count != 1) return TooManyValues(std::string(p.name), count);
    if (p.required && value.empty()) {
      return InvalidParamFormat(std::string(p.name), EmptyValue(p.name));
    }
    if (!Convert(p, value, v, &cause)) {
      return InvalidParamFormat(std::string(p.name), std::move(cause));
    }
    p.set(record, v);
  }
  return std::nullopt;
}

void WriteBindProblem(server::ResponseWriter& w, const Context& ctx, const server::Request& req,
                      const BindError& e) {
  std::string code = "invalid";
  std::string message;
  switch (e.kind) {
    case BindError::Kind::kInvalidParamFormat:
      message = "This parameter's value does not have its expected form: " + e.cause + ".";
      break;
    case BindError::Kind::kRequiredParam:
    case BindError::Kind::kRequiredHeader:
      code = "required";
      message = "This parameter is required.";
      break;
    case BindError::Kind::kTooManyValues:
      code = "too_many_values";
      message = fmt::format("This header is expected once, not {} times.", e.count);
      break;
  }
  problem::Write(w, ctx, &req, "bad_request",
                 {problem::Detail(e.Text()), problem::Fields({{e.param_name, code, message}})});
}

}  // namespace vorlo::http::api
