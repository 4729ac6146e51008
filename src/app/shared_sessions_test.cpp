// Two applications on one database, each with its own handle and components, as two processes
// behind a load balancer: whatever one of them changes about a session, its user or a
// membership, the other refuses on the very next request that the old grant would have passed.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/components.h"
#include "config/config.h"
#include "domain/auth/service.h"
#include "domain/customer/service.h"
#include "domain/team/team.h"
#include "http/server/recorder.h"
#include "http/server/request.h"
#include "store/db/testdb.h"

namespace vorlo::app {
namespace {

constexpr const char* kSharedKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
constexpr std::string_view kSharedPassword = "shared sessions password";

class SharedSessionsTest : public ::testing::TestWithParam<store::Kind> {
 protected:
  void SetUp() override {
    tdb_ = std::make_unique<store::TestDB>(GetParam(), /*file=*/true);
    first_ = NewApp();
    second_ = NewApp();
    first_->Prepare(ctx_);
    second_->Prepare(ctx_);
    auth::CreateOwnerResult owner =
        first_->components().accounts->CreateOwner(ctx_, auth::CreateOwnerInput{
                                                             .email = "owner@example.com",
                                                             .name = "Owner",
                                                             .password = std::string(kSharedPassword),
                                                             .organization = "Org",
                                                             .marina_name = "Porto",
                                                             .marina_slug = "porto-shared"});
    marina_id_ = owner.marina_id;
    owner_token_ = Login(*first_, "owner@example.com");
    owner_ = first_->components().accounts->AuthenticateSession(ctx_, owner_token_);
    customer::Patch patch;
    patch.kind = "person";
    patch.first_name = "Anna";
    patch.last_name = "Rossi";
    customer_id_ =
        first_->components().customers->Create(ctx_, owner_, marina_id_, patch).customer.id;
  }

  // An application on a handle of its own to the test's database.
  std::unique_ptr<App> NewApp() {
    auto db = std::make_shared<store::DB>(
        store::DB::Open(ctx_, tdb_->url(), tdb_->path(), false));
    (first_db_ ? second_db_ : first_db_) = db;
    std::map<std::string, std::string> env = {
        {"VORLO_SECRET_KEY", kSharedKey}, {"VORLO_ADDR", "127.0.0.1:0"}, {"VORLO_LOG_LEVEL", "error"}};
    config::Config cfg = config::Load([env](std::string_view name) -> std::optional<std::string> {
      auto it = env.find(std::string(name));
      if (it == env.end()) return std::nullopt;
      return it->second;
    });
    ext::Options opts;
    opts.db = db;
    opts.argon2 = std::make_shared<const auth::Argon2Params>(
        auth::Argon2Params{.memory_kib = 64, .iterations = 1, .parallelism = 1});
    return App::NewWithOptions(ctx_, std::move(cfg), "v1.0.0", log::Logger(), {},
                               std::move(opts));
  }

  // One request through the application's own handler, as its server would hand it on.
  static http::server::ResponseRecorder Send(App& app, std::string method, std::string path,
                                             std::string_view token, std::string body = {}) {
    http::server::Headers headers;
    headers.Set("Host", "127.0.0.1");
    if (!token.empty()) headers.Set("Cookie", "vorlo_session=" + std::string(token));
    if (!body.empty()) headers.Set("Content-Type", "application/json");
    auto req = http::server::Request::ForTest(std::move(method), std::move(path),
                                              std::move(headers), std::move(body));
    http::server::ResponseRecorder w;
    app.components().router(Context(), *req, w);
    return w;
  }

  // Signs in through `app`; returns the session token of the answer's cookie.
  std::string Login(App& app, std::string_view email) {
    auto w = Send(app, "POST", "/api/admin/v1/auth/login", "",
                  "{\"email\":\"" + std::string(email) + "\",\"password\":\"" +
                      std::string(kSharedPassword) + "\"}");
    EXPECT_EQ(w.status(), 200) << w.body();
    for (std::string_view v : w.sent_headers().Values("Set-Cookie")) {
      if (v.starts_with("vorlo_session=")) {
        v.remove_prefix(std::string_view("vorlo_session=").size());
        return std::string(v.substr(0, v.find(';')));
      }
    }
    ADD_FAILURE() << "no session cookie";
    return "";
  }

  int GetCustomer(App& app, std::string_view token) {
    return Send(app, "GET", "/api/admin/v1/marinas/" + marina_id_ + "/customers/" + customer_id_,
                token)
        .status();
  }

  // A member of the marina with `role` and a password.
  std::string AddMember(std::string_view email, std::string_view role) {
    team::Member m = first_->components().team->AddMember(
        ctx_, &owner_, marina_id_,
        team::AddMemberInput{.email = std::string(email), .name = "Member",
                             .role = std::string(role)});
    first_->components().accounts->SetPassword(ctx_, m.user_id, kSharedPassword);
    return m.user_id;
  }

  // Declared in the order of their making: the applications go before their handles, the
  // handles before the database.
  Context ctx_;
  std::unique_ptr<store::TestDB> tdb_;
  std::shared_ptr<store::DB> first_db_;
  std::shared_ptr<store::DB> second_db_;
  std::unique_ptr<App> first_;
  std::unique_ptr<App> second_;
  std::string marina_id_;
  std::string owner_token_;
  auth::Principal owner_;
  std::string customer_id_;
};

// Each change is made through the first application after the second has just answered the
// same session with the customer; the second's next answer is the refusal.
TEST_P(SharedSessionsTest, ChangesThroughOneAreRefusedOnTheNextRequestThroughTheOther) {
  struct Case {
    std::string name;
    std::string role;  // of the member whose session is read; empty: a second owner session
    std::function<void(const std::string& user_id, const std::string& token)> change;
    int want;
  };
  App& a = *first_;
  const Case cases[] = {
      {"logout", "office",
       [&](const std::string&, const std::string& token) {
         a.components().accounts->Logout(ctx_, token);
       },
       401},
      {"password changed in another session", "",
       [&](const std::string&, const std::string&) {
         a.components().accounts->ChangePassword(ctx_, &owner_, kSharedPassword, "a new owner password");
       },
       401},
      {"member removed", "office",
       [&](const std::string& user_id, const std::string&) {
         a.components().team->RemoveMember(ctx_, &owner_, marina_id_, user_id);
       },
       404},
      {"role changed to one without customers.read", "office",
       [&](const std::string& user_id, const std::string&) {
         a.components().team->ChangeRole(ctx_, &owner_, marina_id_, user_id, "viewer");
       },
       403},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string user_id;
    std::string token;
    if (c.role.empty()) {
      token = Login(*second_, "owner@example.com");
    } else {
      const std::string email = "member" + std::to_string(++n) + "@example.com";
      user_id = AddMember(email, c.role);
      token = Login(*second_, email);
    }
    ASSERT_EQ(GetCustomer(*second_, token), 200);
    ASSERT_EQ(GetCustomer(*second_, token), 200);
    c.change(user_id, token);
    EXPECT_EQ(GetCustomer(*second_, token), c.want);
  }
  // The session that changed the password stays; the others' refusals were not a blanket one.
  EXPECT_EQ(GetCustomer(*second_, owner_token_), 200);
}

INSTANTIATE_TEST_SUITE_P(Engines, SharedSessionsTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::app
