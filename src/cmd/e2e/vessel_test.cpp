// The vessel registry end to end, through the built executable: a vessel of two owners, its
// insurance policy with a scanned file and its expiry deadline, a signed link to that file and
// the same link tampered with, then the second owner merged into the first.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cmd/e2e/harness.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// A 1x1 RGB PNG.
const std::string kVesselE2EPNG(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00"
    "\x00\x01\x08\x02\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63"
    "\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00\xc9\xfe\x92\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae"
    "\x42\x60\x82",
    69);

// The parameter is the store kind. Each test starts its own server and logs in, so nothing passes
// from one to the other. The first test follows a single vessel through its life, reusing ids and
// links from earlier answers, and therefore stops at a failed ASSERT. The second relies on a store
// that starts without vessels or files, because it proves its refusals by finding both still
// empty.
class VesselEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(VesselEndToEndTest, VesselDocumentFileAndLink) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = "/api/admin/v1/marinas/" + c.MarinaID();

  // The order matters later: index 0 survives the merge and index 1 is its source.
  std::vector<std::string> owners;
  for (const char* name : {"Rossi", "Bianchi"}) {
    e2e::Response made = c.Post(base + "/customers", std::string(R"({"kind":"person","last_name":")") +
                                                         name + R"("})");
    ASSERT_EQ(made.status, 201) << made.body;
    owners.push_back(json::parse(made.body)["customer"]["id"]);
  }

  // The shares are thousandths, 500 and 400. A total of 900, below the full 1000, is accepted.
  e2e::Response r = c.Post(base + "/vessels",
                           R"({"name":"Aria","hull_type":"monohull_sail","loa_cm":1200,)"
                           R"("beam_cm":400,"engines":[{"make":"Volvo","power_kw":20}],)"
                           R"("parties":[{"customer_id":")" + owners[0] +
                               R"(","role":"owner","share_millis":500},{"customer_id":")" +
                               owners[1] + R"(","role":"owner","share_millis":400}]})");
  ASSERT_EQ(r.status, 201) << r.body;
  json vessel = json::parse(r.body);
  const std::string vessel_id = vessel["id"];
  EXPECT_EQ(r.Header("ETag"), "\"1\"");
  // With nothing else given about length, the effective length equals loa_cm.
  EXPECT_EQ(vessel["effective_loa_cm"], 1200);
  EXPECT_EQ(vessel["engines"][0]["power_kw"], 20);
  ASSERT_EQ(vessel["parties"].size(), 2u) << r.body;

  r = c.Post(base + "/documents", R"({"owner_type":"vessel","vessel_id":")" + vessel_id +
                                      R"(","type":"insurance_policy","number":"POL-1",)"
                                      R"("expires_on":"2031-05-31"})");
  ASSERT_EQ(r.status, 201) << r.body;
  const std::string doc_id = json::parse(r.body)["id"];
  // The policy's expiry is a deadline of the vessel, written with the document.
  std::optional<store::Row> deadline = server.db().QueryRow(
      Context(), "SELECT vessel_id, due_on FROM deadlines WHERE source_id = ?", {doc_id});
  // Fatal, because the optional is dereferenced on the next lines.
  ASSERT_TRUE(deadline.has_value());
  EXPECT_EQ(deadline->Text(0), vessel_id);
  EXPECT_EQ(deadline->Text(1), "2031-05-31");

  // The bytes are the raw body and the name travels in a header. Its space is there on purpose, to
  // be seen escaped in the download's Content-Disposition.
  r = c.Do("PUT", base + "/documents/" + doc_id + "/file", kVesselE2EPNG,
           {{"Content-Type", "image/png"}, {"X-File-Name", "scan 1.png"}});
  ASSERT_EQ(r.status, 200) << r.body;
  json doc = json::parse(r.body);
  EXPECT_TRUE(doc["has_file"]);
  // The length given to the PNG constant, so no byte was lost at its embedded zeros. The number
  // checked next shows that the upload left the document's other fields alone.
  EXPECT_EQ(doc["size_bytes"], 69);
  EXPECT_EQ(doc["number"], "POL-1");

  r = c.Get(base + "/vessels/" + vessel_id);
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(json::parse(r.body)["documents"].size(), 1u);

  r = c.Post(base + "/documents/" + doc_id + "/file-url", "");
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string url = json::parse(r.body)["url"];
  // rfind with position 0 tests for a prefix. The link is a path without a host, so the client can
  // request it as it stands.
  ASSERT_EQ(url.rfind(base + "/documents/" + doc_id + "/file?exp=", 0), 0u) << url;

  r = c.Get(url);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, kVesselE2EPNG);
  EXPECT_EQ(r.Header("Content-Type"), "image/png");
  // The space of "scan 1.png" comes back as %20.
  EXPECT_EQ(r.Header("Content-Disposition"), "inline; filename*=UTF-8''scan%201.png");
  EXPECT_EQ(r.Header("Content-Security-Policy"), "sandbox; default-src 'none'");
  EXPECT_EQ(r.Header("X-Content-Type-Options"), "nosniff");

  std::string tampered = url;
  // Swaps the last character for a different one even when it is already 'A', so the link keeps
  // its length but is sure to differ.
  tampered.back() = tampered.back() == 'A' ? 'B' : 'A';
  r = c.Get(tampered);
  EXPECT_EQ(r.status, 403) << r.body;
  EXPECT_EQ(json::parse(r.body, nullptr, false).value("type", ""), "download_link_expired");

  // Merging the second owner into the first leaves one owner link holding both shares.
  r = c.Get(base + "/customers/" + owners[0]);
  ASSERT_EQ(r.status, 200) << r.body;
  r = c.Post(base + "/customers/" + owners[0] + "/merge",
             R"({"source_ids":[")" + owners[1] + R"("]})", {{"If-Match", r.Header("ETag")}});
  ASSERT_EQ(r.status, 200) << r.body;
  r = c.Get(base + "/vessels/" + vessel_id);
  ASSERT_EQ(r.status, 200) << r.body;
  json merged = json::parse(r.body);
  ASSERT_EQ(merged["parties"].size(), 1u) << r.body;
  EXPECT_EQ(merged["parties"][0]["customer_id"], owners[0]);
  // 500 + 400: the source's share is added to the link that stays.
  EXPECT_EQ(merged["parties"][0]["share_millis"], 900);
  // The merge moved the vessel from version 1 to 2. The document, its file and the signed link
  // before it had not touched the version.
  EXPECT_EQ(r.Header("ETag"), "\"2\"");
  EXPECT_TRUE(server.Stop()) << server.Log();
}

// The refusals as the office sees them: field errors of the parties, files the registry does
// not keep, and a stale edit.
TEST_P(VesselEndToEndTest, Refusals) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  e2e::Response r = c.Post(base + "/customers", R"({"kind":"person","last_name":"Verdi"})");
  ASSERT_EQ(r.status, 201) << r.body;
  const std::string owner = json::parse(r.body)["customer"]["id"];

  // Flattens the field errors to "field/code" strings. Comparing the whole list also proves that
  // there is no further error. A body that is not an object gives an empty list, so the comparison
  // fails with a readable message.
  auto field_codes = [](const e2e::Response& answer) {
    std::vector<std::string> out;
    json problem = json::parse(answer.body, nullptr, false);
    if (!problem.is_object()) return out;
    for (const json& e : problem.value("errors", json::array())) {
      out.push_back(e.value("field", "") + "/" + e.value("code", ""));
    }
    return out;
  };
  // 1001 is one above the full share of 1000.
  r = c.Post(base + "/vessels", R"({"name":"Brezza","loa_cm":900,"beam_cm":300,"parties":[)"
                                R"({"customer_id":")" + owner +
                                    R"(","role":"owner","share_millis":1001}]})");
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(field_codes(r), (std::vector<std::string>{"parties[0].share_millis/owner_share_required"}));
  // The owner's full 1000 is accepted here, so the one error belongs to the skipper at index 1, a
  // role that may not hold a share. The same customer in two roles raises no error of its own.
  r = c.Post(base + "/vessels", R"({"name":"Brezza","loa_cm":900,"beam_cm":300,"parties":[)"
                                R"({"customer_id":")" + owner +
                                    R"(","role":"owner","share_millis":1000},{"customer_id":")" +
                                    owner + R"(","role":"skipper","share_millis":10}]})");
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(field_codes(r),
            (std::vector<std::string>{"parties[1].share_millis/share_not_allowed"}));
  // Both refusals must leave nothing behind, not even a vessel without its parties.
  r = c.Get(base + "/vessels");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(json::parse(r.body)["items"].empty()) << r.body;

  r = c.Post(base + "/vessels", R"({"name":"Brezza","loa_cm":900,"beam_cm":300})");
  ASSERT_EQ(r.status, 201) << r.body;
  const std::string vessel_id = json::parse(r.body)["id"];
  // A vessel just created is at version 1, so 7 cannot match.
  r = c.Patch(base + "/vessels/" + vessel_id, R"({"name":"Brezza II"})", {{"If-Match", "\"7\""}});
  EXPECT_EQ(r.status, 412) << r.body;

  r = c.Post(base + "/documents", R"({"owner_type":"vessel","vessel_id":")" + vessel_id +
                                      R"(","type":"insurance_policy","number":"POL-2"})");
  ASSERT_EQ(r.status, 201) << r.body;
  const std::string file = base + "/documents/" + json::parse(r.body).at("id").get<std::string>() +
                           "/file";
  // One refused upload: name labels the case in a failure message, while type and status are the
  // expected problem. The bytes are sent exactly as given.
  struct Upload {
    std::string name, content_type, bytes, type;
    int status;
  };
  // The last case measures the limit: the PDF header is 9 bytes and the padding 15 × 1024 × 1024 -
  // 8 = 15728632, together 15728641, one more than the 15728640 allowed.
  for (const Upload& u : std::vector<Upload>{
           {"png declared as jpeg", "image/jpeg", kVesselE2EPNG, "invalid_file", 400},
           // Shorter than the WebP signature that starts with these four bytes.
           {"RIFF", "image/png", "RIFF", "invalid_file", 400},
           {"svg", "image/svg+xml", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>",
            "unsupported_media_type", 415},
           {"one byte over 15 MiB", "application/pdf",
            "%PDF-1.7\n" + std::string(15 * 1024 * 1024 - 8, ' '), "file_too_large", 413},
       }) {
    // All cases go to the same document, which works because none of them is kept. The checks are
    // non-fatal, so one wrong answer does not hide the others.
    r = c.Do("PUT", file, u.bytes, {{"Content-Type", u.content_type}, {"X-File-Name", "x"}});
    EXPECT_EQ(r.status, u.status) << u.name << ": " << r.body;
    EXPECT_EQ(json::parse(r.body, nullptr, false).value("type", ""), u.type) << u.name;
  }
  std::optional<store::Row> files = server.db().QueryRow(
      Context(), "SELECT COUNT(*) FROM stored_files", {});
  ASSERT_TRUE(files.has_value());
  // Counts the whole table, which holds because this test uploads nothing that succeeds.
  EXPECT_EQ(files->Int(0), 0);
  EXPECT_TRUE(server.Stop()) << server.Log();
}

// Both tests run once for each store kind under test.
INSTANTIATE_TEST_SUITE_P(Engines, VesselEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
