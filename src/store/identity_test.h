// Helpers of the identity store tests: sentinel checks, a race of concurrent transactions, and
// factories for the rows most tests need.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "store/db/db.h"
#include "store/db/errors.h"
#include "store/db/types.h"

namespace vorlo::store::idtest {

// Runs fn and checks that it throws an Error that Is `want`.
template <class F>
void ExpectErr(F&& fn, const Sentinel& want, std::string_view what = {}) {
  try {
    fn();
    ADD_FAILURE() << what << ": no error, want " << want.text();
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, want)) << what << ": got " << e.what() << ", want " << want.text();
  }
}

// Runs fn in `n` concurrent transactions started together and returns how many returned true.
// A kErrNotFound counts as a loss; any other error fails the test.
inline int Race(DB& db, int n, const std::function<bool(const Context&, Tx&)>& fn) {
  std::atomic<int> wins{0};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) {
    threads.emplace_back([&] {
      Context ctx;
      ready.fetch_add(1);
      while (ready.load() < n) std::this_thread::yield();
      try {
        if (db.RunInTx(ctx, [&](const Context& c, Tx& tx) { return fn(c, tx); })) ++wins;
      } catch (const Error& e) {
        if (!errors::Is(e, kErrNotFound)) ADD_FAILURE() << "racer failed: " << e.what();
      }
    });
  }
  for (auto& t : threads) t.join();
  return wins.load();
}

}  // namespace vorlo::store::idtest
