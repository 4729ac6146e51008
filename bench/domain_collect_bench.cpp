// A provider event delivered again: ApplyProviderEvent (the marina read and the insert that
// finds the event stored) against a raw transaction of the same two statements. The ratio of
// the pair is what counts (at most 1.5).
//
// A daily reminder run (RunDayTx) over N overdue charges of N/5 customers, one formal mail per
// customer, against a raw transaction writing the same run, items and mail rows; and at 2N
// (at most 2.2 times the time at N).
#include <benchmark/benchmark.h>

#include <memory>

#include "clock/clock.h"
#include "crypto/keyring.h"
#include "domain/audit/audit.h"
#include "domain/collect/service.h"
#include "domain/event/outbox.h"
#include "domain/notify/service.h"
#include "marina_fixture.h"
#include "domain/collect/seed_charge_test.h"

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

// N charges due 30 days ago (formal under the default policy), five per customer.
struct RunDayBench {
  BenchMarina m{store::Kind::kSQLite, 0, kNow};
  clock::Fake clock{kNow};
  audit::Writer audit{clock};
  event::Outbox outbox{clock};
  crypto::KeyRing keys = crypto::ParseKeyRing(crypto::GenerateKey());
  std::unique_ptr<notify::Service> mail;
  std::unique_ptr<collect::Service> svc;
  std::vector<std::string> charges;
  std::vector<std::string> customers;

  explicit RunDayBench(int n) {
    mail = std::make_unique<notify::Service>(m.db(), clock, keys,
                                             std::make_shared<notify::LogTransport>(log::Logger()),
                                             "https://b.example", log::Logger());
    svc = std::make_unique<collect::Service>(collect::Deps{.db = &m.db(),
                                                           .clock = &clock,
                                                           .audit = &audit,
                                                           .outbox = &outbox,
                                                           .keys = keys,
                                                           .mail = mail.get()});
    m.db().RunInTx(m.ctx, [&](const Context& c, store::Tx& tx) {
      for (int i = 0; i < n; ++i) {
        if (i % 5 == 0) {
          customers.push_back(store::NewID());
          tx.Exec(c,
                  "INSERT INTO customers (id, marina_id, kind, first_name, last_name, emails, "
                  "locale, created_at, updated_at) VALUES (?, ?, 'person', 'A', 'B', "
                  "'[{\"label\":\"h\",\"value\":\"a@b.example\"}]', 'it', ?, ?)",
                  {customers.back(), m.scope.ID(), kNow, kNow});
        }
        store::Charge ch = collect::testing::SeedCharge(
            c, tx, m.scope.ID(), customers.back(), "A2026-" + std::to_string(100000 + i),
            calendar::Date::FromCivil(2026, 4, 4), kNow);
        charges.push_back(ch.id);
      }
    });
  }
  void Reset() {
    m.db().RunInTx(m.ctx, [&](const Context& c, store::Tx& tx) {
      for (const char* t : {"reminder_items", "reminder_runs", "message_log", "outbox_events"}) {
        tx.Exec(c, std::string("DELETE FROM ") + t, {});
      }
    });
  }
};

void BM_RunDay(benchmark::State& state) {
  RunDayBench b(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    b.Reset();
    state.ResumeTiming();
    b.svc->RunDayTx(b.m.ctx, b.m.scope, "system", "system:payments.reminders");
  }
}
BENCHMARK(BM_RunDay)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_RunDayRawSQL(benchmark::State& state) {
  RunDayBench b(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    b.Reset();
    state.ResumeTiming();
    b.m.db().RunInTx(b.m.ctx, [&](const Context& c, store::Tx& tx) {
      std::string run = store::NewID();
      tx.Exec(c,
              "INSERT INTO reminder_runs (id, marina_id, run_on, status, counts, started_at, "
              "created_by_actor, created_at, updated_at) VALUES (?, ?, '2026-05-04', 'done', "
              "'{}', ?, 'system', ?, ?)",
              {run, b.m.scope.ID(), kNow, kNow, kNow});
      for (size_t i = 0; i < b.charges.size(); ++i) {
        tx.Exec(c,
                "INSERT INTO reminder_items (id, marina_id, run_id, charge_id, customer_id, "
                "level, status, version, created_at, updated_at) VALUES (?, ?, ?, ?, ?, "
                "'formal', 'sent', 1, ?, ?)",
                {store::NewID(), b.m.scope.ID(), run, b.charges[i], b.customers[i / 5], kNow,
                 kNow});
      }
      for (const std::string& cust : b.customers) {
        tx.Exec(c,
                "INSERT INTO message_log (id, marina_id, template, recipient_hash, "
                "recipient_enc, payload_enc, dedupe_key, created_at, updated_at) VALUES (?, ?, "
                "'reminder_formal', 'h', 'r', 'p', ?, ?, ?)",
                {store::NewID(), b.m.scope.ID(), "reminder:" + cust, kNow, kNow});
      }
    });
  }
}
BENCHMARK(BM_RunDayRawSQL)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo::bench
