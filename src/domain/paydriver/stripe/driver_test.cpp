/*
 * Exercises the Stripe driver in two ways. The fixture tests send its outgoing calls through an
 * HTTP client to a server thread on loopback, which records each request and answers from a script
 * that the test sets before calling. The rest call the form, token, signature and event functions
 * directly, with no network. A recorded request is read back after the call to check what went
 * over the wire, while the return value or the caught Error shows how the answer was mapped.
 */
#include "domain/paydriver/stripe/driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>

#include "ext/errors.h"
#include "http/server/server.h"

namespace vorlo::paydriver::stripe {
namespace {

using namespace std::chrono_literals;

// The provider's API on loopback: records every request and answers from a script.
class FakeAPI {
 public:
  // Holds copies in its own strings, because the records are read after the request they came from
  // has been answered.
  struct Seen {
    std::string method, path, query, body, auth, version, content_type, idempotency;
  };
  // The defaults answer 200 with an empty JSON object, which is also what a test gets when it sets
  // no script. A Location header is sent only when location is not empty.
  struct Answer {
    int status = 200;
    std::string body = "{}";
    std::string location;
  };

  FakeAPI() {
    server_ = std::make_shared<http::server::Server>(
        [this](const Context&, http::server::Request& req, http::server::ResponseWriter& w) {
          Seen s{req.method(),
                 req.raw_path(),
                 req.raw_query(),
                 req.body().ReadAll(),
                 std::string(req.headers().Get("Authorization")),
                 std::string(req.headers().Get("Stripe-Version")),
                 std::string(req.headers().Get("Content-Type")),
                 std::string(req.headers().Get("Idempotency-Key"))};
          Answer a;
          {
            // The lock covers the script call as well as the record, so a script that called
            // seen() would block on the mutex its own thread already holds.
            std::lock_guard lock(mu_);
            seen_.push_back(s);
            if (script) a = script(s);
          }
          if (!a.location.empty()) w.headers().Set("Location", a.location);
          w.headers().Set("Content-Type", "application/json");
          w.WriteHeader(a.status);
          w.Write(a.body);
        },
        http::server::Options{});
    // Port 0 lets the system pick a free port. It is read here, before the listener moves into the
    // thread, because base() needs it as soon as the constructor returns.
    auto listener = http::server::Listener::Listen("127.0.0.1:0");
    port_ = listener->port();
    thread_ = std::thread([this, l = std::move(listener)]() mutable {
      // An exception that leaves a thread function ends the whole process, so whatever Serve
      // throws stops here.
      try {
        server_->Serve(std::move(l));
      } catch (const std::exception&) {
      }
    });
  }
  // Close comes before join because the thread runs until Serve returns. Destroying a thread that
  // is still joinable would terminate the test program.
  ~FakeAPI() {
    server_->Close();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Returns a copy made under the lock, so a caller can look through it while the server thread
  // appends.
  std::vector<Seen> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

  std::function<Answer(const Seen&)> script;

 private:
  std::mutex mu_;
  std::vector<Seen> seen_;
  std::shared_ptr<http::server::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// The member order matters: api_ must be listening before driver_ is built, since the driver takes
// its base URL from it. That URL gets an extra trailing slash, and the tests still expect paths
// such as /v1/balance with a single leading one.
class StripeDriverTest : public ::testing::Test {
 protected:
  StripeDriverTest()
      : driver_(api_.base() + "/",
                std::make_shared<ClientDoer>(std::shared_ptr<const http::client::Client>(
                    http::client::NewEgressClient(true, true, 2s, {})))) {
    // The key travels in the context and not in the driver, so a test can take it away by passing
    // an empty Context.
    ctx_ = ext::WithProviderCredentials(Context(), {{"secret_key", "sk_test_42"}});
  }
  // Runs fn and hands back the Error it throws for inspection. ADD_FAILURE marks the test as
  // failed without leaving it, so a placeholder Error is returned for the caller's next checks.
  // Exceptions of other types pass through.
  template <class F>
  Error Fails(F&& fn) {
    try {
      fn();
    } catch (const Error& e) {
      return e;
    }
    ADD_FAILURE() << "no error";
    return Error("none");
  }

  FakeAPI api_;
  Driver driver_;
  Context ctx_;
};

TEST_F(StripeDriverTest, CheckoutSendsTheSortedFormWithKeyVersionAndIdempotency) {
  api_.script = [](const FakeAPI::Seen&) {
    // The payment intent comes as an object here, and the driver must still reduce it to the id
    // pi_1.
    return FakeAPI::Answer{200, R"({"id":"cs_1","url":"https://pay/cs_1","expires_at":1750000000,)"
                                R"("payment_intent":{"id":"pi_1"}})"};
  };
  ext::CheckoutRequest req;
  req.marina_id = "m1";
  req.intent_id = "i1";
  req.idempotency_key = "transit:c1:1";
  req.amount_cents = 5000;
  req.currency = "EUR";
  // The wallet entry has no counterpart in the expected form. The two methods left are numbered 0
  // and 1, so the index counts what is sent and not the position in this list.
  req.methods = {"card", "wallet", "sepa_debit"};
  req.success_url = "https://ok";
  req.cancel_url = "https://no";
  req.locale = "FR_ca";
  req.capture_manual = true;
  ext::CheckoutSession s = driver_.CreateCheckout(ctx_, req);
  EXPECT_EQ(s.session_ref, "cs_1");
  EXPECT_EQ(s.payment_ref, "pi_1");
  EXPECT_EQ(s.url, "https://pay/cs_1");
  EXPECT_EQ(s.expires_at, Time(1750000000s));
  auto seen = api_.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/v1/checkout/sessions");
  EXPECT_EQ(seen[0].auth, "Bearer sk_test_42");
  EXPECT_EQ(seen[0].version, "2024-06-20");
  EXPECT_EQ(seen[0].content_type, "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[0].idempotency, "transit:c1:1");
  // The whole body is compared as one string, which pins the key order and the encoding of
  // brackets as %5B and %5D. Currency and locale arrive in lower case, EUR as eur and FR_ca as fr.
  // The two ids appear both on the session and under payment_intent_data, so events about either
  // object can carry them.
  EXPECT_EQ(seen[0].body,
            "cancel_url=https%3A%2F%2Fno&client_reference_id=i1"
            "&line_items%5B0%5D%5Bprice_data%5D%5Bcurrency%5D=eur"
            "&line_items%5B0%5D%5Bprice_data%5D%5Bproduct_data%5D%5Bname%5D=Payment"
            "&line_items%5B0%5D%5Bprice_data%5D%5Bunit_amount%5D=5000"
            "&line_items%5B0%5D%5Bquantity%5D=1&locale=fr"
            "&metadata%5Bintent_id%5D=i1&metadata%5Bmarina_id%5D=m1&mode=payment"
            "&payment_intent_data%5Bcapture_method%5D=manual"
            "&payment_intent_data%5Bmetadata%5D%5Bintent_id%5D=i1"
            "&payment_intent_data%5Bmetadata%5D%5Bmarina_id%5D=m1"
            "&payment_method_types%5B0%5D=card&payment_method_types%5B1%5D=sepa_debit"
            "&success_url=https%3A%2F%2Fok");
}

TEST(StripeForm, OptionalParametersAndLocales) {
  ext::CheckoutRequest req;
  // A default request shows which parameters are left out when their field is empty.
  Form f = CheckoutForm(req);
  auto has = [&](std::string_view k) {
    for (const auto& [key, v] : f) {
      if (key == k) return true;
    }
    return false;
  };
  EXPECT_FALSE(has("expires_at") || has("customer") || has("locale") ||
               has("payment_intent_data[capture_method]") || has("payment_method_types[1]"));
  // One payment method is sent even though the request names none, and the check above makes sure
  // there is no second.
  EXPECT_TRUE(has("payment_method_types[0]"));
  // The region is dropped and the language lowered, so FR_ca gives fr. A language the driver does
  // not pass on, here pt and nl, gives an empty string and not a fallback language.
  for (auto [in, want] : std::vector<std::pair<std::string, std::string>>{
           {"it-IT", "it"}, {"FR_ca", "fr"}, {"pt-BR", ""}, {"nl", ""}, {"", ""}, {"en", "en"}}) {
    EXPECT_EQ(ProviderLocale(in), want) << in;
  }
  // Capitals are removed, not lowered: the C, the hyphen, the D and the exclamation mark all go,
  // which leaves ard and eclined.
  EXPECT_EQ(Token("Card-Declined!"), "ardeclined");
  EXPECT_EQ(Token(std::string(100, 'a')).size(), 64u);
}

TEST_F(StripeDriverTest, ErrorsCarryTheProviderCodeAndNeverTheRequest) {
  struct Case {
    int status;
    std::string body;
    std::string code;
  };
  // The rows go down the order of preference for the code: the error's own code, then its type,
  // then http_ with the status when the body gives neither.
  for (const Case& c : std::vector<Case>{
           {402, R"({"error":{"type":"card_error","code":"card_declined"}})", "card_declined"},
           {402, R"({"error":{"type":"card_error"}})", "card_error"},
           {402, "not json", "http_402"},
           {302, "", "http_302"},
       }) {
    api_.script = [&](const FakeAPI::Seen&) {
      // The redirect row also sends a Location. Expecting http_302 shows that the driver reports
      // the redirect as a failure and does not follow it.
      return FakeAPI::Answer{c.status, c.body, c.status == 302 ? "https://elsewhere" : ""};
    };
    Error e = Fails([&] { driver_.TestCredentials(ctx_); });
    const auto* coded = errors::As<ext::ProviderCoded>(e);
    ASSERT_NE(coded, nullptr) << e.what();
    EXPECT_EQ(coded->code, c.code);
    // The message may end up in logs, so no part of the secret key may appear in it.
    EXPECT_EQ(std::string(e.what()).find("sk_test"), std::string::npos);
  }
  auto seen = api_.seen();
  EXPECT_EQ(seen.back().method, "GET");
  EXPECT_EQ(seen.back().path, "/v1/balance");
  // A GET has no form and needs no idempotency key, and a header that was not sent is recorded as
  // an empty string.
  EXPECT_EQ(seen.back().content_type, "");
  EXPECT_EQ(seen.back().idempotency, "");

  // No credentials: nothing is sent.
  size_t before = api_.seen().size();
  Error none = Fails([&] { driver_.TestCredentials(Context()); });
  EXPECT_EQ(std::string(none.what()), "stripe: no credentials");
  // An unchanged request count proves that the call failed before it reached the network.
  EXPECT_EQ(api_.seen().size(), before);

  // A success answer that is no object, or cut at 1 MiB.
  api_.script = [](const FakeAPI::Seen&) { return FakeAPI::Answer{200, "[1]"}; };
  EXPECT_EQ(std::string(Fails([&] { driver_.Refund(ctx_, {}); }).what()),
            "stripe: invalid response");
  // The padding alone is 1048576 bytes, so a cut at 1 MiB falls inside that string and leaves
  // broken JSON. The id stands in front of the cut but must not be used.
  api_.script = [](const FakeAPI::Seen&) {
    return FakeAPI::Answer{200, R"({"id":"re_1","pad":")" + std::string(1 << 20, 'x') + "\"}"};
  };
  EXPECT_EQ(std::string(Fails([&] { driver_.Refund(ctx_, {}); }).what()),
            "stripe: invalid response");
}

TEST_F(StripeDriverTest, UnreachableAndSlowProvidersFailAsRequests) {
  api_.script = [](const FakeAPI::Seen&) {
    // Sleeps longer than the 2s given to the fixture's client, so the call has to fail before the
    // answer is written.
    std::this_thread::sleep_for(3s);
    return FakeAPI::Answer{};
  };
  Error slow = Fails([&] { driver_.TestCredentials(ctx_); });
  EXPECT_TRUE(std::string(slow.what()).starts_with("stripe: request failed: ")) << slow.what();
  // The driver's own message must not hide the cause: the client's transport error stays reachable
  // through the wrapped error.
  EXPECT_TRUE(errors::Is(slow, http::client::kErrTransport));

  // Nothing is expected to listen on port 1, so the connection itself fails. The context still has
  // credentials, otherwise the call would stop earlier with a different message.
  Driver closed("http://127.0.0.1:1",
                std::make_shared<ClientDoer>(std::shared_ptr<const http::client::Client>(
                    http::client::NewEgressClient(true, true, 2s, {}))));
  Error refused = Fails([&] { closed.TestCredentials(ctx_); });
  EXPECT_TRUE(std::string(refused.what()).starts_with("stripe: request failed: "));
}

TEST_F(StripeDriverTest, OtherCallsAndStatusQueries) {
  std::vector<std::string> answers;
  // Routes on the raw path, still percent-encoded, and answers any path it does not know with an
  // empty object.
  api_.script = [&](const FakeAPI::Seen& s) -> FakeAPI::Answer {
    if (s.path == "/v1/customers") return {200, R"({"id":"cus_1"})"};
    if (s.path == "/v1/checkout/sessions") return {200, R"({"id":"cs_9","url":"u"})"};
    if (s.path == "/v1/payment_intents") return {200, R"({"id":"pi_9","status":"weird"})"};
    if (s.path == "/v1/refunds") return {200, R"({"id":"re_9","status":"canceled"})"};
    if (s.path == "/v1/refunds/re_x") return {200, R"({"id":"re_x","status":"pending"})"};
    // The slash in the reference pi/1 must arrive as %2F, or it would split into two path segments
    // and name another resource.
    if (s.path == "/v1/payment_intents/pi%2F1/capture")
      return {200, R"({"id":"pi/1","status":"succeeded"})"};
    // The session says unpaid while its expanded intent has succeeded with a fee of 120. The event
    // must follow the intent.
    if (s.path == "/v1/checkout/sessions/cs_c") {
      return {
          200,
          R"({"id":"cs_c","status":"complete","payment_status":"unpaid","created":5,)"
          R"("payment_intent":{"id":"pi_c","status":"succeeded","latest_charge":)"
          R"({"balance_transaction":{"fee":120}}},"metadata":{"intent_id":"i","marina_id":""}})"};
    }
    // The same unpaid session with only an intent id. There is no intent status to go by, so the
    // result is processing and the fee stays 0.
    if (s.path == "/v1/checkout/sessions/cs_d") {
      return {
          200,
          R"({"id":"cs_d","status":"complete","payment_status":"unpaid","payment_intent":"pi_d"})"};
    }
    return {200, "{}"};
  };
  ext::MandateSetupRequest ms;
  ms.idempotency_key = "mandate_setup:c:1";
  ext::CheckoutSession setup = driver_.CreateMandateSetup(ctx_, ms);
  EXPECT_EQ(setup.session_ref, "cs_9");
  EXPECT_EQ(setup.payment_ref, "");
  auto seen = api_.seen();
  // A mandate setup makes two requests, first the customer and then the session that refers to it.
  // The customer request has its own idempotency key, the caller's key with a suffix, so the two
  // cannot collide.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].idempotency, "mandate_setup:c:1:customer");
  EXPECT_NE(seen[1].body.find("customer=cus_1"), std::string::npos);

  // The scripted status weird is one PaymentStatus does not know, and it maps such values to an
  // empty string.
  EXPECT_EQ(driver_.ChargeMandate(ctx_, {}).status, "");
  // A canceled refund moved no money, so RefundStatus counts it as failed.
  EXPECT_EQ(driver_.Refund(ctx_, {}).status, "failed");
  EXPECT_EQ(driver_.Capture(ctx_, {.payment_ref = "pi/1", .amount_cents = 700}).status,
            "succeeded");
  EXPECT_EQ(api_.seen().back().body, "amount_to_capture=700");
  EXPECT_EQ(std::string(Fails([&] { driver_.Capture(ctx_, {}); }).what()),
            "stripe: capture without payment reference");
  EXPECT_EQ(std::string(Fails([&] { driver_.VoidAuthorization(ctx_, {}); }).what()),
            "stripe: void without payment reference");
  EXPECT_EQ(std::string(Fails([&] { driver_.Status(ctx_, {}); }).what()),
            "stripe: empty reference");

  // A pending refund has no outcome to report yet, which shows as an event with an empty kind.
  ext::PaymentEvent pending = driver_.Status(ctx_, {.refund_ref = "re_x"});
  EXPECT_EQ(pending.kind, "");
  ext::PaymentEvent c = driver_.Status(ctx_, {.session_ref = "cs_c"});
  EXPECT_EQ(c.kind, "succeeded");
  EXPECT_EQ(c.fee_cents, 120);
  EXPECT_EQ(c.payment_ref, "pi_c");
  // The empty marina_id in the answer is dropped and does not appear as a key with an empty value.
  EXPECT_EQ(c.metadata, (std::map<std::string, std::string>{{"intent_id", "i"}}));
  EXPECT_EQ(c.occurred_at, Time(5s));
  // The fee can only be read from an expanded balance transaction, so the query must ask for that
  // expansion.
  EXPECT_EQ(api_.seen().back().query,
            "expand%5B0%5D=payment_intent.latest_charge.balance_transaction");
  ext::PaymentEvent d = driver_.Status(ctx_, {.session_ref = "cs_d"});
  EXPECT_EQ(d.kind, "processing");
  EXPECT_EQ(d.fee_cents, 0);
}

// --- webhooks ---

constexpr Time kNow = Time(1750000000s);

// Builds the header a genuine sender would, with the signature made over the same timestamp text
// that the header states.
std::string Header(std::string_view secret, std::string_view body, int64_t t) {
  return "t=" + std::to_string(t) + ",v1=" + Mac(secret, std::to_string(t), body);
}

TEST(StripeWebhook, VerifyWindowEntriesAndCase) {
  std::string body = R"({"id":"evt_1"})";
  int64_t now = 1750000000;
  std::string good = Mac("whsec", std::to_string(now), body);
  std::string upper = good;
  // The cast to unsigned char matters because toupper is undefined for negative values, which a
  // plain char can hold.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    std::string header;
    bool ok;
  };
  // The window includes both ends: 300 seconds off passes and 301 does not. One matching v1 among
  // several is enough and blanks around entries are ignored, but the hex must be lower case and a
  // v0 entry does not count. When t is repeated the last one decides, so t=1 followed by the
  // current time passes and the reverse fails.
  for (const Case& c : std::vector<Case>{
           {Header("whsec", body, now - 300), true},
           {Header("whsec", body, now + 300), true},
           {Header("whsec", body, now - 301), false},
           {Header("whsec", body, now + 301), false},
           {"t=" + std::to_string(now) + ",v1=" + std::string(64, '0') + ",v1=" + good, true},
           {"t=" + std::to_string(now) + ", v1=" + good + " , v1=" + std::string(64, '0'), true},
           {"t=" + std::to_string(now) + ",v1=" + upper, false},
           {"t=" + std::to_string(now) + ",v0=" + good, false},
           {"t=1,t=" + std::to_string(now) + ",v1=" + good, true},
           {"t=" + std::to_string(now) + ",t=1,v1=" + good, false},
           {"t=abc,v1=" + good, false},
           {"v1=" + good, false},
           {"", false},
       }) {
    EXPECT_EQ(Verify(c.header, body, "whsec", kNow), c.ok) << c.header;
  }
  // The signature is correct for an empty secret and must still be refused, or a missing secret
  // would let anyone sign.
  EXPECT_FALSE(Verify(Header("", body, now), body, "", kNow));
}

// Wraps an object in an event envelope with a fixed id and time, so the tests can tell envelope
// values from those of the object.
ext::PaymentEvent Map(const std::string& type, const std::string& object) {
  return MapEvent(R"({"id":"evt_9","type":")" + type +
                  R"(","created":1700000000,"data":{"object":)" + object + "}}");
}

// Gives the id carried by an ignored event. The other outcomes return texts that cannot equal an
// id, so a failed comparison shows what happened instead.
std::string IgnoredID(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Error& e) {
    if (!errors::Is(e, ext::kErrEventIgnored)) return "other: " + std::string(e.what());
    const auto* ig = errors::As<ext::IgnoredEvent>(e);
    return ig ? ig->event.event_id : "no event";
  }
  return "not ignored";
}

TEST(StripeWebhook, EventTable) {
  // The object says created 5 and the envelope 1700000000. The event's time must come from the
  // envelope.
  ext::PaymentEvent done = Map("checkout.session.completed",
                               R"({"id":"cs_1","mode":"payment","payment_status":"unpaid",)"
                               R"("currency":"eur","created":5,"metadata":{"marina_id":"m"}})");
  EXPECT_EQ(done.kind, "processing");
  EXPECT_EQ(done.currency, "EUR");
  EXPECT_EQ(done.event_id, "evt_9");
  EXPECT_EQ(done.occurred_at, Time(1700000000s));
  EXPECT_EQ(IgnoredID([] { Map("checkout.session.completed", R"({"id":"cs","mode":"setup"})"); }),
            "evt_9");
  // The amounts differ on purpose: the event reports the 5000 that can be captured, not the 9000
  // of the intent.
  ext::PaymentEvent auth = Map("payment_intent.amount_capturable_updated",
                               R"({"id":"pi","status":"requires_capture","amount":9000,)"
                               R"("amount_capturable":5000})");
  EXPECT_EQ(auth.kind, "authorized");
  EXPECT_EQ(auth.amount_cents, 5000);
  EXPECT_EQ(IgnoredID([] {
              Map("payment_intent.amount_capturable_updated",
                  R"({"id":"pi","status":"succeeded"})");
            }),
            "evt_9");
  ext::PaymentEvent failed =
      Map("payment_intent.payment_failed",
          R"({"id":"pi","last_payment_error":{"code":"","decline_code":"Insufficient_Funds"}})");
  EXPECT_EQ(failed.failure_code, "nsufficient_unds");
  // Without a refunds list the charge's running total is all there is, and the refund reference
  // stays empty.
  ext::PaymentEvent refunded =
      Map("charge.refunded", R"({"payment_intent":"pi_r","amount_refunded":300,"currency":"eur"})");
  EXPECT_EQ(refunded.kind, "refund_succeeded");
  EXPECT_EQ(refunded.amount_cents, 300);
  EXPECT_EQ(refunded.refund_ref, "");
  EXPECT_EQ(Map("refund.updated",
                R"({"id":"re","status":"canceled","failure_reason":"expired_or_canceled_card"})")
                .failure_code,
            "expired_or_canceled_card");
  EXPECT_EQ(IgnoredID([] { Map("refund.updated", R"({"id":"re","status":"pending"})"); }), "evt_9");
  EXPECT_EQ(Map("charge.dispute.closed", R"({"payment_intent":"pi_d","amount":1})").kind,
            "disputed");
  EXPECT_EQ(IgnoredID([] { Map("charge.dispute.created", R"({"amount":1})"); }), "evt_9");
  EXPECT_EQ(Map("mandate.updated", R"({"id":"md","status":"inactive"})").kind, "mandate_revoked");
  EXPECT_EQ(IgnoredID([] { Map("mandate.updated", R"({"id":"md","status":"pending"})"); }),
            "evt_9");
  ext::PaymentEvent active = Map("setup_intent.succeeded",
                                 R"({"id":"seti","customer":"cus","mandate":{"id":"md_1"},)"
                                 R"("payment_method":{"id":"pm","sepa_debit":{"last4":"3000"}}})");
  EXPECT_EQ(active.mandate_ref, "md_1");
  EXPECT_EQ(active.iban_last4, "3000");
  EXPECT_EQ(IgnoredID([] { Map("customer.created", R"({"id":"cus"})"); }), "evt_9");
  // A numeric id makes the object undecodable, but the envelope around it is sound, so the event
  // is ignored and not refused.
  EXPECT_EQ(IgnoredID([] { Map("payment_intent.succeeded", R"({"id":5})"); }), "evt_9");
  // Without a non-empty string id there is nothing to report as ignored, so these bodies are
  // refused with the same error as a bad signature.
  for (std::string bad : {"not json", R"({"type":"x"})", R"({"id":""})", "[]"}) {
    try {
      MapEvent(bad);
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, ext::kErrInvalidWebhookSignature)) << bad;
    }
  }
}

TEST(StripeWebhook, ParseReadsAtMostOneByteOverTheLimit) {
  // Parsing a webhook makes no outgoing call, so the driver can do without a client here.
  Driver d("http://unused", nullptr);
  // Signs whatever body it is given correctly, which leaves the size as the only reason for a
  // refusal.
  auto parse = [&](std::string body) {
    auto req = http::server::Request::ForTest("POST", "/webhooks/payments/stripe/m", {}, body);
    req->headers().Set("Stripe-Signature", Header("whsec", body, 1750000000));
    return d.ParseWebhook(*req, "whsec", kNow);
  };
  std::string prefix = R"({"id":"evt_big","type":"customer.created","pad":")";
  // The 2 makes room for the closing quote and brace, so the body is exactly at the limit and
  // accepted. The case below subtracts 1 and is one byte over.
  std::string exact = prefix + std::string(kMaxWebhookBody - prefix.size() - 2, 'x') + "\"}";
  ASSERT_EQ(exact.size(), kMaxWebhookBody);
  EXPECT_EQ(IgnoredID([&] { parse(exact); }), "evt_big");
  try {
    parse(prefix + std::string(kMaxWebhookBody - prefix.size() - 1, 'x') + "\"}");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, ext::kErrInvalidWebhookSignature));
  }
}

}  // namespace
}  // namespace vorlo::paydriver::stripe
