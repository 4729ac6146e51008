/*
 * Drives the admin routes for organisations, marinas, members, owners, API keys and devices over
 * HTTP, with real services on the fixture's database. SetUp stores an owner, builds the services
 * and hands raw pointers to them to a router behind a test server. Each request goes through Do,
 * which adds the bearer token that the stub authenticator turns into that owner. The tests then
 * check status, problem type and body text, and in places count rows to show that a refusal stored
 * nothing. Steps within a test build on each other, since versions, ids and invitation counts
 * carry over from one request to the next.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "domain/marina/tenancy_fixture_test.h"
#include "http/admin/handler.h"
#include "http/api/codec.h"
#include "http/middleware/auth.h"
#include "http/middleware/testing.h"
#include "http/router/router.h"

namespace vorlo::http::admin {
namespace {

using middleware::TestServer;
using namespace std::chrono_literals;

constexpr std::string_view kTenancyToken = "vo_live_orgowner_secret";

// Maps one fixed token to one fixed principal. Every other credential, including each device or
// session token, is refused, so a route that asked for another kind of login would fail in these
// tests instead of passing unnoticed.
class TenancyTestAuth : public middleware::Authenticator {
 public:
  explicit TenancyTestAuth(auth::Principal p) : principal_(std::move(p)) {}
  auth::Principal AuthenticateAPIKey(const Context&, std::string_view token) override {
    if (token == kTenancyToken) return principal_;
    throw Error(auth::kErrUnauthenticated);
  }
  auth::Principal AuthenticateDevice(const Context&, std::string_view) override {
    throw Error(auth::kErrUnauthenticated);
  }
  auth::Principal AuthenticateSession(const Context&, std::string_view) override {
    throw Error(auth::kErrUnauthenticated);
  }

 private:
  auth::Principal principal_;
};

// Records the invitations and resets instead of issuing tokens and mails.
class TenancyTestTokens final : public team::AccountTokens {
 public:
  void IssueInvitation(const Context&, store::Runner&, const store::User& user,
                       std::string_view, std::string_view, std::string_view) override {
    // The lock covers the writes made while a request is handled. The tests read both vectors
    // without it, after Do has returned.
    std::lock_guard lock(mu);
    invitations.push_back(user.email);
  }
  void IssuePasswordReset(const Context&, store::Runner&, const store::User& user) override {
    std::lock_guard lock(mu);
    resets.push_back(user.email);
  }
  std::mutex mu;
  std::vector<std::string> invitations;
  std::vector<std::string> resets;
};

// Holds the whole stack for one test. The base fixture supplies the database, clock, audit,
// outbox, the organisation and the marinas; this class adds the caller and the HTTP layer on top.
class TenancyHandlerTest : public tenancytest::TenancyDBTest {
 protected:
  void SetUp() override {
    TenancyDBTest::SetUp();
    // The user has to exist first: its id goes into the membership row below and into the
    // principal that the authenticator returns.
    user_ = AddUser("boss@porto.it", "Boss");
    // The stored grant that the test principal carries.
    db().Exec(ctx_,
              "INSERT INTO memberships (id, user_id, organization_id, marina_id, role, "
              "created_at, updated_at) VALUES (?, ?, ?, NULL, 'owner', ?, ?)",
              {store::NewID(), user_, org_id_, now_, now_});
    // All four services share the same database and the same fixed collaborators, so a row written
    // through one route is visible to the others and to the Count checks.
    marinas_ = std::make_unique<marina::Service>(
        marina::Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    // The recording tokens object takes the place of the real account tokens, which lets a test
    // read the invited addresses from tokens_.
    team_ = std::make_unique<team::Service>(team::Deps{.db = &db(),
                                                       .clock = &clock_,
                                                       .accounts = &tokens_,
                                                       .audit = &audit_,
                                                       .outbox = &outbox_});
    keys_ = std::make_unique<apikey::Service>(
        apikey::Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    device::Deps dd;
    dd.db = &db();
    dd.clock = &clock_;
    dd.audit = &audit_;
    dd.outbox = &outbox_;
    dd.options.base_url = "https://vorlo.example";
    devices_ = std::make_unique<device::Service>(std::move(dd));
    // The principal repeats the user, organisation and owner role of the membership row inserted
    // above. Change both together, or the caller's rights and the stored owners drift apart.
    auth_ = std::make_unique<TenancyTestAuth>(UserWith(user_, org_id_, "", auth::Role::kOwner));
    router::RouterDeps d;
    d.clock = &clock_;
    d.auth = auth_.get();
    d.ready = [](const Context&) -> int64_t { return 1; };
    // The area receives plain pointers; ownership stays with the fixture's unique_ptr members,
    // which must therefore outlive the server.
    d.admin = NewArea({.clock = &clock_,
                       .marinas = marinas_.get(),
                       .team = team_.get(),
                       .api_keys = keys_.get(),
                       .devices = devices_.get()});
    srv_ = std::make_unique<TestServer>(router::AsHandler(router::NewRouter(std::move(d))));
  }

  // Headers come in by value, so the additions here don't touch the caller's list. A body that
  // isn't empty is declared as JSON; a call without a body sends no Content-Type, which is how the
  // archive, password-reset and default pairing-code requests go out.
  TestServer::Response Do(std::string_view method, const std::string& path,
                          TestServer::HeaderList headers = {}, std::string_view body = {}) {
    headers.emplace_back("Authorization", "Bearer " + std::string(kTenancyToken));
    if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
    return srv_->Do(method, "/api/admin/v1" + path, headers, body);
  }
  static std::string TenancyType(const TestServer::Response& r) {
    return TenancyMember(r.body, "type");
  }
  // The value of a text member of a JSON body (first occurrence).
  static std::string TenancyMember(const std::string& body, std::string_view name) {
    // The search key includes the opening quote of the value, so only text members match. For
    // {"type":"slug_taken"} the key is "type":" and the result is slug_taken; a member that is
    // null or a number gives an empty string, as does a missing one.
    std::string key = "\"" + std::string(name) + "\":\"";
    auto at = body.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    // The value ends at the next quote, with no handling of escapes, so this suits only values
    // that contain no quote themselves.
    return body.substr(at, body.find('"', at) - at);
  }
  static bool Has(const std::string& body, std::string_view part) {
    return body.find(part) != std::string::npos;
  }

  std::string user_;
  // Order matters here: members are destroyed in reverse, so the server goes first, then the
  // authenticator and the services it points to, and the tokens object last of these, after the
  // team service that uses it.
  TenancyTestTokens tokens_;
  std::unique_ptr<marina::Service> marinas_;
  std::unique_ptr<team::Service> team_;
  std::unique_ptr<apikey::Service> keys_;
  std::unique_ptr<device::Service> devices_;
  std::unique_ptr<TenancyTestAuth> auth_;
  std::unique_ptr<TestServer> srv_;
};
VORLO_TENANCY_SUITE(TenancyHandlerTest);

TEST_P(TenancyHandlerTest, OrganisationAndMarinaLifecycle) {
  auto orgs = Do("GET", "/organizations");
  ASSERT_EQ(orgs.status, 200) << orgs.body;
  EXPECT_TRUE(Has(orgs.body, org_id_));
  EXPECT_FALSE(Has(orgs.body, foreign_org_)) << "only organisations of the caller's grants";

  std::string org = "/organizations/" + org_id_;
  // Without If-Match the change is refused and the version stays at 1, which the next request
  // proves by succeeding with "1" and returning "2".
  EXPECT_EQ(Do("PATCH", org, {}, R"({"name":"X"})").status, 428);
  auto billed = Do("PATCH", org, {{"If-Match", "\"1\""}}, R"({"billing_address":{"city":"Genova"}})");
  ASSERT_EQ(billed.status, 200) << billed.body;
  EXPECT_EQ(billed.headers.Get("ETag"), "\"2\"");
  EXPECT_TRUE(Has(billed.body, R"("billing_address":{"city":"Genova","country":"","line1":"")"))
      << billed.body;

  std::string create_path = org + "/marinas";
  auto created = Do("POST", create_path, {}, R"({"name":"Porto Tre","slug":"porto-tre"})");
  ASSERT_EQ(created.status, 201) << created.body;
  EXPECT_EQ(created.headers.Get("ETag"), "\"1\"");
  EXPECT_EQ(TenancyMember(created.body, "currency"), "EUR");
  EXPECT_EQ(TenancyMember(created.body, "timezone"), "Europe/Rome");
  std::string id = TenancyMember(created.body, "id");
  ASSERT_FALSE(id.empty());
  // The same slug a second time in the same organisation is a conflict, even though the name
  // differs.
  auto taken = Do("POST", create_path, {}, R"({"name":"Altro","slug":"porto-tre"})");
  EXPECT_EQ(taken.status, 409);
  EXPECT_EQ(TenancyType(taken), "slug_taken");
  EXPECT_TRUE(Has(Do("GET", create_path).body, "\"slug\":\"porto-tre\""));

  std::string one = "/marinas/" + id;
  auto got = Do("GET", one);
  ASSERT_EQ(got.status, 200);
  EXPECT_EQ(got.headers.Get("ETag"), "\"1\"");

  // Refusals: none reaches the service, none changes the marina.
  struct Refusal {
    TestServer::HeaderList headers;
    std::string body;
    int status;
    std::string type;
  };
  // Each row pairs a request with the refusal it must get: no version, a stale version, a misspelt
  // member, a wrong JSON type and an invalid value. The last three carry the right version, so the
  // body alone causes the refusal. The last also holds a valid name, to show that a partly valid
  // body isn't applied in part.
  const Refusal refusals[] = {
      {{}, R"({"name":"X"})", 428, "precondition_required"},
      {{{"If-Match", "\"7\""}}, R"({"name":"X"})", 412, "version_conflict"},
      {{{"If-Match", "1"}}, R"({"name":"X","nmae":"Y"})", 400, "bad_request"},
      {{{"If-Match", "1"}}, R"({"geo":{"lat_e7":"north"}})", 400, "bad_request"},
      {{{"If-Match", "1"}},
       R"({"name":"X","concession_expires_on":"2026-13-01","theme":{"a":1}})",
       400,
       "validation_failed"},
  };
  for (const Refusal& r : refusals) {
    auto res = Do("PATCH", one, r.headers, r.body);
    EXPECT_EQ(res.status, r.status) << r.body << " " << res.body;
    EXPECT_EQ(TenancyType(res), r.type) << r.body;
  }
  auto invalid = Do("PATCH", one, {{"If-Match", "1"}},
                    R"({"concession_expires_on":"2026-13-01","theme":{"a":1}})");
  EXPECT_TRUE(Has(invalid.body, R"("field":"concession_expires_on","code":"invalid")"))
      << invalid.body;
  // After all refusals the marina still has version 1, its first name and an empty theme, so
  // neither the name X nor the theme from the rejected bodies was stored.
  auto unchanged = Do("GET", one);
  EXPECT_EQ(unchanged.headers.Get("ETag"), "\"1\"");
  EXPECT_EQ(TenancyMember(unchanged.body, "name"), "Porto Tre");
  EXPECT_TRUE(Has(unchanged.body, R"("theme":{})"));

  // The version is sent without quotes here and is accepted just like the quoted form used for the
  // organisation.
  auto placed = Do("PATCH", one, {{"If-Match", "1"}},
                   R"({"geo":{"lat_e7":443000000,"lon_e7":89000000},"contacts":{"phone":"010"},)"
                   R"("concession_expires_on":"2030-01-31","settings":{"b":1}})");
  ASSERT_EQ(placed.status, 200) << placed.body;
  EXPECT_EQ(placed.headers.Get("ETag"), "\"2\"");
  EXPECT_TRUE(Has(placed.body, R"("contacts":{"email":"","phone":"010","vhf_channel":"","website":""})"))
      << placed.body;
  EXPECT_TRUE(Has(placed.body, R"("concession_expires_on":"2030-01-31")"));
  // Null has two meanings in this patch: it clears geo and the expiry date, but counts as no
  // change for settings, which keep the value from the previous step.
  auto cleared = Do("PATCH", one, {{"If-Match", "2"}},
                    R"({"geo":null,"concession_expires_on":null,"settings":null})");
  ASSERT_EQ(cleared.status, 200) << cleared.body;
  EXPECT_TRUE(Has(cleared.body, R"("geo":null)")) << cleared.body;
  EXPECT_TRUE(Has(cleared.body, R"("concession_expires_on":null)"));
  EXPECT_TRUE(Has(cleared.body, R"("settings":{"b":1})")) << "null leaves the settings";
  // Version 2 was used up by the clearing patch, so the same If-Match is now stale.
  EXPECT_EQ(Do("PATCH", one, {{"If-Match", "2"}}, R"({"name":"Late"})").status, 412);

  // Out of reach: a marina of another organisation.
  auto foreign = Do("GET", "/marinas/" + foreign_.ID());
  EXPECT_EQ(foreign.status, 404);
  EXPECT_EQ(TenancyType(foreign), "not_found");
  EXPECT_EQ(Do("POST", "/organizations/" + foreign_org_ + "/marinas", {},
               R"({"name":"Mio","slug":"mio-porto"})")
                .status,
            404);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM marinas WHERE slug = 'mio-porto'"), 0);

  // Archiving needs no If-Match. Afterwards the marina can't be read by its id, so this step has
  // to stay last.
  auto archived = Do("POST", one + "/archive");
  EXPECT_EQ(archived.status, 204);
  EXPECT_TRUE(archived.body.empty());
  EXPECT_EQ(Do("GET", one).status, 404);
}

TEST_P(TenancyHandlerTest, MembersAndOwners) {
  std::string members = "/marinas/" + marina_.ID() + "/members";
  // Refused bodies reach no service: no user, no invitation.
  for (const char* body : {R"({"email":"new@porto.it","name":"Nuovo","role":"dock","x":1})",
                           R"({"email":"new@porto.it","name":"Nuovo","role":"captain"})",
                           R"({"email":"new@porto.it"})"}) {
    auto res = Do("POST", members, {}, body);
    EXPECT_EQ(res.status, 400) << body << " " << res.body;
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM users WHERE email = 'new@porto.it'"), 0);
  EXPECT_TRUE(tokens_.invitations.empty());

  auto added = Do("POST", members, {}, R"({"email":"new@porto.it","name":"Nuovo","role":"dock"})");
  ASSERT_EQ(added.status, 201) << added.body;
  EXPECT_TRUE(Has(added.body, R"("invitation_pending":true)")) << added.body;
  EXPECT_EQ(tokens_.invitations, std::vector<std::string>{"new@porto.it"});
  std::string uid = TenancyMember(added.body, "user_id");
  auto again = Do("POST", members, {}, R"({"email":"new@porto.it","name":"Nuovo","role":"dock"})");
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(TenancyType(again), "already_member");

  std::string one = members + "/" + uid;
  // Unlike the marina patch, a role change goes through without If-Match.
  auto role = Do("PATCH", one, {}, R"({"role":"office"})");
  ASSERT_EQ(role.status, 200) << role.body;
  EXPECT_EQ(TenancyMember(role.body, "role"), "office");
  EXPECT_EQ(Do("PATCH", one, {}, R"({"role":"office","scope":"x"})").status, 400);
  auto reset = Do("POST", one + "/password-reset");
  EXPECT_EQ(reset.status, 202);
  EXPECT_TRUE(reset.body.empty());
  // The first invitation came from adding the member. The reset adds the second, because the
  // member has never set a password and so gets an invitation instead of a reset.
  EXPECT_EQ(tokens_.invitations.size(), 2u) << "no password yet: a new invitation";
  auto list = Do("GET", members);
  ASSERT_EQ(list.status, 200);
  EXPECT_TRUE(Has(list.body, R"("role":"office","scope":"marina")")) << list.body;
  EXPECT_EQ(Do("DELETE", one).status, 204);
  EXPECT_FALSE(Has(Do("GET", members).body, uid));
  EXPECT_EQ(Do("DELETE", one).status, 404);
  EXPECT_EQ(Do("GET", "/marinas/" + foreign_.ID() + "/members").status, 404);

  std::string owners = "/organizations/" + org_id_ + "/owners";
  // The body asks for viewer, yet the answer says owner with organisation scope: on this route the
  // path decides the role.
  auto owner = Do("POST", owners, {}, R"({"email":"socio@porto.it","name":"Socio","role":"viewer"})");
  ASSERT_EQ(owner.status, 201) << owner.body;
  EXPECT_TRUE(Has(owner.body, R"("role":"owner","scope":"organization")")) << owner.body;
  EXPECT_TRUE(Has(Do("GET", owners).body, "socio@porto.it"));
  // The second owner must go first. Only then is the caller the single owner left, which makes the
  // next delete hit the last_owner refusal.
  EXPECT_EQ(Do("DELETE", owners + "/" + TenancyMember(owner.body, "user_id")).status, 204);
  auto last = Do("DELETE", owners + "/" + user_);
  EXPECT_EQ(last.status, 409);
  EXPECT_EQ(TenancyType(last), "last_owner");
  EXPECT_TRUE(Has(Do("GET", owners).body, "boss@porto.it")) << "the refusal changed nothing";
}

TEST_P(TenancyHandlerTest, KeysPairingCodesAndDevices) {
  std::string base = "/marinas/" + marina_.ID();
  EXPECT_EQ(Do("POST", base + "/api-keys", {}, R"({"name":"Sync","scopes":[],"extra":true})").status,
            400);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM api_keys"), 0);

  auto created = Do("POST", base + "/api-keys", {},
                    R"({"name":"Sync","scopes":["marina.read"],"expires_at":"2026-01-01T00:00:00Z"})");
  ASSERT_EQ(created.status, 201) << created.body;
  std::string secret = TenancyMember(created.body, "secret");
  // The full secret appears in the creation answer alone. The listing below may show the prefix,
  // with which the secret begins, but neither the secret nor a member of that name.
  EXPECT_EQ(secret.size(), 60u);
  std::string prefix = TenancyMember(created.body, "prefix");
  EXPECT_EQ(secret.substr(0, prefix.size()), prefix);
  std::string id = TenancyMember(created.body, "id");

  auto list = Do("GET", base + "/api-keys");
  ASSERT_EQ(list.status, 200);
  EXPECT_TRUE(Has(list.body, prefix));
  EXPECT_FALSE(Has(list.body, secret));
  EXPECT_FALSE(Has(list.body, "\"secret\""));
  // This expiry is refused while 2026-01-01 was accepted above, so the fixture's clock has to
  // stand between the two instants.
  auto past = Do("POST", base + "/api-keys", {},
                 R"({"name":"Old","scopes":[],"expires_at":"2025-06-15T10:20:00Z"})");
  EXPECT_EQ(past.status, 400);
  EXPECT_TRUE(Has(past.body, R"("field":"expires_at","code":"in_the_past")")) << past.body;

  EXPECT_EQ(Do("DELETE", base + "/api-keys/" + id).status, 204);
  // Only one key was ever stored, as the refused requests left none, so no entry with a null
  // revoked_at may remain in the list.
  EXPECT_FALSE(Has(Do("GET", base + "/api-keys").body, R"("revoked_at":null)"));
  EXPECT_EQ(Do("DELETE", "/marinas/" + foreign_.ID() + "/api-keys/" + id).status, 404);

  // With no body the code gets the default lifetime: ten minutes after the fixture's now.
  auto code = Do("POST", base + "/devices/pairing-codes");
  ASSERT_EQ(code.status, 201) << code.body;
  EXPECT_EQ(TenancyMember(code.body, "expires_at"), api::FormatInstant(now_ + 10min));
  EXPECT_EQ(TenancyMember(code.body, "code").size(), 9u);
  EXPECT_TRUE(Has(code.body, R"("fingerprint":null)")) << code.body;
  // 59 lies just outside the allowed range. The other value is close to the smallest int64, where
  // converting seconds to a finer unit before the range check would overflow.
  for (const char* body : {R"({"ttl_seconds":59})", R"({"ttl_seconds":-9223372036854775807})"}) {
    auto res = Do("POST", base + "/devices/pairing-codes", {}, body);
    EXPECT_EQ(res.status, 400) << body;
    EXPECT_TRUE(Has(res.body, R"("field":"ttl_seconds","code":"out_of_range")")) << res.body;
  }
  // The member name is misspelt on purpose. If it were ignored, the request would fall back to the
  // default lifetime and answer 201.
  EXPECT_EQ(Do("POST", base + "/devices/pairing-codes", {}, R"({"tll_seconds":60})").status, 400);
  EXPECT_EQ(Do("POST", base + "/devices/pairing-codes", {}, R"({"ttl_seconds":3600})").status,
            201);

  // Two pairing codes have been issued by now, yet the list is empty: a code alone doesn't make a
  // device.
  auto devices = Do("GET", base + "/devices");
  EXPECT_EQ(devices.status, 200);
  EXPECT_EQ(devices.body, R"({"items":[]})");
  EXPECT_EQ(Do("DELETE", base + "/devices/" + store::NewID()).status, 404);
}

}  // namespace
}  // namespace vorlo::http::admin
