/*
 * Checks the assignment store on stored rows, starting from one order with one task and two
 * employees. The tests cover single-row writes with their versions, then the planned days a
 * refresh writes to the task, then listings and hour totals. Assign creates the rows throughout,
 * and because it lets the store's errors through, it also serves to test the table's constraints.
 */
#include "store/task_assignments.h"

#include "store/db/errors.h"
#include "store/timesheets.h"
#include "store/yard_work_fixture_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;

class TaskAssignmentsStoreTest : public YardWorkStoreTest {
 protected:
  void SetUp() override {
    YardWorkStoreTest::SetUp();
    // The order has to exist before AddTask, which places the task under it.
    order_ = AddOrder(1);
    task_ = AddTask(order_, 1);
    w1_ = AddEmployee(marina_, "W1");
    w2_ = AddEmployee(marina_, "W2");
  }

  // Leaves version at 0, which InsertAssignment turns into 1, and returns the record as the insert
  // changed it, ready to compare with a read. The default of 2000 is two hours.
  TaskAssignment Assign(const std::string& task, const std::string& employee, calendar::Date day,
                        int64_t hours_milli = 2000) {
    TaskAssignment a;
    a.id = NewID();
    a.task_id = task;
    a.employee_id = employee;
    a.work_date = day;
    a.hours_milli = hours_milli;
    a.created_at = now_;
    a.updated_at = now_;
    InsertAssignment(ctx_, db(), marina_, a);
    return a;
  }

  std::string order_;
  std::string task_;
  std::string w1_;
  std::string w2_;
};
VORLO_STORE_SUITE(TaskAssignmentsStoreTest);

TEST_P(TaskAssignmentsStoreTest, WriteAndDelete) {
  TaskAssignment a = Assign(task_, w1_, Day(6, 3));
  EXPECT_EQ(a.version, 1);
  // Comparing whole records checks each column's position in both insert and scan, and that the
  // empty creator, stored as NULL, reads back as empty.
  EXPECT_EQ(GetAssignment(ctx_, db(), marina_, a.id), a);
  ExpectErr([&] { GetAssignment(ctx_, db(), other_, a.id); }, kErrNotFound);
  ExpectErr([&] { GetAssignment(ctx_, db(), marina_, "a"); }, kErrNotFound);
  // Assign makes a new id each time, so the repeated task, employee and day cause the error, not
  // the id.
  EXPECT_THROW(Assign(task_, w1_, Day(6, 3)), Error) << "one row per task, employee and day";
  // The other employee keeps the uniqueness rule out of play, leaving the zero hours as the cause.
  EXPECT_THROW(Assign(task_, w2_, Day(6, 3), 0), Error) << "no row of zero hours";

  TaskAssignment stale = a;
  // Deliberately unlike the stored 1, to show that the update does not compare versions.
  stale.version = 7;
  stale.hours_milli = 3000;
  stale.overload = true;
  UpdateAssignmentHours(ctx_, db(), marina_, stale, now_ + std::chrono::minutes(1));
  TaskAssignment stored = GetAssignment(ctx_, db(), marina_, a.id);
  EXPECT_EQ(stored.hours_milli, 3000) << "written whatever version the record held";
  EXPECT_TRUE(stored.overload);
  // The database raises its own value from 1 to 2; the 7 in the record has no influence.
  EXPECT_EQ(stored.version, 2);

  // The row stands at 2 after the update, so 1 is refused, and the row must survive this for the
  // next delete to succeed.
  ExpectErr([&] { DeleteAssignment(ctx_, db(), marina_, a.id, 1); }, kErrVersionMismatch);
  DeleteAssignment(ctx_, db(), marina_, a.id, 2);
  ExpectErr([&] { DeleteAssignment(ctx_, db(), marina_, a.id, 0); }, kErrNotFound);
  TaskAssignment b = Assign(task_, w2_, Day(6, 4));
  DeleteAssignment(ctx_, db(), marina_, b.id, 0);  // the planner's batches pass no version
  ExpectErr([&] { GetAssignment(ctx_, db(), marina_, b.id); }, kErrNotFound);
}

TEST_P(TaskAssignmentsStoreTest, RefreshTaskPlanFollowsTheDaysAndRaisesTheVersion) {
  std::vector<TaskAssignment> as;
  // Days out of order and two employees, so the range can't come from insertion order or from one
  // person's rows.
  for (int d : {5, 3, 9}) as.push_back(Assign(task_, d == 9 ? w2_ : w1_, Day(6, d)));
  // Read after the inserts, so the version difference below is due to the refresh alone.
  WorkTask before = GetWorkTask(ctx_, db(), marina_, task_);
  RefreshTaskPlan(ctx_, db(), marina_, task_, now_ + std::chrono::minutes(3));
  WorkTask planned = GetWorkTask(ctx_, db(), marina_, task_);
  EXPECT_EQ(planned.planned_from, Day(6, 3));
  EXPECT_EQ(planned.planned_to, Day(6, 9));
  EXPECT_EQ(planned.version, before.version + 1);

  // A client holding the old version of the task is refused.
  ExpectErr([&] { UpdateWorkTask(ctx_, db(), marina_, before, before.version, now_, {"title"}); },
            kErrVersionMismatch);

  // The deletes leave the task as it was; the refresh that follows clears its days.
  for (const TaskAssignment& a : as) DeleteAssignment(ctx_, db(), marina_, a.id, 0);
  RefreshTaskPlan(ctx_, db(), marina_, task_, now_);
  WorkTask cleared = GetWorkTask(ctx_, db(), marina_, task_);
  EXPECT_TRUE(cleared.planned_from.IsZero());
  EXPECT_TRUE(cleared.planned_to.IsZero());
  EXPECT_EQ(cleared.version, planned.version + 1);
}

TEST_P(TaskAssignmentsStoreTest, PlanListsTotalsAndMyAssignments) {
  std::string alloc_order = AddOrder(2, "in_progress", {}, "Borea");
  std::string t2 = AddTask(alloc_order, 1, "cancelled");
  std::string t3 = AddTask(order_, 2);
  Assign(task_, w2_, Day(6, 3), 1000);
  Assign(task_, w1_, Day(6, 3), 2000);
  Assign(t2, w1_, Day(6, 3), 1500);
  Assign(t3, w1_, Day(6, 4), 500);

  std::vector<PlanAssignment> all =
      ListPlanAssignments(ctx_, db(), marina_, {}, {}, std::nullopt, std::nullopt);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[3].task_id, t3) << "by day first";
  // The ids are generated, so which employee sorts first is known only at run time.
  EXPECT_EQ(all[0].employee_id, std::min(w1_, w2_)) << "then employee";
  // If w1_ sorts first, the first row is of task_ or t2 depending on their ids, so the expected
  // order is taken from the row itself.
  EXPECT_EQ(all[0].work_order_id, all[0].task_id == t2 ? alloc_order : order_);
  EXPECT_EQ(all[0].allocation_id, "");
  EXPECT_EQ(ListPlanAssignments(ctx_, db(), marina_, Day(6, 4), Day(6, 4), std::nullopt,
                                std::nullopt)
                .size(),
            1u);
  // The filters combine: task_ has two rows and w1_ has three, with one in common.
  EXPECT_EQ(ListPlanAssignments(ctx_, db(), marina_, {}, {}, std::vector<std::string>{task_},
                                std::vector<std::string>{w1_})
                .size(),
            1u);
  CountingRunner counting(db());
  EXPECT_TRUE(ListPlanAssignments(ctx_, counting, marina_, {}, {}, std::vector<std::string>{},
                                  std::nullopt)
                  .empty());
  // Shows that the empty list was answered without the database, not by a query that found
  // nothing.
  EXPECT_EQ(counting.statements, 0);

  // The three rows of the 3rd lie before the start, leaving the 500 of t3.
  EXPECT_EQ(AssignedFrom(ctx_, db(), marina_, Day(6, 4)),
            (std::map<std::string, int64_t>{{t3, 500}}));
  EXPECT_TRUE(WorkTaskAssignedTo(ctx_, db(), marina_, t2, w1_));
  EXPECT_FALSE(WorkTaskAssignedTo(ctx_, db(), marina_, t2, w2_));

  // Approved time without assignments, and assignments without approved time.
  std::string t4 = AddTask(order_, 3);
  Timesheet entry;
  entry.id = NewID();
  entry.employee_id = w1_;
  entry.work_order_id = order_;
  entry.task_id = t4;
  entry.work_date = Day(6, 3);
  // Three quarters of an hour, which at the rate of 1000 below makes the cost of 750.
  entry.hours_milli = 750;
  entry.source = "manual";
  entry.status = "approved";
  entry.cost_rate_cents = 1000;
  entry.cost_cents = 750;
  entry.created_at = now_;
  entry.updated_at = now_;
  InsertTimesheet(ctx_, db(), marina_, entry);
  // Four ids: one task with planned hours, one with approved hours, one with neither, and a
  // malformed id that is dropped.
  std::map<std::string, TaskHours> hours =
      WorkTaskHours(ctx_, db(), marina_, {task_, t4, AddTask(order_, 4), "x"});
  EXPECT_EQ(hours.size(), 2u) << "a task with neither is absent";
  // 1000 of one employee plus 2000 of the other.
  EXPECT_EQ(hours[task_], (TaskHours{task_, 0, 3000}));
  EXPECT_EQ(hours[t4], (TaskHours{t4, 750, 0}));
  // Through the order: every task of it (t3 too), and nothing of the other order's task t2.
  std::map<std::string, TaskHours> of_order = hours;
  of_order[t3] = TaskHours{t3, 0, 500};
  EXPECT_EQ(WorkTaskHoursOfOrder(ctx_, db(), marina_, order_), of_order);
  EXPECT_EQ(WorkTaskHoursOfOrder(ctx_, db(), marina_, alloc_order),
            (std::map<std::string, TaskHours>{{t2, TaskHours{t2, 0, 1500}}}));
  // A well-formed unknown id runs both statements and finds nothing, while "x" below returns
  // before them.
  EXPECT_TRUE(WorkTaskHoursOfOrder(ctx_, db(), marina_, NewID()).empty());
  EXPECT_TRUE(WorkTaskHoursOfOrder(ctx_, db(), marina_, "x").empty());

  std::vector<MyAssignmentRow> mine = MyAssignments(ctx_, db(), marina_, w1_, Day(6, 3), Day(6, 3));
  // Of the three assignments of w1_, the one on the 4th is outside the range.
  ASSERT_EQ(mine.size(), 2u) << "a cancelled task is included";
  EXPECT_EQ(mine[0].task_id, task_) << "order number 1 before 2";
  EXPECT_EQ(mine[0].order_number, 1);
  EXPECT_EQ(mine[1].task_status, "cancelled");
  EXPECT_EQ(mine[1].vessel_name, "Borea");
  EXPECT_EQ(mine[0].checklist.bytes(), "[]");
}

}  // namespace
}  // namespace vorlo::store
