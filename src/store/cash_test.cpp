/*
 * Exercises the cash desk's store functions through the fixture's database. Rows are built in the
 * order they depend on each other: a register, a session on it, then the movements, payments and
 * refunds of that session. Calls are repeated with a second marina's scope to show that an id from
 * one marina reaches nothing through another. Where a malformed id must be refused without
 * touching the database, a counting runner stands in for the handle and its counter must stay at
 * 0. Guarded rows are attacked with raw SQL, since the store offers no function that would reach
 * the triggers.
 */
#include "store/cash.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "store/cash_fixture_test.h"
#include "store/db/errors.h"
#include "store/locks.h"

namespace vorlo::store {
namespace {

// Adds thread races to the fixture. The racers share the fixture's database handle, while each has
// its own Context and its own transaction.
class CashTest : public CashStoreTest {
 protected:
  // Runs `n` transactions started together; returns the results of those that did not fail
  // with `loss` (any other error fails the test).
  template <class T, class F>
  std::vector<T> RaceCash(int n, const Sentinel& loss, F fn) {
    // Guards `out`, which the racers fill in the order they finish; a result's position therefore
    // says nothing about which racer made it.
    std::mutex mu;
    std::vector<T> out;
    // The starting gate: each thread counts itself in and spins until all `n` have arrived, so
    // that the transactions overlap instead of running one after another as the threads are
    // created.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
      // `i` is captured by value because the loop changes it while the threads run. The other
      // captures are references, which stay valid because every thread is joined before the
      // function returns.
      threads.emplace_back([&, i] {
        Context ctx;
        ready.fetch_add(1);
        while (ready.load() < n) std::this_thread::yield();
        try {
          // The result is kept only after RunInTx has returned, so a transaction that throws adds
          // nothing to `out`.
          T got = db().RunInTx(ctx, [&](const Context& c, Tx& tx) { return fn(c, tx, i); });
          std::lock_guard lock(mu);
          out.push_back(got);
        } catch (const Error& e) {
          // The expected loss is dropped silently, and callers detect it by the number of results.
          // Other store errors are reported here, because an exception leaving a thread's function
          // would end the whole process.
          if (!errors::Is(e, loss)) ADD_FAILURE() << "racer failed: " << e.what();
        }
      });
    }
    for (auto& t : threads) t.join();
    return out;
  }
};
VORLO_STORE_SUITE(CashTest);

TEST_P(CashTest, DefaultRegisterIsMadeOnceAndFoundAgain) {
  // Four racers must give four results with one distinct id. A racer that met kErrNotFound would
  // be missing from the results, so the size check also proves that none lost.
  std::vector<std::string> ids = RaceCash<std::string>(
      4, kErrNotFound, [&](const Context& c, Tx& tx, int) {
        return EnsureDefaultCashRegister(c, tx, marina_, "Cassa", now_).id;
      });
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u);
  std::vector<CashRegister> all = ListCashRegisters(ctx_, db(), marina_);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].code, "main");
  EXPECT_EQ(all[0].name, "Cassa");
  EXPECT_TRUE(all[0].is_default && all[0].active);
  EXPECT_EQ(all[0], GetCashRegister(ctx_, db(), marina_, ids[0]));
  // The name only matters at creation: asking again with "Other" returns the stored row, still
  // named "Cassa".
  EXPECT_EQ(all[0], EnsureDefaultCashRegister(ctx_, db(), marina_, "Other", now_));

  // A register coded "main" that is not the default blocks the default of the other marina.
  AddRegister("main", false, &other_);
  EXPECT_CHARGE_ERR(EnsureDefaultCashRegister(ctx_, db(), other_, "Cassa", now_), kErrNotFound);
}

TEST_P(CashTest, RegisterUpdatesKeepOneDefault) {
  CashRegister main = AddRegister("main", true);
  CashRegister bar = AddRegister("bar");
  EXPECT_CHARGE_ERR(AddRegister("bar"), kErrConflict);
  EXPECT_CHARGE_ERR(AddRegister("second", true), kErrConflict);

  // The default first, then by code.
  AddRegister("aaa");
  std::vector<CashRegister> listed = ListCashRegisters(ctx_, db(), marina_);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].code, "main");
  EXPECT_EQ(listed[1].code, "aaa");
  EXPECT_EQ(listed[2].code, "bar");

  bar.is_default = true;
  bar.code = "ignored";  // the code never changes
  // "main" still holds the default flag, so giving it to a second register is refused. The stored
  // row stays at version 1, which is why the transaction below can expect 1 again.
  EXPECT_CHARGE_ERR(UpdateCashRegister(ctx_, db(), marina_, bar, 1, now_), kErrConflict);
  // The flag has to be cleared before it is set, or the update would meet the same conflict as
  // above. One transaction keeps the marina from being seen without a default in between.
  db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
    ClearDefaultCashRegister(c, tx, marina_, bar.id, now_);
    UpdateCashRegister(c, tx, marina_, bar, 1, now_);
  });
  EXPECT_EQ(bar.version, 2);
  CashRegister stored = GetCashRegister(ctx_, db(), marina_, bar.id);
  EXPECT_TRUE(stored.is_default);
  EXPECT_EQ(stored.code, "bar");
  CashRegister former = GetCashRegister(ctx_, db(), marina_, main.id);
  EXPECT_FALSE(former.is_default);
  EXPECT_EQ(former.version, 2);

  // Two ways to change no row: version 1 is stale because the row is now at 2, and version 2 is
  // current but asked for through the wrong marina. The version read afterwards shows that neither
  // call wrote.
  EXPECT_CHARGE_ERR(UpdateCashRegister(ctx_, db(), marina_, bar, 1, now_), kErrVersionMismatch);
  EXPECT_CHARGE_ERR(UpdateCashRegister(ctx_, db(), other_, bar, 2, now_), kErrVersionMismatch);
  EXPECT_EQ(GetCashRegister(ctx_, db(), marina_, bar.id).version, 2);

  // The last id has the length and dashes of a UUID but ends in letters that are not hexadecimal,
  // so a check of the shape alone would let it through.
  CountingRunner counted(db());
  for (std::string_view bad : {"", "nope", "0190f3a4-7c1e-7abc-8def-0123456789zz"}) {
    EXPECT_CHARGE_ERR(GetCashRegister(ctx_, counted, marina_, bad), kErrNotFound);
    EXPECT_CHARGE_ERR(GetCashSession(ctx_, counted, marina_, bad), kErrNotFound);
    EXPECT_CHARGE_ERR(LockCashSession(ctx_, counted, marina_, bad), kErrNotFound);
  }
  EXPECT_EQ(counted.statements, 0);
  EXPECT_CHARGE_ERR(GetCashRegister(ctx_, db(), other_, bar.id), kErrNotFound);
}

TEST_P(CashTest, OneOpenSessionPerRegister) {
  CashRegister reg = AddRegister("main", true);
  // Two openers at once: one wins, the other meets the open-session index with nothing written.
  std::vector<std::string> opened = RaceCash<std::string>(
      2, kErrConflict, [&](const Context& c, Tx& tx, int) {
        CashSession s = NewSession(reg);
        InsertCashSession(c, tx, s);
        return s.id;
      });
  ASSERT_EQ(opened.size(), 1u);
  CashSession open = OpenCashSessionOf(ctx_, db(), marina_, reg.id);
  EXPECT_EQ(open.id, opened[0]);
  // Both sides go through Canon because the database may hand the JSON documents back in a
  // different encoding with the same content.
  EXPECT_EQ(Canon(open), Canon(GetCashSession(ctx_, db(), marina_, open.id)));
  EXPECT_EQ(Canon(open), Canon(LockCashSession(ctx_, db(), marina_, open.id)));
  EXPECT_EQ(OpenCashSessionIDs(ctx_, db(), marina_),
            (std::map<std::string, std::string>{{reg.id, open.id}}));
  EXPECT_CHARGE_ERR(LockCashSession(ctx_, db(), other_, open.id), kErrNotFound);
  EXPECT_TRUE(TouchOpenCashSession(ctx_, db(), marina_, open.id));
  EXPECT_FALSE(TouchOpenCashSession(ctx_, db(), other_, open.id));

  // The drawer was expected to hold the float of 10000 and 9950 was counted, so the difference is
  // 9950 - 10000 = -50: a shortage is negative.
  open.closed_by_user_id = user_id_;
  open.expected = JSON(R"({"cash":10000})");
  open.counted = JSON(R"({"cash":9950})");
  open.difference_cents = -50;
  open.notes = "short";
  EXPECT_CHARGE_ERR(CloseCashSession(ctx_, db(), marina_, open, 7, now_), kErrVersionMismatch);
  CloseCashSession(ctx_, db(), marina_, open, 1, now_);
  EXPECT_EQ(open.status, "closed");
  EXPECT_EQ(open.version, 2);
  EXPECT_EQ(Canon(open), Canon(GetCashSession(ctx_, db(), marina_, open.id)));
  EXPECT_CHARGE_ERR(OpenCashSessionOf(ctx_, db(), marina_, reg.id), kErrNotFound);
  EXPECT_FALSE(TouchOpenCashSession(ctx_, db(), marina_, open.id));
  // A second close is the store's refusal, not the trigger's.
  EXPECT_CHARGE_ERR(CloseCashSession(ctx_, db(), marina_, open, 2, now_), kErrVersionMismatch);

  // The closed session is frozen; the register opens again.
  for (std::string_view sql : {"UPDATE cash_sessions SET notes = 'x' WHERE id = ?",
                               "DELETE FROM cash_sessions WHERE id = ?"}) {
    try {
      db().Exec(ctx_, sql, {open.id});
      ADD_FAILURE() << sql << " was accepted";
    } catch (const Error& e) {
      EXPECT_TRUE(IsGuardViolation(e, "cash_session_closed")) << e.what();
    }
  }
  // A closed session no longer occupies its register, so this insert succeeds where a second open
  // session would conflict.
  CashSession next = OpenSession(reg);
  EXPECT_EQ(OpenCashSessionOf(ctx_, db(), marina_, reg.id).id, next.id);
}

TEST_P(CashTest, SessionPagesNewestFirst) {
  CashRegister a = AddRegister("a", true);
  CashRegister b = AddRegister("b");
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    CashSession s = NewSession(a);
    s.business_date = CashDay(3, 1 + i);
    InsertCashSession(ctx_, db(), s);
    ids.push_back(s.id);
    // A register can have only one open session, so each must be closed before the next is
    // inserted. The third stays open for the status filter below.
    if (i < 2) CloseCashSession(ctx_, db(), marina_, s, 1, now_);
  }
  CashSession sb = OpenSession(b);

  Page<CashSession> p1 = ListCashSessions(ctx_, db(), marina_, {.register_id = a.id}, "", 2);
  ASSERT_EQ(p1.items.size(), 2u);
  EXPECT_EQ(p1.items[0].id, ids[2]);
  EXPECT_EQ(p1.items[1].id, ids[1]);
  Page<CashSession> p2 =
      ListCashSessions(ctx_, db(), marina_, {.register_id = a.id}, p1.next_cursor, 2);
  ASSERT_EQ(p2.items.size(), 1u);
  EXPECT_EQ(p2.items[0].id, ids[0]);
  EXPECT_TRUE(p2.next_cursor.empty());

  struct Case {
    const char* name;
    CashSessionFilter filter;
    size_t want;
  };
  // The four sessions are a's of 1, 2 and 3 March and b's of 2 March. Open are a's third and b's,
  // from the 2nd are all but a's first, and up to the 1st is a's first alone.
  const Case cases[] = {
      {"all", {}, 4},
      {"open", {.status = "open"}, 2},
      {"from the 2nd", {.from = CashDay(3, 2)}, 3},  // b's session is of the 2nd
      {"to the 1st", {.to = CashDay(3, 1)}, 1},
  };
  for (const Case& c : cases) {
    // Limit 0 stands for the default of 50, so all the matches fit on one page and its size is
    // their count.
    EXPECT_EQ(ListCashSessions(ctx_, db(), marina_, c.filter, "", 0).items.size(), c.want)
        << c.name;
  }
  EXPECT_TRUE(ListCashSessions(ctx_, db(), other_, {}, "", 0).items.empty());
  EXPECT_CHARGE_ERR(ListCashSessions(ctx_, db(), marina_, {}, "bogus", 10), kErrInvalidCursor);
  (void)sb;
}

TEST_P(CashTest, MovementsAreInsertOnly) {
  CashSession s = OpenSession(AddRegister("main", true));
  std::vector<CashMovement> made;
  for (auto [kind, amount] : {std::pair{"in", 500}, {"out", 200}, {"out", 100}}) {
    CashMovement m;
    m.id = NewID();
    m.marina_id = marina_.ID();
    m.session_id = s.id;
    m.kind = kind;
    m.amount_cents = amount;
    m.reason = "change";
    m.created_by_user_id = user_id_;
    m.created_at = now_;
    InsertCashMovement(ctx_, db(), m);
    made.push_back(m);
  }
  // The three movements take the same created_at, so this comparison also requires that rows with
  // equal times come back in the order they were inserted.
  EXPECT_EQ(ListCashMovements(ctx_, db(), marina_, s.id), made);
  EXPECT_TRUE(ListCashMovements(ctx_, db(), other_, s.id).empty());
  for (std::string_view sql : {"UPDATE cash_movements SET reason = 'x' WHERE id = ?",
                               "DELETE FROM cash_movements WHERE id = ?"}) {
    try {
      db().Exec(ctx_, sql, {made[0].id});
      ADD_FAILURE() << sql << " was accepted";
    } catch (const Error& e) {
      EXPECT_TRUE(IsGuardViolation(e, "insert_only")) << e.what();
    }
  }
  // A fresh id rules out a duplicate key, leaving the amount of 0 as the reason for the refusal.
  CashMovement zero = made[0];
  zero.id = NewID();
  zero.amount_cents = 0;
  EXPECT_THROW(InsertCashMovement(ctx_, db(), zero), Error);
}

TEST_P(CashTest, SessionTotalsSumByMethodAndKind) {
  CashSession s = OpenSession(AddRegister("main", true));
  // The second session needs a register of its own. Its totals are read before it receives a
  // payment, so they must equal a default CashTotals with empty maps.
  CashSession empty = OpenSession(AddRegister("bar"));
  EXPECT_EQ(SessionCashTotals(ctx_, db(), marina_, empty.id), CashTotals{});

  std::string p1 = AddPaymentRow(3000, "cash", s.id);
  AddPaymentRow(2000, "cash", s.id);
  AddPaymentRow(1500, "card_pos", s.id);
  AddPaymentRow(9999, "cash", empty.id);  // another session
  // Of the four refund rows only the succeeded ones count: 700 in cash and the payout of 400 by
  // bank transfer. The pending 300 and the failed 200 are left out.
  AddRefundRow(p1, 700, "cash", "succeeded", s.id);
  AddRefundRow(p1, 300, "cash", "pending", s.id);
  AddRefundRow(p1, 200, "cash", "failed", s.id);
  AddRefundRow("", 400, "bank_transfer", "succeeded", s.id);  // a payout from the session
  for (auto [kind, amount] : {std::pair{"in", 500}, {"out", 120}, {"out", 80}}) {
    CashMovement m;
    m.id = NewID();
    m.marina_id = marina_.ID();
    m.session_id = s.id;
    m.kind = kind;
    m.amount_cents = amount;
    m.created_at = now_;
    InsertCashMovement(ctx_, db(), m);
  }
  // Cash payments are 3000 + 2000 = 5000, without the 9999 of the other session, and cash out is
  // 120 + 80 = 200. Refunds and cash out are kept as positive sums, not subtracted.
  CashTotals want;
  want.payments_by_method = {{"cash", 5000}, {"card_pos", 1500}};
  want.refunds_by_method = {{"cash", 700}, {"bank_transfer", 400}};
  want.cash_in = 500;
  want.cash_out = 200;
  EXPECT_EQ(SessionCashTotals(ctx_, db(), marina_, s.id), want);
  EXPECT_EQ(SessionCashTotals(ctx_, db(), other_, s.id), CashTotals{});

  std::vector<Payment> taken = SessionPayments(ctx_, db(), marina_, s.id);
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[0].id, p1);
  EXPECT_EQ(taken[0].amount_cents, 3000);
  EXPECT_TRUE(SessionPayments(ctx_, db(), other_, s.id).empty());
}

TEST_P(CashTest, SessionTotalsRefuseASumBeyond64Bits) {
  CashSession s = OpenSession(AddRegister("main", true));
  // This is 2^62, so each payment fits in 64 bits, but two of them make 2^63, one more than the
  // largest int64_t.
  constexpr int64_t kHuge = std::numeric_limits<int64_t>::max() / 2 + 1;
  AddPaymentRow(kHuge, "cash", s.id);
  AddPaymentRow(kHuge, "cash", s.id);
  try {
    CashTotals t = SessionCashTotals(ctx_, db(), marina_, s.id);
    ADD_FAILURE() << "a wrapped sum was read: " << t.payments_by_method["cash"];
  } catch (const Error& e) {
    // The prefix shows that the payments sum was the one refused, not the refunds or the
    // movements.
    EXPECT_TRUE(std::string_view(e.what()).starts_with("session payments: ")) << e.what();
  }
}

TEST_P(CashTest, MalformedIDsNameNoRow) {
  CountingRunner counted(db());
  const std::string bad = "not-a-uuid";
  CashRegister reg;
  reg.id = bad;
  CashSession session;
  session.id = bad;
  EXPECT_CHARGE_ERR(OpenCashSessionOf(ctx_, counted, marina_, bad), kErrNotFound);
  // The updates report a malformed id as a version mismatch, exactly as for a missing row, while
  // the lists and totals answer it with an empty result.
  EXPECT_CHARGE_ERR(UpdateCashRegister(ctx_, counted, marina_, reg, 1, now_),
                    kErrVersionMismatch);
  EXPECT_CHARGE_ERR(CloseCashSession(ctx_, counted, marina_, session, 1, now_),
                    kErrVersionMismatch);
  EXPECT_FALSE(TouchOpenCashSession(ctx_, counted, marina_, bad));
  EXPECT_TRUE(ListCashMovements(ctx_, counted, marina_, bad).empty());
  EXPECT_TRUE(SessionPayments(ctx_, counted, marina_, bad).empty());
  EXPECT_EQ(SessionCashTotals(ctx_, counted, marina_, bad), CashTotals{});
  EXPECT_TRUE(
      ListCashSessions(ctx_, counted, marina_, {.register_id = bad}, "", 0).items.empty());
  EXPECT_EQ(counted.statements, 0);
  // A malformed register to keep keeps none.
  CashRegister main = AddRegister("main", true);
  // This call goes to the database rather than the counting runner because it does write: no
  // register matches the malformed id, so "main" loses its flag and the marina is left without a
  // default.
  ClearDefaultCashRegister(ctx_, db(), marina_, bad, now_);
  EXPECT_FALSE(GetCashRegister(ctx_, db(), marina_, main.id).is_default);
}

TEST_P(CashTest, UserNamesOfWellFormedIDs) {
  CountingRunner counted(db());
  EXPECT_TRUE(UserNames(ctx_, counted, {"", "bad", "x"}).empty());
  EXPECT_EQ(counted.statements, 0);
  // The malformed id is dropped, the new id names no user, and the repeated id gives a single
  // entry. The counter then stands at 1 for both calls together, so the names are fetched in one
  // statement, not one per id.
  std::map<std::string, std::string> got =
      UserNames(ctx_, counted, {user_id_, "bad", NewID(), user_id_});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[user_id_].empty());
  EXPECT_EQ(counted.statements, 1);
}

}  // namespace
}  // namespace vorlo::store
