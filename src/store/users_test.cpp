/*
 * Exercises the user and membership queries on a real database, PostgreSQL or SQLite. Builders on
 * the fixture class return complete rows without storing them, so a test can alter a field before
 * it inserts. The fixture already holds an organisation, its marinas and one user, and that user
 * turns up in counts and listings. Times are offsets from the fixture's now_, which shows which
 * call wrote a timestamp last.
 */
#include "store/users.h"

#include <thread>

#include "store/fixture_test.h"
#include "store/identity_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;
using std::chrono::seconds;

class UserStoreTest : public StoreTest {
 protected:
  // The password hash stays empty, so a listing reports has_password as false until a test sets
  // one. Both timestamps start equal; a later difference comes from the call under test.
  User NewUser(std::string email, std::string name, bool active = true) {
    User u;
    u.id = NewID();
    u.email = std::move(email);
    u.name = std::move(name);
    u.locale = "it";
    u.active = active;
    u.created_at = u.updated_at = now_;
    return u;
  }

  // An empty marina_id makes the membership organisation-wide. The organisation is the fixture's,
  // so a test that wants a mismatch has to overwrite organization_id afterwards.
  Membership NewMembership(const std::string& user_id, std::string role,
                           const std::string& marina_id = "") {
    Membership m;
    m.id = NewID();
    m.user_id = user_id;
    m.organization_id = org_id_;
    m.marina_id = marina_id;
    m.role = std::move(role);
    m.created_at = m.updated_at = now_;
    return m;
  }
};

TEST_P(UserStoreTest, InsertAndLookUps) {
  User u = NewUser("anna@example.org", "Anna");
  u.password_hash = "$argon2id$v=19$m=65536,t=3,p=2$c2FsdA$aGFzaA";
  InsertUser(ctx_, db(), u);
  User got = GetUser(ctx_, db(), u.id);
  EXPECT_EQ(got.email, "anna@example.org");
  EXPECT_EQ(got.password_hash, u.password_hash);
  EXPECT_TRUE(got.active);
  EXPECT_TRUE(IsZero(got.last_login_at));
  EXPECT_EQ(UserByEmail(ctx_, db(), "anna@example.org").id, u.id);
  // Lookup compares the address exactly. Callers have to lower-case it first, since stored
  // addresses with capitals are refused below.
  ExpectErr([&] { UserByEmail(ctx_, db(), "ANNA@example.org"); }, kErrNotFound);
  EXPECT_EQ(CountUsers(ctx_, db()), 2);  // with the fixture's user

  // The second user has a fresh id, so the conflict can only come from the address.
  ExpectErr([&] { InsertUser(ctx_, db(), NewUser("anna@example.org", "Altra")); }, kErrConflict);
  // Check violations are the database's, not conflicts.
  for (const std::string& email :
       std::vector<std::string>{"Anna2@example.org", "ab", std::string(255, 'a')}) {
    try {
      InsertUser(ctx_, db(), NewUser(email, "X"));
      ADD_FAILURE() << email << " accepted";
    } catch (const Error& e) {
      EXPECT_FALSE(errors::Is(e, kErrConflict)) << email;
    }
  }

  // Malformed ids must be answered before any SQL is sent, which the statement count of 0 proves.
  // The organisation id below is malformed because its first character is cut off.
  CountingRunner counting(db());
  ExpectErr([&] { GetUser(ctx_, counting, "abc"); }, kErrNotFound);
  EXPECT_TRUE(UsersByIDs(ctx_, counting, {"abc", ""}).empty());
  EXPECT_TRUE(MembershipsOfUser(ctx_, counting, "abc").empty());
  ExpectErr([&] { OrgMembership(ctx_, counting, org_id_.substr(1), u.id); }, kErrNotFound);
  EXPECT_EQ(counting.statements, 0);
  // A malformed id is dropped without spoiling the batch: three ids go in, two users come out.
  EXPECT_EQ(UsersByIDs(ctx_, db(), {u.id, "abc", user_id_}).size(), 2u);
}

TEST_P(UserStoreTest, InsertIfAbsentKeepsTheExistingUser) {
  User u = NewUser("bruno@example.org", "Bruno");
  u.password_hash = "h1";
  EXPECT_TRUE(InsertUserIfAbsent(ctx_, db(), u));
  // This row differs in id, name and hash, so the three checks below would show any overwrite.
  User other = NewUser("bruno@example.org", "Someone else");
  EXPECT_FALSE(InsertUserIfAbsent(ctx_, db(), other));
  User got = UserByEmail(ctx_, db(), "bruno@example.org");
  EXPECT_EQ(got.id, u.id);
  EXPECT_EQ(got.name, "Bruno");
  EXPECT_EQ(got.password_hash, "h1");

  // Concurrent calls with one address: exactly one inserts.
  std::atomic<int> inserted{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&] {
      // Each thread has its own Context, while the database handle is shared, so the inserts
      // really compete for the address.
      Context ctx;
      if (InsertUserIfAbsent(ctx, db(), NewUser("carla@example.org", "Carla"))) ++inserted;
    });
  }
  // Joining comes before the count is read: a thread still running could change it later, and
  // destroying an unjoined std::thread ends the program.
  for (auto& t : threads) t.join();
  EXPECT_EQ(inserted.load(), 1);
}

TEST_P(UserStoreTest, PasswordProfileAndLogin) {
  std::string missing = NewID();
  // With a well-formed id that has no row, setting a password or profile reports not found,
  // whereas rehashing and touching the login do nothing.
  ExpectErr([&] { SetUserPassword(ctx_, db(), missing, "h", now_); }, kErrNotFound);
  ExpectErr([&] { UpdateUserProfile(ctx_, db(), missing, "N", "en", now_); }, kErrNotFound);
  EXPECT_NO_THROW(RehashUserPassword(ctx_, db(), missing, "h", now_));
  EXPECT_NO_THROW(TouchUserLogin(ctx_, db(), missing, now_));

  SetUserPassword(ctx_, db(), user_id_, "first", now_ + seconds(1));
  User u = GetUser(ctx_, db(), user_id_);
  EXPECT_EQ(u.password_hash, "first");
  EXPECT_EQ(u.password_changed_at, now_ + seconds(1));
  RehashUserPassword(ctx_, db(), user_id_, "rehashed", now_ + seconds(2));
  u = GetUser(ctx_, db(), user_id_);
  EXPECT_EQ(u.password_hash, "rehashed");
  EXPECT_EQ(u.password_changed_at, now_ + seconds(1)) << "a rehash is no password change";
  EXPECT_EQ(u.updated_at, now_ + seconds(2));
  UpdateUserProfile(ctx_, db(), user_id_, "Ufficio", "en", now_ + seconds(3));
  TouchUserLogin(ctx_, db(), user_id_, now_ + seconds(4));
  u = GetUser(ctx_, db(), user_id_);
  EXPECT_EQ(u.name, "Ufficio");
  EXPECT_EQ(u.locale, "en");
  EXPECT_EQ(u.last_login_at, now_ + seconds(4));
  // Touching the login also moves updated_at, from second 3 of the profile change to second 4.
  EXPECT_EQ(u.updated_at, now_ + seconds(4));
}

TEST_P(UserStoreTest, MembershipsAndTheirScopes) {
  Membership marina_m = NewMembership(user_id_, "dock", marina_.ID());
  InsertMembership(ctx_, db(), marina_m);
  Membership org_m = NewMembership(user_id_, "director");
  org_m.created_at = now_ + seconds(1);  // later, yet listed first
  InsertMembership(ctx_, db(), org_m);

  auto mine = MembershipsOfUser(ctx_, db(), user_id_);
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0].id, org_m.id);
  EXPECT_EQ(mine[0].marina_id, "");
  EXPECT_EQ(mine[1].id, marina_m.id);

  EXPECT_EQ(MarinaMembership(ctx_, db(), marina_, user_id_).role, "dock");
  ExpectErr([&] { MarinaMembership(ctx_, db(), other_, user_id_); }, kErrNotFound,
            "organisation-wide memberships do not count");
  EXPECT_EQ(OrgMembership(ctx_, db(), org_id_, user_id_).role, "director");

  // The role plays no part in uniqueness: "viewer" is refused although the existing row says
  // "director". Organisation-wide rows have a NULL marina, and a plain unique index treats NULLs
  // as distinct, so the schema needs more than that to refuse this one.
  ExpectErr([&] { InsertMembership(ctx_, db(), NewMembership(user_id_, "viewer")); }, kErrConflict,
            "second organisation-wide membership");
  ExpectErr([&] { InsertMembership(ctx_, db(), NewMembership(user_id_, "viewer", marina_.ID())); },
            kErrConflict, "second membership of the marina");
  // A marina of another organisation, and a user that does not exist: foreign keys.
  std::string org2 = NewID();
  // The second organisation really exists, so wrong_org fails on the pairing of marina and
  // organisation and not on a missing organisation.
  db().Exec(ctx_,
            "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, ?, ?, ?)",
            {org2, "Altra", now_, now_});
  Membership wrong_org = NewMembership(user_id_, "viewer", marina_.ID());
  wrong_org.organization_id = org2;
  Membership no_user = NewMembership(NewID(), "viewer");
  for (const Membership* m : {&wrong_org, &no_user}) {
    try {
      InsertMembership(ctx_, db(), *m);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_TRUE(IsForeignKeyViolation(e)) << e.what();
    }
  }

  UpdateMembershipRole(ctx_, db(), marina_m.id, "office", now_ + seconds(5));
  EXPECT_EQ(MarinaMembership(ctx_, db(), marina_, user_id_).role, "office");
  ExpectErr([&] { UpdateMembershipRole(ctx_, db(), NewID(), "office", now_); }, kErrNotFound);
  DeleteMembership(ctx_, db(), marina_m.id);
  ExpectErr([&] { DeleteMembership(ctx_, db(), marina_m.id); }, kErrNotFound);
  EXPECT_EQ(MembershipsOfUser(ctx_, db(), user_id_).size(), 1u);

  // Memberships go with their marina.
  InsertMembership(ctx_, db(), NewMembership(user_id_, "yard", other_.ID()));
  // The marina is removed with plain SQL, so the database itself has to remove the new "yard" row.
  // That leaves the organisation-wide membership alone.
  db().Exec(ctx_, "DELETE FROM marinas WHERE id = ?", {other_.ID()});
  EXPECT_EQ(MembershipsOfUser(ctx_, db(), user_id_).size(), 1u);
}

TEST_P(UserStoreTest, MemberListingsAndOwners) {
  // The fixture's user "Office": director of the organisation and dock hand of marina A.
  InsertMembership(ctx_, db(), NewMembership(user_id_, "director"));
  InsertMembership(ctx_, db(), NewMembership(user_id_, "dock", marina_.ID()));
  User owner = NewUser("ada@example.org", "Ada");
  owner.password_hash = "h";
  InsertUser(ctx_, db(), owner);
  InsertMembership(ctx_, db(), NewMembership(owner.id, "owner"));
  // An inactive owner separates two queries: OrgOwners still lists Zeno, while
  // CountActiveOrgOwners counts only Ada.
  User gone = NewUser("zeno@example.org", "Zeno", /*active=*/false);
  InsertUser(ctx_, db(), gone);
  InsertMembership(ctx_, db(), NewMembership(gone.id, "owner"));
  User elsewhere = NewUser("bea@example.org", "Bea");
  InsertUser(ctx_, db(), elsewhere);
  InsertMembership(ctx_, db(), NewMembership(elsewhere.id, "yard", other_.ID()));
  // confirmed_at is filled in, and the listing is expected to report this row as totp_enabled.
  db().Exec(ctx_,
            "INSERT INTO user_totp (id, user_id, secret_enc, confirmed_at, created_at, "
            "updated_at) VALUES (?, ?, ?, ?, ?, ?)",
            {NewID(), owner.id, "v1:sealed", now_, now_, now_});

  auto in_a = MarinaMembers(ctx_, db(), marina_);
  // One entry per membership, not per person: Ada and Zeno through the organisation, Office twice.
  // Bea belongs only to the other marina and is absent.
  ASSERT_EQ(in_a.size(), 4u);
  EXPECT_EQ(in_a[0].name, "Ada");
  EXPECT_TRUE(in_a[0].has_password);
  EXPECT_TRUE(in_a[0].totp_enabled);
  EXPECT_EQ(in_a[1].name, "Office");
  EXPECT_EQ(in_a[2].name, "Office");
  EXPECT_FALSE(in_a[1].has_password);
  EXPECT_FALSE(in_a[1].totp_enabled);
  // The organisation-wide row sorts last on PostgreSQL and first on SQLite (NULL order).
  EXPECT_EQ(in_a[pg() ? 2 : 1].marina_id, "");
  EXPECT_EQ(in_a[pg() ? 1 : 2].marina_id, marina_.ID());
  EXPECT_EQ(in_a[3].name, "Zeno");
  EXPECT_FALSE(in_a[3].active);

  // Here Office appears once, as director, because the "dock" membership is tied to the first
  // marina.
  auto in_b = MarinaMembers(ctx_, db(), other_);
  std::vector<std::string> names;
  for (const auto& m : in_b) names.push_back(m.name + "/" + m.role);
  EXPECT_EQ(names,
            (std::vector<std::string>{"Ada/owner", "Bea/yard", "Office/director", "Zeno/owner"}));

  auto owners = OrgOwners(ctx_, db(), org_id_);
  ASSERT_EQ(owners.size(), 2u);
  EXPECT_EQ(owners[0].email, "ada@example.org");
  EXPECT_EQ(owners[1].email, "zeno@example.org");
  EXPECT_EQ(CountActiveOrgOwners(ctx_, db(), org_id_), 1);
}

VORLO_STORE_SUITE(UserStoreTest);

}  // namespace
}  // namespace vorlo::store
