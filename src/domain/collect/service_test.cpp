/*
 * Drives the collection service against a test database with an in-process payment driver, then
 * checks both what the calls return and the rows they leave in the intent, provider event, audit
 * and outbox tables. The fixture wires one service to its own key ring, driver registry, audit
 * writer and outbox, and adds a user, an owner principal and a customer. The event tests share a
 * path: create an intent, bind a session reference to it, then apply a provider event that carries
 * the same reference. Intents are created and moved inside a transaction, so a thrown error must
 * leave nothing behind. The text helpers are tested without the fixture.
 */
#include "domain/collect/service.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "crypto/secret.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/collect/expect_test.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "ext/errors.h"
#include "store/charges.h"
#include "store/db/errors.h"
#include "store/sepa_mandates.h"

namespace vorlo::collect {
namespace {

using testing::ExpectErr;
using testing::Fields;

using namespace std::chrono_literals;

// A checkout driver that records the credentials it was called with.
class FakePay final : public ext::PaymentProvider, public ext::CredentialTester {
 public:
  // No mandate capability is set here and only two methods are offered. The settings test depends
  // on both: it expects "sepa_enabled" to be unsupported and "sepa_debit" to be an invalid method.
  ext::PaymentCapabilities Capabilities() const override {
    ext::PaymentCapabilities c;
    c.checkout = true;
    c.refund = true;
    c.methods = {"card", "wallet"};
    return c;
  }
  // The mandate calls throw instead of returning an empty result, in line with the capabilities
  // above, so a test that reached them by mistake would fail loudly.
  ext::ProviderPayment ChargeMandate(const Context&, const ext::MandateChargeRequest&) override {
    throw Error(ext::kErrNotSupported);
  }
  void CloseCheckout(const Context&, std::string_view) override {}
  // Must equal the provider_code that the tests put in intents and pass to the service, since the
  // driver is looked up by this code.
  std::string Code() const override { return "fakepay"; }
  // The session comes back empty, so a test that needs a session reference sets one itself through
  // Open.
  ext::CheckoutSession CreateCheckout(const Context&, const ext::CheckoutRequest&) override {
    return {};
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
  // The credentials are recorded before the refusal is decided, so `seen` is filled on both
  // outcomes. The refusal carries its code in a ProviderCoded payload, which is where the service
  // gets the code it reports; the message text plays no part.
  void TestCredentials(const Context& ctx) override {
    seen = ext::ProviderCredentials(ctx);
    if (fail_code.empty()) return;
    auto coded = std::make_shared<ext::ProviderCoded>();
    coded->code = fail_code;
    throw Error("fakepay: refused").WithPayload(coded);
  }
  // Holds the map from the latest TestCredentials call; an earlier one is overwritten.
  ext::ProviderCredentialMap seen;
  // Empty means the credentials are accepted. Any other value makes TestCredentials throw with
  // that code.
  std::string fail_code;
};

// Fixture for the database tests. The database, context, clock, current time, organisation and the
// two marinas `marina_` and `other_` are inherited; the members below add the service and what it
// depends on.
class CollectTest : public event::testing::DBTest {
 protected:
  // The base class must run first, because the rows inserted here need its database, time and
  // marina.
  void SetUp() override {
    DBTest::SetUp();
    // The fixture keeps its own shared pointer next to the registry's, so a test can set fail_code
    // or read `seen` on the very driver the service calls.
    driver_ = std::make_shared<FakePay>();
    registry_ = paydriver::NewRegistry({driver_});
    // Most dependencies are passed as pointers to fixture members, so those members have to
    // outlive the service. The base URL ends in two slashes on purpose: the settings test expects
    // a webhook URL with a single slash after the host, so the service has to strip both.
    svc_ = std::make_unique<Service>(Deps{.db = &db(),
                                          .clock = &clock_,
                                          .audit = &audit_,
                                          .outbox = &outbox_,
                                          .keys = keys_,
                                          .contracts = nullptr,
                                          .drivers = &registry_,
                                          .base_url = "https://pay.example//",
                                          .log = log::Logger()});
    user_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
              {user_, "office@example.org", "Anna", now_, now_});
    // The grant names the organisation and leaves the marina empty. It reaches `marina_` and
    // `other_` alike, which the provider test needs when it asks about the second marina.
    owner_ = auth::Principal{
        .kind = "user", .user_id = user_, .grants = {{org_id_, "", auth::Role::kOwner}}};
    customer_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, first_name, last_name, emails, locale, "
              "created_at, updated_at) VALUES (?, ?, 'person', 'Ada', 'Rossi', '[]', 'en', ?, ?)",
              {customer_, marina_.ID(), now_, now_});
  }

  // Suited to COUNT(*) queries, which yield a row even when nothing matches, so zero can be
  // asserted too.
  int64_t Count(const std::string& sql, std::vector<store::Value> args = {}) {
    return db().QueryRow(ctx_, sql, args)->Int(0);
  }
  // Reads one text column of one row. Callers narrow the query by id, type or action, or use it
  // while the table holds a single row.
  std::string Text(const std::string& sql, std::vector<store::Value> args = {}) {
    return db().QueryRow(ctx_, sql, args)->Text(0);
  }

  // Runs in its own transaction, so the intent is committed before the test goes on. Purpose and
  // object together form the idempotency key: "transit" and "c-1" give "transit:c-1:1" on the
  // first attempt. No charges are linked.
  store::PaymentIntent NewIntent(std::string_view object, std::string_view purpose = "transit") {
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      store::PaymentIntent in;
      in.purpose = std::string(purpose);
      in.provider_code = "fakepay";
      in.customer_id = customer_;
      in.amount_cents = 5000;
      return svc_->NewIntentTx(c, tx, marina_, audit::Actor{"user", user_}, in, object, {});
    });
  }
  // Stores the session reference on the intent. ApplyProviderEvent needs it to get from an event's
  // session_ref to the intent, because these events mostly carry no metadata.
  void Open(const store::PaymentIntent& in, std::string session) {
    db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      store::SetIntentRefs(c, tx, marina_, store::IntentRefs{.id = in.id, .session_ref = session});
    });
  }
  // Reads the stored status, since the PaymentIntent a test holds is a snapshot that later moves
  // do not update.
  std::string Status(const std::string& id) {
    return Text("SELECT status FROM payment_intents WHERE id = ?", {id});
  }
  // Leaves the other fields at their defaults: no payment reference, failure code or metadata.
  // Tests set those they need before applying the event.
  ext::PaymentEvent Event(std::string id, std::string kind, std::string session) {
    ext::PaymentEvent e;
    e.event_id = std::move(id);
    e.kind = std::move(kind);
    e.session_ref = std::move(session);
    return e;
  }

  // One ring serves the whole fixture, so a secret sealed by one service call can be opened by a
  // later one.
  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  std::shared_ptr<FakePay> driver_;
  paydriver::Registry registry_;
  // Declared after the objects it points to. Members are destroyed in reverse order, so the
  // service goes before its registry, audit writer, outbox and keys.
  std::unique_ptr<Service> svc_;
  std::string user_;
  std::string customer_;
  auth::Principal owner_;
};

// Fixes the exact text of the helpers. Amounts use a decimal comma and no thousands separator:
// 123456 cents give "1234,56 €".
TEST(CollectText, MoneyDatesActorsAndCuts) {
  EXPECT_EQ(Euro(0), "0,00 €");
  // For -1 the whole-euro part is zero and has no sign of its own, so the minus has to be written
  // separately.
  EXPECT_EQ(Euro(-1), "-0,01 €");
  EXPECT_EQ(Euro(1250), "12,50 €");
  EXPECT_EQ(Euro(123456), "1234,56 €");
  EXPECT_EQ(ItalianDate(calendar::Date::FromCivil(2025, 3, 7)), "07/03/2025");
  // An unset date becomes an empty string, not a date made of zeros.
  EXPECT_EQ(ItalianDate(calendar::Date()), "");
  // A user is written as kind and id. A system actor's id stands alone when there is one,
  // otherwise the kind is used, and an actor with nothing set counts as "system".
  EXPECT_EQ(CreatedByActor({"user", "u1"}), "user:u1");
  EXPECT_EQ(CreatedByActor({"system", "system:payments.reconcile"}), "system:payments.reconcile");
  EXPECT_EQ(CreatedByActor({"system", ""}), "system");
  EXPECT_EQ(CreatedByActor({"", ""}), "system");
  EXPECT_EQ(CreatedByActor({"api_key", ""}), "api_key");
  // "é" is two bytes: a cut inside it steps back before it.
  EXPECT_EQ(CutUTF8("abé", 3), "ab");
  // The limit counts bytes: "a", "b" and the two bytes of "é" make exactly 4, so nothing is cut.
  EXPECT_EQ(CutUTF8("abé", 4), "abé");
  EXPECT_EQ(CutUTF8("abc", 2), "ab");
  EXPECT_TRUE(ValidProviderCode("stripe"));
  EXPECT_TRUE(ValidProviderCode("a_b-9"));
  EXPECT_FALSE(ValidProviderCode(""));
  EXPECT_FALSE(ValidProviderCode("Stripe"));
  // Length is limited as well as the character set: these 65 letters would be valid one by one.
  EXPECT_FALSE(ValidProviderCode(std::string(65, 'a')));
  // Three sources for a code: a known sentinel maps to its own name, a provider error supplies the
  // code it carries, and anything else falls back to "unavailable".
  EXPECT_EQ(ProviderCodeOf(Error(ext::kErrNotSupported)), "not_supported");
  EXPECT_EQ(ProviderCodeOf(MakeProviderError("card_declined")), "card_declined");
  EXPECT_EQ(ProviderCodeOf(Error("boom")), "unavailable");
  Error pe = MakeProviderError("x");
  EXPECT_EQ(std::string(pe.what()), "collect: provider error: x");
  // The conflict error matches the general store conflict as well, so callers that only test for
  // that still recognise it; the message shows both layers.
  Error inflight = ConflictError(kErrPaymentInFlight);
  EXPECT_TRUE(errors::Is(inflight, store::kErrConflict));
  EXPECT_EQ(std::string(inflight.what()), "collect: payment in flight: store: conflict");
}

// Follows two attempts for the same object. The attempt number, and with it the idempotency key,
// goes up once the earlier intent has ended.
TEST_P(CollectTest, IntentAttemptsAndCreator) {
  store::PaymentIntent first = NewIntent("c-1");
  EXPECT_EQ(first.idempotency_key, "transit:c-1:1");
  EXPECT_EQ(first.attempt, 1);
  EXPECT_EQ(first.status, "created");
  EXPECT_EQ(first.created_by_actor, "user:" + user_);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'intent.create'"), 1);
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    // The result says whether the intent moved. Expiring ends it, so the move to processing that
    // follows is refused with false and does not throw.
    EXPECT_TRUE(svc_->MoveIntent(c, tx, marina_, first.id, IntentMove::kExpired));
    EXPECT_FALSE(svc_->MoveIntent(c, tx, marina_, first.id, IntentMove::kProcessing));
  });
  // Same purpose and object as before, so this is attempt 2 and gets the key "transit:c-1:2".
  store::PaymentIntent second = NewIntent("c-1");
  EXPECT_EQ(second.idempotency_key, "transit:c-1:2");
  EXPECT_EQ(second.attempt, 2);
  // A late success still moves a final intent.
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    EXPECT_TRUE(svc_->MoveIntent(c, tx, marina_, first.id, IntentMove::kSucceeded));
  });
  EXPECT_EQ(Status(first.id), "succeeded");
}

// Applies a series of events and checks after each what was stored, what moved and what was
// announced.
TEST_P(CollectTest, EventsApplyOnceAndMoveTheirIntent) {
  store::PaymentIntent in = NewIntent("c-1");
  Open(in, "cs_1");
  ext::PaymentEvent ev = Event("evt_1", "expired", "cs_1");
  svc_->ApplyProviderEvent(ctx_, "fakepay", marina_.ID(), &ev);
  EXPECT_EQ(Status(in.id), "expired");
  // Same event id again, as when a provider delivers twice. The event row and the audit entry both
  // stay at one.
  svc_->ApplyProviderEvent(ctx_, "fakepay", marina_.ID(), &ev);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payment_provider_events"), 1);
  EXPECT_EQ(Text("SELECT intent_id FROM payment_provider_events"), in.id);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'intent.apply'"), 1);

  // A failure of an intent that already ended changes nothing but is on record.
  ext::PaymentEvent failed = Event("evt_2", "failed", "cs_1");
  failed.failure_code = "card_declined";
  svc_->ApplyProviderEvent(ctx_, "fakepay", marina_.ID(), &failed);
  EXPECT_EQ(Status(in.id), "expired");
  // The failure event is written to the outbox only with a real change of status, and this intent
  // stays "expired".
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'payment.failed'"), 0);

  store::PaymentIntent live = NewIntent("c-2");
  Open(live, "cs_2");
  ext::PaymentEvent processing = Event("evt_3", "processing", "cs_2");
  // Applying the event copies this reference onto the intent. The next event has an empty session
  // and depends on it.
  processing.payment_ref = "pi_2";
  svc_->ApplyProviderEvent(ctx_, "fakepay", marina_.ID(), &processing);
  EXPECT_EQ(Status(live.id), "processing");
  EXPECT_EQ(Text("SELECT provider_payment_ref FROM payment_intents WHERE id = ?", {live.id}),
            "pi_2");
  // Found by its payment reference alone now.
  ext::PaymentEvent fail2 = Event("evt_4", "failed", "");
  fail2.payment_ref = "pi_2";
  fail2.failure_code = "expired_card";
  svc_->ApplyProviderEvent(ctx_, "fakepay", marina_.ID(), &fail2);
  EXPECT_EQ(Status(live.id), "failed");
  EXPECT_EQ(Text("SELECT failure_code FROM payment_intents WHERE id = ?", {live.id}),
            "expired_card");
  // Exactly one, from evt_4. The refused failure evt_2 added none, so this also confirms the
  // earlier count.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'payment.failed'"), 1);
}

// Checks that a charge linked to an intent still in progress blocks a second intent, even one with
// another purpose and object.
TEST_P(CollectTest, AChargeInALiveIntentIsNotCollectedTwice) {
  // Inserts a charge directly through the store, without the service. The figures agree with each
  // other: net 10000 plus VAT 2200 is 12200, and the single line repeats them. Returns the id for
  // use in intent links.
  auto charge = [&](int n) {
    store::Charge c;
    c.id = store::NewID();
    c.marina_id = marina_.ID();
    c.number = "A2025-00000" + std::to_string(n);
    c.customer_id = customer_;
    c.origin_type = "manual";
    c.origin_id = c.id;
    c.issued_on = calendar::Date::FromCivil(2025, 6, 1);
    c.due_on = calendar::Date::FromCivil(2025, 6, 30);
    c.total_cents = 12200;
    c.net_cents = 10000;
    c.vat_cents = 2200;
    c.created_at = c.updated_at = now_;
    store::ChargeLine l;
    l.id = store::NewID();
    l.marina_id = marina_.ID();
    l.charge_id = c.id;
    l.seq = 1;
    l.description = "Ormeggio";
    l.unit_cents = l.gross_cents = 12200;
    l.net_cents = 10000;
    l.vat_cents = 2200;
    l.vat_rate_bp = 2200;
    l.revenue_class_code = "BERTH";
    l.created_at = l.updated_at = now_;
    store::InsertCharge(ctx_, db(), c, {l});
    return c.id;
  };
  std::string a = charge(1), b = charge(2);
  // Opens an intent that links the given charges in one transaction. When NewIntentTx throws, the
  // error leaves through RunInTx and the transaction is undone.
  auto start = [&](std::string_view purpose, std::string_view object,
                   std::vector<std::string> charges) {
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      store::PaymentIntent in;
      in.purpose = std::string(purpose);
      in.provider_code = "fakepay";
      in.customer_id = customer_;
      in.amount_cents = 12200;
      std::vector<store::IntentChargeLink> links;
      for (const std::string& id : charges) links.push_back({id, 12200});
      return svc_->NewIntentTx(c, tx, marina_, audit::Actor{"system", ""}, in, object, links);
    });
  };
  store::PaymentIntent sepa = start("sepa_collect", a, {a});
  EXPECT_EQ(sepa.created_by_actor, "system");
  // Charge `b` is free, but sharing `a` with the live intent is enough to refuse the whole
  // request.
  ExpectErr([&] { start("payment_request", "req-1", {a, b}); }, kErrPaymentInFlight);
  // The refused attempt must leave no intent row. That is also why the retry below is attempt 1
  // and not 2.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payment_intents WHERE purpose = 'payment_request'"), 0);
  // Once the live intent ends, its charges are free at once.
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    // Failing the intent is the only step taken; nothing unlinks the charge explicitly.
    svc_->MoveIntent(c, tx, marina_, sepa.id, IntentMove::kFailed, "insufficient_funds");
  });
  store::PaymentIntent req = start("payment_request", "req-1", {a, b});
  EXPECT_EQ(req.idempotency_key, "payment_request:req-1:1");
  // The audit entry is found by the intent's id and records how many charges were linked, here `a`
  // and `b`.
  std::string diff = Text("SELECT diff FROM audit_log WHERE entity_id = ?", {req.id});
  EXPECT_EQ(nlohmann::json::parse(diff)["charge_count"], 2) << diff;
}

// The lookup returns what it can and leaves out the rest, without an error for ids it cannot
// resolve.
TEST_P(CollectTest, CustomerNamesNeedTheRightAndSkipWhatIsNotThere) {
  // This customer exists but belongs to the other marina, so it must not show up in a lookup for
  // `marina_`.
  std::string foreign = store::NewID();
  db().Exec(ctx_,
            "INSERT INTO customers (id, marina_id, kind, first_name, last_name, company_name, "
            "emails, locale, created_at, updated_at) "
            "VALUES (?, ?, 'company', 'Ugo', 'Neri', 'Neri Srl', '[]', 'it', ?, ?)",
            {foreign, other_.ID(), now_, now_});
  std::map<std::string, std::string> names =
      svc_->CustomerNames(ctx_, owner_, marina_.ID(), {"nope", customer_, customer_, foreign});
  // Of four ids one entry remains: "nope" matches nobody, the repeated id collapses into one key,
  // and the foreign customer is left out. A person's last name comes first.
  EXPECT_EQ(names, (std::map<std::string, std::string>{{customer_, "Rossi Ada"}}));
  // An owner, but of an unrelated organisation. The missing right gives an empty map here, where
  // the settings calls would throw.
  auth::Principal outsider{.kind = "user",
                           .user_id = store::NewID(),
                           .grants = {{store::NewID(), "", auth::Role::kOwner}}};
  EXPECT_TRUE(svc_->CustomerNames(ctx_, outsider, marina_.ID(), {customer_}).empty());
}

// A mandate has its own row with its own status, so the failure has to reach it as well as the
// intent.
TEST_P(CollectTest, AFailedMandateSetupFailsItsPendingMandate) {
  store::PaymentIntent in = NewIntent(customer_, "mandate_setup");
  Open(in, "cs_m");
  store::SEPAMandate mandate;
  mandate.id = store::NewID();
  mandate.marina_id = marina_.ID();
  mandate.customer_id = customer_;
  mandate.provider_code = "fakepay";
  // This link leads from the failed intent to the mandate; the event itself names only the
  // session.
  mandate.setup_intent_id = in.id;
  mandate.created_at = mandate.updated_at = now_;
  store::InsertSEPAMandate(ctx_, db(), mandate);
  ext::PaymentEvent failed = Event("evt_m", "failed", "cs_m");
  svc_->ApplyProviderEvent(ctx_, "fakepay", marina_.ID(), &failed);
  EXPECT_EQ(Status(in.id), "failed");
  EXPECT_EQ(Text("SELECT status FROM sepa_mandates WHERE id = ?", {mandate.id}), "failed");
  // The outbox payload has to carry the purpose, so that a consumer can tell a failed setup from a
  // failed payment.
  EXPECT_EQ(Text("SELECT payload FROM outbox_events WHERE type = 'payment.failed'")
                    .find("mandate_setup") != std::string::npos,
            true);
}

// Goes through events that find no intent. Each outcome differs: stored as ignored, refused for a
// later retry, or rejected outright.
TEST_P(CollectTest, EventsNobodyAppliesAreIgnoredOrDelivered) {
  // Unknown kind: stored ignored without an intent.
  ext::PaymentEvent odd = Event("evt_odd", "something", "cs_x");
  svc_->ApplyProviderEvent(ctx_, "fakepay", marina_.ID(), &odd);
  EXPECT_EQ(Text("SELECT status FROM payment_provider_events WHERE event_id = 'evt_odd'"),
            "ignored");

  // Metadata naming this marina and an intent not visible yet: retry, nothing stored.
  ext::PaymentEvent early = Event("evt_early", "expired", "cs_unknown");
  early.metadata = {{"marina_id", marina_.ID()}, {"intent_id", store::NewID()}};
  // Nothing may be stored here. Event ids are applied once, so a stored row would make the
  // redelivery look like a repeat and the event would be lost.
  ExpectErr([&] { svc_->ApplyProviderEvent(ctx_, "fakepay", marina_.ID(), &early); },
            kErrRetryLater);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payment_provider_events WHERE event_id = 'evt_early'"), 0);
  // The same event naming another marina is ignored.
  early.metadata["marina_id"] = other_.ID();
  // The id evt_early is still unused because the refusal stored nothing, so this call handles the
  // event afresh.
  svc_->ApplyProviderEvent(ctx_, "fakepay", marina_.ID(), &early);
  EXPECT_EQ(Text("SELECT status FROM payment_provider_events WHERE event_id = 'evt_early'"),
            "ignored");

  // A success that names no intent of the marina and no amount has nothing to record.
  ext::PaymentEvent paid = Event("evt_paid", "succeeded", "cs_x");
  svc_->ApplyProviderEvent(ctx_, "fakepay", marina_.ID(), &paid);
  EXPECT_EQ(Text("SELECT status FROM payment_provider_events WHERE event_id = 'evt_paid'"),
            "ignored");

  // Without an id a repeat could not be recognised, so the event is refused and not stored under
  // an empty id.
  ext::PaymentEvent no_id = Event("", "expired", "cs_x");
  ExpectErr([&] { svc_->ApplyProviderEvent(ctx_, "fakepay", marina_.ID(), &no_id); },
            kErrInvalidWebhookSignature);
  // A valid but unknown marina gives not found, even for an event that was already stored for
  // another marina.
  ExpectErr([&] { svc_->ApplyProviderEvent(ctx_, "fakepay", store::NewID(), &odd); },
            store::kErrNotFound);
}

// Checks the cut both on the stored event id and on the comparison that recognises repeats.
TEST_P(CollectTest, EventIDsAreCutOnACharacterBoundary) {
  // 199 ASCII bytes then a two-byte character across the 200-byte limit.
  std::string id = std::string(199, 'e') + "é" + "tail";
  ext::PaymentEvent ev = Event(id, "", "");
  // The id is 205 bytes long. Byte 200 falls inside "é", so 199 bytes are stored, and the second
  // call has to match on that shortened form.
  svc_->RecordIgnoredEvent(ctx_, "fakepay", marina_.ID(), &ev);
  svc_->RecordIgnoredEvent(ctx_, "fakepay", marina_.ID(), &ev);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payment_provider_events"), 1);
  EXPECT_EQ(Text("SELECT event_id FROM payment_provider_events"), std::string(199, 'e'));
  // Another id with the same stored prefix counts as the same event.
  ext::PaymentEvent same = Event(std::string(199, 'e') + "ü", "something", "");
  // This id differs from the stored one only in the character that is cut off, so both shorten to
  // the same 199 bytes.
  svc_->ApplyProviderEvent(ctx_, "fakepay", marina_.ID(), &same);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payment_provider_events"), 1);
  // A failure code is cut the same way.
  store::PaymentIntent in = NewIntent("c-9");
  Open(in, "cs_9");
  ext::PaymentEvent failed = Event("evt_f", "failed", "cs_9");
  // 65 bytes in total. The stored code ends after the 63 single-byte characters, so no half of "é"
  // reaches the database.
  failed.failure_code = std::string(63, 'x') + "é";
  svc_->ApplyProviderEvent(ctx_, "fakepay", marina_.ID(), &failed);
  EXPECT_EQ(Text("SELECT failure_code FROM payment_intents WHERE id = ?", {in.id}),
            std::string(63, 'x'));
}

// Takes one provider through its settings in order: defaults, refused input, first save, partial
// update, credential test, webhook lookup and removal of a secret. The steps build on each other,
// above all through the version numbers.
TEST_P(CollectTest, ProviderSettingsLifecycle) {
  std::vector<ProviderInfo> list = svc_->ListProviders(ctx_, owner_, marina_.ID());
  // Only fakepay was registered by the fixture; "manual" is listed besides it and counts as
  // enabled without any settings row.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].code, "fakepay");
  EXPECT_FALSE(list[0].enabled);
  EXPECT_EQ(list[0].mode, "");
  EXPECT_EQ(list[1].code, "manual");
  EXPECT_TRUE(list[1].enabled);

  ProviderSettings fresh = svc_->GetProviderSettings(ctx_, owner_, marina_.ID(), "fakepay");
  // Nothing is stored yet, but the default view already says version 1, and that is the number the
  // first update has to pass.
  EXPECT_EQ(fresh.row.version, 1);
  EXPECT_EQ(fresh.methods, std::vector<std::string>{"card"});
  EXPECT_EQ(fresh.webhook_url, "https://pay.example/webhooks/payments/fakepay/" + marina_.ID());
  // "manual" is refused like an unknown code although it was listed above: it has no settings to
  // configure.
  for (std::string code : {"manual", "", "Stripe", "nope"}) {
    ExpectErr([&] { svc_->GetProviderSettings(ctx_, owner_, marina_.ID(), code); },
              kErrProviderUnknown);
  }

  ProviderSettingsInput in;
  in.mode = "test";
  in.methods = {"card", "card", "wallet"};
  in.enabled = true;
  in.secret_key = " sk_test_123 ";
  // Enabling needs both secrets. Only the webhook secret is missing here, yet the error is
  // reported on "secret_key".
  EXPECT_EQ(
      Fields([&] { svc_->UpdateProviderSettings(ctx_, owner_, marina_.ID(), "fakepay", 1, in); }),
      (std::vector<auth::FieldError>{{"secret_key", "required"}}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payment_provider_settings"), 0);

  // Breaks five rules at once to show that the errors are collected and returned together. Two
  // methods are unknown but give a single error, and the lengths are one past the limits of 500
  // and 22.
  ProviderSettingsInput bad;
  bad.mode = "prod";
  bad.methods = {"card", "sepa_debit", "cash"};
  bad.sepa_enabled = true;
  bad.secret_key = std::string(501, 'k');
  bad.statement_descriptor = std::string(23, 'd');
  EXPECT_EQ(
      Fields([&] { svc_->UpdateProviderSettings(ctx_, owner_, marina_.ID(), "fakepay", 1, bad); }),
      (std::vector<auth::FieldError>{{"mode", "invalid"},
                                     {"methods", "invalid"},
                                     {"sepa_enabled", "unsupported"},
                                     {"secret_key", "too_long"},
                                     {"statement_descriptor", "too_long"}}));

  in.webhook_secret = "whsec_abc";
  in.publishable_key = "pk_test_ABCDEFGH1234";
  ProviderSettings saved =
      svc_->UpdateProviderSettings(ctx_, owner_, marina_.ID(), "fakepay", 1, in);
  // The first save keeps version 1, so a client that read the defaults holds the right number both
  // before and after it.
  EXPECT_EQ(saved.row.version, 1);
  EXPECT_TRUE(saved.has_secret_key && saved.has_webhook_secret);
  EXPECT_EQ(saved.methods, (std::vector<std::string>{"card", "wallet"}));
  EXPECT_EQ(saved.row.publishable_key_last4, "1234");
  std::string stored = Text("SELECT credentials_enc FROM payment_provider_settings");
  // The sealed value must not contain the key in readable form; the same check is made on the
  // audit diff below.
  EXPECT_EQ(stored.find("sk_test"), std::string::npos);
  std::string diff = Text("SELECT diff FROM audit_log WHERE action = 'provider_settings.update'");
  EXPECT_EQ(diff.find("sk_test"), std::string::npos);
  EXPECT_EQ(diff.find("whsec"), std::string::npos);
  EXPECT_NE(diff.find("credentials_changed"), std::string::npos);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'billing.changed'"), 1);

  // Only the mode changes: secrets stay; a stale version is refused.
  ProviderSettingsInput mode_only;
  mode_only.mode = "live";
  mode_only.enabled = true;
  ProviderSettings v2 =
      svc_->UpdateProviderSettings(ctx_, owner_, marina_.ID(), "fakepay", 1, mode_only);
  EXPECT_EQ(v2.row.version, 2);
  EXPECT_TRUE(v2.has_secret_key);
  // Methods are replaced on each update, unlike the secrets, so leaving them out clears the list.
  EXPECT_EQ(v2.methods, std::vector<std::string>{});
  // The stored version is now 2, so passing 1 a second time is refused.
  ExpectErr(
      [&] { svc_->UpdateProviderSettings(ctx_, owner_, marina_.ID(), "fakepay", 1, mode_only); },
      kErrVersionMismatch);

  // The credential test sees the trimmed key.
  ProviderTest ok = svc_->TestProvider(ctx_, owner_, marina_.ID(), "fakepay");
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(driver_->seen.at("secret_key"), "sk_test_123");
  driver_->fail_code = "api_key_expired";
  EXPECT_EQ(svc_->TestProvider(ctx_, owner_, marina_.ID(), "fakepay").code, "api_key_expired");
  // The other marina has no row, so the answer comes from the service and the driver, still set to
  // refuse, is not asked.
  ProviderTest none = svc_->TestProvider(ctx_, owner_, other_.ID(), "fakepay");
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.code, "no_credentials");
  // True although the method list is now empty: this check looks at the enabled flag, the stored
  // key and the driver's checkout capability.
  EXPECT_TRUE(svc_->ProviderEnabled(ctx_, db(), marina_));
  EXPECT_FALSE(svc_->ProviderEnabled(ctx_, db(), other_));

  // Webhooks: the secret of the row, found for the path's marina only.
  auto [drv, secret] = svc_->WebhookProvider(ctx_, "fakepay", marina_.ID());
  EXPECT_EQ(drv, driver_);
  EXPECT_EQ(secret, "whsec_abc");
  // A malformed id, an unknown marina and a known marina without settings all give the same error.
  for (std::string marina : {std::string("not-a-uuid"), store::NewID(), other_.ID()}) {
    ExpectErr([&] { svc_->WebhookProvider(ctx_, "fakepay", marina); }, store::kErrNotFound);
  }
  ExpectErr([&] { svc_->WebhookProvider(ctx_, "manual", marina_.ID()); }, store::kErrNotFound);
  // A ciphertext copied to another marina's row does not open there.
  db().Exec(ctx_,
            "INSERT INTO payment_provider_settings (id, marina_id, provider_code, enabled, mode, "
            "webhook_secret_enc, methods, version, created_at, updated_at) "
            "SELECT ?, ?, provider_code, enabled, mode, webhook_secret_enc, methods, 1, "
            "created_at, updated_at FROM payment_provider_settings WHERE marina_id = ?",
            {store::NewID(), other_.ID(), marina_.ID()});
  // The row now exists and is enabled, but its secret was sealed for the first marina, so opening
  // it fails and reads as not found.
  ExpectErr([&] { svc_->WebhookProvider(ctx_, "fakepay", other_.ID()); }, store::kErrNotFound);

  // Removing the webhook secret of a disabled provider: the webhook reads as unsigned.
  ProviderSettingsInput off;
  // Enabled stays false, because an enabled row without a webhook secret would be refused. The
  // blank value trims to empty and clears the stored secret, while the secret key is left unset
  // and so kept.
  off.mode = "test";
  off.webhook_secret = "  ";
  svc_->UpdateProviderSettings(ctx_, owner_, marina_.ID(), "fakepay", 2, off);
  ExpectErr([&] { svc_->WebhookProvider(ctx_, "fakepay", marina_.ID()); },
            kErrWebhookSecretMissing);
}

// Parameterised tests need their suite instantiated before they run, so the TEST_P cases above
// depend on this line.
VORLO_DB_SUITE(CollectTest);

}  // namespace
}  // namespace vorlo::collect
