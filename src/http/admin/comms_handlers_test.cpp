/*
 * Exercises the communications endpoints of the admin API over HTTP, from router to database. The
 * fixture builds a comms service on the tenancy test database, mounts it in a router with token
 * authentication and keeps a test server in front. Tests seed a sent campaign directly through the
 * store, then send requests with Do and check status, headers and body. Two tokens separate a full
 * owner from an API key that may only send, which shows what is withheld from a caller without
 * customer access.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "domain/comms/service.h"
#include "domain/marina/tenancy_fixture_test.h"
#include "http/admin/api_key_auth_test.h"
#include "http/admin/handler.h"
#include "http/middleware/testing.h"
#include "http/router/router.h"
#include "store/communications.h"

namespace vorlo::http::admin {
namespace {

using middleware::TestServer;
using nlohmann::json;

// SetUp maps these two tokens to principals; Do uses the owner's unless a test passes another.
constexpr std::string_view kCommOwnerToken = "vo_live_comm_owner";
constexpr std::string_view kCommSenderToken = "vo_live_comm_sender";  // may not read customers

class CommHandlerTest : public tenancytest::TenancyDBTest {
 protected:
  // The base SetUp has to run first, because the organisation, marina, database and clock used
  // below come from the base fixture. The service and the authenticator must exist before the
  // router, which receives raw pointers to both.
  void SetUp() override {
    TenancyDBTest::SetUp();
    comms_ = std::make_unique<comms::Service>(
        comms::Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    auth::Principal owner = UserWith(AddUser("owner@porto.it", "Olga"), org_id_, "",
                                     auth::Role::kOwner);
    auth::Principal sender;
    sender.kind = std::string(auth::kKindAPIKey);
    sender.api_key_id = store::NewID();
    // The grant ties the key to this marina but gives it no role, so what it may do rests on the
    // single scope set on the next line.
    sender.grants.push_back(auth::Grant{org_id_, marina_.ID(), auth::Role::kNone});
    sender.scopes = {auth::Permission::kCommunicationsSend};
    auth_ = std::make_unique<testing::ApiKeyTestAuth>(testing::ApiKeyTestAuth::Tokens{
        {std::string(kCommOwnerToken), owner}, {std::string(kCommSenderToken), sender}});
    router::RouterDeps d;
    d.clock = &clock_;
    d.auth = auth_.get();
    d.ready = [](const Context&) -> int64_t { return 1; };
    d.admin = NewArea({.clock = &clock_, .communications = comms_.get()});
    srv_ = std::make_unique<TestServer>(router::AsHandler(router::NewRouter(std::move(d))));
    base_ = "/marinas/" + marina_.ID() + "/communications";
  }

  // The headers are taken by value, so the appended Authorization does not change a test case's
  // own list. A request without a body also goes out without a Content-Type, which is how the
  // bodiless cancel and preview calls are made.
  TestServer::Response Do(std::string_view method, const std::string& path,
                          TestServer::HeaderList headers = {}, std::string_view body = {},
                          std::string_view token = kCommOwnerToken) {
    headers.emplace_back("Authorization", "Bearer " + std::string(token));
    if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
    return srv_->Do(method, "/api/admin/v1" + path, headers, body);
  }

  // A sent communication with one recipient per name, in the order given.
  std::string SentTo(const std::vector<std::string>& last_names) {
    // The row goes in through the store and not through the service, so a campaign can be in
    // status "sent" without anything having been scheduled or delivered.
    store::CommCampaign c;
    c.id = store::NewID();
    c.marina_id = marina_.ID();
    c.name = "Offer";
    c.category = "service";
    c.audience = store::JSON("{}");
    c.channels = store::Strings{"email"};
    c.body_md = "Text";
    c.attachments = store::JSON("[]");
    c.counts = store::JSON("{}");
    c.status = "sent";
    c.scheduled_at = c.sent_at = c.created_at = c.updated_at = now_;
    store::InsertCommCampaign(ctx_, db(), c);
    std::vector<store::CommRecipient> rows;
    // Each name gets its own customer, even if a name repeats. The customer is inserted before the
    // recipient that refers to it, and all recipients are inserted together after the loop.
    for (const std::string& name : last_names) {
      std::string customer = store::NewID();
      db().Exec(ctx_,
                "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
                "VALUES (?, ?, 'person', ?, ?, ?)",
                {customer, marina_.ID(), name, now_, now_});
      rows.push_back(store::CommRecipient{.id = store::NewID(),
                                          .marina_id = marina_.ID(),
                                          .campaign_id = c.id,
                                          .customer_id = customer,
                                          .status = "skipped_no_email",
                                          .message_id = {},
                                          .created_at = now_,
                                          .updated_at = now_});
    }
    store::InsertCommRecipients(ctx_, db(), rows);
    return c.id;
  }

  std::string base_;
  // Members are destroyed in reverse order, so the server goes first, then the authenticator and
  // the service its router points to. Moving srv_ above them would leave the router with dangling
  // pointers during teardown.
  std::unique_ptr<comms::Service> comms_;
  std::unique_ptr<testing::ApiKeyTestAuth> auth_;
  std::unique_ptr<TestServer> srv_;
};
VORLO_TENANCY_SUITE(CommHandlerTest);

TEST_P(CommHandlerTest, RecipientsFileGuardsNamesAndPagesThroughEveryone) {
  std::vector<std::string> names = {"=HYPERLINK(1)", "Rossi, Anna", "Blu"};
  // Three special names plus 400 plain ones make 403 recipients, enough to show whether the export
  // goes on past a first batch.
  for (int i = 0; i < 400; ++i) names.push_back("N" + std::to_string(i));
  std::string id = SentTo(names);

  // The file is expected to hold everyone, so limit=1 neither shortens it nor does the unreadable
  // cursor turn it into an error.
  auto file = Do("GET", base_ + "/" + id + "/recipients?format=csv&limit=1&cursor=junk");
  ASSERT_EQ(file.status, 200) << file.body;
  EXPECT_EQ(file.headers.Get("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(file.headers.Get("Cache-Control"), "no-store");
  // 403 recipients and one header row, each ended by a newline, give 404. No name contains a
  // newline that would disturb the count.
  EXPECT_EQ(std::count(file.body.begin(), file.body.end(), '\n'), 404);
  // A cell that starts with "=" would be run as a formula by a spreadsheet; the leading apostrophe
  // makes it plain text. The next check covers the comma in a name, which needs quotes to stay in
  // one column.
  EXPECT_NE(file.body.find(",'=HYPERLINK(1),skipped_no_email,,\n"), std::string::npos);
  EXPECT_NE(file.body.find(",\"Rossi, Anna\",skipped_no_email,,\n"), std::string::npos);
  EXPECT_NE(file.body.find(",Blu,skipped_no_email,,\n"), std::string::npos);

  // Without customers.read: no names, in the file or in JSON.
  auto blind = Do("GET", base_ + "/" + id + "/recipients?format=csv", {}, {}, kCommSenderToken);
  // The status is asserted first, since an error body would also lack the name and let the next
  // check pass for the wrong reason.
  ASSERT_EQ(blind.status, 200) << blind.body;
  EXPECT_EQ(blind.body.find("Blu"), std::string::npos);
  auto page = Do("GET", base_ + "/" + id + "/recipients?limit=2", {}, {}, kCommSenderToken);
  ASSERT_EQ(page.status, 200) << page.body;
  json p = json::parse(page.body);
  ASSERT_EQ(p["items"].size(), 2u);
  EXPECT_FALSE(p["items"][0]["customer"].contains("display_name"));
  EXPECT_FALSE(p["items"][0].contains("delivery_status"));
  // Two of 403 recipients were returned, so there must be a cursor for the rest.
  EXPECT_TRUE(p["next_cursor"].is_string());

  // A fresh id matches no campaign. The answer must be an ordinary problem document with no
  // download header, so the lookup has to fail before any header of the file is set.
  auto missing = Do("GET", base_ + "/" + store::NewID() + "/recipients?format=csv");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.headers.Get("Content-Disposition"), "");
  EXPECT_NE(missing.headers.Get("Content-Type").find("problem+json"), std::string::npos);
}

TEST_P(CommHandlerTest, RequestsAndRefusals) {
  struct Case {
    std::string what;
    std::string method;
    std::string path;
    TestServer::HeaderList headers;
    std::string body;
    int status;
    std::string want;  // a text the answer holds
  };
  std::string sent = SentTo({"Rossi"});
  // The cancel rows walk through the version check: no If-Match gives 428, the unreadable "x"
  // gives 412, and "1" gets past it to the 409 for a campaign already sent. The rows run in order
  // against the same campaign, so none of them may change it.
  std::vector<Case> cases = {
      {"unknown member", "POST", "", {}, R"({"name":"a","category":"service","x":1})", 400,
       "bad_request"},
      {"trailing bytes", "POST", "", {}, R"({"name":"a","category":"service"} 1)", 400,
       "bad_request"},
      {"not an instant", "POST", "", {}, R"({"name":"a","category":"service","scheduled_at":"1"})",
       400, "bad_request"},
      {"subject break", "POST", "", {},
       R"({"name":"a","category":"service","subject":"a\nb","body_md":"{{#each"})", 400,
       "\"subject\""},
      {"six attachments", "POST", "", {},
       R"({"name":"a","category":"service","attachments":[{},{},{},{},{},{}]})", 400,
       "too_many"},
      {"no if-match", "POST", "/" + sent + "/cancel", {}, "", 428, "precondition_required"},
      {"not a version", "POST", "/" + sent + "/cancel", {{"If-Match", "x"}}, "", 412,
       "version_conflict"},
      {"sent", "POST", "/" + sent + "/cancel", {{"If-Match", "1"}}, "", 409, "conflict"},
      {"schedule without time", "POST", "/" + sent + "/schedule", {{"If-Match", "1"}}, "{}", 409,
       "conflict"},
      {"preview of nobody", "POST", "/" + sent + "/preview", {},
       R"({"customer_id":")" + store::NewID() + "\"}", 404, "not_found"},
  };
  for (const Case& c : cases) {
    auto r = Do(c.method, base_ + c.path, c.headers, c.body);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    EXPECT_NE(r.body.find(c.want), std::string::npos) << c.what << ": " << r.body;
  }
  // The one row is the campaign from SentTo; the refused creations left nothing behind.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM comm_campaigns"), 1);

  auto created = Do("POST", base_, {}, R"({"name":"Draft","category":"service"})");
  ASSERT_EQ(created.status, 201) << created.body;
  std::string draft = json::parse(created.body)["id"];
  // The draft has no time and the body gives none. The same "{}" that got 409 on the sent campaign
  // gets 400 here, because a draft can still be scheduled.
  auto past = Do("POST", base_ + "/" + draft + "/schedule", {{"If-Match", "1"}}, "{}");
  EXPECT_EQ(past.status, 400) << past.body;
  EXPECT_NE(past.body.find("\"past\""), std::string::npos) << past.body;
  // null keeps, the empty text removes; neither needs a template here.
  auto kept = Do("PATCH", base_ + "/" + draft, {{"If-Match", "1"}},
                 R"({"template_id":null,"channels":["sms"]})");
  // Version 1 still matches, so the refused schedule did not raise it; the successful patch moves
  // it to 2.
  ASSERT_EQ(kept.status, 200) << kept.body;
  EXPECT_EQ(kept.headers.Get("ETag"), "\"2\"");
  EXPECT_EQ(json::parse(kept.body)["channels"], json::array({"sms"}));
  auto preview = Do("POST", base_ + "/" + draft + "/preview", {}, {}, kCommSenderToken);
  ASSERT_EQ(preview.status, 200) << preview.body;
  json pv = json::parse(preview.body);
  EXPECT_FALSE(pv.contains("sample")) << "the caller may not read customers";
  // At least one recipient is required so that the equality below cannot hold as 0 = 0. Everyone
  // counted is then expected to be skipped for lack of consent.
  EXPECT_GE(pv["recipients"]["count"], 1);
  EXPECT_EQ(pv["recipients"]["count"], pv["recipients"]["skipped_no_consent"]);
}

}  // namespace
}  // namespace vorlo::http::admin
