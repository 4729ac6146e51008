// Cost of a quote against a realistic catalogue (50 rules, 10 rate periods): a week and a year
// of nights, priced by the cheapest combination of nights, weeks and months, so the search's
// cost against the stay's length shows.
#include <benchmark/benchmark.h>

#include <string>

#include "pricing/allot.h"
#include "pricing/matrix.h"
#include "pricing/quote.h"
#include "pricing/validate.h"

namespace {

using namespace vorlo::pricing;  // NOLINT

// Measures quoting, hashing, validating, building a price matrix and sharing out common charges,
// on catalogues made in memory. BenchCatalog gives 30 base rules, one for each period and unit,
// and fills up to 50 with modifiers and discounts; WideCatalog starts from that result and grows
// it to 100 rules. The benchmarks build their input before the timed loop, so only the call under
// test is measured, and DoNotOptimize keeps the compiler from dropping its result.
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
    // Ten periods of 73 days make 730, the two years of validity. Each range ends 72 days after
    // its start, the day before the next one begins: p0 runs from 2025-01-01 to 2025-03-14, and p9
    // ends on 2026-12-31.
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
      // The id takes the number before the increment and seq the one after, so rule "b0" has seq
      // 1. The counter runs on into the "m" rules, which keeps both unique.
      r.seq = ++seq;
      r.stage = "base";
      r.active = true;
      r.item_id = "berth";
      r.unit = unit;
      r.basis = "length_band";
      // Longer units cost less per night, so the combination search has a real choice. In band M a
      // night is 3000 and a week 18000, against 21000 for seven single nights; a month is 66000.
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
    // The size before the push is the new rule's index, 30 to 49: even ones become discounts and
    // odd ones modifiers, ten of each. Modifiers get distinct values from -131 to -149, while
    // discounts are all set to 100.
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
  // Seven nights from 1 March 2025 stay inside p0. With 365 the departure is 1 March 2026, so the
  // stay crosses p0 to p5 and draws on the base rules of six periods.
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

// A list of 20 bands, 10 periods and 100 rules.
Catalog WideCatalog() {
  Catalog c = BenchCatalog();
  c.price_list.bands.clear();
  for (int b = 0; b < 20; ++b) {
    c.price_list.bands.push_back({"b" + std::to_string(b), 400 + 100 * b, ""});
  }
  // The last band loses its upper limit of 2300, so lengths above the other bands still have one
  // to fall in.
  c.price_list.bands.back().max_cm.reset();
  for (auto& r : c.rules) {
    if (r.stage != "base") continue;
    // The band codes were replaced above, so the old S, M and L amounts would match no band; each
    // base rule gets an amount for all 20 new codes.
    r.amounts.clear();
    for (const auto& b : c.price_list.bands) r.amounts[b.code] = Cents(1000);
  }
  int seq = 1000;
  while (c.rules.size() < 100) {
    // The first 30 rules are the base ones, so the remainder picks only those: size 50 copies rule
    // 20, size 60 copies rule 0. A copy keeps its source's item, unit and period and differs in
    // id, seq and priority.
    Rule r = c.rules[c.rules.size() % 30];
    r.id = "x" + std::to_string(seq);
    r.seq = ++seq;
    r.priority = seq % 7;
    c.rules.push_back(r);
  }
  return c;
}

void BM_Validate(benchmark::State& state) {
  Catalog cat = WideCatalog();
  for (auto _ : state) benchmark::DoNotOptimize(Validate(cat));
}
BENCHMARK(BM_Validate)->Unit(benchmark::kMicrosecond);

void BM_Matrix(benchmark::State& state) {
  Catalog cat = WideCatalog();
  MatrixSpec spec;
  spec.contract_type = "transit";
  for (auto _ : state) benchmark::DoNotOptimize(Matrix(cat, spec));
}
BENCHMARK(BM_Matrix)->Unit(benchmark::kMillisecond);

void BM_CommonCharges(benchmark::State& state) {
  std::vector<vorlo::pricing::allot::Entry> entries;
  std::map<std::string, vorlo::pricing::allot::BerthHolders> holders;
  for (int i = 0; i < 2000; ++i) {
    std::string id = "B" + std::to_string(i);
    // The first 1000 berths weigh 1 and the rest 0, while even numbers alone have holders. All
    // four mixes of weight and holder thus occur, 500 times each.
    entries.push_back({id, i < 1000 ? 1 : 0});
    if (i % 2 == 0) holders[id] = {id, "R" + id, {{"c1", 600}, {"c2", 400}}};
  }
  // An amount that does not divide evenly: over a total weight of 1000 it gives 123456 cents each
  // with 789 left over.
  std::vector<vorlo::pricing::allot::Item> items = {{"budget", Cents(123456789), entries}};
  for (auto _ : state) benchmark::DoNotOptimize(vorlo::pricing::allot::Common(items, holders));
}
BENCHMARK(BM_CommonCharges)->Unit(benchmark::kMicrosecond);

}  // namespace
