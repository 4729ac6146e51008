// The audience routines of the communication service on SQLite (a file, as in production), over
// two marinas of 20,000 and 40,000 reachable customers, each with an e-mail address and a
// marketing consent (every third one withdrawn since):
//
// - Resolve with every filter set (explicit customers naming all of them, contract kinds and
//   terms, presence on a berth group, right holders, deadlines): one statement per filter
//   besides the reachable customers and the marina's zone ("statements" counter); the larger
//   marina within about 2.2 × the smaller.
// - Classify of every customer for a promotional message: the customers and their latest
//   consents, two statements; the larger within about 2.2 × the smaller. The two statements
//   are also timed apart.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "domain/comms/service.h"
#include "migrations/runner.h"
#include "statement_counter.h"
#include "store/customers.h"
#include "store/db/db.h"
#include "store/db/testdb.h"

namespace vorlo {
namespace {

struct AudienceMarina {
  store::MarinaScope scope;
  std::vector<std::string> customers;
};

struct AudienceBook {
  std::unique_ptr<store::TestDB> db;
  Time now{};
  AudienceMarina small, large;
};

AudienceMarina AddAudienceMarina(const Context& ctx, store::DB& db, const std::string& org,
                                 const std::string& slug, int customers, Time now) {
  AudienceMarina m;
  db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    std::string id = store::NewID();
    tx.Exec(c,
            "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
            "VALUES (?, ?, ?, 'Bench', ?, ?)",
            {id, org, slug, now, now});
    m.scope = store::MarinaScope::Unchecked(id, org);
    for (int i = 0; i < customers; ++i) {
      std::string cid = store::NewID();
      tx.Exec(c,
              "INSERT INTO customers (id, marina_id, kind, last_name, emails, created_at, "
              "updated_at) VALUES (?, ?, 'person', 'Rossi', "
              "'[{\"label\":\"home\",\"value\":\"r@example.org\"}]', ?, ?)",
              {cid, id, now, now});
      for (int k = 0; k < (i % 3 == 0 ? 2 : 1); ++k) {
        store::Consent consent;
        consent.id = store::NewID();
        consent.marina_id = id;
        consent.customer_id = cid;
        consent.kind = "marketing";
        consent.policy_version = "v1";
        consent.granted = k == 0;
        consent.source = "desk";
        consent.recorded_at = consent.created_at = now + std::chrono::seconds(k);
        store::InsertConsent(c, tx, consent);
      }
      m.customers.push_back(cid);
    }
  });
  return m;
}

AudienceBook& Book() {
  static AudienceBook* book = [] {
    auto* b = new AudienceBook;
    Context ctx;
    b->db = std::make_unique<store::TestDB>(store::Kind::kSQLite, true);
    store::DB& db = b->db->db();
    migrations::Migrate(ctx, db);
    b->now = store::UTC(std::chrono::system_clock::now());
    std::string org = store::NewID();
    db.Exec(ctx,
            "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, 'B', ?, ?)",
            {org, b->now, b->now});
    b->small = AddAudienceMarina(ctx, db, org, "bench-20k", 20000, b->now);
    b->large = AddAudienceMarina(ctx, db, org, "bench-40k", 40000, b->now);
    return b;
  }();
  return *book;
}

const AudienceMarina& MarinaOf(const benchmark::State& state) {
  return state.range(0) == 0 ? Book().small : Book().large;
}

// Arg 0: 20,000 customers; 1: 40,000.
void BM_ResolveEveryFilter(benchmark::State& state) {
  const AudienceMarina& m = MarinaOf(state);
  AudienceBook& b = Book();
  Context ctx;
  comms::Audience a;
  a.customer_ids = m.customers;
  a.contract_kinds = {"mooring"};
  a.terms = {"annual"};
  a.groups = {store::NewID()};
  a.holders = true;
  a.with_deadlines_within_days = 30;
  int64_t statements = 0;
  for (auto _ : state) {
    bench::StatementCounter counter(b.db->db());
    benchmark::DoNotOptimize(comms::Resolve(ctx, counter, m.scope, a, b.now));
    statements = counter.statements;
  }
  state.counters["statements"] = static_cast<double>(statements);
}
BENCHMARK(BM_ResolveEveryFilter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Arg 0: 20,000 customers; 1: 40,000.
void BM_ClassifyPromotional(benchmark::State& state) {
  const AudienceMarina& m = MarinaOf(state);
  AudienceBook& b = Book();
  Context ctx;
  int64_t statements = 0;
  size_t pending = 0;
  for (auto _ : state) {
    bench::StatementCounter counter(b.db->db());
    std::vector<comms::Classified> list =
        comms::Classify(ctx, counter, m.scope, "promotional", m.customers);
    pending = 0;
    for (const comms::Classified& k : list) pending += k.status == "pending" ? 1 : 0;
    statements = counter.statements;
  }
  state.counters["statements"] = static_cast<double>(statements);
  state.counters["pending"] = static_cast<double>(pending);
}
BENCHMARK(BM_ClassifyPromotional)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The two statements of Classify apart. Arg 0/1 as above; Arg 2: 0 customers, 1 consents.
void BM_ClassifyParts(benchmark::State& state) {
  const AudienceMarina& m = MarinaOf(state);
  AudienceBook& b = Book();
  Context ctx;
  for (auto _ : state) {
    if (state.range(1) == 0) {
      benchmark::DoNotOptimize(store::CustomersByIDs(ctx, b.db->db(), m.scope, m.customers));
    } else {
      benchmark::DoNotOptimize(
          store::LatestConsents(ctx, b.db->db(), m.scope, "marketing", m.customers));
    }
  }
}
BENCHMARK(BM_ClassifyParts)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
