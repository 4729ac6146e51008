// The fixture of the store tests: a fresh, fully migrated database of the engine under test
// (SQLite, and PostgreSQL in a schema of its own when VORLO_TEST_DATABASE_URL is set), with one
// organisation, two marinas and a user.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "store/db/testdb.h"
#include "store/db/types.h"

namespace vorlo::store {

class StoreTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override;
  // Inserts the organisation, the two marinas and the user (again after a schema reset).
  void Seed();

  DB& db() { return tdb_->db(); }
  bool pg() const { return GetParam() == Kind::kPostgres; }
  // Inserts a marina of the organisation and returns its scope.
  MarinaScope AddMarina(std::string_view slug);
  // Inserts a person of the scope's marina and returns its id, for rows that name a customer.
  std::string AddCustomer(const MarinaScope& scope);

  Context ctx_;
  std::unique_ptr<TestDB> tdb_;
  std::string org_id_;
  MarinaScope marina_;
  MarinaScope other_;  // a second marina of the same organisation
  std::string user_id_;
  Time now_{};  // a fixed instant with microseconds
};

// A runner that counts the statements it passes on, for "runs no statement" checks.
class CountingRunner final : public Runner {
 public:
  explicit CountingRunner(Runner& inner) : inner_(inner) {}
  Kind kind() const override { return inner_.kind(); }
  int statements = 0;

 protected:
  ExecResult DoExec(const Context& ctx, std::string_view sql,
                    std::span<const Value> args) override {
    ++statements;
    return inner_.Exec(ctx, sql, args);
  }
  void DoQuery(const Context& ctx, std::string_view sql, std::span<const Value> args,
               const RowFunc& fn) override {
    ++statements;
    inner_.QueryEach(ctx, sql, args, fn);
  }

 private:
  Runner& inner_;
};

#define VORLO_STORE_SUITE(Suite)                                              \
  INSTANTIATE_TEST_SUITE_P(Engines, Suite, ::testing::ValuesIn(TestKinds()), \
                           KindNamer())

}  // namespace vorlo::store
