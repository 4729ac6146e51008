/*
 * Runs the work-order service against a test database and checks the status moves, the worker
 * access rules and the check of device times. The fixture builds a service with a settable clock,
 * real audit and outbox writers and a fake booking canceller, and adds a manager, a customer and a
 * vessel. Tests put orders straight into the store in the starting status they need, drive them
 * through the service, then read the rows back. Moves are compared as plain strings, so results,
 * warnings and refusals share one form.
 */
#include <gtest/gtest.h>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/workorder/service.h"
#include "reqctx/reqctx.h"

namespace vorlo::workorder {
namespace {

// Stands in for the lifting service, so a test can see which orders had their bookings cancelled
// and can make that step refuse.
class FakeCanceller final : public BookingCanceller {
 public:
  void CancelForWorkOrderTx(const Context&, store::Runner&, const store::MarinaScope&,
                            const audit::Actor&, std::string_view work_order_id,
                            calendar::Date day) override {
    calls.emplace_back(work_order_id);
    last_day = day;
    // The call is recorded before the throw, so a refused cancellation still shows in the recorded
    // calls.
    if (fail) throw Error("lifting: refused");
  }
  std::vector<std::string> calls;
  calendar::Date last_day;
  bool fail = false;
};

class WorkOrderTransitionTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    svc_ = NewService(Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    svc_->SetBookingCanceller(&bookings_);
    manager_ = AddUser("m@porto.it", auth::Role::kYardMgr);
    customer_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, first_name, last_name, fiscal_code, "
              "created_at, updated_at) VALUES (?, ?, 'person', 'Ada', 'Neri', 'NRE', ?, ?)",
              {customer_, marina_.ID(), now_, now_});
    vessel_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
              "updated_at) VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
              {vessel_, marina_.ID(), now_, now_});
  }

  // Inserts a user and returns a hand-built principal whose only grant is the role on the test
  // marina. The role lives in the principal alone; no grant row is written.
  auth::Principal AddUser(std::string_view email, auth::Role role) {
    const std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO users (id, email, name, created_at, updated_at) "
              "VALUES (?, ?, 'U', ?, ?)",
              {id, email, now_, now_});
    return auth::Principal{
        .kind = "user", .user_id = id, .grants = {{org_id_, marina_.ID(), role}}};
  }

  // An order in `status`; the time columns its status requires are set.
  store::WorkOrder AddOrder(std::string_view status, int64_t completion_bp = 0) {
    // The row goes straight into the store and not through the service, so the audit and event
    // counts in the tests include only what the service wrote.
    store::WorkOrder o;
    o.id = store::NewID();
    o.number = ++number_;
    o.year = 2025;
    o.customer_id = customer_;
    o.vessel_id = vessel_;
    o.status = status;
    o.completion_bp = completion_bp;
    if (status == "cancelled") o.cancelled_at = now_;
    if (status == "invoiced") o.invoiced_at = now_;
    o.created_at = o.updated_at = now_;
    store::InsertWorkOrder(ctx_, db(), marina_, o);
    return o;
  }

  int64_t Count(std::string_view sql, std::vector<store::Value> args) {
    return db().QueryRow(ctx_, sql, std::move(args))->Int(0);
  }

  // Performs one move as the manager and folds the result into a string: the new status followed
  // by each warning, "field:code" of the first validation failure, or the message of another
  // error. A version of 0 means the one held in the order, so a test passes a number only to force
  // a mismatch or when the order was never stored.
  std::string Outcome(const store::WorkOrder& o, std::string_view action,
                      std::string_view reason = "", int64_t version = 0) {
    try {
      TransitionResult r = svc_->Transition(ctx_, manager_, marina_.ID(), o.id,
                                            version == 0 ? o.version : version, action, reason);
      std::string out = r.order.status;
      for (const auto& w : r.warnings) out += " " + w;
      return out;
    } catch (const Error& e) {
      if (auto* v = errors::As<auth::ValidationError>(e)) {
        return v->fields.at(0).field + ":" + v->fields.at(0).code;
      }
      return e.what();
    }
  }

  audit::Writer audit_{clock_};
  event::Outbox outbox_{clock_};
  FakeCanceller bookings_;
  // Declared after the writers and the fake it points to, so it is destroyed before them.
  std::unique_ptr<Service> svc_;
  auth::Principal manager_;
  std::string customer_, vessel_;
  int64_t number_ = 0;
};

TEST_P(WorkOrderTransitionTest, Moves) {
  struct Case {
    std::string status;
    std::string action, reason;
    int64_t completion_bp;
    std::string want;
  };
  // Completing is allowed with open tasks but warns below 10000: 9999 gives "completed
  // tasks_incomplete", 10000 gives "completed". A reason of blanks counts as missing, and 501
  // characters are too many. "invoice" is refused as an action, while an accepted action from the
  // wrong status is an invalid transition.
  const Case cases[] = {
      {"planned", "start", "", 0, "in_progress"},
      {"in_progress", "hold", "", 0, "on_hold"},
      {"on_hold", "resume", "", 0, "in_progress"},
      {"in_progress", "complete", "", 9999, "completed tasks_incomplete"},
      {"in_progress", "complete", "", 10000, "completed"},
      {"completed", "reopen", "", 0, "in_progress"},
      {"completed", "deliver", "", 0, "delivered"},
      {"invoiced", "deliver", "", 0, "invoiced"},
      {"planned", "cancel", "gone", 0, "cancelled"},
      {"on_hold", "cancel", "gone", 0, "cancelled"},
      {"completed", "invoice", "", 0, "action:invalid"},
      {"planned", "cancel", "   ", 0, "reason:required"},
      {"planned", "hold", std::string(501, 'x'), 0, "reason:too_long"},
      {"cancelled", "start", "", 0, "workorder: invalid transition"},
      {"completed", "cancel", "late", 0, "workorder: invalid transition"},
      {"delivered", "deliver", "", 0, "workorder: invalid transition"},
  };
  for (const Case& c : cases) {
    store::WorkOrder o = AddOrder(c.status, c.completion_bp);
    EXPECT_EQ(Outcome(o, c.action, c.reason), c.want) << c.status << " " << c.action;
  }
}

TEST_P(WorkOrderTransitionTest, DatesReasonsAuditAndEvents) {
  store::WorkOrder o = AddOrder("planned");
  EXPECT_EQ(Outcome(o, "start"), "in_progress");
  store::WorkOrder got = store::GetWorkOrder(ctx_, db(), marina_, o.id);
  EXPECT_EQ(got.started_at, now_);
  EXPECT_EQ(got.version, 2);
  EXPECT_EQ(Outcome(got, "hold", "  parts  "), "on_hold");
  got = store::GetWorkOrder(ctx_, db(), marina_, o.id);
  EXPECT_EQ(got.hold_reason, "parts");
  // Resuming an hour later makes a rewritten started_at visible, since it would then differ from
  // now_.
  clock_.Set(now_ + std::chrono::hours(1));
  EXPECT_EQ(Outcome(got, "resume"), "in_progress");
  got = store::GetWorkOrder(ctx_, db(), marina_, o.id);
  EXPECT_EQ(got.hold_reason, "");
  EXPECT_EQ(got.started_at, now_);  // never moved again
  // A stale version is refused and changes nothing.
  EXPECT_EQ(Outcome(got, "complete", "", got.version - 1), "workorder: version mismatch");
  EXPECT_EQ(store::GetWorkOrder(ctx_, db(), marina_, o.id).status, "in_progress");
  // Start, hold and resume account for the three entries, and the refused completion added none.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE entity_id = ?", {o.id}), 3);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'work_order.status_changed' AND "
                  "marina_id = ?",
                  {marina_.ID()}),
            3);

  // An invoiced order is delivered once, keeping its status.
  store::WorkOrder inv = AddOrder("invoiced");
  EXPECT_EQ(Outcome(inv, "deliver"), "invoiced");
  // Delivery leaves the status at invoiced, so it is announced by this type instead of the status
  // event. The earlier moves wrote none of these, hence exactly 1.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'work_order.changed'", {}), 1);
  // Read again for the new version, so that the second delivery fails on the delivery itself and
  // not on a stale version.
  inv = store::GetWorkOrder(ctx_, db(), marina_, inv.id);
  EXPECT_EQ(Outcome(inv, "deliver"), "workorder: invalid transition");
}

TEST_P(WorkOrderTransitionTest, CancelReleasesBookingsOrRollsBack) {
  store::WorkOrder o = AddOrder("planned");
  bookings_.fail = true;
  // The fake throws inside the transaction, which must take the status change and the audit entry
  // back with it.
  EXPECT_EQ(Outcome(o, "cancel", "no longer"), "lifting: refused");
  EXPECT_EQ(store::GetWorkOrder(ctx_, db(), marina_, o.id).status, "planned");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE entity_id = ?", {o.id}), 0);
  bookings_.fail = false;
  // The same order value works again because the rollback also left the stored version unchanged.
  EXPECT_EQ(Outcome(o, "cancel", "no longer"), "cancelled");
  store::WorkOrder got = store::GetWorkOrder(ctx_, db(), marina_, o.id);
  EXPECT_EQ(got.cancel_reason, "no longer");
  EXPECT_EQ(got.cancelled_at, now_);
  EXPECT_EQ(bookings_.calls.back(), o.id);
}

TEST_P(WorkOrderTransitionTest, MissingOrderAndPermission) {
  store::WorkOrder ghost;
  ghost.id = "not-an-id";
  EXPECT_EQ(Outcome(ghost, "start", "", 1), "auth: not found");
  ghost.id = store::NewID();
  EXPECT_EQ(Outcome(ghost, "start", "", 1), "auth: not found");
  store::WorkOrder o = AddOrder("planned");
  auth::Principal reader = AddUser("r@porto.it", auth::Role::kViewer);
  EXPECT_THROW(svc_->Transition(ctx_, reader, marina_.ID(), o.id, 1, "start", ""), Error);
  EXPECT_EQ(store::GetWorkOrder(ctx_, db(), marina_, o.id).status, "planned");
}

TEST_P(WorkOrderTransitionTest, WorkerScopeAndAssignedTask) {
  using auth::Permission;
  auth::Principal worker = AddUser("w@porto.it", auth::Role::kYard);
  // A worker without employee is refused; a manager without one is admitted.
  try {
    // Read permission is offered as well, yet it does not rescue the worker: timesheets is tried
    // first and demands an employee.
    svc_->WorkerScope(ctx_, worker, marina_.ID(), {Permission::kYardRead});
    ADD_FAILURE() << "a worker without employee was admitted";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrNoEmployee)) << e.what();
  }
  WorkerAccess m = svc_->WorkerScope(ctx_, manager_, marina_.ID(), {});
  EXPECT_EQ(m.permission, Permission::kYardManage);
  EXPECT_FALSE(m.employee);

  const std::string employee = store::NewID();
  db().Exec(ctx_,
            "INSERT INTO employees (id, marina_id, code, first_name, last_name, user_id, "
            "created_at, updated_at) VALUES (?, ?, 'E1', 'Mario', 'Rossi', ?, ?, ?)",
            {employee, marina_.ID(), worker.user_id, now_, now_});
  WorkerAccess w = svc_->WorkerScope(ctx_, worker, marina_.ID(), {});
  EXPECT_EQ(w.permission, Permission::kYardTimesheets);
  // A worker who also reads the yard still acts as a worker where reading would admit more.
  EXPECT_EQ(svc_->WorkerScope(ctx_, worker, marina_.ID(), {Permission::kYardRead}).permission,
            Permission::kYardTimesheets);
  ASSERT_TRUE(w.employee);
  EXPECT_EQ(w.employee->id, employee);

  store::WorkOrder o = AddOrder("in_progress");
  std::string task = store::NewID(), other = store::NewID();
  for (const std::string& t : {task, other}) {
    db().Exec(ctx_,
              "INSERT INTO work_tasks (id, marina_id, work_order_id, seq, title, created_at, "
              "updated_at) VALUES (?, ?, ?, ?, 'Sand', ?, ?)",
              {t, marina_.ID(), o.id, t == task ? 1 : 2, now_, now_});
  }
  // Only the first task is assigned; the other belongs to the same order, which shows that access
  // goes by task and not by order.
  db().Exec(ctx_,
            "INSERT INTO task_assignments (id, marina_id, task_id, employee_id, work_date, "
            "hours_milli, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 2000, ?, ?)",
            {store::NewID(), marina_.ID(), task, employee, calendar::Date::FromCivil(2025, 6, 1),
             now_, now_});
  EXPECT_NO_THROW(svc_->AssignedTask(ctx_, db(), w, task));
  for (const std::string& t : {other, std::string("not-an-id")}) {
    try {
      svc_->AssignedTask(ctx_, db(), w, t);
      ADD_FAILURE() << t;
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, auth::kErrForbidden)) << t;
    }
  }
  EXPECT_NO_THROW(svc_->AssignedTask(ctx_, db(), m, other));
}

TEST_P(WorkOrderTransitionTest, CheckDeviceTimeUsesTheQueueInstant) {
  using std::chrono::hours;
  using std::chrono::minutes;
  EXPECT_FALSE(Service::IsOffline(ctx_));
  // Without a queue instant the clock is the reference: 5 minutes ahead passes, 6 does not, and an
  // instant 100 hours back is still accepted.
  EXPECT_NO_THROW(svc_->CheckDeviceTime(ctx_, now_ + minutes(5)));
  EXPECT_THROW(svc_->CheckDeviceTime(ctx_, now_ + minutes(6)), Error);
  EXPECT_NO_THROW(svc_->CheckDeviceTime(ctx_, now_ - hours(100)));
  auto info = std::make_shared<reqctx::Info>();
  info->offline_queued_at = now_ - hours(30);
  const Context offline = reqctx::With(ctx_, info);
  EXPECT_TRUE(Service::IsOffline(offline));
  EXPECT_THROW(svc_->CheckDeviceTime(offline, now_), Error);  // after the queue instant
  EXPECT_NO_THROW(svc_->CheckDeviceTime(offline, now_ - hours(30) - hours(47)));
  // That is 79 hours before now_, which an online request could send, as the 100 hours above show.
  // Offline, 47 hours before the queue instant pass and 49 do not.
  EXPECT_THROW(svc_->CheckDeviceTime(offline, now_ - hours(30) - hours(49)), Error);
}

VORLO_DB_SUITE(WorkOrderTransitionTest);

}  // namespace
}  // namespace vorlo::workorder
