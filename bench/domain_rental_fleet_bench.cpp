// The rental fleet on SQLite (a file, as in production):
//
// - BM_RentalQuote/N: the desk's quote of one unit over two hours with N active hourly formulas
//   that all fit, priced from one active list. The counter "statements" must not grow with N
//   (unit, settings, engines, extras and catalogues are read once); doubling N should stay
//   within 2.2× the time.
// - BM_RentalSlotsExpand/N and BM_RentalSlotsCount/N: a range of N half-hour slots expanded
//   into its keys and counted; doubling N should stay within 2.2× the time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/pricelist/service.h"
#include "domain/rental/fleet/service.h"
#include "marina_fixture.h"
#include "statement_counter.h"

namespace vorlo {
namespace {

// Both the fixture rows and the service's clock start from this instant. It lies inside the price
// list's 2025 validity and before the quoted day, 20 June.
const Time kRentNow = Time(std::chrono::seconds(1750000000));  // June 2025

// The service is built from pointers to the database of m and to clock, so both are declared
// before svc: members are destroyed in reverse order, and svc goes first.
struct RentBench {
  bench::BenchMarina m{store::Kind::kSQLite, 1, kRentNow};
  clock::Fake clock{kRentNow};
  std::unique_ptr<rental::fleet::Service> svc;
  auth::Principal owner;
  rental::fleet::QuoteInput quote;

  // The order of the steps matters. The revenue class comes before the item that refers to it,
  // owner and the item before the list that needs both, and the unit last, since it names the
  // vessel and the item.
  explicit RentBench(int formulas) {
    svc = std::make_unique<rental::fleet::Service>(
        rental::fleet::Deps{.db = &m.db(), .clock = &clock});
    owner = auth::Principal{.kind = "user",
                            .user_id = "",
                            .grants = {{m.scope.OrgID(), m.scope.ID(), auth::Role::kOwner}}};
    const std::string rc = store::NewID(), item = store::NewID();
    m.db().Exec(m.ctx,
                "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
                "VALUES (?, ?, 'rental', '{\"it\":\"N\"}', ?, ?)",
                {rc, m.scope.ID(), kRentNow, kRentNow});
    m.db().Exec(m.ctx,
                "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
                "revenue_class_id, created_at, updated_at) VALUES (?, ?, 'BOAT', "
                "'{\"it\":\"B\"}', 'service', 'hour', 2200, ?, ?, ?)",
                {item, m.scope.ID(), rc, kRentNow, kRentNow});
    m.db().Exec(m.ctx, "UPDATE vessels SET engines = ? WHERE id = ?",
                {std::string(R"([{"power_kw": 20}])"), m.vessel_id});
    ActivateList(item);
    auto unit = svc->CreateUnit(m.ctx, owner, m.scope.ID(),
                                {.vessel_id = m.vessel_id, .code = "RIB", .category = "rib",
                                 .seats = 6, .fuel_type = "electric", .item_id = item});
    for (int i = 0; i < formulas; ++i) {
      // The formulas differ only in code and sort, so whatever range fits one fits them all, and N
      // formulas give N candidates to price.
      svc->CreateFormula(m.ctx, owner, m.scope.ID(),
                         {.code = "H" + std::to_string(i), .name = {{"it", "Ora"}},
                          .kind = "hourly", .sort = i});
    }
    calendar::Date day = calendar::Date::FromCivil(2025, 6, 20);
    // The end slot is exclusive: 24 - 20 = 4 half-hour slots, which make the two hours of the
    // quote.
    quote = {.unit_id = unit.unit.id, .range = {{day, 20}, {day, 24}}};
  }

  // Takes one list from creation through saving to activation. The outbox and audit writer are
  // locals declared before the service that points to them, so they outlive it; owner must already
  // be set.
  void ActivateList(const std::string& item) {
    event::Outbox outbox{clock};
    audit::Writer audit{clock};
    pricelist::Service prices(
        pricelist::Deps{.db = &m.db(), .clock = &clock, .audit = &audit, .outbox = &outbox});
    pricelist::Document d = prices.Create(
        m.ctx, owner, m.scope.ID(),
        {"R", {"Noleggio", std::nullopt}, calendar::Date::FromCivil(2025, 1, 1),
         calendar::Date::FromCivil(2025, 12, 31), {"transit"}});
    // Starts from the created document's own fields, so the save adds just the primary item and
    // the one rule below.
    pricelist::SaveRequest r{d.code, d.name, d.valid_from, d.valid_to, d.contract_types,
                             d.settings, d.periods, d.bands, d.rules};
    r.settings.primary_items["transit"] = item;
    pricing::Rule rule;
    rule.stage = "base";
    rule.name = "Ora";
    rule.item_id = item;
    rule.basis = "flat";
    rule.unit = "hour";
    rule.amount_cents = money::Cents(4000);
    r.rules.push_back({rule, std::nullopt, "hour"});
    auto saved = prices.Save(m.ctx, owner, m.scope.ID(), d.id, d.version, r);
    // Activation takes the version returned by Save, because d still carries the one from before
    // the save.
    prices.Activate(m.ctx, &owner, m.scope.ID(), d.id, saved.document.version, {});
  }
};

// The fixture is built outside the timed loop. QuoteOn receives the counter in place of the
// database, so its reads are counted as they run.
void BM_RentalQuote(benchmark::State& state) {
  RentBench b(static_cast<int>(state.range(0)));
  int64_t statements = 0;
  size_t options = 0;
  for (auto _ : state) {
    // A fresh counter for each iteration keeps the figure at the statements of one quote, however
    // many iterations run.
    bench::StatementCounter counter(b.m.db());
    auto out = b.svc->QuoteOn(b.m.ctx, counter, b.m.scope, b.quote);
    statements = counter.statements;
    options = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["statements"] = static_cast<double>(statements);
  // Shows how many options came back, to check that the work really grew with N.
  state.counters["options"] = static_cast<double>(options);
}
BENCHMARK(BM_RentalQuote)->Arg(1)->Arg(20)->Arg(40)->Unit(benchmark::kMicrosecond);

// Starts at slot 16 of 1 June and ends n slots later. As 480 half hours are 10 days and 1,920 are
// 40, each range crosses many day boundaries.
rental::slots::Range Slots(int64_t n) {
  calendar::Date d = calendar::Date::FromCivil(2025, 6, 1);
  return {{d, 16}, rental::slots::After(d, 16, n)};
}

void BM_RentalSlotsExpand(benchmark::State& state) {
  rental::slots::Range r = Slots(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(rental::slots::Expand(r, 1));
}
BENCHMARK(BM_RentalSlotsExpand)->Arg(480)->Arg(960)->Arg(1920);

void BM_RentalSlotsCount(benchmark::State& state) {
  rental::slots::Range r = Slots(state.range(0));
  // Adding the two results makes one value that depends on both calls, so neither can be optimized
  // away; the time covers the pair.
  for (auto _ : state) benchmark::DoNotOptimize(rental::slots::Count(r) + rental::slots::Days(r));
}
BENCHMARK(BM_RentalSlotsCount)->Arg(480)->Arg(960)->Arg(1920);

}  // namespace
}  // namespace vorlo
