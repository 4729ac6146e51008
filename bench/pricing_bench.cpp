// Cost of a quote against a realistic catalogue (50 rules, 10 rate periods): a week and a year
// of nights, priced by the cheapest combination of nights, weeks and months, so the search's
// cost against the stay's length shows.
#include <benchmark/benchmark.h>

#include <string>

#include "pricing/quote.h"

namespace {

using namespace vorlo::pricing;  // NOLINT

Catalog BenchCatalog() {
  Catalog c;
  c.price_list.id = "pl";
  c.price_list.code = "bench";
  c.price_list.valid_from = vorlo::calendar::Date::FromCivil(2025, 1, 1);
  c.price_list.valid_to = vorlo::calendar::Date::FromCivil(2026, 12, 31);
  c.price_list.contract_types = {"transit"};
  c.price_list.settings.primary_items = {{"transit", "berth"}};
  c.price_list.settings.split = {{"transit", "best_combination"}};
  c.price_list.settings.rounding = {{"*", "euro"}};
  c.price_list.bands = {{"S", 800, ""}, {"M", 1200, ""}, {"L", 1800, ""}, {"XL", std::nullopt, ""}};
  for (int p = 0; p < 10; ++p) {
    RatePeriod rp;
    rp.code = "p" + std::to_string(p);
    rp.kind = p < 8 ? "season" : "event";
    auto from = vorlo::calendar::Date::FromCivil(2025, 1, 1).AddDays(73 * p);
    rp.ranges.push_back({from, from.AddDays(72)});
    c.price_list.periods.push_back(rp);
  }
  Item berth{"berth", "B", "berth_fee", "night", 2200, "", true, "", "", true};
  c.items.push_back(berth);
  int seq = 0;
  const char* units[] = {"night", "week", "month"};
  for (int p = 0; p < 10; ++p) {
    for (const char* unit : units) {
      Rule r;
      r.id = "b" + std::to_string(seq);
      r.seq = ++seq;
      r.stage = "base";
      r.active = true;
      r.item_id = "berth";
      r.unit = unit;
      r.basis = "length_band";
      int64_t f = unit[0] == 'n' ? 1 : unit[0] == 'w' ? 6 : 22;
      r.amounts = {{"S", Cents(2000 * f)}, {"M", Cents(3000 * f)}, {"L", Cents(4500 * f)}};
      r.amount_cents = Cents(6000 * f);
      r.scope.periods = {"p" + std::to_string(p)};
      c.rules.push_back(r);
    }
  }
  while (c.rules.size() < 50) {
    Rule r;
    r.id = "m" + std::to_string(seq);
    r.seq = ++seq;
    r.stage = c.rules.size() % 2 ? "modifier" : "discount";
    r.discount_kind = "automatic";
    r.active = true;
    r.stackable = c.rules.size() % 3 == 0;
    r.effect.percent_bp = -100 - static_cast<int64_t>(c.rules.size());
    if (r.stage == "discount") r.effect.percent_bp = 100;
    r.scope.channels = {"online"};
    r.conditions.min_nights = 3;
    c.rules.push_back(r);
  }
  return c;
}

void BM_Quote(benchmark::State& state) {
  Catalog cat = BenchCatalog();
  Input in;
  in.contract_type = "transit";
  in.arrival = vorlo::calendar::Date::FromCivil(2025, 3, 1);
  in.departure = in.arrival.AddDays(state.range(0));
  in.vessel = Vessel{1150, 380, "monohull_sail"};
  in.channel = "online";
  for (auto _ : state) benchmark::DoNotOptimize(Quote(in, cat));
}
BENCHMARK(BM_Quote)->Arg(7)->Arg(365)->Unit(benchmark::kMicrosecond);

void BM_CatalogHash(benchmark::State& state) {
  Catalog cat = BenchCatalog();
  for (auto _ : state) benchmark::DoNotOptimize(CatalogHash(cat));
}
BENCHMARK(BM_CatalogHash)->Unit(benchmark::kMicrosecond);

}  // namespace
