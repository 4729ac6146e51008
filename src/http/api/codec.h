// What the generated record codecs (records.h) share: the kinds of field that are no plain C++
// value, the decoding error, and the one-call helpers that handlers and views use.
//
// Decoding is strict: a member the record lacks (matched by its exact name or, failing that,
// ignoring case), a value of the wrong JSON kind, an integer outside 64 bits or a malformed
// instant, date-time or e-mail address fails the whole value (kErrRecordShape); a required
// member left out (or an always-present one sent as null) and a money amount or quantity
// outside the bound of its kind fail it too (kErrMemberInvalid). Either error carries a
// MemberIssue that names the member by its path in the value. JSON null leaves a field that
// may be null as it was (zero or empty).
#pragma once

#include <cstdint>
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
// A value has the record's shape but a member is missing or out of its bound.
inline constexpr Sentinel kErrMemberInvalid{"api: member invalid"};

// What is wrong with one member of a decoded value.
struct MemberIssue : ErrorPayload {
  // The member's path from the top of the value: "lines[2].unit_cents"; empty for the value
  // itself.
  std::string field;
  // "type" (a value of the wrong kind or form), "unknown" (a member the record lacks),
  // "required" or "out_of_range".
  std::string code;
  // One English sentence saying what was expected.
  std::string message;
};

// The bound of a kind of integer field: the lowest and highest value and what the kind is.
struct IntegerBound {
  int64_t minimum;
  int64_t maximum;
  std::string_view what;
};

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

// While one lives on a thread, decoding on that thread checks neither required members nor
// bounds: for JSON that the server itself wrote from its own records (a view converting a
// domain record through its JSON form), where a member left out means its zero value.
class StoredDecoding {
 public:
  StoredDecoding();
  ~StoredDecoding();
  StoredDecoding(const StoredDecoding&) = delete;
  StoredDecoding& operator=(const StoredDecoding&) = delete;

 private:
  bool before_;
};

// DecodeRecord of JSON the server wrote itself (see StoredDecoding).
template <class R>
R DecodeStoredRecord(std::string_view text) {
  StoredDecoding stored;
  return DecodeRecord<R>(text);
}

}  // namespace vorlo::http::api
