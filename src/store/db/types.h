// The small value types and helpers every store file shares: ids, stored times, JSON and
// string-list columns, organisation and marina scopes, and keyset pagination (limits, cursors,
// pages). All functions here are safe to call from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/context.h"
#include "base/time.h"

namespace vorlo::store {

class Runner;

// A fresh UUID version 7 in canonical lower-case form: 48 bits of Unix milliseconds, the
// version, 12 bits of sub-millisecond sequence, the variant and 62 random bits. Ids of one
// process strictly increase (also across threads and when the system clock steps back), so
// ordering rows by id orders them by creation. Ids stamp creation order, not business time,
// which is why this is the one place that reads the system clock instead of the injected one.
std::string NewID();

// True for 36 characters forming a hyphenated UUID (hex digits of either case, hyphens at
// 8, 13, 18 and 23); any version.
bool ValidID(std::string_view id);

// The well-formed ids of `ids`, in order. Store functions apply it before an IN condition; an
// empty result means an empty answer without a statement.
std::vector<std::string> ValidIDs(const std::vector<std::string>& ids);

// An instant as it is stored: UTC truncated to the microsecond. vorlo::Time already has
// microsecond resolution, so this truncates a finer time point.
template <class Duration>
vorlo::Time UTC(std::chrono::sys_time<Duration> t) {
  return std::chrono::floor<std::chrono::microseconds>(t);
}

// A raw JSON document held as its bytes, for every JSON column. Empty (no bytes) stands for
// SQL NULL and encodes as the JSON null.
class JSON {
 public:
  JSON() = default;
  explicit JSON(std::string bytes) : bytes_(std::move(bytes)) {}

  bool empty() const { return bytes_.empty(); }
  const std::string& bytes() const { return bytes_; }
  // The JSON text to embed in output: "null" when empty, else the bytes unchanged.
  std::string_view MarshalJSON() const { return empty() ? std::string_view("null") : bytes_; }
  // Keeps the incoming raw JSON unchanged (a literal null stays "null").
  static JSON UnmarshalJSON(std::string_view raw) { return JSON(std::string(raw)); }
  // The document without insignificant whitespace; empty stays empty and invalid JSON comes
  // back unchanged.
  JSON Compact() const;

  bool operator==(const JSON&) const = default;

 private:
  std::string bytes_;
};

// The JSON encoding of `value` with object keys sorted and "<", ">", "&" escaped.
JSON MustJSON(const nlohmann::ordered_json& value);

// A list of strings stored as a JSON array; written as "[]" when empty, never as NULL.
class Strings : public std::vector<std::string> {
 public:
  using std::vector<std::string>::vector;
  Strings() = default;
  explicit Strings(std::vector<std::string> v) : std::vector<std::string>(std::move(v)) {}

  // The stored JSON array text.
  std::string Encode() const;
  // Decodes a stored column: NULL (nullopt) and a JSON null give the empty list; text that is
  // not a JSON array of strings fails with "store: scan Strings: <cause>".
  static Strings Decode(const std::optional<std::string>& text);
};

// An organisation that existed when it was resolved (ResolveOrgScope).
class OrgScope {
 public:
  OrgScope() = default;
  const std::string& ID() const { return org_id_; }

 private:
  friend OrgScope ResolveOrgScope(const Context&, Runner&, std::string_view);
  explicit OrgScope(std::string id) : org_id_(std::move(id)) {}
  std::string org_id_;
};

// A marina, and the organisation that owns it, that existed when it was resolved. Passed by
// value into every store function that reads or writes marina-owned rows; every such query
// filters by ID() first. The zero scope names no marina.
class MarinaScope {
 public:
  MarinaScope() = default;
  const std::string& ID() const { return marina_id_; }
  const std::string& OrgID() const { return org_id_; }
  bool IsZero() const { return marina_id_.empty(); }

  // A scope over ids the caller has just written or checked itself (a marina inserted in the
  // same transaction, test fixtures). Everything else goes through the resolvers.
  static MarinaScope Unchecked(std::string marina_id, std::string org_id) {
    return MarinaScope(std::move(marina_id), std::move(org_id));
  }

 private:
  MarinaScope(std::string marina_id, std::string org_id)
      : marina_id_(std::move(marina_id)), org_id_(std::move(org_id)) {}
  std::string marina_id_;
  std::string org_id_;
};

// The marina `marina_id` read from table "marinas" (columns id, organization_id,
// archived_at). ResolveMarinaScope treats an archived marina as missing (authentication,
// pairing, marina creation); SystemMarinaScope admits it (jobs, provider webhooks, public
// links, rendering). A malformed id or a missing marina throws kErrNotFound without telling
// the two apart; other database errors pass unchanged.
MarinaScope ResolveMarinaScope(const Context& ctx, Runner& runner, std::string_view marina_id);
MarinaScope SystemMarinaScope(const Context& ctx, Runner& runner, std::string_view marina_id);
// The organisation `org_id` from table "organizations"; kErrNotFound as above. Archived state
// is not considered.
OrgScope ResolveOrgScope(const Context& ctx, Runner& runner, std::string_view org_id);

// Keyset pagination. A list decodes its cursor before any query (a bad one fails with
// kErrInvalidCursor), clamps the limit, fetches limit + 1 rows after the cursor's row and
// builds the page with PageOf.
inline constexpr int kDefaultLimit = 50;
inline constexpr int kMaxLimit = 200;

// 0 or negative → 50; above 200 → 200; otherwise unchanged.
int ClampLimit(int64_t limit);

// The unpadded base64url form of "c1:" + id: always 52 characters for a 36-character id.
std::string EncodeCursor(std::string_view id);
// The id of a cursor; empty for the empty cursor (first page). Anything that is not a
// 52-character unpadded base64url "c1:" + valid id throws kErrInvalidCursor.
std::string DecodeCursor(std::string_view cursor);

template <class T>
struct Page {
  std::vector<T> items;     // never absent: an empty page has an empty list
  std::string next_cursor;  // empty when nothing follows
};

// Builds a page from rows fetched with limit + 1: when more than `limit` rows came, keeps the
// first `limit` and sets the cursor to the key of the last row kept. `limit` is at least 1.
template <class T, class KeyFn>
Page<T> PageOf(std::vector<T> rows, int limit, KeyFn&& key) {
  Page<T> page;
  if (limit < 1) limit = 1;
  if (rows.size() > static_cast<size_t>(limit)) {
    rows.resize(static_cast<size_t>(limit));
    page.next_cursor = EncodeCursor(std::invoke(key, rows.back()));
  }
  page.items = std::move(rows);
  return page;
}

}  // namespace vorlo::store
