/*
 * Sends HTTP requests for rental handovers through the admin router and checks how each one is
 * refused. SetUp builds the domain services on the tenancy fixture's database, clock, audit and
 * outbox, puts them behind a router with two known bearer tokens, and starts a test server on it.
 * The test then walks a table of requests against bookings and damages that were never created,
 * comparing status and error type. Row counts taken before the first request and after the last
 * must be equal, so a refusal that leaves a row in a counted table fails the test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "crypto/keyring.h"
#include "domain/marina/service.h"
#include "domain/marina/tenancy_fixture_test.h"
#include "domain/rental/fleet/service.h"
#include "domain/rental/handover/service.h"
#include "domain/rental/reservation/service.h"
#include "http/admin/api_key_auth_test.h"
#include "http/admin/handler.h"
#include "http/middleware/auth.h"
#include "http/middleware/testing.h"
#include "http/router/router.h"

namespace vorlo::http::admin {
namespace {

using middleware::TestServer;
using nlohmann::json;

constexpr std::string_view kHandOwnerToken = "vo_live_hand_owner";
constexpr std::string_view kHandOutsiderToken = "vo_live_hand_outsider";

// The handover's answers to input refused before anything is stored.
class RentalHandoverHandlerTest : public tenancytest::TenancyDBTest {
 protected:
  // The base SetUp has to run first: the services below are given the addresses of the fixture's
  // database and helpers, and the users are added to its organisation.
  void SetUp() override {
    TenancyDBTest::SetUp();
    marinas_ = std::make_unique<marina::Service>(
        marina::Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    fleet_ = std::make_unique<rental::fleet::Service>(
        rental::fleet::Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .keys = &keys_});
    bookings_ = std::make_unique<rental::reservation::Service>(rental::reservation::Deps{
        .db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    // Takes plain pointers to the reservation and fleet services, so both must already be built
    // here and must outlive the handover service.
    handover_ = rental::handover::Service::NewService(
        rental::handover::Deps{.db = &db(),
                               .clock = &clock_,
                               .audit = &audit_,
                               .outbox = &outbox_,
                               .keys = &keys_,
                               .reservations = bookings_.get(),
                               .fleet = fleet_.get()});
    // Both users belong to the same organisation. The outsider is tied to other_ while Send
    // addresses marina_, so that user's refusal turns on the marina and not on the organisation.
    auth::Principal owner =
        UserWith(AddUser("owner@porto.it", "Olga"), org_id_, "", auth::Role::kOwner);
    auth::Principal outsider =
        UserWith(AddUser("desk@altro.it", "Dario"), org_id_, other_.ID(), auth::Role::kOffice);
    auth_ = std::make_unique<testing::ApiKeyTestAuth>(testing::ApiKeyTestAuth::Tokens{
        {std::string(kHandOwnerToken), owner}, {std::string(kHandOutsiderToken), outsider}});
    router::RouterDeps d;
    d.clock = &clock_;
    d.auth = auth_.get();
    d.ready = [](const Context&) -> int64_t { return 1; };
    d.admin = NewArea({.clock = &clock_,
                       .marinas = marinas_.get(),
                       .rental_bookings = bookings_.get(),
                       .rental_handover = handover_.get()});
    srv_ = std::make_unique<TestServer>(router::AsHandler(router::NewRouter(std::move(d))));
  }

  // The path is relative to the fixture's marina: "/rental/damages/X" is sent as
  // "/api/admin/v1/marinas/<marina id>/rental/damages/X". An empty body goes out without a
  // Content-Type header.
  TestServer::Response Send(std::string_view method, const std::string& path,
                            const std::string& body, bool if_match,
                            std::string_view token = kHandOwnerToken,
                            std::string content_type = "application/json") {
    TestServer::HeaderList headers = {{"Authorization", "Bearer " + std::string(token)}};
    if (!body.empty()) headers.push_back({"Content-Type", content_type});
    // An entity tag carries its own quotes, hence the escaped ones. No record stands behind these
    // requests, so the number only has to get a request past the missing-header refusal.
    if (if_match) headers.push_back({"If-Match", "\"1\""});
    return srv_->Do(method, "/api/admin/v1/marinas/" + marina_.ID() + path, headers, body);
  }

  // Members are destroyed in reverse order, so the server goes first and the key ring last. Keep
  // each member below those it points to.
  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  std::unique_ptr<marina::Service> marinas_;
  std::unique_ptr<rental::fleet::Service> fleet_;
  std::unique_ptr<rental::reservation::Service> bookings_;
  std::unique_ptr<rental::handover::Service> handover_;
  std::unique_ptr<testing::ApiKeyTestAuth> auth_;
  std::unique_ptr<TestServer> srv_;
};
VORLO_TENANCY_SUITE(RentalHandoverHandlerTest);

TEST_P(RentalHandoverHandlerTest, RefusalsComeInTheirOrderAndStoreNothing) {
  // Counts the rows of four tables in a fixed order, so two snapshots compare element by element.
  // Rows left by the fixture do no harm, since only the difference matters.
  auto Rows = [&] {
    std::vector<int64_t> out;
    for (const char* table : {"rental_handovers", "rental_damages", "audit_log", "stored_files"}) {
      out.push_back(
          db().QueryRow(ctx_, std::string("SELECT COUNT(*) FROM ") + table, {})->Int(0));
    }
    return out;
  };
  const std::vector<int64_t> before = Rows();
  // Fresh ids that are never inserted: a 404 shows that the request passed the checks made before
  // the lookup.
  const std::string b = "/rental/bookings/" + store::NewID();
  const std::string d = "/rental/damages/" + store::NewID();
  struct Case {
    const char* name;
    const char* method;
    std::string path;
    std::string body;
    bool if_match;
    int status;
    std::string type;
  };
  // Pairs of rows pin the order of checks. For check-out without If-Match, the body "{" gives 400
  // but an empty body gives 428, so the body is read before the precondition; with If-Match the
  // same empty body gets as far as 404. The identity row sends 30 February and still expects 404,
  // so the booking is looked up before the date is judged.
  const std::vector<Case> cases = {
      {"draft of an unknown booking", "GET", b + "/handovers/checkout", "", false, 404,
       "not_found"},
      {"checklist with an unknown member", "PUT", b + "/handovers/checkout/checklist",
       R"({"boat":1})", false, 400, "bad_request"},
      {"checklist without body", "PUT", b + "/handovers/checkin/checklist", "", false, 400,
       "bad_request"},
      {"photo of an unknown booking, before its kind", "POST", b + "/handovers/checkout/photos",
       "", false, 404, "not_found"},
      {"identity with a bad date, after the booking check", "PUT", b + "/identity",
       R"({"document_expires_on":"2030-02-30"})", false, 404, "not_found"},
      {"deposit with a wrong type", "POST", b + "/deposit", R"({"mode":1})", false, 400,
       "bad_request"},
      {"check-out without If-Match", "POST", b + "/check-out", "", false, 428,
       "precondition_required"},
      {"check-out with a malformed body first", "POST", b + "/check-out", "{", false, 400,
       "bad_request"},
      {"check-out of an unknown booking", "POST", b + "/check-out", "", true, 404, "not_found"},
      {"check-in without body", "POST", b + "/check-in", "", true, 400, "bad_request"},
      {"check-in without If-Match", "POST", b + "/check-in", "{}", false, 428,
       "precondition_required"},
      {"preview of an unknown booking", "POST", b + "/check-in/preview", "{}", false, 404,
       "not_found"},
      {"close without If-Match", "POST", b + "/close", "", false, 428, "precondition_required"},
      {"damage without body", "POST", b + "/damages", "", false, 400, "bad_request"},
      {"damage change without If-Match", "PATCH", d, "{}", false, 428, "precondition_required"},
      {"unknown damage", "PATCH", d, R"({"estimate_cents":null})", true, 404, "not_found"},
      {"damage removal without If-Match", "DELETE", d, "", false, 428, "precondition_required"},
      {"signature with an unknown member", "POST", b + "/contract/sign",
       R"({"driver":"paper","pen":"blue"})", false, 400, "bad_request"},
      {"signature of an unknown booking", "POST", b + "/contract/sign", R"({"driver":"paper"})",
       false, 404, "not_found"},
      {"contract link of an unknown booking", "GET", b + "/contract/pdf", "", false, 404,
       "not_found"},
      {"report link of another phase", "GET", b + "/handovers/return/pdf", "", false, 404,
       "not_found"},
  };
  // EXPECT keeps the loop going after a failed row, and the name in the message tells which row it
  // was.
  for (const Case& c : cases) {
    auto r = Send(c.method, c.path, c.body, c.if_match);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    EXPECT_EQ(json::parse(r.body, nullptr, false).value("type", ""), c.type) << c.name;
  }
  // Another marina's member learns nothing of the booking.
  auto o = Send("GET", b + "/handovers/checkout", "", false, kHandOutsiderToken);
  // Either status will do; the test only rules out an answer that lets the outsider in.
  EXPECT_TRUE(o.status == 403 || o.status == 404) << o.body;
  EXPECT_EQ(Rows(), before);
}

}  // namespace
}  // namespace vorlo::http::admin
