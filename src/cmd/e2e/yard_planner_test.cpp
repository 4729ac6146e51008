// The yard planner and lifting end to end, through the built executable: the board with a
// whole-day absence, batches under version and capacity, a proposal sent back as a batch, the
// yard load's refusals, the operators of a machine, bookings on the quarter-hour grid with
// their conflicts, a request booked from its start alone, the bookings a cancelled work order
// takes with it, and the one lift request a move from water to land raises.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/time.h"
#include "clock/clock.h"
#include "cmd/e2e/harness.h"
#include "cmd/e2e/mooring.h"
#include "cmd/e2e/yard_seed.h"
#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/occupancy/service.h"
#include "store/db/types.h"

namespace vorlo::cmd {
namespace {

using nlohmann::json;

// A mismatch of status prints the body and the test goes on. Text that is not JSON yields a
// discarded value instead of an exception.
json PlanBody(const e2e::Response& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  return json::parse(r.body, nullptr, false);
}

// Checks the status and the problem "type" and hands back the parsed body, so that callers can
// compare its "details".
json PlanProblem(const e2e::Response& r, int status, std::string_view type) {
  EXPECT_EQ(r.status, status) << r.body;
  json p = json::parse(r.body, nullptr, false);
  EXPECT_EQ(p.value("type", ""), type) << r.body;
  return p;
}

// Waits up to ten seconds for the count to reach `want`; returns the last count read.
int64_t PlanAwait(store::DB& db, std::string_view sql, const std::vector<store::Value>& args,
                  int64_t want) {
  Context ctx;
  // No count can be -1, so the first read replaces a value that could not pass for a result.
  int64_t got = -1;
  // A hundred reads with a pause of 100 ms make up the ten seconds. When time runs out the last
  // count is returned, so the caller's expectation prints the number actually found.
  for (int i = 0; i < 100; ++i) {
    got = db.QueryRow(ctx, sql, args)->Int(0);
    if (got == want) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return got;
}

// Parameterized by store kind alone; the server, the client and the data are created inside the
// test body.
class YardPlannerEndToEndTest : public ::testing::TestWithParam<store::Kind> {};

// One long walk in which versions carry over: each accepted batch raises the task's version, and
// the next batch has to name the new one. The refused batches leave it where it was.
TEST_P(YardPlannerEndToEndTest, BoardBatchesProposalAndLifts) {
  e2e::Server server(GetParam());
  e2e::Client c(server);
  ASSERT_EQ(c.Login().status, 200);
  const std::string base = c.MarinaPath();
  const std::string marina = c.MarinaID();
  const std::string yard = base + "/yard";
  Context ctx;
  store::DB& db = server.db();
  // A single instant is used for the timestamps of the rows written by hand below.
  const Time now = store::UTC(std::chrono::system_clock::now());

  // Gives the labour item and the qualification that goes with it. The qualification is given to
  // Gino and is later expected on the task made from the labour line.
  const e2e::LiftTradeSeed trade = e2e::SeedLiftTrade(c);
  const std::string labour = trade.labour_item_id;
  const std::string lift = trade.qualification_id;
  json gino = PlanBody(c.Post(yard + "/employees", json{{"code", "GR1"},
                                                         {"first_name", "Gino"},
                                                         {"last_name", "Gru"},
                                                         {"qualification_ids", {lift}}}
                                                        .dump()),
                       201);
  // Anna is created without any qualification, which is why she is refused as a machine operator
  // further on.
  json anna = PlanBody(
      c.Post(yard + "/employees",
             json{{"code", "AN"}, {"first_name", "Anna"}, {"last_name", "Neri"}}.dump()),
      201);
  const std::string gino_id = gino["id"], anna_id = anna["id"];
  // The tag "5" does not match her calendar, so nothing is saved. Her empty Monday below is the
  // work of the absence, not of this request.
  PlanProblem(c.Put(yard + "/employees/" + anna_id + "/calendar",
                    json{{"days", {{{"weekday", 1}, {"minutes", 480}}}}}.dump(),
                    {{"If-Match", "\"5\""}}),
              412, "version_conflict");
  PlanBody(c.Post(yard + "/employees/" + anna_id + "/absences",
                  json{{"from_on", "2031-03-03"}, {"to_on", "2031-03-03"}, {"kind", "vacation"}}
                      .dump()),
           201);

  // The board of a week: Anna is away on Monday, Gino has his eight hours.
  json board = PlanBody(c.Get(yard + "/planner?from=2031-03-03&to=2031-03-09"), 200);
  // The assertion guards the indexing below. Anna's row comes first although Gino was created
  // first: "AN" sorts before "GR1".
  ASSERT_EQ(board["rows"].size(), 2u) << board.dump();
  EXPECT_EQ(board["rows"][0]["code"], "AN");
  EXPECT_EQ(board["rows"][0]["days"][0]["capacity_milli"], 0);
  EXPECT_EQ(board["rows"][0]["days"][0]["absence"], "vacation");
  // With a capacity of zero there is nothing to divide the load by, so the field is left out and
  // not sent as zero.
  EXPECT_FALSE(board["rows"][0]["days"][0].contains("load_bp"));
  // Hours are in thousandths: 8000 is eight hours.
  EXPECT_EQ(board["rows"][1]["days"][0]["capacity_milli"], 8000);
  // The date is well formed but February has no 30th, so the calendar itself is checked and not
  // just the pattern.
  PlanProblem(c.Get(yard + "/planner?from=2031-02-30"), 400, "validation_failed");

  // A work order whose labour line makes a task for the lift trade.
  const e2e::MooringSeed seed = e2e::SeedMooring(c);
  // The seed already returns the task made from the labour line with its version, so the batches
  // can start from it without another read.
  const e2e::LabourOrderSeed labour_order = e2e::SeedLabourOrder(c, seed, labour);
  const std::string order_id = labour_order.order_id;
  const std::string task = labour_order.task_id;
  EXPECT_EQ(labour_order.task_qualification_id, lift);
  const int64_t version = labour_order.task_version;
  // Builds one change of a batch. The version is a parameter so that the same helper can send both
  // current and stale ones.
  auto change = [&](std::string_view day, int64_t hours, int64_t v) {
    return json{{"task_id", task},
                {"employee_id", gino_id},
                {"work_date", day},
                {"hours_milli", hours},
                {"task_version", v}};
  };
  const std::string batch = yard + "/planner/assignments";
  json planned =
      PlanBody(c.Put(batch, json{{"changes", {change("2031-03-03", 4000, version)}}}.dump()), 200);
  // Saving the assignment raised the task's version by one. The next request still names the old
  // version and gets 412.
  EXPECT_EQ(planned["tasks"][0]["version"], version + 1);
  PlanProblem(c.Put(batch, json{{"changes", {change("2031-03-04", 1000, version)}}}.dump()), 412,
              "version_conflict");
  json over = PlanProblem(
      c.Put(batch, json{{"changes", {change("2031-03-04", 9000, version + 1)}}}.dump()), 409,
      "capacity_exceeded");
  // The whole object is compared, so an extra or missing key fails too. The assigned figure is
  // what the day would have come to, 9000 against a capacity of 8000, and not something that was
  // stored.
  EXPECT_EQ(over["details"], (json{{"employee_id", gino_id},
                                   {"date", "2031-03-04"},
                                   {"capacity_milli", 8000},
                                   {"assigned_milli", 9000}}));
  // The same change at the same version now passes with the overload allowed, which also shows
  // that the refusal before it did not move the version.
  json forced = PlanBody(c.Put(batch, json{{"changes", {change("2031-03-04", 9000, version + 1)}},
                                           {"allow_overload", true}}
                                              .dump()),
                         200);
  // Index 1 is the 4th of March; index 0 is the four hours planned on the 3rd.
  EXPECT_EQ(forced["assignments"][1]["overload"], true);

  // The proposal fills Gino's free days from Wednesday and goes back as one batch.
  json proposal = PlanBody(c.Post(yard + "/planner/proposal",
                                  json{{"from", "2031-03-05"},
                                       {"horizon_days", 3},
                                       {"work_order_ids", {order_id}}}
                                      .dump()),
                           200);
  // The horizon counts its first day: three days from the 5th end on the 7th.
  EXPECT_EQ(proposal["to"], "2031-03-07");
  // Two changes cover what is left: eight hours fill the first day and one hour goes to the next.
  // The load total below confirms the nine hours.
  ASSERT_EQ(proposal["changes"].size(), 2u) << proposal.dump();
  EXPECT_EQ(proposal["changes"][0]["hours_milli"], 8000);
  EXPECT_EQ(proposal["unplaced"], json::array());
  // The proposed changes are sent back untouched, so what a proposal returns must stay acceptable
  // as the input of a batch.
  json accepted =
      PlanBody(c.Put(batch, json{{"changes", proposal["changes"]}}.dump()), 200);
  // The two assignments made by hand plus the two proposed.
  EXPECT_EQ(accepted["assignments"].size(), 4u);
  // An empty body is accepted, so a proposal needs neither a start date nor a horizon from the
  // client.
  PlanBody(c.Post(yard + "/planner/proposal", ""), 200);

  json load = PlanBody(c.Get(yard + "/load?from=2031-03-03&to=2031-03-09&period=week"), 200);
  ASSERT_EQ(load["rows"].size(), 2u);
  EXPECT_EQ(load["rows"][1]["label"], "GR1 Gino Gru");
  // The sum of the week: 4000 on Monday, 9000 on Tuesday, then 8000 and 1000 from the proposal.
  EXPECT_EQ(load["rows"][1]["assigned_milli"], 22000);
  json bad = PlanProblem(c.Get(yard + "/load?group_by=team&period=year"), 400,
                         "validation_failed");
  // Both parameters are wrong and both must be named in the one answer, so checking cannot stop at
  // the first.
  EXPECT_NE(bad.dump().find("group_by"), std::string::npos) << bad.dump();
  EXPECT_NE(bad.dump().find("period"), std::string::npos) << bad.dump();

  // A travel lift, written straight into the register.
  const std::string machine = store::NewID();
  db.Exec(ctx,
          "INSERT INTO equipment (id, marina_id, code, name, kind, capacity_kg, bookable, "
          "default_minutes, created_at, updated_at) VALUES (?, ?, 'TL1', 'Travel lift 50', "
          "'travel_lift', 50000, ?, 30, ?, ?)",
          {machine, marina, true, now, now});
  // The list of operators is replaced as a whole by a PUT. Anna lacks the qualification, so it is
  // refused and the following read still finds it empty.
  const std::string operators = base + "/equipment/" + machine + "/operators";
  PlanProblem(c.Put(operators, json{{"employee_ids", {anna_id}}}.dump()), 422,
              "operator_not_enabled");
  EXPECT_EQ(PlanBody(c.Get(operators), 200)["employee_ids"], json::array());
  EXPECT_EQ(PlanBody(c.Put(operators, json{{"employee_ids", {gino_id}}}.dump()), 200),
            (json{{"employee_ids", {gino_id}}, {"equipment_id", machine}}));

  const std::string bookings = base + "/equipment-bookings";
  // Slots are quarters of an hour from midnight and the end slot is not included: 28 to 32 is from
  // 07:00 to 08:00.
  auto booking = [&](int64_t from, int64_t to) {
    return json{{"equipment_id", machine},
                {"date", "2031-03-10"},
                {"from_slot", from},
                {"to_slot", to},
                {"purpose", "haul_out"},
                {"vessel_id", seed.vessel_id},
                {"operator_employee_id", gino_id}}
        .dump();
  };
  e2e::Response made = c.Post(bookings, booking(28, 32));
  json first = PlanBody(made, 201);
  // A booking made with its machine and time comes back at version 2, unlike the bare request
  // below, which is patched at version 1.
  EXPECT_EQ(first["version"], 2);
  EXPECT_EQ(made.Header("ETag"), "\"2\"");
  json taken = PlanProblem(c.Post(bookings, booking(30, 34)), 409, "equipment_slot_taken");
  // The booking covers slots 28 to 31 and the new one would take 30 to 33, so the clash is just 30
  // and 31. The answer also names the booking that holds them.
  EXPECT_EQ(taken["details"], (json{{"equipment_id", machine},
                                    {"date", "2031-03-10"},
                                    {"slots", {30, 31}},
                                    {"booking_ids", {first["id"]}}}));
  // Slots 8 to 10 are 02:00 to 02:30, well before the window that opens at slot 28.
  PlanProblem(c.Post(bookings, booking(8, 10)), 422, "outside_lift_window");

  // A request of the work order, booked from its start alone.
  json request = PlanBody(c.Post(bookings, json{{"purpose", "launch"},
                                                {"work_order_id", order_id}}
                                               .dump()),
                          201);
  // Without a machine or a time it is accepted as a mere request, and the slot is missing from the
  // answer instead of being zero, which would read as midnight.
  EXPECT_EQ(request["status"], "requested");
  EXPECT_FALSE(request.contains("from_slot"));
  EXPECT_EQ(request["note"], "");
  const std::string request_path = bookings + "/" + request["id"].get<std::string>();
  PlanProblem(c.Patch(request_path, json{{"from_slot", 40}}.dump()), 428,
              "precondition_required");
  json booked = PlanBody(c.Patch(request_path,
                                 json{{"equipment_id", machine},
                                      {"date", "2031-03-10"},
                                      {"from_slot", 40}}
                                     .dump(),
                                 {{"If-Match", "\"1\""}}),
                         200);
  // No end was sent: the machine's 30 default minutes are two slots, so a start at 40 ends at 42.
  EXPECT_EQ(booked["to_slot"], 42);
  json day = PlanBody(c.Get(bookings + "?date=2031-03-10"), 200);
  EXPECT_EQ(day["bookings"].size(), 2u);
  EXPECT_EQ(day["window_from_slot"], 28);

  // Cancelling the order cancels its open bookings.
  json current = PlanBody(c.Get(yard + "/work-orders/" + order_id), 200);
  PlanBody(c.Post(yard + "/work-orders/" + order_id + "/transition",
                  json{{"action", "cancel"}, {"reason", "Rinuncia"}}.dump(),
                  {{"If-Match", "\"" + std::to_string(current["version"].get<int64_t>()) + "\""}}),
           200);
  // Filtering by order still shows the cancelled booking. The first one, made for a vessel without
  // an order, is not in this list.
  json of_order = PlanBody(c.Get(bookings + "?work_order_id=" + order_id), 200);
  ASSERT_EQ(of_order["bookings"].size(), 1u) << of_order.dump();
  EXPECT_EQ(of_order["bookings"][0]["status"], "cancelled");
  // The day's board leaves the cancelled booking out, so one of its two remains and slots 40 and
  // 41 no longer show as taken.
  EXPECT_EQ(PlanBody(c.Get(bookings + "?date=2031-03-10"), 200)["bookings"].size(), 1u);

  // With requests on moves, an allocation moved from the water to the yard raises one haul-out
  // request once the dispatcher has run, and none more on redelivery.
  db.Exec(ctx,
          "INSERT INTO yard_settings (marina_id, lift_request_on_move, created_at, updated_at) "
          "VALUES (?, ?, ?, ?) ON CONFLICT (marina_id) DO UPDATE SET lift_request_on_move = "
          "excluded.lift_request_on_move",
          {marina, true, now, now});
  // Writes a map of the given kind with one berth on it and returns the berth's id. Both places
  // are berths in the database; what sets water apart from land is the kind of the map they lie
  // on.
  auto map = [&](std::string_view kind, std::string_view code) {
    const std::string m = store::NewID(), berth = store::NewID();
    db.Exec(ctx,
            "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
            "updated_at) VALUES (?, ?, ?, '\"Mappa\"', 10000, 10000, ?, ?)",
            {m, marina, kind, now, now});
    db.Exec(ctx,
            "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
            "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, "
            "created_at, updated_at) VALUES (?, ?, ?, ?, 0, 0, 0, 600, 2000, 2000, 600, "
            "'finger', ?, ?)",
            {berth, marina, m, std::string(code), now, now});
    return berth;
  };
  const std::string water = map("water", "W1"), ashore = map("yard", "Y1");
  // The allocation needs a contract line, which needs a contract, which needs a vessel, so the
  // rows are inserted in that order.
  const std::string vessel = store::NewID(), contract = store::NewID(), line = store::NewID();
  db.Exec(ctx,
          "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, updated_at) "
          "VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
          {vessel, marina, now, now});
  db.Exec(ctx,
          "INSERT INTO contracts (id, marina_id, kind, term, number, year, status, vessel_id, "
          "starts_on, ends_on, policy, created_at, updated_at) VALUES "
          "(?, ?, 'mooring', 'seasonal', 91, 2025, 'active', ?, ?, ?, '{}', ?, ?)",
          {contract, marina, vessel, e2e::NightAhead(0), e2e::NightAhead(11), now, now});
  db.Exec(ctx,
          "INSERT INTO contract_lines (id, marina_id, contract_id, seq, line_kind, "
          "resource_type, resource_id, created_at, updated_at) VALUES "
          "(?, ?, ?, 1, 'resource', 'berth', ?, ?, ?)",
          {line, marina, contract, water, now, now});
  // The scope passed to the ledger takes the organization along with the marina.
  const std::string org =
      db.QueryRow(ctx, "SELECT organization_id FROM marinas WHERE id = ?", {marina})->Text(0);
  // The allocation is made from the test process, on the same database as the server. The ledger
  // is given the addresses of these objects, so they are declared before it and outlive it.
  clock::System system_clock;
  audit::Writer audit(system_clock);
  event::Outbox outbox(system_clock);
  occupancy::Service ledger(occupancy::Deps{
      .db = &db, .clock = &system_clock, .audit = &audit, .outbox = &outbox});
  occupancy::NewAllocation stay;
  stay.kind = "contract";
  stay.contract_line_id = line;
  stay.vessel_id = vessel;
  stay.spec = {"berth", water, std::nullopt, e2e::NightAhead(0), e2e::NightAhead(10), {}};
  // The allocation is made inside a transaction, so its writes are committed together or not at
  // all.
  store::Allocation held = db.RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    return ledger.AllocateTx(cx, tx, store::MarinaScope::Unchecked(marina, org), now, stay);
  });
  // Version 1 is that of the allocation just made. The move starts at night 4 of a stay that began
  // at night 0, so the vessel changes place in the middle of its stay.
  PlanBody(c.Post(base + "/occupancies/move",
                  json{{"allocation_id", held.id},
                       {"version", 1},
                       {"target", {{"resource_type", "berth"}, {"resource_id", ashore}}},
                       {"from_night", e2e::NightAhead(4).String()}}
                      .dump()),
           200);
  // Filtering by source, purpose and vessel keeps the bookings made earlier for the other vessel
  // out of the count.
  const std::string moves =
      "SELECT COUNT(*) FROM equipment_bookings WHERE source = 'move' AND purpose = 'haul_out' "
      "AND vessel_id = ?";
  // The move answers before the request has to exist, as the dispatcher raises it afterwards;
  // hence the wait in place of a single read.
  EXPECT_EQ(PlanAwait(db, moves, {vessel}, 1), 1) << server.Log();
  // Handed to the sinks again: the allocation already has its request.
  db.Exec(ctx, "UPDATE outbox_events SET dispatched_at = NULL WHERE type = 'occupancy.moved'");
  PlanBody(c.Post(yard + "/employees/" + anna_id + "/absences",
                  json{{"from_on", "2031-04-01"}, {"to_on", "2031-04-01"}, {"kind", "leave"}}
                      .dump()),
           201);
  // The wait for an empty backlog has to come before the last count. Without it the count could be
  // read before the redelivery and would be 1 for the wrong reason.
  EXPECT_EQ(PlanAwait(db, "SELECT COUNT(*) FROM outbox_events WHERE dispatched_at IS NULL", {}, 0),
            0);
  // A single read is enough now that the event has been handed out again: a duplicate would show
  // as 2.
  EXPECT_EQ(db.QueryRow(ctx, moves, {vessel})->Int(0), 1);
  EXPECT_TRUE(server.Stop()) << server.Log();
}

// Runs the walk once per available store kind, with the kind in the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, YardPlannerEndToEndTest,
                         ::testing::ValuesIn(store::TestKinds()), store::KindNamer());

}  // namespace
}  // namespace vorlo::cmd
