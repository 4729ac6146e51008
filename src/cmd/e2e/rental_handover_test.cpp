// The rental handover end to end, through the built executable: a confirmed booking's blank
// check-out draft, a checklist saved and replayed, a photo sent twice, the renter's identity,
// a desk deposit asked twice, a damage refused while the boat is in, a check-out refused for
// a stale version and for what is still missing, quick cash paying the rental once, and an
// audit log free of identity data.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "cmd/e2e/harness.h"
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

class RentalHandoverEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(RentalHandoverEndToEndTest, DraftIdentityDepositAndTheChecksOfTheCheckOut) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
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
  ASSERT_EQ(booking["status"], "confirmed") << booking.dump();
  const std::string path = base + "/rental/bookings/" + booking["id"].get<std::string>();

  // A blank draft with everything missing.
  e2e::Response blank = c.Get(path + "/handovers/checkout");
  json draft = HandBody(blank, 200);
  EXPECT_EQ(blank.Header("ETag"), "\"0\"");
  EXPECT_EQ(draft["version"], 0);
  EXPECT_EQ(draft["missing"], json::array({"identity", "contract", "deposit", "checklist",
                                           "fuel", "engine_hours", "photos"}));
  HandProblem(c.Get(path + "/handovers/return"), 404, "not_found");

  // The checklist saved, then replayed unchanged.
  json items = json::array();
  const json settings = HandBody(c.Get(base + "/rental/settings"), 200);
  for (const json& item : settings["checklist"]) {
    const json& cats = item["categories"];
    if (cats.empty() || std::find(cats.begin(), cats.end(), "rib") != cats.end()) {
      items.push_back({{"key", item["key"]}, {"ok", true}});
    }
  }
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

  const std::string audit = HandBody(c.Get(base + "/audit-log?limit=200"), 200).dump();
  for (const char* action : {"rental_handover.save", "rental_handover.photo",
                             "rental_handover.identity", "rental_booking.deposit",
                             "rental_booking.quick_cash"}) {
    EXPECT_NE(audit.find(action), std::string::npos) << action;
  }
  for (const char* secret : {"YA7654321", "Questura"}) {
    EXPECT_EQ(audit.find(secret), std::string::npos) << secret;
    EXPECT_EQ(server.Log().find(secret), std::string::npos) << secret;
  }
  EXPECT_TRUE(server.Stop()) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Engines, RentalHandoverEndToEndTest,
                         ::testing::ValuesIn(store::TestKinds()), store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
