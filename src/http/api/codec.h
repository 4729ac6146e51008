// What the generated record codecs (records.h) share: the kinds of field that are no plain C++
// value, the decoding error, and the one-call helpers that handlers and views use.
//
// Decoding is strict: a member the record lacks (matched by its exact name or, failing that,
// ignoring case), a value of the wrong JSON kind, an integer outside 64 bits or a malformed
// instant, date-time or e-mail address fails the whole value. JSON null leaves a field as it
// was (zero or empty). Required members are not checked: a body that leaves one out decodes
// with the zero value, and the service refuses what it cannot use.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "base/json.h"
#include "base/time.h"

namespace vorlo::http::api {

// A JSON value does not fit the record it is decoded into; the message names the member.
inline constexpr Sentinel kErrRecordShape{"api: value does not fit the record"};

// A free JSON value (an "any" field or a free object), kept as its encoded text: compact, with
// the members of every object sorted by name. Empty text: no value, written as null. The text
// is inserted into answers as it stands, so it must come from json::Encode (decoding and the
// views make it so).
struct RawJSON {
  std::string text;

  bool empty() const { return text.empty(); }
  friend bool operator==(const RawJSON&, const RawJSON&) = default;
};

// An e-mail field: decoded from one RFC 5322 address, display name dropped.
struct Email {
  std::string address;

  friend bool operator==(const Email&, const Email&) = default;
};

// An instant as the API writes it: RFC 3339 in UTC, with the fractional seconds that are not
// zero ("2025-03-01T10:00:00Z", "2025-03-01T10:00:00.25Z").
std::string FormatInstant(Time t);

// The record encoded as JSON through the project's writer.
template <class R>
std::string EncodeRecord(const R& record) {
  json::Writer w;
  Encode(w, record);
  return w.Take();
}

// Parses `text` (json::Parse: depth-limited, no trailing data) and decodes it into `out`.
// Throws kErrInvalidJSON or kErrRecordShape.
void DecodeText(std::string_view text,
                const std::function<void(const nlohmann::ordered_json&)>& into);
// The members sent in the object `value` for a record whose members are `names`, each with its
// JSON text and keyed by the record's own name for it, matched as Decode matches (exact name
// first, then ignoring case). Of two spellings of one member the later counts, as in Decode.
// A partial update reads from it which members were sent and which were sent as null.
// Throws kErrRecordShape when `value` is no object or holds a member the record lacks.
std::map<std::string, std::string> SentMembers(const nlohmann::ordered_json& value,
                                               std::span<const std::string_view> names);

template <class R>
R DecodeRecord(std::string_view text) {
  R out{};
  DecodeText(text, [&out](const nlohmann::ordered_json& value) { Decode(value, out); });
  return out;
}

}  // namespace vorlo::http::api
