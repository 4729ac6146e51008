/*
 * Runs a replan through the service against a database and checks both the returned plan and the
 * stored rows. A draft is first replanned into three instalments, one of them is settled, and a
 * second replan must keep that one and replace the others. Four refused calls follow, after which
 * the live rows must be unchanged. The steps build on one another, so their order matters.
 */
#include <gtest/gtest.h>

#include "domain/contract/contract_fixture_test.h"
#include "domain/contract/errors.h"
#include "store/installments.h"

namespace vorlo::contract {
namespace {

class ReplanTest : public testing::ContractFixture {
 protected:
  // A draft: every row of its plan is still scheduled.
  store::Contract Draft() {
    return svc_->CreateContract(ctx_, &owner_, marina_.ID(), AnnualMooring(0)).row;
  }

  // Spreads the instalments over a year: a count of 3 gives one every 4 months. The division is
  // whole, so a count that does not divide 12 covers less than a year, and 0 is not allowed.
  static PaymentPolicy Interval(int64_t count) {
    PaymentPolicy pay;
    pay.schedule.mode = "interval";
    pay.schedule.every_months = 12 / count;
    pay.schedule.count = count;
    return pay;
  }

  // Gives one string per row, such as "1/2 scheduled" for plan version 1 and sequence 2, so that
  // whole plans can be compared and printed.
  std::vector<std::string> Live(const std::string& id) {
    std::vector<std::string> out;
    for (const store::Installment& i : store::InstallmentsOfContracts(ctx_, db(), marina_, true, {id})) {
      out.push_back(std::to_string(i.plan_version) + "/" + std::to_string(i.seq) + " " + i.status);
    }
    return out;
  }
};
VORLO_DB_SUITE(ReplanTest);

TEST_P(ReplanTest, ANewPlanKeepsWhatIsFixedAndPlansTheRest) {
  store::Contract c = Draft();
  PlanView v = svc_->ReplanInstallments(ctx_, &owner_, marina_.ID(), c.id, c.version,
                                        {"standard", Interval(3)});
  c = store::GetContract(ctx_, db(), marina_, c.id);
  EXPECT_EQ(v.plan_version, c.installment_plan_version);
  int64_t version = v.plan_version;
  int64_t issued = 0;
  int64_t scheduled = 0;
  for (const store::Installment& i : v.items) {
    if (i.status == "scheduled") {
      ++scheduled;
      EXPECT_EQ(i.plan_version, version);
    } else {
      issued += i.amount_cents;
    }
  }
  EXPECT_EQ(v.sum, c.total_cents);
  EXPECT_EQ(scheduled, 3) << ::testing::PrintToString(Live(c.id));
  // Nothing of a draft has been issued or paid, so the whole total must sit in the three scheduled
  // rows.
  EXPECT_EQ(issued, 0);
  EXPECT_EQ(DecodePolicy(c.policy.bytes()).payment->schedule.count, 3);

  // The first scheduled row is paid; a second replan keeps it and plans the rest again.
  store::Installment first;
  for (const store::Installment& i : v.items) {
    if (i.status == "scheduled") {
      first = i;
      break;
    }
  }
  db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
    ASSERT_TRUE(svc_->SettleTx(cx, tx, marina_, Who{}, first, 0, "manual",
                               {"cash", "", calendar::Parse("2025-06-15")}));
  });
  // The contract was last read before the settlement, so this call also relies on settling to
  // leave the contract's version alone. The empty payment keeps the three-part schedule set by the
  // first replan.
  v = svc_->ReplanInstallments(ctx_, &owner_, marina_.ID(), c.id, c.version, {"standard", {}});
  EXPECT_EQ(v.plan_version, version + 1);
  EXPECT_EQ(v.sum, c.total_cents);
  bool kept = false;
  for (const store::Installment& i : v.items) {
    if (i.id == first.id) kept = i.status == "paid";
  }
  EXPECT_TRUE(kept);
  // Rows given up by the second replan carry the number of the plan that took their place.
  auto cancelled = db().QueryRow(
      ctx_, "SELECT COUNT(*) FROM installments WHERE contract_id = ? AND replaced_by_plan = ?",
      {c.id, version + 1});
  EXPECT_GE(cancelled->Int(0), 1);

  // Refusals change nothing.
  c = store::GetContract(ctx_, db(), marina_, c.id);
  std::vector<std::string> before = Live(c.id);
  EXPECT_EQ(Refusal([&] {
              svc_->ReplanInstallments(ctx_, &owner_, marina_.ID(), c.id, c.version, {"fast", {}});
            }),
            std::vector<std::string>{"plan/invalid"});
  // The plan name is valid here, so the refusal comes from the contract's terms, which offer no
  // early payment.
  EXPECT_EQ(Refusal([&] {
              svc_->ReplanInstallments(ctx_, &owner_, marina_.ID(), c.id, c.version,
                                       {"early_payment", {}});
            }),
            std::vector<std::string>{"plan/no_early_payment"});
  EXPECT_EQ(Refusal([&] {
              svc_->ReplanInstallments(ctx_, &owner_, marina_.ID(), c.id, c.version - 1,
                                       {"standard", {}});
            }),
            std::vector<std::string>{std::string(kErrVersionMismatch.text())});
  // One cent is less than the instalment already paid, so the rest turns negative. The direct
  // update leaves the version as it was, which lets the call get past the version check.
  db().Exec(ctx_, "UPDATE contracts SET total_cents = 1 WHERE id = ?", {c.id});
  EXPECT_EQ(Refusal([&] {
              svc_->ReplanInstallments(ctx_, &owner_, marina_.ID(), c.id, c.version,
                                       {"standard", {}});
            }),
            std::vector<std::string>{std::string(kErrRepriceRefused.text())});
  // The last refusal is thrown after the scheduled rows were cancelled inside the transaction, so
  // equal lists show that the cancellation was rolled back.
  EXPECT_EQ(Live(c.id), before);
}

}  // namespace
}  // namespace vorlo::contract
