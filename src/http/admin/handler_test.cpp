/*
 * Drives the admin API end to end: each request goes through the real router into webhook and
 * audit-log services that work on the test database. The fixture's SetUp wires services, admin
 * area, router and server in that order, because each layer takes pointers to the one before.
 * Tests then send requests through Do, which signs them as an owner of one marina, and read
 * replies by plain text search. The first test is one long sequence in which later steps rely on
 * the version, secret and ids left by earlier ones.
 */
#include "http/admin/handler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "crypto/keyring.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/webhook/ports.h"
#include "http/api/codec.h"
#include "http/middleware/auth.h"
#include "http/middleware/testing.h"
#include "http/router/router.h"

namespace vorlo::http::admin {
namespace {

using middleware::TestServer;
using namespace std::chrono_literals;

// AdminTestAuth compares against this and Do sends it, so both sides must keep using the same
// constant.
constexpr std::string_view kAdminToken = "vo_live_ownerkey_secret";

// Hands the test principal to requests that carry its token.
class AdminTestAuth : public middleware::Authenticator {
 public:
  explicit AdminTestAuth(auth::Principal p) : principal_(std::move(p)) {}
  auth::Principal AuthenticateAPIKey(const Context&, std::string_view token) override {
    if (token == kAdminToken) return principal_;
    throw Error(auth::kErrUnauthenticated);
  }
  // Device and session credentials are refused outright, so a request can only pass with the API
  // key above.
  auth::Principal AuthenticateDevice(const Context&, std::string_view) override {
    throw Error(auth::kErrUnauthenticated);
  }
  auth::Principal AuthenticateSession(const Context&, std::string_view) override {
    throw Error(auth::kErrUnauthenticated);
  }

 private:
  auth::Principal principal_;
};

// Members are destroyed in reverse order of declaration: the server goes first, then the
// authenticator and services its router points to, and last the outbox, audit writer and keys.
// Keep srv_ at the end.
class AdminHandlerTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    webhook::Deps deps;
    deps.db = &db();
    deps.clock = &clock_;
    deps.keys = keys_;
    deps.outbox = &outbox_;
    deps.audit = &audit_;
    deps.policy = webhook::WebhookPolicy(false);
    webhooks_ = std::make_unique<webhook::Service>(std::move(deps));
    audit_log_ = std::make_unique<auditlog::Service>(db());
    // The only grant covers marina_, as owner. The reach test depends on other_ being absent here.
    auth_ = std::make_unique<AdminTestAuth>(auth::Principal{
        .kind = "user", .user_id = "u1", .grants = {{org_id_, marina_.ID(), auth::Role::kOwner}}});
    router::RouterDeps d;
    d.clock = &clock_;
    d.auth = auth_.get();
    d.ready = [](const Context&) -> int64_t { return 1; };
    // The area receives raw pointers, so the fixture must own both services for as long as the
    // server runs.
    d.admin = NewArea({.clock = &clock_, .webhooks = webhooks_.get(), .audit = audit_log_.get()});
    srv_ = std::make_unique<TestServer>(router::AsHandler(router::NewRouter(std::move(d))));
  }

  // Headers are taken by value, so the additions stay local to the call. Content-Type is added
  // only with a body, which means a request with an empty body carries none.
  TestServer::Response Do(std::string_view method, const std::string& path,
                          TestServer::HeaderList headers = {}, std::string_view body = {}) {
    headers.emplace_back("Authorization", "Bearer " + std::string(kAdminToken));
    if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
    return srv_->Do(method, path, headers, body);
  }
  std::string Base() const { return "/api/admin/v1/marinas/" + marina_.ID(); }

  // Finds the first "type" text in compact JSON; a space after the colon would defeat the match.
  // The 8 is the length of the searched text up to and including the value's opening quote.
  // Returns an empty string when nothing matches.
  static std::string Type(const TestServer::Response& r) {
    auto at = r.body.find("\"type\":\"");
    if (at == std::string::npos) return "";
    at += 8;
    return r.body.substr(at, r.body.find('"', at) - at);
  }
  // The value of a text member of a JSON body (first occurrence).
  static std::string Member(const std::string& body, std::string_view name) {
    // The opening quote is part of the key, so a null member such as "next_cursor":null does not
    // match and yields an empty string. Escapes in the value are not decoded.
    std::string key = "\"" + std::string(name) + "\":\"";
    auto at = body.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    return body.substr(at, body.find('"', at) - at);
  }

  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  std::unique_ptr<webhook::Service> webhooks_;
  std::unique_ptr<auditlog::Service> audit_log_;
  std::unique_ptr<AdminTestAuth> auth_;
  std::unique_ptr<TestServer> srv_;
};
VORLO_DB_SUITE(AdminHandlerTest);

TEST_P(AdminHandlerTest, WebhookEndpointLifecycle) {
  auto created = Do("POST", Base() + "/webhook-endpoints", {},
                    R"({"url":"https://hooks.example.com/in","events":["*"]})");
  ASSERT_EQ(created.status, 201) << created.body;
  EXPECT_EQ(created.headers.Get("ETag"), "\"1\"");
  EXPECT_EQ(created.headers.Get("Cache-Control"), "no-store");
  // Kept for later: the list must not contain it, and rotation must produce a different one.
  std::string secret = Member(created.body, "secret");
  EXPECT_EQ(secret.substr(0, 6), "whsec_");
  std::string id = Member(created.body, "id");
  // An empty id would turn every later URL into the collection path, so the test stops here.
  ASSERT_FALSE(id.empty());
  std::string one = Base() + "/webhook-endpoints/" + id;

  auto list = Do("GET", Base() + "/webhook-endpoints");
  EXPECT_EQ(list.status, 200);
  EXPECT_NE(list.body.find("\"has_previous_secret\":false"), std::string::npos) << list.body;
  EXPECT_EQ(list.body.find(secret), std::string::npos) << "a list shows no secret";
  // With its quotes the search cannot hit "has_previous_secret", where an underscore precedes the
  // word.
  EXPECT_EQ(list.body.find("\"secret\""), std::string::npos);

  auto got = Do("GET", one);
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.headers.Get("ETag"), "\"1\"");
  EXPECT_NE(got.body.find("\"disabled_at\":null"), std::string::npos) << got.body;

  // Refusals of the update, in the order of the frame; none changes the endpoint.
  struct Refusal {
    TestServer::HeaderList headers;
    std::string body;
    int status;
    std::string type;
  };
  // A missing or blank If-Match gives 428, and one that is malformed or names another version
  // gives 412. The endpoint is at version 1, so the rows sending 1 get past that check and fail on
  // the body: a misspelled member, a wrong type, a second JSON value, or nothing at all.
  const Refusal refusals[] = {
      {{}, R"({"description":"x"})", 428, "precondition_required"},
      {{{"If-Match", "   "}}, R"({"description":"x"})", 428, "precondition_required"},
      {{{"If-Match", "abc"}}, R"({"description":"x"})", 412, "version_conflict"},
      {{{"If-Match", "0"}}, R"({"description":"x"})", 412, "version_conflict"},
      {{}, "{not json", 428, "precondition_required"},  // If-Match is read before the body
      {{{"If-Match", "1"}}, R"({"descripton":"x"})", 400, "bad_request"},
      {{{"If-Match", "1"}}, R"({"active":"yes"})", 400, "bad_request"},
      {{{"If-Match", "1"}}, R"({"description":"x"} {})", 400, "bad_request"},
      {{{"If-Match", "1"}}, "", 400, "bad_request"},
      {{{"If-Match", "W/\"7\""}}, R"({"description":"x"})", 412, "version_conflict"},
  };
  for (const Refusal& r : refusals) {
    auto res = Do("PATCH", one, r.headers, r.body);
    EXPECT_EQ(res.status, r.status) << r.body << " " << res.body;
    EXPECT_EQ(Type(res), r.type) << r.body;
    EXPECT_EQ(res.headers.Get("Content-Type"), "application/problem+json");
  }
  // Bypasses Do, which would add a JSON Content-Type next to the text/plain one.
  auto plain = srv_->Do("PATCH", one,
                        {{"Authorization", "Bearer " + std::string(kAdminToken)},
                         {"If-Match", "1"},
                         {"Content-Type", "text/plain"}},
                        R"({"description":"x"})");
  EXPECT_EQ(plain.status, 415);
  EXPECT_EQ(Do("GET", one).headers.Get("ETag"), "\"1\"") << "refusals changed nothing";

  // The weak form W/"1" matches version 1 just as a bare 1 does. Unknown members were refused
  // above, so accepting DESCRIPTION shows that names match regardless of case. The single update
  // moves the ETag from 1 to 2.
  auto updated = Do("PATCH", one, {{"If-Match", "W/\"1\""}},
                    R"({"description":"Books","DESCRIPTION":"Books","events":null})");
  ASSERT_EQ(updated.status, 200) << updated.body;
  EXPECT_EQ(updated.headers.Get("ETag"), "\"2\"");
  EXPECT_EQ(Member(updated.body, "description"), "Books");
  EXPECT_NE(updated.body.find("\"events\":[\"*\"]"), std::string::npos) << "null leaves events";

  auto rotated = Do("POST", one + "/rotate-secret");
  ASSERT_EQ(rotated.status, 200) << rotated.body;
  // The old secret stays valid for 24 hours after rotation, and the text must match to the
  // character, so the service's time has to equal now_.
  EXPECT_EQ(Member(rotated.body, "previous_valid_until"), api::FormatInstant(now_ + 24h));
  EXPECT_NE(Member(rotated.body, "secret"), secret);

  auto tested = Do("POST", one + "/test");
  ASSERT_EQ(tested.status, 202) << tested.body;
  std::string delivery = Member(tested.body, "delivery_id");
  ASSERT_FALSE(delivery.empty());
  auto deliveries = Do("GET", one + "/deliveries?limit=1000");
  EXPECT_EQ(deliveries.status, 200);
  EXPECT_NE(deliveries.body.find("\"next_cursor\":null"), std::string::npos) << deliveries.body;
  EXPECT_NE(deliveries.body.find("\"event_type\":\"webhook.test\""), std::string::npos);
  // An unknown filter value is reported as validation_failed, whereas the undecodable cursor
  // further down is a bad_request.
  auto bad_status = Do("GET", one + "/deliveries?status=retrying");
  EXPECT_EQ(bad_status.status, 400);
  EXPECT_EQ(Type(bad_status), "validation_failed");
  auto redelivered = Do("POST", one + "/deliveries/" + delivery + "/redeliver");
  EXPECT_EQ(redelivered.status, 202) << redelivered.body;
  EXPECT_TRUE(redelivered.body.empty());

  // The steps so far leave more than two entries, so a limit of 2 must return a cursor to a
  // further page.
  auto audit = Do("GET", Base() + "/audit-log?limit=2");
  ASSERT_EQ(audit.status, 200) << audit.body;
  EXPECT_NE(audit.body.find("\"actor\":{\"id\":\"u1\",\"type\":\"user\"}"), std::string::npos)
      << audit.body;
  EXPECT_EQ(audit.body.find("whsec_"), std::string::npos) << "no secret in the log";
  std::string cursor = Member(audit.body, "next_cursor");
  EXPECT_FALSE(cursor.empty());
  EXPECT_EQ(Do("GET", Base() + "/audit-log?cursor=" + cursor).status, 200);
  // Equal bounds are refused too: to must be strictly later than from.
  auto bounds = Do("GET", Base() + "/audit-log?from=2025-01-01T00:00:00Z&to=2025-01-01T00:00:00Z");
  EXPECT_EQ(bounds.status, 400);
  EXPECT_NE(bounds.body.find("\"field\":\"to\",\"code\":\"before_from\""), std::string::npos)
      << bounds.body;
  EXPECT_EQ(Type(Do("GET", Base() + "/audit-log?cursor=%21%21")), "bad_request");

  // Unlike PATCH, DELETE succeeds without If-Match.
  auto deleted = Do("DELETE", one);
  EXPECT_EQ(deleted.status, 204);
  EXPECT_EQ(Do("GET", one).status, 404);
}

TEST_P(AdminHandlerTest, CallersAndMarinasOutOfReach) {
  // Calls the server directly because Do would attach the token.
  auto anonymous = srv_->Do("GET", Base() + "/webhook-endpoints");
  EXPECT_EQ(anonymous.status, 401);
  // A marina outside the grants answers 404, not 403, so the reply does not confirm that it
  // exists.
  auto other = Do("GET", "/api/admin/v1/marinas/" + other_.ID() + "/webhook-endpoints");
  EXPECT_EQ(other.status, 404);
  EXPECT_EQ(Type(other), "not_found");
  // The same body earns a 201 in the first test, so the refusal comes from the marina and not from
  // the content.
  auto created = Do("POST", "/api/admin/v1/marinas/" + other_.ID() + "/webhook-endpoints", {},
                    R"({"url":"https://hooks.example.com/in","events":["*"]})");
  EXPECT_EQ(created.status, 404);
  EXPECT_EQ(Do("GET", Base() + "/webhook-endpoints").body, "{\"items\":[]}");

  auto types = Do("GET", "/api/admin/v1/event-types");
  ASSERT_EQ(types.status, 200);
  // Matches the exact serialized text, so the member order public, topic, type matters.
  EXPECT_NE(types.body.find("{\"public\":false,\"topic\":\"\",\"type\":\"webhook.test\"}"),
            std::string::npos)
      << types.body.substr(0, 200);
}

}  // namespace
}  // namespace vorlo::http::admin
