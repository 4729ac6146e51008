/*
 * Runs addenda through the contract service against a real store: drafts are created, listed,
 * activated or cancelled, and the stored contract, instalments and allocations are compared before
 * and after. Each test begins with Active(), which gives a running contract whose first instalment
 * is billed and whose later ones can still be replanned. Tests that need a price effect build it
 * with PriceChange(), and LiveSum() then checks the plan against the contract total. An addendum
 * has to be created before it can be activated or cancelled, and once active it accepts neither.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>

#include "domain/auth/errors.h"
#include "domain/contract/addenda.h"
#include "domain/contract/docsource.h"
#include "domain/contract/contract_fixture_test.h"
#include "domain/contract/errors.h"
#include "domain/contract/snapshot.h"
#include "domain/docs/fields.h"
#include "domain/docs/service.h"
#include "store/addenda.h"
#include "store/allocations.h"
#include "store/installments.h"

namespace vorlo::contract {
namespace {

class AddendaTest : public testing::ContractFixture {
 protected:
  // An active annual contract of 2,500.00 from 2025-07-01 on the first berth, paid in three.
  store::Contract Active() {
    // Three instalments four months apart span the twelve months of the term. Activation bills the
    // first one, so billed and unbilled instalments exist side by side, which the replanning test
    // depends on.
    MooringInput in = AnnualMooring(0);
    PolicyInput pol;
    PaymentPolicy pay;
    pay.schedule.mode = "interval";
    pay.schedule.every_months = 4;
    pay.schedule.count = 3;
    pol.payment = pay;
    in.policy = pol;
    in.activate = true;
    return svc_->CreateContract(ctx_, &owner_, marina_.ID(), in).row;
  }

  // The total is in cents and stands for the whole contract, not just for the days from `day` on:
  // the activation test uses the default day, two months into the term, and still expects a
  // contract total of 200000.
  AddendumInput PriceChange(int64_t total, std::string day = "2025-09-01") {
    AddendumInput in;
    in.kind = "price_change";
    in.effective_on = calendar::Parse(day);
    in.payload.new_total_cents = total;
    in.payload.reason = "sconto";
    return in;
  }

  // Written straight to the store, so no vessel service has a say in it. Lengths are in
  // centimetres: 950 is a boat of 9.50 m with a beam of 3.00 m.
  std::string OtherVessel(int64_t loa) {
    store::Vessel v;
    v.id = store::NewID();
    v.marina_id = marina_.ID();
    v.name = "Borea";
    v.registration = "GE 2";
    v.hull_type = "other";
    v.loa_cm = loa;
    v.beam_cm = 300;
    v.dimensions_source = "declared";
    v.engines = store::JSON("[]");
    v.created_at = v.updated_at = now_;
    store::InsertVessel(ctx_, db(), v);
    return v.id;
  }

  // Adds up the instalments that still count towards the contract, in cents. The optional pointer
  // collects the part that is no longer merely scheduled; it is added to and not reset, so the
  // caller must start it at 0.
  int64_t LiveSum(const std::string& id, int64_t* paid_or_issued = nullptr) {
    int64_t sum = 0;
    for (const store::Installment& i :
         store::InstallmentsOfContracts(ctx_, db(), marina_, true, {id})) {
      // Instalments cancelled by a replan must stay out, or the sum could not be compared with the
      // contract total.
      if (i.status == "cancelled") continue;
      sum += i.amount_cents;
      if (paid_or_issued != nullptr && i.status != "scheduled") *paid_or_issued += i.amount_cents;
    }
    return sum;
  }
};
VORLO_DB_SUITE(AddendaTest);

TEST_P(AddendaTest, CreationChecksItsInputAndFixesThePriceEffect) {
  store::Contract c = Active();
  // Refusal gives the thrown error as a list of strings, which are field/code pairs when
  // validation refused the input.
  auto refusal = [&](AddendumInput in) {
    return Refusal([&] { svc_->CreateAddendum(ctx_, &owner_, marina_.ID(), c.id, in); });
  };
  struct Case {
    std::string name;
    std::function<void(AddendumInput&)> edit;
    std::vector<std::string> want;
  };
  // Each edit puts one fault into an otherwise valid price change, so exactly one entry is
  // expected back. The end day is refused because ends_on is the first day after the contract:
  // here 2026-07-01, with 2026-06-30 the last night covered.
  std::vector<Case> cases = {
      {"unknown kind", [](AddendumInput& in) { in.kind = "rename"; }, {"kind/invalid"}},
      {"on the end day",
       [&](AddendumInput& in) { in.effective_on = c.ends_on; },
       {"effective_on/outside_contract"}},
      {"negative total",
       [](AddendumInput& in) { in.payload.new_total_cents = -1; },
       {"payload.new_total_cents/invalid"}},
      {"blank reason", [](AddendumInput& in) { in.payload.reason = "  "; }, {"payload.reason/required"}},
      {"same vessel",
       [&](AddendumInput& in) {
         // The total and reason set by PriceChange stay in the payload. They draw no complaint
         // once the kind is another one, as the single expected entry shows.
         in.kind = "vessel_change";
         in.payload.vessel_id = vessel_;
       },
       {"payload.vessel_id/invalid"}},
      {"berth line removed",
       [&](AddendumInput& in) {
         // The line exists and belongs to this contract, so the refusal is about its kind: the
         // berth line is not a service that can be removed.
         in.kind = "service_remove";
         in.payload.line_id = store::LinesOfContracts(ctx_, db(), marina_, {c.id}).at(0).id;
       },
       {"payload.line_id/invalid"}},
      {"malformed customer",
       [](AddendumInput& in) {
         in.kind = "billing_customer";
         in.payload.customer_id = "x";
       },
       {"payload.customer_id/invalid"}},
      {"blank fit override",
       [](AddendumInput& in) { in.fit_override = FitOverrideInput{" "}; },
       {"fit_override.reason/required"}},
  };
  // The input is built anew for each case, so one edit cannot reach the next.
  for (Case& k : cases) {
    AddendumInput in = PriceChange(200000);
    k.edit(in);
    EXPECT_EQ(refusal(in), k.want) << k.name;
  }
  // None of the refused inputs left a row behind, which is also why the next addendum gets number
  // 1.
  EXPECT_TRUE(store::AddendaOfContract(ctx_, db(), marina_, c.id).empty());

  // From the first day on, a new total of 2,000.00: delta and remaining amounts fixed now.
  Addendum a = svc_->CreateAddendum(ctx_, &owner_, marina_.ID(), c.id,
                                    PriceChange(200000, "2025-07-01"));
  EXPECT_EQ(a.row.seq, 1);
  EXPECT_EQ(a.row.status, "draft");
  // With a contract of 250000 cents the delta is 200000 - 250000 = -50000.
  EXPECT_EQ(a.row.amount_delta_cents, 200000 - c.total_cents);
  // The change starts on the contract's first day, so the old remaining amount is the whole total.
  EXPECT_EQ(a.payload.old_remaining_cents, c.total_cents);
  EXPECT_EQ(a.payload.new_remaining_cents, 200000);
  EXPECT_TRUE(a.price_effect);

  AddendumInput billing;
  billing.kind = "billing_customer";
  billing.effective_on = calendar::Parse("2025-08-01");
  billing.payload.customer_id = customer_;
  Addendum b = svc_->CreateAddendum(ctx_, &owner_, marina_.ID(), c.id, billing);
  EXPECT_EQ(b.row.seq, 2);
  // A delta of 0 is what makes activation skip the price adjustment and the replanning.
  EXPECT_EQ(b.row.amount_delta_cents, 0);
  EXPECT_FALSE(b.price_effect);

  std::vector<Addendum> list = svc_->ListAddenda(ctx_, &owner_, marina_.ID(), c.id);
  // Stops the test here if the size is wrong, since the lines below index into the list.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].row.id, a.row.id);
  EXPECT_EQ(list[0].payload.reason, "sconto");
  EXPECT_EQ(list[1].payload.customer_id, customer_);
}

// The document an addendum is signed on: the contract it changes and its totals before and
// after.
TEST_P(AddendaTest, DocumentViewOfAnAddendum) {
  store::Contract c = Active();
  Addendum a = svc_->CreateAddendum(ctx_, &owner_, marina_.ID(), c.id, PriceChange(200000));
  std::shared_ptr<const docs::DataSource> source = NewDocumentSource(svc_.get());
  std::vector<std::string> kinds = source->Kinds();
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), "addendum"), kinds.end());
  docs::View v = source->GetView(ctx_, db(), marina_, "addendum", "addendum", a.row.id, "it");
  EXPECT_EQ(v.type, "AddendumView");
  nlohmann::json snap = nlohmann::json::parse(docs::SnapshotJSON(v));
  EXPECT_EQ(snap["addendum"]["kind"], "price_change");
  EXPECT_EQ(snap["addendum"]["old_total_cents"], c.total_cents);
  EXPECT_EQ(snap["addendum"]["delta_cents"], a.row.amount_delta_cents);
  // Guards the checks around it: with a delta of 0 the old and new totals would be equal and a
  // mix-up would go unnoticed.
  EXPECT_NE(a.row.amount_delta_cents, 0);
  EXPECT_EQ(snap["addendum"]["new_total_cents"], c.total_cents + a.row.amount_delta_cents);
  EXPECT_EQ(snap["addendum"]["description"], "sconto");
  EXPECT_EQ(snap["contract"]["code"], Code(c));
  EXPECT_FALSE(snap["installments"].empty());
  // An unknown addendum id ends in the not-found error and not in an empty view.
  EXPECT_EQ(Refusal([&] {
              source->GetView(ctx_, db(), marina_, "addendum", "addendum", store::NewID(), "it");
            }),
            std::vector<std::string>{std::string(auth::kErrNotFound.text())});
}

TEST_P(AddendaTest, ActivationMovesTheTotalAndReplansOnlyWhatIsNotBilled) {
  store::Contract c = Active();
  // The billed amount is taken before the change and compared again afterwards, to prove that
  // replanning left it alone.
  int64_t billed = 0;
  LiveSum(c.id, &billed);
  ASSERT_GT(billed, 0);  // activation issued the first instalment
  Addendum a = svc_->CreateAddendum(ctx_, &owner_, marina_.ID(), c.id, PriceChange(200000));

  // The expected version is that of the addendum, not of the contract.
  EXPECT_EQ(Refusal([&] {
              svc_->ActivateAddendum(ctx_, &owner_, marina_.ID(), c.id, a.row.version + 1,
                                     a.row.id, "");
            }),
            std::vector<std::string>{std::string(kErrVersionMismatch.text())});
  // An expected version of 0 asks for no version check.
  Addendum done = svc_->ActivateAddendum(ctx_, &owner_, marina_.ID(), c.id, 0, a.row.id, "");
  EXPECT_EQ(done.row.status, "active");
  EXPECT_NE(done.row.activated_at, Time{});
  EXPECT_GT(done.replanned, 0);

  store::Contract after = store::GetContract(ctx_, db(), marina_, c.id);
  EXPECT_EQ(after.total_cents, 200000);
  EXPECT_EQ(after.installment_plan_version, c.installment_plan_version + 1);
  EXPECT_EQ(after.status, "active");
  int64_t kept = 0;
  // The live plan adds up to the new total while the billed part is unchanged, so the whole
  // difference went into the instalments that were still open.
  EXPECT_EQ(LiveSum(c.id, &kept), 200000);
  EXPECT_EQ(kept, billed);
  auto snap = DecodeSnapshot(after.price_snapshot.bytes());
  ASSERT_TRUE(snap);
  ASSERT_EQ(snap->adjustments.size(), 1u);
  EXPECT_EQ(snap->adjustments[0].kind, "addendum");
  EXPECT_EQ(snap->adjustments[0].old_cents, c.total_cents);
  EXPECT_EQ(snap->adjustments[0].new_cents, 200000);
  EXPECT_EQ(snap->adjustments[0].addendum_id, a.row.id);
  // The adjustment ends on the last day covered, one day before ends_on.
  EXPECT_EQ(snap->adjustments[0].to, calendar::Parse("2026-06-30"));

  // Final: neither cancelled nor activated again.
  std::vector<std::string> again = Refusal(
      [&] { svc_->CancelAddendum(ctx_, &owner_, marina_.ID(), c.id, 0, a.row.id); });
  ASSERT_EQ(again.size(), 1u);
  EXPECT_NE(again[0].find("invalid transition: cancel from active"), std::string::npos);

  // A new total below what is already billed is refused and changes nothing.
  Addendum low = svc_->CreateAddendum(ctx_, &owner_, marina_.ID(), c.id, PriceChange(1000));
  // The draft was accepted with this total; the refusal comes on activation, when the plan has to
  // be rebuilt around the billed part.
  EXPECT_EQ(Refusal([&] {
              svc_->ActivateAddendum(ctx_, &owner_, marina_.ID(), c.id, 0, low.row.id, "");
            }),
            std::vector<std::string>{std::string(kErrRepriceRefused.text())});
  EXPECT_EQ(store::GetContract(ctx_, db(), marina_, c.id).total_cents, 200000);
  EXPECT_EQ(store::GetAddendumByID(ctx_, db(), marina_, low.row.id).status, "draft");
  EXPECT_EQ(LiveSum(c.id), 200000);
}

// A replaced plan numbers its instalments from 1 again; the reference a customer quotes when
// paying still names one instalment of one plan.
TEST_P(AddendaTest, PaymentReferencesNameOneInstalmentOfOnePlan) {
  store::Contract c = Active();
  Addendum a = svc_->CreateAddendum(ctx_, &owner_, marina_.ID(), c.id, PriceChange(200000));
  svc_->ActivateAddendum(ctx_, &owner_, marina_.ID(), c.id, 0, a.row.id, "");
  // The instalments of the replaced plan are needed too, as their numbers are the ones the new
  // plan could repeat.
  std::vector<store::Installment> all =
      store::InstallmentsOfContracts(ctx_, db(), marina_, false, {c.id});
  std::shared_ptr<const docs::DataSource> source = NewDocumentSource(svc_.get());
  std::map<std::string, std::string> seen;  // reference -> instalment
  std::set<int64_t> versions;
  for (const store::Installment& i : all) {
    docs::View v =
        source->GetView(ctx_, db(), marina_, "installment_notice", "installment", i.id, "it");
    std::string ref = nlohmann::json::parse(docs::SnapshotJSON(v))["payment_reference"];
    // emplace does not overwrite, so `fresh` is false when a reference was already taken, and the
    // message can name both instalments.
    auto [it, fresh] = seen.emplace(ref, i.id);
    EXPECT_TRUE(fresh) << ref << " names " << it->second << " and " << i.id;
    versions.insert(i.plan_version);
    // Instalment 2 of the first plan is quoted as the contract code followed by -2, and instalment
    // 2 of the second plan as the code followed by -V2-2.
    std::string want = i.plan_version == 1
                           ? fmt::format("{}-{}", Code(c), i.seq)
                           : fmt::format("{}-V{}-{}", Code(c), i.plan_version, i.seq);
    EXPECT_EQ(ref, want);
  }
  // Without both plans in the list the uniqueness check would prove nothing.
  EXPECT_EQ(versions.size(), 2u);
}

TEST_P(AddendaTest, ABillingCustomerChangeLeavesThePlanAlone) {
  store::Contract c = Active();
  AddendumInput in;
  in.kind = "billing_customer";
  in.effective_on = calendar::Parse("2025-08-01");
  in.payload.customer_id = customer_;
  Addendum a = svc_->CreateAddendum(ctx_, &owner_, marina_.ID(), c.id, in);
  Addendum done = svc_->ActivateAddendum(ctx_, &owner_, marina_.ID(), c.id, a.row.version,
                                         a.row.id, "");
  EXPECT_EQ(done.replanned, 0);
  store::Contract after = store::GetContract(ctx_, db(), marina_, c.id);
  EXPECT_EQ(after.billing_customer_id, customer_);
  EXPECT_EQ(after.total_cents, c.total_cents);
  EXPECT_EQ(after.installment_plan_version, c.installment_plan_version);
  // The contract is still saved once even though no price moved, so its version rises by one while
  // the plan version stays.
  EXPECT_EQ(after.version, c.version + 1);
}

TEST_P(AddendaTest, AVesselChangeCutsTheStayAndAllocatesTheRestForTheNewVessel) {
  store::Contract c = Active();
  std::string boat = OtherVessel(950);
  AddendumInput in;
  in.kind = "vessel_change";
  in.effective_on = calendar::Parse("2025-10-01");
  in.payload.vessel_id = boat;
  Addendum a = svc_->CreateAddendum(ctx_, &owner_, marina_.ID(), c.id, in);
  svc_->ActivateAddendum(ctx_, &owner_, marina_.ID(), c.id, 0, a.row.id, "");

  store::Contract after = store::GetContract(ctx_, db(), marina_, c.id);
  EXPECT_EQ(after.vessel_id, boat);
  // Each stay becomes one readable line, with both nights inclusive, so a failure shows the dates
  // and the vessel at once.
  std::vector<std::string> got;
  for (const store::Allocation& x : ContractAllocs(ctx_, db(), marina_, c.id)) {
    if (x.status != "active") continue;
    got.push_back(x.first_night.String() + ".." + x.last_night.String() + " " +
                  (x.vessel_id == boat ? "new" : "old"));
  }
  // A change on 2025-10-01 leaves the old vessel its nights up to 2025-09-30, and the new one
  // takes over up to the night before ends_on.
  EXPECT_EQ(got, (std::vector<std::string>{"2025-07-01..2025-09-30 old",
                                           "2025-10-01..2026-06-30 new"}));
}

TEST_P(AddendaTest, AFailedSignatureOnACancelledAddendumChangesNothing) {
  store::Contract c = Active();
  Addendum a = svc_->CreateAddendum(ctx_, &owner_, marina_.ID(), c.id, PriceChange(200000));
  Addendum cancelled = svc_->CancelAddendum(ctx_, &owner_, marina_.ID(), c.id, 0, a.row.id);
  EXPECT_EQ(cancelled.row.status, "cancelled");
  EXPECT_NE(cancelled.row.cancelled_at, Time{});
  // Calls the signature callback directly, inside a transaction, for an addendum that is already
  // cancelled.
  db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
    svc_->OnAddendumFailedTx(cx, tx, marina_, a.row.id, "declined");
  });
  store::ContractAddendum row = store::GetAddendumByID(ctx_, db(), marina_, a.row.id);
  EXPECT_EQ(row.status, "cancelled");
  // An unchanged version shows that the row was not even rewritten.
  EXPECT_EQ(row.version, cancelled.row.version);
}

}  // namespace
}  // namespace vorlo::contract
