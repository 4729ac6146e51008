/*
 * Drives a right through update, ending, cancelling and a change of primary vessel, then reads the
 * berth map and the history. The tests create the right through the service and pass the Version
 * returned by one successful change into the next call, since a stale one is refused. Mandates and
 * instalments are inserted straight through the store, which lets a test pick their status and
 * dates. Checks cover the returned right, the stored rows and the tail of the event list. The
 * fixture's current day is 2025-06-15, and several expected dates depend on it.
 */
#include <gtest/gtest.h>

#include "domain/rights/rights_fixture_test.h"
#include "store/db/errors.h"
#include "store/holder_installments.h"
#include "store/mandates.h"

namespace vorlo::rights {
namespace {

using testing::D;

class RightsChangeTest : public testing::RightsTest {
 protected:
  Right Make() { return svc_->CreateRight(ctx_, owner_, marina_.ID(), Input()); }

  store::ManagementMandate AddMandate(const Right& r, calendar::Date from, calendar::Date to,
                                      std::string status = "active") {
    store::ManagementMandate m;
    m.id = store::NewID();
    m.right_id = r.ID;
    m.from_on = from;
    m.to_on = to;
    m.owner_share_bp = 7000;
    m.channels = store::Strings(std::vector<std::string>{"transit"});
    m.settlement = "credit";
    m.status = std::move(status);
    m.created_at = m.updated_at = now_;
    store::InsertMandate(ctx_, db(), marina_, m);
    return m;
  }

  store::HolderInstallment AddInstallment(const Right& r, std::string status, calendar::Date due) {
    store::HolderInstallment h;
    h.id = store::NewID();
    h.source_type = "transfer_fee";
    h.source_id = store::NewID();
    h.right_id = r.ID;
    h.customer_id = a_;
    h.seq = 1;
    h.kind = "installment";
    h.issue_on = due.AddDays(-10);
    h.due_on = due;
    h.amount_cents = 1000;
    h.status = std::move(status);
    if (h.status != "scheduled") h.issued_at = now_;
    h.created_at = h.updated_at = now_;
    std::vector<store::HolderInstallment> rows{h};
    store::InsertHolderInstallments(ctx_, db(), marina_, rows);
    return h;
  }

  std::string StatusOf(std::string_view table, const std::string& id) {
    // A table name cannot be a bound parameter in SQL, so it is joined into the text while the id
    // is bound. Callers pass literal table names.
    return db().QueryRow(ctx_, "SELECT status FROM " + std::string(table) + " WHERE id = ?", {id})
        ->Text(0);
  }
};
VORLO_DB_SUITE(RightsChangeTest);

TEST_P(RightsChangeTest, UpdateRaisesTheVersionEvenWithNothingToChange) {
  Right r = Make();
  Right u = svc_->UpdateRight(ctx_, owner_, marina_.ID(), r.ID, r.Version, {});
  EXPECT_EQ(u.Version, 2);
  std::vector<Share> many;
  // 25 holders at 40 thousandths make exactly 1000, the sum that holder shares must reach.
  for (int i = 0; i < 25; ++i) many.push_back({AddCustomer("H" + std::to_string(i), "X"), 40});
  Right h = svc_->UpdateRight(ctx_, owner_, marina_.ID(), r.ID, u.Version,
                              {Title{"Nuovo", "", "", {}}, many});
  EXPECT_EQ(h.Holders.size(), 25u);
  EXPECT_EQ(h.Title.Deed, "Nuovo");
  // Two rows, because the empty update was logged as well as the one that replaced title and
  // holders.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'right.update'"), 2);

  // A stale version, broken shares and a closed right change nothing.
  EXPECT_EQ(Fields([&] { svc_->UpdateRight(ctx_, owner_, marina_.ID(), r.ID, 1, {}); }),
            (std::vector<std::string>{"rights: version mismatch"}));
  // An empty holder list is not the same as an absent one: nullopt leaves the holders alone, while
  // an empty list is taken as a replacement whose shares sum to 0.
  EXPECT_EQ(Fields([&] {
              svc_->UpdateRight(ctx_, owner_, marina_.ID(), r.ID, h.Version,
                                {std::nullopt, std::vector<Share>{}});
            }),
            (std::vector<std::string>{"rights: holder shares do not sum to 1000 (sum 0)"}));
  svc_->CancelRight(ctx_, owner_, marina_.ID(), r.ID, h.Version, "entered by mistake");
  // Cancelling raised the version by one, so h.Version + 1 is current and the refusal comes from
  // the closed status.
  EXPECT_EQ(Fields([&] { svc_->UpdateRight(ctx_, owner_, marina_.ID(), r.ID, h.Version + 1, {}); }),
            (std::vector<std::string>{"rights: invalid transition"}));
  EXPECT_EQ(svc_->GetRight(ctx_, owner_, marina_.ID(), r.ID).Holders.size(), 25u);
}

TEST_P(RightsChangeTest, EndingCutsTheOwnerNightsAndTheMandates) {
  Right r = Make();
  // With an end on 2027-06-01, the first mandate is already running and the second has yet to
  // start, which leads to different outcomes below.
  auto before = AddMandate(r, D("2027-01-01"), D("2027-12-31"));
  auto after = AddMandate(r, D("2027-08-01"), D("2027-09-30"));
  struct Case {
    calendar::Date on;
    std::string reason;
    std::vector<std::string> want;
  };
  // The refused calls can share r.Version because none of them changes the right. An unset date
  // and a reason of blanks count as missing.
  for (const Case& k : std::vector<Case>{
           {D("2025-01-01"), "sold", {"on/out_of_period"}},
           {D("2031-01-01"), "sold", {"on/out_of_period"}},
           {{}, "sold", {"on/required"}},
           {D("2027-06-01"), "   ", {"reason/required"}},
           {D("2027-06-01"), std::string(501, 'x'), {"reason/too_long"}},
       }) {
    EXPECT_EQ(Fields([&] { svc_->EndRight(ctx_, owner_, marina_.ID(), r.ID, r.Version, k.on, k.reason); }),
              k.want);
  }
  // The end date is the first day outside the right: ending on 2027-06-01 leaves 2027-05-31 as its
  // last day and last allocated night. The reason is stored trimmed.
  Right e = svc_->EndRight(ctx_, owner_, marina_.ID(), r.ID, r.Version, D("2027-06-01"), " sold ");
  EXPECT_EQ(e.Status, "ended");
  EXPECT_EQ(e.EndReason, "sold");
  EXPECT_EQ(e.ToOn, D("2027-05-31"));
  ASSERT_EQ(e.Allocations.size(), 1u);
  EXPECT_EQ(e.Allocations[0].last_night, D("2027-05-31"));

  auto m1 = db().QueryRow(ctx_, "SELECT status, to_on, ended_on FROM management_mandates WHERE id = ?",
                          {before.id});
  EXPECT_EQ(m1->Text(0), "ended");
  EXPECT_EQ(m1->DateAt(1), D("2027-05-31"));
  EXPECT_EQ(m1->DateAt(2), D("2027-06-01"));
  auto m2 = db().QueryRow(ctx_, "SELECT status, to_on, ended_on FROM management_mandates WHERE id = ?",
                          {after.id});
  // A mandate due to start on 2027-08-01 is cancelled rather than ended, and keeps its own to_on;
  // ended_on records the end date of the right in both cases.
  EXPECT_EQ(m2->Text(0), "cancelled");
  EXPECT_EQ(m2->DateAt(1), D("2027-09-30"));
  EXPECT_EQ(m2->DateAt(2), D("2027-06-01"));

  std::vector<std::string> events = EventTypes();
  // Both mandates report mandate.ended, including the one whose status became cancelled. Comparing
  // the last four leaves out events from earlier steps.
  EXPECT_EQ(std::vector<std::string>(events.end() - 4, events.end()),
            (std::vector<std::string>{"mandate.ended", "mandate.ended", "occupancy.released",
                                      "right.ended"}));
  EXPECT_EQ(Fields([&] {
              svc_->EndRight(ctx_, owner_, marina_.ID(), r.ID, e.Version, D("2026-06-01"), "x");
            }),
            (std::vector<std::string>{"rights: invalid transition"}));
}

TEST_P(RightsChangeTest, CancellingFreesEveryNightAndCancelsScheduledInstalments) {
  Right r = Make();
  auto scheduled = AddInstallment(r, "scheduled", D("2025-09-01"));
  auto issued = AddInstallment(r, "issued", D("2025-07-01"));
  Right c = svc_->CancelRight(ctx_, owner_, marina_.ID(), r.ID, r.Version, "mistake");
  EXPECT_EQ(c.Status, "cancelled");
  // Unlike ending, cancelling leaves ToOn as it was and removes the allocations altogether instead
  // of shortening them.
  EXPECT_EQ(c.ToOn, D("2030-12-31"));
  EXPECT_TRUE(c.Allocations.empty());
  EXPECT_EQ(StatusOf("holder_installments", scheduled.id), "cancelled");
  EXPECT_EQ(StatusOf("holder_installments", issued.id), "issued");
  EXPECT_EQ(EventTypes().back(), "right.ended");
}

TEST_P(RightsChangeTest, ANewPrimaryVesselTakesOverFromTheGivenNight) {
  Right r = Make();
  EXPECT_EQ(Fields([&] {
              svc_->SetRightVessels(ctx_, owner_, marina_.ID(), r.ID, r.Version,
                                    {{{v2_, true}}, D("2025-06-14"), ""});
            }),
            (std::vector<std::string>{"from_night/in_the_past"}));
  // The same primary with another vessel re-allocates nothing.
  Right same = svc_->SetRightVessels(ctx_, owner_, marina_.ID(), r.ID, r.Version,
                                     {{{v1_, true}, {v2_, false}}, {}, ""});
  EXPECT_EQ(same.Vessels.size(), 2u);
  EXPECT_EQ(same.Allocations.size(), 1u);
  // An equal id shows the stored allocation was kept, not released and written again.
  EXPECT_EQ(same.Allocations[0].id, r.Allocations[0].id);

  // The old vessel keeps the nights up to 2025-06-15 and the new one has those from 2025-06-16 to
  // the right's end, with no gap or overlap.
  Right moved = svc_->SetRightVessels(ctx_, owner_, marina_.ID(), r.ID, same.Version,
                                      {{{v2_, true}}, D("2025-06-16"), ""});
  ASSERT_EQ(moved.Allocations.size(), 2u);
  EXPECT_EQ(moved.Allocations[0].vessel_id, v1_);
  EXPECT_EQ(moved.Allocations[0].last_night, D("2025-06-15"));
  EXPECT_EQ(moved.Allocations[1].vessel_id, v2_);
  EXPECT_EQ(moved.Allocations[1].first_night, D("2025-06-16"));
  EXPECT_EQ(moved.Allocations[1].last_night, D("2030-12-31"));
  // The given list replaces the stored vessels, so the former primary is gone from Vessels
  // although its past nights stay in Allocations.
  ASSERT_EQ(moved.Vessels.size(), 1u);
  EXPECT_EQ(moved.Vessels[0].VesselID, v2_);
  std::vector<std::string> events = EventTypes();
  EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
            (std::vector<std::string>{"occupancy.released", "occupancy.allocated", "rights.changed"}));
}

TEST_P(RightsChangeTest, TheMapShowsHoldersMandatesAndTheMarina) {
  Right r = Make();
  Right other = svc_->CreateRight(ctx_, owner_, marina_.ID(), Input(1));
  AddMandate(other, D("2025-06-01"), D("2025-06-30"));
  // A cancelled mandate over the map's date must not turn the berth's status from holder to
  // mandate.
  AddMandate(r, D("2025-06-01"), D("2025-06-30"), "cancelled");
  AddInstallment(r, "issued", D("2025-06-01"));
  MapRightsResult m = svc_->MapRights(ctx_, owner_, marina_.ID(), harbour_.map_id, {});
  EXPECT_EQ(m.Date, D("2025-06-15"));
  ASSERT_EQ(m.Items.size(), 3u);
  EXPECT_EQ(m.Items[0], (MapRightItem{harbour_.berths[0], r.ID, "", "holder", true}));
  EXPECT_EQ(m.Items[1].Status, "mandate");
  EXPECT_EQ(m.Items[2], (MapRightItem{harbour_.berths[2], "", "", "marina", false}));
  // A day without rights: every berth is the marina's.
  for (const auto& item :
       svc_->MapRights(ctx_, owner_, marina_.ID(), harbour_.map_id, D("2031-01-01")).Items) {
    EXPECT_EQ(item.Status, "marina");
  }
  EXPECT_EQ(Fields([&] { svc_->MapRights(ctx_, owner_, marina_.ID(), store::NewID(), {}); }),
            (std::vector<std::string>{"store: not found"}));

  History h = svc_->RightHistory(ctx_, owner_, marina_.ID(), harbour_.berths[0]);
  EXPECT_EQ(h.BerthCode, "B1");
  ASSERT_EQ(h.Entries.size(), 1u);
  EXPECT_EQ(h.Entries[0].Right.ID, r.ID);
  EXPECT_EQ(h.Entries[0].TransferID, "");
}

}  // namespace
}  // namespace vorlo::rights
