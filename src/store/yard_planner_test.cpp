/*
 * These tests pin down the planner's reads against a real database: which rows they return, in
 * what order, and how they treat empty, duplicate, malformed and foreign ids. Each case builds its
 * orders, tasks, hours or allocations through the fixture or plain SQL, then calls the read and
 * compares the complete result or its size. Where a call must give up before reaching the
 * database, a counting runner wraps the connection and must show zero statements. Ids are
 * generated, so expected orders that depend on them are worked out at run time.
 */
#include "store/yard_planner.h"

#include <limits>

#include "store/db/errors.h"
#include "store/task_assignments.h"
#include "store/timesheets.h"
#include "store/yard_work_fixture_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;

class YardPlannerStoreTest : public YardWorkStoreTest {
 protected:
  // Writes the timesheet straight to the store with the given status, so a row is approved without
  // passing through any approval step. Several calls for the same employee and day give separate
  // rows, which the summing test relies on.
  void AddApproved(const std::string& employee, const std::string& order, calendar::Date day,
                   int64_t hours_milli, std::string_view status = "approved") {
    Timesheet t;
    t.id = NewID();
    t.employee_id = employee;
    t.work_order_id = order;
    t.work_date = day;
    t.hours_milli = hours_milli;
    t.source = "manual";
    t.status = status;
    t.cost_rate_cents = 0;
    t.cost_cents = 0;
    t.created_at = now_;
    t.updated_at = now_;
    InsertTimesheet(ctx_, db(), marina_, t);
  }
};
VORLO_STORE_SUITE(YardPlannerStoreTest);

TEST_P(YardPlannerStoreTest, LockPlanTasksSorted) {
  std::string order = AddOrder(1, "planned", Day(7, 1), "Maestrale");
  std::string a = AddTask(order, 1);
  std::string b = AddTask(order, 2);
  // Creation order says nothing certain about id order, so the smaller and larger id are picked
  // here before the sorted result is checked.
  std::string t1 = std::min(a, b);
  std::string t2 = std::max(a, b);
  std::vector<PlanTask> locked =
      db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
        // The ids go in descending, with one repeated and one empty; the result must still be two
        // tasks in ascending order, so duplicates collapse and the empty id is skipped instead of
        // counting as missing.
        return LockPlanTasksSorted(c, tx, marina_, {t2, t1, t2, ""});
      });
  ASSERT_EQ(locked.size(), 2u);
  EXPECT_EQ(locked[0].id, t1);
  EXPECT_EQ(locked[1].id, t2);
  EXPECT_EQ(locked[0].vessel_name, "Maestrale");
  EXPECT_EQ(locked[0].order_number, 1);
  EXPECT_EQ(locked[0].planned_delivery_on, Day(7, 1));
  EXPECT_EQ(locked[0].qualification_id, "");

  CountingRunner counting(db());
  // "t2" in quotes is a literal text and not the variable, so it is a malformed id. One such id
  // refuses the whole list, even beside the valid t1.
  ExpectErr([&] { LockPlanTasksSorted(ctx_, counting, marina_, {t1, "t2"}); }, kErrNotFound);
  EXPECT_EQ(counting.statements, 0);
  ExpectErr([&] { LockPlanTasksSorted(ctx_, db(), other_, {t1}); }, kErrNotFound);
  // A well-formed id without a row also fails the complete call, whereas PlanTasksByIDs below
  // drops it and returns two tasks for three ids.
  ExpectErr([&] { LockPlanTasksSorted(ctx_, db(), marina_, {t1, NewID()}); }, kErrNotFound);
  EXPECT_TRUE(LockPlanTasksSorted(ctx_, db(), marina_, {}).empty());
  EXPECT_EQ(PlanTasksByIDs(ctx_, db(), marina_, {t2, NewID(), t1}).size(), 2u);
}

TEST_P(YardPlannerStoreTest, OpenTasksAndOrdersInDeliveryOrder) {
  std::string late = AddOrder(3, "in_progress", Day(7, 20));
  std::string soon = AddOrder(2, "on_hold", Day(7, 10));
  std::string undated = AddOrder(4, "planned");
  // The completed order has the earliest delivery day, so its task would come first in the list if
  // the order's status were not filtered.
  std::string closed = AddOrder(5, "completed", Day(7, 1));
  std::string t_late = AddTask(late, 1);
  // The task with seq 2 is created before the one with seq 1, so insertion order alone cannot
  // produce the expected sequence.
  std::string t_soon2 = AddTask(soon, 2, "in_progress");
  std::string t_soon1 = AddTask(soon, 1);
  AddTask(soon, 3, "done");
  AddTask(soon, 4, "cancelled");
  std::string t_undated = AddTask(undated, 1);
  AddTask(closed, 1);

  // nullopt means no restriction by order, while the present but empty list further down means no
  // orders at all and must answer without a statement.
  std::vector<PlanTask> open = OpenPlanTasks(ctx_, db(), marina_, std::nullopt);
  std::vector<std::string> ids;
  for (const PlanTask& t : open) ids.push_back(t.id);
  std::vector<std::string> dated = {t_soon1, t_soon2, t_late};
  std::vector<std::string> want = dated;
  // NULL sorts after every day on PostgreSQL, before them on SQLite.
  if (pg()) {
    want.push_back(t_undated);
  } else {
    want.insert(want.begin(), t_undated);
  }
  EXPECT_EQ(ids, want);
  EXPECT_EQ(OpenPlanTasks(ctx_, db(), marina_, std::vector<std::string>{late}).size(), 1u);
  CountingRunner counting(db());
  EXPECT_TRUE(OpenPlanTasks(ctx_, counting, marina_, std::vector<std::string>{}).empty());
  EXPECT_EQ(counting.statements, 0);

  // Four orders exist but two come back: the undated one is dropped here although its task is in
  // the open task list above.
  std::vector<PlanOrder> orders = OpenPlanOrders(ctx_, db(), marina_);
  ASSERT_EQ(orders.size(), 2u) << "undated and closed orders are left out";
  EXPECT_EQ(orders[0].id, soon);
  EXPECT_EQ(orders[1].id, late);
  EXPECT_EQ(orders[0].vessel_name, "Aria");
}

TEST_P(YardPlannerStoreTest, TaskDepsInBothDirections) {
  std::string order = AddOrder(1);
  std::string t1 = AddTask(order, 1);
  std::string t2 = AddTask(order, 2);
  std::string t3 = AddTask(order, 3);
  ReplaceWorkTaskDeps(ctx_, db(), marina_, t2, {t1});
  ReplaceWorkTaskDeps(ctx_, db(), marina_, t3, {t2});
  // Asking only for t2, the middle of the chain t1, t2, t3, must find both edges. Each edge lands
  // in both maps, so t3 appears as a key of predecessors and t1 as a key of successors although
  // neither was asked for.
  TaskDepMaps deps = TaskDeps(ctx_, db(), marina_, {t2});
  EXPECT_EQ(deps.predecessors,
            (std::map<std::string, std::vector<std::string>>{{t2, {t1}}, {t3, {t2}}}));
  EXPECT_EQ(deps.successors,
            (std::map<std::string, std::vector<std::string>>{{t1, {t2}}, {t2, {t3}}}));
  EXPECT_TRUE(TaskDeps(ctx_, db(), other_, {t2}).predecessors.empty());
  CountingRunner counting(db());
  EXPECT_TRUE(TaskDeps(ctx_, counting, marina_, {}).successors.empty());
  EXPECT_EQ(counting.statements, 0);
}

TEST_P(YardPlannerStoreTest, ApprovedHoursSumsAndRefusesOverflow) {
  std::string order = AddOrder(1);
  std::string w1 = AddEmployee(marina_, "W1");
  std::string w2 = AddEmployee(marina_, "W2");
  AddApproved(w1, order, Day(6, 3), 2000);
  AddApproved(w1, order, Day(6, 3), 1500);
  // Only approved rows count: w1's total for 3 June is 2000 + 1500 = 3500, not 7500.
  AddApproved(w1, order, Day(6, 3), 4000, "submitted");
  AddApproved(w2, order, Day(6, 4), 1000);
  // One day past the end of the range asked for below, so this row must not appear.
  AddApproved(w2, order, Day(6, 30), 1000);
  std::vector<DayHours> got = ApprovedHours(ctx_, db(), marina_, Day(6, 1), Day(6, 29));
  std::vector<DayHours> want = {{w1, Day(6, 3), 3500}, {w2, Day(6, 4), 1000}};
  // Rows are sorted by employee id first, and either generated id may be the smaller.
  if (w2 < w1) std::swap(want[0], want[1]);
  EXPECT_EQ(got, want);

  // A total beyond 64 bits is an error on both engines, never a wrapped number.
  int64_t half = std::numeric_limits<int64_t>::max() / 2 + 1;
  AddApproved(w1, order, Day(6, 10), half);
  AddApproved(w1, order, Day(6, 10), half);
  EXPECT_THROW(ApprovedHours(ctx_, db(), marina_, Day(6, 10), Day(6, 10)), Error);
}

TEST_P(YardPlannerStoreTest, AllocationLabelsAndQualificationCodes) {
  std::string map = NewID();
  db().Exec(ctx_,
            "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
            "updated_at) VALUES (?, ?, 'water', '\"W\"', 10000, 10000, ?, ?)",
            {map, marina_.ID(), now_, now_});
  std::string berth = NewID();
  db().Exec(ctx_,
            "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
            "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, active, "
            "created_at, updated_at) VALUES (?, ?, ?, 'A12', 0, 0, 0, 400, 1300, 1200, 390, "
            "'finger', ?, ?, ?)",
            {berth, marina_.ID(), map, true, now_, now_});
  std::string vessel = AddVessel(marina_);
  // The resource id is written as given, which lets a case point an allocation at a berth that
  // does not exist.
  auto add_alloc = [&](const std::string& resource) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO allocations (id, marina_id, vessel_id, resource_type, resource_id, "
              "map_id, first_night, last_night, kind, created_at, updated_at) VALUES (?, ?, ?, "
              "'berth', ?, ?, ?, ?, 'owner', ?, ?)",
              {id, marina_.ID(), vessel, resource, map, Day(6, 1), Day(6, 30), now_, now_});
    return id;
  };
  std::string on_berth = add_alloc(berth);
  std::string gone = add_alloc(NewID());
  // Five ids give two entries: the repeat collapses, the unknown and the empty id get no entry,
  // and the allocation whose berth is absent keeps its entry with an empty label.
  std::map<std::string, std::string> labels =
      AllocationLabels(ctx_, db(), marina_, {on_berth, gone, on_berth, NewID(), ""});
  EXPECT_EQ(labels, (std::map<std::string, std::string>{{on_berth, "A12"}, {gone, ""}}));
  EXPECT_TRUE(AllocationLabels(ctx_, db(), other_, {on_berth}).empty());

  std::string mec = AddQualification(marina_, "MEC");
  // The deactivated code must still be returned, while the other marina's GRU must stay out.
  db().Exec(ctx_, "UPDATE yard_qualifications SET active = ? WHERE id = ?", {false, mec});
  AddQualification(other_, "GRU");
  EXPECT_EQ(QualificationCodes(ctx_, db(), marina_),
            (std::map<std::string, std::string>{{mec, "MEC"}}));
}

}  // namespace
}  // namespace vorlo::store
