// Vessel views in batches: GetMany of 200 vessels, each with two owners and a skipper, reads a
// fixed number of queries (parties, their customers, measuring users, marina settings) however
// many vessels it is given; the "queries" counter shows it. Walking a marina of 10,000 vessels
// page by page is compared with one Get per page. SQLite in memory.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "statement_counter.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/vessel/service.h"
#include "migrations/runner.h"
#include "store/db/db.h"

namespace {

using namespace vorlo;

// Measures three ways to read vessels: views for a whole batch, the list page by page, and one
// vessel at a time. VesselFixture migrates an in-memory database and fills one marina with n
// vessels and their parties, keeping the vessel ids for the benchmarks to read back. Each
// benchmark builds its own fixture and service before its loop, so the set-up is not timed. The
// fixture must outlive the service, which is given the addresses of its database, clock, audit
// writer and outbox.
struct VesselFixture {
  Context ctx;
  store::DB db = store::DB::Open(ctx, "", "", true);
  clock::Fake clock{Time(std::chrono::seconds(1750000000))};
  audit::Writer audit{clock};
  event::Outbox outbox{clock};
  std::string org = store::NewID();
  std::string marina = store::NewID();
  std::vector<std::string> vessels;
  auth::Principal office;

  explicit VesselFixture(int n) {
    migrations::Migrate(ctx, db);
    Time now = clock.Now();
    db.Exec(ctx,
            "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, ?, ?, ?)",
            {org, "Porto", now, now});
    db.Exec(ctx,
            "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
            "VALUES (?, ?, 'porto-uno', 'Porto', ?, ?)",
            {marina, org, now, now});
    office.kind = "user";
    office.user_id = store::NewID();
    office.grants.push_back(auth::Grant{org, marina, auth::Role::kOffice});
    // All rows go into one transaction: 10,000 vessels need 60,000 inserts, six per vessel, and a
    // commit for each would make the set-up much slower.
    db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      for (int i = 0; i < n; ++i) {
        std::string v = store::NewID();
        tx.Exec(c,
                "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
                "updated_at) VALUES (?, ?, ?, 1200, 400, ?, ?)",
                {v, marina, "Vessel " + std::to_string(i), now, now});
        // Each of the two owners holds 500 thousandths, so the shares add up to the whole. The
        // names do not repeat: vessel 3 gets Owner 6 and Owner 7.
        for (int k = 0; k < 2; ++k) {
          std::string cust = store::NewID();
          tx.Exec(c,
                  "INSERT INTO customers (id, marina_id, kind, last_name, created_at, "
                  "updated_at) VALUES (?, ?, 'person', ?, ?, ?)",
                  {cust, marina, "Owner " + std::to_string(i * 2 + k), now, now});
          tx.Exec(c,
                  "INSERT INTO vessel_parties (id, marina_id, vessel_id, customer_id, role, "
                  "share_millis, created_at, updated_at) VALUES (?, ?, ?, ?, 'owner', 500, ?, ?)",
                  {store::NewID(), marina, v, cust, now, now});
          // The first owner is also the skipper, so a vessel has three party rows but only two
          // customers. The skipper row carries no share.
          if (k == 0) {
            tx.Exec(c,
                    "INSERT INTO vessel_parties (id, marina_id, vessel_id, customer_id, role, "
                    "created_at, updated_at) VALUES (?, ?, ?, ?, 'skipper', ?, ?)",
                    {store::NewID(), marina, v, cust, now, now});
          }
        }
        vessels.push_back(v);
      }
    });
  }
  vessel::Service MakeService() {
    return vessel::Service(vessel::Deps{&db, &clock, &audit, &outbox, {}});
  }
};

void BM_VesselGetMany(benchmark::State& state) {
  VesselFixture f(static_cast<int>(state.range(0)));
  vessel::Service svc = f.MakeService();
  // The store read and Views take a scope, not a principal, so it is built here from the fixture's
  // ids; List and Get below take the office principal.
  store::MarinaScope scope = store::MarinaScope::Unchecked(f.marina, f.org);
  int64_t queries = 0;
  for (auto _ : state) {
    // Both the load by ids and Views run through this counter, so "queries" covers the two
    // together. It is new in each iteration and the value is overwritten, so the result is the
    // count of one batch and can be compared between 20 and 200 vessels.
    bench::StatementCounter counter(f.db);
    auto rows = store::VesselsByIDs(f.ctx, counter, scope, f.vessels);
    auto views = svc.Views(f.ctx, counter, scope, rows);
    if (views.size() != f.vessels.size()) state.SkipWithError("wrong vessel count");
    queries = counter.statements;
    benchmark::DoNotOptimize(views);
  }
  state.counters["queries"] = static_cast<double>(queries);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_VesselGetMany)->Arg(20)->Arg(200);

// One page of 200 summaries, walked through the whole marina; compare per page with BM_VesselGet.
void BM_VesselListPages(benchmark::State& state) {
  VesselFixture f(10000);
  vessel::Service svc = f.MakeService();
  int64_t pages = 0;
  for (auto _ : state) {
    // An empty cursor stands for both the start and the end of the walk, hence the do-while: a
    // plain while would never read the first page. At 200 per page, 10,000 vessels take at least
    // 50 pages.
    std::string cursor;
    do {
      vessel::SummaryPage page = svc.List(f.ctx, f.office, f.marina, cursor, 200, {});
      cursor = page.next_cursor;
      ++pages;
      benchmark::DoNotOptimize(page);
    } while (!cursor.empty());
  }
  state.counters["pages"] = static_cast<double>(pages);
  // Inverts pages per second into seconds per page. The pages of all iterations are added up, to
  // match the total time.
  state.counters["per_page"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_VesselListPages)->Unit(benchmark::kMillisecond);

void BM_VesselGet(benchmark::State& state) {
  VesselFixture f(10000);
  vessel::Service svc = f.MakeService();
  size_t i = 0;
  for (auto _ : state) {
    // Moves on to another vessel in each iteration and starts over after the last, so the time is
    // not that of one row read again and again.
    vessel::Vessel v = svc.Get(f.ctx, f.office, f.marina, f.vessels[i++ % f.vessels.size()]);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_VesselGet);

}  // namespace
