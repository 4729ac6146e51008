/*
 * Checks the permission rules in two stages. The first tests build principals by hand and need no
 * database: they pin the role table, the way grants combine, the limits on keys and pending
 * enrolment, and the error types callers inspect. AuthorizeTest then runs the Authorize functions
 * against a migrated database for each store kind, with two organisations and four marinas
 * inserted by SetUp. Its Outcome helper turns a thrown error into a sentinel pointer, so a whole
 * refusal can be compared in one line.
 */
#include "domain/auth/principal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "domain/auth/errors.h"
#include "migrations/testdb.h"
#include "store/db/testdb.h"

namespace vorlo::auth {
namespace {

using P = Permission;

// Counting per role catches a changed cell in the table without restating it. Director, for
// instance, is 40 less organization.manage, users.manage and providers.configure, hence 37.
TEST(RoleTable, PermissionsHeldPerRole) {
  // The "permissions held" row of the role table, in role order.
  const std::pair<Role, int> kWant[] = {{Role::kOwner, 40},     {Role::kDirector, 37},
                                        {Role::kOffice, 23},    {Role::kAccounting, 17},
                                        {Role::kDock, 13},      {Role::kYardMgr, 15},
                                        {Role::kYard, 6},       {Role::kRental, 10},
                                        {Role::kViewer, 8},     {Role::kNone, 0}};
  for (auto [role, want] : kWant) {
    int held = 0;
    for (Permission p : AllPermissions()) held += RoleHolds(role, p) ? 1 : 0;
    EXPECT_EQ(held, want) << Name(role);
  }
}

TEST(RoleTable, NamesRoundTripInCatalogueOrder) {
  ASSERT_EQ(AllPermissions().size(), 40u);
  // The first and last names tie both ends of the name table to the enum. The round trip below
  // also fails if two rows share a name, because ParsePermission returns the first match.
  EXPECT_EQ(Name(AllPermissions().front()), "organization.manage");
  EXPECT_EQ(Name(AllPermissions().back()), "providers.configure");
  for (Permission p : AllPermissions()) EXPECT_EQ(ParsePermission(Name(p)), p);
  EXPECT_EQ(ParsePermission("marina.write"), std::nullopt);
  EXPECT_EQ(ParseRole("yard_mgr"), Role::kYardMgr);
  // The empty text is a known name and gives kNone, whereas an unknown name such as "admin" gives
  // no role at all.
  EXPECT_EQ(ParseRole(""), Role::kNone);
  EXPECT_EQ(ParseRole("admin"), std::nullopt);
  EXPECT_FALSE(APIKeyScopeAllowed(P::kUsersManage));
  EXPECT_FALSE(APIKeyScopeAllowed(P::kOrganizationManage));
  EXPECT_TRUE(APIKeyScopeAllowed(P::kReportsAll));
  EXPECT_FALSE(APIKeyScopeAllowed("users.manage"));
  EXPECT_FALSE(APIKeyScopeAllowed("nope"));
  EXPECT_TRUE(APIKeyScopeAllowed("map.view"));
}

// The fixed id "u1" is what ActorAndID expects to find in the actor and in the key.
Principal User(std::vector<Grant> grants) {
  return Principal{.kind = "user", .user_id = "u1", .grants = std::move(grants)};
}

TEST(Principal, CanUnionsOrgWideAndMarinaGrants) {
  // Each role holds something the other lacks: office has customers.write but not reports.all, and
  // viewer the reverse. Both being allowed on M therefore needs both grants.
  Principal p = User({{"A", "", Role::kViewer}, {"A", "M", Role::kOffice}});
  EXPECT_TRUE(p.Can("A", "M", P::kCustomersWrite));   // office on M
  EXPECT_TRUE(p.Can("A", "M", P::kReportsAll));       // viewer, organisation-wide
  EXPECT_FALSE(p.Can("A", "N", P::kCustomersWrite));  // only viewer on N
  EXPECT_TRUE(p.Can("A", "N", P::kReportsAll));
  EXPECT_FALSE(p.Can("B", "M", P::kMapView));  // a grant of A never applies in B
  EXPECT_FALSE(p.Can("A", "", P::kCustomersWrite));  // empty marina: organisation-wide only
  EXPECT_EQ(p.RolesOn("A", "M"), (std::vector<Role>{Role::kViewer, Role::kOffice}));
  EXPECT_EQ(p.RolesOn("A", "N"), (std::vector<Role>{Role::kViewer}));
  EXPECT_TRUE(p.HasRole(Role::kOffice));
  EXPECT_FALSE(p.HasRole(Role::kOwner));
  EXPECT_TRUE(p.InOrganization("A"));
  EXPECT_FALSE(p.InOrganization("B"));
  EXPECT_TRUE(p.OrgWide("A"));
}

TEST(Principal, OwnerAndDirectorLimits) {
  Principal director = User({{"A", "", Role::kDirector}});
  EXPECT_FALSE(director.Can("A", "M", P::kUsersManage));
  EXPECT_TRUE(director.Can("A", "M", P::kAuditRead));
  Principal marina_owner = User({{"A", "M", Role::kOwner}});
  // All 40 owner permissions except organization.manage, which a marina-bound grant cannot give.
  EXPECT_EQ(marina_owner.PermissionsOn("A", "M").size(), 39u);
  EXPECT_FALSE(marina_owner.Can("A", "M", P::kOrganizationManage));
  EXPECT_FALSE(marina_owner.IsOwnerAnywhere());
  EXPECT_EQ(marina_owner.FirstOwnedOrganization(), "");
  // The grant in B comes first but is bound to a marina, so the first owned organisation is A.
  // This shows that the search skips such grants instead of stopping at the first owner role.
  Principal owner = User({{"B", "M", Role::kOwner}, {"A", "", Role::kOwner}});
  EXPECT_TRUE(owner.Can("A", "X", P::kOrganizationManage));
  EXPECT_TRUE(owner.IsOwnerAnywhere());
  EXPECT_EQ(owner.FirstOwnedOrganization(), "A");
  // The grants stay as they are; the flag alone has to empty every answer, including marina.read,
  // which every role holds.
  owner.totp_enrolment_required = true;
  EXPECT_FALSE(owner.IsOwnerAnywhere());
  EXPECT_FALSE(owner.Can("A", "X", P::kMarinaRead));
  EXPECT_TRUE(owner.PermissionsOn("A", "X").empty());
}

TEST(Principal, YardPermissionsInCatalogueOrder) {
  Principal p = User({{"A", "", Role::kYard}});
  // Compares the whole vector, so both the six permissions and their order are fixed. Callers that
  // show or store the list can rely on catalogue order.
  EXPECT_EQ(p.PermissionsOn("A", "M"),
            (std::vector<Permission>{P::kMarinaRead, P::kDevicesPairSelf, P::kYardRead,
                                     P::kYardTimesheets, P::kMaintenanceReport, P::kMapView}));
}

TEST(Principal, APIKeyHoldsItsScopesOnItsMarinaOnly) {
  // The grant has no role, so whatever this key may do comes from its scopes. One of the two
  // scopes is deliberately forbidden for keys.
  Principal key{.kind = "api_key",
                .api_key_id = "k1",
                .grants = {{"A", "M", Role::kNone}},
                .scopes = {P::kReportsAll, P::kUsersManage}};
  EXPECT_TRUE(key.Can("A", "M", P::kReportsAll));
  EXPECT_FALSE(key.Can("A", "N", P::kReportsAll));
  EXPECT_FALSE(key.Can("A", "M", P::kUsersManage));  // never a key's, even when stored
  EXPECT_FALSE(key.Can("A", "M", P::kMapView));
  // The key is bound to M, so its grant does not apply to the organisation itself, even for a
  // scope it holds.
  EXPECT_FALSE(key.Can("A", "", P::kReportsAll));
  EXPECT_EQ(key.ID(), "api_key:k1");
  EXPECT_EQ(key.Actor(), (audit::Actor{"api_key", "k1"}));
}

TEST(Principal, ActorAndID) {
  // Carries a user id as well, to show that the kind decides which id identifies the caller.
  Principal device{.kind = "device", .user_id = "u", .device_id = "d"};
  EXPECT_EQ(device.Actor(), (audit::Actor{"device", "d"}));
  EXPECT_EQ(device.ID(), "device:d");
  Principal user = User({});
  EXPECT_EQ(user.Actor(), (audit::Actor{"user", "u1"}));
  EXPECT_EQ(user.ID(), "user:u1");
  EXPECT_EQ(ActorOf(nullptr), audit::SystemActor());
  EXPECT_FALSE(Can(nullptr, "A", "M", P::kMarinaRead));
  EXPECT_TRUE(PermissionsOn(nullptr, "A", "M").empty());
  EXPECT_EQ(FirstOwnedOrganization(nullptr), "");
}

TEST(Principal, TravelsInTheContext) {
  Context ctx;
  EXPECT_EQ(PrincipalFrom(ctx), nullptr);
  Context with = WithPrincipal(ctx, User({{"A", "", Role::kDock}}));
  ASSERT_NE(PrincipalFrom(with), nullptr);
  EXPECT_EQ(PrincipalFrom(with)->grants.size(), 1u);
}

TEST(Errors, RateLimitAndValidation) {
  using namespace std::chrono_literals;
  // Units below the largest one are printed even when zero: exactly one hour reads 1h0m0s, while
  // 45 seconds has no minute part.
  const std::pair<Duration, std::string_view> kCases[] = {
      {1s, "auth: rate limited, retry after 1s"},
      {45s, "auth: rate limited, retry after 45s"},
      {14min + 3s, "auth: rate limited, retry after 14m3s"},
      {1h, "auth: rate limited, retry after 1h0m0s"}};
  for (auto [d, want] : kCases) {
    Error e = MakeRateLimitError(d);
    EXPECT_EQ(e.message(), want);
    EXPECT_TRUE(errors::Is(e, kErrRateLimited));
    // The typed error must survive inside the general Error, so that a caller can read the exact
    // delay instead of parsing the message.
    ASSERT_NE(errors::As<RateLimitError>(e), nullptr);
    EXPECT_EQ(errors::As<RateLimitError>(e)->retry_after, d);
  }

  // With no field added there is no error to return or throw, so a validator can call ThrowIfAny
  // unconditionally at its end.
  ValidationError v;
  EXPECT_EQ(v.Err(), std::nullopt);
  EXPECT_NO_THROW(v.ThrowIfAny());
  v.Add("name", "required");
  v.Add("to", "before_from");
  Error e = *v.Err();
  EXPECT_EQ(e.message(), "auth: invalid input (2 fields)");
  // Wrapping must lose neither the sentinel nor the field list, since outer layers look for both.
  // The fields are expected in the order they were added.
  EXPECT_TRUE(errors::Is(errors::Wrap("svc", e), kErrInvalidInput));
  const auto* got = errors::As<ValidationError>(errors::Wrap("svc", e));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->fields, (std::vector<FieldError>{{"name", "required"}, {"to", "before_from"}}));
}

// Authorisation against real marinas on both engines.
class AuthorizeTest : public ::testing::TestWithParam<store::Kind> {
 protected:
  // The organisations come first because each marina row carries the id of one. The four marinas
  // differ in one respect each: ordinary, second in the same organisation, archived, and in
  // another organisation.
  void SetUp() override {
    using namespace std::chrono;
    tdb_ = migrations::MigratedTestDB(GetParam());
    org_ = AddOrg();
    other_org_ = AddOrg();
    marina_ = AddMarina(org_, "porto-uno", false);
    second_ = AddMarina(org_, "porto-due", false);
    archived_ = AddMarina(org_, "porto-old", true);
    foreign_ = AddMarina(other_org_, "porto-estero", false);
  }
  store::DB& db() { return tdb_->db(); }
  std::string AddOrg() {
    std::string id = store::NewID();
    db().Exec(ctx_, "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, ?, ?, ?)",
              {id, "Org", now_, now_});
    return id;
  }
  std::string AddMarina(const std::string& org, std::string_view slug, bool archived) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, ?, ?)",
              {id, org, slug, slug, now_, now_});
    // Every marina is inserted as active and archived by a separate update, so one INSERT serves
    // both cases.
    if (archived) {
      db().Exec(ctx_, "UPDATE marinas SET archived_at = ? WHERE id = ?", {now_, id});
    }
    return id;
  }
  // The sentinel an authorisation throws, or nullptr when it succeeds.
  template <class F>
  const Sentinel* Outcome(F&& f) {
    // Holds the addresses of the sentinels, so a test compares pointers. The first match is
    // returned.
    const Sentinel* const kAll[] = {&kErrUnauthenticated, &kErrTOTPEnrolmentRequired,
                                    &kErrNotFound, &kErrForbidden};
    try {
      f();
      return nullptr;
    } catch (const Error& e) {
      for (const Sentinel* s : kAll) {
        if (errors::Is(e, *s)) return s;
      }
      // An error outside the list is recorded as a failure here, so the nullptr that follows
      // cannot pass for success.
      ADD_FAILURE() << e.what();
      return nullptr;
    }
  }

  Context ctx_;
  std::unique_ptr<store::TestDB> tdb_;
  // A fixed instant, so the inserted rows do not depend on the clock.
  Time now_ = Time(std::chrono::sys_days(std::chrono::year(2025) / 6 / 15));
  std::string org_, other_org_, marina_, second_, archived_, foreign_;
};

TEST_P(AuthorizeTest, MarinaResolutionAndGrants) {
  // The owner grant on the archived marina matters: without it, not found could come from the
  // missing grant instead of from the archiving.
  Principal p = User({{org_, marina_, Role::kYard}, {org_, archived_, Role::kOwner}});
  store::MarinaScope scope = p.Authorize(ctx_, db(), marina_, P::kYardTimesheets);
  EXPECT_EQ(scope.ID(), marina_);
  EXPECT_EQ(scope.OrgID(), org_);

  struct Case {
    std::string marina;
    Permission perm;
    const Sentinel* want;
  };
  // The permission is map.view, which every role holds, in all cases but one, so those not found
  // results cannot be due to a missing right. The customers.write case reaches a marina the yard
  // role covers but lacks that permission on, which is the only way to forbidden here.
  const Case kCases[] = {
      {"porto-uno", P::kMapView, &kErrNotFound},               // a slug is never looked up
      {store::NewID(), P::kMapView, &kErrNotFound},            // no such marina
      {archived_, P::kMapView, &kErrNotFound},                 // archived counts as missing
      {second_, P::kMapView, &kErrNotFound},                   // no grant applies
      {foreign_, P::kMapView, &kErrNotFound},                  // another organisation
      {marina_.substr(0, 35) + "x", P::kMapView, &kErrNotFound},  // malformed id
      {marina_, P::kCustomersWrite, &kErrForbidden},           // granted, without the right
      {marina_, P::kMapView, nullptr},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Outcome([&] { p.Authorize(ctx_, db(), c.marina, c.perm); }), c.want) << c.marina;
  }

  EXPECT_EQ(Outcome([&] { Authorize(ctx_, db(), nullptr, marina_, P::kMapView); }),
            &kErrUnauthenticated);
  // The copy keeps the grants of p, so the flag is the only difference.
  Principal pending = p;
  pending.totp_enrolment_required = true;
  // Refused before any lookup: even a marina that does not exist reads "enrolment required".
  EXPECT_EQ(Outcome([&] { pending.Authorize(ctx_, db(), store::NewID(), P::kMapView); }),
            &kErrTOTPEnrolmentRequired);
}

TEST_P(AuthorizeTest, AuthorizeAnyTriesInOrder) {
  Principal p = User({{org_, "", Role::kAccounting}});  // yard.read, not yard.manage
  // yard.manage is refused as forbidden and the loop goes on to yard.read. The returned permission
  // tells the caller which of the two was granted.
  auto [scope, perm] = p.AuthorizeAny(ctx_, db(), marina_, {P::kYardManage, P::kYardRead});
  EXPECT_EQ(scope.ID(), marina_);
  EXPECT_EQ(perm, P::kYardRead);
  EXPECT_EQ(Outcome([&] { p.AuthorizeAny(ctx_, db(), marina_, {}); }), &kErrForbidden);
  EXPECT_EQ(Outcome([&] {
              p.AuthorizeAny(ctx_, db(), marina_, {P::kYardManage, P::kProvidersConfigure});
            }),
            &kErrForbidden);
  EXPECT_EQ(Outcome([&] {
              // Here the marina does not exist, so the first attempt ends the search with not
              // found instead of turning into forbidden.
              p.AuthorizeAny(ctx_, db(), store::NewID(), {P::kYardManage, P::kYardRead});
            }),
            &kErrNotFound);
}

TEST_P(AuthorizeTest, AuthorizeOrgCountsOrganisationWideGrantsOnly) {
  Principal owner = User({{org_, "", Role::kOwner}});
  EXPECT_EQ(owner.AuthorizeOrg(ctx_, db(), org_, P::kOrganizationManage).ID(), org_);
  // This organisation does exist in the database, so the refusal comes from the grants and reads
  // the same as the random id below.
  EXPECT_EQ(Outcome([&] { owner.AuthorizeOrg(ctx_, db(), other_org_, P::kMarinaRead); }),
            &kErrNotFound);
  EXPECT_EQ(Outcome([&] { owner.AuthorizeOrg(ctx_, db(), store::NewID(), P::kMarinaRead); }),
            &kErrNotFound);
  // "Org" is the name AddOrg stores, which shows that organisations are looked up by id and not by
  // name.
  EXPECT_EQ(Outcome([&] { owner.AuthorizeOrg(ctx_, db(), "Org", P::kMarinaRead); }),
            &kErrNotFound);
  // Holding a grant somewhere in the organisation turns not found into forbidden, even for an
  // owner, because a marina-bound grant does not count at this level.
  Principal marina_only = User({{org_, marina_, Role::kOwner}});
  EXPECT_EQ(Outcome([&] { marina_only.AuthorizeOrg(ctx_, db(), org_, P::kMarinaRead); }),
            &kErrForbidden);
  // The scope would allow marina.read, but the key's grant names a marina, so it is refused for
  // the organisation just like the marina owner above.
  Principal key{.kind = "api_key", .api_key_id = "k", .grants = {{org_, marina_, Role::kNone}},
                .scopes = {P::kMarinaRead}};
  EXPECT_EQ(Outcome([&] { key.AuthorizeOrg(ctx_, db(), org_, P::kMarinaRead); }), &kErrForbidden);
  EXPECT_EQ(Outcome([&] { AuthorizeOrg(ctx_, db(), nullptr, org_, P::kMarinaRead); }),
            &kErrUnauthenticated);
}

// Repeats every AuthorizeTest case for each kind that TestKinds returns, with KindNamer supplying
// the test name suffix.
INSTANTIATE_TEST_SUITE_P(Engines, AuthorizeTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::auth
