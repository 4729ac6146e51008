// Runs a report's run step as the report frame does: one read transaction per iteration, the
// statements of the last run in the "statements" counter.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "domain/report/run.h"
#include "domain/report/service.h"
#include "statement_counter.h"
#include "store/db/db.h"

namespace vorlo::bench {

template <class Step>
void RunReportStep(benchmark::State& state, store::DB& db, report::Service& reports,
                   const auth::Principal& owner, const store::MarinaScope& scope,
                   const report::Params& p, Step step) {
  Context ctx;
  int64_t statements = 0;
  for (auto _ : state) {
    db.ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
      StatementCounter counter(tx);
      report::Run run(reports, c, counter, &owner, report::Access{scope, true});
      auto r = step(run, p);
      benchmark::DoNotOptimize(r);
      statements = counter.statements;
      return 0;
    });
  }
  state.counters["statements"] = static_cast<double>(statements);
}

}  // namespace vorlo::bench
