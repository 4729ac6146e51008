/*
 * Sends malformed requests through the whole router to the rental booking operations and checks
 * the status, the error type and the order of the reported fields. The fixture builds the
 * services, a token-based login and a test server on top of the tenancy database. One table of
 * cases is sent as the owner, and those that end in 400 are sent again as a user of another
 * marina, who must get an access error in its place. Row counts taken before and after show that
 * none of these requests stored anything.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/marina/service.h"
#include "domain/marina/tenancy_fixture_test.h"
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

// SetUp maps each of the two tokens to a principal, and Send picks the caller by token alone.
constexpr std::string_view kRentOwnerToken = "vo_live_rent_owner";
constexpr std::string_view kRentOutsiderToken = "vo_live_rent_outsider";

// Refused input never reaches the reservation service, which has no pricer here.
class RentalBookingHandlerTest : public tenancytest::TenancyDBTest {
 protected:
  void SetUp() override {
    // Must run first: the database, the organisation and the two marinas used below come from the
    // base class.
    TenancyDBTest::SetUp();
    marinas_ = std::make_unique<marina::Service>(
        marina::Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    bookings_ = std::make_unique<rental::reservation::Service>(rental::reservation::Deps{
        .db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    auth::Principal owner =
        UserWith(AddUser("owner@porto.it", "Olga"), org_id_, "", auth::Role::kOwner);
    // Belongs to the same organisation but is tied to other_, while Send always addresses marina_.
    // The refusal is therefore about the marina and not about an unknown login.
    auth::Principal outsider =
        UserWith(AddUser("desk@altro.it", "Dario"), org_id_, other_.ID(), auth::Role::kOffice);
    auth_ = std::make_unique<testing::ApiKeyTestAuth>(testing::ApiKeyTestAuth::Tokens{
        {std::string(kRentOwnerToken), owner}, {std::string(kRentOutsiderToken), outsider}});
    router::RouterDeps d;
    d.clock = &clock_;
    d.auth = auth_.get();
    d.ready = [](const Context&) -> int64_t { return 1; };
    // rental_bookings has to be set here, because AddRentalBookingOperations registers nothing
    // when it is null.
    d.admin = NewArea(
        {.clock = &clock_, .marinas = marinas_.get(), .rental_bookings = bookings_.get()});
    srv_ = std::make_unique<TestServer>(router::AsHandler(router::NewRouter(std::move(d))));
  }

  TestServer::Response Send(std::string_view method, const std::string& path,
                            const std::string& body, bool if_match,
                            std::string_view token = kRentOwnerToken) {
    TestServer::HeaderList headers = {{"Authorization", "Bearer " + std::string(token)}};
    // The content type is sent only with a body, so the "empty body" cases arrive without either.
    if (!body.empty()) headers.push_back({"Content-Type", "application/json"});
    // A well-formed version in quotes. Its number is of no account, since the cases that send it
    // are refused before a stored version matters.
    if (if_match) headers.push_back({"If-Match", "\"1\""});
    return srv_->Do(method, "/api/admin/v1/marinas/" + marina_.ID() + path, headers, body);
  }

  // The server is declared last and so destroyed first. It works with raw pointers to the objects
  // above it, which must outlive it.
  std::unique_ptr<marina::Service> marinas_;
  std::unique_ptr<rental::reservation::Service> bookings_;
  std::unique_ptr<testing::ApiKeyTestAuth> auth_;
  std::unique_ptr<TestServer> srv_;
};
VORLO_TENANCY_SUITE(RentalBookingHandlerTest);

// Reduces an error body to "field/code" texts in the order of the answer. Parsing runs without
// exceptions, so a body that is not JSON gives an empty list and a readable test failure.
std::vector<std::string> RentFields(const std::string& body) {
  std::vector<std::string> out;
  json b = json::parse(body, nullptr, false);
  if (!b.is_object() || !b.contains("errors")) return out;
  for (const json& e : b["errors"]) {
    out.push_back(e["field"].get<std::string>() + "/" + e["code"].get<std::string>());
  }
  return out;
}

TEST_P(RentalBookingHandlerTest, RefusedInputIsAnsweredAfterTheMarinaCheckAndStoresNothing) {
  auto Rows = [&] {
    std::vector<int64_t> out;
    for (const char* table : {"rental_bookings", "rental_slots", "audit_log", "outbox_events"}) {
      out.push_back(
          db().QueryRow(ctx_, std::string("SELECT COUNT(*) FROM ") + table, {})->Int(0));
    }
    return out;
  };
  // Taken after SetUp, so rows stored by the fixture are part of the baseline and only changes
  // made by the requests would show.
  const std::vector<int64_t> before = Rows();
  // A fresh id with no booking behind it: the expected 400 and 428 answers must come before any
  // lookup of the booking.
  const std::string id = "/rental/bookings/" + store::NewID();
  struct Case {
    const char* name;
    const char* method;
    std::string path;
    std::string body;
    bool if_match;
    int status;
    std::string type;
    std::vector<std::string> fields;  // in order; empty: not looked at
  };
  // In the 30 February case the slot 60 is not reported, because a refused date ends the reading
  // of that point, and the end slot 48 is still allowed. The case without If-Match but with a bad
  // point expects 400, and {} without the header expects 428; together they fix the order of the
  // checks.
  const std::vector<Case> cases = {
      {"empty create", "POST", "/rental/bookings", "{}", false, 400, "validation_failed",
       {"start.date/invalid", "end.date/invalid"}},
      {"30 February with slot 60", "POST", "/rental/bookings",
       R"({"start":{"date":"2026-02-30","slot":60},"end":{"date":"2026-03-01","slot":48}})",
       false, 400, "validation_failed", {"start.date/invalid"}},
      {"negative slot", "POST", "/rental/bookings",
       R"({"start":{"date":"2026-03-01","slot":-1},"end":{"date":"2026-03-01","slot":49}})",
       false, 400, "validation_failed", {"start.slot/invalid", "end.slot/invalid"}},
      {"unknown member", "POST", "/rental/bookings", R"({"boat":"x"})", false, 400,
       "bad_request", {}},
      {"trailing text", "POST", "/rental/bookings", R"({} {})", false, 400, "bad_request", {}},
      {"empty body", "POST", "/rental/bookings", "", false, 400, "bad_request", {}},
      {"start alone", "PATCH", id, R"({"start":{"date":"2026-03-01","slot":20}})", true, 400,
       "validation_failed", {"end/required_with_start"}},
      {"end alone", "PATCH", id, R"({"end":{"date":"2026-03-01","slot":20},"start":null})",
       true, 400, "validation_failed", {"end/required_with_start"}},
      {"bad point before If-Match", "PATCH", id,
       R"({"start":{"date":"x","slot":20},"end":{"date":"2026-03-01","slot":22}})", false, 400,
       "validation_failed", {"start.date/invalid"}},
      {"PATCH without If-Match", "PATCH", id, "{}", false, 428, "precondition_required", {}},
      {"transition empty body", "POST", id + "/transition", "", true, 400, "bad_request", {}},
      {"transition bad end", "POST", id + "/transition",
       R"({"action":"extend","end":{"date":"2026-03-01","slot":50}})", false, 400,
       "validation_failed", {"end.slot/invalid"}},
      {"list with a bad day", "GET", "/rental/bookings?from=2026-02-30", "", false, 400,
       "validation_failed", {"from/invalid"}},
      {"planner with a bad day", "GET", "/rental/planner?from=2026-01-01&to=2026-13-01", "",
       false, 400, "validation_failed", {"to/invalid"}},
      {"search bad day first", "GET",
       "/rental/availability?starts_on=2026-02-30&ends_on=2026-03-01&start_slot=20", "", false,
       400, "validation_failed", {"starts_on/invalid", "end_slot/required"}},
      {"day with a bad date", "GET", "/rental/day?date=tomorrow", "", false, 400,
       "validation_failed", {"date/invalid"}},
  };
  for (const Case& c : cases) {
    auto r = Send(c.method, c.path, c.body, c.if_match);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    EXPECT_EQ(json::parse(r.body, nullptr, false).value("type", ""), c.type) << c.name;
    if (!c.fields.empty()) {
      EXPECT_EQ(RentFields(r.body), c.fields) << c.name;
    }
    // Who may not see the marina learns nothing from the shape of the input.
    if (c.status != 400) continue;
    // The same request from the outsider. Either 403 or 404 will do; what matters is that the 400
    // seen by the owner does not appear.
    auto o = Send(c.method, c.path, c.body, c.if_match, kRentOutsiderToken);
    EXPECT_TRUE(o.status == 403 || o.status == 404) << c.name << ": " << o.body;
  }

  // A search without any parameter: four missing ones, in any order.
  auto r = Send("GET", "/rental/availability", "", false);
  std::vector<std::string> fields = RentFields(r.body);
  // Sorted so that the test does not depend on the order in which the handler adds the fields.
  // end_slot comes before ends_on because the underscore sorts before a lower-case s.
  std::sort(fields.begin(), fields.end());
  EXPECT_EQ(fields, (std::vector<std::string>{"end_slot/required", "ends_on/required",
                                              "start_slot/required", "starts_on/required"}));

  // Covers all requests above: the owner's, the outsider's and the search without parameters.
  EXPECT_EQ(Rows(), before);
}

}  // namespace
}  // namespace vorlo::http::admin
