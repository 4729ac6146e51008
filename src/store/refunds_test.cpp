/*
 * Exercises the refund store through the payments fixture: rows are built by NewRefund, written by
 * InsertRefund and read back through the lookups, lists and FinishRefund. The first test follows
 * pending provider refunds to their single end, then checks malformed ids, a foreign marina and
 * the row shapes the table refuses. The second relies on insertion order, since the expected pages
 * and first rows follow from which refund was made first.
 */
#include "store/refunds.h"

#include <gtest/gtest.h>

#include <chrono>

#include "store/payments_fixture_test.h"

namespace vorlo::store {
namespace {

using RefundsTest = PaymentStoreTest;

TEST_P(RefundsTest, ProviderRefundsFinishOnceAndKeepTheirFirstReference) {
  Payment p = AddPayment();
  Refund r = NewRefund(&p, 2500, "pending");
  r.source = "provider";
  r.provider_code = "stripe";
  r.idempotency_key = "refund-1";
  InsertRefund(ctx_, db(), r);
  EXPECT_EQ(GetRefund(ctx_, db(), marina_, r.id), r);
  EXPECT_EQ(LockRefund(ctx_, db(), marina_, r.id), r);
  EXPECT_EQ(RefundByIdempotencyKey(ctx_, db(), marina_, "refund-1"), r);

  Time later = now_ + std::chrono::minutes(2);
  EXPECT_TRUE(FinishRefund(ctx_, db(), marina_, r.id, "succeeded", "re_1", "", later));
  // The first call already moved the row out of pending, so this one matches nothing: neither
  // "failed", "re_2" nor "declined" may reach the row read next.
  EXPECT_FALSE(FinishRefund(ctx_, db(), marina_, r.id, "failed", "re_2", "declined", later));
  Refund done = GetRefund(ctx_, db(), marina_, r.id);
  EXPECT_EQ(done.status, "succeeded");
  EXPECT_EQ(done.provider_ref, "re_1");
  EXPECT_EQ(done.failure_code, "");
  EXPECT_EQ(done.completed_at, later);
  // Version 1 from the insert plus the one successful finish; the refused finish must not raise
  // it.
  EXPECT_EQ(done.version, 2);

  Refund with_ref = NewRefund(&p, 100, "pending");
  with_ref.source = "provider";
  with_ref.provider_code = "stripe";
  with_ref.provider_ref = "re_first";
  InsertRefund(ctx_, db(), with_ref);
  // The refund already carries "re_first", so the late reference is dropped while the failure code
  // is still stored.
  EXPECT_TRUE(FinishRefund(ctx_, db(), marina_, with_ref.id, "failed", "re_late", "expired", now_));
  Refund failed = GetRefund(ctx_, db(), marina_, with_ref.id);
  EXPECT_EQ(failed.provider_ref, "re_first");
  EXPECT_EQ(failed.failure_code, "expired");

  // Counts the statements that reach the database, to prove that malformed ids are turned away
  // before any query.
  CountingRunner counting(db());
  EXPECT_CHARGE_ERR(GetRefund(ctx_, counting, marina_, "r"), kErrNotFound);
  EXPECT_CHARGE_ERR(LockRefund(ctx_, counting, marina_, r.id.substr(2)), kErrNotFound);
  EXPECT_EQ(counting.statements, 0);
  EXPECT_CHARGE_ERR(GetRefund(ctx_, db(), other_, r.id), kErrNotFound);
  EXPECT_FALSE(FinishRefund(ctx_, db(), other_, r.id, "failed", "", "", now_));

  // A payout has no payment, a refund has one: the table refuses the other two shapes.
  InsertRefund(ctx_, db(), NewRefund(nullptr, 100));
  // Differs from a valid refund only in its kind, so the error can come only from the payout
  // having a payment.
  Refund payout_with_payment = NewRefund(&p, 100);
  payout_with_payment.kind = "payout";
  EXPECT_THROW(InsertRefund(ctx_, db(), payout_with_payment), Error);
  Refund refund_without = NewRefund(nullptr, 100);
  refund_without.kind = "refund";
  EXPECT_THROW(InsertRefund(ctx_, db(), refund_without), Error);
}

TEST_P(RefundsTest, ListsAndFilters) {
  Payment p = AddPayment();
  std::vector<Refund> made;
  for (int i = 0; i < 3; ++i) {
    Refund r = NewRefund(&p, 100 * (i + 1));
    r.business_date = ChargeDay(3, 12 + i);
    InsertRefund(ctx_, db(), r);
    made.push_back(r);
  }
  InsertRefund(ctx_, db(), NewRefund(nullptr, 50));

  // Four rows exist, newest first: the payout, made[2], made[1], made[0]. A page of 3 therefore
  // ends at made[1] and leaves one row.
  Page<Refund> first = ListRefunds(ctx_, db(), marina_, {}, "", 3);
  ASSERT_EQ(first.items.size(), 3u);
  EXPECT_EQ(first.items[2].id, made[1].id);
  Page<Refund> rest = ListRefunds(ctx_, db(), marina_, {}, first.next_cursor, 3);
  ASSERT_EQ(rest.items.size(), 1u);
  EXPECT_TRUE(rest.next_cursor.empty());
  EXPECT_CHARGE_ERR(ListRefunds(ctx_, db(), marina_, {}, "??", 3), kErrInvalidCursor);

  RefundFilter one_day;
  // Both bounds are inclusive, so equal dates select exactly one day.
  one_day.from = one_day.to = ChargeDay(3, 13);
  std::vector<Refund> day = AllRefunds(ctx_, db(), marina_, one_day);
  ASSERT_EQ(day.size(), 1u);
  EXPECT_EQ(day[0].id, made[1].id);
  RefundFilter payouts;
  payouts.kind = "payout";
  EXPECT_EQ(ListRefunds(ctx_, db(), marina_, payouts, "", 0).items.size(), 1u);
  RefundFilter of_payment;
  of_payment.payment_id = p.id;
  EXPECT_EQ(AllRefunds(ctx_, db(), marina_, of_payment).size(), 3u);

  std::vector<Refund> of_payments = RefundsOfPayments(ctx_, db(), marina_, {p.id});
  ASSERT_EQ(of_payments.size(), 3u);
  // This list runs oldest first, the reverse of ListRefunds.
  EXPECT_EQ(of_payments[0].id, made[0].id);
  EXPECT_TRUE(RefundsOfPayments(ctx_, db(), marina_, {}).empty());
}

VORLO_STORE_SUITE(RefundsTest);

}  // namespace
}  // namespace vorlo::store
