// The outbox claim under a sink that keeps failing: BM_OutboxClaim leases a batch of 20 due
// events, again each time the last lease has run out, with 0 or 100,000 events beside them that
// wait for a retry hours away (and are older, so their ids sort first), on SQLite (a file) and
// on PostgreSQL when VORLO_TEST_DATABASE_URL is set. The claim reads only due rows, so both
// cost about the same (target: the stuck case at most 1.5 times the empty one).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "migrations/runner.h"
#include "store/db/db.h"
#include "store/db/testdb.h"
#include "store/outbox.h"

namespace vorlo {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kDue = 20;

struct OutboxBook {
  std::unique_ptr<store::TestDB> tdb;
  Time now{};
  int64_t claims = 0;  // so far, over every call: the clock of the next claim
};

// Filled once per engine and size: Google Benchmark calls the function more than once.
OutboxBook& Book(bool pg, int64_t stuck) {
  static std::map<std::pair<bool, int64_t>, std::unique_ptr<OutboxBook>> books;
  std::unique_ptr<OutboxBook>& book = books[{pg, stuck}];
  if (book) return *book;
  book = std::make_unique<OutboxBook>();
  Context ctx;
  book->tdb =
      std::make_unique<store::TestDB>(pg ? store::Kind::kPostgres : store::Kind::kSQLite, true);
  store::DB& db = book->tdb->db();
  migrations::Migrate(ctx, db);
  Time now = book->now = store::UTC(std::chrono::system_clock::now());
  db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    for (int64_t i = 0; i < stuck + kDue; ++i) {
      store::OutboxEvent e;
      e.id = store::NewID();
      e.type = "customer.updated";
      e.payload = store::JSON(R"({"id":"c1"})");
      e.occurred_at = e.created_at = e.updated_at = now;
      if (i < stuck) {
        e.attempts = 12;
        e.next_attempt_at = now + 6h;
        e.last_error = "sink down";
      }
      store::InsertOutboxEvent(c, tx, e);
    }
  });
  // The inserts' aftermath (PostgreSQL's vacuum of a new table, the checkpoint of a large log)
  // is over before the timing starts.
  if (pg) {
    db.Exec(ctx, "VACUUM ANALYZE outbox_events");
    db.Exec(ctx, "CHECKPOINT");
  } else {
    db.Exec(ctx, "ANALYZE");
    db.Exec(ctx, "PRAGMA wal_checkpoint(TRUNCATE)");
  }
  return *book;
}

void BM_OutboxClaim(benchmark::State& state) {
  const bool pg = state.range(0) == 1;
  const int64_t stuck = state.range(1);
  if (pg && std::getenv("VORLO_TEST_DATABASE_URL") == nullptr) {
    state.SkipWithError("VORLO_TEST_DATABASE_URL is not set");
    return;
  }
  OutboxBook& book = Book(pg, stuck);
  store::DB& db = book.tdb->db();
  Context ctx;
  Time now = book.now + std::chrono::milliseconds(book.claims);
  state.SetLabel(std::string(store::KindName(db.kind())));
  // Each claim comes a millisecond after the last, when the last one's lease has run out: the
  // same due rows are claimed again, and nothing but the claims writes.
  size_t claimed = 0;
  int64_t i = 0;
  for (auto _ : state) {
    Time at = now + std::chrono::milliseconds(++i);
    claimed = db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      return store::ClaimOutboxEvents(c, tx, at, 1ms, kDue).size();
    });
  }
  book.claims += i;
  if (claimed != static_cast<size_t>(kDue)) state.SkipWithError("claimed the wrong number");
  state.counters["claimed"] = static_cast<double>(claimed);
}
BENCHMARK(BM_OutboxClaim)
    ->ArgsProduct({{0, 1}, {0, 100000}})
    ->ArgNames({"pg", "stuck"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlo
