/*
 * Drives the expiry run against a real contract service by moving the fixture's clock, then checks
 * the returned counters, the stored status and the audit actor. The first test takes an active
 * contract and a draft through the dates that change them, running the expiry before and after
 * each. The second checks that hook results reach the counters and that an unknown marina or an
 * absent ledger is handled.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/contract/contract_fixture_test.h"
#include "domain/contract/expiry.h"
#include "domain/contract/service.h"

namespace vorlo::contract {
namespace {

class ContractExpiryTest : public testing::ContractFixture {
 protected:
  // The flag picks the starting state: true gives an active contract, false a draft that rests on
  // a hold.
  Detail Make(int berth, bool activate) {
    MooringInput in = AnnualMooring(berth);
    in.activate = activate;
    return svc_->CreateContract(ctx_, &owner_, marina_.ID(), in);
  }

  std::string Status(const std::string& id) {
    return svc_->GetContract(ctx_, &owner_, marina_.ID(), id).row.status;
  }

  // A missing audit row comes back as an empty string, so comparing with "system" also proves that
  // the row exists.
  std::string SystemAudit(std::string_view action, const std::string& id) {
    auto row = db().QueryRow(
        ctx_, "SELECT actor_type FROM audit_log WHERE action = ? AND entity_id = ?",
        {std::string(action), id});
    return row ? row->Text(0) : "";
  }
};
VORLO_DB_SUITE(ContractExpiryTest);

TEST_P(ContractExpiryTest, LapsedHoldsFlagDraftsOnceAndEndedContractsExpire) {
  Detail active = Make(0, true);
  Detail draft = Make(1, false);

  // Nothing has lapsed yet.
  EXPECT_EQ(svc_->ExpireMarina(ctx_, marina_.ID()), ExpiryResult{});

  // Past the draft's hold: the hold expires and the draft is flagged, once.
  clock_.Advance(std::chrono::hours(24 * 8));
  ExpiryResult first = svc_->ExpireMarina(ctx_, marina_.ID());
  EXPECT_EQ(first.holds, 1);
  EXPECT_EQ(first.drafts_lost, 1);
  EXPECT_EQ(first.contracts, 0);
  Detail lost = svc_->GetContract(ctx_, &owner_, marina_.ID(), draft.row.id);
  EXPECT_EQ(lost.row.status, "draft");
  EXPECT_TRUE(lost.row.hold_lost);
  EXPECT_EQ(SystemAudit("contract.update", draft.row.id), "system");
  // The draft stays a draft, so this second run proves that an already flagged one is not counted
  // again.
  EXPECT_EQ(svc_->ExpireMarina(ctx_, marina_.ID()).drafts_lost, 0);

  // The day before the end date the contract stays; on its end date (exclusive) it expires.
  clock_.Set(Time(std::chrono::sys_days(std::chrono::year(2026) / 6 / 30) + std::chrono::hours(12)));
  EXPECT_EQ(svc_->ExpireMarina(ctx_, marina_.ID()).contracts, 0);
  EXPECT_EQ(Status(active.row.id), "active");
  // From noon on 30 June to noon on 1 July 2026, the contract's exclusive end date.
  clock_.Advance(std::chrono::hours(24));
  ExpiryRun run = svc_->RunExpiryCount(ctx_);
  EXPECT_FALSE(run.err);
  EXPECT_EQ(run.totals.contracts, 1);
  EXPECT_EQ(run.totals.renewed, 0);
  EXPECT_EQ(Status(active.row.id), "expired");
  EXPECT_EQ(SystemAudit("contract.expire", active.row.id), "system");
}

TEST_P(ContractExpiryTest, HooksCountAndAMissingMarinaFailsAlone) {
  // The two hooks return different numbers, so a mix-up between the tacit and quotes counters
  // would show.
  struct Counting final : ExpiryHooks {
    int64_t TacitRenewalsMarina(const Context&, const store::MarinaScope&) override { return 2; }
    int64_t ExpireQuotesTx(const Context&, store::Runner&, const store::MarinaScope&) override {
      return 3;
    }
  } hooks;
  svc_->SetExpiryHooks(&hooks);
  ExpiryResult r = svc_->ExpireMarina(ctx_, marina_.ID());
  EXPECT_EQ(r.tacit, 2);
  EXPECT_EQ(r.quotes, 3);
  EXPECT_EQ(r.transits, 0);
  // The hooks object is a local of this test while the service belongs to the fixture, so it is
  // detached before it goes out of scope.
  svc_->SetExpiryHooks(nullptr);
  EXPECT_THROW(svc_->ExpireMarina(ctx_, store::NewID()), Error);

  // Without the ledger nothing is done.
  Service bare(Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
  // With no occupancy service the run returns zero counters and no error instead of throwing.
  ExpiryRun none = bare.RunExpiryCount(ctx_);
  EXPECT_EQ(none.totals, ExpiryResult{});
  EXPECT_FALSE(none.err);
}

}  // namespace
}  // namespace vorlo::contract
