/*
 * Exercises repricing of a contract when its allocation moves to a larger berth, through the
 * occupancy service down to the stored contract. The fixture prices the annual list by surface,
 * enlarges one berth and plugs the contract pricer into the occupancy service. The tests then
 * create an active contract, find its allocation, move it and undo the move, comparing the
 * reported price effect with the stored total and the adjustments in the snapshot. One test
 * without a database checks how two adjustments are compared.
 */
#include <gtest/gtest.h>

#include "domain/contract/contract_fixture_test.h"
#include "domain/contract/errors.h"
#include "domain/contract/move_price.h"
#include "domain/contract/snapshot.h"
#include "store/allocations.h"

namespace vorlo::contract {
namespace {

// The annual list charges by the berth's surface; the second berth is made larger, so a move
// there costs more.
class MovePriceTest : public testing::ContractFixture {
 protected:
  // Changes only the basis and the amount; the rest of the seed stays as the base fixture gives
  // it.
  ListSeed AnnualList() const override {
    ListSeed l = ContractFixture::AnnualList();
    l.basis = "per_m2_berth";
    l.amount_cents = 5000;
    return l;
  }

  // The base set-up must run first, because the berths, the service and the occupancy ledger used
  // here come from it.
  void SetUp() override {
    ContractFixture::SetUp();
    // 1500 cm by 500 cm is 15 m by 5 m, a surface of 75 square metres.
    db().Exec(ctx_, "UPDATE berths SET length_cm = 1500, width_cm = 500 WHERE id = ?",
              {harbour_.berths[1]});
    pricer_ = NewMovePricer(svc_.get());
    // The ledger gets a bare pointer, so the fixture has to keep the pricer alive in pricer_ while
    // the tests move allocations.
    occ_->SetMovePricer(pricer_.get());
  }

  store::Contract Active(bool reprice, size_t berth = 0) {
    MooringInput in = AnnualMooring(static_cast<int>(berth));
    PolicyInput pol;
    pol.reprice_on_move = reprice;
    in.policy = pol;
    in.activate = true;
    return svc_->CreateContract(ctx_, &owner_, marina_.ID(), in).row;
  }

  // A function that returns a value cannot use the ASSERT macros, so a missing allocation is
  // recorded as a failure and an empty one is returned.
  store::Allocation Berth(const std::string& contract_id) {
    for (const store::Allocation& a : ContractAllocs(ctx_, db(), marina_, contract_id)) {
      if (a.status == "active") return a;
    }
    ADD_FAILURE() << "no active allocation";
    return {};
  }

  // An empty reprice leaves the decision to the contract's policy; a set one overrides it. The
  // version comes from the allocation just read, so read it again after any change.
  occupancy::MoveInput ToDearer(const store::Allocation& a, std::optional<bool> reprice) {
    occupancy::MoveInput in;
    in.allocation_id = a.id;
    in.version = a.version;
    in.target.resource_type = "berth";
    in.target.resource_id = harbour_.berths[1];
    in.from_night = calendar::Parse("2026-01-01");
    in.reprice = reprice;
    return in;
  }

  std::unique_ptr<occupancy::MovePricer> pricer_;
};
VORLO_DB_SUITE(MovePriceTest);

TEST_P(MovePriceTest, AMoveToADearerBerthIsPricedAppliedAndUndone) {
  store::Contract c = Active(true);
  store::Allocation a = Berth(c.id);

  // The check previews the effect of the move.
  occupancy::CheckInput check;
  check.allocation_id = a.id;
  check.resource_type = "berth";
  check.resource_id = harbour_.berths[1];
  check.from = calendar::Parse("2026-01-01");
  // Checking up to the last night covers the same nights as the open-ended move below, which is
  // why both deltas can be compared.
  check.to = a.last_night;
  occupancy::CheckResult preview = occ_->Check(ctx_, owner_, marina_.ID(), check);
  ASSERT_TRUE(preview.price_effect);
  EXPECT_GT(preview.price_effect->delta_cents, 0);
  EXPECT_EQ(preview.price_effect->old_total_cents, c.total_cents);
  EXPECT_TRUE(preview.price_effect->applied);

  occupancy::MoveResult moved = occ_->Move(ctx_, owner_, marina_.ID(), ToDearer(a, std::nullopt));
  ASSERT_TRUE(moved.price_effect);
  const int64_t delta = moved.price_effect->delta_cents;
  EXPECT_EQ(delta, preview.price_effect->delta_cents);
  EXPECT_EQ(moved.price_effect->new_total_cents, c.total_cents + delta);
  store::Contract after = store::GetContract(ctx_, db(), marina_, c.id);
  EXPECT_EQ(after.total_cents, c.total_cents + delta);
  auto snap = DecodeSnapshot(after.price_snapshot.bytes());
  ASSERT_TRUE(snap);
  ASSERT_EQ(snap->adjustments.size(), 1u);
  EXPECT_EQ(snap->adjustments[0].kind, "move");
  EXPECT_EQ(snap->adjustments[0].old_resource_id, harbour_.berths[0]);
  EXPECT_EQ(snap->adjustments[0].new_resource_id, harbour_.berths[1]);
  EXPECT_EQ(snap->adjustments[0].new_cents - snap->adjustments[0].old_cents, delta);

  // Undo appends a second, opposite adjustment and keeps the first, so the total returns to its
  // old value while the snapshot holds two entries.
  occ_->Undo(ctx_, owner_, marina_.ID(), moved.undo_id);
  store::Contract undone = store::GetContract(ctx_, db(), marina_, c.id);
  EXPECT_EQ(undone.total_cents, c.total_cents);
  snap = DecodeSnapshot(undone.price_snapshot.bytes());
  ASSERT_TRUE(snap);
  ASSERT_EQ(snap->adjustments.size(), 2u);
  EXPECT_EQ(snap->adjustments[1].kind, "move_undo");
  EXPECT_EQ(snap->adjustments[1].old_resource_id, harbour_.berths[1]);
}

TEST_P(MovePriceTest, TheRequestOrThePolicyDecidesWhetherTheMoveIsApplied) {
  struct Case {
    bool policy;
    std::optional<bool> flag;
    size_t berth;  // where the contract lies before the move
    bool applied;
  };
  // Both policies say no, so only the request's flag makes the second move count. The second
  // contract starts at berth 2 because the first one lies at berth 0 again after its undo.
  for (const Case& k : {Case{false, std::nullopt, 0, false}, Case{false, true, 2, true}}) {
    store::Contract c = Active(k.policy, k.berth);
    store::Allocation a = Berth(c.id);
    occupancy::MoveResult moved = occ_->Move(ctx_, owner_, marina_.ID(), ToDearer(a, k.flag));
    ASSERT_TRUE(moved.price_effect);
    EXPECT_EQ(moved.price_effect->applied, k.applied);
    // The effect is reported even when it is not applied to the total.
    EXPECT_GT(moved.price_effect->delta_cents, 0);
    store::Contract after = store::GetContract(ctx_, db(), marina_, c.id);
    EXPECT_EQ(after.total_cents,
              c.total_cents + (k.applied ? moved.price_effect->delta_cents : 0));
    // The dearer berth is free again for the next case.
    occ_->Undo(ctx_, owner_, marina_.ID(), moved.undo_id);
    EXPECT_EQ(store::GetContract(ctx_, db(), marina_, c.id).total_cents, c.total_cents);
  }
}

TEST(SameAdjustment, ComparesAllButTheAddendum) {
  PriceAdjustment a{.kind = "move", .allocation_id = "x", .from = calendar::Parse("2026-01-01"),
                    .to = calendar::Parse("2026-01-31"), .old_resource_id = "b1",
                    .new_resource_id = "b2", .old_cents = 100, .new_cents = 150,
                    .price_list_id = "l", .addendum_id = "a"};
  PriceAdjustment b = a;
  b.addendum_id.clear();
  EXPECT_TRUE(SameAdjustment(a, b));
  b.new_cents = 151;
  EXPECT_FALSE(SameAdjustment(a, b));
  // Starting again from a leaves the end date as the only difference.
  b = a;
  b.to = calendar::Parse("2026-02-01");
  EXPECT_FALSE(SameAdjustment(a, b));
}

}  // namespace
}  // namespace vorlo::contract
