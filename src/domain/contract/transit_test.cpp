/*
 * Drives the transit operations of the contract service against a database and checks what they
 * leave behind: the contract row, its allocations, outbox events and audit entries. The tests
 * build a request with Input, call the service, then read the results back through the fixture's
 * helpers. Statuses the public calls do not easily reach are set with direct SQL. The last tests
 * go through the presence register, which calls the contract service by way of PresenceHooks. Time
 * comes from a settable clock, so holds lapse and arrival days come without waiting.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/contract/errors.h"
#include "domain/contract/contract_fixture_test.h"
#include "domain/contract/service.h"
#include "domain/contract/presence_hooks.h"
#include "domain/contract/transit.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/occupancy/harbour_fixture_test.h"
#include "domain/occupancy/service.h"
#include "domain/pricelist/errors.h"
#include "domain/presence/errors.h"
#include "domain/presence/service.h"
#include "domain/pricelist/service.h"
#include "store/customers.h"
#include "store/db/errors.h"
#include "store/inquiries.h"
#include "store/presences.h"
#include "store/vessels.h"

namespace vorlo::contract {
namespace {

calendar::Date TD(std::string_view s) { return calendar::Parse(s); }

// Adds one customer, one vessel and the reading helpers to the shared contract fixture. No price
// list is active until a test calls ActivatePriceList.
class TransitTest : public testing::ContractServiceFixture {
 protected:
  // Transits are built without a mailer.
  Mailer* ServiceMailer() override { return nullptr; }

  // The base set-up has to run first, because the rows below use its marina, time and database.
  // The vessel measures 900 by 300 cm, the same size as in NewInquiry.
  void SetUp() override {
    ContractServiceFixture::SetUp();
    store::Customer c;
    c.id = customer_ = store::NewID();
    c.marina_id = marina_.ID();
    c.kind = "person";
    c.last_name = "Bianchi";
    c.billing_address = store::JSON("{}");
    c.locale = "it";
    c.emails = store::JSON("[]");
    c.phones = store::JSON("[]");
    c.created_at = c.updated_at = now_;
    store::InsertCustomer(ctx_, db(), c);

    store::Vessel v;
    v.id = vessel_ = store::NewID();
    v.marina_id = marina_.ID();
    v.name = "Libeccio";
    v.hull_type = "other";
    v.loa_cm = 900;
    v.beam_cm = 300;
    v.dimensions_source = "declared";
    v.engines = store::JSON("[]");
    v.created_at = v.updated_at = now_;
    store::InsertVessel(ctx_, db(), v);
  }

  // One rate of 5000 cents a night for transits. Desk transits need it to be created at all, while
  // the walk-in tests leave it out to get an unpriced contract.
  void ActivatePriceList() {
    ActivateList({.class_code = "trn", .class_name = "Transiti", .item_code = "TRANSIT",
                  .item_name = "Transito", .list_code = "TRN", .list_name = "Transiti",
                  .contract_type = "transit", .unit = "night", .amount_cents = 5000});
  }

  // A valid desk request with one placement for the whole stay. `berth` is an index into the
  // fixture's berths. The segment ends on the night before departure: arrival on 1 July with three
  // nights departs on 4 July, and the last night is 3 July.
  TransitInput Input(int berth, std::string_view arrival = "2025-07-01", int nights = 3) {
    TransitInput in;
    in.vessel_id = vessel_;
    in.customer_id = customer_;
    in.arrival = TD(arrival);
    in.departure = in.arrival.AddDays(nights);
    Segment s;
    s.resource_type = "berth";
    s.resource_id = harbour_.berths[berth];
    s.first = in.arrival;
    s.last = in.departure.AddDays(-1);
    in.placements = {s};
    return in;
  }

  // An open inquiry for the same dates as the default Input, so a transit can be created from it.
  // Returns its id.
  std::string NewInquiry() {
    store::Inquiry i;
    i.id = store::NewID();
    i.marina_id = marina_.ID();
    i.channel = "desk";
    i.source = "phone";
    i.purpose = "transit";
    i.loa_cm = 900;
    i.beam_cm = 300;
    i.arrival = TD("2025-07-01");
    i.departure = TD("2025-07-04");
    i.outcome = "open";
    i.created_at = i.updated_at = now_;
    store::InsertInquiry(ctx_, db(), i);
    return i.id;
  }

  // Expects a query that yields a row whatever the data, as COUNT(*) does, because the first row
  // is read without a check.
  int64_t Count(std::string_view sql) { return db().QueryRow(ctx_, std::string(sql), {})->Int(0); }

  // The whole outbox in the order of event ids. Tests note the size before a call and compare what
  // follows, which checks the order of the new events as well as their types.
  std::vector<std::string> EventTypes() {
    std::vector<std::string> out;
    for (const store::Row& row :
         db().Query(ctx_, "SELECT type FROM outbox_events ORDER BY id", {})) {
      out.push_back(row.Text(0));
    }
    return out;
  }

  // The newest event of that type, by id. One must have been written already, since the row is
  // read without a check.
  nlohmann::json LastPayload(std::string_view type) {
    auto row = db().QueryRow(
        ctx_, "SELECT payload FROM outbox_events WHERE type = ? ORDER BY id DESC LIMIT 1",
        {std::string(type)});
    return nlohmann::json::parse(row->Text(0));
  }

  // The newest entry is picked by creation time, so two entries of one action written at the same
  // clock time cannot be told apart. A test that reads the same action twice has to move the clock
  // in between.
  nlohmann::json LastAudit(std::string_view action) {
    auto row = db().QueryRow(
        ctx_, "SELECT diff FROM audit_log WHERE action = ? ORDER BY created_at DESC LIMIT 1",
        {std::string(action)});
    return nlohmann::json::parse(row->Text(0));
  }

  // Turns a thrown Error into its message and a normal return into a marker text, so one
  // comparison covers both outcomes. Exceptions of other types pass through and fail the test.
  template <class F>
  std::string ErrorOf(F&& fn) {
    try {
      fn();
    } catch (const Error& e) {
      return e.message();
    }
    return "<no error>";
  }
};
VORLO_DB_SUITE(TransitTest);

TEST_P(TransitTest, DeskTransitIsHeldPricedAndBooksItsInquiry) {
  ActivatePriceList();
  std::string inquiry = NewInquiry();
  TransitInput in = Input(0);
  in.inquiry_id = inquiry;
  in.expected_arrival_time = "18:30";
  // The set-up may have written events already, so the comparison further down starts from this
  // position.
  size_t before = EventTypes().size();
  Detail d = svc_->CreateTransit(ctx_, &owner_, marina_.ID(), in);
  EXPECT_EQ(d.row.kind, "transit");
  EXPECT_EQ(d.row.status, "held");
  EXPECT_EQ(d.code, "TRN-2025-0001");
  EXPECT_EQ(d.row.channel, "desk");
  // Three times 5000 is 15000, and the remaining 3300 is 22 percent of that.
  EXPECT_EQ(d.row.total_cents, 18300);  // three nights at 50.00 plus VAT
  ASSERT_EQ(d.allocations.size(), 1u);
  EXPECT_EQ(d.allocations[0].kind, "hold");
  // An unconfirmed desk transit keeps its berth for 24 hours. The tests on lapsed holds move the
  // clock relative to this limit.
  EXPECT_EQ(d.hold_expires_at, now_ + std::chrono::hours(24));
  Policy policy = DecodePolicy(d.row.policy.bytes());
  EXPECT_EQ(policy.version, 2);
  EXPECT_TRUE(policy.allow_segments);

  std::vector<std::string> types = EventTypes();
  // The event of the transit itself comes first, then the allocation, and the inquiry last.
  EXPECT_EQ(std::vector<std::string>(types.begin() + static_cast<long>(before), types.end()),
            (std::vector<std::string>{"transit.held", "occupancy.allocated", "inquiry.changed"}));
  EXPECT_EQ(LastPayload("transit.held")["to"], "2025-07-03");  // the last night
  nlohmann::json audit = LastAudit("transit.create");
  EXPECT_EQ(audit["to"], "2025-07-04");  // the departure
  EXPECT_EQ(audit["allocation_ids"], nlohmann::json::array({d.allocations[0].id}));
  store::Inquiry inq = store::GetInquiry(ctx_, db(), marina_, inquiry);
  // Creating the transit closes the inquiry and links it to the new contract in the same call.
  EXPECT_EQ(inq.outcome, "booked");
  EXPECT_EQ(inq.contract_id, d.row.id);

  // The QR payload of the transit, and none for another kind or a missing contract.
  std::string qr = svc_->TransitQrPayload(ctx_, &owner_, marina_.ID(), d.row.id);
  EXPECT_EQ(qr, "VT1:" + d.row.id);
  // Four characters of prefix and 36 of the UUID.
  EXPECT_EQ(qr.size(), 40u);
  // The same row is turned into a mooring contract directly in the database, so the refusal that
  // follows is due to its kind and not to an unknown id.
  db().Exec(ctx_, "UPDATE contracts SET kind = 'mooring', status = 'draft', term = 'annual' "
                  "WHERE id = ?", {d.row.id});
  EXPECT_EQ(ErrorOf([&] { svc_->TransitQrPayload(ctx_, &owner_, marina_.ID(), d.row.id); }),
            "store: not found");
}

TEST_P(TransitTest, RefusedCreationLeavesNothingBehind) {
  ActivatePriceList();
  svc_->CreateTransit(ctx_, &owner_, marina_.ID(), Input(0));
  // Counted after the first transit exists, so the two refused calls must leave these four totals
  // exactly as they are.
  int64_t contracts = Count("SELECT COUNT(*) FROM contracts");
  int64_t vessels = Count("SELECT COUNT(*) FROM vessels");
  int64_t events = Count("SELECT COUNT(*) FROM outbox_events");
  int64_t audits = Count("SELECT COUNT(*) FROM audit_log");
  // A new vessel on a night already held: the ledger refuses and the vessel goes too.
  TransitInput in = Input(0, "2025-07-02", 1);
  in.vessel_id.clear();
  in.new_vessel = NewVesselInput{.name = "Grecale", .loa_cm = 800, .beam_cm = 280};
  // Any error will do here; what matters is that the vessel inserted along the way is gone
  // afterwards.
  EXPECT_NE(ErrorOf([&] { svc_->CreateTransit(ctx_, &owner_, marina_.ID(), in); }), "<no error>");
  // An unknown inquiry undoes a creation that would otherwise succeed.
  TransitInput other = Input(1);
  // A fresh id that belongs to no inquiry. Berth 1 is free, so nothing else stands in the way of
  // this creation.
  other.inquiry_id = store::NewID();
  EXPECT_EQ(ErrorOf([&] { svc_->CreateTransit(ctx_, &owner_, marina_.ID(), other); }),
            "auth: not found");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM contracts"), contracts);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM vessels"), vessels);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events"), events);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log"), audits);
  // The one active allocation is that of the first transit. Another would mean that a refused call
  // had kept its berth.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM allocations WHERE status = 'active'"), 1);
}

TEST_P(TransitTest, ConfirmationMakesHoldsFirmAndIsRefusedTwice) {
  ActivatePriceList();
  Detail d = svc_->CreateTransit(ctx_, &owner_, marina_.ID(), Input(0));
  // The reference may have 200 characters once trimmed: 201 between blanks are refused here, and
  // 200 between blanks are accepted below and stored without them.
  EXPECT_EQ(ErrorOf([&] {
              svc_->ConfirmTransit(ctx_, &owner_, marina_.ID(), d.row.id, d.row.version,
                                   " " + std::string(201, 'r') + " ", false);
            }),
            "auth: invalid input (1 fields)");
  // Stands for a caller working from another state of the row. Neither refusal changes the row, so
  // the original version is still right for the confirmation that follows.
  EXPECT_EQ(ErrorOf([&] {
              svc_->ConfirmTransit(ctx_, &owner_, marina_.ID(), d.row.id, d.row.version + 1,
                                   "", false);
            }),
            "contract: version mismatch");
  Detail c = svc_->ConfirmTransit(ctx_, &owner_, marina_.ID(), d.row.id, d.row.version,
                                  "  " + std::string(200, 'r') + "  ", true);
  EXPECT_EQ(c.row.status, "confirmed");
  EXPECT_EQ(c.row.confirmation_source, "manual");
  EXPECT_EQ(c.row.confirmation_ref, std::string(200, 'r'));
  EXPECT_EQ(c.row.confirmed_by_user_id, user_id_);
  EXPECT_TRUE(c.row.pay_at_departure);
  ASSERT_EQ(c.allocations.size(), 1u);
  // The hold is converted in place: there is still one allocation, and its id appears under
  // "converted" in the audit entry. With no hold left, the expiry reads as the zero time.
  EXPECT_EQ(c.allocations[0].kind, "transit");
  EXPECT_EQ(c.hold_expires_at, Time{});
  nlohmann::json audit = LastAudit("transit.confirm");
  EXPECT_EQ(audit["from_status"], "held");
  EXPECT_EQ(audit["converted"], nlohmann::json::array({d.allocations[0].id}));
  EXPECT_TRUE(audit["reallocated"].empty());
  EXPECT_EQ(audit.dump().find("rrrr"), std::string::npos);  // the reference is never logged
  EXPECT_EQ(LastPayload("transit.confirmed")["confirmation_source"], "manual");

  // Version 0 skips the version check, so the call gets as far as the transition table and is
  // refused there.
  EXPECT_EQ(ErrorOf([&] {
              svc_->ConfirmTransit(ctx_, &owner_, marina_.ID(), d.row.id, 0, "", false);
            }),
            "contract: invalid transition: confirm from confirmed");
}

TEST_P(TransitTest, ConfirmationRulesOfTheStep) {
  ActivatePriceList();
  TransitInput no_customer = Input(0);
  no_customer.customer_id.clear();
  Detail d = svc_->CreateTransit(ctx_, &owner_, marina_.ID(), no_customer);
  // A transit may be held without a customer but not confirmed without one.
  EXPECT_EQ(ErrorOf([&] {
              svc_->ConfirmTransit(ctx_, &owner_, marina_.ID(), d.row.id, 0, "", false);
            }),
            "contract: customer required");
  // Supplies the customer directly, so that the cases below fail for their own reason and not for
  // this one.
  db().Exec(ctx_, "UPDATE contracts SET customer_id = ? WHERE id = ?", {customer_, d.row.id});
  struct Case {
    std::string status, channel, source, want;
  };
  // Late confirmation needs both the online channel and the provider as source; the two expired
  // cases miss one condition each and are refused under the action name confirm_late. From
  // cancelled, the plain confirm is what gets refused.
  for (const Case& k : std::vector<Case>{
           {"held", "desk", "channel", "contract: channel confirmation of a non-channel transit"},
           {"held", "desk", "cash", "contract: unknown confirmation source"},
           {"expired", "desk", "provider",
            "contract: invalid transition: confirm_late from expired"},
           {"expired", "online", "manual",
            "contract: invalid transition: confirm_late from expired"},
           {"cancelled", "desk", "manual", "contract: invalid transition: confirm from cancelled"},
       }) {
    db().Exec(ctx_, "UPDATE contracts SET status = ?, channel = ? WHERE id = ?",
              {k.status, k.channel, d.row.id});
    std::string got = ErrorOf([&] {
      // ConfirmTx works inside a transaction the caller has opened and on a row the caller has
      // locked, so the test does both first. Calling it directly also lets the source be chosen.
      db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
        store::Contract row = LockContract(c, tx, marina_, 0, d.row.id, "transit");
        svc_->ConfirmTx(c, tx, marina_, Who{}, row, k.source, "", false);
      });
    });
    // Status and channel are set anew for each case, and a refused confirmation must not change
    // them, so the cases do not depend on one another.
    EXPECT_EQ(got, k.want) << k.status << "/" << k.channel << "/" << k.source;
  }
  // A mooring contract is not found as a transit.
  db().Exec(ctx_, "UPDATE contracts SET kind = 'mooring', status = 'draft', term = 'annual', "
                  "channel = 'desk' WHERE id = ?", {d.row.id});
  EXPECT_EQ(ErrorOf([&] {
              svc_->ConfirmTransit(ctx_, &owner_, marina_.ID(), d.row.id, 0, "", false);
            }),
            "auth: not found");
}

TEST_P(TransitTest, LapsedHoldIsAllocatedAgainOnAFreeBerth) {
  ActivatePriceList();
  Detail d = svc_->CreateTransit(ctx_, &owner_, marina_.ID(), Input(0));
  clock_.Set(now_ + std::chrono::hours(24));  // expiry equal to now counts as lapsed
  Detail c = svc_->ConfirmTransit(ctx_, &owner_, marina_.ID(), d.row.id, 0, "", false);
  EXPECT_EQ(c.row.status, "confirmed");
  ASSERT_EQ(c.allocations.size(), 2u);
  // The lapsed hold is not revived. It stays as an expired allocation, and a new one for the
  // transit points back to it through moved_from_id, which keeps the history of the berth.
  EXPECT_EQ(c.allocations[0].status, "expired");
  EXPECT_EQ(c.allocations[1].kind, "transit");
  EXPECT_EQ(c.allocations[1].moved_from_id, c.allocations[0].id);
  nlohmann::json audit = LastAudit("transit.confirm");
  EXPECT_TRUE(audit["converted"].empty());
  // The audit entry separates the two ways of making a berth firm: a live hold is listed under
  // "converted", a replaced one under "reallocated". Here the first list is empty.
  EXPECT_EQ(audit["reallocated"], nlohmann::json::array({c.allocations[1].id}));
}

TEST_P(TransitTest, LapsedHoldOnATakenBerthFailsTheConfirmation) {
  ActivatePriceList();
  Detail d = svc_->CreateTransit(ctx_, &owner_, marina_.ID(), Input(0));
  // One hour past the expiry, so the first hold no longer keeps others off the berth and the rival
  // can take the same nights.
  clock_.Set(now_ + std::chrono::hours(25));
  TransitInput rival = Input(0);
  rival.customer_id.clear();
  svc_->CreateTransit(ctx_, &owner_, marina_.ID(), rival);
  EXPECT_NE(ErrorOf([&] {
              svc_->ConfirmTransit(ctx_, &owner_, marina_.ID(), d.row.id, 0, "", false);
            }),
            "<no error>");
  // The failed confirmation leaves the status as it was, even though the hold behind it has
  // lapsed.
  EXPECT_EQ(svc_->GetContract(ctx_, &owner_, marina_.ID(), d.row.id).row.status, "held");
}

TEST_P(TransitTest, WalkInArrivesUnpricedAndIsConfirmedIntoArrived) {
  // No price list: the walk-in goes on unpriced, a desk transit fails.
  EXPECT_EQ(ErrorOf([&] { svc_->CreateTransit(ctx_, &owner_, marina_.ID(), Input(1)); }),
            "pricelist: no active price list");
  TransitInput in = Input(0, "2025-06-15", 1);
  in.customer_id.clear();
  std::string id;
  // The callback runs inside the transaction that creates the transit and receives the new row and
  // its allocations. It plays the part of the presence register: it records the arrival, marks the
  // vessel as in port and then moves the contract on.
  svc_->UnexpectedTransit(
      ctx_, &owner_, marina_.ID(),
      [&](const Context& c, store::Tx& tx, const store::Contract& row,
          const std::vector<store::Allocation>& allocs) {
        // A failed assertion returns from the callback alone, not from the test.
        ASSERT_EQ(allocs.size(), 1u);
        id = row.id;
        store::Presence p;
        p.id = store::NewID();
        p.marina_id = marina_.ID();
        p.vessel_id = row.vessel_id;
        p.allocation_id = allocs[0].id;
        p.contract_id = row.id;
        p.event = "arrived";
        p.at = now_;
        p.night = TD("2025-06-15");
        p.source = "staff";
        p.created_at = p.updated_at = now_;
        store::InsertPresence(c, tx, p);
        store::UpsertVesselPresence(c, tx,
                                    store::VesselPresence{.vessel_id = row.vessel_id,
                                                          .marina_id = marina_.ID(),
                                                          .state = "in_port",
                                                          .since = now_,
                                                          .allocation_id = allocs[0].id,
                                                          .last_presence_id = p.id,
                                                          .updated_at = now_});
        // ArriveTx is given a row locked in this transaction, not the one handed to the callback.
        store::Contract locked = LockContract(c, tx, marina_, 0, row.id, "transit");
        svc_->ArriveTx(c, tx, marina_, Who{.principal = owner_}, locked);
      },
      in);
  Detail d = svc_->GetContract(ctx_, &owner_, marina_.ID(), id);
  EXPECT_EQ(d.row.status, "held");  // arriving while held keeps it held
  // Without an active price list the walk-in costs 0 and refers to no list, where the desk transit
  // above was refused.
  EXPECT_EQ(d.row.total_cents, 0);
  EXPECT_TRUE(d.row.price_list_id.empty());
  // The arrival is written to the audit log although the status stays held and the table row for
  // it has no events.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'transit.arrive'"), 1);

  // The walk-in was created without a customer, and confirming requires one.
  db().Exec(ctx_, "UPDATE contracts SET customer_id = ? WHERE id = ?", {customer_, id});
  size_t before = EventTypes().size();
  Detail c = svc_->ConfirmTransit(ctx_, &owner_, marina_.ID(), id, 0, "", false);
  // One call passes through two rows of the table, held to confirmed and confirmed to arrived,
  // because the boat is already there. The events of both rows are written in that order.
  EXPECT_EQ(c.row.status, "arrived");
  std::vector<std::string> types = EventTypes();
  EXPECT_EQ(std::vector<std::string>(types.begin() + static_cast<long>(before), types.end()),
            (std::vector<std::string>{"transit.confirmed", "transit.arrived"}));

  // A callback error undoes the walk-in and the vessel declared with it.
  int64_t contracts = Count("SELECT COUNT(*) FROM contracts");
  int64_t vessels = Count("SELECT COUNT(*) FROM vessels");
  TransitInput again = Input(1, "2025-06-15", 1);
  again.customer_id.clear();
  again.vessel_id.clear();
  again.new_vessel = NewVesselInput{.name = "Maestrale", .loa_cm = 700, .beam_cm = 250};
  // The error thrown by the callback reaches the caller unchanged, which shows that creation and
  // callback succeed or fail together.
  EXPECT_EQ(ErrorOf([&] {
              svc_->UnexpectedTransit(
                  ctx_, &owner_, marina_.ID(),
                  [](const Context&, store::Tx&, const store::Contract&,
                     const std::vector<store::Allocation>&) { throw Error("presence: refused"); },
                  again);
            }),
            "presence: refused");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM contracts"), contracts);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM vessels"), vessels);
}


TEST_P(TransitTest, CancellationFreesTheNightsOnce) {
  ActivatePriceList();
  Detail d = svc_->CreateTransit(ctx_, &owner_, marina_.ID(), Input(0));
  // The reason is limited to 500 characters after trimming: 501 are refused, while 500 between two
  // blanks are accepted below.
  EXPECT_EQ(ErrorOf([&] {
              svc_->CancelTransit(ctx_, &owner_, marina_.ID(), d.row.id, 0,
                                  std::string(501, 'x'));
            }),
            "auth: invalid input (1 fields)");
  size_t before = EventTypes().size();
  Detail c = svc_->CancelTransit(ctx_, &owner_, marina_.ID(), d.row.id, d.row.version,
                                 " " + std::string(500, 'x') + " ");
  EXPECT_EQ(c.row.status, "cancelled");
  EXPECT_EQ(c.row.cancel_reason, std::string(500, 'x'));
  EXPECT_EQ(c.row.cancelled_at, now_);
  ASSERT_EQ(c.allocations.size(), 1u);
  EXPECT_EQ(c.allocations[0].status, "cancelled");
  std::vector<std::string> types = EventTypes();
  // The nights are released before the cancellation is announced, so a consumer reading in order
  // finds the berth free by then.
  EXPECT_EQ(std::vector<std::string>(types.begin() + static_cast<long>(before), types.end()),
            (std::vector<std::string>{"occupancy.released", "transit.cancelled"}));
  EXPECT_EQ(LastPayload("occupancy.released")["reason"], "cancel");
  EXPECT_EQ(LastAudit("transit.cancel")["allocation_ids"],
            nlohmann::json::array({d.allocations[0].id}));
  EXPECT_EQ(ErrorOf([&] { svc_->CancelTransit(ctx_, &owner_, marina_.ID(), d.row.id, 0, ""); }),
            "contract: invalid transition: cancel from cancelled");
  // The nights are free again.
  EXPECT_EQ(svc_->CreateTransit(ctx_, &owner_, marina_.ID(), Input(0)).row.status, "held");

  // Set directly to reach a status with no row for cancel: a transit that has arrived can depart
  // but not be cancelled.
  db().Exec(ctx_, "UPDATE contracts SET status = 'arrived' WHERE id = ?", {d.row.id});
  EXPECT_EQ(ErrorOf([&] { svc_->CancelTransit(ctx_, &owner_, marina_.ID(), d.row.id, 0, ""); }),
            "contract: invalid transition: cancel from arrived");
}

TEST_P(TransitTest, NoShowFromTheArrivalDayOn) {
  ActivatePriceList();
  TransitInput in = Input(0);
  // Confirms within the creation call, since a no-show is possible from confirmed alone.
  in.confirm = ManualConfirmation{};
  Detail d = svc_->CreateTransit(ctx_, &owner_, marina_.ID(), in);
  ASSERT_EQ(d.row.status, "confirmed");
  // The table does have a row for this pair. The refusal comes from the date, as the arrival day
  // has not begun, and it uses the same error as a missing row.
  EXPECT_EQ(ErrorOf([&] { svc_->MarkNoShow(ctx_, &owner_, marina_.ID(), d.row.id, 0); }),
            "contract: invalid transition: no_show from confirmed");
  // Noon UTC on the day of arrival is 1 July in European local time as well, so the result does
  // not hang on the time zone.
  clock_.Set(Time(std::chrono::sys_days(std::chrono::year{2025} / 7 / 1) + std::chrono::hours(12)));
  size_t before = EventTypes().size();
  Detail n = svc_->MarkNoShow(ctx_, &owner_, marina_.ID(), d.row.id, d.row.version);
  EXPECT_EQ(n.row.status, "no_show");
  // A no-show frees the berth as a cancellation does but leaves the cancellation reason empty.
  EXPECT_TRUE(n.row.cancel_reason.empty());
  std::vector<std::string> types = EventTypes();
  EXPECT_EQ(std::vector<std::string>(types.begin() + static_cast<long>(before), types.end()),
            (std::vector<std::string>{"occupancy.released", "transit.changed"}));
  EXPECT_EQ(LastPayload("transit.changed")["change"], "no_show");
  EXPECT_EQ(ErrorOf([&] { svc_->MarkNoShow(ctx_, &owner_, marina_.ID(), d.row.id, 0); }),
            "contract: invalid transition: no_show from no_show");
}

TEST_P(TransitTest, DeskUpdateEditsOnlyTheGivenFields) {
  ActivatePriceList();
  TransitInput in = Input(0);
  in.expected_arrival_time = "09:15";
  in.notes = "old";
  Detail d = svc_->CreateTransit(ctx_, &owner_, marina_.ID(), in);
  // An empty patch still counts as an update: the version goes up by one, and an audit entry with
  // no fields and an event are written.
  Detail u = svc_->UpdateTransit(ctx_, &owner_, marina_.ID(), d.row.id, d.row.version, {});
  EXPECT_EQ(u.row.version, d.row.version + 1);
  EXPECT_TRUE(LastAudit("transit.update")["fields"].empty());
  EXPECT_EQ(LastPayload("transit.changed")["change"], "updated");

  // Both faults are reported together, and the refused patch does not touch the row, so the
  // version held in `u` stays current.
  TransitPatch bad;
  bad.expected_arrival_time = "24:00";
  bad.notes = std::string(2001, 'n');
  EXPECT_EQ(ErrorOf([&] { svc_->UpdateTransit(ctx_, &owner_, marina_.ID(), d.row.id, 0, bad); }),
            "auth: invalid input (2 fields)");

  clock_.Set(now_ + std::chrono::minutes(1));  // audit entries are read newest first
  TransitPatch clear;
  // An empty string clears a field, while a field left unset keeps its value. That is why the
  // notes still read "old" after this patch.
  clear.customer_id = "";
  clear.expected_arrival_time = "";
  clear.expected_departure_time = "11:00";
  u = svc_->UpdateTransit(ctx_, &owner_, marina_.ID(), d.row.id, u.row.version, clear);
  EXPECT_TRUE(u.row.customer_id.empty());
  EXPECT_TRUE(u.row.expected_arrival_time.empty());
  EXPECT_EQ(u.row.expected_departure_time, "11:00");
  EXPECT_EQ(u.row.notes, "old");
  // The audit entry lists the names of the changed fields but not their values.
  EXPECT_EQ(LastAudit("transit.update")["fields"],
            nlohmann::json::array(
                {"customer_id", "expected_arrival_time", "expected_departure_time"}));

  TransitPatch unknown;
  unknown.customer_id = store::NewID();
  EXPECT_EQ(
      ErrorOf([&] { svc_->UpdateTransit(ctx_, &owner_, marina_.ID(), d.row.id, 0, unknown); }),
      "auth: not found");
  TransitPatch back;
  back.customer_id = customer_;
  svc_->UpdateTransit(ctx_, &owner_, marina_.ID(), d.row.id, 0, back);
  // Passing 0 works here although several updates have raised the version.
  svc_->ConfirmTransit(ctx_, &owner_, marina_.ID(), d.row.id, 0, "", false);
  // The patch that was accepted while the transit was held is refused now: a confirmed transit
  // must keep its customer.
  EXPECT_EQ(ErrorOf([&] { svc_->UpdateTransit(ctx_, &owner_, marina_.ID(), d.row.id, 0, clear); }),
            "contract: customer required");
}

TEST_P(TransitTest, LateProviderConfirmationOfAnOnlineTransitCallsTheHooks) {
  ActivatePriceList();
  // Notes the calls that would go to the booking service. The service keeps a pointer to this
  // local object, so it must stay alive until the pointer is reset further down.
  testing::RecordingOnlineHooks hooks;
  svc_->SetOnlineHooks(&hooks);
  Detail desk = svc_->CreateTransit(ctx_, &owner_, marina_.ID(), Input(1));
  svc_->ConfirmTransit(ctx_, &owner_, marina_.ID(), desk.row.id, 0, "", false);
  EXPECT_TRUE(hooks.confirmed.empty());  // a desk transit tells the booking service nothing

  Detail d = svc_->CreateTransit(ctx_, &owner_, marina_.ID(), Input(0));
  clock_.Set(now_ + std::chrono::hours(30));
  // Channel and status are set by hand, while the allocation is left as created. At 30 hours its
  // 24-hour hold has lapsed.
  db().Exec(ctx_, "UPDATE contracts SET status = 'expired', channel = 'online' WHERE id = ?",
            {d.row.id});
  // Confirms with a chosen source and an empty Who, as for a step that no user takes. This is why
  // confirmed_by_user_id stays empty below.
  auto confirm = [&](std::string_view source) {
    db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      store::Contract row = LockContract(c, tx, marina_, 0, d.row.id, "transit");
      svc_->ConfirmTx(c, tx, marina_, Who{}, row, source, "", false);
    });
  };
  EXPECT_EQ(ErrorOf([&] { confirm("manual"); }),
            "contract: invalid transition: confirm_late from expired");
  confirm("provider");
  Detail c = svc_->GetContract(ctx_, &owner_, marina_.ID(), d.row.id);
  EXPECT_EQ(c.row.status, "confirmed");
  EXPECT_EQ(c.row.confirmation_source, "provider");
  EXPECT_TRUE(c.row.confirmed_by_user_id.empty());
  // One entry, from the provider's confirmation. The manual attempt before it was refused and must
  // not have reached the hooks.
  EXPECT_EQ(hooks.confirmed, (std::vector<std::string>{d.row.id + "/confirmed"}));
  // Late confirmation has to win the berth again, so it adds a second allocation that points back
  // to the lapsed one.
  ASSERT_EQ(c.allocations.size(), 2u);
  EXPECT_EQ(c.allocations[1].moved_from_id, c.allocations[0].id);

  // Running without hooks is allowed: the next online transit is confirmed as usual, and the
  // recorder still holds its single entry.
  svc_->SetOnlineHooks(nullptr);
  EXPECT_EQ(svc_->Hooks(), nullptr);
  Detail d2 = svc_->CreateTransit(ctx_, &owner_, marina_.ID(), Input(2));
  db().Exec(ctx_, "UPDATE contracts SET channel = 'online' WHERE id = ?", {d2.row.id});
  svc_->ConfirmTransit(ctx_, &owner_, marina_.ID(), d2.row.id, 0, "", false);
  EXPECT_EQ(hooks.confirmed.size(), 1u);
}


TEST_P(TransitTest, PresenceHooksMoveTheTransitInAndOut) {
  ActivatePriceList();
  // Four nights, 1 to 4 July, with departure on 5 July. The numbers checked after the early
  // departure follow from this.
  TransitInput in = Input(0, "2025-07-01", 4);
  in.confirm = ManualConfirmation{};
  Detail d = svc_->CreateTransit(ctx_, &owner_, marina_.ID(), in);
  // The night is parsed in the departure branch alone, so arrivals can leave it out.
  auto hook = [&](bool arrival, std::string_view id, std::string_view night = "") {
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return arrival ? svc_->OnArrivalTx(c, tx, marina_, &owner_, id)
                     : svc_->OnDepartureTx(c, tx, marina_, &owner_, id, TD(night));
    });
  };
  // The presence register reaches the same steps through its hook interface.
  PresenceHooks adapter(*svc_);
  const presence::ContractHooks& hooks = adapter;
  // An empty contract id means that the presence belongs to no contract, and the answer is empty.
  // An unknown id, tried at the end, is an error.
  EXPECT_FALSE(hook(true, ""));
  EXPECT_EQ(hook(false, d.row.id, "2025-07-03")->status, "confirmed");  // not arrived: untouched
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    hooks.OnArrivalTx(c, tx, marina_, &owner_, d.row.id);
  });
  EXPECT_EQ(svc_->GetContract(ctx_, &owner_, marina_.ID(), d.row.id).row.status, "arrived");
  EXPECT_EQ(hook(true, d.row.id)->status, "arrived");  // a second arrival changes nothing
  EXPECT_EQ(LastPayload("transit.arrived")["status"], "arrived");

  // Leaving on 3 July keeps the nights of 1 and 2 July on the allocation and frees 3 and 4 July.
  // The released event names those two as an inclusive range.
  std::optional<store::Contract> gone = hook(false, d.row.id, "2025-07-03");
  EXPECT_EQ(gone->status, "departed");
  EXPECT_EQ(gone->ends_on, TD("2025-07-05"));  // the end date stays
  Detail after = svc_->GetContract(ctx_, &owner_, marina_.ID(), d.row.id);
  ASSERT_EQ(after.allocations.size(), 1u);
  EXPECT_EQ(after.allocations[0].last_night, TD("2025-07-02"));
  nlohmann::json released = LastPayload("occupancy.released");
  EXPECT_EQ(released["from"], "2025-07-03");
  EXPECT_EQ(released["to"], "2025-07-04");
  EXPECT_EQ(released["reason"], "truncate");
  nlohmann::json audit = LastAudit("transit.depart");
  EXPECT_EQ(audit["night"], "2025-07-03");
  // The allocation is shortened and not replaced, so the freed entry carries its original id.
  EXPECT_EQ(audit["freed"], nlohmann::json::array({d.allocations[0].id}));
  // The departure event still gives the last booked night, 4 July, the day before the unchanged
  // end date.
  EXPECT_EQ(LastPayload("transit.departed")["to"], "2025-07-04");
  EXPECT_EQ(ErrorOf([&] { hook(true, store::NewID()); }), "auth: not found");
}

TEST_P(TransitTest, WalkInsThroughThePresenceRegister) {
  PresenceHooks adapter(*svc_);
  // The register shares database, clock, audit log and outbox with the contract service, so both
  // write to the same records. It keeps a pointer to the adapter, which is declared first and
  // therefore outlives it.
  presence::Service desk(presence::Deps{.db = &db(), .clock = &clock_, .audit = &audit_,
                                        .outbox = &outbox_, .contracts = &adapter});
  // No departure is given, so the stay covers tonight alone: 15 June to 16 June, with 15 June as
  // both first and last night.
  presence::UnexpectedInput in;
  in.vessel_id = vessel_;
  in.target = presence::Target{.resource_type = "berth", .resource_id = harbour_.berths[0]};
  in.notes = "found at dawn";
  presence::Result r = desk.UnexpectedArrival(ctx_, owner_, marina_.ID(), in);

  // A held transit of tonight without customer, unpriced without a price list, and the
  // arrival on its allocation, in one go.
  Detail d = svc_->GetContract(ctx_, &owner_, marina_.ID(), r.contract_id);
  EXPECT_EQ(d.row.kind, "transit");
  EXPECT_EQ(d.row.status, "held");
  EXPECT_EQ(d.row.channel, "desk");
  EXPECT_TRUE(d.row.customer_id.empty());
  EXPECT_EQ(d.row.starts_on, TD("2025-06-15"));
  EXPECT_EQ(d.row.ends_on, TD("2025-06-16"));
  ASSERT_EQ(d.allocations.size(), 1u);
  EXPECT_EQ(d.allocations[0].first_night, TD("2025-06-15"));
  EXPECT_EQ(d.allocations[0].last_night, TD("2025-06-15"));
  EXPECT_EQ(r.presence.row.allocation_id, d.allocations[0].id);
  EXPECT_EQ(r.presence.row.contract_id, d.row.id);
  EXPECT_EQ(store::GetVesselPresence(ctx_, db(), marina_, vessel_).state, "in_port");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'presence.record'"), 1);

  // The same vessel again: it is in port.
  EXPECT_EQ(ErrorOf([&] { desk.UnexpectedArrival(ctx_, owner_, marina_.ID(), in); }),
            "presence: invalid transition");

  // A new vessel on a taken berth: the transit, the vessel and the arrival all go.
  int64_t contracts = Count("SELECT COUNT(*) FROM contracts");
  int64_t vessels = Count("SELECT COUNT(*) FROM vessels");
  presence::UnexpectedInput stranger;
  stranger.new_vessel = presence::NewVessel{.name = "Maestrale", .loa_cm = 700, .beam_cm = 250};
  stranger.target = in.target;
  EXPECT_NE(ErrorOf([&] { desk.UnexpectedArrival(ctx_, owner_, marina_.ID(), stranger); }), "");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM contracts"), contracts);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM vessels"), vessels);
  // The one presence is that of the first walk-in; the refused arrival has left none.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM presences"), 1);

  // On a free berth the new vessel is created with its transit and is in port.
  stranger.target.resource_id = harbour_.berths[1];
  stranger.departure = TD("2025-06-18");
  presence::Result walked = desk.UnexpectedArrival(ctx_, owner_, marina_.ID(), stranger);
  Detail k = svc_->GetContract(ctx_, &owner_, marina_.ID(), walked.contract_id);
  // The given departure ends the contract on 18 June, which makes three nights from 15 June.
  EXPECT_EQ(k.row.ends_on, TD("2025-06-18"));
  EXPECT_EQ(walked.presence.vessel.name, "Maestrale");
  EXPECT_EQ(store::GetVesselPresence(ctx_, db(), marina_, k.row.vessel_id).state, "in_port");
}

TEST_P(TransitTest, ARecordingAnswersTheContractItConcerns) {
  ActivatePriceList();
  PresenceHooks adapter(*svc_);
  presence::Service desk(presence::Deps{.db = &db(), .clock = &clock_, .audit = &audit_,
                                        .outbox = &outbox_, .contracts = &adapter});
  // The stay starts on the current day of the test clock and is confirmed at once, so the arrival
  // finds a transit it can move to arrived.
  TransitInput in = Input(0, "2025-06-15", 2);
  in.confirm = ManualConfirmation{};
  Detail d = svc_->CreateTransit(ctx_, &owner_, marina_.ID(), in);

  // The arrival moves the transit; the answer carries it as it stands afterwards.
  presence::Input arrival;
  arrival.vessel_id = d.row.vessel_id;
  arrival.event = "arrived";
  arrival.allocation_id = d.allocations[0].id;
  presence::Result r = desk.Record(ctx_, owner_, marina_.ID(), arrival);
  ASSERT_NE(r.contract, nullptr);
  EXPECT_EQ(r.contract->row.id, d.row.id);
  // The status is read after the hook has run. An answer built before it would still say confirmed
  // and would lack the new presence.
  EXPECT_EQ(r.contract->row.status, "arrived");
  ASSERT_EQ(r.contract->presences.size(), 1u);
  EXPECT_EQ(r.contract->presences[0].id, r.presence.row.id);

  // A walk-in answers the transit it created.
  presence::UnexpectedInput walk;
  walk.new_vessel = presence::NewVessel{.name = "Maestrale", .loa_cm = 700, .beam_cm = 250};
  walk.target = presence::Target{.resource_type = "berth", .resource_id = harbour_.berths[1]};
  presence::Result w = desk.UnexpectedArrival(ctx_, owner_, marina_.ID(), walk);
  ASSERT_NE(w.contract, nullptr);
  EXPECT_EQ(w.contract->row.id, w.contract_id);
  // The new transit has no confirmation yet, so it stays held even though the vessel is in port.
  EXPECT_EQ(w.contract->row.status, "held");

  // A caller who may record presences but not read contracts gets the presence alone, and a
  // vessel without a booking concerns no contract.
  auth::Principal dock{.kind = "api_key",
                       .api_key_id = store::NewID(),
                       .grants = {{org_id_, marina_.ID(), auth::Role::kNone}},
                       .scopes = {auth::Permission::kPresenceWrite}};
  // No allocation is named, so the register has to find the stay from the vessel.
  presence::Input departure;
  departure.vessel_id = d.row.vessel_id;
  departure.event = "departed";
  presence::Result gone = desk.Record(ctx_, dock, marina_.ID(), departure);
  // The id of the contract is still returned; the contract's contents are what this caller does
  // not get.
  EXPECT_EQ(gone.contract_id, d.row.id);
  EXPECT_EQ(gone.contract, nullptr);
  std::string lone_vessel = store::NewID();
  // Inserted directly, so no contract or allocation exists for this vessel. Its arrival is
  // recorded with an empty contract id, and even the owner gets no contract back.
  db().Exec(ctx_,
            "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
            "updated_at) VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
            {lone_vessel, marina_.ID(), now_, now_});
  presence::Input lone;
  lone.vessel_id = lone_vessel;
  lone.event = "arrived";
  presence::Result alone = desk.Record(ctx_, owner_, marina_.ID(), lone);
  EXPECT_TRUE(alone.presence.row.contract_id.empty());
  EXPECT_EQ(alone.contract, nullptr);
}

}  // namespace
}  // namespace vorlo::contract
