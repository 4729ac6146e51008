/*
 * Exercises a mandate from creation through accrual and statement to its end or cancellation,
 * first on the pure revenue functions, then through the service against a database. The service
 * tests share one path: a right gives its holders an owner allocation, a mandate takes nights out
 * of it, sales are written straight to the store, and the outcome is read back from allocations,
 * events, audit entries, revenue rows and statements. Order matters inside a test, since a call
 * leaves versions and nights that later calls rely on. Night ranges and mandate periods include
 * both ends, while a contract's end date is excluded.
 */
#include "domain/rights/mandates.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

#include "domain/rights/rights_fixture_test.h"
#include "store/allocations.h"
#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/mandates.h"

namespace vorlo::rights {
namespace {

using testing::D;
using namespace std::chrono_literals;

// Sales go in through store calls rather than the service, so a test can set up a state such as an
// already expired hold directly. They all land on the first berth, the one the right from Make()
// covers, and therefore compete with the mandate for the same nights.
class MandateTest : public testing::RightsTest {
 protected:
  // The right on B1 (A 600, B 400) with its owner allocation from today, 2025-06-15.
  Right Make() { return svc_->CreateRight(ctx_, owner_, marina_.ID(), Input()); }

  // A valid input for the given period: 5000 basis points give the owner half of the revenue, and
  // 10000 cents are guaranteed. Refusal tests start from it and spoil single fields, so the error
  // they see comes from that change.
  MandateInput In(const Right& r, calendar::Date from, calendar::Date to) {
    MandateInput in;
    in.RightID = r.ID;
    in.FromOn = from;
    in.ToOn = to;
    in.OwnerShareBP = 5000;
    in.MinGuaranteedCents = 10000;
    in.Channels = {"transit"};
    in.Settlement = "credit";
    return in;
  }

  Mandate Create(const Right& r, calendar::Date from, calendar::Date to) {
    return svc_->CreateMandate(ctx_, owner_, marina_.ID(), In(r, from, to));
  }

  // An active allocation of `kind` on B1 for first..last; with a contract of `total` cents
  // spread over starts..ends (ends excluded) unless the kind is a block.
  std::string Sell(calendar::Date first, calendar::Date last, std::string kind, int64_t total,
                   calendar::Date starts, calendar::Date ends, int64_t number = 7) {
    store::Allocation a;
    a.id = store::NewID();
    // A sale with revenue needs three rows, contract, contract line and allocation, written in
    // that order because each carries the id of the one before. A hold or a block skips this and
    // has no contract to draw revenue from.
    if (kind == "transit" || kind == "contract") {
      store::Contract c;
      c.id = store::NewID();
      c.marina_id = marina_.ID();
      // The allocation kind "contract" becomes a mooring contract, whose code starts with ORM; a
      // transit keeps its kind and gets TRN.
      c.kind = kind == "transit" ? "transit" : "mooring";
      if (c.kind == "mooring") c.term = "annual";
      c.number = number;
      c.year = 2025;
      c.status = c.kind == "transit" ? "confirmed" : "active";
      c.customer_id = c_;
      c.vessel_id = v2_;
      c.starts_on = starts;
      // The excluded end is the day after the last night: a stay on 2 to 4 July ends on 5 July and
      // is spread over 3 nights.
      c.ends_on = ends;
      c.channel = "desk";
      c.policy = store::JSON("{}");
      c.total_cents = total;
      c.created_at = c.updated_at = now_;
      store::InsertContract(ctx_, db(), c);
      store::ContractLine l;
      l.id = store::NewID();
      l.marina_id = marina_.ID();
      l.contract_id = c.id;
      l.seq = 1;
      l.line_kind = "resource";
      l.resource_type = "berth";
      l.resource_id = harbour_.berths[0];
      l.created_at = l.updated_at = now_;
      store::InsertContractLines(ctx_, db(), {l});
      a.contract_line_id = l.id;
    }
    if (kind != "block") a.vessel_id = v2_;
    a.resource_type = "berth";
    a.resource_id = harbour_.berths[0];
    a.map_id = harbour_.map_id;
    a.first_night = first;
    a.last_night = last;
    // The parameter is moved from here, so the checks below must read a.kind and those above must
    // stay before this line.
    a.kind = std::move(kind);
    a.status = "active";
    // The hold is still marked active but its time has passed; closing a mandate has to treat such
    // a night as free.
    if (a.kind == "hold") a.expires_at = now_ - 1h;
    if (a.kind == "block") a.block_reason = "lavori";
    a.created_at = a.updated_at = now_;
    store::InsertAllocation(ctx_, db(), marina_, a);
    return a.id;
  }

  // Active owner allocations of B1 as "first..last", by first night.
  std::vector<std::string> OwnerNights() {
    std::vector<std::string> out;
    for (const store::Row& row : db().Query(
             ctx_,
             "SELECT first_night, last_night FROM allocations WHERE kind = 'owner' AND "
             "status = 'active' AND resource_id = ? ORDER BY first_night",
             {harbour_.berths[0]})) {
      // Reading the dates and printing them again gives one text form, whatever way the database
      // returns them.
      out.push_back(calendar::Date::Scan(row.Text(0)).String() + ".." +
                    calendar::Date::Scan(row.Text(1)).String());
    }
    return out;
  }

  // The newest entry wins, with the id deciding between entries of the same instant. Without an
  // entry the result is a null JSON value, so a lookup on it fails the comparison instead of
  // throwing.
  nlohmann::json LastAudit(std::string_view action) {
    auto row = db().QueryRow(
        ctx_, "SELECT diff FROM audit_log WHERE action = ? ORDER BY created_at DESC, id DESC",
        {std::string(action)});
    return row ? nlohmann::json::parse(row->Text(0)) : nlohmann::json();
  }

  // Counts rows whatever their amount, so a row set to zero still shows. COUNT always yields a
  // row, which is why the result is dereferenced unchecked.
  int64_t Rows(std::string_view id) {
    return db().QueryRow(ctx_, "SELECT COUNT(*) FROM mandate_revenues WHERE mandate_id = ?",
                         {std::string(id)})->Int(0);
  }
};

TEST(MandateCodeTest, ContractCodesAndRevenueLines) {
  // The number is padded to at least four digits and never cut: 7 becomes 0007, while 12345 keeps
  // its five.
  EXPECT_EQ(ContractCode("transit", 2025, 7), "TRN-2025-0007");
  EXPECT_EQ(ContractCode("mooring", 2025, 12345), "ORM-2025-12345");

  // The calculation needs just the period, the share and the status here, so the rest of the row
  // stays at its defaults.
  store::ManagementMandate m;
  m.from_on = D("2025-07-01");
  m.to_on = D("2025-07-31");
  m.owner_share_bp = 5000;
  m.status = "active";
  auto sold = [](std::string first, std::string last, int64_t total, std::string starts,
                 std::string ends) {
    store::SoldAllocation s;
    s.first = D(first);
    s.last = D(last);
    s.total_cents = total;
    s.starts_on = D(starts);
    s.ends_on = D(ends);
    return s;
  };
  struct Case {
    const char* name;
    store::SoldAllocation sold;
    const char* from;
    const char* to;
    int64_t nights, revenue, share;  // nights -1: no line
  };
  // The contract total is divided evenly over its nights and the remainder falls on the last one:
  // 101 cents over 3 nights are 33, 33 and 35. A window holding only the last night therefore
  // earns 35, one holding only the first earns 33. Half cents of the share go to the even cent:
  // 50.5 becomes 50, 17.5 becomes 18, 1.5 becomes 2 and 2.5 becomes 2. For the stay running past
  // the mandate, 400 over 4 nights is 100 each, and the 2 nights in July give 200.
  const Case cases[] = {
      {"whole stay", sold("2025-07-02", "2025-07-04", 101, "2025-07-02", "2025-07-05"),
       "2025-07-01", "2025-07-31", 3, 101, 50},
      {"last night only", sold("2025-07-02", "2025-07-04", 101, "2025-07-02", "2025-07-05"),
       "2025-07-04", "2025-07-31", 1, 35, 18},
      {"first night: no remainder", sold("2025-07-02", "2025-07-04", 101, "2025-07-02",
                                        "2025-07-05"),
       "2025-07-01", "2025-07-02", 1, 33, 16},
      {"stay running past the mandate",
       sold("2025-07-30", "2025-08-02", 400, "2025-07-30", "2025-08-03"), "2025-07-01",
       "2025-07-31", 2, 200, 100},
      {"three cents to even", sold("2025-07-10", "2025-07-10", 3, "2025-07-10", "2025-07-11"),
       "2025-07-01", "2025-07-31", 1, 3, 2},
      {"five cents to even", sold("2025-07-10", "2025-07-10", 5, "2025-07-10", "2025-07-11"),
       "2025-07-01", "2025-07-31", 1, 5, 2},
      {"contract without days", sold("2025-07-10", "2025-07-10", 5, "2025-07-10",
                                    "2025-07-10"),
       "2025-07-01", "2025-07-31", -1, 0, 0},
      {"outside the window", sold("2025-08-10", "2025-08-12", 5, "2025-08-10", "2025-08-13"),
       "2025-07-01", "2025-07-31", -1, 0, 0},
  };
  for (const Case& c : cases) {
    auto lines = RevenueLines(m, {c.sold}, D(c.from), D(c.to));
    if (c.nights < 0) {
      EXPECT_TRUE(lines.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0].Nights, c.nights) << c.name;
    EXPECT_EQ(lines[0].Revenue, c.revenue) << c.name;
    EXPECT_EQ(lines[0].OwnerShare, c.share) << c.name;
  }
  // The same sale earned 101 cents under the active mandate, so the status alone empties the
  // result.
  m.status = "cancelled";
  EXPECT_TRUE(RevenueLines(m, {cases[0].sold}, m.from_on, m.to_on).empty());
  m.status = "active";
  // From 2015-01-01 to 2025-07-05 are 3838 days, above the limit of 3660. The stay itself is only
  // three nights, so it is the contract's span that is refused.
  auto long_one = sold("2025-07-02", "2025-07-04", 1, "2015-01-01", "2025-07-05");
  EXPECT_THROW(RevenueLines(m, {long_one}, m.from_on, m.to_on), Error);
}

TEST_P(MandateTest, CreatingReleasesTheOwnerNightsAndKeepsTheTail) {
  Right r = Make();
  const int64_t right_version = r.Version;
  // Making the right has already produced events; the comparison below starts after them.
  const auto before = EventTypes().size();
  Mandate m = Create(r, D("2025-07-01"), D("2025-07-31"));
  EXPECT_EQ(m.Row.status, "active");
  EXPECT_EQ(m.Row.version, 1);
  EXPECT_EQ(m.BerthID, harbour_.berths[0]);
  EXPECT_EQ(m.Row.created_by_user_id, user_id_);
  // The owner allocation ran from 2025-06-15 to 2030-12-31. Taking July out leaves a head that
  // stops on 30 June and a new tail that starts on 1 August, which explains one release and one
  // allocation among the events.
  EXPECT_EQ(OwnerNights(),
            (std::vector<std::string>{"2025-06-15..2025-06-30", "2025-08-01..2030-12-31"}));
  auto types = EventTypes();
  EXPECT_EQ(std::vector<std::string>(types.begin() + before, types.end()),
            (std::vector<std::string>{"occupancy.released", "occupancy.allocated",
                                      "mandate.created"}));
  // Creating a mandate also raises the right's version by one, so a caller holding the earlier
  // version of the right is out of date.
  EXPECT_EQ(svc_->GetRight(ctx_, owner_, marina_.ID(), r.ID).Version, right_version + 1);
  // The tail is linked to the right, so closing the right reaches it.
  EXPECT_EQ(svc_->GetRight(ctx_, owner_, marina_.ID(), r.ID).Allocations.size(), 2u);
  EXPECT_EQ(LastAudit("mandate.create")["owner_share_bp"], 5000);

  // From today to the right's last night: truncated, no tail.
  Right r2 = svc_->CreateRight(ctx_, owner_, marina_.ID(), Input(1));
  Create(r2, D("2025-06-15"), D("2030-12-31"));
  // The mandate starts on the allocation's first night as well, so no head remains either and the
  // right is left without allocations.
  EXPECT_EQ(svc_->GetRight(ctx_, owner_, marina_.ID(), r2.ID).Allocations.size(), 0u);
}

TEST_P(MandateTest, CreationRefusals) {
  Right r = Make();
  struct Case {
    const char* name;
    std::function<void(MandateInput&)> change;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"one night", [](MandateInput& in) { in.ToOn = in.FromOn; }, {"<no error>"}},
      {"to before from", [](MandateInput& in) { in.ToOn = in.FromOn.AddDays(-1); },
       {"to_on/before_from_on"}},
      {"share and guarantee",
       [](MandateInput& in) {
         in.OwnerShareBP = 10001;
         in.MinGuaranteedCents = -1;
       },
       {"owner_share_bp/out_of_range", "min_guaranteed_cents/out_of_range"}},
      {"negative share", [](MandateInput& in) { in.OwnerShareBP = -1; },
       {"owner_share_bp/out_of_range"}},
      {"channels", [](MandateInput& in) { in.Channels = {"transit", "boat"}; },
       {"channels/invalid"}},
      {"no channel", [](MandateInput& in) { in.Channels.clear(); }, {"channels/required"}},
      {"settlement", [](MandateInput& in) { in.Settlement = "transfer2"; },
       {"settlement/invalid"}},
      {"yesterday", [](MandateInput& in) { in.FromOn = D("2025-06-14"); },
       {"from_on/in_the_past"}},
      {"past the right", [](MandateInput& in) { in.ToOn = D("2031-01-01"); },
       {"to_on/outside_right"}},
  };
  // The first case succeeds and keeps its night, so each case moves ten days on to avoid meeting
  // it.
  calendar::Date from = D("2026-01-01");
  for (const Case& c : cases) {
    MandateInput in = In(r, from, from.AddDays(2));
    c.change(in);
    // A refusal can name several fields at once, as the share and guarantee case shows. The
    // "yesterday" period also covers the night taken by the first case, yet only its date error is
    // reported, so field errors come before an overlap.
    EXPECT_EQ(Fields([&] { svc_->CreateMandate(ctx_, owner_, marina_.ID(), in); }), c.want)
        << c.name;
    from = from.AddDays(10);
  }
  // Duplicated channels are stored as given.
  MandateInput dup = In(r, D("2027-01-01"), D("2027-01-31"));
  dup.Channels = {"transit", "transit"};
  Mandate kept = svc_->CreateMandate(ctx_, owner_, marina_.ID(), dup);
  EXPECT_EQ(kept.Row.channels, store::Strings(std::vector<std::string>{"transit", "transit"}));
  // The two periods share just the night of 31 January, which is enough to overlap because both
  // ends count.
  EXPECT_EQ(Fields([&] { Create(r, D("2027-01-31"), D("2027-02-05")); }),
            (std::vector<std::string>{"rights: mandate overlap"}));
  // Only the id of this right is set, and no such right is stored.
  EXPECT_EQ(Fields([&] {
              svc_->CreateMandate(ctx_, owner_, marina_.ID(),
                                  In(Right{.ID = store::NewID()}, D("2027-05-01"),
                                     D("2027-05-02")));
            }),
            (std::vector<std::string>{"store: not found"}));
}

TEST_P(MandateTest, EndedAndCancelledMandatesLeaveRoomForANewOne) {
  Right r = Make();
  Mandate m = Create(r, D("2025-07-01"), D("2025-07-31"));
  // The end date is the first night no longer under the mandate: ending on 20 July keeps 1 to 19
  // July. A new mandate from the 19th still overlaps, one from the 20th fits.
  svc_->EndMandate(ctx_, owner_, marina_.ID(), m.Row.id, 1, D("2025-07-20"), "");
  EXPECT_EQ(Fields([&] { Create(r, D("2025-07-19"), D("2025-07-25")); }),
            (std::vector<std::string>{"rights: mandate overlap"}));
  Mandate next = Create(r, D("2025-07-20"), D("2025-07-25"));
  // Unlike an end, a cancellation frees the mandate's whole period, so the next one may lie in the
  // middle of it.
  svc_->CancelMandate(ctx_, owner_, marina_.ID(), next.Row.id, 1, "");
  Create(r, D("2025-07-22"), D("2025-07-23"));
}

TEST_P(MandateTest, ClosingGivesTheFreeNightsBackAndCountsTheSoldOnes) {
  Right r = Make();
  Mandate m = Create(r, D("2025-07-01"), D("2025-07-10"));
  Sell(D("2025-07-03"), D("2025-07-04"), "transit", 2000, D("2025-07-03"), D("2025-07-05"));
  Sell(D("2025-07-06"), D("2025-07-07"), "block", 0, {}, {});
  Sell(D("2025-07-09"), D("2025-07-09"), "hold", 0, {}, {});  // expired: its night comes back

  // An end must fall after the first night; giving up the mandate from its first night takes a
  // cancellation. These four refusals leave the mandate active at version 1, which the
  // cancellation below depends on.
  EXPECT_EQ(Fields([&] { svc_->EndMandate(ctx_, owner_, marina_.ID(), m.Row.id, 1,
                                          D("2025-07-01"), ""); }),
            (std::vector<std::string>{"on/out_of_period"}));
  EXPECT_EQ(Fields([&] { svc_->EndMandate(ctx_, owner_, marina_.ID(), m.Row.id, 1, {}, ""); }),
            (std::vector<std::string>{"on/required"}));
  EXPECT_EQ(Fields([&] { svc_->CancelMandate(ctx_, owner_, marina_.ID(), m.Row.id, 1,
                                             std::string(501, 'x')); }),
            (std::vector<std::string>{"reason/too_long"}));
  EXPECT_EQ(Fields([&] { svc_->CancelMandate(ctx_, owner_, marina_.ID(), m.Row.id, 2, ""); }),
            (std::vector<std::string>{"rights: version mismatch"}));

  // The reason is trimmed before its length is checked: the 503 characters shrink to 500, the
  // longest allowed, and the audit entry keeps the trimmed text.
  const std::string reason = "  " + std::string(500, 'r') + " ";
  Mandate c = svc_->CancelMandate(ctx_, owner_, marina_.ID(), m.Row.id, 1, reason);
  EXPECT_EQ(c.Row.status, "cancelled");
  // A cancelled mandate ends on its own first night, not on the day of the call, which is 15 June
  // here.
  EXPECT_EQ(c.Row.ended_on, D("2025-07-01"));
  EXPECT_EQ(c.Row.version, 2);
  // Two transit nights and two blocked nights stay taken. A block counts although it brings no
  // revenue; the expired hold does not.
  EXPECT_EQ(c.SoldNightsKept, 4);
  // The free nights come back as separate allocations around the taken ones, with the 9th inside 8
  // to 10 July. They are not merged with the head or the tail, even where the dates touch.
  EXPECT_EQ(OwnerNights(),
            (std::vector<std::string>{"2025-06-15..2025-06-30", "2025-07-01..2025-07-02",
                                      "2025-07-05..2025-07-05", "2025-07-08..2025-07-10",
                                      "2025-07-11..2030-12-31"}));
  nlohmann::json audit = LastAudit("mandate.cancel");
  EXPECT_EQ(audit["sold_nights_kept"], 4);
  EXPECT_EQ(audit["reason"], std::string(500, 'r'));
  EXPECT_EQ(EventTypes().back(), "mandate.ended");
  // Version 2 is the current one, so the refusal comes from the status and not from a stale
  // version.
  EXPECT_EQ(Fields([&] { svc_->CancelMandate(ctx_, owner_, marina_.ID(), m.Row.id, 2, ""); }),
            (std::vector<std::string>{"rights: invalid transition"}));

  // An end on the last night gives back only that night.
  Mandate e = Create(r, D("2025-08-01"), D("2025-08-05"));
  Mandate ended = svc_->EndMandate(ctx_, owner_, marina_.ID(), e.Row.id, 1, D("2025-08-05"), "");
  EXPECT_EQ(ended.Row.ended_on, D("2025-08-05"));
  // The agreed last night stays in the row; the earlier closing is recorded in ended_on alone.
  EXPECT_EQ(ended.Row.to_on, D("2025-08-05"));
  EXPECT_EQ(ended.SoldNightsKept, 0);
  auto nights = OwnerNights();
  EXPECT_NE(std::find(nights.begin(), nights.end(), "2025-08-05..2025-08-05"), nights.end());
  EXPECT_EQ(std::find(nights.begin(), nights.end(), "2025-08-04..2025-08-04"), nights.end());
}

TEST_P(MandateTest, AccrualKeepsOneRowPerSoldAllocationAndTheStatementRecomputes) {
  Right r = Make();
  Mandate m = Create(r, D("2025-07-01"), D("2025-07-31"));
  std::string transit =
      Sell(D("2025-07-02"), D("2025-07-04"), "transit", 101, D("2025-07-02"), D("2025-07-05"));
  Sell(D("2025-07-30"), D("2025-08-02"), "contract", 400, D("2025-07-30"), D("2025-08-03"), 12345);

  // The result is the number of revenue rows written. The stays lie in July and today is in June,
  // so a sale counts as soon as it is made, before its nights have passed.
  EXPECT_EQ(svc_->AccrueMandates(ctx_, owner_, marina_.ID()), 2);
  const auto events = EventTypes().size();
  // Nothing changed in between, so no row is written and no event goes out.
  EXPECT_EQ(svc_->AccrueMandates(ctx_, owner_, marina_.ID()), 0);
  EXPECT_EQ(EventTypes().size(), events);
  Mandate got = svc_->GetMandate(ctx_, owner_, marina_.ID(), m.Row.id);
  // The transit brings 101 and the mooring 200, its two nights up to 31 July at 100 each. The
  // shares are 50 and 100.
  EXPECT_EQ(got.RevenueCents, 301);
  EXPECT_EQ(got.OwnerShareCents, 150);
  EXPECT_EQ(LastAudit("mandate.accrue")["rows"], 2);

  // An empty end date falls back to the mandate's last night. The window cuts the transit to its
  // last night, which carries the remainder: 33 + 2 = 35 cents.
  Statement s = svc_->MandateStatement(ctx_, owner_, marina_.ID(), m.Row.id, D("2025-07-04"), {});
  EXPECT_EQ(s.From, D("2025-07-04"));
  EXPECT_EQ(s.To, D("2025-07-31"));
  ASSERT_EQ(s.Lines.size(), 2u);
  EXPECT_EQ(s.Lines[0].ContractCode, "TRN-2025-0007");
  EXPECT_EQ(s.Lines[0].RevenueCents, 35);
  EXPECT_EQ(s.Lines[0].OwnerShareCents, 18);
  EXPECT_EQ(s.Lines[1].ContractCode, "ORM-2025-12345");
  EXPECT_EQ(s.RevenueCents, 235);
  EXPECT_EQ(s.OwnerShareCents, 118);
  // The top-up is what the guarantee exceeds the owner's share by, here 9882 cents.
  EXPECT_EQ(s.GuaranteedTopUpCents, 10000 - 118);
  // The mandate inside the statement carries the sums of its stored rows for the whole period, so
  // it stays at 301 while the statement's own total is 235.
  EXPECT_EQ(s.Mandate.RevenueCents, 301);
  // The end defaults to 31 July, which lies before the given start.
  EXPECT_EQ(Fields([&] {
              svc_->MandateStatement(ctx_, owner_, marina_.ID(), m.Row.id, D("2025-08-01"), {});
            }),
            (std::vector<std::string>{"to/before_from"}));

  // A cancelled sale zeroes its row at the next accrual; the row stays.
  db().Exec(ctx_, "UPDATE allocations SET status = 'cancelled' WHERE id = ?", {transit});
  // Only the transit's row changes, from 101 to 0; the mooring's row already holds the right
  // amount and is not counted.
  EXPECT_EQ(svc_->AccrueMandates(ctx_, owner_, marina_.ID()), 1);
  EXPECT_EQ(Rows(m.Row.id), 2);
  EXPECT_EQ(svc_->GetMandate(ctx_, owner_, marina_.ID(), m.Row.id).RevenueCents, 200);

  // A cancelled mandate earns nothing: every row goes to zero, the top-up is the guarantee.
  svc_->CancelMandate(ctx_, owner_, marina_.ID(), m.Row.id, 1, "");
  // One row and not two: the transit's row was at zero already, so only the 200 of the mooring is
  // written.
  EXPECT_EQ(svc_->AccrueMandates(ctx_, owner_, marina_.ID()), 1);
  Statement none = svc_->MandateStatement(ctx_, owner_, marina_.ID(), m.Row.id, {}, {});
  EXPECT_TRUE(none.Lines.empty());
  EXPECT_EQ(none.GuaranteedTopUpCents, 10000);
  EXPECT_EQ(none.Mandate.RevenueCents, 0);
}

// Seeded rounds of random stays sold inside the mandate, each round cancelling the one before:
// the mandate's revenue is the sum of the live stays' totals, and a second accrual writes
// nothing.
TEST_P(MandateTest, AccruedRevenueIsTheTotalOfTheStaysInsideTheMandate) {
  Right r = Make();
  Mandate m = Create(r, D("2025-07-01"), D("2025-07-31"));
  std::vector<std::string> sold;
  int64_t number = 100;
  for (uint32_t seed = 1; seed <= 5; ++seed) {
    // A fixed seed repeats the same stays on the same standard library, so the seed printed on
    // failure is enough to replay a round.
    std::mt19937 rng(seed);
    auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (const std::string& id : sold) {
      // Cancelling the last round's stays frees their nights and makes the next accrual set their
      // rows to zero; otherwise their revenue would add to the new total.
      db().Exec(ctx_, "UPDATE allocations SET status = 'cancelled' WHERE id = ?", {id});
    }
    sold.clear();
    int64_t expected = 0;
    // Stays one after the other from a random first night, each ending before July does.
    for (calendar::Date night = D("2025-07-01").AddDays(draw(0, 5));
         night <= D("2025-07-31");) {
      // A stay has 1 to 7 nights and the first begins by 6 July, so at least one fits into every
      // round.
      const calendar::Date last = night.AddDays(draw(0, 6));
      if (last > D("2025-07-31")) break;
      const int64_t total = draw(1, 90001);
      expected += total;
      // The contract covers exactly the nights of the stay, so its full total counts, remainder
      // included. A contract reaching past July would bring in only a part, and the plain sum
      // would no longer hold.
      sold.push_back(Sell(night, last, draw(0, 1) == 0 ? "transit" : "contract", total, night,
                          last.AddDays(1), ++number));
      night = last.AddDays(1 + draw(0, 3));
    }
    svc_->AccrueMandates(ctx_, owner_, marina_.ID());
    EXPECT_EQ(svc_->GetMandate(ctx_, owner_, marina_.ID(), m.Row.id).RevenueCents, expected)
        << "seed " << seed;
    EXPECT_EQ(svc_->AccrueMandates(ctx_, owner_, marina_.ID()), 0) << "seed " << seed;
  }
}

TEST_P(MandateTest, TheJobAccruesEachMarinaOnceADayFromTwoInTheMorning) {
  using std::chrono::sys_days;
  using std::chrono::year;
  Right r = Make();
  Create(r, D("2025-07-01"), D("2025-07-31"));
  Sell(D("2025-07-02"), D("2025-07-04"), "transit", 101, D("2025-07-02"), D("2025-07-05"));
  auto accruals = [&] { return Count("SELECT COUNT(*) FROM audit_log WHERE action = 'mandate.accrue'"); };
  // Three more cents on the total give an accrual something to write. Without them, a run that
  // skips the marina and one that finds nothing changed would look the same.
  auto reprice = [&] { db().Exec(ctx_, "UPDATE contracts SET total_cents = total_cents + 3", {}); };
  clock_.Set(Time(sys_days(year{2025} / 6 / 15) + 23h + 30min));  // 01:30 in Rome
  svc_->RunAccrual(ctx_);
  EXPECT_EQ(accruals(), 0);
  // It is now 02:30 in Rome on 16 June, past the local hour at which the job starts.
  clock_.Set(Time(sys_days(year{2025} / 6 / 16) + 30min));
  svc_->RunAccrual(ctx_);
  EXPECT_EQ(accruals(), 1);
  // Done for today: a later run leaves the marina alone, a by-hand accrual does not.
  reprice();
  svc_->RunAccrual(ctx_);
  EXPECT_EQ(accruals(), 1);
  EXPECT_EQ(svc_->AccrueMandates(ctx_, owner_, marina_.ID()), 1);
  reprice();
  // A new local day opens the marina to the job again. The three entries are the job's on the
  // 16th, the one by hand and the job's on the 17th.
  clock_.Set(Time(sys_days(year{2025} / 6 / 17) + 30min));
  svc_->RunAccrual(ctx_);
  EXPECT_EQ(accruals(), 3);
}

VORLO_DB_SUITE(MandateTest);

}  // namespace
}  // namespace vorlo::rights
