// The work-order service on SQLite (a file, as in production):
//
// - ListTasks of one order with 500 tasks (one read of the tasks, one of their predecessors,
//   one of their hours), beside the plain store read of the same rows.
// - UpdateProgress on one task of an order of 500 tasks: the report with its completion of the
//   whole order, its audit entry and its event.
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

void BM_WorkOrderListTasksPlainSelect(benchmark::State& state) {
  WoBook b(500);
  for (auto _ : state) {
    auto rows = store::WorkTasksOfOrders(b.m.ctx, b.m.db(), b.m.scope, {b.order_id});
    benchmark::DoNotOptimize(rows);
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

}  // namespace
}  // namespace vorlo
