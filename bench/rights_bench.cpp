// The rows of a common-charge run on SQLite (a file, as in production):
//
// - InsertCommonAllocations of 2,000 berths × 10 items, each row with its right and holder:
//   20,000 rows in ⌈rows/500⌉ = 40 statements ("statements" counter), set beside the same rows
//   written as plain one-row inserts in one transaction (BM_RightsPlainAllocationInserts).
//   Each iteration writes a fresh run and deletes its rows afterwards, outside the timing.
// - PageAllocationsOfRun walking a run of 40,000 rows page by page (limit 50 and 200; the
//   per-page time is "s_per_page"), set beside the first page alone and a point read of one
//   row by id.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "marina_fixture.h"
#include "page_counters.h"
#include "statement_counter.h"
#include "store/berth_rights.h"
#include "store/common_charges.h"
#include "store/millesimal.h"

namespace vorlo {
namespace {

constexpr int kRightsBerths = 2000;
constexpr int kRightsItems = 10;

struct RightsBook {
  bench::BenchMarina m{store::Kind::kSQLite, kRightsBerths, Time(std::chrono::seconds(1750000000))};
  Time now = Time(std::chrono::seconds(1750000000));
  std::vector<std::string> rights, holders, items;
  store::CommonChargeBudget budget;
  int64_t seq = 0;
  store::CommonChargeRun paged;  // 40,000 rows: a holder's and the marina's share per item
  std::string some_row;

  RightsBook() {
    Context& ctx = m.ctx;
    store::DB& db = m.db();
    db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      store::MillesimalTable table{store::NewID(), "", "Generale", "GEN", "active", now, {}, 1,
                                   now, now};
      store::InsertMillesimalTable(c, tx, m.scope, table);
      budget = {store::NewID(), "", 2025, "Bilancio", "approved", now, {}, 1, now, now};
      store::InsertBudget(c, tx, m.scope, budget);
      for (int i = 0; i < kRightsItems; ++i) {
        store::CommonChargeItem item{store::NewID(), "", budget.id, "Voce " + std::to_string(i),
                                     table.id, 100000, std::nullopt, i, 1, now, now};
        store::InsertBudgetItem(c, tx, m.scope, item);
        items.push_back(item.id);
      }
      for (const std::string& berth : m.berths) {
        std::string customer = store::NewID();
        tx.Exec(c,
                "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
                "VALUES (?, ?, 'person', 'Rossi', ?, ?)",
                {customer, m.scope.ID(), now, now});
        holders.push_back(customer);
        store::BerthRight r;
        r.id = store::NewID();
        r.berth_id = berth;
        r.kind = "ownership_share";
        r.from_on = calendar::Date::FromCivil(2025, 1, 1);
        r.to_on = calendar::Date::FromCivil(2040, 12, 31);
        r.title = store::JSON(R"({"deed":"rogito"})");
        r.status = "active";
        r.created_at = r.updated_at = now;
        store::InsertBerthRight(c, tx, m.scope, r);
        rights.push_back(r.id);
      }
      paged = NewRun(c, tx);
      std::vector<store::CommonChargeAllocation> rows = Rows(paged, true);
      store::InsertCommonAllocations(c, tx, m.scope, rows);
      some_row = rows[rows.size() / 2].id;
    });
  }

  store::CommonChargeRun NewRun(const Context& c, store::Runner& tx) {
    store::CommonChargeRun r;
    r.id = store::NewID();
    r.budget_id = budget.id;
    r.kind = "advance";
    r.seq = ++seq;
    r.share_bp = 5000;
    r.reference_on = calendar::Date::FromCivil(2025, 1, 1);
    r.status = "draft";
    r.totals = r.plan = store::JSON("{}");
    r.created_at = r.updated_at = now;
    store::InsertCommonRun(c, tx, m.scope, r);
    return r;
  }

  // A row per berth and item with its right and holder, and with `shares` a second row for
  // the marina's own share.
  std::vector<store::CommonChargeAllocation> Rows(const store::CommonChargeRun& run,
                                                  bool shares) const {
    std::vector<store::CommonChargeAllocation> out;
    for (size_t b = 0; b < m.berths.size(); ++b) {
      for (const std::string& item : items) {
        out.push_back({store::NewID(), "", run.id, item, m.berths[b], rights[b], holders[b],
                       1000, 700, now});
        if (shares) {
          out.push_back({store::NewID(), "", run.id, item, m.berths[b], "", "", 1000, 300, now});
        }
      }
    }
    return out;
  }

  void DeleteRun(const std::string& run) {
    m.db().Exec(m.ctx, "DELETE FROM common_charge_allocations WHERE run_id = ?", {run});
  }
};

RightsBook& Rights() {
  static RightsBook* book = new RightsBook();
  return *book;
}

// Each iteration writes the rows of a fresh run in one transaction through `write`; the run is
// made before and its rows deleted after, outside the timing.
template <class Write>
void RightsTimedInserts(benchmark::State& state, Write write) {
  RightsBook& b = Rights();
  for (auto _ : state) {
    state.PauseTiming();
    store::CommonChargeRun run = b.NewRun(b.m.ctx, b.m.db());
    std::vector<store::CommonChargeAllocation> rows = b.Rows(run, false);
    state.ResumeTiming();
    b.m.db().RunInTx(b.m.ctx, [&](const Context& c, store::Tx& tx) { write(c, tx, rows); });
    state.PauseTiming();
    b.DeleteRun(run.id);
    state.ResumeTiming();
  }
}

void BM_RightsInsertCommonAllocations(benchmark::State& state) {
  int64_t statements = 0;
  RightsTimedInserts(state, [&](const Context& c, store::Tx& tx,
                                std::vector<store::CommonChargeAllocation>& rows) {
    bench::StatementCounter counter(tx);
    store::InsertCommonAllocations(c, counter, Rights().m.scope, rows);
    statements = counter.statements;
  });
  state.counters["statements"] = static_cast<double>(statements);
}
BENCHMARK(BM_RightsInsertCommonAllocations)->Unit(benchmark::kMillisecond);

void BM_RightsPlainAllocationInserts(benchmark::State& state) {
  RightsTimedInserts(state, [](const Context& c, store::Tx& tx,
                               std::vector<store::CommonChargeAllocation>& rows) {
    for (const store::CommonChargeAllocation& a : rows) {
      tx.Exec(c,
              "INSERT INTO common_charge_allocations (id, marina_id, run_id, item_id, "
              "berth_id, right_id, customer_id, berth_share_cents, amount_cents, created_at) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              {a.id, Rights().m.scope.ID(), a.run_id, a.item_id, a.berth_id, a.right_id,
               a.customer_id, a.berth_share_cents, a.amount_cents, a.created_at});
    }
  });
}
BENCHMARK(BM_RightsPlainAllocationInserts)->Unit(benchmark::kMillisecond);

// One iteration walks every page of the 40,000 rows; state.range(0) is the limit.
void BM_RightsPageAllocationsOfRun(benchmark::State& state) {
  RightsBook& b = Rights();
  int64_t pages = 0, rows = 0;
  for (auto _ : state) {
    std::string cursor;
    rows = 0;
    do {
      store::Page<store::CommonChargeAllocation> p = store::PageAllocationsOfRun(
          b.m.ctx, b.m.db(), b.m.scope, state.range(0), b.paged.id, "", "", cursor);
      cursor = p.next_cursor;
      rows += static_cast<int64_t>(p.items.size());
      ++pages;
    } while (!cursor.empty());
  }
  bench::SetPageCounters(state, pages, rows);
}
BENCHMARK(BM_RightsPageAllocationsOfRun)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_RightsFirstAllocationPage(benchmark::State& state) {
  RightsBook& b = Rights();
  for (auto _ : state) {
    benchmark::DoNotOptimize(store::PageAllocationsOfRun(b.m.ctx, b.m.db(), b.m.scope,
                                                         state.range(0), b.paged.id, "", "", ""));
  }
}
BENCHMARK(BM_RightsFirstAllocationPage)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

// One row of the run by its id, through the same columns.
void BM_RightsAllocationPointRead(benchmark::State& state) {
  RightsBook& b = Rights();
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.m.db().QueryRow(
        b.m.ctx,
        "SELECT id, marina_id, run_id, item_id, berth_id, right_id, customer_id, "
        "berth_share_cents, amount_cents, created_at FROM common_charge_allocations "
        "WHERE marina_id = ? AND id = ?",
        {b.m.scope.ID(), b.some_row}));
  }
}
BENCHMARK(BM_RightsAllocationPointRead)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlo
