// The public signing page end to end, through the built executable: an otp request with two
// signers whose invitations land as mails, each signer opening the link, reading the PDF,
// asking for a code (read back from the mail) and signing with it until the request is signed
// and its links are dead; a second request declined from its link; the per-network limit of
// the link operations; and neither a token nor a code in the server's log.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>

#include "app/testing.h"
#include "cmd/e2e/harness.h"
#include "cmd/e2e/mooring.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Opens an otp request for a transfer of the right of `berth_id` from `customers[0]` to `to`,
// on a new letter of `customers[0]`, one signer per customer; the server renders the letter and
// sends the request. Answers the request's id and the transfer's.
std::pair<std::string, std::string> OpenPublicRequest(e2e::Server& server, e2e::Client& c,
                                                      std::string_view berth_id,
                                                      std::string_view to,
                                                      const std::vector<std::string>& customers) {
  const std::string transfer = e2e::DraftTransfer(c, berth_id, customers[0], to);
  const std::string document = e2e::ComposeLetter(server, c.MarinaID(), customers[0]);
  std::vector<std::pair<std::string, std::string>> signers;
  for (const std::string& id : customers) signers.emplace_back("customer", id);
  return {e2e::OpenTransferRequest(server, c.MarinaID(), transfer, document, "otp", signers),
          transfer};
}

// The first match of `pattern`'s group in a mail to `to` that holds `marker`, waiting for it.
std::string FromMail(const e2e::Server& server, const std::string& to, const std::string& marker,
                     const std::regex& pattern, const std::set<std::string>& seen = {}) {
  for (auto until = std::chrono::steady_clock::now() + 60s;
       std::chrono::steady_clock::now() < until;) {
    for (const std::string& mail : e2e::Mails(server)) {
      if (mail.find(to) == std::string::npos || mail.find(marker) == std::string::npos) continue;
      std::smatch m;
      if (std::regex_search(mail, m, pattern) && !seen.contains(m[1])) return m[1];
    }
    std::this_thread::sleep_for(100ms);
  }
  return "";
}

json PublicBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

void PublicProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_EQ(json::parse(r.body, nullptr, false).value("type", ""), type) << r.body;
  // Error answers carry the link headers too.
  EXPECT_EQ(r.Header("Cache-Control"), "no-store");
  EXPECT_EQ(r.Header("Referrer-Policy"), "no-referrer");
  EXPECT_EQ(r.Header("X-Robots-Tag"), "noindex");
}

class SignaturesPublicEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(SignaturesPublicEndToEndTest, SignersSignAndDeclineThroughTheirLinks) {
  e2e::Server server(GetParam(), {{"VORLO_BASE_URL", "https://marina.example"}});
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string m = c.MarinaPath();
  auto add_customer = [&](const std::string& last, const std::string& email) {
    json body = {{"kind", "person"},
                 {"first_name", "Ada"},
                 {"last_name", last},
                 {"emails", json::array({{{"label", "home"}, {"value", email}}})}};
    e2e::Response r = c.Post(m + "/customers", body.dump());
    EXPECT_EQ(r.status, 201) << r.body;
    return json::parse(r.body)["customer"]["id"].get<std::string>();
  };
  const std::string rossi = add_customer("Rossi", "rossi@example.com");
  const std::string verdi = add_customer("Verdi", "verdi@example.com");
  const std::string neri = add_customer("Neri", "neri@example.com");
  const e2e::MooringSeed mooring = e2e::SeedMooring(c);
  const auto [request, transfer] =
      OpenPublicRequest(server, c, mooring.b0, mooring.customer_id, {rossi, verdi});
  const auto [refused, refused_transfer] =
      OpenPublicRequest(server, c, mooring.b1, mooring.customer_id, {neri});

  const std::regex link_re("/b/porto-uno/m/signature/([0-9A-Z]{52})");
  const std::string rossi_token = FromMail(server, "rossi@example.com", "/m/signature/", link_re);
  const std::string verdi_token = FromMail(server, "verdi@example.com", "/m/signature/", link_re);
  const std::string neri_token = FromMail(server, "neri@example.com", "/m/signature/", link_re);
  ASSERT_FALSE(rossi_token.empty()) << server.Log();
  ASSERT_FALSE(verdi_token.empty());
  ASSERT_FALSE(neri_token.empty());
  const std::string links = "/api/public/v1/porto-uno/links/";
  auto get = [&](const std::string& path) {
    return app::testing::Do(server.addr(), "GET", path, {{"User-Agent", "e2e-browser/1.0"}});
  };
  auto post = [&](const std::string& path, const std::string& body) {
    return app::testing::Do(server.addr(), "POST", path,
                            {{"Content-Type", "application/json"}}, body);
  };

  // The link page and its document.
  const std::string rossi_link = links + rossi_token;
  e2e::Response page = get(rossi_link);
  json view = PublicBody(page, 200);
  EXPECT_EQ(page.Header("Cache-Control"), "no-store");
  EXPECT_EQ(page.Header("Referrer-Policy"), "no-referrer");
  EXPECT_EQ(page.Header("X-Robots-Tag"), "noindex");
  EXPECT_EQ(view["purpose"], "signature");
  EXPECT_EQ(view["marina"]["name"], "Porto Uno");
  EXPECT_TRUE(view["marina"]["locales"].is_array());
  EXPECT_EQ(view["signature"]["otp_channel"], "email");
  EXPECT_EQ(view["signature"]["signature_kind"], "firma_elettronica_semplice");
  EXPECT_EQ(view["signature"]["attempts_left"], 5);
  EXPECT_EQ(view["signature"]["signer_status"], "invited");
  EXPECT_EQ(view["signature"]["identity"]["name"], "Ada Rossi");
  EXPECT_FALSE(view["signature"].contains("deposit"));
  EXPECT_EQ(e2e::LinkUses(server, rossi_token), 1) << "one opening of the page is one use";
  e2e::Response pdf = get(rossi_link + "/document");
  ASSERT_EQ(pdf.status, 200) << pdf.body;
  EXPECT_EQ(e2e::LinkUses(server, rossi_token), 2);
  EXPECT_EQ(pdf.Header("Content-Type"), "application/pdf");
  EXPECT_EQ(pdf.Header("Content-Disposition"), "inline; filename=\"documento.pdf\"");
  EXPECT_TRUE(pdf.body.starts_with("%PDF-"));

  // Refusals: no confirmation, unknown members, trailing bytes, a made-up token, another marina.
  PublicProblem(post(rossi_link + "/signature/otp", "{}"), 400, "validation_failed");
  PublicProblem(post(rossi_link + "/signature/otp", R"({"identity_confirmed":true,"x":1})"), 400,
                "bad_request");
  PublicProblem(post(rossi_link + "/signature/otp", R"({"identity_confirmed":true} [])"), 400,
                "bad_request");
  PublicProblem(post(links + std::string(52, 'A') + "/signature/otp",
                     R"({"identity_confirmed":true})"),
                404, "link_invalid");
  PublicProblem(get(links + "short"), 404, "link_invalid");
  PublicProblem(get("/api/public/v1/nowhere/links/" + rossi_token), 404, "link_invalid");
  EXPECT_EQ(server.db().QueryRow(Context(), "SELECT COUNT(*) FROM signature_otps", {})->Int(0),
            0);

  // The first signer: a code by mail, a wrong try, then the code.
  const std::regex code_re("(?:Codice|Code): ([0-9]{6})");
  json sent = PublicBody(post(rossi_link + "/signature/otp", R"({"identity_confirmed":true})"),
                         200);
  EXPECT_EQ(sent["attempts_left"], 5);
  EXPECT_EQ(sent["signer_status"], "invited");
  const std::string rossi_code = FromMail(server, "rossi@example.com", "Codice", code_re);
  ASSERT_EQ(rossi_code.size(), 6u) << server.Log();
  const std::string wrong = rossi_code == "000000" ? "000001" : "000000";
  const int64_t uses = e2e::LinkUses(server, rossi_token);
  e2e::Response bad = post(rossi_link + "/signature/verify", json{{"code", wrong}}.dump());
  PublicProblem(bad, 422, "otp_invalid");
  EXPECT_EQ(e2e::LinkUses(server, rossi_token), uses + 1) << "a try of the code is one use";
  EXPECT_EQ(json::parse(bad.body)["details"]["attempts_left"], 4) << bad.body;
  EXPECT_EQ(PublicBody(get(rossi_link), 200)["signature"]["attempts_left"], 4);
  json first = PublicBody(
      post(rossi_link + "/signature/verify", json{{"code", " " + rossi_code + " "}}.dump()), 200);
  EXPECT_EQ(first["signer_status"], "signed");
  EXPECT_EQ(first["request_status"], "partially_signed");
  EXPECT_FALSE(first.contains("attempts_left"));

  // The second signer completes the request; every link of it is dead afterwards.
  const std::string verdi_link = links + verdi_token;
  PublicBody(post(verdi_link + "/signature/otp", R"({"identity_confirmed":true})"), 200);
  const std::string verdi_code = FromMail(server, "verdi@example.com", "Codice", code_re);
  ASSERT_EQ(verdi_code.size(), 6u);
  json second =
      PublicBody(post(verdi_link + "/signature/verify", json{{"code", verdi_code}}.dump()), 200);
  EXPECT_EQ(second["signer_status"], "signed");
  EXPECT_EQ(second["request_status"], "signed");
  json req = PublicBody(c.Get(m + "/signature-requests/" + request), 200);
  EXPECT_EQ(req["status"], "signed");
  EXPECT_TRUE(req["signed_document_id"].is_string()) << req;
  EXPECT_EQ(PublicBody(c.Get(m + "/right-transfers/" + transfer), 200)["status"], "completed");
  PublicProblem(get(rossi_link), 404, "link_invalid");
  PublicProblem(get(rossi_link + "/document"), 404, "link_invalid");

  // The second request is declined from its link, with or without a body.
  const std::string neri_link = links + neri_token;
  PublicProblem(post(neri_link + "/signature/decline", R"({"why":"x"})"), 400, "bad_request");
  json declined =
      PublicBody(app::testing::Do(server.addr(), "POST", neri_link + "/signature/decline"), 200);
  EXPECT_EQ(declined["signer_status"], "declined");
  EXPECT_EQ(declined["request_status"], "declined");
  EXPECT_FALSE(declined.contains("attempts_left"));
  EXPECT_EQ(PublicBody(c.Get(m + "/signature-requests/" + refused), 200)["status"], "declined");
  EXPECT_EQ(PublicBody(c.Get(m + "/right-transfers/" + refused_transfer), 200)["status"],
            "draft");

  // Thirty link operations a minute per client network: the next one is refused.
  int limited = 0;
  std::string retry_after;
  for (int i = 0; i < 31; ++i) {
    e2e::Response r = get(neri_link);
    if (r.status == 429) {
      ++limited;
      retry_after = r.Header("Retry-After");
    }
  }
  EXPECT_GE(limited, 1);
  EXPECT_FALSE(retry_after.empty());

  EXPECT_TRUE(server.Stop());
  // Neither a token nor a code reached the log.
  const std::string log = server.Log();
  for (const std::string& secret : {rossi_token, verdi_token, neri_token}) {
    EXPECT_EQ(log.find(secret), std::string::npos);
  }
  EXPECT_EQ(log.find("Codice"), std::string::npos);
  EXPECT_EQ(log.find("\"code\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Engines, SignaturesPublicEndToEndTest,
                         ::testing::ValuesIn(store::TestKinds()), store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
