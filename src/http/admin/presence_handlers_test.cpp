// The presence photo and movements operations over HTTP: the photo's upload, link and file with
// their headers, a link refused to another caller, the movements board with its date, and the
// body of a walk-in as the contracts receive it.
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "crypto/keyring.h"
#include "domain/auth/errors.h"
#include "domain/marina/service.h"
#include "domain/marina/tenancy_fixture_test.h"
#include "domain/presence/service.h"
#include "filestore/store.h"
#include "http/admin/api_key_auth_test.h"
#include "http/admin/handler.h"
#include "http/middleware/testing.h"
#include "http/router/router.h"

namespace vorlo::http::admin {
namespace {

using middleware::TestServer;
using nlohmann::json;

// Both tokens belong to users with the owner role in the same organisation. A refusal that differs
// between them therefore comes from who the caller is, not from the role.
constexpr std::string_view kPresOwnerToken = "vo_live_presence_owner";
constexpr std::string_view kPresOfficeToken = "vo_live_presence_office";

// Appends v with the highest byte first, as PNG stores its numbers: 13 becomes the bytes 00 00 00
// 0D.
void PresBE32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xff));
}

// Builds the start of a PNG: signature, IHDR chunk with the given size, and its checksum. What
// follows is plain text and not image data, so the result serves checks that read the header but
// can't be decoded as a picture.
std::string PresPNG(uint32_t w, uint32_t h) {
  std::string s("\x89PNG\r\n\x1A\n", 8);
  // The length counts the chunk's data without its type: 4 bytes of width, 4 of height and 5 more
  // make 13.
  PresBE32(s, 13);
  std::string chunk = "IHDR";
  PresBE32(chunk, w);
  PresBE32(chunk, h);
  // The explicit length is needed because the literal contains zero bytes, at which the plain
  // string constructor would stop.
  chunk += std::string("\x08\x06\x00\x00\x00", 5);
  s += chunk;
  // The checksum covers the type and the data but not the length, so 4 + 13 = 17 bytes. A change
  // to the chunk's content has to keep this number in step.
  PresBE32(s, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), 17)));
  return s + "pixels";
}

// Contract hooks that move nothing and keep the walk-ins they are handed; a walk-in is then
// refused as a missing berth.
class PresWalkInHooks final : public presence::ContractHooks {
 public:
  // Doing nothing here lets arrivals be recorded without any contract behind them.
  void OnArrivalTx(const Context&, store::Runner&, const store::MarinaScope&,
                   const auth::Principal*, std::string_view) const override {}
  void OnDepartureTx(const Context&, store::Runner&, const store::MarinaScope&,
                     const auth::Principal*, std::string_view, calendar::Date) const override {}
  void UnexpectedTransit(const Context&, const auth::Principal&, std::string_view,
                         const presence::WalkIn& in,
                         const presence::WalkInRecorder&) const override {
    // The walk-in is stored before the throw, so a test can inspect what arrived even though the
    // operation fails. The error then surfaces over HTTP as a 404.
    walk_ins.push_back(in);
    throw Error(auth::kErrNotFound);
  }
  // Mutable because the hook methods are const while this one has to record its input.
  mutable std::vector<presence::WalkIn> walk_ins;
};

// Runs the real presence service behind the real router on a test server, with a temporary file
// store and stubbed contract hooks. SetUp builds from the inside out: store, services, callers,
// then the server that uses them.
class PresenceHandlerTest : public tenancytest::TenancyDBTest {
 protected:
  void SetUp() override {
    TenancyDBTest::SetUp();
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorlo-pres-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the path is copied to dir_ just afterwards.
    // The unique directory keeps parallel runs from sharing files.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    files_ = std::make_unique<filestore::Store>(filestore::Store::New(dir_, keys_));
    marinas_ = std::make_unique<marina::Service>(
        marina::Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    // The service receives bare pointers to the hooks, keys and store, which the fixture has to
    // keep alive for as long as the service is in use.
    presence_ = std::make_unique<presence::Service>(
        presence::Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_,
                       .contracts = &hooks_, .keys = &keys_, .files = files_.get()});
    owner_ = UserWith(AddUser("owner@porto.it", "Olga"), org_id_, "", auth::Role::kOwner);
    auth::Principal office =
        UserWith(AddUser("desk@porto.it", "Dario"), org_id_, "", auth::Role::kOwner);
    // Each token maps to a fixed principal, so a test changes caller by changing the bearer token.
    auth_ = std::make_unique<testing::ApiKeyTestAuth>(testing::ApiKeyTestAuth::Tokens{
        {std::string(kPresOwnerToken), owner_}, {std::string(kPresOfficeToken), office}});
    router::RouterDeps d;
    d.clock = &clock_;
    d.auth = auth_.get();
    d.ready = [](const Context&) -> int64_t { return 1; };
    d.admin = NewArea({.clock = &clock_, .marinas = marinas_.get(), .presence = presence_.get()});
    srv_ = std::make_unique<TestServer>(router::AsHandler(router::NewRouter(std::move(d))));
    base_ = "/api/admin/v1/marinas/" + marina_.ID();
    vessel_ = store::NewID();
    // The vessel is inserted straight into the table, so these tests need no vessel operation. Its
    // name is what the movements test expects on the board.
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
              "updated_at) VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
              {vessel_, marina_.ID(), now_, now_});
  }
  void TearDown() override {
    // The server goes first, so no request can still be using the directory when it is removed.
    srv_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Sends one request as the owner unless another token is given. The content type header is left
  // out when empty, as for the GET calls.
  TestServer::Response Do(std::string_view method, const std::string& target,
                          std::string_view content_type = {}, std::string_view body = {},
                          std::string_view token = kPresOwnerToken) {
    TestServer::HeaderList headers = {{"Authorization", "Bearer " + std::string(token)}};
    if (!content_type.empty()) headers.emplace_back("Content-Type", std::string(content_type));
    return srv_->Do(method, target, headers, body);
  }
  // Returns the error type of an answer. Parsing runs with exceptions off, so a body that isn't
  // JSON gives an empty text and a failed comparison rather than an aborted test.
  static std::string Type(const TestServer::Response& r) {
    json b = json::parse(r.body, nullptr, false);
    return b.is_object() && b.contains("type") ? b["type"].get<std::string>() : "";
  }

  // Members are destroyed in reverse order, so the keys and hooks declared here outlive the store
  // and services that point to them. Keep users below what they use.
  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  PresWalkInHooks hooks_;
  std::string dir_;
  std::unique_ptr<filestore::Store> files_;
  std::unique_ptr<marina::Service> marinas_;
  std::unique_ptr<presence::Service> presence_;
  std::unique_ptr<testing::ApiKeyTestAuth> auth_;
  std::unique_ptr<TestServer> srv_;
  auth::Principal owner_;
  std::string base_, vessel_;
};
VORLO_TENANCY_SUITE(PresenceHandlerTest);

TEST_P(PresenceHandlerTest, PhotoUploadLinkAndFile) {
  presence::Input in;
  in.vessel_id = vessel_;
  in.event = "arrived";
  // Recorded through the service and not over HTTP, so that a failure below concerns the photo
  // operations.
  std::string id = presence_->Record(ctx_, owner_, marina_.ID(), in).presence.row.id;
  std::string photo = base_ + "/presences/" + id + "/photo";

  TestServer::Response up = Do("POST", photo, "image/png", PresPNG(12, 8));
  ASSERT_EQ(up.status, 200) << up.body;
  std::string file_id = json::parse(up.body)["file_id"];
  // Uploading the same bytes again has to give the same file id, so a client may repeat an upload.
  EXPECT_EQ(json::parse(Do("POST", photo, "image/png", PresPNG(12, 8)).body)["file_id"], file_id);
  // Two different refusals: image/webp is turned away for its type with 415, while image/jpeg is
  // an accepted type that doesn't match the PNG bytes, hence 400.
  EXPECT_EQ(Do("POST", photo, "image/webp", PresPNG(12, 8)).status, 415);
  TestServer::Response bad = Do("POST", photo, "image/jpeg", PresPNG(12, 8));
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(Type(bad), "invalid_file");

  TestServer::Response link = Do("GET", photo);
  ASSERT_EQ(link.status, 200) << link.body;
  EXPECT_EQ(link.headers.Get("Cache-Control"), "no-store");
  json l = json::parse(link.body);
  std::string url = l["url"];
  // A closing Z shows that the expiry is given in UTC.
  EXPECT_EQ(l["expires_at"].get<std::string>().back(), 'Z');
  // The url is used exactly as answered, without touching its path or query, so this also proves
  // that the link works as a client receives it.
  TestServer::Response file = Do("GET", url);
  ASSERT_EQ(file.status, 200) << file.body;
  EXPECT_EQ(file.body, PresPNG(12, 8));
  EXPECT_EQ(file.headers.Get("Content-Type"), "image/png");
  // The upload sent no file name, so this one is made by the server.
  EXPECT_EQ(file.headers.Get("Content-Disposition"), "inline; filename*=UTF-8''presence-photo.png");
  EXPECT_EQ(file.headers.Get("Content-Security-Policy"), "sandbox; default-src 'none'");
  EXPECT_EQ(file.headers.Get("X-Content-Type-Options"), "nosniff");
  // The link is bound to its caller; without exp and sig nothing is served.
  TestServer::Response foreign = Do("GET", url, {}, {}, kPresOfficeToken);
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(Type(foreign), "download_link_expired");
  EXPECT_EQ(Type(Do("GET", photo + "/file")), "download_link_expired");
}

TEST_P(PresenceHandlerTest, RecordAndListPresences) {
  // Builds its own headers because Do has no place for an Idempotency-Key. An empty key leaves the
  // header out, which makes the call an ordinary one.
  auto record = [&](const json& body, std::string_view key) {
    TestServer::HeaderList headers = {{"Authorization", "Bearer " + std::string(kPresOwnerToken)},
                                      {"Content-Type", "application/json"}};
    if (!key.empty()) headers.emplace_back("Idempotency-Key", std::string(key));
    return srv_->Do("POST", base_ + "/presences", headers, body.dump());
  };
  json arrival = {{"vessel_id", vessel_}, {"event", "arrived"}, {"notes", " banchina "}};
  TestServer::Response r = record(arrival, "key-1");
  ASSERT_EQ(r.status, 201) << r.body;
  json p = json::parse(r.body)["presence"];
  EXPECT_EQ(p["event"], "arrived");
  // The blanks around the notes were sent on purpose, to see them trimmed.
  EXPECT_EQ(p["notes"], "banchina");
  // No time was sent, so the night follows from the fixture's clock.
  EXPECT_EQ(p["night"], "2025-06-15");
  EXPECT_EQ(p["has_photo"], false);
  // Without an allocation the field is missing from the answer, not null.
  EXPECT_FALSE(p.contains("allocation_id"));
  // The same key and body: the same presence; other notes: refused.
  EXPECT_EQ(json::parse(record(arrival, "key-1").body)["presence"]["id"], p["id"]);
  arrival["notes"] = "altrove";
  TestServer::Response reused = record(arrival, "key-1");
  EXPECT_EQ(reused.status, 422);
  EXPECT_EQ(Type(reused), "idempotency_key_reused");
  // The same body without a key is a new recording, and a vessel that has already arrived can't
  // arrive again, hence 409 and not the 422 of a reused key.
  TestServer::Response again = record(arrival, "");
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(Type(again), "invalid_transition");
  TestServer::Response bad =
      record({{"vessel_id", vessel_}, {"event", "arrived"}, {"expected_return_on", "2025-02-30"}},
             "");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(Type(bad), "bad_request");
  TestServer::Response invalid =
      record({{"vessel_id", vessel_}, {"event", "docked"}, {"expected_return_on", "2025-07-01"}},
             "");
  EXPECT_EQ(invalid.status, 400) << invalid.body;
  EXPECT_EQ(Type(invalid), "validation_failed");

  TestServer::Response list = Do("GET", base_ + "/presences?date=2025-06-15");
  ASSERT_EQ(list.status, 200) << list.body;
  json page = json::parse(list.body);
  // One item after six posts: neither the replay nor the refused calls left a presence behind.
  ASSERT_EQ(page["items"].size(), 1u);
  EXPECT_EQ(page["items"][0]["id"], p["id"]);
  EXPECT_TRUE(page["next_cursor"].is_null());
  // A filter on an unknown vessel gives an empty page and not an error.
  EXPECT_TRUE(json::parse(Do("GET", base_ + "/presences?vessel_id=x").body)["items"].empty());
  TestServer::Response bad_night = Do("GET", base_ + "/presences?date=2025-13-01");
  EXPECT_EQ(bad_night.status, 400) << bad_night.body;
}

TEST_P(PresenceHandlerTest, UnexpectedArrivalBody) {
  auto post = [&](const json& body) {
    return Do("POST", base_ + "/presences/unexpected-arrival", "application/json", body.dump());
  };
  json body = {{"new_vessel",
                {{"name", "Libeccio"}, {"loa_cm", 800}, {"beam_cm", 280}, {"hull_type", "rib"}}},
               {"target", {{"resource_type", "berth"}, {"resource_id", "b-1"}, {"y_cm", 40}}},
               {"notes", "all'alba"},
               {"fit_override", {{"reason", "ormeggio corto"}}}};
  TestServer::Response r = post(body);
  // The 404 comes from the hook's own throw, so it shows that the body passed the handler and the
  // service's checks.
  EXPECT_EQ(r.status, 404) << r.body;
  ASSERT_EQ(hooks_.walk_ins.size(), 1u);
  // This reference points into the vector and may dangle once another walk-in is appended, so
  // don't use w after the next post.
  const presence::WalkIn& w = hooks_.walk_ins[0];
  EXPECT_EQ(w.new_vessel->name, "Libeccio");
  EXPECT_EQ(w.new_vessel->loa_cm, 800);
  EXPECT_EQ(w.new_vessel->hull_type, "rib");
  EXPECT_FALSE(w.new_vessel->draft_cm.has_value());
  EXPECT_EQ(w.target.resource_id, "b-1");
  EXPECT_FALSE(w.target.x.has_value());  // absent, not 0
  EXPECT_EQ(w.target.y, 40);
  // The body has no arrival field; the date comes from the fixture's clock.
  EXPECT_EQ(w.arrival, calendar::Parse("2025-06-15"));
  EXPECT_EQ(w.departure, calendar::Parse("2025-06-16"));  // the next day when absent
  EXPECT_EQ(w.fit_override, "ormeggio corto");

  body["departure"] = "2025-06-19";
  post(body);
  ASSERT_EQ(hooks_.walk_ins.size(), 2u);
  EXPECT_EQ(hooks_.walk_ins[1].departure, calendar::Parse("2025-06-19"));

  // Refused before the contracts hear of it.
  body["departure"] = "2025-02-30";
  TestServer::Response bad = post(body);
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(Type(bad), "bad_request");
  // An empty departure counts as absent, which leaves the overlong notes as the one fault in the
  // body and makes the error type differ from the case above.
  body["departure"] = "";
  body["notes"] = std::string(1001, 'n');
  TestServer::Response chatty = post(body);
  EXPECT_EQ(chatty.status, 400);
  EXPECT_EQ(Type(chatty), "validation_failed");
  // Still the two walk-ins from before: neither refused body reached the hook.
  EXPECT_EQ(hooks_.walk_ins.size(), 2u);
}

TEST_P(PresenceHandlerTest, MovementsBoard) {
  presence::Input in;
  in.vessel_id = vessel_;
  in.event = "arrived";
  std::string id = presence_->Record(ctx_, owner_, marina_.ID(), in).presence.row.id;
  // A query without date and one with an empty date have to give the same board, that of the
  // current day.
  for (const std::string& q : {std::string(), std::string("?date=")}) {
    TestServer::Response r = Do("GET", base_ + "/movements" + q);
    ASSERT_EQ(r.status, 200) << r.body;
    json b = json::parse(r.body);
    EXPECT_EQ(b["date"], "2025-06-15");
    // Lists without entries must still be arrays, so a client can loop over them without testing
    // for null.
    for (const char* list : {"arrivals_expected", "departures_expected", "vessels_out",
                             "arrived_without_booking", "arrived", "departed"}) {
      EXPECT_TRUE(b[list].is_array()) << list;
    }
    ASSERT_EQ(b["arrived"].size(), 1u);
    EXPECT_EQ(b["arrived"][0]["presence_id"], id);
    EXPECT_EQ(b["arrived"][0]["vessel"]["name"], "Aria");
    EXPECT_FALSE(b["arrived"][0].contains("contract"));
    // The arrival was recorded without an allocation, so the same vessel stands in this list as
    // well as in the arrived one.
    EXPECT_EQ(b["arrived_without_booking"].size(), 1u);
  }
  // The day before shows no arrival, which proves that the date selects the events and isn't
  // merely echoed.
  EXPECT_EQ(json::parse(Do("GET", base_ + "/movements?date=2025-06-14").body)["arrived"].size(),
            0u);
  TestServer::Response bad = Do("GET", base_ + "/movements?date=2025-02-30");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(Type(bad), "bad_request");
}

}  // namespace
}  // namespace vorlo::http::admin
