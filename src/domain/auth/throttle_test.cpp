#include "domain/auth/throttle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "clock/clock.h"
#include "crypto/secret.h"
#include "migrations/testdb.h"
#include "store/db/db.h"
#include "store/db/testdb.h"

namespace vorlo::auth {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

class ThrottleTest : public ::testing::Test {
 protected:
  clock::Fake clock_{Time(sys_days(year(2025) / 6 / 1))};
};

// The limits hold alike in memory and counted in the database on either engine.
enum class Where { kMemory, kSQLite, kPostgres };

class SharedThrottleTest : public ::testing::TestWithParam<Where> {
 protected:
  void SetUp() override {
    if (GetParam() == Where::kSQLite) tdb_ = migrations::MigratedTestDB(store::Kind::kSQLite);
    if (GetParam() == Where::kPostgres) {
      bool pg = false;
      for (store::Kind k : store::TestKinds()) pg = pg || k == store::Kind::kPostgres;
      if (!pg) GTEST_SKIP() << "no PostgreSQL for tests";
      tdb_ = migrations::MigratedTestDB(store::Kind::kPostgres);
    }
  }
  store::DB* db() { return tdb_ ? &tdb_->db() : nullptr; }

  clock::Fake clock_{Time(sys_days(year(2025) / 6 / 1))};
  std::unique_ptr<store::TestDB> tdb_;
};

TEST_P(SharedThrottleTest, AccountFailuresLockForTheWindow) {
  LoginThrottle t(clock_, 30, db());
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(t.Check("198.51.100.7", "ana@example.org").allowed) << i;
    t.Failure("198.51.100.7", "ana@example.org");
    t.Release("ana@example.org");
  }
  clock_.Advance(10min);
  ThrottleDecision d = t.Check("198.51.100.7", "ana@example.org");
  EXPECT_FALSE(d.allowed);
  EXPECT_EQ(d.retry_after, 5min);
  // Blanks and capitals share the account's key.
  EXPECT_FALSE(t.Check("198.51.100.7", "  ANA@Example.org ").allowed);
  clock_.Advance(5min + 1s);
  EXPECT_TRUE(t.Check("198.51.100.7", "ana@example.org").allowed);
  t.Release("ana@example.org");
  // Success clears the failures.
  for (int i = 0; i < 4; ++i) t.Failure("", "bob@example.org");
  t.Success("bob@example.org");
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(t.Check("", "bob@example.org").allowed);
    t.Release("bob@example.org");
  }
}

TEST_P(SharedThrottleTest, ReservationsFillTheBudget) {
  LoginThrottle t(clock_, 30, db());
  for (int i = 0; i < 4; ++i) t.Failure("", "ana@example.org");
  ASSERT_TRUE(t.Check("10.0.0.1", "ana@example.org").allowed);  // the fifth slot, in flight
  ThrottleDecision d = t.Check("10.0.0.2", "ana@example.org");
  EXPECT_FALSE(d.allowed);
  EXPECT_EQ(d.retry_after, 1s);
  t.Release("ana@example.org");
  EXPECT_TRUE(t.Check("10.0.0.2", "ana@example.org").allowed);
}

TEST_P(SharedThrottleTest, AddressesCountByNetwork) {
  LoginThrottle t(clock_, 30, db());
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(t.Check("203.0.113.5", "u" + std::to_string(i)).allowed) << i;
    t.Release("u" + std::to_string(i));
  }
  EXPECT_FALSE(t.Check("203.0.113.5", "x").allowed);
  EXPECT_FALSE(t.Check("203.0.113.200", "x").allowed);  // same /24
  EXPECT_TRUE(t.Check("198.51.100.1", "x").allowed);
  t.Release("x");
  // The refused attempts did not count against the account: it still has all five.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(t.Check("198.51.100.2", "x").allowed) << i;
    t.Failure("", "x");
    t.Release("x");
  }

  LoginThrottle one(clock_, 1, db());
  EXPECT_TRUE(one.Check("10.0.0.5", "a").allowed);
  EXPECT_TRUE(one.Check("10.0.0.6", "b").allowed);  // private addresses count alone
  EXPECT_TRUE(one.Check("2001:db8:abcd:12ff::1", "c").allowed);
  EXPECT_FALSE(one.Check("2001:db8:abcd:1201::9", "d").allowed);  // same /56
  EXPECT_TRUE(one.Check("", "e").allowed);                        // key "invalid"
  EXPECT_FALSE(one.Check("", "f").allowed);
}

TEST_F(ThrottleTest, RetryDelayRounding) {
  SlidingWindow w(clock_, 1, 10s);
  ASSERT_TRUE(w.Take("k").allowed);
  const std::pair<Duration, Duration> kCases[] = {
      {10s - 1400ms, 1s}, {10s - 1500ms, 2s}, {10s - 300ms, 1s}, {1s, 9s}};
  Time start = clock_.Now();
  for (auto [elapsed, want] : kCases) {
    clock_.Set(start + duration_cast<microseconds>(elapsed));
    ThrottleDecision d = w.Take("k");
    EXPECT_FALSE(d.allowed);
    EXPECT_EQ(d.retry_after, want) << elapsed.count();
  }
  clock_.Set(start + 10s);  // an event exactly one window old has expired
  EXPECT_TRUE(w.Take("k").allowed);
}

TEST_P(SharedThrottleTest, ResetThrottle) {
  ResetThrottle t(clock_, db());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(t.Take("203.0.113.1", "Ana@example.org ").allowed);
  EXPECT_FALSE(t.Take("198.51.100.1", "ana@example.org").allowed);  // the account's 4th
  // Each network has its own 10 requests an hour; the refused request above used one of
  // 198.51.100.0/24's.
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(t.Take("203.0.113.1", "x" + std::to_string(i)).allowed);
  EXPECT_FALSE(t.Take("203.0.113.9", "fresh@example.org").allowed);
  EXPECT_TRUE(t.Take("198.51.100.1", "fresh@example.org").allowed);
}

TEST_F(ThrottleTest, KeysAreHashedAndExpiredOnesSwept) {
  EXPECT_EQ(AccountKey(" Ana@Example.ORG\t"), crypto::SHA256Hex("account:ana@example.org"));
  SlidingWindow w(clock_, 3, 1min);
  for (int i = 0; i < 100; ++i) w.Add("burst" + std::to_string(i));
  EXPECT_EQ(w.KeyCount(), 100u);
  clock_.Advance(2min);
  // Each later call drops a few expired keys, so the burst goes away without one call paying.
  for (int i = 0; i < 40; ++i) w.Take("live");
  EXPECT_EQ(w.KeyCount(), 1u);
  w.Reset("live");
  EXPECT_EQ(w.KeyCount(), 0u);
}

// Two processes on one database are two throttles on it: the account's five failures are
// shared, the sixth is refused whichever process it reaches, and a restart (a new throttle)
// keeps them.
TEST_P(SharedThrottleTest, ProcessesShareTheirCountsAndARestartKeepsThem) {
  if (GetParam() == Where::kMemory) GTEST_SKIP() << "memory is one process's";
  auto a = std::make_unique<LoginThrottle>(clock_, 30, db());
  LoginThrottle b(clock_, 30, db());
  for (int i = 0; i < 5; ++i) {
    LoginThrottle& t = i % 2 == 0 ? *a : b;
    ASSERT_TRUE(t.Check("198.51.100.7", "ana@example.org").allowed) << i;
    t.Failure("198.51.100.7", "ana@example.org");
    t.Release("ana@example.org");
  }
  EXPECT_FALSE(b.Check("203.0.113.9", "ana@example.org").allowed);
  a = std::make_unique<LoginThrottle>(clock_, 30, db());
  ThrottleDecision d = a->Check("203.0.113.9", "ana@example.org");
  EXPECT_FALSE(d.allowed);
  EXPECT_EQ(d.retry_after, 15min);
  // The reset requests of an account count across the two as well.
  ResetThrottle ra(clock_, db()), rb(clock_, db());
  EXPECT_TRUE(ra.Take("203.0.113.1", "bob@example.org").allowed);
  EXPECT_TRUE(rb.Take("198.51.100.1", "bob@example.org").allowed);
  EXPECT_TRUE(ra.Take("192.0.2.1", "bob@example.org").allowed);
  EXPECT_FALSE(rb.Take("192.0.2.200", "bob@example.org").allowed);
  // Nothing of what is limited is stored in the clear.
  int64_t clear = tdb_->db()
                      .QueryRow(Context(),
                                "SELECT COUNT(*) FROM auth_throttle WHERE key LIKE '%example%' "
                                "OR key LIKE '%198.51%'")
                      ->Int(0);
  EXPECT_EQ(clear, 0);
}

// Attempts racing on one account from many threads over two throttles never get past the
// limit together.
TEST_P(SharedThrottleTest, RacingAttemptsStayWithinTheLimit) {
  if (GetParam() == Where::kMemory) GTEST_SKIP() << "memory is one process's";
  LoginThrottle a(clock_, 1000, db()), b(clock_, 1000, db());
  std::atomic<int> allowed = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 12; ++i) {
    threads.emplace_back([&, i] {
      LoginThrottle& t = i % 2 == 0 ? a : b;
      if (t.Check("198.51.100." + std::to_string(i), "race@example.org").allowed) {
        ++allowed;
        t.Failure("", "race@example.org");
        t.Release("race@example.org");
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // A failure counts while its attempt is still reserved, so a race may refuse early, never
  // late: with what a calm retry then admits, the account gets exactly its five failures.
  EXPECT_LE(allowed.load(), 5);
  int later = 0;
  while (a.Check("192.0.2.1", "race@example.org").allowed) {
    ++later;
    a.Failure("", "race@example.org");
    a.Release("race@example.org");
    ASSERT_LE(later, 5);
  }
  EXPECT_EQ(allowed.load() + later, 5);
}

std::string WhereName(const ::testing::TestParamInfo<Where>& info) {
  switch (info.param) {
    case Where::kMemory: return "memory";
    case Where::kSQLite: return "sqlite";
    case Where::kPostgres: return "postgres";
  }
  return "";
}

INSTANTIATE_TEST_SUITE_P(Where, SharedThrottleTest,
                         ::testing::Values(Where::kMemory, Where::kSQLite, Where::kPostgres),
                         WhereName);

}  // namespace
}  // namespace vorlo::auth
