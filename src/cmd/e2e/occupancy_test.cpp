// The occupancy ledger end to end, through the built executable: the settings under their
// version, a closure, a block and an overlapping one refused with the holder's id, a stale
// version refused, and a contract holder's nights released, taken by a block meanwhile (so the
// revocation is refused) and revoked once they are free again.
#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "base/time.h"
#include "calendar/date.h"
#include "cmd/e2e/harness.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

json OccBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

json OccProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "application/problem+json") << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
  return p;
}

class OccupancyEndToEndTest : public ::testing::TestWithParam<store::Kind> {
 protected:
  static std::string Night(int d) { return e2e::NightAhead(d).String(); }

  struct Seeded {
    std::string berth_a, berth_b, allocation;
  };

  // Two berths, a vessel, and a mooring contract whose allocation holds berth A over nights
  // 0..30, written straight into the server's database: the contract operations that would
  // make it are not served yet.
  static Seeded SeedHarbour(e2e::Server& server, const std::string& marina) {
    Context ctx;
    store::DB& db = server.db();
    Time now = store::UTC(std::chrono::system_clock::now());
    Seeded s;
    std::string map = store::NewID();
    db.Exec(ctx,
            "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
            "updated_at) VALUES (?, ?, 'water', '\"Molo\"', 10000, 10000, ?, ?)",
            {map, marina, now, now});
    for (auto [id, code] : {std::pair{&s.berth_a, "A1"}, std::pair{&s.berth_b, "A2"}}) {
      *id = store::NewID();
      db.Exec(ctx,
              "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
              "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, "
              "created_at, updated_at) VALUES (?, ?, ?, ?, 0, 0, 0, 400, 1200, 1200, 400, "
              "'finger', ?, ?)",
              {*id, marina, map, code, now, now});
    }
    std::string vessel = store::NewID(), contract = store::NewID(), line = store::NewID();
    db.Exec(ctx,
            "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, updated_at) "
            "VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
            {vessel, marina, now, now});
    db.Exec(ctx,
            "INSERT INTO contracts (id, marina_id, kind, term, number, year, status, vessel_id, "
            "starts_on, ends_on, policy, created_at, updated_at) VALUES "
            "(?, ?, 'mooring', 'seasonal', 1, 2025, 'active', ?, ?, ?, '{}', ?, ?)",
            {contract, marina, vessel, Night(0), Night(31), now, now});
    db.Exec(ctx,
            "INSERT INTO contract_lines (id, marina_id, contract_id, seq, line_kind, "
            "resource_type, resource_id, created_at, updated_at) VALUES "
            "(?, ?, ?, 1, 'resource', 'berth', ?, ?, ?)",
            {line, marina, contract, s.berth_a, now, now});
    s.allocation = store::NewID();
    db.Exec(ctx,
            "INSERT INTO allocations (id, marina_id, contract_line_id, vessel_id, resource_type, "
            "resource_id, map_id, first_night, last_night, kind, status, version, created_at, "
            "updated_at) VALUES (?, ?, ?, ?, 'berth', ?, ?, ?, ?, 'contract', 'active', 1, ?, ?)",
            {s.allocation, marina, line, vessel, s.berth_a, map, Night(0), Night(30), now, now});
    for (int d = 0; d <= 30; ++d) {
      db.Exec(ctx,
              "INSERT INTO berth_occupancies (marina_id, berth_id, night, allocation_id, kind) "
              "VALUES (?, ?, ?, ?, 'contract')",
              {marina, s.berth_a, Night(d), s.allocation});
    }
    return s;
  }
};

TEST_P(OccupancyEndToEndTest, SettingsClosuresBlocksAndReleases) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  Seeded s = SeedHarbour(server, c.MarinaID());

  // Settings: the defaults at version 1; a change needs If-Match and moves to version 2.
  e2e::Response got = c.Get(base + "/occupancy-settings");
  json settings = OccBody(got, 200);
  EXPECT_EQ(got.Header("ETag"), "\"1\"");
  settings.erase("version");
  settings["desk_hold_hours"] = 48;
  OccProblem(c.Put(base + "/occupancy-settings", settings.dump()), 428, "precondition_required");
  e2e::Response put =
      c.Put(base + "/occupancy-settings", settings.dump(), {{"If-Match", "\"1\""}});
  EXPECT_EQ(OccBody(put, 200)["desk_hold_hours"], 48);
  EXPECT_EQ(put.Header("ETag"), "\"2\"");
  // Without the CSRF header the browser's write is refused.
  c.SendCSRF(false);
  OccProblem(c.Put(base + "/occupancy-settings", settings.dump(), {{"If-Match", "\"2\""}}), 403,
             "csrf_failed");
  c.SendCSRF(true);

  // A closure of berth A2 to arrivals, listed by the range it falls in.
  e2e::Response closed = c.Post(base + "/closures", json{{"scope_type", "resource"},
                                                        {"scope_id", s.berth_b},
                                                        {"resource_type", "berth"},
                                                        {"from_date", Night(20)},
                                                        {"to_date", Night(22)},
                                                        {"reason", "Dragaggio"}}
                                                           .dump());
  json closure = OccBody(closed, 201);
  EXPECT_EQ(closed.Header("ETag"), "\"1\"");
  EXPECT_EQ(OccBody(c.Get(base + "/closures?from=" + Night(21)), 200)["items"].size(), 1u);
  OccProblem(c.Delete(base + "/closures/not-a-uuid", {{"If-Match", "\"1\""}}), 404, "not_found");

  // A block on A2, then an overlapping one refused with the holder's id.
  auto block = [&](const std::string& berth, int from, int to) {
    return c.Post(base + "/blocks",
                  json{{"target", {{"resource_type", "berth"}, {"resource_id", berth}}},
                       {"from", Night(from)},
                       {"to", Night(to)},
                       {"reason", "Colonnina guasta"}}
                      .dump());
  };
  e2e::Response blocked = block(s.berth_b, 5, 8);
  json b = OccBody(blocked, 201);
  EXPECT_EQ(blocked.Header("ETag"), "\"1\"");
  EXPECT_EQ(b["resource_code"], "A2");
  EXPECT_EQ(b["kind"], "block");
  const std::string block_id = b["id"];
  json taken = OccProblem(block(s.berth_b, 7, 9), 409, "resource_taken");
  EXPECT_EQ(taken["details"]["allocation_ids"], json::array({block_id})) << taken.dump();
  // A stale version is refused and the block stays.
  OccProblem(c.Delete(base + "/blocks/" + block_id, {{"If-Match", "\"5\""}}), 412,
             "version_conflict");
  EXPECT_EQ(block(s.berth_b, 8, 8).status, 409);

  // The holder of A1 releases nights 10..15; a block takes two of them meanwhile.
  e2e::Response released = c.Post(base + "/releases", json{{"allocation_id", s.allocation},
                                                          {"from_night", Night(10)},
                                                          {"to_night", Night(15)},
                                                          {"source", "customer_phone"},
                                                          {"notes", "In crociera"}}
                                                             .dump());
  json release = OccBody(released, 201);
  EXPECT_EQ(released.Header("ETag"), "\"1\"");
  EXPECT_EQ(release["status"], "active");
  EXPECT_EQ(release["resource_code"], "A1");
  const std::string release_id = release["id"];
  e2e::Response works = block(s.berth_a, 11, 12);
  const std::string works_id = OccBody(works, 201)["id"];

  // Nights held by someone else cannot go back to the holder.
  json refused = OccProblem(c.Post(base + "/releases/" + release_id + "/revoke", "",
                                   {{"If-Match", "\"1\""}}),
                            409, "resource_taken");
  EXPECT_EQ(refused["details"]["allocation_ids"], json::array({works_id})) << refused.dump();
  ASSERT_EQ(c.Delete(base + "/blocks/" + works_id, {{"If-Match", "\"1\""}}).status, 204);

  // Now the whole release is revoked: its six nights return.
  e2e::Response revoked =
      c.Post(base + "/releases/" + release_id + "/revoke", "", {{"If-Match", "\"1\""}});
  json result = OccBody(revoked, 200);
  EXPECT_EQ(revoked.Header("ETag"), "\"2\"");
  EXPECT_EQ(result["restored_nights"], 6);
  EXPECT_EQ(result["release"]["status"], "revoked");
  EXPECT_FALSE(result.contains("remaining"));
  json page = OccBody(c.Get(base + "/releases?resource_id=" + s.berth_a), 200);
  ASSERT_EQ(page["items"].size(), 1u) << page.dump();
  EXPECT_EQ(page["items"][0]["status"], "revoked");
  EXPECT_TRUE(page["next_cursor"].is_null());
  EXPECT_EQ(block(s.berth_a, 12, 12).status, 409);

  EXPECT_TRUE(server.Stop()) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Engines, OccupancyEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
