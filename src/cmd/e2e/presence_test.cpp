// Presences end to end, through the built executable: an arrival recorded with an idempotency
// key and replayed, the key reused with other notes, a second arrival refused, a departure with
// its expected return, the movements board, an offline replay that is not allowed, and a photo
// with its link and file; a walk-in without a booking, which creates its held transit.
#include <gtest/gtest.h>

#include <zlib.h>

#include <nlohmann/json.hpp>

#include "cmd/e2e/harness.h"
#include "cmd/e2e/mooring.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

json PresBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

void PresProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_EQ(json::parse(r.body, nullptr, false).value("type", ""), type) << r.body;
}

void PresBigEndian(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xff));
}

// The head of a 16 × 9 PNG, as far as the upload's sniffing reads it.
std::string PresPhoto() {
  std::string s("\x89PNG\r\n\x1A\n", 8);
  PresBigEndian(s, 13);
  std::string chunk = "IHDR";
  PresBigEndian(chunk, 16);
  PresBigEndian(chunk, 9);
  chunk += std::string("\x08\x06\x00\x00\x00", 5);
  s += chunk;
  PresBigEndian(s, static_cast<uint32_t>(
                       crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), 17)));
  return s + "pixels";
}

class PresenceEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

TEST_P(PresenceEndToEndTest, RecordReplayBoardAndPhoto) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  json vessel = PresBody(c.Post(base + "/vessels", R"({"name":"Aria","hull_type":"monohull_sail",)"
                                                   R"("loa_cm":1000,"beam_cm":350})"),
                         201);
  const std::string vessel_id = vessel["id"];

  const std::string arrival =
      json{{"vessel_id", vessel_id}, {"event", "arrived"}, {"notes", "al distributore"}}.dump();
  json first = PresBody(c.Post(base + "/presences", arrival, {{"Idempotency-Key", "arr-0001"}}),
                        201);
  const std::string presence_id = first["presence"]["id"];
  json replay = PresBody(c.Post(base + "/presences", arrival, {{"Idempotency-Key", "arr-0001"}}),
                         201);
  EXPECT_EQ(replay["presence"]["id"], presence_id);
  auto rows = [&] { return PresBody(c.Get(base + "/presences"), 200)["items"].size(); };
  EXPECT_EQ(rows(), 1u);
  const std::string other =
      json{{"vessel_id", vessel_id}, {"event", "arrived"}, {"notes", "altrove"}}.dump();
  PresProblem(c.Post(base + "/presences", other, {{"Idempotency-Key", "arr-0001"}}), 422,
              "idempotency_key_reused");
  EXPECT_EQ(rows(), 1u);
  PresProblem(c.Post(base + "/presences", arrival), 409, "invalid_transition");

  calendar::Date back = e2e::NightAhead(5);
  json departed = PresBody(
      c.Post(base + "/presences", json{{"vessel_id", vessel_id},
                                       {"event", "departed"},
                                       {"expected_return_on", back.String()}}
                                      .dump()),
      201);
  json board = PresBody(c.Get(base + "/movements"), 200);
  ASSERT_EQ(board["arrived"].size(), 1u) << board.dump();
  EXPECT_EQ(board["arrived"][0]["vessel"]["id"], vessel_id);
  ASSERT_EQ(board["departed"].size(), 1u);
  EXPECT_EQ(board["departed"][0]["presence_id"], departed["presence"]["id"]);

  // A replay from the offline queue must name its allocation and expected resource.
  PresProblem(c.Post(base + "/presences", arrival,
                     {{"Idempotency-Key", "arr-0002"},
                      {"Vorlo-Offline-Queued-At", "2025-06-15T08:00:00Z"}}),
              422, "offline_not_allowed");

  // The photo: stored once for the same bytes, then opened through its link.
  const std::string photo = base + "/presences/" + presence_id + "/photo";
  json up = PresBody(c.Post(photo, PresPhoto(), {{"Content-Type", "image/png"}}), 200);
  EXPECT_EQ(PresBody(c.Post(photo, PresPhoto(), {{"Content-Type", "image/png"}}), 200)["file_id"],
            up["file_id"]);
  e2e::Response link = c.Get(photo);
  json l = PresBody(link, 200);
  EXPECT_EQ(link.Header("Cache-Control"), "no-store");
  e2e::Response file = c.Get(l["url"].get<std::string>());
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.body, PresPhoto());
  EXPECT_EQ(file.Header("Content-Type"), "image/png");
  EXPECT_EQ(file.Header("Content-Disposition"), "inline; filename*=UTF-8''presence-photo.png");
  PresProblem(c.Get(photo + "/file"), 403, "download_link_expired");

  EXPECT_TRUE(server.Stop()) << server.Log();
}

TEST_P(PresenceEndToEndTest, WalkInWithoutBooking) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  e2e::MooringSeed seed = e2e::SeedMooring(c);

  // A vessel nobody expected, declared at the dock and moored on the first berth: a held
  // transit of tonight is created with it, and it is in port.
  const std::string walk_in =
      json{{"new_vessel",
            {{"name", "Libeccio"}, {"loa_cm", 800}, {"beam_cm", 280}, {"hull_type", "rib"}}},
           {"target", {{"resource_type", "berth"}, {"resource_id", seed.b0}}},
           {"notes", "trovata all'alba"}}
          .dump();
  json r = PresBody(c.Post(base + "/presences/unexpected-arrival", walk_in), 201);
  EXPECT_EQ(r["presence"]["event"], "arrived");
  EXPECT_EQ(r["presence"]["vessel"]["name"], "Libeccio");
  EXPECT_EQ(r["presence"]["notes"], "trovata all'alba");
  const std::string contract_id = r["presence"]["contract_id"];
  json transit = PresBody(c.Get(base + "/contracts/" + contract_id), 200);
  EXPECT_EQ(transit["status"], "held") << transit.dump();
  // The answer carries the transit it created, as the contract reads.
  ASSERT_TRUE(r.contains("contract")) << r.dump();
  EXPECT_EQ(r["contract"]["id"], contract_id);
  EXPECT_EQ(r["contract"]["status"], "held");
  EXPECT_EQ(r["contract"]["allocations"], transit["allocations"]);
  json board = PresBody(c.Get(base + "/movements"), 200);
  ASSERT_EQ(board["arrived_without_booking"].size(), 1u) << board.dump();
  EXPECT_EQ(board["arrived_without_booking"][0]["presence_id"], r["presence"]["id"]);

  // The known vessel is in port now; a malformed departure is refused before anything.
  const std::string vessel_id = r["presence"]["vessel"]["id"];
  PresProblem(c.Post(base + "/presences/unexpected-arrival",
                     json{{"vessel_id", vessel_id},
                          {"target", {{"resource_type", "berth"}, {"resource_id", seed.b1}}}}
                         .dump()),
              409, "invalid_transition");
  PresProblem(c.Post(base + "/presences/unexpected-arrival",
                     json{{"vessel_id", seed.vessel_id}, {"departure", "2025-02-30"}}.dump()),
              400, "bad_request");
  EXPECT_EQ(PresBody(c.Get(base + "/presences"), 200)["items"].size(), 1u);

  EXPECT_TRUE(server.Stop()) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Engines, PresenceEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
