// The presence register on SQLite (a file).
// - BM_Movements: the movements board of a day on 20 berths with 20 allocations, on 2,000
//   berths with 2,000 and with 4,000 allocations (half arriving today, half leaving today),
//   a tenth of the vessels out. The counter "statements" must be the same for 20 as for 2,000
//   berths; the time for 4,000 allocations should stay within 2.2 times that for 2,000.
// - BM_Record beside BM_RawRecord: one arrival or departure through Record with 100,000
//   presence rows in the marina, and a plain transaction writing the same presence, state,
//   audit and outbox rows: the first within 1.5 times the second.
// - BM_ListPage beside BM_PlainSelect: a page of 50 of one night through List, and one
//   SELECT of the same rows with the vessel columns the page shows, decoded: the first within
//   1.5 times the second.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/auth/principal.h"
#include "domain/event/outbox.h"
#include "domain/presence/service.h"
#include "marina_fixture.h"
#include "statement_counter.h"
#include "store/allocations.h"
#include "store/presences.h"

namespace {

using namespace vorlo;
using calendar::Date;

constexpr int64_t kPresenceStart = 1750000000;  // 2025-06-15 15:06:40 UTC

struct PresenceBenchHarbour : bench::BenchMarina {
  clock::Fake clock{Time(std::chrono::seconds(kPresenceStart))};
  audit::Writer audit{clock};
  event::Outbox outbox{clock};
  std::unique_ptr<presence::Service> svc;
  auth::Principal owner;
  Date today = Date::FromCivil(2025, 6, 15);
  std::vector<std::string> vessels;

  explicit PresenceBenchHarbour(int berth_count)
      : BenchMarina(store::Kind::kSQLite, berth_count, Time(std::chrono::seconds(kPresenceStart))) {
    svc = std::make_unique<presence::Service>(
        presence::Deps{.db = &db(), .clock = &clock, .audit = &audit, .outbox = &outbox});
    owner = auth::Principal{.kind = "user", .user_id = store::NewID(),
                            .grants = {{scope.OrgID(), scope.ID(), auth::Role::kOwner}}};
    Time now = clock.Now();
    db().Exec(ctx, "INSERT INTO users (id, email, name, created_at, updated_at) VALUES "
                   "(?, 'o@bench.it', 'Owner', ?, ?)", {owner.user_id, now, now});
  }

  void AddVessels(int n) {
    Time now = clock.Now();
    db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      for (int i = 0; i < n; ++i) {
        vessels.push_back(store::NewID());
        tx.Exec(c, "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
                   "updated_at) VALUES (?, ?, ?, 1000, 350, ?, ?)",
                {vessels.back(), scope.ID(), fmt::format("V{}", i), now, now});
      }
    });
  }

  // `n` transits spread over the berths: the even ones arrive today for two nights, the odd
  // ones leave today after two nights; every tenth vessel is out.
  void AddStays(int n) {
    AddVessels(n);
    Time now = clock.Now();
    db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      for (int i = 0; i < n; ++i) {
        bool arriving = i % 2 == 0;
        Date first = arriving ? today : today.AddDays(-2);
        std::string contract = store::NewID(), line = store::NewID();
        const std::string& berth = berths[static_cast<size_t>(i / 2) % berths.size()];
        tx.Exec(c,
                "INSERT INTO contracts (id, marina_id, kind, number, year, status, vessel_id, "
                "starts_on, ends_on, created_at, updated_at) VALUES (?, ?, 'transit', ?, 2025, "
                "'held', ?, ?, ?, ?, ?)",
                {contract, scope.ID(), i + 1, vessels[static_cast<size_t>(i)], first,
                 first.AddDays(2), now, now});
        tx.Exec(c,
                "INSERT INTO contract_lines (id, marina_id, contract_id, seq, line_kind, "
                "resource_type, resource_id, created_at, updated_at) VALUES "
                "(?, ?, ?, 1, 'resource', 'berth', ?, ?, ?)",
                {line, scope.ID(), contract, berth, now, now});
        store::Allocation a;
        a.id = store::NewID();
        a.contract_line_id = line;
        a.vessel_id = vessels[static_cast<size_t>(i)];
        a.resource_type = "berth";
        a.resource_id = berth;
        a.map_id = map_id;
        a.first_night = first;
        a.last_night = first.AddDays(1);
        a.kind = "transit";
        a.created_at = a.updated_at = now;
        store::InsertAllocation(c, tx, scope, a);
        if (i % 10 == 0) {
          store::Presence gone;
          gone.id = store::NewID();
          gone.marina_id = scope.ID();
          gone.vessel_id = a.vessel_id;
          gone.event = "departed";
          gone.at = now;
          gone.night = today.AddDays(-1);
          gone.source = "staff";
          gone.created_at = gone.updated_at = now;
          store::InsertPresence(c, tx, gone);
          store::UpsertVesselPresence(c, tx,
                                      store::VesselPresence{.vessel_id = a.vessel_id,
                                                            .marina_id = scope.ID(),
                                                            .state = "out",
                                                            .since = now,
                                                            .last_presence_id = gone.id,
                                                            .updated_at = now});
        }
      }
    });
  }

  // `n` presence rows of the vessels, the newest nights last, `per_night` a night.
  void AddPresences(int n, int per_night) {
    Time now = clock.Now();
    db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      for (int i = 0; i < n; ++i) {
        store::Presence p;
        p.id = store::NewID();
        p.marina_id = scope.ID();
        p.vessel_id = vessels[static_cast<size_t>(i) % vessels.size()];
        p.event = i % 2 == 0 ? "arrived" : "departed";
        p.night = today.AddDays(-((n - 1 - i) / per_night));
        p.at = now;
        p.source = "staff";
        p.notes = "banchina";
        p.created_at = p.updated_at = now;
        store::InsertPresence(c, tx, p);
      }
    });
  }
};

void BM_Movements(benchmark::State& state) {
  PresenceBenchHarbour h(static_cast<int>(state.range(0)));
  h.AddStays(static_cast<int>(state.range(1)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(h.svc->Movements(h.ctx, h.owner, h.scope.ID(), h.today, ""));
  }
  bench::StatementCounter counter(h.db());
  presence::Movements board = h.svc->MovementsTx(h.ctx, counter, h.scope, h.today, "");
  state.counters["statements"] = static_cast<double>(counter.statements);
  state.counters["arrivals"] = static_cast<double>(board.arrivals_expected.size());
  state.counters["departures"] = static_cast<double>(board.departures_expected.size());
}
BENCHMARK(BM_Movements)
    ->Args({20, 20})
    ->Args({2000, 2000})
    ->Args({2000, 4000})
    ->Unit(benchmark::kMillisecond);

// 1,000 vessels with 100,000 presence rows over the last hundred nights; the measured vessel
// has no row yet.
std::unique_ptr<PresenceBenchHarbour> RecordHarbour() {
  auto h = std::make_unique<PresenceBenchHarbour>(20);
  h->AddVessels(1000);
  h->AddPresences(100000, 1000);
  h->AddVessels(1);
  return h;
}

void BM_Record(benchmark::State& state) {
  auto h = RecordHarbour();
  presence::Input in;
  in.vessel_id = h->vessels.back();
  bool in_port = false;
  for (auto _ : state) {
    in.event = in_port ? "departed" : "arrived";
    benchmark::DoNotOptimize(h->svc->Record(h->ctx, h->owner, h->scope.ID(), in));
    in_port = !in_port;
  }
}
BENCHMARK(BM_Record)->Unit(benchmark::kMicrosecond);

void BM_RawRecord(benchmark::State& state) {
  auto h = RecordHarbour();
  const std::string vessel = h->vessels.back();
  bool in_port = false;
  for (auto _ : state) {
    Time now = h->clock.Now();
    std::string id = store::NewID();
    std::string event = in_port ? "departed" : "arrived";
    h->db().RunInTx(h->ctx, [&](const Context& c, store::Tx& tx) {
      tx.Exec(c, "INSERT INTO presences (id, marina_id, vessel_id, event, at, night, source, "
                 "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, 'staff', ?, ?)",
              {id, h->scope.ID(), vessel, event, now, h->today, now, now});
      tx.Exec(c, "INSERT INTO vessel_presence (vessel_id, marina_id, state, since, "
                 "last_presence_id, updated_at) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT "
                 "(vessel_id) DO UPDATE SET state = excluded.state, since = excluded.since, "
                 "last_presence_id = excluded.last_presence_id, updated_at = "
                 "excluded.updated_at",
              {vessel, h->scope.ID(), std::string(in_port ? "out" : "in_port"), now, id, now});
      tx.Exec(c, "INSERT INTO audit_log (id, organization_id, marina_id, actor_type, actor_id, "
                 "action, entity_type, entity_id, diff, created_at) VALUES (?, ?, ?, 'user', ?, "
                 "'presence.record', 'presence', ?, '{}', ?)",
              {store::NewID(), h->scope.OrgID(), h->scope.ID(), h->owner.user_id, id, now});
      tx.Exec(c, "INSERT INTO outbox_events (id, organization_id, marina_id, type, payload, "
                 "occurred_at, created_at, updated_at) VALUES (?, ?, ?, ?, '{}', ?, ?, ?)",
              {store::NewID(), h->scope.OrgID(), h->scope.ID(), "presence." + event, now, now,
               now});
    });
    in_port = !in_port;
  }
}
BENCHMARK(BM_RawRecord)->Unit(benchmark::kMicrosecond);

// 200 vessels with 1,000 rows of today among 10,000.
std::unique_ptr<PresenceBenchHarbour> ListHarbour() {
  auto h = std::make_unique<PresenceBenchHarbour>(20);
  h->AddVessels(200);
  h->AddPresences(10000, 1000);
  return h;
}

void BM_ListPage(benchmark::State& state) {
  auto h = ListHarbour();
  for (auto _ : state) {
    benchmark::DoNotOptimize(h->svc->List(h->ctx, h->owner, h->scope.ID(), h->today, "", "", 50));
  }
}
BENCHMARK(BM_ListPage)->Unit(benchmark::kMicrosecond);

// The same rows with the vessel columns the page shows (joined to the page's rows alone),
// each column decoded as the page decodes it.
void BM_PlainSelect(benchmark::State& state) {
  auto h = ListHarbour();
  std::vector<store::Value> args = {store::Value(h->scope.ID()), store::Value(h->today)};
  constexpr std::string_view kSQL =
      "SELECT p.id, p.marina_id, p.vessel_id, p.allocation_id, p.contract_id, p.event, p.at, "
      "p.night, p.source, p.user_id, p.notes, p.photo_file_id, p.idempotency_key, "
      "p.idempotency_hash, p.created_at, p.updated_at, v.name, v.hull_type, "
      "v.dimensions_source, v.loa_cm, v.beam_cm, v.draft_cm, v.air_draft_cm, "
      "v.measured_loa_cm, v.measured_beam_cm, v.measured_draft_cm, v.measured_air_draft_cm, "
      "v.power_required_a FROM (SELECT * FROM presences WHERE marina_id = ? AND night = ? "
      "ORDER BY id DESC LIMIT 51) AS p LEFT JOIN vessels AS v ON v.id = p.vessel_id "
      "ORDER BY p.id DESC";
  struct Decoded {
    std::vector<std::string> texts;
    std::vector<int64_t> ints;
    std::vector<Time> times;
    Date night;
  };
  for (auto _ : state) {
    std::vector<Decoded> rows;
    h->db().QueryEach(h->ctx, kSQL, args, [&](const store::Row& r) {
      Decoded& d = rows.emplace_back();
      for (size_t i : {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 16, 17, 18}) {
        d.texts.push_back(r.Text(i));
      }
      for (size_t i : {6, 14, 15}) d.times.push_back(r.TimeAt(i));
      d.night = r.DateAt(7);
      for (size_t i = 19; i < 28; ++i) d.ints.push_back(r.Int(i));
    });
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_PlainSelect)->Unit(benchmark::kMicrosecond);

}  // namespace
