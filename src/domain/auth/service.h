// The account service: turns credentials into principals (password login with throttling and
// the second factor, session cookies, API keys, device tokens and browser device sessions),
// lets users manage their own account, issues reset and invitation tokens, and creates the
// first owner of an installation.
//
// Secrets (session, reset and invitation tokens, API-key secrets, device tokens) exist in clear
// only in the one answer that creates them; the store sees their SHA-256 hex, and no log line
// carries one. Every login costs exactly one Argon2id verification, against the real hash or a
// decoy, so response times do not reveal whether an account exists.
//
// Safe from any thread once constructed; the throttles are shared in-memory state.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/log.h"
#include "base/time.h"
#include "crypto/keyring.h"
#include "domain/auth/mailer.h"
#include "domain/auth/password.h"
#include "domain/auth/principal.h"
#include "domain/auth/throttle.h"
#include "store/sessions.h"
#include "store/users.h"

namespace vorlo::clock {
class Clock;
}  // namespace vorlo::clock
namespace vorlo::store {
class DB;
class Runner;
}  // namespace vorlo::store
namespace vorlo::audit {
class Writer;
}  // namespace vorlo::audit

namespace vorlo::auth {

// Lifetimes and limits of the credentials this service issues and accepts.
inline constexpr std::chrono::hours kSessionIdle{24};
inline constexpr std::chrono::hours kSessionAbsolute{24 * 14};
inline constexpr std::chrono::hours kDeviceSessionIdle{24 * 30};
inline constexpr std::chrono::hours kDeviceSessionAbsolute{24 * 180};
inline constexpr std::chrono::minutes kPendingDeviceSession{10};
inline constexpr std::chrono::seconds kTouchEvery{60};
inline constexpr std::chrono::minutes kDeviceTouchEvery{5};
inline constexpr std::chrono::hours kResetLifetime{1};
inline constexpr std::chrono::hours kInvitationLifetime{24 * 7};
inline constexpr std::chrono::hours kCleanupGrace{24};

// Reset and invitation requests while no mail service is wired: refused rather than dropped.
inline constexpr Sentinel kErrNoMailer{"auth: mail service unavailable"};

struct Options {
  // Holders of "owner" or "accounting" must use a second factor.
  bool require_totp_for_owners = false;
  // Zero fields: the hasher's defaults.
  Argon2Params argon2;
  // Login attempts per client network per minute; not positive: 30.
  int login_attempts_per_ip = 0;
};

struct LoginInput {
  std::string email;
  std::string password;
  std::string totp_code;      // may be empty
  std::string recovery_code;  // may be empty
};

struct LoginResult {
  std::string token;  // the session token, returned once
  std::shared_ptr<Principal> principal;
  Time expires_at{};  // the session's absolute expiry (the cookie's expiry)
};

// A session bound to a browser device, handed to the pairing service and to the step-up.
struct DeviceSession {
  std::string token;  // in clear, 43 characters; the browser's session cookie, never stored
  std::string session_id;
  Time expires_at{};
  bool totp_required = false;  // pending until one TOTP or recovery code raises it
};

struct TOTPEnrolment {
  std::string secret;  // base32
  std::string otpauth_url;
  std::string qr_svg;
};

struct InvitationInput {
  store::User user;
  std::string marina_id;
  std::string marina_name;
  std::string inviter_name;
};

struct MeOrganization {
  std::string id;
  std::string name;
  std::string role;  // of the organisation-wide grant; empty when only marina grants
};

struct MeMarina {
  std::string id;
  std::string organization_id;
  std::string slug;
  std::string name;
  std::vector<Role> roles;
  std::vector<Permission> permissions;
};

struct MeInfo {
  store::User user;
  bool totp_enabled = false;
  bool totp_enrolment_required = false;
  std::vector<MeOrganization> organizations;
  std::vector<MeMarina> marinas;
};

struct CreateOwnerInput {
  std::string email;
  std::string name;
  std::string password;
  std::string organization;
  std::string marina_name;  // optional, with marina_slug
  std::string marina_slug;
  std::string timezone;  // empty: "Europe/Rome"
  std::string locale;    // empty: "it"
};

struct CreateOwnerResult {
  std::string user_id;
  std::string organization_id;
  std::string marina_id;  // empty without a marina
};

class Service {
 public:
  // Builds the hasher and the decoy hash (a random source failure is thrown) and the throttles. The
  // database, clock, audit writer and mailer must outlive the service; `mailer` may be null,
  // and then reset and invitation requests fail instead of dropping their mail.
  Service(store::DB& db, const clock::Clock& clock, crypto::KeyRing keys,
          const audit::Writer& audit, Mailer* mailer, log::Logger log, Options opts);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  const Hasher& hasher() const { return hasher_; }

  // Authentication.
  // Throws a RateLimitError when throttled, kErrInvalidCredentials for any wrong e-mail,
  // password or inactive account, kErrTOTPRequired / kErrInvalidTOTP for the second factor.
  LoginResult Login(const Context& ctx, const LoginInput& in);
  // An empty or unknown token is no error.
  void Logout(const Context& ctx, std::string_view token);
  // Each throws kErrUnauthenticated for every credential problem; only database errors of the
  // lookup and of the membership read pass through. A session cookie of an ordinary login costs
  // one statement (the session with its user, enrolment and memberships) and, at most once per
  // kTouchEvery, the write that slides its idle expiry; nothing is cached between requests.
  Principal AuthenticateSession(const Context& ctx, std::string_view token);
  Principal AuthenticateAPIKey(const Context& ctx, std::string_view token);
  Principal AuthenticateDevice(const Context& ctx, std::string_view token);
  // Deletes expired sessions, and reset tokens and pairing codes 24 hours past their expiry or
  // use. Returns the number of rows deleted.
  int64_t CleanupExpired(const Context& ctx);

  // Device sessions. Inside the caller's (pairing) transaction, after the device row exists:
  // a pending session when the user has a confirmed second factor, else a verified one.
  DeviceSession CreateDeviceSessionTx(const Context& ctx, store::Runner& runner,
                                      std::string_view user_id, std::string_view device_id,
                                      Time now);
  DeviceSession CreateDeviceSessionTx(const Context& ctx, store::Runner& runner,
                                      std::string_view user_id, std::string_view device_id);
  // Raises a pending device session with one TOTP or recovery code; nullopt when the session
  // is verified already. Counted by the login throttle under "device-session:" + user id.
  std::optional<DeviceSession> VerifyDeviceSessionTOTP(const Context& ctx, std::string_view token,
                                                       std::string_view totp_code,
                                                       std::string_view recovery_code);

  // Account self-service; each takes the caller's principal (kErrForbidden unless a user).
  MeInfo Me(const Context& ctx, const Principal* p);
  void UpdateProfile(const Context& ctx, const Principal* p, const std::optional<std::string>& name,
                     const std::optional<std::string>& locale);
  void ChangePassword(const Context& ctx, const Principal* p, std::string_view current,
                      std::string_view next);
  TOTPEnrolment BeginTOTPEnrolment(const Context& ctx, const Principal* p);
  // The 10 recovery codes in clear and the new session token (every old session is gone).
  std::pair<std::vector<std::string>, std::string> ConfirmTOTP(const Context& ctx,
                                                               const Principal* p,
                                                               std::string_view code);
  void DisableTOTP(const Context& ctx, const Principal* p, std::string_view password,
                   std::string_view code);
  std::vector<std::string> RegenerateRecoveryCodes(const Context& ctx, const Principal* p,
                                                   std::string_view code);

  // Same answer for unknown and inactive addresses; throttled per address and network.
  void RequestPasswordReset(const Context& ctx, std::string_view email);
  // Reset and invitation tokens alike.
  void ConfirmPasswordReset(const Context& ctx, std::string_view token, std::string_view password);
  // Inside the caller's transaction: the token row and its queued mail commit together.
  void IssuePasswordReset(const Context& ctx, store::Runner& runner, const store::User& user);
  void IssueInvitation(const Context& ctx, store::Runner& runner, const InvitationInput& in);
  // The demo data's password set; kErrNotFound for an unknown user.
  void SetPassword(const Context& ctx, std::string_view user_id, std::string_view password);

  // Owner bootstrap: user, organisation, owner membership and optionally the first marina in
  // one transaction. Validation errors name the fields; kErrUserExists for a taken address.
  CreateOwnerResult CreateOwner(const Context& ctx, const CreateOwnerInput& in);

 private:
  struct Issued {
    std::string token;
    store::Session row;
  };
  Issued NewSession(const Context& ctx, store::Runner& runner, std::string_view user_id,
                    bool totp_verified, Time now);
  Issued InsertSession(const Context& ctx, store::Runner& runner, Time now,
                       std::string_view user_id, std::string_view device_id, bool totp_verified,
                       Duration idle, Duration absolute);
  Principal UserPrincipal(const Context& ctx, store::Runner& runner, const store::User& user,
                          std::string_view session_id, bool totp_verified);
  Principal DevicePrincipal(const Context& ctx, const store::SessionPrincipalRow& row, Time now);
  void CheckSecondFactor(const Context& ctx, store::Runner& runner, const store::UserTOTP& totp,
                         std::string_view totp_code, std::string_view recovery_code, Time now);
  bool VerifyTOTPCode(const Context& ctx, store::Runner& runner, const store::UserTOTP& totp,
                      std::string_view code, Time now);
  void RecordLoginFailure(const Context& ctx, std::string_view account, std::string_view user_id);
  store::User OwnUser(const Context& ctx, const Principal* p);
  void IssueToken(const Context& ctx, store::Runner& runner, const store::User& user,
                  std::string_view purpose, Duration lifetime, const InvitationInput* invitation);
  Time Now() const;

  store::DB& db_;
  const clock::Clock& clock_;
  crypto::KeyRing keys_;
  const audit::Writer& audit_;
  Mailer* mailer_;
  log::Logger log_;
  Options opts_;
  Hasher hasher_;
  std::string decoy_hash_;
  LoginThrottle throttle_;
  ResetThrottle resets_;
};

}  // namespace vorlo::auth
