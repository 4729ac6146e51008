// The maintenance operations over HTTP where the handlers decide: an upload without a declared
// length cut at the operation's limit, the PATCH rules for the nullable position and map of
// equipment, and a malformed body answered after the access check.
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "crypto/keyring.h"
#include "domain/maintenance/service.h"
#include "domain/marina/service.h"
#include "domain/marina/tenancy_fixture_test.h"
#include "filestore/store.h"
#include "http/admin/api_key_auth_test.h"
#include "http/admin/handler.h"
#include "http/middleware/testing.h"
#include "http/router/router.h"

namespace vorlo::http::admin {
namespace {

using middleware::TestServer;
using nlohmann::json;

constexpr std::string_view kMntOwnerToken = "vo_live_maintenance_owner";

// Builds the first 33 bytes of a PNG: the 8-byte signature, the 4-byte length 13, the 17 bytes of
// IHDR type and data, and a 4-byte checksum. No image data follows, so callers pad the result to
// the size they need.
std::string MntPNGHead() {
  // Appends a 32-bit value with its highest byte first, the order PNG uses for integers: 13
  // becomes 00 00 00 0d.
  auto be = [](std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xff));
  };
  std::string s("\x89PNG\r\n\x1A\n", 8);
  be(s, 13);
  std::string chunk = "IHDR";
  be(chunk, 8);
  be(chunk, 8);
  // The explicit length 5 keeps the zero bytes of the literal; without it the string would end at
  // the first of them and the chunk would come out too short.
  chunk += std::string("\x08\x06\x00\x00\x00", 5);
  s += chunk;
  // The checksum covers the chunk type and its data but not the length field in front, hence 4 + 4
  // + 4 + 5 = 17 bytes taken from `chunk` rather than from `s`.
  be(s, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), 17)));
  return s;
}

// `body` as one chunk of a chunked transfer.
std::string MntChunked(const std::string& body) {
  // The chunk size is written in hex without a prefix, so a body of 26 bytes starts with 1a. The
  // chunk of size 0 and the empty line after it end the transfer; nothing in the request states
  // the total length in advance.
  return fmt::format("{:x}\r\n", body.size()) + body + "\r\n0\r\n\r\n";
}

// Runs the real router, marina service and maintenance service over the tenancy database, with one
// owner signed in by a fixed token. The services and the router are wired with raw pointers to
// members of the fixture, so those members have to outlive the server.
class MaintenanceHandlerTest : public tenancytest::TenancyDBTest {
 protected:
  void SetUp() override {
    TenancyDBTest::SetUp();
    // mkdtemp replaces the six X characters in place, which is why the path is built in a mutable
    // local string and copied to `dir_` only after the call has succeeded.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorlo-mnt-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // The store has to exist before the maintenance service is built, because the service is
    // handed `files_.get()`; in the opposite order it would receive null.
    files_ = std::make_unique<filestore::Store>(filestore::Store::New(dir_, keys_));
    marinas_ = std::make_unique<marina::Service>(
        marina::Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    mnt_ = maintenance::NewService(maintenance::Deps{.db = &db(),
                                                     .clock = &clock_,
                                                     .audit = &audit_,
                                                     .outbox = &outbox_,
                                                     .keys = &keys_,
                                                     .files = files_.get()});
    owner_ = UserWith(AddUser("owner@porto.it", "Olga"), org_id_, "", auth::Role::kOwner);
    // The bearer token that Do sends is mapped to the owner created just above, so requests over
    // HTTP and direct calls to `mnt_` act as the same principal.
    auth_ = std::make_unique<testing::ApiKeyTestAuth>(
        testing::ApiKeyTestAuth::Tokens{{std::string(kMntOwnerToken), owner_}});
    router::RouterDeps d;
    d.clock = &clock_;
    d.auth = auth_.get();
    d.ready = [](const Context&) -> int64_t { return 1; };
    d.admin = NewArea({.clock = &clock_, .marinas = marinas_.get(), .maintenance = mnt_.get()});
    srv_ = std::make_unique<TestServer>(router::AsHandler(router::NewRouter(std::move(d))));
    base_ = "/api/admin/v1/marinas/" + marina_.ID();
    map_ = store::NewID();
    // The map is inserted directly into the table, without a map service. The name column holds
    // JSON text, so the value keeps its own double quotes inside the SQL quotes.
    db().Exec(ctx_,
              "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
              "updated_at) VALUES (?, ?, 'water', '\"Molo\"', 10000, 10000, ?, ?)",
              {map_, marina_.ID(), now_, now_});
  }
  // The server goes first, so that it is gone before the directory under the file store is
  // removed.
  void TearDown() override {
    srv_.reset();
    std::filesystem::remove_all(dir_);
  }

  // `headers` is taken by value: the Authorization line is added to a copy, so a test can send the
  // same list twice without collecting a second token.
  TestServer::Response Do(std::string_view method, const std::string& target,
                          TestServer::HeaderList headers = {}, std::string_view body = {}) {
    headers.emplace_back("Authorization", "Bearer " + std::string(kMntOwnerToken));
    return srv_->Do(method, target, headers, body);
  }
  // Parsing runs with exceptions off, so an answer that is empty or not JSON gives an empty type
  // and a failed expectation instead of ending the test with a parse error.
  static std::string Type(const TestServer::Response& r) {
    json b = json::parse(r.body, nullptr, false);
    return b.is_object() && b.contains("type") ? b["type"].get<std::string>() : "";
  }

  // Members are destroyed in reverse order of declaration, so `mnt_` goes before the `files_` and
  // `keys_` it was given pointers to. Keep that order when adding members.
  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  std::string dir_, base_, map_;
  std::unique_ptr<filestore::Store> files_;
  std::unique_ptr<marina::Service> marinas_;
  std::unique_ptr<maintenance::Service> mnt_;
  std::unique_ptr<testing::ApiKeyTestAuth> auth_;
  std::unique_ptr<TestServer> srv_;
  auth::Principal owner_;
};
VORLO_TENANCY_SUITE(MaintenanceHandlerTest);

TEST_P(MaintenanceHandlerTest, UploadWithoutDeclaredLength) {
  maintenance::TaskInput in;
  in.title = "Foto";
  in.map_id = map_;
  // The task is created through the service, so the upload is the only step of this test that goes
  // over HTTP.
  std::string task = mnt_->CreateTask(ctx_, owner_, marina_.ID(), in).row.id;
  const std::string files = base_ + "/maintenance/tasks/" + task + "/files";
  std::string body = MntPNGHead();
  // Padding brings the body to exactly the limit while the PNG header stays in front. The limit is
  // inclusive: this size is accepted, and the single byte pushed on later is what tips the next
  // upload over.
  body.resize(maintenance::kMaxUploadBytes, 'x');
  TestServer::HeaderList chunked = {{"Content-Type", "image/png"},
                                    {"Transfer-Encoding", "chunked"}};
  TestServer::Response ok = Do("POST", files, chunked, MntChunked(body));
  EXPECT_EQ(ok.status, 200) << ok.body;
  body.push_back('y');
  TestServer::Response cut = Do("POST", files, chunked, MntChunked(body));
  EXPECT_EQ(cut.status, 413) << cut.body;
  EXPECT_EQ(Type(cut), "file_too_large") << cut.body;
  // The count has no filter, so 1 means that the accepted file was recorded and the refused one
  // left no row behind.
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM maintenance_task_files", {})->Int(0), 1);
}

// Walks one piece of equipment through a series of PATCH requests in which null may clear a field,
// be ignored or be refused, then sends two requests without If-Match.
TEST_P(MaintenanceHandlerTest, EquipmentPatchNulls) {
  TestServer::Response made =
      Do("POST", base_ + "/equipment", {{"Content-Type", "application/json"}},
         json{{"code", "GRU"}, {"name", "Gru"}, {"kind", "crane"}, {"map_id", map_},
              {"x_cm", 10}, {"y_cm", 20}, {"capacity_kg", 500}}
             .dump());
  ASSERT_EQ(made.status, 201) << made.body;
  EXPECT_EQ(made.headers.Get("ETag"), "\"1\"");
  const std::string item = base_ + "/equipment/" + json::parse(made.body)["id"].get<std::string>();
  struct Case {
    std::string body;
    int status;
    std::string check;  // a key of the answer that must be absent, or a problem field
  };
  // The cases run in order on the same item, each on what the last one left. Nulling y also
  // removes x; a null capacity is cleared while a null name leaves the name as it was; a null map
  // sent together with a position is refused on map_id; a null map alone is accepted.
  const Case cases[] = {
      {R"({"y_cm":null})", 200, "x_cm"},
      {R"({"capacity_kg":null,"name":null})", 200, "capacity_kg"},
      {R"({"map_id":null,"x_cm":1,"y_cm":2})", 400, "map_id"},
      {R"({"map_id":null})", 200, "map_id"},
  };
  // Counts along with the item: creation gives 1, the first two patches give 2 and 3, the refused
  // one leaves 3, and the last gives 4, the value expected after the loop.
  int64_t version = 1;
  for (const Case& c : cases) {
    TestServer::Response r = Do("PATCH", item,
                                {{"Content-Type", "application/json"},
                                 {"If-Match", "\"" + std::to_string(version) + "\""}},
                                c.body);
    // An assertion rather than an expectation, because a wrong status would leave `version` out of
    // step and make the cases after it fail for an unrelated reason.
    ASSERT_EQ(r.status, c.status) << c.body << " " << r.body;
    json b = json::parse(r.body);
    if (c.status == 200) {
      EXPECT_FALSE(b.contains(c.check)) << c.body << " " << r.body;
      EXPECT_EQ(b["name"], "Gru");
      version = b["version"];
    } else {
      EXPECT_EQ(b["errors"][0]["field"], c.check) << r.body;
    }
  }
  EXPECT_EQ(version, 4);
  // A well-formed body without If-Match is answered 428, so a client can't change equipment
  // without naming the version it has seen.
  TestServer::Response no_match =
      Do("PATCH", item, {{"Content-Type", "application/json"}}, R"({"name":"x"})");
  EXPECT_EQ(no_match.status, 428);
  // This request lacks If-Match as well, yet the answer is 400 and not 428: the unknown key `nome`
  // is reported ahead of the missing version.
  TestServer::Response bad_first =
      Do("PATCH", item, {{"Content-Type", "application/json"}}, R"({"nome":"x"})");
  EXPECT_EQ(bad_first.status, 400);
}

}  // namespace
}  // namespace vorlo::http::admin
