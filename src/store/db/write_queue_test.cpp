/*
 * Drives the queue with real threads. The test thread takes the ticket first so that a second
 * Acquire cannot succeed, then releases it, cancels a waiter or lets a deadline pass, and checks
 * who got through. Where arrival order matters, each new thread is seen in the queue before the
 * next one starts.
 */
#include "store/db/write_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace vorlo::store {
namespace {

using namespace std::chrono_literals;

// Waiting() takes the mutex that Acquire gives up only inside its wait, so a counted waiter has
// already reached that wait. There is no time limit here.
void WaitForWaiters(const WriteQueue& q, size_t n) {
  while (q.Waiting() < n) std::this_thread::sleep_for(1ms);
}

TEST(WriteQueue, WaitersGetTheTicketInArrivalOrder) {
  WriteQueue q;
  Context ctx;
  auto held = q.Acquire(ctx);
  std::mutex mu;
  std::vector<int> order;
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] {
      auto t = q.Acquire(ctx);
      std::lock_guard lock(mu);
      // Recorded while t is still held: lock is destroyed before t, so the next thread cannot
      // append first.
      order.push_back(i);
    });
    WaitForWaiters(q, static_cast<size_t>(i) + 1);
  }
  held.Release();
  for (auto& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  // Free again: a newcomer gets it at once.
  EXPECT_TRUE(q.Acquire(ctx).held());
}

TEST(WriteQueue, CancelledWaiterLeavesAndTheOthersKeepTheirOrder) {
  WriteQueue q;
  Context ctx;
  auto held = q.Acquire(ctx);
  auto [cctx, cancel] = ctx.WithCancel();
  std::mutex mu;
  std::vector<int> order;
  std::atomic<bool> cancelled_error{false};
  std::thread first([&] {
    auto t = q.Acquire(ctx);
    std::lock_guard lock(mu);
    order.push_back(1);
  });
  WaitForWaiters(q, 1);
  std::thread middle([&, c = cctx] {
    try {
      q.Acquire(c);
    } catch (const Error& e) {
      cancelled_error = errors::Is(e, kErrCanceled);
    }
  });
  WaitForWaiters(q, 2);
  std::thread last([&] {
    auto t = q.Acquire(ctx);
    std::lock_guard lock(mu);
    order.push_back(3);
  });
  WaitForWaiters(q, 3);
  // The ticket is still held here, so middle can leave only through its context. Joining it first
  // makes the count of 2 exact.
  cancel();
  middle.join();
  EXPECT_TRUE(cancelled_error);
  EXPECT_EQ(q.Waiting(), 2u);
  held.Release();
  first.join();
  last.join();
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
}

TEST(WriteQueue, DeadlineWhileWaiting) {
  WriteQueue q;
  Context ctx;
  auto held = q.Acquire(ctx);
  // The wait needs a thread of its own, because Acquire on the holding thread throws a Panic
  // instead of waiting.
  std::thread other([&] {
    auto [dctx, cancel] = ctx.WithTimeout(30ms);
    try {
      q.Acquire(dctx);
      ADD_FAILURE() << "got the ticket while it was held";
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, kErrDeadlineExceeded)) << e.what();
    }
  });
  other.join();
  EXPECT_EQ(q.Waiting(), 0u);
}

TEST(WriteQueue, ReentryOnTheHoldingThreadFailsAtOnce) {
  WriteQueue q;
  Context ctx;
  auto held = q.Acquire(ctx);
  EXPECT_THROW(q.Acquire(ctx), Panic);
  held.Release();
  EXPECT_TRUE(q.Acquire(ctx).held());
}

TEST(WriteQueue, HandOverRacingCancellationNeverLosesTheTicket) {
  // Cancel waiters at the moment the ticket reaches them, many times; whoever loses the race
  // must pass the ticket on, so the final Acquire never blocks.
  WriteQueue q;
  Context ctx;
  for (int round = 0; round < 200; ++round) {
    auto held = q.Acquire(ctx);
    auto [cctx, cancel] = ctx.WithCancel();
    std::thread waiter([&q, c = cctx] {
      try {
        auto t = q.Acquire(c);
      } catch (const Error&) {
      }
    });
    WaitForWaiters(q, 1);
    // Cancel and release now run side by side, so the waiter may keep the ticket, leave the queue
    // or pass the ticket on.
    std::thread canceller([&cancel] { cancel(); });
    held.Release();
    canceller.join();
    waiter.join();
  }
  // The limit turns a lost ticket into a failure instead of a hang.
  auto [dctx, stop] = ctx.WithTimeout(5s);
  EXPECT_TRUE(q.Acquire(dctx).held());
}

}  // namespace
}  // namespace vorlo::store
