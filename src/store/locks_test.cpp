#include "store/locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <thread>
#include <vector>

#include "store/fixture_test.h"

namespace vorlo::store {
namespace {

using namespace std::chrono_literals;

TEST(LocalLocks, OneHolderAndIdempotentRelease) {
  LocalLocks locks;
  auto first = locks.Try("job.a");
  ASSERT_TRUE(first);
  EXPECT_FALSE(locks.Try("job.a"));
  EXPECT_TRUE(locks.Try("job.b")) << "names are independent";
  (*first)();
  auto second = locks.Try("job.a");
  ASSERT_TRUE(second) << "free again after release";
  (*first)();  // a second call of the old release must not free the new holder's name
  EXPECT_FALSE(locks.Try("job.a"));
  (*second)();
}

TEST(LocalLocks, ConcurrentTryHasOneWinner) {
  for (int round = 0; round < 50; ++round) {
    LocalLocks locks;
    constexpr int kThreads = 8;
    std::atomic<int> winners{0};
    std::barrier start(kThreads);
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&] {
        start.arrive_and_wait();
        if (locks.Try("job")) ++winners;
      });
    }
    threads.clear();
    ASSERT_EQ(winners.load(), 1) << "round " << round;
  }
}

class LocksTest : public StoreTest {
 protected:
  // Advisory locks on PostgreSQL are database-wide, shared by every test program that runs
  // at the same time: every test uses names of its own.
  std::string Name(std::string_view base) { return std::string(base) + "." + NewID(); }
};
VORLO_STORE_SUITE(LocksTest);

TEST_P(LocksTest, TwoThreadsOneHolder) {
  AdvisoryLocks locks(db());
  std::string name = Name("vorlo.job.outbox");
  constexpr int kThreads = 6;
  std::atomic<int> winners{0};
  std::vector<std::function<void()>> releases(kThreads);
  std::barrier start(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        if (auto release = locks.TryAdvisoryLock(ctx_, name)) {
          ++winners;
          releases[i] = *release;
        }
      });
    }
  }
  ASSERT_EQ(winners.load(), 1);
  for (auto& release : releases) {
    if (release) {
      release();
      release();  // idempotent
    }
  }
  auto again = locks.TryAdvisoryLock(ctx_, name);
  ASSERT_TRUE(again) << "free after release";
  EXPECT_FALSE(locks.TryAdvisoryLock(ctx_, name));
  (*again)();
}

TEST_P(LocksTest, HeldLocksDoNotExhaustThePool) {
  // More locks than the PostgreSQL pool has connections: with a connection per held lock the
  // query below could never get one.
  AdvisoryLocks locks(db());
  auto [ctx, cancel] = ctx_.WithTimeout(20s);
  std::vector<std::function<void()>> releases;
  for (int i = 0; i < 40; ++i) {
    auto release = locks.TryAdvisoryLock(ctx, Name("vorlo.job.many"));
    ASSERT_TRUE(release) << i;
    releases.push_back(*release);
  }
  std::vector<std::jthread> workers;
  std::atomic<int> done{0};
  for (int i = 0; i < 30; ++i) {
    workers.emplace_back([&, c = ctx] {
      db().RunInTx(c, [&](const Context& tx_ctx, Tx& tx) {
        tx.QueryRow(tx_ctx, "SELECT 1");
        std::this_thread::sleep_for(20ms);
      });
      ++done;
    });
  }
  workers.clear();
  EXPECT_EQ(done.load(), 30);
  for (auto& release : releases) release();
}

TEST_P(LocksTest, SecondHandleIsRefusedUntilRelease) {
  if (!pg()) GTEST_SKIP() << "on SQLite the lock spans the threads of one handle";
  DB second = DB::Open(ctx_, tdb_->url(), "", false);
  std::string name = Name("vorlo.job.cross");
  auto first_locks = std::make_unique<AdvisoryLocks>(db());
  AdvisoryLocks second_locks(second);

  auto held = first_locks->TryAdvisoryLock(ctx_, name);
  ASSERT_TRUE(held);
  EXPECT_FALSE(second_locks.TryAdvisoryLock(ctx_, name)) << "held by the other session";
  (*held)();
  auto taken = second_locks.TryAdvisoryLock(ctx_, name);
  ASSERT_TRUE(taken) << "released by the first";
  EXPECT_FALSE(first_locks->TryAdvisoryLock(ctx_, name));
  (*taken)();

  // A holder whose session ends (the process going away) frees its locks with it.
  held = first_locks->TryAdvisoryLock(ctx_, name);
  ASSERT_TRUE(held);
  first_locks.reset();
  auto after = second_locks.TryAdvisoryLock(ctx_, name);
  EXPECT_TRUE(after);
  (*held)();  // after the session ended: nothing to do, and no harm
  if (after) (*after)();
}

TEST_P(LocksTest, LostSessionIsReplaced) {
  if (!pg()) GTEST_SKIP() << "sessions are PostgreSQL's";
  AdvisoryLocks locks(db());
  std::string name = Name("vorlo.job.lost");
  auto held = locks.TryAdvisoryLock(ctx_, name);
  ASSERT_TRUE(held);
  // The server ends the lock session (a restart, a dropped connection): the key of a
  // session-level advisory lock is (high 32 bits, low 32 bits) of the widened hash.
  std::optional<Row> ended = db().QueryRow(
      ctx_,
      "SELECT bool_and(pg_terminate_backend(pid, 10000)) FROM pg_locks "
      "WHERE locktype = 'advisory' AND objsubid = 1 "
      "AND classid::bigint = (hashtext(?)::bigint >> 32) & 4294967295 "
      "AND objid::bigint = hashtext(?)::bigint & 4294967295",
      {name, name});
  ASSERT_TRUE(ended && ended->Bool(0));

  // The lock went with the session: another process gets it.
  DB second = DB::Open(ctx_, tdb_->url(), "", false);
  {
    AdvisoryLocks other(second);
    auto taken = other.TryAdvisoryLock(ctx_, name);
    ASSERT_TRUE(taken);
    (*taken)();
  }
  // This process finds the session gone on its next call and carries on with a new one.
  auto next = locks.TryAdvisoryLock(ctx_, Name("vorlo.job.next"));
  EXPECT_TRUE(next);
  (*held)();  // the lost lock: nothing to free on the new session
  auto again = locks.TryAdvisoryLock(ctx_, name);
  EXPECT_TRUE(again) << "the local name was freed";
  if (again) (*again)();
  if (next) (*next)();
}

TEST_P(LocksTest, NamesWithTheSameHashExcludeEachOther) {
  if (!pg()) GTEST_SKIP() << "hashing of names is PostgreSQL's";
  std::string tag = NewID().substr(24);
  std::optional<Row> pair = db().QueryRow(
      ctx_,
      "SELECT min(n), max(n) FROM (SELECT ? || g AS n FROM generate_series(1, 400000) AS g) s "
      "GROUP BY hashtext(n) HAVING count(*) > 1 LIMIT 1",
      {tag + "."});
  ASSERT_TRUE(pair) << "no two names with one hash";
  AdvisoryLocks locks(db());
  auto a = locks.TryAdvisoryLock(ctx_, pair->Text(0));
  ASSERT_TRUE(a);
  EXPECT_FALSE(locks.TryAdvisoryLock(ctx_, pair->Text(1)));
  (*a)();
  auto b = locks.TryAdvisoryLock(ctx_, pair->Text(1));
  EXPECT_TRUE(b);
  if (b) (*b)();
}

}  // namespace
}  // namespace vorlo::store
