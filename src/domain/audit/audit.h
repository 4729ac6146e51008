// The audit writer: every change made on behalf of a caller leaves one entry in the insert-only
// table audit_log, written through the caller's transaction so that the entry and the change
// commit or roll back together. Diffs are redacted before they are stored: no password, token,
// secret, TOTP value, code, e-mail or phone field ever reaches the table.
//
// Note for callers: only the keys listed at Redact are dropped. Keys such as customer_email or
// phone_number stay, and the audit log survives anonymisation, so personal data has no place in
// a diff.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "domain/audit/actor.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::clock {
class Clock;
}  // namespace vorlo::clock

namespace vorlo::audit {

inline constexpr Sentinel kErrEntryIncomplete{"audit: action and entity type are required"};

// What a caller hands to the writer.
struct Entry {
  std::string organization_id;  // may be empty
  std::string marina_id;        // empty for organisation-wide and account-wide changes
  Actor actor;
  std::string action;       // required: area, point, verb ("api_key.create")
  std::string entity_type;  // required: snake_case ("api_key", "marina")
  std::string entity_id;    // may be empty
  // What changed, as encoded JSON (json::Encode or json::Writer); empty when there is none. A
  // text that is not JSON is left out and the entry is still written.
  std::string diff;
};

// The entry of a change in the scope's marina (and its organisation).
Entry InMarina(const store::MarinaScope& scope, Actor actor, std::string_view action,
               std::string_view entity_type, std::string_view entity_id, std::string diff);

// Stateless apart from the clock; safe for concurrent use. The clock must outlive the writer.
class Writer {
 public:
  explicit Writer(const clock::Clock& clock) : clock_(clock) {}

  // Writes one row through `runner` (as a rule the caller's transaction) with a new id, the
  // clock's time, the request id, client address and offline-queue time of the request context
  // (empty outside a request), and the redacted diff. Throws kErrEntryIncomplete when action or
  // entity type is empty (nothing written), "audit: write: <cause>" when the insert fails.
  void Write(const Context& ctx, store::Runner& runner, const Entry& entry) const;

 private:
  const clock::Clock& clock_;
};

// Whether an object key is dropped from diffs: after lower-casing, it begins with "password" or
// "totp", contains "token" or "secret", or is exactly "email", "phone" or "code".
bool SensitiveKey(std::string_view key);

// A copy of `value` in which every object, at every depth (inside arrays too), has lost its
// sensitive keys together with their values. Values are never looked at.
nlohmann::ordered_json Redact(const nlohmann::ordered_json& value);

// RFC 3339 in UTC with as many fractional digits as needed and none when they are all zero:
// 2025-05-01T10:15:30.5Z.
std::string FormatOfflineTime(Time t);

}  // namespace vorlo::audit
