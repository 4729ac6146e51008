// Re-pricing a move on SQLite (a file, as in production): the contract service as the ledger's
// move pricer, over two active annual moorings (2025-07-01 to 2026-06-30) priced by the
// surface of their berth at 50.00 a square metre. BM_PriceSingleMove prices one contract's
// stay from 2026-01-01 moved to a larger free berth; BM_PriceSwap prices the two contracts'
// stays exchanging berths over the same nights. Pricing a swap must cost at most 2.2× a single
// move. Nothing is written.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "domain/auth/principal.h"
#include "domain/contract/move_price.h"
#include "domain/contract/service.h"
#include "domain/pricelist/service.h"
#include "occupancy_harbour.h"

namespace vorlo {
namespace {

using calendar::Date;

struct Moorings : bench::OccBenchHarbour {
  std::unique_ptr<pricelist::Service> prices;
  std::unique_ptr<contract::Service> contracts;
  std::unique_ptr<occupancy::MovePricer> pricer;
  auth::Principal owner;
  std::string customer;
  std::vector<store::Allocation> stays;  // of the contracts on berths 0 and 1

  Moorings() : OccBenchHarbour(store::Kind::kSQLite, 3) {
    const Time now = clock.Now();
    prices = std::make_unique<pricelist::Service>(pricelist::Deps{
        .db = &db(), .clock = &clock, .audit = &audit, .outbox = &outbox});
    contracts = std::make_unique<contract::Service>(
        contract::Deps{.db = &db(), .clock = &clock, .audit = &audit, .outbox = &outbox,
                       .occupancy = svc.get(), .prices = prices.get()});
    pricer = contract::NewMovePricer(contracts.get());
    svc->SetMovePricer(pricer.get());
    owner = auth::Principal{.kind = "user", .user_id = store::NewID(),
                            .grants = {{scope.OrgID(), scope.ID(), auth::Role::kOwner}}};
    customer = store::NewID();
    db().Exec(ctx, "INSERT INTO users (id, email, name, created_at, updated_at) VALUES"
                   " (?, 'o@porto.it', 'Owner', ?, ?)",
              {owner.user_id, now, now});
    db().Exec(ctx, "INSERT INTO customers (id, marina_id, kind, first_name, last_name,"
                   " created_at, updated_at) VALUES (?, ?, 'person', 'Anna', 'Rossi', ?, ?)",
              {customer, scope.ID(), now, now});
    // Berths 1 and 2 are larger, so moving there costs more.
    db().Exec(ctx, "UPDATE berths SET length_cm = 1500, width_cm = 500 WHERE id IN (?, ?)",
              {berths[1], berths[2]});
    ActivateAnnualList(now);
    for (size_t b = 0; b < 2; ++b) {
      contract::MooringInput in;
      in.term = "annual";
      in.customer_id = customer;
      in.vessel_id = vessel_id;
      in.starts_on = Date::FromCivil(2025, 7, 1);
      contract::Segment s;
      s.resource_type = "berth";
      s.resource_id = berths[b];
      s.first = in.starts_on;
      s.last = Date::FromCivil(2026, 6, 30);
      in.placements = {s};
      contract::PolicyInput pol;
      pol.reprice_on_move = true;
      in.policy = pol;
      in.activate = true;
      store::Contract c = contracts->CreateContract(ctx, &owner, scope.ID(), in).row;
      for (const store::Allocation& a : contract::ContractAllocs(ctx, db(), scope, c.id)) {
        if (a.status == "active") stays.push_back(a);
      }
    }
  }

  // A list of annual moorings at 50.00 a square metre of berth, on its own item and class.
  void ActivateAnnualList(Time now) {
    const std::string rc = store::NewID(), item = store::NewID();
    db().Exec(ctx, "INSERT INTO revenue_classes (id, marina_id, code, name, created_at,"
                   " updated_at) VALUES (?, ?, 'moor', '{\"it\":\"Ormeggi\"}', ?, ?)",
              {rc, scope.ID(), now, now});
    db().Exec(ctx, "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp,"
                   " revenue_class_id, created_at, updated_at) VALUES (?, ?, 'MOORING',"
                   " '{\"it\":\"Ormeggio\"}', 'berth_fee', 'night', 2200, ?, ?, ?)",
              {item, scope.ID(), rc, now, now});
    pricelist::Document d = prices->Create(
        ctx, owner, scope.ID(),
        {"ANN", {"Annuale", std::nullopt}, Date::FromCivil(2025, 1, 1),
         Date::FromCivil(2027, 12, 31), {"annual"}});
    pricelist::SaveRequest r{d.code, d.name, d.valid_from, d.valid_to, d.contract_types,
                             d.settings, d.periods, d.bands, d.rules};
    r.settings.primary_items["annual"] = item;
    pricing::Rule rule;
    rule.stage = "base";
    rule.name = "Notte";
    rule.item_id = item;
    rule.basis = "per_m2_berth";
    rule.unit = "year";
    rule.unit_cents = money::Cents(5000);
    r.rules.push_back({rule, std::nullopt, "night"});
    auto saved = prices->Save(ctx, owner, scope.ID(), d.id, d.version, r);
    prices->Activate(ctx, &owner, scope.ID(), d.id, saved.document.version, {});
  }

  // The leg of stay `i` moved to berth `to` from 2026-01-01.
  occupancy::MoveLeg Leg(size_t i, size_t to) const {
    occupancy::Target t;
    t.resource_type = "berth";
    t.resource_id = berths[to];
    std::optional<occupancy::MoveLeg> leg = occupancy::Service::LegOf(
        stays[i], stays[i].version, t, std::nullopt, Date::FromCivil(2026, 1, 1));
    if (!leg) throw Error("bench: no leg");
    return *leg;
  }
};

Moorings& Book() {
  static Moorings* m = new Moorings;
  return *m;
}

void PriceLegs(benchmark::State& state, const std::vector<occupancy::MoveLeg>& legs) {
  Moorings& m = Book();
  int64_t delta = 0;
  for (auto _ : state) {
    std::optional<occupancy::MovePrice> p =
        m.pricer->PriceMove(m.ctx, m.owner, m.scope.ID(), legs, std::nullopt);
    if (!p || !p->effect) {
      state.SkipWithError("the move was not priced");
      break;
    }
    delta = p->effect->delta_cents;
  }
  state.counters["legs"] = static_cast<double>(legs.size());
  state.counters["delta_cents"] = static_cast<double>(delta);
}

void BM_PriceSingleMove(benchmark::State& state) {
  Moorings& m = Book();
  PriceLegs(state, {m.Leg(0, 2)});
}
BENCHMARK(BM_PriceSingleMove)->Unit(benchmark::kMillisecond);

void BM_PriceSwap(benchmark::State& state) {
  Moorings& m = Book();
  PriceLegs(state, {m.Leg(0, 1), m.Leg(1, 0)});
}
BENCHMARK(BM_PriceSwap)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
