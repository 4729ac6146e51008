/*
 * Drives a transit through its payment step against a database: a held contract is moved to
 * pending payment, reverted to held, confirmed and then confirmed again, with each step in a
 * transaction of its own. A second case asks for the suspension of an active mooring contract that
 * is not in arrears. Refusals are compared as message text, and the stored contract is read back
 * afterwards to show that its status did not move.
 */
#include <gtest/gtest.h>

#include "domain/contract/contract_fixture_test.h"
#include "domain/contract/errors.h"
#include "domain/occupancy/errors.h"

namespace vorlo::contract {
namespace {

class TransitPayTest : public testing::TransitFixture {
 protected:
  store::Contract Held(int berth) { return HeldTransit(berth); }

  // The contract leaves the transaction through a captured reference. When f throws, the
  // assignment is skipped and the error travels on to the caller, which is what Failure relies on.
  template <class F>
  store::Contract InTx(F&& f) {
    store::Contract out;
    db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) { out = f(cx, tx); });
    return out;
  }

  // Only Error is turned into text; an exception of another type escapes and fails the test. The
  // marker string keeps a call that unexpectedly succeeds from matching an expected message.
  std::string Failure(const std::function<void()>& f) {
    try {
      f();
    } catch (const Error& e) {
      return e.what();
    }
    return "<no error>";
  }
};
VORLO_DB_SUITE(TransitPayTest);

TEST_P(TransitPayTest, PaymentStepAndConfirmation) {
  store::Contract t = Held(0);
  ASSERT_EQ(t.status, "held");
  Time until = now_ + std::chrono::hours(48);
  store::Contract p = InTx([&](const Context& cx, store::Tx& tx) {
    return svc_->RequestTransitPaymentTx(cx, tx, marina_, &owner_, t.id, t.version, until);
  });
  EXPECT_EQ(p.status, "pending_payment");
  for (const store::Allocation& a : ContractAllocs(ctx_, db(), marina_, t.id)) {
    EXPECT_EQ(a.expires_at, until);
    EXPECT_EQ(a.kind, "hold");
  }
  // Version 0 is passed although the contract has been written since, and the refusal still names
  // the transition: the status stops the second request, not the version.
  EXPECT_NE(Failure([&] {
              InTx([&](const Context& cx, store::Tx& tx) {
                return svc_->RequestTransitPaymentTx(cx, tx, marina_, &owner_, t.id, 0, until);
              });
            }).find("invalid transition: request_payment from pending_payment"),
            std::string::npos);

  store::Contract back = InTx([&](const Context& cx, store::Tx& tx) {
    return svc_->RevertTransitPaymentTx(cx, tx, marina_, nullptr, t.id);
  });
  EXPECT_EQ(back.status, "held");

  EXPECT_EQ(Failure([&] {
              InTx([&](const Context& cx, store::Tx& tx) {
                return svc_->ConfirmTransitPaidTx(cx, tx, marina_, nullptr, t.id, "cash");
              });
            }),
            "contract: unknown confirmation source");
  store::Contract confirmed = InTx([&](const Context& cx, store::Tx& tx) {
    return svc_->ConfirmTransitPaidTx(cx, tx, marina_, nullptr, t.id, "provider");
  });
  EXPECT_EQ(confirmed.status, "confirmed");
  // A second confirmation, even from another source, is no error: it returns the contract with its
  // version unchanged.
  store::Contract again = InTx([&](const Context& cx, store::Tx& tx) {
    return svc_->ConfirmTransitPaidTx(cx, tx, marina_, nullptr, t.id, "manual");
  });
  EXPECT_EQ(again.version, confirmed.version) << "nothing written twice";

  // A pending transit whose holds lapsed stays pending.
  store::Contract u = Held(1);
  InTx([&](const Context& cx, store::Tx& tx) {
    return svc_->RequestTransitPaymentTx(cx, tx, marina_, &owner_, u.id, 0, now_);
  });
  // The update has no contract filter, so every hold row in the table is moved an hour into the
  // past.
  db().Exec(ctx_, "UPDATE allocations SET expires_at = ? WHERE kind = 'hold'",
            {now_ - std::chrono::hours(1)});
  EXPECT_EQ(Failure([&] {
              InTx([&](const Context& cx, store::Tx& tx) {
                return svc_->RevertTransitPaymentTx(cx, tx, marina_, nullptr, u.id);
              });
            }),
            std::string(occupancy::kErrHoldExpired.text()));
  EXPECT_EQ(store::GetContract(ctx_, db(), marina_, u.id).status, "pending_payment");
}

TEST_P(TransitPayTest, NoArrearsNoSuspension) {
  MooringInput in = AnnualMooring(2);
  in.activate = true;
  store::Contract c = svc_->CreateContract(ctx_, &owner_, marina_.ID(), in).row;
  // With the minimum at one cent, the refusal cannot be put down to a small debt falling under the
  // threshold.
  ArrearsCheck check{.cutoff = calendar::Parse("2025-06-15"),
                     .today = calendar::Parse("2025-06-15"),
                     .min_amount_cents = 1};
  EXPECT_EQ(Failure([&] {
              InTx([&](const Context& cx, store::Tx& tx) {
                return svc_->SuspendForArrearsTx(cx, tx, marina_, c.id, check);
              });
            }),
            std::string(kErrNotInArrears.text()));
  EXPECT_EQ(store::GetContract(ctx_, db(), marina_, c.id).status, "active");
}

}  // namespace
}  // namespace vorlo::contract
