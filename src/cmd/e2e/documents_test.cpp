// Generated documents end to end, through the built executable: a letter template published
// and previewed on demo data, a letter composed for a customer and rendered by the server's
// render job, listed, fetched through its signed link (bytes matching the recorded digest,
// text showing the customer), the link refused to another caller and with a changed expiry,
// and a retry of a ready document refused; and a harbour map printed as a PDF.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "clock/clock.h"
#include "cmd/e2e/harness.h"
#include "crypto/keyring.h"
#include "crypto/secret.h"
#include "domain/audit/audit.h"
#include "domain/docs/service.h"
#include "domain/event/outbox.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

json DocumentsBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

void DocumentsProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
}

// The text of a PDF as pdftotext reads it; empty when the tool is missing.
std::string DocumentsPDFText(const std::string& pdf) {
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) return "";
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("vorlo_e2e_letter_" + std::to_string(::getpid()));
  std::ofstream(path, std::ios::binary).write(pdf.data(), static_cast<std::streamsize>(pdf.size()));
  std::string out;
  FILE* p = popen(("pdftotext " + path.string() + " - 2>/dev/null").c_str(), "r");
  if (p != nullptr) {
    char buf[4096];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  std::filesystem::remove(path);
  return out;
}

class DocumentsEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(DocumentsEndToEndTest, ComposeRenderAndDownload) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();

  // A letter template, published in Italian.
  json tpl = DocumentsBody(
      c.Post(base + "/templates", R"({"kind":"letter","code":"lettera","name":"Lettera","is_default":true})"), 201);
  ASSERT_TRUE(tpl["id"].is_string()) << tpl;
  const std::string path = base + "/templates/" + tpl["id"].get<std::string>();
  DocumentsBody(c.Post(path + "/versions",
                       json{{"locale", "it"},
                            {"body_md", "# Lettera\n\nGentile {{customer.display_name}},\n\n"
                                        "la salutiamo cordialmente."}}
                           .dump()),
                201);
  DocumentsBody(c.Post(path + "/versions/1/publish", R"({"locale":"it"})"), 200);

  // Its preview on demo data is a PDF with its page count; nothing is stored.
  e2e::Response preview = c.Post(path + "/preview", R"({"locale":"it","sample":"demo"})");
  ASSERT_EQ(preview.status, 200) << preview.body;
  EXPECT_EQ(preview.Header("Content-Type"), "application/pdf");
  EXPECT_EQ(preview.Header("X-Vorlo-Pages"), "1");
  EXPECT_TRUE(preview.body.starts_with("%PDF-"));
  DocumentsProblem(c.Post(path + "/preview", R"({"locale":"fr"})"), 400, "validation_failed");

  json customer = DocumentsBody(
      c.Post(base + "/customers", R"({"kind":"person","first_name":"Giulia","last_name":"Verdi"})"),
      201);
  ASSERT_TRUE(customer["customer"]["id"].is_string()) << customer;
  const std::string customer_id = customer["customer"]["id"];

  // Composed in a transaction of this test, sealed with the server's key; the server's job
  // renders it.
  {
    clock::System clock;
    audit::Writer audit(clock);
    event::Outbox outbox(clock);
    docs::Deps deps;
    deps.db = &server.db();
    deps.clock = &clock;
    deps.audit = &audit;
    deps.outbox = &outbox;
    deps.keys = crypto::ParseKeyRing(e2e::kSecretKey);
    docs::Service composer(std::move(deps));
    Context ctx;
    server.db().RunInTx(ctx, [&](const Context& tc, store::Tx& tx) {
      store::MarinaScope scope = store::ResolveMarinaScope(tc, tx, c.MarinaID());
      composer.ComposeTx(tc, tx, scope,
                         docs::ComposeRequest{.kind = "letter",
                                              .subject_type = "letter",
                                              .subject_id = customer_id});
    });
  }
  json doc;
  for (int i = 0; i < 300; ++i) {
    json list = DocumentsBody(c.Get(base + "/generated-documents?subject_type=letter"), 200);
    ASSERT_EQ(list["items"].size(), 1u) << list;
    doc = list["items"][0];
    if (doc["status"] != "pending" && doc["status"] != "rendering") break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(doc["status"], "ready") << doc;
  EXPECT_EQ(doc["kind"], "letter");
  EXPECT_EQ(doc["locale"], "it");
  EXPECT_EQ(doc["subject_id"], customer_id);
  EXPECT_EQ(doc["template_version"]["template_id"], tpl["id"]);
  EXPECT_EQ(doc["template_version"]["version"], 1);
  ASSERT_TRUE(doc["id"].is_string()) << doc;
  const std::string one = base + "/generated-documents/" + doc["id"].get<std::string>();
  EXPECT_EQ(DocumentsBody(c.Get(one), 200)["sha256"], doc["sha256"]);

  e2e::Response link_answer = c.Get(one + "/link");
  json link = DocumentsBody(link_answer, 200);
  EXPECT_EQ(link_answer.Header("Cache-Control"), "no-store");
  ASSERT_TRUE(link["url"].is_string()) << link;
  const std::string url = link["url"];
  ASSERT_TRUE(url.starts_with(one + "/file?exp=")) << url;
  e2e::Response file = c.Get(url);
  ASSERT_EQ(file.status, 200) << file.body;
  EXPECT_EQ(file.Header("Content-Type"), "application/pdf");
  EXPECT_EQ(file.Header("Content-Disposition"), "inline; filename=\"letter.pdf\"");
  EXPECT_EQ(crypto::SHA256Hex(file.body), doc["sha256"].get<std::string>());
  std::string text = DocumentsPDFText(file.body);
  if (!text.empty()) {
    EXPECT_NE(text.find("Giulia Verdi"), std::string::npos) << text;
  }

  // The same link for another caller, or with another expiry, opens nothing.
  json key = DocumentsBody(
      c.Post(base + "/api-keys",
             R"({"name":"archive","scopes":["marina.read","customers.read","contracts.read"]})"),
      201);
  ASSERT_TRUE(key["secret"].is_string()) << key;
  e2e::Client bot(server);
  bot.UseBearer(key["secret"]);
  DocumentsProblem(bot.Get(url), 403, "download_link_expired");
  size_t exp_at = url.find("exp=") + 4;
  std::string later = url;
  later[exp_at + 9] = later[exp_at + 9] == '9' ? '8' : static_cast<char>(later[exp_at + 9] + 1);
  DocumentsProblem(c.Get(later), 403, "download_link_expired");

  DocumentsProblem(c.Post(one + "/render"), 409, "conflict");

  // The request log names the route, never the signature.
  const std::string sig = url.substr(url.find("sig=") + 4);
  EXPECT_EQ(server.Log().find(sig), std::string::npos);

  // The print of an empty map, in the owner's English: one page titled with its name and the
  // occupancy legend.
  json map = DocumentsBody(
      c.Post(base + "/maps",
             R"({"kind":"water","name":{"it":"Bacino","en":"Basin"},"width_cm":20000,"height_cm":10000})"),
      201);
  ASSERT_TRUE(map["id"].is_string()) << map;
  const std::string print = base + "/maps/" + map["id"].get<std::string>() + "/print";
  e2e::Response printed = c.Get(print + "?date=2025-07-01");
  ASSERT_EQ(printed.status, 200) << printed.body;
  EXPECT_EQ(printed.Header("Content-Type"), "application/pdf");
  EXPECT_EQ(printed.Header("Content-Disposition"), "inline; filename=\"map.pdf\"");
  EXPECT_EQ(printed.Header("X-Vorlo-Pages"), "1");
  std::string map_text = DocumentsPDFText(printed.body);
  if (!map_text.empty()) {
    EXPECT_NE(map_text.find("Basin"), std::string::npos) << map_text;
    EXPECT_NE(map_text.find("Free"), std::string::npos) << map_text;
  }
  EXPECT_EQ(c.Get(print + "?lens=vessel_type").status, 200);
  DocumentsProblem(c.Get(print + "?lens=colour"), 400, "validation_failed");
  DocumentsProblem(c.Get(base + "/maps/" + store::NewID() + "/print"), 404, "not_found");
}

INSTANTIATE_TEST_SUITE_P(Engines, DocumentsEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
