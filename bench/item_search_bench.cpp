// The catalogue's item search over 20,000 items of one marina, on SQLite (a file, as in
// production) and on PostgreSQL (when VORLO_TEST_DATABASE_URL is set):
//
// - ListItems with a search text, first page of 50: it matches the stored folded text and so
//   should stay within 1.5× BM_PlainItemSelect, in one statement ("statements").
// - BM_PlainItemSelect: the same page read by a plain SELECT of the matching rows, which carry
//   a marker in external_code so that an equality finds exactly them.
//
// Argument 0: "élite", which every hundredth item holds in its name ("Antivegetativa Élite");
// argument 1: a text that no item holds, so both statements read the whole catalogue.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "migrations/runner.h"
#include "statement_counter.h"
#include "store/catalog.h"
#include "store/db/db.h"
#include "store/db/testdb.h"

namespace vorlo {
namespace {

constexpr int kBenchItems = 20000;

struct Catalogue {
  std::unique_ptr<store::TestDB> db;
  store::MarinaScope scope;
};

Catalogue* NewCatalogue(store::Kind kind) {
  auto* b = new Catalogue;
  Context ctx;
  b->db = std::make_unique<store::TestDB>(kind, true);
  store::DB& db = b->db->db();
  migrations::Migrate(ctx, db);
  std::string org = store::NewID(), marina = store::NewID(), rc = store::NewID();
  Time now = store::UTC(std::chrono::system_clock::now());
  b->scope = store::MarinaScope::Unchecked(marina, org);
  db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    tx.Exec(c, "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, 'O', ?, ?)",
            {org, now, now});
    tx.Exec(c,
            "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
            "VALUES (?, ?, 'bench', 'Bench', ?, ?)",
            {marina, org, now, now});
    tx.Exec(c,
            "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
            "VALUES (?, ?, 'RC', '{}', ?, ?)",
            {rc, marina, now, now});
    for (int n = 0; n < kBenchItems; ++n) {
      bool match = n % 100 == 0;
      store::Item i;
      i.id = store::NewID();
      i.code = fmt::format("I{:05}", n);
      i.name = store::JSON(match ? fmt::format(R"({{"it":"Antivegetativa Élite {}"}})", n)
                                 : fmt::format(R"({{"it":"Articolo {}","en":"Article"}})", n));
      i.description = store::JSON("{}");
      i.item_type = "material";
      i.unit = "piece";
      i.vat_rate_bp = 2200;
      i.revenue_class_id = rc;
      i.external_code = match ? "ELITE" : "";
      i.sort_order = n % 10;
      i.created_at = i.updated_at = now;
      store::InsertItem(c, tx, b->scope, i);
    }
  });
  // The statistics autovacuum would gather on a live server.
  if (kind == store::Kind::kPostgres) db.Exec(ctx, "ANALYZE items");
  return b;
}

Catalogue& SQLiteCatalogue() {
  static Catalogue* c = NewCatalogue(store::Kind::kSQLite);
  return *c;
}

Catalogue& PostgresCatalogue() {
  static Catalogue* c = NewCatalogue(store::Kind::kPostgres);
  return *c;
}

bool HavePostgres(benchmark::State& state) {
  if (std::getenv("VORLO_TEST_DATABASE_URL") != nullptr) return true;
  state.SkipWithError("VORLO_TEST_DATABASE_URL is not set");
  return false;
}

void SearchPages(benchmark::State& state, Catalogue& b) {
  Context ctx;
  store::ItemFilter f{.search = state.range(0) == 0 ? "élite" : "zzz"};
  int64_t statements = 0;
  size_t rows = 0;
  for (auto _ : state) {
    bench::StatementCounter counter(b.db->db());
    store::Page<store::Item> page = store::ListItems(ctx, counter, b.scope, 50, f, "");
    rows = page.items.size();
    statements += counter.statements;
    benchmark::DoNotOptimize(page);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["statements"] =
      benchmark::Counter(static_cast<double>(statements), benchmark::Counter::kAvgIterations);
}

// The page's statement with the folded-text test replaced by an equality on the marker.
void PlainPages(benchmark::State& state, Catalogue& b) {
  Context ctx;
  const std::string sql = "SELECT " + store::ColumnList(store::kItemRecordColumns) +
                          " FROM items WHERE marina_id = ? AND external_code = ? "
                          "ORDER BY sort_order, code LIMIT 51";
  std::string marker = state.range(0) == 0 ? "ELITE" : "NONE";
  size_t rows = 0;
  for (auto _ : state) {
    std::vector<store::Item> page;
    page.reserve(51);
    b.db->db().QueryEach(ctx, sql, std::vector<store::Value>{b.scope.ID(), marker},
                         [&](const store::Row& r) { page.push_back(store::ScanItem(r)); });
    rows = page.size();
    benchmark::DoNotOptimize(page);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_ItemSearchPage(benchmark::State& state) { SearchPages(state, SQLiteCatalogue()); }
BENCHMARK(BM_ItemSearchPage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PlainItemSelect(benchmark::State& state) { PlainPages(state, SQLiteCatalogue()); }
BENCHMARK(BM_PlainItemSelect)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PostgresItemSearchPage(benchmark::State& state) {
  if (HavePostgres(state)) SearchPages(state, PostgresCatalogue());
}
BENCHMARK(BM_PostgresItemSearchPage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PostgresPlainItemSelect(benchmark::State& state) {
  if (HavePostgres(state)) PlainPages(state, PostgresCatalogue());
}
BENCHMARK(BM_PostgresPlainItemSelect)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
}  // namespace vorlo
