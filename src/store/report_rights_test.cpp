/*
 * Checks the rights report's queries against rows stored through the fixture and the store's own
 * insert functions. One test covers holders and the charges tied to rights, the other covers the
 * common-charge runs and the mandate moves. Rows are placed on the first and last day or instant
 * of a period and just outside it, and often added in another order than the one expected, so both
 * bounds and sorting are tested.
 */
#include "store/report_rights.h"

#include <gtest/gtest.h>

#include "store/berth_rights.h"
#include "store/common_charges.h"
#include "store/mandates.h"
#include "store/millesimal.h"
#include "store/payments_fixture_test.h"

namespace vorlo::store {
namespace {

class ReportRightsTest : public PaymentStoreTest {
 protected:
  // Replaces the holders of a right with the given customers and shares. Shares are thousandths,
  // so 600 and 400 make up a whole right.
  void Holders(const BerthRight& r, std::vector<std::pair<std::string, int64_t>> shares) {
    std::vector<BerthRightHolder> rows;
    for (auto& [customer, share] : shares) {
      rows.push_back({NewID(), marina_.ID(), r.id, customer, share, now_, now_});
    }
    ReplaceRightHolders(ctx_, db(), marina_, r.id, rows);
  }
};
VORLO_STORE_SUITE(ReportRightsTest);

// The rights touch the period at either edge, miss it by a day, or are cancelled; the charges then
// take each way of qualifying or being left out.
TEST_P(ReportRightsTest, HoldersAndHolderChargesOfThePeriod) {
  calendar::Date from = RightsDay(3, 1), to = RightsDay(3, 31);
  BerthRight a = AddRight(berth2_, RightsDay(1, 1), from);  // its last night is the first day
  // Starts on the period's last day, the opposite edge from the right above.
  BerthRight b = AddRight(berth_, RightsDay(3, 31), RightsDay(12, 31));
  BerthRight before =
      AddRight(AddContractBerth(marina_, map_, "B1"), RightsDay(1, 1), RightsDay(2, 28));
  BerthRight cancelled =
      AddRight(AddContractBerth(marina_, map_, "B2"), RightsDay(1, 1), RightsDay(12, 31));
  AddRight(AddContractBerth(marina_, map_, "B3"));  // no holders: no row
  // This right spans the whole year and gets a holder below, so its status is the only reason for
  // it to be missing.
  db().Exec(ctx_, "UPDATE berth_rights SET status = 'cancelled' WHERE id = ?", {cancelled.id});
  Holders(a, {{customer_, 600}, {customer2_, 400}});
  Holders(b, {{customer_, 1000}});
  Holders(before, {{customer_, 1000}});
  Holders(cancelled, {{customer_, 1000}});

  auto rows = ReportRights(ctx_, db(), marina_, from, to);
  // One row for the sole holder of b and two for the holders of a. Berth A1 sorts before A2
  // although its right was added second.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].berth_code, "A1");
  EXPECT_EQ(rows[0].right_id, b.id);
  EXPECT_EQ(rows[1].berth_code, "A2");
  EXPECT_EQ(rows[1].right_id, a.id);
  // Within a right the rows follow the customer id, and the test does not assume which of the two
  // ids is smaller, so the expected customer and share are worked out from the comparison.
  EXPECT_EQ(rows[1].customer_id, std::min(customer_, customer2_));
  EXPECT_EQ(rows[1].share_millis, customer_ < customer2_ ? 600 : 400);
  EXPECT_TRUE(ReportRights(ctx_, db(), other_, from, to).empty());

  // Qualifies through its right alone, while the next charge qualifies through its origin alone;
  // the plain charge has neither and must not appear.
  Charge on_right = NewCharge();
  on_right.right_id = b.id;
  on_right.issued_on = RightsDay(3, 10);
  AddCharge(on_right);
  Charge holder = NewCharge(5000, "holder_installment");
  holder.issued_on = RightsDay(3, 2);
  AddCharge(holder);
  Charge plain = NewCharge();
  plain.issued_on = RightsDay(3, 3);
  AddCharge(plain);
  Charge gone = NewCharge();
  gone.right_id = b.id;
  gone.issued_on = RightsDay(3, 4);
  AddCharge(gone);
  SetChargeColumns(gone, "payment_status = 'cancelled'");
  SetChargeColumns(on_right, "paid_amount_cents = 2000, payment_status = 'partially_paid'");
  auto charges = ReportHolderCharges(ctx_, db(), marina_, from, to);
  ASSERT_EQ(charges.size(), 2u);
  // Issued on 2 March, it comes before the charge of 10 March that was added first.
  EXPECT_EQ(charges[0].id, holder.id);
  EXPECT_EQ(charges[0].right_id, "");
  EXPECT_EQ(charges[1].id, on_right.id);
  EXPECT_EQ(charges[1].right_id, b.id);
  EXPECT_EQ(charges[1].paid_amount_cents, 2000);
}

// The runs are tested around a window of 24 hours, then the mandate moves over the days of March.
TEST_P(ReportRightsTest, CommonRunsInTheHalfOpenWindowAndMandateMoves) {
  MillesimalTable table{NewID(), "", "Generale", "GEN", "active", now_, {}, 1, now_, now_};
  InsertMillesimalTable(ctx_, db(), marina_, table);
  CommonChargeBudget budget{NewID(), "", 2025, "Bilancio", "approved", now_, {}, 1, now_, now_};
  InsertBudget(ctx_, db(), marina_, budget);
  CommonChargeItem item{NewID(), "", budget.id, "Pulizie", table.id, 100000, std::nullopt, 0, 1,
                        now_, now_};
  InsertBudgetItem(ctx_, db(), marina_, item);
  Time start = now_, end = now_ + std::chrono::hours(24);
  // Stores a run as a draft, adds its allocations and only then issues it if asked. The `issued`
  // instant is used only for an issued run, so a draft keeps none.
  auto run = [&](int64_t seq, std::string status, Time issued) {
    CommonChargeRun r;
    r.id = NewID();
    r.budget_id = budget.id;
    r.kind = "advance";
    r.share_bp = 5000;
    r.seq = seq;
    r.reference_on = RightsDay(1, 1);
    r.status = "draft";
    r.totals = JSON("{}");
    r.plan = JSON("{}");
    r.created_at = r.updated_at = now_;
    InsertCommonRun(ctx_, db(), marina_, r);
    // Each run splits 1000 into 700 without a customer, the marina's share, and 300 for a
    // customer, so every run that wrongly passes the filter adds two rows.
    std::vector<CommonChargeAllocation> rows = {
        {NewID(), "", r.id, item.id, berth_, "", "", 700, 700, now_},
        {NewID(), "", r.id, item.id, berth2_, "", customer_, 300, 300, now_}};
    InsertCommonAllocations(ctx_, db(), marina_, rows);
    if (status == "issued") {
      r.status = "issued";
      r.issued_at = issued;
      UpdateCommonRun(ctx_, db(), marina_, r, r.version);
    }
    return r;
  };
  // Issued at the last microsecond inside the window.
  CommonChargeRun last = run(1, "issued", end - std::chrono::microseconds(1));
  run(2, "issued", end);  // the window's end is out
  // Takes the window's start as its instant but stays a draft, so it must not be reported.
  run(3, "draft", start);
  auto allot = ReportCommonRuns(ctx_, db(), marina_, start, end);
  ASSERT_EQ(allot.size(), 2u);
  EXPECT_EQ(allot[0].run_id, last.id);
  EXPECT_EQ(allot[0].berth_code, "A1");
  EXPECT_EQ(allot[0].customer_id, "");  // the marina's own share
  EXPECT_EQ(allot[0].item_name, "Pulizie");
  EXPECT_EQ(allot[0].run_kind, "advance");
  EXPECT_EQ(allot[1].customer_id, customer_);
  EXPECT_EQ(allot[1].issued_at, end - std::chrono::microseconds(1));

  calendar::Date from = ChargeDay(3, 1), to = ChargeDay(3, 31);
  // With no mandate rows stored yet, all three statements find nothing and the joined result is
  // empty.
  EXPECT_TRUE(ReportMandates(ctx_, db(), marina_, from, to).empty());
  BerthRight right = AddRight();
  ManagementMandate mandate = NewMandate(right, RightsDay(1, 1), RightsDay(12, 31));
  InsertMandate(ctx_, db(), marina_, mandate);
  Payment credit = NewPayment(6300);
  credit.source = "mandate";
  credit.mandate_id = mandate.id;
  AddPayment(credit);
  // A mandate credit that names no mandate, which the left join must keep.
  Payment loose = NewPayment(100);
  loose.source = "mandate";
  loose.received_on = ChargeDay(3, 11);
  AddPayment(loose);
  AddPayment(500);  // a manual payment is no mandate move
  Refund payout = NewRefund(nullptr, 200);
  payout.mandate_id = mandate.id;
  InsertRefund(ctx_, db(), payout);
  // Differs from the payout above in its pending status, which keeps it out.
  Refund pending = NewRefund(nullptr, 50, "pending");
  InsertRefund(ctx_, db(), pending);
  auto moves = ReportMandates(ctx_, db(), marina_, from, to);
  // No revenue is stored, so the list opens with the two credits in date order and ends with the
  // payout.
  ASSERT_EQ(moves.size(), 3u);
  EXPECT_EQ(moves[0].kind, "credit");
  EXPECT_EQ(moves[0].id, credit.id);
  EXPECT_EQ(moves[0].right_id, right.id);
  EXPECT_EQ(moves[1].id, loose.id);
  EXPECT_EQ(moves[1].mandate_id, "");
  EXPECT_EQ(moves[1].right_id, "");
  EXPECT_EQ(moves[2].kind, "payout");
  EXPECT_EQ(moves[2].amount_cents, 200);
  EXPECT_EQ(moves[2].date, ChargeDay(3, 12));
}

}  // namespace
}  // namespace vorlo::store
