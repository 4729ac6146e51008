// The customer's side of the booking service on both engines: the transit list and detail,
// the cancellation preview and the customer's cancellation, the date change and the balance.
#include <gtest/gtest.h>

#include "domain/booking/expect_test.h"
#include "domain/booking/service.h"
#include "domain/contract/contract_fixture_test.h"
#include "domain/onlineconf/onlineconf.h"
#include "store/contracts.h"

namespace vorlo::booking {
namespace {

using namespace std::chrono_literals;
using testing::ExpectErr;
using testing::RulesOf;

// Runs the booking service over the contract fixture without a payment or collect service. The
// refunds here must therefore stay at zero: RefundTransitTx throws on a positive amount when there
// is no payment service.
class CustomerSideTest : public contract::testing::TransitFixture {
 protected:
  void SetUp() override {
    // Comes first because the updates below use the marina and berths the base fixture sets up.
    TransitFixture::SetUp();
    db().Exec(ctx_, "UPDATE marinas SET booking_enabled = ? WHERE id = ?", {true, marina_.ID()});
    for (const std::string& b : harbour_.berths) {
      db().Exec(ctx_, "UPDATE berths SET online_sellable = ? WHERE id = ?", {true, b});
    }
    onlineconf::Service conf(onlineconf::Deps{.db = &db(), .clock = &clock_});
    onlineconf::Settings s = onlineconf::Load(ctx_, db(), marina_.ID(), org_id_);
    // No provider is wired in this fixture, so the marina has to allow online bookings without
    // one.
    s.allow_without_provider = true;
    conf.Update(ctx_, &owner_, marina_.ID(), s.version, s);
    booking_ = std::make_unique<Service>(Deps{.db = &db(),
                                              .clock = &clock_,
                                              .audit = &audit_,
                                              .outbox = &outbox_,
                                              .keys = keys_,
                                              .occupancy = occ_.get(),
                                              .contracts = svc_.get()});
    // The two services refer to each other. The contract service exists first and is passed to the
    // booking service, so the way back can only be set once that one is built.
    svc_->SetOnlineHooks(booking_.get());
  }
  // An online transit of three nights from 1 July 2025, confirmed for the fixture's customer.
  std::pair<Created, store::Contract> ConfirmedOnline() {
    CreateInput in;
    in.arrival = calendar::Parse("2025-07-01");
    in.departure = calendar::Parse("2025-07-04");
    in.vessel = Vessel{1000, 350, 0, ""};
    in.category = "standard";
    in.idempotency_key = "key-customer-1";
    in.body_sha256 = SHA256Hex("body");
    Created made = booking_->Create(ctx_, "porto-uno", in);
    store::OnlineBooking row = store::GetOnlineBooking(ctx_, db(), marina_, made.booking_id);
    // Sets the customer and status directly in the table instead of going through payment. The
    // transit is confirmed with nothing paid, and this is why paid and refund are 0 in the tests
    // below.
    db().Exec(ctx_, "UPDATE contracts SET customer_id = ?, status = ? WHERE id = ?",
              {customer_, "confirmed", row.contract_id});
    // Read after the update, so the returned contract carries the customer and the confirmed
    // status.
    return {made, store::GetContract(ctx_, db(), marina_, row.contract_id)};
  }
  std::string Status(std::string_view id) {
    return store::GetContract(ctx_, db(), marina_, id).status;
  }

  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  std::unique_ptr<Service> booking_;
};

// One online and one desk transit of the same customer, compared in the list and the detail: the
// portal shows both, but only the online one can be cancelled or moved by the customer.
TEST_P(CustomerSideTest, ListDetailAndTheirRefusals) {
  auto [made, online] = ConfirmedOnline();
  store::Contract desk = HeldTransit(1);

  // Malformed, unknown or another customer's: one refusal.
  for (std::string id : {std::string("abc"), store::NewID(), online.id}) {
    // Each round has a single thing wrong: the two bad ids come with the right customer, and the
    // good id with a stranger.
    std::string who = id == online.id ? store::NewID() : customer_;
    ExpectErr([&] { booking_->CustomerBookingDetail(ctx_, marina_, who, id); }, kErrLinkInvalid);
  }

  std::vector<CustomerBooking> list = booking_->CustomerBookings(ctx_, marina_, customer_);
  ASSERT_EQ(list.size(), 2u);
  for (const CustomerBooking& b : list) {
    EXPECT_TRUE(b.documents.empty());
    EXPECT_TRUE(b.qr_payload.empty());  // detail only
    if (b.contract_id == desk.id) {
      // A desk transit has no booking row, and the reference comes from there.
      EXPECT_EQ(b.reference, "");
      EXPECT_EQ(b.berth_code, "");  // held: never revealed
    } else {
      EXPECT_EQ(b.reference, made.reference);
      // Confirmed, with an active allocation and a policy that does not hide the berth, so the
      // code is told.
      EXPECT_FALSE(b.berth_code.empty());
      ASSERT_TRUE(b.category);
    }
  }

  CustomerBooking d = booking_->CustomerBookingDetail(ctx_, marina_, customer_, online.id);
  EXPECT_EQ(d.qr_payload, "VT1:" + online.id);
  EXPECT_TRUE(d.arrival_info);
  EXPECT_EQ(d.total, online.total_cents);
  EXPECT_EQ(d.paid, 0);
  // The residual adds up live charges, not the contract's total, so a transit with a price but no
  // open charge has no balance to pay.
  EXPECT_FALSE(d.can_pay_balance);
  EXPECT_TRUE(d.can_cancel);
  EXPECT_TRUE(d.can_change_dates);
  ASSERT_TRUE(d.cancellation);
  EXPECT_TRUE(d.cancellation->allowed);
  EXPECT_EQ(d.cancellation->refund_as, "refund");
  ASSERT_TRUE(d.cancellation->tier);
  // The tier gives back everything this long before arrival, yet everything of nothing paid is 0,
  // the refund the next test has to confirm.
  EXPECT_EQ(d.cancellation->tier->refund_bp, 10000);

  // The desk transit could be cancelled by the rules, but not by the customer.
  CustomerBooking dd = booking_->CustomerBookingDetail(ctx_, marina_, customer_, desk.id);
  // Preview does not look at the channel, so allowed is true here while can_cancel is false.
  EXPECT_TRUE(dd.cancellation->allowed);
  EXPECT_FALSE(dd.can_cancel);
  EXPECT_FALSE(dd.can_change_dates);

  // On the day of arrival nothing can be done any more.
  clock_.Set(Time(std::chrono::sys_days(std::chrono::year(2025) / 7 / 1) + 8h));
  // The clock stands at 08:00 UTC on 1 July, the arrival day itself. The status is still
  // confirmed, so it is the date that refuses, with its own reason.
  CancellationPreview late = booking_->PreviewCancellation(ctx_, marina_, customer_, online.id);
  EXPECT_FALSE(late.allowed);
  EXPECT_EQ(late.reason, "arrival_passed");
  EXPECT_FALSE(booking_->CustomerBookingDetail(ctx_, marina_, customer_, online.id).can_change_dates);
}

// Goes through the refusals first and the cancellation after, because a cancelled transit could no
// longer show them.
TEST_P(CustomerSideTest, CancellationNeedsThePreviewedRefundAndRepeats) {
  auto [made, online] = ConfirmedOnline();
  store::Contract desk = HeldTransit(1);
  // The channel is tested before the refund is compared, so the 0 sent here plays no part in the
  // refusal.
  ExpectErr([&] { booking_->CancelByCustomer(ctx_, marina_, customer_, desk.id, 0); },
            kErrCancellationNotAllowed);
  // Nothing was paid, so the refund is 0 and even one cent more is a mismatch.
  ExpectErr([&] { booking_->CancelByCustomer(ctx_, marina_, customer_, online.id, 1); },
            kErrRefundChanged);
  // The refused attempt must not have written anything.
  EXPECT_EQ(Status(online.id), "confirmed");

  CancelResult r = booking_->CancelByCustomer(ctx_, marina_, customer_, online.id, 0);
  EXPECT_EQ(r.status, "cancelled");
  EXPECT_EQ(r.refund, 0);
  EXPECT_EQ(Status(online.id), "cancelled");
  // The reason matters beyond the record: CancelByCustomer recognises a repeat by "customer", and
  // without it the second call would be refused.
  EXPECT_EQ(store::GetContract(ctx_, db(), marina_, online.id).cancel_reason, "customer");
  // Again: the same answer, nothing done.
  CancelResult again = booking_->CancelByCustomer(ctx_, marina_, customer_, online.id, 0);
  EXPECT_EQ(again.status, "cancelled");
  EXPECT_EQ(again.refund_as, "refund");
  // The preview does not treat a repeat specially: the same transit that cancels again without an
  // error previews as not allowed.
  CancellationPreview pv = booking_->PreviewCancellation(ctx_, marina_, customer_, online.id);
  EXPECT_FALSE(pv.allowed);
  EXPECT_EQ(pv.reason, "status");
}

// Runs the date change from its refusals to a real move on one transit, so each step relies on the
// ones before having left the dates alone.
TEST_P(CustomerSideTest, DateChangeAndBalance) {
  auto [made, online] = ConfirmedOnline();
  calendar::Date a = online.starts_on, d = online.ends_on;
  // The dates are valid here, so the missing total is the only thing to complain about.
  EXPECT_EQ(RulesOf([&] {
              booking_->ChangeDates(ctx_, marina_, customer_, online.id, a.AddDays(1), d,
                                    std::nullopt);
            }),
            (std::pair<std::string, std::string>{"expected_total_cents", "missing"}));
  // The same dates change nothing.
  DateChangeResult same = booking_->ChangeDates(ctx_, marina_, customer_, online.id, a, d, 1);
  EXPECT_EQ(same.new_total, online.total_cents);
  EXPECT_EQ(same.delta, 0);

  // One night less on the same berth: cheaper, nothing paid so nothing back.
  DateChangePreview pv =
      booking_->PreviewDateChange(ctx_, marina_, customer_, online.id, a.AddDays(1), d);
  EXPECT_TRUE(pv.available) << pv.reason;
  EXPECT_EQ(pv.old_total, online.total_cents);
  // Two nights, 2 and 3 July, instead of three. The stay overlaps the old one, so this also needs
  // the transit's own allocation to be left out of the occupancy test.
  EXPECT_EQ(pv.new_total, 12200);
  EXPECT_EQ(pv.delta, 12200 - online.total_cents);
  // The stay is cheaper, but the refund base is the smaller of the difference and the money paid,
  // here 0.
  EXPECT_EQ(pv.refund, 0);
  EXPECT_EQ(pv.supplement, 0);
  // A stay rule blocks the preview (an arrival already past); the change says which.
  DateChangePreview closed =
      booking_->PreviewDateChange(ctx_, marina_, customer_, online.id, a.AddDays(-30),
                                  a.AddDays(-28));
  EXPECT_FALSE(closed.available);
  EXPECT_EQ(closed.reason, "advance");
  // The 0 passed as total is never compared, since the rule refuses first.
  EXPECT_EQ(RulesOf([&] {
              booking_->ChangeDates(ctx_, marina_, customer_, online.id, a.AddDays(-30),
                                  a.AddDays(-28), 0);
            }),
            (std::pair<std::string, std::string>{"arrival", "advance"}));
  // One cent off the previewed 12200 is enough to refuse, and the check below confirms the stay
  // did not move.
  ExpectErr([&] {
    booking_->ChangeDates(ctx_, marina_, customer_, online.id, a.AddDays(1), d, pv.new_total + 1);
  }, kErrPriceChanged);
  EXPECT_EQ(store::GetContract(ctx_, db(), marina_, online.id).starts_on, a);
  // Confirmed at the previewed total: moved and priced anew.
  DateChangeResult moved =
      booking_->ChangeDates(ctx_, marina_, customer_, online.id, a.AddDays(1), d, pv.new_total);
  EXPECT_EQ(moved.status, "confirmed");
  EXPECT_EQ(moved.arrival, a.AddDays(1));
  // With a refund of 0 the refund step returns at once, so the move succeeds without a payment
  // service.
  EXPECT_EQ(moved.refund, 0);
  // Read again from the store, to show the new dates and price were written and not only reported.
  store::Contract after = store::GetContract(ctx_, db(), marina_, online.id);
  EXPECT_EQ(after.starts_on, a.AddDays(1));
  EXPECT_EQ(after.total_cents, 12200);

  // Nothing charged: nothing due.
  ExpectErr([&] { booking_->PayBalance(ctx_, marina_, customer_, online.id); }, kErrNothingDue);
}

VORLO_DB_SUITE(CustomerSideTest);

}  // namespace
}  // namespace vorlo::booking
