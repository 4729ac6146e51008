// Payment providers end to end, through the built executable with the card provider's API
// played by a fake on loopback: the provider list, the settings with their secrets (written,
// never read back, never audited), the credential test, and signed webhooks that expire an
// intent once, while forged, stale, misaddressed and oversized calls change nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/testing.h"
#include "cmd/e2e/harness.h"
#include "domain/paydriver/stripe/driver.h"
#include "http/server/server.h"
#include "store/payment_intents.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// The provider's API: records each request's method, path and Authorization header.
class FakeProvider {
 public:
  // The handler captures this and records before it answers. Whatever the path, the reply is the
  // same 200, so only the record shows what the server really asked for.
  FakeProvider()
      : server_([this](http::server::Request& req, http::server::ResponseWriter& w) {
          {
            // The inner block releases the lock before the response is written; seen() takes the
            // same lock from the test's thread.
            std::lock_guard lock(mu_);
            seen_.push_back(req.method() + " " + req.raw_path() + " " +
                            std::string(req.headers().Get("Authorization")));
          }
          w.headers().Set("Content-Type", "application/json");
          w.WriteHeader(200);
          w.Write(R"({"object":"balance"})");
        }) {}
  std::string base() const { return server_.base(); }
  // Returns a copy made under the lock, so the caller can read it while requests still arrive.
  std::vector<std::string> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> seen_;
  // Declared last so that the mutex and the list exist before the server is built and outlive it
  // on destruction. Moving it up would let a request reach members that are not there.
  e2e::LoopbackServer server_;
};

class PaymentProvidersEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

// Looks for the type as a quoted string anywhere in the body without parsing it. The quotes stop a
// longer name that merely contains the type from matching.
void ExpectProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_NE(r.body.find("\"" + std::string(type) + "\""), std::string::npos) << r.body;
}

// Order matters here: the saved webhook secret is the one that signs the later deliveries, and the
// count of stored events runs from 0 to 1 for the expiry and to 2 for the ignored event.
TEST_P(PaymentProvidersEndToEndTest, SettingsTestAndSignedWebhooks) {
  // Created before the server because its address goes into the server's environment, and
  // destroyed after it.
  FakeProvider provider;
  e2e::Server server(GetParam(), {{"VORLO_DEV", "true"},
                                  {"VORLO_STRIPE_API_BASE", provider.base()},
                                  {"VORLO_BASE_URL", "https://marina.example"}});
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string m = c.MarinaPath();
  const std::string settings = m + "/payment-providers/stripe/settings";

  e2e::Response list = c.Get(m + "/payment-providers");
  ASSERT_EQ(list.status, 200) << list.body;
  json items = json::parse(list.body)["items"];
  ASSERT_EQ(items.size(), 2u) << list.body;
  EXPECT_EQ(items[0]["code"], "manual");
  EXPECT_EQ(items[0]["enabled"], true);
  EXPECT_EQ(items[1]["code"], "stripe");
  EXPECT_EQ(items[1]["enabled"], false);
  EXPECT_FALSE(items[1].contains("mode"));

  e2e::Response fresh = c.Get(settings);
  ASSERT_EQ(fresh.status, 200) << fresh.body;
  // Settings that were never saved already answer with version 1. The first save must send that
  // tag and also ends at "1"; it does not move to 2.
  EXPECT_EQ(fresh.Header("ETag"), "\"1\"");
  json f = json::parse(fresh.body);
  EXPECT_EQ(f["methods"], json::array({"card"}));
  EXPECT_TRUE(f["publishable_key_last4"].is_null());
  EXPECT_EQ(f["webhook_url"], "https://marina.example/webhooks/payments/stripe/" + c.MarinaID());
  ExpectProblem(c.Get(m + "/payment-providers/manual/settings"), 422, "provider_unknown");
  ExpectProblem(c.Post(m + "/payment-providers/Bad%20Code/test"), 422, "provider_unknown");

  // Enabling without a webhook secret is refused; nothing is stored.
  e2e::Response refused = c.Put(
      settings, R"({"enabled":true,"mode":"test","methods":["card"],"secret_key":"sk_test_e2e"})",
      {{"If-Match", "\"1\""}});
  ExpectProblem(refused, 400, "validation_failed");
  EXPECT_NE(refused.body.find("secret_key"), std::string::npos);
  EXPECT_NE(refused.body.find("required"), std::string::npos);
  // A key of 501 characters is too long and is refused as a validation error.
  ExpectProblem(c.Put(settings, R"({"mode":"test","secret_key":")" + std::string(501, 'k') + "\"}",
                      {{"If-Match", "\"1\""}}),
                400, "validation_failed");

  const std::string whsec = "whsec_e2e_secret";
  // The secret key is padded with spaces and "card" appears twice. The key must reach the provider
  // trimmed, as the recorded Authorization header shows later, and the methods must come back as
  // card, wallet.
  e2e::Response saved = c.Put(settings,
                              R"({"enabled":true,"mode":"test","methods":["card","wallet","card"],)"
                              R"("secret_key":" sk_test_e2e ","webhook_secret":")" +
                                  whsec + R"(","publishable_key":"pk_test_ABCD9876"})",
                              {{"If-Match", "\"1\""}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.Header("ETag"), "\"1\"");
  json s = json::parse(saved.body);
  EXPECT_EQ(s["has_secret_key"], true);
  EXPECT_EQ(s["has_webhook_secret"], true);
  EXPECT_EQ(s["publishable_key_last4"], "9876");
  EXPECT_EQ(s["methods"], json::array({"card", "wallet"}));
  // The save answer, a fresh read and the provider list must all leave out the secrets. Even the
  // publishable key shows no more than its last four characters, 9876.
  for (const std::string& answer :
       {saved.body, c.Get(settings).body, c.Get(m + "/payment-providers").body}) {
    EXPECT_EQ(answer.find("sk_test"), std::string::npos) << answer;
    EXPECT_EQ(answer.find(whsec), std::string::npos) << answer;
    EXPECT_EQ(answer.find("pk_test"), std::string::npos) << answer;
  }
  ExpectProblem(c.Put(settings, R"({"enabled":true,"mode":"live"})", {{"If-Match", "\"7\""}}), 412,
                "version_conflict");

  e2e::Response tested = c.Post(m + "/payment-providers/stripe/test");
  ASSERT_EQ(tested.status, 200) << tested.body;
  EXPECT_EQ(json::parse(tested.body)["ok"], true) << tested.body;
  EXPECT_TRUE(json::parse(tested.body)["code"].is_null());
  std::vector<std::string> seen = provider.seen();
  // Exactly one request since the start also proves that reading and saving the settings never
  // called the provider.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "GET /v1/balance Bearer sk_test_e2e");

  // An open checkout intent, seeded as the checkout would leave it.
  Context ctx;
  store::DB& db = server.db();
  const std::string org =
      db.QueryRow(ctx, "SELECT organization_id FROM marinas WHERE id = ?", {c.MarinaID()})->Text(0);
  store::MarinaScope scope = store::MarinaScope::Unchecked(c.MarinaID(), org);
  Time now =
      std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  // The intent below names this customer, so the row goes in first.
  const std::string customer = store::NewID();
  db.Exec(ctx,
          "INSERT INTO customers (id, marina_id, kind, first_name, last_name, emails, locale, "
          "created_at, updated_at) VALUES (?, ?, 'person', 'Ada', 'Rossi', '[]', 'it', ?, ?)",
          {customer, c.MarinaID(), now, now});
  // The session reference and the intent id are repeated in the event built below, which is how
  // the delivery is tied to this row. It starts as open so that the expiry has something to
  // change.
  store::PaymentIntent in;
  in.id = store::NewID();
  in.marina_id = c.MarinaID();
  in.purpose = "payment_request";
  in.provider_code = "stripe";
  in.customer_id = customer;
  in.amount_cents = 4200;
  in.currency = "EUR";
  in.status = "open";
  in.idempotency_key = "payment_request:" + store::NewID() + ":1";
  in.provider_session_ref = "cs_test_e2e";
  in.created_by_actor = "system";
  in.created_at = in.updated_at = now;
  store::InsertPaymentIntent(ctx, db, scope, in, {});

  auto unix_now = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // The MAC covers the timestamp and the exact body under the saved webhook secret, so changing
  // either one makes the header invalid. Passing the time in lets a test sign correctly for a
  // moment in the past.
  auto signed_header = [&](const std::string& body, int64_t t) {
    return "t=" + std::to_string(t) +
           ",v1=" + paydriver::stripe::Mac(whsec, std::to_string(t), body);
  };
  // Goes straight to the server's address instead of through the logged-in client, so the
  // signature is the only credential the call carries.
  auto deliver = [&](const std::string& marina, const std::string& body, const std::string& sig) {
    return app::testing::Do(
        server.addr(), "POST", "/webhooks/payments/stripe/" + marina,
        {{"Content-Type", "application/octet-stream"}, {"Stripe-Signature", sig}}, body);
  };
  // Reads the database anew on each call and counts this marina's rows only.
  auto events = [&] {
    return db
        .QueryRow(ctx, "SELECT COUNT(*) FROM payment_provider_events WHERE marina_id = ?",
                  {c.MarinaID()})
        ->Int(0);
  };
  auto status = [&] {
    return db.QueryRow(ctx, "SELECT status FROM payment_intents WHERE id = ?", {in.id})->Text(0);
  };

  const std::string expired =
      R"({"id":"evt_exp_1","type":"checkout.session.expired","created":1750000000,)"
      R"("data":{"object":{"id":"cs_test_e2e","object":"checkout.session","mode":"payment",)"
      R"("status":"expired","metadata":{"marina_id":")" +
      c.MarinaID() + R"(","intent_id":")" + in.id + R"("}}}})";
  e2e::Response first = deliver(c.MarinaID(), expired, signed_header(expired, unix_now()));
  EXPECT_EQ(first.status, 204) << first.body;
  EXPECT_EQ(status(), "expired");
  // The same event id with a new signature, as a provider's retry would be. It is answered 204
  // again, yet there is still one stored event and one audit entry for the applied change.
  e2e::Response again = deliver(c.MarinaID(), expired, signed_header(expired, unix_now()));
  EXPECT_EQ(again.status, 204) << again.body;
  EXPECT_EQ(events(), 1);
  EXPECT_EQ(
      db.QueryRow(ctx, "SELECT COUNT(*) FROM audit_log WHERE action = 'intent.apply'")->Int(0), 1);

  // Forged, stale and misaddressed calls: nothing stored.
  const std::string other =
      R"({"id":"evt_exp_2","type":"checkout.session.expired","created":1750000000,)"
      R"("data":{"object":{"id":"cs_other","mode":"payment"}}})";
  std::string tampered = signed_header(other, unix_now());
  // Swaps the last digit for a different one: 0 becomes 1 and anything else becomes 0. The header
  // keeps its length and form, so the MAC comparison itself must fail.
  tampered.back() = tampered.back() == '0' ? '1' : '0';
  ExpectProblem(deliver(c.MarinaID(), other, tampered), 401, "invalid_signature");
  // The MAC is correct for its timestamp, so only the age of 301 seconds can cause the refusal.
  ExpectProblem(deliver(c.MarinaID(), other, signed_header(other, unix_now() - 301)), 401,
                "invalid_signature");
  // Correctly signed, but the marina in the path does not exist, which gives 404 and not 401.
  ExpectProblem(deliver(store::NewID(), other, signed_header(other, unix_now())), 404, "not_found");
  EXPECT_EQ(events(), 1);

  // A verified event of no use is on record as ignored.
  const std::string unused =
      R"({"id":"evt_cus_1","type":"customer.created","created":1750000000,"data":{"object":{}}})";
  // The sender gets the same 204 as for an event that was applied; only the stored status tells
  // them apart.
  e2e::Response ignored = deliver(c.MarinaID(), unused, signed_header(unused, unix_now()));
  EXPECT_EQ(ignored.status, 204) << ignored.body;
  EXPECT_EQ(db.QueryRow(ctx, "SELECT status FROM payment_provider_events WHERE event_id = ?",
                        {std::string("evt_cus_1")})
                ->Text(0),
            "ignored");

  // One byte over the limit is refused before the driver runs.
  std::string huge(262145, 'x');
  // The limit is 262144 bytes, or 256 KiB. The signature matches the body, so size is the only
  // ground for refusal.
  ExpectProblem(deliver(c.MarinaID(), huge, signed_header(huge, unix_now())), 413, "bad_request");
  // The expiry and the ignored event; the oversized call added no row.
  EXPECT_EQ(events(), 2);

  e2e::Response audit = c.Get(m + "/audit-log?limit=200");
  ASSERT_EQ(audit.status, 200) << audit.body;
  // Finding the settings update first shows that its entry is on this page, so the missing secrets
  // below mean something.
  EXPECT_NE(audit.body.find("provider_settings.update"), std::string::npos);
  EXPECT_EQ(audit.body.find("sk_test"), std::string::npos);
  EXPECT_EQ(audit.body.find(whsec), std::string::npos);
  EXPECT_EQ(server.Log().find("sk_test_e2e"), std::string::npos);
  EXPECT_EQ(server.Log().find(whsec), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Engines, PaymentProvidersEndToEndTest,
                         ::testing::ValuesIn(store::TestKinds()), store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
