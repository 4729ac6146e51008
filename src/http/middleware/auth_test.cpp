#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "http/middleware/auth.h"

#include <gtest/gtest.h>

#include "http/middleware/fixture_test.h"
#include "http/middleware/testing.h"
#include "http/server/recorder.h"
#include "reqctx/reqctx.h"

namespace vorlo::http::middleware {
namespace {

using server::Request;
using server::ResponseWriter;

constexpr Sentinel kErrDatabaseDown{"store: database down"};

// Knows one API key, one device token and two sessions (one of a user who must enrol in TOTP).
class FakeAuth : public Authenticator {
 public:
  auth::Principal AuthenticateAPIKey(const Context&, std::string_view t) override {
    if (t == "vo_live_goodkey1_secret") return {.kind = "api_key", .api_key_id = "k1"};
    throw errors::Wrap("auth: api key", Error(auth::kErrUnauthenticated));
  }
  auth::Principal AuthenticateDevice(const Context&, std::string_view t) override {
    if (t == "vo_dev_gooddev1_secret") return {.kind = "device", .device_id = "d1"};
    if (t == "vo_dev_broken") throw Error(kErrDatabaseDown);
    throw Error(auth::kErrUnauthenticated);
  }
  auth::Principal AuthenticateSession(const Context&, std::string_view t) override {
    if (t == "sess-ok") return {.kind = "user", .user_id = "u1"};
    if (t == "sess-totp") return {.kind = "user", .user_id = "u2", .totp_enrolment_required = true};
    throw Error(auth::kErrUnauthenticated);
  }
};

struct Answer {
  int status;
  std::string problem;  // the slug, when a problem
  std::string www_authenticate;
  std::string principal;
};

class AuthTest : public ::testing::Test {
 protected:
  Answer Call(std::string method, std::string route, TestServer::HeaderList headers,
              std::string body = {}) {
    std::string principal;
    TestServer srv(testing::Operation(
        route,
        {Authenticate(auth_), Enforce(policies_, {{"getMe", "logout", "enrollTotp", "confirmTotp"}})},
        [&](const Context& ctx, Request&, ResponseWriter& w) {
          if (auto* p = auth::PrincipalFrom(ctx)) {
            principal = p->ID() + "/" + reqctx::From(ctx)->auth_method;
          } else {
            principal = "anonymous/" + reqctx::From(ctx)->auth_method;
          }
          w.WriteHeader(200);
        }));
    auto r = srv.Do(method, route, headers, body);
    Answer a{r.status, "", std::string(r.headers.Get("WWW-Authenticate")), principal};
    if (auto pos = r.body.find("\"type\":\""); pos != std::string::npos) {
      a.problem = r.body.substr(pos + 8, r.body.find('"', pos + 8) - pos - 8);
    }
    return a;
  }

  FakeAuth auth_;
  Policies policies_ = ParsePolicies(testing::kDescription);
};

TEST_F(AuthTest, CredentialsAndPolicies) {
  const std::string things = "/api/admin/v1/things";
  const std::string quote = "/api/public/v1/quotes";
  const std::string ingest = "/api/ingest/v1/readings";
  struct Case {
    std::string name;
    std::string method;
    std::string route;
    TestServer::HeaderList headers;
    int status;
    std::string problem;
    bool www;
    std::string principal;
  };
  const TestServer::HeaderList csrf = {{"Cookie", "vorlo_session=sess-ok; vorlo_csrf=tok123"},
                                       {"X-CSRF-Token", "tok123"}};
  const Case cases[] = {
      {"api key", "GET", things, {{"Authorization", "Bearer vo_live_goodkey1_secret"}}, 200, "",
       false, "api_key:k1/api_key"},
      {"lower-case scheme", "GET", things, {{"Authorization", "bearer  vo_dev_gooddev1_secret "}},
       200, "", false, "device:d1/device"},
      {"unknown api key", "GET", things, {{"Authorization", "Bearer vo_live_nope"}}, 401,
       "unauthorized", true, ""},
      {"other scheme beats a good cookie", "GET", things,
       {{"Authorization", "Basic dXNlcjpwYXNz"}, {"Cookie", "vorlo_session=sess-ok"}}, 401,
       "unauthorized", true, ""},
      {"token of no known kind", "GET", things, {{"Authorization", "Bearer xyz"}}, 401,
       "unauthorized", true, ""},
      {"device store fault", "GET", things, {{"Authorization", "Bearer vo_dev_broken"}}, 500,
       "internal_error", false, ""},
      {"gateway key on admin", "GET", things, {{"Authorization", "Bearer vo_gw_abc_def"}}, 401,
       "unauthorized", false, ""},
      {"sensor key on ingest", "POST", ingest, {{"Authorization", "Bearer vo_sns_abc_def"}}, 200,
       "", false, "anonymous/none"},
      {"session read", "GET", things, {{"Cookie", "vorlo_session=sess-ok"}}, 200, "", false,
       "user:u1/session"},
      {"stale cookie on public", "POST", quote, {{"Cookie", "vorlo_session=expired"}}, 200, "",
       false, "anonymous/none"},
      {"stale cookie on protected", "GET", things, {{"Cookie", "vorlo_session=expired"}}, 401,
       "unauthorized", false, ""},
      {"no credential", "GET", things, {}, 401, "unauthorized", false, ""},
      {"session write without token", "POST", things, {{"Cookie", "vorlo_session=sess-ok"}}, 403,
       "csrf_failed", false, ""},
      {"session write with forged token", "POST", things,
       {{"Cookie", "vorlo_session=sess-ok; vorlo_csrf=tok123"}, {"X-CSRF-Token", "tok124"}}, 403,
       "csrf_failed", false, ""},
      {"session write header without cookie", "POST", things,
       {{"Cookie", "vorlo_session=sess-ok"}, {"X-CSRF-Token", "tok123"}}, 403, "csrf_failed", false,
       ""},
      {"session write with token", "POST", things, csrf, 200, "", false, "user:u1/session"},
      {"api key write without token", "POST", things,
       {{"Authorization", "Bearer vo_live_goodkey1_secret"}}, 200, "", false, "api_key:k1/api_key"},
      {"device on session-only", "POST", "/api/admin/v1/auth/logout",
       {{"Authorization", "Bearer vo_dev_gooddev1_secret"}}, 401, "unauthorized", false, ""},
      {"totp user elsewhere", "GET", things, {{"Cookie", "vorlo_session=sess-totp"}}, 403,
       "totp_enrolment_required", false, ""},
      {"totp user on getMe", "GET", "/api/admin/v1/auth/me", {{"Cookie", "vorlo_session=sess-totp"}},
       200, "", false, "user:u2/session"},
      {"no policy", "PUT", "/api/admin/v1/unknown", {}, 403, "forbidden", false, ""},
  };
  for (const Case& c : cases) {
    Answer a = Call(c.method, c.route, c.headers);
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_EQ(a.problem, c.problem) << c.name;
    EXPECT_EQ(!a.www_authenticate.empty(), c.www) << c.name;
    if (c.www) {
      EXPECT_EQ(a.www_authenticate, "Bearer realm=\"vorlo\"");
    }
    if (c.status == 200) {
      EXPECT_EQ(a.principal, c.principal) << c.name;
    }
  }
}

TEST(SessionCookies, SetAndClear) {
  server::ResponseRecorder w1, w2;
  Time expires{std::chrono::seconds(1700000000)};
  SetSessionCookies(w1, "tok", expires, true);
  SetSessionCookies(w2, "tok", expires, false);
  auto c1 = w1.headers().Values("Set-Cookie");
  auto c2 = w2.headers().Values("Set-Cookie");
  ASSERT_EQ(c1.size(), 2u);
  EXPECT_EQ(c1[0], "vorlo_session=tok; Path=/; Expires=Tue, 14 Nov 2023 22:13:20 GMT; HttpOnly; "
                   "Secure; SameSite=Lax");
  EXPECT_EQ(c1[1].find("vorlo_csrf="), 0u);
  EXPECT_EQ(c1[1].find("HttpOnly"), std::string_view::npos);
  EXPECT_EQ(c1[1].substr(11, 43).size(), 43u);
  EXPECT_NE(c1[1].substr(0, 54), c2[1].substr(0, 54));  // a fresh token each time
  EXPECT_EQ(c2[0].find("Secure"), std::string_view::npos);

  server::ResponseRecorder w3;
  ClearSessionCookies(w3, false);
  auto c3 = w3.headers().Values("Set-Cookie");
  ASSERT_EQ(c3.size(), 2u);
  EXPECT_EQ(c3[0], "vorlo_session=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax");
  EXPECT_EQ(c3[1], "vorlo_csrf=; Path=/; Max-Age=0; SameSite=Lax");

  auto req = Request::ForTest("GET", "/", {});
  req->headers().Add("Cookie", "a=1; vorlo_session=first");
  req->headers().Add("Cookie", "vorlo_session=second");
  EXPECT_EQ(SessionToken(*req), "first");
}

}  // namespace
}  // namespace vorlo::http::middleware
