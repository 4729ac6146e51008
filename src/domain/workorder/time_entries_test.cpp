/*
 * Checks how working time, materials and external costs are booked on work orders, from the
 * rounding of a timer's span to approval, voiding and a warning for long timers. Apart from the
 * plain rounding test, the cases share a fixture that builds one order with two tasks in a
 * database and then call the service as an office manager or as a yard worker. They compare the
 * returned rows, and often the audit and outbox tables too, so a refused or replayed call can be
 * shown to leave nothing behind. Changes to a stored entry or cost carry the version the caller
 * last saw, which is why literal versions climb through a test. Time comes from a settable clock,
 * while now_ stays the fixed reference for spans.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/workorder/service.h"

namespace vorlo::workorder {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// Seconds are dropped first, then the minutes are rounded to 0.01 h and given in thousandths. 7
// min is 0.1167 h, so 120; 40 min is 0.6667 h, so 670; 59 min 59 s counts as 59 min, 0.9833 h, so
// 980 and not 1000.
TEST(WorkOrderTimerHours, WholeMinutesToHundredthsOfAnHour) {
  const Time t0 = Time(std::chrono::sys_days(std::chrono::year(2026) / 3 / 1));
  const std::pair<std::chrono::seconds, int64_t> cases[] = {
      {seconds(29), 0},       {seconds(59), 0},          {minutes(1), 20},
      {minutes(7), 120},      {minutes(20), 330},        {minutes(30), 500},
      {minutes(40), 670},     {minutes(45), 750},        {minutes(59) + seconds(59), 980},
      {hours(8), 8000},       {hours(16), 16000},
  };
  for (const auto& [span, want] : cases) {
    EXPECT_EQ(TimerHours(t0, t0 + span), want) << span.count();
  }
}

// An order with two tasks; the worker's employee is assigned to the first only.
class WorkOrderTimeTest : public event::testing::DBTest {
 protected:
  // The base set-up has to run first, because everything after it uses the inherited database,
  // marina and time. The customer and vessel are inserted by SQL, while the order and its tasks go
  // through the service and so get the state the service itself gives them.
  void SetUp() override {
    DBTest::SetUp();
    svc_ = NewService(Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    manager_ = AddUser("m@porto.it", auth::Role::kYardMgr);
    worker_ = AddUser("w@porto.it", auth::Role::kYard);
    employee_ = AddEmployee("E1", worker_.user_id, 3500);
    // The colleague is linked to no user, so only someone else can book time for them. The rate of
    // 1001 cents is odd on purpose of the arithmetic: 1.5 h costs 1501.5 cents and forces a
    // rounding.
    colleague_ = AddEmployee("E2", "", 1001);
    const std::string customer = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, first_name, last_name, fiscal_code, "
              "created_at, updated_at) VALUES (?, ?, 'person', 'Ada', 'Neri', 'NRE', ?, ?)",
              {customer, marina_.ID(), now_, now_});
    vessel_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
              "updated_at) VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
              {vessel_, marina_.ID(), now_, now_});
    customer_ = customer;
    order_ = svc_->CreateOrder(ctx_, manager_, marina_.ID(),
                               OrderInput{.customer_id = customer, .vessel_id = vessel_})
                 .row;
    task_ = svc_->CreateTask(ctx_, manager_, marina_.ID(), order_.id, {.title = "Hull"}).row.id;
    other_ = svc_->CreateTask(ctx_, manager_, marina_.ID(), order_.id, {.title = "Deck"}).row.id;
    // This row is what lets the worker book on task_; other_ has none, and the tests expect "auth:
    // forbidden" there. Its date also serves as today's assignment in the MyWork test.
    db().Exec(ctx_,
              "INSERT INTO task_assignments (id, marina_id, task_id, employee_id, work_date, "
              "hours_milli, created_at, updated_at) VALUES (?, ?, ?, ?, '2025-06-15', 2000, ?, ?)",
              {store::NewID(), marina_.ID(), task_, employee_, now_, now_});
  }

  // Inserts only the user row. The role lives in the grants of the returned principal, so a test
  // must pass that principal on for the role to count.
  auth::Principal AddUser(std::string_view email, auth::Role role) {
    const std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?, ?, 'U', ?, ?)",
              {id, email, now_, now_});
    return auth::Principal{
        .kind = "user", .user_id = id, .grants = {{org_id_, marina_.ID(), role}}};
  }

  // An empty user is stored as a default Value instead of an empty string, which leaves the
  // employee without a login. The rate is in cents per hour.
  std::string AddEmployee(std::string_view code, std::string_view user, int64_t rate) {
    const std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO employees (id, marina_id, code, first_name, last_name, user_id, "
              "hourly_cost_cents, created_at, updated_at) VALUES (?, ?, ?, 'Mario', 'Rossi', ?, "
              "?, ?, ?)",
              {id, marina_.ID(), code, user.empty() ? store::Value() : store::Value(user), rate,
               now_, now_});
    return id;
  }

  // The first "field:code" of a validation error, the message of any other, or "ok".
  template <class F>
  std::string Outcome(F&& fn) {
    // Only Error is turned into text; an exception of another type escapes and fails the test. A
    // validation error without fields does so too, since at(0) throws on an empty list.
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

  // The row is dereferenced without a check, which suits COUNT(*) because it returns one row even
  // when nothing matches.
  int64_t Count(std::string_view sql) { return db().QueryRow(ctx_, sql, {})->Int(0); }

  // The hours are in thousandths, so 1500 is 1.5 h. The employee is left empty, which for the
  // worker means their own; a manager's entry has to fill it in.
  EntryInput Hours(std::string ref, int64_t hours) const {
    return EntryInput{.client_ref = std::move(ref), .task_id = task_, .hours = hours};
  }

  // The service holds pointers to the writer and the outbox, so both are declared before svc_:
  // members are destroyed in reverse order, and the service goes first.
  audit::Writer audit_{clock_};
  event::Outbox outbox_{clock_};
  std::unique_ptr<Service> svc_;
  auth::Principal manager_, worker_;
  std::string employee_, colleague_, customer_, vessel_, task_, other_;
  // A copy taken during set-up. It does not follow later status changes, so tests that need the
  // current status read the order again.
  store::WorkOrder order_;
};

TEST_P(WorkOrderTimeTest, TimersStartOnceAndStopWithTheirHours) {
  // The empty employee, order and start time are filled in by the service: the worker's own
  // employee, the task's order and the current time.
  const EntryView a = svc_->StartTimer(ctx_, worker_, marina_.ID(), "a", "", task_, "", {});
  EXPECT_EQ(a.row.status, "running");
  EXPECT_EQ(a.row.employee_id, employee_);
  EXPECT_EQ(a.row.work_order_id, order_.id);
  EXPECT_EQ(a.order_number, OrderNumber(order_.year, order_.number));
  EXPECT_EQ(Outcome([&] { svc_->StartTimer(ctx_, worker_, marina_.ID(), "b", "", task_, "", {}); }),
            "workorder: timer already running");
  EXPECT_EQ(svc_->StartTimer(ctx_, worker_, marina_.ID(), "a", "", other_, "", {}).row.id,
            a.row.id);  // a replay, whatever the new request holds
  // The reference "a" already belongs to the worker's timer. Used by another caller for another
  // employee, it is refused instead of being answered with that timer.
  EXPECT_EQ(Outcome([&] {
              svc_->StartTimer(ctx_, manager_, marina_.ID(), "a", colleague_, task_, "", {});
            }),
            "client_ref:reused");
  // The worker's timer is still running here, so this result also shows that the reference is
  // checked before the rule of one running timer.
  EXPECT_EQ(Outcome([&] {
              svc_->StartTimer(ctx_, worker_, marina_.ID(), std::string(65, 'x'), "", task_, "",
                               {});
            }),
            "client_ref:invalid");
  EXPECT_EQ(Outcome([&] {
              svc_->StartTimer(ctx_, worker_, marina_.ID(), "c", colleague_, task_, "", {});
            }),
            "auth: forbidden");
  // A start one hour ahead of the clock is refused. The reference "c" stays free after this and
  // the previous refusal, which is why the next start can use it.
  EXPECT_EQ(Outcome([&] {
              svc_->StartTimer(ctx_, manager_, marina_.ID(), "c", colleague_, other_, order_.id,
                               now_ + hours(1));
            }),
            "workorder: offline time out of range");

  // The colleague's timer: a worker may not stop it, the office may; 16 h is the limit.
  const EntryView b =
      svc_->StartTimer(ctx_, manager_, marina_.ID(), "c", colleague_, other_, "", {});
  EXPECT_EQ(Outcome([&] { svc_->StopTimer(ctx_, worker_, marina_.ID(), b.row.id, "", {}, {}); }),
            "auth: forbidden");
  // One second over the limit is already too long, although TimerHours would drop that second and
  // still give 16000. The limit therefore applies to the real span and not to the rounded hours.
  clock_.Set(now_ + hours(16) + seconds(1));
  EXPECT_EQ(Outcome([&] { svc_->StopTimer(ctx_, manager_, marina_.ID(), b.row.id, "", {}, {}); }),
            "workorder: duration too long");
  EXPECT_EQ(Outcome([&] {
              svc_->StopTimer(ctx_, manager_, marina_.ID(), b.row.id, "", now_ - seconds(1), {});
            }),
            "ended_at:before_start");
  // Exactly 16 h is allowed, so the limit is inclusive. The end is passed explicitly because the
  // clock is one second past it, and the earlier refusals left the timer running.
  EXPECT_EQ(svc_->StopTimer(ctx_, manager_, marina_.ID(), b.row.id, "", now_ + hours(16), {})
                .row.hours_milli,
            16000);

  // The clock goes back to 40 minutes after the start. Left at 16 h and 1 s, it would make the
  // stop of the worker's timer too long as well. 40 min then gives 670.
  clock_.Set(now_ + minutes(40));
  const EntryView stopped =
      svc_->StopTimer(ctx_, worker_, marina_.ID(), a.row.id, "s1", {}, std::string("  done "));
  EXPECT_EQ(stopped.row.status, "submitted");
  EXPECT_EQ(stopped.row.hours_milli, 670);
  EXPECT_EQ(stopped.row.note, "done");
  EXPECT_EQ(stopped.row.version, 2);
  // Replays of the stop change nothing; a stop reference of another entry is reused.
  EXPECT_EQ(svc_->StopTimer(ctx_, worker_, marina_.ID(), a.row.id, "s1", {}, std::string("x"))
                .row.version,
            2);
  // An empty stop reference on a stopped timer also counts as a replay, and the version stays at
  // 2. A new reference, "s2", is taken as a second stop and refused.
  EXPECT_EQ(svc_->StopTimer(ctx_, worker_, marina_.ID(), a.row.id, "", {}, {}).row.version, 2);
  EXPECT_EQ(Outcome([&] { svc_->StopTimer(ctx_, worker_, marina_.ID(), a.row.id, "s2", {}, {}); }),
            "workorder: invalid transition");
  // Two timers were started and stopped, so there are two rows for each action and one event for
  // each change, four in all. Replays and refusals add nothing.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'timesheet.start'"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'timesheet.stop'"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'timesheet.changed'"), 4);
}

TEST_P(WorkOrderTimeTest, ManualEntriesAndTheirLimits) {
  struct Case {
    EntryInput in;
    std::string want;
  };
  // Hours and a start or end exclude each other, so adding just an end to an entry with hours is
  // enough for a refusal.
  EntryInput both = Hours("x1", 1000);
  both.ended_at = now_;
  EntryInput start_only{.client_ref = "x2", .task_id = task_, .started_at = now_ - hours(1)};
  EntryInput tomorrow = Hours("x3", 1000);
  // Tomorrow is counted from the service's own idea of today for this marina, so the case does not
  // depend on the date of the machine running the test.
  tomorrow.work_date = svc_->Today(ctx_, db(), marina_).AddDays(1);
  EntryInput colleague_task = Hours("x4", 1000);
  colleague_task.task_id = other_;
  EntryInput mismatch = Hours("x5", 1000);
  mismatch.work_order_id = store::NewID();
  // Hours go in quarter-hour steps of 250. 15900 is 63.6 steps and fails as invalid though it is
  // under 16 h; 16250 is exactly 65 steps, passes that check and fails on the 16 h limit, with a
  // different error.
  const Case cases[] = {
      {Hours("h0", 0), "hours_milli:invalid"},
      {Hours("h1", 100), "hours_milli:invalid"},
      {Hours("h2", 260), "hours_milli:invalid"},
      {Hours("h3", 15900), "hours_milli:invalid"},
      {Hours("h4", 16250), "workorder: duration too long"},
      {Hours("", 1000), "client_ref:invalid"},
      {both, "hours_milli:exclusive"},
      {start_only, "hours_milli:required"},
      {tomorrow, "work_date:future"},
      {colleague_task, "auth: forbidden"},
      {mismatch, "work_order_id:mismatch"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Outcome([&] { svc_->CreateEntry(ctx_, worker_, marina_.ID(), c.in); }), c.want)
        << c.in.client_ref;
  }
  // The whole table can be counted, because no entry has been accepted yet in this test. A refused
  // entry must leave neither a row nor an audit trace.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM timesheets"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE entity_type = 'timesheet'"), 0);

  const EntryView e = svc_->CreateEntry(ctx_, worker_, marina_.ID(), Hours("m1", 1500));
  EXPECT_EQ(e.row.status, "submitted");
  EXPECT_EQ(e.row.source, "manual");
  EXPECT_EQ(e.row.work_date, svc_->Today(ctx_, db(), marina_));
  // The same reference returns the first entry even though the hours differ, so a client can send
  // a request again without booking twice.
  EXPECT_EQ(svc_->CreateEntry(ctx_, worker_, marina_.ID(), Hours("m1", 4000)).row.id, e.row.id);
  EntryInput span{.client_ref = "m2",
                  .work_order_id = order_.id,
                  .work_date = svc_->Today(ctx_, db(), marina_).AddDays(-3),
                  .started_at = now_ - hours(6),
                  .ended_at = now_ - hours(1) - minutes(40)};
  // The initialiser is positional and depends on the order of the fields in EntryInput. It repeats
  // span with the employee added, since the manager has no employee of their own.
  const EntryView s = svc_->CreateEntry(ctx_, manager_, marina_.ID(),
                                        EntryInput{span.client_ref, employee_, "", span.work_order_id,
                                                   span.work_date, {}, span.started_at,
                                                   span.ended_at, ""});
  // From 6 h ago to 1 h 40 min ago is 260 minutes, or 4.333 h, rounded to 4330. A span is thus not
  // held to the quarter-hour steps that typed hours must meet.
  EXPECT_EQ(s.row.hours_milli, 4330);  // 4 h 20 min
  EXPECT_EQ(s.row.work_date, svc_->Today(ctx_, db(), marina_));  // not the date passed

  // Changes: the worker may not move an entry onto a task that is not theirs; hours replace a
  // start and an end; a stale version is refused.
  EXPECT_EQ(Outcome([&] {
              svc_->UpdateEntry(ctx_, worker_, marina_.ID(), e.row.id, 1,
                                EntryPatch{.task_id = other_});
            }),
            "auth: forbidden");
  // The worker may change this entry although the manager created it, because it belongs to the
  // worker's employee. The change raises its version from 1 to 2.
  const EntryView changed = svc_->UpdateEntry(ctx_, worker_, marina_.ID(), s.row.id, 1,
                                              EntryPatch{.hours = 2000});
  EXPECT_EQ(changed.row.hours_milli, 2000);
  EXPECT_EQ(changed.row.started_at, Time{});
  // The version is compared even when the patch is empty, so a caller with an old copy learns of
  // it in any case.
  EXPECT_EQ(Outcome([&] {
              svc_->UpdateEntry(ctx_, worker_, marina_.ID(), s.row.id, 1, EntryPatch{});
            }),
            "workorder: version mismatch");

  // A worker lists only their own entries; a colleague's id gives an empty page.
  EXPECT_EQ(svc_->ListEntries(ctx_, worker_, marina_.ID(), {}).items.size(), 2u);
  EXPECT_TRUE(
      svc_->ListEntries(ctx_, worker_, marina_.ID(), {.employee_id = colleague_}).items.empty());
  EXPECT_EQ(svc_->ListEntries(ctx_, manager_, marina_.ID(), {.limit = 1}).items.size(), 1u);
}

TEST_P(WorkOrderTimeTest, ApprovalFreezesCostsAllOrNothing) {
  // With the worker's rate of 3500 cents, 1.5 h costs 5250 and 0.5 h costs 1750. The colleague's
  // 1.5 h at 1001 gives 1501.5.
  const EntryView a = svc_->CreateEntry(ctx_, worker_, marina_.ID(), Hours("a", 1500));
  const EntryView b = svc_->CreateEntry(ctx_, worker_, marina_.ID(), Hours("b", 500));
  EntryInput c_in = Hours("c", 1500);
  c_in.employee_id = colleague_;
  c_in.task_id = other_;
  const EntryView c = svc_->CreateEntry(ctx_, manager_, marina_.ID(), c_in);

  EXPECT_EQ(Outcome([&] { svc_->Approve(ctx_, manager_, marina_.ID(), {}); }), "entries:invalid");
  EXPECT_EQ(Outcome([&] {
              svc_->Approve(ctx_, manager_, marina_.ID(), {{a.row.id, 1}, {a.row.id, 1}});
            }),
            "entries:duplicate");
  // The first entry is fine and only the second has a wrong version, so a service that approved
  // entry by entry would leave the first one approved. The counts after these refusals would show
  // it.
  EXPECT_EQ(Outcome([&] {
              svc_->Approve(ctx_, manager_, marina_.ID(), {{a.row.id, 1}, {b.row.id, 9}});
            }),
            "workorder: version mismatch");
  EXPECT_EQ(Outcome([&] { svc_->Approve(ctx_, worker_, marina_.ID(), {{a.row.id, 1}}); }),
            "auth: forbidden");
  // A well-formed id that does not exist and a text that is no id at all must end in the same "not
  // found".
  for (const std::string& unknown : {store::NewID(), std::string("abc")}) {
    EXPECT_EQ(Outcome([&] {
                svc_->Approve(ctx_, manager_, marina_.ID(), {{a.row.id, 1}, {unknown, 1}});
              }),
              "auth: not found")
        << unknown;
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM timesheets WHERE status = 'approved'"), 0);
  EXPECT_EQ(store::GetWorkOrder(ctx_, db(), marina_, order_.id).status, "planned");

  // The entries are passed out of order on purpose; the result comes back by ascending id, so
  // callers must match rows by id and not by position.
  const std::vector<EntryView> approved = svc_->Approve(
      ctx_, manager_, marina_.ID(), {{c.row.id, 1}, {b.row.id, 1}, {a.row.id, 1}});
  ASSERT_EQ(approved.size(), 3u);
  EXPECT_LT(approved[0].row.id, approved[1].row.id);
  std::map<std::string, store::Timesheet> by_id;
  for (const EntryView& v : approved) by_id[v.row.id] = v.row;
  EXPECT_EQ(by_id[a.row.id].cost_rate_cents, 3500);
  EXPECT_EQ(by_id[a.row.id].cost_cents, 5250);
  EXPECT_EQ(by_id[b.row.id].cost_cents, 1750);
  EXPECT_EQ(by_id[c.row.id].cost_cents, 1502);  // 1501.5 to the even cent
  // Approving work on a planned order starts it. Three entries are approved together, yet the
  // start is recorded once.
  const store::WorkOrder started = store::GetWorkOrder(ctx_, db(), marina_, order_.id);
  EXPECT_EQ(started.status, "in_progress");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'work_order.start'"), 1);

  // Reject and void follow their required statuses; voiding keeps the hours and costs.
  EXPECT_EQ(Outcome([&] { svc_->Reject(ctx_, manager_, marina_.ID(), a.row.id, 2, "x"); }),
            "workorder: invalid transition");
  // Voiding takes an approved entry, trims the reason and stores it as the note, here "wrong day".
  const EntryView voided = svc_->Void(ctx_, manager_, marina_.ID(), a.row.id, 2, " wrong day ");
  EXPECT_EQ(voided.row.status, "voided");
  EXPECT_EQ(voided.row.note, "wrong day");
  EXPECT_EQ(voided.row.cost_cents, 5250);
  const EntryView d = svc_->CreateEntry(ctx_, worker_, marina_.ID(), Hours("d", 250));
  EXPECT_EQ(Outcome([&] { svc_->Reject(ctx_, manager_, marina_.ID(), d.row.id, 1, "  "); }),
            "reason:invalid");
  EXPECT_EQ(svc_->Reject(ctx_, manager_, marina_.ID(), d.row.id, 1, "no").row.status, "rejected");
  // An empty patch is enough to resubmit a rejected entry. It also clears the reason, so the old
  // refusal does not stay on an entry that awaits approval again.
  const EntryView again = svc_->UpdateEntry(ctx_, worker_, marina_.ID(), d.row.id, 2, {});
  EXPECT_EQ(again.row.status, "submitted");
  EXPECT_EQ(again.row.reject_reason, "");

  // An invoiced order: the office's entries are late, a worker's refused; its approved entries
  // may no longer be voided.
  db().Exec(ctx_, "UPDATE work_orders SET status = 'invoiced', invoiced_at = ? WHERE id = ?",
            {now_, order_.id});
  EXPECT_EQ(Outcome([&] { svc_->CreateEntry(ctx_, worker_, marina_.ID(), Hours("e", 250)); }),
            "workorder: work order closed");
  EntryInput late = Hours("f", 250);
  late.employee_id = employee_;
  EXPECT_TRUE(svc_->CreateEntry(ctx_, manager_, marina_.ID(), late).row.late);
  // This entry is approved and its version is current, so only the invoiced order can be what
  // stops the void.
  EXPECT_EQ(Outcome([&] { svc_->Void(ctx_, manager_, marina_.ID(), b.row.id, 2, ""); }),
            "workorder: work order closed");
}

// A large approval writes its audit rows and events together; they must read as if written one
// by one: an entry's rows in the order of the entries (their ids), the order's start right after
// its first entry, and identifiers that follow that order.
TEST_P(WorkOrderTimeTest, ApprovalWritesItsAuditRowsAndEventsInTheirOrder) {
  constexpr int kEntries = 150;
  std::vector<EntryVersion> batch;
  // Each entry is 0.25 h at 3500 cents an hour, so each costs 875 cents, the figure expected in
  // the audit rows below.
  for (int i = 0; i < kEntries; ++i) {
    batch.push_back(
        {svc_->CreateEntry(ctx_, worker_, marina_.ID(), Hours("e" + std::to_string(i), 250))
             .row.id,
         1});
  }
  // Reversed so that the order of the request differs from the order of the ids; otherwise the
  // test could not tell which of them the service follows.
  std::reverse(batch.begin(), batch.end());
  // The queries below treat ids greater than this one as written later. It must be taken after the
  // entries are created and before the approval, or the rows of the creation would be mixed in.
  const std::string mark = store::NewID();
  svc_->Approve(ctx_, manager_, marina_.ID(), batch);
  std::vector<std::string> ids;
  for (const EntryVersion& e : batch) ids.push_back(e.id);
  std::sort(ids.begin(), ids.end());

  std::vector<std::string> want_audit, want_events;
  // One row is expected per entry plus one for the order's start, which stands second: 151 audit
  // rows and 151 events.
  for (size_t i = 0; i < ids.size(); ++i) {
    want_audit.push_back("timesheet.approve " + ids[i]);
    want_events.push_back("timesheet.changed " + ids[i]);
    if (i == 0) {
      want_audit.push_back("work_order.start " + order_.id);
      want_events.push_back("work_order.status_changed " + order_.id);
    }
  }
  std::vector<std::string> audit_rows, event_rows;
  // The rows all carry the same time, now_, so only their ids can give an order. Sorting by id
  // therefore tests the ids themselves.
  db().QueryEach(ctx_,
                 "SELECT action, entity_id, diff, created_at, actor_id FROM audit_log "
                 "WHERE id > ? ORDER BY id",
                 std::vector<store::Value>{mark}, [&](const store::Row& r) {
                   audit_rows.push_back(r.Text(0) + " " + r.Text(1));
                   EXPECT_EQ(r.TimeAt(3), now_);
                   EXPECT_EQ(r.Text(4), manager_.user_id);
                   if (r.Text(0) == "timesheet.approve") {
                     // Both sides are parsed, so the order of the keys and the spacing in the
                     // stored text do not matter.
                     EXPECT_EQ(nlohmann::json::parse(r.Text(2)),
                               nlohmann::json::parse(
                                   R"({"hours_milli":250,"cost_cents":875,"late":false})"));
                   }
                 });
  db().QueryEach(ctx_, "SELECT type, payload, marina_id FROM outbox_events WHERE id > ? ORDER BY id",
                 std::vector<store::Value>{mark}, [&](const store::Row& r) {
                   const auto payload = json::Parse(r.Text(1));
                   // Each event type names its subject under a different key. If the key is
                   // absent, the empty default ends up in event_rows and shows as a mismatch in
                   // the final comparison.
                   const std::string key = r.Text(0) == "timesheet.changed" ? "timesheet_id"
                                                                             : "work_order_id";
                   event_rows.push_back(r.Text(0) + " " + payload.value(key, std::string()));
                   EXPECT_EQ(r.Text(2), marina_.ID());
                 });
  EXPECT_EQ(audit_rows, want_audit);
  EXPECT_EQ(event_rows, want_events);
}

TEST_P(WorkOrderTimeTest, MyWorkShowsTheWeekAroundTodayAndTheRunningTimer) {
  // The second assignment is eight days before the one from the set-up, which lies on the current
  // day, so just one of the two should be listed.
  db().Exec(ctx_,
            "INSERT INTO task_assignments (id, marina_id, task_id, employee_id, work_date, "
            "hours_milli, created_at, updated_at) VALUES (?, ?, ?, ?, '2025-06-07', 1000, ?, ?)",
            {store::NewID(), marina_.ID(), other_, employee_, now_, now_});
  db().Exec(ctx_, "UPDATE work_orders SET position_note = 'Piazzale 3' WHERE id = ?", {order_.id});
  svc_->StartTimer(ctx_, worker_, marina_.ID(), "t", "", task_, "", {});
  const MyWork mine = svc_->MyWork(ctx_, worker_, marina_.ID());
  EXPECT_EQ(mine.employee_id, employee_);
  ASSERT_EQ(mine.assignments.size(), 1u);  // 8 days ago is outside the window
  EXPECT_EQ(mine.assignments[0].position, "Piazzale 3");
  EXPECT_EQ(mine.assignments[0].order_number, OrderNumber(order_.year, order_.number));
  ASSERT_TRUE(mine.running_timer.has_value());
  EXPECT_EQ(mine.running_timer->row.client_ref, "t");
  // A user without an employee gets an empty result and not an error.
  const MyWork office = svc_->MyWork(ctx_, manager_, marina_.ID());
  EXPECT_TRUE(office.employee_id.empty());
  EXPECT_TRUE(office.assignments.empty());
}

TEST_P(WorkOrderTimeTest, MaterialsAndExternalCosts) {
  const std::string rc = store::NewID();
  db().Exec(ctx_,
            "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
            "VALUES (?, ?, 'YARD', '{\"it\": \"Cantiere\"}', ?, ?)",
            {rc, marina_.ID(), now_, now_});
  // No price is set on the item. A movement that gives none either therefore has nothing to fall
  // back on and ends in "workorder: no price".
  auto item = [&](std::string_view code, std::string_view type) {
    const std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
              "revenue_class_id, created_at, updated_at) VALUES (?, ?, ?, '{\"it\": \"X\"}', ?, "
              "'piece', 2200, ?, ?, ?)",
              {id, marina_.ID(), code, type, rc, now_, now_});
    return id;
  };
  const std::string oil = item("OIL", "material");
  const std::string fee = item("FEE", "service");
  // The price of 900 is passed each time, which is why the listed movements are marked as
  // overridden. Refusals come back as text, so each call below fits on one line.
  auto move = [&](std::string kind, int64_t qty, const auth::Principal& who) {
    return Outcome([&] {
      svc_->CreateMovement(ctx_, who, marina_.ID(),
                           MovementInput{.work_order_id = order_.id,
                                         .task_id = task_,
                                         .item_id = oil,
                                         .kind = std::move(kind),
                                         .qty = qty,
                                         .unit_price = 900});
    });
  };
  EXPECT_EQ(move("use", 1000, manager_), "kind:invalid");
  EXPECT_EQ(move("issue", 0, manager_), "qty_milli:invalid");
  EXPECT_EQ(move("return", 1, manager_), "workorder: return exceeds issued");
  EXPECT_EQ(move("issue", 1000, worker_), "auth: forbidden");  // settings keep workers out
  // Returns are measured against what is still out: 2000 issued less 1500 and 500 leaves 0, so
  // even one thousandth more is refused.
  EXPECT_EQ(move("issue", 2000, manager_), "ok");
  EXPECT_EQ(move("return", 1500, manager_), "ok");
  EXPECT_EQ(move("return", 500, manager_), "ok");
  EXPECT_EQ(move("return", 1, manager_), "workorder: return exceeds issued");
  EXPECT_EQ(Outcome([&] {
              svc_->CreateMovement(ctx_, manager_, marina_.ID(),
                                   {.work_order_id = order_.id, .item_id = fee, .kind = "issue",
                                    .qty = 1000, .unit_price = 1});
            }),
            "item_id:invalid");
  EXPECT_EQ(Outcome([&] {
              svc_->CreateMovement(ctx_, manager_, marina_.ID(),
                                   {.work_order_id = order_.id, .item_id = oil, .kind = "issue",
                                    .qty = 1000, .unit_price = -1});
            }),
            "unit_price_cents:negative");
  EXPECT_EQ(Outcome([&] {
              svc_->CreateMovement(ctx_, manager_, marina_.ID(),
                                   {.work_order_id = order_.id, .item_id = oil, .kind = "issue",
                                    .qty = 1000});
            }),
            "workorder: no price");
  const MovementPage page = svc_->ListMovements(ctx_, manager_, marina_.ID(), {});
  // Only the issue and the two accepted returns were stored; the refused attempts left no rows.
  ASSERT_EQ(page.items.size(), 3u);
  EXPECT_EQ(page.items[0].item_code, "OIL");
  EXPECT_TRUE(page.items[0].row.price_overridden);

  // External costs: the markup prices a cost given without price; a cost too large to mark up
  // is refused instead of overflowing.
  auto cost = [&](int64_t cents, std::optional<int64_t> price) {
    return svc_->CreateExternal(ctx_, manager_, marina_.ID(), order_.id,
                                ExternalInput{.supplier_name = " Velerie Srl ",
                                              .cost = cents,
                                              .billable = false,
                                              .price = price});
  };
  // With no price given, the 20 percent markup applies: 10000 becomes 12000. The date is filled in
  // as well when it is left out.
  const store::WorkOrderExternalCost sails = cost(10000, std::nullopt);
  EXPECT_EQ(sails.price_cents, 12000);
  EXPECT_EQ(sails.supplier_name, "Velerie Srl");
  EXPECT_FALSE(sails.incurred_on.IsZero());
  EXPECT_EQ(Outcome([&] { cost(INT64_MAX - 1, std::nullopt); }), "cost_cents:invalid");
  EXPECT_EQ(Outcome([&] {
              svc_->CreateExternal(ctx_, manager_, marina_.ID(), order_.id,
                                   {.supplier_name = "X", .cost = 100});
            }),
            "item_id:required");
  // Outcome would show only the first field, so the exception is caught here to check that both
  // faults are reported in one go.
  try {
    cost(0, -1);
    ADD_FAILURE() << "a cost of 0 at a negative price was accepted";
  } catch (const Error& e) {
    auto* v = errors::As<auth::ValidationError>(e);
    ASSERT_NE(v, nullptr) << e.what();
    ASSERT_EQ(v->fields.size(), 2u);  // reported together
    EXPECT_EQ(v->fields[0].field + " " + v->fields[1].field, "cost_cents price_cents");
  }
  // A new name alone leaves the price as it was. Changing the cost without a price works it out
  // again, 5000 giving 6000, and brings the version to 3.
  const store::WorkOrderExternalCost renamed = svc_->UpdateExternal(
      ctx_, manager_, marina_.ID(), sails.id, 1, ExternalPatch{.supplier_name = "Velerie Due"});
  EXPECT_EQ(renamed.price_cents, 12000);
  EXPECT_EQ(renamed.version, 2);
  EXPECT_EQ(svc_->UpdateExternal(ctx_, manager_, marina_.ID(), sails.id, 2,
                                 ExternalPatch{.cost = 5000})
                .price_cents,
            6000);
  EXPECT_EQ(Outcome([&] { svc_->DeleteExternal(ctx_, manager_, marina_.ID(), sails.id, 1); }),
            "workorder: version mismatch");

  // An invoiced order takes the office's records as late and refuses the worker and changes.
  db().Exec(ctx_, "UPDATE work_orders SET status = 'invoiced', invoiced_at = ? WHERE id = ?",
            {now_, order_.id});
  EXPECT_TRUE(cost(100, 100).late);
  // Version 3 is current, so the refusal comes from the order's status. The same call succeeds
  // further down, once the order is set back to completed.
  EXPECT_EQ(Outcome([&] { svc_->DeleteExternal(ctx_, manager_, marina_.ID(), sails.id, 3); }),
            "workorder: work order closed");
  EXPECT_EQ(move("issue", 1000, manager_), "ok");
  // The movements from before the invoice are not late, so finding a late one on a page of one
  // shows that the newest comes first.
  EXPECT_TRUE(svc_->ListMovements(ctx_, manager_, marina_.ID(), {.limit = 1}).items[0].row.late);
  EXPECT_EQ(svc_->ListExternal(ctx_, manager_, marina_.ID(), order_.id).size(), 2u);
  db().Exec(ctx_, "UPDATE work_orders SET status = 'completed' WHERE id = ?", {order_.id});
  svc_->DeleteExternal(ctx_, manager_, marina_.ID(), sails.id, 3);
  EXPECT_EQ(svc_->ListExternal(ctx_, manager_, marina_.ID(), order_.id).size(), 1u);
}

TEST_P(WorkOrderTimeTest, TimersGuardWarnsOfTimersOverSixteenHours) {
  std::vector<std::string> lines;
  // A second service on the same database, with a logger that collects its lines in a vector. The
  // vector is declared first so that it outlives the logger that writes to it.
  auto guarded = NewService(Deps{.db = &db(),
                                 .clock = &clock_,
                                 .audit = &audit_,
                                 .outbox = &outbox_,
                                 .log = log::Logger(log::NewHandler(
                                     log::Format::kJSON, log::Level::kInfo,
                                     [&](std::string_view line) { lines.emplace_back(line); },
                                     [] { return std::chrono::system_clock::time_point{}; }))});
  // The two starts lie one minute on either side of the 16 h limit, so only the first may be
  // reported. Such past start times are accepted, unlike one in the future.
  const EntryView old = guarded->StartTimer(ctx_, worker_, marina_.ID(), "old", "", task_, "",
                                            now_ - hours(16) - minutes(1));
  guarded->StartTimer(ctx_, manager_, marina_.ID(), "new", colleague_, other_, "",
                      now_ - hours(15) - minutes(59));
  const int64_t audits = Count("SELECT COUNT(*) FROM audit_log");
  guarded->RunTimersGuard(ctx_);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("yard timer running longer than 16 hours"), std::string::npos);
  EXPECT_NE(lines[0].find(old.row.id), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(employee_), std::string::npos) << lines[0];
  // The guard only warns: it writes no audit row and stops no timer, so both are still running
  // afterwards.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log"), audits);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM timesheets WHERE status = 'running'"), 2);
  guarded->RunTimersGuard(ctx_);  // reported again while it runs
  EXPECT_EQ(lines.size(), 2u);
}

// Cases written with TEST_P run only for the parameters their suite is instantiated with, so the
// suite is registered here, after the fixture and its tests.
VORLO_DB_SUITE(WorkOrderTimeTest);

}  // namespace
}  // namespace vorlo::workorder
