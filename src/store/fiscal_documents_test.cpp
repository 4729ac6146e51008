/*
 * Runs the fiscal document functions against the fixture's database and checks what they return
 * together with what the rows then hold. Documents are made on a shared charge and payment, moved
 * through outcomes, claims and voiding, and read back through the same functions. Refusals are
 * checked as closely as successes: wrong marina, wrong status, lapsed lease, malformed id. Times
 * are passed in as offsets from the fixture's clock, so lease limits are tested to the exact
 * instant without waiting. Two tests use real threads, for counters and claims that must hold
 * under concurrent transactions.
 */
#include "store/fiscal_documents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "store/billing_settings.h"
#include "store/cash_fixture_test.h"
#include "store/db/errors.h"

namespace vorlo::store {
namespace {

using std::chrono::seconds;

// Adds one charge and one payment to the cash fixture. Many documents hang on this same pair, so
// the tests tell them apart by status, driver, day or id.
class FiscalDocumentsTest : public CashStoreTest {
 protected:
  // The base set-up has to come first, because the rows added here belong to the marina and
  // database it prepares.
  void SetUp() override {
    CashStoreTest::SetUp();
    charge_ = AddCharge().id;
    payment_ = AddPaymentRow(12200);
  }

  // Reads the current row, since the caller's copy keeps the values it was built with. It looks
  // only in marina_, so a document of other_ would end in kErrNotFound.
  FiscalDocument Stored(const FiscalDocument& d) {
    return GetFiscalDocument(ctx_, db(), marina_, d.id);
  }

  std::string charge_;
  std::string payment_;
};
VORLO_STORE_SUITE(FiscalDocumentsTest);

// The rows of the table depend on their order: each expected number counts the earlier draws of
// the same marina and day. The last row returns to 1 March and gets 3, so the draws for the other
// marina and for 2 March did not move that counter.
TEST_P(FiscalDocumentsTest, DailyCountersPerMarinaAndDay) {
  struct Draw {
    const MarinaScope* scope;
    calendar::Date day;
    int64_t want;
  };
  const Draw draws[] = {
      {&marina_, CashDay(3, 1), 1}, {&marina_, CashDay(3, 1), 2}, {&other_, CashDay(3, 1), 1},
      {&marina_, CashDay(3, 2), 1}, {&marina_, CashDay(3, 1), 3},
  };
  for (const Draw& d : draws) {
    EXPECT_EQ(NextFiscalNumber(ctx_, db(), *d.scope, d.day), d.want);
  }
  // Four digits are a minimum: 7 is padded to 0007, 9999 just fits, and 10000 is written with all
  // five digits.
  EXPECT_EQ(FiscalNumber(CashDay(3, 1), 7), "20260301-0007");
  EXPECT_EQ(FiscalNumber(CashDay(12, 31, 2025), 9999), "20251231-9999");
  EXPECT_EQ(FiscalNumber(CashDay(12, 31, 2025), 10000), "20251231-10000");

  // The draw sees 4 inside the transaction, then the exception leaves the callback and rolls it
  // back.
  EXPECT_THROW(db().RunInTx(ctx_,
                            [&](const Context& c, Tx& tx) {
                              EXPECT_EQ(NextFiscalNumber(c, tx, marina_, CashDay(3, 1)), 4);
                              throw Error("test: abandon");
                            }),
               Error);
  // Gets 4 again; a counter that survived the rollback would give 5 and leave a gap in the day's
  // numbers.
  EXPECT_EQ(NextFiscalNumber(ctx_, db(), marina_, CashDay(3, 1)), 4);
}

// Starts 32 threads, 16 for each of two days. Every thread draws once in a transaction it abandons
// and once in one it commits, so each day sees 32 draws but must end with exactly the numbers 1 to
// 16.
TEST_P(FiscalDocumentsTest, ParallelNumbersHaveNoGapsOrRepeats) {
  constexpr int kPerDay = 16;
  const calendar::Date days[] = {CashDay(4, 1), CashDay(4, 2)};
  std::mutex mu;
  std::map<int64_t, std::vector<int64_t>> got;  // day → committed numbers
  std::atomic<int> ready{0};
  {
    // The threads are joined when this block closes, so the checks after it can read the results
    // without the lock.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 2 * kPerDay; ++t) {
      threads.emplace_back([&, t] {
        calendar::Date day = days[t % 2];
        Context ctx;
        // Holds each thread until all 32 have started, so that the draws really compete.
        ready.fetch_add(1);
        while (ready.load() < 2 * kPerDay) std::this_thread::yield();
        try {
          // Every thread first draws in a transaction that rolls back: the number comes back.
          try {
            db().RunInTx(ctx, [&](const Context& c, Tx& tx) {
              NextFiscalNumber(c, tx, marina_, day);
              throw Error("test: abandon");
            });
          } catch (const Error&) {
            // Abandoned on purpose.
          }
          // The number leaves the callback only as the transaction's result, so a draw whose
          // commit failed is never recorded.
          int64_t n = db().RunInTx(ctx, [&](const Context& c, Tx& tx) {
            return NextFiscalNumber(c, tx, marina_, day);
          });
          // Guards the map as well as the vectors, because the first result of a day inserts its
          // entry.
          std::lock_guard lock(mu);
          got[t % 2].push_back(n);
        } catch (const Error& e) {
          // An exception that left the thread's function would terminate the whole program, so it
          // is reported as a test failure here.
          ADD_FAILURE() << e.what();
        }
      });
    }
  }
  // Threads finish in no fixed order, so the numbers are sorted first. Equality with 1 to 16 then
  // rules out gaps and repeats in one comparison.
  std::vector<int64_t> want;
  for (int i = 1; i <= kPerDay; ++i) want.push_back(i);
  for (auto& [day, numbers] : got) {
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, want) << "day " << day;
  }
  // The loop above checks only the days it finds; this makes sure that both are there.
  EXPECT_EQ(got.size(), 2u);
}

// Takes one document from pending to failed, issued and void, and tries the steps that must be
// refused along the way.
TEST_P(FiscalDocumentsTest, OutcomesAndVoid) {
  FiscalDocument d = AddFiscalDoc(payment_, charge_, "pending", "rt");
  EXPECT_EQ(Canon(Stored(d)), Canon(d));
  EXPECT_EQ(Canon(LockFiscalDocument(ctx_, db(), marina_, d.id)), Canon(d));
  EXPECT_CHARGE_ERR(GetFiscalDocument(ctx_, db(), other_, d.id), kErrNotFound);
  // Counts the statements that pass through it. Zero at the end shows that a malformed id is
  // turned away before the database is asked.
  CountingRunner counted(db());
  EXPECT_CHARGE_ERR(GetFiscalDocument(ctx_, counted, marina_, "x"), kErrNotFound);
  EXPECT_CHARGE_ERR(LockFiscalDocument(ctx_, counted, marina_, "x"), kErrNotFound);
  EXPECT_EQ(counted.statements, 0);

  // Carries the outcomes to record. It keeps the version it was copied with while the stored one
  // rises, and the later call still succeeds, so the document's status decides and not its
  // version.
  FiscalDocument out = d;
  out.status = "failed";
  out.error_code = "printer_offline";
  EXPECT_TRUE(SetFiscalOutcome(ctx_, db(), marina_, out, now_ + seconds(1)));
  FiscalDocument failed = Stored(d);
  EXPECT_EQ(failed.status, "failed");
  EXPECT_EQ(failed.error_code, "printer_offline");
  EXPECT_EQ(failed.issued_at, Time{});
  EXPECT_EQ(failed.attempts, 1);
  EXPECT_EQ(failed.version, 2);

  out.status = "issued";
  out.error_code.clear();
  out.external_ref = "RT-42";
  out.issued_at = now_ + seconds(2);
  // Tried while the document can still be issued, so the foreign marina is the only reason for the
  // refusal.
  EXPECT_FALSE(SetFiscalOutcome(ctx_, db(), other_, out, now_));
  EXPECT_TRUE(SetFiscalOutcome(ctx_, db(), marina_, out, now_ + seconds(2)));
  FiscalDocument issued = Stored(d);
  EXPECT_EQ(issued.status, "issued");
  EXPECT_EQ(issued.external_ref, "RT-42");
  EXPECT_EQ(issued.error_code, "");
  EXPECT_EQ(issued.issued_at, now_ + seconds(2));
  EXPECT_EQ(issued.attempts, 2);
  // A repeated report on an issued document answers false; the trigger's error does not surface.
  EXPECT_FALSE(SetFiscalOutcome(ctx_, db(), marina_, out, now_));

  // Only an issued document can be voided, so this separate, unissued one is refused.
  EXPECT_FALSE(VoidFiscalDocument(ctx_, db(), marina_, AddFiscalDoc(payment_, charge_).id, now_));
  EXPECT_TRUE(VoidFiscalDocument(ctx_, db(), marina_, d.id, now_ + seconds(3)));
  EXPECT_FALSE(VoidFiscalDocument(ctx_, db(), marina_, d.id, now_ + seconds(3)));
  FiscalDocument voided = Stored(d);
  EXPECT_EQ(voided.status, "void");
  EXPECT_EQ(voided.voided_at, now_ + seconds(3));
  EXPECT_FALSE(SetFiscalOutcome(ctx_, db(), marina_, out, now_));
}

// Applies each change to an issued and a pending document. The pending one must accept it, which
// shows that the SQL is valid and that the refusal comes from the trigger.
TEST_P(FiscalDocumentsTest, IssuedAndVoidDocumentsAreFrozen) {
  const char* const changes[] = {
      "number = 'X'",          "lines = '[]'",          "vat = '[]'",
      "total_cents = 1",       "business_date = '2026-01-01'", "status = 'pending'",
      "bridge_claim_id = 'c'", "bridge_attempts = 9",   "bridge_claim_until = updated_at",
  };
  FiscalDocument issued = AddFiscalDoc(payment_, charge_, "issued");
  FiscalDocument pending = AddFiscalDoc(payment_, charge_, "pending");
  for (const char* change : changes) {
    std::string sql = std::string("UPDATE fiscal_documents SET ") + change + " WHERE id = ?";
    try {
      db().Exec(ctx_, sql, {issued.id});
      // Reached only when the statement went through, as a refusal jumps to the handler, where the
      // kind of error is checked too.
      ADD_FAILURE() << change << " was accepted on an issued document";
    } catch (const Error& e) {
      EXPECT_TRUE(IsGuardViolation(e, "fiscal_document_immutable")) << change << ": " << e.what();
    }
    EXPECT_NO_THROW(db().Exec(ctx_, sql, {pending.id})) << change;
  }
  // Other columns of an issued document may still change.
  EXPECT_NO_THROW(db().Exec(ctx_, "UPDATE fiscal_documents SET external_ref = 'e' WHERE id = ?",
                            {issued.id}));
  ASSERT_TRUE(VoidFiscalDocument(ctx_, db(), marina_, issued.id, now_));
  // Void is stricter than issued: the external reference, still open to change a moment ago, is
  // now frozen, and the row cannot be deleted.
  const char* const refused[] = {"UPDATE fiscal_documents SET external_ref = 'f' WHERE id = ?",
                                 "DELETE FROM fiscal_documents WHERE id = ?"};
  for (const char* sql : refused) {
    try {
      db().Exec(ctx_, sql, {issued.id});
      ADD_FAILURE() << sql << " was accepted on a void document";
    } catch (const Error& e) {
      EXPECT_TRUE(IsGuardViolation(e, "fiscal_document_immutable")) << e.what();
    }
  }
  EXPECT_NO_THROW(db().Exec(ctx_, "DELETE FROM fiscal_documents WHERE id = ?", {pending.id}));
}

// Surrounds the documents and refunds that count with others that each miss one condition, then
// checks that only the right ones are read.
TEST_P(FiscalDocumentsTest, TotalsAndVATReads) {
  std::string other_payment = AddPaymentRow(5000, "cash", OpenSession(AddRegister("main")).id);
  std::string bare_payment = AddPaymentRow(3000);
  // These two lie on the first and last day of the range, so both ends must be included. They are
  // inserted before the one of 15 March, so the order of the result cannot come from the order of
  // insertion.
  FiscalDocument first = AddFiscalDoc(payment_, charge_, "issued", "rt", CashDay(3, 1));
  FiscalDocument second = AddFiscalDoc(payment_, charge_, "issued", "rt", CashDay(3, 31));
  FiscalDocument cash = AddFiscalDoc(other_payment, charge_, "issued", "rt", CashDay(3, 15));
  AddFiscalDoc(payment_, charge_, "pending", "rt", CashDay(3, 10));
  AddFiscalDoc(payment_, charge_, "failed", "rt", CashDay(3, 10));
  FiscalDocument voided = AddFiscalDoc(payment_, charge_, "issued", "rt", CashDay(3, 10));
  ASSERT_TRUE(VoidFiscalDocument(ctx_, db(), marina_, voided.id, now_));
  AddFiscalDoc(payment_, charge_, "issued", "rt", CashDay(4, 1));  // after the range
  std::string refund = AddRefundRow(payment_, 1000, "card_pos", "succeeded", {}, CashDay(3, 20));
  // Built without being inserted, so that the refund can be set first. It is issued and within the
  // range; only its refund keeps it out of the sale totals.
  FiscalDocument credit = NewFiscalDoc(payment_, charge_, "issued", "rt", CashDay(3, 20));
  credit.refund_id = refund;
  InsertFiscalDocument(ctx_, db(), credit);

  std::vector<FiscalTotalsDoc> docs =
      FiscalDocumentsForTotals(ctx_, db(), marina_, CashDay(3, 1), CashDay(3, 31));
  // Three of eight documents remain: the pending, failed, voided, April and refund documents drop
  // out.
  ASSERT_EQ(docs.size(), 3u);
  EXPECT_EQ(docs[0].id, first.id);
  EXPECT_EQ(docs[1].id, cash.id);
  EXPECT_EQ(docs[1].method, "cash");
  EXPECT_EQ(docs[2].id, second.id);
  EXPECT_EQ(docs[2].total_cents, 12200);

  // Each of these four fails one condition on a day within the range: still pending, failed, tied
  // to no payment, or tied to a payment without an issued document.
  AddRefundRow(payment_, 500, "card_pos", "pending", {}, CashDay(3, 20));
  AddRefundRow(payment_, 500, "card_pos", "failed", {}, CashDay(3, 20));
  AddRefundRow("", 500, "bank_transfer", "succeeded", {}, CashDay(3, 20));
  AddRefundRow(bare_payment, 500, "card_pos", "succeeded", {}, CashDay(3, 20));
  std::vector<FiscalRefund> refunds =
      FiscalRefundsForTotals(ctx_, db(), marina_, CashDay(3, 1), CashDay(3, 31));
  ASSERT_EQ(refunds.size(), 1u);
  EXPECT_EQ(refunds[0].id, refund);
  EXPECT_EQ(refunds[0].amount_cents, 1000);

  CountingRunner counted(db());
  EXPECT_TRUE(FiscalVATOfPayments(ctx_, counted, marina_, {}).empty());
  EXPECT_TRUE(FiscalDocumentNumbers(ctx_, counted, marina_, {"bad"}).empty());
  EXPECT_EQ(counted.statements, 0);
  std::map<std::string, JSON> vat =
      FiscalVATOfPayments(ctx_, db(), marina_, {payment_, other_payment, bare_payment});
  // Three payments are asked for and two answered; the one without a document has no entry at all,
  // not an empty one.
  EXPECT_EQ(vat.size(), 2u);
  EXPECT_EQ(CanonJSON(vat[payment_]), CanonJSON(first.vat));

  // The malformed id is dropped and the unknown but well-formed one finds nothing, so neither
  // appears in the result.
  std::map<std::string, std::string> numbers =
      FiscalDocumentNumbers(ctx_, db(), marina_, {charge_, "bad", NewID()});
  ASSERT_EQ(numbers.size(), 1u);
  EXPECT_EQ(numbers[charge_], first.number);  // the lowest: the earliest day
}

TEST_P(FiscalDocumentsTest, ListsPagesAndSessionFilter) {
  CashSession s = OpenSession(AddRegister("main"));
  std::string cash_payment = AddPaymentRow(5000, "cash", s.id);
  FiscalDocument in_session = AddFiscalDoc(cash_payment, charge_, "issued", "rt");
  std::vector<FiscalDocument> all = {AddFiscalDoc(payment_, charge_), in_session,
                                     AddFiscalDoc(payment_, charge_, "failed")};
  // Pages run from the highest id down, so the expected list is sorted the same way.
  std::sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.id > b.id; });

  Page<FiscalDocument> p1 = ListFiscalDocuments(ctx_, db(), marina_, {}, "", 2);
  ASSERT_EQ(p1.items.size(), 2u);
  EXPECT_EQ(p1.items[0].id, all[0].id);
  // Continues from the first page's cursor. Three documents at two a page leave one, and the empty
  // cursor after it marks the end.
  Page<FiscalDocument> p2 = ListFiscalDocuments(ctx_, db(), marina_, {}, p1.next_cursor, 2);
  ASSERT_EQ(p2.items.size(), 1u);
  EXPECT_EQ(p2.items[0].id, all[2].id);
  EXPECT_TRUE(p2.next_cursor.empty());

  // A limit of 0 is clamped to a usable page size, so a document still comes back.
  Page<FiscalDocument> by_session =
      ListFiscalDocuments(ctx_, db(), marina_, {.session_id = s.id}, "", 0);
  ASSERT_EQ(by_session.items.size(), 1u);
  EXPECT_EQ(by_session.items[0].id, in_session.id);
  EXPECT_EQ(ListFiscalDocuments(ctx_, db(), marina_, {.status = "failed"}, "", 0).items.size(),
            1u);
  EXPECT_TRUE(ListFiscalDocuments(ctx_, db(), other_, {}, "", 0).items.empty());
  EXPECT_CHARGE_ERR(ListFiscalDocuments(ctx_, db(), marina_, {}, "zz", 0), kErrInvalidCursor);
  EXPECT_EQ(FiscalDocumentsOfPayment(ctx_, db(), marina_, cash_payment).size(), 1u);
}

// Follows two documents through competing claims, deferral, lapse, late report and takeover. The
// lease runs from t0 to t0 + 60 s, and "late" is one second past its end.
TEST_P(FiscalDocumentsTest, BridgeClaimsHaveOneHolder) {
  FiscalDocument d = AddFiscalDoc(payment_, charge_, "pending", "bridge");
  // Pending as well, but for another driver, so it must never show up among the candidates.
  AddFiscalDoc(payment_, charge_, "pending", "rt");
  const Time t0 = now_;
  const Time lease = t0 + seconds(60);
  EXPECT_EQ(BridgeCandidates(ctx_, db(), marina_, 10, "bridge", t0),
            std::vector<std::string>{d.id});
  EXPECT_TRUE(BridgeCandidates(ctx_, db(), other_, 10, "bridge", t0).empty());
  // Must leave no trace: the claim count checked after the race allows for the single winner only.
  EXPECT_FALSE(ClaimBridgeDocument(ctx_, db(), other_, d.id, "", "c0", t0, lease));

  // Two claims at once: exactly one holds the document.
  std::atomic<int> wins{0};
  std::atomic<int> ready{0};
  {
    std::vector<std::jthread> racers;
    for (const char* claim : {"c1", "c2"}) {
      racers.emplace_back([&, claim] {
        Context ctx;
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        // Both claims use the same time, so the lease written by the first to get through is what
        // makes the second answer false.
        bool won = db().RunInTx(ctx, [&](const Context& c, Tx& tx) {
          return ClaimBridgeDocument(c, tx, marina_, d.id, "", claim, t0, lease);
        });
        if (won) ++wins;
      });
    }
  }
  EXPECT_EQ(wins.load(), 1);
  FiscalDocument claimed = Stored(d);
  // Either thread may win, so the later steps take the holder's name from the row.
  const std::string holder = claimed.bridge_claim_id;
  const std::string loser = holder == "c1" ? "c2" : "c1";
  EXPECT_EQ(claimed.bridge_attempts, 1);
  EXPECT_EQ(claimed.bridge_claim_until, lease);
  EXPECT_EQ(claimed.version, d.version);  // a claim is no new version

  // Up to the lease's last instant the claim holds and the document is not offered.
  EXPECT_TRUE(BridgeCandidates(ctx_, db(), marina_, 10, "bridge", lease).empty());
  // The lease must have ended strictly before now, so a claim at its very last instant is still
  // refused.
  EXPECT_FALSE(ClaimBridgeDocument(ctx_, db(), marina_, d.id, "", "c3", lease, lease));
  EXPECT_FALSE(SetBridgeOutcome(ctx_, db(), marina_, d.id, loser, "issued", "X", "", t0, t0));
  // A deferral at the last instant releases it at once, keeping status and attempts.
  EXPECT_TRUE(SetBridgeOutcome(ctx_, db(), marina_, d.id, holder, "pending", "", "", {}, lease));
  FiscalDocument deferred = Stored(d);
  EXPECT_EQ(deferred.status, "pending");
  // A deferral is no outcome, so it does not count as an attempt.
  EXPECT_EQ(deferred.attempts, 0);
  EXPECT_EQ(deferred.bridge_claim_until, Time{});

  // A failure after the lease lapsed is refused; a new claim takes the document over.
  ASSERT_TRUE(ClaimBridgeDocument(ctx_, db(), marina_, d.id, "", "c4", t0, lease));
  Time late = lease + seconds(1);
  EXPECT_FALSE(SetBridgeOutcome(ctx_, db(), marina_, d.id, "c4", "failed", "", "jam", {}, late));
  EXPECT_EQ(BridgeCandidates(ctx_, db(), marina_, 10, "bridge", late),
            std::vector<std::string>{d.id});

  // The printer did print under the lapsed claim: its report still counts while nobody took the
  // document over, so no later claim prints it again.
  EXPECT_TRUE(SetBridgeOutcome(ctx_, db(), marina_, d.id, "c4", "issued", "RT-7", "", late, late));
  FiscalDocument issued = Stored(d);
  EXPECT_EQ(issued.status, "issued");
  EXPECT_EQ(issued.external_ref, "RT-7");
  EXPECT_EQ(issued.issued_at, late);
  // Only the accepted report counts; the deferral and the refused failure left the counter alone.
  EXPECT_EQ(issued.attempts, 1);
  EXPECT_EQ(issued.bridge_claim_id, "c4");
  // The lease is already over at this time, so it is the issued status that blocks the claim.
  EXPECT_FALSE(ClaimBridgeDocument(ctx_, db(), marina_, d.id, "", "c5", late, late + seconds(60)));

  // A lapsed claim that another claim replaced reports nothing any more.
  FiscalDocument e = AddFiscalDoc(payment_, charge_, "pending", "bridge");
  ASSERT_TRUE(ClaimBridgeDocument(ctx_, db(), marina_, e.id, "", "old", t0, lease));
  ASSERT_TRUE(ClaimBridgeDocument(ctx_, db(), marina_, e.id, "", "new", late, late + seconds(60)));
  // Unlike c4 above, this lapsed claim has been replaced, so even a printed receipt is refused
  // under it.
  EXPECT_FALSE(SetBridgeOutcome(ctx_, db(), marina_, e.id, "old", "issued", "", "", late, late));
  EXPECT_TRUE(SetBridgeOutcome(ctx_, db(), marina_, e.id, "new", "failed", "", "", {}, late));
  FiscalDocument failed = Stored(e);
  EXPECT_EQ(failed.status, "failed");
  EXPECT_EQ(failed.error_code, "");
  EXPECT_EQ(failed.bridge_claim_until, Time{});
  // Counts both claims, "old" and "new"; releasing the lease on failure does not reset it.
  EXPECT_EQ(failed.bridge_attempts, 2);
}

// Leaves 62 documents for the walk: 60 stuck ones, the foreign one and the new one. The first call
// returns stuck documents 1 to 50; the second returns 51 to 60 at indices 0 to 9, then the other
// two at 10 and 11, and fills the remaining 38 places from the start. The indices rely on ids
// rising in order of creation.
TEST_P(FiscalDocumentsTest, PendingWalkReachesNewDocumentsPastStuckOnes) {
  for (int i = 0; i < 60; ++i) AddFiscalDoc(payment_, charge_, "pending", "rt");
  AddFiscalDoc(payment_, charge_, "pending", "bridge");  // never the server's
  // A pending document of the other marina is walked too.
  std::string other_charge = [&] {
    Charge c = NewCharge();
    c.marina_id = other_.ID();
    c.customer_id = AddCustomer(other_);
    InsertCharge(ctx_, db(), c, {NewChargeLine(c, 1, c.total_cents)});
    return c.id;
  }();
  std::string other_payment = NewID();
  db().Exec(ctx_,
            "INSERT INTO payments (id, marina_id, number, kind, method, source, amount_cents, "
            "received_on, created_at, updated_at) VALUES (?, ?, 'P2026-000001', 'payment', "
            "'card_pos', 'manual', 100, ?, ?, ?)",
            {other_payment, other_.ID(), CashDay(3, 2), now_, now_});
  FiscalDocument foreign = NewFiscalDoc(other_payment, other_charge, "pending", "rt",
                                        CashDay(3, 2), &other_);
  InsertFiscalDocument(ctx_, db(), foreign);
  FiscalDocument fresh = AddFiscalDoc(payment_, charge_, "pending", "rt");

  std::vector<FiscalDocument> first = PendingFiscalDocumentsExcept(ctx_, db(), "bridge", 50);
  ASSERT_EQ(first.size(), 50u);
  // The last id of the first call is the only state the walk needs between calls.
  std::vector<FiscalDocument> second =
      PendingFiscalDocumentsExcept(ctx_, db(), "bridge", 50, first.back().id);
  ASSERT_EQ(second.size(), 50u);
  // The rest (10 stuck, the foreign and the new one) came, then the walk wrapped to the oldest.
  EXPECT_EQ(second[10].id, foreign.id);
  EXPECT_EQ(second[11].id, fresh.id);
  EXPECT_EQ(second[12].id, first[0].id);
  for (const auto& d : second) EXPECT_NE(d.driver, "bridge");

  // With fewer pending than the limit nothing repeats.
  std::vector<FiscalDocument> few = PendingFiscalDocumentsExcept(ctx_, db(), "rt", 50, fresh.id);
  ASSERT_EQ(few.size(), 1u);
  EXPECT_EQ(few[0].driver, "bridge");
}

// Passes text that is no UUID to reads and guarded updates alike; each must give its empty or
// false answer without a statement.
TEST_P(FiscalDocumentsTest, MalformedIDsNameNoDocument) {
  CountingRunner counted(db());
  const std::string bad = "not-a-uuid";
  FiscalDocument d;
  d.id = bad;
  d.status = "issued";
  EXPECT_TRUE(FiscalDocumentsOfPayment(ctx_, counted, marina_, bad).empty());
  // A malformed session id matches nothing; it is not treated as a missing filter, which would
  // list every document.
  EXPECT_TRUE(
      ListFiscalDocuments(ctx_, counted, marina_, {.session_id = bad}, "", 0).items.empty());
  EXPECT_FALSE(SetFiscalOutcome(ctx_, counted, marina_, d, now_));
  EXPECT_FALSE(VoidFiscalDocument(ctx_, counted, marina_, bad, now_));
  EXPECT_FALSE(ClaimBridgeDocument(ctx_, counted, marina_, bad, "", "c", now_, now_));
  EXPECT_FALSE(SetBridgeOutcome(ctx_, counted, marina_, bad, "c", "issued", "", "", now_, now_));
  EXPECT_TRUE(FiscalVATOfPayments(ctx_, counted, marina_, {bad}).empty());
  EXPECT_EQ(counted.statements, 0);
  // A malformed key of the pending walk starts at the oldest.
  FiscalDocument first = AddFiscalDoc(payment_, charge_, "pending", "rt");
  // Here the malformed id is only a starting point, so the walk does run its statement, as it
  // would for an empty key.
  std::vector<FiscalDocument> got = PendingFiscalDocumentsExcept(ctx_, db(), "bridge", 10, bad);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, first.id);
}

TEST_P(FiscalDocumentsTest, BridgeDeviceSetting) {
  std::string device = NewID();
  db().Exec(ctx_,
            "INSERT INTO devices (id, marina_id, user_id, name, platform, kind, token_prefix, "
            "token_hash, created_at, updated_at) VALUES (?, ?, ?, 'Desk', 'windows', 'desktop', "
            "'p', 'h', ?, ?)",
            {device, marina_.ID(), user_id_, now_, now_});
  SetFiscalBridgeDevice(ctx_, db(), marina_, device);  // no settings row yet: no error
  // Answers even before the marina has a settings row; saving the result creates the row that the
  // next call can update.
  BillingSettings b = GetBillingSettings(ctx_, db(), marina_, now_);
  SaveBillingSettings(ctx_, db(), marina_, b, 0, now_);
  SetFiscalBridgeDevice(ctx_, db(), marina_, device);
  EXPECT_EQ(GetBillingSettings(ctx_, db(), marina_, now_).fiscal_bridge_device_id, device);
  // Naming the device leaves the version at 1, so it does not count as an edit of the settings.
  EXPECT_EQ(GetBillingSettings(ctx_, db(), marina_, now_).version, 1);
  SetFiscalBridgeDevice(ctx_, db(), marina_, "");
  EXPECT_EQ(GetBillingSettings(ctx_, db(), marina_, now_).fiscal_bridge_device_id, "");
}

}  // namespace
}  // namespace vorlo::store
