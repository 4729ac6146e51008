/*
 * Turns a password, session token, API key or device token into a principal, and opens and expires
 * the sessions behind it. Login passes the throttle, checks the password, then runs the second
 * factor, session insert and audit entry in one transaction. Later requests go through
 * AuthenticateSession, which checks expiry and the user and hands sessions bound to a device to
 * DevicePrincipal. A device session of a user with a confirmed second factor starts as pending and
 * is replaced through VerifyDeviceSessionTOTP. Tokens are looked up by SHA-256 hash or by a short
 * prefix, so issuing and checking must hash alike.
 */
#include "domain/auth/service.h"

#include <algorithm>

#include "clock/clock.h"
#include "crypto/secret.h"
#include "domain/audit/audit.h"
#include "domain/auth/account_rules.h"
#include "domain/auth/errors.h"
#include "base/utf8.h"
#include "domain/auth/totp.h"
#include "reqctx/identity.h"
#include "reqctx/reqctx.h"
#include "store/apikeys.h"
#include "store/db/db.h"
#include "store/db/errors.h"
#include "store/db/types.h"
#include "store/device_sessions.h"

namespace vorlo::auth {
namespace {

// Length of the token part that, together with the prefix, forms the database lookup key.
// WellFormedToken and both prefix lookups depend on it, so tokens issued with another length would
// be refused.
constexpr size_t kLookupLen = 8;
constexpr int kSessionTokenBytes = 32;

bool IsNotFound(const Error& e) { return errors::Is(e, store::kErrNotFound); }

// Whether `token` is `prefix`, 8 lookup characters, "_" and a secret of at least one
// character, all printable ASCII. Anything else is refused before any query.
bool WellFormedToken(std::string_view token, std::string_view prefix) {
  if (!token.starts_with(prefix)) return false;
  std::string_view rest = token.substr(prefix.size());
  // The minimum is 8 + 2 = 10 characters after the prefix: the lookup part, the underscore and one
  // secret character. The size test must come first, because it keeps the index at position 8 in
  // range.
  if (rest.size() < kLookupLen + 2 || rest[kLookupLen] != '_') return false;
  return std::all_of(token.begin(), token.end(),
                     [](char c) { return c > 0x20 && c < 0x7f; });
}

// Roles that fall under the second-factor policy. They matter only while require_totp_for_owners
// is set.
bool PolicyRole(Role r) { return r == Role::kOwner || r == Role::kAccounting; }

bool HasPolicyRole(const std::vector<Grant>& grants) {
  return std::any_of(grants.begin(), grants.end(), [](const Grant& g) { return PolicyRole(g.role); });
}

std::string ClientIP(const Context& ctx) { return reqctx::From(ctx)->client_ip; }

// A session refused for its state is deleted on the way out; when that fails the hourly cleanup
// removes it, and the refusal stands either way.
Error DropSession(const Context& ctx, store::Runner& db, std::string_view id) {
  // The error is returned, not thrown, so callers write "throw DropSession(...)" and the compiler
  // sees that the path ends there.
  try {
    store::DeleteSession(ctx, db, id);
  } catch (const Error&) {
  }
  return Error(kErrUnauthenticated);
}

}  // namespace

// Members are built in the order the header declares them, not the order written here. hasher_
// must stay declared before decoy_hash_, which is computed from it with the same Argon2 settings;
// the decoy then costs as much to verify as a hash made with those settings.
Service::Service(store::DB& db, const clock::Clock& clock, crypto::KeyRing keys,
                 const audit::Writer& audit, Mailer* mailer, log::Logger log, Options opts)
    : db_(db),
      clock_(clock),
      keys_(std::move(keys)),
      audit_(audit),
      mailer_(mailer),
      log_(std::move(log)),
      opts_(opts),
      hasher_(opts.argon2),
      decoy_hash_(hasher_.Decoy()),
      throttle_(clock, opts.login_attempts_per_ip, &db),
      resets_(clock, &db) {}

// Rounds down to whole microseconds, so the result is not ahead of the clock: 5.0000019 s becomes
// 5.000001 s. Expiry checks and the times written to rows in this code both start from this value.
Time Service::Now() const { return std::chrono::floor<std::chrono::microseconds>(clock_.Now()); }

// Runs from cheap to costly: throttle, user lookup, password, then the transaction. An unknown
// address, an inactive account and a wrong password all end in the same error after the same hash
// verification.
LoginResult Service::Login(const Context& ctx, const LoginInput& in) {
  std::string ip = ClientIP(ctx);
  ThrottleDecision d = throttle_.Check(ip, in.email);
  if (!d.allowed) throw MakeRateLimitError(d.retry_after);
  // Gives the throttle slot back on every way out, exceptions included. It is created only after
  // Check has allowed the attempt, so a refused attempt releases nothing. It holds a reference to
  // the e-mail, which must outlive it.
  struct Release {
    LoginThrottle& t;
    const std::string& account;
    ~Release() { t.Release(account); }
  } release{throttle_, in.email};

  std::optional<store::User> user;
  try {
    std::string email = NormalizeEmail(in.email);
    user = store::UserByEmail(ctx, db_, email);
  } catch (const Error& e) {
    // A malformed or unknown address leaves user empty and carries on to the decoy verification.
    // Returning here would make such attempts answer faster than real ones. Other errors, such as
    // a failing database, are passed on.
    if (!errors::Is(e, kErrInvalidInput) && !IsNotFound(e)) throw;
  }
  // An account without a password hash is treated like a missing one, since there is nothing to
  // verify against.
  bool real = user && user->active && !user->password_hash.empty();
  bool match = false;
  try {
    match = hasher_.Verify(in.password, real ? user->password_hash : decoy_hash_);
  } catch (const Error& e) {
    throw errors::Wrap("auth: verify", e);
  }
  // Both tests are needed: a password that happened to match the decoy must still be refused. Past
  // this point user is known to be set, which the code below relies on when it dereferences it.
  if (!match || !real) {
    RecordLoginFailure(ctx, in.email, user ? user->id : "");
    throw Error(kErrInvalidCredentials);
  }

  std::optional<store::UserTOTP> totp;
  try {
    totp = store::GetTOTP(ctx, db_, user->id);
  } catch (const Error& e) {
    if (!IsNotFound(e)) throw;
  }
  // An enrolment that was begun but not confirmed has a zero confirmed_at and does not ask for a
  // code at login.
  bool totp_enabled = totp && !IsZero(totp->confirmed_at);

  LoginResult result;
  try {
    // The used code, the new session, the login time and the audit entry belong to one
    // transaction. If a later step throws, the code is not spent on a login that did not happen.
    result = db_.RunInTx(ctx, [&](const Context& c, store::Runner& tx) {
      Time now = Now();
      if (totp_enabled) CheckSecondFactor(c, tx, *totp, in.totp_code, in.recovery_code, now);
      // The clear password is at hand here, so an outdated hash can be replaced. A failure to
      // compute the new hash is swallowed, but a failure to store it aborts the login with the
      // transaction.
      if (hasher_.NeedsRehash(user->password_hash)) {
        std::optional<std::string> rehashed;
        try {
          rehashed = hasher_.Hash(in.password);
        } catch (const Error&) {
          // The old hash keeps working; the next login tries again.
        }
        if (rehashed) store::RehashUserPassword(c, tx, user->id, *rehashed, now);
      }
      // totp_enabled can serve as the verified flag because CheckSecondFactor has already thrown
      // if the factor was enabled and not proven.
      Issued s = NewSession(c, tx, user->id, totp_enabled, now);
      store::TouchUserLogin(c, tx, user->id, now);
      audit_.Write(c, tx,
                   audit::Entry{.actor = {audit::kActorUser, user->id},
                                .action = "auth.login",
                                .entity_type = "user",
                                .entity_id = user->id});
      LoginResult r;
      r.token = std::move(s.token);
      r.principal = std::make_shared<Principal>(
          UserPrincipal(c, tx, *user, s.row.id, totp_enabled));
      r.expires_at = s.row.expires_at;
      return r;
    });
  } catch (const Error& e) {
    // Recorded outside the transaction through db_, so the rollback does not take the audit entry
    // with it. Only a wrong code counts as a failure; a missing one gives kErrTOTPRequired, which
    // is the normal first step for a client that has yet to ask for the code.
    if (errors::Is(e, kErrInvalidTOTP)) RecordLoginFailure(ctx, in.email, user->id);
    throw;
  }
  // Reported only after the transaction has returned, so a correct password with a missing or
  // wrong code does not count as a success.
  throttle_.Success(in.email);
  return result;
}

// Counts the failure before writing the audit entry, so the throttle learns of it even if the
// write fails. An audit error is logged, not thrown, which lets the caller still answer with its
// own refusal. user_id is empty when no account was found.
void Service::RecordLoginFailure(const Context& ctx, std::string_view account,
                                 std::string_view user_id) {
  throttle_.Failure(ClientIP(ctx), account);
  try {
    audit_.Write(ctx, db_,
                 audit::Entry{.actor = audit::SystemActor(),
                              .action = "auth.login_failed",
                              .entity_type = "user",
                              .entity_id = std::string(user_id)});
  } catch (const Error& e) {
    log_.Error("audit login failure", {{"error", e.what()}});
  }
}

// Returns normally only when a factor was accepted. A TOTP code takes precedence: if it is present
// and wrong, the recovery code is not tried. Input of blanks alone counts as absent, and with both
// absent the answer is kErrTOTPRequired. Pass the transaction that creates the session as runner,
// so that using the code and creating the session stand or fall together.
void Service::CheckSecondFactor(const Context& ctx, store::Runner& runner,
                                const store::UserTOTP& totp, std::string_view totp_code,
                                std::string_view recovery_code, Time now) {
  std::string code(TrimSpace(totp_code));
  if (!code.empty()) {
    if (!VerifyTOTPCode(ctx, runner, totp, code, now)) throw Error(kErrInvalidTOTP);
    return;
  }
  if (!TrimSpace(recovery_code).empty()) {
    if (!store::UseRecoveryCode(ctx, runner, totp.user_id, HashRecoveryCode(recovery_code), now)) {
      throw Error(kErrInvalidTOTP);
    }
    return;
  }
  throw Error(kErrTOTPRequired);
}

bool Service::VerifyTOTPCode(const Context& ctx, store::Runner& runner,
                             const store::UserTOTP& totp, std::string_view code, Time now) {
  std::string secret;
  try {
    secret = keys_.DecryptString(totp.secret_enc, "totp:" + totp.user_id);
  } catch (const Error& e) {
    // A secret that cannot be decrypted is a server error and not a wrong code, so it does not
    // count against the user in the throttle.
    throw errors::Wrap("auth: decrypt totp secret", e);
  }
  std::optional<uint64_t> step = MatchTOTP(secret, code, now);
  if (!step) return false;
  // A matching code is not enough: the store must also accept the move to its time step, and a
  // false result refuses the code.
  return store::AdvanceTOTPStep(ctx, runner, totp.user_id, static_cast<int64_t>(*step), now);
}

// The empty device id marks an ordinary session. AuthenticateSession branches on it, and
// VerifyDeviceSessionTOTP refuses such sessions.
Service::Issued Service::NewSession(const Context& ctx, store::Runner& runner,
                                    std::string_view user_id, bool totp_verified, Time now) {
  return InsertSession(ctx, runner, now, user_id, "", totp_verified, kSessionIdle,
                       kSessionAbsolute);
}

// Shared by ordinary and device sessions, which differ in device id, verified flag and lifetimes.
// The clear token exists only in the returned value; the row gets its hash, the same one that
// lookup and logout compute.
Service::Issued Service::InsertSession(const Context& ctx, store::Runner& runner, Time now,
                                       std::string_view user_id, std::string_view device_id,
                                       bool totp_verified, Duration idle, Duration absolute) {
  auto info = reqctx::From(ctx);
  Issued out;
  out.token = crypto::RandomToken(kSessionTokenBytes);
  store::Session& s = out.row;
  s.id = store::NewID();
  s.token_hash = crypto::SHA256Hex(out.token);
  s.user_id = std::string(user_id);
  s.totp_verified = totp_verified;
  // The absolute expiry stays fixed for the life of the row, while the idle expiry is moved on by
  // use. An ordinary session opened on 1 May at 12:00 ends by 15 May 12:00, and on 2 May 12:00 if
  // it is not used.
  s.expires_at = now + std::chrono::duration_cast<std::chrono::microseconds>(absolute);
  s.idle_expires_at = now + std::chrono::duration_cast<std::chrono::microseconds>(idle);
  s.last_seen_at = now;
  s.ip = info->client_ip;
  s.user_agent = reqctx::TruncateUserAgent(info->user_agent);
  s.device_id = std::string(device_id);
  s.created_at = s.updated_at = now;
  store::InsertSession(ctx, runner, s);
  return out;
}

Principal Service::UserPrincipal(const Context& ctx, store::Runner& runner,
                                 const store::User& user, std::string_view session_id,
                                 bool totp_verified) {
  Principal p;
  p.kind = std::string(kKindUser);
  p.user_id = user.id;
  p.locale = user.locale;
  p.session_id = std::string(session_id);
  for (const store::Membership& m : store::MembershipsOfUser(ctx, runner, user.id)) {
    // A role name that does not parse becomes kNone. The grant stays in the list but carries no
    // role.
    p.grants.push_back(
        Grant{m.organization_id, m.marina_id, ParseRole(m.role).value_or(Role::kNone)});
  }
  // The enrolment is read only when the policy applies to this user and the session has no proven
  // factor. A missing or unconfirmed enrolment then sets the flag; the login itself still
  // succeeds.
  if (opts_.require_totp_for_owners && !totp_verified && HasPolicyRole(p.grants)) {
    try {
      store::UserTOTP t = store::GetTOTP(ctx, runner, user.id);
      p.totp_enrolment_required = IsZero(t.confirmed_at);
    } catch (const Error& e) {
      if (!IsNotFound(e)) throw;
      p.totp_enrolment_required = true;
    }
  }
  return p;
}

void Service::Logout(const Context& ctx, std::string_view token) {
  if (token.empty()) return;
  store::DeleteSessionByTokenHash(ctx, db_, crypto::SHA256Hex(token));
}

Principal Service::AuthenticateSession(const Context& ctx, std::string_view token) {
  if (token.empty()) throw Error(kErrUnauthenticated);
  // The session, its user, the enrolment and the memberships in one statement, read anew on
  // every request: nothing is kept between requests, so a change made by any process (a logout,
  // a new password, a membership removed or its role changed) refuses the very next request.
  store::SessionPrincipalRow row;
  try {
    row = store::SessionPrincipalByTokenHash(ctx, db_, crypto::SHA256Hex(token));
  } catch (const Error& e) {
    if (IsNotFound(e)) throw Error(kErrUnauthenticated);
    throw;
  }
  const store::Session& s = row.session;
  Time now = Now();
  // Reaching either limit ends the session, and the exact moment of expiry already counts as
  // expired. The row is deleted on the way out.
  if (now >= s.expires_at || now >= s.idle_expires_at) throw DropSession(ctx, db_, s.id);
  if (!row.user_active) throw Error(kErrUnauthenticated);
  // Must come before the touch below, which would otherwise cap a device session's idle time at 24
  // hours instead of 30 days.
  if (!s.device_id.empty()) return DevicePrincipal(ctx, row, now);
  if (now - s.last_seen_at >= kTouchEvery) {
    try {
      // The idle expiry slides by 24 hours but not past the absolute one: with 5 hours left, it is
      // set to 5 hours from now. Requests within 60 seconds of the last write skip this, and a
      // failed write is only logged, so the request goes on.
      store::TouchSession(ctx, db_, s.id, now, std::min(now + kSessionIdle, s.expires_at));
    } catch (const Error& e) {
      log_.Warn("touch session", {{"error", e.what()}});
    }
  }
  Principal p;
  p.kind = std::string(kKindUser);
  p.user_id = s.user_id;
  p.locale = row.user_locale;
  p.session_id = s.id;
  for (const store::SessionGrant& m : row.memberships) {
    p.grants.push_back(
        Grant{m.organization_id, m.marina_id, ParseRole(m.role).value_or(Role::kNone)});
  }
  if (opts_.require_totp_for_owners && !s.totp_verified && HasPolicyRole(p.grants)) {
    p.totp_enrolment_required = !row.totp_confirmed;
  }
  return p;
}

Principal Service::AuthenticateAPIKey(const Context& ctx, std::string_view token) {
  if (!WellFormedToken(token, reqctx::kAPIKeyPrefix)) throw Error(kErrUnauthenticated);
  store::APIKey key;
  try {
    // The prefix and the 8 lookup characters find the row; they prove nothing. The proof is the
    // hash of the whole token, compared below in constant time.
    key = store::APIKeyByPrefix(ctx, db_,
                                token.substr(0, reqctx::kAPIKeyPrefix.size() + kLookupLen));
  } catch (const Error& e) {
    if (IsNotFound(e)) throw Error(kErrUnauthenticated);
    throw;
  }
  Time now = Now();
  // A zero expires_at means the key does not expire. A key whose expiry equals now is already
  // refused.
  if (!crypto::ConstantTimeEqual(key.key_hash, crypto::SHA256Hex(token)) ||
      !IsZero(key.revoked_at) || (!IsZero(key.expires_at) && key.expires_at <= now)) {
    throw Error(kErrUnauthenticated);
  }
  store::MarinaScope scope;
  try {
    scope = store::ResolveMarinaScope(ctx, db_, key.marina_id);
  } catch (const Error&) {
    // Unlike the key lookup above, any error here, a database failure included, is answered as
    // unauthenticated.
    throw Error(kErrUnauthenticated);
  }
  if (IsZero(key.last_used_at) || now - key.last_used_at >= kTouchEvery) {
    try {
      store::TouchAPIKey(ctx, db_, key.id, now);
    } catch (const Error& e) {
      log_.Warn("touch api key", {{"error", e.what()}});
    }
  }
  Principal p;
  p.kind = std::string(kKindAPIKey);
  p.api_key_id = key.id;
  p.user_id = key.created_by_user_id;
  // The grant ties the key to its one marina with no role, so the creator's own roles are not
  // carried over. What the key may do comes from the scopes below.
  p.grants.push_back(Grant{scope.OrgID(), scope.ID(), Role::kNone});
  for (const std::string& s : key.scopes) {
    std::optional<Permission> perm = ParsePermission(s);
    // Unknown scopes and those not allowed for API keys are left out silently. A key can therefore
    // authenticate with an empty scope list.
    if (perm && APIKeyScopeAllowed(*perm)) p.scopes.push_back(*perm);
  }
  return p;
}

Principal Service::AuthenticateDevice(const Context& ctx, std::string_view token) {
  if (!WellFormedToken(token, reqctx::kDeviceTokenPrefix)) throw Error(kErrUnauthenticated);
  store::Device dev;
  try {
    dev = store::DeviceByPrefix(ctx, db_,
                                token.substr(0, reqctx::kDeviceTokenPrefix.size() + kLookupLen));
  } catch (const Error& e) {
    if (IsNotFound(e)) throw Error(kErrUnauthenticated);
    throw;
  }
  // Devices with "browser" access are refused here because they sign in through a device session;
  // DevicePrincipal makes the opposite check.
  if (!crypto::ConstantTimeEqual(dev.token_hash, crypto::SHA256Hex(token)) ||
      !IsZero(dev.revoked_at) || dev.access == "browser") {
    throw Error(kErrUnauthenticated);
  }
  store::MarinaScope scope;
  store::User user;
  try {
    scope = store::ResolveMarinaScope(ctx, db_, dev.marina_id);
    user = store::GetUser(ctx, db_, dev.user_id);
  } catch (const Error&) {
    throw Error(kErrUnauthenticated);
  }
  if (!user.active) throw Error(kErrUnauthenticated);
  Principal p;
  p.kind = std::string(kKindDevice);
  p.device_id = dev.id;
  p.user_id = user.id;
  p.locale = user.locale;
  for (const store::Membership& m : store::MembershipsOfUser(ctx, db_, user.id)) {
    // Narrows the user's memberships to the device's marina. One for the whole organisation has an
    // empty marina id and is turned into a grant for this marina: an owner of marinas A and B,
    // using a device of A, gets a grant for A alone.
    if (m.organization_id != scope.OrgID()) continue;
    if (!m.marina_id.empty() && m.marina_id != scope.ID()) continue;
    p.grants.push_back(Grant{scope.OrgID(), scope.ID(), ParseRole(m.role).value_or(Role::kNone)});
  }
  // A user who has lost access to this marina is refused, even though device and token are still
  // valid. The check comes before the touch, so a refused request does not update last_used_at.
  if (p.grants.empty()) throw Error(kErrUnauthenticated);
  Time now = Now();
  if (IsZero(dev.last_used_at) || now - dev.last_used_at >= kTouchEvery) {
    try {
      store::TouchDevice(ctx, db_, dev.id, now);
    } catch (const Error& e) {
      log_.Warn("touch device", {{"error", e.what()}});
    }
  }
  return p;
}

int64_t Service::CleanupExpired(const Context& ctx) {
  Time now = Now();
  int64_t n = store::DeleteExpiredSessions(ctx, db_, now);
  // Sessions go as soon as they expire, but tokens and codes stay for another 24 hours. Run on 3
  // May at 10:00, the cutoff for those is 2 May 10:00.
  n += store::DeleteStaleResetTokens(ctx, db_, now - kCleanupGrace);
  n += store::DeleteStalePairingCodes(ctx, db_, now - kCleanupGrace);
  return n;
}

// Device sessions.

namespace {

// Whether the user has a confirmed second factor; read errors other than "none" pass.
bool HasConfirmedTOTP(const Context& ctx, store::Runner& runner, std::string_view user_id) {
  try {
    return !IsZero(store::GetTOTP(ctx, runner, user_id).confirmed_at);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) return false;
    throw;
  }
}

}  // namespace

DeviceSession Service::CreateDeviceSessionTx(const Context& ctx, store::Runner& runner,
                                             std::string_view user_id,
                                             std::string_view device_id, Time now) {
  // A pending session gets 10 minutes for both limits, and DevicePrincipal refuses it until the
  // factor is proven. Without a confirmed factor there is nothing to prove, so the session starts
  // as verified with the full device lifetimes.
  bool pending = HasConfirmedTOTP(ctx, runner, user_id);
  Issued s = pending ? InsertSession(ctx, runner, now, user_id, device_id, false,
                                     kPendingDeviceSession, kPendingDeviceSession)
                     : InsertSession(ctx, runner, now, user_id, device_id, true,
                                     kDeviceSessionIdle, kDeviceSessionAbsolute);
  return DeviceSession{std::move(s.token), s.row.id, s.row.expires_at, pending};
}

DeviceSession Service::CreateDeviceSessionTx(const Context& ctx, store::Runner& runner,
                                             std::string_view user_id,
                                             std::string_view device_id) {
  return CreateDeviceSessionTx(ctx, runner, user_id, device_id, Now());
}

// Swaps a pending session for a new one with a new token and fresh lifetimes, instead of changing
// the row, so the old token stops working. The session is checked before the throttle, so an
// unknown or expired token uses up no attempts of the user.
std::optional<DeviceSession> Service::VerifyDeviceSessionTOTP(const Context& ctx,
                                                              std::string_view token,
                                                              std::string_view totp_code,
                                                              std::string_view recovery_code) {
  if (token.empty()) throw Error(kErrUnauthenticated);
  store::Session s;
  try {
    s = store::SessionByTokenHash(ctx, db_, crypto::SHA256Hex(token));
  } catch (const Error& e) {
    if (IsNotFound(e)) throw Error(kErrUnauthenticated);
    throw;
  }
  Time now = Now();
  if (s.device_id.empty() || now >= s.expires_at || now >= s.idle_expires_at) {
    throw Error(kErrUnauthenticated);
  }
  if (s.totp_verified) return std::nullopt;
  store::UserTOTP totp;
  try {
    totp = store::GetTOTP(ctx, db_, s.user_id);
  } catch (const Error& e) {
    if (IsNotFound(e)) throw Error(kErrUnauthenticated);
    throw;
  }
  if (IsZero(totp.confirmed_at)) throw Error(kErrUnauthenticated);

  std::string ip = ClientIP(ctx);
  // Keyed by user, so all pending devices of one user share a count, apart from password logins,
  // which are counted by e-mail. The guard below refers to this string, so it must be declared
  // first.
  std::string key = "device-session:" + s.user_id;
  ThrottleDecision d = throttle_.Check(ip, key);
  if (!d.allowed) throw MakeRateLimitError(d.retry_after);
  struct Release {
    LoginThrottle& t;
    const std::string& account;
    ~Release() { t.Release(account); }
  } release{throttle_, key};

  DeviceSession out;
  try {
    out = db_.RunInTx(ctx, [&](const Context& c, store::Runner& tx) {
      Time at = Now();
      CheckSecondFactor(c, tx, totp, totp_code, recovery_code, at);
      try {
        store::DeletePendingDeviceSession(c, tx, s.id);
      } catch (const Error& e) {
        // The pending row is gone if a parallel request has already replaced it. Throwing rolls
        // back the use of the code as well, so one pending session cannot turn into two verified
        // ones.
        if (IsNotFound(e)) throw Error(kErrUnauthenticated);
        throw;
      }
      Issued n = InsertSession(c, tx, at, s.user_id, s.device_id, true, kDeviceSessionIdle,
                               kDeviceSessionAbsolute);
      return DeviceSession{std::move(n.token), n.row.id, n.row.expires_at, false};
    });
  } catch (const Error& e) {
    // Only a wrong code counts as a failure. A missing code or a lost race does not.
    if (errors::Is(e, kErrInvalidTOTP)) throttle_.Failure(ip, key);
    throw;
  }
  throttle_.Success(key);
  return out;
}

// Second half of AuthenticateSession for sessions bound to a browser device. The caller has
// already checked expiry and that the user is active. The result is a user principal that also
// carries the device id, with grants limited to the device's marina.
Principal Service::DevicePrincipal(const Context& ctx, const store::SessionPrincipalRow& row,
                                   Time now) {
  const store::Session& s = row.session;
  auto drop = [&] { return DropSession(ctx, db_, s.id); };
  store::Device dev;
  try {
    dev = store::DeviceByID(ctx, db_, s.device_id);
  } catch (const Error& e) {
    if (!IsNotFound(e)) throw;
    throw drop();
  }
  // These states make the session useless for good, so its row is deleted: the device is revoked,
  // is no longer a browser device or belongs to another user.
  if (!IsZero(dev.revoked_at) || dev.access != "browser" || dev.user_id != s.user_id) {
    throw drop();
  }
  bool has_totp = row.totp_confirmed;
  // A pending session is refused but its row is kept, because VerifyDeviceSessionTOTP still has to
  // find it.
  if (has_totp && !s.totp_verified) throw Error(kErrUnauthenticated);
  store::MarinaScope scope;
  try {
    scope = store::ResolveMarinaScope(ctx, db_, dev.marina_id);
  } catch (const Error&) {
    throw Error(kErrUnauthenticated);
  }
  Principal p;
  p.kind = std::string(kKindUser);
  p.user_id = s.user_id;
  p.session_id = s.id;
  p.device_id = dev.id;
  p.locale = row.user_locale;
  for (const store::SessionGrant& m : row.memberships) {
    if (m.organization_id != scope.OrgID()) continue;
    if (!m.marina_id.empty() && m.marina_id != scope.ID()) continue;
    p.grants.push_back(Grant{scope.OrgID(), scope.ID(), ParseRole(m.role).value_or(Role::kNone)});
  }
  if (p.grants.empty()) throw Error(kErrUnauthenticated);
  if (now - s.last_seen_at >= kTouchEvery) {
    try {
      // Slides by 30 days up to the absolute expiry: on day 160 of 180, the idle expiry becomes
      // day 180 and not day 190.
      store::TouchSession(ctx, db_, s.id, now, std::min(now + kDeviceSessionIdle, s.expires_at));
    } catch (const Error& e) {
      log_.Warn("touch device session", {{"error", e.what()}});
    }
  }
  // The device row has its own, slower interval of 5 minutes, so most touches of the session do
  // not write to it as well.
  if (IsZero(dev.last_used_at) || now - dev.last_used_at >= kDeviceTouchEvery) {
    try {
      store::TouchDevice(ctx, db_, dev.id, now);
    } catch (const Error& e) {
      log_.Warn("touch device", {{"error", e.what()}});
    }
  }
  // has_totp alone is enough here, since a confirmed factor on an unverified session was refused
  // above.
  p.totp_enrolment_required =
      opts_.require_totp_for_owners && !has_totp && HasPolicyRole(p.grants);
  return p;
}

}  // namespace vorlo::auth
