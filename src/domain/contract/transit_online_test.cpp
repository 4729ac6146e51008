// Online transits on both engines, each operation inside a transaction of the test: pricing and
// creation with quota claims, customer details, approval before and after payment, hold
// extension, rejection, cancellation and the change of a confirmed stay.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

#include "domain/contract/contract_fixture_test.h"
#include "domain/contract/errors.h"
#include "domain/occupancy/errors.h"
#include "store/online_bookings.h"

namespace vorlo::contract {
namespace {

using namespace std::chrono_literals;

calendar::Date Day(std::string_view s) { return calendar::Parse(s); }

// Helpers that change contracts go through Tx, so a test's steps are separate transactions: a
// refusal thrown in one undoes that step and leaves the earlier ones stored. The readers use db()
// directly and therefore see what has been stored. Times are offsets from now_, and a test that
// needs time to pass sets clock_ to such an offset.
class OnlineTransitTest : public testing::TransitFixture {
 protected:
  // A berth group of the given berths that sells `count` places a night online.
  void QuotaGroup(int64_t count, const std::vector<int>& berths) {
    std::string id = store::NewID();
    // Written straight to the tables, not through a service. The limit is shared by the berths
    // listed: with a count of 1 and berths 0 and 1, one online stay on berth 1 leaves no online
    // place on berth 0 for the same night.
    db().Exec(ctx_,
              "INSERT INTO berth_groups (id, marina_id, code, name, online_quota_kind, "
              "online_quota_value, created_at, updated_at) VALUES (?, ?, 'WEB', '\"G\"', "
              "'count', ?, ?, ?)",
              {id, marina_.ID(), count, now_, now_});
    for (int b : berths) {
      db().Exec(ctx_,
                "INSERT INTO berth_group_members (id, marina_id, group_id, map_id, "
                "resource_type, resource_id, created_at) VALUES (?, ?, ?, ?, 'berth', ?, ?)",
                {store::NewID(), marina_.ID(), id, harbour_.map_id, harbour_.berths[b], now_});
    }
  }

  // An input that creation accepts as it stands, for tests to alter one part at a time. The
  // departure is the morning after the last night: 2025-07-01 with 3 nights departs on 2025-07-04
  // and occupies the nights of 1, 2 and 3 July.
  OnlineTransitInput Input(int berth, std::string_view arrival, int nights) {
    OnlineTransitInput in;
    in.channel = "online";
    // The blanks around the name are deliberate: the creation test expects the vessel to be stored
    // as "Brezza".
    in.vessel = NewVesselInput{.name = " Brezza ", .loa_cm = 1000, .beam_cm = 350};
    in.arrival = Day(arrival);
    in.departure = in.arrival.AddDays(nights);
    in.placement.resource_type = "berth";
    in.placement.resource_id = harbour_.berths[berth];
    in.hold_until = now_ + 1h;
    in.policy = R"({"cancellation_tiers":[{"min_days_before":7,"refund_bp":10000}],)"
                R"("payment_mode":"full","deposit_bp":0,"refund_as":"refund",)"
                R"("reveal_berth":"never"})";
    in.booking.id = store::NewID();
    in.booking.reference = "AB" + std::to_string(++refs_) + "XYZWV";
    // The first reference, AB1XYZWV, already has eight characters. From the tenth on the tail is
    // cut, AB10XYZWV becoming AB10XYZW, so the counter stays in the text and keeps references
    // distinct.
    in.booking.reference.resize(8, 'Q');
    in.booking.token_nonce = "nonce-" + std::to_string(refs_);
    return in;
  }

  template <class F>
  auto Tx(F&& fn) {
    // The callback gets the transaction's own context as c and should use it with tx instead of
    // ctx_ and db(). Its result is handed back, and an exception ends the transaction and reaches
    // the caller.
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) { return fn(c, tx); });
  }

  // Priced before the transaction, as the booking flow does, unless `priced_inside`.
  OnlineTransit Create(OnlineTransitInput in, bool priced_inside = false) {
    // The input was taken by value, so the price filled in here does not reach the caller's copy.
    // Pricing happens outside the transaction, which then has only the finished price to store.
    if (!priced_inside && !in.price) {
      OnlinePriceInput pi;
      pi.channel = in.channel;
      pi.arrival = in.arrival;
      pi.departure = in.departure;
      pi.placement = in.placement;
      pi.vessel = in.vessel;
      in.price = svc_->PriceOnline(ctx_, marina_, pi);
    }
    return Tx([&](const Context& c, store::Tx& tx) {
      return svc_->CreateOnlineTransitTx(c, tx, marina_, OwnerWho(), in);
    });
  }

  Who OwnerWho() const {
    // A Who carrying the owner's principal, for steps a person takes. Tests pass an empty Who{}
    // where no person acts, and the cancellation test finds that audited as the system.
    Who w;
    w.principal = owner_;
    return w;
  }

  // A held online transit with the customer attached.
  std::string HeldWithCustomer(int berth, std::string_view arrival, int nights) {
    // Creation takes no customer, so attaching one is a second transaction. The contract is still
    // held afterwards, but its version has moved from 1 to 2.
    std::string id = Create(Input(berth, arrival, nights)).contract.id;
    Tx([&](const Context& c, store::Tx& tx) {
      OnlineCustomer oc;
      oc.customer_id = customer_;
      oc.vessel_name = "Brezza";
      return svc_->SetOnlineCustomerTx(c, tx, marina_, OwnerWho(), id, oc);
    });
    return id;
  }

  std::string Confirmed(int berth, std::string_view arrival, int nights) {
    // Goes from held to confirmed without a payment request in between. Confirmation turns the
    // stay's hold into an allocation of kind "transit".
    std::string id = HeldWithCustomer(berth, arrival, nights);
    Tx([&](const Context& c, store::Tx& tx) {
      return svc_->ConfirmTransitPaidTx(c, tx, marina_, &owner_, id, "provider");
    });
    return id;
  }

  store::Contract Row(const std::string& id) {
    return store::GetContract(ctx_, db(), marina_, id);
  }
  store::OnlineBooking Booking(const std::string& id) {
    return store::OnlineBookingByContract(ctx_, db(), marina_, id);
  }
  int64_t Count(std::string_view sql, std::vector<store::Value> args = {}) {
    // The query must return a row with an integer in its first column; a COUNT(*) does so even
    // when nothing matches.
    return db().QueryRow(ctx_, std::string(sql), std::move(args))->Int(0);
  }
  // A claim row stands for one night of one contract, so a stay of three nights has 3 and a
  // released stay has 0.
  int64_t Claims(const std::string& id) {
    return Count("SELECT COUNT(*) FROM online_quota_claims WHERE contract_id = ?", {id});
  }
  nlohmann::json Audit(std::string_view action) {
    // Takes the newest entry for the action whichever contract wrote it, so a test must read it
    // before another contract goes through the same action.
    auto row = db().QueryRow(
        ctx_, "SELECT diff FROM audit_log WHERE action = ? ORDER BY id DESC LIMIT 1",
        {std::string(action)});
    return nlohmann::json::parse(row->Text(0));
  }
  std::vector<std::string> EventsSince(int64_t from) {
    std::vector<std::string> out;
    for (const store::Row& r : db().Query(ctx_, "SELECT type FROM outbox_events ORDER BY id", {})) {
      out.push_back(r.Text(0));
    }
    // The offset is a count taken with Events() before the step under test. If 4 events existed
    // then, the result starts at the fifth, which works because events are appended in id order.
    return std::vector<std::string>(out.begin() + from, out.end());
  }
  int64_t Events() { return Count("SELECT COUNT(*) FROM outbox_events"); }
  // Active allocations of the contract as "kind first..last".
  std::vector<std::string> Active(const std::string& id) {
    std::vector<std::string> out;
    for (const store::Allocation& a : ContractAllocs(ctx_, db(), marina_, id)) {
      // The filter looks at the status alone and does not compare expires_at with the clock.
      if (a.status == "active") {
        // The last night is inclusive and is not the departure: two nights from 1 July read
        // "2025-07-01..2025-07-02".
        out.push_back(a.kind + " " + a.first_night.String() + ".." + a.last_night.String());
      }
    }
    return out;
  }

  // Test fixtures are built anew for each test, so the counter restarts at 0 and needs to be
  // distinct only within one test.
  int refs_ = 0;
};

TEST_P(OnlineTransitTest, CreatesAHeldTransitWithItsHoldsQuotaAndBooking) {
  // Five places leave room for the stays below, so no refusal here can come from the quota.
  QuotaGroup(5, {0, 1});
  OnlineTransitInput in = Input(0, "2025-07-01", 3);
  OnlinePriceInput pi{.channel = "online", .arrival = in.arrival, .departure = in.departure,
                      .placement = in.placement, .vessel = in.vessel};
  OnlinePrice price = svc_->PriceOnline(ctx_, marina_, pi);
  // 15000 of nights plus 3300 of VAT, so one night comes to 6100. The totals of the other tests
  // follow from that: 12200 for two nights and 24400 for four.
  EXPECT_EQ(price.Total(), 18300);  // three nights of 50.00 and VAT
  EXPECT_EQ(OnlinePrice().Total(), 0);
  // The contract created here is on another berth and for one night, yet it has to resolve to the
  // same price list as the three-night price.
  EXPECT_EQ(price.Resolved().price_list_id, Row(Create(Input(1, "2025-07-01", 1)).contract.id).price_list_id);

  // A price passed in is used as it is: a total no list would give shows it was not re-priced.
  Priced forged = *price.priced();
  forged.snapshot.breakdown.total = money::Cents(12345);
  in.price = OnlinePrice(forged);
  // Counted after the creation a few lines up, whose own events would otherwise appear in the list
  // checked at the end.
  const int64_t before = Events();
  OnlineTransit t = Create(in);
  EXPECT_EQ(t.contract.status, "held");
  EXPECT_EQ(t.contract.channel, "online");
  EXPECT_EQ(t.contract.total_cents, 12345);
  EXPECT_EQ(DecodePolicy(t.contract.policy.bytes()).online->cancellation_tiers.size(), 1u);
  // Consecutive nights on one berth make a single allocation, while the quota is claimed night by
  // night: one hold and three claims for the same stay.
  ASSERT_EQ(t.allocations.size(), 1u);
  EXPECT_EQ(t.allocations[0].kind, "hold");
  EXPECT_EQ(t.allocations[0].expires_at, now_ + 1h);
  EXPECT_EQ(Claims(t.contract.id), 3);
  store::OnlineBooking b = Booking(t.contract.id);
  EXPECT_EQ(b.id, in.booking.id);
  // Input sets no locale and no hull type, so "it" here and "other" below are the values a booking
  // gets when the caller leaves them out.
  EXPECT_EQ(b.locale, "it");
  EXPECT_EQ(b.version, 1);
  store::Vessel v = store::GetVessel(ctx_, db(), marina_, t.contract.vessel_id);
  EXPECT_EQ(v.name, "Brezza");
  EXPECT_EQ(v.hull_type, "other");
  EXPECT_EQ(v.dimensions_source, "declared");
  nlohmann::json diff = Audit("transit.create");
  EXPECT_EQ(diff["online_booking_id"], in.booking.id);
  EXPECT_EQ(diff["total_cents"], 12345);
  EXPECT_EQ(diff["allocation_ids"].size(), 1u);
  // The comparison is exact, so an added or reordered event fails it. The vessel comes first
  // because the contract refers to it, and claiming quota shows up as no event of its own.
  EXPECT_EQ(EventsSince(before),
            (std::vector<std::string>{"vessel.changed", "transit.held", "occupancy.allocated"}));

  // Without a price the stay is priced from the declared vessel, inside the caller's write
  // transaction, on both engines.
  OnlineTransit unpriced = Create(Input(1, "2025-07-10", 2), true);
  EXPECT_EQ(unpriced.contract.total_cents, 12200);
}

TEST_P(OnlineTransitTest, RefusesAnInputWithEveryFieldError) {
  // One alteration of a valid input and the complete list of errors it must give. Several faults
  // in one input have to come back together, not just the first one found.
  struct Case {
    std::string name;
    std::function<void(OnlineTransitInput&)> edit;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"367 nights", [](OnlineTransitInput& in) { in.departure = in.arrival.AddDays(367); },
       {"departure/too_long"}},
      {"channel and booking, no segment check",
       [](OnlineTransitInput& in) {
         // The resource type is wrong too, but the expected list leaves it out: with a bad channel
         // and no booking reference, just those two errors are reported.
         in.channel = "desk";
         in.booking.reference.clear();
         in.placement.resource_type = "pontoon";
       },
       {"channel/invalid", "booking/required"}},
      {"land resource",
       [](OnlineTransitInput& in) { in.placement.resource_type = "land_resource"; },
       {"placement.resource_type/invalid"}},
      {"vessel and hold",
       [](OnlineTransitInput& in) {
         // A name of blanks counts as missing, and a length of 0 is out of range. The beam keeps
         // its valid 350, so it adds no error.
         in.vessel.name = "  ";
         in.vessel.loa_cm = 0;
         in.vessel.hull_type = "raft";
         in.hold_until = Time{};
       },
       {"vessel.name/required", "vessel.loa_cm/out_of_range", "vessel.hull_type/invalid",
        "hold_until/required"}},
  };
  for (const Case& tc : cases) {
    OnlineTransitInput in = Input(0, "2025-07-01", 2);
    tc.edit(in);
    in.price = OnlinePrice();  // the check comes before any pricing
    EXPECT_EQ(Refusal([&] { Create(in); }), tc.want) << tc.name;
  }
  // Only the number of errors is compared, so the wording of a policy error can change without
  // breaking this check.
  EXPECT_EQ(Refusal([&] {
              OnlineTransitInput in = Input(0, "2025-07-01", 2);
              in.policy = R"({"payment_mode":"full","surprise":1})";
              in.price = OnlinePrice();
              Create(in);
            }).size(),
            1u);
  // The refused attempts must leave no contract behind. This has to stay ahead of the successful
  // creation that follows.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM contracts WHERE channel = 'online'"), 0);

  // The longest stay accepted, one night below the 367 refused above. No 29 February falls in
  // between, so 366 days from 2025-07-01 end on 2026-07-02.
  OnlineTransitInput longest = Input(0, "2025-07-01", 366);
  EXPECT_EQ(Create(longest).contract.ends_on, Day("2026-07-02"));
}

TEST_P(OnlineTransitTest, AFullQuotaNightRefusesTheWholeCreation) {
  QuotaGroup(1, {0, 1});
  // Uses up the group's single place for the night of 2 July, from berth 1. The stay tried next is
  // on berth 0, which is itself free on both nights, so the shared quota alone can refuse it.
  Create(Input(1, "2025-07-02", 1));
  // Counted in four tables because one creation writes to all of them. A refusal over its second
  // night must also undo the vessel, contract, booking and hold written for the whole stay.
  const int64_t contracts = Count("SELECT COUNT(*) FROM contracts");
  const int64_t vessels = Count("SELECT COUNT(*) FROM vessels");
  const int64_t bookings = Count("SELECT COUNT(*) FROM online_bookings");
  const int64_t allocs = Count("SELECT COUNT(*) FROM allocations");
  EXPECT_EQ(Refusal([&] { Create(Input(0, "2025-07-01", 2)); }),
            std::vector<std::string>{"occupancy: online quota exhausted"});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM contracts"), contracts);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM vessels"), vessels);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM online_bookings"), bookings);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM allocations"), allocs);
  // The night before it is still free.
  Create(Input(0, "2025-07-01", 1));
}

TEST_P(OnlineTransitTest, AttachesTheCustomerToAHeldTransitOnly) {
  const std::string id = Create(Input(0, "2025-07-01", 2)).contract.id;
  auto set = [&](OnlineCustomer oc) {
    return Tx([&](const Context& c, store::Tx& tx) {
      return svc_->SetOnlineCustomerTx(c, tx, marina_, OwnerWho(), id, oc);
    });
  };
  // Five faults at once, again reported together. "24:00" is refused while the "23:59" used
  // further down is accepted, and a customer who was not given is an error of its own.
  OnlineCustomer bad;
  bad.vessel_name = " ";
  bad.expected_arrival_time = "24:00";
  bad.draft_cm = -1;
  bad.hull_type = "raft";
  EXPECT_EQ(Refusal([&] { set(bad); }),
            (std::vector<std::string>{"vessel.name/required", "expected_arrival_time/invalid",
                                      "vessel.hull_type/invalid", "vessel.draft_cm/out_of_range",
                                      "customer_id/required"}));

  OnlineCustomer oc;
  oc.customer_id = customer_;
  oc.vessel_name = " Libeccio ";
  // After the blanks are trimmed 45 characters remain and the stored value keeps 40: a
  // registration that is too long is shortened, not refused.
  oc.registration = "  " + std::string(45, 'R') + " ";
  oc.flag = " ITAL ";  // cut to "ITA", which the two-letter column cannot hold
  oc.expected_arrival_time = "23:59";
  oc.notes = "  late  ";
  store::Contract c = set(oc);
  // Attaching the customer, the notes and the arrival time is one update of the contract, so the
  // version rises by one, from 1 to 2.
  EXPECT_EQ(c.version, 2);
  EXPECT_EQ(c.customer_id, customer_);
  EXPECT_EQ(c.notes, "late");
  EXPECT_EQ(c.expected_arrival_time, "23:59");
  EXPECT_EQ(c.status, "held");
  store::Vessel v = store::GetVessel(ctx_, db(), marina_, c.vessel_id);
  EXPECT_EQ(v.name, "Libeccio");
  EXPECT_EQ(v.registration, std::string(40, 'R'));
  EXPECT_EQ(v.flag, "");
  EXPECT_EQ(v.draft_cm, 0);  // a draft of 0 leaves it alone
  oc.flag = " it ";
  oc.draft_cm = 180;
  oc.hull_type = "catamaran";
  v = store::GetVessel(ctx_, db(), marina_, set(oc).vessel_id);
  // The flag is trimmed but keeps its lower case.
  EXPECT_EQ(v.flag, "it");
  EXPECT_EQ(v.draft_cm, 180);
  EXPECT_EQ(v.hull_type, "catamaran");
  // The same customer has been attached twice by now, and the vessel must still have one owner
  // row. Repeating the call does not add a second.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM vessel_parties WHERE vessel_id = ? AND role = 'owner'",
                  {c.vessel_id}),
            1);

  Tx([&](const Context& cx, store::Tx& tx) {
    return svc_->ConfirmTransitPaidTx(cx, tx, marina_, &owner_, id, "provider");
  });
  // Once the transit is confirmed the customer can no longer be set this way; the refusal names
  // the action "update".
  EXPECT_EQ(Refusal([&] { set(oc); }),
            std::vector<std::string>{"contract: invalid transition: update from confirmed"});
}

TEST_P(OnlineTransitTest, ApprovalBeforePaymentThenConfirmationAndCancellation) {
  QuotaGroup(5, {0});
  const std::string id = HeldWithCustomer(0, "2025-07-01", 2);
  auto request = [&](std::string reason, Time deadline) {
    return Tx([&](const Context& c, store::Tx& tx) {
      ApprovalRequest r{OwnerWho(), id, reason, deadline, ""};
      return svc_->RequestApprovalTx(c, tx, marina_, r);
    });
  };
  // Reasons are matched exactly: "loa" is accepted below, while upper case and an empty text are
  // not.
  EXPECT_EQ(Refusal([&] { request("LOA", now_ + 2h); }),
            std::vector<std::string>{"contract: invalid approval reason"});
  EXPECT_EQ(Refusal([&] { request("", now_ + 2h); }),
            std::vector<std::string>{"contract: invalid approval reason"});
  // The hold is given 15 minutes beyond the deadline. A deadline 15 minutes ago would end it
  // exactly now, which counts as lapsed; one 10 minutes ago leaves 5 minutes and is accepted.
  EXPECT_EQ(Refusal([&] { request("loa", now_ - 15min); }),
            std::vector<std::string>{"occupancy: hold expired"});

  const int64_t before = Events();
  store::Contract c = request("loa", now_ - 10min);
  EXPECT_EQ(c.status, "awaiting_approval");
  // Giving the hold a new end raises no occupancy event; the two events concern the contract
  // alone.
  EXPECT_EQ(EventsSince(before),
            (std::vector<std::string>{"transit.changed", "transit.approval_requested"}));
  EXPECT_EQ(Booking(id).approval_reason, "loa");
  EXPECT_EQ(Booking(id).approval_deadline, now_ - 10min);
  for (const store::Allocation& a : ContractAllocs(ctx_, db(), marina_, id)) {
    if (a.status == "active") {
      // Minus 10 minutes plus the 15 of grace. The hold originally ran to now_ + 1h, so a request
      // for approval can also shorten it.
      EXPECT_EQ(a.expires_at, now_ + 5min);
    }
  }
  EXPECT_EQ(Audit("transit.request_approval")["reason"], "loa");

  // An expected version of 0 skips the version check, as approve(0) shows below; another number
  // has to match the stored version.
  auto approve = [&](int64_t expected) {
    return Tx([&](const Context& cx, store::Tx& tx) {
      return svc_->ApproveTx(cx, tx, marina_, OwnerWho(), id, expected, now_ + 24h);
    });
  };
  EXPECT_EQ(Refusal([&] { approve(c.version + 7); }),
            std::vector<std::string>{"contract: version mismatch"});
  c = approve(0);
  // No money has been authorised yet, so approval leads on to payment and not to a confirmed stay.
  // The berth remains on a hold until then.
  EXPECT_EQ(c.status, "pending_payment");
  EXPECT_EQ(Booking(id).approved_by_user_id, user_id_);
  EXPECT_EQ(Active(id), std::vector<std::string>{"hold 2025-07-01..2025-07-02"});

  c = Tx([&](const Context& cx, store::Tx& tx) {
    return svc_->ConfirmTransitPaidTx(cx, tx, marina_, &owner_, id, "provider");
  });
  EXPECT_EQ(c.status, "confirmed");
  // Confirmation keeps the two claims made at creation and does not add a second set for the same
  // nights.
  EXPECT_EQ(Claims(id), 2);

  // An empty Who acts here, which is why the audit entry checked below has the actor type
  // "system".
  c = Tx([&](const Context& cx, store::Tx& tx) {
    return svc_->CancelOnlineTransitTx(cx, tx, marina_, Who{}, id, 0, "  changed plans ");
  });
  EXPECT_EQ(c.status, "cancelled");
  EXPECT_EQ(c.cancel_reason, "changed plans");
  EXPECT_EQ(Claims(id), 0);
  EXPECT_TRUE(Active(id).empty());
  EXPECT_EQ(Audit("transit.cancel")["allocation_ids"].size(), 1u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'transit.cancel' AND "
                  "actor_type = 'system'"),
            1);
  // A repeated cancellation is refused, unlike a repeated payment confirmation, which returns the
  // contract unchanged.
  EXPECT_EQ(Refusal([&] {
              Tx([&](const Context& cx, store::Tx& tx) {
                return svc_->CancelOnlineTransitTx(cx, tx, marina_, Who{}, id, 0, "");
              });
            }),
            std::vector<std::string>{"contract: invalid transition: cancel from cancelled"});
}

// An approved booking whose capture never confirms it: its hold lapses like any other, and
// then it neither holds the berth nor counts among the live online holds.
TEST_P(OnlineTransitTest, AnApprovedBookingLeftAwaitingApprovalExpiresWithItsHold) {
  QuotaGroup(5, {0});
  const std::string id = HeldWithCustomer(0, "2025-07-01", 2);
  Tx([&](const Context& c, store::Tx& tx) {
    return svc_->RequestTransitPaymentTx(c, tx, marina_, &owner_, id, 0, now_ + 1h);
  });
  // The payment is authorised but not yet captured, which moves the booking from pending_payment
  // to awaiting_approval.
  Tx([&](const Context& c, store::Tx& tx) {
    ApprovalRequest r{Who{}, id, "always", now_ + 2h, ""};
    return svc_->PaymentAuthorizedTx(c, tx, marina_, r);
  });
  Tx([&](const Context& c, store::Tx& tx) {
    return svc_->MarkApprovedTx(c, tx, marina_, Who{}, id, 0, now_ + 3h);
  });
  // Marking the approval does not change the status, so what follows rests on the hold's end at
  // now_ + 3h and not on a new state.
  ASSERT_EQ(Row(id).status, "awaiting_approval");
  ASSERT_EQ(store::CountLiveOnlineHolds(ctx_, db(), marina_), 1);

  // While the approved hold lasts the run leaves the booking alone.
  clock_.Set(now_ + 2h);
  // The hold set by the payment request ended after one hour. The booking survives this run
  // because the later steps moved that end, the last of them to three hours.
  svc_->ExpireMarina(ctx_, marina_.ID());
  EXPECT_EQ(Row(id).status, "awaiting_approval");
  EXPECT_EQ(store::CountLiveOnlineHolds(ctx_, db(), marina_), 1);

  clock_.Set(now_ + 3h + 1min);
  EXPECT_EQ(svc_->ExpireMarina(ctx_, marina_.ID()).transits, 1);
  store::Contract c = Row(id);
  // A lapse from awaiting_approval ends as cancelled with the reason "expired". A plain held
  // transit takes the status "expired" instead, as the late confirmation test shows.
  EXPECT_EQ(c.status, "cancelled");
  EXPECT_EQ(c.cancel_reason, "expired");
  EXPECT_TRUE(Active(id).empty());
  EXPECT_EQ(Claims(id), 0);
  EXPECT_EQ(store::CountLiveOnlineHolds(ctx_, db(), marina_), 0);
  EXPECT_EQ(Audit("transit.expire")["from_status"], "awaiting_approval");
  // A second run finds nothing more to do.
  EXPECT_EQ(svc_->ExpireMarina(ctx_, marina_.ID()).transits, 0);
}

TEST_P(OnlineTransitTest, AuthorisedPaymentIsApprovedOnceAndThenCannotLapse) {
  QuotaGroup(5, {0});
  const std::string id = HeldWithCustomer(0, "2025-07-01", 2);
  Tx([&](const Context& c, store::Tx& tx) {
    return svc_->RequestTransitPaymentTx(c, tx, marina_, &owner_, id, 0, now_ + 1h);
  });
  testing::RecordingOnlineHooks hooks;
  svc_->SetOnlineHooks(&hooks);
  auto authorized = [&] {
    return Tx([&](const Context& c, store::Tx& tx) {
      ApprovalRequest r{Who{}, id, "always", now_ + 2h, ""};
      return svc_->PaymentAuthorizedTx(c, tx, marina_, r);
    });
  };
  hooks.fail = true;
  // The hook runs inside the transaction, so its failure takes the authorisation with it: the
  // status and the approval reason checked next are as they were before.
  EXPECT_EQ(Refusal(authorized), std::vector<std::string>{"hooks: booking service down"});
  EXPECT_EQ(Row(id).status, "pending_payment");
  EXPECT_EQ(Booking(id).approval_reason, "");
  hooks.fail = false;
  EXPECT_EQ(authorized().status, "awaiting_approval");
  // The service holds a bare pointer to the local hooks object, so it must be cleared before that
  // object goes out of scope.
  svc_->SetOnlineHooks(nullptr);
  // One entry, although authorisation was tried twice: the attempt that failed is not among those
  // heard.
  EXPECT_EQ(hooks.heard, std::vector<std::string>{id + " always"});
  EXPECT_EQ(Audit("transit.payment_authorized")["from_status"], "pending_payment");
  auto mark = [&] {
    return Tx([&](const Context& c, store::Tx& tx) {
      Who device;
      // The principal carries a user id as well, yet approved_by_user_id must stay empty below: an
      // approval by a device is not credited to a user.
      device.principal = auth::Principal{.kind = "device", .user_id = user_id_,
                                         .device_id = store::NewID()};
      return svc_->MarkApprovedTx(c, tx, marina_, device, id, 0, now_ + 3h);
    });
  };
  EXPECT_EQ(mark().status, "awaiting_approval");
  EXPECT_EQ(Booking(id).approved_by_user_id, "");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'transit.approve' AND "
                  "actor_type = 'device'"),
            1);
  // The status is awaiting_approval before and after the approval, so it cannot reveal a second
  // one. The booking's approval time is what has changed by then.
  EXPECT_NE(Booking(id).approved_at, Time{});
  const std::string twice = "contract: invalid transition: approve from awaiting_approval";
  EXPECT_EQ(Refusal(mark), std::vector<std::string>{twice});

  auto reject = [&](std::string action, std::string reason) {
    return Tx([&](const Context& c, store::Tx& tx) {
      return svc_->RejectTx(c, tx, marina_, Rejection{Who{}, id, 0, action, reason});
    });
  };
  EXPECT_EQ(Refusal([&] { reject("cancel", ""); }),
            std::vector<std::string>{"contract: reject needs reject or expire"});
  EXPECT_EQ(Refusal([&] { reject("reject", std::string(501, 'x')); }),
            std::vector<std::string>{"reason/too_long"});
  // Expiry is refused once the booking has been approved, while the same call succeeds in the next
  // test, where nobody has approved. An explicit rejection is still possible.
  EXPECT_EQ(Refusal([&] { reject("expire", "approval_timeout"); }),
            std::vector<std::string>{
                "contract: invalid transition: expire from awaiting_approval"});
  store::Contract c = reject("reject", " ");
  EXPECT_EQ(c.status, "cancelled");
  EXPECT_EQ(c.cancel_reason, "");
  // A blank reason leaves the contract's cancel reason empty, but the booking records "rejected"
  // in its place.
  EXPECT_EQ(Booking(id).reject_reason, "rejected");
  EXPECT_EQ(Claims(id), 0);
  EXPECT_TRUE(Active(id).empty());
}

TEST_P(OnlineTransitTest, ExpiryOfAnApprovalSetsTheInquiryDeclined) {
  std::string inquiry = store::NewID();
  db().Exec(ctx_,
            "INSERT INTO inquiries (id, marina_id, channel, source, purpose, loa_cm, beam_cm, "
            "arrival, departure, created_at, updated_at) VALUES (?, ?, 'online', 'public', "
            "'transit', 1000, 350, '2025-07-01', '2025-07-03', ?, ?)",
            {inquiry, marina_.ID(), now_, now_});
  OnlineTransitInput in = Input(0, "2025-07-01", 2);
  // The link to the inquiry is made through the booking. It is how the expiry below finds the
  // inquiry whose outcome it sets.
  in.booking.inquiry_id = inquiry;
  const std::string id = Create(in).contract.id;
  Tx([&](const Context& c, store::Tx& tx) {
    return svc_->RequestApprovalTx(c, tx, marina_, {Who{}, id, "group", now_ + 1h, ""});
  });
  store::Contract c = Tx([&](const Context& cx, store::Tx& tx) {
    return svc_->RejectTx(cx, tx, marina_,
                          Rejection{Who{}, id, 0, "expire", "approval_timeout"});
  });
  // A reason that was given goes to both the contract and the booking, unlike the blank one in the
  // previous test.
  EXPECT_EQ(c.cancel_reason, "approval_timeout");
  EXPECT_EQ(Booking(id).reject_reason, "approval_timeout");
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT outcome FROM inquiries WHERE id = ?", {inquiry})->Text(0),
            "declined_other");
}

TEST_P(OnlineTransitTest, HoldExtensionRetakesLapsedHoldsWhileTheirNightsAreFree) {
  const std::string free = Create(Input(0, "2025-07-01", 2)).contract.id;
  const std::string taken = Create(Input(1, "2025-07-01", 2)).contract.id;
  clock_.Set(now_ + 62min);  // both holds lapsed two minutes ago, not swept
  OnlineTransitInput other = Input(1, "2025-07-02", 1);
  // The clock already stands 62 minutes on, so the usual end of now_ + 1h would be in the past.
  // This stay takes berth 1 for 2 July, the second night of the lapsed hold there.
  other.hold_until = now_ + 5h;
  Create(other);
  auto extend = [&](const std::string& id) {
    Tx([&](const Context& c, store::Tx& tx) {
      svc_->ExtendHoldTx(c, tx, marina_, id, now_ + 3h);
      return 0;
    });
  };
  const int64_t before = Events();
  extend(free);
  // Retaking the hold is a matter for occupancy alone: the contract changes neither status nor
  // dates and raises no event.
  EXPECT_EQ(EventsSince(before), std::vector<std::string>{"occupancy.allocated"});
  EXPECT_EQ(Active(free), std::vector<std::string>{"hold 2025-07-01..2025-07-02"});
  int linked = 0;
  for (const store::Allocation& a : ContractAllocs(ctx_, db(), marina_, free)) {
    if (a.status == "active") {
      EXPECT_EQ(a.expires_at, now_ + 3h);
      // The lapsed hold is not revived in place. A new allocation is made that names the old one
      // in moved_from_id, and exactly one such link is expected.
      linked += a.moved_from_id.empty() ? 0 : 1;
    }
  }
  EXPECT_EQ(linked, 1);
  // The night of 1 July is still free on berth 1, but 2 July is taken, and one lost night is
  // enough to refuse the extension.
  EXPECT_EQ(Refusal([&] { extend(taken); }), std::vector<std::string>{"occupancy: hold expired"});
  // A firm allocation is not a hold to extend.
  const std::string firm = Confirmed(2, "2025-08-01", 1);
  EXPECT_EQ(Refusal([&] { extend(firm); }),
            std::vector<std::string>{"occupancy: allocation not active"});
}

TEST_P(OnlineTransitTest, ChangesAConfirmedStayAtTheAgreedPrice) {
  QuotaGroup(1, {0, 1});
  const std::string id = Confirmed(0, "2025-07-10", 3);
  // Priced by the id of the stored vessel, where a new booking is priced from declared dimensions.
  auto price = [&](std::string_view arrival, int nights, int berth) {
    OnlinePriceInput pi;
    pi.channel = "online";
    pi.arrival = Day(arrival);
    pi.departure = pi.arrival.AddDays(nights);
    pi.placement.resource_type = "berth";
    pi.placement.resource_id = harbour_.berths[berth];
    pi.vessel_id = Row(id).vessel_id;
    return svc_->PriceOnline(ctx_, marina_, pi);
  };
  auto change = [&](std::string_view arrival, int nights, int berth, int64_t agreed) {
    OnlineStayRequest r;
    r.contract_id = id;
    r.change.arrival = Day(arrival);
    r.change.departure = r.change.arrival.AddDays(nights);
    r.change.placement.resource_type = "berth";
    r.change.placement.resource_id = harbour_.berths[berth];
    // The fresh price and the total the customer agreed to travel separately, so the service can
    // compare them and refuse when they differ.
    r.change.price = price(arrival, nights, berth);
    r.change.expected_total_cents = agreed;
    return Tx([&](const Context& c, store::Tx& tx) {
      return svc_->ChangeOnlineStayTx(c, tx, marina_, r);
    });
  };
  const std::string stale = "contract: online price changed";
  // Four nights cost 24400, so an agreed total one cent higher is enough to refuse the change.
  EXPECT_EQ(Refusal([&] { change("2025-07-11", 4, 0, 24401); }), std::vector<std::string>{stale});
  // The agreed total is right here, two nights at 6100. The arrival date is what is refused, and
  // it is reported as a transition that is not allowed.
  EXPECT_EQ(Refusal([&] { change("2025-06-15", 2, 0, 12200); }),
            std::vector<std::string>{
                "contract: invalid transition: change_stay from confirmed"});
  EXPECT_EQ(Refusal([&] {
              OnlineStayRequest r;
              r.contract_id = id;
              Tx([&](const Context& c, store::Tx& tx) {
                return svc_->ChangeOnlineStayTx(c, tx, marina_, r);
              });
            }),
            std::vector<std::string>{
                "contract: online stay change needs a price and the occupancy service"});

  // Nights 11 and 12 were the transit's own, and so was the group's only online place.
  const int64_t before = Events();
  OnlineStayResult r = change("2025-07-11", 4, 0, 24400);
  EXPECT_EQ(r.effect.old_total_cents, 18300);
  EXPECT_EQ(r.effect.new_total_cents, 24400);
  EXPECT_EQ(r.effect.delta_cents, 6100);
  EXPECT_TRUE(r.effect.applied);
  EXPECT_EQ(r.contract.status, "confirmed");
  EXPECT_EQ(r.contract.starts_on, Day("2025-07-11"));
  EXPECT_EQ(Row(id).total_cents, 24400);
  EXPECT_EQ(Active(id), std::vector<std::string>{"transit 2025-07-11..2025-07-14"});
  // The stay moves from the nights of 10 to 12 July to those of 11 to 14 July: the claim for 10
  // July goes and those for 13 and 14 July are added.
  EXPECT_EQ(Claims(id), 4);
  // The old nights are released before the new ones are allocated; otherwise the transit would
  // collide with itself on 11 and 12 July.
  EXPECT_EQ(EventsSince(before), (std::vector<std::string>{"occupancy.released",
                                                           "transit.changed",
                                                           "occupancy.allocated"}));
  EXPECT_EQ(Audit("transit.stay")["old"]["total_cents"], 18300);

  // A shorter stay is cheaper; another online booking fills the group on a new night.
  EXPECT_EQ(change("2025-07-11", 2, 0, 12200).effect.delta_cents, -12200);
  // Takes the group's one place for 20 July from berth 1, so moving to 19 and 20 July fails on its
  // second night even though berth 0 is free.
  Create(Input(1, "2025-07-20", 1));
  EXPECT_EQ(Refusal([&] { change("2025-07-19", 2, 0, 12200); }),
            std::vector<std::string>{"occupancy: online quota exhausted"});
  // The refused change must leave the stay whole: the old nights and their claims, given up within
  // that transaction, are back after it fails.
  EXPECT_EQ(Active(id), std::vector<std::string>{"transit 2025-07-11..2025-07-12"});
  EXPECT_EQ(Claims(id), 2);
}

TEST_P(OnlineTransitTest, AnExpiredTransitIsConfirmedLateWithItsQuotaTakenBack) {
  QuotaGroup(1, {0});
  const std::string id = HeldWithCustomer(0, "2025-07-01", 2);
  clock_.Set(now_ + 2h);
  svc_->ExpireMarina(ctx_, marina_.ID());
  ASSERT_EQ(Row(id).status, "expired");
  // Expiry gave both nights back to the quota, so the late confirmation has to claim them again as
  // well as the berth.
  EXPECT_EQ(Claims(id), 0);
  EXPECT_TRUE(Tx([&](const Context& c, store::Tx& tx) {
    return svc_->LateRecoverableTx(c, tx, marina_, id);
  }));
  store::Contract c = Tx([&](const Context& cx, store::Tx& tx) {
    return svc_->ConfirmTransitPaidTx(cx, tx, marina_, &owner_, id, "provider");
  });
  EXPECT_EQ(c.status, "confirmed");
  EXPECT_EQ(Claims(id), 2);
  // The nights come back directly as a "transit" allocation, with no new hold in between.
  EXPECT_EQ(Active(id), std::vector<std::string>{"transit 2025-07-01..2025-07-02"});
}

// TEST_P only defines the cases; they run once the suite is instantiated with its parameters, here
// the database engines.
VORLO_DB_SUITE(OnlineTransitTest);

}  // namespace
}  // namespace vorlo::contract
