// The yard planner's service on SQLite (a file, as in production):
//
// - PutAssignments of 500 changes (one task each, five employees, 100 days) beside a raw
//   transaction that writes the same 500 rows; the batch also refreshes and audits each task.
// - GetPlanner over 93 days with 10 and 20 employees: twice the staff, at most 2.2 × the time.
// - Propose over 90 days: 100 tasks on 10 employees, then twice the tasks, then twice the
//   staff: the same bound each.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/yardplan/auto/auto.h"
#include "domain/yardplan/service.h"
#include "marina_fixture.h"
#include "store/work_tasks.h"

namespace vorlo {
namespace {

using calendar::Date;

// Measures the yard planner at three levels: through its service, through raw SQL and as a plain
// function call. YpYard builds a SQLite marina with one work order, its tasks and its employees,
// and the first three benchmarks set one up before their timed loops. The batch and the raw
// transaction spread 500 tasks over the same grid of five employees by 100 days, so their times
// can be set side by side. The propose benchmark has no database: it feeds vectors built in memory
// to the planning function.
const Time kYpNow = Time(std::chrono::seconds(1750000000));  // 15 June 2025
// A Monday, the day after kYpNow, so the plans lie ahead of the fake clock.
const Date kYpStart = Date::FromCivil(2025, 6, 16);

// The service is given the addresses of the database, the clock and the audit writer, so svc
// stands after them: members are destroyed in reverse order and it must go first.
struct YpYard {
  bench::BenchMarina m;
  clock::Fake clock{kYpNow};
  audit::Writer audit{clock};
  std::unique_ptr<yardplan::Service> svc;
  auth::Principal owner;
  std::string order;
  std::vector<std::string> employees;
  // tasks[i] is the task with seq i + 1; the benchmarks index it directly.
  std::vector<std::string> tasks;

  YpYard(int staff, int task_count) : m(store::Kind::kSQLite, 1, kYpNow) {
    svc = yardplan::NewService(yardplan::Deps{.db = &m.db(), .clock = &clock, .audit = &audit});
    owner = auth::Principal{.kind = "user",
                            .user_id = "",
                            .grants = {{m.scope.OrgID(), m.scope.ID(), auth::Role::kOwner}}};
    const std::string customer = store::NewID();
    order = store::NewID();
    // Customer, order and tasks go in by order of reference, and one transaction spares a commit
    // per row.
    m.db().RunInTx(m.ctx, [&](const Context& c, store::Tx& tx) {
      tx.Exec(c,
              "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
              "VALUES (?, ?, 'person', 'Rossi', ?, ?)",
              {customer, m.scope.ID(), kYpNow, kYpNow});
      tx.Exec(c,
              "INSERT INTO work_orders (id, marina_id, number, year, customer_id, vessel_id, "
              "status, created_at, updated_at) VALUES (?, ?, 1, 2025, ?, ?, 'planned', ?, ?)",
              {order, m.scope.ID(), customer, m.vessel_id, kYpNow, kYpNow});
      for (int i = 0; i < task_count; ++i) {
        store::WorkTask t;
        t.id = store::NewID();
        t.work_order_id = order;
        t.seq = i + 1;
        t.title = "Lavoro";
        // 40000 thousandths are 40 hours, well above the hour or so that the batch plans per task.
        t.estimated_hours_milli = 40000;
        t.status = "todo";
        t.created_at = t.updated_at = kYpNow;
        store::InsertWorkTask(c, tx, m.scope, t);
        tasks.push_back(t.id);
      }
    });
    // Staff is created through the service, which is why svc and owner are set first. The index
    // keeps the codes apart: E0, E1 and so on.
    for (int i = 0; i < staff; ++i) {
      yardplan::EmployeeInput in;
      in.code = "E" + std::to_string(i);
      in.first_name = "Ada";
      in.last_name = "Neri";
      employees.push_back(svc->CreateEmployee(m.ctx, owner, m.scope.ID(), in).row.id);
    }
  }

  // Reads the stored version that a change has to carry. The task must exist, as the row is
  // dereferenced without a check.
  int64_t Version(const std::string& task) {
    return m.db().QueryRow(m.ctx, "SELECT version FROM work_tasks WHERE id = ?", {task})->Int(0);
  }
};

void BM_YardPlanPutAssignments500(benchmark::State& state) {
  YpYard y(5, 500);
  int round = 0;
  for (auto _ : state) {
    // Reading 500 versions and building the batch is preparation and stays out of the measured
    // time.
    state.PauseTiming();
    // Weekends have no capacity: the batch is let through as an overload.
    yardplan::BatchInput in{.allow_overload = true};
    // Task i goes to employee i % 5 on day i / 5: task 7 to employee 2 on day 1, task 499 to
    // employee 4 on day 99. No employee has two tasks on one day.
    for (int i = 0; i < 500; ++i) {
      const std::string& task = y.tasks[static_cast<size_t>(i)];
      // The hours alternate between 1000 and 1001, so a round never repeats the values of the one
      // before it. The version is read again in each round because the previous batch may have
      // raised it.
      in.changes.push_back(yardplan::AssignmentChange{
          .task_id = task,
          .employee_id = y.employees[static_cast<size_t>(i % 5)],
          .date = kYpStart.AddDays(i / 5),
          .hours = 1000 + round % 2,
          .task_version = y.Version(task)});
    }
    ++round;
    state.ResumeTiming();
    auto r = y.svc->PutAssignments(y.m.ctx, y.owner, y.m.scope.ID(), in);
    benchmark::DoNotOptimize(r);
  }
  state.counters["changes"] = 500;
}
BENCHMARK(BM_YardPlanPutAssignments500)->Unit(benchmark::kMillisecond);

// The yardstick: one transaction writing the rows the batch writes: 500 assignments, the plan
// and version of each task, one audit row per task.
void BM_YardPlanRawAssignments500(benchmark::State& state) {
  YpYard y(5, 500);
  int round = 0;
  for (auto _ : state) {
    // Rounds start 200 days apart and use 100 days, so their dates never meet, although the rows
    // of earlier rounds stay in the table.
    const Date first = kYpStart.AddDays(200 * ++round);
    y.m.db().RunInTx(y.m.ctx, [&](const Context& c, store::Tx& tx) {
      for (int i = 0; i < 500; ++i) {
        tx.Exec(c,
                "INSERT INTO task_assignments (id, marina_id, task_id, employee_id, work_date, "
                "hours_milli, version, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 1000, 1, "
                "?, ?)",
                {store::NewID(), y.m.scope.ID(), y.tasks[static_cast<size_t>(i)],
                 y.employees[static_cast<size_t>(i % 5)], first.AddDays(i / 5), kYpNow, kYpNow});
        // The version is raised within the statement, so no read comes before it.
        tx.Exec(c,
                "UPDATE work_tasks SET planned_from = ?, planned_to = ?, version = version + 1, "
                "updated_at = ? WHERE marina_id = ? AND id = ?",
                {first, first.AddDays(i / 5), kYpNow, y.m.scope.ID(),
                 y.tasks[static_cast<size_t>(i)]});
        tx.Exec(c,
                "INSERT INTO audit_log (id, organization_id, marina_id, actor_type, action, "
                "entity_type, entity_id, diff, created_at) VALUES (?, ?, ?, 'user', "
                "'task.assignments', 'work_task', ?, '{}', ?)",
                {store::NewID(), y.m.scope.OrgID(), y.m.scope.ID(),
                 y.tasks[static_cast<size_t>(i)], kYpNow});
      }
    });
  }
  state.counters["changes"] = 500;
}
BENCHMARK(BM_YardPlanRawAssignments500)->Unit(benchmark::kMillisecond);

void BM_YardPlanGetPlanner93Days(benchmark::State& state) {
  const int staff = static_cast<int>(state.range(0));
  YpYard y(staff, 50);
  for (auto _ : state) {
    // Both ends count: day 0 to day 92 makes 93 days. Nothing is assigned in this yard, so the
    // planner sees 50 unplanned tasks.
    auto v = y.svc->GetPlanner(y.m.ctx, y.owner, y.m.scope.ID(), kYpStart, kYpStart.AddDays(92),
                               "");
    benchmark::DoNotOptimize(v);
  }
  state.counters["employees"] = staff;
}
BENCHMARK(BM_YardPlanGetPlanner93Days)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_YardPlanPropose90Days(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<yardplan::load::Employee> staff;
  for (int i = 0; i < state.range(1); ++i) {
    yardplan::load::Employee e;
    // Starting at 1000 keeps the ids equally long, so their text order is their numeric order. The
    // task ids start at 10000 for the same reason.
    e.id = "E" + std::to_string(1000 + i);
    e.week_minutes = {480, 480, 480, 480, 480, 0, 0};
    staff.push_back(e);
  }
  std::vector<yardplan::autoplan::Task> tasks;
  for (int i = 0; i < n; ++i) {
    // Ten tasks make an order: i = 23 gives T10023 in W2 with seq 4. 2000 thousandths are two
    // hours.
    tasks.push_back(yardplan::autoplan::Task{.id = "T" + std::to_string(10000 + i),
                                             .work_order_id = "W" + std::to_string(i / 10),
                                             .order_number = "C2025-" + std::to_string(i / 10),
                                             .seq = i % 10 + 1,
                                             .remaining = qty::Milli(2000),
                                             .depends_on = {}});
    // Within an order each task waits for the one before it, so T10023 depends on T10022 and
    // T10020 on none. The new task is already in the vector, hence size() - 2.
    if (i % 10 != 0) tasks.back().depends_on.push_back(tasks[tasks.size() - 2].id);
  }
  for (auto _ : state) {
    auto p = yardplan::autoplan::Propose(kYpStart, 90, tasks, staff, {});
    benchmark::DoNotOptimize(p);
  }
  state.counters["tasks"] = n;
  state.counters["employees"] = static_cast<double>(state.range(1));
}
// Tasks doubled, then employees doubled, each against the first run.
BENCHMARK(BM_YardPlanPropose90Days)
    ->Args({100, 10})
    ->Args({200, 10})
    ->Args({100, 20})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
