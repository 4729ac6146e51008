/*
 * Runs the payment webhook against a real collect service on a test database, with LinePay as the
 * driver whose outcome each request body dictates. SetUp gives one marina a secret and the other
 * settings without one. The test checks the status of each call and counts the stored provider
 * events, since several outcomes share the answer 204.
 */
#include <gtest/gtest.h>

#include "crypto/secret.h"
#include "domain/audit/audit.h"
#include "domain/collect/service.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "ext/errors.h"
#include "http/server/recorder.h"
#include "http/server/request.h"
#include "http/webhooks/handler.h"

namespace vorlo::http::webhooks {
namespace {

// Reads the body as "<secret>|<event id>|<kind>": a wrong secret does not verify, an empty
// kind is an ignored event.
class LinePay final : public ext::PaymentProvider {
 public:
  ext::PaymentCapabilities Capabilities() const override {
    return ext::PaymentCapabilities{.checkout = true, .methods = {"card"}};
  }
  // The handler calls only ParseWebhook on a driver, so the other operations here return empty
  // results.
  ext::ProviderPayment ChargeMandate(const Context&, const ext::MandateChargeRequest&) override {
    return {};
  }
  void CloseCheckout(const Context&, std::string_view) override {}
  std::string Code() const override { return "linepay"; }
  ext::CheckoutSession CreateCheckout(const Context&, const ext::CheckoutRequest&) override {
    return {};
  }
  ext::CheckoutSession CreateMandateSetup(const Context&,
                                          const ext::MandateSetupRequest&) override {
    return {};
  }
  // For "s3cret|e1|other" the bars are at 6 and 9, so the secret is the first 6 characters, the
  // event id is the 2 from position 7, and the kind is the rest. With no bar at all, a + 1 wraps
  // to 0 and the second search finds nothing either, which the check below refuses.
  ext::PaymentEvent ParseWebhook(server::Request& req, std::string_view secret, Time) override {
    std::string body = req.body().ReadAll();
    size_t a = body.find('|');
    size_t b = body.find('|', a + 1);
    if (a == std::string::npos || b == std::string::npos || body.substr(0, a) != secret) {
      throw Error(ext::kErrInvalidWebhookSignature);
    }
    ext::PaymentEvent e;
    e.event_id = body.substr(a + 1, b - a - 1);
    e.kind = body.substr(b + 1);
    // Tested after the secret, so only a verified call can count as ignored. The event travels as
    // the error's payload, which lets the handler record it with its id.
    if (e.kind.empty()) {
      auto ignored = std::make_shared<ext::IgnoredEvent>();
      ignored->event = e;
      throw Error(ext::kErrEventIgnored).WithPayload(ignored);
    }
    return e;
  }
  ext::RefundResult Refund(const Context&, const ext::RefundRequest&) override { return {}; }
  ext::PaymentEvent Status(const Context&, const ext::ProviderRef&) override { return {}; }
};

class PaymentWebhookTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    // The service keeps a pointer to this registry, so registry_ is declared before svc_ and
    // outlives it.
    registry_ = paydriver::NewRegistry({std::make_shared<LinePay>()});
    svc_ = std::make_unique<collect::Service>(collect::Deps{.db = &db(),
                                                            .clock = &clock_,
                                                            .audit = &audit_,
                                                            .outbox = &outbox_,
                                                            .keys = keys_,
                                                            .drivers = &registry_});
    owner_ = auth::Principal{
        .kind = "user", .user_id = store::NewID(), .grants = {{org_id_, "", auth::Role::kOwner}}};
    collect::ProviderSettingsInput in;
    in.mode = "test";
    in.webhook_secret = "s3cret";
    svc_->UpdateProviderSettings(ctx_, owner_, marina_.ID(), "linepay", 1, in);
    // The other marina has settings but no webhook secret.
    in.webhook_secret.reset();
    svc_->UpdateProviderSettings(ctx_, owner_, other_.ID(), "linepay", 1, in);
  }
  int Post(const Handler& h, std::string_view provider, std::string_view marina, std::string body) {
    auto req = server::Request::ForTest("POST", "/webhooks/payments", {}, std::move(body));
    server::ResponseRecorder w;
    h.PaymentWebhook(ctx_, w, *req, provider, marina);
    return w.status();
  }
  // Counts the rows of all marinas and providers together, so a row stored under the wrong marina
  // would show up too.
  int64_t Events() {
    return db().QueryRow(ctx_, "SELECT COUNT(*) FROM payment_provider_events")->Int(0);
  }

  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  paydriver::Registry registry_;
  std::unique_ptr<collect::Service> svc_;
  auth::Principal owner_;
};

TEST_P(PaymentWebhookTest, AnswersByLookupVerificationAndOutcome) {
  Handler h{.collect = svc_.get(), .clock = &clock_};
  struct Case {
    // A pointer, so that a case can choose the handler without services.
    const Handler* handler;
    std::string provider, marina, body;
    int want;
  };
  Handler none;
  // The 404 cases stop at the missing service or in the lookup. Of the 401 cases, other_ has no
  // secret and "wrong" fails in the driver. "s3cret||other" parses with an empty event id, so its
  // 401 comes from the service's error when the event is applied.
  std::vector<Case> cases = {
      {&none, "linepay", marina_.ID(), "s3cret|e1|other", 404},
      {&h, "manual", marina_.ID(), "s3cret|e1|other", 404},
      {&h, "nope", marina_.ID(), "s3cret|e1|other", 404},
      {&h, "linepay", "not-a-uuid", "s3cret|e1|other", 404},
      {&h, "linepay", store::NewID(), "s3cret|e1|other", 404},
      {&h, "linepay", other_.ID(), "s3cret|e1|other", 401},
      {&h, "linepay", marina_.ID(), "wrong|e1|other", 401},
      {&h, "linepay", marina_.ID(), "s3cret||other", 401},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Post(*c.handler, c.provider, c.marina, c.body), c.want)
        << c.provider << c.marina << c.body;
  }
  // None of the refused calls may leave a row, including the one that was verified but had no
  // event id.
  EXPECT_EQ(Events(), 0);
  // Applied, repeated and ignored events are all accepted, each stored once.
  EXPECT_EQ(Post(h, "linepay", marina_.ID(), "s3cret|e1|other"), 204);
  // The same id again is answered like the first time but adds no row.
  EXPECT_EQ(Post(h, "linepay", marina_.ID(), "s3cret|e1|other"), 204);
  EXPECT_EQ(Post(h, "linepay", marina_.ID(), "s3cret|e2|"), 204);
  EXPECT_EQ(Post(h, "linepay", marina_.ID(), "s3cret|e2|"), 204);
  // Four accepted calls carried two distinct ids, e1 and e2, hence two rows.
  EXPECT_EQ(Events(), 2);
  // A success that names no intent of the marina is stored as ignored.
  EXPECT_EQ(Post(h, "linepay", marina_.ID(), "s3cret|e3|succeeded"), 204);
  // The fixture creates no payment intent, so e3 has nothing to settle, yet it still adds the
  // third row.
  EXPECT_EQ(Events(), 3);
}

VORLO_DB_SUITE(PaymentWebhookTest);

}  // namespace
}  // namespace vorlo::http::webhooks
