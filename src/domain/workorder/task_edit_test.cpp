#include <gtest/gtest.h>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/workorder/service.h"
#include "domain/workorder/tasks.h"

namespace vorlo::workorder {
namespace {

class WorkTaskEditTest : public event::testing::DBTest {
 protected:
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

  int64_t Count(std::string_view sql) { return db().QueryRow(ctx_, sql, {})->Int(0); }

  audit::Writer audit_{clock_};
  event::Outbox outbox_{clock_};
  std::unique_ptr<Service> svc_;
  auth::Principal manager_;
  store::WorkOrder order_;
};

TEST_P(WorkTaskEditTest, CreateListAndDependencies) {
  const TaskView a = Add("  Sand hull ", 2000);
  EXPECT_EQ(a.row.seq, 1);
  EXPECT_EQ(a.row.title, "Sand hull");
  EXPECT_EQ(a.row.status, "todo");
  EXPECT_EQ(a.row.version, 1);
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
  EXPECT_EQ(Outcome([&] {
              svc_->SetDependencies(ctx_, manager_, marina_.ID(), a.row.id, 1, {b.row.id});
            }),
            cycle);
  EXPECT_EQ(Outcome([&] {
              svc_->SetDependencies(ctx_, manager_, marina_.ID(), a.row.id, 1, {a.row.id});
            }),
            cycle);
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
  EXPECT_EQ(Outcome([&] {
              svc_->SetDependencies(ctx_, manager_, marina_.ID(), b.row.id, 7, {});
            }),
            "workorder: version mismatch");
  EXPECT_EQ(Outcome([&] {
              svc_->SetDependencies(ctx_, manager_, marina_.ID(), "not-an-id", 1, {});
            }),
            "auth: not found");

  // Clearing the predecessors raises the version.
  const TaskView cleared = svc_->SetDependencies(ctx_, manager_, marina_.ID(), b.row.id, 1, {});
  EXPECT_TRUE(cleared.depends_on.empty());
  EXPECT_EQ(cleared.row.version, 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'work_task.create'"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'work_task.dependencies'"), 1);
}

TEST_P(WorkTaskEditTest, CreateRefusals) {
  const std::vector<std::string> too_many(41, "x");
  struct Case {
    TaskInput in;
    std::string want;
  };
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
  o.status = "cancelled";
  o.cancelled_at = now_;
  store::UpdateWorkOrder(ctx_, db(), marina_, o, o.version, now_, {"status", "cancelled_at"});
  EXPECT_EQ(Outcome([&] { Add("t", 0); }), "workorder: work order closed");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM work_tasks"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action LIKE 'work_task.%'"), 0);
}

VORLO_DB_SUITE(WorkTaskEditTest);

}  // namespace
}  // namespace vorlo::workorder
