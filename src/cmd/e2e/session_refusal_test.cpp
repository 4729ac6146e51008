// Access taken back refuses the very next request that shows the old credential: on the process
// that took it back and, with several `vorlo serve` processes on one PostgreSQL database, on
// every other. A logout ends the session, a new password ends the user's other sessions, a
// membership removed or a role changed holds from the next request on.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "cmd/e2e/harness.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

enum class Takeback { kLogout, kPasswordChange, kMemberRemoved, kRoleChanged };

struct Case {
  const char* name;
  Takeback takeback;
  int want;  // the status of the next read through the old credential
};

const Case kCases[] = {
    {"logout", Takeback::kLogout, 401},
    {"password change", Takeback::kPasswordChange, 401},
    // A marina outside the caller's grants reads as missing.
    {"member removed", Takeback::kMemberRemoved, 404},
    // "viewer" holds no "customers.read".
    {"role changed", Takeback::kRoleChanged, 403},
};

class SessionRefusalTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(SessionRefusalTest, NextRequestRefusedOnEveryProcess) {
  e2e::Server a(GetParam());
  e2e::Client owner(a);
  ASSERT_EQ(owner.Login().status, 200);
  e2e::Response created = owner.Post(owner.MarinaPath() + "/customers",
                                     R"({"kind":"person","first_name":"Anna","last_name":"Rossi"})");
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string customer = owner.MarinaPath() + "/customers/" +
                               json::parse(created.body)["customer"]["id"].get<std::string>();

  // Where the refused request goes: the process that took the access back and, on PostgreSQL,
  // a second process that only shares the database.
  std::vector<std::string> targets = {a.addr()};
  std::unique_ptr<e2e::Process> peer;
  if (GetParam() == store::Kind::kPostgres) {
    auto [p, addr] = a.StartPeer();
    peer = std::move(p);
    targets.push_back(addr);
  }

  int n = 0;
  for (const std::string& target : targets) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + " seen on " + (target == a.addr() ? "A" : "B"));
      const std::string email = "staff" + std::to_string(++n) + "@example.com";
      e2e::AddMember(a, owner.MarinaID(), email, "office");
      const std::string user_id =
          a.db().QueryRow(Context(), "SELECT id FROM users WHERE email = ?", {email})->Text(0);

      // The member's session on A; `seen` shows a credential of the same user on the target:
      // the same cookie, or for the password change a session of its own.
      e2e::Client self(a);
      ASSERT_EQ(self.Login(email).status, 200);
      e2e::Client seen = self.At(target);
      if (c.takeback == Takeback::kPasswordChange) {
        seen = e2e::Client(target);
        ASSERT_EQ(seen.Login(email).status, 200);
      }
      ASSERT_EQ(seen.Get(customer).status, 200);

      const std::string member = owner.MarinaPath() + "/members/" + user_id;
      switch (c.takeback) {
        case Takeback::kLogout:
          ASSERT_EQ(self.Post("/api/admin/v1/auth/logout", "").status, 204);
          break;
        case Takeback::kPasswordChange: {
          e2e::Response r = self.Post(
              "/api/admin/v1/auth/password",
              json{{"current_password", e2e::kOwnerPassword},
                   {"new_password", "a different horse battery staple"}}
                  .dump());
          ASSERT_EQ(r.status, 204) << r.body;
          break;
        }
        case Takeback::kMemberRemoved:
          ASSERT_EQ(owner.Delete(member).status, 204);
          break;
        case Takeback::kRoleChanged: {
          e2e::Response r = owner.Patch(member, R"({"role":"viewer"})");
          ASSERT_EQ(r.status, 200) << r.body;
          break;
        }
      }
      e2e::Response next = seen.Get(customer);
      EXPECT_EQ(next.status, c.want) << next.body;
      if (c.takeback == Takeback::kPasswordChange) {
        // The session that changed the password goes on.
        EXPECT_EQ(self.Get(customer).status, 200);
      }
      if (c.takeback == Takeback::kRoleChanged) {
        // The session itself lives on with the new role's rights.
        EXPECT_EQ(seen.Get("/api/admin/v1/auth/me").status, 200);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, SessionRefusalTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
