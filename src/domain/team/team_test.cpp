/*
 * Drives the team service against the tenancy fixture's database, with the account port replaced
 * by a recorder, and checks returned members, stored rows, audit entries and outbox events. Every
 * TeamTest case starts with one organisation-wide owner, adds other users and memberships by
 * direct SQL, then calls the service as a hand-built principal. Because the set-up rows bypass the
 * service, the audit and event counts reflect service calls alone. The concurrent case runs two
 * removals on separate threads, and the last test checks input normalisation without the fixture.
 */
#include "domain/team/team.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "domain/auth/errors.h"
#include "domain/marina/tenancy_fixture_test.h"
#include "store/db/errors.h"

namespace vorlo::team {
namespace {

// Records what the account service was asked to issue, and writes through the caller's
// transaction so a rolled-back operation loses the record with it.
class FakeAccountTokens final : public AccountTokens {
 public:
  void IssueInvitation(const Context& ctx, store::Runner& tx, const store::User& user,
                       std::string_view marina_id, std::string_view marina_name,
                       std::string_view inviter_name) override {
    tx.Exec(ctx, "SELECT 1");
    std::lock_guard lock(mu);
    invitations.push_back(user.email + "|" + std::string(marina_id) + "|" +
                          std::string(marina_name) + "|" + std::string(inviter_name));
  }
  void IssuePasswordReset(const Context&, store::Runner&, const store::User& user) override {
    std::lock_guard lock(mu);
    resets.push_back(user.email);
  }
  std::mutex mu;
  std::vector<std::string> invitations;
  std::vector<std::string> resets;
};

// Passes only when `fn` throws an Error matching `want`. A missing error or a different one is
// recorded as a failure with `what` as its label, while an exception of another type is not caught
// here and reaches googletest.
void ExpectTeamErr(const Sentinel& want, const std::function<void()>& fn, std::string_view what) {
  try {
    fn();
    ADD_FAILURE() << what << ": no error, want " << want.text();
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, want)) << what << ": " << e.what();
  }
}

class TeamTest : public tenancytest::TenancyDBTest {
 protected:
  // The base set-up runs first because the user, the membership and the service below all draw on
  // the fixture's members.
  void SetUp() override {
    TenancyDBTest::SetUp();
    boss_ = AddUser("boss@porto.it", "Boss");
    AddMembership(boss_, "", "owner");
    svc_ = std::make_unique<Service>(Deps{&db(), &clock_, &accounts_, &audit_, &outbox_, {}});
  }
  // Inserts the row without authorisation, audit or event. An empty `marina` is stored as NULL,
  // not as an empty string, because NULL is what marks an organisation-wide membership, as the
  // query in CountOwners shows.
  void AddMembership(const std::string& user, const std::string& marina, std::string_view role) {
    db().Exec(ctx_,
              "INSERT INTO memberships (id, user_id, organization_id, marina_id, role, "
              "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
              {store::NewID(), user, org_id_,
               marina.empty() ? store::Value() : store::Value(marina), role, now_, now_});
  }
  // Counts owner rows whether or not their user is active, so it is not the number the last-owner
  // rule looks at.
  int64_t CountOwners() {
    return Count("SELECT COUNT(*) FROM memberships WHERE organization_id = ? AND marina_id IS NULL "
                 "AND role = 'owner'",
                 {org_id_});
  }
  auth::Principal Boss() { return UserWith(boss_, org_id_, "", auth::Role::kOwner); }

  // Declared before `svc_` and therefore destroyed after it, since the service keeps a pointer to
  // this recorder.
  FakeAccountTokens accounts_;
  std::unique_ptr<Service> svc_;
  std::string boss_;
};

TEST_P(TeamTest, AddMemberCreatesInvitesAndRefusesRepeats) {
  auth::Principal boss = Boss();
  // The blanks, the capitals and the empty locale are deliberate: the checks below expect the
  // normalised values both in the result and in the users table.
  Member m = svc_->AddMember(ctx_, &boss, marina_.ID(),
                             {" Nuovo@Porto.IT ", " Mario ", "", "dock"});
  EXPECT_EQ(m.email, "nuovo@porto.it");
  EXPECT_EQ(m.name, "Mario");
  EXPECT_EQ(m.role, "dock");
  EXPECT_EQ(m.scope, "marina");
  EXPECT_TRUE(m.invitation_pending);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM users WHERE email = 'nuovo@porto.it' AND locale = 'it'"),
            1);
  EXPECT_EQ(accounts_.invitations,
            (std::vector<std::string>{"nuovo@porto.it|" + marina_.ID() + "|porto-uno|Boss"}));
  EXPECT_EQ(AuditRows("member.add"), 1);
  EXPECT_EQ(Events("member.added"), 1);

  // The address differs only in case, so it resolves to the account just created, which already
  // belongs to this marina.
  ExpectTeamErr(kErrAlreadyMember, [&] {
    svc_->AddMember(ctx_, &boss, marina_.ID(), {"NUOVO@porto.it", "Altro", "en", "viewer"});
  }, "same address again");
  EXPECT_EQ(accounts_.invitations.size(), 1u) << "the refused add issued nothing that stayed";
  // A pending invitation is issued again on the next add; a user with a password gets none.
  svc_->AddMember(ctx_, &boss, other_.ID(), {"nuovo@porto.it", "Ignored", "en", "office"});
  // The account created above still has no password, so joining a second marina raises the count
  // from 1 to 2.
  EXPECT_EQ(accounts_.invitations.size(), 2u);
  std::string pw = AddUser("pw@porto.it", "Has Password");
  Member with_pw = svc_->AddMember(ctx_, &boss, marina_.ID(), {"pw@porto.it", "X", "", "viewer"});
  EXPECT_FALSE(with_pw.invitation_pending);
  // For an existing account the stored name wins, and the "X" of the input is dropped.
  EXPECT_EQ(with_pw.name, "Has Password");
  EXPECT_EQ(accounts_.invitations.size(), 2u);

  try {
    svc_->AddMember(ctx_, &boss, marina_.ID(),
                    {"ok@porto.it", std::string(201, 'n'), "de", "admin"});
    ADD_FAILURE() << "accepted";
  } catch (const Error& e) {
    auto* v = errors::As<auth::ValidationError>(e);
    ASSERT_NE(v, nullptr) << e.what();
    // The address is valid and so absent from the list. The other three fields fail together, and
    // the vector comparison also fixes their order: name, locale, role.
    EXPECT_EQ(v->fields, (std::vector<auth::FieldError>{
                             {"name", "invalid"}, {"locale", "invalid"}, {"role", "invalid"}}));
  }
  auth::Principal dock = UserWith(store::NewID(), org_id_, marina_.ID(), auth::Role::kDock);
  ExpectTeamErr(auth::kErrForbidden, [&] { svc_->ListMembers(ctx_, &dock, marina_.ID()); },
                "dock lists");
  // All four input fields are empty, so validating first would give a ValidationError. Both an id
  // of `foreign_` and a malformed id must give not found instead.
  for (std::string id : {foreign_.ID(), std::string("x")}) {
    ExpectTeamErr(auth::kErrNotFound, [&] {
      svc_->AddMember(ctx_, &boss, id, {"", "", "", ""});
    }, "authorisation before validation");
  }
}

TEST_P(TeamTest, RolesRemovalAndResets) {
  auth::Principal boss = Boss();
  std::string worker = AddUser("worker@porto.it", "Worker");
  AddMembership(worker, marina_.ID(), "dock");
  // The worker already has "dock", so the call succeeds and returns the member, but the audit
  // count below must stay at 0.
  Member same = svc_->ChangeRole(ctx_, &boss, marina_.ID(), worker, "dock");
  EXPECT_EQ(same.role, "dock");
  EXPECT_EQ(AuditRows("member.role_change"), 0);
  EXPECT_EQ(svc_->ChangeRole(ctx_, &boss, marina_.ID(), worker, "owner").role, "owner");
  EXPECT_EQ(AuditRows("member.role_change"), 1);
  EXPECT_EQ(Events("member.role_changed"), 1);
  ExpectTeamErr(auth::kErrInvalidInput,
                [&] { svc_->ChangeRole(ctx_, &boss, marina_.ID(), worker, "admin"); }, "role");

  // The organisation-wide owner is listed but cannot be changed or removed here.
  auto members = svc_->ListMembers(ctx_, &boss, marina_.ID());
  // Boss sorts before Worker by name. The worker is by now an owner too, but with marina scope,
  // which is why the scope is checked and not only the role.
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].name, "Boss");
  EXPECT_EQ(members[0].scope, "organization");
  EXPECT_EQ(members[1].scope, "marina");
  ExpectTeamErr(auth::kErrNotFound,
                [&] { svc_->ChangeRole(ctx_, &boss, marina_.ID(), boss_, "viewer"); }, "org-wide");
  ExpectTeamErr(auth::kErrNotFound, [&] { svc_->RemoveMember(ctx_, &boss, marina_.ID(), boss_); },
                "org-wide remove");
  // An organisation-wide grant is enough for a reset although it was not for the role change or
  // the removal above. The boss has a password, so a reset is recorded and not an invitation.
  svc_->SendPasswordReset(ctx_, &boss, marina_.ID(), boss_);
  EXPECT_EQ(accounts_.resets, (std::vector<std::string>{"boss@porto.it"}));
  // No grant on this marina, or inactive: not found.
  ExpectTeamErr(auth::kErrNotFound,
                [&] { svc_->SendPasswordReset(ctx_, &boss, other_.ID(), worker); }, "no grant");
  // The third argument of AddUser says whether the account has a password, the fourth whether it
  // is active. This one fails on the fourth alone, while `invited` below is active but has no
  // password.
  std::string gone = AddUser("gone@porto.it", "Gone", true, false);
  AddMembership(gone, marina_.ID(), "viewer");
  ExpectTeamErr(auth::kErrNotFound,
                [&] { svc_->SendPasswordReset(ctx_, &boss, marina_.ID(), gone); }, "inactive");
  std::string invited = AddUser("invited@porto.it", "Invited", false);
  AddMembership(invited, marina_.ID(), "viewer");
  svc_->SendPasswordReset(ctx_, &boss, marina_.ID(), invited);
  EXPECT_EQ(accounts_.invitations.size(), 1u);
  // The boss's reset and the fresh invitation share one audit action, giving 2; the two refused
  // calls add nothing.
  EXPECT_EQ(AuditRows("member.password_reset_sent"), 2);

  svc_->RemoveMember(ctx_, &boss, marina_.ID(), worker);
  EXPECT_EQ(Events("member.removed"), 1);
  ExpectTeamErr(auth::kErrNotFound, [&] { svc_->RemoveMember(ctx_, &boss, marina_.ID(), worker); },
                "removed twice");
  // Removal deletes the membership only, so the account row is still there.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM users WHERE id = ?", {worker}), 1);
}

TEST_P(TeamTest, OwnersKeepTheLastActiveOne) {
  auth::Principal boss = Boss();
  // The input asks for "viewer", yet the result must be an owner, because this operation ignores
  // the role.
  Member second = svc_->AddOrgOwner(ctx_, &boss, org_id_, {"second@porto.it", "Second", "en",
                                                            "viewer"});
  EXPECT_EQ(second.role, "owner");
  EXPECT_EQ(second.scope, "organization");
  EXPECT_EQ(accounts_.invitations, (std::vector<std::string>{"second@porto.it||Porto|Boss"}));
  ExpectTeamErr(kErrAlreadyMember, [&] {
    svc_->AddOrgOwner(ctx_, &boss, org_id_, {"second@porto.it", "Second", "", ""});
  }, "owner twice");
  EXPECT_EQ(svc_->ListOrgOwners(ctx_, &boss, org_id_).size(), 2u);
  std::string idle = AddUser("idle@porto.it", "Idle", true, false);
  AddMembership(idle, "", "owner");

  // The owners are now boss, second and the inactive idle. Removing second leaves boss as the one
  // active owner, so removing boss is refused even though idle still has an owner row.
  svc_->RemoveOrgOwner(ctx_, &boss, org_id_, second.user_id);
  ExpectTeamErr(kErrLastOwner, [&] { svc_->RemoveOrgOwner(ctx_, &boss, org_id_, boss_); },
                "last active owner");
  svc_->RemoveOrgOwner(ctx_, &boss, org_id_, idle);  // inactive owners are not counted
  ExpectTeamErr(auth::kErrNotFound,
                [&] { svc_->RemoveOrgOwner(ctx_, &boss, org_id_, second.user_id); }, "gone");
  // Counts the removals of second and idle; the refused ones leave no event.
  EXPECT_EQ(Events("member.removed"), 2);
  // The same user, but with the owner role granted on one marina only. That does not reach the
  // organisation's operations, and the answer is forbidden, not not found.
  auth::Principal local = UserWith(boss_, org_id_, marina_.ID(), auth::Role::kOwner);
  ExpectTeamErr(auth::kErrForbidden, [&] { svc_->ListOrgOwners(ctx_, &local, org_id_); },
                "marina owner");
}

// Two owners removing each other at the same moment: the organisation lock serialises them,
// so exactly one succeeds and the other meets the last-owner rule.
TEST_P(TeamTest, ConcurrentMutualRemovalLeavesOneOwner) {
  std::string other = AddUser("other@porto.it", "Other");
  AddMembership(other, "", "owner");
  // Several rounds give the race more than one chance to go wrong; each round must begin with both
  // users as owners.
  for (int round = 0; round < 3; ++round) {
    std::atomic<int> ready{0};
    std::atomic<int> last_owner{0};
    std::atomic<int> removed{0};
    auto remove = [&](std::string by, std::string target) {
      auth::Principal p = UserWith(by, org_id_, "", auth::Role::kOwner);
      Context ctx;
      // Each thread announces itself and spins until the other has done so, which makes the two
      // removals likely to overlap.
      ++ready;
      while (ready < 2) std::this_thread::yield();
      // An exception leaving a thread's function would end the process, so the expected error is
      // caught and counted here.
      try {
        svc_->RemoveOrgOwner(ctx, &p, org_id_, target);
        ++removed;
      } catch (const Error& e) {
        if (errors::Is(e, kErrLastOwner)) ++last_owner;
        else ADD_FAILURE() << e.what();
      }
    };
    std::thread a(remove, boss_, other);
    std::thread b(remove, other, boss_);
    a.join();
    b.join();
    // Whichever call comes second finds its target to be the only active owner left, so one
    // removal and one refusal is the only right outcome, whoever wins.
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(last_owner, 1);
    EXPECT_EQ(CountOwners(), 1);
    // Put the removed owner back for the next round.
    std::string back = Count("SELECT COUNT(*) FROM memberships WHERE user_id = ?", {boss_}) ? other
                                                                                           : boss_;
    // If the boss still has a membership the other user was the one removed, and the reverse; the
    // owner count is 2 again afterwards.
    AddMembership(back, "", "owner");
  }
}

VORLO_TENANCY_SUITE(TeamTest);

TEST(ValidateNewMember, NormalisesAndCollects) {
  AddMemberInput in = ValidateNewMember({"  A@B.it ", " Name ", "", "viewer"}, true);
  EXPECT_EQ(in.email, "a@b.it");
  EXPECT_EQ(in.name, "Name");
  EXPECT_EQ(in.locale, "it");
  // The same empty role passes without the role check and fails with it on the next line.
  EXPECT_NO_THROW(ValidateNewMember({"a@b.it", "N", "en", ""}, false));
  EXPECT_THROW(ValidateNewMember({"a@b.it", "N", "en", ""}, true), Error);
  // An address with a display name is refused outright, not reduced to the part in angle brackets.
  EXPECT_THROW(ValidateNewMember({"Name <a@b.it>", "N", "en", "owner"}, true), Error);
}

}  // namespace
}  // namespace vorlo::team
