// Collection reads over one marina on SQLite (a file, as in production):
//
// - ReceivableRows over 100,000 open charges and 20,000 scheduled instalments: two statements
//   whatever the size, the merge and sort in memory; compare its time with a plain SELECT of
//   the same rows (BM_PlainReceivableSelect). "result_bytes" is the heap the answer holds.
// - CollectibleCharges page by page (limit 50), once with every charge collectible and once
//   with one charge in 100 left to pay (the others paid), where a page must not cost a walk
//   over the paid ones. "s_per_page" is the mean page, "s_first_page" the first and
//   "s_deep_page" the mean of the last tenth of the walk (a deep cursor must not cost more
//   than an early one). Compare a page with BM_PlainChargePage, the same 51 charges read by id
//   alone, and with BM_GetChargeRead, one charge read by id.
// - The same pair on PostgreSQL (BM_Postgres...: the book with every charge collectible), when
//   VORLO_TEST_DATABASE_URL names a server (scripts/with-test-postgres.sh). Timed by the clock,
//   not by this process's CPU: most of the work is the server's.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "contract_seed.h"
#include "marina_fixture.h"
#include "statement_counter.h"
#include "store/allocations.h"
#include "store/charges.h"
#include "store/collections.h"
#include "store/contracts.h"
#include "store/installments.h"

namespace vorlo {
namespace {

constexpr int kCollContracts = 200;
constexpr int kCollCharges = 100000;
constexpr int kCollInstallments = 20000;
const calendar::Date kCollDay = calendar::Date::FromCivil(2026, 6, 10);

struct CollectionBook {
  std::unique_ptr<bench::BenchMarina> m;
  std::vector<std::string> charge_ids;
};

// 200 mooring contracts, each on a berth of its own with an allocation over the bench day,
// 500 charges and 100 scheduled instalments per contract. One charge in `open_every` is open,
// the others are paid in full.
CollectionBook* NewBook(int open_every, store::Kind kind = store::Kind::kSQLite) {
  auto* b = new CollectionBook;
  Time now = store::UTC(std::chrono::system_clock::now());
  b->m = std::make_unique<bench::BenchMarina>(kind, kCollContracts, now);
  bench::BenchMarina& m = *b->m;
  const std::string& marina = m.scope.ID();
  std::string customer = store::NewID();
  m.db().RunInTx(m.ctx, [&](const Context& c, store::Tx& tx) {
    tx.Exec(c,
            "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
            "VALUES (?, ?, 'person', 'Rossi', ?, ?)",
            {customer, marina, now, now});
    int64_t number = 0, seq = 0;
    for (int k = 0; k < kCollContracts; ++k) {
      store::Contract ct = bench::MooringContract(
          marina, k + 1, customer, m.vessel_id, calendar::Date::FromCivil(2026, 1, 1),
          calendar::Date::FromCivil(2026, 12, 31), now);
      store::InsertContract(c, tx, ct);
      store::ContractLine l = bench::BerthLine(ct, 1, m.berths[static_cast<size_t>(k)], now);
      store::InsertContractLines(c, tx, {l});
      store::Allocation a;
      a.id = store::NewID();
      a.contract_line_id = l.id;
      a.vessel_id = m.vessel_id;
      a.resource_type = "berth";
      a.resource_id = l.resource_id;
      a.map_id = m.map_id;
      a.first_night = kCollDay.AddDays(-30);
      a.last_night = kCollDay.AddDays(30);
      a.kind = "contract";
      a.status = "active";
      a.created_at = a.updated_at = now;
      store::InsertAllocation(c, tx, m.scope, a);
      for (int i = 0; i < kCollCharges / kCollContracts; ++i) {
        store::Charge ch;
        ch.id = store::NewID();
        ch.marina_id = marina;
        ch.number = fmt::format("A2026-{:06d}", ++number);
        ch.customer_id = customer;
        ch.contract_id = ct.id;
        ch.origin_type = "manual";
        ch.origin_id = ch.id;
        ch.issued_on = calendar::Date::FromCivil(2026, 3, 1 + i % 28);
        ch.due_on = ch.issued_on.AddDays(30);
        ch.total_cents = 12200;
        ch.net_cents = 10000;
        ch.vat_cents = 2200;
        if (number % open_every != 0) {
          ch.payment_status = "paid";
          ch.paid_amount_cents = ch.total_cents;
        }
        ch.created_at = ch.updated_at = now;
        store::InsertCharge(c, tx, ch, {});
        b->charge_ids.push_back(ch.id);
      }
      std::vector<store::Installment> plan;
      for (int i = 0; i < kCollInstallments / kCollContracts; ++i) {
        store::Installment in;
        in.id = store::NewID();
        in.marina_id = marina;
        in.contract_id = ct.id;
        in.seq = ++seq;
        in.kind = "installment";
        in.issue_on = calendar::Date::FromCivil(2026, 7, 1 + i % 28);
        in.due_on = in.issue_on.AddDays(15);
        in.amount_cents = 5000;
        in.status = "scheduled";
        in.created_at = in.updated_at = now;
        plan.push_back(in);
      }
      store::InsertInstallments(c, tx, plan);
    }
  });
  return b;
}

// Every charge open.
CollectionBook& Book() {
  static CollectionBook* book = NewBook(1);
  return *book;
}

// One charge in 100 open.
CollectionBook& FewOpenBook() {
  static CollectionBook* book = NewBook(100);
  return *book;
}

// Every charge open, on PostgreSQL.
CollectionBook& PostgresBook() {
  static CollectionBook* book = NewBook(1, store::Kind::kPostgres);
  return *book;
}

bool HavePostgres(benchmark::State& state) {
  if (std::getenv("VORLO_TEST_DATABASE_URL") != nullptr) return true;
  state.SkipWithError("VORLO_TEST_DATABASE_URL is not set");
  return false;
}

// Heap in use: the arena's blocks plus the large blocks malloc maps on their own (the row
// vector is one of those).
size_t HeapInUse() {
  struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

void BM_ReceivableRows(benchmark::State& state) {
  CollectionBook& b = Book();
  Context ctx;
  store::ReceivableQuery q{.include_charges = true, .include_scheduled = true};
  int64_t statements = 0;
  size_t rows = 0, held = 0;
  for (auto _ : state) {
    bench::StatementCounter counter(b.m->db());
    size_t before = HeapInUse();
    std::vector<store::ReceivableRow> got = store::ReceivableRows(ctx, counter, b.m->scope, q);
    held = HeapInUse() - before;
    rows = got.size();
    statements += counter.statements;
    benchmark::DoNotOptimize(got);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["result_bytes"] = static_cast<double>(held);
  state.counters["statements"] =
      benchmark::Counter(static_cast<double>(statements), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ReceivableRows)->Unit(benchmark::kMillisecond);

// The same rows read by two plain statements, each value touched, nothing kept.
void BM_PlainReceivableSelect(benchmark::State& state) {
  CollectionBook& b = Book();
  Context ctx;
  for (auto _ : state) {
    int64_t sum = 0;
    auto touch = [&](const store::Row& r) {
      for (size_t i = 0; i < r.size(); ++i) sum += static_cast<int64_t>(r.Text(i).size());
    };
    b.m->db().QueryEach(ctx,
                        "SELECT id, number, customer_id, contract_id, origin_type, description, "
                        "due_on, total_cents, total_cents - paid_amount_cents - credited_cents "
                        "FROM charges WHERE marina_id = ? AND total_cents > 0 AND payment_status "
                        "IN ('open','partially_paid')",
                        std::vector<store::Value>{b.m->scope.ID()}, touch);
    b.m->db().QueryEach(ctx,
                        "SELECT id, contract_id, due_on, amount_cents FROM installments "
                        "WHERE marina_id = ? AND status = 'scheduled' AND amount_cents > 0",
                        std::vector<store::Value>{b.m->scope.ID()}, touch);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_PlainReceivableSelect)->Unit(benchmark::kMillisecond);

void GetChargeReads(benchmark::State& state, CollectionBook& b) {
  Context ctx;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store::GetCharge(
        ctx, b.m->db(), b.m->scope, b.charge_ids[(i++ * 7919) % b.charge_ids.size()]));
  }
}
void BM_GetChargeRead(benchmark::State& state) { GetChargeReads(state, Book()); }
BENCHMARK(BM_GetChargeRead)->Unit(benchmark::kMicrosecond);

void BM_PostgresGetChargeRead(benchmark::State& state) {
  if (HavePostgres(state)) GetChargeReads(state, PostgresBook());
}
BENCHMARK(BM_PostgresGetChargeRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The newest 51 charges below `after`, every column scanned: what a page reads without the
// in-port and residual conditions. The book has one marina, so the id range alone says which.
void BM_PlainChargePage(benchmark::State& state) {
  CollectionBook& b = Book();
  Context ctx;
  const std::string sql = "SELECT " + store::ColumnList(store::kChargeColumns) +
                          " FROM charges WHERE id < ? ORDER BY id DESC LIMIT 51";
  size_t k = 0;
  for (auto _ : state) {
    // Cursors spread over the whole book, as a walk's pages are.
    const std::string& after = b.charge_ids[b.charge_ids.size() - 1 - (k++ * 51) % 99000];
    std::vector<store::Charge> page;
    page.reserve(51);
    b.m->db().QueryEach(ctx, sql, std::vector<store::Value>{after},
                        [&](const store::Row& r) { page.push_back(store::ScanCharge(r)); });
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_PlainChargePage)->Unit(benchmark::kMicrosecond);

// One iteration walks every page: "s_per_page" is the mean page, "s_first_page" the first and
// "s_deep_page" the mean of the last tenth of the pages.
void WalkCollectiblePages(benchmark::State& state, CollectionBook& b) {
  using Clock = std::chrono::steady_clock;
  Context ctx;
  std::vector<double> seconds;
  for (auto _ : state) {
    std::string cursor;
    do {
      Clock::time_point start = Clock::now();
      store::Page<store::Charge> p =
          store::CollectibleCharges(ctx, b.m->db(), b.m->scope, 50, kCollDay, cursor);
      seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      cursor = p.next_cursor;
    } while (!cursor.empty());
  }
  size_t deep = std::max<size_t>(1, seconds.size() / 10);
  double deep_sum = 0;
  for (size_t i = seconds.size() - deep; i < seconds.size(); ++i) deep_sum += seconds[i];
  state.counters["s_per_page"] =
      benchmark::Counter(static_cast<double>(seconds.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["s_first_page"] = seconds.front();
  state.counters["s_deep_page"] = deep_sum / static_cast<double>(deep);
}

void BM_CollectibleChargesPages(benchmark::State& state) { WalkCollectiblePages(state, Book()); }
BENCHMARK(BM_CollectibleChargesPages)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FewCollectibleChargesPages(benchmark::State& state) {
  WalkCollectiblePages(state, FewOpenBook());
}
BENCHMARK(BM_FewCollectibleChargesPages)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PostgresCollectibleChargesPages(benchmark::State& state) {
  if (HavePostgres(state)) WalkCollectiblePages(state, PostgresBook());
}
BENCHMARK(BM_PostgresCollectibleChargesPages)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
}  // namespace vorlo
