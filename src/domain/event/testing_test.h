// A migrated database of the engine under test with one organisation and two marinas, for the
// tests of the outbox and the dispatcher.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "clock/clock.h"
#include "migrations/testdb.h"
#include "store/db/testdb.h"
#include "store/db/types.h"

namespace vorlo::event::testing {

// Runs each test of a derived suite once per database engine. A suite with its own SetUp must call
// this one first, since the handle, clock and marinas exist only afterwards.
class DBTest : public ::testing::TestWithParam<store::Kind> {
 protected:
  void SetUp() override {
    using namespace std::chrono;
    tdb_ = migrations::MigratedTestDB(GetParam());
    // The time carries microseconds, 10:20:00.123456, so a column that cut them off would show in
    // comparisons.
    now_ = Time(sys_days(2025y / 6 / 15) + 10h + 20min + microseconds(123456));
    clock_.Set(now_);
    org_id_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, ?, ?, ?)",
              {org_id_, "Porto", now_, now_});
    marina_ = AddMarina("porto-uno");
    other_ = AddMarina("porto-due");
  }
  // Needs org_id_ already inserted, as the marina row refers to it; the slug doubles as the name.
  store::MarinaScope AddMarina(std::string_view slug) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, ?, ?)",
              {id, org_id_, slug, slug, now_, now_});
    return store::MarinaScope::Unchecked(id, org_id_);
  }
  // Valid only once SetUp has filled tdb_.
  store::DB& db() { return tdb_->db(); }

  Context ctx_;
  std::unique_ptr<store::TestDB> tdb_;
  clock::Fake clock_;
  Time now_{};
  std::string org_id_;
  store::MarinaScope marina_;
  store::MarinaScope other_;
};

// Place it after the suite's class, whose tests must be written with TEST_P to receive the engine.
#define VORLO_DB_SUITE(Suite)                                                        \
  INSTANTIATE_TEST_SUITE_P(Engines, Suite, ::testing::ValuesIn(store::TestKinds()), \
                           store::KindNamer())

}  // namespace vorlo::event::testing
