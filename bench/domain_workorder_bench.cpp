// The work-order service on SQLite (a file, as in production):
//
// - ListTasks of one order with 500 tasks (one read of the tasks, one of their predecessors,
//   one of their hours), beside the plain store reads of the same rows: the tasks, their
//   predecessors and their hours.
// - UpdateProgress on one task of an order of 500 tasks: the report with its completion of the
//   whole order, its audit entry and its event.
// - ListEntries of a page of 200 time entries (the order numbers in one statement) beside the
//   store's page of the same rows.
// - Approve of 200 and of 400 submitted entries spread over 10 orders, beside a raw transaction
//   that writes the same columns of the same rows: the entries, their audit rows and events.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/workorder/service.h"
#include "marina_fixture.h"
#include "store/task_assignments.h"
#include "store/timesheets.h"
#include "store/work_tasks.h"

namespace vorlo {
namespace {

const Time kWoNow = Time(std::chrono::seconds(1750000000));

struct WoBook {
  bench::BenchMarina m;
  clock::Fake clock{kWoNow};
  audit::Writer audit{clock};
  event::Outbox outbox{clock};
  std::unique_ptr<workorder::Service> svc;
  auth::Principal owner;
  std::string order_id;
  std::vector<std::string> tasks;

  explicit WoBook(int n) : m(store::Kind::kSQLite, 1, kWoNow) {
    svc = workorder::NewService(
        workorder::Deps{.db = &m.db(), .clock = &clock, .audit = &audit, .outbox = &outbox});
    owner = auth::Principal{.kind = "user",
                            .user_id = "",
                            .grants = {{m.scope.OrgID(), m.scope.ID(), auth::Role::kOwner}}};
    const std::string customer = store::NewID();
    m.db().Exec(m.ctx,
                "INSERT INTO customers (id, marina_id, kind, first_name, last_name, fiscal_code, "
                "created_at, updated_at) VALUES (?, ?, 'person', 'Ada', 'Neri', 'NRE', ?, ?)",
                {customer, m.scope.ID(), kWoNow, kWoNow});
    order_id = svc->CreateOrder(m.ctx, owner, m.scope.ID(),
                                workorder::OrderInput{.customer_id = customer,
                                                      .vessel_id = m.vessel_id})
                   .row.id;
    m.db().RunInTx(m.ctx, [&](const Context& c, store::Tx& tx) {
      for (int i = 0; i < n; ++i) {
        store::WorkTask t;
        t.id = store::NewID();
        t.work_order_id = order_id;
        t.seq = i + 1;
        t.title = "Lavoro";
        t.estimated_hours_milli = 1000 + i;
        t.status = "todo";
        t.created_at = t.updated_at = kWoNow;
        store::InsertWorkTask(c, tx, m.scope, t);
        if (!tasks.empty()) store::ReplaceWorkTaskDeps(c, tx, m.scope, t.id, {tasks.back()});
        tasks.push_back(t.id);
      }
    });
  }
};

void BM_WorkOrderListTasks(benchmark::State& state) {
  WoBook b(500);
  for (auto _ : state) {
    auto views = b.svc->ListTasks(b.m.ctx, b.owner, b.m.scope.ID(), b.order_id);
    benchmark::DoNotOptimize(views);
  }
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_WorkOrderListTasks)->Unit(benchmark::kMillisecond);

// The rows the page shows: the tasks, their predecessors and their hours, by the store's
// plain reads of the order.
void BM_WorkOrderListTasksPlainSelect(benchmark::State& state) {
  WoBook b(500);
  for (auto _ : state) {
    auto rows = store::WorkTasksOfOrders(b.m.ctx, b.m.db(), b.m.scope, {b.order_id});
    auto deps = store::WorkTaskDepsOfOrder(b.m.ctx, b.m.db(), b.m.scope, b.order_id);
    auto hours = store::WorkTaskHoursOfOrder(b.m.ctx, b.m.db(), b.m.scope, b.order_id);
    benchmark::DoNotOptimize(rows);
    benchmark::DoNotOptimize(deps);
    benchmark::DoNotOptimize(hours);
  }
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_WorkOrderListTasksPlainSelect)->Unit(benchmark::kMillisecond);

void BM_WorkOrderUpdateProgress(benchmark::State& state) {
  WoBook b(500);
  int64_t bp = 0;
  for (auto _ : state) {
    bp = (bp + 1) % 10000;
    auto v = b.svc->UpdateProgress(b.m.ctx, b.owner, b.m.scope.ID(), b.tasks[250],
                                   workorder::ProgressInput{.client_ref = "bench",
                                                            .progress_bp = bp});
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_WorkOrderUpdateProgress)->Unit(benchmark::kMillisecond);

// Ten orders and one employee with `n` submitted entries spread over the orders.
struct WoTime {
  WoBook b{0};
  std::vector<std::string> orders;
  std::string employee;

  WoTime() {
    employee = store::NewID();
    b.m.db().Exec(b.m.ctx,
                  "INSERT INTO employees (id, marina_id, code, first_name, last_name, "
                  "hourly_cost_cents, created_at, updated_at) VALUES (?, ?, 'E1', 'Mario', "
                  "'Rossi', 3500, ?, ?)",
                  {employee, b.m.scope.ID(), kWoNow, kWoNow});
    orders.push_back(b.order_id);
    const store::WorkOrder first = store::GetWorkOrder(b.m.ctx, b.m.db(), b.m.scope, b.order_id);
    for (int i = 1; i < 10; ++i) {
      orders.push_back(b.svc->CreateOrder(b.m.ctx, b.owner, b.m.scope.ID(),
                                          workorder::OrderInput{.customer_id = first.customer_id,
                                                                .vessel_id = first.vessel_id})
                           .row.id);
    }
  }

  std::vector<workorder::EntryVersion> Submit(int n) {
    std::vector<workorder::EntryVersion> out;
    b.m.db().RunInTx(b.m.ctx, [&](const Context& c, store::Tx& tx) {
      out.clear();
      for (int i = 0; i < n; ++i) {
        store::Timesheet t;
        t.id = store::NewID();
        t.employee_id = employee;
        t.work_order_id = orders[i % orders.size()];
        t.work_date = calendar::Date::FromCivil(2025, 6, 15);
        t.hours_milli = 1500;
        t.source = "manual";
        t.status = "submitted";
        t.created_at = t.updated_at = kWoNow;
        store::InsertTimesheet(c, tx, b.m.scope, t);
        out.push_back({t.id, 1});
      }
    });
    return out;
  }
};

void BM_WorkOrderListEntries(benchmark::State& state) {
  WoTime t;
  t.Submit(200);
  for (auto _ : state) {
    auto page = t.b.svc->ListEntries(t.b.m.ctx, t.b.owner, t.b.m.scope.ID(), {.limit = 200});
    benchmark::DoNotOptimize(page);
  }
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_WorkOrderListEntries)->Unit(benchmark::kMillisecond);

void BM_WorkOrderListEntriesPlainSelect(benchmark::State& state) {
  WoTime t;
  t.Submit(200);
  for (auto _ : state) {
    auto page = store::ListTimesheets(t.b.m.ctx, t.b.m.db(), t.b.m.scope, {}, 200);
    benchmark::DoNotOptimize(page);
  }
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_WorkOrderListEntriesPlainSelect)->Unit(benchmark::kMillisecond);

void BM_WorkOrderApprove(benchmark::State& state) {
  WoTime t;
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<workorder::EntryVersion> batch = t.Submit(n);
    state.ResumeTiming();
    for (size_t i = 0; i < batch.size(); i += 200) {
      const std::vector<workorder::EntryVersion> part(
          batch.begin() + static_cast<std::ptrdiff_t>(i),
          batch.begin() + static_cast<std::ptrdiff_t>(std::min(batch.size(), i + 200)));
      benchmark::DoNotOptimize(t.b.svc->Approve(t.b.m.ctx, t.b.owner, t.b.m.scope.ID(), part));
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_WorkOrderApprove)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

// The rows Approve writes, by hand in one transaction: each entry's update, and its audit row
// and its event (the same columns, of the same sizes) in one multi-row statement each.
void BM_WorkOrderApproveRawSQL(benchmark::State& state) {
  WoTime t;
  const std::string org = t.b.m.scope.OrgID(), marina = t.b.m.scope.ID();
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<workorder::EntryVersion> batch = t.Submit(200);
    state.ResumeTiming();
    t.b.m.db().RunInTx(t.b.m.ctx, [&](const Context& c, store::Tx& tx) {
      store::Statement audit{
          "INSERT INTO audit_log (id, organization_id, marina_id, actor_type, actor_id, action, "
          "entity_type, entity_id, diff, request_id, ip, created_at) VALUES "};
      store::Statement events{
          "INSERT INTO outbox_events (id, organization_id, marina_id, type, version, payload, "
          "occurred_at, attempts, next_attempt_at, locked_until, last_error, dispatched_at, "
          "created_at, updated_at) VALUES "};
      const char* sep = "";
      for (const workorder::EntryVersion& e : batch) {
        tx.Exec(c,
                "UPDATE timesheets SET status = 'approved', cost_rate_cents = 3500, "
                "cost_cents = 5250, approved_at = ?, late = ?, version = version + 1, "
                "updated_at = ? WHERE marina_id = ? AND id = ? AND version = ?",
                {kWoNow, false, kWoNow, marina, e.id, e.version});
        audit.Add(std::string(sep) + "(?, ?, ?, 'user', NULL, 'timesheet.approve', 'timesheet', "
                                     "?, ?, '', '', ?)",
                  {store::NewID(), org, marina, e.id,
                   std::string(R"({"hours_milli":1500,"cost_cents":5250,"late":false})"), kWoNow});
        events.Add(std::string(sep) + "(?, ?, ?, 'timesheet.changed', 1, ?, ?, 0, NULL, NULL, "
                                      "NULL, NULL, ?, ?)",
                   {store::NewID(), org, marina,
                    R"({"timesheet_id":")" + e.id + R"(","employee_id":")" + t.employee +
                        R"(","work_order_id":")" + t.orders[0] + R"(","status":"approved"})",
                    kWoNow, kWoNow, kWoNow});
        sep = ", ";
      }
      tx.Exec(c, audit);
      tx.Exec(c, events);
    });
  }
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_WorkOrderApproveRawSQL)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
