// The sentinel errors of the store. Every store function reports its failures with these (or
// wraps them with a prefix); callers test them with errors::Is, which sees through wrapping.
// This is the whole set: store functions answer nothing else by identity.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace vorlo::store {

// A row looked up by id does not exist in the given marina, an id is not a well-formed UUID,
// or a change that had to touch a row touched none.
inline constexpr Sentinel kErrNotFound{"store: not found"};
// An insert or update violates a unique key, or a claim cannot be made.
inline constexpr Sentinel kErrConflict{"store: conflict"};
// An optimistic update names a version that is no longer current.
inline constexpr Sentinel kErrVersionMismatch{"store: version mismatch"};
// A guard trigger refuses to change a frozen row (see MapImmutable).
inline constexpr Sentinel kErrImmutable{"store: immutable"};
// A page cursor cannot be decoded.
inline constexpr Sentinel kErrInvalidCursor{"store: invalid cursor"};
// The charges store refuses a second charge for the same source record.
inline constexpr Sentinel kErrOriginAlreadyCharged{"store: origin already charged"};

}  // namespace vorlo::store

namespace vorlo::store {

// Details of an error reported by the database engine, attached as the payload of the Error
// that carries it. The classifiers below read it; store functions turn it into sentinels.
struct DBError : ErrorPayload {
  enum class Engine { kSQLite, kPostgres };
  Engine engine = Engine::kSQLite;
  int sqlite_code = 0;   // the extended result code (SQLite)
  std::string sqlstate;  // the five-character SQLSTATE (PostgreSQL)
  std::string message;   // the engine's primary message text
};

// Each classifier reports whether `err`, or an error it wraps, is a database error of its
// class: a unique or primary-key violation; a foreign-key violation (also when a trigger
// raised it); a serialization failure, deadlock, or SQLite busy/locked result (all retried by
// RunInTx); the guard of active price lists refusing a change.
bool IsUniqueViolation(const Error& err);
bool IsForeignKeyViolation(const Error& err);
bool IsSerializationFailure(const Error& err);
bool IsImmutableViolation(const Error& err);

// Whether `err` is a guard-trigger violation carrying `guard_text`: a trigger function's
// exception (SQLSTATE P0001) on PostgreSQL, a constraint failure raised by a trigger (1811)
// on SQLite, whose message contains the text.
bool IsGuardViolation(const Error& err, std::string_view guard_text);

// An immutability violation becomes "store: immutable: <database error>", which is
// kErrImmutable and still wraps the database error; any other error comes back unchanged.
// Use it as `catch (const Error& e) { throw MapImmutable(e); }`.
Error MapImmutable(const Error& err);

}  // namespace vorlo::store
