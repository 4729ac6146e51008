/*
 * Drives the yard plan's service against a database: batches of assigned hours, the planner board,
 * load figures, orders at risk and proposals. SetUp seeds a manager, an employee with the WELD
 * qualification (mario), one with none (luca) and an order without a delivery day; the tests add
 * tasks through the helpers. Change reads a task's current version, Put sends the batch to the
 * service, and ErrOf turns a refusal into text to compare. A batch that goes through raises the
 * task's version, so later changes must be built after it. Today is Sunday 15 June 2025, which
 * fixes the days expected below.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/yardplan/service.h"
#include "store/work_tasks.h"

namespace vorlo::yardplan {
namespace {

using calendar::Date;
using Fields = std::vector<auth::FieldError>;

// Monday 16 June 2025 and the days after it.
Date June(int day) { return Date::FromCivil(2025, 6, day); }

// The database, clock, marina, context and timestamp come from the base fixture; this class adds
// the service under test and the rows that the tests share. Rows with no service call of their own
// here, such as orders and tasks, are inserted directly, so they produce no audit rows or events
// that would disturb the counts.
class AssignmentsTest : public event::testing::DBTest {
 protected:
  // The order of the steps matters: the base must be set up before db() is used, the qualification
  // must exist before mario is created with it, and AddOrder reads customer_. The manager's role
  // is granted for this marina, and the service calls below are made in his name.
  void SetUp() override {
    DBTest::SetUp();
    svc_ = NewService(Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    const std::string user = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO users (id, email, name, created_at, updated_at) "
              "VALUES (?, 'm@porto.it', 'U', ?, ?)",
              {user, now_, now_});
    manager_ = auth::Principal{
        .kind = "user", .user_id = user, .grants = {{org_id_, marina_.ID(), auth::Role::kYardMgr}}};
    weld_ = AddQualification("WELD");
    customer_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
              "VALUES (?, ?, 'person', 'Rossi', ?, ?)",
              {customer_, marina_.ID(), now_, now_});
    order_ = AddOrder(1, "planned");
    mario_ = svc_->CreateEmployee(ctx_, manager_, marina_.ID(), Input("MR", {weld_})).row.id;
    luca_ = svc_->CreateEmployee(ctx_, manager_, marina_.ID(), Input("LB", {})).row.id;
  }

  // Both employees get the same names, so the code is what tells them apart: the planner expects
  // "LB" before "MR", and the load view labels luca "LB Ada Neri".
  EmployeeInput Input(std::string code, std::vector<std::string> quals) {
    EmployeeInput in;
    in.code = std::move(code);
    in.first_name = "Ada";
    in.last_name = "Neri";
    in.qualification_ids = std::move(quals);
    return in;
  }

  // A qualification refers to a labour item and the item to a revenue class, so the rows go in
  // from the bottom up. The code argument reaches the qualification alone; the other two rows have
  // fixed codes.
  std::string AddQualification(std::string_view code) {
    const std::string rc = store::NewID(), item = store::NewID(), qual = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
              "VALUES (?, ?, 'RC', '{\"it\": \"Cantiere\"}', ?, ?)",
              {rc, marina_.ID(), now_, now_});
    db().Exec(ctx_,
              "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
              "revenue_class_id, created_at, updated_at) VALUES (?, ?, 'LAB', "
              "'{\"it\": \"Manodopera\"}', 'labour', 'hour', 2200, ?, ?, ?)",
              {item, marina_.ID(), rc, now_, now_});
    db().Exec(ctx_,
              "INSERT INTO yard_qualifications (id, marina_id, code, name, labour_item_id, "
              "lift_operator, created_at, updated_at) VALUES (?, ?, ?, '{\"it\": \"Q\"}', ?, ?, "
              "?, ?)",
              {qual, marina_.ID(), code, item, false, now_, now_});
    return qual;
  }

  // Gives each order its own vessel but the shared customer. The cancellation time is set for the
  // status "cancelled" and stays NULL for others, which keeps the two columns consistent. No
  // delivery day is written, so an order is undated until a test sets one. Number 1 of 2025 shows
  // up later as "C2025-000001".
  std::string AddOrder(int64_t number, std::string_view status) {
    const std::string vessel = store::NewID(), id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
              "updated_at) VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
              {vessel, marina_.ID(), now_, now_});
    db().Exec(ctx_,
              "INSERT INTO work_orders (id, marina_id, number, year, customer_id, vessel_id, "
              "status, cancelled_at, created_at, updated_at) VALUES (?, ?, ?, 2025, ?, ?, ?, ?, "
              "?, ?)",
              {id, marina_.ID(), number, customer_, vessel, status,
               status == "cancelled" ? store::Value(now_) : store::Value(), now_, now_});
    return id;
  }

  // Hours are in thousandths, so the default estimate of 4000 is 4 hours. Progress follows the
  // status: 10000 basis points for "done", otherwise 0. With an empty qualification the task takes
  // hours from luca too, who holds none.
  std::string AddTask(std::string_view order, int64_t seq, std::string qualification = "",
                      std::string_view status = "todo", int64_t estimate = 4000) {
    store::WorkTask t;
    t.id = store::NewID();
    t.work_order_id = order;
    t.seq = seq;
    t.title = "Lavoro " + std::to_string(seq);
    t.status = status;
    t.qualification_id = std::move(qualification);
    t.progress_bp = status == "done" ? 10000 : 0;
    t.estimated_hours_milli = estimate;
    t.created_at = t.updated_at = now_;
    store::InsertWorkTask(ctx_, db(), marina_, t);
    return t.id;
  }

  // The first argument is the task that has to wait, the second the one it waits for; swapping
  // them reverses what DependencyOrder checks.
  void Depends(const std::string& task, const std::string& on) {
    db().Exec(ctx_,
              "INSERT INTO work_task_deps (task_id, depends_on_task_id, marina_id) "
              "VALUES (?, ?, ?)",
              {task, on, marina_.ID()});
  }

  // Reads the stored version afresh on each call. The task must exist, since the first column of
  // its row is read straight away.
  int64_t Version(const std::string& task) {
    return db().QueryRow(ctx_, "SELECT version FROM work_tasks WHERE id = ?", {task})->Int(0);
  }
  int64_t Count(std::string_view sql, std::vector<store::Value> args = {}) {
    return db().QueryRow(ctx_, sql, std::move(args))->Int(0);
  }

  // With both switches off, a missing qualification or a day over capacity refuses the batch;
  // force lifts the first limit and overload the second. Errors pass through to the caller, so
  // expected refusals are wrapped in ErrOf.
  BatchResult Put(std::vector<AssignmentChange> changes, bool force = false,
                  bool overload = false) {
    return svc_->PutAssignments(ctx_, manager_, marina_.ID(),
                                BatchInput{std::move(changes), force, overload});
  }
  // Stamps the change with the task's version at this moment. Several changes for one task in the
  // same Put therefore carry the same version, which is what the service expects, while one kept
  // from before a successful batch is stale. Cases that need a wrong version or an unknown task
  // spell out the struct instead.
  AssignmentChange Change(const std::string& task, const std::string& employee, Date day,
                          int64_t hours) {
    return AssignmentChange{task, employee, day, hours, Version(task)};
  }

  // A validation error becomes "field:code " for each field, in the order reported and with a
  // blank after each, hence the trailing blanks in the expected strings. Other domain errors give
  // their message, and no error gives "ok". Exceptions that are not an Error are let through and
  // fail the test.
  template <class F>
  std::string ErrOf(F f) {
    try {
      f();
    } catch (const Error& err) {
      if (const auto* v = errors::As<auth::ValidationError>(err)) {
        std::string out;
        for (const auto& fe : v->fields) out += fe.field + ":" + fe.code + " ";
        return out;
      }
      return err.message();
    }
    return "ok";
  }

  // The service holds pointers to the writer and the outbox. Members are destroyed in reverse
  // order, so declaring svc_ after them lets it go first.
  audit::Writer audit_{clock_};
  event::Outbox outbox_{clock_};
  std::unique_ptr<Service> svc_;
  auth::Principal manager_;
  std::string weld_, customer_, order_, mario_, luca_;
};

// Checks that can be made on the batch itself, without regard to capacity or the state of the
// task. The empty batch and the oversized one share one code.
TEST_P(AssignmentsTest, ShapeOfTheBatch) {
  const std::string task = AddTask(order_, 1);
  std::vector<AssignmentChange> many;
  // Each change has a day of its own, so the duplicate rule cannot be what refuses this batch; its
  // size is.
  for (int i = 0; i < 501; ++i) many.push_back(Change(task, mario_, June(1).AddDays(i), 1000));
  // Used twice in the duplicate case: the change is valid alone, and its repetition of task,
  // employee and day is what gets refused.
  const AssignmentChange ok = Change(task, mario_, June(16), 1000);
  struct Case {
    std::string name;
    std::vector<AssignmentChange> changes;
    std::string want;
  } cases[] = {
      {"none", {}, "changes:invalid_count "},
      {"501", many, "changes:invalid_count "},
      {"bad task id reports nothing else",
       {{"x", "y", Date{}, -1, 1}},
       "changes.task_id:invalid "},
      {"missing day", {{task, mario_, Date{}, 1000, 1}}, "changes.work_date:required "},
      {"hours above a day", {{task, mario_, June(16), 16001, 1}}, "changes.hours_milli:invalid "},
      {"negative hours", {{task, mario_, June(16), -1, 1}}, "changes.hours_milli:invalid "},
      {"duplicate", {ok, ok}, "changes:duplicate "},
  };
  // No case writes, so the task's version stays as it was when the table was built and one case
  // cannot spoil the next.
  for (const Case& c : cases) {
    EXPECT_EQ(ErrOf([&] { Put(c.changes); }), c.want) << c.name;
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM task_assignments"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'task.assignments'"), 0);
}

// Follows one task through several batches, with two version counters to keep apart: the task's,
// which guards a batch, and the assignment row's own, which guards a single deletion.
TEST_P(AssignmentsTest, BatchWritesRefreshesAndRemoves) {
  const std::string task = AddTask(order_, 1, weld_);
  // Kept as the base for the counts below and, once the first batch is through, as the stale
  // version.
  const int64_t v0 = Version(task);
  BatchResult r = Put({Change(task, mario_, June(16), 3000), Change(task, mario_, June(17), 2000)});
  ASSERT_EQ(r.assignments.size(), 2u);
  EXPECT_EQ(r.assignments[0].row.work_date, June(16));
  EXPECT_EQ(r.assignments[0].work_order_id, order_);
  // Two changes touch one task, so one task comes back, and its version rises by one for the batch
  // rather than by one for each change.
  ASSERT_EQ(r.tasks.size(), 1u);
  EXPECT_EQ(r.tasks[0].version, v0 + 1);

  // A stale version, also of a removal, is refused.
  EXPECT_EQ(ErrOf([&] { Put({{task, mario_, June(16), 0, v0}}); }),
            "yardplan: version mismatch");
  // Replace one day, remove the other, remove what does not exist: the task still moves on.
  r = Put({Change(task, mario_, June(16), 4000), Change(task, mario_, June(17), 0),
           Change(task, mario_, June(18), 0)});
  ASSERT_EQ(r.assignments.size(), 1u);
  EXPECT_EQ(r.assignments[0].row.hours_milli, 4000);
  // The 16th was written by the first batch and overwritten by the second, so the row is at its
  // second version. Its hours are 4000, not 3000 + 4000: a change replaces the day's hours.
  EXPECT_EQ(r.assignments[0].row.version, 2);
  EXPECT_EQ(r.tasks[0].version, v0 + 2);
  // One audit row for each of the two batches that went through; the stale one left none. Events
  // are counted separately and do not match the audit rows one to one.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'task.assignments'"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'yard_plan.changed'"), 4);

  // One removal alone: an inactive or unqualified employee may lose hours.
  EXPECT_EQ(ErrOf([&] { Put({Change(task, luca_, June(16), 1000)}); }),
            "yardplan: qualification mismatch");
  // The result lists what the task holds after the batch, not just what was sent: mario's 16th is
  // still there beside the two new rows, which makes three. Although force covers the whole batch,
  // the mark is expected on luca's row alone, because mario holds the qualification.
  r = Put({Change(task, luca_, June(16), 1000), Change(task, mario_, June(19), 1000)}, true);
  ASSERT_EQ(r.assignments.size(), 3u);
  for (const AssignmentView& a : r.assignments) {
    EXPECT_EQ(a.row.forced_qualification, a.row.employee_id == luca_) << a.row.employee_id;
  }
  // Sent without force although luca still lacks the qualification: zero hours are a removal, and
  // that check does not stand in its way. Mario's two days remain.
  EXPECT_EQ(Put({Change(task, luca_, June(16), 0)}).assignments.size(), 2u);

  // Deleting one assignment goes by its own version.
  const store::TaskAssignment& one = r.assignments[0].row;
  // The reference points into r, which must therefore not be assigned again before the last use
  // below. Version 9 belongs to no state this row has reached.
  EXPECT_EQ(ErrOf([&] { svc_->DeleteAssignment(ctx_, manager_, marina_.ID(), one.id, 9); }),
            "yardplan: version mismatch");
  // The second deletion repeats a version that may well be right, yet the row is gone, so the
  // answer is "not found" and not a mismatch.
  svc_->DeleteAssignment(ctx_, manager_, marina_.ID(), one.id, one.version);
  EXPECT_EQ(ErrOf([&] { svc_->DeleteAssignment(ctx_, manager_, marina_.ID(), one.id, 1); }),
            "auth: not found");
}

// Covers refusals that depend on stored data: the task, its order, the employee and the day's
// capacity. The counts after the loop show that neither an assignment nor an audit row is left
// behind.
TEST_P(AssignmentsTest, RefusalsWriteNothing) {
  const std::string task = AddTask(order_, 1);
  const std::string done = AddTask(order_, 2, "", "done");
  const std::string cancelled = AddTask(AddOrder(2, "cancelled"), 1);
  const std::string delivered = AddTask(AddOrder(3, "completed"), 1);
  // Has to come before the table is run, so that luca's case meets an inactive employee. His hours
  // would fit the day otherwise.
  svc_->UpdateEmployee(ctx_, manager_, marina_.ID(), luca_, 1, EmployeePatch{.active = false});
  struct Case {
    std::string name;
    std::vector<AssignmentChange> changes;
    std::string want;
  } cases[] = {
      {"missing task", {{store::NewID(), mario_, June(16), 1000, 1}}, "auth: not found"},
      {"task done", {Change(done, mario_, June(16), 1000)}, "yardplan: task or order closed"},
      {"order cancelled",
       {Change(cancelled, mario_, June(16), 1000)},
       "yardplan: task or order closed"},
      {"missing employee",
       {Change(task, store::NewID(), June(16), 1000)},
       "changes.employee_id:not_found "},
      {"inactive employee", {Change(task, luca_, June(16), 1000)}, "changes.employee_id:inactive "},
      {"9 hours on an 8 hour day",
       {Change(task, mario_, June(16), 9000)},
       "yardplan: capacity exceeded"},
      {"saturday without hours",
       {Change(task, mario_, June(21), 500)},
       "yardplan: capacity exceeded"},
  };
  // The unknown task has a hand-written version because Version would find no row for it. The two
  // capacity cases differ in kind: 9000 exceeds the 8000 of a working day, while on a Saturday the
  // capacity is 0 and even half an hour is too much.
  for (const Case& c : cases) {
    EXPECT_EQ(ErrOf([&] { Put(c.changes); }), c.want) << c.name;
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM task_assignments"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'task.assignments'"), 0);
  // A completed order still accepts hours, unlike a cancelled one. This also shows that the
  // refusals above are not caused by a fixture that refuses everything.
  EXPECT_EQ(Put({Change(delivered, mario_, June(16), 1000)}).assignments.size(), 1u);
}

// Capacity belongs to an employee's day and is shared by all tasks, so the hours are spread over
// two tasks here to show that they are summed.
TEST_P(AssignmentsTest, CapacityAndOverload) {
  const std::string a = AddTask(order_, 1), b = AddTask(order_, 2);
  // An absence of 120 minutes takes 2 of the 8 hours, which leaves 6000 on the 17th. The 18th
  // keeps its full 8000.
  svc_->CreateAbsence(ctx_, manager_, marina_.ID(), mario_,
                      AbsenceInput{June(17), June(17), "leave", 120, ""});
  // Two failing days: the earlier one is named, with its figures.
  try {
    // Both days are over, 8500 against 8000 on the 18th and 7000 against 6000 on the 17th. The
    // later day is listed first so that input order cannot produce the expected answer.
    Put({Change(a, mario_, June(18), 8500), Change(b, mario_, June(17), 7000)});
    FAIL() << "no capacity error";
  } catch (const Error& err) {
    ASSERT_TRUE(errors::Is(err, kErrCapacityExceeded));
    // The error answers to the general capacity code as well as to the type that carries the
    // figures. The pointer is checked first, since the lines after it read through it.
    const auto* c = errors::As<CapacityError>(err);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->employee_id, mario_);
    EXPECT_EQ(c->date, June(17));
    EXPECT_EQ(c->capacity_milli, 6000);
    EXPECT_EQ(c->assigned_milli, 7000);
  }
  // On the 16th mario gets 6000 + 3000 = 9000 of 8000. Neither row is too much alone, yet both are
  // marked as overload, because the day is judged as a whole. Luca's 1000 stays unmarked although
  // the same batch allowed overload.
  BatchResult r = Put({Change(a, mario_, June(16), 6000), Change(b, mario_, June(16), 3000),
                       Change(b, luca_, June(16), 1000)},
                      false, true);
  for (const AssignmentView& v : r.assignments) {
    EXPECT_EQ(v.row.overload, v.row.employee_id == mario_) << v.row.employee_id;
  }
  // The batch touches two tasks and leaves an audit row for each, both recording the permission.
  // The refused batch before it left none, so two is the full count; a diff without the entry
  // would count as not allowed.
  int overloaded = 0;
  auto diffs = db().Query(ctx_, "SELECT diff FROM audit_log WHERE action = 'task.assignments'", {});
  for (const auto& row : diffs) {
    overloaded += nlohmann::json::parse(row.Text(0)).value("allow_overload", false) ? 1 : 0;
  }
  EXPECT_EQ(overloaded, 2);
  // Above capacity already: lowering passes, raising does not.
  EXPECT_EQ(Put({Change(b, mario_, June(16), 2500)}).assignments.size(), 2u);
  // The comparison is with the day as it stands. The 2500 brought it from 9000 to 8500, so 2600
  // would raise it to 8600 and is refused, even though that is less than the 9000 accepted
  // earlier.
  EXPECT_EQ(ErrOf([&] { Put({Change(b, mario_, June(16), 2600)}); }),
            "yardplan: capacity exceeded");
}

// The rule is checked from both ends: when the waiting task is planned too early, and when the
// task it waits for is planned too late.
TEST_P(AssignmentsTest, DependencyOrder) {
  const std::string first = AddTask(order_, 1), second = AddTask(order_, 2);
  Depends(second, first);
  // Passes although the second task has no hours yet; a dependency can be broken once both tasks
  // are planned.
  Put({Change(first, mario_, June(18), 2000)});
  EXPECT_EQ(ErrOf([&] { Put({Change(second, luca_, June(17), 2000)}); }),
            "yardplan: dependency violation");
  // The same day is allowed, so the limit is "not before the predecessor's last day" rather than
  // "the day after".
  EXPECT_EQ(Put({Change(second, luca_, June(18), 2000)}).assignments.size(), 1u);
  // Here the change is to the predecessor: hours on the 19th would end it after the 18th, where
  // its dependent already is.
  EXPECT_EQ(ErrOf([&] { Put({Change(first, mario_, June(19), 1000)}); }),
            "yardplan: dependency violation");
  // Judged after the batch: moving both together is fine.
  BatchResult r = Put({Change(first, mario_, June(18), 0), Change(first, mario_, June(16), 1000),
                       Change(second, luca_, June(18), 0), Change(second, luca_, June(17), 1000)});
  // After the batch the first task lies on the 16th and the second on the 17th, one row each.
  EXPECT_EQ(r.assignments.size(), 2u);
}

VORLO_DB_SUITE(AssignmentsTest);

// Sets a late order, a tight one, a loose one and an undated one side by side; the first two are
// expected back.
TEST_P(AssignmentsTest, AtRiskOrders) {
  auto due = [&](const std::string& order, Date day) {
    db().Exec(ctx_, "UPDATE work_orders SET planned_delivery_on = ? WHERE id = ?", {day, order});
  };
  // The order from SetUp has no delivery day yet, so there is nothing it could miss.
  EXPECT_TRUE(svc_->GetAtRiskOrders(ctx_, manager_, marina_.ID()).items.empty());
  due(order_, June(14));  // late, with nothing left to do
  const std::string tight = AddOrder(2, "in_progress"), loose = AddOrder(3, "planned");
  due(tight, June(17));
  due(loose, June(30));
  // From the 15th to the 17th there are two working days, and mario alone can weld: at most 16
  // hours are free for 40 hours of work. The loose order needs 4 hours by the 30th and fits
  // easily.
  AddTask(tight, 1, weld_, "todo", 40000);
  AddTask(loose, 1, weld_, "todo", 4000);
  const std::string undated = AddOrder(4, "planned");
  // By far the largest task, on an order without a delivery day. Its absence from the result shows
  // that the amount of work alone does not put an order at risk.
  AddTask(undated, 1, weld_, "todo", 400000);

  AtRiskView v = svc_->GetAtRiskOrders(ctx_, manager_, marina_.ID());
  EXPECT_EQ(v.today, June(15));
  ASSERT_EQ(v.items.size(), 2u);
  EXPECT_EQ(v.items[0].work_order_id, order_);
  EXPECT_EQ(v.items[0].number, "C2025-000001");
  EXPECT_TRUE(v.items[0].late);
  // Lateness comes from the date alone. The order has no tasks, so no qualification can run short,
  // and still it is listed.
  EXPECT_TRUE(v.items[0].risks.empty());
  EXPECT_EQ(v.items[1].work_order_id, tight);
  EXPECT_FALSE(v.items[1].late);
  ASSERT_EQ(v.items[1].risks.size(), 1u);
  EXPECT_EQ(v.items[1].risks[0].qualification_id, weld_);
  EXPECT_EQ(v.items[1].risks[0].remaining.value(), 40000);
  EXPECT_LT(v.items[1].risks[0].free.value(), 40000);
}

// One board checked in full: default range, row order, cell figures, absences, the task tray and
// the department filter.
TEST_P(AssignmentsTest, PlannerBoard) {
  const std::string weld = AddTask(order_, 1, weld_, "todo", 8000);
  const std::string paint = AddTask(order_, 2, "", "in_progress", 8000);
  // A quarter done, so 6000 of the 8000 remain. AddTask writes 0 for this status, hence the direct
  // update.
  db().Exec(ctx_, "UPDATE work_tasks SET progress_bp = 2500 WHERE id = ?", {paint});
  Depends(paint, weld);
  // Overload is allowed because of the 9000 on the 17th. The predecessor has no hours of its own,
  // so the dependency does not restrict these days.
  Put({Change(paint, luca_, June(16), 2000), Change(paint, luca_, June(17), 9000)}, false, true);
  svc_->CreateAbsence(ctx_, manager_, marina_.ID(), mario_,
                      AbsenceInput{June(16), June(20), "vacation", std::nullopt, ""});
  // Lies inside the vacation, so on the 18th two absences compete for the one shown in the cell.
  svc_->CreateAbsence(ctx_, manager_, marina_.ID(), mario_,
                      AbsenceInput{June(18), June(19), "sick", std::nullopt, ""});

  // Without dates: this ISO week, Monday to Sunday (today is Sunday the 15th).
  PlannerView week = svc_->GetPlanner(ctx_, manager_, marina_.ID(), Date{}, Date{}, "");
  EXPECT_EQ(week.from, June(9));
  EXPECT_EQ(week.to, June(15));
  EXPECT_EQ(week.today, June(15));
  EXPECT_TRUE(week.assignments.empty());

  PlannerView v = svc_->GetPlanner(ctx_, manager_, marina_.ID(), June(16), June(22), "");
  ASSERT_EQ(v.rows.size(), 2u);
  const PlannerRow& luca = v.rows[0];  // "LB" before "MR"
  const PlannerRow& mario = v.rows[1];
  EXPECT_EQ(luca.employee.id, luca_);
  EXPECT_TRUE(luca.qualification_ids.empty());
  EXPECT_EQ(mario.qualification_ids, std::vector<std::string>{weld_});
  ASSERT_EQ(luca.days.size(), 7u);
  // Load is assigned over capacity in basis points: 2000 / 8000 gives 2500, and 9000 / 8000 gives
  // 11250 on the next day. With no capacity there is no ratio, so the value is absent rather than
  // 0.
  EXPECT_EQ(luca.days[0].cell.capacity.value(), 8000);
  EXPECT_EQ(luca.days[0].cell.assigned.value(), 2000);
  EXPECT_EQ(luca.days[0].cell.load_bp, 2500);
  EXPECT_TRUE(luca.days[1].cell.overload);
  EXPECT_EQ(luca.days[1].cell.load_bp, 11250);
  EXPECT_EQ(luca.days[5].cell.load_bp, std::nullopt) << "Saturday has no capacity";
  EXPECT_EQ(mario.days[2].absence, "vacation") << "the absence that starts first";
  EXPECT_EQ(mario.days[2].cell.capacity.value(), 0);
  // The 21st comes after the vacation ends on the 20th, so the cell is free of absence although it
  // is a Saturday.
  EXPECT_EQ(mario.days[5].absence, "");
  EXPECT_EQ(v.assignments.size(), 2u);
  ASSERT_EQ(v.tasks.size(), 2u);
  EXPECT_EQ(v.tasks[0].task.id, weld);
  EXPECT_TRUE(v.tasks[0].depends_on.empty());
  EXPECT_EQ(v.tasks[1].number, "C2025-000001");
  // Remaining follows estimate and progress and is not reduced by planned hours. Assigned is the
  // sum of both days, 2000 + 9000, and may exceed it.
  EXPECT_EQ(v.tasks[1].remaining.value(), 6000);
  EXPECT_EQ(v.tasks[1].assigned.value(), 11000);
  EXPECT_EQ(v.tasks[1].depends_on, std::vector<std::string>{weld});

  // A department nobody works in: no rows, no assignments, the whole tray.
  PlannerView none = svc_->GetPlanner(ctx_, manager_, marina_.ID(), June(16), June(22), "Vele");
  EXPECT_TRUE(none.rows.empty());
  EXPECT_TRUE(none.assignments.empty());
  EXPECT_EQ(none.tasks.size(), 2u);
  // Counting both ends, 16 June plus 93 days makes 94 days. The complaint names the end of the
  // range, not its start.
  EXPECT_EQ(ErrOf([&] {
              svc_->GetPlanner(ctx_, manager_, marina_.ID(), June(16), June(16).AddDays(93), "");
            }),
            "to:range_too_long ");
}

// The same two assignments are summed by employee, by qualification and by bay, which differ in
// whether a row has a capacity to compare with.
TEST_P(AssignmentsTest, YardLoad) {
  const std::string task = AddTask(order_, 1, "", "todo", 40000);
  Put({Change(task, luca_, June(17), 6000), Change(task, mario_, June(24), 4000)});
  auto load = [&](std::string_view group, std::string_view period, Date from, Date to) {
    return svc_->GetYardLoad(ctx_, manager_, marina_.ID(), group, period, from, to);
  };
  // Both arguments are wrong and both are reported, so checking does not stop at the first.
  EXPECT_EQ(ErrOf([&] { load("team", "year", Date{}, Date{}); }),
            "group_by:invalid period:invalid ");

  // Wednesday the 18th to Tuesday the 1st of July, by week.
  LoadView v = load("", "week", June(18), Date::FromCivil(2025, 7, 1));
  // An empty group falls back to employees. Cells are labelled with the Monday of their week even
  // if the range starts later, but they count only the days inside the range.
  EXPECT_EQ(v.group_by, "employee");
  ASSERT_EQ(v.rows.size(), 2u);
  EXPECT_EQ(v.rows[0].label, "LB Ada Neri");
  ASSERT_EQ(v.rows[0].cells.size(), 3u);
  EXPECT_EQ(v.rows[0].cells[0].period_start, June(16));
  EXPECT_EQ(v.rows[0].cells[0].cell.capacity.value(), 24000) << "Wednesday to Friday";
  EXPECT_EQ(v.rows[0].cells[0].cell.assigned.value(), 0) << "the 17th lies before the range";
  EXPECT_EQ(v.rows[0].cells[2].period_start, June(30));
  // Monday 30 June and Tuesday 1 July, two days of 8 hours.
  EXPECT_EQ(v.rows[0].cells[2].cell.capacity.value(), 16000);
  EXPECT_EQ(v.rows[1].total.assigned.value(), 4000);
  // The range has 3 + 5 + 2 = 10 working days, so 80000. Mario's 4000 on the 24th are a twentieth
  // of that, or 500 basis points.
  EXPECT_EQ(v.rows[1].total.capacity.value(), 80000);
  EXPECT_EQ(v.rows[1].total.load_bp, 500);

  LoadView q = load("qualification", "month", June(16), June(30));
  ASSERT_EQ(q.rows.size(), 2u);
  EXPECT_EQ(q.rows[0].label, "WELD");
  // The dash is the key of the row for what has no qualification; it sorts after the real one
  // here.
  EXPECT_EQ(q.rows[1].key, "—");

  LoadView bay = load("bay", "day", June(16), June(30));
  ASSERT_EQ(bay.rows.size(), 1u);
  EXPECT_EQ(bay.rows[0].label, "—");
  ASSERT_EQ(bay.rows[0].cells.size(), 2u) << "only days with assignments";
  // The 17th and the 24th give 6000 + 4000. A bay row has no capacity, so its load is absent, yet
  // hours against no capacity still count as overload.
  EXPECT_EQ(bay.rows[0].total.assigned.value(), 10000);
  EXPECT_EQ(bay.rows[0].total.load_bp, std::nullopt);
  EXPECT_TRUE(bay.rows[0].total.overload);
}

// Goes the full round: propose, check the figures, send the changes back through Put, then the
// defaults and limits of the input.
TEST_P(AssignmentsTest, ProposalFillsFreeCapacityAndAppliesAsABatch) {
  const std::string task = AddTask(order_, 1, "", "todo", 20000);
  Put({Change(task, luca_, June(16), 4000)});
  auto propose = [&](ProposalInput in) {
    return svc_->ProposeYardPlan(ctx_, manager_, marina_.ID(), in);
  };
  // A horizon of one day includes its first day, so start and end are equal and the task can get
  // one employee at most.
  ProposalView v = propose({.from = June(16), .horizon_days = 1});
  EXPECT_EQ(v.to, June(16));
  // 16 h of the task remain after the 4 h from the 16th on; luca has 4 h free, mario 8.
  ASSERT_EQ(v.changes.size(), 1u);
  // Mario has used none of his day and luca half of his, so mario is preferred. He takes 8 of the
  // 16 hours and the other 8 are reported as unplaced.
  EXPECT_EQ(v.changes[0].employee_id, mario_);
  EXPECT_EQ(v.changes[0].hours, 8000);
  EXPECT_EQ(v.changes[0].task_version, Version(task));
  ASSERT_EQ(v.unplaced.size(), 1u);
  EXPECT_EQ(v.unplaced[0].remaining.value(), 8000);
  EXPECT_EQ(Put(v.changes).tasks.size(), 1u) << "the proposal goes back as a batch";

  ProposalView defaults = propose({});
  EXPECT_EQ(defaults.from, June(16)) << "tomorrow";
  EXPECT_EQ(defaults.to, June(29)) << "14 days";
  // An empty list selects no order at all, whereas leaving it out, as in the calls above,
  // considers the open tasks of all orders.
  EXPECT_TRUE(propose({.work_order_ids = std::vector<std::string>{}}).changes.empty());
  // Both values sit on their limits: starting today is allowed, and so is a horizon of 90 days.
  EXPECT_EQ(ErrOf([&] { propose({.from = June(15), .horizon_days = 90}); }), "ok");
  // Each value is one step outside. The list holds two bad ids but yields one error, and the three
  // errors arrive together.
  EXPECT_EQ(ErrOf([&] {
              propose({.from = June(14),
                       .horizon_days = 91,
                       .work_order_ids = std::vector<std::string>{order_.substr(1), "x"}});
            }),
            "horizon_days:invalid from:in_the_past work_order_ids:invalid ");
  // Zero stands for the default horizon; a negative number does not and is refused.
  EXPECT_EQ(ErrOf([&] { propose({.horizon_days = -1}); }), "horizon_days:invalid ");
}

}  // namespace
}  // namespace vorlo::yardplan
