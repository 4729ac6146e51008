// The account service behind the real router on a real listener: every credential kind
// authenticates the way the middleware routes it, and every bad one is refused with a challenge.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "app/authenticator.h"
#include "base/log_capture.h"
#include "clock/clock.h"
#include "crypto/secret.h"
#include "domain/audit/audit.h"
#include "domain/auth/service.h"
#include "http/api/operation.h"
#include "http/middleware/testing.h"
#include "http/router/router.h"
#include "migrations/testdb.h"
#include "reqctx/identity.h"
#include "reqctx/reqctx.h"
#include "store/apikeys.h"
#include "store/db/db.h"
#include "store/db/testdb.h"

namespace vorlo::app {
namespace {

using namespace std::chrono;
using http::middleware::TestServer;

// Sends HTTP requests through the router and judges the authentication by what comes back. The
// fixture builds a migrated database, the account service, its authenticator and the router in
// that order, because each one uses those before it. An echo handler takes the place of the real
// areas, so a 200 body shows which method and principal kind reached the handler. API keys and
// devices are written straight to the store, while the session comes from a real login. The order
// inside the test matters: credentials are accepted first, and the same ones are refused after the
// marina is archived and the session logged out.
constexpr std::string_view kRouterOwnerPassword = "router owner password";

// Answers every operation with the authentication method and the principal's kind.
class EchoArea : public http::router::AreaHandler {
 public:
  // The operation is ignored, so one handler serves whatever route the router resolves.
  http::router::OperationHandler Find(const http::api::Operation&) const override {
    return [](const Context& ctx, http::server::Request&, http::server::ResponseWriter& w,
              const http::api::PathValues&, const std::any&) {
      const auth::Principal* p = auth::PrincipalFrom(ctx);
      w.WriteHeader(200);
      // The request context is dereferenced unchecked, so it must be present by now. A missing
      // principal prints as "-", which matches none of the expected bodies.
      w.Write(reqctx::From(ctx)->auth_method + " " + (p ? p->kind : std::string("-")));
    };
  }
};

class AuthRouterTest : public ::testing::TestWithParam<store::Kind> {
 protected:
  // The service must exist before the authenticator, which keeps a reference to it, and before the
  // owner, whose marina id goes into every request path and inserted row.
  void SetUp() override {
    tdb_ = migrations::MigratedTestDB(GetParam());
    // Set before anything is stored and not moved again by the test, so later readings of the
    // clock give this same instant, 09:00 on 15 June 2025.
    clock_.Set(Time(sys_days(year(2025) / 6 / 15) + 9h));
    auth::Options o;
    // Deliberately tiny Argon2 costs (64 KiB, one pass) keep hashing the owner's password fast;
    // they suit tests only.
    o.argon2 = auth::Argon2Params{.memory_kib = 64, .iterations = 1, .parallelism = 1};
    svc_ = std::make_unique<auth::Service>(db(), clock_, keys_, audit_, nullptr, logs_.logger(), o);
    // This constructor keeps no principals between requests, so each session cookie is looked up
    // through the service again.
    authn_ = std::make_unique<ServiceAuthenticator>(*svc_);
    owner_ = svc_->CreateOwner(ctx_, auth::CreateOwnerInput{
                                         .email = "owner@example.com",
                                         .name = "Owner",
                                         .password = std::string(kRouterOwnerPassword),
                                         .organization = "Org",
                                         .marina_name = "Porto",
                                         .marina_slug = "porto-router"});
    http::router::RouterDeps d;
    d.logger = logs_.logger();
    d.clock = &clock_;
    d.admin = std::make_shared<EchoArea>();
    // Admin and device share one handler object, so the body cannot tell which area answered.
    d.device = d.admin;
    d.auth = authn_.get();
    d.ready = [](const Context&) -> int64_t { return 1; };
    srv_ = std::make_unique<TestServer>(http::router::AsHandler(http::router::NewRouter(d)));
  }

  store::DB& db() { return tdb_->db(); }

  // Builds prefix, lookup, underscore and random secret in one string, for example the prefix
  // followed by "keylook1_" and the random part. Nothing is stored here; the caller inserts the
  // matching row.
  std::string Token(std::string_view prefix, std::string_view lookup) {
    return std::string(prefix) + std::string(lookup) + "_" + crypto::RandomToken(32);
  }

  // Stores the SHA-256 of the token and its first 15 characters, not the token itself. With an
  // eight-character lookup such as "devlook1", that cut ends just before the underscore only if
  // the device prefix is seven characters long.
  std::string AddDevice(const std::string& token, std::string access) {
    Time now = clock_.Now();
    store::Device d{.id = store::NewID(),
                    .marina_id = owner_.marina_id,
                    .user_id = owner_.user_id,
                    .name = "tablet",
                    .platform = "android",
                    .kind = "mobile",
                    .token_prefix = token.substr(0, 15),
                    .token_hash = crypto::SHA256Hex(token),
                    .access = std::move(access),
                    .created_at = now,
                    .updated_at = now};
    store::InsertDevice(ctx_, db(), d);
    return d.id;
  }

  TestServer::Response Get(const TestServer::HeaderList& headers) {
    return srv_->Do("GET", "/api/admin/v1/marinas/" + owner_.marina_id + "/customers", headers);
  }

  // Members are destroyed in reverse order: the server goes first, then the authenticator its
  // router points to, then the service, and the database after them. Keep that order when adding
  // members; `audit_` must also follow `clock_`, which it is built from.
  Context ctx_;
  std::unique_ptr<store::TestDB> tdb_;
  clock::Fake clock_;
  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  audit::Writer audit_{clock_};
  log::Capture logs_;
  std::unique_ptr<auth::Service> svc_;
  std::unique_ptr<ServiceAuthenticator> authn_;
  auth::CreateOwnerResult owner_;
  std::unique_ptr<TestServer> srv_;
};

TEST_P(AuthRouterTest, CredentialsAuthenticateOrGetAChallenge) {
  auth::LoginResult login =
      svc_->Login(ctx_, auth::LoginInput{"owner@example.com", std::string(kRouterOwnerPassword)});
  Time now = clock_.Now();
  std::string key = Token(reqctx::kAPIKeyPrefix, "keylook1");
  // The stored prefix is the first 16 characters: an eight-character key prefix plus the lookup
  // "keylook1". A key prefix of another length would need a different cut here and in the
  // malformed tokens below.
  store::InsertAPIKey(ctx_, db(),
                      store::APIKey{.id = store::NewID(),
                                    .marina_id = owner_.marina_id,
                                    .name = "k",
                                    .prefix = key.substr(0, 16),
                                    .key_hash = crypto::SHA256Hex(key),
                                    .scopes = store::Strings({"customers.read"}),
                                    .created_at = now,
                                    .updated_at = now});
  std::string revoked = Token(reqctx::kAPIKeyPrefix, "keylook2");
  // Apart from its name and token, this row differs from the accepted key only in `revoked_at`, so
  // a refusal can be put down to the revocation.
  store::InsertAPIKey(ctx_, db(),
                      store::APIKey{.id = store::NewID(),
                                    .marina_id = owner_.marina_id,
                                    .name = "old",
                                    .prefix = revoked.substr(0, 16),
                                    .key_hash = crypto::SHA256Hex(revoked),
                                    .scopes = store::Strings({"customers.read"}),
                                    .revoked_at = now,
                                    .created_at = now,
                                    .updated_at = now});
  std::string expired = Token(reqctx::kAPIKeyPrefix, "keylook3");
  // The expiry equals the current instant, which tests the boundary: a key is already refused at
  // the moment it expires, not just afterwards.
  store::InsertAPIKey(ctx_, db(),
                      store::APIKey{.id = store::NewID(),
                                    .marina_id = owner_.marina_id,
                                    .name = "gone",
                                    .prefix = expired.substr(0, 16),
                                    .key_hash = crypto::SHA256Hex(expired),
                                    .scopes = store::Strings({"customers.read"}),
                                    .expires_at = now,
                                    .created_at = now,
                                    .updated_at = now});
  std::string device = Token(reqctx::kDeviceTokenPrefix, "devlook1");
  AddDevice(device, "token");
  std::string browser = Token(reqctx::kDeviceTokenPrefix, "devlook2");
  // Differs from the accepted device only in its access value; a device with "browser" access is
  // refused when its token comes as a bearer.
  AddDevice(browser, "browser");
  auto bearer = [](const std::string& t) {
    return TestServer::HeaderList{{"Authorization", "Bearer " + t}};
  };

  struct Accepted {
    TestServer::HeaderList headers;
    std::string body;
  };
  // The first word is the method the middleware recorded and the second the principal's kind, so a
  // credential sent down the wrong path fails even with a 200.
  const Accepted accepted[] = {
      {{{"Cookie", "vorlo_session=" + login.token}}, "session user"},
      {bearer(key), "api_key api_key"},
      {bearer(device), "device device"},
  };
  for (const Accepted& a : accepted) {
    auto r = Get(a.headers);
    EXPECT_EQ(r.status, 200) << a.body << ": " << r.body;
    EXPECT_EQ(r.body, a.body);
  }

  // The malformed entries are cut from the valid key, so its lookup and secret stay intact.
  // Replacing the character at index 16, the underscore after the lookup, with "-" leaves the
  // length unchanged.
  const TestServer::HeaderList refused[] = {
      bearer(revoked),
      bearer(expired),
      bearer(browser),
      bearer("vo_xx_" + key.substr(8)),                 // foreign prefix
      bearer(key.substr(0, 16) + "-" + key.substr(17)),  // no separator
      bearer(std::string(login.token)),                 // a session token as a bearer
      {{"Authorization", "Basic b3duZXI6cHc="}},
  };
  for (const auto& h : refused) {
    auto r = Get(h);
    EXPECT_EQ(r.status, 401) << h[0].second << ": " << r.body;
    // The challenge is compared exactly and is the same in each case, so the header does not
    // reveal why a credential was refused.
    EXPECT_EQ(r.headers.Get("WWW-Authenticate"), "Bearer realm=\"vorlo\"") << h[0].second;
  }

  // An archived marina takes its keys and devices with it; a logged-out cookie is anonymous.
  db().Exec(ctx_, "UPDATE marinas SET archived_at = ?", {clock_.Now()});
  // Both tokens got 200 above and their own rows are untouched, so only the archived marina can
  // explain the refusal. The update has no WHERE clause and archives every marina in this test's
  // database.
  for (const std::string& t : {key, device}) {
    auto r = Get(bearer(t));
    EXPECT_EQ(r.status, 401) << t;
    EXPECT_TRUE(r.headers.Has("WWW-Authenticate"));
  }
  svc_->Logout(ctx_, login.token);
  // The same cookie was accepted earlier, so this must stay after the accepting loop.
  EXPECT_EQ(Get({{"Cookie", "vorlo_session=" + login.token}}).status, 401);

  // Nothing the requests carried reached a log line.
  for (const std::string& secret : {login.token, key, device, std::string(kRouterOwnerPassword)}) {
    // The service and the router log to the same capture, so this covers both, including the
    // password given to the service at owner creation and login.
    EXPECT_TRUE(logs_.With(secret).empty()) << secret;
  }
}

// Runs the whole test once per store kind, each time with a fresh fixture and database.
INSTANTIATE_TEST_SUITE_P(Engines, AuthRouterTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::app
