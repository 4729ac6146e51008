/*
 * Exercises cancellation, deadlines, sleeping and values on small chains of contexts. The sleeping
 * tests ask for 30 seconds but expect an early end, so a broken wake-up shows as a wrong result
 * after a long wait.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <thread>

namespace vorlo {
namespace {

// Lookups use the address of these constants, so a test must pass the same objects when storing
// and reading.
inline constexpr ContextKey<std::string> kRequestID{"request_id"};
inline constexpr ContextKey<int> kNumber{"number"};

TEST(Context, CancellationReachesChildrenNotParents) {
  Context root;
  auto [parent, cancel_parent] = root.WithCancel();
  auto [child, cancel_child] = parent.WithCancel();
  // A value context has no cancel function of its own; it must end together with child.
  Context valued = child.WithValue(kNumber, 3);
  EXPECT_FALSE(valued.Done());
  cancel_child();
  EXPECT_TRUE(child.Done());
  EXPECT_TRUE(valued.Done());
  EXPECT_FALSE(parent.Done());
  // Made after child was cancelled, to show that the parent can still have live children until it
  // is cancelled itself.
  auto [other, cancel_other] = parent.WithCancel();
  cancel_parent();
  EXPECT_TRUE(other.Done());
  ASSERT_TRUE(other.Err().has_value());
  EXPECT_TRUE(errors::Is(*other.Err(), kErrCanceled));
  EXPECT_FALSE(root.Done());
}

TEST(Context, DeadlineEndsSleep) {
  auto [ctx, cancel] = Context().WithTimeout(std::chrono::milliseconds(20));
  EXPECT_FALSE(ctx.SleepFor(std::chrono::seconds(30)));
  ASSERT_TRUE(ctx.Err().has_value());
  EXPECT_TRUE(errors::Is(*ctx.Err(), kErrDeadlineExceeded));
  EXPECT_TRUE(Context().SleepFor(std::chrono::milliseconds(1)));
}

TEST(Context, CancelWakesSleeper) {
  auto [ctx, cancel] = Context().WithCancel();
  // Cancels from another thread while the main one is most likely asleep already.
  std::thread t([&] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); cancel(); });
  EXPECT_FALSE(ctx.SleepFor(std::chrono::seconds(30)));
  t.join();
}

TEST(Context, ValuesShadowAndInherit) {
  Context a = Context().WithValue(kRequestID, std::string("r1"));
  Context b = a.WithValue(kNumber, 7).WithValue(kRequestID, std::string("r2"));
  // Deriving b must leave a untouched, including the lack of a number in it.
  EXPECT_EQ(*a.Value(kRequestID), "r1");
  EXPECT_EQ(*b.Value(kRequestID), "r2");
  EXPECT_EQ(*b.Value(kNumber), 7);
  EXPECT_EQ(a.Value(kNumber), nullptr);
}

TEST(Context, WithoutCancelKeepsValuesOnly) {
  auto [parent, cancel] = Context().WithValue(kNumber, 5).WithTimeout(std::chrono::hours(1));
  Context detached = parent.WithoutCancel();
  // A child of the detached context can be cancelled on its own, though the original parent no
  // longer reaches it.
  auto [child, cancel_child] = detached.WithCancel();
  cancel();
  EXPECT_TRUE(parent.Done());
  EXPECT_FALSE(detached.Done());
  EXPECT_FALSE(child.Done());
  EXPECT_FALSE(detached.Deadline().has_value());
  EXPECT_EQ(*child.Value(kNumber), 5);
  cancel_child();
  EXPECT_TRUE(child.Done());
}

}  // namespace
}  // namespace vorlo
