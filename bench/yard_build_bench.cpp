// The quote build and the yard item list on SQLite (a file, as in production):
//
// - Build/25 and /50: that many selected packages of 20 lines each. "statements" counts what
//   one build sends: one read per selected item, two per selected package and a fixed number
//   more (customer, vessel, the catalogue's variables and tables, the items, their settings,
//   the qualifications and the work types; the default work type only when no package gives
//   one; no price lookup without a price-list service). The bound: 50 ≤ 2.2 × 25.
// - ListYardItems/first and /last: a page of 200 of 5,000 yard items with their settings,
//   against PlainItemsSelect: the same 200 items and settings in one plain SELECT (the bound:
//   1.5 times).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "clock/clock.h"
#include "domain/yardquote/build.h"
#include "domain/yardquote/catalog.h"
#include "domain/yardquote/service.h"
#include "migrations/runner.h"
#include "statement_counter.h"
#include "store/catalog.h"
#include "store/db/db.h"
#include "store/db/testdb.h"
#include "store/yard_catalog.h"
#include "store/yard_formulas.h"

namespace vorlo {
namespace {

// A seeded marina on a SQLite file, with the ids the benchmarks need to address its customer,
// vessel, items and packages. The service keeps pointers to the database and to the clock member,
// so it is declared after both and destroyed before them. For the same reason a YardShop has to
// stay where it was constructed: a moved one would leave the service pointing at the old clock.
struct YardShop {
  Context ctx;
  std::unique_ptr<store::TestDB> tdb;
  store::MarinaScope scope;
  clock::Fake clock;
  std::unique_ptr<yardquote::Service> svc;
  std::string customer = store::NewID(), vessel = store::NewID();
  std::vector<std::string> items;
  std::vector<std::string> packages;

  // Needs an item_count of at least 20, even with no packages, because the package lines below
  // take the first 20 items by index.
  YardShop(int item_count, int package_count) {
    const Time now = store::UTC(std::chrono::system_clock::now());
    // The service's clock stands at the same instant that is written as the creation time of the
    // rows, so time does not advance between iterations.
    clock.Set(now);
    tdb = std::make_unique<store::TestDB>(store::Kind::kSQLite, true);
    store::DB& db = tdb->db();
    migrations::Migrate(ctx, db);
    const std::string org = store::NewID(), marina = store::NewID(), rc = store::NewID();
    // The scope is made from the two new ids before their rows exist; the inserts below must use
    // the same pair.
    scope = store::MarinaScope::Unchecked(marina, org);
    // One transaction holds all the rows, so seeding 5,000 items does not pay for a commit per
    // row. Parents are inserted before the rows that carry their ids.
    db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      tx.Exec(c, "INSERT INTO organizations (id, name, created_at, updated_at) "
                 "VALUES (?, 'O', ?, ?)", {org, now, now});
      tx.Exec(c, "INSERT INTO marinas (id, organization_id, slug, name, created_at, "
                 "updated_at) VALUES (?, ?, 'bench', 'Bench', ?, ?)", {marina, org, now, now});
      tx.Exec(c, "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, "
                 "updated_at) VALUES (?, ?, 'YARD', '{}', ?, ?)", {rc, marina, now, now});
      tx.Exec(c, "INSERT INTO customers (id, marina_id, kind, last_name, created_at, "
                 "updated_at) VALUES (?, ?, 'person', 'Rossi', ?, ?)", {customer, marina, now, now});
      tx.Exec(c, "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
                 "updated_at) VALUES (?, ?, 'Aria', 1200, 400, ?, ?)", {vessel, marina, now, now});
      for (int i = 0; i < item_count; ++i) {
        store::Item it;
        it.id = store::NewID();
        // Padded to five digits so that text order equals number order: IT00999 sorts before
        // IT01000. The plain SELECT relies on this when it starts its last page after a fixed
        // code.
        it.code = fmt::format("IT{:05}", i);
        it.name = store::JSON(R"({"it":"Voce"})");
        it.description = store::JSON("{}");
        // Both types are in the lists that the two item benchmarks filter on, so no seeded item is
        // filtered out by its type.
        it.item_type = i % 2 == 0 ? "service" : "material";
        it.unit = "piece";
        it.vat_rate_bp = 2200;
        it.revenue_class_id = rc;
        it.created_at = it.updated_at = now;
        store::InsertItem(c, tx, scope, it);
        items.push_back(it.id);
        // Every item gets a settings row, so both ways of listing have settings to load for each
        // of the 200 items on a page.
        store::YardItemSettings ys;
        ys.item_id = it.id;
        ys.qty_formula = "loa * 2";
        ys.category = "hull";
        store::SaveYardItemSettings(c, tx, scope, ys, 0, now);
      }
      store::WorkType wt;
      wt.id = store::NewID();
      wt.code = "HAUL";
      wt.name = store::JSON(R"({"it":"Alaggio"})");
      wt.created_at = wt.updated_at = now;
      store::InsertWorkType(c, tx, scope, wt);
      std::vector<yardquote::PackageLine> lines;
      for (int l = 0; l < 20; ++l) {
        // Sequence numbers start at 1 while the item index starts at 0. Every package uses the
        // same 20 items, so more packages mean more lines but no more distinct items.
        lines.push_back({.seq = l + 1, .item_id = items[static_cast<size_t>(l)],
                         .qty_formula = "round(loa * beam / 10, 1)", .price_formula = "12"});
      }
      // Serialized once, since all packages store identical lines.
      const std::string lines_json = yardquote::LinesJSON(lines);
      for (int p = 0; p < package_count; ++p) {
        store::WorkPackage wp;
        wp.id = store::NewID();
        wp.code = fmt::format("P{:03}", p);
        wp.name = store::JSON(R"({"it":"Pacchetto"})");
        wp.work_type_id = wt.id;
        // Has to match the version number of the row inserted just below, which holds the lines.
        wp.current_version = 1;
        wp.created_at = wp.updated_at = now;
        store::InsertWorkPackage(c, tx, scope, wp);
        store::WorkPackageVersion v;
        v.id = store::NewID();
        v.package_id = wp.id;
        v.version = 1;
        v.lines = store::JSON(lines_json);
        v.created_at = now;
        store::InsertWorkPackageVersion(c, tx, scope, v);
        packages.push_back(wp.id);
      }
    });
    svc = yardquote::NewService(yardquote::Deps{.db = &db, .clock = &clock});
  }
};

// Times whole builds of n packages. The shop and the input are made before the loop, so every
// iteration builds the same quote and seeding is not timed.
void BM_Build(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  YardShop shop(20, n);
  yardquote::BuildInput in{.customer_id = shop.customer,
                           .vessel_id = shop.vessel,
                           .quoted_on = calendar::Date::FromCivil(2026, 3, 14)};
  for (const std::string& p : shop.packages) in.selections.push_back({.package_id = p});
  store::DB& db = shop.tdb->db();
  int64_t statements = 0;
  for (auto _ : state) {
    // A new counter for each iteration, so the reported figure is the count of the last build and
    // needs no division by the iterations.
    bench::StatementCounter counter(db);
    yardquote::Built b = shop.svc->Build(shop.ctx, counter, shop.scope, in);
    // Packages that share items must still give their own lines: 25 packages make 500 lines and 50
    // make 1,000. A smaller result would make the statement count meaningless.
    if (b.lines.size() != static_cast<size_t>(20 * n)) state.SkipWithError("lines missing");
    statements = counter.statements;
  }
  state.counters["statements"] = static_cast<double>(statements);
}
BENCHMARK(BM_Build)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond);

// Built on the first call and then shared by both item benchmarks and all their runs, so 5,000
// items are seeded once and both sides read the same database. The benchmarks only read from it.
YardShop& ItemShop() {
  static YardShop shop(5000, 0);
  return shop;
}

// Finds the cursor that opens the last page by walking all pages of 200. With 5,000 items that
// page starts after the first 4,800.
std::string LastCursor(YardShop& shop) {
  std::string cursor;
  std::string last;
  store::YardItemFilter f;
  f.item_types = {"service", "labour", "material", "product", "fee"};
  for (;;) {
    f.cursor = cursor;
    auto page = store::ListYardItems(shop.ctx, shop.tdb->db(), shop.scope, 200, f);
    // The page without a successor is the last one, so the answer is the cursor it was requested
    // with, not the empty one it returned. If everything fits on one page, the result is empty.
    if (page.next_cursor.empty()) return last;
    last = cursor = page.next_cursor;
  }
}

void BM_ListYardItems(benchmark::State& state) {
  YardShop& shop = ItemShop();
  store::YardItemFilter f;
  f.item_types = {"service", "labour", "material", "product", "fee"};
  // The walk to the last page happens before the loop and is not timed.
  f.cursor = state.range(0) == 0 ? "" : LastCursor(shop);
  for (auto _ : state) {
    auto page = store::ListYardItems(shop.ctx, shop.tdb->db(), shop.scope, 200, f);
    // Both item benchmarks insist on 200 rows; a shorter page would do less work and spoil the
    // comparison.
    if (page.items.size() != 200) state.SkipWithError("short page");
    benchmark::DoNotOptimize(page);
  }
}
// The argument is 0 for the first page and 1 for the last. The plain SELECT takes the same values,
// so runs pair up by argument.
BENCHMARK(BM_ListYardItems)->ArgName("last")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PlainItemsSelect(benchmark::State& state) {
  YardShop& shop = ItemShop();
  // Codes start at IT00000, so IT04799 is the 4,800th item and the strict > in the query leaves
  // IT04800 to IT04999, exactly 200 rows.
  const std::string after = state.range(0) == 0 ? "" : "IT04799";
  for (auto _ : state) {
    int64_t rows = 0;
    // The callback reads columns by position: 0 to 17 are the item, 18 to 27 its settings. A
    // column added or moved in the SELECT shifts the indexes after it.
    shop.tdb->db().QueryEach(
        shop.ctx,
        "SELECT i.id, i.marina_id, i.code, i.name, i.description, i.item_type, i.unit, "
        "i.vat_rate_bp, i.vat_nature, i.price_includes_vat, i.revenue_class_id, "
        "i.external_code, i.active, i.online_visible, i.sort_order, i.version, i.created_at, "
        "i.updated_at, y.yard_enabled, y.cost_cents, y.qualification_id, y.qty_formula, "
        "y.price_formula, y.category, y.test_case, y.version, y.created_at, y.updated_at "
        "FROM items AS i "
        "LEFT JOIN yard_item_settings AS y ON y.item_id = i.id "
        "WHERE i.marina_id = ? AND i.item_type IN ('service', 'labour', 'material', 'product', 'fee') AND i.code > ? ORDER BY i.code LIMIT 200",
        std::vector<store::Value>{shop.scope.ID(), after},
        [&](const store::Row& r) {
          // Decoded as the store decodes an item and its settings.
          store::Item i;
          i.id = r.Text(0);
          i.marina_id = r.Text(1);
          i.code = r.Text(2);
          i.name = r.JsonAt(3);
          i.description = r.JsonAt(4);
          i.item_type = r.Text(5);
          i.unit = r.Text(6);
          i.vat_rate_bp = r.Int(7);
          i.vat_nature = r.Text(8);
          i.price_includes_vat = r.Bool(9);
          i.revenue_class_id = r.Text(10);
          i.external_code = r.Text(11);
          i.active = r.Bool(12);
          i.online_visible = r.Bool(13);
          i.sort_order = r.Int(14);
          i.version = r.Int(15);
          i.created_at = r.TimeAt(16);
          i.updated_at = r.TimeAt(17);
          store::YardItemSettings y;
          y.yard_enabled = r.Bool(18);
          y.cost_cents = r.Int(19);
          y.qualification_id = r.Text(20);
          y.qty_formula = r.Text(21);
          y.price_formula = r.Text(22);
          y.category = r.Text(23);
          y.test_case = r.JsonAt(24);
          y.version = r.Int(25);
          y.created_at = r.TimeAt(26);
          y.updated_at = r.TimeAt(27);
          // Without these two calls the compiler could drop decoded fields that nothing reads, and
          // the baseline would look cheaper than it is.
          benchmark::DoNotOptimize(i);
          benchmark::DoNotOptimize(y);
          ++rows;
        });
    if (rows != 200) state.SkipWithError("short page");
  }
}
BENCHMARK(BM_PlainItemsSelect)->ArgName("last")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlo
