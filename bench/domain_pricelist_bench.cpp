// The price-list service. BM_PriceListQuoteReads counts the statements of the reads a quote
// makes (the serving list, its periods, bands and rules, the items of its snapshot) for lists
// of 10, 50 and 200 rules over 1 and 20 items: the count stays the same, the rows per
// statement grow. BM_PriceListQuote times the service Quote of a 3-night stay against a list
// of 50 rules and 10 periods. BM_PriceListActivate times the activation of a draft of 500
// rules and 200 items (validation, item snapshots, content hash). BM_PriceListMatrix prices a
// matrix of 20 bands by 12 periods through the service, to set beside BM_PriceListQuote: one
// matrix is 240 engine quotes on one catalogue load. BM_PriceListEngineQuote and
// BM_PriceListEngineMatrix set the engine alone side by side on that list's catalogue: one
// quote of a matrix cell's probe against the whole matrix (to stay within 300 quotes).
// SQLite on a file.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "statement_counter.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/pricelist/document.h"
#include "domain/pricelist/service.h"
#include "migrations/runner.h"
#include "pricing/matrix.h"
#include "pricing/quote.h"
#include "store/db/db.h"
#include "store/db/testdb.h"
#include "store/price_lists.h"

namespace {

using namespace vorlo;

struct PlBenchMarina {
  Context ctx;
  std::unique_ptr<store::TestDB> tdb;
  clock::Fake clock{Time(std::chrono::seconds(1735689600))};  // 1 January 2025
  audit::Writer audit{clock};
  event::Outbox outbox{clock};
  std::unique_ptr<pricelist::Service> svc;
  store::MarinaScope scope;
  auth::Principal owner;
  std::vector<std::string> items;

  explicit PlBenchMarina(int n_items) {
    tdb = std::make_unique<store::TestDB>(store::Kind::kSQLite, true);
    store::DB& db = tdb->db();
    migrations::Migrate(ctx, db);
    svc = std::make_unique<pricelist::Service>(
        pricelist::Deps{.db = &db, .clock = &clock, .audit = &audit, .outbox = &outbox});
    Time now = clock.Now();
    std::string org = store::NewID(), marina = store::NewID(), user = store::NewID();
    std::string rc = store::NewID();
    scope = store::MarinaScope::Unchecked(marina, org);
    owner = auth::Principal{.kind = "user", .user_id = user,
                            .grants = {{org, marina, auth::Role::kOwner}}};
    db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      tx.Exec(c, "INSERT INTO organizations (id, name, created_at, updated_at) "
                 "VALUES (?, 'O', ?, ?)", {org, now, now});
      tx.Exec(c, "INSERT INTO marinas (id, organization_id, slug, name, created_at, "
                 "updated_at) VALUES (?, ?, 'bench', 'Bench', ?, ?)", {marina, org, now, now});
      tx.Exec(c, "INSERT INTO users (id, email, name, created_at, updated_at) VALUES "
                 "(?, 'o@bench.it', 'Owner', ?, ?)", {user, now, now});
      tx.Exec(c, "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, "
                 "updated_at) VALUES (?, ?, 'transit', '{\"it\":\"T\"}', ?, ?)",
              {rc, marina, now, now});
      for (int i = 0; i < n_items; ++i) {
        items.push_back(store::NewID());
        tx.Exec(c, "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
                   "revenue_class_id, created_at, updated_at) VALUES (?, ?, ?, "
                   "'{\"it\":\"I\"}', 'berth_fee', 'night', 2200, ?, ?, ?)",
                {items.back(), marina, fmt::format("I{:03}", i), rc, now, now});
      }
    });
  }

  store::DB& db() { return tdb->db(); }

  // A transit draft for 2025 with `periods` periods, `bands` bands and `rules` nightly base
  // rules spread over the items.
  pricelist::Document Draft(std::string code, int periods, int bands, int rules) {
    pricelist::Document d = svc->Create(
        ctx, owner, scope.ID(),
        {code, {"Listino", std::nullopt}, calendar::Parse("2025-01-01"),
         calendar::Parse("2025-12-31"), {"transit"}});
    pricelist::SaveRequest r{d.code, d.name, d.valid_from, d.valid_to, d.contract_types,
                             d.settings, {}, {}, {}};
    r.settings.primary_items["transit"] = items.front();
    calendar::Date start = calendar::Parse("2025-01-01");
    for (int p = 0; p < periods; ++p) {
      calendar::Date from = start.AddDays(p * 365 / periods);
      calendar::Date to = start.AddDays((p + 1) * 365 / periods - 1);
      r.periods.push_back({"", fmt::format("p{}", p), fmt::format("P{:02}", p),
                           {"Periodo", std::nullopt}, "season", "", {{from, to}}});
    }
    for (int b = 0; b < bands; ++b) {
      r.bands.push_back({"", fmt::format("b{}", b), fmt::format("B{:02}", b),
                         int64_t{600 + 100 * b}, ""});
    }
    for (int i = 0; i < rules; ++i) {
      pricing::Rule rule;
      rule.stage = "base";
      rule.name = fmt::format("R{}", i);
      rule.item_id = items[static_cast<size_t>(i) % items.size()];
      rule.basis = "flat";
      rule.unit = "night";
      rule.amount_cents = money::Cents(4000 + i);
      r.rules.push_back({rule, std::nullopt, fmt::format("r{}", i)});
    }
    return svc->Save(ctx, owner, scope.ID(), d.id, d.version, r).document;
  }

  pricelist::Document Active(std::string code, int periods, int bands, int rules) {
    pricelist::Document d = Draft(std::move(code), periods, bands, rules);
    return svc->Activate(ctx, &owner, scope.ID(), d.id, d.version, {}).document;
  }
};

pricelist::QuoteRequest PlBenchStay() {
  pricelist::QuoteRequest q;
  q.contract_type = "transit";
  q.arrival = calendar::Parse("2025-07-01");
  q.departure = calendar::Parse("2025-07-04");
  q.vessel = pricing::Vessel{1000, 350, ""};
  q.quoted_on = calendar::Parse("2025-06-01");
  return q;
}

void BM_PriceListQuoteReads(benchmark::State& state) {
  PlBenchMarina m(static_cast<int>(state.range(1)));
  m.Active("Q", 10, 0, static_cast<int>(state.range(0)));
  int64_t statements = 0;
  for (auto _ : state) {
    m.db().ReadTx(m.ctx, [&](const Context& c, store::Tx& tx) {
      bench::StatementCounter counter(tx);
      store::PriceList list = pricelist::ActiveListFor(c, counter, m.scope, "transit",
                                                       calendar::Parse("2025-07-01"));
      store::PriceListChildren children =
          store::LoadPriceListChildren(c, counter, m.scope, list.id);
      benchmark::DoNotOptimize(pricelist::CatalogOf(c, counter, m.scope, list, children, {}));
      statements = counter.statements;
    });
  }
  state.counters["statements"] = static_cast<double>(statements);
}
BENCHMARK(BM_PriceListQuoteReads)
    ->Args({10, 1})
    ->Args({50, 1})
    ->Args({200, 1})
    ->Args({50, 20})
    ->Args({200, 20})
    ->Unit(benchmark::kMicrosecond);

void BM_PriceListQuote(benchmark::State& state) {
  PlBenchMarina m(5);
  m.Active("Q", 10, 0, 50);
  pricelist::QuoteRequest q = PlBenchStay();
  for (auto _ : state) benchmark::DoNotOptimize(m.svc->Quote(m.ctx, m.owner, m.scope.ID(), q));
}
BENCHMARK(BM_PriceListQuote)->Unit(benchmark::kMicrosecond);

void BM_PriceListActivate(benchmark::State& state) {
  PlBenchMarina m(200);
  int n = 0;
  std::optional<pricelist::Document> last;
  for (auto _ : state) {
    state.PauseTiming();
    // The previous list retires first, so that no activation shortens another.
    if (last) m.svc->Archive(m.ctx, m.owner, m.scope.ID(), last->id, last->version);
    pricelist::Document d = m.Draft(fmt::format("A{}", n++), 10, 0, 500);
    state.ResumeTiming();
    last = m.svc->Activate(m.ctx, &m.owner, m.scope.ID(), d.id, d.version, {}).document;
  }
}
BENCHMARK(BM_PriceListActivate)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PriceListMatrix(benchmark::State& state) {
  PlBenchMarina m(5);
  pricelist::Document d = m.Active("M", 12, 20, 50);
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.svc->Matrix(m.ctx, m.owner, m.scope.ID(), d.id, {}));
  }
}
BENCHMARK(BM_PriceListMatrix)->Unit(benchmark::kMillisecond);

// The catalogue and engine request of the matrix above, read once.
struct PlBenchEngine {
  pricing::Catalog cat;
  pricing::MatrixSpec spec;

  PlBenchEngine() {
    PlBenchMarina m(5);
    pricelist::Document d = m.Active("M", 12, 20, 50);
    cat = m.db().ReadTx(m.ctx, [&](const Context& c, store::Tx& tx) {
      return pricelist::LoadCatalog(c, tx, m.scope, d.id, {});
    });
    spec.contract_type = "transit";
    spec.rows = "bands";
    spec.channel = "desk";
    spec.quoted_on = calendar::Parse("2025-06-01");
  }
};

void BM_PriceListEngineQuote(benchmark::State& state) {
  PlBenchEngine e;
  pricing::MatrixResult grid = pricing::Matrix(e.cat, e.spec);
  pricing::Input probe = grid.cells.at(grid.cells.size() / 2).probe;
  for (auto _ : state) benchmark::DoNotOptimize(pricing::Quote(probe, e.cat));
}
BENCHMARK(BM_PriceListEngineQuote)->Unit(benchmark::kMicrosecond);

void BM_PriceListEngineMatrix(benchmark::State& state) {
  PlBenchEngine e;
  size_t cells = 0;
  for (auto _ : state) {
    pricing::MatrixResult grid = pricing::Matrix(e.cat, e.spec);
    cells = grid.cells.size();
    benchmark::DoNotOptimize(grid);
  }
  state.counters["cells"] = static_cast<double>(cells);
}
BENCHMARK(BM_PriceListEngineMatrix)->Unit(benchmark::kMillisecond);

}  // namespace
