/*
 * Exercises the auth Service end to end against a real migrated database, once for each database
 * engine the store offers. The fixture gives every test a new database with one owner, a clock
 * that moves only when told to, a mailer that records instead of sending, and a log capture. Tests
 * act through the service, then check its answers, the stored rows, or the sentinel error it
 * throws. Where a case cannot be reached through the service, they write rows directly with SQL or
 * store functions, and they step the clock to cross expiry limits.
 */
#include "domain/auth/service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "base/log_capture.h"
#include "clock/clock.h"
#include "crypto/secret.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/auth/kept_sessions.h"
#include "domain/auth/totp.h"
#include "migrations/testdb.h"
#include "reqctx/identity.h"
#include "reqctx/reqctx.h"
#include "store/apikeys.h"
#include "store/db/db.h"
#include "store/db/errors.h"
#include "store/db/testdb.h"
#include "store/organizations.h"

namespace vorlo::auth {
namespace {

using namespace std::chrono;
using ::testing::HasSubstr;

constexpr std::string_view kOwnerPassword = "correct horse battery";

// Keeps each mail in memory, which is how a test gets hold of the plain reset or invitation token:
// the database holds only its hash.
class FakeMailer : public Mailer {
 public:
  void EnqueueInvitation(const Context&, store::Runner&, const InvitationMail& m) override {
    invitations.push_back(m);
  }
  void EnqueuePasswordReset(const Context&, store::Runner&, const PasswordResetMail& m) override {
    resets.push_back(m);
  }
  std::vector<InvitationMail> invitations;
  std::vector<PasswordResetMail> resets;
};

// Passes only if f throws an Error that errors::Is matches to s. Returning normally is a failure,
// and an exception that is not an Error is not caught here, so it ends the test.
template <class F>
void ExpectSentinel(F&& f, const Sentinel& s) {
  try {
    f();
    ADD_FAILURE() << "no error, want " << s.text();
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, s)) << e.what() << ", want " << s.text();
  }
}

// The parameter is the database engine. SetUp runs before each test, so users, sessions, throttle
// counts and the time never carry over from one test to the next.
class AuthServiceTest : public ::testing::TestWithParam<store::Kind> {
 protected:
  void SetUp() override {
    tdb_ = migrations::MigratedTestDB(GetParam());
    // Fixed at 09:00:00, so expiry times can be compared exactly instead of within a tolerance.
    clock_.Set(Time(sys_days(year(2025) / 6 / 15) + 9h));
    auto info = std::make_shared<reqctx::Info>();
    info->client_ip = "203.0.113.7";
    info->user_agent = "test agent";
    ctx_ = reqctx::With(Context(), info);
    svc_ = NewService(false);
    owner_ = svc_->CreateOwner(ctx_, CreateOwnerInput{.email = " Ada@Example.com ",
                                                      .name = "Ada",
                                                      .password = std::string(kOwnerPassword),
                                                      .organization = "Porto SpA",
                                                      .marina_name = "Porto Uno",
                                                      .marina_slug = "porto-uno"});
  }

  // Services built here share the fixture's database, clock and keys, so a test can swap svc_ or
  // run a second one beside it without losing the owner. A null mailer means mailer_, not "no
  // mail"; a service without mail has to be constructed directly.
  std::unique_ptr<Service> NewService(bool require_totp, Mailer* mailer = nullptr) {
    Options o;
    o.require_totp_for_owners = require_totp;
    // The lowest costs keep the many password hashes in these tests quick. The rehash test needs
    // its own 32 KiB to differ from this 64.
    o.argon2 = Argon2Params{.memory_kib = 64, .iterations = 1, .parallelism = 1};
    return std::make_unique<Service>(db(), clock_, keys_, audit_, mailer ? mailer : &mailer_,
                                     log_.logger(), o);
  }

  store::DB& db() { return tdb_->db(); }

  // Reads column 0 of the first row and binds no parameters, so a value has to be part of the SQL
  // text.
  int64_t Count(std::string_view sql) {
    return db().QueryRow(ctx_, sql)->Int(0);
  }

  // Works only while the owner still has kOwnerPassword; tests that change the password call Login
  // themselves afterwards.
  LoginResult LoginOwner(std::string totp = "", std::string recovery = "") {
    return svc_->Login(ctx_, LoginInput{"ada@example.com", std::string(kOwnerPassword),
                                        std::move(totp), std::move(recovery)});
  }

  // Enrols and confirms TOTP for the owner; returns the secret and the recovery codes.
  std::pair<std::string, std::vector<std::string>> EnrolOwner() {
    LoginResult l = LoginOwner();
    TOTPEnrolment en = svc_->BeginTOTPEnrolment(ctx_, l.principal.get());
    EXPECT_THAT(en.qr_svg, HasSubstr("<svg"));
    EXPECT_THAT(en.otpauth_url, HasSubstr("ada@example.com"));
    auto [codes, token] =
        svc_->ConfirmTOTP(ctx_, l.principal.get(), TOTPCode(en.secret, TOTPStep(clock_.Now())));
    EXPECT_EQ(codes.size(), 10u);
    // Confirming replaces the session: the token used to enrol stops working and the returned one
    // takes over. Callers that need a session must log in again.
    ExpectSentinel([&] { svc_->AuthenticateSession(ctx_, l.token); }, kErrUnauthenticated);
    EXPECT_TRUE(svc_->AuthenticateSession(ctx_, token).kind == kKindUser);
    // The confirmation has used up the code of the current 30-second step. Moving from 09:00:00 to
    // 09:00:31 puts the caller in the next step, where a new code is accepted.
    clock_.Advance(31s);
    return {en.secret, codes};
  }

  store::MarinaScope Marina() { return store::MarinaScope::Unchecked(owner_.marina_id, owner_.organization_id); }

  // Order matters below: audit_ is initialised from clock_, and svc_ comes after the objects it is
  // built from, so it is destroyed before them.
  Context ctx_;
  std::unique_ptr<store::TestDB> tdb_;
  clock::Fake clock_;
  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  audit::Writer audit_{clock_};
  FakeMailer mailer_;
  log::Capture log_;
  std::unique_ptr<Service> svc_;
  CreateOwnerResult owner_;
};

TEST_P(AuthServiceTest, LoginRefusalsCostTheSameAndLeaveNoSession) {
  int64_t sessions = Count("SELECT COUNT(*) FROM sessions");
  // A user without a password hash, which makes the last case below a login to an account that has
  // no password at all.
  db().Exec(ctx_, "INSERT INTO users (id, email, name, locale, active, created_at, updated_at) "
                  "VALUES (?, 'nopw@example.com', 'No', 'it', ?, ?, ?)",
            {store::NewID(), true, clock_.Now(), clock_.Now()});
  struct Case {
    std::string email, password;
  };
  // Unknown address, wrong password, malformed address and account without a password must give
  // the same error, so a caller cannot learn which addresses exist.
  const Case cases[] = {
      {"nobody@example.com", std::string(kOwnerPassword)},
      {"ada@example.com", "wrong password here"},
      {"not an address", std::string(kOwnerPassword)},
      {"nopw@example.com", "anything at all"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.email);
    ExpectSentinel([&] { svc_->Login(ctx_, LoginInput{c.email, c.password}); },
                   kErrInvalidCredentials);
  }
  // The password is right this time, so only the inactive flag can cause the refusal, and it still
  // looks like a wrong password.
  db().Exec(ctx_, "UPDATE users SET active = ? WHERE id = ?", {false, owner_.user_id});
  ExpectSentinel([&] { LoginOwner(); }, kErrInvalidCredentials);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM sessions"), sessions);
  // Four table cases plus the inactive owner make 5, so even the malformed address is audited.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'auth.login_failed'"), 5);
}

TEST_P(AuthServiceTest, ThrottleRefusesTheSixthFailureAndSuccessClearsIt) {
  for (int i = 0; i < 4; ++i) {
    ExpectSentinel([&] { svc_->Login(ctx_, LoginInput{"ada@example.com", "wrong wrong wrong"}); },
                   kErrInvalidCredentials);
  }
  // Without the clearing, the first wrong password below would be failure 5 and the second would
  // be refused as rate limited instead of as invalid credentials.
  LoginOwner();  // clears the four failures
  for (int i = 0; i < 5; ++i) {
    ExpectSentinel([&] { svc_->Login(ctx_, LoginInput{"ada@example.com", "wrong wrong wrong"}); },
                   kErrInvalidCredentials);
  }
  try {
    // The right password is used on purpose: after five failures the throttle refuses the attempt
    // whatever the password is.
    LoginOwner();
    ADD_FAILURE() << "not throttled";
  } catch (const Error& e) {
    // Must be an ASSERT, since the next line dereferences the result of errors::As, which needs
    // this kind of error.
    ASSERT_TRUE(errors::Is(e, kErrRateLimited)) << e.what();
    EXPECT_GT(errors::As<RateLimitError>(e)->retry_after, Duration::zero());
  }
}

TEST_P(AuthServiceTest, SessionsTouchExpireAndLogout) {
  LoginResult l = LoginOwner();
  EXPECT_EQ(l.token.size(), 43u);
  EXPECT_EQ(l.expires_at, clock_.Now() + kSessionAbsolute);
  // The empty marina id marks a grant for the whole organisation.
  EXPECT_EQ(l.principal->grants,
            (std::vector<Grant>{{owner_.organization_id, "", Role::kOwner}}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'auth.login'"), 1);
  // Reads the stored expiry rather than the one Login returned. The row is found by the SHA-256 of
  // the token, as the token itself is not stored.
  auto idle = [&] {
    return db()
        .QueryRow(ctx_, "SELECT idle_expires_at FROM sessions WHERE token_hash = ?",
                  {crypto::SHA256Hex(l.token)})
        ->TimeAt(0);
  };
  Time first = idle();
  clock_.Advance(30s);
  Principal p = svc_->AuthenticateSession(ctx_, l.token);
  EXPECT_EQ(p.session_id, l.principal->session_id);
  // A use 30 seconds after login leaves the row alone, which spares a database write on each
  // request.
  EXPECT_EQ(idle(), first);
  clock_.Advance(31s);
  svc_->AuthenticateSession(ctx_, l.token);
  // At 61 seconds the touch interval has passed, and the new expiry counts from this use, not from
  // the login.
  EXPECT_EQ(idle(), clock_.Now() + kSessionIdle);
  // Lands exactly on the stored expiry, so this also pins the limit itself as expired.
  clock_.Advance(kSessionIdle);
  ExpectSentinel([&] { svc_->AuthenticateSession(ctx_, l.token); }, kErrUnauthenticated);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM sessions"), 0);  // deleted at its use

  LoginResult again = LoginOwner();
  svc_->Logout(ctx_, again.token);
  // Logging out without a token must be harmless, hence no expected error.
  svc_->Logout(ctx_, "");
  ExpectSentinel([&] { svc_->AuthenticateSession(ctx_, again.token); }, kErrUnauthenticated);
  ExpectSentinel([&] { svc_->AuthenticateSession(ctx_, ""); }, kErrUnauthenticated);
}

// Principals kept by one process follow what another changes, on the very next request:
// memberships added, given another role or removed, the second factor enrolled or removed, the
// user deactivated, the session deleted; the idle expiry is touched and enforced as without
// them.
TEST_P(AuthServiceTest, KeptPrincipalsFollowChangesMadeElsewhere) {
  LoginResult l = LoginOwner();
  // The policy is on in this service, so an owner without a second factor is flagged; the factor
  // cases below flip that flag.
  std::unique_ptr<Service> other = NewService(/*require_totp=*/true);
  KeptSessions kept(*other, db(), clock_);
  // Compared in full below, so a grant that is left over or missing after a change is caught.
  const Grant org_owner{owner_.organization_id, "", Role::kOwner};
  EXPECT_EQ(kept.AuthenticateSession(ctx_, l.token).grants, std::vector<Grant>{org_owner});
  EXPECT_EQ(kept.size(), 1u);

  store::Membership m{.id = store::NewID(), .user_id = l.principal->user_id,
                      .organization_id = owner_.organization_id, .marina_id = owner_.marina_id,
                      .role = "dock", .created_at = clock_.Now(), .updated_at = clock_.Now()};
  const Grant dock{owner_.organization_id, owner_.marina_id, Role::kDock};
  const Grant viewer{owner_.organization_id, owner_.marina_id, Role::kViewer};
  struct Case {
    std::string name;
    std::function<void()> change;
    std::vector<Grant> want;
    bool enrolment_required;
  };
  // The cases build on each other and must stay in this order: the role change and the removal act
  // on the membership m added before them, and the factor removed is the one confirmed just
  // before.
  const Case cases[] = {
      {"nothing", [] {}, {org_owner}, true},
      {"membership added", [&] { store::InsertMembership(ctx_, db(), m); }, {org_owner, dock},
       true},
      {"role changed",
       [&] { store::UpdateMembershipRole(ctx_, db(), m.id, "viewer", clock_.Now()); },
       {org_owner, viewer}, true},
      {"membership removed", [&] { store::DeleteMembership(ctx_, db(), m.id); }, {org_owner},
       true},
      {"second factor confirmed",
       [&] {
         // Written straight to the store because the service's own ConfirmTOTP would replace the
         // session, and l.token has to survive. The secret is never unsealed here; only the
         // confirmed row counts.
         store::UserTOTP t{.id = store::NewID(), .user_id = l.principal->user_id,
                           .secret_enc = "sealed", .created_at = clock_.Now(),
                           .updated_at = clock_.Now()};
         store::ReplacePendingTOTP(ctx_, db(), t);
         store::ConfirmTOTP(ctx_, db(), l.principal->user_id, clock_.Now());
       },
       {org_owner}, false},
      {"second factor removed",
       [&] { store::DeleteTOTP(ctx_, db(), l.principal->user_id); }, {org_owner}, true},
  };
  for (const Case& c : cases) {
    c.change();
    // The first round must notice the change; the second shows that what was kept afterwards is
    // the new state too.
    for (int i = 0; i < 2; ++i) {
      Principal p = kept.AuthenticateSession(ctx_, l.token);
      EXPECT_EQ(p.grants, c.want) << c.name << " " << i;
      EXPECT_EQ(p.totp_enrolment_required, c.enrolment_required) << c.name << " " << i;
    }
  }

  // Deactivation refuses the token but leaves the session row, which is why the same token works
  // again once the user is active.
  db().Exec(ctx_, "UPDATE users SET active = ? WHERE id = ?", {false, l.principal->user_id});
  ExpectSentinel([&] { kept.AuthenticateSession(ctx_, l.token); }, kErrUnauthenticated);
  db().Exec(ctx_, "UPDATE users SET active = ? WHERE id = ?", {true, l.principal->user_id});
  EXPECT_EQ(kept.AuthenticateSession(ctx_, l.token).grants, std::vector<Grant>{org_owner});
  // Goes through svc_, not the service behind kept, so kept learns of it only from the database.
  svc_->Logout(ctx_, l.token);
  ExpectSentinel([&] { kept.AuthenticateSession(ctx_, l.token); }, kErrUnauthenticated);
  // The refusal also drops the entry, so dead sessions do not pile up in memory.
  EXPECT_EQ(kept.size(), 0u);

  // A kept session is touched and runs out exactly as one read in full.
  LoginResult again = LoginOwner();
  auto idle = [&] {
    return db()
        .QueryRow(ctx_, "SELECT idle_expires_at FROM sessions WHERE token_hash = ?",
                  {crypto::SHA256Hex(again.token)})
        ->TimeAt(0);
  };
  // Puts the session into kept, so that the calls below are answered from a kept entry.
  kept.AuthenticateSession(ctx_, again.token);
  // One second past the touch interval, the first moment certain to need a write.
  clock_.Advance(kTouchEvery + 1s);
  kept.AuthenticateSession(ctx_, again.token);
  EXPECT_EQ(idle(), clock_.Now() + kSessionIdle);
  clock_.Advance(kSessionIdle);
  ExpectSentinel([&] { kept.AuthenticateSession(ctx_, again.token); }, kErrUnauthenticated);
  // The first session went with its logout and this one was deleted when its expiry was noticed.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM sessions"), 0);
  ExpectSentinel([&] { kept.AuthenticateSession(ctx_, ""); }, kErrUnauthenticated);
}

TEST_P(AuthServiceTest, SecondFactorCodesAreUsedOnce) {
  auto [secret, codes] = EnrolOwner();
  // The password is right, so the answer asks for a code instead of refusing the credentials.
  ExpectSentinel([&] { LoginOwner(); }, kErrTOTPRequired);
  std::string code = TOTPCode(secret, TOTPStep(clock_.Now()));
  LoginResult l = LoginOwner(code);
  EXPECT_TRUE(svc_->AuthenticateSession(ctx_, l.token).kind == kKindUser);
  // The clock has not moved, so the code is still the current one; it is refused only because it
  // was already used.
  ExpectSentinel([&] { LoginOwner(code); }, kErrInvalidTOTP);  // replay
  // Recovery codes may be typed in lower case and with spaces around them. The next line then
  // tries the original spelling, which must count as the same, spent code.
  std::string typed = codes[0];
  for (char& ch : typed) ch = static_cast<char>(std::tolower(ch));
  LoginOwner("", " " + typed + " ");
  ExpectSentinel([&] { LoginOwner("", codes[0]); }, kErrInvalidTOTP);
  // Disabling needs the password and a fresh code; regeneration too.
  clock_.Advance(30s);
  // Each step's code is accepted once, so the clock must advance 30 seconds between two successful
  // uses of this.
  auto fresh = [&] { return TOTPCode(secret, TOTPStep(clock_.Now())); };
  EXPECT_EQ(svc_->RegenerateRecoveryCodes(ctx_, l.principal.get(), fresh()).size(), 10u);
  clock_.Advance(30s);
  // Uses the same code as the successful call below, at the same time: a wrong password must not
  // spend the code.
  ExpectSentinel([&] { svc_->DisableTOTP(ctx_, l.principal.get(), "bad password!!", fresh()); },
                 kErrInvalidCredentials);
  svc_->DisableTOTP(ctx_, l.principal.get(), kOwnerPassword, fresh());
  // Succeeds without a code, which shows that the factor is really gone.
  LoginOwner();
}

TEST_P(AuthServiceTest, FailedConfirmationLeavesEnrolmentPendingAndPolicyMarksOwner) {
  // The policy is set when a service is built, so svc_ is replaced; the owner lives in the
  // database and stays.
  svc_ = NewService(true);
  LoginResult l = LoginOwner();
  // The policy does not block the login. It only marks the principal, so the owner can still get
  // in to enrol.
  EXPECT_TRUE(l.principal->totp_enrolment_required);
  TOTPEnrolment en = svc_->BeginTOTPEnrolment(ctx_, l.principal.get());
  ExpectSentinel([&] { svc_->ConfirmTOTP(ctx_, l.principal.get(), "000000"); }, kErrInvalidTOTP);
  // A wrong code must leave the pending row and the session as they were, so the retry below can
  // use the same secret.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM user_totp WHERE confirmed_at IS NULL"), 1);
  EXPECT_TRUE(svc_->AuthenticateSession(ctx_, l.token).totp_enrolment_required);
  auto [codes, token] =
      svc_->ConfirmTOTP(ctx_, l.principal.get(), TOTPCode(en.secret, TOTPStep(clock_.Now())));
  Principal p = svc_->AuthenticateSession(ctx_, token);
  EXPECT_FALSE(p.totp_enrolment_required);
  // The password is right but the code is arbitrary, and the error names the policy: that check
  // comes before the code.
  ExpectSentinel([&] { svc_->DisableTOTP(ctx_, &p, kOwnerPassword, "123456"); },
                 kErrTOTPRequiredByPolicy);
  ExpectSentinel([&] { svc_->BeginTOTPEnrolment(ctx_, &p); }, kErrTOTPAlreadyEnabled);
}

TEST_P(AuthServiceTest, BearerTokens) {
  Time now = clock_.Now();
  // A key is the fixed prefix, 8 characters, an underscore and a random secret. The stored prefix
  // is the first 16 characters (8 + 8), "vo_live_abcdefgh", and the whole key is kept only as a
  // hash.
  std::string key = std::string(reqctx::kAPIKeyPrefix) + "abcdefgh_" + crypto::RandomToken(32);
  store::APIKey row{.id = store::NewID(),
                    .marina_id = owner_.marina_id,
                    .name = "k",
                    .prefix = key.substr(0, 16),
                    .key_hash = crypto::SHA256Hex(key),
                    .scopes = store::Strings({"customers.read", "no.such", "organization.manage"}),
                    .created_by_user_id = owner_.user_id,
                    .created_at = now,
                    .updated_at = now};
  store::InsertAPIKey(ctx_, db(), row);
  Principal p = svc_->AuthenticateAPIKey(ctx_, key);
  EXPECT_EQ(p.kind, kKindAPIKey);
  // A key has no role, so what it may do comes from its scopes, within its own marina. Of the
  // three stored scopes the unknown one and organization.manage are left out.
  EXPECT_EQ(p.grants, (std::vector<Grant>{{owner_.organization_id, owner_.marina_id, Role::kNone}}));
  EXPECT_EQ(p.scopes, std::vector<Permission>{*ParsePermission("customers.read")});

  // Same layout with a prefix of 7 characters, so the stored part is 15 long.
  std::string dev = std::string(reqctx::kDeviceTokenPrefix) + "ijklmnop_" + crypto::RandomToken(32);
  store::Device d{.id = store::NewID(),
                  .marina_id = owner_.marina_id,
                  .user_id = owner_.user_id,
                  .name = "tablet",
                  .platform = "android",
                  .kind = "mobile",
                  .token_prefix = dev.substr(0, 15),
                  .token_hash = crypto::SHA256Hex(dev),
                  .created_at = now,
                  .updated_at = now};
  store::InsertDevice(ctx_, db(), d);
  Principal dp = svc_->AuthenticateDevice(ctx_, dev);
  EXPECT_EQ(dp.kind, kKindDevice);
  // A device acts with its user's role, but the owner's grant for the whole organisation is
  // narrowed to the device's marina.
  EXPECT_EQ(dp.grants, (std::vector<Grant>{{owner_.organization_id, owner_.marina_id, Role::kOwner}}));

  // Covers malformed keys (nothing after the prefix, 7 characters instead of 8, no underscore,
  // empty secret, non-ASCII, upper-case prefix), a device prefix, and a well-formed key whose
  // prefix matches the row while its hash does not.
  const std::string bad_keys[] = {
      "", "vo_live_", "vo_live_abcdefg_x", "vo_live_abcdefghxsecret", "vo_live_abcdefgh_",
      "vo_dev_abcdefgh_secret", "vo_live_abcdefgh_" + std::string("s\xc3\xa9"),
      // The key with its last character changed (whatever that character was).
      key.substr(0, key.size() - 1) + (key.back() == 'A' ? "B" : "A"), "VO_LIVE_" + key.substr(8)};
  for (const std::string& t : bad_keys) {
    SCOPED_TRACE(t);
    ExpectSentinel([&] { svc_->AuthenticateAPIKey(ctx_, t); }, kErrUnauthenticated);
  }
  // A valid key must not pass as a device token.
  ExpectSentinel([&] { svc_->AuthenticateDevice(ctx_, key); }, kErrUnauthenticated);
  ExpectSentinel([&] { svc_->AuthenticateDevice(ctx_, dev + "x"); }, kErrUnauthenticated);

  // Expiry, revocation, a browser device, the archived marina.
  db().Exec(ctx_, "UPDATE api_keys SET expires_at = ?", {clock_.Now()});
  // An expiry equal to the current time already counts as expired.
  ExpectSentinel([&] { svc_->AuthenticateAPIKey(ctx_, key); }, kErrUnauthenticated);
  // Clears the expiry in the same statement, so the revocation is the only reason left to refuse.
  db().Exec(ctx_, "UPDATE api_keys SET expires_at = NULL, revoked_at = ?", {clock_.Now()});
  ExpectSentinel([&] { svc_->AuthenticateAPIKey(ctx_, key); }, kErrUnauthenticated);
  db().Exec(ctx_, "UPDATE api_keys SET revoked_at = NULL");
  // Accepted again once both columns are null, so the two refusals came from them and not from
  // damage to the row.
  EXPECT_NO_THROW(svc_->AuthenticateAPIKey(ctx_, key));
  db().Exec(ctx_, "UPDATE devices SET access = 'browser'");
  ExpectSentinel([&] { svc_->AuthenticateDevice(ctx_, dev); }, kErrUnauthenticated);
  // Restored first, so that the archived marina alone explains the last refusal.
  db().Exec(ctx_, "UPDATE devices SET access = 'token'");
  db().Exec(ctx_, "UPDATE marinas SET archived_at = ?", {clock_.Now()});
  ExpectSentinel([&] { svc_->AuthenticateAPIKey(ctx_, key); }, kErrUnauthenticated);
  ExpectSentinel([&] { svc_->AuthenticateDevice(ctx_, dev); }, kErrUnauthenticated);
}

TEST_P(AuthServiceTest, DeviceSessionsArePendingUntilRaised) {
  Time now = clock_.Now();
  // Adds a browser device. Hashing the bare prefix is enough for a distinct token_hash, as these
  // tests never present the device's token.
  auto add_device = [&](std::string_view prefix) {
    store::Device d{.id = store::NewID(),
                    .marina_id = owner_.marina_id,
                    .user_id = owner_.user_id,
                    .name = "office",
                    .platform = "other",
                    .kind = "desktop",
                    .token_prefix = std::string(prefix),
                    .token_hash = crypto::SHA256Hex(prefix),
                    .access = "browser",
                    .created_at = now,
                    .updated_at = now};
    store::InsertDevice(ctx_, db(), d);
    return d.id;
  };
  std::string dev = add_device("vo_dev_aaaaaaaa");
  // Creating the session takes the caller's transaction, so it is committed or rolled back with
  // the rest of that transaction.
  DeviceSession plain = db().RunInTx(ctx_, [&](const Context& c, store::Runner& tx) {
    return svc_->CreateDeviceSessionTx(c, tx, owner_.user_id, dev);
  });
  // The owner has no second factor yet, so the session is usable at once.
  EXPECT_FALSE(plain.totp_required);
  EXPECT_EQ(plain.expires_at, now + kDeviceSessionAbsolute);
  Principal p = svc_->AuthenticateSession(ctx_, plain.token);
  EXPECT_EQ(p.device_id, dev);
  // An organisation-wide owner reaches only the device's marina.
  EXPECT_EQ(p.grants, (std::vector<Grant>{{owner_.organization_id, owner_.marina_id, Role::kOwner}}));
  // Nothing to raise in a session that is not pending: the result is empty rather than an error,
  // and the code is not judged.
  EXPECT_FALSE(svc_->VerifyDeviceSessionTOTP(ctx_, plain.token, "123456", "").has_value());

  auto [secret, codes] = EnrolOwner();
  std::string dev2 = add_device("vo_dev_bbbbbbbb");
  DeviceSession pending = db().RunInTx(ctx_, [&](const Context& c, store::Runner& tx) {
    return svc_->CreateDeviceSessionTx(c, tx, owner_.user_id, dev2);
  });
  EXPECT_TRUE(pending.totp_required);
  // The password-free half of the sign-in is not enough: until raised, the token opens nothing.
  ExpectSentinel([&] { svc_->AuthenticateSession(ctx_, pending.token); }, kErrUnauthenticated);
  ExpectSentinel([&] { svc_->VerifyDeviceSessionTOTP(ctx_, pending.token, "", ""); },
                 kErrTOTPRequired);
  // Neither the missing nor the wrong code ends the pending session, as the same token is raised
  // below.
  ExpectSentinel([&] { svc_->VerifyDeviceSessionTOTP(ctx_, pending.token, "000000", ""); },
                 kErrInvalidTOTP);
  std::optional<DeviceSession> raised = svc_->VerifyDeviceSessionTOTP(
      ctx_, pending.token, TOTPCode(secret, TOTPStep(clock_.Now())), "");
  ASSERT_TRUE(raised.has_value());
  EXPECT_FALSE(raised->totp_required);
  EXPECT_EQ(raised->expires_at, clock_.Now() + kDeviceSessionAbsolute);
  // Raising hands out a new token, so one seen before the second factor gains nothing.
  ExpectSentinel([&] { svc_->AuthenticateSession(ctx_, pending.token); }, kErrUnauthenticated);
  EXPECT_EQ(svc_->AuthenticateSession(ctx_, raised->token).device_id, dev2);

  // A device switched to token access loses its session at the next use.
  db().Exec(ctx_, "UPDATE devices SET access = 'token' WHERE id = ?", {dev2});
  ExpectSentinel([&] { svc_->AuthenticateSession(ctx_, raised->token); }, kErrUnauthenticated);
  // The first device's session went with the TOTP confirmation; the second's at its use.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM sessions WHERE device_id IS NOT NULL"), 0);

  // A pending session left for 10 minutes can no longer be raised.
  DeviceSession late = db().RunInTx(ctx_, [&](const Context& c, store::Runner& tx) {
    return svc_->CreateDeviceSessionTx(c, tx, owner_.user_id, dev);
  });
  // Stops exactly at the limit. The error is about the session, not the code, so the expiry
  // decides.
  clock_.Advance(kPendingDeviceSession);
  ExpectSentinel([&] { svc_->VerifyDeviceSessionTOTP(ctx_, late.token, codes[1], ""); },
                 kErrUnauthenticated);
}

TEST_P(AuthServiceTest, ResetsAndInvitations) {
  // Returns normally for an unknown address, so the caller cannot tell that no mail was sent.
  svc_->RequestPasswordReset(ctx_, "nobody@example.com");
  EXPECT_TRUE(mailer_.resets.empty());
  ExpectSentinel([&] { svc_->RequestPasswordReset(ctx_, "not an address"); }, kErrInvalidInput);
  LoginResult l = LoginOwner();
  svc_->RequestPasswordReset(ctx_, "ADA@example.com");
  ASSERT_EQ(mailer_.resets.size(), 1u);
  // Refers into the vector, so another reset mail recorded while m is in use could leave it
  // dangling.
  const PasswordResetMail& m = mailer_.resets[0];
  EXPECT_EQ(m.expires_at, clock_.Now() + kResetLifetime);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM password_reset_tokens WHERE token_hash = '" +
                  crypto::SHA256Hex(m.token) + "'"),
            1);
  // A password refused as too weak must not use up the token; the next line succeeds with it.
  ExpectSentinel([&] { svc_->ConfirmPasswordReset(ctx_, m.token, "short"); }, kErrWeakPassword);
  svc_->ConfirmPasswordReset(ctx_, m.token, "a brand new password");
  ExpectSentinel([&] { svc_->ConfirmPasswordReset(ctx_, m.token, "a brand new password"); },
                 kErrInvalidResetToken);
  // A reset ends the sessions opened before it.
  ExpectSentinel([&] { svc_->AuthenticateSession(ctx_, l.token); }, kErrUnauthenticated);
  svc_->Login(ctx_, LoginInput{"ada@example.com", "a brand new password"});

  // Invitations: 7 days, then refused.
  store::User ada = store::GetUser(ctx_, db(), owner_.user_id);
  db().RunInTx(ctx_, [&](const Context& c, store::Runner& tx) {
    svc_->IssueInvitation(c, tx, InvitationInput{ada, owner_.marina_id, "Porto Uno", "Bob"});
  });
  ASSERT_EQ(mailer_.invitations.size(), 1u);
  EXPECT_EQ(mailer_.invitations[0].marina_name, "Porto Uno");
  clock_.Advance(kInvitationLifetime);
  // Invitation tokens are redeemed through the same call as resets, and fail with the same error.
  ExpectSentinel(
      [&] { svc_->ConfirmPasswordReset(ctx_, mailer_.invitations[0].token, "another password!"); },
      kErrInvalidResetToken);

  // Without a mail service nothing is issued.
  Options o;
  o.argon2 = Argon2Params{.memory_kib = 64, .iterations = 1, .parallelism = 1};
  // Built by hand because NewService would turn the null mailer into mailer_.
  Service no_mail(db(), clock_, keys_, audit_, nullptr, log::Logger(), o);
  int64_t tokens = Count("SELECT COUNT(*) FROM password_reset_tokens");
  ExpectSentinel([&] { no_mail.RequestPasswordReset(ctx_, "ada@example.com"); }, kErrNoMailer);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM password_reset_tokens"), tokens);
}

TEST_P(AuthServiceTest, ProfilePasswordAndMe) {
  LoginResult l = LoginOwner();
  LoginResult other = LoginOwner();
  const Principal* p = l.principal.get();
  ExpectSentinel([&] { svc_->UpdateProfile(ctx_, p, std::string("\tx"), std::string("IT")); },
                 kErrInvalidInput);
  // The name is given with 3 spaces around it and must be stored as the 200 letters inside.
  svc_->UpdateProfile(ctx_, p, "  " + std::string(200, 'a') + " ", std::string("en"));
  store::User u = store::GetUser(ctx_, db(), owner_.user_id);
  EXPECT_EQ(u.name, std::string(200, 'a'));
  EXPECT_EQ(u.locale, "en");
  // Carries the owner's user id, but an API key may not edit the profile of the person behind it.
  Principal key{.kind = std::string(kKindAPIKey), .user_id = owner_.user_id};
  ExpectSentinel([&] { svc_->UpdateProfile(ctx_, &key, {}, {}); }, kErrForbidden);

  ExpectSentinel([&] { svc_->ChangePassword(ctx_, p, "wrong current pw", "another password!"); },
                 kErrInvalidCredentials);
  svc_->ChangePassword(ctx_, p, kOwnerPassword, "another password!");
  // The session that changed the password stays; the user's other sessions end.
  EXPECT_NO_THROW(svc_->AuthenticateSession(ctx_, l.token));
  ExpectSentinel([&] { svc_->AuthenticateSession(ctx_, other.token); }, kErrUnauthenticated);

  MeInfo me = svc_->Me(ctx_, p);
  ASSERT_EQ(me.organizations.size(), 1u);
  EXPECT_EQ(me.organizations[0].role, "owner");
  ASSERT_EQ(me.marinas.size(), 1u);
  EXPECT_EQ(me.marinas[0].slug, "porto-uno");
  EXPECT_FALSE(me.marinas[0].permissions.empty());
}

TEST_P(AuthServiceTest, CreateOwnerValidatesAndIsAllOrNothing) {
  struct Case {
    CreateOwnerInput in;
    std::vector<std::string> fields;
  };
  // Each case lists the fields in the order they must be reported, and more than one problem comes
  // back at once. Marina name and slug go together: giving one makes the other required.
  const Case cases[] = {
      {{.email = "x", .name = "", .password = "long enough pw", .organization = "O", .locale = "de"},
       {"email", "name", "locale"}},
      {{.email = "b@example.com", .name = "B", .password = "long enough pw", .organization = "O",
        .marina_name = "M"},
       {"marina_slug"}},
      {{.email = "b@example.com", .name = "B", .password = "long enough pw", .organization = "O",
        .marina_slug = "porto-due", .timezone = "Mars/Base"},
       {"marina_name", "timezone"}},
  };
  for (const Case& c : cases) {
    try {
      svc_->CreateOwner(ctx_, c.in);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      const ValidationError* v = errors::As<ValidationError>(e);
      ASSERT_NE(v, nullptr) << e.what();
      std::vector<std::string> got;
      for (const FieldError& f : v->fields) got.push_back(f.field);
      EXPECT_EQ(got, c.fields);
    }
  }
  // Taken before two inputs that are valid in form but clash with stored data; neither may leave a
  // user or organisation behind.
  int64_t users = Count("SELECT COUNT(*) FROM users");
  int64_t orgs = Count("SELECT COUNT(*) FROM organizations");
  ExpectSentinel([&] {
    svc_->CreateOwner(ctx_, {.email = "ADA@example.com ", .name = "A", .password = "long enough pw",
                             .organization = "O"});
  }, kErrUserExists);
  try {
    svc_->CreateOwner(ctx_, {.email = "c@example.com", .name = "C", .password = "long enough pw",
                             .organization = "O", .marina_name = "M", .marina_slug = "porto-uno"});
    ADD_FAILURE() << "taken slug accepted";
  } catch (const Error& e) {
    const ValidationError* v = errors::As<ValidationError>(e);
    ASSERT_NE(v, nullptr) << e.what();
    EXPECT_EQ(v->fields, (std::vector<FieldError>{{"marina_slug", "taken"}}));
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM users"), users);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM organizations"), orgs);
  // The single entry is the one from SetUp, so the failed attempts left no audit record either.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'organization.bootstrap' AND "
                  "marina_id IS NOT NULL"),
            1);
}

TEST_P(AuthServiceTest, CleanupKeepsTokensWithinTheGrace) {
  LoginOwner();
  clock_.Advance(kSessionIdle);
  Time now = clock_.Now();
  // The token would stay valid for 48 more hours, so only the time of its use can make it due for
  // cleanup.
  auto add_token = [&](Time used) {
    db().Exec(ctx_,
              "INSERT INTO password_reset_tokens (id, user_id, token_hash, purpose, expires_at, "
              "used_at, created_at, updated_at) VALUES (?, ?, ?, 'reset', ?, ?, ?, ?)",
              {store::NewID(), owner_.user_id, crypto::SHA256Hex(store::NewID()), now + 48h, used,
               now, now});
  };
  add_token(now - 23h);
  add_token(now - 25h);
  // One idle-expired session plus the token used 25 hours ago make 2; the one used 23 hours ago is
  // still within the grace.
  EXPECT_EQ(svc_->CleanupExpired(ctx_), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM password_reset_tokens"), 1);
}

TEST_P(AuthServiceTest, NoLogLineCarriesASecret) {
  auto [secret, codes] = EnrolOwner();
  LoginResult l = LoginOwner(TOTPCode(secret, TOTPStep(clock_.Now())));
  svc_->AuthenticateSession(ctx_, l.token);
  svc_->Logout(ctx_, l.token);
  // The log is searched after a full round of enrolment, login, use and logout, so each of these
  // values has passed through the service by now.
  for (const std::string& s : {l.token, secret, codes[2], std::string(kOwnerPassword)}) {
    EXPECT_TRUE(log_.With(s).empty()) << s;
  }
}

TEST_P(AuthServiceTest, RehashResetThrottleAndDemoPassword) {
  // A hash made with other parameters is replaced at the next login by one of the current ones.
  Hasher old(Argon2Params{.memory_kib = 32, .iterations = 1, .parallelism = 1});
  db().Exec(ctx_, "UPDATE users SET password_hash = ? WHERE id = ?",
            {old.Hash(kOwnerPassword), owner_.user_id});
  LoginOwner();
  // Login had to verify with the 32 KiB settings of the old hash; the row must now hold a 64 KiB
  // one that still matches the password.
  std::string stored = store::GetUser(ctx_, db(), owner_.user_id).password_hash;
  EXPECT_FALSE(svc_->hasher().NeedsRehash(stored));
  EXPECT_TRUE(svc_->hasher().Verify(kOwnerPassword, stored));

  // Three reset requests per address an hour, counted whether or not the address is known.
  for (int i = 0; i < 3; ++i) svc_->RequestPasswordReset(ctx_, "ghost@example.com");
  ExpectSentinel([&] { svc_->RequestPasswordReset(ctx_, "ghost@example.com"); }, kErrRateLimited);

  ExpectSentinel([&] { svc_->SetPassword(ctx_, store::NewID(), "demo password 1"); }, kErrNotFound);
  LoginResult l = LoginOwner();
  // Needs no current password, and ends the user's sessions as a reset does.
  svc_->SetPassword(ctx_, owner_.user_id, "demo password 1");
  ExpectSentinel([&] { svc_->AuthenticateSession(ctx_, l.token); }, kErrUnauthenticated);
  svc_->Login(ctx_, LoginInput{"ada@example.com", "demo password 1"});
}

// Runs each test above once per engine; SetUp reads the kind with GetParam to open the matching
// database.
INSTANTIATE_TEST_SUITE_P(Engines, AuthServiceTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::auth
