// The reads by id and row locks of the yard staff, equipment, bookings, tasks and time
// entries. A writer that locks a row, reads its version and writes it back never meets a
// version mismatch, however many writers race, because the lock (PostgreSQL) or the single
// writer (SQLite) orders them.
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <utility>

#include "store/db/errors.h"
#include "store/equipment_slots.h"
#include "store/task_assignments.h"
#include "store/timesheets.h"
#include "store/yard_planner.h"
#include "store/yard_work_fixture_test.h"

namespace vorlo::store {
namespace {

class YardLocksStoreTest : public YardWorkStoreTest {
 protected:
  // A request for any machine, without a vessel.
  std::string AddLockRequest() {
    EquipmentBooking b;
    b.id = NewID();
    b.purpose = "other";
    b.created_at = now_;
    b.updated_at = now_;
    InsertEquipmentBooking(ctx_, db(), marina_, b);
    return b.id;
  }
};
VORLO_STORE_SUITE(YardLocksStoreTest);

constexpr int kYardLockRacers = 4;

TEST_P(YardLocksStoreTest, LockedReadThenWriteNeverLosesARace) {
  std::string order = AddOrder(1);
  std::string employee = AddEmployee(marina_, "W1");
  std::string machine = AddEquipment(marina_, "TL1");
  std::string task = AddTask(order, 1);
  std::string booking = AddLockRequest();
  Timesheet entry;
  entry.id = NewID();
  entry.employee_id = employee;
  entry.work_order_id = order;
  entry.work_date = Day(6, 3);
  entry.source = "manual";
  entry.status = "submitted";
  entry.created_at = now_;
  entry.updated_at = now_;
  InsertTimesheet(ctx_, db(), marina_, entry);

  struct Case {
    const char* what;
    std::function<void(const Context&, Tx&)> lock_and_write;
    std::function<int64_t()> version;
  };
  const Case cases[] = {
      {"employee",
       [&](const Context& c, Tx& tx) {
         Employee e = LockEmployee(c, tx, marina_, employee);
         UpdateEmployee(c, tx, marina_, e, e.version, now_);
       },
       [&] { return GetEmployee(ctx_, db(), marina_, employee).version; }},
      {"equipment",
       [&](const Context& c, Tx& tx) {
         Equipment e = LockEquipment(c, tx, marina_, machine);
         UpdateEquipment(c, tx, marina_, e, e.version, now_);
       },
       [&] { return GetEquipment(ctx_, db(), marina_, machine).version; }},
      {"booking",
       [&](const Context& c, Tx& tx) {
         EquipmentBooking b = LockEquipmentBooking(c, tx, marina_, booking);
         UpdateEquipmentBooking(c, tx, marina_, b, b.version, now_);
       },
       [&] { return GetEquipmentBooking(ctx_, db(), marina_, booking).version; }},
      {"task",
       [&](const Context& c, Tx& tx) {
         WorkTask t = LockWorkTask(c, tx, marina_, task);
         UpdateWorkTask(c, tx, marina_, t, t.version, now_, {"title"});
       },
       [&] { return GetWorkTask(ctx_, db(), marina_, task).version; }},
      {"timesheet",
       [&](const Context& c, Tx& tx) {
         Timesheet t = LockTimesheet(c, tx, marina_, entry.id);
         UpdateTimesheet(c, tx, marina_, t, t.version, now_, {"note"});
       },
       [&] { return GetTimesheet(ctx_, db(), marina_, entry.id).version; }},
      {"planned tasks",
       [&](const Context& c, Tx& tx) {
         std::vector<PlanTask> locked = LockPlanTasksSorted(c, tx, marina_, {task});
         RefreshTaskPlan(c, tx, marina_, locked.at(0).id, now_);
       },
       [&] { return GetWorkTask(ctx_, db(), marina_, task).version; }},
  };
  for (const Case& c : cases) {
    int64_t before = c.version();
    int wins = idtest::Race(db(), kYardLockRacers, [&](const Context& cx, Tx& tx) {
      c.lock_and_write(cx, tx);
      return true;
    });
    EXPECT_EQ(wins, kYardLockRacers) << c.what;
    EXPECT_EQ(c.version(), before + kYardLockRacers) << c.what;
  }
}

// Batches lock their tasks and employees in ascending id order whatever order they name them
// in, so two batches over the same rows queue instead of deadlocking.
TEST_P(YardLocksStoreTest, SortedLocksOfOverlappingBatches) {
  std::string order = AddOrder(1);
  std::vector<std::string> tasks = {AddTask(order, 1), AddTask(order, 2), AddTask(order, 3)};
  std::vector<std::string> employees = {AddEmployee(marina_, "A"), AddEmployee(marina_, "B")};
  std::atomic<int> turn{0};
  int wins = idtest::Race(db(), kYardLockRacers, [&](const Context& c, Tx& tx) {
    bool reversed = turn.fetch_add(1) % 2 == 1;
    std::vector<std::string> t = tasks;
    std::vector<std::string> e = employees;
    if (reversed) {
      std::reverse(t.begin(), t.end());
      std::reverse(e.begin(), e.end());
    }
    std::vector<PlanTask> locked = LockPlanTasksSorted(c, tx, marina_, t);
    std::vector<Employee> staff = LockEmployeesSorted(c, tx, marina_, e);
    for (const PlanTask& p : locked) RefreshTaskPlan(c, tx, marina_, p.id, now_);
    for (Employee& s : staff) TouchEmployee(c, tx, marina_, s.version, s.id, now_);
    return true;
  });
  EXPECT_EQ(wins, kYardLockRacers);
  for (const std::string& t : tasks) {
    EXPECT_EQ(GetWorkTask(ctx_, db(), marina_, t).version, 1 + kYardLockRacers);
  }
}

// A malformed id is "not found" before any statement, for every read and lock by id.
TEST_P(YardLocksStoreTest, MalformedIdsRunNoStatement) {
  CountingRunner counting(db());
  const std::string bad = std::string(35, 'a');
  const std::pair<const char*, std::function<void()>> reads[] = {
      {"employee", [&] { LockEmployee(ctx_, counting, marina_, bad); }},
      {"equipment", [&] { LockEquipment(ctx_, counting, marina_, bad); }},
      {"booking", [&] { LockEquipmentBooking(ctx_, counting, marina_, bad); }},
      {"booking view", [&] { GetBookingView(ctx_, counting, marina_, bad); }},
      {"task", [&] { LockWorkTask(ctx_, counting, marina_, bad); }},
      {"timesheet", [&] { LockTimesheet(ctx_, counting, marina_, bad); }},
      {"assignment", [&] { GetAssignment(ctx_, counting, marina_, bad); }},
      {"absence", [&] { GetAbsence(ctx_, counting, marina_, bad, NewID()); }},
      {"employee by user", [&] { WOEmployeeByUser(ctx_, counting, marina_, "u"); }},
      {"task delete", [&] { DeleteWorkTask(ctx_, counting, marina_, 1, bad); }},
      {"assignment delete", [&] { DeleteAssignment(ctx_, counting, marina_, bad, 0); }},
  };
  for (const auto& [what, read] : reads) {
    idtest::ExpectErr(read, kErrNotFound, what);
  }
  idtest::ExpectErr([&] { RunningTimer(ctx_, counting, marina_, "w1"); }, kErrNotFound);
  EXPECT_FALSE(WorkTaskHasEntries(ctx_, counting, marina_, "t1"));
  EXPECT_FALSE(WorkTaskAssignedTo(ctx_, counting, marina_, "t1", NewID()));
  EXPECT_TRUE(MyAssignments(ctx_, counting, marina_, "w1", {}, {}).empty());
  EXPECT_TRUE(WOEmployeeQualifications(ctx_, counting, marina_, "w1").empty());
  EXPECT_TRUE(OpenBookingsOfWorkOrder(ctx_, counting, marina_, "o1", {}).empty());
  DeleteAbsence(ctx_, counting, marina_, "a1");
  DeleteBookingSlots(ctx_, counting, marina_, "b1");
  EXPECT_EQ(counting.statements, 0);
}

// The one-statement claims the planner and the lifting service rely on.
TEST_P(YardLocksStoreTest, StatementCounts) {
  std::string order = AddOrder(1, "planned", Day(7, 1));
  for (int i = 1; i <= 5; ++i) AddTask(order, i);
  std::string machine = AddEquipment(marina_, "TL1");
  std::string booking = AddLockRequest();

  CountingRunner counting(db());
  std::vector<int64_t> four_hours;
  for (int64_t s = 28; s < 44; ++s) four_hours.push_back(s);
  InsertEquipmentSlots(ctx_, counting, marina_, booking, machine, Day(7, 2), four_hours);
  EXPECT_EQ(counting.statements, 1) << "a 4-hour window in one statement";
  counting.statements = 0;
  EXPECT_EQ(OpenPlanTasks(ctx_, counting, marina_, std::nullopt).size(), 5u);
  ApprovedHours(ctx_, counting, marina_, Day(6, 1), Day(6, 30));
  EXPECT_EQ(counting.statements, 2);
}

}  // namespace
}  // namespace vorlo::store
