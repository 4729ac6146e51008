// The work-order list on SQLite (a file, as in production), over 20,000 orders of one marina:
//
// - ListWorkOrders walking page by page (50 rows) from newest to oldest: a page costs the same
//   near the end as at the start (keyset, never offset), and should stay within 3× a point read.
// - GetWorkOrder, the point read it is compared with.
// - ListWorkOrders with a search text (vessel name or order number).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "migrations/runner.h"
#include "store/db/db.h"
#include "store/db/testdb.h"
#include "store/search.h"
#include "store/work_orders.h"

namespace vorlo {
namespace {

constexpr int kBenchOrders = 20000;

struct OrderBook {
  std::unique_ptr<store::TestDB> db;
  store::MarinaScope scope;
  std::vector<std::string> ids;
};

OrderBook& Book() {
  static OrderBook* book = [] {
    auto* b = new OrderBook;
    Context ctx;
    b->db = std::make_unique<store::TestDB>(store::Kind::kSQLite, true);
    store::DB& db = b->db->db();
    migrations::Migrate(ctx, db);
    std::string org = store::NewID(), marina = store::NewID(), customer = store::NewID();
    Time now = store::UTC(std::chrono::system_clock::now());
    b->scope = store::MarinaScope::Unchecked(marina, org);
    db.Exec(ctx, "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, 'O', ?, ?)",
            {org, now, now});
    db.Exec(ctx,
            "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
            "VALUES (?, ?, 'bench', 'Bench', ?, ?)",
            {marina, org, now, now});
    db.Exec(ctx,
            "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
            "VALUES (?, ?, 'person', 'Rossi', ?, ?)",
            {customer, marina, now, now});
    db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      std::vector<std::string> vessels;
      for (int v = 0; v < 500; ++v) {
        std::string id = store::NewID();
        std::string name = "Vessel " + std::to_string(v);
        // The search text as the vessel service writes it: the folded name first.
        tx.Exec(c,
                "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, search_text, "
                "created_at, updated_at) VALUES (?, ?, ?, 1000, 350, ?, ?, ?)",
                {id, marina, name, store::FoldText(name), now, now});
        vessels.push_back(id);
      }
      for (int i = 0; i < kBenchOrders; ++i) {
        store::WorkOrder o;
        o.id = store::NewID();
        o.number = i % 9000 + 1;
        o.year = 2020 + i / 9000;
        o.customer_id = customer;
        o.vessel_id = vessels[static_cast<size_t>(i) % vessels.size()];
        o.created_at = o.updated_at = now;
        store::InsertWorkOrder(c, tx, b->scope, o);
        b->ids.push_back(o.id);
      }
    });
    return b;
  }();
  return *book;
}

void BM_WorkOrderPointRead(benchmark::State& state) {
  OrderBook& b = Book();
  Context ctx;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        store::GetWorkOrder(ctx, b.db->db(), b.scope, b.ids[i++ % b.ids.size()]));
  }
}
BENCHMARK(BM_WorkOrderPointRead);

// One page per iteration, walking on through the whole list and starting over at its end.
void BM_WorkOrderListPage(benchmark::State& state) {
  OrderBook& b = Book();
  Context ctx;
  store::WorkOrderFilter f;
  int64_t pages = 0;
  for (auto _ : state) {
    store::Page<store::WorkOrder> page = store::ListWorkOrders(ctx, b.db->db(), b.scope, 50, f);
    f.cursor = page.next_cursor;
    ++pages;
  }
  state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_WorkOrderListPage);

void BM_WorkOrderListSearch(benchmark::State& state) {
  OrderBook& b = Book();
  Context ctx;
  store::WorkOrderFilter f;
  f.search = state.range(0) == 0 ? "Vessel 12" : "C2021-000123";
  for (auto _ : state) {
    benchmark::DoNotOptimize(store::ListWorkOrders(ctx, b.db->db(), b.scope, 50, f));
  }
}
BENCHMARK(BM_WorkOrderListSearch)->Arg(0)->Arg(1);

}  // namespace
}  // namespace vorlo
