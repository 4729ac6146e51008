/*
 * Checks the settable clock's arithmetic, its rounding and its locking, and that the system clock
 * reports a rounded wall time.
 */
#include "clock/clock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vorlo::clock {
namespace {

using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(Fake, StartsAtZeroAndReportsWhatWasSet) {
  Fake fake;
  EXPECT_EQ(fake.Now(), vorlo::Time{});
  const vorlo::Time t = vorlo::Time(seconds(1'714'989'600)) + microseconds(123456);
  fake.Set(t);
  EXPECT_EQ(fake.Now(), t);
  EXPECT_EQ(fake.Now(), t);  // reading does not move it
}

TEST(Fake, AdvanceMovesForwardAndBack) {
  const vorlo::Time start = vorlo::Time(seconds(1'700'000'000));
  Fake fake(start);
  fake.Advance(hours(25));
  EXPECT_EQ(fake.Now(), start + hours(25));
  // 25 hours forward and 49 back leave the clock 24 hours before the start.
  fake.Advance(-hours(49));
  EXPECT_EQ(fake.Now(), start - hours(24));
  // Steps below the instant resolution are kept, not dropped.
  for (int i = 0; i < 4; ++i) fake.Advance(nanoseconds(500));
  // Four steps of 500 ns make 2 us; rounding after each step would have lost them all.
  EXPECT_EQ(fake.Now(), start - hours(24) + microseconds(2));
}

TEST(Fake, ConcurrentAdvanceLosesNoUpdate) {
  Fake fake;
  constexpr int kThreads = 8;
  constexpr int kSteps = 2000;
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&] {
        for (int j = 0; j < kSteps; ++j) {
          fake.Advance(seconds(1));
          (void)fake.Now();
        }
      });
    }
  }
  // The threads are joined when the block above ends, so all 8 x 2000 one-second steps are in.
  EXPECT_EQ(fake.Now(), vorlo::Time(seconds(kThreads * kSteps)));
}

TEST(System, ReportsTheWallClockInMicroseconds) {
  const System system;
  const Clock& clock = system;
  // Rounded down like the reading itself; a raw 10.7 us would exceed a reading taken at 10.9 us
  // and reported as 10.
  const auto before = std::chrono::floor<microseconds>(std::chrono::system_clock::now());
  const vorlo::Time now = clock.Now();
  const auto after = std::chrono::system_clock::now();
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

}  // namespace
}  // namespace vorlo::clock
