// The maintenance service on SQLite (a file, as in production):
//
// - ListTasks: one page of 200 tasks, each with one attached file, built into views (one file
//   query, one element query per element type), beside the plain store reads of the same task
//   rows and file rows.
// - ScheduleMarina over one plan of 5,000 and of 10,000 berth targets, each run opening one
//   task per target with its deadline, audit entry and events; the tasks are removed outside
//   the timing. The time per target ("s_per_target") should stay flat.
// - Map over 2,000 live tasks on as many berths: one read of the live tasks and one grouped
//   read of their elements.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/maintenance/service.h"
#include "marina_fixture.h"
#include "store/maintenance_plans.h"
#include "store/maintenance_tasks.h"

namespace vorlo {
namespace {

const Time kMntNow = Time(std::chrono::seconds(1750000000));

struct MntBook {
  bench::BenchMarina m;
  clock::Fake clock{kMntNow};
  audit::Writer audit{clock};
  event::Outbox outbox{clock};
  std::unique_ptr<maintenance::Service> svc;
  auth::Principal owner;

  explicit MntBook(int berths) : m(store::Kind::kSQLite, berths, kMntNow) {
    svc = maintenance::NewService(maintenance::Deps{
        .db = &m.db(), .clock = &clock, .audit = &audit, .outbox = &outbox});
    owner = auth::Principal{.kind = "user",
                            .user_id = "",
                            .grants = {{m.scope.OrgID(), m.scope.ID(), auth::Role::kOwner}}};
  }

  // One open office task per berth, each with one stored file.
  void AddTasks(int n, bool with_files) {
    m.db().RunInTx(m.ctx, [&](const Context& c, store::Tx& tx) {
      for (int i = 0; i < n; ++i) {
        store::MaintenanceTask t;
        t.id = store::NewID();
        t.element_type = "berth";
        t.element_id = m.berths[i];
        t.source = "office";
        t.title = "Controllo";
        t.due_on = calendar::Date::FromCivil(2025, 7, 1).AddDays(i % 60);
        t.created_at = t.updated_at = kMntNow;
        store::InsertMaintenanceTask(c, tx, m.scope, t);
        if (!with_files) continue;
        const std::string file = store::NewID();
        tx.Exec(c,
                "INSERT INTO stored_files (id, marina_id, purpose, content_type, size_bytes, "
                "sha256, storage_key, created_at, updated_at) VALUES (?, ?, 'document', "
                "'image/png', 10, ?, ?, ?, ?)",
                {file, m.scope.ID(), std::string(64, 'a' + static_cast<char>(i % 6)),
                 m.scope.ID() + "/" + file + ".bin", kMntNow, kMntNow});
        store::MaintenanceTaskFile f;
        f.id = store::NewID();
        f.task_id = t.id;
        f.file_id = file;
        f.kind = "photo";
        f.created_at = kMntNow;
        store::InsertMaintenanceTaskFile(c, tx, m.scope, f);
      }
    });
  }
};

void BM_MaintenanceListTasksPage(benchmark::State& state) {
  MntBook b(400);
  b.AddTasks(400, true);
  maintenance::TaskFilter f;
  f.limit = 200;
  for (auto _ : state) {
    auto page = b.svc->ListTasks(b.m.ctx, b.owner, b.m.scope.ID(), f);
    benchmark::DoNotOptimize(page);
  }
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_MaintenanceListTasksPage)->Unit(benchmark::kMillisecond);

void BM_MaintenanceListTasksPlainSelect(benchmark::State& state) {
  MntBook b(400);
  b.AddTasks(400, true);
  for (auto _ : state) {
    store::MaintenanceTaskPage page =
        store::ListMaintenanceTasks(b.m.ctx, b.m.db(), b.m.scope, 200, {});
    std::vector<std::string> ids;
    for (const auto& t : page.items) ids.push_back(t.id);
    auto files = store::MaintenanceTaskFiles(b.m.ctx, b.m.db(), b.m.scope, ids);
    benchmark::DoNotOptimize(files);
  }
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_MaintenanceListTasksPlainSelect)->Unit(benchmark::kMillisecond);

void BM_MaintenanceScheduleMarina(benchmark::State& state) {
  const int targets = static_cast<int>(state.range(0));
  MntBook b(targets);
  store::MaintenancePlan plan;
  plan.id = store::NewID();
  plan.name = "Cime";
  plan.intervention = "pennant_replacement";
  plan.period_kind = "months";
  plan.period_every = 12;
  plan.period_starts_on = calendar::Date::FromCivil(2024, 7, 1);
  plan.lead_days = 30;
  plan.created_at = plan.updated_at = kMntNow;
  std::vector<store::MaintenancePlanTarget> rows;
  for (const std::string& berth : b.m.berths) {
    rows.push_back({plan.id, b.m.scope.ID(), "berth", berth});
  }
  b.m.db().RunInTx(b.m.ctx, [&](const Context& c, store::Tx& tx) {
    store::InsertMaintenancePlan(c, tx, b.m.scope, plan);
    store::ReplaceMaintenancePlanTargets(c, tx, b.m.scope, plan.id, rows);
  });
  int64_t opened = 0;
  for (auto _ : state) {
    opened = b.svc->ScheduleMarina(b.m.ctx, b.m.scope);
    state.PauseTiming();
    b.m.db().Exec(b.m.ctx, "DELETE FROM deadlines", {});
    b.m.db().Exec(b.m.ctx, "DELETE FROM maintenance_tasks", {});
    state.ResumeTiming();
  }
  state.counters["opened"] = static_cast<double>(opened);
  state.counters["s_per_target"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * targets,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MaintenanceScheduleMarina)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_MaintenanceMap(benchmark::State& state) {
  MntBook b(2000);
  b.AddTasks(2000, false);
  for (auto _ : state) {
    auto map = b.svc->Map(b.m.ctx, b.owner, b.m.scope.ID(), b.m.map_id, std::nullopt);
    benchmark::DoNotOptimize(map);
  }
}
BENCHMARK(BM_MaintenanceMap)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
