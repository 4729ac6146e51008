// The demo data's occupancy step on SQLite (the application's own database in a fresh data
// directory), after the harbour, registry and pricing steps:
//
// - BM_OccupancyStep: the step on the demo harbour as built, and on it with every berth copied
//   once more beside the first (double the berths); the doubled harbour must cost at most 2.2×.
//   "contracts", "transits" and "allocations" show what the step made.
// - BM_DemoSummaryStatements: the summary counts before and after the step; "statements" must
//   be the same for both.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "app/components.h"
#include "config/config.h"
#include "demo/seed.h"
#include "demo/seed_occupancy.h"
#include "domain/auth/service.h"
#include "demo_install.h"
#include "statement_counter.h"
#include "store/demo_reads.h"

namespace vorlo {
namespace {


struct Demo {
  std::filesystem::path dir;
  std::unique_ptr<app::App> app;
  demo::SeedResult r;
  auth::Principal p;

  // A fresh installation through the pricing step; `copies` more of each berth beside it.
  Demo(int copies, int n) {
    dir = std::filesystem::temp_directory_path() /
          fmt::format("vorlo-demo-occupancy-bench-{}-{}", ::getpid(), n);
    app = bench::NewDemoApp(dir);
    Context ctx;
    p = bench::NewDemoOwner(ctx, *app, r);
    demo::seedHarbor(ctx, *app, p, r);
    demo::seedRegistry(ctx, *app, p, r);
    demo::seedPricing(ctx, *app, p, r);
    for (int k = 1; k <= copies; ++k) CopyBerths(ctx, k);
  }
  ~Demo() {
    app.reset();
    std::filesystem::remove_all(dir);
  }

  // Every berth once more, coded with a suffix and moved off the first by `k` map widths.
  void CopyBerths(const Context& ctx, int k) {
    store::DB& db = app->db();
    std::vector<std::string> columns;
    db.QueryEach(ctx, "SELECT name FROM pragma_table_info('berths')", {},
                 [&](const store::Row& row) { columns.push_back(row.Text(0)); });
    std::string copied, taken;
    for (const std::string& c : columns) {
      if (!copied.empty()) copied += ", ";
      copied += c;
      if (!taken.empty()) taken += ", ";
      if (c == "id") {
        taken += "?";
      } else if (c == "code") {
        taken += fmt::format("code || '-{}'", k);
      } else {
        taken += c;
      }
    }
    std::vector<std::string> ids;
    store::Statement all("SELECT id FROM berths");
    all.Where("marina_id = ?", {r.marina_id});
    all.Add(" ORDER BY code");
    db.QueryEach(ctx, all, [&](const store::Row& row) { ids.push_back(row.Text(0)); });
    db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      for (const std::string& id : ids) {
        tx.Exec(c, fmt::format("INSERT INTO berths ({}) SELECT {} FROM berths WHERE id = ?",
                               copied, taken),
                {store::NewID(), id});
      }
    });
  }
};

// Argument: the copies of each berth added (0: the demo harbour; 1: double).
void BM_OccupancyStep(benchmark::State& state) {
  int64_t contracts = 0, transits = 0, allocations = 0, berths = 0;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto d = std::make_unique<Demo>(static_cast<int>(state.range(0)), n++);
    berths = 0;
    d->app->db().QueryEach(Context(), "SELECT COUNT(*) FROM berths", {},
                           [&](const store::Row& row) { berths = row.Int(0); });
    state.ResumeTiming();
    demo::seedOccupancy(Context(), *d->app, d->p, d->r);
    state.PauseTiming();
    contracts = d->r.contracts;
    transits = d->r.transits;
    allocations = d->r.allocations;
    d.reset();
    state.ResumeTiming();
  }
  state.counters["berths"] = static_cast<double>(berths);
  state.counters["contracts"] = static_cast<double>(contracts);
  state.counters["transits"] = static_cast<double>(transits);
  state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_OccupancyStep)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);

// Argument: 0 before the occupancy step, 1 after it.
void BM_DemoSummaryStatements(benchmark::State& state) {
  static Demo* d = new Demo(0, 100);
  if (state.range(0) == 1 && d->r.contracts == 0) demo::seedOccupancy(Context(), *d->app, d->p, d->r);
  const store::MarinaScope scope = store::MarinaScope::Unchecked(d->r.marina_id, d->r.organization_id);
  int64_t statements = 0;
  for (auto _ : state) {
    bench::StatementCounter counter(d->app->db());
    benchmark::DoNotOptimize(store::DemoSummaryCounts(Context(), counter, scope));
    statements = counter.statements;
  }
  state.counters["statements"] = static_cast<double>(statements);
  state.counters["contracts"] = static_cast<double>(d->r.contracts);
}
BENCHMARK(BM_DemoSummaryStatements)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
