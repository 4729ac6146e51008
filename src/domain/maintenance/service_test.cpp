/*
 * Runs the maintenance service against a real database and checks what callers see and which rows
 * are left behind. A fixture wires the service to an occupancy service, an audit writer and an
 * outbox that share one adjustable clock, then adds three users and a small harbour. Tests call
 * the public methods, turn expected failures into text with Outcome, and count rows in SQL to show
 * that refused or repeated calls leave nothing extra. Versions are carried from one call to the
 * next, so the order of steps inside a test matters. The transition table is tested on its own,
 * without a database.
 */
#include "domain/maintenance/service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <zlib.h>

#include "crypto/keyring.h"
#include "domain/audit/audit.h"
#include "domain/document/errors.h"
#include "filestore/store.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/occupancy/harbour_fixture_test.h"
#include "domain/occupancy/service.h"
#include "store/deadlines.h"

namespace vorlo::maintenance {
namespace {

using calendar::Date;

// Each test in this fixture runs once per database engine, chosen through the suite's parameter.
// clock_, marina_, ctx_, org_id_ and now_ come from the base class.
class MaintenanceServiceTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    // Has to come first, since everything below needs the base's database and marina.
    DBTest::SetUp();
    // Built before svc_, which only stores a raw pointer to it.
    occ_ = std::make_unique<occupancy::Service>(
        occupancy::Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    svc_ = NewService(Deps{.db = &db(),
                           .clock = &clock_,
                           .audit = &audit_,
                           .outbox = &outbox_,
                           .occupancy = occ_.get()});
    // The owner can manage. The yard users may only report, which makes them the ones to try on
    // calls that must be forbidden.
    owner_ = AddUser("o@porto.it", auth::Role::kOwner);
    yard_ = AddUser("y@porto.it", auth::Role::kYard);
    yard2_ = AddUser("z@porto.it", auth::Role::kYard);
    harbour_ = occupancy::testing::AddLedgerHarbour(ctx_, db(), marina_, now_);
  }

  // Inserts the user row and builds the principal by hand, with a single grant on the test marina,
  // so no login is involved.
  auth::Principal AddUser(std::string_view email, auth::Role role) {
    const std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?, ?, 'U', ?, ?)",
              {id, email, now_, now_});
    return auth::Principal{.kind = "user", .user_id = id,
                           .grants = {{org_id_, marina_.ID(), role}}};
  }

  // Expects a query that returns exactly one row with a number in its first column.
  int64_t Count(std::string_view sql) { return db().QueryRow(ctx_, sql, {})->Int(0); }

  // Turns a call into text so that cases fit in a table: "ok", the failed fields as "field:code"
  // joined by spaces, or the error's own message. Exceptions of other types pass through and fail
  // the test.
  template <class F>
  std::string Outcome(F&& fn) {
    try {
      fn();
      return "ok";
    } catch (const Error& e) {
      // Tried before what(), because the tests compare the individual fields and not the general
      // message.
      if (auto* v = errors::As<auth::ValidationError>(e)) {
        std::string out;
        for (const auth::FieldError& f : v->fields) out += (out.empty() ? "" : " ") + f.field + ":" + f.code;
        return out;
      }
      return e.what();
    }
  }

  // A twelve-month plan on one berth that needs the berth free. Nights stays at 0, so the service
  // has to fill it in.
  PlanInput MonthsPlan(std::string name, std::string berth, Date starts, int64_t lead) {
    PlanInput in;
    in.name = std::move(name);
    in.intervention = "pennant_replacement";
    in.targets = {{"berth", std::move(berth)}};
    in.periodicity = due::Periodicity{"months", 12, "", starts};
    in.lead_days = lead;
    in.requires_free = true;
    return in;
  }

  // Members are destroyed in reverse order, so the service goes first, then the occupancy service,
  // then the outbox and the audit writer they both point to.
  audit::Writer audit_{clock_};
  event::Outbox outbox_{clock_};
  std::unique_ptr<occupancy::Service> occ_;
  std::unique_ptr<Service> svc_;
  auth::Principal owner_, yard_, yard2_;
  occupancy::testing::LedgerHarbour harbour_;
};

// Five statuses times four events make 20 pairs: 8 must give the listed status and the other 12
// must throw.
TEST(MaintenanceTransitions, EveryStatusAndEvent) {
  const char* statuses[] = {"open", "scheduled", "in_progress", "done", "cancelled"};
  const char* events[] = {"schedule", "start", "complete", "cancel"};
  // Written out by hand rather than read from kTransitions, so that a change to the table shows up
  // here.
  const std::map<std::pair<std::string, std::string>, std::string> allowed = {
      {{"open", "schedule"}, "scheduled"},      {{"scheduled", "schedule"}, "scheduled"},
      {{"open", "start"}, "in_progress"},       {{"scheduled", "start"}, "in_progress"},
      {{"in_progress", "complete"}, "done"},    {{"open", "cancel"}, "cancelled"},
      {{"scheduled", "cancel"}, "cancelled"},   {{"in_progress", "cancel"}, "cancelled"},
  };
  int pairs = 0;
  for (const char* s : statuses) {
    for (const char* e : events) {
      ++pairs;
      auto it = allowed.find({s, e});
      if (it == allowed.end()) {
        EXPECT_THROW(Apply(s, e), Error) << s << " " << e;
      } else {
        EXPECT_EQ(Apply(s, e), it->second) << s << " " << e;
      }
    }
  }
  EXPECT_EQ(pairs, 20);
}

TEST_P(MaintenanceServiceTest, EquipmentDefaultsValidationAndCodes) {
  // Leaves out every optional field to show the defaults, and pads the code with spaces to show
  // that it is trimmed.
  EquipmentView crane = svc_->CreateEquipment(ctx_, owner_, marina_.ID(),
                                              {.code = " GRU-1 ", .name = "Gru", .kind = "crane"});
  EXPECT_EQ(crane.row.code, "GRU-1");
  EXPECT_TRUE(crane.row.bookable);
  EXPECT_EQ(crane.row.default_minutes, 30);
  EXPECT_EQ(crane.row.version, 1);
  EXPECT_FALSE(svc_->CreateEquipment(ctx_, owner_, marina_.ID(),
                                     {.code = "V1", .name = "Furgone", .kind = "vehicle"})
                   .row.bookable);
  struct Case {
    EquipmentInput in;
    std::string want;
  };
  // The expected text follows the order in which ValidateEquipment adds its errors. Two cases pass
  // validation and fail only inside the write: the repeated code, and the map ID that belongs to
  // no map.
  const Case cases[] = {
      {{.code = "GRU-1", .name = "Doppia", .kind = "crane"}, "maintenance: code taken"},
      {{.code = std::string(33, 'a'), .name = "x", .kind = "crane"}, "code:invalid"},
      {{.code = "A", .name = "x", .kind = "boat", .default_minutes = 20},
       "kind:invalid default_minutes:invalid"},
      {{.code = "A", .name = "x", .kind = "crane", .x = 5}, "x_cm:position_incomplete map_id:required"},
      {{.code = "A", .name = "x", .kind = "crane", .map_id = store::NewID(), .x = 1, .y = 2},
       "maintenance: element invalid"},
      {{.code = "A", .name = "x", .kind = "crane", .capacity_kg = 0}, "capacity_kg:invalid"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Outcome([&] { svc_->CreateEquipment(ctx_, owner_, marina_.ID(), c.in); }), c.want);
  }
  // Only the crane and the van remain, so none of the six refused inputs left a row.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM equipment"), 2);
  EXPECT_EQ(Outcome([&] { svc_->CreateEquipment(ctx_, yard_, marina_.ID(), {.code = "Y", .name = "y", .kind = "crane"}); }),
            "auth: forbidden");
  // Update: a clear flag loses against a value; a stale version is refused.
  EquipmentPatch patch;
  // Map, x and y are set together because the merged row is validated, and a position without its
  // map would be refused.
  patch.map_id = harbour_.map_id;
  patch.x = 10;
  patch.y = 20;
  EquipmentView placed = svc_->UpdateEquipment(ctx_, owner_, marina_.ID(), crane.row.id, 1, patch);
  EXPECT_EQ(placed.row.version, 2);
  EXPECT_EQ(placed.row.x_cm, 10);
  EquipmentPatch clear;
  clear.clear_position = true;
  EquipmentView cleared = svc_->UpdateEquipment(ctx_, owner_, marina_.ID(), crane.row.id, 2, clear);
  EXPECT_FALSE(cleared.row.x_cm.has_value());
  // Clearing the position leaves the map in place.
  EXPECT_EQ(cleared.row.map_id, harbour_.map_id);
  // The row is at version 3 by now, so repeating the call with 2 is stale.
  EXPECT_EQ(Outcome([&] { svc_->UpdateEquipment(ctx_, owner_, marina_.ID(), crane.row.id, 2, clear); }),
            "maintenance: version mismatch");
  // A yard user may read the register. Both rows fit on one page, so the cursor comes back empty.
  auto [list, next] = svc_->ListEquipment(ctx_, yard_, marina_.ID(), "", std::nullopt, "", 0);
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(next, "");
}

TEST_P(MaintenanceServiceTest, PlanValidation) {
  PlanInput in = MonthsPlan("  Cime  ", harbour_.berths[0], Date::FromCivil(2025, 1, 10), 30);
  // All 41 entries share one key, yet the result is too_many, so the length is checked before
  // duplicates.
  in.checklist.resize(41, ChecklistEntry{"k", "l"});
  EXPECT_EQ(Outcome([&] { svc_->CreatePlan(ctx_, owner_, marina_.ID(), in); }), "checklist:too_many");
  // Two entries with the same key, this time within the allowed length.
  in.checklist = {{"a", "Uno"}, {"a", "Doppio"}};
  EXPECT_EQ(Outcome([&] { svc_->CreatePlan(ctx_, owner_, marina_.ID(), in); }), "checklist:invalid");
  in.checklist = {{"a", "Uno"}};
  // A well-formed ID, but "sensor" is not an element type that a plan can target.
  in.targets = {{"sensor", store::NewID()}};
  EXPECT_EQ(Outcome([&] { svc_->CreatePlan(ctx_, owner_, marina_.ID(), in); }),
            "maintenance: element invalid");
  // The same berth twice is no error; the plan below is stored with one target.
  in.targets = {{"berth", harbour_.berths[0]}, {"berth", harbour_.berths[0]}};
  in.nights = 0;
  PlanView v = svc_->CreatePlan(ctx_, owner_, marina_.ID(), in);
  EXPECT_EQ(v.row.name, "Cime");
  // Zero nights became 1 because MonthsPlan asks for a free berth.
  EXPECT_EQ(v.row.nights, 1);
  EXPECT_EQ(v.targets.size(), 1u);
  // The three refused attempts before it stored nothing.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM maintenance_plans"), 1);
  // Only the named fields change; a new periodicity without a start keeps the stored one.
  PlanInput patch;
  patch.supplier_name = "Nautica";
  // Gives a new interval but no start, so the stored 10 January 2025 must survive.
  patch.periodicity = due::Periodicity{"months", 6, "", std::nullopt};
  PlanView u = svc_->UpdatePlan(ctx_, owner_, marina_.ID(), v.row.id, 1, patch,
                                {"supplier_name", "periodicity"});
  EXPECT_EQ(u.row.supplier_name, "Nautica");
  EXPECT_EQ(u.row.period_every, 6);
  EXPECT_EQ(u.row.period_starts_on, Date::FromCivil(2025, 1, 10));
  // The patch has an empty name, but "name" is not among the fields passed, so the stored one
  // stays.
  EXPECT_EQ(u.row.name, "Cime");
  EXPECT_EQ(u.row.version, 2);
}

TEST_P(MaintenanceServiceTest, ScheduleJobAfterACancelledTask) {
  // Today is 2025-06-15: a plan started 2024-07-10 with lead 30 is due 2025-07-10 and opens now.
  PlanView plan = svc_->CreatePlan(
      ctx_, owner_, marina_.ID(),
      MonthsPlan("Cime", harbour_.berths[0], Date::FromCivil(2024, 7, 10), 30));
  // The lead window opened on 10 June, 30 days before 10 July, so the task is opened on the first
  // run. The second run finds that period already handled and opens nothing.
  EXPECT_EQ(svc_->ScheduleMarina(ctx_, marina_), 1);
  EXPECT_EQ(svc_->ScheduleMarina(ctx_, marina_), 0);
  auto [tasks, next] = svc_->ListTasks(ctx_, owner_, marina_.ID(), {});
  ASSERT_EQ(tasks.size(), 1u);
  const TaskView& t = tasks.front();
  EXPECT_EQ(t.row.source, "plan");
  EXPECT_EQ(t.row.due_on, Date::FromCivil(2025, 7, 10));
  EXPECT_EQ(t.code, "B1");
  // Opening the task also created its deadline; the cancellation below must dismiss that same one.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM deadlines WHERE kind = 'maintenance_due' AND status = 'open'"), 1);

  // Cancelling the task: the next run opens the following period instead of nothing for good.
  svc_->Cancel(ctx_, owner_, marina_.ID(), t.row.id, t.row.version, "Boa sostituita");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM deadlines WHERE status = 'dismissed'"), 1);
  // Moves today to 15 June 2026, past 10 June, when the window for the 10 July 2026 period opens.
  clock_.Set(now_ + std::chrono::days(365));
  EXPECT_EQ(svc_->ScheduleMarina(ctx_, marina_), 1);
  // Asks for the open task only, since the cancelled one for 2025 is still in the table.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM maintenance_tasks WHERE status = 'open' AND due_on = '2026-07-10'"), 1);
}

TEST_P(MaintenanceServiceTest, CompleteReplayAndReportOnlyAccess) {
  TaskInput in;
  in.element = Element{"berth", harbour_.berths[0]};
  in.title = "Luce rotta";
  TaskView open = svc_->CreateTask(ctx_, owner_, marina_.ID(), in);
  // The input names no map; it was taken from the berth.
  EXPECT_EQ(open.row.map_id, harbour_.map_id);
  CompleteInput done{.outcome = "fixed", .client_ref = "c-1"};
  // Completes straight from "open" without a Start, by a yard user on a task assigned to nobody.
  TaskView first = svc_->Complete(ctx_, yard_, marina_.ID(), open.row.id, done);
  EXPECT_EQ(first.row.status, "done");
  // The baseline for the replay: the same client_ref must add no entry and leave the version
  // alone.
  const int64_t audits = Count("SELECT COUNT(*) FROM audit_log");
  TaskView again = svc_->Complete(ctx_, yard_, marina_.ID(), open.row.id, done);
  EXPECT_EQ(again.row.version, first.row.version);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log"), audits);
  // A new reference is not a replay, so the finished task is refused.
  done.client_ref = "c-2";
  EXPECT_EQ(Outcome([&] { svc_->Complete(ctx_, yard_, marina_.ID(), open.row.id, done); }),
            "maintenance: task already done");
  struct Bad {
    CompleteInput in;
    std::string want;
  };
  TaskView other = svc_->CreateTask(ctx_, owner_, marina_.ID(), in);
  // All are refused on the same open task, which therefore stays at version 1 for the update
  // further down. The last one names a checklist key although the task has no checklist.
  const Bad bads[] = {
      {{.outcome = "great"}, "outcome:invalid"},
      {{.outcome = "ok", .internal_minutes = 1000001}, "internal_minutes:invalid"},
      {{.outcome = "ok", .external_cost_cents = -1}, "external_cost_cents:invalid"},
      {{.outcome = "ok", .checklist = {{"nope", true, ""}}}, "checklist_results:invalid"},
  };
  for (const Bad& b : bads) {
    EXPECT_EQ(Outcome([&] { svc_->Complete(ctx_, owner_, marina_.ID(), other.row.id, b.in); }), b.want);
  }
  // Assigned to someone else: the report-only user may not start it.
  TaskPatch assign;
  assign.assignee_user_id = yard2_.user_id;
  TaskView assigned = svc_->UpdateTask(ctx_, owner_, marina_.ID(), other.row.id, 1, assign);
  // Uses the current version, so the refusal comes from the assignment and not from a stale
  // version.
  EXPECT_EQ(Outcome([&] { svc_->Start(ctx_, yard_, marina_.ID(), other.row.id, assigned.row.version); }),
            "auth: forbidden");
  // The empty filter still hides the finished task, which is not assigned to this user.
  auto [mine, cursor] = svc_->ListTasks(ctx_, yard2_, marina_.ID(), {});
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine.front().row.id, other.row.id);

  // A field report sent twice yields one task and one audit entry; a replay asked by a user who
  // may not read the task is refused.
  ReportInput rep{.client_ref = "r-1", .element = Element{"berth", harbour_.berths[1]},
                  .title = "Cima lenta"};
  TaskView r1 = svc_->Report(ctx_, yard_, marina_.ID(), rep);
  TaskView r2 = svc_->Report(ctx_, yard_, marina_.ID(), rep);
  EXPECT_EQ(r1.row.id, r2.row.id);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'maintenance_task.report'"), 1);
  // Version 1 is accepted, so the replay did not change the task. Assigning it to yard2_ takes it
  // out of reach for the third user below.
  svc_->UpdateTask(ctx_, owner_, marina_.ID(), r1.row.id, 1, assign);
  auth::Principal third = AddUser("t@porto.it", auth::Role::kYard);
  EXPECT_EQ(Outcome([&] { svc_->Report(ctx_, third, marina_.ID(), rep); }), "auth: forbidden");
  // The two tasks assigned to this user by the steps above, one on each berth.
  Worklist wl = svc_->GetWorklist(ctx_, yard2_, marina_.ID());
  EXPECT_EQ(wl.items.size(), 2u);
  MapResult map = svc_->Map(ctx_, owner_, marina_.ID(), harbour_.map_id, std::nullopt);
  // One entry for each of the two berths that have an open task.
  ASSERT_EQ(map.entries.size(), 2u);
  EXPECT_EQ(Outcome([&] { svc_->Map(ctx_, owner_, marina_.ID(), store::NewID(), std::nullopt); }),
            "auth: not found");
}

TEST_P(MaintenanceServiceTest, ScheduleAgainstOccupancy) {
  PlanView plan = svc_->CreatePlan(
      ctx_, owner_, marina_.ID(),
      MonthsPlan("Cime", harbour_.berths[0], Date::FromCivil(2024, 7, 10), 30));
  // Opens the task that the rest of the test schedules, due on 10 July 2025.
  ASSERT_EQ(svc_->ScheduleMarina(ctx_, marina_), 1);
  TaskView t = svc_->ListTasks(ctx_, owner_, marina_.ID(), {}).first.front();
  // A block holds 2025-07-05 to 2025-07-20.
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    occupancy::NewAllocation a;
    a.kind = "block";
    a.block_reason = "Lavori";
    a.spec.resource_type = "berth";
    a.spec.resource_id = harbour_.berths[0];
    a.spec.first = Date::FromCivil(2025, 7, 5);
    a.spec.last = Date::FromCivil(2025, 7, 20);
    // Booked directly through the occupancy service, so the block exists without any maintenance
    // task behind it.
    occ_->AllocateTx(c, tx, marina_, now_, a);
  });
  // Ten nights, of which only 5 to 10 July overlap the block. That overlap, not the whole block,
  // is what the conflict must report.
  ScheduleInput in{.from = Date::FromCivil(2025, 7, 1), .to = Date::FromCivil(2025, 7, 10)};
  // A plain try block instead of Outcome, because the payload has to be inspected and not only the
  // message.
  try {
    svc_->Schedule(ctx_, owner_, marina_.ID(), t.row.id, t.row.version, in);
    ADD_FAILURE() << "no conflict";
  } catch (const Error& e) {
    auto* ce = errors::As<ConflictsError>(e);
    ASSERT_NE(ce, nullptr) << e.what();
    ASSERT_EQ(ce->conflicts.size(), 1u);
    EXPECT_EQ(ce->conflicts[0].from, Date::FromCivil(2025, 7, 5));
    EXPECT_EQ(ce->conflicts[0].to, Date::FromCivil(2025, 7, 10));
    EXPECT_TRUE(ce->conflicts[0].alternatives.empty());
  }
  // The refused attempt left no allocation behind.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM allocations WHERE kind = 'maintenance'"), 0);
  // 1 January 2026 to 2 January 2027 is 367 nights counting both ends, which is too long whether
  // or not the berth is free.
  EXPECT_EQ(Outcome([&] {
              svc_->Schedule(ctx_, owner_, marina_.ID(), t.row.id, t.row.version,
                             {.from = Date::FromCivil(2026, 1, 1), .to = Date::FromCivil(2027, 1, 2)});
            }),
            "to_night:invalid");
  in = {.from = Date::FromCivil(2025, 8, 1), .to = Date::FromCivil(2025, 8, 10)};
  // The version from the start of the test still works, because the two refused calls did not
  // change the task.
  TaskView s = svc_->Schedule(ctx_, owner_, marina_.ID(), t.row.id, t.row.version, in);
  EXPECT_EQ(s.row.status, "scheduled");
  EXPECT_EQ(AllocationIDsOf(s.row).size(), 1u);
  TaskView r = svc_->Release(ctx_, owner_, marina_.ID(), t.row.id, s.row.version,
                             Date::FromCivil(2025, 8, 5));
  EXPECT_EQ(r.row.scheduled_to, Date::FromCivil(2025, 8, 5));
  // The allocation was shortened to the same night as the task, not removed.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM allocations WHERE kind = 'maintenance' AND last_night = '2025-08-05'"), 1);
}

TEST_P(MaintenanceServiceTest, SensorTaskOncePerAlert) {
  const std::string device = store::NewID();
  // The device is inserted with plain SQL because this test needs only the row that the task will
  // refer to.
  db().Exec(ctx_,
            "INSERT INTO sensor_devices (id, marina_id, external_id, code, kind, resource_type, "
            "resource_id, map_id, x_cm, y_cm, created_at, updated_at) "
            "VALUES (?, ?, 'ext-12', 'P-12', 'ultrasonic', 'berth', ?, ?, 100, 200, ?, ?)",
            {device, marina_.ID(), harbour_.berths[0], harbour_.map_id, now_, now_});
  SensorTaskInput in{.device_id = device, .device_code = "P-12", .alert_id = store::NewID(),
                     .alert_kind = "battery_low"};
  // CreateSensorTaskTx expects to be inside a transaction of the caller, so each call is wrapped
  // in one here.
  auto create = [&](const auth::Principal* p, const SensorTaskInput& i) {
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return svc_->CreateSensorTaskTx(c, tx, marina_, p, i);
    });
  };
  store::MaintenanceTask a = create(&yard_, in);
  // The title is in Italian and is made from the device code and the kind of alert.
  EXPECT_EQ(a.title, "Sensore P-12: batteria scarica");
  EXPECT_EQ(a.element_type, "sensor");
  // No priority was given, so this is the service's own choice for a low battery.
  EXPECT_EQ(a.priority, "normal");
  // The same alert again gives back the same task, and the count below shows only one audit entry.
  EXPECT_EQ(create(&yard_, in).id, a.id);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'maintenance_task.create'"), 1);
  SensorTaskInput bad = in;
  bad.alert_kind = "unexpected_occupied";
  EXPECT_EQ(Outcome([&] { create(&yard_, bad); }), "maintenance: element invalid");
  bad = in;
  // A new alert ID, so the call cannot be answered with the task that already exists and the
  // priority is really checked.
  bad.alert_id = store::NewID();
  bad.priority = "critical";
  EXPECT_EQ(Outcome([&] { create(&yard_, bad); }), "priority:invalid");
  // Without a principal the answer is "forbidden" even though the priority is wrong too, so the
  // permission is checked before the input.
  EXPECT_EQ(Outcome([&] { create(nullptr, bad); }), "auth: forbidden");
}

TEST_P(MaintenanceServiceTest, ABrokenPlanDoesNotStarveTheOthers) {
  // Inserting a task titled "Rotto" fails, so that plan's run fails whatever its place.
  if (GetParam() == store::Kind::kSQLite) {
    // SQLite can hold the condition and the failure in the trigger itself; PostgreSQL, in the
    // other branch, needs a function first and then a trigger that calls it.
    db().Exec(ctx_,
              "CREATE TRIGGER mnt_broken BEFORE INSERT ON maintenance_tasks "
              "WHEN NEW.title = 'Rotto' BEGIN SELECT RAISE(ABORT, 'broken plan'); END",
              {});
  } else {
    db().Exec(ctx_,
              "CREATE FUNCTION mnt_broken() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
              "IF NEW.title = 'Rotto' THEN RAISE EXCEPTION 'broken plan'; END IF; RETURN NEW; "
              "END $$",
              {});
    db().Exec(ctx_,
              "CREATE TRIGGER mnt_broken BEFORE INSERT ON maintenance_tasks FOR EACH ROW "
              "EXECUTE FUNCTION mnt_broken()",
              {});
  }
  // The failing plan is the second of three, with a good one created on each side of it, and each
  // plan has its own berth.
  for (int i = 0; i < 3; ++i) {
    svc_->CreatePlan(ctx_, owner_, marina_.ID(),
                     MonthsPlan(i == 1 ? "Rotto" : "Buono " + std::to_string(i),
                                harbour_.berths[i], Date::FromCivil(2024, 7, 10), 30));
  }
  // The run still reports the failure, but only after the good plans have had their turn: both of
  // their tasks are stored.
  EXPECT_THROW(svc_->ScheduleMarina(ctx_, marina_), Error);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM maintenance_tasks"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM maintenance_tasks WHERE title = 'Rotto'"), 0);
}

// Builds the start of a PNG by hand: the signature and a header chunk with a valid checksum. No
// real image data follows, which is enough for the upload tests.
std::string MntPNG() {
  // PNG stores its numbers with the highest byte first, so 13 is written as 0, 0, 0, 13.
  auto be = [](std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xff));
  };
  std::string s("\x89PNG\r\n\x1A\n", 8);
  // The length of the header's data: 4 bytes of width, 4 of height and the 5 added below.
  be(s, 13);
  std::string chunk = "IHDR";
  be(chunk, 4);
  be(chunk, 3);
  // The explicit length is needed because the text holds zero bytes; without it the string would
  // end after the first two.
  chunk += std::string("\x08\x06\x00\x00\x00", 5);
  s += chunk;
  // The checksum covers the chunk type and its data, 4 + 13 = 17 bytes, but not the length in
  // front.
  be(s, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), 17)));
  return s + "data";
}

TEST_P(MaintenanceServiceTest, TaskFilesAndTheirLinks) {
  std::string dir = (std::filesystem::temp_directory_path() / "vorlo-mnt-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so dir holds the real name afterwards.
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  // Declared before the service and kept to the end of the test, since the service only holds a
  // pointer to it. The key is new on each run.
  crypto::KeyRing keys = crypto::ParseKeyRing(crypto::GenerateKey());
  filestore::Store files = filestore::Store::New(dir, keys);
  // The fixture's service has no keys and no file store, so this test wires its own.
  auto svc = NewService(Deps{.db = &db(), .clock = &clock_, .audit = &audit_,
                             .outbox = &outbox_, .keys = &keys, .files = &files});
  TaskInput in;
  in.element = Element{"berth", harbour_.berths[0]};
  in.title = "Foto";
  // Assigned to yard2_, so that yard_ can serve further down as a user with no claim to the task.
  in.assignee_user_id = yard2_.user_id;
  TaskView t = svc->CreateTask(ctx_, owner_, marina_.ID(), in);
  // Mixed case and an extra parameter in the type must not matter.
  auto up = svc->UploadFile(ctx_, owner_, marina_.ID(), t.row.id, {"image/PNG; x=1", MntPNG()});
  EXPECT_EQ(up.kind, "photo");
  // Uploading the same bytes again returns the same file, and only one stored row exists.
  EXPECT_EQ(svc->UploadFile(ctx_, owner_, marina_.ID(), t.row.id, {"image/png", MntPNG()}).file_id,
            up.file_id);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM stored_files"), 1);
  struct Bad {
    FileUpload up;
    std::string want;
  };
  // An unsupported type, PNG bytes declared as JPEG, an empty PDF, and one byte over the limit.
  // The last is not a valid PNG either, yet it reports the size, so the size is checked before the
  // content.
  const Bad bads[] = {
      {{"image/gif", "GIF89a"}, "document: unsupported media type"},
      {{"image/jpeg", MntPNG()}, "document: invalid file"},
      {{"application/pdf", ""}, "document: invalid file"},
      {{"image/png", std::string(kMaxUploadBytes + 1, 'x')}, "document: file too large"},
  };
  for (const Bad& b : bads) {
    EXPECT_EQ(Outcome([&] { svc->UploadFile(ctx_, owner_, marina_.ID(), t.row.id, b.up); }), b.want);
  }
  // Assigned to another user and not reported by it: refused to a report-only user.
  EXPECT_EQ(Outcome([&] { svc->UploadFile(ctx_, yard_, marina_.ID(), t.row.id, {"image/png", MntPNG()}); }),
            "auth: forbidden");
  FileLink link = svc->GetFileLink(ctx_, owner_, marina_.ID(), t.row.id, up.file_id);
  // OpenFile takes the expiry as whole seconds since the epoch, so it is converted from the link's
  // time.
  const int64_t exp = std::chrono::duration_cast<std::chrono::seconds>(
                          link.expires_at.time_since_epoch()).count();
  // Takes everything after "sig=", which relies on the signature being the last parameter of the
  // URL.
  const std::string sig = link.url.substr(link.url.find("sig=") + 4);
  // 43 characters is what 32 bytes take up in base64 without padding.
  EXPECT_EQ(sig.size(), 43u);
  File f = svc->OpenFile(ctx_, owner_, marina_.ID(), t.row.id, exp, up.file_id, sig);
  EXPECT_EQ(f.content, MntPNG());
  EXPECT_EQ(f.file_name, "maintenance-file.png");
  // yard2_ may read the task as its assignee, so the refusal shows that the signature is tied to
  // the owner.
  EXPECT_EQ(Outcome([&] { svc->OpenFile(ctx_, yard2_, marina_.ID(), t.row.id, exp, up.file_id, sig); }),
            "document: download link expired or invalid");
  // Moving the expiry by a single second makes the signature invalid.
  EXPECT_EQ(Outcome([&] { svc->OpenFile(ctx_, owner_, marina_.ID(), t.row.id, exp + 1, up.file_id, sig); }),
            "document: download link expired or invalid");
  // Same user, same values: only time has passed, and after 300 seconds the link no longer opens.
  clock_.Set(now_ + std::chrono::seconds(300));
  EXPECT_EQ(Outcome([&] { svc->OpenFile(ctx_, owner_, marina_.ID(), t.row.id, exp, up.file_id, sig); }),
            "document: download link expired or invalid");
  std::filesystem::remove_all(dir);
}

// Registers the fixture's tests for the database engines; without it the TEST_P cases would not
// run.
VORLO_DB_SUITE(MaintenanceServiceTest);

}  // namespace
}  // namespace vorlo::maintenance
