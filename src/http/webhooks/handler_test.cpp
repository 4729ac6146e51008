/*
 * Runs the signature webhook against a real signature service on a test database, with
 * EchoProvider as the driver. SetUp stores settings for one marina, and the test then checks the
 * status for each way a call can fail or succeed.
 */
#include "http/webhooks/handler.h"

#include <gtest/gtest.h>

#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/signature/service.h"
#include "ext/errors.h"
#include "http/server/recorder.h"
#include "http/server/request.h"

namespace vorlo::http::webhooks {
namespace {

// Verifies with the secret as the whole body: the handler must hand both over untouched.
class EchoProvider final : public ext::SignatureProvider {
 public:
  void Cancel(const Context&, std::string_view) override {}
  std::string Code() const override { return "echo"; }
  ext::SignedDocument Download(const Context&, std::string_view) override { return {}; }
  ext::SignatureEvent ParseWebhook(server::Request& req, std::string_view secret) override {
    std::string body = req.body().ReadAll();
    if (body != secret) throw Error(ext::kErrInvalidWebhookSignature);
    // The event names an envelope that the fixture never creates, so a verified call reaches the
    // service with nothing to update.
    return ext::SignatureEvent{.envelope_ref = "unknown-envelope", .status = "signed"};
  }
  ext::SignatureEnvelope Request(const Context&, const ext::SignatureRequest&) override {
    return {};
  }
  ext::SignatureEnvelope Status(const Context&, std::string_view) override { return {}; }
};

class WebhookHandlerTest : public event::testing::DBTest {
 protected:
  // The base SetUp must come first, as the database and marinas used below come from the base
  // fixture. Settings are stored for marina_ alone, which leaves other_ as the marina without any.
  void SetUp() override {
    DBTest::SetUp();
    signature::Deps deps;
    deps.db = &db();
    deps.clock = &clock_;
    deps.audit = &audit_;
    deps.outbox = &outbox_;
    deps.keys = keys_;
    deps.providers = {std::make_shared<EchoProvider>()};
    svc_ = std::make_unique<signature::Service>(std::move(deps));
    auth::Principal owner{.kind = "user",
                          .user_id = store::NewID(),
                          .grants = {{org_id_, "", auth::Role::kOwner}}};
    svc_->UpdateSettings(ctx_, owner, marina_.ID(), 0,
                         {.provider_code = "echo", .webhook_secret = "s3cret"});
  }
  // Calls the method directly with provider and marina as arguments, so the router is not involved
  // and the URL given to the request names neither.
  int Post(const Handler& h, std::string_view provider, std::string_view marina,
           std::string body) {
    auto req = server::Request::ForTest("POST", "/webhooks/signature", {}, std::move(body));
    server::ResponseRecorder w;
    h.SignatureWebhook(ctx_, w, *req, provider, marina);
    return w.status();
  }

  // Declared before svc_ because members are destroyed in reverse order: the service holds
  // pointers to the outbox and the audit writer and has to go first.
  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  std::unique_ptr<signature::Service> svc_;
};

TEST_P(WebhookHandlerTest, AnswersByWhatTheServiceAndTheDriverSay) {
  Handler h{.signatures = svc_.get(), .clock = &clock_};
  // The empty Handler is refused for its missing service. The next three calls fail in the lookup:
  // an unknown driver, a marina without settings and a malformed id. "wrong" gets past the lookup
  // and is refused by the driver.
  EXPECT_EQ(Post(Handler{}, "echo", marina_.ID(), "s3cret"), 404);
  EXPECT_EQ(Post(h, "x", marina_.ID(), "s3cret"), 404);
  EXPECT_EQ(Post(h, "echo", other_.ID(), "s3cret"), 404);
  EXPECT_EQ(Post(h, "echo", "not-a-uuid", "s3cret"), 404);
  EXPECT_EQ(Post(h, "echo", marina_.ID(), "wrong"), 401);
  // A verified event for an envelope nobody has changes nothing and is accepted.
  EXPECT_EQ(Post(h, "echo", marina_.ID(), "s3cret"), 204);
}

VORLO_DB_SUITE(WebhookHandlerTest);

}  // namespace
}  // namespace vorlo::http::webhooks
