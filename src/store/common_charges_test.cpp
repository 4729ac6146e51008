/*
 * Checks the common-charge store functions against a database: budgets and their items, run
 * numbering, the single issued balance, frozen allocations and the sums over issued runs. Each
 * case starts from one 2025 budget with two items that share a thousandths table, and the
 * fixture's helpers build runs and allocations on top of it. The order matters throughout:
 * allocations go into a run while it is a draft, and the run is issued afterwards, because an
 * issued run takes no more rows. The last case uses threads to show that the budget lock and the
 * rule of one issued balance hold under concurrency.
 */
#include "store/common_charges.h"

#include <atomic>
#include <limits>
#include <thread>

#include "store/identity_test.h"
#include "store/rights_fixture_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;
using V = std::vector<std::string>;

// The context, marinas, customer, berth and clock value come from the base fixture; this class
// adds only the budget side.
class CommonChargesTest : public RightsStoreTest {
 protected:
  // The base runs first because the inserts need its marina and time. The table and the budget
  // then go in before the items, which carry the ids of both.
  void SetUp() override {
    RightsStoreTest::SetUp();
    table_ = {NewID(), "", "Generale", "GEN", "active", now_, {}, 1, now_, now_};
    InsertMillesimalTable(ctx_, db(), marina_, table_);
    budget_ = {NewID(), "", 2025, "Bilancio", "approved", now_, {}, 1, now_, now_};
    InsertBudget(ctx_, db(), marina_, budget_);
    // Both items get sort 0 and are inserted against alphabetical order, so a listing that puts
    // "Luce" first can only have used the name as tie-break.
    item_ = AddItem("Pulizie", 0);
    item2_ = AddItem("Luce", 0);
  }
  CommonChargeItem AddItem(std::string name, int64_t sort) {
    CommonChargeItem i{NewID(), "", budget_.id, std::move(name), table_.id, 100000,
                       std::nullopt, sort, 1, now_, now_};
    InsertBudgetItem(ctx_, db(), marina_, i);
    return i;
  }
  // Builds a draft in memory and writes nothing, so a test can spoil a field before the insert.
  // Only an advance gets a share; a balance that carries one is refused.
  CommonChargeRun NewCommonRun(std::string kind, int64_t seq) {
    CommonChargeRun r;
    r.id = NewID();
    r.budget_id = budget_.id;
    r.kind = std::move(kind);
    r.seq = seq;
    if (r.kind == "advance") r.share_bp = 5000;
    r.reference_on = RightsDay(1, 1);
    r.status = "draft";
    r.totals = JSON("{}");
    r.plan = JSON("{}");
    r.created_at = r.updated_at = now_;
    return r;
  }
  // Inserts straight in the wanted status, which lets a test start from an issued or discarded run
  // without going through an update.
  CommonChargeRun AddCommonRun(std::string kind, int64_t seq, std::string status = "draft") {
    CommonChargeRun r = NewCommonRun(std::move(kind), seq);
    r.status = std::move(status);
    InsertCommonRun(ctx_, db(), marina_, r);
    return r;
  }
  // The berth share and the amount are equal here, and no right is named. An empty customer makes
  // the row the marina's own share.
  CommonChargeAllocation NewAlloc(const CommonChargeRun& run, const CommonChargeItem& item,
                                  std::string customer, int64_t amount) {
    return {NewID(), "", run.id, item.id, berth_, "", std::move(customer), amount, amount, now_};
  }
  // The expected version is the record's own. A successful update also raises it in r, so the same
  // record can be updated again; after a refused one, r still says "issued" in memory although the
  // row does not.
  void IssueCommon(CommonChargeRun& r) {
    r.status = "issued";
    r.issued_at = now_;
    UpdateCommonRun(ctx_, db(), marina_, r, r.version);
  }

  MillesimalTable table_;
  CommonChargeBudget budget_;
  CommonChargeItem item_, item2_;
};

TEST_P(CommonChargesTest, BudgetsAndItems) {
  CommonChargeBudget again{NewID(), "", 2025, "", "draft", {}, {}, 1, now_, now_};
  ExpectErr([&] { InsertBudget(ctx_, db(), marina_, again); }, kErrConflict, "year taken");
  // The record just refused is accepted for the other marina: a year is unique per marina, not
  // across all of them.
  InsertBudget(ctx_, db(), other_, again);
  CommonChargeBudget next{NewID(), "", 2026, "", "draft", {}, {}, 1, now_, now_};
  InsertBudget(ctx_, db(), marina_, next);
  std::vector<CommonChargeBudget> budgets = ListBudgets(ctx_, db(), marina_);
  ASSERT_EQ(budgets.size(), 2u);
  EXPECT_EQ(budgets[0].year, 2026);
  EXPECT_EQ(LockBudget(ctx_, db(), marina_, budget_.id), budget_);
  next.status = "closed";
  next.closed_at = now_;
  // The update moves the row and the record from version 1 to 2. The full comparison below depends
  // on that, and so does the delete at version 2 near the end.
  UpdateBudget(ctx_, db(), marina_, next, 1);
  EXPECT_EQ(GetBudget(ctx_, db(), marina_, next.id), next);

  std::vector<CommonChargeItem> items = ItemsOfBudget(ctx_, db(), marina_, budget_.id);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].name, "Luce") << "same sort: by name";
  ExpectErr([&] { GetBudgetItem(ctx_, db(), marina_, next.id, item_.id); }, kErrNotFound,
            "item of another budget");

  // An actual cost raises the version whatever the record says; a later edit at the old
  // version then fails.
  db().Exec(ctx_, "UPDATE common_charge_items SET version = 5 WHERE id = ?", {item_.id});
  // This copy still says version 1 while the row is at 5. Setting the cost takes the row to 6 and
  // leaves the copy at 1.
  CommonChargeItem actual = item_;
  actual.actual_cents = 90000;
  SetItemActual(ctx_, db(), marina_, actual);
  CommonChargeItem got = GetBudgetItem(ctx_, db(), marina_, budget_.id, item_.id);
  EXPECT_EQ(got.version, 6);
  EXPECT_EQ(got.actual_cents, 90000);
  EXPECT_EQ(actual.version, 1);
  got.name = "Pulizia";
  ExpectErr([&] { UpdateBudgetItem(ctx_, db(), marina_, got, 5); }, kErrVersionMismatch, "old");
  UpdateBudgetItem(ctx_, db(), marina_, got, 6);
  EXPECT_EQ(got.version, 7);
  CommonChargeItem missing = item_;
  missing.id = NewID();
  ExpectErr([&] { SetItemActual(ctx_, db(), marina_, missing); }, kErrNotFound, "missing");

  // An item allocated only by a discarded run stays; a budget with a run stays.
  CommonChargeRun run = AddCommonRun("advance", 1, "discarded");
  std::vector<CommonChargeAllocation> rows = {NewAlloc(run, item_, customer_, 100)};
  InsertCommonAllocations(ctx_, db(), marina_, rows);
  // Version 7 is the item's current one after the rename, so the refusal comes from the allocation
  // and not from a stale version.
  ExpectErr([&] { DeleteBudgetItem(ctx_, db(), marina_, 7, budget_.id, item_.id); },
            kErrConflict, "allocated item");
  ExpectErr([&] { DeleteBudget(ctx_, db(), marina_, 1, budget_.id); }, kErrConflict, "runs");
  ExpectErr([&] { DeleteBudgetItem(ctx_, db(), marina_, 9, budget_.id, item2_.id); },
            kErrVersionMismatch, "stale item");
  DeleteBudgetItem(ctx_, db(), marina_, 1, budget_.id, item2_.id);
  // The 2026 budget has no runs and stands at version 2, so version 1 can fail only as stale.
  ExpectErr([&] { DeleteBudget(ctx_, db(), marina_, 1, next.id); }, kErrVersionMismatch,
            "stale budget");
  DeleteBudget(ctx_, db(), marina_, 2, next.id);
  ExpectErr([&] { GetBudget(ctx_, db(), marina_, next.id); }, kErrNotFound, "deleted");
}

TEST_P(CommonChargesTest, RunsNumbersAndTheOneIssuedBalance) {
  EXPECT_EQ(NextCommonRunSeq(ctx_, db(), marina_, budget_.id, "advance"), 1);
  // A discarded run keeps its number: with 1 discarded and 2 issued, the next advance is 3, while
  // balances count separately and still start at 1.
  AddCommonRun("advance", 1, "discarded");
  AddCommonRun("advance", 2, "issued");
  EXPECT_EQ(NextCommonRunSeq(ctx_, db(), marina_, budget_.id, "advance"), 3);
  EXPECT_EQ(NextCommonRunSeq(ctx_, db(), marina_, budget_.id, "balance"), 1);
  ExpectErr([&] { AddCommonRun("advance", 2); }, kErrConflict, "seq taken");
  CommonChargeRun no_share = NewCommonRun("advance", 3);
  no_share.share_bp.reset();
  // A missing share must fail, but not as a conflict, or a caller would take it for a run number
  // already in use.
  try {
    InsertCommonRun(ctx_, db(), marina_, no_share);
    ADD_FAILURE() << "advance without share";
  } catch (const Error& e) {
    EXPECT_FALSE(errors::Is(e, kErrConflict));
  }
  CommonChargeRun with_share = NewCommonRun("balance", 1);
  with_share.share_bp = 100;
  EXPECT_THROW(InsertCommonRun(ctx_, db(), marina_, with_share), Error);

  // Two draft balances may exist side by side; the limit of one applies only to issued ones.
  CommonChargeRun b1 = AddCommonRun("balance", 1), b2 = AddCommonRun("balance", 2);
  IssueCommon(b1);
  ExpectErr([&] { IssueCommon(b2); }, kErrConflict, "second issued balance");
  ExpectErr([&] { AddCommonRun("balance", 3, "issued"); }, kErrConflict, "inserted issued");
  // Discarding the issued balance frees the place, so the second can then be issued.
  b1.status = "discarded";
  UpdateCommonRun(ctx_, db(), marina_, b1, b1.version);
  // Read again because the refused issue changed b2 in memory only; the stored row is still a
  // draft.
  b2 = GetCommonRun(ctx_, db(), marina_, b2.id);
  IssueCommon(b2);
  EXPECT_EQ(LockCommonRun(ctx_, db(), marina_, b2.id).status, "issued");
  // Just four runs are expected, which also shows that the refused inserts left no row behind.
  std::vector<CommonChargeRun> runs = RunsOfBudget(ctx_, db(), marina_, budget_.id);
  std::vector<std::pair<std::string, int64_t>> order;
  for (const auto& r : runs) order.emplace_back(r.kind, r.seq);
  EXPECT_EQ(order, (std::vector<std::pair<std::string, int64_t>>{
                       {"advance", 1}, {"advance", 2}, {"balance", 1}, {"balance", 2}}));
}

TEST_P(CommonChargesTest, AllocationsChunksPagesAndTheGuard) {
  CommonChargeRun run = AddCommonRun("advance", 1);
  std::vector<CommonChargeAllocation> rows;
  // Odd rows go to item_ and even ones to item2_, and every third row, starting with the first, is
  // the marina's own share. Of the 500 odd rows 167 are multiples of 3, so 333 match both item_
  // and the customer.
  for (int i = 0; i < 1001; ++i) {
    rows.push_back(NewAlloc(run, i % 2 ? item_ : item2_, i % 3 ? customer_ : "", 10));
  }
  CountingRunner counting(db());
  InsertCommonAllocations(ctx_, counting, marina_, rows);
  EXPECT_EQ(counting.statements, 3) << "500, 500 and 1 rows";
  EXPECT_EQ(AllocationsOfRun(ctx_, db(), marina_, run.id, "", "").size(), 1001u)
      << "the marina's own share included";
  std::vector<CommonChargeAllocation> mine =
      AllocationsOfRun(ctx_, db(), marina_, run.id, item_.id, customer_);
  for (const auto& a : mine) {
    EXPECT_EQ(a.customer_id, customer_);
    EXPECT_EQ(a.item_id, item_.id);
  }
  EXPECT_FALSE(mine.empty());
  // The list is ordered by id, so this comparison also relies on NewID giving the row built first
  // the lowest id.
  CommonChargeAllocation got = AllocationsOfRun(ctx_, db(), marina_, run.id, "", "")[0];
  rows[0].marina_id = marina_.ID();
  EXPECT_EQ(got, rows[0]);
  EXPECT_EQ(got.right_id, "");

  // A limit of 0 yields the default of 50 rows and 500 is cut to 200, which makes the 250 rows
  // counted before the loop.
  Page<CommonChargeAllocation> p =
      PageAllocationsOfRun(ctx_, db(), marina_, 0, run.id, "", "", "");
  EXPECT_EQ(p.items.size(), 50u);
  p = PageAllocationsOfRun(ctx_, db(), marina_, 500, run.id, "", "", p.next_cursor);
  EXPECT_EQ(p.items.size(), 200u);
  std::string tail;
  size_t seen = 250;
  while (!p.next_cursor.empty()) {
    // Whatever size each page gets, following the cursor until it is empty must reach all 1001
    // rows with none repeated or skipped.
    p = PageAllocationsOfRun(ctx_, db(), marina_, 251, run.id, "", "", p.next_cursor);
    seen += p.items.size();
  }
  EXPECT_EQ(seen, 1001u);
  ExpectErr([&] { PageAllocationsOfRun(ctx_, db(), marina_, 0, run.id, "", "", "!"); },
            kErrInvalidCursor, "cursor");

  IssueCommon(run);
  std::vector<CommonChargeAllocation> late = {NewAlloc(run, item_, customer_, 10)};
  ExpectErr([&] { InsertCommonAllocations(ctx_, db(), marina_, late); }, kErrImmutable,
            "into an issued run");
  // Raw SQL goes around the store functions, so a refusal here proves that the database itself
  // guards the rows. MapRightsImmutable then turns the database's error into kErrImmutable.
  for (const char* sql : {"UPDATE common_charge_allocations SET amount_cents = 1 WHERE id = ?",
                          "DELETE FROM common_charge_allocations WHERE id = ?"}) {
    try {
      db().Exec(ctx_, sql, {rows[0].id});
      ADD_FAILURE() << sql;
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(MapRightsImmutable(e), kErrImmutable)) << e.what();
    }
  }
}

TEST_P(CommonChargesTest, IssuedSumsCountOnlyIssuedRunsAndNeverWrap) {
  CommonChargeRun issued = AddCommonRun("advance", 1);
  CommonChargeRun draft = AddCommonRun("advance", 2);
  CommonChargeRun balance = AddCommonRun("balance", 1);
  // For item_ the issued advance gives 700 + 300 = 1000, the marina's share included. The draft's
  // 5000 must not appear, and the balance's -20 belongs to the other kind.
  std::vector<CommonChargeAllocation> rows = {
      NewAlloc(issued, item_, customer_, 700), NewAlloc(issued, item_, "", 300),
      NewAlloc(draft, item_, customer_, 5000), NewAlloc(balance, item2_, customer_, -20)};
  InsertCommonAllocations(ctx_, db(), marina_, rows);
  IssueCommon(issued);
  IssueCommon(balance);
  EXPECT_EQ(IssuedSumsByItem(ctx_, db(), marina_, budget_.id, "advance"),
            (std::map<std::string, int64_t>{{item_.id, 1000}}));
  EXPECT_EQ(IssuedSumsByItem(ctx_, db(), marina_, budget_.id, "balance"),
            (std::map<std::string, int64_t>{{item2_.id, -20}}));

  // Two allocations near the 64-bit limit: the sum fails rather than wraps.
  CommonChargeRun big = AddCommonRun("advance", 3);
  // Each amount fits in 64 bits, but two of them together do not.
  constexpr int64_t kHuge = std::numeric_limits<int64_t>::max() - 10;
  std::vector<CommonChargeAllocation> huge = {NewAlloc(big, item2_, customer_, kHuge),
                                              NewAlloc(big, item2_, customer_, kHuge)};
  InsertCommonAllocations(ctx_, db(), marina_, huge);
  IssueCommon(big);
  EXPECT_THROW(IssuedSumsByItem(ctx_, db(), marina_, budget_.id, "advance"), Error);
}

TEST_P(CommonChargesTest, RunsRacingUnderTheBudgetLock) {
  // Two creators each lock the budget, number their run and insert it: distinct numbers.
  std::atomic<int> made{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&] {
      Context cx;
      db().RunInTx(cx, [&](const Context& c, Tx& tx) {
        // Taken before the number is read: without the lock both threads could see no runs, both
        // choose 1, and one insert would fail as a conflict.
        LockBudget(c, tx, marina_, budget_.id);
        CommonChargeRun r = NewCommonRun("advance", NextCommonRunSeq(c, tx, marina_, budget_.id,
                                                                     "advance"));
        // The pause keeps the transaction open between numbering and insert, giving the other
        // thread time to arrive at the lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        InsertCommonRun(c, tx, marina_, r);
      });
      ++made;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(made.load(), 2);
  std::vector<CommonChargeRun> runs = RunsOfBudget(ctx_, db(), marina_, budget_.id);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].seq, 1);
  EXPECT_EQ(runs[1].seq, 2);

  // Two issuers of two balances of the budget: one wins, the other gets a conflict.
  CommonChargeRun b1 = AddCommonRun("balance", 1), b2 = AddCommonRun("balance", 2);
  std::atomic<int> wins{0}, conflicts{0};
  threads.clear();
  // The thread captures r by value, since the loop variable moves on to the next run while the
  // thread is still working.
  for (CommonChargeRun* r : {&b1, &b2}) {
    threads.emplace_back([&, r] {
      Context cx;
      try {
        db().RunInTx(cx, [&](const Context& c, Tx& tx) {
          // The two threads lock different rows, so neither lock holds the other back; the rule of
          // one issued balance decides who wins.
          CommonChargeRun run = LockCommonRun(c, tx, marina_, r->id);
          run.status = "issued";
          run.issued_at = now_;
          UpdateCommonRun(c, tx, marina_, run, run.version);
        });
        ++wins;
      } catch (const Error& e) {
        if (errors::Is(e, kErrConflict)) ++conflicts;
        else ADD_FAILURE() << e.what();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wins.load(), 1);
  EXPECT_EQ(conflicts.load(), 1);
}

VORLO_STORE_SUITE(CommonChargesTest);

}  // namespace
}  // namespace vorlo::store
