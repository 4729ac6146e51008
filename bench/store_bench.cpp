// The map save on a map of 10,000 berths (SQLite): loading the map's element rows, and loading
// plus saving it with one berth changed. The save must cost statements in proportion to the
// rows changed (the "statements" counter), not to the map's size, and stay within a small
// multiple of the load.
//
// Customer lists on 10,000 customers (SQLite in memory): one page of a search that matches a
// tenth of them, walked page by page, against one GetCustomer; a page should cost no more than
// about three reads of one customer. And the duplicate candidates with 1 and 10 e-mail
// addresses: one statement whatever the number of alternatives.
//
// The catalogue's item list on 10,000 items (SQLite in memory), walked page by page with the
// largest page (200), against one GetItem: a page should cost no more than about three reads of
// one item. And the price-class counts of 500 classes over 1,500 berths: one grouped query per
// element table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "statement_counter.h"
#include "migrations/runner.h"
#include "store/catalog.h"
#include "store/customers.h"
#include "store/db/db.h"
#include "store/db/testdb.h"
#include "store/map_elements.h"
#include "store/maps.h"

namespace vorlo {
namespace {

// Sets single reads, list pages and a map save side by side on tables of 10,000 rows, so that
// their times can be compared. The fixtures for the map, the customers and the catalogue are built
// on first use through SharedMap, Shared and SharedCatalog and kept for later runs, outside the
// timed loops. The map save is the one benchmark that writes; the others only read. The list
// benchmarks carry the cursor from one iteration to the next, so their times average over the
// pages walked and not just the first.
constexpr int kBerths = 10000;

struct BigMap {
  std::unique_ptr<store::TestDB> db;
  store::MarinaScope scope;
  std::string map_id;
};

BigMap& SharedMap() {
  // Runs once. The object is not deleted, so it outlives the benchmarks, and what the save
  // benchmark changes in it stays for later runs.
  static BigMap* big = [] {
    auto* b = new BigMap();
    Context ctx;
    b->db = std::make_unique<store::TestDB>(store::Kind::kSQLite, true);
    migrations::Migrate(ctx, b->db->db());
    std::string org = store::NewID(), marina = store::NewID();
    Time now = store::UTC(std::chrono::system_clock::now());
    b->db->db().Exec(ctx, "INSERT INTO organizations (id, name, created_at, updated_at) "
                          "VALUES (?, 'O', ?, ?)", {org, now, now});
    b->db->db().Exec(ctx, "INSERT INTO marinas (id, organization_id, slug, name, created_at, "
                          "updated_at) VALUES (?, ?, 'bench', 'Bench', ?, ?)",
                     {marina, org, now, now});
    // Built from the two ids alone, without a database; it fits here because the marina row with
    // these ids was written just above.
    b->scope = store::MarinaScope::Unchecked(marina, org);
    store::Map m;
    m.id = store::NewID();
    m.kind = "water";
    m.name = store::JSON(R"({"it":"Darsena"})");
    m.width_cm = m.height_cm = 500000;
    m.water_polygons = m.land_polygons = store::JSON("[]");
    m.created_at = m.updated_at = now;
    store::InsertMap(ctx, b->db->db(), b->scope, m);
    b->map_id = m.id;
    store::MapElements wanted;
    for (int i = 0; i < kBerths; ++i) {
      store::Berth berth;
      berth.id = store::NewID();
      berth.code = "B" + std::to_string(i);
      // A grid of 20 rows with 500 berths each: berth 1234 lies at x 117000, y 4000. The steps of
      // 500 and 2,000 cm leave room for the width of 450 and the length of 1,500, and the last
      // berth is still well inside the 500,000 cm map.
      berth.anchor_x_cm = 500 * (i % 500);
      berth.anchor_y_cm = 2000 * (i / 500);
      berth.width_cm = 450;
      berth.length_cm = berth.max_loa_cm = 1500;
      berth.max_beam_cm = 400;
      berth.mooring_type = "mooring_line";
      berth.attributes = store::Strings{"transit_only"};
      berth.created_at = berth.updated_at = now;
      wanted.berths.push_back(berth);
    }
    b->db->db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      // An empty stored state makes every berth count as new, so the same code that saves a change
      // also fills the map.
      store::SaveMapElements(c, tx, b->scope, b->map_id, store::MapElements{}, wanted);
    });
    return b;
  }();
  return *big;
}

void BM_LoadMap10kBerths(benchmark::State& state) {
  BigMap& b = SharedMap();
  Context ctx;
  for (auto _ : state) {
    b.db->db().ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
      benchmark::DoNotOptimize(store::LoadMapElements(c, tx, b.scope, b.map_id));
    });
  }
}
BENCHMARK(BM_LoadMap10kBerths)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveMap10kBerthsOneChanged(benchmark::State& state) {
  BigMap& b = SharedMap();
  Context ctx;
  int64_t statements = 0;
  int64_t round = 0;
  for (auto _ : state) {
    b.db->db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      store::MapElements stored = store::LoadMapElements(c, tx, b.scope, b.map_id);
      store::MapElements wanted = stored;
      // round starts at 0, so the depth goes 301, 300, 301: each round differs from the one before
      // and there is a changed row to write. With a constant depth, later rounds would find no
      // difference. The index is a position in the loaded list, whatever code that berth has.
      wanted.berths[kBerths / 2].depth_cm = 300 + (++round % 2);
      // Created after the load, so the reported statements are those of the save alone, though the
      // time covers both.
      bench::StatementCounter counter(tx);
      store::SaveMapElements(c, counter, b.scope, b.map_id, stored, wanted);
      statements = counter.statements;
    });
  }
  state.counters["statements"] = static_cast<double>(statements);
}
BENCHMARK(BM_SaveMap10kBerthsOneChanged)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vorlo

namespace {

using namespace vorlo;

// The order of the members matters: they are initialised from top to bottom, and db is opened with
// ctx.
struct CustomerFixture {
  Context ctx;
  store::DB db = store::DB::Open(ctx, "", "", true);
  store::MarinaScope scope;
  std::vector<std::string> ids;

  // Prints the message before passing the error on, as the fixture is built inside a benchmark
  // function, where an uncaught exception ends the program.
  CustomerFixture() {
    try {
      Setup();
    } catch (const Error& e) {
      std::fprintf(stderr, "bench set-up: %s\n", e.what());
      throw;
    }
  }
  void Setup() {
    migrations::Migrate(ctx, db);
    Time now(std::chrono::seconds(1750000000));
    std::string org = store::NewID(), marina = store::NewID();
    db.Exec(ctx, "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, ?, ?, ?)",
            {org, "o", now, now});
    db.Exec(ctx,
            "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            {marina, org, "bench-marina", "bench-marina", now, now});
    scope = store::MarinaScope::Unchecked(marina, org);
    db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      for (int i = 0; i < 10000; ++i) {
        store::Customer cu;
        cu.id = store::NewID();
        cu.marina_id = marina;
        cu.kind = "person";
        cu.last_name = "rossi" + std::to_string(i);
        cu.billing_address = store::JSON("{}");
        cu.locale = "it";
        cu.emails = store::JSON("[]");
        cu.phones = store::JSON("[]");
        // Every tenth customer gets the word the search benchmark looks for, 1,000 in all: number
        // 20 reads rossi20 velista, number 21 rossi21 cliente, each followed by an e-mail address.
        // The address is only in this text; the emails field stays an empty list.
        cu.search_text = cu.last_name + (i % 10 == 0 ? " velista" : " cliente") + " c" +
                         std::to_string(i) + "@example.it";
        cu.created_at = cu.updated_at = now;
        store::InsertCustomer(c, tx, cu);
        ids.push_back(cu.id);
      }
    });
  }
};

CustomerFixture& Shared() {
  static CustomerFixture f;
  return f;
}

void BM_GetCustomer(benchmark::State& state) {
  CustomerFixture& f = Shared();
  size_t i = 0;
  for (auto _ : state) {
    // Walks through the ids and starts again after the last, so the reads are spread over the
    // customers instead of repeating one row.
    benchmark::DoNotOptimize(store::GetCustomer(f.ctx, f.db, f.scope, f.ids[i++ % f.ids.size()]));
  }
}
BENCHMARK(BM_GetCustomer);

// One page of 50 per iteration, walking the 1,000 matches page by page.
void BM_ListCustomersSearchPage(benchmark::State& state) {
  CustomerFixture& f = Shared();
  // Kept outside the loop, so each iteration continues where the last page ended. The 1,000
  // matches make 20 pages of 50.
  std::string cursor;
  for (auto _ : state) {
    auto page = store::ListCustomers(f.ctx, f.db, f.scope, {.search = "velista"}, 50, cursor);
    cursor = page.next_cursor;
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_ListCustomersSearchPage);

// The same page size without a search: the cost of reading and decoding 51 rows.
void BM_ListCustomersPage(benchmark::State& state) {
  CustomerFixture& f = Shared();
  // The 10,000 customers make 200 pages here, ten times the walk of the search.
  std::string cursor;
  for (auto _ : state) {
    auto page = store::ListCustomers(f.ctx, f.db, f.scope, {}, 50, cursor);
    cursor = page.next_cursor;
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_ListCustomersPage);

void BM_DuplicateCandidates(benchmark::State& state) {
  CustomerFixture& f = Shared();
  std::vector<std::string> emails;
  // Gives c0@, c7@, c14@ and so on, up to c63@ for ten; each fragment occurs in the search_text of
  // exactly one customer.
  for (int i = 0; i < state.range(0); ++i) emails.push_back("c" + std::to_string(i * 7) + "@");
  for (auto _ : state) {
    benchmark::DoNotOptimize(store::CustomerDuplicateCandidates(
        f.ctx, f.db, f.scope, "", "RSSMRA85T10A562S", "", emails));
  }
}
BENCHMARK(BM_DuplicateCandidates)->Arg(1)->Arg(10);

struct CatalogFixture {
  Context ctx;
  store::DB db = store::DB::Open(ctx, "", "", true);
  store::MarinaScope scope;
  std::vector<std::string> ids;

  CatalogFixture() {
    try {
      Setup();
    } catch (const Error& e) {
      std::fprintf(stderr, "bench set-up: %s\n", e.what());
      throw;
    }
  }
  void Setup() {
    migrations::Migrate(ctx, db);
    Time now(std::chrono::seconds(1750000000));
    std::string org = store::NewID(), marina = store::NewID(), map = store::NewID();
    db.Exec(ctx, "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, ?, ?, ?)",
            {org, "o", now, now});
    db.Exec(ctx,
            "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            {marina, org, "bench-catalog", "bench-catalog", now, now});
    scope = store::MarinaScope::Unchecked(marina, org);
    db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      store::RevenueClass rc;
      rc.id = store::NewID();
      rc.code = "services";
      rc.name = store::JSON(R"({"it":"Servizi"})");
      rc.created_at = rc.updated_at = now;
      store::InsertRevenueClass(c, tx, scope, rc);
      for (int i = 0; i < 10000; ++i) {
        store::Item it;
        it.id = store::NewID();
        it.code = "ITEM" + std::to_string(i);
        // The number is spliced between two raw strings, so item 7 gets the name {"it":"Voce 7"}.
        it.name = store::JSON(R"({"it":"Voce )" + std::to_string(i) + R"("})");
        it.description = store::JSON("{}");
        it.item_type = "service";
        it.unit = "piece";
        it.vat_rate_bp = 2200;
        it.revenue_class_id = rc.id;
        // A hundred items share each value from 0 to 99, so sort_order by itself cannot give the
        // items a fixed order.
        it.sort_order = i % 100;
        it.created_at = it.updated_at = now;
        store::InsertItem(c, tx, scope, it);
        ids.push_back(it.id);
      }
      tx.Exec(c,
              "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
              "updated_at) VALUES (?, ?, 'water', '\"M\"', 100000, 100000, ?, ?)",
              {map, marina, now, now});
      // Spreading 500 classes over 1,500 berths gives three berths each: B7, B507 and B1007 are
      // all in C7.
      for (int i = 0; i < 1500; ++i) {
        tx.Exec(c,
                "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
                "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, "
                "price_class, created_at, updated_at) VALUES (?, ?, ?, ?, 0, 0, 0, 400, 1200, "
                "1150, 390, 'finger', ?, ?, ?)",
                {store::NewID(), marina, map, "B" + std::to_string(i),
                 "C" + std::to_string(i % 500), now, now});
      }
    });
  }
};

CatalogFixture& SharedCatalog() {
  static CatalogFixture f;
  return f;
}

void BM_GetItem(benchmark::State& state) {
  CatalogFixture& f = SharedCatalog();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store::GetItem(f.ctx, f.db, f.scope, f.ids[i++ % f.ids.size()]));
  }
}
BENCHMARK(BM_GetItem);

// One page of 200 per iteration, walking the 10,000 items page by page.
void BM_ListItemsPage(benchmark::State& state) {
  CatalogFixture& f = SharedCatalog();
  // Carried across iterations as in the customer lists; 50 pages of 200 cover the whole list.
  std::string cursor;
  for (auto _ : state) {
    auto page = store::ListItems(f.ctx, f.db, f.scope, 200, {}, cursor);
    cursor = page.next_cursor;
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_ListItemsPage);

// The fixture adds elements to the berths table only, so the grouping work is that of 1,500 rows
// in 500 groups, and other element tables are empty.
void BM_PriceClassCounts500(benchmark::State& state) {
  CatalogFixture& f = SharedCatalog();
  for (auto _ : state) benchmark::DoNotOptimize(store::PriceClassCounts(f.ctx, f.db, f.scope));
}
BENCHMARK(BM_PriceClassCounts500);

}  // namespace
