// The field codecs that the generated record sources (records_<area>.cpp) are made of. Only
// those sources and the codec's own tests include this header: it pulls in nlohmann/json.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/time.h"
#include "http/api/codec.h"
#include "http/api/enum_types.h"

namespace vorlo::http::api::codec {

using J = nlohmann::ordered_json;

// A generated record: a class that is none of the enumerations (which have codecs of their own).
// The containers and the scalar classes have overloads that are more specialised or no
// template at all, so they never reach the record's.
template <class R>
concept IsRecord = std::is_class_v<R> && !std::is_base_of_v<TextEnum<R>, R> &&
                   !std::is_base_of_v<IntegerEnum<R>, R> && !std::is_base_of_v<BooleanEnum<R>, R>;

// Fails the value at the current position as of the wrong kind: `what` says what was expected
// ("a string is expected"), and the kind found is added.
[[noreturn]] void Fail(std::string_view what, const J& found);
// Fails with kErrRecordShape or kErrMemberInvalid and a MemberIssue of `code` and `message`
// for the member `field` under the current position.
[[noreturn]] void FailMember(const Sentinel& sentinel, std::string field, std::string code,
                             std::string message);
// Rethrows `e` with `step` (a member name or "[index]") put in front of its member's path.
[[noreturn]] void Within(const Error& e, std::string_view step);
[[noreturn]] void WithinIndex(const Error& e, size_t index);
// True while a StoredDecoding lives on this thread.
bool Stored();
// Fails on the first required member (by position in `names`) that `sent` marks as not sent,
// unless `value` is null (the record left as it is) or the decoding is of stored JSON.
void RequireMembers(const J& value, std::span<const std::string_view> names, const bool* sent,
                    std::span<const size_t> required);

// Calls `field(i, value)` for each member of the object `value`, i being the position of its
// name in `names` (exact match first, then ignoring ASCII case); fails on a member no name
// matches and on a value that is not an object. JSON null decodes as a record left unchanged.
template <class F>
void DecodeObject(const J& value, std::span<const std::string_view> names, F&& field);

size_t FindName(std::span<const std::string_view> names, std::string_view key);

template <class F>
void DecodeObject(const J& value, std::span<const std::string_view> names, F&& field) {
  if (value.is_null()) return;
  if (!value.is_object()) Fail("an object is expected", value);
  for (auto it = value.begin(); it != value.end(); ++it) {
    size_t i = FindName(names, it.key());
    if (i == names.size()) {
      FailMember(kErrRecordShape, it.key(), "unknown",
                 "The record has no member \"" + it.key() + "\".");
    }
    try {
      field(i, it.value());
    } catch (const Error& e) {
      Within(e, names[i]);
    }
  }
}

void Get(const J& v, std::string& out);
void Get(const J& v, int64_t& out);
void Get(const J& v, bool& out);
void Get(const J& v, Time& out);
void Get(const J& v, RawJSON& out);
void Get(const J& v, Email& out);

template <class E>
  requires std::is_base_of_v<TextEnum<E>, E>
void Get(const J& v, E& out) {
  std::string text;
  Get(v, text);
  out = E(std::move(text));
}
template <class E>
  requires std::is_base_of_v<IntegerEnum<E>, E>
void Get(const J& v, E& out) {
  int64_t n = 0;
  Get(v, n);
  out = E(n);
}
template <class E>
  requires std::is_base_of_v<BooleanEnum<E>, E>
void Get(const J& v, E& out) {
  bool b = false;
  Get(v, b);
  out = E(b);
}
// A record: its generated Decode, found by argument-dependent lookup. Told apart from the
// other kinds by what it is not, never by asking whether `Decode(v, r)` resolves: that asks the
// compiler to weigh every record's Decode for every field type, a third of the time to compile a
// record source.
template <class R>
  requires IsRecord<R>
void Get(const J& v, R& out) {
  Decode(v, out);
}
template <class T>
void Get(const J& v, std::vector<T>& out);
template <class T>
void Get(const J& v, std::map<std::string, T>& out);

// One field: null leaves it as it is (zero, or without a value).
template <class T>
void Field(const J& v, T& out) {
  if (v.is_null()) return;
  Get(v, out);
}
template <class T>
void Field(const J& v, std::optional<T>& out) {
  if (v.is_null()) return;
  T value{};
  Get(v, value);
  out = std::move(value);
}

template <class T>
void Get(const J& v, std::vector<T>& out) {
  if (!v.is_array()) Fail("an array is expected", v);
  out.clear();
  out.reserve(v.size());
  for (const J& e : v) {
    T item{};
    try {
      Field(e, item);
    } catch (const Error& err) {
      WithinIndex(err, out.size());
    }
    out.push_back(std::move(item));
  }
}
template <class T>
void Get(const J& v, std::map<std::string, T>& out) {
  if (!v.is_object()) Fail("an object is expected", v);
  out.clear();
  for (auto it = v.begin(); it != v.end(); ++it) {
    try {
      Field(it.value(), out[it.key()]);
    } catch (const Error& err) {
      Within(err, it.key());
    }
  }
}

// A money amount or quantity: decoded as Field does, then refused outside `bound`.
void CheckBound(int64_t value, const IntegerBound& bound);
inline void Bounded(const J& v, int64_t& out, const IntegerBound& bound) {
  Field(v, out);
  if (!Stored()) CheckBound(out, bound);
}
inline void Bounded(const J& v, std::optional<int64_t>& out, const IntegerBound& bound) {
  Field(v, out);
  if (out && !Stored()) CheckBound(*out, bound);
}
inline void BoundAll(const std::vector<int64_t>& values, const IntegerBound& bound) {
  if (Stored()) return;
  for (size_t i = 0; i < values.size(); ++i) {
    try {
      CheckBound(values[i], bound);
    } catch (const Error& e) {
      WithinIndex(e, i);
    }
  }
}
inline void Bounded(const J& v, std::vector<int64_t>& out, const IntegerBound& bound) {
  Field(v, out);
  BoundAll(out, bound);
}
inline void Bounded(const J& v, std::optional<std::vector<int64_t>>& out,
                    const IntegerBound& bound) {
  Field(v, out);
  if (out) BoundAll(*out, bound);
}
inline void Bounded(const J& v, std::map<std::string, int64_t>& out, const IntegerBound& bound) {
  Field(v, out);
  if (Stored()) return;
  for (const auto& [k, n] : out) {
    try {
      CheckBound(n, bound);
    } catch (const Error& e) {
      Within(e, k);
    }
  }
}
inline void Bounded(const J& v, std::optional<std::map<std::string, int64_t>>& out,
                    const IntegerBound& bound) {
  std::map<std::string, int64_t> m;
  if (v.is_null()) return;
  Bounded(v, m, bound);
  out = std::move(m);
}

// Encoding.
inline void Write(json::Writer& w, const std::string& v) { w.String(v); }
inline void Write(json::Writer& w, int64_t v) { w.Int(v); }
inline void Write(json::Writer& w, bool v) { w.Bool(v); }
inline void Write(json::Writer& w, Time v) { w.String(FormatInstant(v)); }
inline void Write(json::Writer& w, const Email& v) { w.String(v.address); }
inline void Write(json::Writer& w, const RawJSON& v) {
  if (v.empty()) {
    w.Null();
  } else {
    w.Raw(v.text);
  }
}
template <class E>
  requires std::is_base_of_v<TextEnum<E>, E>
void Write(json::Writer& w, const E& v) {
  w.String(v.value());
}
template <class E>
  requires std::is_base_of_v<IntegerEnum<E>, E>
void Write(json::Writer& w, const E& v) {
  w.Int(v.value());
}
template <class E>
  requires std::is_base_of_v<BooleanEnum<E>, E>
void Write(json::Writer& w, const E& v) {
  w.Bool(v.value());
}
template <class R>
  requires IsRecord<R>
void Write(json::Writer& w, const R& v) {
  Encode(w, v);
}
template <class T>
void Write(json::Writer& w, const std::vector<T>& v) {
  w.BeginArray();
  for (const T& e : v) Write(w, e);
  w.EndArray();
}
template <class T>
void Write(json::Writer& w, const std::map<std::string, T>& v) {
  w.BeginObject();
  for (const auto& [k, e] : v) {
    w.Key(k);
    Write(w, e);
  }
  w.EndObject();
}

// A field that is always written.
template <class T>
void Put(json::Writer& w, std::string_view name, const T& v) {
  w.Key(name);
  Write(w, v);
}
// A field written as null when it holds no value.
template <class T>
void PutNullable(json::Writer& w, std::string_view name, const std::optional<T>& v) {
  w.Key(name);
  if (v) {
    Write(w, *v);
  } else {
    w.Null();
  }
}
// A field left out when it holds no value.
template <class T>
void PutOptional(json::Writer& w, std::string_view name, const std::optional<T>& v) {
  if (!v) return;
  w.Key(name);
  Write(w, *v);
}

}  // namespace vorlo::http::api::codec
