#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "http/router/router.h"

#include <tuple>

#include <gtest/gtest.h>

#include "http/api/operation.h"

#include "base/log_capture.h"
#include "http/middleware/testing.h"
#include "http/server/recorder.h"
#include "reqctx/identity.h"

namespace vorlo::http::router {
namespace {

using middleware::TestServer;
using server::Request;
using server::ResponseWriter;

class FakeAuth : public middleware::Authenticator {
 public:
  auth::Principal AuthenticateAPIKey(const Context&, std::string_view t) override {
    if (t == "vo_live_goodkey1_secret") return {.kind = "api_key", .api_key_id = "k1"};
    throw Error(auth::kErrUnauthenticated);
  }
  auth::Principal AuthenticateDevice(const Context&, std::string_view) override {
    throw Error(auth::kErrUnauthenticated);
  }
  auth::Principal AuthenticateSession(const Context&, std::string_view) override {
    throw Error(auth::kErrUnauthenticated);
  }
};

// Serves getMeta and the public marina read; everything else is not built yet.
class FakeArea : public AreaHandler {
 public:
  OperationHandler Find(const api::Operation& op) const override {
    if (op.operation_id != "getMeta" && op.operation_id != "getPublicMarina") return {};
    return [](const Context&, Request&, ResponseWriter& w, const api::PathValues& path,
              const std::any&) {
      w.WriteHeader(200);
      w.Write(std::string("served ") + std::string(path.Get("slug")));
    };
  }
};

class FakeProfile : public ProfilePage {
 public:
  void Serve(const Context&, Request&, ResponseWriter& w) override {
    w.WriteHeader(200);
    w.Write(index && index() ? "profile with shell" : "profile");
  }
};

class RouterTest : public ::testing::Test {
 protected:
  static constexpr std::string_view kLoader = "window.VorloBooking = {};";
  RouterDeps Deps() {
    RouterDeps d;
    d.clock = &clock_;
    d.admin = std::make_shared<FakeArea>();
    d.public_api = d.admin;
    d.auth = &auth_;
    // Applications without an index page, as a build without the web applications has them.
    d.admin_app = webapp::App("admin", "/admin/", {});
    d.booking_app = webapp::App("booking", "/b/", {{"embed.js", kLoader}});
    d.ready = [this](const Context&) -> int64_t {
      if (!ready_) throw Error("db: down");
      return 27;
    };
    return d;
  }

  clock::Fake clock_{Time{std::chrono::seconds(1700000000)}};
  FakeAuth auth_;
  bool ready_ = true;
};

TEST_F(RouterTest, RoutesProbesAndFallbacks) {
  TestServer srv(AsHandler(NewRouter(Deps())));
  struct Case {
    std::string method, path;
    TestServer::HeaderList headers;
    int status;
    std::string body_has;
  };
  const TestServer::HeaderList key = {{"Authorization", "Bearer vo_live_goodkey1_secret"}};
  const Case cases[] = {
      {"GET", "/", {}, 302, ""},
      {"GET", "/admin", {}, 301, ""},
      {"GET", "/healthz", {}, 200, "{\"status\":\"ok\"}"},
      {"GET", "/readyz", {}, 200, "{\"schema_version\":27,\"status\":\"ok\"}"},
      {"GET", "/api/nothing/here", {}, 404, "\"not_found\""},
      {"GET", "/nothing", {}, 404, "404 page not found"},
      {"GET", "/healthz/", {}, 404, "404 page not found"},  // no trailing-slash redirect
      {"DELETE", "/admin/customers", {}, 405, "\"method_not_allowed\""},
      {"PUT", "/healthz", {}, 405, "\"method_not_allowed\""},
      {"GET", "/api/admin/v1/meta", {}, 200, "served"},
      {"GET", "/api/public/v1/porto", {}, 200, "served porto"},
      // Binding runs before authentication.
      {"GET", "/api/admin/v1/marinas/m1/customers?limit=abc", {}, 400,
       "Invalid format for parameter limit"},
      {"GET", "/api/admin/v1/marinas/m1/customers", {}, 401, "\"unauthorized\""},
      {"GET", "/api/admin/v1/marinas/m1/customers", key, 501, "\"not_implemented\""},
      // The desktop surface does not exist off the loopback listener.
      {"GET", "/api/desktop/v1/settings", {}, 404, "\"not_found\""},
      {"GET", "/admin/customers/42", {}, 200, "lang=\"it\""},
      {"GET", "/b/porto-nord/booking", {}, 200, "«booking»"},
      {"GET", "/embed.js", {}, 200, "VorloBooking"},
      {"GET", "/b/embed.js", {}, 200, "VorloBooking"},
      {"GET", "/b/missing.js", {}, 404, "404 page not found"},
      {"GET", "/p/porto", {}, 404, "404 page not found"},
      // The API description is public; its reference page comes with the console's files.
      {"GET", "/api/openapi.yaml", {}, 200, "openapi: "},
      {"HEAD", "/api/openapi.yaml", {}, 200, ""},
      {"GET", "/api/reference", {}, 404, "404 page not found"},
  };
  for (const Case& c : cases) {
    auto r = srv.Do(c.method, c.path, c.headers);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " " << r.body;
    EXPECT_NE(r.body.find(c.body_has), std::string::npos) << c.path << ": " << r.body;
  }
  EXPECT_EQ(srv.Do("GET", "/").headers.Get("Location"), "/admin/");
  EXPECT_EQ(srv.Do("GET", "/admin").headers.Get("Location"), "/admin/");
  EXPECT_EQ(srv.Do("GET", "/p/porto").headers.Get("X-Robots-Tag"), "noindex");
  auto booking = srv.Do("GET", "/b/porto-nord");
  EXPECT_EQ(booking.headers.Get("X-Frame-Options"), "SAMEORIGIN");
  EXPECT_FALSE(srv.Do("GET", "/embed.js").headers.Has("X-Robots-Tag"));
  ready_ = false;
  EXPECT_EQ(srv.Do("GET", "/readyz").status, 503);
  EXPECT_NE(srv.Do("GET", "/readyz").body.find("\"not_ready\""), std::string::npos);
  EXPECT_EQ(srv.Do("GET", "/healthz").status, 200);
}

// Only what the router answers without the database may run on the server's event loop: a
// refusal for want of any credential, binding errors before it, and the liveness probe.
TEST_F(RouterTest, AnswersAtOnceOnlyWhatNeedsNoDatabase) {
  auto router = NewRouter(Deps());
  TestServer srv(AsHandler(router));
  struct Case {
    std::string method, target;
    std::vector<std::pair<std::string, std::string>> headers;
    bool quick;
    int status;  // what the router then answers
  };
  const std::string customers = "/api/admin/v1/marinas/m1/customers";
  const Case cases[] = {
      {"GET", "/healthz", {}, true, 200},
      {"GET", customers, {}, true, 401},
      {"GET", customers + "?limit=abc", {}, true, 400},
      {"GET", customers, {{"Authorization", "Bearer vo_live_goodkey1_secret"}}, false, 501},
      {"GET", customers, {{"Authorization", "Basic eDp5"}}, false, 401},
      {"GET", customers, {{"Cookie", "vorlo_session=stale"}}, false, 401},
      {"GET", customers, {{"Cookie", "theme=dark"}}, false, 401},
      {"GET", "/readyz", {}, false, 200},                // reads the database
      {"GET", "/api/public/v1/porto", {}, false, 200},   // public: its handler runs
      {"GET", "/api/admin/v1/meta", {}, false, 200},
      {"GET", "/embed.js", {}, false, 200},              // an exact route, not an operation
      {"GET", "/nothing", {}, false, 404},
      {"DELETE", "/admin/customers", {}, false, 405},
  };
  for (const Case& c : cases) {
    server::Headers h;
    h.Add("Host", "x");
    TestServer::HeaderList list;
    for (const auto& [k, v] : c.headers) {
      h.Add(k, v);
      list.push_back({k, v});
    }
    server::Request req(c.method, c.target, 11, std::move(h));
    EXPECT_EQ(router->AnswersAtOnce(req), c.quick) << c.method << " " << c.target;
    EXPECT_EQ(srv.Do(c.method, c.target, list).status, c.status) << c.method << " " << c.target;
  }
}

// The route that the quick check matched is taken for the request it was matched for, and
// only for that one: another path, another method, or the same path as received otherwise.
TEST_F(RouterTest, TheQuickChecksRouteServesOnlyItsOwnRequest) {
  auto router = NewRouter(Deps());
  struct Case {
    std::string checked_method, checked, method, served;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"GET", "/api/public/v1/porto", "GET", "/api/public/v1/porto", 200, "served porto"},
      {"GET", "/api/public/v1/porto", "GET", "/api/public/v1/lisboa", 200, "served lisboa"},
      {"GET", "/api/public/v1/porto", "GET", "/api/admin/v1/meta", 200, "served "},
      {"GET", "/api/public/v1/porto", "DELETE", "/api/public/v1/porto", 405, "method_not_allowed"},
      {"GET", "/api/public/v1/a%2Fb", "GET", "/api/public/v1/a/b", 404, "not_found"},
      {"GET", "/api/public/v1/a/b", "GET", "/api/public/v1/a%2Fb", 200, "served a/b"},
      {"GET", "/api/admin/v1/marinas/m1/customers", "GET", "/healthz", 200, "ok"},
  };
  for (const Case& c : cases) {
    server::Headers h;
    h.Add("Host", "x");
    Request checked(c.checked_method, c.checked, 11, h);
    (void)router->AnswersAtOnce(checked);
    Request served(c.method, c.served, 11, h);
    served.set_remote_address("127.0.0.1:5000");
    server::ResponseRecorder w;
    router->Serve(Context(), served, w);
    EXPECT_EQ(w.status(), c.status) << c.checked << " then " << c.method << " " << c.served;
    EXPECT_NE(w.body().find(c.body), std::string::npos) << c.served << ": " << w.body();
  }
}

// One router's match never serves another router's request, alive or made after it ended.
TEST_F(RouterTest, TheQuickChecksRouteStaysWithItsRouter) {
  server::Headers h;
  h.Add("Host", "x");
  Request req("GET", "/api/public/v1/porto", 11, h);
  req.set_remote_address("127.0.0.1:5000");
  auto first = NewRouter(Deps());
  (void)first->AnswersAtOnce(req);
  for (int i = 0; i < 2; ++i) {
    auto other = NewRouter(Deps());
    server::ResponseRecorder w;
    other->Serve(Context(), req, w);
    EXPECT_EQ(w.status(), 200);
    EXPECT_EQ(w.body(), "served porto");
    first.reset();
    (void)other->AnswersAtOnce(req);
  }
}

TEST_F(RouterTest, PublicReadsAndProfilePagesAreLimited) {
  RouterDeps d = Deps();
  d.public_reads_per_minute = 0;
  d.profile_page = std::make_shared<FakeProfile>();
  TestServer srv(AsHandler(NewRouter(std::move(d))));
  for (int i = 0; i < 120; ++i) ASSERT_EQ(srv.Do("GET", "/api/public/v1/porto").status, 200) << i;
  EXPECT_EQ(srv.Do("GET", "/api/public/v1/porto").status, 429);
  for (int i = 0; i < 120; ++i) ASSERT_EQ(srv.Do("GET", "/p/porto").status, 200) << i;
  auto r = srv.Do("GET", "/p/porto");
  EXPECT_EQ(r.status, 429);
  EXPECT_GE(std::stoi(std::string(r.headers.Get("Retry-After"))), 1);
  clock_.Advance(std::chrono::seconds(60));
  auto ok = srv.Do("GET", "/p/porto");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "profile");  // this build has no booking index
}

TEST_F(RouterTest, ExtensionRoutesAndStartupRefusals) {
  RouterDeps d = Deps();
  d.routes = [](Router& r) {
    r.Handle("GET", "/ext/hello", [](const Context&, Request&, ResponseWriter& w) {
      w.WriteHeader(200);
      w.Write("hi");
    });
  };
  TestServer srv(AsHandler(NewRouter(std::move(d))));
  EXPECT_EQ(srv.Do("GET", "/ext/hello").body, "hi");

  // An operation that passes authentication as public because its check lives elsewhere must
  // sit behind the loopback guard.
  static const api::Operation kOps[] = {
      {.operation_id = "activate", .name = "Activate", .method = api::Method::kPost,
       .path = "/api/admin/v1/activate"}};
  const char* description =
      "paths:\n  /api/admin/v1/activate:\n    post: {operationId: activate, security: "
      "[{instanceToken: []}]}\n";
  EXPECT_THROW(NewRouterFor(Deps(), description, kOps), Error);
  EXPECT_THROW(NewRouterFor(Deps(), "paths:\n  /x:\n    post: {x-vorlo-idempotency: twice}\n", kOps),
               Error);
}

// Access-link tokens travel in the URL path: no log line and no answer may carry that path, so
// the access log names the route pattern, and the panic and error lines carry no path either.
TEST_F(RouterTest, AccessLinkTokensNeverReachALogOrAnAnswer) {
  log::Capture capture;
  RouterDeps d = Deps();
  d.logger = capture.logger();
  d.routes = [](Router& r) {
    r.Handle("GET", "/b/porto/m/panic/*", [](const Context&, Request&, ResponseWriter&) {
      throw std::runtime_error("handler broke");
    });
  };
  TestServer srv(AsHandler(NewRouter(std::move(d))));
  const std::string valid = "7QK2M9ZD4XHV8R1T6NBW3YCJ5F0GPSAE7QK2M9ZD4XHV8R1T6NBW";
  const std::string invalid = "NOTAVALIDTOKENNOTAVALIDTOKEN";
  const std::string panicking = "PANICKINGTOKENPANICKINGTOKENPANICKINGTOKEN0123456789";
  const std::pair<std::string, int> requests[] = {
      {"/b/porto/m/quote/" + valid, 200},
      {"/b/porto/m/renewal/" + invalid, 200},
      {"/b/porto/m/panic/" + panicking, 500},
      {"/b/porto/m/quote/" + valid + "?x=" + invalid, 200},
  };
  for (const auto& [path, status] : requests) {
    auto r = srv.Do("GET", path);
    EXPECT_EQ(r.status, status) << path;
    EXPECT_EQ(r.headers.Get("Referrer-Policy"), "no-referrer") << path;
    for (const std::string& token : {valid, invalid, panicking}) {
      EXPECT_EQ(r.body.find(token), std::string::npos) << path << ": " << r.body;
    }
  }
  auto lines = capture.Lines();
  EXPECT_FALSE(capture.With("panic in handler").empty()) << "the panic was logged";
  EXPECT_FALSE(lines.empty());
  for (const std::string& token : {valid, invalid, panicking}) {
    EXPECT_TRUE(capture.With(token).empty()) << capture.With(token)[0];
  }
}

// The router builds its policies from the generated tables; the embedded description, parsed,
// must say the same of every operation.
TEST(OperationPolicies, MatchTheEmbeddedDescription) {
  middleware::Policies parsed = middleware::ParsePolicies(api::OpenApiYaml());
  middleware::Policies built = OperationPolicies();
  ASSERT_GT(parsed.size(), 100u);
  auto fields = [](const middleware::Policy& p) {
    return std::tuple(p.operation_id, p.methods, p.csrf, p.max_body_bytes, p.body_types,
                      p.max_stream_bytes, p.instance_token, p.offline, p.proxy_only,
                      p.domain_idempotency);
  };
  for (const auto& [key, p] : parsed.all()) {
    SCOPED_TRACE(key);
    auto it = built.all().find(key);
    ASSERT_NE(it, built.all().end());
    EXPECT_EQ(fields(it->second), fields(p));
  }
  EXPECT_EQ(built.size(), parsed.size());
}

}  // namespace
}  // namespace vorlo::http::router
