// Payment requests end to end, through the built executable with the card provider's API
// played by a fake on loopback: a request over two charges mailed with its link, the public
// pay page, the provider's checkout, the signed webhook that settles both charges with one
// payment (once, however often it comes), a rotated link, and a stale cancel.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/testing.h"
#include "cmd/e2e/harness.h"
#include "http/server/server.h"
#include "store/db/db.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

using e2e::FakeCheckoutProvider;
using e2e::UnixNow;

// Drives a running server as a logged-in desk client and an anonymous payer, and reads its
// database, mail directory and log to confirm what the answers claim. The token and slug cut from
// the first link feed the mail search, the pay page, the checkout and the log check; the intent id
// read from the database goes back in the webhook. The steps build on each other, so their order
// matters: the checkout comes before its webhook, and the third charge stays open for the link
// rotation and the desk payment.
class PaymentRequestsEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

void ExpectPayProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_EQ(json::parse(r.body, nullptr, false).value("type", ""), type) << r.body;
}

TEST_P(PaymentRequestsEndToEndTest, RequestMailPayPageCheckoutAndWebhook) {
  // The fake comes first because the server takes its ServerEnv() at construction; it also
  // outlives the server, as locals are destroyed in reverse order.
  FakeCheckoutProvider provider;
  e2e::Server server(GetParam(), provider.ServerEnv());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string m = c.MarinaPath();
  store::DB& db = server.db();
  Context ctx;
  Time now = store::UTC(std::chrono::system_clock::now());

  // Saved with the provider settings here and used again to deliver the webhook below; both sides
  // need the same secret for the signature to match.
  const std::string whsec = "whsec_payreq_e2e";
  e2e::Response saved = e2e::EnableCardProvider(c, whsec);
  ASSERT_EQ(saved.status, 200) << saved.body;

  // A customer with an e-mail address and three open charges of hers.
  const std::string rc = store::NewID(), moor = store::NewID(), customer = store::NewID();
  db.Exec(ctx, "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
               "VALUES (?, ?, 'RC1', '{\"it\": \"Servizi\"}', ?, ?)",
          {rc, c.MarinaID(), now, now});
  // price_includes_vat is true, so a line's unit price is already gross: 12200 stays 12200. The
  // request total of 18300 below depends on this.
  db.Exec(ctx, "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
               "price_includes_vat, revenue_class_id, created_at, updated_at) VALUES "
               "(?, ?, 'MOOR', '{\"it\": \"Ormeggio\"}', 'berth_fee', 'night', 2200, ?, ?, ?, ?)",
          {moor, c.MarinaID(), true, rc, now, now});
  db.Exec(ctx, "INSERT INTO customers (id, marina_id, kind, first_name, last_name, emails, "
               "locale, created_at, updated_at) VALUES (?, ?, 'person', 'Ada', 'Neri', ?, "
               "'it', ?, ?)",
          {customer, c.MarinaID(),
           std::string(R"([{"label":"home","value":"ada.neri@example.com"}])"), now, now});
  // Creates a charge with one line of one unit (qty_milli counts thousandths) and returns its id.
  // The status check is an EXPECT because ASSERT macros return void and don't compile in a lambda
  // that returns a string.
  auto charge = [&](int64_t cents) {
    json body = {{"origin_type", "manual"},
                 {"customer_id", customer},
                 {"description", "Ormeggio"},
                 {"lines", {{{"item_id", moor}, {"qty_milli", 1000}, {"unit_cents", cents}}}}};
    e2e::Response r = c.Post(m + "/charges", body.dump());
    EXPECT_EQ(r.status, 201) << r.body;
    return json::parse(r.body)["id"].get<std::string>();
  };
  const std::string a = charge(12200), b = charge(6100), third = charge(2440);

  // Bad input writes nothing.
  ExpectPayProblem(c.Post(m + "/payment-requests",
                          json{{"customer_id", customer}, {"charge_ids", json::array()}}.dump()),
                   400, "validation_failed");
  ExpectPayProblem(c.Post(m + "/payment-requests", json{{"charge_ids", {a}}}.dump()), 404,
                   "not_found");
  // 30 February is no calendar date, so it fails as bad_request; the next case is a real date in
  // the past and fails validation instead.
  ExpectPayProblem(
      c.Post(m + "/payment-requests",
             json{{"customer_id", customer}, {"charge_ids", {a}}, {"expires_on", "2025-02-30"}}
                 .dump()),
      400, "bad_request");
  ExpectPayProblem(
      c.Post(m + "/payment-requests",
             json{{"customer_id", customer}, {"charge_ids", {a}}, {"expires_on", "2001-01-01"}}
                 .dump()),
      400, "validation_failed");
  EXPECT_EQ(db.QueryRow(ctx, "SELECT COUNT(*) FROM payment_requests")->Int(0), 0);

  // The request, mailed at once with its link.
  e2e::Response made =
      c.Post(m + "/payment-requests",
             json{{"customer_id", customer}, {"charge_ids", {a, b, a}}, {"send", true}}.dump());
  ASSERT_EQ(made.status, 201) << made.body;
  json created = json::parse(made.body);
  // Creation gives version 1 and sending raises it to 2. The unsent request further down is still
  // at 1, hence its If-Match.
  EXPECT_EQ(made.Header("ETag"), "\"2\"");
  const std::string request_id = created["request"]["id"];
  // Charge a is named twice but counts once: 12200 + 6100 = 18300, not 30500.
  EXPECT_EQ(created["request"]["amount_cents"], 18300);
  EXPECT_EQ(created["request"]["sent_count"], 1);
  EXPECT_EQ(created["request"]["customer"]["display_name"], "Neri Ada");
  EXPECT_EQ(created["request"]["charges"].size(), 2u);
  const std::string url = created["url"];
  ASSERT_EQ(url.rfind("https://marina.example/b/", 0), 0u) << url;
  // The token is the last 52 characters of the link; the slug lies between the 25-character prefix
  // checked above and "/pay/".
  const std::string token = url.substr(url.size() - 52);
  const std::string slug = url.substr(25, url.find("/pay/") - 25);
  e2e::Response got = c.Get(m + "/payment-requests/" + request_id);
  ASSERT_EQ(got.status, 200) << got.body;
  // A link comes with the answer that creates or rotates it; a later read must show neither the
  // url nor the token.
  EXPECT_FALSE(json::parse(got.body).contains("url"));
  EXPECT_EQ(got.body.find(token), std::string::npos);

  std::string mail;
  // The mail may arrive after the answer, so the directory is read afresh every 100 ms until the
  // token shows up or 60 seconds pass. A timeout fails at the EXPECT_NE checks after the loop.
  for (auto until = std::chrono::steady_clock::now() + 60s;
       mail.find(token) == std::string::npos && std::chrono::steady_clock::now() < until;) {
    mail.clear();
    // The iterator throws on a missing directory, which is possible before the first mail.
    if (std::filesystem::exists(server.mail_dir())) {
      for (const auto& f : std::filesystem::recursive_directory_iterator(server.mail_dir())) {
        if (f.is_regular_file()) mail += e2e::ReadFile(f.path());
      }
    }
    // Quoted-printable bodies break long lines with a soft "=" at the end.
    for (std::string soft : {"=\r\n", "=\n"}) {
      // The search resumes at the erased position. Without the joining, a token broken over two
      // lines would not be found.
      for (size_t at = mail.find(soft); at != std::string::npos; at = mail.find(soft, at)) {
        mail.erase(at, soft.size());
      }
    }
    if (mail.find(token) == std::string::npos) std::this_thread::sleep_for(100ms);
  }
  EXPECT_NE(mail.find("ada.neri@example.com"), std::string::npos);
  EXPECT_NE(mail.find(token), std::string::npos);

  // The pay page from the link.
  const std::string pay = "/api/public/v1/" + slug + "/pay/" + token;
  e2e::Client visitor(server);
  e2e::Response page = visitor.Get(pay);
  ASSERT_EQ(page.status, 200) << page.body;
  // The page's address contains the token: no-store keeps the answer out of caches, and
  // no-referrer keeps the address from being passed on to other sites.
  EXPECT_EQ(page.Header("Cache-Control"), "no-store");
  EXPECT_EQ(page.Header("Referrer-Policy"), "no-referrer");
  json p = json::parse(page.body);
  EXPECT_EQ(p["amount_cents"], 18300);
  EXPECT_EQ(p["charges"].size(), 2u);
  EXPECT_EQ(p["methods"], json::array({"card"}));
  EXPECT_EQ(p["online"], true);
  EXPECT_EQ(p["status"], "open");
  // A token one character short gets the same link_invalid as a rotated one below, and the refusal
  // carries the no-referrer header too.
  e2e::Response short_token = visitor.Get(pay.substr(0, pay.size() - 1));
  ExpectPayProblem(short_token, 404, "link_invalid");
  EXPECT_EQ(short_token.Header("Referrer-Policy"), "no-referrer");
  // An empty body names no method. The single form counted at the provider below shows that this
  // refusal never got there.
  ExpectPayProblem(visitor.Post(pay + "/checkout", ""), 400, "bad_request");

  // The checkout at the provider: the intent's key and metadata go with it.
  e2e::Response checkout = visitor.Post(pay + "/checkout", R"({"method":"card"})");
  ASSERT_EQ(checkout.status, 200) << checkout.body;
  EXPECT_EQ(json::parse(checkout.body)["redirect_url"], "https://checkout.fake/cs_e2e_1");
  const std::string intent_id =
      db.QueryRow(ctx, "SELECT id FROM payment_intents WHERE request_id = ?", {request_id})
          ->Text(0);
  ASSERT_EQ(provider.forms().size(), 1u);
  EXPECT_NE(provider.forms()[0].find(intent_id), std::string::npos) << provider.forms()[0];
  EXPECT_EQ(provider.keys()[0], "payment_request:" + request_id + ":1");
  // Between the checkout and the webhook the outcome is still unknown, so verifying is true; it
  // turns false once the event has settled the request.
  EXPECT_EQ(json::parse(visitor.Get(pay + "/status").body)["verifying"], true);

  // The provider's signed success settles both charges with one payment, once.
  auto deliver = [&] {
    // Each call sends the same event id, session, intent and amount, so a second call plays a
    // redelivery by the provider. The session is the one in the redirect address above.
    return e2e::DeliverCheckoutCompleted(server, c.MarinaID(), whsec,
                                         {.event_id = "evt_payreq_1",
                                          .session_id = "cs_e2e_1",
                                          .payment_ref = "pi_e2e_1",
                                          .intent_id = intent_id,
                                          .amount_cents = 18300});
  };
  e2e::Response hook = deliver();
  EXPECT_EQ(hook.status, 204) << hook.body;
  json status = json::parse(visitor.Get(pay + "/status").body);
  EXPECT_EQ(status["status"], "paid");
  EXPECT_EQ(status["verifying"], false);
  EXPECT_EQ(json::parse(c.Get(m + "/payment-requests/" + request_id).body)["status"], "paid");
  auto payments = [&] {
    return db.QueryRow(ctx, "SELECT COUNT(*) FROM payments WHERE intent_id = ?", {intent_id})
        ->Int(0);
  };
  EXPECT_EQ(payments(), 1);
  EXPECT_EQ(db.QueryRow(ctx, "SELECT number FROM payments WHERE intent_id = ?", {intent_id})
                ->Text(0)
                .substr(0, 1),
            "P");
  // One distinct payment over the matches of both charges means that a single payment was split
  // between them, not one made for each.
  EXPECT_EQ(db.QueryRow(ctx,
                        "SELECT COUNT(DISTINCT payment_id) FROM payment_matches WHERE charge_id "
                        "IN (?, ?)",
                        {a, b})
                ->Int(0),
            1);
  for (const std::string& id : {a, b}) {
    EXPECT_EQ(json::parse(c.Get(m + "/charges/" + id).body)["payment_status"], "paid");
  }
  // The repeated event gets 204 like the first, as an error status would make a provider try
  // again, and the payment count stays at 1.
  EXPECT_EQ(deliver().status, 204);
  EXPECT_EQ(payments(), 1);
  json paid_page = json::parse(visitor.Get(pay).body);
  EXPECT_EQ(paid_page["status"], "paid");
  // The old link still opens after payment, but with nothing left to pay and online payment off.
  EXPECT_EQ(paid_page["amount_cents"], 0);
  EXPECT_EQ(paid_page["online"], false);
  ExpectPayProblem(
      c.Post(m + "/payment-requests", json{{"customer_id", customer}, {"charge_ids", {a}}}.dump()),
      422, "charges_not_open");

  // Another request, sent again with a new link: the old one stops working.
  e2e::Response other =
      c.Post(m + "/payment-requests", json{{"customer_id", customer}, {"charge_ids", {third}}}.dump());
  ASSERT_EQ(other.status, 201) << other.body;
  json o = json::parse(other.body);
  const std::string other_id = o["request"]["id"];
  const std::string other_url = o["url"];
  const std::string old_pay =
      "/api/public/v1/" + slug + "/pay/" + other_url.substr(other_url.size() - 52);
  EXPECT_EQ(visitor.Get(old_pay).status, 200);
  // Without If-Match the send is refused and the version stays at 1, so the next call can still
  // use "1".
  ExpectPayProblem(c.Post(m + "/payment-requests/" + other_id + "/send", R"({"rotate":true})"),
                   428, "precondition_required");
  e2e::Response rotated = c.Post(m + "/payment-requests/" + other_id + "/send",
                                 R"({"rotate":true})", {{"If-Match", "\"1\""}});
  ASSERT_EQ(rotated.status, 200) << rotated.body;
  const std::string new_url = json::parse(rotated.body)["url"];
  ExpectPayProblem(visitor.Get(old_pay), 404, "link_invalid");
  EXPECT_EQ(visitor.Get("/api/public/v1/" + slug + "/pay/" + new_url.substr(new_url.size() - 52))
                .status,
            200);
  // The rotation moved the version on, so the "1" that was good for the send is now stale; the
  // ETag of the rotation's answer lets the cancel through.
  ExpectPayProblem(c.Post(m + "/payment-requests/" + other_id + "/cancel", "",
                          {{"If-Match", "\"1\""}}),
                   412, "version_conflict");
  e2e::Response cancelled = c.Post(m + "/payment-requests/" + other_id + "/cancel", "",
                                   {{"If-Match", rotated.Header("ETag")}});
  ASSERT_EQ(cancelled.status, 200) << cancelled.body;
  EXPECT_EQ(json::parse(cancelled.body)["status"], "cancelled");

  e2e::Response list = c.Get(m + "/payment-requests?status=paid");
  ASSERT_EQ(list.status, 200) << list.body;
  EXPECT_EQ(json::parse(list.body)["items"].size(), 1u);
  // Holding the token is enough to open the pay page, so it must stay out of the log although it
  // was part of several request paths.
  EXPECT_EQ(server.Log().find(token), std::string::npos);

  // A transfer recorded at the desk settles the charge of an open request: the request is
  // paid, and its link no longer asks for anything.
  e2e::Response again =
      c.Post(m + "/payment-requests", json{{"customer_id", customer}, {"charge_ids", {third}}}.dump());
  ASSERT_EQ(again.status, 201) << again.body;
  const std::string again_id = json::parse(again.body)["request"]["id"];
  // No checkout was started for this request: matching 2440 to its only charge is enough to make
  // it paid. The charge could be requested again because the cancel left it open.
  e2e::Response desk =
      c.Post(m + "/payments",
             json{{"customer_id", customer},
                  {"kind", "payment"},
                  {"method", "bank_transfer"},
                  {"amount_cents", 2440},
                  {"matches", {{{"charge_id", third}, {"amount_cents", 2440}}}}}
                 .dump(),
             {{"Idempotency-Key", store::NewID()}});
  ASSERT_EQ(desk.status, 201) << desk.body;
  EXPECT_EQ(json::parse(c.Get(m + "/payment-requests/" + again_id).body)["status"], "paid");
  EXPECT_EQ(json::parse(c.Get(m + "/payment-requests?status=paid").body)["items"].size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Engines, PaymentRequestsEndToEndTest,
                         ::testing::ValuesIn(store::TestKinds()), store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
