/*
 * Runs the task calls of the service against a test database and checks both what they return and
 * what they leave behind. The fixture seeds a manager and an open order, Add creates tasks on it,
 * and Outcome turns a refusal into a short string that can be compared. Audit, outbox and task
 * rows are then counted to show that refused calls wrote nothing. Versions matter throughout: a
 * successful edit raises the task's version, so the steps within a test depend on their order.
 */
#include <gtest/gtest.h>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/workorder/service.h"
#include "domain/workorder/tasks.h"
#include "reqctx/reqctx.h"

namespace vorlo::workorder {
namespace {

class WorkTaskEditTest : public event::testing::DBTest {
 protected:
  // The base setup comes first because the inserts below use its database and marina. Customer and
  // vessel are written before CreateOrder, which is given their ids.
  void SetUp() override {
    DBTest::SetUp();
    svc_ = NewService(Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    const std::string user = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO users (id, email, name, created_at, updated_at) "
              "VALUES (?, 'm@porto.it', 'M', ?, ?)",
              {user, now_, now_});
    manager_ = auth::Principal{
        .kind = "user", .user_id = user, .grants = {{org_id_, marina_.ID(), auth::Role::kYardMgr}}};
    const std::string customer = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, first_name, last_name, fiscal_code, "
              "created_at, updated_at) VALUES (?, ?, 'person', 'Ada', 'Neri', 'NRE', ?, ?)",
              {customer, marina_.ID(), now_, now_});
    const std::string vessel = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
              "updated_at) VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
              {vessel, marina_.ID(), now_, now_});
    order_ = svc_->CreateOrder(ctx_, manager_, marina_.ID(),
                               OrderInput{.customer_id = customer, .vessel_id = vessel})
                 .row;
  }

  // Hours are in thousandths, so 2000 is two hours. The spaces around " sand " are there so that a
  // stored "sand" proves the labels are trimmed.
  TaskView Add(std::string title, int64_t hours, std::vector<std::string> deps = {}) {
    return svc_->CreateTask(ctx_, manager_, marina_.ID(), order_.id,
                            TaskInput{.title = std::move(title),
                                      .estimated_hours = hours,
                                      .checklist = {" sand ", "coat"},
                                      .depends_on = std::move(deps)});
  }

  // The first "field:code" of a validation error, the message of any other, or "ok".
  template <class F>
  std::string Outcome(F&& fn) {
    // Only Error is turned into text; any other exception leaves the helper and fails the test. A
    // validation error without fields also ends that way, since at(0) throws.
    try {
      fn();
      return "ok";
    } catch (const Error& e) {
      if (auto* v = errors::As<auth::ValidationError>(e)) {
        return v->fields.at(0).field + ":" + v->fields.at(0).code;
      }
      return e.what();
    }
  }

  // Fits COUNT(*) queries, which give one row even when nothing matches.
  int64_t Count(std::string_view sql) { return db().QueryRow(ctx_, sql, {})->Int(0); }

  // The service holds pointers to the writer and the outbox. Members are destroyed in reverse
  // order, so both must stay declared above svc_ to outlive it.
  audit::Writer audit_{clock_};
  event::Outbox outbox_{clock_};
  std::unique_ptr<Service> svc_;
  auth::Principal manager_;
  // A snapshot from SetUp. Later changes to the stored order do not reach it, so tests that need
  // the current version or completion read the order again.
  store::WorkOrder order_;
};

TEST_P(WorkTaskEditTest, CreateListAndDependencies) {
  const TaskView a = Add("  Sand hull ", 2000);
  EXPECT_EQ(a.row.seq, 1);
  EXPECT_EQ(a.row.title, "Sand hull");
  EXPECT_EQ(a.row.status, "todo");
  EXPECT_EQ(a.row.version, 1);
  // The items were given as bare labels, so their keys come from their positions: c1, then c2.
  EXPECT_EQ(ChecklistOf(a.row.checklist.bytes()),
            (std::vector<ChecklistItem>{{"c1", "sand", false}, {"c2", "coat", false}}));
  const TaskView b = Add("Paint", 1000, {a.row.id});
  EXPECT_EQ(b.row.seq, 2);
  EXPECT_EQ(b.depends_on, std::vector<std::string>{a.row.id});

  const auto list = svc_->ListTasks(ctx_, manager_, marina_.ID(), order_.id);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].depends_on, std::vector<std::string>{a.row.id});

  // A closing cycle, the task itself, a stranger and a malformed id are all refused, and the
  // caller's transaction would go on: nothing reached a statement that fails.
  const std::string cycle = "workorder: dependency violation";
  // b already depends on a, so asking a to depend on b leads from b back to a. Version 1 stays
  // right for all these calls because a refused one does not raise it.
  EXPECT_EQ(Outcome([&] {
              svc_->SetDependencies(ctx_, manager_, marina_.ID(), a.row.id, 1, {b.row.id});
            }),
            cycle);
  EXPECT_EQ(Outcome([&] {
              svc_->SetDependencies(ctx_, manager_, marina_.ID(), a.row.id, 1, {a.row.id});
            }),
            cycle);
  // This id is well formed but belongs to no task of the order, unlike the malformed one in the
  // next call.
  EXPECT_EQ(Outcome([&] {
              svc_->SetDependencies(ctx_, manager_, marina_.ID(), a.row.id, 1,
                                    {store::NewID()});
            }),
            cycle);
  EXPECT_EQ(Outcome([&] {
              svc_->SetDependencies(ctx_, manager_, marina_.ID(), a.row.id, 1, {"not-an-id"});
            }),
            cycle);
  EXPECT_EQ(Outcome([&] { Add("C", 0, {"not-an-id"}); }), cycle);
  // The empty list breaks no dependency rule, so the stale version 7 is the one reason left to
  // refuse.
  EXPECT_EQ(Outcome([&] {
              svc_->SetDependencies(ctx_, manager_, marina_.ID(), b.row.id, 7, {});
            }),
            "workorder: version mismatch");
  // A malformed id for the task being edited counts as not found, whereas a malformed predecessor
  // is a dependency violation.
  EXPECT_EQ(Outcome([&] {
              svc_->SetDependencies(ctx_, manager_, marina_.ID(), "not-an-id", 1, {});
            }),
            "auth: not found");

  // Clearing the predecessors raises the version.
  const TaskView cleared = svc_->SetDependencies(ctx_, manager_, marina_.ID(), b.row.id, 1, {});
  EXPECT_TRUE(cleared.depends_on.empty());
  EXPECT_EQ(cleared.row.version, 2);
  // a and b make two; the refused "C" leaves no entry. Of the SetDependencies calls only the
  // clearing one succeeded, hence the single entry below.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'work_task.create'"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'work_task.dependencies'"), 1);
}

TEST_P(WorkTaskEditTest, CreateRefusals) {
  const std::vector<std::string> too_many(41, "x");
  struct Case {
    TaskInput in;
    std::string want;
  };
  // Each input has one fault, so the first reported field is unambiguous. The blank title fails
  // once trimmed. A well-formed id without a row and a malformed "x" both end as invalid.
  const Case cases[] = {
      {{.title = "  "}, "title:invalid"},
      {{.title = std::string(201, 't')}, "title:invalid"},
      {{.title = "t", .estimated_hours = -1}, "estimated_hours_milli:negative"},
      {{.title = "t", .checklist = too_many}, "checklist:too_many"},
      {{.title = "t", .qualification_id = store::NewID()}, "qualification_id:invalid"},
      {{.title = "t", .work_type_id = "x"}, "work_type_id:invalid"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Outcome([&] { svc_->CreateTask(ctx_, manager_, marina_.ID(), order_.id, c.in); }),
              c.want);
  }
  EXPECT_EQ(Outcome([&] {
              svc_->CreateTask(ctx_, manager_, marina_.ID(), "nope", {.title = "t"});
            }),
            "auth: not found");
  // A cancelled order takes no tasks.
  store::WorkOrder o = order_;
  // Written through the store, past the service's own status handling. The version held in the
  // snapshot still matches because no call above succeeded.
  o.status = "cancelled";
  o.cancelled_at = now_;
  store::UpdateWorkOrder(ctx_, db(), marina_, o, o.version, now_, {"status", "cancelled_at"});
  EXPECT_EQ(Outcome([&] { Add("t", 0); }), "workorder: work order closed");
  // Covers the validation failures as well as the closed order: neither a task nor an audit entry
  // may remain.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM work_tasks"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action LIKE 'work_task.%'"), 0);
}

TEST_P(WorkTaskEditTest, UpdateMovesProgressWithStatus) {
  const TaskView a = Add("Sand", 3000);
  const TaskView b = Add("Paint", 1000);
  // Reads the stored version before each call, so one TaskView can be patched repeatedly; only its
  // id is used.
  auto update = [&](const TaskView& t, const TaskPatch& patch) {
    return svc_->UpdateTask(ctx_, manager_, marina_.ID(), t.row.id,
                            store::GetWorkTask(ctx_, db(), marina_, t.row.id).version, patch);
  };
  struct Case {
    std::string status;
    int64_t want_bp;
  };
  // From done (10000): in_progress lowers to 9999, cancelled keeps it, todo is 0.
  const Case cases[] = {{"done", 10000}, {"in_progress", 9999}, {"cancelled", 9999},
                        {"todo", 0},     {"in_progress", 0},    {"done", 10000}};
  for (const Case& c : cases) {
    EXPECT_EQ(update(a, TaskPatch{.status = c.status}).row.progress_bp, c.want_bp) << c.status;
  }
  // a done (3 h), b todo (1 h): 7500.
  EXPECT_EQ(store::GetWorkOrder(ctx_, db(), marina_, order_.id).completion_bp, 7500);
  // Cancelling a keeps its own progress at 10000 but takes its 3 h out of the order's average.
  // Only b at 0 remains, so the order falls from 7500 to 0.
  update(a, TaskPatch{.status = "cancelled"});
  EXPECT_EQ(store::GetWorkOrder(ctx_, db(), marina_, order_.id).completion_bp, 0);

  // Title, estimate and checklist; an empty qualification clears it.
  const TaskView got = update(
      b, TaskPatch{.title = " Varnish ",
                   .qualification_id = "",
                   .estimated_hours = 0,
                   .checklist = std::vector<ChecklistItem>{{"", "tape", true}, {"k", "coat", false}}});
  EXPECT_EQ(got.row.title, "Varnish");
  EXPECT_EQ(got.row.estimated_hours_milli, 0);
  // The empty key is filled from its position as c1, while the given key k is kept. The done mark
  // of "tape" survives the edit.
  EXPECT_EQ(ChecklistOf(got.row.checklist.bytes()),
            (std::vector<ChecklistItem>{{"c1", "tape", true}, {"k", "coat", false}}));
  // A patch without fields only raises the version.
  const TaskView same = update(b, TaskPatch{});
  EXPECT_EQ(same.row.version, got.row.version + 1);
  EXPECT_EQ(same.row.title, "Varnish");

  struct Refusal {
    TaskPatch patch;
    int64_t version_offset;
    std::string want;
  };
  // The 41 items share an empty key and a valid label, so only their number is at fault. The last
  // row pairs a valid patch with a version one too low.
  const Refusal refusals[] = {
      {{.title = " "}, 0, "title:invalid"},
      {{.estimated_hours = -1}, 0, "estimated_hours_milli:negative"},
      {{.status = "paused"}, 0, "status:invalid"},
      {{.work_type_id = store::NewID()}, 0, "work_type_id:invalid"},
      {{.checklist = std::vector<ChecklistItem>(41, {"", "x", false})}, 0, "checklist:too_many"},
      {{.title = "ok"}, -1, "workorder: version mismatch"},
  };
  // Taken before the loop, so the later comparison shows that the refusals added nothing, whatever
  // the number of earlier updates.
  const int64_t audits = Count("SELECT COUNT(*) FROM audit_log WHERE action = 'work_task.update'");
  for (const Refusal& r : refusals) {
    EXPECT_EQ(Outcome([&] {
                svc_->UpdateTask(ctx_, manager_, marina_.ID(), b.row.id,
                                 same.row.version + r.version_offset, r.patch);
              }),
              r.want);
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'work_task.update'"), audits);
  EXPECT_EQ(store::GetWorkTask(ctx_, db(), marina_, b.row.id).version, same.row.version);
  // An id with a quote and SQL comment marks is treated like any unknown id, not as a database
  // error.
  EXPECT_EQ(Outcome([&] {
              svc_->UpdateTask(ctx_, manager_, marina_.ID(), "x'--", 1, TaskPatch{});
            }),
            "auth: not found");
}

TEST_P(WorkTaskEditTest, DeleteTaskRules) {
  const TaskView a = Add("Sand", 1000);
  const TaskView b = Add("Paint", 1000, {a.row.id});
  const TaskView c = Add("Polish", 1000);
  // Turns a deletion into "ok" or its refusal text, with the version chosen by the caller.
  auto del = [&](const TaskView& t, int64_t version) {
    return Outcome([&] { svc_->DeleteTask(ctx_, manager_, marina_.ID(), t.row.id, version); });
  };
  EXPECT_EQ(del(a, 2), "workorder: version mismatch");
  // A predecessor goes and takes its dependency rows with it.
  EXPECT_EQ(del(a, 1), "ok");
  // With a gone, b is first in the list; it was the task that depended on a.
  EXPECT_TRUE(svc_->ListTasks(ctx_, manager_, marina_.ID(), order_.id)[0].depends_on.empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM work_task_deps"), 0);
  // A deletion is announced as a change whose payload contains "cancelled". The cast lets LIKE
  // search the payload as text.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'work_task.changed' AND "
                  "CAST(payload AS TEXT) LIKE '%cancelled%'"),
            1);

  // A task with a time entry stays.
  const std::string employee = store::NewID();
  db().Exec(ctx_,
            "INSERT INTO employees (id, marina_id, code, first_name, last_name, created_at, "
            "updated_at) VALUES (?, ?, 'E1', 'Mario', 'Rossi', ?, ?)",
            {employee, marina_.ID(), now_, now_});
  // The entry is rejected and costs nothing, yet it still blocks the deletion: what counts is that
  // it exists, not its status.
  db().Exec(ctx_,
            "INSERT INTO timesheets (id, marina_id, employee_id, work_order_id, task_id, "
            "work_date, hours_milli, source, status, cost_rate_cents, cost_cents, created_at, "
            "updated_at) VALUES (?, ?, ?, ?, ?, '2026-03-02', 1000, 'manual', 'rejected', 0, 0, "
            "?, ?)",
            {store::NewID(), marina_.ID(), employee, order_.id, b.row.id, now_, now_});
  EXPECT_EQ(del(b, 1), "workorder: task has time entries");

  // The next task reuses the highest number after it is removed.
  EXPECT_EQ(del(c, 1), "ok");
  // b still holds 2, so the new task gets 3, which c had. The gap at 1 left by a is not filled.
  EXPECT_EQ(Add("Wax", 0).row.seq, 3);

  // A delivered order is closed to deletions.
  store::WorkOrder o = store::GetWorkOrder(ctx_, db(), marina_, order_.id);
  o.status = "delivered";
  store::UpdateWorkOrder(ctx_, db(), marina_, o, o.version, now_, {"status"});
  // b still has its time entry, so this result also shows that the closed order is reported ahead
  // of it.
  EXPECT_EQ(del(b, 1), "workorder: work order closed");
  // Only the deletions of a and c succeeded.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'work_task.delete'"), 2);
}

TEST_P(WorkTaskEditTest, ProgressReports) {
  const TaskView a = Add("Sand", 1000);
  // Unlike Outcome it returns the resulting status and progress on success. The context is a
  // parameter because that is where an offline report carries its queue time.
  auto report = [&](const auth::Principal& who, const ProgressInput& in,
                    const Context& ctx) -> std::string {
    try {
      const TaskView v = svc_->UpdateProgress(ctx, who, marina_.ID(), a.row.id, in);
      return v.row.status + " " + std::to_string(v.row.progress_bp);
    } catch (const Error& e) {
      if (auto* f = errors::As<auth::ValidationError>(e)) {
        return f->fields.at(0).field + ":" + f->fields.at(0).code;
      }
      return e.what();
    }
  };
  // Attached to a derived context, so calls made with plain ctx_ still count as online.
  auto offline_info = std::make_shared<reqctx::Info>();
  offline_info->offline_queued_at = now_ - std::chrono::hours(1);
  const Context offline = reqctx::With(ctx_, offline_info);
  // The rows share one task and build on each other. The report of 0 after done reopens it as
  // in_progress 0, and the next row, which reports no progress, leaves that as it is.
  struct Case {
    ProgressInput in;
    bool offline;
    std::string want;
  };
  // The client_ref rows pin its limits: 64 characters pass, 65 or none fail. For the time rows, 6
  // minutes ahead of now is too far, and 50 hours ago is 49 hours before the queue time, which is
  // beyond the window.
  const Case cases[] = {
      {{.client_ref = "r", .progress_bp = 5000}, false, "in_progress 5000"},
      {{.client_ref = "r", .progress_bp = 3000}, true, "in_progress 5000"},   // never lower
      {{.client_ref = "r", .progress_bp = 3000}, false, "in_progress 3000"},  // office lowers
      {{.client_ref = "r", .progress_bp = 2000, .done = true}, false, "done 10000"},
      {{.client_ref = "r", .progress_bp = 0}, false, "in_progress 0"},
      {{.client_ref = std::string(64, 'r')}, false, "in_progress 0"},
      {{.client_ref = ""}, false, "client_ref:invalid"},
      {{.client_ref = std::string(65, 'r')}, false, "client_ref:invalid"},
      {{.client_ref = "r", .progress_bp = 10001}, false, "progress_bp:invalid"},
      {{.client_ref = "r", .progress_bp = -1}, false, "progress_bp:invalid"},
      {{.client_ref = "r", .checklist = {{"c2", true}, {"zz", true}}}, false,
       "checklist.key:invalid"},
      {{.client_ref = "r", .recorded_at = now_ + std::chrono::minutes(6)}, false,
       "workorder: offline time out of range"},
      {{.client_ref = "r", .recorded_at = now_ - std::chrono::hours(50)}, true,
       "workorder: offline time out of range"},
      {{.client_ref = "r", .checklist = {{"c2", true}, {"c2", false}, {"c1", true}}}, false,
       "in_progress 0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(report(manager_, c.in, c.offline ? offline : ctx_), c.want) << c.want;
  }
  const std::vector<ChecklistItem> marks =
      ChecklistOf(store::GetWorkTask(ctx_, db(), marina_, a.row.id).checklist.bytes());
  ASSERT_EQ(marks.size(), 2u);
  // c1 was marked once. c2 was marked true and then false within the same report, so it ends
  // unmarked.
  EXPECT_TRUE(marks[0].done);
  EXPECT_FALSE(marks[1].done);  // the later mark of a key wins
  // Seven rows succeed, including the offline one that changed no progress. Repeating client_ref
  // "r" does not merge them.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'work_task.progress'"), 7);

  // A worker needs an assignment of the task and never lowers its progress.
  const std::string user = store::NewID();
  db().Exec(ctx_,
            "INSERT INTO users (id, email, name, created_at, updated_at) "
            "VALUES (?, 'w@porto.it', 'W', ?, ?)",
            {user, now_, now_});
  // The worker is tied to the assignment through the employee row's user_id, so the role alone is
  // not enough, as the first report shows.
  const auth::Principal worker{
      .kind = "user", .user_id = user, .grants = {{org_id_, marina_.ID(), auth::Role::kYard}}};
  const std::string employee = store::NewID();
  db().Exec(ctx_,
            "INSERT INTO employees (id, marina_id, code, first_name, last_name, user_id, "
            "created_at, updated_at) VALUES (?, ?, 'E1', 'Mario', 'Rossi', ?, ?, ?)",
            {employee, marina_.ID(), user, now_, now_});
  EXPECT_EQ(report(worker, {.client_ref = "w", .progress_bp = 4000}, ctx_), "auth: forbidden");
  db().Exec(ctx_,
            "INSERT INTO task_assignments (id, marina_id, task_id, employee_id, work_date, "
            "hours_milli, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 2000, ?, ?)",
            {store::NewID(), marina_.ID(), a.row.id, employee,
             calendar::Date::FromCivil(2025, 6, 1), now_, now_});
  EXPECT_EQ(report(worker, {.client_ref = "w", .progress_bp = 4000}, ctx_), "in_progress 4000");
  // Sent online, yet 1000 does not replace 4000; the manager's online report of 3000 did lower
  // 5000.
  EXPECT_EQ(report(worker, {.client_ref = "w", .progress_bp = 1000}, ctx_), "in_progress 4000");
  // With a single task on the order, the order's completion equals that task's progress.
  EXPECT_EQ(store::GetWorkOrder(ctx_, db(), marina_, order_.id).completion_bp, 4000);

  // A cancelled task refuses reports; nothing of the refusal stays.
  const TaskView cur = svc_->ListTasks(ctx_, manager_, marina_.ID(), order_.id)[0];
  // The version is read afresh from the list, since the reports above may have raised it.
  svc_->UpdateTask(ctx_, manager_, marina_.ID(), a.row.id, cur.row.version,
                   TaskPatch{.status = "cancelled"});
  EXPECT_EQ(report(manager_, {.client_ref = "r", .done = true}, ctx_),
            "workorder: invalid transition");
  // The seven from before plus the worker's two accepted reports. The forbidden report and the one
  // on the cancelled task add none.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'work_task.progress'"), 9);
  // The task is still cancelled, so a bad client_ref is reported ahead of the status. The next
  // call shows that an unknown task is reported ahead of both.
  EXPECT_EQ(report(manager_, {.client_ref = ""}, ctx_), "client_ref:invalid");
  EXPECT_EQ(Outcome([&] {
              svc_->UpdateProgress(ctx_, manager_, marina_.ID(), "nope", {.client_ref = ""});
            }),
            "auth: not found");
}

VORLO_DB_SUITE(WorkTaskEditTest);

}  // namespace
}  // namespace vorlo::workorder
