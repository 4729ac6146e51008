/*
 * Stores login sessions, TOTP enrolments, recovery codes and reset tokens, and reads a session
 * together with what its user may do. Column lists and scanners work in pairs by position.
 * One-time uses put their condition into the UPDATE itself and read the outcome from the rows
 * changed or returned, so no separate check can go stale. Enrolment changes end by renewing the
 * user's access stamp, which marks principals kept from before as outdated. Most functions taking
 * an id treat a malformed one as a row that does not exist.
 */
#include "store/sessions.h"

#include <optional>

#include <fmt/format.h>

#include "store/db/errors.h"
#include "store/db/types.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// ScanSession and InsertSession depend on this order, and the length of the list fixes where the
// joined columns start in SessionPrincipalByTokenHash.
constexpr std::string_view kSessionColumns[] = {
    "id",           "token_hash", "user_id",    "totp_verified", "expires_at", "idle_expires_at",
    "last_seen_at", "ip",         "user_agent", "device_id",     "created_at", "updated_at"};

constexpr std::string_view kTOTPColumns[] = {
    "id", "user_id", "secret_enc", "confirmed_at", "last_step", "created_at", "updated_at"};

constexpr std::string_view kRecoveryCodeColumns[] = {"id",      "user_id",    "code_hash",
                                                     "used_at", "created_at", "updated_at"};

// ConsumeResetToken repeats this order in its RETURNING clause, so a change here must be made
// there and in ScanResetToken too.
constexpr std::string_view kResetTokenColumns[] = {
    "id", "user_id", "token_hash", "purpose", "expires_at", "used_at", "created_at", "updated_at"};

// Reads from position 0, so a joined query can use it too, provided the session columns come
// first.
Session ScanSession(const Row& r) {
  Session s;
  s.id = r.Text(0);
  s.token_hash = r.Text(1);
  s.user_id = r.Text(2);
  s.totp_verified = r.Bool(3);
  s.expires_at = r.TimeAt(4);
  s.idle_expires_at = r.TimeAt(5);
  s.last_seen_at = r.TimeAt(6);
  s.ip = r.Text(7);
  s.user_agent = r.Text(8);
  s.device_id = r.Text(9);
  s.created_at = r.TimeAt(10);
  s.updated_at = r.TimeAt(11);
  return s;
}

UserTOTP ScanTOTP(const Row& r) {
  UserTOTP t;
  t.id = r.Text(0);
  t.user_id = r.Text(1);
  t.secret_enc = r.Text(2);
  t.confirmed_at = r.TimeAt(3);
  t.last_step = r.Int(4);
  t.created_at = r.TimeAt(5);
  t.updated_at = r.TimeAt(6);
  return t;
}

PasswordResetToken ScanResetToken(const Row& r) {
  PasswordResetToken t;
  t.id = r.Text(0);
  t.user_id = r.Text(1);
  t.token_hash = r.Text(2);
  t.purpose = r.Text(3);
  t.expires_at = r.TimeAt(4);
  t.used_at = r.TimeAt(5);
  t.created_at = r.TimeAt(6);
  t.updated_at = r.TimeAt(7);
  return t;
}

}  // namespace

void InsertSession(const Context& ctx, Runner& runner, const Session& s) {
  runner.Exec(ctx, Insert("sessions", kSessionColumns,
                          {s.id, s.token_hash, s.user_id, s.totp_verified, s.expires_at,
                           s.idle_expires_at, s.last_seen_at, s.ip, s.user_agent,
                           Value::OrNull(s.device_id), s.created_at, s.updated_at}));
}

Session SessionByTokenHash(const Context& ctx, Runner& runner, std::string_view token_hash) {
  Statement s = Select(kSessionColumns, "sessions");
  s.Where("token_hash = ?", {token_hash});
  return internal::QueryOne(ctx, runner, s, ScanSession);
}

SessionPrincipalRow SessionPrincipalByTokenHash(const Context& ctx, Runner& runner,
                                                std::string_view token_hash) {
  // One row per membership (one row with NULL membership columns for a user without any); the
  // session, user and enrolment columns repeat on each.
  Statement s(fmt::format(
      "SELECT {}, u.active, u.locale, t.id, t.confirmed_at, m.organization_id, m.marina_id, "
      "m.role FROM sessions s JOIN users u ON u.id = s.user_id "
      "LEFT JOIN user_totp t ON t.user_id = s.user_id "
      "LEFT JOIN memberships m ON m.user_id = s.user_id",
      ColumnList(kSessionColumns, "s")));
  s.Where("s.token_hash = ?", {token_hash});
  // Organisation-wide memberships have no marina and sort as 0, ahead of the marina ones at 1. The
  // id settles equal creation times.
  s.Add(" ORDER BY CASE WHEN m.marina_id IS NULL THEN 0 ELSE 1 END, m.created_at, m.id");
  // With 12 session columns this is 12: active is at 12, locale 13, the enrolment's id 14, its
  // confirmation 15, then organisation, marina and role at 16 to 18.
  constexpr size_t kUser = std::size(kSessionColumns);
  std::optional<SessionPrincipalRow> out;
  runner.QueryEach(ctx, s, [&](const Row& r) {
    // A user with three memberships gives three rows; the repeated part is taken from the first
    // only, while each row adds its own membership below.
    if (!out) {
      out.emplace();
      out->session = ScanSession(r);
      out->user_active = r.Bool(kUser);
      out->user_locale = r.Text(kUser + 1);
      // The left join leaves the id NULL when there is no enrolment, while a pending one has an id
      // but no confirmed_at.
      out->has_totp = !r.IsNull(kUser + 2);
      out->totp_confirmed = !r.IsNull(kUser + 3);
    }
    // A NULL organisation marks the single row of a user without memberships, who then gets an
    // empty list rather than an error.
    if (!r.IsNull(kUser + 4)) {
      out->memberships.push_back(
          SessionGrant{r.Text(kUser + 4), r.Text(kUser + 5), r.Text(kUser + 6)});
    }
  });
  if (!out) throw Error(kErrNotFound);
  return std::move(*out);
}

void TouchSession(const Context& ctx, Runner& runner, std::string_view id, Time seen,
                  Time idle_expires_at) {
  if (!ValidID(id)) return;
  runner.Exec(ctx,
              "UPDATE sessions SET last_seen_at = ?, idle_expires_at = ?, updated_at = ? "
              "WHERE id = ?",
              {seen, idle_expires_at, seen, id});
}

void DeleteSession(const Context& ctx, Runner& runner, std::string_view id) {
  if (!ValidID(id)) return;
  runner.Exec(ctx, "DELETE FROM sessions WHERE id = ?", {id});
}

void DeleteSessionByTokenHash(const Context& ctx, Runner& runner, std::string_view token_hash) {
  runner.Exec(ctx, "DELETE FROM sessions WHERE token_hash = ?", {token_hash});
}

int64_t DeleteUserSessions(const Context& ctx, Runner& runner, std::string_view user_id,
                           std::string_view keep_id) {
  if (!ValidID(user_id)) return 0;
  Statement s = Delete("sessions");
  s.Where("user_id = ?", {user_id});
  // A malformed id to keep names no session, so nothing is kept.
  if (ValidID(keep_id)) s.Where("id <> ?", {keep_id});
  return runner.Exec(ctx, s).rows_affected;
}

int64_t DeleteExpiredSessions(const Context& ctx, Runner& runner, Time now) {
  return runner
      .Exec(ctx, "DELETE FROM sessions WHERE expires_at <= ? OR idle_expires_at <= ?", {now, now})
      .rows_affected;
}

UserTOTP GetTOTP(const Context& ctx, Runner& runner, std::string_view user_id) {
  if (!ValidID(user_id)) throw Error(kErrNotFound);
  Statement s = Select(kTOTPColumns, "user_totp");
  s.Where("user_id = ?", {user_id});
  return internal::QueryOne(ctx, runner, s, ScanTOTP);
}

void ReplacePendingTOTP(const Context& ctx, Runner& runner, const UserTOTP& t) {
  // Removes only a pending enrolment. A confirmed one survives, and the insert below then runs
  // into it and fails with the conflict.
  runner.Exec(ctx, "DELETE FROM user_totp WHERE user_id = ? AND confirmed_at IS NULL", {t.user_id});
  internal::InsertUnique(ctx, runner,
                         Insert("user_totp", kTOTPColumns,
                                {t.id, t.user_id, t.secret_enc, Value::OrNull(t.confirmed_at),
                                 t.last_step, t.created_at, t.updated_at}));
  // Reached only when the insert succeeded, so a refused replacement leaves the stamp as it was.
  internal::RenewAccessStamp(ctx, runner, t.user_id);
}

void ConfirmTOTP(const Context& ctx, Runner& runner, std::string_view user_id, Time at) {
  if (!ValidID(user_id)) throw Error(kErrNotFound);
  // Requiring confirmed_at to be NULL keeps the first confirmation time: a second call matches no
  // row and throws instead of moving it.
  ExpectOne(runner.Exec(ctx,
                        "UPDATE user_totp SET confirmed_at = ?, updated_at = ? "
                        "WHERE user_id = ? AND confirmed_at IS NULL",
                        {at, at, user_id}));
  internal::RenewAccessStamp(ctx, runner, user_id);
}

bool AdvanceTOTPStep(const Context& ctx, Runner& runner, std::string_view user_id, int64_t step,
                     Time at) {
  if (!ValidID(user_id)) return false;
  // With last_step at 100, step 101 is accepted and stored; 101 again, or a late 100, is refused
  // since neither is above 101. The check and the write are one statement, so of two requests with
  // the same code only one gets true.
  return runner
             .Exec(ctx,
                   "UPDATE user_totp SET last_step = ?, updated_at = ? "
                   "WHERE user_id = ? AND last_step < ?",
                   {step, at, user_id, step})
             .rows_affected == 1;
}

void DeleteTOTP(const Context& ctx, Runner& runner, std::string_view user_id) {
  if (!ValidID(user_id)) return;
  // Codes go first, so a failure between the statements cannot leave recovery codes behind without
  // an enrolment.
  runner.Exec(ctx, "DELETE FROM recovery_codes WHERE user_id = ?", {user_id});
  runner.Exec(ctx, "DELETE FROM user_totp WHERE user_id = ?", {user_id});
  internal::RenewAccessStamp(ctx, runner, user_id);
}

void ReplaceRecoveryCodes(const Context& ctx, Runner& runner, std::string_view user_id,
                          const std::vector<std::string>& code_hashes, Time at) {
  // Used and unused codes go alike, and an empty list ends here with none left.
  runner.Exec(ctx, "DELETE FROM recovery_codes WHERE user_id = ?", {user_id});
  if (code_hashes.empty()) return;
  // Starts one INSERT that the loop extends by a row per further hash, so ten hashes still take
  // one statement and a repeated hash rejects them all. Reading element 0 relies on the empty
  // check above.
  Statement s = Insert("recovery_codes", kRecoveryCodeColumns,
                       {NewID(), user_id, code_hashes[0], nullptr, at, at});
  for (size_t i = 1; i < code_hashes.size(); ++i) {
    // The six values must keep the order of kRecoveryCodeColumns; nullptr leaves used_at NULL,
    // which means unused.
    s.Add(", (?, ?, ?, ?, ?, ?)", {NewID(), user_id, code_hashes[i], nullptr, at, at});
  }
  runner.Exec(ctx, s);
}

bool UseRecoveryCode(const Context& ctx, Runner& runner, std::string_view user_id,
                     std::string_view code_hash, Time at) {
  if (!ValidID(user_id)) return false;
  // A used code keeps its row and first used_at, so presenting it again matches nothing and gives
  // false.
  return runner
             .Exec(ctx,
                   "UPDATE recovery_codes SET used_at = ?, updated_at = ? "
                   "WHERE user_id = ? AND code_hash = ? AND used_at IS NULL",
                   {at, at, user_id, code_hash})
             .rows_affected == 1;
}

void InsertResetToken(const Context& ctx, Runner& runner, const PasswordResetToken& t) {
  runner.Exec(ctx, Insert("password_reset_tokens", kResetTokenColumns,
                          {t.id, t.user_id, t.token_hash, t.purpose, t.expires_at,
                           Value::OrNull(t.used_at), t.created_at, t.updated_at}));
}

PasswordResetToken ConsumeResetToken(const Context& ctx, Runner& runner,
                                     std::string_view token_hash, Time now) {
  // Checks, marks and reads the token in one statement, so two requests with the same token cannot
  // both get a row. A token whose expires_at equals `now` is already too old.
  auto row = runner.QueryRow(
      ctx,
      "UPDATE password_reset_tokens SET used_at = ?, updated_at = ? "
      "WHERE token_hash = ? AND used_at IS NULL AND expires_at > ? "
      "RETURNING id, user_id, token_hash, purpose, expires_at, used_at, created_at, updated_at",
      {now, now, token_hash, now});
  if (!row) throw Error(kErrNotFound);
  return ScanResetToken(*row);
}

void InvalidateResetTokens(const Context& ctx, Runner& runner, std::string_view user_id, Time at) {
  if (!ValidID(user_id)) return;
  // Tokens already used keep their original used_at, which DeleteStaleResetTokens later measures
  // against its cutoff.
  runner.Exec(ctx,
              "UPDATE password_reset_tokens SET used_at = ?, updated_at = ? "
              "WHERE user_id = ? AND used_at IS NULL",
              {at, at, user_id});
}

int64_t DeleteStaleResetTokens(const Context& ctx, Runner& runner, Time cutoff) {
  return internal::DeleteUsedOrExpired(ctx, runner, "password_reset_tokens", cutoff);
}

}  // namespace vorlo::store
