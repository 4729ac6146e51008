// A migrated database of the engine under test with two organisations (the second with one
// marina of its own) and two marinas in the first, the fake clock, the audit writer and the
// outbox: what the tenancy services' tests share.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/auth/principal.h"
#include "domain/event/outbox.h"
#include "migrations/testdb.h"
#include "store/db/testdb.h"
#include "store/db/types.h"

namespace vorlo::tenancytest {

// Suites derive from this class and take the engine as their parameter. Rows are inserted with
// plain SQL instead of through the services, so the set-up leaves no audit rows or events and the
// tests can count from zero.
class TenancyDBTest : public ::testing::TestWithParam<store::Kind> {
 protected:
  // Runs before each test, so no test sees another's rows. The database and now_ must be ready
  // before the first insert, and each organisation before its marinas.
  void SetUp() override {
    using namespace std::chrono;
    tdb_ = migrations::MigratedTestDB(GetParam());
    // 10:20:00.123456 on 15 June 2025. The microseconds are not zero, so a time cut to
    // milliseconds would no longer compare equal.
    now_ = Time(sys_days(2025y / 6 / 15) + 10h + 20min + microseconds(123456));
    // Gives code that reads the clock the same instant as the timestamps of the inserted rows.
    clock_.Set(now_);
    org_id_ = AddOrg("Porto");
    marina_ = AddMarina(org_id_, "porto-uno");
    other_ = AddMarina(org_id_, "porto-due");
    foreign_org_ = AddOrg("Altro");
    foreign_ = AddMarina(foreign_org_, "altro-porto");
  }

  std::string AddOrg(std::string_view name) {
    std::string id = store::NewID();
    // Columns left out, such as the version, take their schema defaults; the update tests rely on
    // that version being 1.
    db().Exec(ctx_,
              "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, ?, ?, ?)",
              {id, name, now_, now_});
    return id;
  }
  store::MarinaScope AddMarina(const std::string& org, std::string_view slug) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, ?, ?)",
              {id, org, slug, slug, now_, now_});
    // The pair needs no lookup, since the row was just inserted with exactly this id and
    // organisation.
    return store::MarinaScope::Unchecked(id, org);
  }
  // A person of the marina, for rows that name a customer.
  std::string AddCustomer(const store::MarinaScope& scope) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
              "VALUES (?, ?, 'person', 'Rossi', ?, ?)",
              {id, scope.ID(), now_, now_});
    return id;
  }
  std::string AddUser(std::string_view email, std::string_view name, bool with_password = true,
                      bool active = true) {
    std::string id = store::NewID();
    // The hash is the literal text "x", or an empty value when with_password is false.
    db().Exec(ctx_,
              "INSERT INTO users (id, email, password_hash, name, locale, active, created_at, "
              "updated_at) VALUES (?, ?, ?, ?, 'it', ?, ?, ?)",
              {id, email, with_password ? store::Value("x") : store::Value(), name, active, now_,
               now_});
    return id;
  }
  // A user principal with one grant.
  static auth::Principal UserWith(std::string user_id, std::string org, std::string marina,
                                  auth::Role role) {
    auth::Principal p;
    p.kind = std::string(auth::kKindUser);
    p.user_id = std::move(user_id);
    // An empty marina makes the grant organisation-wide, as Owner() uses it; a marina id limits it
    // to that marina. No user row is written.
    p.grants.push_back(auth::Grant{std::move(org), std::move(marina), role});
    return p;
  }
  // Call it after SetUp, which fills org_id_. The user id is freshly generated and has no row in
  // users.
  auth::Principal Owner() const { return UserWith(owner_user_, org_id_, "", auth::Role::kOwner); }

  // Reads the first column of the first row. A query without rows also gives 0, so a zero does not
  // tell the two apart.
  int64_t Count(std::string_view sql, std::initializer_list<store::Value> args = {}) {
    auto row = db().QueryRow(ctx_, sql, args);
    return row ? row->Int(0) : 0;
  }
  int64_t Events(std::string_view type) {
    return Count("SELECT COUNT(*) FROM outbox_events WHERE type = ?", {type});
  }
  int64_t AuditRows(std::string_view action) {
    return Count("SELECT COUNT(*) FROM audit_log WHERE action = ?", {action});
  }

  // Valid only once SetUp has created tdb_; before that the pointer is null.
  store::DB& db() { return tdb_->db(); }

  Context ctx_;
  std::unique_ptr<store::TestDB> tdb_;
  // Must stay declared before audit_ and outbox_, whose initialisers take it, because members are
  // built in order of declaration.
  clock::Fake clock_;
  audit::Writer audit_{clock_};
  event::Outbox outbox_{clock_};
  Time now_{};
  std::string org_id_;
  std::string foreign_org_;
  store::MarinaScope marina_;
  store::MarinaScope other_;
  store::MarinaScope foreign_;
  std::string owner_user_ = store::NewID();
};

// Each suite needs this once at namespace scope: tests written with TEST_P do not run until they
// are instantiated. It creates one run for each kind in TestKinds().
#define VORLO_TENANCY_SUITE(Suite)                                                   \
  INSTANTIATE_TEST_SUITE_P(Engines, Suite, ::testing::ValuesIn(store::TestKinds()), \
                           store::KindNamer())

}  // namespace vorlo::tenancytest
