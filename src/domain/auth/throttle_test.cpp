#include "domain/auth/throttle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "clock/clock.h"
#include "crypto/secret.h"

namespace vorlo::auth {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

class ThrottleTest : public ::testing::Test {
 protected:
  clock::Fake clock_{Time(sys_days(year(2025) / 6 / 1))};
};

TEST_F(ThrottleTest, AccountFailuresLockForTheWindow) {
  LoginThrottle t(clock_, 30);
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

TEST_F(ThrottleTest, ReservationsFillTheBudget) {
  LoginThrottle t(clock_, 30);
  for (int i = 0; i < 4; ++i) t.Failure("", "ana@example.org");
  ASSERT_TRUE(t.Check("10.0.0.1", "ana@example.org").allowed);  // the fifth slot, in flight
  ThrottleDecision d = t.Check("10.0.0.2", "ana@example.org");
  EXPECT_FALSE(d.allowed);
  EXPECT_EQ(d.retry_after, 1s);
  t.Release("ana@example.org");
  EXPECT_TRUE(t.Check("10.0.0.2", "ana@example.org").allowed);
}

TEST_F(ThrottleTest, AddressesCountByNetwork) {
  LoginThrottle t(clock_, 30);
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

  LoginThrottle one(clock_, 1);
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

TEST_F(ThrottleTest, ResetThrottle) {
  ResetThrottle t(clock_);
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

}  // namespace
}  // namespace vorlo::auth
