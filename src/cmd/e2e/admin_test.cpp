// The admin API end to end, through the built executable: an owner's first day — login, two
// factors, a second marina with a member, an API key used as a bearer token, and the audit log
// that tells it all without a secret.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <thread>

#include "base/time.h"
#include "cmd/e2e/harness.h"
#include "domain/auth/totp.h"

namespace vorlo::cmd {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAreArray;
using namespace std::chrono_literals;
using nlohmann::json;

// Checks that `r` is the problem document `type` with `status`.
void ExpectProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "application/problem+json") << r.body;
  json p = json::parse(r.body, nullptr, false);
  ASSERT_TRUE(p.is_object()) << r.body;
  EXPECT_EQ(p.value("type", ""), type) << r.body;
  EXPECT_EQ(p.value("status", 0), status) << r.body;
}

std::string CodeAt(const std::string& secret, uint64_t step) { return auth::TOTPCode(secret, step); }
uint64_t StepNow() { return auth::TOTPStep(std::chrono::time_point_cast<Time::duration>(std::chrono::system_clock::now())); }

class AdminEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(AdminEndToEndTest, OwnerFirstDay) {
  e2e::Server server(GetParam());
  e2e::Client c(server);

  // Login and who am I.
  ExpectProblem(c.Login(e2e::kOwnerEmail, "not the password"), 401, "invalid_credentials");
  e2e::Response login = c.Login();
  ASSERT_EQ(login.status, 200) << login.body;
  ASSERT_FALSE(c.MarinaID().empty());
  e2e::Response me = c.Get("/api/admin/v1/auth/me");
  ASSERT_EQ(me.status, 200) << me.body;
  json mej = json::parse(me.body);
  EXPECT_EQ(mej["user"]["email"], e2e::kOwnerEmail);
  EXPECT_EQ(mej["user"]["totp_enabled"], false);
  EXPECT_EQ(mej["marinas"][0]["slug"], e2e::kMarinaSlug);

  // Second factor: enrol, confirm with a code of the returned secret; the session is renewed.
  e2e::Response enroll = c.Post("/api/admin/v1/auth/totp/enroll", "");
  ASSERT_EQ(enroll.status, 200) << enroll.body;
  const std::string secret = json::parse(enroll.body)["secret"];
  const std::string session_before = c.Cookie("vorlo_session");
  ExpectProblem(c.Post("/api/admin/v1/auth/totp/confirm", R"({"code":"000000x"})"), 400,
                "invalid_totp");
  uint64_t confirmed_step = StepNow();
  e2e::Response confirm = c.Post("/api/admin/v1/auth/totp/confirm",
                                 json{{"code", CodeAt(secret, confirmed_step)}}.dump());
  ASSERT_EQ(confirm.status, 200) << confirm.body;
  EXPECT_EQ(json::parse(confirm.body)["codes"].size(), 10u);
  EXPECT_NE(c.Cookie("vorlo_session"), session_before);
  EXPECT_EQ(c.Get("/api/admin/v1/auth/me").status, 200);

  // Logout, then login wants the code: none, a wrong one, the right one.
  ASSERT_EQ(c.Post("/api/admin/v1/auth/logout", "").status, 204);
  EXPECT_EQ(c.Get("/api/admin/v1/auth/me").status, 401);
  ExpectProblem(c.Login(), 401, "totp_required");
  std::string right = CodeAt(secret, confirmed_step + 1);  // a step later than the one used
  std::string wrong = right == "123456" ? "654321" : "123456";
  ExpectProblem(c.Login(e2e::kOwnerEmail, e2e::kOwnerPassword, wrong), 401, "invalid_totp");
  ASSERT_EQ(c.Login(e2e::kOwnerEmail, e2e::kOwnerPassword, right).status, 200);

  // An unsafe request without the CSRF header is refused and changes nothing.
  const std::string org = json::parse(c.Get("/api/admin/v1/auth/me").body)["organizations"][0]["id"];
  const std::string marinas_path = "/api/admin/v1/organizations/" + org + "/marinas";
  const std::string new_marina = R"({"name":"Porto Due","slug":"porto-due"})";
  c.SendCSRF(false);
  ExpectProblem(c.Post(marinas_path, new_marina), 403, "csrf_failed");
  c.SendCSRF(true);
  EXPECT_EQ(json::parse(c.Get(marinas_path).body)["items"].size(), 1u);

  // A second marina with a member, whose invitation goes out by mail.
  ExpectProblem(c.Post(marinas_path, R"({"name":"Porto Due","slug":"porto-due","extra":1})"), 400,
                "bad_request");
  e2e::Response created = c.Post(marinas_path, new_marina);
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string marina2 = json::parse(created.body)["id"];
  const std::string m2 = "/api/admin/v1/marinas/" + marina2;
  e2e::Response bad_role =
      c.Post(m2 + "/members", R"({"email":"mia@example.com","name":"Mia","role":"captain"})");
  ExpectProblem(bad_role, 400, "validation_failed");
  EXPECT_EQ(json::parse(bad_role.body)["errors"][0]["field"], "role") << bad_role.body;
  e2e::Response member = c.Post(m2 + "/members",
                                R"({"email":"mia@example.com","name":"Mia","role":"office"})");
  ASSERT_EQ(member.status, 201) << member.body;
  std::string mail;
  for (auto until = std::chrono::steady_clock::now() + 60s;
       mail.empty() && std::chrono::steady_clock::now() < until;) {
    for (const auto& f : std::filesystem::recursive_directory_iterator(server.mail_dir())) {
      if (f.is_regular_file()) mail += e2e::ReadFile(f.path());
    }
    if (mail.empty()) std::this_thread::sleep_for(100ms);
  }
  EXPECT_THAT(mail, HasSubstr("mia@example.com"));

  // An API key: its secret is shown once, kept sealed by the idempotency store, shown again
  // to the retry with the same key.
  const std::string key_body = R"({"name":"till","scopes":["marina.read"]})";
  e2e::Response key = c.Post(m2 + "/api-keys", key_body, {{"Idempotency-Key", "e2e-key-0001"}});
  ASSERT_EQ(key.status, 201) << key.body;
  const std::string token = json::parse(key.body)["secret"];
  ASSERT_GE(token.size(), 16u);
  e2e::Response retry = c.Post(m2 + "/api-keys", key_body, {{"Idempotency-Key", "e2e-key-0001"}});
  EXPECT_EQ(retry.status, 201);
  EXPECT_EQ(retry.body, key.body);
  EXPECT_EQ(retry.Header("Idempotent-Replayed"), "true");
  auto stored = server.db().QueryRow(
      Context(), "SELECT response_body FROM idempotency_keys WHERE key = ?",
      {std::string("e2e-key-0001")});
  ASSERT_TRUE(stored);
  const std::string row = stored->Bytes(0);
  for (size_t i = 0; i + 8 <= token.size(); ++i) {
    EXPECT_EQ(row.find(token.substr(i, 8)), std::string::npos) << "run at " << i;
  }
  // A stored answer that no longer opens is a server error, and runs nothing a second time.
  std::string altered = row;
  altered[altered.size() / 2] ^= 0x01;
  server.db().Exec(Context(), "UPDATE idempotency_keys SET response_body = ? WHERE key = ?",
                   {store::Value::Bytes(altered), std::string("e2e-key-0001")});
  ExpectProblem(c.Post(m2 + "/api-keys", key_body, {{"Idempotency-Key", "e2e-key-0001"}}), 500,
                "internal_error");
  EXPECT_EQ(json::parse(c.Get(m2 + "/api-keys").body)["items"].size(), 1u);

  // The key opens its own marina and no other.
  e2e::Client bot(server);
  bot.UseBearer(token);
  e2e::Response mine = bot.Get(m2);
  ASSERT_EQ(mine.status, 200) << mine.body;
  EXPECT_EQ(json::parse(mine.body)["slug"], "porto-due");
  ExpectProblem(bot.Get(c.MarinaPath()), 404, "not_found");

  // The audit log tells these steps, with no secret in any diff.
  e2e::Response audit = c.Get(m2 + "/audit-log");
  ASSERT_EQ(audit.status, 200) << audit.body;
  std::vector<std::string> actions;
  const json entries = json::parse(audit.body)["items"];
  for (const json& e : entries) actions.push_back(e["action"]);
  EXPECT_THAT(actions, ::testing::IsSupersetOf({"marina.create", "member.add", "api_key.create"}))
      << audit.body;
  // The key's prefix is public (lists show it); what follows it is the secret.
  const std::string hidden = token.substr(token.size() - 12);
  EXPECT_THAT(audit.body, Not(HasSubstr(hidden)));
  EXPECT_THAT(audit.body, Not(HasSubstr(secret.substr(0, 12))));
  EXPECT_THAT(server.Log(), Not(HasSubstr(hidden)));

  EXPECT_TRUE(server.Stop()) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Engines, AdminEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
