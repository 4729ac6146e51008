// The occupancy ledger's write and check paths. A 7-night AllocateTx transaction is set beside
// the one-row insert transactions of store_db_bench (BM_SQLiteRunInTxInsert,
// BM_SQLiteRawInsertTx and their PostgreSQL pair): the ledger reads the resource, the closures
// and the taken nights and writes the allocation and its plan, in a fixed number of
// statements. A 365-night allocation writes its plan in the same statements (below 500 rows),
// so it costs about as much as a 7-night one. CheckPlans over a marina of 2,000 berths with
// 365 nights 80 % booked is set beside the one read of the night rows it is built on.
// SQLite on a file (WAL, synchronous NORMAL); PostgreSQL when VORLO_TEST_DATABASE_URL names a
// database.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "calendar/date.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/auth/principal.h"
#include "domain/event/outbox.h"
#include "domain/occupancy/service.h"
#include "migrations/runner.h"
#include "store/db/db.h"
#include "store/db/testdb.h"
#include "store/occupancy_reads.h"
#include "statement_counter.h"

namespace {

using namespace vorlo;
using calendar::Date;

// A migrated database with one marina, one map, `berths` berths and one vessel.
struct OccBenchHarbour {
  Context ctx;
  std::unique_ptr<store::TestDB> tdb;
  clock::Fake clock{Time(std::chrono::seconds(1750000000))};
  audit::Writer audit{clock};
  event::Outbox outbox{clock};
  std::unique_ptr<occupancy::Service> svc;
  store::MarinaScope scope;
  std::string map_id;
  std::string vessel_id;
  std::vector<std::string> berths;

  OccBenchHarbour(store::Kind kind, int n) {
    tdb = std::make_unique<store::TestDB>(kind, true);
    store::DB& db = tdb->db();
    migrations::Migrate(ctx, db);
    svc = std::make_unique<occupancy::Service>(
        occupancy::Deps{.db = &db, .clock = &clock, .audit = &audit, .outbox = &outbox});
    Time now = clock.Now();
    std::string org = store::NewID(), marina = store::NewID();
    scope = store::MarinaScope::Unchecked(marina, org);
    map_id = store::NewID();
    vessel_id = store::NewID();
    db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      tx.Exec(c, "INSERT INTO organizations (id, name, created_at, updated_at) "
                 "VALUES (?, 'O', ?, ?)", {org, now, now});
      tx.Exec(c, "INSERT INTO marinas (id, organization_id, slug, name, created_at, "
                 "updated_at) VALUES (?, ?, 'bench', 'Bench', ?, ?)", {marina, org, now, now});
      tx.Exec(c, "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
                 "updated_at) VALUES (?, ?, 'water', '\"Molo\"', 100000, 100000, ?, ?)",
              {map_id, marina, now, now});
      tx.Exec(c, "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
                 "updated_at) VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
              {vessel_id, marina, now, now});
      for (int i = 0; i < n; ++i) {
        berths.push_back(store::NewID());
        tx.Exec(c,
                "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
                "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, "
                "created_at, updated_at) VALUES (?, ?, ?, ?, ?, 0, 0, 400, 1200, 1200, 400, "
                "'finger', ?, ?)",
                {berths.back(), marina, map_id, "B" + std::to_string(i), 500 * i, now, now});
      }
    });
  }

  store::DB& db() { return tdb->db(); }

  // One transit of `nights` nights on berth `i`, in the `slot`-th free range of the berth.
  void Allocate(size_t i, int64_t slot, int nights) {
    occupancy::NewAllocation n;
    n.kind = "transit";
    n.vessel_id = vessel_id;
    n.spec.resource_type = "berth";
    n.spec.resource_id = berths[i];
    n.spec.first = Date::FromCivil(2026, 1, 1).AddDays(slot * nights);
    n.spec.last = n.spec.first.AddDays(nights - 1);
    db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      svc->AllocateTx(c, tx, scope, clock.Now(), n);
    });
  }
};

void AllocateNights(benchmark::State& state, store::Kind kind, int nights) {
  constexpr int kBerths = 200;
  OccBenchHarbour h(kind, kBerths);
  int64_t i = 0;
  for (auto _ : state) {
    h.Allocate(static_cast<size_t>(i % kBerths), i / kBerths, nights);
    ++i;
  }
}

void BM_OccSQLiteAllocate7Nights(benchmark::State& state) {
  AllocateNights(state, store::Kind::kSQLite, 7);
}
BENCHMARK(BM_OccSQLiteAllocate7Nights);

void BM_OccSQLiteAllocate365Nights(benchmark::State& state) {
  AllocateNights(state, store::Kind::kSQLite, 365);
}
BENCHMARK(BM_OccSQLiteAllocate365Nights);

bool OccHavePostgres(benchmark::State& state) {
  if (std::getenv("VORLO_TEST_DATABASE_URL") != nullptr) return true;
  state.SkipWithError("VORLO_TEST_DATABASE_URL is not set");
  return false;
}

void BM_OccPostgresAllocate7Nights(benchmark::State& state) {
  if (OccHavePostgres(state)) AllocateNights(state, store::Kind::kPostgres, 7);
}
BENCHMARK(BM_OccPostgresAllocate7Nights);

void BM_OccPostgresAllocate365Nights(benchmark::State& state) {
  if (OccHavePostgres(state)) AllocateNights(state, store::Kind::kPostgres, 365);
}
BENCHMARK(BM_OccPostgresAllocate365Nights);

// 2,000 berths over 365 nights, 80 % booked: one week in five free, shifted berth by berth.
// The rows are written straight, as a ledger in good order holds them.
OccBenchHarbour& BookedMarina() {
  static OccBenchHarbour* h = [] {
    auto* out = new OccBenchHarbour(store::Kind::kSQLite, 2000);
    Time now = out->clock.Now();
    Date first = Date::FromCivil(2026, 1, 1);
    out->db().RunInTx(out->ctx, [&](const Context& c, store::Tx& tx) {
      for (size_t b = 0; b < out->berths.size(); ++b) {
        for (int week = 0; week * 7 < 365; ++week) {
          if ((week + static_cast<int>(b)) % 5 == 0) continue;
          Date from = first.AddDays(week * 7);
          Date to = std::min(from.AddDays(6), first.AddDays(364));
          std::string id = store::NewID();
          tx.Exec(c,
                  "INSERT INTO allocations (id, marina_id, vessel_id, resource_type, "
                  "resource_id, map_id, first_night, last_night, kind, status, version, "
                  "created_at, updated_at) VALUES (?, ?, ?, 'berth', ?, ?, ?, ?, 'transit', "
                  "'active', 1, ?, ?)",
                  {id, out->scope.ID(), out->vessel_id, out->berths[b], out->map_id, from, to,
                   now, now});
          for (Date n = from; n <= to; n = n.AddDays(1)) {
            tx.Exec(c,
                    "INSERT INTO berth_occupancies (marina_id, berth_id, night, allocation_id, "
                    "kind) VALUES (?, ?, ?, ?, 'transit')",
                    {out->scope.ID(), out->berths[b], n, id});
          }
        }
      }
    });
    return out;
  }();
  return *h;
}

void BM_OccCheckPlans2000Berths(benchmark::State& state) {
  OccBenchHarbour& h = BookedMarina();
  for (auto _ : state) {
    auto found = occupancy::CheckPlans(h.ctx, h.db(), h.scope.ID(), h.clock.Now());
    if (!found.empty()) state.SkipWithError("the booked marina has findings");
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_OccCheckPlans2000Berths)->Unit(benchmark::kMillisecond);

void BM_OccRowsOfMarina2000Berths(benchmark::State& state) {
  OccBenchHarbour& h = BookedMarina();
  for (auto _ : state) {
    auto rows = store::OccupancyRowsOfMarina(h.ctx, h.db(), h.scope.ID());
    state.counters["rows"] = static_cast<double>(rows.size());
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_OccRowsOfMarina2000Berths)->Unit(benchmark::kMillisecond);


// Moves beside the allocation they move: a whole move of a 365-night stay through MoveTx (its
// statements counted, and set beside a 7-night one: they do not grow with the nights), a swap
// of two such stays, and the undo of a move. Each iteration first allocates what it moves,
// outside the timing.
struct OccMoveBench {
  OccBenchHarbour h;
  auth::Principal owner;
  int64_t i = 0;
  static constexpr int kHalf = 100;

  explicit OccMoveBench(store::Kind kind) : h(kind, 2 * kHalf) {
    owner = auth::Principal{.kind = "user",
                            .grants = {{h.scope.OrgID(), h.scope.ID(), auth::Role::kOwner}}};
  }
  // A stay of `nights` on berth `b` in a slot no earlier iteration used.
  store::Allocation Stay(size_t b, int nights) {
    occupancy::NewAllocation n;
    n.kind = "transit";
    n.vessel_id = h.vessel_id;
    n.spec = {"berth", h.berths[b], std::nullopt,
              Date::FromCivil(2026, 1, 1).AddDays((i / kHalf) * nights), {}, {}};
    n.spec.last = n.spec.first.AddDays(nights - 1);
    return h.db().RunInTx(h.ctx, [&](const Context& c, store::Tx& tx) {
      return h.svc->AllocateTx(c, tx, h.scope, h.clock.Now(), n);
    });
  }
  occupancy::MoveResult MoveTx(const store::Allocation& a, size_t to, int64_t* statements) {
    return h.db().RunInTx(h.ctx, [&](const Context& c, store::Tx& tx) {
      vorlo::bench::StatementCounter counter(tx);
      occupancy::MoveSpec spec{a.id, a.version, {"berth", h.berths[to], std::nullopt},
                               {},   {},        {},
                               ""};
      auto r = h.svc->MoveTx(c, counter, h.scope, h.clock.Now(), spec);
      if (statements != nullptr) *statements = counter.statements;
      return r;
    });
  }
};

void OccMove(benchmark::State& state, store::Kind kind, int nights) {
  OccMoveBench b(kind);
  int64_t statements = 0;
  for (auto _ : state) {
    size_t from = static_cast<size_t>(b.i % OccMoveBench::kHalf);
    state.PauseTiming();
    store::Allocation a = b.Stay(from, nights);
    state.ResumeTiming();
    b.MoveTx(a, from + OccMoveBench::kHalf, &statements);
    ++b.i;
  }
  state.counters["statements"] = static_cast<double>(statements);
}

void BM_OccSQLiteMove7Nights(benchmark::State& state) { OccMove(state, store::Kind::kSQLite, 7); }
BENCHMARK(BM_OccSQLiteMove7Nights);

void BM_OccSQLiteMove365Nights(benchmark::State& state) {
  OccMove(state, store::Kind::kSQLite, 365);
}
BENCHMARK(BM_OccSQLiteMove365Nights);

void BM_OccPostgresMove365Nights(benchmark::State& state) {
  if (OccHavePostgres(state)) OccMove(state, store::Kind::kPostgres, 365);
}
BENCHMARK(BM_OccPostgresMove365Nights);

void BM_OccSQLiteSwap365Nights(benchmark::State& state) {
  OccMoveBench b(store::Kind::kSQLite);
  for (auto _ : state) {
    size_t from = static_cast<size_t>(b.i % OccMoveBench::kHalf);
    state.PauseTiming();
    store::Allocation x = b.Stay(from, 365);
    store::Allocation y = b.Stay(from + OccMoveBench::kHalf, 365);
    state.ResumeTiming();
    b.h.svc->Swap(b.h.ctx, b.owner, b.h.scope.ID(),
                  occupancy::SwapInput{{x.id, x.version}, {y.id, y.version}, {}, {}});
    ++b.i;
  }
}
BENCHMARK(BM_OccSQLiteSwap365Nights);

void BM_OccSQLiteUndoMove365Nights(benchmark::State& state) {
  OccMoveBench b(store::Kind::kSQLite);
  for (auto _ : state) {
    size_t from = static_cast<size_t>(b.i % OccMoveBench::kHalf);
    state.PauseTiming();
    store::Allocation a = b.Stay(from, 365);
    occupancy::MoveResult r = b.MoveTx(a, from + OccMoveBench::kHalf, nullptr);
    state.ResumeTiming();
    b.h.svc->Undo(b.h.ctx, b.owner, b.h.scope.ID(), r.undo_id);
    ++b.i;
  }
}
BENCHMARK(BM_OccSQLiteUndoMove365Nights);

}  // namespace
