/*
 * Checks the number series against the store fixture's database, from single draws up to
 * concurrent ones. The tests cover separate counting per marina, series and year, refusal of
 * values the table does not admit, reuse of a rolled-back number, and draws from several threads.
 * The last test walks the schema down and up again to see which version admits which series.
 */
#include "store/numbering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "migrations/runner.h"
#include "store/fixture_test.h"

namespace vorlo::store {
namespace {

class NumberingTest : public StoreTest {};
VORLO_STORE_SUITE(NumberingTest);

TEST_P(NumberingTest, SeriesCountPerMarinaSeriesAndYear) {
  // The draws run in the listed order and share state: the last one expects 3 because the transit,
  // 2026 and other-marina draws in between must not advance this marina's 2025 moorings.
  struct Draw {
    const MarinaScope* scope;
    std::string_view series;
    int year;
    int64_t want;
  };
  const Draw draws[] = {
      {&marina_, "mooring", 2025, 1}, {&marina_, "mooring", 2025, 2},
      {&marina_, "transit", 2025, 1}, {&marina_, "mooring", 2026, 1},
      {&other_, "mooring", 2025, 1},  {&marina_, "mooring", 2025, 3},
  };
  for (const Draw& d : draws) {
    EXPECT_EQ(NextNumber(ctx_, db(), *d.scope, d.year, d.series), d.want)
        << d.series << " " << d.year << (d.scope == &other_ ? " other marina" : "");
  }
}

TEST_P(NumberingTest, RefusedSeriesAndYears) {
  const std::pair<std::string_view, int> cases[] = {{"rocket", 2025}, {"mooring", 1999},
                                                    {"mooring", 10000}};
  for (auto [series, year] : cases) {
    try {
      NextNumber(ctx_, db(), marina_, year, series);
      ADD_FAILURE() << series << " " << year << " was accepted";
    } catch (const Error& e) {
      // The seed prefix shows that the insert refused the value, before any row could be advanced.
      EXPECT_TRUE(std::string_view(e.what()).starts_with("number sequence seed: ")) << e.what();
    }
  }
}

TEST_P(NumberingTest, RollbackGivesTheNumberBack) {
  EXPECT_EQ(NextNumber(ctx_, db(), marina_, 2025, "quote"), 1);
  // The number 2 drawn here is undone with the transaction, so the next committed draw must be 2
  // again, not 3.
  EXPECT_THROW(db().RunInTx(ctx_,
                            [&](const Context& c, Tx& tx) {
                              EXPECT_EQ(NextNumber(c, tx, marina_, 2025, "quote"), 2);
                              throw Error("test: abandon");
                            }),
               Error);
  int64_t n = db().RunInTx(
      ctx_, [&](const Context& c, Tx& tx) { return NextNumber(c, tx, marina_, 2025, "quote"); });
  EXPECT_EQ(n, 2);
}

TEST_P(NumberingTest, ParallelDrawsHaveNoGapsOrRepeats) {
  constexpr int kThreads = 8;
  constexpr int kDraws = 6;
  std::mutex mu;
  std::vector<int64_t> got;
  {
    // The jthreads join when this block closes, so got can be read below without the mutex.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kDraws; ++i) {
          // Every third transaction rolls back after drawing: its number is handed out again.
          bool abandon = (t + i) % 3 == 0;
          try {
            int64_t n = db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
              int64_t drawn = NextNumber(c, tx, marina_, 2025, "storage");
              if (abandon) throw Error("test: abandon");
              return drawn;
            });
            // Reached only after RunInTx has returned, so abandoned draws never enter got.
            std::lock_guard lock(mu);
            got.push_back(n);
          } catch (const Error& e) {
            if (!abandon) ADD_FAILURE() << e.what();
          }
        }
      });
    }
  }
  std::sort(got.begin(), got.end());
  ASSERT_FALSE(got.empty());
  // Each thread abandons 2 of its 6 draws, which leaves 8 * 4 = 32 numbers; sorted, they must read
  // 1, 2, 3 and so on.
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], static_cast<int64_t>(i + 1));
}

TEST_P(NumberingTest, LaterMigrationsWidenTheSeries) {
  for (std::string_view series : {"yard_quote", "work_order", "rental"}) {
    EXPECT_EQ(NextNumber(ctx_, db(), marina_, 2025, series), 1) << series;
  }
  // Back down (which narrows the check again, after deleting the series it no longer admits)
  // and up again step by step.
  migrations::Runner runner = migrations::Migrator(db());
  runner.Reset(ctx_);
  struct Step {
    int64_t version;
    std::string_view series;
    bool admitted;
  };
  // Versions must ascend, as the loop only migrates upwards. Steps with the same version share one
  // schema: at 19 charter is admitted while yard_quote is still refused.
  const Step steps[] = {{19, "charter", true},     {19, "yard_quote", false},
                        {20, "work_order", true},  {23, "rental", false},
                        {24, "rental", true}};
  int64_t at = 0;
  for (const Step& step : steps) {
    if (step.version != at) {
      runner.UpTo(ctx_, step.version);
      // Fixture rows go in once, after the first upward migration has created the tables; draws
      // need the marina to exist.
      if (at == 0) Seed();
      at = step.version;
    }
    bool admitted = true;
    try {
      NextNumber(ctx_, db(), marina_, 2025, step.series);
    } catch (const Error& e) {
      admitted = false;
      EXPECT_TRUE(std::string_view(e.what()).starts_with("number sequence seed: ")) << e.what();
    }
    EXPECT_EQ(admitted, step.admitted) << step.series << " at version " << step.version;
  }
}

}  // namespace
}  // namespace vorlo::store
