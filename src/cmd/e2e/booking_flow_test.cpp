// The public booking flow end to end, through the built executable with the card provider's
// API played by a fake on loopback. The office switches booking on with one embed origin,
// publishes terms and privacy, sells two berths of one class online and activates a transit
// price list; a guest then reads the configuration, searches, quotes, holds a berth (replayed
// by its key), gives details and documents, pays through the provider's signed webhook and
// follows the status with the status token alone. The confirmation's link opens the guest's
// account, where the stay gets a night more, its supplement a pay page, and then a
// cancellation refunded at the provider. Without a provider the booking goes to the office; an abandoned hold is released once; at the limit of live holds the flow is busy.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "cmd/e2e/harness.h"
#include "cmd/e2e/mooring.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view kEmbedOrigin = "https://widget.example";

class BookingFlowEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

// Every answer of the booking flow, problems included, is neither kept, referred nor indexed.
void ExpectNoStore(const e2e::Response& r, std::string_view what) {
  EXPECT_EQ(r.Header("Cache-Control"), "no-store") << what;
  EXPECT_EQ(r.Header("Referrer-Policy"), "no-referrer") << what;
  EXPECT_EQ(r.Header("X-Robots-Tag"), "noindex") << what;
}

json BkBody(const e2e::Response& r, int status, std::string_view what) {
  EXPECT_EQ(r.status, status) << what << ": " << r.body;
  ExpectNoStore(r, what);
  return json::parse(r.body, nullptr, false);
}

json BkProblem(const e2e::Response& r, int status, std::string_view type, std::string_view what) {
  json p = BkBody(r, status, what);
  EXPECT_EQ(p.value("type", ""), type) << what << ": " << r.body;
  return p;
}

std::string FieldOf(const json& problem) {
  if (!problem.contains("errors") || problem["errors"].empty()) return "";
  return problem["errors"][0].value("field", "");
}

// The first mail whose text holds every one of `parts`, waiting up to three minutes for the
// delivery job; empty when none came.
std::string MailWith(const e2e::Server& server, const std::vector<std::string>& parts) {
  for (auto until = std::chrono::steady_clock::now() + 3min;
       std::chrono::steady_clock::now() < until;) {
    for (const std::string& mail : e2e::Mails(server)) {
      bool all = true;
      for (const std::string& p : parts) all = all && mail.find(p) != std::string::npos;
      if (all) return mail;
    }
    std::this_thread::sleep_for(100ms);
  }
  return "";
}

// The office's seeding: booking on with one embed origin, the card provider with the webhook
// secret, terms and privacy, two online berths of class L12 and a transit price list. Returns
// the marina's slug.
std::string SeedOnlineBooking(e2e::Client& c, const std::string& whsec) {
  const std::string m = c.MarinaPath();
  e2e::Response marina = c.Get(m);
  EXPECT_EQ(marina.status, 200) << marina.body;
  const std::string slug = json::parse(marina.body)["slug"];
  e2e::HeaderList marina_version;
  if (!marina.Header("ETag").empty()) marina_version.push_back({"If-Match", marina.Header("ETag")});
  e2e::Response switched = c.Patch(
      m, json{{"booking_enabled", true}, {"allowed_embed_origins", {kEmbedOrigin}}}.dump(),
      marina_version);
  EXPECT_EQ(switched.status, 200) << switched.body;
  e2e::Response card = e2e::EnableCardProvider(c, whsec);
  EXPECT_EQ(card.status, 200) << card.body;
  for (std::string_view kind : {"terms", "terms", "privacy"}) {
    e2e::Response t = c.Post(m + "/online-booking/texts",
                             json{{"kind", kind}, {"texts", {{"it", "Testo"}}}}.dump());
    EXPECT_EQ(t.status, 201) << t.body;
  }
  e2e::SeedMooring(c);
  {
    e2e::Response maps = c.Get(m + "/maps");
    EXPECT_EQ(maps.status, 200) << maps.body;
    const std::string map_id = json::parse(maps.body)["items"][0]["id"];
    e2e::Response map = c.Get(m + "/maps/" + map_id);
    EXPECT_EQ(map.status, 200) << map.body;
    json doc = json::parse(map.body);
    for (const char* k : {"id", "version", "updated_at"}) doc.erase(k);
    for (json& b : doc["berths"]) {
      b["online_sellable"] = true;
      b["price_class"] = "L12";
    }
    e2e::Response saved =
        c.Put(m + "/maps/" + map_id, doc.dump(), {{"If-Match", map.Header("ETag")}});
    EXPECT_EQ(saved.status, 200) << saved.body;
  }
  e2e::SeedFlatPriceList(c, e2e::TransitNightList(4000, "TRANSIT"));
  return slug;
}

TEST_P(BookingFlowEndToEndTest, HoldDetailsDocumentsPaymentAndStatus) {
  e2e::FakeCheckoutProvider provider;
  e2e::Server server(GetParam(), provider.ServerEnv());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string m = c.MarinaPath();
  store::DB& db = server.db();
  Context ctx;

  const std::string whsec = "whsec_booking_e2e";
  const std::string slug = SeedOnlineBooking(c, whsec);

  const std::string pub = "/api/public/v1/" + slug;
  const calendar::Date arrival = e2e::NightAhead(7);
  const std::string from = arrival.String(), to = arrival.AddDays(2).String();
  e2e::Client guest(server);

  // The configuration: payable, cacheable for a minute and nothing else.
  e2e::Response config = guest.Get(pub + "/booking/config");
  ASSERT_EQ(config.status, 200) << config.body;
  EXPECT_EQ(config.Header("Cache-Control"), "public, max-age=60");
  EXPECT_EQ(config.Header("X-Robots-Tag"), "");
  json cfg = json::parse(config.body);
  EXPECT_EQ(cfg["enabled"], true);
  EXPECT_EQ(cfg["payable"], true);
  ASSERT_EQ(cfg["categories"].size(), 1u) << config.body;
  EXPECT_EQ(cfg["categories"][0]["code"], "L12");
  int64_t terms = 0, privacy = 0;
  for (const json& t : cfg["texts"]) {
    (t["kind"] == "terms" ? terms : privacy) = t["version"].get<int64_t>();
  }
  EXPECT_EQ(terms, 2);
  BkProblem(guest.Get("/api/public/v1/nobody-here/booking/config"), 404, "link_invalid",
            "config of an unknown marina");

  // Availability: the sizes are needed, then the class is offered with its price.
  const std::string window = "?arrival=" + from + "&departure=" + to;
  EXPECT_EQ(FieldOf(BkProblem(guest.Get(pub + "/booking/availability" + window + "&beam_cm=350"),
                              400, "validation_failed", "availability without length")),
            "loa_cm");
  json avail = BkBody(
      guest.Get(pub + "/booking/availability" + window + "&loa_cm=1000&beam_cm=350"), 200,
      "availability");
  ASSERT_EQ(avail["categories"].size(), 1u) << avail.dump();
  EXPECT_EQ(avail["categories"][0]["available"], true);
  EXPECT_GT(avail["categories"][0].value("from_cents", 0), 0) << avail.dump();
  EXPECT_EQ(avail["nights"], 2);

  const json vessel = {{"loa_cm", 1000}, {"beam_cm", 350}};
  json quote = BkBody(guest.Post(pub + "/booking/quote",
                                 json{{"arrival", from}, {"departure", to}, {"category", "L12"},
                                      {"vessel", vessel}}
                                     .dump()),
                      200, "quote");
  EXPECT_EQ(quote["nights"], 2);
  EXPECT_GT(quote["total_cents"], 0);
  EXPECT_EQ(BkProblem(guest.Post(pub + "/booking/quote",
                                 json{{"arrival", "2026-02-30"}, {"departure", to},
                                      {"category", "L12"}, {"vessel", vessel}}
                                     .dump()),
                      422, "booking_rules", "quote on a day that does not exist")["errors"]
                [0]["field"],
            "arrival");

  // The hold, replayed by its key whatever the order of the members.
  const std::string body = json{{"arrival", from},
                                {"departure", to},
                                {"category", "L12"},
                                {"vessel", vessel},
                                {"embed_parent_origin", std::string(kEmbedOrigin)},
                                {"locale", "en"}}
                               .dump();
  const std::string reordered =
      R"({ "locale":"en", "vessel":{"beam_cm":350,"loa_cm":1000}, "category":"L12", )"
      R"("embed_parent_origin":"https://widget.example", "departure":")" +
      to + R"(", "arrival":")" + from + R"(" })";
  const e2e::HeaderList key = {{"Idempotency-Key", "booking-e2e-0001"}};
  json made = BkBody(guest.Post(pub + "/bookings", body, key), 201, "create");
  EXPECT_EQ(made["status"], "held");
  const std::string id = made["booking_id"], token = made["booking_token"];
  json again = BkBody(guest.Post(pub + "/bookings", reordered, key), 201, "replay");
  EXPECT_EQ(again["booking_id"], id);
  EXPECT_EQ(again["booking_token"], token);
  json other = json::parse(body);
  other["vessel"]["loa_cm"] = 1100;
  BkProblem(guest.Post(pub + "/bookings", other.dump(), key), 422, "idempotency_mismatch",
            "another body under the key");
  EXPECT_EQ(FieldOf(BkProblem(guest.Post(pub + "/bookings", body,
                                         {{"Idempotency-Key", "1234567"}}),
                              422, "booking_rules", "a key of 7 characters")),
            "idempotency_key");
  BkProblem(guest.Post(pub + "/bookings", R"({"arrival":"x","departure":"y","category":"L12"})",
                       key),
            400, "validation_failed", "no vessel");

  const std::string path = pub + "/bookings/" + id;
  const e2e::HeaderList bk = {{"Vorlo-Booking-Token", token}};
  json view = BkBody(guest.Get(path, bk), 200, "get");
  EXPECT_EQ(view["status"], "held");
  EXPECT_EQ(view["missing_documents"], json::array({"insurance_policy"}));
  BkProblem(guest.Get(path), 404, "link_invalid", "get without a token");

  // Details: an old terms version is refused, then the current ones pass.
  json details = {{"customer",
                   {{"first_name", "Ada"},
                    {"last_name", "Neri"},
                    {"email", "ada.neri@example.com"},
                    {"phone", "+39 333 1234567"},
                    {"country", "IT"},
                    {"locale", "en"}}},
                  {"vessel", {{"name", "Aria"}, {"hull_type", "monohull_sail"}}},
                  {"people_on_board", 2},
                  {"consents",
                   {{"terms_version", 1}, {"privacy_version", privacy}, {"marketing", false}}}};
  BkProblem(guest.Put(path + "/details", details.dump(), bk), 409, "text_outdated",
            "old terms");
  details["consents"]["terms_version"] = terms;
  json detailed = BkBody(guest.Put(path + "/details", details.dump(), bk), 200, "details");
  EXPECT_EQ(detailed["details_complete"], true);

  // Documents: a text file declared as PDF is refused and counts for nothing; a PDF passes.
  e2e::Response fake_pdf =
      guest.Post(path + "/documents?type=insurance_policy", "just some text",
                 {{"Vorlo-Booking-Token", token}, {"Content-Type", "application/pdf"}});
  EXPECT_GE(fake_pdf.status, 400) << fake_pdf.body;
  ExpectNoStore(fake_pdf, "text as pdf");
  EXPECT_EQ(BkBody(guest.Get(path, bk), 200, "get")["missing_documents"],
            json::array({"insurance_policy"}));
  const std::string pdf = "%PDF-1.4\n1 0 obj <<>> endobj\ntrailer <<>>\n%%EOF\n";
  json doc = BkBody(guest.Post(path + "/documents?type=insurance_policy", pdf,
                               {{"Vorlo-Booking-Token", token},
                                {"Content-Type", "application/pdf"},
                                {"X-File-Name", "polizza.pdf"}}),
                    201, "pdf");
  EXPECT_EQ(doc["type"], "insurance_policy");
  EXPECT_EQ(BkBody(guest.Get(path, bk), 200, "get")["missing_documents"], json::array());

  // The payment start with a foreign return page: the provider's page, no return address
  // handed to the provider.
  json pay = BkBody(guest.Post(path + "/pay", R"({"return_to":"https://evil.example/x"})", bk),
                    200, "pay");
  EXPECT_EQ(pay["status"], "pending_payment");
  EXPECT_EQ(pay["redirect_url"], "https://checkout.fake/cs_e2e_1");
  const std::string status_token = pay["status_token"];
  ASSERT_EQ(provider.forms().size(), 1u);
  EXPECT_EQ(provider.forms()[0].find("rt%3D"), std::string::npos) << provider.forms()[0];
  EXPECT_EQ(provider.forms()[0].find("evil.example"), std::string::npos);
  BkProblem(guest.Get(path, {{"Vorlo-Status-Token", status_token}}), 404, "link_invalid",
            "get with the status token");

  // The provider's signed webhook confirms the transit.
  auto intent = db.QueryRow(ctx, "SELECT id, amount_cents FROM payment_intents "
                                  "WHERE purpose = 'transit' ORDER BY created_at DESC");
  ASSERT_TRUE(intent);
  const std::string intent_id = intent->Text(0);
  e2e::Response hook = e2e::DeliverCheckoutCompleted(server, c.MarinaID(), whsec,
                                                     {.event_id = "evt_booking_1",
                                                      .session_id = "cs_e2e_1",
                                                      .payment_ref = "pi_booking_1",
                                                      .intent_id = intent_id,
                                                      .amount_cents = intent->Int(1)});
  EXPECT_EQ(hook.status, 204) << hook.body;
  json status = BkBody(guest.Get(path + "/status", {{"Vorlo-Status-Token", status_token}}), 200,
                       "status by status token");
  EXPECT_EQ(status["status"], "confirmed");
  EXPECT_EQ(status["reference"], made["reference"]);
  const std::string confirmed = MailWith(server, {"ada.neri@example.com", "VT1:"});
  EXPECT_NE(confirmed, "") << "no confirmation mail";
  // The berth's row is written only when the mail names a berth.
  EXPECT_NE(confirmed.find("Berth"), std::string::npos) << confirmed;
  EXPECT_TRUE(confirmed.find("P1") != std::string::npos ||
              confirmed.find("P2") != std::string::npos)
      << confirmed;
  BkProblem(guest.Get(path + "/status"), 404, "link_invalid", "status without a token");

  // The confirmation's link to the customer's area opens a session, and again another.
  std::smatch link;
  const std::regex portal_link("/b/" + slug + "/a#t=(?:3D)?([0-9A-Z]{52})");
  ASSERT_TRUE(std::regex_search(confirmed, link, portal_link)) << confirmed;
  const std::string account = pub + "/account";
  const std::string open_body = json{{"token", link[1].str()}}.dump();
  json first_session = BkBody(guest.Post(account + "/session", open_body), 201, "session");
  json second_session = BkBody(guest.Post(account + "/session", open_body), 201, "session again");
  EXPECT_NE(first_session["session_token"], second_session["session_token"]);
  const e2e::HeaderList me = {{"Vorlo-Customer-Session", first_session["session_token"]}};
  json mine = BkBody(guest.Get(account + "/bookings", me), 200, "account bookings");
  ASSERT_EQ(mine["items"].size(), 1u) << mine.dump();
  const std::string contract_id = mine["items"][0]["contract_id"];
  const std::string stay = account + "/bookings/" + contract_id;
  json stay_view = BkBody(guest.Get(stay, me), 200, "account booking");
  EXPECT_EQ(stay_view["qr_payload"], "VT1:" + contract_id);
  EXPECT_TRUE(stay_view["berth_code"] == "P1" || stay_view["berth_code"] == "P2")
      << stay_view.dump();
  ASSERT_TRUE(stay_view.contains("cancellation")) << stay_view.dump();

  // A night more: the previewed total, one cent off, is refused; then the stay is moved and
  // the supplement is paid through the pay page.
  const json longer = {{"arrival", from}, {"departure", arrival.AddDays(3).String()}};
  json dearer = BkBody(guest.Post(stay + "/change-dates/preview", longer.dump(), me), 200,
                       "date change preview");
  ASSERT_EQ(dearer["available"], true) << dearer.dump();
  const int64_t new_total = dearer["new_total_cents"];
  EXPECT_GT(dearer["supplement_cents"].get<int64_t>(), 0);
  EXPECT_EQ(dearer["refund_cents"], 0);
  json off_by_one = longer;
  off_by_one["expected_total_cents"] = new_total - 1;
  BkProblem(guest.Post(stay + "/change-dates", off_by_one.dump(),
                       {me[0], {"Idempotency-Key", "dates-e2e-0001"}}),
            409, "price_changed", "a total one cent off");
  json exact = longer;
  exact["expected_total_cents"] = new_total;
  json moved = BkBody(guest.Post(stay + "/change-dates", exact.dump(),
                                 {me[0], {"Idempotency-Key", "dates-e2e-0002"}}),
                      200, "date change");
  EXPECT_EQ(moved["new_total_cents"], new_total);
  EXPECT_EQ(moved["departure"], arrival.AddDays(3).String());
  json balance = BkBody(guest.Post(stay + "/pay-balance", "",
                                       {me[0], {"Idempotency-Key", "bal-e2e-01"}}),
                        200, "pay the balance");
  EXPECT_EQ(balance["amount_cents"], dearer["supplement_cents"]);
  EXPECT_NE(balance["checkout_url"].get<std::string>().find("https://marina.example/"),
            std::string::npos)
      << balance.dump();

  // Cancelled at the previewed refund: the provider refunds the card, the guest is told, and
  // the money goes back once: nothing is left due and the rest stays charged.
  json cancel_preview = BkBody(guest.Get(stay + "/cancellation", me), 200, "cancel preview");
  ASSERT_EQ(cancel_preview["allowed"], true) << cancel_preview.dump();
  const int64_t refund = cancel_preview["refund_cents"];
  EXPECT_GT(refund, 0) << cancel_preview.dump();
  json cancelled = BkBody(guest.Post(stay + "/cancel",
                                     json{{"expected_refund_cents", refund}}.dump(),
                                     {me[0], {"Idempotency-Key", "cancel-e2e-01"}}),
                          200, "cancel");
  EXPECT_EQ(cancelled["status"], "cancelled");
  EXPECT_EQ(cancelled["refund_cents"], refund);
  EXPECT_NE(MailWith(server, {"ada.neri@example.com", "Your booking has been cancelled."}), "")
      << "no cancellation mail";
  bool refund_sent = false;
  for (auto until = std::chrono::steady_clock::now() + 1min;
       !refund_sent && std::chrono::steady_clock::now() < until;) {
    std::vector<std::string> calls = provider.paths(), forms = provider.forms();
    for (size_t i = 0; i < calls.size(); ++i) {
      refund_sent = refund_sent || (calls[i] == "POST /v1/refunds" &&
                                    forms[i].find("amount=" + std::to_string(refund)) !=
                                        std::string::npos);
    }
    if (!refund_sent) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(refund_sent) << "no refund at the provider";
  auto due = db.QueryRow(ctx,
                         "SELECT COALESCE(SUM(total_cents), 0), COALESCE(SUM(CASE WHEN "
                         "total_cents > 0 THEN total_cents - paid_amount_cents - credited_cents "
                         "ELSE 0 END), 0) FROM charges WHERE contract_id = ? AND "
                         "payment_status <> 'cancelled'",
                         {contract_id});
  ASSERT_TRUE(due);
  EXPECT_EQ(due->Int(1), 0) << "left due after the cancellation";
  EXPECT_EQ(due->Int(0), intent->Int(1) - refund) << "what stays charged";
  json twice = BkBody(guest.Post(stay + "/cancel", json{{"expected_refund_cents", 0}}.dump(),
                                 {me[0], {"Idempotency-Key", "cancel-e2e-02"}}),
                      200, "cancel again");
  EXPECT_EQ(twice["refund_cents"], 0);

  // Without a provider, and booking without one allowed, the booking goes to the office.
  json card_off = json::parse(c.Get(m + "/payment-providers/stripe/settings").body);
  e2e::Response off = c.Put(
      m + "/payment-providers/stripe/settings",
      json{{"enabled", false}, {"mode", "test"}, {"methods", {"card"}}}.dump(),
      {{"If-Match", "\"" + std::to_string(card_off["version"].get<int>()) + "\""}});
  ASSERT_EQ(off.status, 200) << off.body;
  e2e::Response settings = c.Get(m + "/online-booking/settings");
  json s = json::parse(settings.body);
  for (const char* k : {"version", "saved", "booking_enabled", "embed_origins"}) s.erase(k);
  s["allow_without_provider"] = true;
  s["required_fields"]["documents_later"] = true;
  ASSERT_EQ(c.Put(m + "/online-booking/settings", s.dump(),
                  {{"If-Match", settings.Header("ETag")}})
                .status,
            200);
  json second = BkBody(
      guest.Post(pub + "/bookings", body, {{"Idempotency-Key", "booking-e2e-0002"}}), 201,
      "second create");
  const std::string second_path = pub + "/bookings/" + second["booking_id"].get<std::string>();
  const e2e::HeaderList bk2 = {{"Vorlo-Booking-Token", second["booking_token"]}};
  details["customer"]["email"] = "bea@example.com";
  BkBody(guest.Put(second_path + "/details", details.dump(), bk2), 200, "second details");
  json waiting = BkBody(guest.Post(second_path + "/pay", "", bk2), 200, "pay without provider");
  EXPECT_EQ(waiting["status"], "awaiting_approval");
  EXPECT_FALSE(waiting.contains("redirect_url"));
  EXPECT_NE(MailWith(server, {"bea@example.com", second["reference"].get<std::string>()}), "")
      << "no booking received mail";

  // An abandoned hold is released once; at the limit of live holds the flow is busy. Both
  // berths are taken on the first dates, so these stays come a week later.
  json later = json::parse(body);
  later["arrival"] = arrival.AddDays(7).String();
  later["departure"] = arrival.AddDays(9).String();
  json third = BkBody(
      guest.Post(pub + "/bookings", later.dump(), {{"Idempotency-Key", "booking-e2e-0003"}}), 201,
      "third create");
  const std::string third_path = pub + "/bookings/" + third["booking_id"].get<std::string>();
  const e2e::HeaderList bk3 = {{"Vorlo-Booking-Token", third["booking_token"]}};
  e2e::Response gone = guest.Delete(third_path, bk3);
  EXPECT_EQ(gone.status, 204) << gone.body;
  EXPECT_EQ(gone.body, "");
  ExpectNoStore(gone, "abandon");
  BkProblem(guest.Delete(third_path, bk3), 409, "invalid_transition", "abandon twice");
  BkBody(guest.Post(pub + "/bookings", later.dump(), {{"Idempotency-Key", "booking-e2e-0004"}}),
         201, "fourth create");
  settings = c.Get(m + "/online-booking/settings");
  s = json::parse(settings.body);
  for (const char* k : {"version", "saved", "booking_enabled", "embed_origins"}) s.erase(k);
  s["max_live_holds"] = 1;
  ASSERT_EQ(c.Put(m + "/online-booking/settings", s.dump(),
                  {{"If-Match", settings.Header("ETag")}})
                .status,
            200);
  e2e::Response busy =
      guest.Post(pub + "/bookings", later.dump(), {{"Idempotency-Key", "booking-e2e-0005"}});
  BkProblem(busy, 503, "booking_busy", "busy");
  EXPECT_EQ(busy.Header("Retry-After"), "30");

  // No token of the flow reaches the log.
  for (const std::string& secret : {token, status_token}) {
    EXPECT_EQ(server.Log().find(secret), std::string::npos);
  }
}

// The desk's side: with every booking waiting for approval the card is only authorised; the
// desk approves one (a stale version refused first) and the provider captures it, rejects
// another with a message to the guest and the authorisation voided, and turns a third into a
// payment link.
TEST_P(BookingFlowEndToEndTest, TheDeskApprovesRejectsAndSendsPaymentLinks) {
  e2e::FakeCheckoutProvider provider;
  e2e::Server server(GetParam(), provider.ServerEnv());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string m = c.MarinaPath();
  store::DB& db = server.db();
  Context ctx;
  const std::string whsec = "whsec_desk_e2e";
  const std::string slug = SeedOnlineBooking(c, whsec);
  e2e::Response settings = c.Get(m + "/online-booking/settings");
  json s = json::parse(settings.body);
  for (const char* k : {"version", "saved", "booking_enabled", "embed_origins"}) s.erase(k);
  s["approval"]["always"] = true;
  s["required_fields"]["documents_later"] = true;
  ASSERT_EQ(c.Put(m + "/online-booking/settings", s.dump(),
                  {{"If-Match", settings.Header("ETag")}})
                .status,
            200);

  const std::string pub = "/api/public/v1/" + slug;
  json cfg = json::parse(e2e::Client(server).Get(pub + "/booking/config").body);
  int64_t terms = 0, privacy = 0;
  for (const json& t : cfg["texts"]) {
    (t["kind"] == "terms" ? terms : privacy) = t["version"].get<int64_t>();
  }
  e2e::Client guest(server);
  // A booking of two nights `weeks` weeks ahead, its card authorised through the provider's
  // signed event; returns its contract.
  auto authorised = [&](int n, const std::string& email) {
    const calendar::Date arrival = e2e::NightAhead(7 * n);
    json made = BkBody(guest.Post(pub + "/bookings",
                                  json{{"arrival", arrival.String()},
                                       {"departure", arrival.AddDays(2).String()},
                                       {"category", "L12"},
                                       {"vessel", {{"loa_cm", 1000}, {"beam_cm", 350}}},
                                       {"locale", "en"}}
                                      .dump(),
                                  {{"Idempotency-Key", "desk-e2e-000" + std::to_string(n)}}),
                       201, "create");
    const std::string path = pub + "/bookings/" + made["booking_id"].get<std::string>();
    const e2e::HeaderList bk = {{"Vorlo-Booking-Token", made["booking_token"]}};
    BkBody(guest.Put(path + "/details",
                     json{{"customer",
                           {{"first_name", "Ada"},
                            {"last_name", "Neri"},
                            {"email", email},
                            {"phone", "+39 333 1234567"},
                            {"country", "IT"},
                            {"locale", "en"}}},
                          {"vessel", {{"name", "Aria"}, {"hull_type", "monohull_sail"}}},
                          {"people_on_board", 2},
                          {"consents",
                           {{"terms_version", terms},
                            {"privacy_version", privacy},
                            {"marketing", false}}}}
                         .dump(),
                     bk),
           200, "details");
    json pay = BkBody(guest.Post(path + "/pay", "", bk), 200, "pay");
    EXPECT_EQ(pay["status"], "pending_payment") << pay.dump();
    auto row = db.QueryRow(ctx,
                           "SELECT b.contract_id, i.id, i.amount_cents FROM online_bookings b "
                           "JOIN payment_intents i ON i.contract_id = b.contract_id "
                           "WHERE b.id = ?",
                           {made["booking_id"].get<std::string>()});
    EXPECT_TRUE(row);
    if (!row) return std::string();
    const std::string ref = "pi_desk_" + std::to_string(n);
    e2e::Response hook = e2e::DeliverProviderEvent(
        server, c.MarinaID(), whsec, "evt_desk_" + std::to_string(n),
        "payment_intent.amount_capturable_updated",
        {{"id", ref},
         {"object", "payment_intent"},
         {"status", "requires_capture"},
         {"amount", row->Int(2)},
         {"amount_capturable", row->Int(2)},
         {"currency", "eur"},
         {"metadata", {{"marina_id", c.MarinaID()}, {"intent_id", row->Text(1)}}},
         {"created", e2e::UnixNow()}});
    EXPECT_EQ(hook.status, 204) << hook.body;
    return row->Text(0);
  };
  // Whether the provider was called with `call`, waiting a while for the call after the commit.
  auto called = [&](const std::string& call) {
    for (auto until = std::chrono::steady_clock::now() + 1min;
         std::chrono::steady_clock::now() < until;) {
      for (const std::string& p : provider.paths()) {
        if (p == call) return true;
      }
      std::this_thread::sleep_for(100ms);
    }
    return false;
  };

  const std::string desk = m + "/online-bookings";
  e2e::Response bad_day = c.Get(desk + "?to=2025-13-01");
  EXPECT_EQ(bad_day.status, 400) << bad_day.body;
  EXPECT_EQ(FieldOf(json::parse(bad_day.body)), "from") << bad_day.body;

  // Approved: a stale version is refused, then the authorised card is captured.
  const std::string first = authorised(1, "ada.neri@example.com");
  ASSERT_FALSE(first.empty());
  e2e::Response detail = c.Get(desk + "/" + first);
  ASSERT_EQ(detail.status, 200) << detail.body;
  json d = json::parse(detail.body);
  EXPECT_EQ(d["status"], "awaiting_approval") << detail.body;
  EXPECT_EQ(d["payment"]["state"], "authorized") << detail.body;
  e2e::Response stale = c.Post(desk + "/" + first + "/approve", "", {{"If-Match", "\"999\""}});
  EXPECT_EQ(stale.status, 412) << stale.body;
  e2e::Response approved =
      c.Post(desk + "/" + first + "/approve", "", {{"If-Match", detail.Header("ETag")}});
  ASSERT_EQ(approved.status, 200) << approved.body;
  EXPECT_TRUE(called("POST /v1/payment_intents/pi_desk_1/capture")) << "no capture";

  // Rejected with a message: the guest is told and the authorisation is voided.
  const std::string second = authorised(2, "bea@example.com");
  ASSERT_FALSE(second.empty());
  detail = c.Get(desk + "/" + second);
  e2e::Response rejected =
      c.Post(desk + "/" + second + "/reject",
             json{{"reason", "Posto non disponibile"}, {"notify", true}}.dump(),
             {{"If-Match", detail.Header("ETag")}});
  ASSERT_EQ(rejected.status, 200) << rejected.body;
  EXPECT_EQ(json::parse(rejected.body)["status"], "cancelled") << rejected.body;
  EXPECT_NE(MailWith(server, {"bea@example.com", "the marina cannot accept your request"}), "")
      << "no rejection mail";
  EXPECT_TRUE(called("POST /v1/payment_intents/pi_desk_2/cancel")) << "no void";

  // A payment link instead: the guest is sent the pay page.
  const std::string third = authorised(3, "cleo@example.com");
  ASSERT_FALSE(third.empty());
  detail = c.Get(desk + "/" + third);
  e2e::Response linked = c.Post(desk + "/" + third + "/payment-link", "",
                                {{"If-Match", detail.Header("ETag")}});
  ASSERT_EQ(linked.status, 200) << linked.body;
  EXPECT_NE(MailWith(server, {"cleo@example.com", "The marina approved your request."}), "")
      << "no payment-link mail";
}

INSTANTIATE_TEST_SUITE_P(Engines, BookingFlowEndToEndTest,
                         ::testing::ValuesIn(store::TestKinds()), store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
