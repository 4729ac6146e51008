/*
 * Drives the concession card and its obligations through the rights service and checks what comes
 * back. The card test also reads the marina's row, because a card change has to carry its expiry
 * date there. Writes pass the version last returned, so the steps within a test depend on their
 * order. Refusals are compared as whole lists, which pins the order of the problems as well as
 * their presence.
 */
#include <gtest/gtest.h>

#include "domain/rights/rights_fixture_test.h"
#include "store/db/errors.h"

namespace vorlo::rights {
namespace {

using testing::D;

class RightsConcessionTest : public testing::RightsTest {
 protected:
  // Uses plain SQL instead of the service, so the mirrored column is checked and not the card's
  // own field.
  calendar::Date MarinaExpiry() {
    return db().QueryRow(ctx_, "SELECT concession_expires_on FROM marinas WHERE id = ?",
                         {marina_.ID()})
        ->DateAt(0);
  }
};
VORLO_DB_SUITE(RightsConcessionTest);

TEST_P(RightsConcessionTest, TheCardIsCreatedThenChangedAndMirrorsItsExpiry) {
  // With nothing stored the service still returns a default card, and its version 0 is what the
  // first write must pass.
  Concession empty = svc_->GetConcession(ctx_, owner_, marina_.ID());
  EXPECT_EQ(empty.Version, 0);
  EXPECT_EQ(empty.Status, "active");
  EXPECT_TRUE(empty.Surfaces.empty());

  ConcessionPatch patch;
  patch.Authority = "  Regione Liguria ";
  patch.GrantedOn = D("2010-01-01");
  patch.ExpiresOn = D("2040-12-31");
  patch.Surfaces = std::vector<Surface>{{"water", 5000000, ""}, {"land", 100, "piazzale"}};
  // The same patch succeeds below with version 0, so only the version number can cause this
  // refusal.
  EXPECT_EQ(Fields([&] { svc_->UpdateConcession(ctx_, owner_, marina_.ID(), 1, patch); }),
            (std::vector<std::string>{"rights: version mismatch"}));
  Concession c = svc_->UpdateConcession(ctx_, owner_, marina_.ID(), 0, patch);
  EXPECT_EQ(c.Version, 1);
  EXPECT_EQ(c.Authority, "Regione Liguria");
  EXPECT_EQ(c.Surfaces.size(), 2u);
  EXPECT_EQ(MarinaExpiry(), D("2040-12-31"));
  EXPECT_EQ(svc_->GetConcession(ctx_, owner_, marina_.ID()).Surfaces[1].Note, "piazzale");

  // All four problems are reported together. The expiry is compared with the stored 2010-01-01, as
  // this patch brings no grant date. The refused write leaves the version at 1.
  ConcessionPatch bad;
  bad.ExpiresOn = D("2009-12-31");
  bad.AnnualFeeCents = -1;
  bad.Surfaces = std::vector<Surface>{{"air", 1, ""}};
  bad.Status = "gone";
  EXPECT_EQ(Fields([&] { svc_->UpdateConcession(ctx_, owner_, marina_.ID(), 1, bad); }),
            (std::vector<std::string>{"expires_on/before_granted_on", "annual_fee_cents/out_of_range",
                                      "surfaces/invalid", "status/invalid"}));
  // Authority is absent here and survives, while the zero expiry also empties the marina's copy.
  ConcessionPatch clear;
  clear.ExpiresOn = calendar::Date{};
  Concession cleared = svc_->UpdateConcession(ctx_, owner_, marina_.ID(), 1, clear);
  EXPECT_EQ(cleared.Version, 2);
  EXPECT_EQ(cleared.Authority, "Regione Liguria");
  EXPECT_TRUE(MarinaExpiry().IsZero());
  // Changing the card needs marina.configure.
  EXPECT_EQ(Fields([&] { svc_->UpdateConcession(ctx_, key_, marina_.ID(), 2, {}); }),
            (std::vector<std::string>{"auth: forbidden"}));
}

TEST_P(RightsConcessionTest, ObligationsCloseOnceOrMoveOnEveryYear) {
  EXPECT_EQ(Fields([&] {
              svc_->CreateObligation(ctx_, owner_, marina_.ID(),
                                     {"tax", std::string(501, 'x'), {}, "monthly", -5});
            }),
            (std::vector<std::string>{"kind/invalid", "due_on/required", "recurrence/invalid",
                                      "description/too_long", "amount_cents/out_of_range"}));
  Obligation once = svc_->CreateObligation(ctx_, owner_, marina_.ID(),
                                           {"insurance", " polizza ", D("2025-07-01"), "", 120000});
  EXPECT_EQ(once.Recurrence, "none");
  EXPECT_EQ(once.Description, "polizza");
  // The first obligation creates an empty card, which leaves the marina's expiry alone.
  EXPECT_EQ(svc_->GetConcession(ctx_, owner_, marina_.ID()).Version, 1);

  // No completion date is passed, so the service fills in 2025-06-15.
  Obligation done = svc_->MarkObligationDone(ctx_, owner_, marina_.ID(), once.ID, once.Version, {});
  EXPECT_EQ(done.DoneOn, D("2025-06-15"));
  // The version is current, so it is the closed state that refuses a second completion.
  EXPECT_EQ(Fields([&] {
              svc_->MarkObligationDone(ctx_, owner_, marina_.ID(), once.ID, done.Version, {});
            }),
            (std::vector<std::string>{"rights: invalid transition"}));

  // 2029 has no 29 February, so the due date rolls to 1 March and stays there the year after. The
  // step counts from the due date, not from the completion on 2028-02-20.
  Obligation leap = svc_->CreateObligation(ctx_, owner_, marina_.ID(),
                                           {"fee_instalment", "canone", D("2028-02-29"), "yearly", {}});
  Obligation next = svc_->MarkObligationDone(ctx_, owner_, marina_.ID(), leap.ID, leap.Version,
                                             D("2028-02-20"));
  EXPECT_EQ(next.DueOn, D("2029-03-01"));
  EXPECT_TRUE(next.DoneOn.IsZero());
  next = svc_->MarkObligationDone(ctx_, owner_, marina_.ID(), leap.ID, next.Version, {});
  EXPECT_EQ(next.DueOn, D("2030-03-01"));

  auto all = svc_->ListObligations(ctx_, owner_, marina_.ID());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].ID, once.ID);
  // Completion moved the version on, so deleting with the old one must fail.
  EXPECT_THROW(svc_->DeleteObligation(ctx_, owner_, marina_.ID(), once.ID, 1), Error);
  svc_->DeleteObligation(ctx_, owner_, marina_.ID(), once.ID, done.Version);
  EXPECT_EQ(svc_->ListObligations(ctx_, owner_, marina_.ID()).size(), 1u);
}

}  // namespace
}  // namespace vorlo::rights
