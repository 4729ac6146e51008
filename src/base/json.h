// The JSON writer for every byte that leaves the process or is hashed, and strict parsing.
//
// Output is compact, escapes "<", ">" and "&" as \u003c \u003e \u0026 and U+2028/U+2029 as
// \u2028 \u2029, writes invalid UTF-8 as \ufffd, keeps member order as given (or sorts it where
// a format requires), writes integers exactly and ends without a newline.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"

namespace vorlo::json {

inline constexpr Sentinel kErrInvalidJSON{"json: invalid document"};

// Appends `text` as a quoted, escaped JSON string.
void AppendString(std::string& out, std::string_view text);
std::string QuoteString(std::string_view text);

// A streaming writer. Separators are inserted automatically; the caller balances Begin/End.
// Not thread-safe.
class Writer {
 public:
  Writer& BeginObject();
  Writer& EndObject();
  Writer& BeginArray();
  Writer& EndArray();
  Writer& Key(std::string_view key);
  Writer& String(std::string_view value);
  Writer& Int(int64_t value);
  Writer& Uint(uint64_t value);
  Writer& Double(double value);
  Writer& Bool(bool value);
  Writer& Null();
  // An already encoded JSON value, inserted as it is.
  Writer& Raw(std::string_view encoded);
  // A free-form value, written with this writer's escaping.
  Writer& Value(const nlohmann::ordered_json& value, bool sort_keys = false);

  const std::string& str() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void Separate();
  std::string out_;
  std::vector<bool> first_;  // per open container: no member written yet
  bool after_key_ = false;
};

// Encodes a free-form value; with sort_keys every object's members are written in byte order
// of their names.
std::string Encode(const nlohmann::ordered_json& value, bool sort_keys = false);

// The text of a floating-point number as Go's encoding/json writes it (shortest form that
// reads back exactly; exponent form below 1e-6 and from 1e21). Non-finite values throw.
std::string FormatDouble(double value);

struct ParseOptions {
  int max_depth = 64;
};

// Parses one JSON document. Trailing data, malformed text and nesting deeper than max_depth
// fail with an error that is kErrInvalidJSON.
nlohmann::ordered_json Parse(std::string_view text, const ParseOptions& options = {});

}  // namespace vorlo::json
