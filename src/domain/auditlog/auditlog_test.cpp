/*
 * Tests the audit list through the real service, with rows written by the real audit::Writer on
 * each database kind. One test covers order, page sizes, the cursor and the entity filter; the
 * other maps each refusal to the error it must carry. Both rely on a fixture with two marinas in
 * one organisation, so a leak between marinas would show.
 */
#include "domain/auditlog/auditlog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "migrations/testdb.h"
#include "store/db/errors.h"
#include "store/db/testdb.h"

namespace vorlo::auditlog {
namespace {

using namespace std::chrono;
using auth::Role;

class ListTest : public ::testing::TestWithParam<store::Kind> {
 protected:
  void SetUp() override {
    tdb_ = migrations::MigratedTestDB(GetParam());
    clock_.Set(now_);
    org_ = store::NewID();
    db().Exec(ctx_, "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, ?, ?, ?)",
              {org_, "Org", now_, now_});
    marina_ = AddMarina("porto-uno");
    other_ = AddMarina("porto-due");
  }
  store::DB& db() { return tdb_->db(); }
  // The slug doubles as the marina's name. Needs org_ to be set, so SetUp calls it after inserting
  // the organisation.
  std::string AddMarina(std::string_view slug) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, ?, ?)",
              {id, org_, slug, slug, now_, now_});
    return id;
  }
  // Advances the clock first, so successive entries have different times and a definite order. An
  // empty `marina` writes an entry that belongs to no marina.
  void Write(const std::string& marina, std::string entity_type) {
    clock_.Advance(1s);
    writer_.Write(ctx_, db(),
                  audit::Entry{.organization_id = org_,
                               .marina_id = marina,
                               .actor = {"user", "u"},
                               .action = entity_type + ".update",
                               .entity_type = entity_type});
  }
  Context ctx_;
  std::unique_ptr<store::TestDB> tdb_;
  clock::Fake clock_;
  audit::Writer writer_{clock_};
  Time now_ = Time(sys_days(year(2025) / 6 / 15) + 9h);
  std::string org_, marina_, other_;
};

TEST_P(ListTest, NewestFirstPerMarinaWithLimits) {
  // 205 rows are more than the largest page of 200. Even values of i give 103 customers and odd
  // ones 102 vessels.
  for (int i = 0; i < 205; ++i) Write(marina_, i % 2 == 0 ? "customer" : "vessel");
  Write(other_, "customer");
  Write("", "organization");  // account-wide: listed nowhere

  // A grant with an empty marina id covers the whole organisation, so the director can read both
  // marinas.
  auth::Principal director{.kind = "user", .user_id = "d", .grants = {{org_, "", Role::kDirector}}};
  Service service(db());
  auto page = service.List(ctx_, &director, marina_, "", 0, {});
  EXPECT_EQ(page.items.size(), 50u);
  EXPECT_FALSE(page.next_cursor.empty());
  // Ids grow with time, so a larger id in front means newest first.
  EXPECT_GT(page.items[0].id, page.items[1].id);
  EXPECT_EQ(service.List(ctx_, &director, marina_, "", 500, {}).items.size(), 200u);
  auto rest = service.List(ctx_, &director, marina_, page.next_cursor, 200, {});
  // 205 rows less the 50 of the first page leave 155, which fits in one page of 200, so no cursor
  // follows.
  EXPECT_EQ(rest.items.size(), 155u);
  EXPECT_TRUE(rest.next_cursor.empty());
  EXPECT_EQ(service.List(ctx_, &director, other_, "", 0, {}).items.size(), 1u);
  Filter vessels{.entity_type = "vessel"};
  EXPECT_EQ(service.List(ctx_, &director, marina_, "", 200, vessels).items.size(), 102u);
}

TEST_P(ListTest, Refusals) {
  Service service(db());
  // Returns the sentinel that the thrown error matches, or nullptr when List succeeds. An error
  // outside the list also returns nullptr but fails the test first, so it cannot pass for a
  // success.
  auto refusal = [&](const auth::Principal* p, std::string_view marina, Filter f = {},
                     std::string_view cursor = "") -> const Sentinel* {
    try {
      service.List(ctx_, p, marina, cursor, 0, f);
      return nullptr;
    } catch (const Error& e) {
      for (const Sentinel* s : {&auth::kErrNotFound, &auth::kErrForbidden,
                                &auth::kErrUnauthenticated, &auth::kErrInvalidInput,
                                &store::kErrInvalidCursor}) {
        if (errors::Is(e, *s)) return s;
      }
      ADD_FAILURE() << e.what();
      return nullptr;
    }
  };
  auth::Principal office{.kind = "user", .user_id = "o", .grants = {{org_, "", Role::kOffice}}};
  auth::Principal owner_here{.kind = "user", .user_id = "w", .grants = {{org_, marina_, Role::kOwner}}};
  // Office staff can see the marina but lack the audit permission, hence forbidden. The owner of
  // one marina has no grant on the other, so that one must look as if it did not exist.
  EXPECT_EQ(refusal(&office, marina_), &auth::kErrForbidden);
  EXPECT_EQ(refusal(&owner_here, other_), &auth::kErrNotFound);
  EXPECT_EQ(refusal(nullptr, marina_), &auth::kErrUnauthenticated);
  EXPECT_EQ(refusal(&owner_here, marina_), nullptr);
  EXPECT_EQ(refusal(&owner_here, marina_, {}, "bogus"), &store::kErrInvalidCursor);
  Time t = now_;
  // Equal bounds are refused as well as reversed ones, since an exclusive end would leave nothing
  // to list. One second apart is enough to pass.
  EXPECT_EQ(refusal(&owner_here, marina_, Filter{.from = t, .to = t}), &auth::kErrInvalidInput);
  EXPECT_EQ(refusal(&owner_here, marina_, Filter{.from = t + 1s, .to = t}), &auth::kErrInvalidInput);
  EXPECT_EQ(refusal(&owner_here, marina_, Filter{.from = t, .to = t + 1s}), nullptr);
  // The refusals above already show that this filter throws; here the field and code inside the
  // error are checked.
  try {
    service.List(ctx_, &owner_here, marina_, "", 0, Filter{.from = t, .to = t});
  } catch (const Error& e) {
    const auto* v = errors::As<auth::ValidationError>(e);
    // Must be ASSERT, as the next line dereferences the pointer.
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->fields, (std::vector<auth::FieldError>{{"to", "before_from"}}));
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, ListTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::auditlog
