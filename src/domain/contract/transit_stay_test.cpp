// The change of a transit's stay and the expiry of transits whose holds are gone, on both
// engines: allocations lengthened, shortened, ended or continued on another berth, the price
// replaced, and every refusal leaving contract, allocations, audit and outbox as they were.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "domain/auth/errors.h"
#include "domain/contract/contract_fixture_test.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "domain/contract/transit.h"
#include "domain/occupancy/errors.h"
#include "store/customers.h"
#include "store/inquiries.h"
#include "store/online_bookings.h"
#include "store/vessels.h"

namespace vorlo::contract {
namespace {

calendar::Date SD(std::string_view s) { return calendar::Parse(s); }

// A desk transit of 61.00 a night (50.00 plus VAT) on the ledger harbour's berths.
class StayTest : public testing::ContractServiceFixture {
 protected:
  // The service under test runs without a mailer.
  Mailer* ServiceMailer() override { return nullptr; }

  void SetUp() override {
    // The base fixture must run first: the marina, the clock value and the database used below
    // come from it.
    ContractServiceFixture::SetUp();
    store::Customer c;
    c.id = customer_ = store::NewID();
    c.marina_id = marina_.ID();
    c.kind = "person";
    c.last_name = "Neri";
    c.billing_address = store::JSON("{}");
    c.locale = "it";
    c.emails = store::JSON("[]");
    c.phones = store::JSON("[]");
    c.created_at = c.updated_at = now_;
    store::InsertCustomer(ctx_, db(), c);
    store::Vessel v;
    v.id = vessel_ = store::NewID();
    v.marina_id = marina_.ID();
    v.name = "Maestrale";
    v.hull_type = "other";
    v.loa_cm = 900;
    v.beam_cm = 300;
    v.dimensions_source = "declared";
    v.engines = store::JSON("[]");
    v.created_at = v.updated_at = now_;
    store::InsertVessel(ctx_, db(), v);
    // The amount is net. With 22% VAT, 5000 cents become 6100 a night, the unit behind each total
    // in these tests.
    ActivateList({.class_code = "trn", .class_name = "Transiti", .item_code = "TRANSIT",
                  .item_name = "Transito", .list_code = "TRN", .list_name = "Transiti",
                  .contract_type = "transit", .unit = "night", .amount_cents = 5000});
  }

  // The last date is the last night slept, not the departure: a stay from 1 to 4 July has a
  // segment of 1 to 3 July.
  Segment Berth(int i, std::string_view first, std::string_view last) {
    Segment s;
    s.resource_type = "berth";
    s.resource_id = harbour_.berths[i];
    s.first = SD(first);
    s.last = SD(last);
    return s;
  }

  // A transit from `arrival` to `departure` on the given placements.
  Detail Create(std::string_view arrival, std::string_view departure,
                std::vector<Segment> placements, bool confirm = false) {
    TransitInput in;
    in.vessel_id = vessel_;
    in.customer_id = customer_;
    in.arrival = SD(arrival);
    in.departure = SD(departure);
    in.placements = std::move(placements);
    // With a confirmation the transit starts out confirmed on firm allocations; without one it is
    // held and its allocations are holds that expire.
    if (confirm) in.confirm = ManualConfirmation{};
    return svc_->CreateTransit(ctx_, &owner_, marina_.ID(), in);
  }

  // Sends the version found in d, so d must be read again after any other write to the contract. A
  // nullopt date leaves that end of the stay where it is.
  StayResult Change(const Detail& d, std::optional<std::string_view> arrival,
                    std::optional<std::string_view> departure,
                    std::optional<Segment> target = std::nullopt) {
    StayChange ch;
    if (arrival) ch.arrival = SD(*arrival);
    if (departure) ch.departure = SD(*departure);
    ch.extension_target = std::move(target);
    return svc_->ChangeStay(ctx_, &owner_, marina_.ID(), d.row.id, d.row.version, ch);
  }

  int64_t StayCount(std::string_view sql) {
    return db().QueryRow(ctx_, std::string(sql), {})->Int(0);
  }

  // Returns the event types written after the first `from` rows. A test counts the rows before it
  // acts and passes that count, so the events of its own setup drop out.
  std::vector<std::string> StayEvents(size_t from) {
    std::vector<std::string> out;
    for (const store::Row& row :
         db().Query(ctx_, "SELECT type FROM outbox_events ORDER BY id", {})) {
      out.push_back(row.Text(0));
    }
    return std::vector<std::string>(out.begin() + static_cast<long>(from), out.end());
  }

  // Takes the newest event of the type and dereferences the row, so one must already have been
  // written.
  nlohmann::json StayPayload(std::string_view type) {
    auto row = db().QueryRow(
        ctx_, "SELECT payload FROM outbox_events WHERE type = ? ORDER BY id DESC LIMIT 1",
        {std::string(type)});
    return nlohmann::json::parse(row->Text(0));
  }

  // Reads the newest entry of the action; with several transits changed in one run, that is the
  // last one handled.
  nlohmann::json StayAudit(std::string_view action) {
    auto row = db().QueryRow(
        ctx_, "SELECT diff FROM audit_log WHERE action = ? ORDER BY id DESC LIMIT 1",
        {std::string(action)});
    return nlohmann::json::parse(row->Text(0));
  }

  // The active allocations as "resource index:first..last", by first night.
  std::vector<std::string> Nights(const Detail& d) {
    std::vector<std::string> out;
    for (const store::Allocation& a : d.allocations) {
      if (a.status != "active") continue;
      // A berth that is not among the first three ends up as index 3, so it shows up as a mismatch
      // in the comparison.
      int i = 0;
      while (i < 3 && harbour_.berths[i] != a.resource_id) ++i;
      out.push_back(std::to_string(i) + ":" + a.first_night.String() + ".." +
                    a.last_night.String());
    }
    return out;
  }

  // What a refused change must leave as it was.
  std::vector<int64_t> Snapshot(const std::string& id) {
    // The counts reveal added or removed rows; the version reveals an update of the contract
    // itself, which no count would show.
    return {StayCount("SELECT COUNT(*) FROM outbox_events"),
            StayCount("SELECT COUNT(*) FROM audit_log"),
            StayCount("SELECT COUNT(*) FROM allocations WHERE status = 'active'"),
            StayCount("SELECT COUNT(*) FROM berth_occupancies"),
            db().QueryRow(ctx_, "SELECT version FROM contracts WHERE id = ?", {id})->Int(0)};
  }

  // Validation errors come back as one "field/code" entry per field, in the order they were added;
  // any other error as its message alone. The marker for a call that did not throw matches no
  // expectation.
  template <class F>
  std::vector<std::string> StayRefusal(F&& fn) {
    try {
      fn();
    } catch (const Error& e) {
      std::vector<std::string> out;
      if (auto* v = errors::As<auth::ValidationError>(e)) {
        for (const auto& f : v->fields) out.push_back(f.field + "/" + f.code);
      } else {
        out.push_back(e.message());
      }
      return out;
    }
    return {"<no error>"};
  }
};
VORLO_DB_SUITE(StayTest);

TEST_P(StayTest, OneNightLongerLengthensTheHoldAndReprices) {
  Detail d = Create("2025-07-01", "2025-07-04", {Berth(0, "2025-07-01", "2025-07-03")});
  size_t events = static_cast<size_t>(StayCount("SELECT COUNT(*) FROM outbox_events"));
  // The new departure adds just the night of 4 July, since the day of departure is not slept.
  StayResult r = Change(d, std::nullopt, "2025-07-05");
  // Three nights at 6100 make 18300, four make 24400. The whole stay is priced anew, and the delta
  // is the difference between the two totals.
  EXPECT_EQ(r.price_effect.old_total_cents, 18300);
  EXPECT_EQ(r.price_effect.new_total_cents, 24400);
  EXPECT_EQ(r.price_effect.delta_cents, 6100);
  EXPECT_TRUE(r.price_effect.applied);
  EXPECT_EQ(r.detail.row.status, "held");
  EXPECT_EQ(r.detail.row.ends_on, SD("2025-07-05"));
  EXPECT_EQ(r.detail.row.total_cents, 24400);
  // One step means the contract row was written once for dates, price and status together.
  EXPECT_EQ(r.detail.row.version, d.row.version + 1);
  EXPECT_EQ(Nights(r.detail), (std::vector<std::string>{"0:2025-07-01..2025-07-04"}));
  ASSERT_EQ(r.detail.allocations.size(), 1u);
  // The same id shows that the allocation was stretched in place, not cancelled and replaced by a
  // new one.
  EXPECT_EQ(r.detail.allocations[0].id, d.allocations[0].id);
  EXPECT_EQ(r.detail.allocations[0].kind, "hold");
  EXPECT_EQ(r.detail.hold_expires_at, d.hold_expires_at);  // a hold keeps its expiry

  // No release event is expected, because a longer stay gives no night back.
  EXPECT_EQ(StayEvents(events),
            (std::vector<std::string>{"transit.changed", "occupancy.allocated"}));
  EXPECT_EQ(StayPayload("transit.changed")["change"], "stay");
  nlohmann::json alloc = StayPayload("occupancy.allocated");
  EXPECT_EQ(alloc["from"], "2025-07-01");
  // The event counts in nights and ends on 4 July, while the audit entry below records the
  // departure, 5 July, for the same change.
  EXPECT_EQ(alloc["to"], "2025-07-04");
  nlohmann::json audit = StayAudit("transit.stay");
  EXPECT_EQ(audit["old"], (nlohmann::json{{"from", "2025-07-01"}, {"to", "2025-07-04"},
                                           {"total_cents", 18300}}));
  EXPECT_EQ(audit["new"], (nlohmann::json{{"from", "2025-07-01"}, {"to", "2025-07-05"},
                                           {"total_cents", 24400}}));
  EXPECT_EQ(audit["allocation_ids"], nlohmann::json::array({d.allocations[0].id}));
}

TEST_P(StayTest, TakenNightIsRefusedWithAlternativesAndChangesNothing) {
  Detail d = Create("2025-07-01", "2025-07-04", {Berth(0, "2025-07-01", "2025-07-03")});
  // Takes the very night the first transit is about to ask for, on the same berth.
  Create("2025-07-04", "2025-07-05", {Berth(0, "2025-07-04", "2025-07-04")});
  std::vector<int64_t> before = Snapshot(d.row.id);
  try {
    Change(d, std::nullopt, "2025-07-05");
    ADD_FAILURE() << "no conflict";
  } catch (const Error& e) {
    // The conflict names the first night that could not be had; the alternatives are attached by
    // ChangeStay after the transaction has failed.
    const auto* c = errors::As<occupancy::ConflictError>(e);
    ASSERT_NE(c, nullptr) << e.message();
    EXPECT_EQ(c->from, SD("2025-07-04"));
    EXPECT_FALSE(c->alternatives.empty());
  }
  // Equal counts and an equal version show that nothing of the attempt was kept, neither the audit
  // entry nor the events.
  EXPECT_EQ(Snapshot(d.row.id), before);
  Detail now = svc_->GetContract(ctx_, &owner_, marina_.ID(), d.row.id);
  EXPECT_EQ(now.row.ends_on, SD("2025-07-04"));
  EXPECT_EQ(now.row.total_cents, 18300);
}

TEST_P(StayTest, ExtensionContinuesOnAnotherBerth) {
  // A held transit's extension is a hold expiring with the last one; a confirmed one's is firm.
  for (bool confirm : {false, true}) {
    SCOPED_TRACE(confirm ? "confirmed" : "held");
    // The two rounds use different months because the first round's transits are never cancelled
    // and still occupy the berths in July.
    std::string_view from = confirm ? "2025-08-01" : "2025-07-01";
    calendar::Date first = SD(from);
    auto day = [&](int d) { return first.AddDays(d).String(); };
    Detail d = Create(day(0), day(3), {Berth(0, day(0), day(2))}, confirm);
    // Blocks the two extra nights on the first berth, so the stay could not be lengthened there
    // and has to continue elsewhere.
    Create(day(3), day(5), {Berth(0, day(3), day(4))});
    // The target carries no dates, as ChangeStay sets them itself: from the old departure to the
    // night before the new one.
    Segment target;
    target.resource_type = "berth";
    target.resource_id = harbour_.berths[1];
    StayResult r = Change(d, std::nullopt, day(5), target);
    EXPECT_EQ(r.detail.row.status, confirm ? "confirmed" : "held");
    EXPECT_EQ(Nights(r.detail), (std::vector<std::string>{"0:" + day(0) + ".." + day(2),
                                                           "1:" + day(3) + ".." + day(4)}));
    const store::Allocation& added = r.detail.allocations.back();
    // The new allocation points back at the one it continues, so the path of the vessel across
    // berths can be followed.
    EXPECT_EQ(added.moved_from_id, d.allocations[0].id);
    EXPECT_EQ(added.kind, confirm ? "transit" : "hold");
    EXPECT_EQ(added.expires_at, d.allocations[0].expires_at);
    EXPECT_EQ(added.contract_line_id, d.allocations[0].contract_line_id);
    // Only the added allocation is listed: the first one keeps its three nights and counts as
    // unchanged.
    EXPECT_EQ(StayAudit("transit.stay")["allocation_ids"], nlohmann::json::array({added.id}));
    // Two further nights at 6100 each.
    EXPECT_EQ(r.price_effect.delta_cents, 12200);
  }
}

// A stay on two berths, 1-3 July on B1 and 4-6 July on B2, moved every way.
TEST_P(StayTest, TwoBerthStayFollowsItsNewDates) {
  // An allocation that is lengthened or shortened counts as changed, one that is cancelled counts
  // only as released. A case that drops one berth and cuts the other therefore has one of each.
  struct Case {
    const char* name;
    std::optional<std::string_view> arrival, departure;
    std::vector<std::string> nights;
    size_t changed;  // allocations in the audit entry
    size_t released;
  };
  // In the second case the new last night is 2 July: the first berth is cut to 1 to 2 July, while
  // the second would run from 4 back to 2 July and is cancelled. The last case still writes the
  // contract and a new price, but touches no allocation.
  const Case cases[] = {
      {"later arrival ends the first", "2025-07-05", std::nullopt,
       {"1:2025-07-05..2025-07-06"}, 1, 1},
      {"earlier departure ends the last", std::nullopt, "2025-07-03",
       {"0:2025-07-01..2025-07-02"}, 1, 1},
      {"earlier arrival lengthens the first", "2025-06-30", std::nullopt,
       {"0:2025-06-30..2025-07-03", "1:2025-07-04..2025-07-06"}, 1, 0},
      {"later departure lengthens the last", std::nullopt, "2025-07-08",
       {"0:2025-07-01..2025-07-03", "1:2025-07-04..2025-07-07"}, 1, 0},
      {"no dates changes no allocation", std::nullopt, std::nullopt,
       {"0:2025-07-01..2025-07-03", "1:2025-07-04..2025-07-06"}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Detail d = Create("2025-07-01", "2025-07-07",
                      {Berth(0, "2025-07-01", "2025-07-03"), Berth(1, "2025-07-04", "2025-07-06")});
    // Both baselines are taken anew in each round, because earlier rounds and their final
    // cancellation have left events of their own.
    int64_t released = StayCount("SELECT COUNT(*) FROM outbox_events WHERE type = "
                                 "'occupancy.released'");
    size_t events = static_cast<size_t>(StayCount("SELECT COUNT(*) FROM outbox_events"));
    StayResult r = Change(d, c.arrival, c.departure);
    EXPECT_EQ(Nights(r.detail), c.nights);
    EXPECT_EQ(StayAudit("transit.stay")["allocation_ids"].size(), c.changed);
    EXPECT_EQ(StayCount("SELECT COUNT(*) FROM outbox_events WHERE type = 'occupancy.released'") -
                  released,
              static_cast<int64_t>(c.released));
    if (c.released > 0) {
      EXPECT_EQ(StayPayload("occupancy.released")["reason"], "truncate");
    }
    std::vector<std::string> events_after = StayEvents(events);
    EXPECT_EQ(std::count(events_after.begin(), events_after.end(), "transit.changed"), 1);
    // One event is written per changed allocation, so none appears when the dates stay the same.
    EXPECT_EQ(std::count(events_after.begin(), events_after.end(), "occupancy.allocated"),
              static_cast<long>(c.changed));
    // Frees both berths, as the next case books the same nights again. The version is the one
    // after the change; the one in d is stale by now.
    svc_->CancelTransit(ctx_, &owner_, marina_.ID(), d.row.id, r.detail.row.version, "");
  }
}

TEST_P(StayTest, ArrivedTransitMayOnlyMoveItsDeparture) {
  // Created as confirmed because OnArrivalTx moves only a confirmed transit to arrived.
  Detail d = Create("2025-07-01", "2025-07-05", {Berth(0, "2025-07-01", "2025-07-04")}, true);
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    svc_->OnArrivalTx(c, tx, marina_, &owner_, d.row.id);
  });
  // The arrival wrote the contract, so its new version is needed for the changes below.
  d = svc_->GetContract(ctx_, &owner_, marina_.ID(), d.row.id);
  ASSERT_EQ(d.row.status, "arrived");
  EXPECT_EQ(StayRefusal([&] { Change(d, "2025-07-02", std::nullopt); }),
            (std::vector<std::string>{"arrival/frozen"}));
  // Leaving on 3 July keeps the nights of 1 and 2 July. Four nights become two, and the price
  // falls by 2 x 6100 = 12200.
  StayResult r = Change(d, std::nullopt, "2025-07-03");
  EXPECT_EQ(r.detail.row.status, "arrived");
  EXPECT_EQ(Nights(r.detail), (std::vector<std::string>{"0:2025-07-01..2025-07-02"}));
  EXPECT_EQ(r.price_effect.delta_cents, -12200);
}

TEST_P(StayTest, RefusalsLeaveEverythingAsItWas) {
  Detail d = Create("2025-07-01", "2025-07-04", {Berth(0, "2025-07-01", "2025-07-03")});
  Segment target;
  target.resource_type = "berth";
  target.resource_id = harbour_.berths[1];
  // Version 0 stands for the current one, so a case only has to name a version when a wrong one is
  // its point.
  auto change = [&](StayChange ch, int64_t version = 0) {
    svc_->ChangeStay(ctx_, &owner_, marina_.ID(), d.row.id, version == 0 ? d.row.version : version,
                     ch);
  };
  struct Case {
    const char* name;
    StayChange change;
    int64_t version;
    std::vector<std::string> want;
  };
  // The first case yields a single error because a target that extends nothing has its segment
  // left unchecked. From 1 July 2025 to 3 July 2026 is 365 + 2 = 367 nights. A departure on the
  // day of arrival leaves no night and is refused like an earlier one.
  std::vector<Case> cases = {
      {"extension without a later departure", {.extension_target = target}, 0,
       {"extension_target/not_extending"}},
      {"extension with an earlier arrival",
       {.arrival = SD("2025-06-30"), .departure = SD("2025-07-05"), .extension_target = target},
       0,
       {"arrival/not_with_extension"}},
      {"367 nights", {.departure = SD("2026-07-03")}, 0, {"departure/too_long"}},
      {"departure before arrival", {.departure = SD("2025-07-01")}, 0,
       {"departure/before_arrival"}},
      {"blank override reason", {.fit_override = FitOverrideInput{"   "}}, 0,
       {"fit_override.reason/required"}},
      {"extension target of no resource",
       {.departure = SD("2025-07-05"), .extension_target = Segment{.resource_type = "pier"}}, 0,
       {"extension_target[0].resource_type/invalid", "extension_target[0].resource_id/invalid"}},
      {"stale version", {}, d.row.version + 1, {"contract: version mismatch"}},
  };
  // Taken once before the loop and compared once after it, so it covers the refusals of the whole
  // table.
  std::vector<int64_t> before = Snapshot(d.row.id);
  for (const Case& c : cases) {
    EXPECT_EQ(StayRefusal([&] { change(c.change, c.version); }), c.want) << c.name;
  }
  EXPECT_EQ(Snapshot(d.row.id), before);

  // A mooring contract is no transit, a cancelled transit has no change of stay, and a transit
  // whose holds are all gone has nothing to change.
  Detail gone = svc_->CancelTransit(ctx_, &owner_, marina_.ID(), d.row.id, d.row.version, "");
  EXPECT_EQ(StayRefusal([&] { Change(gone, std::nullopt, "2025-07-05"); }),
            (std::vector<std::string>{"contract: invalid transition: change_stay from cancelled"}));
  // This id was never stored; the store's own error is translated, so the caller sees the message
  // of the auth domain.
  EXPECT_EQ(StayRefusal([&] {
              svc_->ChangeStay(ctx_, &owner_, marina_.ID(), store::NewID(), 1, {});
            }),
            (std::vector<std::string>{"auth: not found"}));
  Detail lapsed = Create("2025-07-10", "2025-07-12", {Berth(2, "2025-07-10", "2025-07-11")});
  // Only the allocation is marked expired, while the contract stays held. The status check passes,
  // and the refusal comes from finding no active allocation.
  db().Exec(ctx_, "UPDATE allocations SET status = 'expired' WHERE id = ?",
            {lapsed.allocations[0].id});
  EXPECT_EQ(StayRefusal([&] { Change(lapsed, std::nullopt, "2025-07-13"); }),
            (std::vector<std::string>{"occupancy: hold expired"}));
}

TEST_P(StayTest, OnlineTransitGivesBackTheQuotaOfNightsItLeaves) {
  std::string group = store::NewID();
  // Puts the first berth into a group with an online quota of five, so that nights on it can be
  // claimed.
  db().Exec(ctx_,
            "INSERT INTO berth_groups (id, marina_id, code, name, online_quota_kind, "
            "online_quota_value, created_at, updated_at) VALUES (?, ?, 'G', '\"G\"', 'count', 5, "
            "?, ?)",
            {group, marina_.ID(), now_, now_});
  db().Exec(ctx_,
            "INSERT INTO berth_group_members (id, marina_id, group_id, map_id, resource_type, "
            "resource_id, created_at) VALUES (?, ?, ?, ?, 'berth', ?, ?)",
            {store::NewID(), marina_.ID(), group, harbour_.map_id, harbour_.berths[0], now_});
  Detail d = Create("2025-07-01", "2025-07-05", {Berth(0, "2025-07-01", "2025-07-04")});
  // The fixture books at the desk; the channel is set by hand because ChangeStay gives claims back
  // only for transits sold online or externally.
  db().Exec(ctx_, "UPDATE contracts SET channel = 'online' WHERE id = ?", {d.row.id});
  // Claims the four nights of the stay, as a sale through that channel would have to hold them.
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    occ_->ClaimQuotaTx(c, tx, marina_, d.row.id, "berth", harbour_.berths[0], SD("2025-07-01"),
                       SD("2025-07-04"), "online");
  });
  d = svc_->GetContract(ctx_, &owner_, marina_.ID(), d.row.id);
  // Moves both ends at once: 1 July falls before the new arrival and 4 July is the new departure,
  // so one release call is needed for each side.
  Change(d, "2025-07-02", "2025-07-04");
  std::vector<std::string> nights;
  for (const store::Row& row :
       db().Query(ctx_, "SELECT night FROM online_quota_claims WHERE contract_id = ? ORDER BY night",
                  {d.row.id})) {
    // Keeps only the ten characters of the date, so a time part in the stored value does not
    // matter.
    nights.push_back(calendar::Parse(row.Text(0).substr(0, 10)).String());
  }
  EXPECT_EQ(nights, (std::vector<std::string>{"2025-07-02", "2025-07-03"}));
}

// Three transits cover the ways it can go: a hold that runs out, a hold already cancelled under a
// contract still held, and a firm allocation that must survive.
TEST_P(StayTest, ExpiryEndsTransitsWhoseHoldsAreGone) {
  Detail lapsed = Create("2025-07-01", "2025-07-03", {Berth(0, "2025-07-01", "2025-07-02")});
  Detail emptied = Create("2025-07-01", "2025-07-03", {Berth(1, "2025-07-01", "2025-07-02")});
  Detail firm = Create("2025-07-01", "2025-07-03", {Berth(2, "2025-07-01", "2025-07-02")}, true);
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    // Cancels the allocation behind the contract's back, so the transit stays held with nothing
    // left to occupy.
    occ_->CancelTx(c, tx, marina_, emptied.allocations[0].id, "cancelled");
  });
  // Moves the service clock past the expiry of the holds; the rows themselves are not touched.
  clock_.Set(now_ + std::chrono::hours(25));
  // Counted after the cancellation above, so only events of the expiry run are compared.
  size_t events = static_cast<size_t>(StayCount("SELECT COUNT(*) FROM outbox_events"));
  int64_t n = db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    return svc_->ExpireTransitsTx(c, tx, marina_);
  });
  EXPECT_EQ(n, 2);
  EXPECT_EQ(svc_->GetContract(ctx_, &owner_, marina_.ID(), lapsed.row.id).row.status, "expired");
  EXPECT_EQ(svc_->GetContract(ctx_, &owner_, marina_.ID(), emptied.row.id).row.status,
            "expired");
  EXPECT_EQ(svc_->GetContract(ctx_, &owner_, marina_.ID(), firm.row.id).row.status, "confirmed");
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT status FROM allocations WHERE id = ?",
                          {lapsed.allocations[0].id})
                ->Text(0),
            "expired");
  // One row is kept per night: the confirmed transit has 1 and 2 July, and the nights of the
  // lapsed hold are gone.
  EXPECT_EQ(StayCount("SELECT COUNT(*) FROM berth_occupancies"), 2);  // the firm one's
  // Ordered by id: the lapsed transit first, with its hold; the emptied one with none.
  EXPECT_EQ(StayEvents(events), (std::vector<std::string>{"transit.changed",
                                                          "occupancy.hold_expired",
                                                          "transit.changed"}));
  EXPECT_EQ(StayPayload("occupancy.hold_expired")["allocation_ids"],
            nlohmann::json::array({lapsed.allocations[0].id}));
  EXPECT_EQ(StayPayload("transit.changed")["change"], "expired");
  nlohmann::json audit = StayAudit("transit.expire");
  EXPECT_EQ(audit["from_status"], "held");
  EXPECT_EQ(audit["status"], "expired");
  // The newest entry belongs to the emptied transit, which was handled last and had no hold to
  // list.
  EXPECT_TRUE(audit["allocation_ids"].empty());
  auto actor = db().QueryRow(
      ctx_, "SELECT actor_type FROM audit_log WHERE action = 'transit.expire' LIMIT 1", {});
  EXPECT_EQ(actor->Text(0), "system");

  // A second run finds nothing.
  EXPECT_EQ(db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    return svc_->ExpireTransitsTx(c, tx, marina_);
  }),
            0);
}

}  // namespace
}  // namespace vorlo::contract
