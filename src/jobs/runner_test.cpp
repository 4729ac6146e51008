/*
 * Drives real runners in the background and judges them from outside, through atomic counters,
 * captured log lines and the lock keys asked for. Intervals of an hour or a day keep the timer out
 * of a test, so a run must come from the start flag or a wake; intervals of a few milliseconds
 * make the timer itself the subject. A typical test registers jobs, starts the runner, polls with
 * Eventually, then cancels and waits before it checks final counts. The last two tests use
 * LockerOf and WakeSignal directly, without a runner.
 */
#include "jobs/runner.h"

#include <atomic>
#include <chrono>
#include <latch>
#include <set>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "base/log_capture.h"

namespace vorlo::jobs {
namespace {

using namespace std::chrono_literals;

using Lines = log::Capture;

// Stands in for the database's named lock; two runners sharing one behave like two processes
// on one PostgreSQL database.
class FakeLocker : public Locker {
 public:
  std::optional<std::function<void()>> TryLock(const Context&, std::string_view key) override {
    std::lock_guard lock(mu_);
    // Recorded before the failure and held checks, so refused attempts show up here too.
    keys_seen.insert(std::string(key));
    if (fail) throw Error("store: advisory lock: connection refused");
    if (!held_.insert(std::string(key)).second) return std::nullopt;
    // The release holds a plain `this`, so the locker must outlive it, and its own copy of the
    // key, because the caller's view may be gone by then.
    return [this, k = std::string(key)] {
      std::lock_guard release(mu_);
      held_.erase(k);
    };
  }
  std::atomic<bool> fail = false;
  // Tests read this without mu_, so only after the runner has stopped.
  std::set<std::string> keys_seen;

 private:
  std::mutex mu_;
  std::set<std::string> held_;
};

// Polls until `pred` holds; gives up after a generous time so a fault fails instead of hanging.
template <class Pred>
bool Eventually(Pred pred) {
  auto end = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(1ms);
  }
  // One last look, for a condition that came true during the final sleep.
  return pred();
}

struct Fixture {
  Lines lines;
  std::shared_ptr<FakeLocker> locker = std::make_shared<FakeLocker>();
  // Declared after the log and the locker because it is built from both, and so destroyed before
  // them.
  Runner runner{lines.logger(), locker};
  Context ctx;
  CancelFunc cancel;
  Fixture() { std::tie(ctx, cancel) = Context().WithCancel(); }
  void Stop() {
    // Cancel comes first: with intervals of up to 24h, waiting alone would not end in useful time.
    cancel();
    runner.Wait();
  }
};

// The job keeps a reference to `count`, so the counter must outlive every run.
Job Counting(std::string name, Duration every, bool at_start, std::atomic<int>& count) {
  return Job{std::move(name), every, at_start, [&count](const Context&) { ++count; }, nullptr};
}

TEST(Runner, RegistrationErrors) {
  Fixture f;
  auto noop = [](const Context&) {};
  struct Case {
    Job job;
    std::string want;
  };
  // Each row breaks one rule: empty name, no function, zero interval, negative interval. The rows
  // with 0s and -1s show that an interval must be above zero.
  const Case cases[] = {
      {{"", 1s, false, noop, nullptr}, "jobs: invalid job \"\""},
      {{"a", 1s, false, nullptr, nullptr}, "jobs: invalid job \"a\""},
      {{"b", 0s, false, noop, nullptr}, "jobs: invalid job \"b\""},
      {{"c", -1s, false, noop, nullptr}, "jobs: invalid job \"c\""},
  };
  for (const Case& c : cases) {
    try {
      f.runner.Register(c.job);
      ADD_FAILURE() << "registered " << c.want;
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), c.want);
      EXPECT_TRUE(errors::Is(e, kErrInvalidJob)) << c.want;
    }
  }
  // Two counters tell which of the two registrations under one name really ran.
  std::atomic<int> first = 0, second = 0;
  f.runner.Register(Counting("x", 1h, true, first));
  try {
    f.runner.Register(Counting("x", 1h, true, second));
    ADD_FAILURE() << "duplicate registered";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "jobs: duplicate job \"x\"");
    EXPECT_TRUE(errors::Is(e, kErrDuplicateJob));
  }
  // Neither the four invalid jobs nor the duplicate left a name behind.
  EXPECT_EQ(f.runner.Names(), std::vector<std::string>{"x"});

  f.runner.Start(f.ctx);
  f.runner.Start(f.ctx);  // a second start does nothing
  try {
    f.runner.Register(Counting("y", 1h, false, second));
    ADD_FAILURE() << "registered after start";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrRegisterAfterStart));
  }
  ASSERT_TRUE(Eventually([&] { return first == 1; }));
  f.Stop();
  EXPECT_EQ(first, 1);  // the first registration is the one that ran, once
  EXPECT_EQ(second, 0);
  // The key is the job's name behind a fixed prefix. A single entry also shows that no lock was
  // asked for "y".
  EXPECT_EQ(f.locker->keys_seen, std::set<std::string>{"vorlo.job.x"});
}

TEST(Runner, TimerRunsAgainAfterEachInterval) {
  Fixture f;
  std::atomic<int> count = 0;
  f.runner.Register(Counting("tick", 5ms, false, count));
  f.runner.Start(f.ctx);
  EXPECT_TRUE(Eventually([&] { return count >= 3; }));
  f.Stop();
  // Lines are counted after the stop, when no run is still under way. More than three are fine,
  // since ticks go on until the cancel.
  EXPECT_GE(f.lines.Count("\"trigger\":\"timer\""), 3);
}

TEST(Runner, WakesCoalesceIntoOneFurtherRun) {
  Fixture f;
  auto wake = std::make_shared<WakeSignal>();
  std::atomic<int> runs = 0;
  // `started` tells the test that the first run is inside the job; `release` holds it there while
  // the test raises more wakes.
  std::latch started(1), release(1);
  f.runner.Register(Job{"drain", 1h, false,
                        [&](const Context&) {
                          if (++runs == 1) {
                            started.count_down();
                            release.wait();
                          }
                        },
                        wake});
  f.runner.Start(f.ctx);
  wake->Raise();  // no run in the first hour unless woken
  // Without this wait the later raises could merge with the first one, and a single run would
  // serve all four.
  started.wait();
  for (int i = 0; i < 3; ++i) wake->Raise();  // raised three times during a long run
  release.count_down();
  ASSERT_TRUE(Eventually([&] { return runs == 2; }));
  // An unwanted third run cannot be polled for, so it gets some time to show itself.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(runs, 2);
  f.Stop();
  // Four raises give two runs: the first raise starts one, and the three made during it share the
  // other.
  EXPECT_EQ(f.lines.Count("\"trigger\":\"wake\""), 2);
  EXPECT_EQ(f.lines.Count("\"trigger\":\"timer\""), 0);
}

TEST(Runner, PanicsAreRecoveredAndTheNextTickRuns) {
  struct Case {
    std::function<void()> fail;
    std::string want;
  };
  // A Panic and an ordinary standard exception must be reported alike, each with its own text.
  const Case cases[] = {
      {[] { throw Panic("kaput"); }, "jobs: boom panicked: kaput"},
      {[] { throw std::out_of_range("vector"); }, "jobs: boom panicked: vector"},
  };
  for (const Case& c : cases) {
    Fixture f;
    std::atomic<int> runs = 0;
    f.runner.Register(Job{"boom", 5ms, true,
                          [&](const Context&) {
                            // Only the first run throws; the second can come only if the loop
                            // survived it.
                            if (++runs == 1) c.fail();
                          },
                          nullptr});
    f.runner.Start(f.ctx);
    EXPECT_TRUE(Eventually([&] { return runs >= 2; })) << c.want;
    f.Stop();
    // Exactly one of each line, however many ticks followed, because the later runs succeed.
    EXPECT_EQ(f.lines.Count("\"msg\":\"job panicked\""), 1) << f.lines.All();
    EXPECT_EQ(f.lines.Count("\"stack\":"), 1);
    EXPECT_EQ(f.lines.Count("\"msg\":\"job failed\""), 1);
    EXPECT_EQ(f.lines.Count(c.want), 1);  // the error of "job failed"
    EXPECT_EQ(f.lines.Count("\"ok\":false"), 1);
  }
}

TEST(Runner, FailuresAreLoggedUnlessCancelled) {
  Fixture f;
  std::atomic<int> runs = 0;
  std::latch running(1);
  f.runner.Register(Job{"fails", 1h, true,
                        [&](const Context&) {
                          ++runs;
                          throw Error("store: disk full");
                        },
                        nullptr});
  f.runner.Register(Job{"slow", 1h, true,
                        [&](const Context& ctx) {
                          running.count_down();
                          while (!ctx.Done()) std::this_thread::sleep_for(1ms);
                          // Thrown only once the context is done, so this error belongs to the
                          // cancellation.
                          throw Error("context canceled");
                        },
                        nullptr});
  f.runner.Start(f.ctx);
  // "slow" must be inside its run before the stop, or its error would never be thrown and the test
  // would prove nothing.
  running.wait();
  ASSERT_TRUE(Eventually([&] { return f.lines.Count("store: disk full") == 1; }));
  f.Stop();
  // Both jobs threw, yet one failure is logged: the one that came before the cancel.
  EXPECT_EQ(f.lines.Count("\"msg\":\"job failed\""), 1) << f.lines.All();
  EXPECT_EQ(f.lines.Count("\"job\":\"fails\",\"trigger\":\"start\",\"error\":\"store: disk full\""), 1)
      << f.lines.All();
}

TEST(Runner, LockErrorSkipsTheTarget) {
  Fixture f;
  f.locker->fail = true;
  std::atomic<int> runs = 0;
  f.runner.Register(Counting("locked", 1h, true, runs));
  f.runner.Start(f.ctx);
  ASSERT_TRUE(Eventually([&] { return f.lines.Count("job failed") == 1; }));
  f.Stop();
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(f.lines.Count("store: advisory lock: connection refused"), 1);
  EXPECT_EQ(f.lines.Count("job run"), 0);  // only runs that reached the target
}

TEST(Runner, TwoRunnersOnOneLockNeverRunAJobAtOnce) {
  Lines lines;
  auto locker = std::make_shared<FakeLocker>();
  Runner a(lines.logger(), locker), b(lines.logger(), locker);
  std::atomic<int> inside = 0, most = 0, runs = 0;
  auto run = [&](const Context&) {
    int now = ++inside;
    int seen = most.load();
    // Raises `most` to `now` unless it is already as high. A failed exchange reloads `seen`: with
    // now 2 and seen 1, if another thread stores 2 first, seen becomes 2 and the loop ends.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    // Stays inside for longer than the 1ms interval, so the other runner's ticks fall into this
    // run.
    std::this_thread::sleep_for(2ms);
    --inside;
    ++runs;
  };
  a.Register(Job{"shared", 1ms, true, run, nullptr});
  b.Register(Job{"shared", 1ms, true, run, nullptr});
  auto [ctx, cancel] = Context().WithCancel();
  a.Start(ctx);
  b.Start(ctx);
  ASSERT_TRUE(Eventually([&] { return runs >= 40; }));
  cancel();
  a.Wait();
  b.Wait();
  EXPECT_EQ(most, 1);
  EXPECT_EQ(lines.Count("job failed"), 0);  // a skipped tick is silent
}

TEST(Runner, CancellationEndsEveryLoop) {
  Fixture f;
  std::atomic<int> count = 0;
  for (int i = 0; i < 8; ++i) {
    // Even numbers run at start, so 0, 2, 4 and 6 bring the count to 4; the odd ones just wait for
    // their timer.
    f.runner.Register(Counting("job" + std::to_string(i), 24h, i % 2 == 0, count));
  }
  // Nobody raises this signal, so the loop must leave its wait through the cancellation.
  f.runner.Register(Job{"woken", 24h, false, [](const Context&) {},
                        std::make_shared<WakeSignal>()});
  f.runner.Start(f.ctx);
  ASSERT_TRUE(Eventually([&] { return count == 4; }));
  f.Stop();  // returns only when every loop has ended
  EXPECT_EQ(count, 4);
}

TEST(Runner, DestructionStopsLoopsThatWereNeverCancelled) {
  std::atomic<int> count = 0;
  {
    Runner r(log::Logger(), std::make_shared<FakeLocker>());
    r.Register(Counting("x", 24h, true, count));
    // Nothing cancels this context, so leaving the block has to end a loop that would otherwise
    // sleep for 24h.
    r.Start(Context());
    ASSERT_TRUE(Eventually([&] { return count == 1; }));
  }
  EXPECT_EQ(count, 1);
}

TEST(Runner, LockerOfForwardsToTheLockTable) {
  struct Table {
    std::string asked;
    std::optional<std::function<void()>> TryAdvisoryLock(const Context&, std::string_view name) {
      asked = std::string(name);
      return std::nullopt;
    }
  } table;
  LockerOf<Table> locker(table);
  // The table's refusal must come back as an empty optional and the name must arrive unchanged.
  EXPECT_FALSE(locker.TryLock(Context(), "vorlo.job.x").has_value());
  EXPECT_EQ(table.asked, "vorlo.job.x");
}

TEST(WakeSignal, OneSlot) {
  WakeSignal w;
  EXPECT_FALSE(w.TryTake());
  w.Raise();
  w.Raise();
  EXPECT_TRUE(w.TryTake());
  EXPECT_FALSE(w.TryTake());
  std::stop_source stop;
  w.Raise();
  stop.request_stop();
  // The signal is pending and stop is requested, and stop wins. The signal is not used up: the
  // next wait takes it at once instead of sleeping for an hour.
  EXPECT_EQ(w.Wait(stop.get_token(), std::chrono::steady_clock::now() + 1h),
            WakeSignal::Outcome::kStopped);
  std::stop_source live;
  EXPECT_EQ(w.Wait(live.get_token(), std::chrono::steady_clock::now() + 1h),
            WakeSignal::Outcome::kWoken);
  // The slot is empty again and the deadline has already come, so this returns without a wake.
  EXPECT_EQ(w.Wait(live.get_token(), std::chrono::steady_clock::now()),
            WakeSignal::Outcome::kTimeout);
}

}  // namespace
}  // namespace vorlo::jobs
