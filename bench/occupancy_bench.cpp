// The occupancy ledger's write and check paths. A 7-night AllocateTx transaction is set beside
// the one-row insert transactions of store_db_bench (BM_SQLiteRunInTxInsert,
// BM_SQLiteRawInsertTx and their PostgreSQL pair): the ledger reads the resource, the closures
// and the taken nights and writes the allocation and its plan, in a fixed number of
// statements. A 365-night allocation writes its plan in the same statements (below 500 rows)
// but not in the same pages: each night's row enters the marina's index by night at a place
// of its own, so the pages a commit writes ("pages": log frames per commit, SQLite) grow with
// the nights, and the commit's write and its share of the checkpoints with them, once other
// berths hold the same nights. CheckPlans over a marina of 2,000 berths with
// 365 nights 80 % booked is set beside the one read of the night rows it is built on.
// SQLite on a file (WAL, synchronous NORMAL); PostgreSQL when VORLO_TEST_DATABASE_URL names a
// database.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calendar/date.h"
#include "domain/auth/principal.h"
#include "domain/occupancy/service.h"
#include "occupancy_harbour.h"
#include "statement_counter.h"
#include "store/occupancy_reads.h"

namespace {

using namespace vorlo;
using bench::OccBenchHarbour;
using calendar::Date;

// The log frames (pages) that `commits` more allocations write on SQLite, per commit: the log
// is emptied first, and the commits stay below the automatic checkpoint's 1,000 frames.
double LogPagesPerCommit(OccBenchHarbour& h, int64_t& i, int nights, int commits) {
  constexpr int kBerths = 200;
  h.db().Exec(h.ctx, "PRAGMA wal_checkpoint(TRUNCATE)");
  for (int k = 0; k < commits; ++k, ++i) {
    h.Allocate(static_cast<size_t>(i % kBerths), i / kBerths, nights);
  }
  auto row = h.db().QueryRow(h.ctx, "PRAGMA wal_checkpoint(PASSIVE)");
  return row ? static_cast<double>(row->Int(1)) / commits : 0;
}

void AllocateNights(benchmark::State& state, store::Kind kind, int nights) {
  constexpr int kBerths = 200;
  OccBenchHarbour h(kind, kBerths);
  int64_t i = 0, statements = 0;
  for (auto _ : state) {
    h.Allocate(static_cast<size_t>(i % kBerths), i / kBerths, nights, &statements);
    ++i;
  }
  state.counters["statements"] = static_cast<double>(statements);
  if (kind == store::Kind::kSQLite) {
    state.counters["pages"] = LogPagesPerCommit(h, i, nights, nights < 100 ? 10 : 1);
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

// The ledger's write transaction (AllocateTx, one audit row, one outbox event) beside a raw
// transaction that writes the same rows into the same schema, 7 and 365 nights, on 200 berths.
// Targets: the ledger within 1.5 times the raw transaction; a 365-night allocation no dearer
// per night ("s_per_night") than a 7-night one. "pages": on SQLite the log frames a commit
// writes, on PostgreSQL the write-ahead log a commit writes in 8 KiB pages.
double WALPagesPerCommit(OccBenchHarbour& h, const std::function<void()>& commit, int commits) {
  if (h.db().kind() == store::Kind::kSQLite) {
    h.db().Exec(h.ctx, "PRAGMA wal_checkpoint(TRUNCATE)");
    for (int k = 0; k < commits; ++k) commit();
    auto row = h.db().QueryRow(h.ctx, "PRAGMA wal_checkpoint(PASSIVE)");
    return row ? static_cast<double>(row->Int(1)) / commits : 0;
  }
  auto lsn = [&] { return h.db().QueryRow(h.ctx, "SELECT pg_current_wal_lsn()::text")->Text(0); };
  std::string from = lsn();
  for (int k = 0; k < commits; ++k) commit();
  std::string to = lsn();
  auto row = h.db().QueryRow(h.ctx, "SELECT pg_wal_lsn_diff(?::pg_lsn, ?::pg_lsn)::bigint",
                             {to, from});
  return row ? static_cast<double>(row->Int(0)) / 8192.0 / commits : 0;
}

void LedgerOrRaw(benchmark::State& state, store::Kind kind, int nights, bool raw) {
  if (kind == store::Kind::kPostgres && !OccHavePostgres(state)) return;
  constexpr int kBerths = 200;
  OccBenchHarbour h(kind, kBerths);
  int64_t i = 0;
  auto commit = [&] {
    size_t berth = static_cast<size_t>(i % kBerths);
    if (raw) {
      h.AllocateRaw(berth, i / kBerths, nights);
    } else {
      h.AllocateAudited(berth, i / kBerths, nights);
    }
    ++i;
  };
  for (auto _ : state) commit();
  state.SetLabel(std::string(store::KindName(kind)) + (raw ? " raw" : " ledger"));
  state.counters["s_per_night"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * nights,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["pages"] = WALPagesPerCommit(h, commit, nights < 100 ? 10 : 2);
}

void BM_OccWrite(benchmark::State& state) {
  store::Kind kind = state.range(0) == 1 ? store::Kind::kPostgres : store::Kind::kSQLite;
  LedgerOrRaw(state, kind, static_cast<int>(state.range(1)), state.range(2) == 1);
}
BENCHMARK(BM_OccWrite)
    ->ArgsProduct({{0, 1}, {7, 365}, {0, 1}})
    ->ArgNames({"pg", "nights", "raw"})
    ->Unit(benchmark::kMicrosecond);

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


// The write-ahead log of a SQLite benchmark, settled outside the timing (nothing on
// PostgreSQL). An automatic checkpoint runs inside whichever commit takes the log past its
// threshold, and the first commit after a checkpoint starts the log over and syncs its header;
// a timed operation would pay both, at random, for pages that its untimed set-up wrote.
// Settle() at the end of the set-up checkpoints the log (PASSIVE completes: nothing else reads)
// and writes one row of a table of its own, so the log starts over there: the timed commit
// then appends its own pages and pays neither a checkpoint nor a sync. CountTimed() at the
// start of the next set-up checkpoints those pages and counts them ("pages": log frames per
// timed commit, without the settling row's).
class SettledLog {
 public:
  explicit SettledLog(OccBenchHarbour& h) : h_(h) {
    if (!SQLite()) return;
    h_.db().Exec(h_.ctx, "CREATE TABLE bench_settled_log (id INTEGER PRIMARY KEY, n INTEGER)");
    Checkpoint();
    Settle();
    own_ = Checkpoint();
    settled_ = false;
  }
  void Settle() {
    if (!SQLite()) return;
    Checkpoint();
    h_.db().Exec(h_.ctx, "INSERT OR REPLACE INTO bench_settled_log (id, n) VALUES (1, ?)",
                 {++n_});
    settled_ = true;
  }
  void CountTimed() {
    if (!settled_) return;
    frames_ += Checkpoint() - own_;
    ++timed_;
    settled_ = false;
  }
  // After the timed loop: counts the last timed commit too.
  void Report(benchmark::State& state) {
    CountTimed();
    if (timed_ > 0) state.counters["pages"] = static_cast<double>(frames_) / timed_;
  }

 private:
  bool SQLite() { return h_.db().kind() == store::Kind::kSQLite; }
  // The frames the log held.
  int64_t Checkpoint() {
    auto row = h_.db().QueryRow(h_.ctx, "PRAGMA wal_checkpoint(PASSIVE)");
    return row ? row->Int(1) : 0;
  }
  OccBenchHarbour& h_;
  bool settled_ = false;
  int64_t n_ = 0, own_ = 0, frames_ = 0, timed_ = 0;
};

// Moves beside the allocation they move: a whole move of a 365-night stay through MoveTx (its
// statements counted, and set beside a 7-night one: they do not grow with the nights), a swap
// of two such stays, and the undo of a move. Each iteration first allocates what it moves and
// settles the log (SettledLog), outside the timing, so move, swap and undo each pay for the
// statements and log pages of their own transaction only.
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
      bench::StatementCounter counter(tx);
      occupancy::MoveSpec spec;
      spec.allocation_id = a.id;
      spec.expected_version = a.version;
      spec.target = {"berth", h.berths[to], std::nullopt};
      auto r = h.svc->MoveTx(c, counter, h.scope, h.clock.Now(), spec);
      if (statements != nullptr) *statements = counter.statements;
      return r;
    });
  }
};

void OccMove(benchmark::State& state, store::Kind kind, int nights) {
  OccMoveBench b(kind);
  SettledLog log(b.h);
  int64_t statements = 0;
  for (auto _ : state) {
    size_t from = static_cast<size_t>(b.i % OccMoveBench::kHalf);
    state.PauseTiming();
    log.CountTimed();
    store::Allocation a = b.Stay(from, nights);
    log.Settle();
    state.ResumeTiming();
    b.MoveTx(a, from + OccMoveBench::kHalf, &statements);
    ++b.i;
  }
  state.counters["statements"] = static_cast<double>(statements);
  log.Report(state);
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
  SettledLog log(b.h);
  for (auto _ : state) {
    size_t from = static_cast<size_t>(b.i % OccMoveBench::kHalf);
    state.PauseTiming();
    log.CountTimed();
    store::Allocation x = b.Stay(from, 365);
    store::Allocation y = b.Stay(from + OccMoveBench::kHalf, 365);
    log.Settle();
    state.ResumeTiming();
    b.h.svc->Swap(b.h.ctx, b.owner, b.h.scope.ID(),
                  occupancy::SwapInput{{x.id, x.version}, {y.id, y.version}, {}, {}});
    ++b.i;
  }
  log.Report(state);
}
BENCHMARK(BM_OccSQLiteSwap365Nights);

void BM_OccSQLiteUndoMove365Nights(benchmark::State& state) {
  OccMoveBench b(store::Kind::kSQLite);
  SettledLog log(b.h);
  for (auto _ : state) {
    size_t from = static_cast<size_t>(b.i % OccMoveBench::kHalf);
    state.PauseTiming();
    log.CountTimed();
    store::Allocation a = b.Stay(from, 365);
    occupancy::MoveResult r = b.MoveTx(a, from + OccMoveBench::kHalf, nullptr);
    log.Settle();
    state.ResumeTiming();
    b.h.svc->Undo(b.h.ctx, b.owner, b.h.scope.ID(), r.undo_id);
    ++b.i;
  }
  log.Report(state);
}
BENCHMARK(BM_OccSQLiteUndoMove365Nights);

// A layout of one linear area that shifts every boat on it by a metre, inside one transaction
// through LayoutTx (its statements counted): 1, 40 and 80 boats of 7 nights, to set beside a
// move (BM_OccSQLiteMove7Nights) and beside each other. The boats lie 5 m apart; each
// iteration reads the active allocations and settles the log as a move does, outside the
// timing, and shifts them back and forth.
void BM_OccSQLiteLayoutBoats(benchmark::State& state) {
  const int boats = static_cast<int>(state.range(0));
  OccBenchHarbour h(store::Kind::kSQLite, 1);
  std::string area = h.AddLinearAreas(1, 5 * boats + 2).front();
  Date first = Date::FromCivil(2026, 1, 1);
  for (int k = 0; k < boats; ++k) {
    occupancy::NewAllocation n;
    n.kind = "transit";
    n.vessel_id = h.vessel_id;
    n.spec = {"dynamic_area", area, geo::Placement{500 * k, 0, 0}, first, first.AddDays(6), {}};
    h.db().RunInTx(h.ctx, [&](const Context& c, store::Tx& tx) {
      h.svc->AllocateTx(c, tx, h.scope, h.clock.Now(), n);
    });
  }
  SettledLog log(h);
  int64_t shift = 100, statements = 0;
  for (auto _ : state) {
    state.PauseTiming();
    log.CountTimed();
    occupancy::LayoutSpec spec{area, first, first, {}, {}, ""};
    for (const store::Row& r :
         h.db().Query(h.ctx,
                      "SELECT id, version, x_cm FROM allocations WHERE resource_id = ? AND "
                      "status = 'active' ORDER BY x_cm",
                      {area})) {
      spec.base.push_back({r.Text(0), r.Int(1)});
      spec.ops.push_back({r.Text(0), geo::Placement{r.Int(2) + shift, 0, 0}, {}});
    }
    if (spec.ops.size() != static_cast<size_t>(boats)) state.SkipWithError("boats lost");
    shift = -shift;
    log.Settle();
    state.ResumeTiming();
    h.db().RunInTx(h.ctx, [&](const Context& c, store::Tx& tx) {
      bench::StatementCounter counter(tx);
      auto r = h.svc->LayoutTx(c, counter, h.scope, h.clock.Now(), spec);
      statements = counter.statements;
      benchmark::DoNotOptimize(r);
    });
  }
  state.counters["statements"] = static_cast<double>(statements);
  log.Report(state);
}
BENCHMARK(BM_OccSQLiteLayoutBoats)->Arg(1)->Arg(40)->Arg(80);

}  // namespace
