// The row locks of the rights store hold a row until the locking transaction ends, on both
// engines, and the database's unique rules settle the races that no lock serialises.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "store/identity_test.h"
#include "store/rights_fixture_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;
using LockFn = std::function<void(const Context&, Tx&)>;

// Lock functions are passed in as closures, so one timing check serves every kind of row.
class RightsLocksTest : public RightsStoreTest {
 protected:
  // The first transaction locks and keeps the lock a while; the second, started once the
  // first holds it, must get its own lock only after the first has committed.
  void ExpectSerialised(const LockFn& lock, std::string_view what) {
    // Tells the main thread that the first transaction has its lock. Without this signal the
    // second could lock first and the check would prove nothing.
    std::atomic<int> step{0};
    std::atomic<bool> first_done{false};
    bool second_after_first = false;
    std::thread first([&] {
      Context cx;
      db().RunInTx(cx, [&](const Context& c, Tx& tx) {
        lock(c, tx);
        step = 1;
        // Leaves the second transaction time to reach its own lock call. If the lock didn't hold,
        // that call would return during the pause and find first_done still false.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Set while the transaction is still open, so it is already true once the commit releases
        // the lock.
        first_done = true;
      });
    });
    while (step.load() < 1) std::this_thread::yield();
    Context cx;
    db().RunInTx(cx, [&](const Context& c, Tx& tx) {
      lock(c, tx);
      // Read straight after the lock is obtained, before anything else could delay it and hide a
      // lock that didn't wait.
      second_after_first = first_done.load();
    });
    first.join();
    EXPECT_TRUE(second_after_first) << what;
  }
};

TEST_P(RightsLocksTest, EachLockHoldsItsRowToTheEndOfTheTransaction) {
  BerthRight r = AddRight();
  ManagementMandate m = NewMandate(r, RightsDay(6, 1), RightsDay(6, 30));
  InsertMandate(ctx_, db(), marina_, m);
  // The fee table is needed by the fee run, as the budget is by the common run below. These
  // initialisers go by position, so a field added to one of the structs must be matched here.
  ManagementFeeTable ft{NewID(), "", 2025, "T", "per_category", 0, "active", 1, now_, now_};
  InsertFeeTable(ctx_, db(), marina_, ft, {});
  ManagementFeeRun fr{NewID(), "", 2025, ft.id, "draft", JSON("{}"), JSON("{}"), {}, {}, "", 1,
                      now_, now_};
  InsertFeeRun(ctx_, db(), marina_, fr);
  MillesimalTable mt{NewID(), "", "Generale", "GEN", "draft", {}, {}, 1, now_, now_};
  InsertMillesimalTable(ctx_, db(), marina_, mt);
  CommonChargeBudget b{NewID(), "", 2025, "", "draft", {}, {}, 1, now_, now_};
  InsertBudget(ctx_, db(), marina_, b);
  CommonChargeRun cr{NewID(), "", b.id, "balance", 1, std::nullopt, RightsDay(1, 1), "draft",
                     JSON("{}"), JSON("{}"), {}, "", 1, now_, now_};
  InsertCommonRun(ctx_, db(), marina_, cr);

  // The first closure locks the case's own row inside a given transaction, for the timing check.
  // The second leaves runner, marina and id open, so that the failing calls can vary them.
  struct Case {
    const char* name;
    LockFn lock;
    std::function<void(Runner&, const MarinaScope&, const std::string&)> lock_id;
  };
  std::vector<Case> cases = {
      {"right", [&](const Context& c, Tx& tx) { LockBerthRight(c, tx, marina_, r.id); },
       [&](Runner& run, const MarinaScope& s, const std::string& id) {
         LockBerthRight(ctx_, run, s, id);
       }},
      {"mandate", [&](const Context& c, Tx& tx) { LockMandate(c, tx, marina_, m.id); },
       [&](Runner& run, const MarinaScope& s, const std::string& id) {
         LockMandate(ctx_, run, s, id);
       }},
      {"fee run", [&](const Context& c, Tx& tx) { LockFeeRun(c, tx, marina_, fr.id); },
       [&](Runner& run, const MarinaScope& s, const std::string& id) {
         LockFeeRun(ctx_, run, s, id);
       }},
      {"thousandths table",
       [&](const Context& c, Tx& tx) { LockMillesimalTable(c, tx, marina_, mt.id); },
       [&](Runner& run, const MarinaScope& s, const std::string& id) {
         LockMillesimalTable(ctx_, run, s, id);
       }},
      {"budget", [&](const Context& c, Tx& tx) { LockBudget(c, tx, marina_, b.id); },
       [&](Runner& run, const MarinaScope& s, const std::string& id) {
         LockBudget(ctx_, run, s, id);
       }},
      {"common run", [&](const Context& c, Tx& tx) { LockCommonRun(c, tx, marina_, cr.id); },
       [&](Runner& run, const MarinaScope& s, const std::string& id) {
         LockCommonRun(ctx_, run, s, id);
       }},
  };
  // Paired with the cases by index: a new case needs its id at the same place in this list.
  std::vector<std::string> ids = {r.id, m.id, fr.id, mt.id, b.id, cr.id};
  for (size_t i = 0; i < cases.size(); ++i) {
    ExpectSerialised(cases[i].lock, cases[i].name);
    CountingRunner counting(db());
    // A malformed id must be refused before the database is asked, hence the count of 0
    // statements.
    ExpectErr([&] { cases[i].lock_id(counting, marina_, "x"); }, kErrNotFound, cases[i].name);
    EXPECT_EQ(counting.statements, 0) << cases[i].name;
    // An existing row looked up under another marina must look exactly like a missing one.
    ExpectErr([&] { cases[i].lock_id(db(), other_, ids[i]); }, kErrNotFound, cases[i].name);
  }
}

// Both runs can be stored while simulated; only issuing them brings them into conflict. Each
// thread locks a different row, so the row locks don't make one wait for the other, and a unique
// rule has to decide.
TEST_P(RightsLocksTest, TwoIssuedRunsOfOneFeeTable) {
  ManagementFeeTable ft{NewID(), "", 2025, "T", "per_category", 0, "active", 1, now_, now_};
  InsertFeeTable(ctx_, db(), marina_, ft, {});
  std::vector<ManagementFeeRun> runs;
  for (int i = 0; i < 2; ++i) {
    runs.push_back({NewID(), "", 2025, ft.id, "simulated", JSON("{}"), JSON("{}"), {}, {}, "",
                    1, now_, now_});
    InsertFeeRun(ctx_, db(), marina_, runs.back());
  }
  std::atomic<int> wins{0}, conflicts{0};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (const ManagementFeeRun& run : runs) {
    threads.emplace_back([&, id = run.id] {
      Context cx;
      // Each thread reports in and waits for the other, so that the two transactions start close
      // together.
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      try {
        db().RunInTx(cx, [&](const Context& c, Tx& tx) {
          ManagementFeeRun locked = LockFeeRun(c, tx, marina_, id);
          locked.status = "issued";
          locked.issued_at = now_;
          // The version was read under the row lock, so a conflict here doesn't come from a stale
          // version.
          UpdateFeeRun(c, tx, marina_, locked, locked.version);
        });
        // Counted after RunInTx has returned, which means after the commit, so a conflict raised
        // as late as the commit isn't taken for a win.
        ++wins;
      } catch (const Error& e) {
        // Only a conflict is an acceptable way to lose; another error fails the test instead of
        // being counted.
        if (errors::Is(e, kErrConflict)) {
          ++conflicts;
        } else {
          ADD_FAILURE() << e.what();
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wins.load(), 1);
  EXPECT_EQ(conflicts.load(), 1);
}

VORLO_STORE_SUITE(RightsLocksTest);

}  // namespace
}  // namespace vorlo::store
