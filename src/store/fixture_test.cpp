/*
 * Builds the state each store test starts from. SetUp opens the migrated database for the engine
 * given by the test parameter, fixes the clock and then calls Seed, an order that matters because
 * the inserts go through tdb_ and stamp now_. Seed writes the organisation before the marinas,
 * whose rows carry org_id_.
 */
#include "store/fixture_test.h"

#include <chrono>

#include "migrations/testdb.h"

namespace vorlo::store {

void StoreTest::SetUp() {
  using namespace std::chrono;
  tdb_ = migrations::MigratedTestDB(GetParam());
  now_ = Time(sys_days(2025y / 6 / 15) + 10h + 20min + microseconds(123456));
  Seed();
}

void StoreTest::Seed() {
  org_id_ = NewID();
  db().Exec(ctx_,
            "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, ?, ?, ?)",
            {org_id_, "Porto Test", now_, now_});
  marina_ = AddMarina("porto-uno");
  other_ = AddMarina("porto-due");
  user_id_ = NewID();
  db().Exec(ctx_,
            "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
            {user_id_, "office@example.org", "Office", now_, now_});
}

// Needs org_id_ set. The slug doubles as the marina's name, and the scope is built from the ids
// just inserted.
MarinaScope StoreTest::AddMarina(std::string_view slug) {
  std::string id = NewID();
  db().Exec(ctx_,
            "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            {id, org_id_, slug, slug, now_, now_});
  return MarinaScope::Unchecked(id, org_id_);
}

std::string StoreTest::AddCustomer(const MarinaScope& scope) {
  std::string id = NewID();
  db().Exec(ctx_,
            "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
            "VALUES (?, ?, 'person', 'Rossi', ?, ?)",
            {id, scope.ID(), now_, now_});
  return id;
}

}  // namespace vorlo::store
