// Contract and instalment lists on SQLite (a file, as in production):
//
// - ListContracts of 10,000 contracts page by page (limit 50, no search): each page should cost
//   at most about three GetContract calls.
// - ListContracts with a vessel search matching 1 % of the vessels: one statement per page
//   (the "statements" counter), its cost reported per page.
// - ListInstallmentRows over 50,000 rows: a page deep in the list (after 40,000 rows) should cost
//   at most about three first pages: the cursor is a keyset, not an offset.
// - AllInstallmentRows of 10,000 and 20,000 rows: linear (20,000 within about 2.2 × 10,000).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "contract_seed.h"
#include "statement_counter.h"
#include "migrations/runner.h"
#include "store/contracts.h"
#include "store/db/db.h"
#include "store/db/testdb.h"
#include "store/installments.h"

namespace vorlo {
namespace {

constexpr int kBenchContracts = 10000;
constexpr int kBenchInstallments = 50000;

struct ContractBook {
  std::unique_ptr<store::TestDB> db;
  store::MarinaScope scope;
  std::vector<std::string> contract_ids;
  std::vector<std::string> installment_ids;  // in (due_on, id) order
};

ContractBook& Book() {
  static ContractBook* book = [] {
    auto* b = new ContractBook;
    Context ctx;
    b->db = std::make_unique<store::TestDB>(store::Kind::kSQLite, true);
    store::DB& db = b->db->db();
    migrations::Migrate(ctx, db);
    Time now = store::UTC(std::chrono::system_clock::now());
    std::string org = store::NewID(), marina = store::NewID(), customer = store::NewID();
    db.Exec(ctx, "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, 'O', ?, ?)",
            {org, now, now});
    db.Exec(ctx,
            "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
            "VALUES (?, ?, 'bench', 'Bench', ?, ?)",
            {marina, org, now, now});
    b->scope = store::MarinaScope::Unchecked(marina, org);
    db.Exec(ctx,
            "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
            "VALUES (?, ?, 'person', 'Rossi', ?, ?)",
            {customer, marina, now, now});
    const calendar::Date start = calendar::Date::FromCivil(2025, 1, 1);
    db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      for (int i = 0; i < kBenchContracts; ++i) {
        std::string vessel = store::NewID();
        // One vessel in a hundred carries the searched text.
        tx.Exec(c,
                "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, search_text, "
                "created_at, updated_at) VALUES (?, ?, 'V', 1000, 350, ?, ?, ?)",
                {vessel, marina, i % 100 == 0 ? "needle " + std::to_string(i) : "hay " + std::to_string(i),
                 now, now});
        store::Contract k = bench::MooringContract(marina, i + 1, customer, vessel, start,
                                                   start.AddDays(365), now);
        store::InsertContract(c, tx, k);
        b->contract_ids.push_back(k.id);
      }
      std::vector<store::Installment> batch;
      for (int i = 0; i < kBenchInstallments; ++i) {
        store::Installment inst;
        inst.id = store::NewID();
        inst.marina_id = marina;
        inst.contract_id = b->contract_ids[static_cast<size_t>(i / 5)];
        inst.plan_version = 1;
        inst.seq = i % 5 + 1;
        inst.kind = "installment";
        inst.due_on = start.AddDays(i / 50);  // fifty rows per due day
        inst.issue_on = inst.due_on;
        inst.amount_cents = 1000;
        inst.status = "scheduled";
        inst.created_at = inst.updated_at = now;
        batch.push_back(inst);
        if (batch.size() == 500) {
          store::InsertInstallments(c, tx, batch);
          batch.clear();
        }
      }
    });
    return b;
  }();
  return *book;
}

void BM_GetContract(benchmark::State& state) {
  ContractBook& b = Book();
  Context ctx;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        store::GetContract(ctx, b.db->db(), b.scope, b.contract_ids[i++ % b.contract_ids.size()]));
  }
}
BENCHMARK(BM_GetContract)->Unit(benchmark::kMicrosecond);

// One iteration walks every page; the per-page time is the reported time over "pages".
void BM_ListContractsPages(benchmark::State& state) {
  ContractBook& b = Book();
  Context ctx;
  store::ContractFilter f;
  if (state.range(0) == 1) {
    f.search = "needle";
  }
  int64_t pages = 0, statements = 0;
  for (auto _ : state) {
    bench::StatementCounter counter(b.db->db());
    std::string cursor;
    do {
      store::Page<store::Contract> p = store::ListContracts(ctx, counter, b.scope, 50, f, cursor);
      cursor = p.next_cursor;
      ++pages;
    } while (!cursor.empty());
    statements += counter.statements;
  }
  state.counters["pages"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kAvgIterations);
  state.counters["statements_per_page"] =
      benchmark::Counter(static_cast<double>(statements) / static_cast<double>(pages));
  state.counters["s_per_page"] = benchmark::Counter(static_cast<double>(pages),
                                                 benchmark::Counter::kIsRate |
                                                     benchmark::Counter::kInvert);
}
BENCHMARK(BM_ListContractsPages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A page of 50 at a depth of 0 or 40,000 rows.
void BM_ListInstallmentRowsAt(benchmark::State& state) {
  ContractBook& b = Book();
  Context ctx;
  std::string cursor;
  if (state.range(0) > 0) {
    store::InstallmentRowFilter all;
    auto rows = store::AllInstallmentRows(ctx, b.db->db(), b.scope, state.range(0), all);
    cursor = store::EncodeCursor(rows.back().id);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(store::ListInstallmentRows(ctx, b.db->db(), b.scope, 50, {}, cursor));
  }
}
BENCHMARK(BM_ListInstallmentRowsAt)->Arg(0)->Arg(40000)->Unit(benchmark::kMicrosecond);

void BM_AllInstallmentRows(benchmark::State& state) {
  ContractBook& b = Book();
  Context ctx;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        store::AllInstallmentRows(ctx, b.db->db(), b.scope, state.range(0), {}));
  }
}
BENCHMARK(BM_AllInstallmentRows)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
