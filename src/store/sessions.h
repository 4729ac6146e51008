// The tables behind signing in: login sessions, the TOTP enrolment of a user with its replay
// guard, recovery codes, and the one-time tokens that reset a password or accept an invitation.
// The accounts service creates every token and code, hashes it and chooses every time limit;
// the store keeps hashes only (and the TOTP secret as key-ring ciphertext it neither seals nor
// opens) and makes each one-time use a single conditional statement, so that a token, code,
// time step or pending device session is used once even under concurrent requests: of two
// concurrent uses exactly one changes the row.
//
// Every function runs on the runner it is given and opens no transaction of its own. Times are
// written unchanged. Safe from any thread. Sessions bound to a device: device_sessions.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"

namespace vorlo::store {

// A row of "sessions".
struct Session {
  std::string id;
  std::string token_hash;  // hash of the session token; the token is never stored
  std::string user_id;
  bool totp_verified = false;
  Time expires_at;       // absolute end, never moved
  Time idle_expires_at;  // end after inactivity, moved by TouchSession
  Time last_seen_at;
  std::string ip;
  std::string user_agent;
  std::string device_id;  // empty (NULL) for an ordinary login
  Time created_at;
  Time updated_at;
};

// A row of "user_totp": at most one enrolment per user.
struct UserTOTP {
  std::string id;
  std::string user_id;
  std::string secret_enc;  // key-ring ciphertext, sealed by the accounts service
  Time confirmed_at;       // zero (NULL) while pending
  int64_t last_step = 0;   // the highest time step accepted so far
  Time created_at;
  Time updated_at;
};

// A row of "recovery_codes".
struct RecoveryCode {
  std::string id;
  std::string user_id;
  std::string code_hash;
  Time used_at;  // zero is NULL
  Time created_at;
  Time updated_at;
};

// A row of "password_reset_tokens".
struct PasswordResetToken {
  std::string id;
  std::string user_id;
  std::string token_hash;
  std::string purpose;  // "reset" or "invite"
  Time expires_at;
  Time used_at;  // zero is NULL; set when consumed or invalidated
  Time created_at;
  Time updated_at;
};

// What authenticating a session cookie needs, read in one statement: the session, the few
// fields of its user that a principal holds, the state of the user's TOTP enrolment and every
// membership. Read anew on every request, so a logout, a password change, a removed membership
// or a changed role on any process is seen by the next request on every other.
struct SessionGrant {
  std::string organization_id;
  std::string marina_id;  // empty: organisation-wide
  std::string role;
};
struct SessionPrincipalRow {
  Session session;
  bool user_active = false;
  std::string user_locale;
  bool has_totp = false;        // an enrolment exists, pending or confirmed
  bool totp_confirmed = false;  // the enrolment is confirmed
  // As MembershipsOfUser orders them: organisation-wide first, then by creation time and id.
  std::vector<SessionGrant> memberships;
};

// Inserts the record; every error (a repeated token hash included) passes unchanged.
void InsertSession(const Context& ctx, Runner& runner, const Session& session);
// The session with that token hash, expired or not (the caller checks both expiries);
// kErrNotFound when none.
Session SessionByTokenHash(const Context& ctx, Runner& runner, std::string_view token_hash);
// The session with that token hash (expired or not) joined to its user, the user's enrolment and
// memberships, in one statement; kErrNotFound when no session has the hash or its user is gone.
SessionPrincipalRow SessionPrincipalByTokenHash(const Context& ctx, Runner& runner,
                                                std::string_view token_hash);
// Sets last_seen_at and updated_at to `seen`, idle_expires_at to `idle_expires_at`; the
// absolute expiry stays. A missing session is no error.
void TouchSession(const Context& ctx, Runner& runner, std::string_view id, Time seen,
                  Time idle_expires_at);
// Deletes the session; a missing one is no error.
void DeleteSession(const Context& ctx, Runner& runner, std::string_view id);
// Deletes the session with that token hash (logout); a missing one is no error.
void DeleteSessionByTokenHash(const Context& ctx, Runner& runner, std::string_view token_hash);
// Deletes every session of the user except `keep_id` (when not empty); returns the count.
int64_t DeleteUserSessions(const Context& ctx, Runner& runner, std::string_view user_id,
                           std::string_view keep_id);
// Deletes the sessions whose absolute or idle expiry is at or before `now`; returns the count.
int64_t DeleteExpiredSessions(const Context& ctx, Runner& runner, Time now);

// The user's enrolment, pending or confirmed; kErrNotFound when none.
UserTOTP GetTOTP(const Context& ctx, Runner& runner, std::string_view user_id);
// Discards the user's pending enrolment and inserts `totp` in its place. kErrConflict when the
// user has a confirmed enrolment (never replaced here) or the id repeats. Run it in a
// transaction for the two statements to take effect together.
void ReplacePendingTOTP(const Context& ctx, Runner& runner, const UserTOTP& totp);
// Confirms the user's pending enrolment at `at`; kErrNotFound when there is none pending.
void ConfirmTOTP(const Context& ctx, Runner& runner, std::string_view user_id, Time at);
// The replay guard: raises last_step to `step` only while it is below `step`. Returns true
// when it did; a step at or below the stored one, or no enrolment, gives false.
bool AdvanceTOTPStep(const Context& ctx, Runner& runner, std::string_view user_id, int64_t step,
                     Time at);
// Deletes the user's recovery codes, then the enrolment; missing rows are no error.
void DeleteTOTP(const Context& ctx, Runner& runner, std::string_view user_id);
// Replaces every recovery code of the user by one new row per hash, in order (none for an
// empty list). A repeated hash fails with the database's unique violation.
void ReplaceRecoveryCodes(const Context& ctx, Runner& runner, std::string_view user_id,
                          const std::vector<std::string>& code_hashes, Time at);
// Marks the user's unused code with that hash used; true when exactly this call did.
bool UseRecoveryCode(const Context& ctx, Runner& runner, std::string_view user_id,
                     std::string_view code_hash, Time at);

// Inserts the record; every error passes unchanged.
void InsertResetToken(const Context& ctx, Runner& runner, const PasswordResetToken& token);
// Marks the open token with that hash used at `now` and returns it (used_at set). kErrNotFound
// when no token has the hash, it was used or invalidated, or it expired at or before `now`.
PasswordResetToken ConsumeResetToken(const Context& ctx, Runner& runner,
                                     std::string_view token_hash, Time now);
// Marks every open token of the user (both purposes, expired or not) used at `at`.
void InvalidateResetTokens(const Context& ctx, Runner& runner, std::string_view user_id, Time at);
// Deletes the tokens expired or used at or before `cutoff`; returns the count.
int64_t DeleteStaleResetTokens(const Context& ctx, Runner& runner, Time cutoff);

}  // namespace vorlo::store
