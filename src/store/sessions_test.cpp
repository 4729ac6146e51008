/*
 * Checks the store's session, device session, TOTP, recovery code and reset token functions by
 * writing rows and reading them back. SessionStoreTest builds rows for one user around the
 * fixture's time now_, so a deadline can sit exactly on, before or just after the moment a
 * function is given. Raw SQL steps in where a test needs a state or a column that the store calls
 * it makes do not reach. Race runs an operation in competing transactions and the tests expect a
 * single winner, while CountingRunner shows how many statements a read costs.
 */
#include "store/sessions.h"

#include <functional>

#include "store/apikeys.h"
#include "store/device_sessions.h"
#include "store/fixture_test.h"
#include "store/identity_test.h"
#include "store/session_check.h"
#include "store/users.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;
using idtest::Race;
using std::chrono::hours;
using std::chrono::seconds;

// The New... builders only fill a struct, so a test can still change fields before inserting it;
// AddDevice is the exception and writes its row at once.
class SessionStoreTest : public StoreTest {
 protected:
  // The absolute expiry lies 30 days ahead and the idle expiry 24 hours, so a test can move one
  // deadline to now_ while the other stays far off. An empty device_id makes an ordinary login.
  Session NewSession(std::string token_hash, std::string device_id = "") {
    Session s;
    s.id = NewID();
    s.token_hash = std::move(token_hash);
    s.user_id = user_id_;
    s.expires_at = now_ + hours(24 * 30);
    s.idle_expires_at = now_ + hours(24);
    s.last_seen_at = now_;
    s.ip = "192.0.2.1";
    s.device_id = std::move(device_id);
    s.created_at = s.updated_at = now_;
    return s;
  }

  // Stores the device and returns its id, because a test needs the row itself: deleting it later
  // must take the device's sessions along.
  std::string AddDevice(std::string_view access) {
    Device d;
    d.id = NewID();
    d.marina_id = marina_.ID();
    d.user_id = user_id_;
    d.name = "Banchina";
    d.platform = "android";
    d.kind = "mobile";
    // Taking the end of the id gives devices differing prefixes. The id must have at least 24
    // characters, or substr throws.
    d.token_prefix = "dp_" + d.id.substr(24);
    d.token_hash = "hash-" + d.id;
    d.access = access;
    d.created_at = d.updated_at = now_;
    InsertDevice(ctx_, db(), d);
    return d.id;
  }

  // Leaves confirmed_at unset, which is what makes the enrolment pending until ConfirmTOTP is
  // called.
  UserTOTP NewTOTP(std::string secret) {
    UserTOTP t;
    t.id = NewID();
    t.user_id = user_id_;
    t.secret_enc = std::move(secret);
    t.created_at = t.updated_at = now_;
    return t;
  }

  // Takes the expiry from the caller, even one at or before now_, since the tests probe that
  // boundary. The token starts unused because used_at is left unset.
  PasswordResetToken NewResetToken(std::string hash, Time expires_at,
                                   std::string purpose = "reset") {
    PasswordResetToken t;
    t.id = NewID();
    t.user_id = user_id_;
    t.token_hash = std::move(hash);
    t.purpose = std::move(purpose);
    t.expires_at = expires_at;
    t.created_at = t.updated_at = now_;
    return t;
  }

  // A placeholder cannot stand for a table name, so the name is joined into the SQL; pass literals
  // only. The count covers the whole table, not just user_id_. COUNT(*) yields a row even for an
  // empty table, so the result is dereferenced directly.
  int64_t Count(std::string_view table) {
    return db().QueryRow(ctx_, "SELECT COUNT(*) FROM " + std::string(table))->Int(0);
  }
};

TEST_P(SessionStoreTest, SessionLifecycle) {
  Session s = NewSession("th-1");
  InsertSession(ctx_, db(), s);
  Session got = SessionByTokenHash(ctx_, db(), "th-1");
  EXPECT_EQ(got.id, s.id);
  EXPECT_EQ(got.ip, "192.0.2.1");
  EXPECT_FALSE(got.totp_verified);
  EXPECT_EQ(got.device_id, "");
  ExpectErr([&] { SessionByTokenHash(ctx_, db(), "th-2"); }, kErrNotFound);
  // NewSession draws a fresh id, so the token hash is the only value meant to collide here.
  EXPECT_THROW(InsertSession(ctx_, db(), NewSession("th-1")), Error) << "repeated token hash";

  // The first time is the new last_seen_at and also becomes updated_at; the second is the new idle
  // expiry. One hour of use thus moves the idle deadline from now_ + 24h to now_ + 25h.
  TouchSession(ctx_, db(), s.id, now_ + hours(1), now_ + hours(25));
  got = SessionByTokenHash(ctx_, db(), "th-1");
  EXPECT_EQ(got.last_seen_at, now_ + hours(1));
  EXPECT_EQ(got.idle_expires_at, now_ + hours(25));
  EXPECT_EQ(got.updated_at, now_ + hours(1));
  EXPECT_EQ(got.expires_at, s.expires_at) << "the absolute expiry never moves";
  // Touching or deleting a session that is already gone is no error, so a request racing with a
  // logout does not fail on it.
  EXPECT_NO_THROW(TouchSession(ctx_, db(), NewID(), now_, now_));

  DeleteSessionByTokenHash(ctx_, db(), "th-1");
  ExpectErr([&] { SessionByTokenHash(ctx_, db(), "th-1"); }, kErrNotFound);
  EXPECT_NO_THROW(DeleteSessionByTokenHash(ctx_, db(), "th-1"));
  EXPECT_NO_THROW(DeleteSession(ctx_, db(), NewID()));

  Session a = NewSession("a"), b = NewSession("b"), c = NewSession("c");
  for (auto* x : {&a, &b, &c}) InsertSession(ctx_, db(), *x);
  // The last argument names the session to keep. Of a, b and c the first call removes two and
  // spares b; with an empty id nothing is spared, so the second call removes the one left.
  EXPECT_EQ(DeleteUserSessions(ctx_, db(), user_id_, b.id), 2);
  EXPECT_EQ(SessionByTokenHash(ctx_, db(), "b").id, b.id);
  EXPECT_EQ(DeleteUserSessions(ctx_, db(), user_id_, ""), 1);
  EXPECT_EQ(Count("sessions"), 0);
}

// The principal's read is one statement whatever the user holds, and it agrees with the reads it
// replaces: the session row, the user's activity and locale, the enrolment state and the
// memberships in MembershipsOfUser's order.
TEST_P(SessionStoreTest, SessionPrincipalInOneStatement) {
  Session s = NewSession("th-principal");
  // Set away from its default, so that the check below fails if the read does not fill this field.
  s.totp_verified = true;
  InsertSession(ctx_, db(), s);
  db().Exec(ctx_, "UPDATE users SET locale = 'de' WHERE id = ?", {user_id_});

  // Only statements sent through this wrapper are counted; the setup writes go straight to db()
  // and leave the counter alone.
  CountingRunner counting(db());
  SessionPrincipalRow bare = SessionPrincipalByTokenHash(ctx_, counting, "th-principal");
  EXPECT_EQ(counting.statements, 1);
  EXPECT_EQ(bare.session.id, s.id);
  EXPECT_EQ(bare.session.user_id, user_id_);
  EXPECT_TRUE(bare.session.totp_verified);
  EXPECT_EQ(bare.session.idle_expires_at, s.idle_expires_at);
  EXPECT_TRUE(bare.user_active);
  EXPECT_EQ(bare.user_locale, "de");
  EXPECT_FALSE(bare.has_totp);
  EXPECT_FALSE(bare.totp_confirmed);
  EXPECT_TRUE(bare.memberships.empty());

  // Marina memberships created before the organisation-wide one still follow it.
  auto member = [&](std::string_view marina_id, std::string_view role, Time at) {
    Membership m{.id = NewID(), .user_id = user_id_, .organization_id = org_id_,
                 .marina_id = std::string(marina_id), .role = std::string(role),
                 .created_at = at, .updated_at = at};
    InsertMembership(ctx_, db(), m);
  };
  // By creation time alone the order would be dock, office, viewer. The expected order puts the
  // organisation-wide viewer first although it is the newest, and then dock before office.
  member(other_.ID(), "dock", now_ - hours(2));
  member(marina_.ID(), "office", now_ - hours(1));
  member("", "viewer", now_);
  ReplacePendingTOTP(ctx_, db(), NewTOTP("sealed"));
  // An inactive user's session is still found, with user_active false, so a caller has to test
  // that flag and cannot rely on kErrNotFound.
  db().Exec(ctx_, "UPDATE users SET active = ? WHERE id = ?", {false, user_id_});

  counting.statements = 0;
  SessionPrincipalRow full = SessionPrincipalByTokenHash(ctx_, counting, "th-principal");
  EXPECT_EQ(counting.statements, 1);
  EXPECT_FALSE(full.user_active);
  EXPECT_TRUE(full.has_totp);
  EXPECT_FALSE(full.totp_confirmed);
  std::vector<Membership> want = MembershipsOfUser(ctx_, db(), user_id_);
  // ASSERT stops the test on a size mismatch, which keeps the loop from indexing past the shorter
  // list.
  ASSERT_EQ(full.memberships.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(full.memberships[i].organization_id, want[i].organization_id) << i;
    EXPECT_EQ(full.memberships[i].marina_id, want[i].marina_id) << i;
    EXPECT_EQ(full.memberships[i].role, want[i].role) << i;
  }
  // The loop only proves that both reads agree; these two lines pin the order itself, so a change
  // made to both reads alike is still noticed.
  EXPECT_EQ(full.memberships[0].role, "viewer");
  EXPECT_EQ(full.memberships[1].role, "dock");

  ConfirmTOTP(ctx_, db(), user_id_, now_);
  EXPECT_TRUE(SessionPrincipalByTokenHash(ctx_, db(), "th-principal").totp_confirmed);

  ExpectErr([&] { SessionPrincipalByTokenHash(ctx_, db(), "no-such-hash"); }, kErrNotFound);
  DeleteSession(ctx_, db(), s.id);
  ExpectErr([&] { SessionPrincipalByTokenHash(ctx_, db(), "th-principal"); }, kErrNotFound,
            "after logout");
}

// The check of a kept principal reads the session and its user in one statement, and every
// write that changes what the principal holds gives the user a new access stamp; writes that
// change nothing it holds keep it.
TEST_P(SessionStoreTest, AccessStampFollowsWhatThePrincipalHolds) {
  Session s = NewSession("th-check");
  InsertSession(ctx_, db(), s);
  CountingRunner counting(db());
  SessionCheckRow first = SessionCheckByTokenHash(ctx_, counting, "th-check");
  EXPECT_EQ(counting.statements, 1);
  EXPECT_EQ(first.session_id, s.id);
  EXPECT_EQ(first.user_id, user_id_);
  EXPECT_EQ(first.device_id, "");
  EXPECT_EQ(first.expires_at, s.expires_at);
  EXPECT_EQ(first.idle_expires_at, s.idle_expires_at);
  EXPECT_EQ(first.last_seen_at, s.last_seen_at);
  EXPECT_TRUE(first.user_active);

  // The cases capture m by reference and share its id: one inserts it, a later one changes its
  // role and another removes it.
  Membership m{.id = NewID(), .user_id = user_id_, .organization_id = org_id_,
               .marina_id = marina_.ID(), .role = "office", .created_at = now_,
               .updated_at = now_};
  struct Case {
    std::string name;
    std::function<void()> write;
    // True when the write must produce a new access stamp, false when the stamp must stay the
    // same.
    bool renews;
  };
  // The order matters, as later cases build on earlier ones: a role can change only after the
  // membership exists, and an enrolment must be started before it is confirmed.
  const Case cases[] = {
      {"membership added", [&] { InsertMembership(ctx_, db(), m); }, true},
      {"role changed", [&] { UpdateMembershipRole(ctx_, db(), m.id, "viewer", now_); }, true},
      {"session touched", [&] { TouchSession(ctx_, db(), s.id, now_, now_ + hours(1)); }, false},
      {"login recorded", [&] { TouchUserLogin(ctx_, db(), user_id_, now_); }, false},
      {"membership removed", [&] { DeleteMembership(ctx_, db(), m.id); }, true},
      {"enrolment started", [&] { ReplacePendingTOTP(ctx_, db(), NewTOTP("sealed")); }, true},
      {"enrolment confirmed", [&] { ConfirmTOTP(ctx_, db(), user_id_, now_); }, true},
      {"enrolment removed", [&] { DeleteTOTP(ctx_, db(), user_id_); }, true},
  };
  std::string stamp = first.access_stamp;
  for (const Case& c : cases) {
    c.write();
    SessionCheckRow row = SessionCheckByTokenHash(ctx_, db(), "th-check");
    EXPECT_EQ(row.access_stamp != stamp, c.renews) << c.name;
    // Carrying the stamp forward compares each write with the state just before it. Against the
    // first stamp, the touch after two renewals would wrongly look like a renewal.
    stamp = row.access_stamp;
  }

  // Written with raw SQL, so only the flag is checked here and nothing is said about the stamp.
  db().Exec(ctx_, "UPDATE users SET active = ? WHERE id = ?", {false, user_id_});
  EXPECT_FALSE(SessionCheckByTokenHash(ctx_, db(), "th-check").user_active);
  DeleteSession(ctx_, db(), s.id);
  ExpectErr([&] { SessionCheckByTokenHash(ctx_, db(), "th-check"); }, kErrNotFound,
            "after logout");
}

// Either deadline is enough to delete a session, and a deadline equal to the given time already
// counts as reached.
TEST_P(SessionStoreTest, DeleteExpiredSessionsByEitherExpiry) {
  Session idle = NewSession("idle");  // idle expiry reached, absolute far away
  idle.idle_expires_at = now_;
  Session absolute = NewSession("absolute");
  absolute.expires_at = now_;
  Session live = NewSession("live");
  // One microsecond past now_ must survive, which pins the comparison at the boundary and needs
  // times stored at that precision.
  live.idle_expires_at = now_ + std::chrono::microseconds(1);
  for (auto* x : {&idle, &absolute, &live}) InsertSession(ctx_, db(), *x);
  EXPECT_EQ(DeleteExpiredSessions(ctx_, db(), now_), 2);
  EXPECT_EQ(SessionByTokenHash(ctx_, db(), "live").id, live.id);
}

TEST_P(SessionStoreTest, DeviceSessions) {
  std::string device = AddDevice("browser");
  Session pending = NewSession("pending", device);
  Session verified = NewSession("verified", device);
  verified.totp_verified = true;
  Session login = NewSession("login");
  for (auto* x : {&pending, &verified, &login}) InsertSession(ctx_, db(), *x);
  EXPECT_EQ(SessionByTokenHash(ctx_, db(), "pending").device_id, device);

  // Only an unverified session bound to a device qualifies. The login has no device and the other
  // is already verified, so both are refused and all three rows remain.
  ExpectErr([&] { DeletePendingDeviceSession(ctx_, db(), login.id); }, kErrNotFound,
            "ordinary login");
  ExpectErr([&] { DeletePendingDeviceSession(ctx_, db(), verified.id); }, kErrNotFound,
            "verified device session");
  EXPECT_EQ(Count("sessions"), 3);

  // Of concurrent exchanges of one pending session exactly one wins.
  EXPECT_EQ(Race(db(), 6,
                 [&](const Context& c, Tx& tx) {
                   // A loser finds the row gone and leaves by exception, so only the winner
                   // reaches the return.
                   DeletePendingDeviceSession(c, tx, pending.id);
                   return true;
                 }),
            1);

  CountingRunner counting(db());
  // A malformed id is answered before any SQL is sent, hence zero statements.
  EXPECT_EQ(DeleteSessionsOfDevice(ctx_, counting, "not-an-id"), 0);
  EXPECT_EQ(counting.statements, 0);
  // The race has already removed the pending session, so the verified one is the only session left
  // on the device.
  EXPECT_EQ(DeleteSessionsOfDevice(ctx_, db(), device), 1);
  EXPECT_EQ(SessionByTokenHash(ctx_, db(), "login").id, login.id);

  // Sessions end with their device.
  InsertSession(ctx_, db(), NewSession("again", device));
  // Deleting the device with plain SQL leaves no store function to clean up, so the database
  // itself has to drop the session.
  db().Exec(ctx_, "DELETE FROM devices WHERE id = ?", {device});
  ExpectErr([&] { SessionByTokenHash(ctx_, db(), "again"); }, kErrNotFound);
}

TEST_P(SessionStoreTest, TOTPEnrolment) {
  ExpectErr([&] { GetTOTP(ctx_, db(), user_id_); }, kErrNotFound);
  EXPECT_FALSE(AdvanceTOTPStep(ctx_, db(), user_id_, 1, now_)) << "no enrolment";
  ReplacePendingTOTP(ctx_, db(), NewTOTP("v1:first"));
  UserTOTP second = NewTOTP("v1:second");
  // A second start replaces the whole pending row, id included, rather than adding another one.
  ReplacePendingTOTP(ctx_, db(), second);
  EXPECT_EQ(Count("user_totp"), 1);
  UserTOTP got = GetTOTP(ctx_, db(), user_id_);
  EXPECT_EQ(got.id, second.id);
  EXPECT_EQ(got.secret_enc, "v1:second");
  EXPECT_TRUE(IsZero(got.confirmed_at));

  ConfirmTOTP(ctx_, db(), user_id_, now_ + seconds(1));
  // Once confirmed there is no pending enrolment left to confirm, and the first confirmation time
  // stays.
  ExpectErr([&] { ConfirmTOTP(ctx_, db(), user_id_, now_ + seconds(2)); }, kErrNotFound);
  ExpectErr([&] { ReplacePendingTOTP(ctx_, db(), NewTOTP("v1:third")); }, kErrConflict);
  got = GetTOTP(ctx_, db(), user_id_);
  EXPECT_EQ(got.secret_enc, "v1:second") << "a confirmed enrolment is never replaced";
  EXPECT_EQ(got.confirmed_at, now_ + seconds(1));

  // The replay guard only grows.
  const std::pair<int64_t, bool> steps[] = {{100, true}, {100, false}, {99, false}, {101, true}};
  // A step is accepted only when it is greater than the last one: 100 passes, 100 again and 99
  // fail, 101 passes and is what remains stored.
  for (auto [step, want] : steps) {
    EXPECT_EQ(AdvanceTOTPStep(ctx_, db(), user_id_, step, now_), want) << step;
  }
  EXPECT_EQ(GetTOTP(ctx_, db(), user_id_).last_step, 101);
  // Step 102 is new to all six contenders, yet only one may advance to it, so one code cannot be
  // accepted twice even at the same moment.
  EXPECT_EQ(
      Race(db(), 6,
           [&](const Context& c, Tx& tx) { return AdvanceTOTPStep(c, tx, user_id_, 102, now_); }),
      1);

  ReplaceRecoveryCodes(ctx_, db(), user_id_, {"r1", "r2"}, now_);
  DeleteTOTP(ctx_, db(), user_id_);
  ExpectErr([&] { GetTOTP(ctx_, db(), user_id_); }, kErrNotFound);
  EXPECT_EQ(Count("recovery_codes"), 0) << "the recovery codes go with the enrolment";
  EXPECT_NO_THROW(DeleteTOTP(ctx_, db(), user_id_));
  // Deleting the confirmed enrolment lifts the conflict that refused a replacement above.
  ReplacePendingTOTP(ctx_, db(), NewTOTP("v1:fresh"));
}

TEST_P(SessionStoreTest, RecoveryCodesAreUsedOnce) {
  ReplaceRecoveryCodes(ctx_, db(), user_id_, {"old-1", "old-2"}, now_);
  // Using one old code leaves a used and an unused one behind, so the count of 3 after replacing
  // shows that both kinds are dropped.
  EXPECT_TRUE(UseRecoveryCode(ctx_, db(), user_id_, "old-1", now_));
  ReplaceRecoveryCodes(ctx_, db(), user_id_, {"c1", "c2", "c3"}, now_ + seconds(1));
  EXPECT_EQ(Count("recovery_codes"), 3) << "replacing drops used and unused codes";
  EXPECT_FALSE(UseRecoveryCode(ctx_, db(), user_id_, "old-2", now_));

  EXPECT_TRUE(UseRecoveryCode(ctx_, db(), user_id_, "c1", now_ + seconds(2)));
  EXPECT_FALSE(UseRecoveryCode(ctx_, db(), user_id_, "c1", now_ + seconds(3)));
  // The user is part of the match. The refused call must also leave c2 unused, or the race below
  // would have no winner.
  EXPECT_FALSE(UseRecoveryCode(ctx_, db(), NewID(), "c2", now_)) << "another user's code";
  EXPECT_EQ(Race(db(), 6,
                 [&](const Context& c, Tx& tx) {
                   return UseRecoveryCode(c, tx, user_id_, "c2", now_ + seconds(4));
                 }),
            1);

  EXPECT_THROW(ReplaceRecoveryCodes(ctx_, db(), user_id_, {"d", "d"}, now_), Error)
      << "a repeated hash";
  // An empty set is a valid replacement that removes the codes and adds none.
  ReplaceRecoveryCodes(ctx_, db(), user_id_, {}, now_);
  EXPECT_EQ(Count("recovery_codes"), 0);
}

TEST_P(SessionStoreTest, ResetTokensAreConsumedOnce) {
  // Expiring exactly at the time of use is already too late, while the token that runs one second
  // longer is accepted.
  InsertResetToken(ctx_, db(), NewResetToken("t-exp", now_));
  InsertResetToken(ctx_, db(), NewResetToken("t-ok", now_ + seconds(1), "invite"));
  EXPECT_THROW(InsertResetToken(ctx_, db(), NewResetToken("t-ok", now_)), Error);

  ExpectErr([&] { ConsumeResetToken(ctx_, db(), "t-exp", now_); }, kErrNotFound,
            "expiring at the given time");
  ExpectErr([&] { ConsumeResetToken(ctx_, db(), "unknown", now_); }, kErrNotFound);
  PasswordResetToken got = ConsumeResetToken(ctx_, db(), "t-ok", now_);
  EXPECT_EQ(got.purpose, "invite");
  EXPECT_EQ(got.user_id, user_id_);
  // The returned token already carries the use time, so no second read is needed.
  EXPECT_EQ(got.used_at, now_);
  ExpectErr([&] { ConsumeResetToken(ctx_, db(), "t-ok", now_); }, kErrNotFound, "second use");

  InsertResetToken(ctx_, db(), NewResetToken("race", now_ + hours(1)));
  EXPECT_EQ(Race(db(), 6,
                 [&](const Context& c, Tx& tx) {
                   ConsumeResetToken(c, tx, "race", now_);
                   return true;
                 }),
            1);

  InsertResetToken(ctx_, db(), NewResetToken("a", now_ + hours(1)));
  InsertResetToken(ctx_, db(), NewResetToken("b", now_ - hours(1), "invite"));
  // Marks the user's unused tokens as used at now_ + 5s. The token inserted afterwards is not
  // affected.
  InvalidateResetTokens(ctx_, db(), user_id_, now_ + seconds(5));
  InsertResetToken(ctx_, db(), NewResetToken("after", now_ + hours(1)));
  // Consumed at now_, five seconds before the recorded use time: having a used_at is what refuses
  // the token, not how it compares with the clock.
  ExpectErr([&] { ConsumeResetToken(ctx_, db(), "a", now_); }, kErrNotFound, "invalidated");
  EXPECT_EQ(ConsumeResetToken(ctx_, db(), "after", now_).token_hash, "after");
  // Token b had expired anyway, so consuming it would fail either way; only the column shows that
  // it was invalidated.
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT used_at FROM password_reset_tokens WHERE token_hash = 'b'")
                ->TimeAt(0),
            now_ + seconds(5))
      << "expired tokens are invalidated too";
}

TEST_P(SessionStoreTest, DeleteStaleResetTokens) {
  const Time cut = now_ + hours(2);
  // Its expiry lies three hours after the cut, so only used_at can make it stale. Both comparisons
  // include the cut itself, and the token expiring a microsecond later stays.
  InsertResetToken(ctx_, db(), NewResetToken("used-at-cut", now_ + hours(5)));
  db().Exec(ctx_, "UPDATE password_reset_tokens SET used_at = ? WHERE token_hash = ?",
            {cut, "used-at-cut"});
  InsertResetToken(ctx_, db(), NewResetToken("expired-at-cut", cut));
  InsertResetToken(ctx_, db(), NewResetToken("open", cut + std::chrono::microseconds(1)));
  EXPECT_EQ(DeleteStaleResetTokens(ctx_, db(), cut), 2);
  EXPECT_EQ(ConsumeResetToken(ctx_, db(), "open", now_).token_hash, "open");
}

// TEST_P only defines the tests; googletest runs them once the suite is instantiated, which is
// left to this macro.
VORLO_STORE_SUITE(SessionStoreTest);

}  // namespace
}  // namespace vorlo::store
