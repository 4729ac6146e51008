/*
 * Runs the collect service against a real store with two fake payment drivers, checking holds on a
 * card for rental deposits and, in the last test, reusable charge links. A deposit goes from Start
 * to an opened checkout, then to an authorised event fed in through Apply, and from there to a
 * capture or a release. The drivers record what the service asked of the provider, and Heard
 * records what the service told the handover, so a test can compare both with the stored intent.
 * Order matters: an intent has to be authorised before a capture or release reaches the driver.
 */
#include <gtest/gtest.h>

#include "domain/auth/errors.h"
#include "domain/collect/expect_test.h"
#include "domain/collect/seed_charge_test.h"
#include "domain/collect/service.h"
#include "domain/payment/payment_fixture_test.h"
#include "ext/errors.h"
#include "store/db/errors.h"
#include "store/payment_intents.h"

namespace vorlo::collect {
namespace {

using testing::ExpectErr;
using testing::Fields;

using namespace std::chrono;

// A checkout driver that can open sessions and, when `authorizes`, capture and void.
class HoldPay : public ext::PaymentProvider {
 public:
  explicit HoldPay(std::string code) : code_(std::move(code)) {}
  // Both fakes report these same capabilities, so nothing here tells a driver that can hold money
  // from one that cannot. Apart from the code, what sets AuthPay apart is that it also implements
  // PaymentAuthorizer.
  ext::PaymentCapabilities Capabilities() const override {
    ext::PaymentCapabilities c;
    c.checkout = true;
    c.methods = {"card"};
    return c;
  }
  ext::ProviderPayment ChargeMandate(const Context&, const ext::MandateChargeRequest&) override {
    throw Error(ext::kErrNotSupported);
  }
  void CloseCheckout(const Context&, std::string_view) override {}
  std::string Code() const override { return code_; }
  ext::CheckoutSession CreateCheckout(const Context&, const ext::CheckoutRequest& req) override {
    checkouts.push_back(req);
    // Numbered after the push, so the first session is cs_1. A second call to the driver would
    // give cs_2, which is how a test can see that a page was reused. The session's last field is a
    // zero Time, so a non-zero expiry in a result was not taken from here.
    std::string ref = "cs_" + std::to_string(checkouts.size());
    return {ref, "", "https://pay.fake/" + ref, Time{}};
  }
  ext::CheckoutSession CreateMandateSetup(const Context&,
                                          const ext::MandateSetupRequest&) override {
    throw Error(ext::kErrNotSupported);
  }
  ext::PaymentEvent ParseWebhook(http::server::Request&, std::string_view, Time) override {
    return {};
  }
  ext::RefundResult Refund(const Context&, const ext::RefundRequest&) override { return {}; }
  ext::PaymentEvent Status(const Context&, const ext::ProviderRef&) override { return {}; }
  std::vector<ext::CheckoutRequest> checkouts;

 private:
  std::string code_;
};

class AuthPay final : public HoldPay, public ext::PaymentAuthorizer {
 public:
  AuthPay() : HoldPay("authpay") {}
  ext::ProviderPayment Capture(const Context&, const ext::CaptureRequest& req) override {
    // Recorded before the failure switches are looked at, so refused and broken attempts count in
    // captures too.
    captures.push_back(req);
    // A refusal carries the provider's code as a payload, while the unreachable case below throws
    // a bare error without one. The service has to tell the two apart, and refuse_code wins when
    // both switches are set.
    if (!refuse_code.empty()) {
      auto coded = std::make_shared<ext::ProviderCoded>();
      coded->code = refuse_code;
      throw Error("authpay: refused").WithPayload(coded);
    }
    if (unreachable) throw Error("authpay: connection reset");
    return {};
  }
  void VoidAuthorization(const Context&, const ext::VoidRequest& req) override {
    voids.push_back(req);
  }
  std::vector<ext::CaptureRequest> captures;
  std::vector<ext::VoidRequest> voids;
  std::string refuse_code;
  bool unreachable = false;
};

// The handover's side: what it was told, in order.
class Heard final : public RentalDepositHooks {
 public:
  void OnRentalDepositAuthorizedTx(const Context&, store::Runner&, const store::MarinaScope&,
                                   const audit::Actor& actor,
                                   const store::PaymentIntent& intent) const override {
    // The actor is written down for the authorisation only; the test expects it to name the
    // provider, as in "provider:authpay".
    calls.push_back("authorized " + intent.id + " " + actor.id);
  }
  void OnRentalDepositCapturedTx(const Context&, store::Runner&, const store::MarinaScope&,
                                 const audit::Actor&, const store::PaymentIntent& intent,
                                 int64_t amount, std::string_view ref) const override {
    calls.push_back("captured " + intent.id + " " + std::to_string(amount) + " " +
                    std::string(ref));
  }
  void OnRentalDepositVoidedTx(const Context&, store::Runner&, const store::MarinaScope&,
                               const audit::Actor&,
                               const store::PaymentIntent& intent) const override {
    calls.push_back("voided " + intent.id);
  }
  // Mutable because the hooks are const methods and still have to record their calls.
  mutable std::vector<std::string> calls;
};

class RentalDepositTest : public payment::testing::PaymentDBTest {
 protected:
  void SetUp() override {
    PaymentDBTest::SetUp();
    // The fixture keeps its own pointers to the drivers next to the registry's, so a test can flip
    // the failure switches and read the recorded calls while the service uses the same objects.
    auth_ = std::make_shared<AuthPay>();
    plain_ = std::make_shared<HoldPay>("plainpay");
    registry_ = paydriver::NewRegistry({auth_, plain_});
    // The base URL is given with a trailing slash although PayURL adds "/b/" itself. The link test
    // expects a single slash there.
    collect_ = std::make_unique<Service>(Deps{.db = &db(),
                                              .clock = &clock_,
                                              .audit = &audit_,
                                              .outbox = &outbox_,
                                              .keys = keys_,
                                              .drivers = &registry_,
                                              .base_url = "https://pay.example/",
                                              .log = log::Logger(),
                                              .payments = pay_.get()});
    collect_->SetRentalDepositHooks(&heard_);
  }

  void Enable(const std::string& code) {
    ProviderSettingsInput in;
    in.enabled = true;
    in.mode = "test";
    in.methods = {"card"};
    in.secret_key = "sk_test_1";
    in.webhook_secret = "whsec_1";
    collect_->UpdateProviderSettings(ctx_, owner_, marina_.ID(), code, 1, in);
  }
  // Runs in a transaction of its own. An empty customer stands for the fixture's customer, so the
  // case of a missing customer cannot be reached through this helper.
  store::PaymentIntent Start(std::string_view booking, int64_t amount,
                             std::string_view customer = {}) {
    return InTx([&](const Context& c, store::Tx& tx) {
      return collect_->StartRentalDepositTx(c, tx, marina_, owner_.Actor(), booking,
                                            customer.empty() ? customer_ : customer, amount);
    });
  }
  store::PaymentIntent Intent(const std::string& id) {
    return store::GetPaymentIntent(ctx_, db(), marina_, id);
  }
  // Plays a webhook event already parsed, in the name of authpay. The intent is found through the
  // metadata; the reference and the amount stay empty and 0 unless given, which lets tests see
  // what the service falls back on.
  void Apply(const std::string& event_id, const std::string& kind, const std::string& intent_id,
             std::string payment_ref = {}, int64_t amount = 0) {
    ext::PaymentEvent e;
    e.event_id = event_id;
    e.kind = kind;
    e.payment_ref = std::move(payment_ref);
    e.amount_cents = amount;
    e.metadata = {{"marina_id", marina_.ID()}, {"intent_id", intent_id}};
    collect_->ApplyProviderEvent(ctx_, "authpay", marina_.ID(), &e);
  }
  // A deposit opened at the provider and authorised there.
  store::PaymentIntent Authorized(std::string_view booking, std::string payment_ref) {
    // The hold of 20000 cents is the ceiling that the capture tests measure against.
    store::PaymentIntent in = Start(booking, 20000);
    collect_->OpenRentalDeposit(ctx_, marina_, in.id);
    // The intent's id is part of the event id, so two deposits authorised in one test do not share
    // an event.
    Apply("evt_auth_" + in.id, "authorized", in.id, std::move(payment_ref));
    return Intent(in.id);
  }

  // A fresh random key for each test: pay-link tokens differ from run to run, so they can be
  // checked by length and by equality but not against a fixed text.
  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  std::shared_ptr<AuthPay> auth_;
  std::shared_ptr<HoldPay> plain_;
  paydriver::Registry registry_;
  std::unique_ptr<Service> collect_;
  Heard heard_;
};

TEST_P(RentalDepositTest, PreauthNeedsAProviderThatCanCaptureAndVoid) {
  auto available = [&] {
    return InTx([&](const Context& c, store::Tx& tx) {
      return collect_->PreauthAvailable(c, tx, marina_);
    });
  };
  EXPECT_FALSE(available());
  Enable("plainpay");
  // An enabled provider with a checkout is not enough, since a deposit must later be captured or
  // released.
  EXPECT_FALSE(available());
  ExpectErr([&] { Start("b-1", 20000); }, kErrProviderDisabled);
  Enable("authpay");
  EXPECT_TRUE(available());
  // Both providers are enabled now, and the one that can hold money is chosen.
  EXPECT_EQ(Start("b-1", 20000).provider_code, "authpay");
}

TEST_P(RentalDepositTest, AttemptsOfABookingAreReusedReplacedOrRefusedWhileHeld) {
  Enable("authpay");
  EXPECT_EQ(Fields([&] { Start("b-1", 0); }),
            (std::vector<auth::FieldError>{{"amount_cents", "positive"}}));
  // Calls the service directly, because Start would replace the empty customer with the fixture's.
  ExpectErr([&] { InTx([&](const Context& c, store::Tx& tx) {
              return collect_->StartRentalDepositTx(c, tx, marina_, owner_.Actor(), "b-1", "",
                                                    20000);
            }); },
            kErrCustomerRequired);

  store::PaymentIntent first = Start("b-1", 20000);
  // The key is built from the booking and the number of the attempt. The booking b-10 further down
  // begins with the same characters as b-1, yet its count starts at 1, so attempts must not be
  // matched by a bare prefix.
  EXPECT_EQ(first.idempotency_key, "rental_deposit:b-1:1");
  EXPECT_EQ(first.capture_method, "manual");
  EXPECT_EQ(first.method, "card");
  EXPECT_EQ(first.expires_at, now_ + 1h);
  // The same terms give back the same intent and use up no attempt number.
  EXPECT_EQ(Start("b-1", 20000).id, first.id);
  // Another booking keeps its own attempts.
  EXPECT_EQ(Start("b-10", 20000).idempotency_key, "rental_deposit:b-10:1");

  // A new amount means new terms: the earlier attempt is cancelled and the number goes from 1 to
  // 2.
  store::PaymentIntent second = Start("b-1", 25000);
  EXPECT_EQ(second.idempotency_key, "rental_deposit:b-1:2");
  EXPECT_EQ(Intent(first.id).status, "cancelled");
  // Another renter is other terms as well.
  std::string other = AddCustomer("Bianchi");
  store::PaymentIntent third = Start("b-1", 25000, other);
  EXPECT_EQ(third.idempotency_key, "rental_deposit:b-1:3");
  EXPECT_EQ(Intent(second.id).status, "cancelled");

  collect_->OpenRentalDeposit(ctx_, marina_, third.id);
  Apply("evt_a", "authorized", third.id, "pi_3");
  // Once the money is held the attempt can no longer be replaced. Other terms give
  // kErrPaymentInFlight, the same terms give a conflict, and the held intent stays as it was in
  // both cases.
  ExpectErr([&] { Start("b-1", 30000, other); }, kErrPaymentInFlight);
  ExpectErr([&] { Start("b-1", 25000, other); }, store::kErrConflict);
  EXPECT_EQ(Intent(third.id).status, "processing");
}

TEST_P(RentalDepositTest, TheCheckoutPageIsOpenedOnceWhileValid) {
  Enable("authpay");
  store::PaymentIntent in = Start("b-1", 20000);
  RentalDepositAuthorization a = collect_->OpenRentalDeposit(ctx_, marina_, in.id);
  EXPECT_EQ(a.intent_id, in.id);
  EXPECT_EQ(a.checkout_url, "https://pay.fake/cs_1");
  EXPECT_FALSE(IsZero(a.expires_at));
  // The second opening must return the stored page. Had the driver been asked again, the address
  // would end in cs_2.
  EXPECT_EQ(collect_->OpenRentalDeposit(ctx_, marina_, in.id).checkout_url, a.checkout_url);
  ASSERT_EQ(auth_->checkouts.size(), 1u);
  // Manual capture is what makes the checkout hold the amount and not charge it at once.
  EXPECT_TRUE(auth_->checkouts[0].capture_manual);
  EXPECT_EQ(auth_->checkouts[0].description, "Cauzione noleggio");
  EXPECT_EQ(auth_->checkouts[0].idempotency_key, "rental_deposit:b-1:1");
  EXPECT_EQ(Intent(in.id).status, "open");

  // Only a deposit intent of the marina opens here.
  store::PaymentIntent transit = InTx([&](const Context& c, store::Tx& tx) {
    store::PaymentIntent t;
    t.purpose = "transit";
    t.provider_code = "authpay";
    t.customer_id = customer_;
    t.amount_cents = 100;
    return collect_->NewIntentTx(c, tx, marina_, owner_.Actor(), t, "c-1", {});
  });
  // An intent of another purpose, an unknown id and a malformed id get the same answer, so the
  // caller learns nothing about which of them it was.
  for (std::string id : {transit.id, store::NewID(), std::string("nope")}) {
    ExpectErr([&] { collect_->OpenRentalDeposit(ctx_, marina_, id); }, store::kErrNotFound);
  }
  ExpectErr([&] { collect_->OpenRentalDeposit(ctx_, other_, in.id); }, store::kErrNotFound);
}

TEST_P(RentalDepositTest, CapturesUpToTheAuthorisedAmountAndTellTheHandoverOnSuccess) {
  Enable("authpay");
  // Never authorised: nothing asked of the provider.
  store::PaymentIntent idle = Start("b-0", 20000);
  // A capture on an intent that was never authorised returns without an error and without a call
  // to the driver.
  collect_->CaptureIntentAmount(ctx_, marina_, idle.id, 5000);
  EXPECT_TRUE(auth_->captures.empty());

  store::PaymentIntent in = Authorized("b-1", "");
  EXPECT_EQ(in.status, "processing");
  EXPECT_FALSE(IsZero(in.authorized_at));
  // This is a new event id, so it is not dropped as a repeated delivery; the intent's own state
  // has to keep the hook from firing twice.
  Apply("evt_auth_" + in.id + "_again", "authorized", in.id);
  EXPECT_EQ(heard_.calls, std::vector<std::string>{"authorized " + in.id + " provider:authpay"});

  // One cent above the hold of 20000. It is turned down before the driver is called, as the count
  // of three captures below confirms.
  EXPECT_EQ(Fields([&] { collect_->CaptureIntentAmount(ctx_, marina_, in.id, 20001); }),
            (std::vector<auth::FieldError>{{"amount_cents", "above_authorised"}}));
  // A refusal with the provider's code and a network failure both leave it uncaptured.
  auth_->refuse_code = "amount_too_large";
  try {
    collect_->CaptureIntentAmount(ctx_, marina_, in.id, 5000);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(ProviderCodeOf(e), "amount_too_large");
    EXPECT_TRUE(errors::Is(e, kErrProviderError)) << e.what();
  }
  auth_->refuse_code.clear();
  auth_->unreachable = true;
  try {
    collect_->CaptureIntentAmount(ctx_, marina_, in.id, 5000);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    // A broken connection does not say what the provider decided, so it must not be reported as
    // kErrProviderError the way a refusal is.
    EXPECT_FALSE(errors::Is(e, kErrProviderError)) << e.what();
  }
  auth_->unreachable = false;
  EXPECT_TRUE(IsZero(Intent(in.id).captured_at));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM work_item_states"), 0);

  collect_->CaptureIntentAmount(ctx_, marina_, in.id, 20000);
  // Three calls reached the driver: the refusal, the broken connection and the one that went
  // through.
  ASSERT_EQ(auth_->captures.size(), 3u);
  EXPECT_EQ(auth_->captures.back().idempotency_key, "capture:" + in.id + ":20000");
  EXPECT_EQ(auth_->captures.back().amount_cents, 20000);
  Time captured = Intent(in.id).captured_at;
  EXPECT_FALSE(IsZero(captured));
  // The capture call only stamps captured_at. The status waits for the provider's succeeded event,
  // and the handover has heard of nothing but the authorisation so far.
  EXPECT_EQ(Intent(in.id).status, "processing");
  // Captured already: no second call.
  collect_->CaptureIntentAmount(ctx_, marina_, in.id, 20000);
  EXPECT_EQ(auth_->captures.size(), 3u);
  EXPECT_EQ(heard_.calls.size(), 1u);

  // A success without amount or reference: the intent's amount, its own id as reference; once.
  Apply("evt_paid", "succeeded", in.id);
  Apply("evt_paid_again", "succeeded", in.id);
  EXPECT_EQ(Intent(in.id).status, "succeeded");
  ASSERT_EQ(heard_.calls.size(), 2u);
  // The event brought neither figure nor reference, so 20000 comes from the intent and the
  // reference is "intent:" followed by its id.
  EXPECT_EQ(heard_.calls[1], "captured " + in.id + " 20000 intent:" + in.id);
  // No payment is recorded for a deposit here: the handover records it.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payments"), 0);

  // A partial capture with the event's figures.
  store::PaymentIntent part = Authorized("b-2", "pi_2");
  collect_->CaptureIntentAmount(ctx_, marina_, part.id, 7500);
  EXPECT_EQ(auth_->captures.back().payment_ref, "pi_2");
  // The event's reference pi_2b differs from the authorised pi_2, and its 7500 from the held
  // 20000; the handover is told the event's values.
  Apply("evt_paid_2", "succeeded", part.id, "pi_2b", 7500);
  EXPECT_EQ(heard_.calls.back(), "captured " + part.id + " 7500 pi_2b");
}

int64_t VoidedHooks(const std::vector<std::string>& calls) {
  // rfind with position 0 can match at the very start only, so this counts the entries that begin
  // with "voided ".
  return std::count_if(calls.begin(), calls.end(),
                       [](const std::string& c) { return c.rfind("voided ", 0) == 0; });
}

// A release started here and the provider's event of it, in either order: the handover hears
// of it exactly once.
TEST_P(RentalDepositTest, AReleaseReachesTheHandoverOnceInEitherOrder) {
  Enable("authpay");
  store::PaymentIntent ours = Authorized("b-1", "pi_1");
  // An amount of 0 asks for the release of the whole hold, not for a capture of nothing.
  collect_->CaptureIntentAmount(ctx_, marina_, ours.id, 0);
  ASSERT_EQ(auth_->voids.size(), 1u);
  EXPECT_EQ(auth_->voids[0].idempotency_key, "void:" + ours.id);
  EXPECT_EQ(auth_->voids[0].payment_ref, "pi_1");
  EXPECT_EQ(Intent(ours.id).status, "cancelled");
  EXPECT_EQ(VoidedHooks(heard_.calls), 1);
  // The provider's echo of our own release finds the intent cancelled already and stays silent.
  Apply("evt_void_1", "authorization_voided", ours.id, "pi_1");
  EXPECT_EQ(VoidedHooks(heard_.calls), 1);
  collect_->CaptureIntentAmount(ctx_, marina_, ours.id, 0);
  EXPECT_EQ(auth_->voids.size(), 1u);

  store::PaymentIntent theirs = Authorized("b-2", "pi_2");
  Apply("evt_void_2", "authorization_voided", theirs.id, "pi_2");
  EXPECT_EQ(Intent(theirs.id).status, "cancelled");
  EXPECT_EQ(VoidedHooks(heard_.calls), 2);
  EXPECT_EQ(heard_.calls.back(), "voided " + theirs.id);
  // Here the provider released first, so our release has nothing left to void and makes no call.
  collect_->CaptureIntentAmount(ctx_, marina_, theirs.id, 0);
  EXPECT_EQ(auth_->voids.size(), 1u);
  EXPECT_EQ(VoidedHooks(heard_.calls), 2);

  // A voided event for an intent never authorised changes nothing.
  store::PaymentIntent idle = Start("b-3", 20000);
  Apply("evt_void_3", "authorization_voided", idle.id);
  // Without a hold there is nothing to release: the attempt keeps its status and the handover
  // hears nothing.
  EXPECT_EQ(Intent(idle.id).status, "created");
  EXPECT_EQ(VoidedHooks(heard_.calls), 2);
}

TEST_P(RentalDepositTest, ChargeLinksCoverTheRentersOpenChargesAndAreReused) {
  auto link = [&](std::string customer, std::vector<std::string> ids) {
    return InTx([&](const Context& c, store::Tx& tx) {
      return collect_->ChargeLinkTx(c, tx, marina_, owner_.Actor(), customer, ids);
    });
  };
  calendar::Date due = calendar::Parse("2025-06-20");
  store::Charge open = testing::SeedCharge(ctx_, db(), marina_.ID(), customer_, "R-1", due, now_);
  store::Charge paid = testing::SeedCharge(ctx_, db(), marina_.ID(), customer_, "R-2", due, now_,
                                           5000, "manual", [](store::Charge& c) {
                                             c.paid_amount_cents = 5000;
                                             c.payment_status = "paid";
                                           });
  std::string other = AddCustomer("Bianchi");
  store::Charge theirs = testing::SeedCharge(ctx_, db(), marina_.ID(), other, "R-3", due, now_);

  ExpectErr([&] { link(customer_, {open.id}); }, kErrProviderDisabled);
  Enable("plainpay");  // opening checkouts is enough for a link
  ExpectErr([&] { link("", {open.id}); }, kErrCustomerRequired);
  ExpectErr([&] { link(customer_, {paid.id}); }, kErrChargesNotOpen);
  ExpectErr([&] { link(customer_, {theirs.id}); }, kErrChargesNotOpen);
  // One unknown id fails the whole call, even next to an open charge.
  ExpectErr([&] { link(customer_, {open.id, store::NewID()}); }, store::kErrNotFound);

  // Charges that are paid or belong to another renter are left out as long as one open charge
  // remains, and the repeated id counts once. The amount is therefore the 12200 of R-1 alone. The
  // calls above failed because nothing open was left.
  ChargeLink first = link(customer_, {paid.id, open.id, theirs.id, open.id});
  EXPECT_FALSE(first.reused);
  EXPECT_EQ(first.amount_cents, 12200);
  EXPECT_EQ(first.expires_at, now_ + 72h);
  EXPECT_EQ(first.url.rfind("https://pay.example/b/porto-uno/pay/", 0), 0u) << first.url;
  // The token is the base32 text of 32 bytes: 256 bits at 5 bits a character make 52 characters
  // without padding.
  EXPECT_EQ(first.url.size(), std::string("https://pay.example/b/porto-uno/pay/").size() + 52);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payment_request_charges WHERE request_id = ?",
                  {first.request_id}),
            1);

  clock_.Set(now_ + 5h);
  ChargeLink again = link(customer_, {open.id});
  EXPECT_TRUE(again.reused);
  EXPECT_EQ(again.request_id, first.request_id);
  EXPECT_EQ(again.url, first.url);
  // Reuse renews the expiry, counting 72 hours from the new time and not from the first link, and
  // the stored request moves with it.
  EXPECT_EQ(again.expires_at, now_ + 5h + 72h);
  EXPECT_EQ(store::GetPaymentRequest(ctx_, db(), marina_, first.request_id).expires_at,
            now_ + 5h + 72h);
}

VORLO_DB_SUITE(RentalDepositTest);

}  // namespace
}  // namespace vorlo::collect
