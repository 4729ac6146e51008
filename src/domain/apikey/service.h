// API keys: how an outside program calls the admin API of one marina without a user session.
// A key carries a fixed set of permissions (its scopes), may expire, and is shown in clear
// exactly once, when it is created; the table keeps its public prefix and the SHA-256 of the
// whole key. Authenticating a presented key is the account service's job: it reads the rows
// written here. Every operation requires "users.manage" on the marina.
//
// Key text (60 characters): reqctx::kAPIKeyPrefix ("vo_live_"), 8 lower-case characters of
// Crockford's base 32 (the lookup part), "_", and 32 random bytes in unpadded base64url. The
// first 16 characters are the public prefix.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/log.h"
#include "base/time.h"
#include "clock/clock.h"
#include "domain/apikey/errors.h"
#include "domain/audit/audit.h"
#include "domain/auth/principal.h"
#include "domain/event/outbox.h"
#include "store/db/db.h"

namespace vorlo::apikey {

inline constexpr size_t kMaxNameChars = 100;
inline constexpr size_t kLookupChars = 8;
inline constexpr size_t kPublicPrefixChars = 16;  // kAPIKeyPrefix and the lookup part
inline constexpr size_t kKeyChars = 60;

struct CreateInput {
  std::string name;
  std::vector<std::string> scopes;  // permission names
  std::optional<Time> expires_at;   // absent: the key never expires
};

// A key as callers see it: never its hash.
struct APIKey {
  std::string id;
  std::string name;
  std::string prefix;               // the public prefix
  std::vector<std::string> scopes;  // distinct, in byte order
  std::string created_by;           // the creating user; may be empty
  Time expires_at{};                // zero: never
  Time last_used_at{};              // zero: never used
  Time revoked_at{};                // zero: active
  Time created_at{};
};

// The key in clear (shown once) and its record.
struct Created {
  std::string key;
  APIKey api_key;
};

struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  const audit::Writer* audit = nullptr;
  const event::Outbox* outbox = nullptr;
  log::Logger log;
};

// Holds no mutable state: safe for concurrent use. The collaborators must outlive it.
class Service {
 public:
  explicit Service(Deps deps);

  // Every key of the marina, revoked and expired ones included, newest first.
  std::vector<APIKey> List(const Context& ctx, const auth::Principal* p,
                           std::string_view marina_id) const;

  // Creates a key. Throws the errors of Authorize; a validation error of auth with ("name",
  // "invalid") and/or ("expires_at", "in_the_past"), reported before any scope error;
  // kErrInvalidScope; store::kErrConflict when the drawn prefix or hash exists (no retry).
  // The key row, its audit entry "api_key.create" and the event "api_key.created" commit
  // together.
  Created Create(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
                 const CreateInput& in) const;

  // Revokes a key of the marina: auth::kErrNotFound for a missing, malformed or foreign id. A
  // key revoked before is left alone (success, nothing written); otherwise its revocation,
  // the audit entry "api_key.revoke" and the event "api_key.revoked" commit together.
  void Revoke(const Context& ctx, const auth::Principal* p, std::string_view marina_id,
              std::string_view key_id) const;

 private:
  Deps d_;
};

}  // namespace vorlo::apikey
