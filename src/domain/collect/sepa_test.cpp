/*
 * Drives the mandate life cycle and the collection job against a real store, with a fake driver in
 * the provider's place. The fixture enables the provider, requests mandates through the service
 * and activates them by feeding in the event a provider would send, so the job works on properly
 * sealed references. The driver records each setup and debit request and refuses on demand; the
 * tests then compare those records with the rows left in the store. A last test checks the policy
 * text on its own, without a database.
 */
#include <gtest/gtest.h>

#include "crypto/secret.h"
#include "domain/audit/audit.h"
#include "domain/collect/expect_test.h"
#include "domain/collect/seed_charge_test.h"
#include "domain/collect/service.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/notify/service.h"
#include "ext/errors.h"
#include "store/charges.h"
#include "store/db/errors.h"

namespace vorlo::collect {
namespace {

using testing::ExpectErr;
using testing::Fields;

using namespace std::chrono_literals;

// A direct-debit driver: mandate setups and off-session debits, each refusable with a code.
class FakeSEPA final : public ext::PaymentProvider {
 public:
  // Both mandate capabilities are on, so in these tests it is the marina's settings that decide
  // whether a mandate can be requested.
  ext::PaymentCapabilities Capabilities() const override {
    ext::PaymentCapabilities c;
    c.checkout = true;
    c.mandate_setup = true;
    c.mandate_charge = true;
    c.methods = {"card", "sepa_debit"};
    return c;
  }
  ext::ProviderPayment ChargeMandate(const Context&, const ext::MandateChargeRequest& r) override {
    // Recorded before the refusal, so the list counts attempts, refused ones included. The retry
    // test relies on this to see that the driver is no longer called.
    charges.push_back(r);
    if (!charge_fail.empty()) Refuse(charge_fail);
    return {"pi_" + r.intent_id, charge_status};
  }
  void CloseCheckout(const Context&, std::string_view) override {}
  std::string Code() const override { return "fakesepa"; }
  ext::CheckoutSession CreateCheckout(const Context&, const ext::CheckoutRequest&) override {
    return {};
  }
  ext::CheckoutSession CreateMandateSetup(const Context&,
                                          const ext::MandateSetupRequest& r) override {
    setups.push_back(r);
    if (!setup_fail.empty()) Refuse(setup_fail);
    // The session reference is built from the intent id, so a test can rebuild it and address its
    // event to the right setup.
    return {"seti_" + r.intent_id, "", "https://provider.example/setup/" + r.intent_id,
            Time{}};
  }
  ext::PaymentEvent ParseWebhook(http::server::Request&, std::string_view, Time) override {
    return {};
  }
  ext::RefundResult Refund(const Context&, const ext::RefundRequest&) override { return {}; }
  ext::PaymentEvent Status(const Context&, const ext::ProviderRef&) override { return {}; }

  // Carries the code as a payload, not in the message. The service reads it from there, which is
  // how "rate_limited" ends up in the ProviderError and in the intent's failure_code.
  [[noreturn]] static void Refuse(const std::string& code) {
    auto coded = std::make_shared<ext::ProviderCoded>();
    coded->code = code;
    throw Error("fakesepa: refused").WithPayload(coded);
  }
  std::vector<ext::MandateSetupRequest> setups;
  std::vector<ext::MandateChargeRequest> charges;
  std::string setup_fail;
  std::string charge_fail;
  // What an accepted debit answers. With "processing" the intent moves to processing; "failed"
  // would make CollectOne record the debit as declined.
  std::string charge_status = "processing";
};

class SEPATest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    driver_ = std::make_shared<FakeSEPA>();
    // The registry and the mail service have to exist before NewService, which hands the
    // registry's address and the mail pointer to the service. With a null mail pointer
    // RequestMandate would queue nothing.
    registry_ = paydriver::NewRegistry({driver_});
    mail_ = std::make_unique<notify::Service>(
        db(), clock_, keys_, std::make_shared<notify::LogTransport>(log::Logger()),
        "https://pay.example", log::Logger());
    svc_ = NewService();
    user_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
              {user_, "office@example.org", "Anna", now_, now_});
    owner_ = auth::Principal{
        .kind = "user", .user_id = user_, .grants = {{org_id_, "", auth::Role::kOwner}}};
    customer_ = Customer(marina_, R"([{"label":"home","value":"ada@example.org"}])");
  }
  // A service on the fixture's database, as another process on it would have.
  std::unique_ptr<Service> NewService() {
    // Shares the store, clock, keys and driver with svc_ but none of its in-memory state. Whatever
    // a second service knows of an earlier run must therefore come from the database.
    return std::make_unique<Service>(Deps{.db = &db(),
                                          .clock = &clock_,
                                          .audit = &audit_,
                                          .outbox = &outbox_,
                                          .keys = keys_,
                                          .drivers = &registry_,
                                          .base_url = "https://pay.example/",
                                          .log = log::Logger(),
                                          .mail = mail_.get()});
  }
  // Inserted directly, with the emails given as JSON text. An empty list makes a customer to whom
  // no request can be mailed.
  std::string Customer(const store::MarinaScope& m, std::string emails) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, first_name, last_name, emails, locale, "
              "created_at, updated_at) VALUES (?, ?, 'person', 'Ada', 'Rossi', ?, 'it', ?, ?)",
              {id, m.ID(), emails, now_, now_});
    return id;
  }
  void EnableProvider(bool sepa) {
    ProviderSettingsInput in;
    in.enabled = true;
    in.mode = "test";
    in.methods = {"card"};
    in.sepa_enabled = sepa;
    in.secret_key = "sk_test_1";
    in.webhook_secret = "whsec_1";
    // An update has to name the version it replaces. The first call finds no settings to read and
    // keeps 1; a later call, as when SEPA is switched from off to on, uses the version it has just
    // read.
    int64_t v = 1;
    try {
      v = svc_->GetProviderSettings(ctx_, owner_, marina_.ID(), "fakesepa").row.version;
    } catch (const Error&) {
    }
    svc_->UpdateProviderSettings(ctx_, owner_, marina_.ID(), "fakesepa", v, in);
  }
  // An active mandate of the customer, activated through the provider's event.
  store::SEPAMandate ActiveMandate(std::string_view customer, std::string_view ref) {
    // Goes through the service instead of inserting a row, so the references are sealed under the
    // mandate's own contexts and CollectOne can open them. No mail is asked for.
    MandateSetup m = svc_->RequestMandate(ctx_, owner_, marina_.ID(), customer, false, "");
    ext::PaymentEvent ev;
    // Carries the mandate's id, so activating several mandates in one test would not repeat an
    // event id.
    ev.event_id = "evt_active_" + m.mandate.id;
    ev.kind = "mandate_active";
    ev.session_ref = "seti_" + m.mandate.setup_intent_id;
    ev.mandate_ref = std::string(ref);
    ev.customer_ref = "cus_secret_1";
    ev.payment_method_ref = "pm_secret_1";
    ev.iban_last4 = "123456";
    svc_->ApplyProviderEvent(ctx_, "fakesepa", marina_.ID(), &ev);
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return store::GetSEPAMandate(c, tx, marina_, m.mandate.id);
    });
  }
  // An instalment charge of a mooring contract with the policy, due `days` from today.
  std::string Instalment(std::string_view customer, int days, std::string_view policy,
                         int n) {
    // Each charge gets a vessel and a contract of its own, so its policy can differ from the
    // others. The number n goes into both contract and charge, 1 giving "A2025-200001", and the
    // tests pass a new one each time.
    std::string vessel = store::NewID(), contract = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
              "updated_at) VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
              {vessel, marina_.ID(), now_, now_});
    db().Exec(ctx_,
              "INSERT INTO contracts (id, marina_id, kind, term, number, year, status, "
              "customer_id, vessel_id, starts_on, ends_on, policy, created_at, updated_at) "
              "VALUES (?, ?, 'mooring', 'annual', ?, 2025, 'active', ?, ?, '2025-01-01', "
              "'2026-01-01', ?, ?, ?)",
              {contract, marina_.ID(), n, std::string(customer), vessel, std::string(policy),
               now_, now_});
    store::Charge c = testing::SeedCharge(ctx_, db(), marina_.ID(), customer,
                                          "A2025-" + std::to_string(200000 + n),
                                          calendar::Date::FromCivil(2025, 6, 15).AddDays(days),
                                          now_, 30000, "installment", [&](store::Charge& c) {
                                            // Ties the charge to the contract, whose policy
                                            // decides on collection. The amounts leave a residual
                                            // of 30000 - 12000 - 3000 = 15000, so a debit for the
                                            // full total would show up as wrong.
                                            c.contract_id = contract;
                                            c.paid_amount_cents = 12000;
                                            c.credited_cents = 3000;
                                            c.payment_status = "partially_paid";
                                          });
    return c.id;
  }
  int64_t Count(const std::string& sql, std::vector<store::Value> args = {}) {
    return db().QueryRow(ctx_, sql, args)->Int(0);
  }
  // Reads the first row only and needs one to exist. A query without a WHERE is clear only while
  // its table holds a single row.
  std::string Text(const std::string& sql, std::vector<store::Value> args = {}) {
    return db().QueryRow(ctx_, sql, args)->Text(0);
  }

  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  std::shared_ptr<FakeSEPA> driver_;
  paydriver::Registry registry_;
  std::unique_ptr<notify::Service> mail_;
  // Declared after the outbox, audit writer, registry and mail service it points to, so it is
  // destroyed before them.
  std::unique_ptr<Service> svc_;
  std::string user_;
  std::string customer_;
  auth::Principal owner_;
};
VORLO_DB_SUITE(SEPATest);

TEST_P(SEPATest, AMandateIsRequestedActivatedAndRevokedOnce) {
  std::string foreign = Customer(other_, "[]");
  ExpectErr([&] { svc_->RequestMandate(ctx_, owner_, marina_.ID(), customer_, true, ""); },
            kErrProviderDisabled);
  EnableProvider(false);
  // SEPA is off now, though the provider itself is enabled. Both ways of choosing a provider, by
  // search here and by code next, must give the same error.
  ExpectErr([&] { svc_->RequestMandate(ctx_, owner_, marina_.ID(), customer_, true, ""); },
            kErrProviderDisabled);
  ExpectErr([&] { svc_->RequestMandate(ctx_, owner_, marina_.ID(), customer_, true, "fakesepa"); },
            kErrProviderDisabled);
  // An unknown code keeps its own error, because RequestMandate turns only a not-found into
  // kErrProviderDisabled.
  ExpectErr([&] { svc_->RequestMandate(ctx_, owner_, marina_.ID(), customer_, true, "manual"); },
            kErrProviderUnknown);
  EnableProvider(true);
  // The first id fails on its form; the second is well formed but belongs to a customer of the
  // other marina.
  for (std::string bad : {std::string("x"), foreign}) {
    ExpectErr([&] { svc_->RequestMandate(ctx_, owner_, marina_.ID(), bad, true, ""); },
              store::kErrNotFound);
  }
  // Every refusal so far came before the first transaction, so no mandate was left behind.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM sepa_mandates"), 0);

  // A refused setup fails its intent and mandate and answers the provider's code.
  driver_->setup_fail = "rate_limited";
  try {
    svc_->RequestMandate(ctx_, owner_, marina_.ID(), customer_, true, "");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    const auto* pe = errors::As<ProviderError>(e);
    ASSERT_NE(pe, nullptr) << e.what();
    EXPECT_EQ(pe->code, "rate_limited");
  }
  EXPECT_EQ(Text("SELECT status FROM sepa_mandates"), "failed");
  EXPECT_EQ(Text("SELECT failure_code FROM payment_intents"), "rate_limited");
  driver_->setup_fail.clear();

  MandateSetup m = svc_->RequestMandate(ctx_, owner_, marina_.ID(), customer_, true, "");
  EXPECT_EQ(m.mandate.status, "pending");
  EXPECT_EQ(m.mandate.created_by_user_id, user_);
  EXPECT_EQ(m.setup_url, "https://provider.example/setup/" + m.mandate.setup_intent_id);
  // The fixture's base_url ends in a slash, yet the expected address has a single one before "b".
  EXPECT_EQ(driver_->setups.back().success_url, "https://pay.example/b/porto-uno");
  // The refused request used up number 1 for this customer, so this one is number 2 and the
  // provider sees a fresh key.
  EXPECT_EQ(Text("SELECT idempotency_key FROM payment_intents WHERE id = ?",
                 {m.mandate.setup_intent_id}),
            "mandate_setup:" + customer_ + ":2");
  EXPECT_EQ(Text("SELECT status FROM payment_intents WHERE id = ?", {m.mandate.setup_intent_id}),
            "open");
  // Counted by the mandate's own dedupe key, which the refused request could not have used.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM message_log WHERE template = 'sepa_mandate_request' "
                  "AND dedupe_key = ?",
                  {"sepa_mandate:" + m.mandate.id}),
            1);

  // The provider's confirmation activates it; the references are stored only sealed.
  ext::PaymentEvent ev;
  ev.event_id = "evt_1";
  ev.kind = "mandate_active";
  ev.session_ref = "seti_" + m.mandate.setup_intent_id;
  // Longer than the 200 characters kept, as the six characters of iban_last4 are longer than four;
  // both cuts are checked below.
  ev.mandate_ref = std::string(250, 'r');
  ev.customer_ref = "cus_secret_1";
  ev.payment_method_ref = "pm_secret_1";
  ev.iban_last4 = "123456";
  svc_->ApplyProviderEvent(ctx_, "fakesepa", marina_.ID(), &ev);
  std::vector<store::SEPAMandate> list = svc_->ListMandates(ctx_, owner_, marina_.ID(), customer_);
  // The failed mandate of the refused request is still listed; the active one, being newer, comes
  // first.
  ASSERT_EQ(list.size(), 2u);
  const store::SEPAMandate& active = list[0];
  EXPECT_EQ(active.status, "active");
  EXPECT_EQ(active.iban_last4, "1234");
  EXPECT_EQ(active.mandate_ref.size(), 200u);
  EXPECT_EQ(active.provider_customer_ref_enc.find("cus_secret"), std::string::npos);
  EXPECT_EQ(keys_.DecryptString(active.payment_method_ref_enc, SEPAPaymentMethodContext(active.id)),
            "pm_secret_1");
  EXPECT_EQ(Text("SELECT status FROM payment_intents WHERE id = ?", {m.mandate.setup_intent_id}),
            "succeeded");
  // The same confirmation under a new event id, so recognising a repeated id cannot be what stops
  // it. The single audit entry shows that the mandate was not activated again.
  ev.event_id = "evt_2";
  svc_->ApplyProviderEvent(ctx_, "fakesepa", marina_.ID(), &ev);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'sepa_mandate.activate'"), 1);

  store::SEPAMandate revoked =
      svc_->RevokeMandate(ctx_, owner_, marina_.ID(), customer_, active.id);
  EXPECT_EQ(revoked.status, "revoked");
  EXPECT_FALSE(IsZero(revoked.revoked_at));
  try {
    svc_->RevokeMandate(ctx_, owner_, marina_.ID(), customer_, active.id);
    ADD_FAILURE() << "revoked twice";
  } catch (const Error& e) {
    // The error answers to both the specific reason and the general conflict, so callers may test
    // for either.
    EXPECT_TRUE(errors::Is(e, kErrMandateClosed)) << e.what();
    EXPECT_TRUE(errors::Is(e, store::kErrConflict)) << e.what();
  }
  // The mandate is already revoked, yet the answer is not found and not a conflict, because the
  // customer is compared before the status.
  ExpectErr([&] { svc_->RevokeMandate(ctx_, owner_, marina_.ID(), foreign, active.id); },
            store::kErrNotFound);
  // A revocation by the provider of a reference nobody holds is ignored.
  ext::PaymentEvent gone;
  gone.event_id = "evt_3";
  gone.kind = "mandate_revoked";
  gone.mandate_ref = "md_unknown";
  svc_->ApplyProviderEvent(ctx_, "fakesepa", marina_.ID(), &gone);
  EXPECT_EQ(Text("SELECT status FROM payment_provider_events WHERE event_id = 'evt_3'"),
            "ignored");
}

TEST_P(SEPATest, TheJobDebitsDueInstalmentsForTheirResidual) {
  EnableProvider(true);
  store::SEPAMandate m = ActiveMandate(customer_, "md_1");
  ASSERT_EQ(m.status, "active");
  // Of the four charges only this one qualifies. The next is due beyond the lead time, the third
  // opts out in its contract, and the last has no flag and falls back to the marina's default,
  // which is off here.
  std::string due = Instalment(customer_, 0, R"({"payment":{"sepa":true}})", 1);
  std::string later = Instalment(customer_, 3, R"({"payment":{"sepa":true}})", 2);
  std::string opted_out = Instalment(customer_, -1, R"({"payment":{"sepa":false}})", 3);
  std::string by_default = Instalment(customer_, -2, "{}", 4);

  // Charges skipped by policy are not counted, hence 1.
  EXPECT_EQ(svc_->SEPACollectMarina(ctx_, marina_.ID()), 1);
  ASSERT_EQ(driver_->charges.size(), 1u);
  const ext::MandateChargeRequest& r = driver_->charges[0];
  EXPECT_EQ(r.amount_cents, 15000);  // 300.00 less 120.00 paid and 30.00 credited
  EXPECT_EQ(r.customer_ref, "cus_secret_1");
  EXPECT_EQ(r.payment_method_ref, "pm_secret_1");
  // The key ends in the number of the attempt for this charge, here the first.
  EXPECT_EQ(r.idempotency_key, "sepa_collect:" + due + ":1");
  EXPECT_EQ(Text("SELECT status FROM payment_intents WHERE purpose = 'sepa_collect'"),
            "processing");
  // A held charge is not debited twice.
  EXPECT_EQ(svc_->SEPACollectMarina(ctx_, marina_.ID()), 0);
  // The zero above means the charge was not even offered as a candidate: SEPACollectMarina also
  // counts charges that CollectOne leaves without a debit.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payment_intents WHERE purpose = 'sepa_collect'"), 1);
  (void)later;
  (void)opted_out;
  (void)by_default;
}

TEST_P(SEPATest, FailingDebitsNeitherHoldBackLaterChargesNorRetryForEver) {
  EnableProvider(true);
  ActiveMandate(customer_, "md_1");
  driver_->charge_fail = "insufficient_funds";
  std::vector<std::string> failing;
  for (int i = 0; i < 120; ++i) {
    // The integer division puts ten charges on each day: the first ten are due 30 days ago, the
    // last ten 19 days ago. Many share a due date, so the walk also needs the charge id to know
    // where it stopped.
    failing.push_back(Instalment(customer_, -30 + i / 10, R"({"payment":{"sepa":true}})", i + 1));
  }
  // One batch. Refused debits count too, because CollectOne records the refusal and returns
  // normally.
  EXPECT_EQ(svc_->SEPACollectMarina(ctx_, marina_.ID()), 100);
  std::string fresh = Instalment(customer_, 0, R"({"payment":{"sepa":true}})", 500);
  // The next run is another process's: it goes on where the first one stopped.
  NewService()->SEPACollectMarina(ctx_, marina_.ID());
  // Within two runs every charge, the new one too, was tried once.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payment_intent_charges WHERE charge_id = ?", {fresh}), 1);
  // The second run takes the 20 charges left over and the new one, then fills its batch with 79
  // from the start. That makes 120 + 1 different charges, some of them tried twice.
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT charge_id) FROM payment_intent_charges"), 121);
  EXPECT_EQ(Text("SELECT failure_code FROM payment_intents WHERE idempotency_key = ?",
                 {"sepa_collect:" + fresh + ":1"}),
            "insufficient_funds");
  // A charge stops being debited after its third refusal.
  for (int run = 0; run < 6; ++run) svc_->SEPACollectMarina(ctx_, marina_.ID());
  // Six runs of 100 places go round the 121 charges more than four times, enough for the two tries
  // still open to the new one.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payment_intents WHERE idempotency_key LIKE ?",
                  {"sepa_collect:" + fresh + ":%"}),
            kMaxSEPAAttempts);
  size_t before = driver_->charges.size();
  svc_->SEPACollectMarina(ctx_, marina_.ID());
  svc_->SEPACollectMarina(ctx_, marina_.ID());
  // Two runs cover 200 places, more than all 121 charges, so the unchanged list shows that none of
  // them reaches the driver any more.
  EXPECT_EQ(driver_->charges.size(), before);
}

TEST(SEPAPolicyText, FlagAndFallback) {
  struct Case {
    std::string_view text;
    bool fallback;
    bool want;
  };
  // The fallback counts only when the text is no JSON object or has no "payment" object. Once
  // "payment" is there, a missing "sepa" flag means no, even with a fallback of true, as the third
  // case shows.
  const Case cases[] = {
      {R"({"payment":{"sepa":true}})", false, true},
      {R"({"payment":{"sepa":false}})", true, false},
      {R"({"payment":{}})", true, false},
      {R"({"other":1})", true, true},
      {"not json", true, true},
      {"", false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(SEPAPolicy(c.text, c.fallback), c.want) << c.text;
}

}  // namespace
}  // namespace vorlo::collect
