// Customer communications end to end, through the built executable: a promotional message to
// four customers of whom two may receive it, previewed, sent, carried out by the woken send job,
// its recipients read as JSON and as CSV, the mails with their one-click unsubscribe headers,
// the unsubscribe used twice and the link page after it, and the refusals of a sent communication and of a stale version.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "cmd/e2e/harness.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// The parameter is the kind of store. Each kind that store::TestKinds() returns gets its own run
// of the whole walk, on a server of its own.
class CommsEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(CommsEndToEndTest, PromotionalMessageGoesOutAndIsUnsubscribed) {
  // The base URL is fixed because the unsubscribe links in the mails start with it, and the
  // regular expression further down expects exactly this host.
  e2e::Server server(GetParam(), {{"VORLO_BASE_URL", "https://marina.example"}});
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string m = c.MarinaPath();

  // Creates a person and returns the new id. An empty email leaves the emails field out of the
  // request, and a consent of nullopt posts no consent record at all, which is not the same as
  // posting a refusal. The checks here are EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  auto AddCustomer = [&](const std::string& last, const std::string& email,
                         std::optional<bool> consent) {
    json body = {{"kind", "person"}, {"first_name", "Ada"}, {"last_name", last}};
    if (!email.empty()) body["emails"] = json::array({{{"label", "home"}, {"value", email}}});
    e2e::Response r = c.Post(m + "/customers", body.dump());
    EXPECT_EQ(r.status, 201) << r.body;
    std::string id = json::parse(r.body)["customer"]["id"];
    if (consent) {
      json cb = {{"kind", "marketing"},
                 {"policy_version", "v1"},
                 {"granted", *consent},
                 {"source", "desk"}};
      e2e::Response cr = c.Post(m + "/customers/" + id + "/consents", cb.dump());
      EXPECT_EQ(cr.status, 201) << cr.body;
    }
    return id;
  };
  // Four customers for three outcomes: Rossi and Neri have an address and consent, Blu has an
  // address without consent, Verdi has consent without an address. The counts below follow from
  // this, 4 = 2 queued + 1 without consent + 1 without email, so another customer here changes
  // them all.
  std::string rossi = AddCustomer("Rossi", "rossi@example.com", true);
  std::string neri = AddCustomer("Neri", "neri@example.com", true);
  AddCustomer("Blu", "blu@example.com", std::nullopt);
  AddCustomer("Verdi", "", true);

  // No channels are given, so the answer shows the default, email. The same input makes a second
  // draft at the end of the test.
  json input = {{"name", "Autumn offer"},
                {"category", "promotional"},
                {"subject", "News for {{customer.display_name}}"},
                {"body_md", "Dear **{{customer.first_name}}**, the yard is open."}};
  e2e::Response created = c.Post(m + "/communications", input.dump());
  ASSERT_EQ(created.status, 201) << created.body;
  EXPECT_EQ(created.Header("ETag"), "\"1\"");
  json comm = json::parse(created.body);
  EXPECT_EQ(comm["status"], "draft");
  EXPECT_EQ(comm["channels"], json::array({"email"}));
  const std::string path = m + "/communications/" + comm["id"].get<std::string>();

  // Bad input leaves nothing behind.
  EXPECT_EQ(c.Post(m + "/communications", R"({"name":"x","category":"service","extra":1})").status,
            400);
  // A value that is no timestamp and a valid timestamp in the past both give 400, while a template
  // that does not parse gives 422.
  EXPECT_EQ(c.Post(m + "/communications",
                   R"({"name":"x","category":"service","scheduled_at":"tomorrow"})")
                .status,
            400);
  e2e::Response past = c.Post(m + "/communications",
                              R"({"name":"x","category":"service","body_md":"b",)"
                              R"("scheduled_at":"2001-01-01T00:00:00Z"})");
  EXPECT_EQ(past.status, 400) << past.body;
  EXPECT_THAT(past.body, HasSubstr("\"past\""));
  e2e::Response broken = c.Post(m + "/communications",
                                R"({"name":"x","category":"service","body_md":"{{#each x"})");
  EXPECT_EQ(broken.status, 422) << broken.body;
  EXPECT_THAT(broken.body, HasSubstr("template_invalid"));
  // The four refused requests stored nothing, so the list still holds just the first draft.
  EXPECT_EQ(json::parse(c.Get(m + "/communications").body)["items"].size(), 1u);

  e2e::Response preview = c.Post(path + "/preview", "");
  ASSERT_EQ(preview.status, 200) << preview.body;
  json pv = json::parse(preview.body);
  ASSERT_TRUE(pv.contains("sample")) << preview.body;
  // The count covers the skipped customers too: 4 less 1 and 1 leaves the 2 that will be mailed.
  EXPECT_EQ(pv["recipients"],
            json::parse(R"({"count":4,"skipped_no_consent":1,"skipped_no_email":1})"));
  // Every customer has the first name Ada, so the check holds whichever of them the sample is made
  // for. The bold marks around the name show that the placeholder is filled and the Markdown
  // turned into HTML.
  EXPECT_THAT(pv["sample"]["subject"].get<std::string>(), HasSubstr("News for Ada "));
  EXPECT_THAT(pv["sample"]["html"].get<std::string>(), HasSubstr("<strong>Ada</strong>"));

  // Without If-Match the send is refused with 428 and the version stays 1, which is why the next
  // request can still name version 1.
  EXPECT_EQ(c.Post(path + "/send", "").status, 428);
  e2e::Response sent = c.Post(path + "/send", "", {{"If-Match", "1"}});
  ASSERT_EQ(sent.status, 200) << sent.body;
  // The send itself only schedules. The job does the mailing later, so the final status has to be
  // polled for.
  EXPECT_EQ(json::parse(sent.body)["status"], "scheduled");
  EXPECT_EQ(sent.Header("ETag"), "\"2\"");

  // The send job is woken by the send: the communication is sent within moments.
  json got;
  // Asks every 100 ms for at most 60 seconds. `got` keeps the last answer, which is printed on
  // failure and later supplies the version for the cancellation.
  for (auto until = std::chrono::steady_clock::now() + 60s;
       std::chrono::steady_clock::now() < until;) {
    got = json::parse(c.Get(path).body);
    if (got["status"] == "sent") break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(got["status"], "sent") << got.dump() << server.Log();
  EXPECT_EQ(got["counts"],
            json::parse(R"({"queued":2,"skipped_no_consent":1,"skipped_no_email":1})"));
  EXPECT_TRUE(got.contains("sent_at"));

  e2e::Response rec = c.Get(path + "/recipients?status=queued");
  ASSERT_EQ(rec.status, 200) << rec.body;
  json recipients = json::parse(rec.body);
  ASSERT_EQ(recipients["items"].size(), 2u);
  EXPECT_TRUE(recipients["next_cursor"].is_null());
  EXPECT_THAT(recipients["items"][0]["customer"]["display_name"].get<std::string>(),
              HasSubstr("Ada"));
  // The format is matched by case: "CSV" is not refused but answered as JSON.
  EXPECT_THAT(c.Get(path + "/recipients?format=CSV").Header("Content-Type"),
              HasSubstr("application/json"));
  // The limit does not shorten the CSV. The body has five line ends, one for the header and one
  // for each of the four recipients, the skipped ones included.
  e2e::Response csv = c.Get(path + "/recipients?format=csv&limit=1");
  ASSERT_EQ(csv.status, 200) << csv.body;
  EXPECT_EQ(csv.Header("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(csv.Header("Content-Disposition"), "attachment; filename=\"recipients.csv\"");
  EXPECT_EQ(csv.body.substr(0, csv.body.find('\n')),
            "customer_id,display_name,status,delivery_status,sent_at");
  EXPECT_EQ(std::count(csv.body.begin(), csv.body.end(), '\n'), 5);
  EXPECT_THAT(csv.body, HasSubstr(rossi + ",Ada Rossi,queued,"));
  // An error must not carry the attachment header, or a browser would save the problem as
  // recipients.csv.
  e2e::Response missing = c.Get(m + "/communications/" + std::string(36, '0') +
                                "/recipients?format=csv");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.Header("Content-Disposition"), "");

  // Both mails carry the one-click unsubscribe headers.
  std::vector<std::string> mails;
  // A queued recipient does not mean that the mail is already written, so the files are polled for
  // as well. The list is cleared on each pass so that no mail counts twice, and the directory is
  // tested first because the iterator throws when it is missing.
  for (auto until = std::chrono::steady_clock::now() + 60s;
       mails.size() < 2 && std::chrono::steady_clock::now() < until;) {
    mails.clear();
    if (std::filesystem::exists(server.mail_dir())) {
      for (const auto& f : std::filesystem::recursive_directory_iterator(server.mail_dir())) {
        std::string text = e2e::ReadFile(f.path());
        if (f.is_regular_file() && text.find("List-Unsubscribe") != std::string::npos) {
          mails.push_back(text);
        }
      }
    }
    if (mails.size() < 2) std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(mails.size(), 2u) << server.Log();
  std::string unsubscribe_path;
  std::string owner_mail;
  // The pattern captures the path without the host, since the test must call the server at its
  // local address. Rossi's link is the one kept, because the consents and messages of that
  // customer are examined below.
  for (const std::string& mail : mails) {
    EXPECT_THAT(mail, HasSubstr("List-Unsubscribe-Post: List-Unsubscribe=One-Click"));
    std::smatch match;
    ASSERT_TRUE(std::regex_search(
        mail, match,
        std::regex("List-Unsubscribe: <https://marina\\.example(/api/public/v1/porto-uno/"
                   "links/[0-9A-Z]{52}/unsubscribe)>")))
        << mail;
    if (mail.find("rossi@example.com") != std::string::npos) unsubscribe_path = match[1];
  }
  ASSERT_FALSE(unsubscribe_path.empty());

  // The one-click request: 204, and 204 again without a second withdrawal.
  e2e::Response first = app::testing::Do(
      server.addr(), "POST", unsubscribe_path,
      {{"Content-Type", "application/x-www-form-urlencoded"}}, "List-Unsubscribe=One-Click");
  // This request does not go through the logged-in client: the token in the path is all that it
  // presents.
  EXPECT_EQ(first.status, 204) << first.body;
  // The repeat has neither body nor content type and still gets 204. That it changed nothing shows
  // in the count of withdrawals below.
  e2e::Response again = app::testing::Do(server.addr(), "POST", unsubscribe_path);
  EXPECT_EQ(again.status, 204) << again.body;
  // The link page now says the customer is unsubscribed.
  const std::string link_path =
      unsubscribe_path.substr(0, unsubscribe_path.size() - std::string("/unsubscribe").size());
  e2e::Response page = app::testing::Do(server.addr(), "GET", link_path);
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_EQ(page.Header("Cache-Control"), "no-store");
  EXPECT_EQ(page.Header("X-Robots-Tag"), "noindex");
  json link = json::parse(page.body);
  EXPECT_EQ(link["purpose"], "unsubscribe");
  EXPECT_EQ(link["marina"]["name"], "Porto Uno") << page.body;
  EXPECT_EQ(link["unsubscribe"]["subscribed"], false) << page.body;
  EXPECT_FALSE(link.contains("signature"));
  // The list also holds the consent given at the desk under policy "v1". Counting by policy
  // version leaves the withdrawals made through the link: two requests, one record.
  json consents = json::parse(c.Get(m + "/customers/" + rossi + "/consents").body);
  int withdrawals = 0;
  for (const json& k : consents["items"]) {
    if (k["policy_version"] == "unsubscribe-link") {
      ++withdrawals;
      EXPECT_EQ(k["granted"], false);
      EXPECT_EQ(k["source"], "online");
    }
  }
  EXPECT_EQ(withdrawals, 1) << consents.dump();

  e2e::Response msgs = c.Get(m + "/customers/" + rossi + "/messages");
  ASSERT_EQ(msgs.status, 200) << msgs.body;
  json messages = json::parse(msgs.body);
  // One message for each of the two customers shows that the job did not mail anyone twice.
  ASSERT_EQ(messages["items"].size(), 1u);
  EXPECT_EQ(messages["items"][0]["category"], "promotional");
  EXPECT_EQ(messages["items"][0]["source_type"], "communication");
  EXPECT_EQ(messages["items"][0]["template"], "communication");
  EXPECT_EQ(json::parse(c.Get(m + "/customers/" + neri + "/messages").body)["items"].size(), 1u);

  // A sent communication cannot be cancelled; a stale version is refused.
  e2e::Response cancel = c.Post(path + "/cancel", "", {{"If-Match", got["version"].dump()}});
  // `got` was read after the sending, so its version is current and the refusal is about the
  // status: 409, not 412.
  EXPECT_EQ(cancel.status, 409) << cancel.body;
  EXPECT_THAT(cancel.body, HasSubstr("\"conflict\""));
  e2e::Response other = c.Post(m + "/communications", input.dump());
  ASSERT_EQ(other.status, 201);
  std::string other_path = m + "/communications/" + json::parse(other.body)["id"].get<std::string>();
  e2e::Response stale = c.Patch(other_path, R"({"name":"Renamed"})", {{"If-Match", "7"}});
  EXPECT_EQ(stale.status, 412) << stale.body;
  // The refused change left the draft at version 1, so the same change now succeeds with that
  // version.
  e2e::Response renamed = c.Patch(other_path, R"({"name":"Renamed"})", {{"If-Match", "1"}});
  EXPECT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_EQ(json::parse(renamed.body)["name"], "Renamed");

  EXPECT_TRUE(server.Stop()) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Engines, CommsEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
