// The rental handover end to end, through the built executable: a confirmed booking's blank
// check-out draft, a checklist saved and replayed, a photo sent twice, the renter's identity,
// a desk deposit asked twice, a damage refused while the boat is in, a check-out refused for
// a stale version and for what is still missing, quick cash paying the rental once, the
// contract signed on screen, the check-out, the contract's PDF through the caller's own link,
// a damage, the check-in keeping part of the deposit, the check-in report, quick cash in cash
// paying the rest, and an audit log free of identity data.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "cmd/e2e/harness.h"
#include "domain/signature/pixel_png_test.h"
#include "cmd/e2e/rental.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

json HandBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

json HandProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
  return p;
}

// JPEG headers of 800 × 600 pixels.
std::string HandJPEG() {
  std::string s("\xFF\xD8", 2);
  s += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
  s += std::string("\xFF\xC0\x00\x11\x08\x02\x58\x03\x20", 9);
  s += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
  return s + "\xFF\xD9";
}

// A boat photo of its own: the same JPEG with `tag` in a comment segment.
std::string HandPhoto(std::string_view tag) {
  std::string s = HandJPEG();
  std::string comment("\xFF\xFE\x00", 3);
  comment += static_cast<char>(tag.size() + 2);
  comment += tag;
  return s.insert(2, comment);
}

// The renter's signature drawn at the desk, in standard base64.
std::string HandSignature() { return Base64Encode(signature::testing::PixelPNG(), kBase64Std); }

// The booking's ETag for If-Match.
std::string HandETag(e2e::Client& c, const std::string& path) {
  json b = HandBody(c.Get(path), 200);
  return "\"" + std::to_string(b["version"].get<int64_t>()) + "\"";
}

// A confirmed two-hour booking of tomorrow for a customer, on a rib with a deposit of 200.00.
struct HandRib {
  std::string base;  // the marina's path
  std::string path;  // the booking's
  e2e::RentalPrices prices;
};
HandRib BookRib(e2e::Client& c) {
  const std::string base = c.MarinaPath();
  json vessel = HandBody(c.Post(base + "/vessels",
                                R"({"name":"Gabbiano","hull_type":"monohull_motor",)"
                                R"("loa_cm":600,"beam_cm":250})"),
                         201);
  const calendar::Date tomorrow = e2e::NightAhead(-2);
  const e2e::RentalPrices prices =
      e2e::SeedRentalPrices(c, tomorrow.AddDays(-2), tomorrow.AddDays(400));
  json unit = HandBody(c.Post(base + "/rental/units",
                              json{{"vessel_id", vessel["id"]}, {"code", "RIB-01"},
                                   {"category", "rib"}, {"seats", 6}, {"licence", "never"},
                                   {"fuel_type", "petrol"}, {"tank_milli", 60000},
                                   {"deposit_cents", 20000}, {"item_id", prices.boat}}
                                  .dump()),
                       201);
  json hourly = HandBody(c.Post(base + "/rental/formulas",
                                json{{"code", "ORA"}, {"name", {{"it", "Ora"}}},
                                     {"kind", "hourly"}}
                                    .dump()),
                         201);
  json customer = HandBody(
      c.Post(base + "/customers",
             json{{"kind", "person"}, {"first_name", "Ada"}, {"last_name", "Rossi"},
                  {"locale", "en"}}
                 .dump()),
      201)["customer"];
  const std::string day = tomorrow.String();
  json booking = HandBody(
      c.Post(base + "/rental/bookings",
             json{{"unit_id", unit["id"]},
                  {"formula_id", hourly["id"]},
                  {"start", {{"date", day}, {"slot", 20}}},
                  {"end", {{"date", day}, {"slot", 24}}},
                  {"customer_id", customer["id"]}}
                 .dump()),
      201);
  EXPECT_EQ(booking["status"], "confirmed") << booking.dump();
  return {base, base + "/rental/bookings/" + booking["id"].get<std::string>(), prices};
}

// Every item of the marina's checklist that applies to a rib, ticked.
json RibChecklist(const json& settings) {
  json items = json::array();
  for (const json& item : settings["checklist"]) {
    const json& cats = item["categories"];
    if (cats.empty() || std::find(cats.begin(), cats.end(), "rib") != cats.end()) {
      items.push_back({{"key", item["key"]}, {"ok", true}});
    }
  }
  return items;
}

class RentalHandoverEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(RentalHandoverEndToEndTest, DraftIdentityDepositAndTheChecksOfTheCheckOut) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const HandRib rib = BookRib(c);
  const std::string& base = rib.base;
  const std::string& path = rib.path;
  const e2e::RentalPrices& prices = rib.prices;

  // A blank draft with everything missing.
  e2e::Response blank = c.Get(path + "/handovers/checkout");
  json draft = HandBody(blank, 200);
  EXPECT_EQ(blank.Header("ETag"), "\"0\"");
  EXPECT_EQ(draft["version"], 0);
  EXPECT_EQ(draft["missing"], json::array({"identity", "contract", "deposit", "checklist",
                                           "fuel", "engine_hours", "photos"}));
  HandProblem(c.Get(path + "/handovers/return"), 404, "not_found");

  // The checklist saved, then replayed unchanged.
  const json settings = HandBody(c.Get(base + "/rental/settings"), 200);
  const json items = RibChecklist(settings);
  const std::string save = json{{"client_ref", "tablet-0001"},
                                {"items", items},
                                {"fuel_eighths", 8},
                                {"engine_hours_milli", 0}}
                               .dump();
  json saved = HandBody(c.Put(path + "/handovers/checkout/checklist", save), 200);
  EXPECT_GE(saved["version"].get<int64_t>(), 1);
  EXPECT_EQ(HandBody(c.Put(path + "/handovers/checkout/checklist", save), 200)["version"],
            saved["version"]);

  // A photo, and the same photo again: one file.
  const std::string photos = path + "/handovers/checkout/photos";
  json first = HandBody(c.Post(photos + "?kind=id_document", HandJPEG(),
                               {{"Content-Type", "image/jpeg"}}),
                        201);
  EXPECT_EQ(HandBody(c.Post(photos + "?kind=id_document", HandJPEG(),
                            {{"Content-Type", "image/jpeg"}}),
                     201)["id"],
            first["id"]);
  HandProblem(c.Post(photos + "?kind=boat", "GIF89a", {{"Content-Type", "image/gif"}}), 415,
              "unsupported_media_type");
  HandProblem(c.Post(photos, HandJPEG(), {{"Content-Type", "image/jpeg"}}), 400,
              "validation_failed");

  // The identity, shown masked.
  json identity = HandBody(c.Put(path + "/identity",
                                 json{{"document_type", "passport"},
                                      {"document_number", "YA7654321"},
                                      {"document_expires_on", "2035-01-01"},
                                      {"document_issuer", "Questura"}}
                                     .dump()),
                           200);
  EXPECT_EQ(identity["identity"]["document_number_masked"], "******321");
  HandProblem(c.Put(path + "/identity", R"({"document_expires_on":"2035-02-30"})"), 400,
              "validation_failed");

  // The deposit at the desk terminal, asked twice: one payment.
  json deposit = HandBody(c.Post(path + "/deposit", R"({"mode":"card_pos"})"), 200);
  EXPECT_EQ(deposit["status"], "held");
  EXPECT_EQ(deposit["amount_cents"], 20000);
  EXPECT_EQ(HandBody(c.Post(path + "/deposit", R"({"mode":"card_pos"})"), 200)["payment_id"],
            deposit["payment_id"]);
  HandProblem(c.Post(path + "/deposit", R"({"mode":"cheque"})"), 400, "validation_failed");

  // No damage while the boat is in; the check-out wants the current version and the contract.
  HandProblem(c.Post(path + "/damages", R"({"description":"graffio","estimate_cents":100})"),
              409, "invalid_transition");
  json now = HandBody(c.Get(path), 200);
  const std::string etag = "\"" + std::to_string(now["version"].get<int64_t>()) + "\"";
  const std::string stale = "\"" + std::to_string(now["version"].get<int64_t>() + 1) + "\"";
  HandProblem(c.Post(path + "/check-out", "", {{"If-Match", stale}}), 412, "version_conflict");
  HandProblem(c.Post(path + "/check-out", ""), 428, "precondition_required");
  json incomplete =
      HandProblem(c.Post(path + "/check-out", "", {{"If-Match", etag}}), 422, "handover_incomplete");
  EXPECT_EQ(incomplete["details"]["missing"], json::array({"contract", "photos"}))
      << incomplete.dump();
  HandProblem(c.Post(path + "/check-in/preview", "{}"), 409, "invalid_transition");

  // Paid in advance once; nothing is left the second time.
  json paid = HandBody(c.Post(path + "/quick-cash", R"({"target":"main","method":"card_pos"})"),
                       200);
  ASSERT_EQ(paid["charges"].size(), 1u);
  EXPECT_EQ(paid["charges"][0]["status"], "paid");
  EXPECT_TRUE(paid["fiscal_document_ids"].is_array());
  HandProblem(c.Post(path + "/quick-cash", R"({"method":"card_pos"})"), 409,
              "nothing_to_collect");

  // The contract signed at the desk; signing again changes nothing.
  HandProblem(c.Post(path + "/contract/sign", R"({"driver":"screen","signature_png":"%%%"})"),
              400, "validation_failed");
  const std::string sign =
      json{{"driver", "screen"}, {"signature_png", HandSignature()}, {"device_label", "Banco"}}
          .dump();
  json signature = HandBody(c.Post(path + "/contract/sign", sign), 200);
  EXPECT_EQ(signature["status"], "signed") << signature.dump();
  EXPECT_TRUE(signature.contains("signed_document_id"));
  EXPECT_EQ(HandBody(c.Post(path + "/contract/sign", sign), 200)["request_id"],
            signature["request_id"]);

  // Two boat photos, then the check-out.
  for (const char* tag : {"prua", "poppa"}) {
    HandBody(c.Post(photos + "?kind=boat", HandPhoto(tag), {{"Content-Type", "image/jpeg"}}),
             201);
  }
  EXPECT_EQ(HandBody(c.Get(path + "/handovers/checkout"), 200)["missing"], json::array());
  HandProblem(c.Post(path + "/check-out", "", {{"If-Match", stale}}), 412, "version_conflict");
  json out = HandBody(c.Post(path + "/check-out", R"({"note":"partenza"})",
                             {{"If-Match", HandETag(c, path)}}),
                      200);
  EXPECT_EQ(out["status"], "checked_out");
  ASSERT_EQ(out["charges"].size(), 1u) << out.dump();
  EXPECT_EQ(out["charges"][0]["kind"], "main");

  // The contract's PDF: a redirect to the caller's own link, which serves nobody else.
  e2e::Response redirect = c.Get(path + "/contract/pdf");
  EXPECT_EQ(redirect.status, 303) << redirect.body;
  EXPECT_EQ(redirect.Header("Cache-Control"), "no-store");
  const std::string link = redirect.Header("Location");
  EXPECT_EQ(link.rfind(path + "/contract/pdf?exp=", 0), 0u) << link;
  e2e::Response pdf = c.Get(link);
  EXPECT_EQ(pdf.status, 200) << pdf.body;
  EXPECT_EQ(pdf.Header("Content-Type"), "application/pdf");
  EXPECT_NE(pdf.Header("Content-Disposition").find("contratto-noleggio.pdf"), std::string::npos);
  EXPECT_EQ(pdf.body.rfind("%PDF-", 0), 0u);
  json key = HandBody(
      c.Post(base + "/api-keys", R"({"name":"banco noleggi","scopes":["rental.manage"]})"), 201);
  e2e::Client desk(server);
  desk.UseBearer(key["secret"]);
  HandProblem(desk.Get(link), 403, "download_link_expired");
  HandProblem(c.Get(path + "/handovers/checkin/pdf?exp=1"), 403, "download_link_expired");

  // A damage found on the way back, then the check-in keeping 50.00 of the deposit.
  json with_damages = settings;
  with_damages.erase("version");
  with_damages.erase("preauth_available");
  with_damages["damage_item_id"] = prices.ice;
  HandBody(c.Put(base + "/rental/settings", with_damages.dump(), {{"If-Match", "\"0\""}}), 200);
  json damage = HandBody(
      c.Post(path + "/damages", R"({"description":"graffio a dritta","estimate_cents":8000})"),
      201);
  EXPECT_EQ(damage["status"], "open");
  json back_items = items;
  HandBody(c.Put(path + "/handovers/checkin/checklist",
                 json{{"client_ref", "tablet-0002"},
                      {"items", back_items},
                      {"fuel_eighths", 8},
                      {"engine_hours_milli", 1500}}
                     .dump()),
           200);
  HandBody(c.Post(path + "/handovers/checkin/photos?kind=boat", HandPhoto("rientro"),
                  {{"Content-Type", "image/jpeg"}}),
           201);
  const std::string keep = R"({"deposit_decision":"retain","retain_cents":5000})";
  json preview = HandBody(c.Post(path + "/check-in/preview", keep), 200);
  EXPECT_EQ(preview["damage_estimate_cents"], 8000) << preview.dump();
  HandProblem(c.Post(path + "/check-in", R"({"extras":[{"extra_id":"x","qty_milli":1000},)"
                                         R"({"extra_id":"x","qty_milli":1000}]})",
                     {{"If-Match", HandETag(c, path)}}),
              400, "validation_failed");
  json closed = HandBody(c.Post(path + "/check-in", keep, {{"If-Match", HandETag(c, path)}}), 200);
  EXPECT_EQ(closed["status"], "closed") << closed.dump();
  EXPECT_EQ(closed["deposit"]["retained_cents"], 5000);
  bool returned = false;
  for (const json& ch : closed["charges"]) returned = returned || ch["kind"] == "return";
  EXPECT_TRUE(returned) << closed.dump();

  // The check-in report through its link.
  e2e::Response report_link = c.Get(path + "/handovers/checkin/pdf");
  EXPECT_EQ(report_link.status, 303) << report_link.body;
  // The report is rendered by the queue as the check-in commits: while the renderer holds it
  // the download answers 503, and the same link serves it once it is ready.
  e2e::Response report = c.Get(report_link.Header("Location"));
  for (int i = 0; i < 100 && report.status == 503; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    report = c.Get(report_link.Header("Location"));
  }
  EXPECT_EQ(report.status, 200) << report.body;
  EXPECT_NE(report.Header("Content-Disposition").find("verbale-checkin.pdf"), std::string::npos);

  // The rest paid in cash at the desk, once.
  HandBody(c.Post(base + "/cash-sessions", json({{"float_cents", 5000}}).dump()), 201);
  json rest = HandBody(c.Post(path + "/quick-cash", R"({"method":"cash"})"), 200);
  EXPECT_FALSE(rest.value("payment_id", "").empty()) << rest.dump();
  EXPECT_TRUE(rest["fiscal_document_ids"].is_array());
  EXPECT_FALSE(rest.contains("link_url"));
  HandProblem(c.Post(path + "/quick-cash", R"({"method":"cash"})"), 409, "nothing_to_collect");

  const std::string audit = HandBody(c.Get(base + "/audit-log?limit=200"), 200).dump();
  for (const char* action : {"rental_handover.save", "rental_handover.photo",
                             "rental_handover.identity", "rental_booking.deposit",
                             "rental_booking.quick_cash", "rental_booking.contract_sign",
                             "rental_booking.contract_signed", "rental_handover.complete"}) {
    EXPECT_NE(audit.find(action), std::string::npos) << action;
  }
  for (const char* secret : {"YA7654321", "Questura"}) {
    EXPECT_EQ(audit.find(secret), std::string::npos) << secret;
    EXPECT_EQ(server.Log().find(secret), std::string::npos) << secret;
  }
  EXPECT_TRUE(server.Stop()) << server.Log();
}

// A deposit pre-authorised on the renter's card through the provider: the desk's payment page
// and its QR, the provider's signed authorisation, the check-out, the check-in releasing the
// deposit, and the booking closed once the authorisation is voided.
TEST_P(RentalHandoverEndToEndTest, APreauthorisedDepositIsReleasedAtCheckIn) {
  e2e::FakeCheckoutProvider provider;
  e2e::Server server(GetParam(), provider.ServerEnv());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string whsec = "whsec_rental_e2e";
  HandBody(e2e::EnableCardProvider(c, whsec), 200);
  const HandRib rib = BookRib(c);
  const std::string& path = rib.path;
  const json settings = HandBody(c.Get(rib.base + "/rental/settings"), 200);
  EXPECT_EQ(settings["preauth_available"], true) << settings.dump();
  const json items = RibChecklist(settings);
  EXPECT_NE(std::find(settings["deposit_modes"].begin(), settings["deposit_modes"].end(),
                      "preauth"),
            settings["deposit_modes"].end())
      << settings.dump();

  // The desk asks for the deposit on the card: a payment page and its QR, twice the same.
  json pending = HandBody(c.Post(path + "/deposit", R"({"mode":"preauth"})"), 200);
  EXPECT_EQ(pending["status"], "pending") << pending.dump();
  EXPECT_FALSE(pending.value("checkout_url", "").empty()) << pending.dump();
  EXPECT_NE(pending.value("checkout_qr_svg", "").find("<svg"), std::string::npos);
  const std::string intent = pending.value("intent_id", "");
  ASSERT_FALSE(intent.empty()) << pending.dump();
  EXPECT_EQ(HandBody(c.Post(path + "/deposit", R"({"mode":"preauth"})"), 200)["intent_id"],
            intent);
  e2e::Response authorised = e2e::DeliverProviderEvent(
      server, c.MarinaID(), whsec, "evt_rental_1", "payment_intent.amount_capturable_updated",
      {{"id", "pi_rental_1"},
       {"object", "payment_intent"},
       {"status", "requires_capture"},
       {"amount", 20000},
       {"amount_capturable", 20000},
       {"currency", "eur"},
       {"metadata", {{"marina_id", c.MarinaID()}, {"intent_id", intent}}},
       {"created", e2e::UnixNow()}});
  EXPECT_EQ(authorised.status, 204) << authorised.body;
  EXPECT_EQ(HandBody(c.Get(path + "/deposit"), 200)["status"], "authorized");

  // Out: the checklist, the photos, the identity and the signed contract.
  HandBody(c.Put(path + "/handovers/checkout/checklist",
                 json{{"client_ref", "tablet-0101"},
                      {"items", items},
                      {"fuel_eighths", 8},
                      {"engine_hours_milli", 0}}
                     .dump()),
           200);
  const std::string photos = path + "/handovers/checkout/photos";
  HandBody(c.Post(photos + "?kind=id_document", HandJPEG(), {{"Content-Type", "image/jpeg"}}),
           201);
  for (const char* tag : {"prua", "poppa"}) {
    HandBody(c.Post(photos + "?kind=boat", HandPhoto(tag), {{"Content-Type", "image/jpeg"}}),
             201);
  }
  HandBody(c.Put(path + "/identity",
                 json{{"document_type", "passport"},
                      {"document_number", "YB1234567"},
                      {"document_expires_on", "2035-01-01"}}
                     .dump()),
           200);
  HandBody(c.Post(path + "/contract/sign",
                  json{{"driver", "screen"}, {"signature_png", HandSignature()}}.dump()),
           200);
  EXPECT_EQ(HandBody(c.Get(path + "/handovers/checkout"), 200)["missing"], json::array());
  EXPECT_EQ(HandBody(c.Post(path + "/check-out", "", {{"If-Match", HandETag(c, path)}}), 200)
                ["status"],
            "checked_out");

  // Back with nothing kept: the authorisation is voided at the provider, and the booking
  // closes without any event of the provider.
  HandBody(c.Put(path + "/handovers/checkin/checklist",
                 json{{"client_ref", "tablet-0102"},
                      {"items", items},
                      {"fuel_eighths", 8},
                      {"engine_hours_milli", 1000}}
                     .dump()),
           200);
  HandBody(c.Post(path + "/handovers/checkin/photos?kind=boat", HandPhoto("rientro"),
                  {{"Content-Type", "image/jpeg"}}),
           201);
  json back = HandBody(c.Post(path + "/check-in", R"({"deposit_decision":"release"})",
                              {{"If-Match", HandETag(c, path)}}),
                       200);
  // Nothing kept: the authorisation goes back at once, or with the job's next run.
  const std::string deposit_status = back["deposit"].value("status", "");
  EXPECT_TRUE(deposit_status == "capture_pending" || deposit_status == "released")
      << back.dump();
  std::string status = back.value("status", "");
  for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
       status != "closed" && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    status = HandBody(c.Get(path), 200).value("status", "");
  }
  EXPECT_EQ(status, "closed");
  const std::vector<std::string> calls = provider.paths();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "POST /v1/payment_intents/pi_rental_1/cancel"),
            calls.end());
  EXPECT_EQ(std::find(calls.begin(), calls.end(), "POST /v1/payment_intents/pi_rental_1/capture"),
            calls.end());
}

INSTANTIATE_TEST_SUITE_P(Engines, RentalHandoverEndToEndTest,
                         ::testing::ValuesIn(store::TestKinds()), store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
