// Customer lists on 10,000 customers (SQLite in memory): one page of a search that matches a
// tenth of them, walked page by page, against one GetCustomer; a page should cost no more than
// about three reads of one customer. And the duplicate candidates with 1 and 10 e-mail
// addresses: one statement whatever the number of alternatives.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "migrations/runner.h"
#include "store/customers.h"
#include "store/db/db.h"

namespace {

using namespace vorlo;

struct CustomerFixture {
  Context ctx;
  store::DB db = store::DB::Open(ctx, "", "", true);
  store::MarinaScope scope;
  std::vector<std::string> ids;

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
    benchmark::DoNotOptimize(store::GetCustomer(f.ctx, f.db, f.scope, f.ids[i++ % f.ids.size()]));
  }
}
BENCHMARK(BM_GetCustomer);

// One page of 50 per iteration, walking the 1,000 matches page by page.
void BM_ListCustomersSearchPage(benchmark::State& state) {
  CustomerFixture& f = Shared();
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
  for (int i = 0; i < state.range(0); ++i) emails.push_back("c" + std::to_string(i * 7) + "@");
  for (auto _ : state) {
    benchmark::DoNotOptimize(store::CustomerDuplicateCandidates(
        f.ctx, f.db, f.scope, "", "RSSMRA85T10A562S", "", emails));
  }
}
BENCHMARK(BM_DuplicateCandidates)->Arg(1)->Arg(10);

}  // namespace
