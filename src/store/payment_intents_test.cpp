/*
 * Checks the store's payment intent queries by running them on the fixture's database and reading
 * the rows back. The tests follow an intent from insertion under its idempotency key through
 * references, status moves, authorisation, capture and voiding, and then cover the lists that jobs
 * read. They share the fixture's context, the scopes marina_ and other_, and the time now_, which
 * lets stored times be compared exactly. Several expectations count what a whole marina holds, so
 * a row added early in a test can change a later count.
 */
#include "store/payment_intents.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>

#include "store/payments_fixture_test.h"

namespace vorlo::store {
namespace {

using PaymentIntentsTest = PaymentStoreTest;

// The idempotency key decides whether an insert creates a row, and the open flag of a link shows
// whether the intent still occupies the charge. NewIntent derives the key from its argument, so
// two calls with "s1" give different intents that share one key.
TEST_P(PaymentIntentsTest, InsertIsOncePerKeyAndAChargeHasOneLiveIntent) {
  Charge c = AddCharge(12200);
  PaymentIntent first = NewIntent("s1");
  auto [stored, created] = InsertPaymentIntent(ctx_, db(), marina_, first, {{c.id, 5000}});
  EXPECT_TRUE(created);
  EXPECT_EQ(GetPaymentIntent(ctx_, db(), marina_, first.id), first);
  std::vector<PaymentIntentCharge> links = IntentCharges(ctx_, db(), marina_, first.id);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_TRUE(links[0].open_flag);
  // The link takes its creation time from the intent.
  EXPECT_EQ(links[0].created_at, first.created_at);

  // The same key again: the stored intent, no new row or link, even for a different row.
  PaymentIntent again = NewIntent("s1");
  // The intent's amount and the link's amount both change, yet the returned intent must equal
  // first: a repeated key reads the stored row and never rewrites it.
  again.amount_cents = 1;
  auto [same, created_again] = InsertPaymentIntent(ctx_, db(), marina_, again, {{c.id, 1}});
  EXPECT_FALSE(created_again);
  EXPECT_EQ(same, first);

  // A second live intent on the charge is a conflict; once the first leaves the live statuses
  // the charge is free again.
  EXPECT_CHARGE_ERR(db().RunInTx(ctx_,
                                 [&](const Context& x, Tx& tx) {
                                   // The failed insert must leave nothing behind. The key "s2" is
                                   // used again further down and has to report a newly created row
                                   // there, which it could not do if this transaction had kept its
                                   // intent.
                                   InsertPaymentIntent(x, tx, marina_, NewIntent("s2"),
                                                       {{c.id, 5000}});
                                 }),
                    kErrConflict);
  EXPECT_CHARGE_ERR(db().RunInTx(ctx_,
                                 [&](const Context& x, Tx& tx) {
                                   InsertPaymentIntent(x, tx, marina_, NewIntent("s3"),
                                                       {{c.id, 1}, {c.id, 2}});
                                 }),
                    kErrConflict);
  // The braces hold the statuses the move may start from; the result tells whether the intent was
  // in one of them. Moving to "expired" also closes the link, and that is what frees the charge
  // for the next insert.
  ASSERT_TRUE(SetIntentStatus(ctx_, db(), marina_, first.id, {"created"}, "expired", "", now_));
  EXPECT_FALSE(IntentCharges(ctx_, db(), marina_, first.id)[0].open_flag);
  EXPECT_TRUE(InsertPaymentIntent(ctx_, db(), marina_, NewIntent("s2"), {{c.id, 5000}}).second);

  // A collision on a provider reference alone, with no intent of that key, is not found.
  PaymentIntent ref_holder = NewIntent("s4");
  ref_holder.provider_session_ref = "cs_1";
  InsertPaymentIntent(ctx_, db(), marina_, ref_holder, {});
  PaymentIntent ref_twin = NewIntent("s5");
  ref_twin.provider_session_ref = "cs_1";
  EXPECT_CHARGE_ERR(InsertPaymentIntent(ctx_, db(), marina_, ref_twin, {}), kErrNotFound);

  // Malformed ids are refused before a statement is sent. One text is no id at all, the other is a
  // real id with one character too many, and the count of 0 covers both calls.
  CountingRunner counting(db());
  EXPECT_CHARGE_ERR(GetPaymentIntent(ctx_, counting, marina_, "not-a-uuid"), kErrNotFound);
  EXPECT_CHARGE_ERR(LockPaymentIntent(ctx_, counting, marina_, first.id + "0"), kErrNotFound);
  EXPECT_EQ(counting.statements, 0);
  // An intent of another marina gives the same error as one that does not exist, so the caller
  // cannot tell the two cases apart.
  EXPECT_CHARGE_ERR(GetPaymentIntent(ctx_, db(), other_, first.id), kErrNotFound);
  EXPECT_EQ(LockPaymentIntent(ctx_, db(), marina_, first.id).status, "expired");
}

// The conflict must also hold when neither transaction can see the other's uncommitted link. Which
// thread wins is left open; only the totals, one success and one conflict, are fixed.
TEST_P(PaymentIntentsTest, TwoConcurrentLiveIntentsOnOneChargeOneConflicts) {
  Charge c = AddCharge(12200);
  std::atomic<int> conflicts{0};
  int wins = 0;
  {
    // Each thread raises ready and spins until it reads 2, so both transactions start close
    // together. The 2 in that wait goes with the loop's thread count: with a single thread the
    // wait would never end.
    std::atomic<int> ready{0}, ok{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
      threads.emplace_back([&, i] {
        Context ctx;
        PaymentIntent intent = NewIntent("race" + std::to_string(i));
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        try {
          db().RunInTx(ctx, [&](const Context& x, Tx& tx) {
            InsertPaymentIntent(x, tx, marina_, intent, {{c.id, 5000}});
          });
          ++ok;
        } catch (const Error& e) {
          if (errors::Is(e, kErrConflict)) {
            ++conflicts;
          } else {
            // An Error of another kind fails the test instead of passing for a conflict. An
            // exception that is not an Error would leave the thread function and end the process.
            ADD_FAILURE() << e.what();
          }
        }
      });
    }
    // Both threads must be joined before ok is read and before the block ends, since they use its
    // locals by reference and destroying a joinable std::thread terminates the program.
    for (auto& t : threads) t.join();
    wins = ok.load();
  }
  EXPECT_EQ(wins, 1);
  EXPECT_EQ(conflicts.load(), 1);
  // The loser's intent has to vanish together with its link. Left behind, it would still be live
  // and make this 2.
  EXPECT_EQ(LiveIntentsOf(ctx_, db(), marina_, "", "", "").size(), 1u);
}

TEST_P(PaymentIntentsTest, CountIntentsTakesThePrefixLiterally) {
  // Keys of rental deposits; the intents' own purpose does not matter to the count.
  std::string booking = NewID();
  for (std::string key : {"rental_deposit:" + booking + ":1", "rental_deposit:" + booking + ":2",
                          "rentalXdeposit:" + booking + ":1"}) {
    // All three intents come from the same argument and so would share a key; without the
    // overwrite below, the second and third inserts would just return the first intent.
    PaymentIntent i = NewIntent(booking);
    i.idempotency_key = key;  // "rentalXdeposit" would match an unescaped "_"
    InsertPaymentIntent(ctx_, db(), marina_, i, {});
  }
  struct Case {
    std::string prefix;
    int64_t want;
  };
  // Taken as a LIKE pattern, "%" would count all three keys and "rental_" would count 3 instead of
  // 2, because "_" stands for any one character. Taken literally, no key starts with "%" or "!",
  // and "rentalX" fits only the third.
  for (const Case& c : {Case{"rental_deposit:" + booking + ":", 2}, Case{"%", 0},
                        Case{"rental_", 2}, Case{"rentalX", 1}, Case{"!", 0}}) {
    EXPECT_EQ(CountIntents(ctx_, db(), marina_, c.prefix), c.want) << c.prefix;
  }
  EXPECT_EQ(CountIntents(ctx_, db(), other_, "rental"), 0);
}

TEST_P(PaymentIntentsTest, ReferencesAndStatusMoves) {
  PaymentIntent i = NewIntent("refs");
  InsertPaymentIntent(ctx_, db(), marina_, i, {});
  Time later = now_ + std::chrono::minutes(30);
  // The two calls differ in every value, so the result shows which fields keep their first value
  // and which are replaced. The session reference stays "cs_a" and the later Time{} does not wipe
  // the expiry, while the payment reference is filled in and the URL is overwritten.
  SetIntentRefs(ctx_, db(), marina_, {i.id, "cs_a", "", "https://pay/a", later, now_});
  SetIntentRefs(ctx_, db(), marina_, {i.id, "cs_b", "pi_a", "https://pay/b", Time{}, now_});
  PaymentIntent got = GetPaymentIntent(ctx_, db(), marina_, i.id);
  EXPECT_EQ(got.status, "open");
  EXPECT_EQ(got.provider_session_ref, "cs_a");
  EXPECT_EQ(got.provider_payment_ref, "pi_a");
  EXPECT_EQ(got.checkout_url, "https://pay/b");
  EXPECT_EQ(got.expires_at, later);
  // An intent starts at version 1 and each SetIntentRefs call adds one, so two calls give 3.
  EXPECT_EQ(got.version, 3);
  // One matching reference is enough: "cs_a" finds the intent although the payment reference given
  // beside it is wrong.
  EXPECT_EQ(IntentIDByRef(ctx_, db(), marina_, "stripe", "cs_a", "other"), i.id);
  EXPECT_EQ(IntentIDByRef(ctx_, db(), marina_, "stripe", "", "pi_a"), i.id);
  EXPECT_EQ(IntentIDByRef(ctx_, db(), marina_, "stripe", "", ""), "");
  // Elsewhere means outside the scope passed in. Seen from other_, "pi_a" belongs to another
  // marina; seen from marina_, "cs_a" is its own and does not count.
  EXPECT_TRUE(IntentRefExistsElsewhere(ctx_, db(), other_, "stripe", "zz", "pi_a"));
  EXPECT_FALSE(IntentRefExistsElsewhere(ctx_, db(), marina_, "stripe", "cs_a", ""));

  // A reference held by another intent: SetIntentRefs conflicts, SetIntentPaymentRef skips.
  PaymentIntent j = NewIntent("refs2");
  InsertPaymentIntent(ctx_, db(), marina_, j, {});
  EXPECT_CHARGE_ERR(db().RunInTx(ctx_,
                                 [&](const Context& x, Tx& tx) {
                                   SetIntentRefs(x, tx, marina_, {j.id, "cs_a", "", "", {}, now_});
                                 }),
                    kErrConflict);
  // Here "pi_a" still belongs to i. The call must leave j without it and raise no error, so that
  // the method update in the same transaction still goes through. The version stays 1, as neither
  // setter raises it.
  db().RunInTx(ctx_, [&](const Context& x, Tx& tx) {
    SetIntentPaymentRef(x, tx, marina_, j.id, "pi_a", now_);
    SetIntentPaymentRef(x, tx, marina_, j.id, "", now_);
    SetIntentMethod(x, tx, marina_, j.id, "card", now_);
  });
  PaymentIntent jj = GetPaymentIntent(ctx_, db(), marina_, j.id);
  EXPECT_EQ(jj.provider_payment_ref, "");
  EXPECT_EQ(jj.method, "card");
  EXPECT_EQ(jj.version, 1);
  // The first payment reference stays: "pi_k" does not replace "pi_j".
  SetIntentPaymentRef(ctx_, db(), marina_, j.id, "pi_j", now_);
  SetIntentPaymentRef(ctx_, db(), marina_, j.id, "pi_k", now_);
  EXPECT_EQ(GetPaymentIntent(ctx_, db(), marina_, j.id).provider_payment_ref, "pi_j");

  Charge c = AddCharge(5000);
  PaymentIntent k = NewIntent("status");
  InsertPaymentIntent(ctx_, db(), marina_, k, {{c.id, 5000}});
  // A processing intent is still live, so its link stays open and the charge stays taken.
  EXPECT_TRUE(SetIntentStatus(ctx_, db(), marina_, k.id, {"created"}, "processing", "", now_));
  EXPECT_TRUE(IntentCharges(ctx_, db(), marina_, k.id)[0].open_flag);
  // The intent is processing and "open" is the only start allowed, so nothing moves and the code
  // "x" is not stored.
  EXPECT_FALSE(SetIntentStatus(ctx_, db(), marina_, k.id, {"open"}, "failed", "x", now_));
  EXPECT_TRUE(
      SetIntentStatus(ctx_, db(), marina_, k.id, {"processing"}, "failed", "card_declined", now_));
  EXPECT_FALSE(IntentCharges(ctx_, db(), marina_, k.id)[0].open_flag);
  // Success may follow failure when the caller lists "failed" as a start. The earlier failure code
  // survives, the success time is set, and the link closed by the failure is not opened again.
  EXPECT_TRUE(SetIntentStatus(ctx_, db(), marina_, k.id, {"failed"}, "succeeded", "", now_));
  PaymentIntent late = GetPaymentIntent(ctx_, db(), marina_, k.id);
  EXPECT_EQ(late.failure_code, "card_declined");
  EXPECT_EQ(late.succeeded_at, now_);
  EXPECT_FALSE(IntentCharges(ctx_, db(), marina_, k.id)[0].open_flag);
  // The two live intents are i, which is open, and j, which is still created; k has succeeded.
  EXPECT_TRUE(LiveIntentsOf(ctx_, db(), marina_, "", "", "transit").size() == 2u);
}

TEST_P(PaymentIntentsTest, JobSelections) {
  // Each intent below differs in status, creation time or expiry, so that one rule at a time picks
  // it or leaves it out.
  Time cutoff = now_ + std::chrono::hours(1);
  PaymentIntent created = NewIntent("a");
  PaymentIntent checked = NewIntent("b");
  checked.status = "open";
  PaymentIntent unchecked = NewIntent("c");
  unchecked.status = "processing";
  PaymentIntent at_cutoff = NewIntent("d");
  at_cutoff.status = "open";
  at_cutoff.created_at = cutoff;
  PaymentIntent expiring = NewIntent("e");
  expiring.status = "open";
  expiring.expires_at = now_ + std::chrono::minutes(1);
  PaymentIntent processing_expired = NewIntent("f");
  processing_expired.status = "processing";
  processing_expired.expires_at = now_;
  for (const PaymentIntent* i :
       {&created, &checked, &unchecked, &at_cutoff, &expiring, &processing_expired}) {
    InsertPaymentIntent(ctx_, db(), marina_, *i, {});
  }
  // This gives one intent a check time, which must send it behind those never checked.
  TouchIntentChecked(ctx_, db(), marina_, checked.id, now_);
  std::vector<PaymentIntent> due = IntentsToReconcile(ctx_, db(), marina_, 10, cutoff);
  std::vector<std::string> ids;
  for (const PaymentIntent& i : due) ids.push_back(i.id);
  // The created intent is left out by its status, and at_cutoff because a creation time equal to
  // the cutoff is already too late. The intent checked above comes last, although it was inserted
  // before the others listed.
  EXPECT_EQ(ids, (std::vector<std::string>{unchecked.id, expiring.id, processing_expired.id,
                                           checked.id}));
  std::vector<PaymentIntent> expired =
      ExpiredOpenIntents(ctx_, db(), marina_, 10, now_ + std::chrono::hours(2));
  // Only open intents with a past expiry qualify. The one in processing has expired too but is
  // passed over, and the other open ones set no expiry in this test.
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0].id, expiring.id);

  Refund pending = NewRefund(nullptr, 100, "pending");
  pending.source = "provider";
  pending.provider_code = "stripe";
  InsertRefund(ctx_, db(), pending);
  EXPECT_EQ(PendingProviderRefunds(ctx_, db(), marina_, 10, "", Time{}).size(), 1u);
  EXPECT_TRUE(PendingProviderRefunds(ctx_, db(), marina_, 10, "", now_).empty());

  Payment paid = NewPayment();
  paid.intent_id = created.id;
  AddPayment(paid);
  EXPECT_EQ(PaymentIDsOfIntent(ctx_, db(), marina_, created.id),
            std::vector<std::string>{paid.id});
}

// The walk over pending provider refunds goes on after a position and wraps round, so refunds
// that keep failing never hold back the others.
TEST_P(PaymentIntentsTest, PendingProviderRefundsWalkOnFromAPositionAndWrap) {
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) {
    Refund r = NewRefund(nullptr, 100 + i, "pending");
    r.source = "provider";
    r.provider_code = "stripe";
    InsertRefund(ctx_, db(), r);
    ids.push_back(r.id);
  }
  // The walk goes by id, so the expected order is the sorted one, whatever order the inserts had.
  std::sort(ids.begin(), ids.end());
  auto walk = [&](std::string_view after, int64_t limit) {
    std::vector<std::string> got;
    for (const Refund& r : PendingProviderRefundsAfter(ctx_, db(), marina_, limit, Time{}, after)) {
      got.push_back(r.id);
    }
    return got;
  };
  EXPECT_EQ(walk("", 2), (std::vector<std::string>{ids[0], ids[1]}));
  EXPECT_EQ(walk(ids[1], 2), (std::vector<std::string>{ids[2], ids[3]}));
  // Past the newest the walk starts again from the oldest, up to its own position.
  EXPECT_EQ(walk(ids[3], 3), (std::vector<std::string>{ids[4], ids[0], ids[1]}));
  // With room for ten rows the walk still gives each refund once. It ends on the position itself,
  // ids[3], so the refund handled last is tried again only after the others.
  EXPECT_EQ(walk(ids[3], 10), (std::vector<std::string>{ids[4], ids[0], ids[1], ids[2], ids[3]}));
  // A position that is not an id starts the walk from the first refund instead of raising an
  // error.
  EXPECT_EQ(walk("not-an-id", 1), (std::vector<std::string>{ids[0]}));
  EXPECT_TRUE(PendingProviderRefundsAfter(ctx_, db(), other_, 10, Time{}, "").empty());
}

// The walk over authorisations to settle goes on after a position and wraps round, like the
// refund walk; only intents that still wait are read.
TEST_P(PaymentIntentsTest, AuthorizedIntentsWalkOnFromAPositionAndWrap) {
  // The contract is cancelled first because authorised intents of a contract that is neither
  // cancelled nor approved are not listed as pending.
  Contract contract = AddContract("transit");
  db().Exec(ctx_, "UPDATE contracts SET status = 'cancelled' WHERE id = ?", {contract.id});
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) {
    PaymentIntent in = NewIntent(contract.id);
    // The four intents come from one argument, so each key needs its own suffix; otherwise the
    // later inserts would return the first intent.
    in.idempotency_key += std::to_string(i);
    in.contract_id = contract.id;
    in.capture_method = "manual";
    InsertPaymentIntent(ctx_, db(), marina_, in, {});
    ASSERT_TRUE(MarkIntentAuthorized(ctx_, db(), marina_, in.id, "", now_));
    ids.push_back(in.id);
  }
  std::sort(ids.begin(), ids.end());
  // A captured one is no longer read, wherever the walk stands.
  MarkIntentCaptured(ctx_, db(), marina_, ids[2], now_);
  auto walk = [&](std::string_view after, int64_t limit) {
    std::vector<std::string> got;
    for (const AuthorizedIntent& a :
         AuthorizedIntentsPendingAfter(ctx_, db(), marina_, limit, after)) {
      got.push_back(a.intent.id);
    }
    return got;
  };
  EXPECT_EQ(walk("", 2), (std::vector<std::string>{ids[0], ids[1]}));
  // After ids[1] the captured ids[2] is skipped without using up the limit, so the two rows are
  // ids[3] and, after wrapping, ids[0].
  EXPECT_EQ(walk(ids[1], 2), (std::vector<std::string>{ids[3], ids[0]}));
  EXPECT_EQ(walk(ids[3], 10), (std::vector<std::string>{ids[0], ids[1], ids[3]}));
  EXPECT_EQ(walk("not-an-id", 1), (std::vector<std::string>{ids[0]}));
  EXPECT_TRUE(AuthorizedIntentsPendingAfter(ctx_, db(), other_, 10, "").empty());
}

TEST_P(PaymentIntentsTest, ManualCaptureMarksAndTransitReads) {
  Contract contract = AddContract("transit");
  PaymentIntent i = NewIntent(contract.id);
  i.contract_id = contract.id;
  i.capture_method = "manual";
  InsertPaymentIntent(ctx_, db(), marina_, i, {});
  EXPECT_EQ(LiveTransitIntent(ctx_, db(), marina_, contract.id).id, i.id);

  EXPECT_TRUE(MarkIntentAuthorized(ctx_, db(), marina_, i.id, "pi_auth", now_));
  // A second authorisation changes nothing and returns false, so "pi_auth" is not replaced by
  // "pi_other".
  EXPECT_FALSE(MarkIntentAuthorized(ctx_, db(), marina_, i.id, "pi_other", now_));
  PaymentIntent authorized = GetPaymentIntent(ctx_, db(), marina_, i.id);
  EXPECT_EQ(authorized.status, "processing");
  EXPECT_EQ(authorized.provider_payment_ref, "pi_auth");
  EXPECT_EQ(authorized.authorized_at, now_);

  // Pending settlement once the contract is cancelled (no approval needed).
  EXPECT_TRUE(AuthorizedIntentsPending(ctx_, db(), marina_, 10).empty());
  // The status is written directly, since only the stored value matters to the query. The same
  // intent was not pending a moment ago and now is.
  db().Exec(ctx_, "UPDATE contracts SET status = 'cancelled' WHERE id = ?", {contract.id});
  std::vector<AuthorizedIntent> pending = AuthorizedIntentsPending(ctx_, db(), marina_, 10);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].intent.id, i.id);
  EXPECT_EQ(pending[0].contract_status, "cancelled");
  EXPECT_EQ(pending[0].approved_at, Time{});

  Time later = now_ + std::chrono::minutes(5);
  MarkIntentCaptured(ctx_, db(), marina_, i.id, now_);
  // Capturing twice keeps the first time. The version also equals the one read after the
  // authorisation, so a capture does not raise it.
  MarkIntentCaptured(ctx_, db(), marina_, i.id, later);
  PaymentIntent captured = GetPaymentIntent(ctx_, db(), marina_, i.id);
  EXPECT_EQ(captured.captured_at, now_);
  EXPECT_EQ(captured.version, authorized.version);
  EXPECT_TRUE(AuthorizedIntentsPending(ctx_, db(), marina_, 10).empty());

  ASSERT_TRUE(SetIntentStatus(ctx_, db(), marina_, i.id, {"processing"}, "succeeded", "", now_));
  // Voiding an intent that has already succeeded records the time but leaves the status alone. The
  // second call finds it voided and returns false.
  EXPECT_TRUE(MarkIntentVoided(ctx_, db(), marina_, i.id, later));
  EXPECT_FALSE(MarkIntentVoided(ctx_, db(), marina_, i.id, later));
  PaymentIntent voided = GetPaymentIntent(ctx_, db(), marina_, i.id);
  EXPECT_EQ(voided.status, "succeeded");
  EXPECT_EQ(voided.voided_at, later);

  // Once succeeded, the intent is no longer live, but the latest lookup still finds it because
  // that one ignores status.
  EXPECT_CHARGE_ERR(LiveTransitIntent(ctx_, db(), marina_, contract.id), kErrNotFound);
  EXPECT_EQ(LatestTransitIntent(ctx_, db(), marina_, contract.id).id, i.id);
  PaymentIntent live = NewIntent(contract.id);
  live.idempotency_key += "2";
  live.contract_id = contract.id;
  InsertPaymentIntent(ctx_, db(), marina_, live, {});
  // An intent that is still live does change status when voided: it becomes cancelled, and it
  // remains the latest of its contract.
  EXPECT_TRUE(MarkIntentVoided(ctx_, db(), marina_, live.id, later));
  EXPECT_EQ(GetPaymentIntent(ctx_, db(), marina_, live.id).status, "cancelled");
  EXPECT_EQ(LatestTransitIntent(ctx_, db(), marina_, contract.id).id, live.id);
}

VORLO_STORE_SUITE(PaymentIntentsTest);

}  // namespace
}  // namespace vorlo::store
