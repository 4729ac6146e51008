// End to end: a phone pairs with a code from the office and reads itself with its token; a
// browser pairs into a device session in cookies; the device unpairs itself. The server
// edition answers no bridge path.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "cmd/e2e/harness.h"
#include "store/db/db.h"
#include "store/db/testdb.h"

namespace vorlo::cmd {
namespace {

using json = nlohmann::json;

json PairingBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

class DevicePairingEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(DevicePairingEndToEndTest, PairReadSelfAndUnpair) {
  e2e::Server server(GetParam(), {{"VORLO_DEV", "1"}});
  e2e::Client office(server);
  ASSERT_EQ(office.Login().status, 200);
  const std::string codes = office.MarinaPath() + "/devices/pairing-codes";

  // A native client pairs with the code; the token is answered once, sealed when kept for a
  // replay of the same Idempotency-Key.
  const std::string code = PairingBody(office.Post(codes), 201)["code"];
  e2e::Client phone(server);
  const std::string pair =
      R"({"code":")" + code +
      R"(","name":"Telefono banchina","platform":"android","kind":"mobile","app_version":"1.2"})";
  json paired = PairingBody(
      phone.Post("/api/device/v1/pair", pair, {{"Idempotency-Key", "pair-phone-1"}}), 201);
  const std::string token = paired["token"];
  EXPECT_FALSE(token.empty());
  EXPECT_FALSE(paired["device"]["last_used_at"].is_null()) << paired.dump();
  EXPECT_EQ(paired["marina"]["id"], office.MarinaID());
  EXPECT_FALSE(paired.contains("permissions"));
  EXPECT_TRUE(paired.contains("base_url"));
  Context ctx;
  store::DB& db = server.db();
  int kept = 0;
  db.QueryEach(ctx, "SELECT response_body FROM idempotency_keys WHERE key = 'pair-phone-1'",
               std::span<const store::Value>(),
               [&](const store::Row& r) {
                 ++kept;
                 EXPECT_EQ(r.Bytes(0).find(token), std::string::npos);
               });
  EXPECT_EQ(kept, 1);

  phone.UseBearer(token);
  json self = PairingBody(phone.Get("/api/device/v1/self"), 200);
  EXPECT_EQ(self["device"]["id"], paired["device"]["id"]);
  EXPECT_EQ(self["device"]["kind"], "mobile");
  EXPECT_TRUE(self["permissions"].is_array());
  EXPECT_FALSE(self["permissions"].empty());

  // The code is spent; a malformed body is refused before any code is looked at.
  e2e::Client other(server);
  e2e::Response again = other.Post("/api/device/v1/pair", pair);
  EXPECT_EQ(again.status, 400);
  EXPECT_NE(again.body.find("pairing_code_invalid"), std::string::npos) << again.body;
  EXPECT_EQ(other.Post("/api/device/v1/pair", R"({"code":1})").status, 400);

  // A browser pairs into a session in cookies, with no token in the body.
  const std::string code2 = PairingBody(office.Post(codes), 201)["code"];
  e2e::Client browser(server);
  json session = PairingBody(
      browser.Post("/api/device/v1/pair-session",
                   R"({"code":")" + code2 +
                       R"(","name":"Tablet","platform":"other","kind":"mobile"})"),
      201);
  EXPECT_FALSE(session.contains("token"));
  EXPECT_EQ(session["device"]["access"], "browser");
  EXPECT_EQ(session["totp_required"], false);
  EXPECT_TRUE(session["permissions"].is_array());
  EXPECT_FALSE(browser.Cookie("vorlo_session").empty());

  // Exactly one of the two codes.
  for (const char* body :
       {R"({"totp_code":"  "})", R"({"totp_code":"123456","recovery_code":"x"})"}) {
    e2e::Response r = browser.Post("/api/device/v1/pair-session/totp", body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_NE(r.body.find("exactly one of totp_code and recovery_code"), std::string::npos)
        << r.body;
  }
  // The owner has no second factor: the session is verified already, so no new cookie.
  e2e::Response verified =
      browser.Post("/api/device/v1/pair-session/totp", R"({"totp_code":"123456"})");
  EXPECT_EQ(verified.status, 204) << verified.body;
  EXPECT_EQ(verified.Header("Set-Cookie"), "");

  // Unpaired, the token stops working at once; demo pairing is not configured here.
  EXPECT_EQ(phone.Delete("/api/device/v1/self").status, 204);
  EXPECT_EQ(phone.Get("/api/device/v1/self").status, 401);
  EXPECT_EQ(other
                .Post("/api/device/v1/demo-pairing",
                      R"({"name":"Demo","platform":"ios","kind":"mobile"})")
                .status,
            404);
  EXPECT_EQ(other.Post("/api/device/v1/demo-pairing", "{").status, 400);

  // The server edition has no peripherals: every bridge path is not found, a bad body too.
  EXPECT_EQ(office.Get("/api/bridge/v1/status").status, 404);
  EXPECT_EQ(office.Post("/api/bridge/v1/receipts", "{").status, 404);
  EXPECT_EQ(office.Get("/api/bridge/v1/scanner/next?timeout=1").status, 404);
  // Nor has it a desktop: every launcher path is not found, before any body is read.
  EXPECT_EQ(office.Get("/api/desktop/v1/status").status, 404);
  EXPECT_EQ(office.Post("/api/desktop/v1/first-run", "{").status, 404);
  EXPECT_EQ(office.Put("/api/desktop/v1/lan", R"({"enabled":true})").status, 404);
  EXPECT_EQ(office.Post("/api/desktop/v1/restore-upload", "zz", {{"Content-Type", "application/gzip"}})
                .status,
            404);
  EXPECT_EQ(office.Delete("/api/desktop/v1/remote").status, 404);

  EXPECT_TRUE(server.Stop()) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Engines, DevicePairingEndToEndTest,
                         ::testing::ValuesIn(store::TestKinds()), store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
