// The office's day end to end, through the built executable: a customer, a vessel and a pier
// made through the API, a mooring the ledger itself allocates, the day view showing it, a move
// and its undo seen on the day, then the refusals the desk meets: a second undo, a move onto a
// blocked berth, a revocation whose nights a block took (with other places offered), a search
// without vessel and a malformed date.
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

// A wrong status is recorded but does not stop the test, since EXPECT lets the function go on and
// return a value. A body that is not JSON becomes a discarded value instead of an exception.
json DayBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

void DayProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  // The default "" turns an object without a type into a failed comparison that prints the body.
  EXPECT_EQ(json::parse(r.body, nullptr, false).value("type", ""), type) << r.body;
}

// The element of the berth with the code in a day view.
json DayElementOf(const json& day, std::string_view code) {
  for (const json& e : day.value("elements", json::array())) {
    if (e.value("code", "") == code) return e;
  }
  // The failure is recorded and an empty object returned, so a caller that indexes it reads null
  // and its own checks fail too, with the whole day printed here.
  ADD_FAILURE() << "no element " << code << " in " << day.dump();
  return json::object();
}

class DayEndToEndTest : public ::testing::TestWithParam<store::Kind> {
 protected:
  static calendar::Date Night(int d) { return e2e::NightAhead(d); }
};

TEST_P(DayEndToEndTest, DayShowsTheMooringMovedAndBackThenTheRefusals) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  const std::string marina = c.MarinaID();

  // Customer, vessel and a pier of three berths through their handlers.
  json customer = DayBody(
      c.Post(base + "/customers", R"({"kind":"person","first_name":"Mario","last_name":"Rossi"})"),
      201);
  const std::string customer_id = customer["customer"]["id"];
  json vessel = DayBody(c.Post(base + "/vessels", R"({"name":"Aria","hull_type":"monohull_sail",)"
                                                  R"("loa_cm":1000,"beam_cm":350})"),
                        201);
  const std::string vessel_id = vessel["id"];
  json map = DayBody(c.Post(base + "/maps", R"({"kind":"water","name":{"it":"Bacino"},)"
                                            R"("width_cm":20000,"height_cm":20000})"),
                     201);
  const std::string map_id = map["id"];
  json saved = DayBody(
      c.Put(base + "/maps/" + map_id, e2e::PierDocument(map.dump(), 3), {{"If-Match", "\"1\""}}),
      200);
  // The order matters: the checks below expect pier[0] to be shown as P1 and pier[1] as P2, while
  // pier[2] is kept for the block.
  std::vector<std::string> pier;
  for (const json& b : saved["document"]["berths"]) pier.push_back(b["id"]);
  ASSERT_EQ(pier.size(), 3u);

  // The mooring contract and its allocation, as the contract service would write them.
  Context ctx;
  store::DB& db = server.db();
  Time now = store::UTC(std::chrono::system_clock::now());
  std::string contract = store::NewID(), line = store::NewID();
  // Number 7 and year 2025 are what the day view later shows as ORM-2025-0007. The contract ends
  // on Night(11), the day after the last night allocated below.
  db.Exec(ctx,
          "INSERT INTO contracts (id, marina_id, kind, term, number, year, status, customer_id, "
          "vessel_id, starts_on, ends_on, policy, created_at, updated_at) VALUES "
          "(?, ?, 'mooring', 'seasonal', 7, 2025, 'active', ?, ?, ?, ?, '{}', ?, ?)",
          {contract, marina, customer_id, vessel_id, Night(0), Night(11), now, now});
  // The allocation refers to this line by its id, and through it the day view reaches the contract
  // and its customer.
  db.Exec(ctx,
          "INSERT INTO contract_lines (id, marina_id, contract_id, seq, line_kind, "
          "resource_type, resource_id, created_at, updated_at) VALUES "
          "(?, ?, ?, 1, 'resource', 'berth', ?, ?, ?)",
          {line, marina, contract, pier[0], now, now});
  std::string org =
      db.QueryRow(ctx, "SELECT organization_id FROM marinas WHERE id = ?", {marina})->Text(0);
  clock::System system_clock;
  // The audit writer, the outbox and the ledger all use system_clock, and the ledger is given
  // pointers to the others, so they are declared before it and outlive it.
  audit::Writer audit(system_clock);
  event::Outbox outbox(system_clock);
  occupancy::Service ledger(
      occupancy::Deps{.db = &db, .clock = &system_clock, .audit = &audit, .outbox = &outbox});
  occupancy::NewAllocation stay;
  stay.kind = "contract";
  stay.contract_line_id = line;
  stay.vessel_id = vessel_id;
  // Both nights are included: Night(0) to Night(10) is eleven nights.
  stay.spec = {"berth", pier[0], std::nullopt, Night(0), Night(10), {}};
  // The allocation is committed when RunInTx returns, so the server can read it. Its id and
  // version are needed for the move.
  store::Allocation held = db.RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    return ledger.AllocateTx(cx, tx, store::MarinaScope::Unchecked(marina, org), now, stay);
  });

  const std::string day_path = base + "/maps/" + map_id + "/day?date=" + Night(1).String();
  // Each call asks the server again, so every step is compared with a fresh view of Night(1), a
  // night inside the stay.
  auto day = [&] { return DayBody(c.Get(day_path), 200); };
  json d = day();
  json p1 = DayElementOf(d, "P1");
  EXPECT_EQ(p1["status"], "contract");
  EXPECT_EQ(p1["allocation_id"], held.id);
  EXPECT_EQ(p1["vessel"]["name"], "Aria");
  EXPECT_EQ(p1["customer"]["display_name"], "Rossi Mario");
  EXPECT_EQ(p1["contract"]["code"], "ORM-2025-0007");
  EXPECT_EQ(DayElementOf(d, "P2")["status"], "free");
  // An active mooring with no insurance on file is the day's one anomaly.
  EXPECT_EQ(p1["anomalies"], json::array({"insurance_expired_active"})) << d.dump();
  // This total is for the whole day, so the other berths add no anomaly of their own.
  EXPECT_EQ(d["counts"]["anomalies"], 1) << d.dump();

  // Moved to P2: the day shows it there.
  json move = {{"allocation_id", held.id},
               {"version", held.version},
               {"target", {{"resource_type", "berth"}, {"resource_id", pier[1]}}},
               {"from_night", Night(0).String()}};
  // The move starts at the stay's first night, so no part stays behind on P1; a later from_night
  // would split the stay in two.
  json moved = DayBody(c.Post(base + "/occupancies/move", move.dump()), 200);
  const std::string undo_id = moved["undo_id"];
  d = day();
  EXPECT_EQ(DayElementOf(d, "P1")["status"], "free");
  EXPECT_EQ(DayElementOf(d, "P2")["status"], "contract");
  EXPECT_EQ(DayElementOf(d, "P2")["vessel"]["name"], "Aria");

  // Undone: back on P1.
  DayBody(c.Post(base + "/move-undo/" + undo_id, ""), 200);
  d = day();
  // Read again for more than its status: the allocation_version in it goes into the next move.
  p1 = DayElementOf(d, "P1");
  EXPECT_EQ(p1["status"], "contract");
  EXPECT_EQ(p1["allocation_id"], held.id);
  EXPECT_EQ(DayElementOf(d, "P2")["status"], "free");
  json detail = DayBody(c.Get(base + "/allocations/" + held.id), 200);
  EXPECT_EQ(detail["contract"]["id"], contract);
  EXPECT_EQ(detail["moved_from_chain"], json::array());

  // The refusals.
  DayProblem(c.Post(base + "/move-undo/" + undo_id, ""), 409, "undo_unavailable");
  // Nights 0 to 20 cover the whole stay of nights 0 to 10, so a move onto this berth must collide.
  json block = {{"target", {{"resource_type", "berth"}, {"resource_id", pier[2]}}},
                {"from", Night(0).String()},
                {"to", Night(20).String()},
                {"reason", "Lavori"}};
  DayBody(c.Post(base + "/blocks", block.dump()), 201);
  move["target"]["resource_id"] = pier[2];
  // The move and its undo came after held.version was read. A stale version would be refused as a
  // version conflict, hiding the resource_taken wanted here.
  move["version"] = p1["allocation_version"];
  DayProblem(c.Post(base + "/occupancies/move", move.dump()), 409, "resource_taken");

  // Nights 2..3 released, then taken by a block: revoking them is refused with other places.
  json release = DayBody(c.Post(base + "/releases", json{{"allocation_id", held.id},
                                                         {"from_night", Night(2).String()},
                                                         {"to_night", Night(3).String()},
                                                         {"source", "office"}}
                                                        .dump()),
                         201);
  // The same request body now aims at the stay's own berth for exactly the released nights. The
  // 201 shows that the release really freed them.
  block["target"]["resource_id"] = pier[0];
  block["from"] = Night(2).String();
  block["to"] = Night(3).String();
  DayBody(c.Post(base + "/blocks", block.dump()), 201);
  // If-Match takes the version as a quoted string, so a release at version 1 sends "1" with its
  // quotes.
  e2e::Response revoked =
      c.Post(base + "/releases/" + release["id"].get<std::string>() + "/revoke", "",
             {{"If-Match", "\"" + std::to_string(release["version"].get<int64_t>()) + "\""}});
  json problem = DayBody(revoked, 409);
  EXPECT_EQ(problem.value("type", ""), "resource_taken") << revoked.body;
  const json& alternatives = problem["details"]["alternatives"];
  // These two stop the test on failure, because the line after them indexes the first alternative.
  ASSERT_TRUE(alternatives.is_array()) << revoked.body;
  ASSERT_FALSE(alternatives.empty()) << revoked.body;
  // P2 is the only berth left: P1 is blocked on nights 2 and 3, and P3 up to Night(20).
  EXPECT_EQ(alternatives[0]["segments"][0]["resource_id"], pier[1]) << revoked.body;

  // Purpose and dates are valid, so the missing vessel is the only error to report.
  e2e::Response no_vessel = c.Post(
      base + "/occupancies/search",
      json{{"purpose", "transit"}, {"arrival", Night(0).String()}, {"departure", Night(2).String()}}
          .dump());
  json nv = DayBody(no_vessel, 400);
  EXPECT_EQ(nv.value("type", ""), "validation_failed");
  ASSERT_EQ(nv["errors"].size(), 1u) << no_vessel.body;
  EXPECT_EQ(nv["errors"][0]["field"], "vessel_id");
  EXPECT_EQ(nv["errors"][0]["code"], "required");
  // There is no month 13, so the date is reported as invalid, not as required.
  json bad = DayBody(c.Get(base + "/maps/" + map_id + "/day?date=2025-13-01"), 400);
  ASSERT_EQ(bad["errors"].size(), 1u);
  EXPECT_EQ(bad["errors"][0]["field"], "date");
  EXPECT_EQ(bad["errors"][0]["code"], "invalid");

  // Stopping comes last because the steps above need the server; its log is printed if it does not
  // stop properly.
  EXPECT_TRUE(server.Stop()) << server.Log();
}

// The whole scenario runs once for each store kind that TestKinds returns, with KindNamer naming
// the runs.
INSTANTIATE_TEST_SUITE_P(Engines, DayEndToEndTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
