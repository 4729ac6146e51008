/*
 * Runs the online checkout service against a test database with a fake card provider and a fake
 * contract side. A test prepares a payment intent inside a transaction, feeds provider events in
 * by hand, then captures or voids through a direct call or the authorisation job. The fakes append
 * what they are asked to do to vectors, and the tests compare those with the rows read back, so
 * both the outside calls and the stored state are checked. The fixture keeps the authorising
 * driver, the registry and the key ring as members, which lets a test replace the service halfway
 * while the recorded calls and stored settings stay.
 */
#include <gtest/gtest.h>

#include <set>

#include "crypto/secret.h"
#include "domain/audit/audit.h"
#include "domain/collect/expect_test.h"
#include "domain/collect/service.h"
#include "domain/contract/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "ext/errors.h"
#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/online_bookings.h"
#include "store/work_items.h"

namespace vorlo::collect {
namespace {

using testing::ExpectErr;
using testing::Fields;

using namespace std::chrono_literals;

// A card driver that opens checkouts; refusals carry a code, outages do not.
class FakeCard : public ext::PaymentProvider {
 public:
  ext::PaymentCapabilities Capabilities() const override {
    ext::PaymentCapabilities c;
    c.checkout = true;
    c.methods = {"card", "wallet"};
    return c;
  }
  // Raises the not-supported error instead of returning an empty payment, which a caller could
  // take for a charge that went through.
  ext::ProviderPayment ChargeMandate(const Context&, const ext::MandateChargeRequest&) override {
    throw Error(ext::kErrNotSupported);
  }
  void CloseCheckout(const Context&, std::string_view) override {}
  std::string Code() const override { return "fakecard"; }
  ext::CheckoutSession CreateCheckout(const Context&, const ext::CheckoutRequest& r) override {
    checkouts.push_back(r);
    // The session id and URL depend on the intent id alone, so a second call for the same intent
    // would give the same URL. An equal URL therefore does not prove reuse; a test has to check
    // the size of checkouts as well.
    return {"cs_" + r.intent_id, "", "https://provider.example/c/" + r.intent_id, Time{}};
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
};

// The same driver able to pre-authorise. `refuse` answers with a provider code; intents in
// `down` find the provider unreachable.
class FakeAuthorizer final : public FakeCard, public ext::PaymentAuthorizer {
 public:
  // Fail runs before the push, so captures holds accepted captures only. A refused or unreachable
  // attempt throws and leaves no entry; voids works the same way.
  ext::ProviderPayment Capture(const Context&, const ext::CaptureRequest& r) override {
    Fail(r.intent_id);
    captures.push_back(r);
    return {};
  }
  void VoidAuthorization(const Context&, const ext::VoidRequest& r) override {
    Fail(r.intent_id);
    voids.push_back(r);
  }
  // An outage wins over a refusal: an intent in down gets the plain error even while refuse is
  // set. down works per intent, whereas a non-empty refuse hits every intent that is not down.
  void Fail(const std::string& intent_id) {
    if (down.count(intent_id) > 0) throw Error("fakecard: connection refused");
    if (refuse.empty()) return;
    // The provider code travels as a payload on the error. Its presence is what lets the service
    // tell a refusal from an outage, whose error above carries none.
    auto coded = std::make_shared<ext::ProviderCoded>();
    coded->code = refuse;
    throw Error("fakecard: refused").WithPayload(coded);
  }
  std::vector<ext::CaptureRequest> captures;
  std::vector<ext::VoidRequest> voids;
  std::string refuse;
  std::set<std::string> down;
};

// Records the approvals the contract side is asked for.
class FakeApprovals final : public TransitApprovals {
 public:
  // The call is recorded before the failure is thrown, so a refused approval still counts in
  // calls.
  void PaymentAuthorizedTx(const Context&, store::Runner&, const store::MarinaScope&,
                           const audit::Actor& actor, std::string_view contract_id,
                           std::string_view reason, Time deadline) const override {
    calls.push_back({std::string(contract_id), std::string(reason), deadline, actor.id});
    if (fail) throw Error(contract::kErrInvalidTransition);
  }
  struct Call {
    std::string contract_id;
    std::string reason;
    Time deadline;
    std::string actor_id;
  };
  // Mutable because the overridden method is const and still has to record.
  mutable std::vector<Call> calls;
  bool fail = false;
};

// Each test starts with one user who owns the organisation, one customer, one vessel and an
// enabled fakecard provider. Contracts, bookings and intents are made by the helpers, as the cases
// differ in just those.
class OnlineCheckoutTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    user_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
              {user_, "office@example.org", "Anna", now_, now_});
    owner_ = auth::Principal{
        .kind = "user", .user_id = user_, .grants = {{org_id_, "", auth::Role::kOwner}}};
    customer_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, first_name, last_name, emails, locale, "
              "created_at, updated_at) VALUES (?, ?, 'person', 'Ada', 'Rossi', '[]', 'en', ?, ?)",
              {customer_, marina_.ID(), now_, now_});
    vessel_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
              "updated_at) VALUES (?, ?, 'Maestrale', 1200, 400, ?, ?)",
              {vessel_, marina_.ID(), now_, now_});
    // Has to come before the settings are saved: svc_ is null until Use builds it.
    Use(authorizer_);
    ProviderSettingsInput in;
    in.enabled = true;
    in.mode = "test";
    in.methods = {"card"};
    in.secret_key = "sk_test_1";
    in.webhook_secret = "whsec_1";
    svc_->UpdateProviderSettings(ctx_, owner_, marina_.ID(), "fakecard", 1, in);
  }
  // Swaps the driver and builds a new Service, so nothing held in the old service object carries
  // over. Deps takes plain pointers to fixture members, which must outlive the service. Provider
  // settings are not entered again, as the tests that call Use halfway rely on those saved in
  // SetUp.
  void Use(std::shared_ptr<FakeCard> drv) {
    registry_ = paydriver::NewRegistry({std::move(drv)});
    svc_ = std::make_unique<Service>(Deps{.db = &db(),
                                          .clock = &clock_,
                                          .audit = &audit_,
                                          .outbox = &outbox_,
                                          .keys = keys_,
                                          .drivers = &registry_,
                                          .base_url = "https://pay.example",
                                          .log = log::Logger(),
                                          .approvals = &approvals_});
  }

  // Writes the contract straight to the store in the status asked for, so a test can begin in any
  // state without walking through the transitions. The counter gives every contract of a test its
  // own number within 2025: 1, 2, 3 and so on.
  store::Contract Transit(std::string status) {
    store::Contract c;
    c.id = store::NewID();
    c.marina_id = marina_.ID();
    c.kind = "transit";
    c.number = ++numbers_;
    c.year = 2025;
    c.status = std::move(status);
    c.customer_id = customer_;
    c.vessel_id = vessel_;
    c.starts_on = calendar::Date::FromCivil(2025, 6, 20);
    c.ends_on = calendar::Date::FromCivil(2025, 6, 22);
    c.channel = "online";
    c.policy = store::JSON("{}");
    c.created_at = c.updated_at = now_;
    store::InsertContract(ctx_, db(), c);
    return c;
  }
  // Marks the contract as booked online; without this row an authorisation does not ask for
  // approval. The default approved_at is the zero time and means not yet approved, which keeps the
  // job from capturing. References count up from AB100001.
  store::OnlineBooking Booking(const store::Contract& c, Time approved_at = {}) {
    store::OnlineBooking b;
    b.id = store::NewID();
    b.marina_id = marina_.ID();
    b.contract_id = c.id;
    b.reference = "AB" + std::to_string(100000 + ++refs_);
    b.token_nonce = "nonce";
    b.approved_at = approved_at;
    b.created_at = b.updated_at = now_;
    store::InsertOnlineBooking(ctx_, db(), b);
    return b;
  }
  // Amounts are in cents, so 4000 is 40.00. The amount and the capture mode are the two values the
  // tests vary, and a change in either one replaces the live intent.
  OnlineCheckoutInput Input(const store::Contract& c, int64_t amount, bool manual) {
    OnlineCheckoutInput in;
    in.contract_id = c.id;
    in.customer_id = customer_;
    in.amount_cents = amount;
    in.expires_at = now_ + 30min;
    in.capture_manual = manual;
    in.description = "porto-uno AB123456";
    in.locale = "en";
    in.success_url = "https://book.example/ok";
    in.cancel_url = "https://book.example/back";
    in.actor = audit::Actor{"system", "public"};
    return in;
  }
  // Does the transactional half only. Opening the session at the provider is a separate step,
  // StartOnlineCheckout, which takes the value returned here after the transaction has ended.
  OnlineCheckout Prepare(const OnlineCheckoutInput& in) {
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return svc_->OnlineCheckoutTx(c, tx, marina_, in);
    });
  }
  // An authorised manual-capture intent of the contract, through the provider's event.
  store::PaymentIntent Authorized(const store::Contract& c, std::string event_id = "") {
    OnlineCheckout co = Prepare(Input(c, 4000, true));
    ext::PaymentEvent ev;
    // The id is derived from the intent so that several authorisations in one test do not collide;
    // a repeated event id counts as the same delivery and changes nothing.
    ev.event_id = event_id.empty() ? "evt_auth_" + co.IntentID() : event_id;
    ev.kind = "authorized";
    ev.payment_ref = "pi_" + co.IntentID();
    ev.metadata = {{"marina_id", marina_.ID()}, {"intent_id", co.IntentID()}};
    svc_->ApplyProviderEvent(ctx_, "fakecard", marina_.ID(), &ev);
    // Read again because the event changed the row after Prepare returned.
    return Intent(co.IntentID());
  }
  store::PaymentIntent Intent(const std::string& id) {
    return store::GetPaymentIntent(ctx_, db(), marina_, id);
  }
  // The row is dereferenced without a check, so the query must yield one; a COUNT(*) without
  // grouping does, even when nothing matches.
  int64_t Count(const std::string& sql, std::vector<store::Value> args = {}) {
    return db().QueryRow(ctx_, sql, args)->Int(0);
  }
  // Carries no payment reference, so the service has to find the intent through the metadata.
  void Event(std::string id, std::string kind, const std::string& intent) {
    ext::PaymentEvent ev;
    ev.event_id = std::move(id);
    ev.kind = std::move(kind);
    ev.metadata = {{"marina_id", marina_.ID()}, {"intent_id", intent}};
    svc_->ApplyProviderEvent(ctx_, "fakecard", marina_.ID(), &ev);
  }

  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  // Shared with the registry, so the recorded calls remain readable here and survive a second Use.
  std::shared_ptr<FakeAuthorizer> authorizer_ = std::make_shared<FakeAuthorizer>();
  FakeApprovals approvals_;
  paydriver::Registry registry_;
  // Declared after the members it points to: destruction runs in reverse order, so the service
  // goes before its registry, approvals, outbox and audit writer.
  std::unique_ptr<Service> svc_;
  std::string user_, customer_, vessel_;
  auth::Principal owner_;
  int64_t numbers_ = 0;
  int64_t refs_ = 0;
};

// Follows one contract through the choices made for a repeated checkout: adopt the live intent if
// amount and capture mode match, cancel and replace it if one differs, refuse while it is
// processing.
TEST_P(OnlineCheckoutTest, ProviderAndCheckoutAdoptCancelOrRefuse) {
  OnlineProvider p = db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    return svc_->OnlineCheckoutProvider(c, tx, marina_);
  });
  EXPECT_EQ(p.code, "fakecard");
  // True because the driver also implements PaymentAuthorizer. The plain FakeCard further down
  // reports the same capabilities without that interface and yields false.
  EXPECT_TRUE(p.authorize);
  EXPECT_EQ(OnlineCheckout{}.IntentID(), "");
  // A default checkout names no intent, and starting it is refused as a disabled provider.
  ExpectErr([&] { svc_->StartOnlineCheckout(ctx_, marina_, OnlineCheckout{}); },
            kErrProviderDisabled);

  store::Contract c = Transit("pending_payment");
  // Zero is rejected as a field error and uses up no attempt: the next checkout is the first, and
  // its replacements are 2 and 3.
  EXPECT_EQ(Fields([&] { Prepare(Input(c, 0, false)); }).at(0).code, "positive");

  OnlineCheckout first = Prepare(Input(c, 4000, false));
  std::string url = svc_->StartOnlineCheckout(ctx_, marina_, first);
  ASSERT_EQ(authorizer_->checkouts.size(), 1u);
  EXPECT_FALSE(authorizer_->checkouts[0].capture_manual);
  EXPECT_EQ(authorizer_->checkouts[0].methods, (std::vector<std::string>{"card", "wallet"}));
  EXPECT_EQ(Intent(first.IntentID()).capture_method, "automatic");

  // The same checkout again reuses the open session without a provider call.
  OnlineCheckout again = Prepare(Input(c, 4000, false));
  EXPECT_EQ(again.IntentID(), first.IntentID());
  EXPECT_EQ(svc_->StartOnlineCheckout(ctx_, marina_, again), url);
  EXPECT_EQ(authorizer_->checkouts.size(), 1u);

  // Another amount, then another capture mode: the live intent is cancelled each time.
  OnlineCheckout other = Prepare(Input(c, 4500, false));
  EXPECT_EQ(Intent(first.IntentID()).status, "cancelled");
  // Adopting the open intent did not count as an attempt. The 4000 intent is 1, the 4500 one is 2,
  // and the manual one for the same 4500 is 3.
  EXPECT_EQ(Intent(other.IntentID()).attempt, 2);
  OnlineCheckout manual = Prepare(Input(c, 4500, true));
  EXPECT_EQ(Intent(other.IntentID()).status, "cancelled");
  EXPECT_EQ(Intent(manual.IntentID()).capture_method, "manual");
  EXPECT_EQ(Intent(manual.IntentID()).attempt, 3);
  svc_->StartOnlineCheckout(ctx_, marina_, manual);
  EXPECT_TRUE(authorizer_->checkouts.back().capture_manual);

  // Processing: nothing is cancelled, the booking must wait.
  db().Exec(ctx_, "UPDATE payment_intents SET status = 'processing' WHERE id = ?",
            {manual.IntentID()});
  // Both the amount and the mode differ from the live intent, which would replace it in an earlier
  // state. Processing means money may already be moving, so the call fails and the row stays as it
  // was.
  ExpectErr([&] { Prepare(Input(c, 9900, false)); }, kErrPaymentInFlight);
  EXPECT_EQ(Intent(manual.IntentID()).status, "processing");

  // A driver that cannot authorise serves automatic capture only.
  Use(std::make_shared<FakeCard>());
  // A new contract is needed, since the first still has a processing intent and would fail with
  // payment in flight before showing anything about the driver.
  store::Contract d = Transit("pending_payment");
  EXPECT_FALSE(db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
                     return svc_->OnlineCheckoutProvider(cx, tx, marina_);
                   }).authorize);
  ExpectErr([&] { Prepare(Input(d, 4000, true)); }, kErrProviderDisabled);
  EXPECT_FALSE(Prepare(Input(d, 4000, false)).IntentID().empty());
}

// The status alone does not tell how far an intent has come: an authorised one is processing, and
// so is a captured one. The tests therefore look at authorized_at, captured_at and voided_at.
TEST_P(OnlineCheckoutTest, AuthorizationMovesAnOnlineTransitToApprovalOnce) {
  store::Contract c = Transit("pending_payment");
  Booking(c);
  store::PaymentIntent in = Authorized(c, "evt_auth_1");
  EXPECT_EQ(in.status, "processing");
  EXPECT_EQ(in.authorized_at, now_);
  EXPECT_EQ(in.provider_payment_ref, "pi_" + in.id);
  ASSERT_EQ(approvals_.calls.size(), 1u);
  EXPECT_EQ(approvals_.calls[0].contract_id, c.id);
  EXPECT_EQ(approvals_.calls[0].reason, "always");
  EXPECT_EQ(approvals_.calls[0].deadline, now_ + 48h);
  // The approval is asked for in the name of the provider whose event arrived, not of the public
  // actor that Input put on the checkout.
  EXPECT_EQ(approvals_.calls[0].actor_id, "provider:fakecard");

  // The same event again, or another delivery of the authorisation: nothing more.
  Event("evt_auth_1", "authorized", in.id);
  Event("evt_auth_2", "authorized", in.id);
  EXPECT_EQ(approvals_.calls.size(), 1u);
  const std::string audits =
      "SELECT COUNT(*) FROM audit_log WHERE entity_id = ? AND action = 'intent.apply'";
  EXPECT_EQ(Count(audits, {in.id}), 1);

  // A desk pay link has no online booking: marked authorised, the contract left alone.
  store::Contract desk = Transit("pending_payment");
  store::PaymentIntent link = Authorized(desk);
  EXPECT_FALSE(IsZero(link.authorized_at));
  EXPECT_EQ(approvals_.calls.size(), 1u);

  // A transit that left pending payment, or one the contract side refuses: no failure.
  store::Contract gone = Transit("cancelled");
  Booking(gone);
  EXPECT_FALSE(IsZero(Authorized(gone).authorized_at));
  approvals_.fail = true;
  store::Contract refused = Transit("pending_payment");
  Booking(refused);
  EXPECT_FALSE(IsZero(Authorized(refused).authorized_at));
  // One call from the first contract, none from the cancelled one and one from the refused one,
  // which the fake records before it throws. The refusal does not undo the authorisation, as
  // authorized_at is set all the same.
  EXPECT_EQ(approvals_.calls.size(), 2u);

  // The release by the provider cancels once; an intent never authorised is left alone.
  Event("evt_void_1", "authorization_voided", in.id);
  Event("evt_void_2", "authorization_voided", in.id);
  EXPECT_EQ(Intent(in.id).status, "cancelled");
  // One entry for the authorisation and one for the first release; the second release has a new id
  // but finds the intent cancelled and adds nothing.
  EXPECT_EQ(Count(audits, {in.id}), 2);
  store::Contract plain = Transit("pending_payment");
  OnlineCheckout open = Prepare(Input(plain, 4000, true));
  Event("evt_void_3", "authorization_voided", open.IntentID());
  EXPECT_EQ(Intent(open.IntentID()).status, "created");
  EXPECT_TRUE(IsZero(Intent(open.IntentID()).voided_at));
}

// A cancelled intent can still end up holding the guest's money. Cancelled status does not show
// whether the hold is gone, so voided_at is the mark that stops or calls for a further release.
TEST_P(OnlineCheckoutTest, AnAuthorizationForACancelledIntentIsReleased) {
  store::Contract c = Transit("pending_payment");
  Booking(c);
  // The guest went back and chose again: the first intent is cancelled, then its card
  // authorisation arrives after all.
  OnlineCheckout first = Prepare(Input(c, 4000, true));
  OnlineCheckout second = Prepare(Input(c, 4500, true));
  ASSERT_EQ(Intent(first.IntentID()).status, "cancelled");
  auto authorize = [&](const std::string& intent, const std::string& event_id) {
    ext::PaymentEvent ev;
    ev.event_id = event_id;
    ev.kind = "authorized";
    ev.payment_ref = "pi_" + intent;
    ev.metadata = {{"marina_id", marina_.ID()}, {"intent_id", intent}};
    svc_->ApplyProviderEvent(ctx_, "fakecard", marina_.ID(), &ev);
  };
  authorize(first.IntentID(), "evt_late_auth");
  ASSERT_EQ(authorizer_->voids.size(), 1u);
  EXPECT_EQ(authorizer_->voids[0].intent_id, first.IntentID());
  EXPECT_EQ(authorizer_->voids[0].idempotency_key, "void:" + first.IntentID());
  EXPECT_EQ(authorizer_->voids[0].payment_ref, "pi_" + first.IntentID());
  store::PaymentIntent released = Intent(first.IntentID());
  EXPECT_EQ(released.status, "cancelled");
  EXPECT_EQ(released.voided_at, now_);
  EXPECT_TRUE(approvals_.calls.empty());  // the transit waits for the live intent
  // A new event id gets past the duplicate check, so it is the voided_at stamp that prevents a
  // second void.
  authorize(first.IntentID(), "evt_late_auth_again");
  EXPECT_EQ(authorizer_->voids.size(), 1u);

  // A provider out of reach when the event comes: the job releases the hold later, even
  // after the transit was approved through the intent that replaced it.
  OnlineCheckout third = Prepare(Input(c, 5000, true));
  ASSERT_EQ(Intent(second.IntentID()).status, "cancelled");
  authorizer_->down.insert(second.IntentID());
  // The failed void does not surface as an error from the event call, unlike in VoidIntent. The
  // authorisation is kept with voided_at still zero, which is how the job can find it later.
  authorize(second.IntentID(), "evt_late_auth_down");
  EXPECT_EQ(authorizer_->voids.size(), 1u);
  EXPECT_TRUE(IsZero(Intent(second.IntentID()).voided_at));
  authorize(third.IntentID(), "evt_auth_live");
  EXPECT_EQ(approvals_.calls.size(), 1u);
  // FakeApprovals only records, so the test has to move the contract on and approve the booking
  // itself.
  db().Exec(ctx_, "UPDATE contracts SET status = 'awaiting_approval' WHERE id = ?", {c.id});
  db().Exec(ctx_, "UPDATE online_bookings SET approved_at = ? WHERE contract_id = ?",
            {now_, c.id});
  authorizer_->down.clear();
  // One run treats two intents of the same contract in opposite ways: the cancelled second one is
  // voided, the live third one is captured. The approval belongs to the contract, so the intent's
  // own status has to decide.
  svc_->RunAuthorizations(ctx_);
  ASSERT_EQ(authorizer_->voids.size(), 2u);
  EXPECT_EQ(authorizer_->voids[1].intent_id, second.IntentID());
  EXPECT_EQ(Intent(second.IntentID()).voided_at, now_);
  ASSERT_EQ(authorizer_->captures.size(), 1u);
  EXPECT_EQ(authorizer_->captures[0].intent_id, third.IntentID());
}

TEST_P(OnlineCheckoutTest, CaptureAndVoidCallTheProviderOnceThenStamp) {
  store::Contract c = Transit("pending_payment");
  store::PaymentIntent in = Authorized(c);
  svc_->CaptureIntent(ctx_, marina_, in.id);
  ASSERT_EQ(authorizer_->captures.size(), 1u);
  EXPECT_EQ(authorizer_->captures[0].idempotency_key, "capture:" + in.id);
  EXPECT_EQ(authorizer_->captures[0].payment_ref, "pi_" + in.id);
  EXPECT_EQ(authorizer_->captures[0].amount_cents, 4000);
  EXPECT_EQ(Intent(in.id).captured_at, now_);
  // Capture sets the stamp and leaves the status at processing; calling CaptureIntent does not by
  // itself complete the payment.
  EXPECT_EQ(Intent(in.id).status, "processing");
  // Captured already, voided, or never authorised: success without a call.
  svc_->CaptureIntent(ctx_, marina_, in.id);
  // Once captured there is no hold left to release, so the void returns without reaching the
  // provider.
  svc_->VoidIntent(ctx_, marina_, in.id);
  store::Contract d = Transit("pending_payment");
  OnlineCheckout never = Prepare(Input(d, 4000, true));
  svc_->CaptureIntent(ctx_, marina_, never.IntentID());
  EXPECT_EQ(authorizer_->captures.size(), 1u);
  EXPECT_TRUE(authorizer_->voids.empty());
  // Intents are looked up within a marina, so a valid id under another marina is not found.
  ExpectErr([&] { svc_->CaptureIntent(ctx_, other_, in.id); }, store::kErrNotFound);

  // Void: the provider first, then the stamp; the later event changes nothing.
  store::Contract e = Transit("pending_payment");
  store::PaymentIntent held = Authorized(e);
  authorizer_->down.insert(held.id);
  // The stamp is written only after the provider has agreed. Were it written first, this outage
  // would leave an intent marked as voided while the card is still held, and the retry below would
  // do nothing.
  EXPECT_THROW(svc_->VoidIntent(ctx_, marina_, held.id), Error);
  EXPECT_TRUE(IsZero(Intent(held.id).voided_at));
  authorizer_->down.clear();
  svc_->VoidIntent(ctx_, marina_, held.id);
  ASSERT_EQ(authorizer_->voids.size(), 1u);
  EXPECT_EQ(authorizer_->voids[0].idempotency_key, "void:" + held.id);
  EXPECT_EQ(Intent(held.id).status, "cancelled");
  Event("evt_void_late", "authorization_voided", held.id);
  // The single entry is the authorisation. VoidIntent writes none under this action, and the late
  // event finds nothing to change.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE entity_id = ? AND "
                  "action = 'intent.apply'",
                  {held.id}),
            1);

  // A refusal with a code leaves the intent authorised and one open work item.
  store::Contract f = Transit("pending_payment");
  store::PaymentIntent refused = Authorized(f);
  authorizer_->refuse = "card_declined";
  // The second refusal must reuse the work item of the first, hence the count of 1 below.
  for (int i = 0; i < 2; ++i) {
    try {
      svc_->CaptureIntent(ctx_, marina_, refused.id);
      ADD_FAILURE() << "capture refused";
    } catch (const Error& err) {
      // The code set on the driver's payload reaches the caller as a ProviderError, so the reason
      // can be shown without parsing the message.
      const auto* pe = errors::As<ProviderError>(err);
      ASSERT_NE(pe, nullptr) << err.what();
      EXPECT_EQ(pe->code, "card_declined");
    }
  }
  EXPECT_TRUE(IsZero(Intent(refused.id).captured_at));
  store::WorkItemState item =
      store::GetWorkItemState(ctx_, db(), marina_, "capture_failed", refused.id);
  EXPECT_EQ(item.status, "open");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM work_item_states WHERE source_id = ?", {refused.id}), 1);
}

// Four authorised intents cover the job's choices: approved is captured, not yet approved is left,
// a cancelled contract is voided, and a failing provider is tried again or handed to the office
// depending on the kind of failure.
TEST_P(OnlineCheckoutTest, JobCapturesApprovedVoidsEndedAndLeavesRefusalsToTheOffice) {
  store::Contract approved = Transit("awaiting_approval");
  store::Contract waiting = Transit("awaiting_approval");
  store::Contract cancelled = Transit("pending_payment");
  store::Contract refused = Transit("awaiting_approval");
  store::PaymentIntent cap = Authorized(approved);
  store::PaymentIntent wait = Authorized(waiting);
  store::PaymentIntent rel = Authorized(cancelled);
  store::PaymentIntent ref = Authorized(refused);
  Booking(approved, now_);
  Booking(waiting);
  Booking(refused, now_);
  // This contract has no online booking, yet its hold is released: the contract's status is enough
  // for a void, while a capture waits for the approval on the booking.
  db().Exec(ctx_, "UPDATE contracts SET status = 'cancelled' WHERE id = ?", {cancelled.id});

  authorizer_->down.insert(ref.id);
  // The outage of one intent does not stop the run, and as it carries no code it leaves the intent
  // open to a later run.
  svc_->RunAuthorizations(ctx_);
  EXPECT_EQ(Intent(cap.id).captured_at, now_);
  EXPECT_TRUE(IsZero(Intent(wait.id).captured_at));
  EXPECT_EQ(Intent(rel.id).status, "cancelled");
  EXPECT_TRUE(IsZero(Intent(ref.id).captured_at));

  // Refused with a code: while the work item is open the job leaves the intent alone.
  authorizer_->down.clear();
  authorizer_->refuse = "card_declined";
  svc_->RunAuthorizations(ctx_);
  svc_->RunAuthorizations(ctx_);
  // The one capture is that of the approved contract from the first run; refused attempts are not
  // recorded by the fake.
  EXPECT_EQ(authorizer_->captures.size(), 1u);
  size_t calls_before = authorizer_->captures.size();
  authorizer_->refuse.clear();
  // Closing the work item hands the intent back to the job. The provider accepts again by now, so
  // the next run brings the captures from 1 to 2.
  db().Exec(ctx_, "UPDATE work_item_states SET status = 'done' WHERE source_id = ?", {ref.id});
  svc_->RunAuthorizations(ctx_);
  EXPECT_EQ(authorizer_->captures.size(), calls_before + 1);
  EXPECT_EQ(Intent(ref.id).captured_at, now_);
}

// Authorisations that keep failing do not hold back a later one: the walk goes on where the
// last batch ended.
TEST_P(OnlineCheckoutTest, JobReachesANewAuthorizationBehindAFullBatchOfFailures) {
  std::vector<std::string> failing;
  for (int i = 0; i < 120; ++i) {
    store::Contract c = Transit("cancelled");
    store::PaymentIntent in = Authorized(c);
    // Marked down only after the authorisation, so that the later void fails and the intent stays
    // due in every run.
    authorizer_->down.insert(in.id);
    failing.push_back(in.id);
  }
  store::Contract late = Transit("cancelled");
  // The clock does not move in this test, so all 121 intents share one authorisation time. A
  // resume point made of that time alone could not tell them apart.
  store::PaymentIntent fresh = Authorized(late);
  svc_->RunAuthorizations(ctx_);
  // The next run is another process's: it goes on where the first one stopped.
  Use(authorizer_);
  svc_->RunAuthorizations(ctx_);
  EXPECT_EQ(Intent(fresh.id).status, "cancelled");
  for (const std::string& id : failing) EXPECT_TRUE(IsZero(Intent(id).voided_at));
}

// Tests written with TEST_P run only for an instantiated suite, so this line has to stay in step
// with the fixture name.
VORLO_DB_SUITE(OnlineCheckoutTest);

}  // namespace
}  // namespace vorlo::collect
