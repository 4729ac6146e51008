// The webhook fan-out through the dispatcher against the insert it is made of: a run over N
// outbox events with 5 subscribed endpoints should cost per event about 5 delivery inserts
// plus a share of the batched claim, linear in N. And the signature over a 64 KiB body, with
// one and two secrets (one HMAC pass each). SQLite in memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "base/log.h"
#include "clock/clock.h"
#include "domain/event/dispatcher.h"
#include "domain/event/outbox.h"
#include "domain/webhook/delivery.h"
#include "domain/webhook/signature.h"
#include "migrations/runner.h"
#include "store/db/db.h"
#include "store/webhooks.h"

namespace {

using namespace vorlo;

// Measures the dispatch of outbox events to webhook endpoints, a single delivery insert and the
// signing of a body. Fixture migrates an in-memory database and stores one marina with five
// endpoints that take every event type, and WriteEvents fills the outbox for that marina. The
// fan-out benchmark sends those events through a Dispatcher with FanOutSink as its one sink; the
// insert benchmark writes deliveries one by one as the cost to compare with. Signing needs no
// fixture.
struct Fixture {
  Context ctx;
  store::DB db = store::DB::Open(ctx, "", "", true);
  clock::Fake clock{Time(std::chrono::seconds(1750000000))};
  store::MarinaScope scope;
  std::vector<std::string> endpoints;

  Fixture() {
    // Prints the reason and throws again, so the message is not lost and no benchmark runs on a
    // half-built fixture.
    try {
      Setup();
    } catch (const Error& e) {
      std::fprintf(stderr, "bench set-up: %s\n", e.what());
      throw;
    }
  }
  void Setup() {
    migrations::Migrate(ctx, db);
    Time now = clock.Now();
    std::string org = store::NewID(), marina = store::NewID();
    db.Exec(ctx, "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, ?, ?, ?)",
            {org, "o", now, now});
    db.Exec(ctx,
            "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            {marina, org, "bench-marina", "bench-marina", now, now});
    scope = store::MarinaScope::Unchecked(marina, org);
    for (int i = 0; i < 5; ++i) {
      store::WebhookEndpoint e;
      e.id = store::NewID();
      e.marina_id = marina;
      e.url = "https://example.com/";
      e.secret_enc = "x";
      e.events = store::Strings({"*"});
      e.created_at = e.updated_at = now;
      store::InsertWebhookEndpoint(ctx, db, e);
      endpoints.push_back(e.id);
    }
  }
  void WriteEvents(event::Outbox& outbox, int64_t n) {
    // Writes at most 500 events per transaction, and std::min cuts the last group: 1200 events
    // would go in as 500, 500 and 200.
    for (int64_t i = 0; i < n; i += 500) {
      db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
        for (int64_t j = i; j < std::min(n, i + 500); ++j) {
          outbox.Write(c, tx, &scope, "charge.paid", nullptr);
        }
      });
    }
  }
};

void BM_DispatchFanOut(benchmark::State& state) {
  const int64_t n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration needs a new database, because events that were already dispatched would leave
    // nothing to measure.
    Fixture f;
    event::Outbox outbox(f.clock);
    f.WriteEvents(outbox, n);
    auto sink = std::make_shared<webhook::FanOutSink>(f.db, f.clock,
                                                      std::make_shared<jobs::WakeSignal>());
    event::Dispatcher d(f.db, f.clock, {sink}, nullptr, log::Logger());
    state.ResumeTiming();
    // One call handles no more than kDispatchLimit events, so the returned counts are added up
    // until all n are done.
    int64_t done = 0;
    while (done < n) done += d.DispatchPending(f.ctx, event::kDispatchLimit);
  }
  // Counts events, not deliveries: 1000 events stand for 5000 deliveries to the five endpoints.
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DispatchFanOut)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_InsertWebhookDelivery(benchmark::State& state) {
  Fixture f;
  event::Outbox outbox(f.clock);
  std::vector<ext::Event> events;
  f.db.RunInTx(f.ctx, [&](const Context& c, store::Tx& tx) {
    // More events than the 5000 iterations need, so the index never wraps and no event is
    // delivered twice to the same endpoint.
    for (int i = 0; i < 20000; ++i) {
      events.push_back(outbox.Write(c, tx, &f.scope, "charge.paid", nullptr));
    }
  });
  size_t i = 0;
  for (auto _ : state) {
    const ext::Event& e = events[i++ % events.size()];
    // Each insert has its own transaction, so the time includes a begin and a commit.
    f.db.RunInTx(f.ctx, [&](const Context& c, store::Tx& tx) {
      store::WebhookDelivery d;
      d.id = store::NewID();
      d.marina_id = f.scope.ID();
      d.endpoint_id = f.endpoints[0];
      d.event_id = e.id;
      d.event_type = e.type;
      d.next_attempt_at = d.created_at = d.updated_at = f.clock.Now();
      store::InsertWebhookDelivery(c, tx, d);
    });
  }
}
BENCHMARK(BM_InsertWebhookDelivery)->Iterations(5000);

void BM_SignAll(benchmark::State& state) {
  std::string body(64 * 1024, 'x');
  // The parentheses make a vector of one or two copies of the same secret; equal secrets still
  // cost one pass each.
  std::vector<std::string> secrets(state.range(0), "whsec_0123456789012345678901234567890123456789012");
  for (auto _ : state) {
    benchmark::DoNotOptimize(webhook::SignAll(secrets, body, Time(std::chrono::seconds(1))));
  }
  // The body counts once however many secrets sign it, so with two secrets the byte rate should
  // fall to about half.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_SignAll)->Arg(1)->Arg(2);

}  // namespace
