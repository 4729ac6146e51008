/*
 * Checks the contract views on hand-built records, without a database or server. Each test starts
 * from one shared mooring contract and changes only the fields it is about. The cases centre on
 * the difference between absent, empty and zero values, on what the show flags hide, and on broken
 * stored JSON that must not fail the whole answer. The base and the full conversion are run on the
 * same detail where their results differ.
 */
#include "http/view/contracts.h"

#include <gtest/gtest.h>

#include "http/api/codec.h"
#include "http/view/contracts_m4.h"

namespace vorlo::http::view {
namespace {

// Notes and a confirmation reference are filled in, but the show flags are left alone, so tests
// can prove that the text exists and is held back by default.
contract::Detail CtrDetail() {
  contract::Detail d;
  d.row.id = "c1";
  d.row.kind = "mooring";
  d.row.term = "annual";
  d.row.status = "active";
  d.row.channel = "desk";
  d.row.year = 2026;
  d.row.number = 7;
  d.row.starts_on = calendar::Parse("2026-06-01");
  d.row.ends_on = calendar::Parse("2027-06-01");
  d.row.notes = "secret notes";
  d.row.confirmation_ref = "REF-1";
  d.code = "ORM-2026-0007";
  d.vessel.id = "v1";
  d.vessel.name = "Aria";
  d.vessel.hull_type = "other";
  d.vessel.loa_cm = 1000;
  d.vessel.beam_cm = 300;
  return d;
}

TEST(ContractViewTest, PolicyIsShownOnlyWhenItDecodesWithAVersion) {
  struct Case {
    std::string stored;
    bool shown;
  };
  // The unknown key case has version 2, so it can be hidden only by a decoding error and not by
  // the version check. The "version":0 case covers the other path: well-formed content that is
  // still not shown.
  for (const Case& c : std::vector<Case>{
           {"", false},
           {"{}", false},
           {R"({"version":0,"reprice_on_move":false,"release_policy":"","allow_segments":false})", false},
           {R"({"version":2,"colour":"red"})", false},
           {"not json", false},
           {R"({"version":2,"reprice_on_move":false,"release_policy":"","allow_segments":true})", true},
       }) {
    contract::Detail d = CtrDetail();
    // Stores the raw text without encoding a policy, which is what lets malformed input reach the
    // decoder.
    d.row.policy = store::JSON(c.stored);
    api::Contract out = Contract(d);
    EXPECT_EQ(out.policy.has_value(), c.shown) << c.stored;
    if (out.policy) {
      // The base conversion writes the flags even when empty or false; the full one leaves an
      // empty release policy out.
      ASSERT_TRUE(out.policy->release_policy);
      EXPECT_EQ(out.policy->release_policy->value(), "");
      EXPECT_FALSE(ContractM4(d).policy->release_policy.has_value());
    }
  }
}

TEST(ContractViewTest, FlagsListsAndReleasedNights) {
  contract::Detail d = CtrDetail();
  d.vessel.dimensions_source = "measured";
  // A measured length of 0 counts as not measured and falls back to the declared 1000, while the
  // measured beam of 250 replaces the declared 300.
  d.vessel.measured_loa_cm = 0;
  d.vessel.measured_beam_cm = 250;
  store::Allocation a;
  a.id = "a1";
  a.resource_type = "berth";
  a.resource_id = "b1";
  a.first_night = calendar::Parse("2026-06-01");
  // The last night is the one before ends_on: a contract ending on 2027-06-01 occupies its berth
  // through the night of 2027-05-31.
  a.last_night = calendar::Parse("2027-05-31");
  d.allocations = {a};
  // Each release differs from a match in one way: one is revoked, one belongs to another
  // allocation. Only the active release of a1 may reach the released nights.
  store::Release active, revoked, other;
  active.allocation_id = revoked.allocation_id = "a1";
  other.allocation_id = "a2";
  active.status = other.status = "active";
  revoked.status = "revoked";
  active.from_night = calendar::Parse("2026-07-01");
  active.to_night = calendar::Parse("2026-07-10");
  active.notes = "away";
  d.releases = {active, revoked, other};
  d.resources["b1"] = store::ResourceRef{"berth", "b1", "P1", "m1"};

  api::Contract hidden = Contract(d);
  EXPECT_FALSE(hidden.notes);
  EXPECT_FALSE(hidden.confirmation_ref);
  EXPECT_FALSE(hidden.releases[0].notes);
  EXPECT_EQ(hidden.vessel.loa_cm, 1000);
  EXPECT_EQ(hidden.vessel.beam_cm, 250);
  EXPECT_FALSE(hidden.vessel.draft_cm);
  ASSERT_EQ(hidden.allocations.size(), 1u);
  ASSERT_EQ(hidden.allocations[0].released.size(), 1u);
  EXPECT_EQ(hidden.allocations[0].released[0].from, "2026-07-01");
  EXPECT_EQ(hidden.allocations[0].resource_code, "P1");
  // The release list is not filtered, so the revoked and the foreign release both appear in it.
  EXPECT_EQ(hidden.releases.size(), 3u);
  EXPECT_FALSE(hidden.terminated_on);
  EXPECT_TRUE(hidden.lines.empty());
  EXPECT_TRUE(hidden.presences.empty());

  // The same detail is converted again with only the flags changed, so any difference comes from
  // them.
  d.show_notes = d.show_ref = true;
  api::Contract shown = Contract(d);
  EXPECT_EQ(shown.notes, "secret notes");
  EXPECT_EQ(shown.confirmation_ref, "REF-1");
  EXPECT_EQ(shown.releases[0].notes, "away");
  // This release has no notes, so the field stays absent even for a caller who may see them.
  EXPECT_FALSE(shown.releases[1].notes);
}

TEST(ContractViewTest, FullRecordAndPlans) {
  contract::Detail d = CtrDetail();
  contract::Policy p;
  p.version = 1;
  p.payment = contract::PaymentPolicy{};
  // A deposit with 0 bp and no cents checks that the clause survives although its numbers are zero
  // or missing.
  p.payment->deposit = contract::DepositPolicy{0, std::nullopt};
  p.cancellation = contract::CancellationPolicy{30, "", 0};
  // Goes through the real encoder, so the test covers the way from a policy to stored text and
  // back.
  d.row.policy = store::JSON(contract::EncodePolicy(p));
  d.row.termination_amount_cents = 0;
  // The nights are cut-off JSON on purpose; the charter must still appear, with an empty list.
  d.charter = store::CharterContract{.fleet_id = "f1", .pricing_mode = "flat",
                                     .out_nights = store::JSON("{broken")};
  api::Contract m4 = ContractM4(d);
  ASSERT_TRUE(m4.policy && m4.policy->payment);
  EXPECT_EQ(m4.policy->version->value(), 1);
  EXPECT_EQ(m4.policy->payment->rounding_unit_cents->value(), 1);
  EXPECT_FALSE(m4.policy->payment->deposit_due_days);
  ASSERT_TRUE(m4.policy->payment->deposit);
  EXPECT_EQ(m4.policy->payment->deposit->bp, 0);
  EXPECT_FALSE(m4.policy->payment->deposit->cents);
  EXPECT_EQ(m4.policy->cancellation->refund->value(), "");
  EXPECT_EQ(m4.installment_plan_version, 0);
  EXPECT_EQ(m4.termination_amount_cents, 0);
  ASSERT_TRUE(m4.charter);
  EXPECT_TRUE(m4.charter->out_nights.empty());
  EXPECT_FALSE(ContractM4(CtrDetail()).charter);

  contract::PlanView empty;
  // A total without items shows that the view reports both figures as given: total 12345, sum 0.
  empty.total = 12345;
  api::InstallmentPlan plan = InstallmentPlan("c1", empty, "");
  EXPECT_TRUE(plan.items.empty());
  EXPECT_EQ(plan.sum_cents, 0);
  EXPECT_EQ(plan.total_cents, 12345);
  EXPECT_FALSE(plan.alternatives);
  // Adds an offer without items to the same plan; the alternative must now appear with an empty
  // list.
  empty.early_payment = schedule::Alternative{money::Cents(12345), money::Cents(0), {}};
  plan = InstallmentPlan("c1", empty, "");
  ASSERT_TRUE(plan.alternatives);
  EXPECT_TRUE(plan.alternatives->early_payment.items.empty());

  store::Installment i;
  i.id = "i1";
  i.kind = "single";
  i.status = "scheduled";
  i.issue_on = calendar::Parse("2026-06-01");
  i.due_on = calendar::Parse("2026-06-15");
  api::Installment out = Installment(i, "ORM-2026-0007");
  EXPECT_FALSE(out.settled_on);
  EXPECT_FALSE(out.settlement_source);
  EXPECT_FALSE(out.payment_id);
  EXPECT_EQ(out.contract_code, "ORM-2026-0007");
}

TEST(ContractViewTest, SummariesKeepOrderAndEmptyLists) {
  contract::Summary s;
  s.row = CtrDetail().row;
  s.code = "ORM-2026-0007";
  // Passing the same summary twice shows that repeats are not merged.
  std::vector<api::ContractSummary> out = ContractSummaries({s, s});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(out[0].resources.empty());
  EXPECT_FALSE(out[0].presence_state);
  EXPECT_TRUE(ContractSummaries({}).empty());
  EXPECT_FALSE(ContractBrief(nullptr));
  // The brief works out its code from the row, so changing the kind to storage turns the prefix
  // from ORM to RIM, while year 2026 and number 7 still give 2026-0007.
  store::Contract storage = CtrDetail().row;
  storage.kind = "storage";
  storage.term.clear();
  auto brief = ContractBrief(&storage);
  ASSERT_TRUE(brief);
  EXPECT_EQ(brief->code, "RIM-2026-0007");
  EXPECT_FALSE(brief->term);
}

}  // namespace
}  // namespace vorlo::http::view
