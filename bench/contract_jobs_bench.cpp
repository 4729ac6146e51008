// The contract expiry run. BM_ExpireEnded runs ExpireMarina over a marina with 250 and 500
// active contracts past their end (put back to active between iterations, untimed): the time
// should grow with the count, not faster. BM_ExpireIdle runs the in-transaction steps over a
// marina with nothing to do and counts their statements, which must stay fixed. SQLite on a
// file.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "domain/contract/service.h"
#include "occupancy_harbour.h"
#include "statement_counter.h"
#include "store/contracts.h"

namespace {

using namespace vorlo;

struct JobsBench : bench::OccBenchHarbour {
  std::unique_ptr<contract::Service> contracts;

  JobsBench() : OccBenchHarbour(store::Kind::kSQLite, 8) {
    contracts = std::make_unique<contract::Service>(contract::Deps{
        .db = &db(), .clock = &clock, .audit = &audit, .outbox = &outbox, .occupancy = svc.get()});
  }

  store::DB& db() { return tdb->db(); }

  // `n` active mooring contracts of the vessel that ended before the clock's day.
  void Ended(int n) {
    Time now = clock.Now();
    calendar::Date today = calendar::In(now, nullptr);
    for (int i = 0; i < n; ++i) {
      store::Contract c;
      c.id = store::NewID();
      c.marina_id = scope.ID();
      c.kind = "mooring";
      c.term = "annual";
      c.number = i + 1;
      c.year = 2020;
      c.status = "active";
      c.vessel_id = vessel_id;
      c.starts_on = today.AddDays(-365);
      c.ends_on = today.AddDays(-1);
      c.channel = "desk";
      c.policy = store::JSON("{}");
      c.created_at = c.updated_at = now;
      store::InsertContract(ctx, db(), c);
    }
  }
};

void BM_ExpireEnded(benchmark::State& state) {
  JobsBench b;
  b.Ended(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    b.db().Exec(b.ctx, "UPDATE contracts SET status = 'active' WHERE marina_id = ?",
                {b.scope.ID()});
    state.ResumeTiming();
    contract::ExpiryResult r = b.contracts->ExpireMarina(b.ctx, b.scope.ID());
    if (r.contracts != state.range(0)) state.SkipWithError("not every contract expired");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExpireEnded)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_ExpireIdle(benchmark::State& state) {
  JobsBench b;
  int64_t statements = 0;
  for (auto _ : state) {
    b.db().RunInTx(b.ctx, [&](const Context& c, store::Tx& tx) {
      bench::StatementCounter counter(tx);
      b.svc->ExpireHoldsTx(c, counter, b.scope, b.clock.Now());
      b.contracts->ExpireTransitsTx(c, counter, b.scope);
      b.contracts->FlagLostDraftsTx(c, counter, b.scope);
      b.contracts->ExpireContractsTx(c, counter, b.scope);
      statements = counter.statements;
    });
  }
  state.counters["statements"] = static_cast<double>(statements);
}
BENCHMARK(BM_ExpireIdle)->Unit(benchmark::kMicrosecond);

}  // namespace
