// Runs a report's run step as the report frame does: one read transaction per iteration, the
// statements of the last run in the "statements" counter.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "calendar/date.h"
#include "domain/report/params.h"
#include "domain/report/run.h"
#include "domain/report/service.h"
#include "statement_counter.h"
#include "store/db/db.h"

namespace vorlo::bench {

// A period of `nights` nights as the report benchmarks ask it: the year 2025 from 1 January
// when it takes 365 nights or more, else from 1 June 2025; as of its last night.
inline report::Params ReportPeriod(int nights) {
  report::Params p;
  p.from = nights >= 365 ? calendar::Date::FromCivil(2025, 1, 1)
                         : calendar::Date::FromCivil(2025, 6, 1);
  p.to = p.from.AddDays(nights - 1);
  p.as_of = p.to;
  return p;
}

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
