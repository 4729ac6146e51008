/*
 * Drives the account endpoints of the admin API over a test HTTP server: a request passes the
 * router and the session check, reaches an auth service working on the test database, and comes
 * back as status, cookies and JSON text to assert on. The fixture builds that stack anew for a
 * test and creates one owner account in it. A small browser struct carries the cookies of one
 * answer into the next request. Within a test the steps build on each other through the account's
 * password, its second factor, the captured reset mails and a clock moved by hand, so their order
 * matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "base/log_capture.h"
#include "crypto/keyring.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/auth/service.h"
#include "domain/auth/totp.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/marina/service.h"
#include "http/sse/server.h"
#include "http/admin/handler.h"
#include "http/middleware/auth.h"
#include "http/middleware/testing.h"
#include "http/router/router.h"

namespace vorlo::http::admin {
namespace {

using middleware::TestServer;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// SetUp creates the owner with this, and login bodies splice it into JSON text unescaped, so it
// must hold no quote or backslash.
constexpr std::string_view kAccountPassword = "correct horse battery";

// The real credential checks of the accounts service.
class AccountTestAuth : public middleware::Authenticator {
 public:
  // Keeps a bare reference, so the service has to outlive this object; the fixture declares
  // accounts_ before auth_ for that.
  explicit AccountTestAuth(auth::Service& s) : s_(s) {}
  auth::Principal AuthenticateAPIKey(const Context& ctx, std::string_view t) override {
    return s_.AuthenticateAPIKey(ctx, t);
  }
  auth::Principal AuthenticateDevice(const Context& ctx, std::string_view t) override {
    return s_.AuthenticateDevice(ctx, t);
  }
  auth::Principal AuthenticateSession(const Context& ctx, std::string_view t) override {
    return s_.AuthenticateSession(ctx, t);
  }

 private:
  auth::Service& s_;
};

// Keeps the reset mails instead of sending them.
class AccountTestMailer : public auth::Mailer {
 public:
  void EnqueueInvitation(const Context&, store::Runner&, const auth::InvitationMail&) override {}
  void EnqueuePasswordReset(const Context&, store::Runner&,
                            const auth::PasswordResetMail& mail) override {
    // Stores a copy, so the token can still be read after the request that queued the mail has
    // ended.
    resets.push_back(mail);
  }
  // In the order they were queued; the reset test counts the entries and takes its token from
  // entry 0.
  std::vector<auth::PasswordResetMail> resets;
};

// A browser: the session and CSRF cookies it was last given.
struct AccountBrowser {
  // Both start empty. Send takes an empty session as not logged in and then leaves out the cookies
  // and the CSRF header together.
  std::string session, csrf;
};

// Ada owns an organisation of her own, apart from the one behind the base fixture's marina_. The
// stream test relies on that split to have a marina she cannot reach.
class AccountHandlerTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    // Has to run first: the services below are built on db().
    DBTest::SetUp();
    auth::Options o;
    // Argon2 is slow by design. 64 KiB, one pass and one lane keep a hash cheap, which counts here
    // because a single test may log in half a dozen times.
    o.argon2 = auth::Argon2Params{.memory_kib = 64, .iterations = 1, .parallelism = 1};
    accounts_ = std::make_unique<auth::Service>(db(), clock_, keys_, audit_, &mailer_,
                                                log_.logger(), o);
    accounts_->CreateOwner(ctx_, {.email = "ada@example.com",
                                  .name = "Ada",
                                  .password = std::string(kAccountPassword),
                                  .organization = "Porto SpA",
                                  .marina_name = "Porto Uno",
                                  .marina_slug = "porto-tre"});
    auth_ = std::make_unique<AccountTestAuth>(*accounts_);
    meta_.version = "1.2.3";
    meta_.api_version = "v1";
    meta_.capabilities = {"a"};
    // The meta test expects "a" from the fixed list and "b" from this callback together in one
    // capabilities array.
    meta_.dynamic = [] { return std::vector<std::string>{"b"}; };
    router::RouterDeps d;
    d.clock = &clock_;
    d.auth = auth_.get();
    d.ready = [](const Context&) -> int64_t { return 1; };
    // Deps is filled by position, so these values must keep the order of its fields.
    marinas_ = std::make_unique<marina::Service>(
        marina::Deps{&db(), &clock_, &audit_, &outbox_, log_.logger()});
    // No event bus: these tests never get as far as opening a stream.
    sse_ = std::make_unique<sse::Server>(nullptr, nullptr, log_.logger());
    // secure_cookies is left out here, and the login test expects cookies without the Secure
    // attribute. The test that needs it builds a server of its own.
    d.admin = NewArea({.clock = &clock_,
                       .sse = sse_.get(),
                       .meta = &meta_,
                       .accounts = accounts_.get(),
                       .stream_marinas = marinas_.get()});
    srv_ = std::make_unique<TestServer>(router::AsHandler(router::NewRouter(std::move(d))));
  }

  // A request as the browser sends it: its cookies, the CSRF header, a JSON body.
  TestServer::Response Send(std::string_view method, std::string_view op, AccountBrowser* b,
                            std::string_view body = {}) {
    TestServer::HeaderList h;
    if (b != nullptr && !b->session.empty()) {
      // The CSRF value goes out twice, as a cookie and as a header, on GET requests too.
      h.emplace_back("Cookie", "vorlo_session=" + b->session + "; vorlo_csrf=" + b->csrf);
      h.emplace_back("X-CSRF-Token", b->csrf);
    }
    // A request without a body, such as logout, carries no Content-Type. The refused login with an
    // empty body goes out that way as well.
    if (!body.empty()) h.emplace_back("Content-Type", "application/json");
    return srv_->Do(method, "/api/admin/v1" + std::string(op), h, body);
  }
  // Takes the cookies the answer set; returns the Set-Cookie lines.
  static std::string TakeCookies(const TestServer::Response& r, AccountBrowser& b) {
    std::string all;
    for (std::string_view line : r.headers.Values("Set-Cookie")) {
      all += std::string(line) + "\n";
      // The names include the equals sign, so a longer cookie name with the same start does not
      // match. A line "vorlo_session=abc; Path=/" stores "abc", and a cleared "vorlo_session=;
      // Path=/" stores an empty text, which makes the browser anonymous again.
      for (auto [name, into] : {std::pair{"vorlo_session=", &b.session},
                                std::pair{"vorlo_csrf=", &b.csrf}}) {
        std::string_view n = name;
        if (line.substr(0, n.size()) == n) {
          // Shortens just the local view; the answer's header stays whole. If there is no
          // semicolon, find gives npos and substr takes the rest of the line.
          line.remove_prefix(n.size());
          *into = std::string(line.substr(0, line.find(';')));
        }
      }
    }
    return all;
  }
  // The extra text lands right after the password's closing quote, so it must begin with a comma,
  // as in ,"totp_code":"123456". A failed login is reported but still returns, with empty cookies,
  // since ASSERT macros cannot be used in a function that returns a value.
  AccountBrowser LoginAs(std::string_view extra = "") {
    AccountBrowser b;
    auto r = Send("POST", "/auth/login", nullptr,
                  R"({"email":"ada@example.com","password":")" + std::string(kAccountPassword) +
                      "\"" + std::string(extra) + "}");
    EXPECT_EQ(r.status, 200) << r.body;
    TakeCookies(r, b);
    return b;
  }
  // Searches the text instead of parsing JSON, and the first match wins. In {"type":"bad_request"}
  // the key is found at 1, the value starts 8 characters later at 9 and ends before the quote at
  // 20. An answer without a type gives an empty text, which the tables below use for success.
  static std::string ProblemType(const TestServer::Response& r) {
    auto at = r.body.find("\"type\":\"");
    if (at == std::string::npos) return "";
    at += 8;
    return r.body.substr(at, r.body.find('"', at) - at);
  }
  // The quote in front of the name keeps "secret" from matching a longer name that ends in it. The
  // value runs to the next quote with no unescaping, and a missing or null member gives an empty
  // text.
  static std::string TextMember(const std::string& body, std::string_view name) {
    std::string key = "\"" + std::string(name) + "\":\"";
    auto at = body.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    return body.substr(at, body.find('"', at) - at);
  }
  // The first of the recovery codes of an answer.
  static std::string FirstCode(const std::string& body) {
    // The key takes in the opening bracket and quote, so an empty array gives an empty text just
    // like a missing one.
    std::string key = "\"codes\":[\"";
    auto at = body.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    return body.substr(at, body.find('"', at) - at);
  }
  // Follows the test clock: two calls without a clock move in between return the same code.
  std::string CodeNow(const std::string& secret) {
    return auth::TOTPCode(secret, auth::TOTPStep(clock_.Now()));
  }

  // Members are destroyed from the bottom up, so the server goes first, then the authenticator and
  // the services it points to, and last what those were built on. Keep that order when adding one.
  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  audit::Writer audit_{clock_};
  log::Capture log_;
  AccountTestMailer mailer_;
  event::Outbox outbox_{clock_};
  std::unique_ptr<marina::Service> marinas_;
  std::unique_ptr<sse::Server> sse_;
  meta::Meta meta_;
  std::unique_ptr<auth::Service> accounts_;
  std::unique_ptr<AccountTestAuth> auth_;
  std::unique_ptr<TestServer> srv_;
};
VORLO_DB_SUITE(AccountHandlerTest);

TEST_P(AccountHandlerTest, LoginProfilePasswordAndLogout) {
  // Refused logins; a malformed body is refused before the service sees it.
  struct Refusal {
    std::string body;
    int status;
    std::string type;
  };
  // A wrong password and an unknown address must look alike, both 401 invalid_credentials, so the
  // answer does not tell which addresses have an account.
  const Refusal refusals[] = {
      {R"({"email":"ada@example.com","password":"x","remember":true})", 400, "bad_request"},
      {"", 400, "bad_request"},
      {R"({"email":"ada@example.com","password":"wrong password!!"})", 401,
       "invalid_credentials"},
      {R"({"email":"nobody@example.com","password":"wrong password!!"})", 401,
       "invalid_credentials"},
  };
  for (const Refusal& r : refusals) {
    auto res = Send("POST", "/auth/login", nullptr, r.body);
    EXPECT_EQ(res.status, r.status) << r.body << " " << res.body;
    EXPECT_EQ(ProblemType(res), r.type) << r.body;
    EXPECT_TRUE(res.headers.Values("Set-Cookie").empty());
  }

  AccountBrowser b;
  auto login = Send("POST", "/auth/login", nullptr,
                    R"({"email":"ada@example.com","password":")" +
                        std::string(kAccountPassword) + "\"}");
  ASSERT_EQ(login.status, 200) << login.body;
  std::string cookies = TakeCookies(login, b);
  EXPECT_EQ(b.session.size(), 43u) << cookies;
  EXPECT_FALSE(b.csrf.empty()) << cookies;
  // These two look at the joined lines of both cookies: one HttpOnly is enough to pass, while
  // Secure on either one fails.
  EXPECT_THAT(cookies, HasSubstr("HttpOnly"));
  EXPECT_THAT(cookies, Not(HasSubstr("Secure")));
  EXPECT_THAT(login.body, HasSubstr(R"("auth_method":"session")"));
  EXPECT_THAT(login.body, HasSubstr(R"("email":"ada@example.com")"));
  EXPECT_THAT(login.body, HasSubstr(R"("roles":["owner"])"));

  auto me = Send("GET", "/auth/me", &b);
  ASSERT_EQ(me.status, 200) << me.body;
  // Compared byte for byte, so a member that differs between two requests would break this.
  EXPECT_EQ(me.body, login.body);
  EXPECT_EQ(Send("GET", "/auth/me", nullptr).status, 401);

  // Profile: refusals change nothing; an empty patch changes nothing either.
  auto bad_locale = Send("PATCH", "/auth/me", &b, R"({"locale":"fr"})");
  EXPECT_EQ(bad_locale.status, 400);
  EXPECT_EQ(ProblemType(bad_locale), "validation_failed");
  EXPECT_THAT(bad_locale.body, HasSubstr(R"({"field":"locale","code":"invalid")"));
  // A known member with a refused value is validation_failed and names the field; an unknown
  // member is bad_request.
  EXPECT_EQ(ProblemType(Send("PATCH", "/auth/me", &b, R"({"nick":"A"})")), "bad_request");
  EXPECT_EQ(Send("PATCH", "/auth/me", &b, "{}").body, me.body);
  auto patched = Send("PATCH", "/auth/me", &b, R"({"name":"Ada L.","locale":null})");
  ASSERT_EQ(patched.status, 200) << patched.body;
  EXPECT_THAT(patched.body, HasSubstr(R"("locale":"it","name":"Ada L.","totp_enabled":false)"));

  // Password change.
  const Refusal changes[] = {
      {R"({"current_password":"wrong password!!","new_password":"another long one"})", 401,
       "invalid_credentials"},
      {R"({"current_password":")" + std::string(kAccountPassword) +
           R"(","new_password":"short"})",
       400, "weak_password"},
      {R"({"current_password":"x","new_password":"another long one","extra":1})", 400,
       "bad_request"},
  };
  // The session must survive these refusals, the 401 included, and the password must stay as it
  // was, because the change after the loop uses both.
  for (const Refusal& r : changes) {
    auto res = Send("POST", "/auth/password", &b, r.body);
    EXPECT_EQ(res.status, r.status) << r.body << " " << res.body;
    EXPECT_EQ(ProblemType(res), r.type) << r.body;
  }
  auto changed = Send("POST", "/auth/password", &b,
                      R"({"current_password":")" + std::string(kAccountPassword) +
                          R"(","new_password":"another long one"})");
  EXPECT_EQ(changed.status, 204) << changed.body;
  EXPECT_EQ(Send("GET", "/auth/me", &b).status, 200) << "the current session stays";

  // Logout ends the session and expires both cookies.
  AccountBrowser before = b;
  auto out = Send("POST", "/auth/logout", &b);
  EXPECT_EQ(out.status, 204) << out.body;
  std::string cleared = TakeCookies(out, b);
  EXPECT_THAT(cleared, HasSubstr("vorlo_session=;"));
  EXPECT_THAT(cleared, HasSubstr("vorlo_csrf=;"));
  EXPECT_EQ(Send("GET", "/auth/me", &before).status, 401);
  EXPECT_EQ(Send("POST", "/auth/login", nullptr,
                 R"({"email":"ada@example.com","password":"another long one"})")
                .status,
            200);
}

TEST_P(AccountHandlerTest, SecondFactorEnrolmentAndLogin) {
  AccountBrowser b = LoginAs();
  auto enrolled = Send("POST", "/auth/totp/enroll", &b);
  ASSERT_EQ(enrolled.status, 200) << enrolled.body;
  std::string secret = TextMember(enrolled.body, "secret");
  ASSERT_EQ(secret.size(), 32u);
  EXPECT_THAT(TextMember(enrolled.body, "otpauth_url"), HasSubstr("otpauth://totp/"));

  // The trailing x keeps this from matching the current code by chance, as a code is made of
  // digits.
  auto wrong = Send("POST", "/auth/totp/confirm", &b, R"({"code":"000000x"})");
  EXPECT_EQ(wrong.status, 400) << wrong.body;
  EXPECT_EQ(ProblemType(wrong), "invalid_totp");
  EXPECT_EQ(ProblemType(Send("POST", "/auth/totp/confirm", &b, R"({"cod":"1"})")),
            "bad_request");

  AccountBrowser before = b;
  auto confirmed = Send("POST", "/auth/totp/confirm", &b,
                        R"({"code":")" + CodeNow(secret) + "\"}");
  ASSERT_EQ(confirmed.status, 200) << confirmed.body;
  // Confirming revokes the session that asked for it, so b must take the new cookies or the calls
  // below would fail.
  TakeCookies(confirmed, b);
  EXPECT_NE(b.session, before.session) << "new cookies";
  std::string first_code = FirstCode(confirmed.body);
  EXPECT_EQ(Send("GET", "/auth/me", &before).status, 401) << "old sessions revoked";
  auto me = Send("GET", "/auth/me", &b);
  ASSERT_EQ(me.status, 200) << me.body;
  EXPECT_THAT(me.body, HasSubstr(R"("totp_enabled":true)"));

  // One second more than the usual 30-second TOTP step, so CodeNow yields a new code and not the
  // one just used to confirm.
  clock_.Advance(31s);
  auto regenerated = Send("POST", "/auth/recovery-codes", &b,
                          R"({"code":")" + CodeNow(secret) + "\"}");
  ASSERT_EQ(regenerated.status, 200) << regenerated.body;
  std::string recovery = FirstCode(regenerated.body);
  EXPECT_EQ(recovery.size(), 9u);
  EXPECT_NE(recovery, first_code);

  // Login with the second factor: the code's errors are 401 here, not 400.
  struct LoginCase {
    std::string extra;
    int status;
    std::string type;
  };
  clock_.Advance(31s);
  // The rows run in order and share state: the recovery code works once and fails on the next row.
  // Blank codes count as not given, hence totp_required and not invalid_totp. CodeNow is evaluated
  // while the table is built, and the clock stands still until the loop ends, so the last row's
  // code is still current.
  const LoginCase cases[] = {
      {"", 401, "totp_required"},
      {R"(,"totp_code":"  ")", 401, "totp_required"},
      {R"(,"totp_code":"000000")", 401, "invalid_totp"},
      {R"(,"recovery_code":"AAAA-AAAA")", 401, "invalid_totp"},
      {R"(,"totp_code":"","recovery_code":")" + recovery + "\"", 200, ""},
      {R"(,"recovery_code":")" + recovery + "\"", 401, "invalid_totp"},  // used up
      {R"(,"totp_code":")" + CodeNow(secret) + "\"", 200, ""},
  };
  for (const LoginCase& c : cases) {
    auto res = Send("POST", "/auth/login", nullptr,
                    R"({"email":"ada@example.com","password":")" +
                        std::string(kAccountPassword) + "\"" + c.extra + "}");
    EXPECT_EQ(res.status, c.status) << c.extra << " " << res.body;
    EXPECT_EQ(ProblemType(res), c.type) << c.extra;
    if (c.status != 200) {
      EXPECT_TRUE(res.headers.Values("Set-Cookie").empty());
    }
  }

  // The last row of the loop has used the current code, so disabling needs the next one.
  clock_.Advance(31s);
  auto disabled = Send("POST", "/auth/totp/disable", &b,
                       R"({"password":")" + std::string(kAccountPassword) + R"(","code":")" +
                           CodeNow(secret) + "\"}");
  EXPECT_EQ(disabled.status, 204) << disabled.body;
  EXPECT_THAT(Send("GET", "/auth/me", &b).body, HasSubstr(R"("totp_enabled":false)"));
}

TEST_P(AccountHandlerTest, MetaAndPasswordResetAreOpenToAll) {
  auto meta = Send("GET", "/meta", nullptr);
  ASSERT_EQ(meta.status, 200) << meta.body;
  // The whole body is compared, so the alphabetical order of the members counts and a new member
  // has to be added here too.
  EXPECT_EQ(meta.body,
            R"({"api_version":"v1","capabilities":["a","b"],"demo_pairing":false,)"
            R"("edition":"server","local_mode":false,"pricing_engine_version":1,)"
            R"("version":"1.2.3"})");

  // Known and unknown addresses get the same answer; only the account gets a mail.
  for (std::string_view email : {"nobody@example.com", "ADA@example.com"}) {
    // The second address differs in case from the stored one. The single mail counted after the
    // loop shows that it was matched all the same.
    auto res = Send("POST", "/auth/password-reset/request", nullptr,
                    R"({"email":")" + std::string(email) + "\"}");
    EXPECT_EQ(res.status, 204) << email << " " << res.body;
    EXPECT_TRUE(res.body.empty());
  }
  // An ASSERT, because entry 0 is read further down.
  ASSERT_EQ(mailer_.resets.size(), 1u);
  auto malformed = Send("POST", "/auth/password-reset/request", nullptr, R"({"email":"nope"})");
  EXPECT_EQ(malformed.status, 400) << malformed.body;
  EXPECT_EQ(ProblemType(malformed), "validation_failed");
  EXPECT_EQ(ProblemType(Send("POST", "/auth/password-reset/request", nullptr,
                             R"({"email":"a@example.com","x":1})")),
            "bad_request");
  // Both token and password are bad here and the password is what gets reported. The next request
  // has a long enough password, so its refusal is about the token.
  auto weak = Send("POST", "/auth/password-reset/confirm", nullptr,
                   R"({"token":"bogus","new_password":"short"})");
  EXPECT_EQ(ProblemType(weak), "weak_password") << weak.body;
  auto bogus = Send("POST", "/auth/password-reset/confirm", nullptr,
                    R"({"token":"bogus","new_password":"a long enough one"})");
  EXPECT_EQ(bogus.status, 400);
  EXPECT_EQ(ProblemType(bogus), "invalid_reset_token");
  auto reset = Send("POST", "/auth/password-reset/confirm", nullptr,
                    R"({"token":")" + mailer_.resets[0].token +
                        R"(","new_password":"a long enough one"})");
  EXPECT_EQ(reset.status, 204) << reset.body;
  EXPECT_EQ(Send("POST", "/auth/login", nullptr,
                 R"({"email":"ada@example.com","password":"a long enough one"})")
                .status,
            200);
}

TEST_P(AccountHandlerTest, SecureCookiesWhenConfigured) {
  // A second server over the fixture's services. Send is tied to srv_, so the request below goes
  // through Do with the full path and its own header.
  router::RouterDeps d;
  d.clock = &clock_;
  d.auth = auth_.get();
  d.ready = [](const Context&) -> int64_t { return 1; };
  d.admin = NewArea({.clock = &clock_, .accounts = accounts_.get(), .secure_cookies = true});
  TestServer secure(router::AsHandler(router::NewRouter(std::move(d))));
  auto login = secure.Do("POST", "/api/admin/v1/auth/login",
                         {{"Content-Type", "application/json"}},
                         R"({"email":"ada@example.com","password":")" +
                             std::string(kAccountPassword) + "\"}");
  ASSERT_EQ(login.status, 200) << login.body;
  auto lines = login.headers.Values("Set-Cookie");
  // The session and the CSRF cookie; the loop then asks for Secure on each line, not on the joined
  // text.
  ASSERT_EQ(lines.size(), 2u);
  for (std::string_view line : lines) EXPECT_THAT(std::string(line), HasSubstr("; Secure"));
}

TEST_P(AccountHandlerTest, StreamRefusesMarinasOutOfReachBeforeStreaming) {
  AccountBrowser b = LoginAs();
  struct StreamCase {
    std::string query;
    AccountBrowser* who;
    int status;
    std::string type;
  };
  // Another organisation's marina and a malformed id get the same 404, so the answer does not
  // reveal whether a marina exists. A row that passed these checks would go on to open a stream,
  // which this fixture has no event bus for.
  const StreamCase cases[] = {
      {"?marina_id=" + marina_.ID(), &b, 404, "not_found"},  // another organisation's marina
      {"?marina_id=not-a-uuid", &b, 404, "not_found"},
      {"", &b, 400, "bad_request"},
      {"?marina_id=" + marina_.ID(), nullptr, 401, "unauthorized"},
  };
  for (const StreamCase& c : cases) {
    auto res = Send("GET", "/stream" + c.query, c.who);
    EXPECT_EQ(res.status, c.status) << c.query << " " << res.body;
    EXPECT_EQ(ProblemType(res), c.type) << c.query;
    // A problem document as content type shows that the refusal came before any event stream was
    // begun.
    EXPECT_EQ(res.headers.Get("Content-Type"), "application/problem+json");
  }
}

}  // namespace
}  // namespace vorlo::http::admin
