// The occupancy benchmarks' harbour: the benchmarks' marina with the ledger on it.
#pragma once

#include <chrono>
#include <memory>

#include "calendar/date.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/occupancy/service.h"
#include "marina_fixture.h"
#include "statement_counter.h"

namespace vorlo::bench {

using calendar::Date;

struct OccBenchHarbour : BenchMarina {
  clock::Fake clock{Time(std::chrono::seconds(1750000000))};
  audit::Writer audit{clock};
  event::Outbox outbox{clock};
  std::unique_ptr<occupancy::Service> svc;

  OccBenchHarbour(store::Kind kind, int n)
      : BenchMarina(kind, n, Time(std::chrono::seconds(1750000000))) {
    svc = std::make_unique<occupancy::Service>(
        occupancy::Deps{.db = &db(), .clock = &clock, .audit = &audit, .outbox = &outbox});
  }

  std::vector<std::string> AddLinearAreas(int count, int64_t cells) {
    return BenchMarina::AddLinearAreas(count, cells, clock.Now());
  }

  // One transit of `nights` nights on berth `i`, in the `slot`-th free range of the berth; the
  // statements it sent in `statements` when given.
  void Allocate(size_t i, int64_t slot, int nights, int64_t* statements = nullptr) {
    occupancy::NewAllocation n;
    n.kind = "transit";
    n.vessel_id = vessel_id;
    n.spec.resource_type = "berth";
    n.spec.resource_id = berths[i];
    n.spec.first = Date::FromCivil(2026, 1, 1).AddDays(slot * nights);
    n.spec.last = n.spec.first.AddDays(nights - 1);
    db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      StatementCounter counter(tx);
      svc->AllocateTx(c, counter, scope, clock.Now(), n);
      if (statements != nullptr) *statements = counter.statements;
    });
  }

};

}  // namespace vorlo::bench
