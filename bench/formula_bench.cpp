// The yard's formulas: parse, check and evaluate one formula; price a quote snapshot; re-validate
// a catalogue. Each pair of sizes shows how the cost grows (the bounds: 2.2 times for twice the
// input):
//
// - ParseCheckEval/250 and /500: a formula of 250 and of 500 bytes, balanced so the depth stays
//   within the limit.
// - Compute/1000 and /2000: a snapshot of that many item lines, each with a quantity formula
//   and a found list price.
// - Revalidate/1 and /2: 20 packages of 20 lines and 200 item formulas, or twice that, on
//   SQLite; "statements" counts what one re-validation sends (1 + one per package + 2, and no
//   price lookup without a price-list service).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "clock/clock.h"
#include "domain/formula/formula.h"
#include "domain/yardquote/catalog_env.h"
#include "domain/yardquote/price/snapshot.h"
#include "domain/yardquote/service.h"
#include "domain/yardquote/validator.h"
#include "migrations/runner.h"
#include "statement_counter.h"
#include "store/catalog.h"
#include "store/db/db.h"
#include "store/db/testdb.h"
#include "store/yard_catalog.h"
#include "store/yard_formulas.h"

namespace vorlo {
namespace {

using qty::Milli;

// Terms "loa*beam*draft" joined pairwise in parentheses, padded with blanks to `bytes`.
std::string BalancedFormula(size_t bytes) {
  // The lambda gets itself as an argument because it can't call itself by name. Halving keeps the
  // nesting near log2(n): three terms give (t+(t+t)), 14 terms nest four deep.
  auto join = [](auto&& self, int n) -> std::string {
    if (n == 1) return "loa*beam*draft";
    return "(" + self(self, n / 2) + "+" + self(self, n - n / 2) + ")";
  };
  // Takes as many terms as fit. A term has 14 bytes and each join adds 3, so n terms take 17n - 3:
  // 14 terms are 235 bytes, and a fifteenth would make 252, over 250.
  int n = 1;
  while (join(join, n + 1).size() <= bytes) ++n;
  std::string f = join(join, n);
  // The blanks bring the text to the exact size: 15 of them for 250 bytes, 10 for 500. `bytes`
  // must be at least 14, the length of one term, or the subtraction wraps around.
  f.append(bytes - f.size(), ' ');
  return f;
}

void BM_FormulaParseCheckEval(benchmark::State& state) {
  const std::string src = BalancedFormula(static_cast<size_t>(state.range(0)));
  formula::Decls decls;
  formula::Env env;
  // Check looks names up in decls and Eval in env, so both must hold the three names used by
  // BalancedFormula.
  for (const char* name : {"loa", "beam", "draft"}) {
    decls[name] = formula::VarDecl{.name = name, .kind = formula::Kind::kNumber};
    // Milli(1500) is 1.5, so a term is 3.375 and the 14 terms of the smaller formula add up to
    // 47.25.
    env.vars[name] = formula::Number(Milli(1500));
  }
  for (auto _ : state) {
    formula::Program p = formula::Parse(src);
    auto issues = formula::Check(p, decls, env.tables, {});
    // A formula with issues would give a time that says nothing about valid ones, so the run is
    // reported as an error.
    if (!issues.empty()) state.SkipWithError("the formula has issues");
    benchmark::DoNotOptimize(formula::Eval(p, env));
  }
}
BENCHMARK(BM_FormulaParseCheckEval)->Arg(250)->Arg(500);

// Builds the whole input of Compute in memory: vessel, items, prices and lines. Items and prices
// share their keys, and a line refers to them by item id.
yardquote::price::Snapshot BenchSnapshot(int lines) {
  namespace price = yardquote::price;
  price::Snapshot s;
  s.language_version = 1;
  s.quoted_on = "2026-03-14";
  s.vessel["loa"] = price::VariableValue{.kind = "number", .num = Milli(12000)};
  s.vessel["beam"] = price::VariableValue{.kind = "number", .num = Milli(4000)};
  for (int i = 0; i < 50; ++i) {
    const std::string id = fmt::format("item{}", i);
    s.items[id] = price::ItemData{.item_id = id, .code = fmt::format("I{}", i),
                                  .item_type = "service", .unit = "pc",
                                  .vat = {.rate_bp = 2200}};
    // Item 7 costs 1007 cents; the differing prices keep the lines from being copies of one
    // another.
    s.prices[id] = price::UnitPrice{.item_id = id, .unit_cents = money::Cents(1000 + i),
                                    .price_list_id = "pl", .found = true};
  }
  for (int i = 0; i < lines; ++i) {
    // The lines go round the 50 items, so with 1,000 lines each item is used 20 times. The
    // quantity is round(12 × 4 / 10, 1) = 4.8.
    s.lines.push_back(price::LineSpec{.seq = i + 1, .source = "item",
                                      .item_id = fmt::format("item{}", i % 50),
                                      .qty_formula = "round(loa * beam / 10, 1)"});
  }
  return s;
}

void BM_Compute(benchmark::State& state) {
  const auto s = BenchSnapshot(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto priced = yardquote::price::Compute(s);
    // A blocking line would mean that the snapshot wasn't fully priced, and its time would not be
    // comparable.
    if (priced.totals.blocking) state.SkipWithError("blocking lines");
    benchmark::DoNotOptimize(priced);
  }
}
BENCHMARK(BM_Compute)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// A catalogue of `scale` × (20 packages of 20 lines, 200 items with formulas).
struct BenchCatalog {
  Context ctx;
  std::unique_ptr<store::TestDB> tdb;
  store::MarinaScope scope;
  clock::Fake clock;
  // Declared last and so destroyed first, because it was given the addresses of the database and
  // the clock.
  std::unique_ptr<yardquote::Service> svc;

  explicit BenchCatalog(int scale) {
    const Time now = store::UTC(std::chrono::system_clock::now());
    clock.Set(now);
    tdb = std::make_unique<store::TestDB>(store::Kind::kSQLite, true);
    store::DB& db = tdb->db();
    // The tables must exist before the transaction below fills them.
    migrations::Migrate(ctx, db);
    const std::string org = store::NewID(), marina = store::NewID(), rc = store::NewID();
    // The scope is put together from the new ids, ahead of the marina row that is inserted below.
    scope = store::MarinaScope::Unchecked(marina, org);
    db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      tx.Exec(c, "INSERT INTO organizations (id, name, created_at, updated_at) "
                 "VALUES (?, 'O', ?, ?)", {org, now, now});
      tx.Exec(c, "INSERT INTO marinas (id, organization_id, slug, name, created_at, "
                 "updated_at) VALUES (?, ?, 'bench', 'Bench', ?, ?)", {marina, org, now, now});
      tx.Exec(c, "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, "
                 "updated_at) VALUES (?, ?, 'YARD', '{}', ?, ?)", {rc, marina, now, now});
      // Keeps the item ids, which the package lines need further down.
      std::vector<std::string> items;
      for (int i = 0; i < 200 * scale; ++i) {
        store::Item it;
        it.id = store::NewID();
        it.code = fmt::format("IT{}", i);
        it.name = store::JSON(R"({"it":"Voce"})");
        it.description = store::JSON("{}");
        it.item_type = "service";
        it.unit = "piece";
        it.vat_rate_bp = 2200;
        it.revenue_class_id = rc;
        it.created_at = it.updated_at = now;
        store::InsertItem(c, tx, scope, it);
        items.push_back(it.id);
        // The settings carry the item's two formulas and follow the item they refer to.
        store::YardItemSettings ys;
        ys.item_id = it.id;
        ys.marina_id = marina;
        ys.qty_formula = "round(loa * beam / 10, 1)";
        ys.price_formula = "10 + loa";
        store::SaveYardItemSettings(c, tx, scope, ys, 0, now);
      }
      store::WorkType wt;
      wt.id = store::NewID();
      wt.marina_id = marina;
      wt.code = "HAUL";
      wt.name = store::JSON(R"({"it":"Alaggio"})");
      wt.created_at = wt.updated_at = now;
      store::InsertWorkType(c, tx, scope, wt);
      // The JSON is built once and shared by the packages. It uses the first 20 items, which exist
      // at any scale from 1 up.
      std::string lines = "[";
      for (int l = 0; l < 20; ++l) {
        if (l > 0) lines += ",";
        // Doubled braces are how fmt prints a single one, so the first line begins
        // {"seq":1,"item_id":.
        lines += fmt::format(
            R"({{"seq":{},"item_id":"{}","qty_formula":"loa * 2 + beam","price_formula":"12"}})",
            l + 1, items[static_cast<size_t>(l)]);
      }
      lines += "]";
      for (int p = 0; p < 20 * scale; ++p) {
        store::WorkPackage wp;
        wp.id = store::NewID();
        wp.marina_id = marina;
        wp.code = fmt::format("P{}", p);
        wp.name = store::JSON(R"({"it":"Pacchetto"})");
        wp.work_type_id = wt.id;
        // Must equal the version inserted below, which holds the package's lines.
        wp.current_version = 1;
        wp.created_at = wp.updated_at = now;
        store::InsertWorkPackage(c, tx, scope, wp);
        store::WorkPackageVersion v;
        v.id = store::NewID();
        v.marina_id = marina;
        v.package_id = wp.id;
        v.version = 1;
        v.lines = store::JSON(lines);
        v.created_at = now;
        store::InsertWorkPackageVersion(c, tx, scope, v);
      }
    });
    svc = yardquote::NewService(yardquote::Deps{.db = &db, .clock = &clock});
  }
};

void BM_Revalidate(benchmark::State& state) {
  BenchCatalog cat(static_cast<int>(state.range(0)));
  store::DB& db = cat.tdb->db();
  int64_t statements = 0;
  size_t issues = 0;
  for (auto _ : state) {
    // Only Revalidate is handed the counter. Loading the environment and creating the validator go
    // to db directly: they are timed but not counted. By the sum at the top of the file, 20
    // packages give 1 + 20 + 2 = 23 statements and 40 give 43.
    bench::StatementCounter counter(db);
    // A new validator per iteration, so that the issues read below belong to this pass alone.
    auto v = cat.svc->NewValidator(cat.ctx, db, cat.scope,
                                   yardquote::LoadCatalogEnv(cat.ctx, db, cat.scope));
    cat.svc->Revalidate(cat.ctx, counter, cat.scope, v);
    statements = counter.statements;
    issues = v.Issues().size();
  }
  // Looks at the last iteration, which works on the same catalogue as those before it.
  if (issues != 0) state.SkipWithError("the catalogue has issues");
  state.counters["statements"] = static_cast<double>(statements);
}
BENCHMARK(BM_Revalidate)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
