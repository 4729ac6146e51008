// A provider event delivered again: ApplyProviderEvent (the marina read and the insert that
// finds the event stored) against a raw transaction of the same two statements. The ratio of
// the pair is what counts (at most 1.5).
#include <benchmark/benchmark.h>

#include <memory>

#include "clock/clock.h"
#include "crypto/keyring.h"
#include "domain/audit/audit.h"
#include "domain/collect/service.h"
#include "domain/event/outbox.h"
#include "marina_fixture.h"

namespace vorlo::bench {
namespace {

using namespace std::chrono;

const Time kNow = Time(sys_days(2026y / 5 / 4) + 9h);

struct CollectBench {
  BenchMarina m{store::Kind::kSQLite, 0, kNow};
  clock::Fake clock{kNow};
  audit::Writer audit{clock};
  event::Outbox outbox{clock};
  paydriver::Registry registry = paydriver::NewRegistry({});
  std::unique_ptr<collect::Service> svc;
  ext::PaymentEvent event;

  CollectBench() {
    svc = std::make_unique<collect::Service>(collect::Deps{
        .db = &m.db(), .clock = &clock, .audit = &audit, .outbox = &outbox, .drivers = &registry});
    event.event_id = "evt_bench";
    event.kind = "something";
    svc->ApplyProviderEvent(m.ctx, "stripe", m.scope.ID(), &event);
  }
};

void BM_DuplicateEvent(benchmark::State& state) {
  CollectBench b;
  for (auto _ : state) b.svc->ApplyProviderEvent(b.m.ctx, "stripe", b.m.scope.ID(), &b.event);
}
BENCHMARK(BM_DuplicateEvent);

void BM_DuplicateEventRawSQL(benchmark::State& state) {
  CollectBench b;
  for (auto _ : state) {
    store::MarinaScope scope = store::SystemMarinaScope(b.m.ctx, b.m.db(), b.m.scope.ID());
    b.m.db().RunInTx(b.m.ctx, [&](const Context& c, store::Tx& tx) {
      tx.Exec(c,
              "INSERT INTO payment_provider_events (id, marina_id, provider_code, event_id, kind, "
              "intent_id, status, received_at, created_at) VALUES (?, ?, 'stripe', 'evt_bench', "
              "'something', NULL, 'applied', ?, ?) ON CONFLICT DO NOTHING",
              {store::NewID(), scope.ID(), kNow, kNow});
    });
  }
}
BENCHMARK(BM_DuplicateEventRawSQL);

}  // namespace
}  // namespace vorlo::bench
