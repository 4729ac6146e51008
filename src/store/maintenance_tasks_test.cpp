/*
 * Exercises the maintenance task store against a real database: inserts and the rows the schema
 * refuses, versioned updates, paging and worklists, files, element lookup, meter values, equipment
 * downtime and row locking. The fixture stores one plan before each test; the tests derive tasks
 * from a common default, change a field or two, write them through the store and compare what is
 * read back. Row counts at the end of a sequence show that refused writes left nothing behind. A
 * second marina is used to check that scoped reads do not cross marinas.
 */
#include "store/maintenance_tasks.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

#include "base/base64.h"
#include "store/identity_test.h"
#include "store/maintenance_plans.h"
#include "store/utility_fixture_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;
using std::chrono::hours;

// A default task from NewTask is open, undated, without a plan, and names berth_ as its element.
// The tests lean on this, so changing those defaults would alter which unique key or check a case
// really hits.
class MaintenanceTasksStoreTest : public UtilityStoreTest {
 protected:
  // The base set-up has to run first because it provides the marina, the database and now_. The
  // plan must be stored here, since a task naming an unknown plan is refused by its foreign key.
  void SetUp() override {
    UtilityStoreTest::SetUp();
    plan_.id = NewID();
    plan_.name = "Catenarie";
    plan_.intervention = "chain_check";
    plan_.period_kind = "months";
    plan_.period_every = 12;
    plan_.created_at = plan_.updated_at = now_;
    InsertMaintenancePlan(ctx_, db(), marina_, plan_);
  }

  // Builds the task without storing it. Plan and berth are the same every time, so the due date
  // alone decides whether two such tasks collide on the plan's unique key.
  MaintenanceTask PlanTask(calendar::Date due) {
    MaintenanceTask t = NewTask("Controllo catenaria");
    t.plan_id = plan_.id;
    t.intervention = "chain_check";
    t.source = "plan";
    t.due_on = due;
    return t;
  }

  // Takes a copy because the insert wants a mutable task; the copy is returned so that a caller
  // can carry on with the task as the insert left it.
  MaintenanceTask AddTask(MaintenanceTask t) {
    InsertMaintenanceTask(ctx_, db(), marina_, t);
    return t;
  }

  // Keeps the order of the input, so comparing the result with an expected list checks the sorting
  // as well as the membership.
  static std::vector<std::string> TaskIDs(const std::vector<MaintenanceTask>& tasks) {
    std::vector<std::string> out;
    for (const MaintenanceTask& t : tasks) out.push_back(t.id);
    return out;
  }

  MaintenancePlan plan_;
};

TEST_P(MaintenanceTasksStoreTest, TheDatabaseRefusesUnsoundTasks) {
  MaintenanceTask ok = AddTask(NewTask("Parabordo"));
  MaintenanceTask stored = GetMaintenanceTask(ctx_, db(), marina_, ok.id);
  // These values come from the row read back, not from the task in memory, so they show what an
  // untouched JSON field is stored as.
  EXPECT_EQ(stored.checklist.Compact().bytes(), "[]");
  EXPECT_EQ(stored.checklist_results.Compact().bytes(), "[]");
  EXPECT_EQ(stored.allocation_ids.Compact().bytes(), "[]");
  EXPECT_EQ(stored.version, 1);
  EXPECT_EQ(stored.description, "");
  EXPECT_TRUE(IsZero(stored.done_at));

  struct Case {
    const char* name;
    std::function<void(MaintenanceTask&)> edit;
  };
  // Each edit breaks one rule on an otherwise acceptable task, so a refusal can be traced to that
  // rule. The reversed schedule, for example, runs from 2 May to 1 May.
  const Case bad[] = {
      {"type without id", [](MaintenanceTask& t) { t.element_id.clear(); }},
      {"neither element nor map",
       [](MaintenanceTask& t) { t.element_id.clear(), t.element_type.clear(); }},
      {"done without outcome", [](MaintenanceTask& t) { t.status = "done"; }},
      {"schedule reversed",
       [](MaintenanceTask& t) {
         t.scheduled_from = UtilDay(5, 2);
         t.scheduled_to = UtilDay(5, 1);
       }},
      {"unknown plan", [](MaintenanceTask& t) { t.plan_id = NewID(); }},
      {"unknown element type", [](MaintenanceTask& t) { t.element_type = "quay"; }},
  };
  for (const Case& tc : bad) {
    MaintenanceTask t = NewTask("Bad");
    tc.edit(t);
    EXPECT_THROW(InsertMaintenanceTask(ctx_, db(), marina_, t), Error) << tc.name;
  }
  // The element id is still the default berth's, so this insert also shows that the database does
  // not tie the id to the table its type names.
  MaintenanceTask sensor = NewTask("Sensore muto");
  sensor.element_type = "sensor";
  sensor.source = "sensor";
  sensor.client_ref = "sensor-alert:" + NewID();
  InsertMaintenanceTask(ctx_, db(), marina_, sensor);
  // Counterpart of the "neither element nor map" case: with no element, a map and a position on it
  // are enough to place the task.
  MaintenanceTask on_map = NewTask("Boa");
  on_map.element_type.clear();
  on_map.element_id.clear();
  on_map.map_id = map_;
  on_map.position_x_cm = 10;
  on_map.position_y_cm = 20;
  InsertMaintenanceTask(ctx_, db(), marina_, on_map);
  // The first task, the sensor task and the map task; none of the six refused ones left a row.
  EXPECT_EQ(TableRows("maintenance_tasks"), 3);
  ExpectErr([&] { GetMaintenanceTask(ctx_, db(), other_, ok.id); }, kErrNotFound);
  // An id that is not well formed is reported like a missing task, not as a separate kind of
  // error.
  ExpectErr([&] { GetMaintenanceTask(ctx_, db(), marina_, "t"); }, kErrNotFound);
}

TEST_P(MaintenanceTasksStoreTest, IfAbsentInsertsOncePerPlanDueAndClientRef) {
  MaintenanceTask a = PlanTask(UtilDay(3, 1));
  EXPECT_TRUE(InsertMaintenanceTaskIfAbsent(ctx_, db(), marina_, a));
  // Has a fresh id, so the refusal comes from the plan, element and due date it shares with the
  // first task.
  MaintenanceTask again = PlanTask(UtilDay(3, 1));
  EXPECT_FALSE(InsertMaintenanceTaskIfAbsent(ctx_, db(), marina_, again));
  MaintenanceTask report = NewTask("Cima rotta");
  report.source = "report";
  report.client_ref = "rep-1";
  EXPECT_TRUE(InsertMaintenanceTaskIfAbsent(ctx_, db(), marina_, report));
  // Has neither plan nor due date, leaving the client reference as the one key it can collide on.
  MaintenanceTask replay = NewTask("Cima rotta");
  replay.source = "report";
  replay.client_ref = "rep-1";
  EXPECT_FALSE(InsertMaintenanceTaskIfAbsent(ctx_, db(), marina_, replay));
  EXPECT_EQ(MaintenanceTaskByClientRef(ctx_, db(), marina_, "rep-1").id, report.id);
  ExpectErr([&] { MaintenanceTaskByClientRef(ctx_, db(), marina_, "rep-2"); }, kErrNotFound);
  // Office tasks of one element and day never collide.
  MaintenanceTask o1 = NewTask("Uno"), o2 = NewTask("Due");
  o1.due_on = o2.due_on = UtilDay(3, 1);
  EXPECT_TRUE(InsertMaintenanceTaskIfAbsent(ctx_, db(), marina_, o1));
  EXPECT_TRUE(InsertMaintenanceTaskIfAbsent(ctx_, db(), marina_, o2));
  // 1 April is not taken by another task of the plan, so no duplicate can hide the foreign-key
  // failure.
  MaintenanceTask orphan = PlanTask(UtilDay(4, 1));
  orphan.plan_id = NewID();
  EXPECT_THROW(InsertMaintenanceTaskIfAbsent(ctx_, db(), marina_, orphan), Error)
      << "a foreign-key violation is an error, not a duplicate";
  // The first plan task, the report and the two office tasks. The race below comes after this
  // count and would change it.
  EXPECT_EQ(TableRows("maintenance_tasks"), 4);

  // Two schedule runs open the same due task at once: exactly one wins.
  int wins = idtest::Race(db(), 2, [&](const Context& c, Tx& tx) {
    // Each contender builds its own task with its own id, so they meet on the plan's key for 1
    // September and not on the primary key.
    MaintenanceTask t = PlanTask(UtilDay(9, 1));
    return InsertMaintenanceTaskIfAbsent(c, tx, marina_, t);
  });
  EXPECT_EQ(wins, 1);
}

TEST_P(MaintenanceTasksStoreTest, UpdatesKeepWhatInsertFixed) {
  MaintenanceTask t = PlanTask(UtilDay(3, 1));
  t.checklist = JSON(R"([{"key":"a","label":"Grilli"}])");
  t.client_ref = "c-1";
  InsertMaintenanceTask(ctx_, db(), marina_, t);
  MaintenanceTask edit = t;
  edit.status = "done";
  edit.outcome = "fixed";
  edit.done_at = now_ + hours(2);
  edit.done_by_user_id = user_id_;
  edit.checklist_results = JSON(R"([{"done":true,"key":"a"}])");
  edit.internal_minutes = 45;
  // This and the next three edits are dropped silently: the update succeeds and the reads below
  // still show the inserted values.
  edit.element_id = berth2_;  // never changes
  edit.source = "office";
  edit.checklist = JSON("[]");
  edit.client_ref = "c-2";
  UpdateMaintenanceTask(ctx_, db(), marina_, edit, 1, now_ + hours(2));
  // The update writes the new version back into the task passed in, so a caller can chain a
  // further update from it.
  EXPECT_EQ(edit.version, 2);
  MaintenanceTask stored = GetMaintenanceTask(ctx_, db(), marina_, t.id);
  EXPECT_EQ(stored.status, "done");
  EXPECT_EQ(stored.done_at, now_ + hours(2));
  EXPECT_EQ(stored.internal_minutes, 45);
  EXPECT_EQ(stored.element_id, berth_);
  EXPECT_EQ(stored.source, "plan");
  EXPECT_EQ(stored.client_ref, "c-1");
  EXPECT_EQ(stored.checklist.Compact().bytes(), R"([{"key":"a","label":"Grilli"}])");
  // Repeats the update with version 1 although the row is now at 2. The stale write must fail, and
  // the version read next must still be 2.
  ExpectErr([&] { UpdateMaintenanceTask(ctx_, db(), marina_, edit, 1, now_); },
            kErrVersionMismatch);
  EXPECT_EQ(GetMaintenanceTask(ctx_, db(), marina_, t.id).version, 2);
  MaintenanceTask gone = NewTask("Gone");
  // A task that was never stored gives not found, which keeps it apart from a version conflict.
  ExpectErr([&] { UpdateMaintenanceTask(ctx_, db(), marina_, gone, 1, now_); }, kErrNotFound);

  // The latest done task of the target: later done_at, then greater id.
  MaintenanceTask second = PlanTask(UtilDay(4, 1));
  second.status = "done";
  second.outcome = "ok";
  // Deliberately the same instant as the first task's done_at, so the id has to break the tie. The
  // expectation below therefore depends on the later generated id being the greater one.
  second.done_at = now_ + hours(2);
  second = AddTask(second);
  EXPECT_EQ(LastDoneTaskOfTarget(ctx_, db(), marina_, plan_.id, "berth", berth_).id, second.id);
  // Both tasks of this target are done by now, so nothing is live until the open one for 1 May is
  // added.
  EXPECT_FALSE(LiveTaskOfTarget(ctx_, db(), marina_, plan_.id, "berth", berth_));
  AddTask(PlanTask(UtilDay(5, 1)));
  EXPECT_TRUE(LiveTaskOfTarget(ctx_, db(), marina_, plan_.id, "berth", berth_));
  ExpectErr([&] { LastDoneTaskOfTarget(ctx_, db(), marina_, plan_.id, "berth", berth2_); },
            kErrNotFound);

  // The task holding one due day of the target, whatever its status.
  EXPECT_EQ(TaskOfTargetDueOn(ctx_, db(), marina_, plan_.id, "berth", berth_, UtilDay(4, 1)).id,
            second.id);
  ExpectErr([&] {
    TaskOfTargetDueOn(ctx_, db(), marina_, plan_.id, "berth", berth_, UtilDay(4, 2));
  }, kErrNotFound);
  // A zero date stands for NULL in a task; as a search value it finds nothing instead of matching
  // some task.
  ExpectErr([&] {
    TaskOfTargetDueOn(ctx_, db(), marina_, plan_.id, "berth", berth_, calendar::Date());
  }, kErrNotFound);
}

TEST_P(MaintenanceTasksStoreTest, ListWorklistAndCursor) {
  calendar::Date today = UtilDay(3, 10);
  MaintenanceTask d1 = PlanTask(UtilDay(3, 1));
  d1.due_on = UtilDay(3, 1);
  d1 = AddTask(d1);
  MaintenanceTask d2 = NewTask("Stesso giorno");
  d2.due_on = UtilDay(3, 1);
  d2 = AddTask(d2);
  MaintenanceTask undated = NewTask("Senza data");
  undated.assignee_user_id = user_id_;
  undated = AddTask(undated);
  MaintenanceTask due_today = NewTask("Oggi");
  due_today.due_on = today;
  due_today.priority = "urgent";
  due_today = AddTask(due_today);
  // Due earliest of all, in March 2024, but closed. It would come first in the live list, the
  // overdue filter and the worklist if any of them ignored the status.
  MaintenanceTask old_done = NewTask("Fatto");
  old_done.due_on = UtilDay(3, 1, 2024);
  old_done.status = "done";
  old_done.outcome = "ok";
  old_done = AddTask(old_done);
  MaintenanceTask far = NewTask("Lontano");
  far.due_on = UtilDay(12, 1);
  far = AddTask(far);

  // One per page: the dated tasks in due and id order, the undated one last.
  std::vector<std::string> seen;
  std::string cursor;
  // A page size of one puts a page break between every two tasks, including the two that share 1
  // March and the step from the last dated task to the undated one.
  MaintenanceTaskFilter live{.statuses = LiveTaskStatuses()};
  do {
    live.cursor = cursor;
    MaintenanceTaskPage p = ListMaintenanceTasks(ctx_, db(), marina_, 1, live);
    ASSERT_LE(p.items.size(), 1u);
    for (const MaintenanceTask& t : p.items) seen.push_back(t.id);
    cursor = p.next_cursor;
    // The cursor holds the due date and id of the last task returned, not an offset. Here it must
    // still lead on to the undated task.
    if (!p.items.empty() && p.items[0].id == far.id) {
      std::optional<std::vector<uint8_t>> raw = Base64Decode(cursor, kBase64RawURL);
      ASSERT_TRUE(raw);
      EXPECT_EQ(std::string(raw->begin(), raw->end()), "t1:2025-12-01|" + far.id);
    }
  } while (!cursor.empty());
  std::vector<std::string> want = {d1.id, d2.id, due_today.id, far.id, undated.id};
  // The two tasks due on 1 March are ordered by id, and the test does not assume which id is
  // smaller.
  std::sort(want.begin(), want.begin() + 2);
  EXPECT_EQ(seen, want);

  struct Case {
    const char* name;
    MaintenanceTaskFilter filter;
    std::vector<std::string> want;
  };
  // With today at 10 March, overdue yields the two tasks of 1 March but not the one due today, as
  // the bound is strict. The malformed element id gives an empty page, not an error.
  std::vector<Case> cases = {
      {"overdue", {.overdue_before = today}, {want[0], want[1]}},
      {"priority", {.priority = "urgent"}, {due_today.id}},
      {"plan", {.plan_id = plan_.id}, {d1.id}},
      {"malformed element", {.element_id = "x"}, {}},
      {"assignee", {.assignee_user_id = user_id_}, {undated.id}},
  };
  for (const Case& tc : cases) {
    // A limit of zero does not mean an empty page: every match of these small cases comes back at
    // once, with no cursor.
    MaintenanceTaskPage p = ListMaintenanceTasks(ctx_, db(), marina_, 0, tc.filter);
    EXPECT_EQ(TaskIDs(p.items), tc.want) << tc.name;
    EXPECT_TRUE(p.next_cursor.empty()) << tc.name;
  }
  auto cursor_of = [](std::string text) { return Base64Encode(text, kBase64RawURL); };
  // In turn: a month 13, a missing id part, a prefix other than "t1:", and text that is not
  // base64. All must end in the same cursor error.
  for (const std::string& bad : {cursor_of("t1:2025-13-01|" + d1.id), cursor_of("t1:2025-03-01"),
                                 cursor_of("c1:2025-03-01|" + d1.id), std::string("??")}) {
    MaintenanceTaskFilter f{.cursor = bad};
    ExpectErr([&] { ListMaintenanceTasks(ctx_, db(), marina_, 0, f); }, kErrInvalidCursor);
  }

  // The worklist: the user's own live tasks (undated last) and every live task due by the
  // horizon; without a user only the dated ones.
  calendar::Date horizon = today.AddDays(7);
  EXPECT_EQ(TaskIDs(MaintenanceWorklist(ctx_, db(), marina_, user_id_, horizon)),
            (std::vector<std::string>{want[0], want[1], due_today.id, undated.id}));
  EXPECT_EQ(TaskIDs(MaintenanceWorklist(ctx_, db(), marina_, "", horizon)),
            (std::vector<std::string>{want[0], want[1], due_today.id}));
  // Everything but the closed task, as each of them names a berth.
  EXPECT_EQ(LiveTasksWithElement(ctx_, db(), marina_).size(), 5u);
}

TEST_P(MaintenanceTasksStoreTest, FilesElementsAndMeterValues) {
  MaintenanceTask t = AddTask(NewTask("Foto"));
  std::string photo = AddStoredFile("abc123");
  MaintenanceTaskFile f{.id = NewID(), .task_id = t.id, .file_id = photo, .kind = "photo",
                        .created_by_user_id = user_id_, .created_at = now_};
  InsertMaintenanceTaskFile(ctx_, db(), marina_, f);
  MaintenanceTaskFile dup = f;
  // With a new id, the refusal comes from attaching the same file to the same task again.
  dup.id = NewID();
  EXPECT_THROW(InsertMaintenanceTaskFile(ctx_, db(), marina_, dup), Error);
  // The second id belongs to no task and adds nothing to the result.
  std::vector<MaintenanceTaskFileWithFile> files =
      MaintenanceTaskFiles(ctx_, db(), marina_, {t.id, NewID()});
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].sha256, "abc123");
  EXPECT_EQ(files[0].content_type, "image/jpeg");
  EXPECT_EQ(files[0].created_by_user_id, user_id_);
  EXPECT_EQ(files[0].created_at, now_);
  // An empty id list must give an empty result rather than fail or return files of all tasks.
  EXPECT_TRUE(MaintenanceTaskFiles(ctx_, db(), marina_, {}).empty());

  std::string structure = NewID();
  db().Exec(ctx_,
            "INSERT INTO harbor_structures (id, marina_id, map_id, kind, code, geometry, "
            "created_at, updated_at) VALUES (?, ?, ?, 'quay', 'Q1', ?, ?, ?)",
            {structure, marina_.ID(), map_, JSON(R"({"rect":{"x":0,"y":0,"w":10,"h":10}})"),
             now_, now_});
  // The berth is joined to the structure and switched off in one step, so both lookups below have
  // to find an inactive berth.
  db().Exec(ctx_, "UPDATE berths SET structure_id = ?, active = ? WHERE id = ?",
            {structure, false, berth2_});
  std::string foreign_berth = AddContractBerth(other_, AddContractMap(other_), "Z9");
  std::map<std::string, ElementInfo> infos = ElementInfos(
      ctx_, db(), marina_,
      {{"berth", {berth2_, foreign_berth, "x"}}, {"structure", {structure}}, {"quay", {berth_}}});
  // Five ids are asked for and two are found. The other marina's berth and the malformed id are
  // left out, and so is "quay", which is a kind of structure here and not an element type, even
  // though its id is a real berth.
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos.at("berth:" + berth2_),
            (ElementInfo{"berth", berth2_, "A2", map_, structure}));
  EXPECT_EQ(infos.at("structure:" + structure),
            (ElementInfo{"structure", structure, "Q1", map_, ""}));
  EXPECT_EQ(BerthsOfStructure(ctx_, db(), marina_, structure),
            std::vector<std::string>{berth2_}) << "inactive berths too";
  EXPECT_TRUE(BerthsOfStructure(ctx_, db(), marina_, "s").empty());

  UtilityMeter m = AddMeter("H-1", "hours", "h");
  AddReading(m, now_, 100);
  // The latest reading by time, voided just below. If void readings counted, the open-ended lookup
  // would return 900 instead of 500.
  MeterReading later = AddReading(m, now_ + hours(10), 900);
  later.status = "void";
  UpdateMeterReading(ctx_, db(), marina_, later, 1, now_);
  AddReading(m, now_ + hours(5), 500);
  MeterValue any = MeterValueAt(ctx_, db(), marina_, m.id, Time{});
  EXPECT_TRUE(any.found);
  EXPECT_EQ(any.value_milli, 500) << "void readings never count";
  // Four hours in, the reading at five hours is still in the future, so the one taken at now_
  // applies.
  EXPECT_EQ(MeterValueAt(ctx_, db(), marina_, m.id, now_ + hours(4)).value_milli, 100);
  MeterValue before = MeterValueAt(ctx_, db(), marina_, m.id, now_ - hours(1));
  // The flag is what tells "no reading yet" from a real reading of zero, since the value is 0 in
  // both cases.
  EXPECT_FALSE(before.found);
  EXPECT_EQ(before.value_milli, 0);
}

TEST_P(MaintenanceTasksStoreTest, EquipmentOutOfServiceByDay) {
  auto machine = [&](std::string_view code) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO equipment (id, marina_id, code, name, kind, active, created_at, "
              "updated_at) VALUES (?, ?, ?, 'Gru', 'crane', ?, ?, ?)",
              {id, marina_.ID(), code, true, now_, now_});
    return id;
  };
  auto task = [&](const std::string& equipment, std::string status, calendar::Date from,
                  calendar::Date to, bool out_of_service = true) {
    MaintenanceTask t = NewTask("Revisione");
    t.element_type = "equipment";
    t.element_id = equipment;
    t.status = std::move(status);
    t.scheduled_from = from;
    t.scheduled_to = to;
    t.out_of_service = out_of_service;
    AddTask(t);
  };
  std::string windowed = machine("E1"), undated_scheduled = machine("E2"),
              running = machine("E3"), in_service = machine("E4");
  task(windowed, "scheduled", UtilDay(6, 9), UtilDay(6, 10));
  task(undated_scheduled, "scheduled", {}, {});
  task(running, "in_progress", {}, {});
  task(in_service, "in_progress", {}, {}, false);
  struct Case {
    calendar::Date day;
    std::map<std::string, bool> want;
  };
  // The map is compared whole, so absent machines are checked too. The window of 9 to 10 June
  // includes its last day and excludes 8 and 11 June. The task in progress without dates counts on
  // each day, whereas the scheduled one without dates never does, nor does the one not flagged out
  // of service.
  const Case cases[] = {
      {UtilDay(6, 10), {{windowed, true}, {running, true}}},
      {UtilDay(6, 11), {{running, true}}},
      {UtilDay(6, 8), {{running, true}}},
  };
  for (const Case& tc : cases) {
    EXPECT_EQ(EquipmentOutOfService(ctx_, db(), marina_, tc.day), tc.want) << tc.day.String();
  }
  EXPECT_TRUE(EquipmentOutOfService(ctx_, db(), other_, UtilDay(6, 10)).empty());
}

TEST_P(MaintenanceTasksStoreTest, LockMaintenanceTaskHoldsOffASecondWriter) {
  MaintenanceTask t = AddTask(NewTask("Lock"));
  ExpectErr([&] { LockMaintenanceTask(ctx_, db(), other_, t.id); }, kErrNotFound);
  // The lock must be taken through the runner handed in, not db(), because it lasts as long as the
  // transaction that runner belongs to.
  ExpectSecondLockWaits([&](const Context& c, Runner& r) {
    EXPECT_EQ(LockMaintenanceTask(c, r, marina_, t.id).title, "Lock");
  });
}

// GoogleTest runs TEST_P bodies only for an instantiated suite, so a new parameterised suite needs
// this step as well.
VORLO_STORE_SUITE(MaintenanceTasksStoreTest);

}  // namespace
}  // namespace vorlo::store
