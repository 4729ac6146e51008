// Moves end to end, through the built executable, on allocations the ledger itself wrote: a
// move and its replay under one Idempotency-Key, a stale version, a fit override from a caller
// who may not give one, a move onto a blocked berth, and the undo of the move.
#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "base/time.h"
#include "calendar/date.h"
#include "clock/clock.h"
#include "cmd/e2e/harness.h"
#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/occupancy/service.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

json MvBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

void MvProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_EQ(json::parse(r.body, nullptr, false).value("type", ""), type) << r.body;
}

class MoveEndToEndTest : public ::testing::TestWithParam<store::Kind> {
 protected:
  static calendar::Date Night(int d) { return e2e::NightAhead(d); }
};

TEST_P(MoveEndToEndTest, MoveReplayRefusalsAndUndo) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  const std::string marina = c.MarinaID();

  // Three berths and a vessel with a mooring contract, written straight into the database;
  // the allocations are the ledger's own, as the contracts would make them.
  Context ctx;
  store::DB& db = server.db();
  Time now = store::UTC(std::chrono::system_clock::now());
  std::string map = store::NewID(), org;
  db.Exec(ctx,
          "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
          "updated_at) VALUES (?, ?, 'water', '\"Molo\"', 10000, 10000, ?, ?)",
          {map, marina, now, now});
  std::vector<std::string> berths;
  for (const char* code : {"M1", "M2", "M3"}) {
    berths.push_back(store::NewID());
    db.Exec(ctx,
            "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
            "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, "
            "created_at, updated_at) VALUES (?, ?, ?, ?, 0, 0, 0, 400, 1200, 1200, 400, "
            "'finger', ?, ?)",
            {berths.back(), marina, map, std::string(code), now, now});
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
          {contract, marina, vessel, Night(0), Night(11), now, now});
  db.Exec(ctx,
          "INSERT INTO contract_lines (id, marina_id, contract_id, seq, line_kind, "
          "resource_type, resource_id, created_at, updated_at) VALUES "
          "(?, ?, ?, 1, 'resource', 'berth', ?, ?, ?)",
          {line, marina, contract, berths[0], now, now});
  org = db.QueryRow(ctx, "SELECT organization_id FROM marinas WHERE id = ?", {marina})->Text(0);
  clock::System system_clock;
  audit::Writer audit(system_clock);
  event::Outbox outbox(system_clock);
  occupancy::Service ledger(
      occupancy::Deps{.db = &db, .clock = &system_clock, .audit = &audit, .outbox = &outbox});
  auto allocate = [&](occupancy::NewAllocation n) {
    return db.RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
      return ledger.AllocateTx(cx, tx, store::MarinaScope::Unchecked(marina, org), now, n);
    });
  };
  occupancy::NewAllocation stay;
  stay.kind = "contract";
  stay.contract_line_id = line;
  stay.vessel_id = vessel;
  stay.spec = {"berth", berths[0], std::nullopt, Night(0), Night(10), {}};
  store::Allocation held = allocate(stay);
  occupancy::NewAllocation works;
  works.kind = "block";
  works.block_reason = "Lavori";
  works.spec = {"berth", berths[2], std::nullopt, Night(0), Night(20), {}};
  allocate(works);

  auto move = [&](const std::string& to, int64_t version, json extra = json::object()) {
    json body = {{"allocation_id", held.id},
                 {"version", version},
                 {"target", {{"resource_type", "berth"}, {"resource_id", to}}},
                 {"from_night", Night(4).String()}};
    body.update(extra);
    return body.dump();
  };
  // Onto the blocked berth: refused, nothing moved.
  MvProblem(c.Post(base + "/occupancies/move", move(berths[2], 1)), 409, "resource_taken");
  // A malformed date is named.
  e2e::Response bad = c.Post(base + "/occupancies/move",
                             move(berths[1], 1, {{"to_night", "2025-13-01"}}));
  MvProblem(bad, 400, "validation_failed");
  EXPECT_NE(bad.body.find("to_night"), std::string::npos) << bad.body;

  // The move, and its replay under the same key: one move, the same answer.
  e2e::Response first = c.Post(base + "/occupancies/move", move(berths[1], 1),
                               {{"Idempotency-Key", "e2e-move-0001"}});
  json result = MvBody(first, 200);
  ASSERT_EQ(result["allocations"].size(), 2u) << first.body;
  EXPECT_EQ(result["allocations"][0]["resource_code"], "M2");
  EXPECT_EQ(result["allocations"][0]["first_night"], Night(4).String());
  EXPECT_EQ(result["allocations"][1]["last_night"], Night(3).String());
  EXPECT_FALSE(result.contains("price_effect"));
  ASSERT_TRUE(result["undo_until"].is_string());
  e2e::Response replay = c.Post(base + "/occupancies/move", move(berths[1], 1),
                                {{"Idempotency-Key", "e2e-move-0001"}});
  EXPECT_EQ(replay.status, 200);
  EXPECT_EQ(replay.body, first.body);
  EXPECT_EQ(db.QueryRow(ctx, "SELECT COUNT(*) FROM allocations")->Int(0), 3);

  // The version the client saw is stale now.
  MvProblem(c.Post(base + "/occupancies/move", move(berths[0], 1)), 412, "version_conflict");
  // An API key that may move but not override a misfit.
  e2e::Response key = c.Post(base + "/api-keys", R"({"name":"desk","scopes":["occupancy.move"]})");
  ASSERT_EQ(key.status, 201) << key.body;
  e2e::Client bot(server);
  bot.UseBearer(json::parse(key.body)["secret"]);
  MvProblem(bot.Post(base + "/occupancies/move",
                     move(berths[0], 2, {{"fit_override", {{"reason", "  stretta  "}}}})),
            403, "forbidden");

  // The undo: the moved allocation superseded first, the source whole again.
  const std::string undo_id = result["undo_id"];
  json undone = MvBody(c.Post(base + "/move-undo/" + undo_id, ""), 200);
  ASSERT_EQ(undone["allocations"].size(), 2u);
  EXPECT_EQ(undone["allocations"][0]["status"], "superseded");
  EXPECT_EQ(undone["allocations"][1]["id"], held.id);
  EXPECT_EQ(undone["allocations"][1]["last_night"], Night(10).String());
  EXPECT_EQ(db.QueryRow(ctx, "SELECT COUNT(*) FROM berth_occupancies WHERE allocation_id = ?",
                        {held.id})
                ->Int(0),
            11);
  MvProblem(c.Post(base + "/move-undo/" + undo_id, ""), 409, "undo_unavailable");

  EXPECT_TRUE(server.Stop()) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Engines, MoveEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
