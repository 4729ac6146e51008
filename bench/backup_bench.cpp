// Backup and restore of 100,000 rows on SQLite: rows per second for each, and the process's
// peak resident memory after each (maxrss_kb), which stays flat as the table grows because rows
// are streamed through files rather than held in memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "backup/backup.h"
#include "backup/files.h"
#include "clock/clock.h"
#include "migrations/runner.h"
#include "store/db/testdb.h"
#include "store/db/types.h"

namespace vorlo {
namespace {

// Builds one shared source, a migrated SQLite database filled with audit rows plus an archive of
// it, and times the two directions separately. The backup benchmark reads the database and
// discards the output, while the restore benchmark reads the archive into a new database each
// time. Whichever runs first pays for the setup, before its timed loop begins.
constexpr int kRows = 100000;

double MaxRSSKB() {
  // The kernel reports a high-water mark for the whole process, in kilobytes on Linux, so it never
  // falls: a reading also covers the setup and any benchmark that ran earlier.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss);
}

struct Source {
  std::unique_ptr<store::TestDB> db;
  backup::TempDir dir{"vorlo-bench-"};
  std::string archive_path;
};

Source& SharedSource() {
  static Source* source = [] {
    auto* s = new Source();
    Context ctx;
    s->db = std::make_unique<store::TestDB>(store::Kind::kSQLite, true);
    migrations::Migrate(ctx, s->db->db());
    std::string org = store::NewID(), marina = store::NewID();
    // One transaction holds all the inserts, so the rows are not committed one by one. The
    // organization and marina go first because every audit row carries their ids.
    s->db->db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      tx.Exec(c, "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, 'O', "
                 "'2026-01-01 00:00:00.000000+00:00', '2026-01-01 00:00:00.000000+00:00')",
              {org});
      tx.Exec(c, "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
                 "VALUES (?, ?, 'bench', 'Bench', '2026-01-01 00:00:00.000000+00:00', "
                 "'2026-01-01 00:00:00.000000+00:00')",
              {marina, org});
      // The diff differs in each row: i = 0 gives totals 0 and 1, i = 1 gives 1 and 2.
      for (int i = 0; i < kRows; ++i) {
        tx.Exec(c,
                "INSERT INTO audit_log (id, organization_id, marina_id, actor_type, action, "
                "entity_type, entity_id, diff, created_at) VALUES (?, ?, ?, 'system', "
                "'charge.updated', 'charge', ?, ?, '2026-01-01 10:00:00.123456+00:00')",
                {store::NewID(), org, marina, store::NewID(),
                 "{\"before\": {\"total_cents\": " + std::to_string(i) +
                     "}, \"after\": {\"total_cents\": " + std::to_string(i + 1) + "}}"});
      }
    });
    s->archive_path = s->dir.path() + "/bench.tar.gz";
    // The stream closes when the lambda returns, so the archive is flushed before a caller can
    // open it.
    std::ofstream out(s->archive_path, std::ios::binary);
    clock::Fake clock;
    backup::Backup(ctx, s->db->db(), out, "bench", "", clock);
    return s;
  }();
  return *source;
}

void BM_Backup100kRows(benchmark::State& state) {
  Source& s = SharedSource();
  Context ctx;
  clock::Fake clock;
  for (auto _ : state) {
    std::ofstream out("/dev/null", std::ios::binary);
    backup::Manifest m = backup::Backup(ctx, s.db->db(), out, "bench", "", clock);
    benchmark::DoNotOptimize(m.tables.size());
  }
  // Three iterations count as 300,000 rows, divided by the elapsed real time; the organization and
  // marina rows are left out.
  state.counters["rows_per_second"] =
      benchmark::Counter(static_cast<double>(kRows) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["maxrss_kb"] = MaxRSSKB();
}
BENCHMARK(BM_Backup100kRows)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Restore100kRows(benchmark::State& state) {
  Source& s = SharedSource();
  Context ctx;
  for (auto _ : state) {
    // Creating and migrating the empty target stays off the clock.
    state.PauseTiming();
    auto target = std::make_unique<store::TestDB>(store::Kind::kSQLite, true);
    migrations::Migrate(ctx, target->db());
    std::ifstream in(s.archive_path, std::ios::binary);
    state.ResumeTiming();
    backup::Manifest m = backup::Restore(ctx, target->db(), in, false, "");
    benchmark::DoNotOptimize(m.tables.size());
    state.PauseTiming();
    target.reset();
    // The timer must be running again when the loop condition is next evaluated.
    state.ResumeTiming();
  }
  state.counters["rows_per_second"] =
      benchmark::Counter(static_cast<double>(kRows) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["maxrss_kb"] = MaxRSSKB();
}
BENCHMARK(BM_Restore100kRows)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace vorlo
