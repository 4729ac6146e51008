// Signature requests end to end, through the built executable: two requests opened on a
// letter the server renders and then sends, listed and read; a paper request confirmed with
// its scan into a signed copy that carries one more page; an otp request reminded by mail and
// cancelled; the provider settings saved without ever answering their secrets; the provider
// webhook refused for a provider nobody installed; and the audit log of it all.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "cmd/e2e/harness.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

json SignaturesBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

void SignaturesProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
}

int SignaturesMailCount(const e2e::Server& server) {
  int n = 0;
  if (!std::filesystem::exists(server.mail_dir())) return 0;
  for (const auto& f : std::filesystem::recursive_directory_iterator(server.mail_dir())) {
    if (f.is_regular_file()) ++n;
  }
  return n;
}

class SignaturesEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(SignaturesEndToEndTest, PaperOtpSettingsAndWebhook) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  e2e::SignatureSeed seed = e2e::SeedSignatureRequests(server, c);

  // The server renders the letter and sends both requests.
  json list;
  for (auto until = std::chrono::steady_clock::now() + 60s;
       std::chrono::steady_clock::now() < until;) {
    list = SignaturesBody(c.Get(base + "/signature-requests"), 200);
    ASSERT_EQ(list["items"].size(), 2u) << list;
    if (list["items"][0]["status"] == "sent" && list["items"][1]["status"] == "sent") break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(list["items"][0]["status"], "sent") << list;
  EXPECT_TRUE(list["next_cursor"].is_null());
  // Newest first: the otp request was opened last.
  EXPECT_EQ(list["items"][0]["id"], seed.otp_id);
  SignaturesBody(c.Get(base + "/signature-requests?limit=500"), 200);
  SignaturesProblem(c.Get(base + "/signature-requests?cursor=%21%21"), 400, "bad_request");
  SignaturesProblem(c.Get(base + "/signature-requests/not-an-id"), 404, "not_found");

  const std::string paper = base + "/signature-requests/" + seed.paper_id;
  e2e::Response got = c.Get(paper);
  json req = SignaturesBody(got, 200);
  const int64_t version = req["version"];
  EXPECT_EQ(got.Header("ETag"), "\"" + std::to_string(version) + "\"");
  ASSERT_EQ(req["signers"].size(), 2u) << req;
  EXPECT_EQ(req["signers"][0]["display_name"], "Firma Bianchi");
  EXPECT_EQ(req["signers"][0]["has_paper_scan"], false);
  const std::string if_match = "\"" + std::to_string(version) + "\"";

  // Paper: a scan is required, an SVG is refused, a PDF is stored.
  SignaturesProblem(c.Post(paper + "/confirm-paper", "", {{"If-Match", if_match}}), 422,
                    "paper_scan_required");
  SignaturesProblem(c.Post(paper + "/paper-scan", "<svg xmlns='http://www.w3.org/2000/svg'/>",
                           {{"Content-Type", "image/svg+xml"}}),
                    415, "unsupported_media_type");
  SignaturesProblem(c.Post(paper + "/paper-scan", "", {{"Content-Type", "application/pdf"}}),
                    400, "invalid_file");
  json scan = SignaturesBody(c.Post(paper + "/paper-scan", "%PDF-1.4\n%%EOF\n",
                                    {{"Content-Type", "application/pdf"}}),
                             201);
  ASSERT_TRUE(scan["file_id"].is_string()) << scan;
  json too_many{{"paper_scan_file_id", scan["file_id"]},
                {"signer_ids", std::vector<std::string>(21, seed.customer_id)}};
  SignaturesProblem(c.Post(paper + "/confirm-paper", too_many.dump(), {{"If-Match", if_match}}),
                    400, "validation_failed");
  const std::string confirm = json{{"paper_scan_file_id", scan["file_id"]}}.dump();
  SignaturesProblem(
      c.Post(paper + "/confirm-paper", confirm,
             {{"If-Match", "\"" + std::to_string(version + 5) + "\""}}),
      412, "version_conflict");
  // The refused confirmations changed nobody.
  EXPECT_EQ(SignaturesBody(c.Get(paper), 200)["version"], version);
  e2e::Response confirmed = c.Post(paper + "/confirm-paper", confirm, {{"If-Match", if_match}});
  json signed_req = SignaturesBody(confirmed, 200);
  ASSERT_EQ(signed_req["status"], "signed") << signed_req;
  EXPECT_EQ(confirmed.Header("ETag"), "\"" + std::to_string(signed_req["version"].get<int64_t>()) + "\"");
  EXPECT_EQ(signed_req["signers"][0]["has_paper_scan"], true);

  // The signed copy starts with the bytes of the letter and has one page more.
  auto pdf_of = [&](const std::string& id) {
    json link = SignaturesBody(c.Get(base + "/generated-documents/" + id + "/link"), 200);
    return c.Get(link["url"].get<std::string>());
  };
  e2e::Response original = pdf_of(seed.document_id);
  e2e::Response signed_copy = pdf_of(signed_req["signed_document_id"]);
  ASSERT_EQ(original.status, 200);
  ASSERT_EQ(signed_copy.status, 200);
  EXPECT_TRUE(signed_copy.body.starts_with(original.body));
  EXPECT_EQ(std::stoi(signed_copy.Header("X-Vorlo-Pages")),
            std::stoi(original.Header("X-Vorlo-Pages")) + 1);
  // The signed request completed its transfer with the signed copy.
  json transfer =
      SignaturesBody(c.Get(base + "/right-transfers/" + seed.paper_transfer_id), 200);
  EXPECT_EQ(transfer["status"], "completed") << transfer;
  EXPECT_TRUE(transfer["new_right_id"].is_string()) << transfer;

  // Otp: the invitation went out; a reminder renews the link and mails it again.
  const std::string otp = base + "/signature-requests/" + seed.otp_id;
  json otp_req = SignaturesBody(c.Get(otp), 200);
  EXPECT_EQ(otp_req["signers"][0]["status"], "invited");
  int mails = 0;
  for (auto until = std::chrono::steady_clock::now() + 60s;
       mails == 0 && std::chrono::steady_clock::now() < until;) {
    mails = SignaturesMailCount(server);
    if (mails == 0) std::this_thread::sleep_for(100ms);
  }
  ASSERT_GE(mails, 1);
  const int64_t otp_version = otp_req["version"];
  json reminded = SignaturesBody(
      c.Post(otp + "/remind", "", {{"If-Match", "\"" + std::to_string(otp_version) + "\""}}),
      200);
  EXPECT_EQ(reminded["version"], otp_version + 1);
  EXPECT_TRUE(reminded["last_reminder_at"].is_string()) << reminded;
  int after = mails;
  for (auto until = std::chrono::steady_clock::now() + 60s;
       after == mails && std::chrono::steady_clock::now() < until;) {
    after = SignaturesMailCount(server);
    if (after == mails) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(after, mails + 1);
  const std::string cancel_tag = "\"" + std::to_string(otp_version + 1) + "\"";
  EXPECT_EQ(SignaturesBody(c.Post(otp + "/cancel", "", {{"If-Match", cancel_tag}}), 200)["status"],
            "cancelled");
  // The cancelled request sent its transfer back to draft.
  EXPECT_EQ(SignaturesBody(c.Get(base + "/right-transfers/" + seed.otp_transfer_id),
                           200)["status"],
            "draft");
  SignaturesProblem(c.Post(otp + "/cancel", "", {{"If-Match", "0"}}), 412, "version_conflict");
  SignaturesProblem(c.Post(otp + "/cancel", "", {{"If-Match", "\"" +
                                                  std::to_string(otp_version + 2) + "\""}}),
                    409, "conflict");

  // Settings: nothing saved yet; an unknown provider refused; secrets saved and never shown.
  const std::string settings = base + "/signature-settings";
  e2e::Response none = c.Get(settings);
  json s0 = SignaturesBody(none, 200);
  EXPECT_EQ(none.Header("ETag"), "\"0\"");
  EXPECT_EQ(s0["version"], 0);
  EXPECT_EQ(s0["available_providers"], json::array());
  SignaturesProblem(c.Put(settings, R"({"provider_code":"acme"})", {{"If-Match", "\"0\""}}), 422,
                    "provider_unknown");
  SignaturesProblem(c.Put(settings, "{}"), 428, "precondition_required");
  SignaturesProblem(c.Put(settings, "{}", {{"If-Match", "W/\"0\""}}), 412, "version_conflict");
  SignaturesProblem(c.Put(settings, R"({"webhook_secret":""})", {{"If-Match", "0"}}), 400,
                    "validation_failed");
  e2e::Response saved = c.Put(
      settings, R"({"credentials":{"api_key":"sekrit-123"},"webhook_secret":"whsec-456"})",
      {{"If-Match", "0"}});
  json s1 = SignaturesBody(saved, 200);
  EXPECT_EQ(saved.Header("ETag"), "\"1\"");
  EXPECT_EQ(s1["has_credentials"], true);
  EXPECT_EQ(s1["has_webhook_secret"], true);
  EXPECT_EQ(saved.body.find("sekrit"), std::string::npos);
  EXPECT_EQ(saved.body.find("whsec"), std::string::npos);

  // No provider is installed: every webhook is unknown.
  SignaturesProblem(c.Post("/webhooks/signature/x/" + c.MarinaID(), "{}"), 404, "not_found");

  e2e::Response audit = c.Get(base + "/audit-log?limit=200");
  ASSERT_EQ(audit.status, 200) << audit.body;
  for (std::string_view action : {"signature.open", "signature.invite", "signature.paper_confirm",
                                  "signature.sign", "signature.cancel",
                                  "signature_settings.update"}) {
    EXPECT_NE(audit.body.find(action), std::string::npos) << action;
  }
  EXPECT_EQ(audit.body.find("sekrit"), std::string::npos);
  EXPECT_EQ(audit.body.find("whsec"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Engines, SignaturesEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
