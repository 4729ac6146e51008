/*
 * Checks the payment store against a database: ledger numbers, lookups, paging, the allocated and
 * refunded counters, credit totals, export rows, and the follow-up writes on instalments, releases
 * and billing settings. Rows are built by the fixture's factories, written through store functions
 * and read back through others. A refused counter move or follow-up returns false, while a failed
 * lookup, a bad cursor or an overflowing sum throws. Within a test the steps depend on their
 * order, because later expectations count on the rows, versions and remainders left by earlier
 * ones. A counting wrapper around the database shows which calls return without sending a
 * statement.
 */
#include "store/payments.h"

#include <gtest/gtest.h>

#include <numeric>

#include "store/installments.h"
#include "store/locks.h"
#include "store/payments_fixture_test.h"
#include "store/releases.h"

namespace vorlo::store {
namespace {

using PaymentsTest = PaymentStoreTest;

TEST_P(PaymentsTest, LedgerNumbersCountPerSeriesAndYearAndARollbackGivesItsNumberBack) {
  // Each call draws in a transaction of its own that commits, so the next call sees the number as
  // used.
  auto next = [&](int year, std::string_view series) {
    return db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
      return NextLedgerNumber(c, tx, marina_, year, series);
    });
  };
  EXPECT_EQ(next(2026, "payment"), 1);
  EXPECT_EQ(next(2026, "payment"), 2);
  // The refund series and the year 2027 each start at 1 although payments of 2026 already stand at
  // 2: series and year both select the counter.
  EXPECT_EQ(next(2026, "refund"), 1);
  EXPECT_EQ(next(2027, "payment"), 1);
  EXPECT_EQ(next(999, "refund"), 1);
  // The period is stored as text padded to four digits, so year 999 becomes '0999'.
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM billing_sequences WHERE period = '0999'")
                ->Int(0),
            1);
  // The exception has to leave the callback for the transaction to roll back. Number 3 is drawn
  // inside it and drawn again afterwards; a counter that survived the rollback would give 4 and
  // leave a gap in the ledger.
  EXPECT_THROW(db().RunInTx(ctx_,
                            [&](const Context& c, Tx& tx) {
                              EXPECT_EQ(NextLedgerNumber(c, tx, marina_, 2026, "payment"), 3);
                              throw Error("roll back");
                            }),
               Error);
  EXPECT_EQ(next(2026, "payment"), 3);
}

TEST_P(PaymentsTest, SixteenConcurrentDrawsPerSeriesGetOneToSixteen) {
  // The expected list is 1 to 16 in order, so a number drawn twice or skipped fails the
  // comparison.
  std::vector<int64_t> want(16);
  std::iota(want.begin(), want.end(), 1);
  // The second pass also starts at 1, after sixteen payment numbers were drawn in the same year.
  for (std::string_view series : {"payment", "refund"}) {
    EXPECT_EQ(DrawConcurrently(16,
                               [&](const Context& c, Tx& tx) {
                                 return NextLedgerNumber(c, tx, marina_, 2026, series);
                               }),
              want)
        << series;
  }
}

TEST_P(PaymentsTest, InsertedPaymentReadsBackByIdKeyAndProviderRef) {
  Payment p = NewPayment();
  p.idempotency_key = "key-1";
  p.idempotency_hash = std::string(64, 'a');
  p.source = "provider";
  p.provider_code = "stripe";
  p.provider_ref = "pi_1";
  p.method = "card_online";
  InsertPayment(ctx_, db(), p);
  // The factory sets no split. The payment is compared whole with the rows read back below, so
  // after the insert it must hold the same empty list as they do.
  EXPECT_EQ(p.vat_split, JSON("[]"));

  EXPECT_EQ(GetPayment(ctx_, db(), marina_, p.id), p);
  EXPECT_EQ(PaymentByIdempotencyKey(ctx_, db(), marina_, "key-1"), p);
  EXPECT_EQ(PaymentByProviderRef(ctx_, db(), marina_, "stripe", "pi_1"), p);
  EXPECT_EQ(LockPayment(ctx_, db(), marina_, p.id), p);
  // An unknown id in the list is left out of the result and does not make the call fail.
  EXPECT_EQ(PaymentsByIDs(ctx_, db(), marina_, {p.id, NewID()}), std::vector<Payment>{p});

  // Another marina, a malformed id (without a statement) and unknown keys are all missing.
  CountingRunner counting(db());
  // Dropping the first character makes the id malformed and not merely unknown, which is why it
  // can be turned away before the database is asked. The empty id list below returns early as
  // well.
  EXPECT_CHARGE_ERR(GetPayment(ctx_, counting, marina_, p.id.substr(1)), kErrNotFound);
  EXPECT_CHARGE_ERR(LockPayment(ctx_, counting, marina_, "x"), kErrNotFound);
  EXPECT_TRUE(PaymentsByIDs(ctx_, counting, marina_, {}).empty());
  EXPECT_EQ(counting.statements, 0);
  // The id is a real one here, so the refusal comes from the marina alone.
  EXPECT_CHARGE_ERR(GetPayment(ctx_, db(), other_, p.id), kErrNotFound);
  EXPECT_CHARGE_ERR(LockPayment(ctx_, db(), other_, p.id), kErrNotFound);
  EXPECT_CHARGE_ERR(PaymentByIdempotencyKey(ctx_, db(), marina_, "key-2"), kErrNotFound);
  EXPECT_CHARGE_ERR(PaymentByProviderRef(ctx_, db(), marina_, "other", "pi_1"), kErrNotFound);

  // The unique indexes refuse a second row of the same key; nothing maps the error.
  Payment twin = NewPayment();
  twin.idempotency_key = "key-1";
  // The hash is the same too, so this is a faithful repeat of the first request. The insert still
  // throws and does not hand back the stored payment.
  twin.idempotency_hash = p.idempotency_hash;
  EXPECT_THROW(InsertPayment(ctx_, db(), twin), Error);
  // A manual cash payment needs its cash session; a credit note is of kind credit.
  Payment cash = NewPayment();
  cash.method = "cash";
  EXPECT_THROW(InsertPayment(ctx_, db(), cash), Error);
}

TEST_P(PaymentsTest, ListPagesNewestFirstWithFiltersAndClampedLimits) {
  std::vector<Payment> made;
  // Five payments of 1000 to 5000 cents on 10 to 14 March; the first is the oldest and the last is
  // the only deposit.
  for (int i = 0; i < 5; ++i) {
    Payment p = NewPayment(1000 * (i + 1), i == 4 ? "deposit" : "payment");
    p.received_on = ChargeDay(3, 10 + i);
    made.push_back(AddPayment(p));
  }
  // Uses up the whole 1000 of the oldest payment, which leaves four with a remainder for the
  // "unallocated" case below.
  ASSERT_TRUE(AddPaymentAllocated(ctx_, db(), marina_, made[0].id, 1000, now_));

  // With a limit of 2 the five rows split into pages of 2, 2 and 1, so the oldest payment stands
  // alone on the last page.
  Page<Payment> first = ListPayments(ctx_, db(), marina_, {}, "", 2);
  ASSERT_EQ(first.items.size(), 2u);
  EXPECT_EQ(first.items[0].id, made[4].id);
  Page<Payment> second = ListPayments(ctx_, db(), marina_, {}, first.next_cursor, 2);
  Page<Payment> last = ListPayments(ctx_, db(), marina_, {}, second.next_cursor, 2);
  ASSERT_EQ(last.items.size(), 1u);
  EXPECT_EQ(last.items[0].id, made[0].id);
  EXPECT_TRUE(last.next_cursor.empty());
  // A page that ends exactly on the last row has no next cursor.
  EXPECT_TRUE(ListPayments(ctx_, db(), marina_, {}, "", 5).next_cursor.empty());
  // A limit of 0 does not mean an empty page: all five rows come back.
  EXPECT_EQ(ListPayments(ctx_, db(), marina_, {}, "", 0).items.size(), 5u);
  EXPECT_CHARGE_ERR(ListPayments(ctx_, db(), marina_, {}, "bogus", 2), kErrInvalidCursor);

  struct Case {
    const char* name;
    PaymentFilter filter;
    size_t want;
  };
  PaymentFilter kind, window, unallocated, customer;
  kind.kind = "deposit";
  window.from = ChargeDay(3, 11);
  // Both ends of the window count, so 11 to 12 March finds two payments.
  window.to = ChargeDay(3, 12);
  unallocated.unallocated = true;
  customer.customer_id = customer2_;
  // The paged and the full listing must agree on every filter. The customer case finds nothing
  // because all five payments belong to the fixture's first customer.
  for (const Case& c : {Case{"kind", kind, 1}, Case{"window", window, 2},
                        Case{"unallocated", unallocated, 4}, Case{"customer", customer, 0}}) {
    EXPECT_EQ(ListPayments(ctx_, db(), marina_, c.filter, "", 0).items.size(), c.want) << c.name;
    EXPECT_EQ(AllPayments(ctx_, db(), marina_, c.filter).size(), c.want) << c.name;
  }
  // The full listing runs oldest first, the opposite of the paged one.
  std::vector<Payment> all = AllPayments(ctx_, db(), marina_, {});
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all.front().id, made[0].id);  // by received_on
  EXPECT_TRUE(ListPayments(ctx_, db(), other_, {}, "", 0).items.empty());
}

TEST_P(PaymentsTest, CountersStayWithinTheAmount) {
  Payment p = AddPayment(10000);
  struct Case {
    const char* name;
    bool allocated;
    int64_t delta;
    bool want;
  };
  // The cases run in order on one payment of 10000, and allocated plus refunded may never exceed
  // that amount. After 6000 and 4000 it is full, so one cent more is refused on either counter.
  // Taking back 6001 would leave -1 allocated. Once the refund is taken back, 4000 are free again
  // and the last case allocates them.
  const Case cases[] = {
      {"allocate 60", true, 6000, true},
      {"refund 40 fills it exactly", false, 4000, true},
      {"one cent more", true, 1, false},
      {"refund one cent more", false, 1, false},
      {"take back more than allocated", true, -6001, false},
      {"take back a refund", false, -4000, true},
      {"refunded below zero", false, -1, false},
      {"allocate the rest", true, 4000, true},
  };
  // An accepted move raises the version by one and a refused move leaves it alone.
  int64_t version = p.version;
  for (const Case& c : cases) {
    bool got = c.allocated ? AddPaymentAllocated(ctx_, db(), marina_, p.id, c.delta, now_)
                           : AddPaymentRefunded(ctx_, db(), marina_, p.id, c.delta, now_);
    EXPECT_EQ(got, c.want) << c.name;
    if (got) ++version;
    EXPECT_EQ(GetPayment(ctx_, db(), marina_, p.id).version, version) << c.name;
  }
  Payment after = GetPayment(ctx_, db(), marina_, p.id);
  EXPECT_EQ(after.allocated_cents, 10000);
  EXPECT_EQ(after.refunded_cents, 0);
  EXPECT_EQ(after.UnallocatedCents(), 0);
  // Taking back one cent would be allowed in the payment's own marina, as 10000 are allocated, so
  // the marina is what refuses it. An unknown id also gives false and not an exception.
  EXPECT_FALSE(AddPaymentAllocated(ctx_, db(), other_, p.id, -1, now_));
  EXPECT_FALSE(AddPaymentAllocated(ctx_, db(), marina_, NewID(), 1, now_));

  SetPaymentVATSplit(ctx_, db(), marina_, p.id, JSON(R"([{"vat_rate_bp":2200}])"));
  SetPaymentVATSplit(ctx_, db(), other_, p.id, JSON("[]"));  // no row, no error
  Payment split = GetPayment(ctx_, db(), marina_, p.id);
  EXPECT_EQ(split.vat_split.Compact(), JSON(R"([{"vat_rate_bp":2200}])"));
  // Writing the split does not count as a new version, unlike a counter move.
  EXPECT_EQ(split.version, after.version);
}

TEST_P(PaymentsTest, ConcurrentCounterMovesNeverPassTheAmount) {
  Payment p = AddPayment(10000);
  // Sixteen racers ask for 1000 each and the amount has room for ten, so six must lose. A check
  // made apart from the update could let more of them through.
  int wins = idtest::Race(db(), 16, [&](const Context& c, Tx& tx) {
    return AddPaymentAllocated(c, tx, marina_, p.id, 1000, now_);
  });
  EXPECT_EQ(wins, 10);
  // Nothing is left after the ten allocations, so every refund is refused: both counters draw on
  // the same amount.
  wins = idtest::Race(db(), 8, [&](const Context& c, Tx& tx) {
    return AddPaymentRefunded(c, tx, marina_, p.id, 1000, now_);
  });
  EXPECT_EQ(wins, 0);
  Payment after = GetPayment(ctx_, db(), marina_, p.id);
  EXPECT_EQ(after.allocated_cents, 10000);
  // The payment starts at version 1 and only the ten winners raise it.
  EXPECT_EQ(after.version, 11);
}

TEST_P(PaymentsTest, CreditTotalsPerCustomer) {
  Payment paid = AddPayment(10000);
  ASSERT_TRUE(AddPaymentAllocated(ctx_, db(), marina_, paid.id, 2500, now_));
  AddPayment(3000, "credit");
  AddPayment(2000, "deposit");
  Payment only_deposit = NewPayment(700, "deposit");
  only_deposit.customer_id = customer2_;
  AddPayment(only_deposit);
  // Allocated in full just below, so it adds 0 to the customer's credit.
  Payment used = AddPayment(500);
  ASSERT_TRUE(AddPaymentAllocated(ctx_, db(), marina_, used.id, 500, now_));

  auto all = CreditsOfCustomers(ctx_, db(), marina_, std::nullopt);
  ASSERT_EQ(all.size(), 2u);
  // Credit is 10000 - 2500 from the payment plus 3000 from the credit note, 10500 in all. The
  // deposit of 2000 is kept apart in the second figure.
  EXPECT_EQ(all.at(customer_), (CustomerCreditTotals{customer_, 10500, 2000}));
  EXPECT_EQ(all.at(customer2_), (CustomerCreditTotals{customer2_, 0, 700}));
  CountingRunner counting(db());
  // No list at all means every customer, while an empty list means none and is answered without a
  // statement.
  EXPECT_TRUE(
      CreditsOfCustomers(ctx_, counting, marina_, std::vector<std::string>{}).empty());
  EXPECT_EQ(counting.statements, 0);
  EXPECT_EQ(CreditsOfCustomers(ctx_, db(), marina_, std::vector<std::string>{customer2_}).size(),
            1u);
  std::string nobody = AddCustomer(marina_);
  // A customer without payments gets zero totals, not an error.
  EXPECT_EQ(CreditOf(ctx_, db(), marina_, nobody), (CustomerCreditTotals{nobody, 0, 0}));
  EXPECT_EQ(CreditOf(ctx_, db(), marina_, customer_).credit_cents, 10500);

  // The pages run by ascending customer id. A customer holding only a deposit is listed too, while
  // the one without payments is not, so the second page is the last.
  Page<CustomerCreditTotals> page = CustomersWithCredit(ctx_, db(), marina_, "", 1);
  ASSERT_EQ(page.items.size(), 1u);
  Page<CustomerCreditTotals> rest = CustomersWithCredit(ctx_, db(), marina_, page.next_cursor, 1);
  ASSERT_EQ(rest.items.size(), 1u);
  EXPECT_TRUE(rest.next_cursor.empty());
  EXPECT_LT(page.items[0].customer_id, rest.items[0].customer_id);
  EXPECT_CHARGE_ERR(CustomersWithCredit(ctx_, db(), marina_, "nope", 1), kErrInvalidCursor);
}

TEST_P(PaymentsTest, CreditSumsBeyondSixtyFourBitsAreAnError) {
  // Each remainder fits; their sum does not.
  const int64_t big = int64_t{5'000'000'000'000'000'000};
  // One amount of 5,000,000,000,000,000,000 is below the signed 64-bit limit of about 9.22 *
  // 10^18; two of them make 10^19 and pass it.
  AddPayment(big);
  AddPayment(big);
  // The totals of all customers, of one customer and of a page must each report the overflow and
  // not return a wrapped sum.
  EXPECT_CHARGE_ERR(CreditsOfCustomers(ctx_, db(), marina_, std::nullopt), kErrSumOutOfRange);
  EXPECT_CHARGE_ERR(CreditOf(ctx_, db(), marina_, customer_), kErrSumOutOfRange);
  EXPECT_CHARGE_ERR(CustomersWithCredit(ctx_, db(), marina_, "", 0), kErrSumOutOfRange);
}

TEST_P(PaymentsTest, ExportRowsAndMandateSettlements) {
  Payment transfer = NewPayment(10000);
  // The last day of the exported range, which still counts; the payment of 1 April below falls
  // just outside.
  transfer.received_on = ChargeDay(3, 31);
  AddPayment(transfer);
  AddPayment(3000, "credit");  // no money movement
  Payment late = NewPayment(500);
  late.received_on = ChargeDay(4, 1);
  AddPayment(late);
  // The factory dates refunds 12 March, inside the range. Of the three, the succeeded and the
  // pending one are exported and the failed one is not, which with the transfer makes three rows.
  InsertRefund(ctx_, db(), NewRefund(&transfer, 1000));
  InsertRefund(ctx_, db(), NewRefund(&transfer, 2000, "pending"));
  Refund failed = NewRefund(&transfer, 3000, "failed");
  InsertRefund(ctx_, db(), failed);

  std::vector<PaymentExportRow> rows =
      PaymentsForExport(ctx_, db(), marina_, 100, ChargeDay(3, 1), ChargeDay(3, 31), "");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].kind, "payment");
  EXPECT_EQ(rows[0].id, transfer.id);
  EXPECT_EQ(rows[0].customer_id, customer_);
  EXPECT_EQ(rows[1].kind, "refund");
  EXPECT_EQ(rows[1].payment_kind, "refund");
  EXPECT_EQ(rows[2].status, "pending");
  // An empty last argument takes all rows; "cheque" matches none of them.
  EXPECT_TRUE(
      PaymentsForExport(ctx_, db(), marina_, 100, ChargeDay(3, 1), ChargeDay(3, 31), "cheque")
          .empty());

  std::string mandate = NewID();
  Payment settled = NewPayment(10000);
  settled.source = "mandate";
  settled.mandate_id = mandate;
  AddPayment(settled);
  // Without a payment the factory makes payouts, which are tied to the mandate only by its id.
  for (auto [amount, status] : {std::pair{5000, "pending"}, std::pair{9000, "failed"}}) {
    Refund payout = NewRefund(nullptr, amount, status);
    payout.mandate_id = mandate;
    InsertRefund(ctx_, db(), payout);
  }
  // The payment of 10000 and the pending payout of 5000 add up, as both count towards the mandate;
  // the failed 9000 does not.
  EXPECT_EQ(MandateSettledCents(ctx_, db(), marina_, mandate), 15000);
  EXPECT_EQ(MandateSettledCents(ctx_, db(), other_, mandate), 0);
}

TEST_P(PaymentsTest, FollowUpsOnInstalmentsReleasesAndSettings) {
  Contract contract = AddContract();
  Installment issued = AddIssuedInstallment(contract, 1);
  Installment cancelled = AddIssuedInstallment(contract, 2, "cancelled");
  // The instalment stands at version 1, so an expected version of 7 is refused and the same move
  // with 1 goes through.
  EXPECT_FALSE(PayInstallment(ctx_, db(), marina_, issued.id, "payment", "bank_transfer", "",
                              ChargeDay(2, 1), now_, "", 7));
  EXPECT_TRUE(PayInstallment(ctx_, db(), marina_, issued.id, "payment", "bank_transfer", "ref",
                             ChargeDay(2, 1), now_, user_id_, 1));
  Installment paid = GetInstallment(ctx_, db(), marina_, issued.id);
  EXPECT_EQ(paid.status, "paid");
  EXPECT_EQ(paid.settled_by_user_id, user_id_);
  EXPECT_EQ(paid.settled_at, now_);
  // An instalment already paid cannot be paid again, and a cancelled one cannot be paid at all.
  EXPECT_FALSE(PayInstallment(ctx_, db(), marina_, issued.id, "payment", "cash", "",
                              ChargeDay(2, 1), now_, "", 0));
  EXPECT_FALSE(PayInstallment(ctx_, db(), marina_, cancelled.id, "payment", "cash", "",
                              ChargeDay(2, 1), now_, "", 0));

  // These are the statuses the move may start from. "paid" is among them, so the instalment can be
  // reopened, which also clears its settlement source and time; "cancelled" is not, so the other
  // one stays as it is.
  const std::vector<std::string> back = {"issued", "scheduled", "partially_paid", "paid"};
  EXPECT_TRUE(FollowInstallment(ctx_, db(), marina_, issued.id, back, "issued", now_));
  Installment reopened = GetInstallment(ctx_, db(), marina_, issued.id);
  EXPECT_EQ(reopened.status, "issued");
  EXPECT_EQ(reopened.settlement_source, "");
  EXPECT_EQ(reopened.settled_at, Time{});
  EXPECT_FALSE(FollowInstallment(ctx_, db(), marina_, cancelled.id, back, "issued", now_));
  EXPECT_FALSE(FollowInstallment(ctx_, db(), other_, issued.id, back, "issued", now_));

  std::vector<HolderInstallment> holder = {NewHolderInst(customer_, 1, RightsDay(3, 1))};
  InsertHolderInstallments(ctx_, db(), marina_, holder);
  EXPECT_TRUE(FollowHolderInstallment(ctx_, db(), marina_, holder[0].id, {"scheduled"}, "issued",
                                      now_));
  // The same call fails the second time because the status is now "issued" and no longer in the
  // list of starting statuses.
  EXPECT_FALSE(FollowHolderInstallment(ctx_, db(), marina_, holder[0].id, {"scheduled"},
                                       "issued", now_));
  EXPECT_EQ(GetHolderInstallment(ctx_, db(), marina_, holder[0].id).status, "issued");

  // A release is credited only once resold, and only to its contract's customer.
  Allocation own = AddSoldAllocation(berth_, RightsDay(6, 1), RightsDay(6, 30));
  Allocation resale = AddSoldAllocation(berth2_, RightsDay(6, 1), RightsDay(6, 10), "transit");
  Release r;
  r.id = NewID();
  r.allocation_id = own.id;
  // The contract is found through the contract line of the allocation; it decides which customer
  // may be credited.
  r.contract_id = db().QueryRow(ctx_,
                                "SELECT l.contract_id FROM contract_lines l JOIN allocations a "
                                "ON a.contract_line_id = l.id WHERE a.id = ?",
                                {own.id})
                      ->Text(0);
  r.resource_type = "berth";
  r.resource_id = berth_;
  r.from_night = RightsDay(6, 1);
  r.to_night = RightsDay(6, 10);
  r.status = "active";
  r.source = "office";
  r.created_at = r.updated_at = now_;
  InsertRelease(ctx_, db(), marina_, r);
  EXPECT_FALSE(AddReleaseCredit(ctx_, db(), marina_, 500, r.id, customer_, now_));
  // Only the link to the resale changes here, so the earlier refusal and the later success differ
  // by nothing else.
  db().Exec(ctx_, "UPDATE releases SET resold_allocation_id = ? WHERE id = ?", {resale.id, r.id});
  EXPECT_FALSE(AddReleaseCredit(ctx_, db(), marina_, 500, r.id, customer2_, now_));
  CountingRunner counting(db());
  // The customer is right but "r" is no well-formed id, so the call returns false before any
  // statement is sent.
  EXPECT_FALSE(AddReleaseCredit(ctx_, counting, marina_, 500, "r", customer_, now_));
  EXPECT_EQ(counting.statements, 0);
  EXPECT_TRUE(AddReleaseCredit(ctx_, db(), marina_, 500, r.id, customer_, now_));
  // Exactly 500 after one accepted call: the refused ones before it added nothing.
  EXPECT_EQ(GetRelease(ctx_, db(), marina_, r.id).credit_cents, 500);

  // The ledger's reader insists on a stored row, while the general reader below returns settings
  // even before one exists. The first save creates the row at version 1.
  EXPECT_CHARGE_ERR(LedgerBillingSettings(ctx_, db(), marina_), kErrNotFound);
  BillingSettings settings = GetBillingSettings(ctx_, db(), marina_, now_);
  SaveBillingSettings(ctx_, db(), marina_, settings, 0, now_);
  EXPECT_EQ(LedgerBillingSettings(ctx_, db(), marina_).version, 1);

  Payment deposit = AddPayment(700, "deposit");
  AddPayment(300);
  // Both payments have a remainder, so the list of kinds is what leaves the ordinary payment of
  // 300 out.
  std::vector<Payment> open = UnallocatedPayments(ctx_, db(), marina_, customer_, {"deposit"});
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].id, deposit.id);
}

VORLO_STORE_SUITE(PaymentsTest);

}  // namespace
}  // namespace vorlo::store
