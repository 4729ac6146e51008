// Whole-map validation of generated harbours. The grid sweep of the overlap check must keep the
// cost close to linear in the number of elements.
#include <benchmark/benchmark.h>

#include "geo/generators.h"
#include "geo/georef.h"
#include "geo/validate.h"

namespace vorlo::geo {
namespace {

// A harbour of `elements` elements: a fifth are berths on piers of 40 berths each, a tenth are
// pedestals serving them, three tenths land resources in a yard, the rest decorations.
Map Harbour(int64_t elements) {
  Map m;
  m.width = 500000;
  m.height = 500000;
  const int64_t berths = elements / 5;
  // Rounds up, so a partly filled pier still counts: 1,000 elements have 200 berths on 5 piers,
  // and 201 berths would need 6.
  const int64_t piers = (berths + 39) / 40;
  for (int64_t i = 0; i < piers; ++i) {
    PierParams p;
    p.key_prefix = "p" + std::to_string(i) + ":";
    // Twenty piers to a row: pier 23 stands in column 3 of row 1, at x = 12500 and y = 12000.
    p.origin = {5000 + (i % 20) * 2500, 5000 + (i / 20) * 7000};
    p.rotation_dd = 900;
    p.length_cm = 6000;
    p.width_cm = 200;
    p.code = "P" + std::to_string(i);
    p.sides = {"left", "right"};
    // 20 berths of 280 cm take 5600 cm of the 6000 cm pier. Two berth lengths and the pier's width
    // make 2200 cm, less than the 2500 cm between piers, so neighbours don't overlap.
    p.berths_per_side = 20;
    p.berth_width_cm = 280;
    p.berth_length_cm = 1000;
    p.depth_cm = 300;
    p.numbering = {"per_side", p.code + "-", 1, 2};
    p.price_rule.fallback = "M";
    Generated g = GeneratePier(p);
    m.structures.insert(m.structures.end(), g.structures.begin(), g.structures.end());
    m.berths.insert(m.berths.end(), g.berths.begin(), g.berths.end());
  }
  // Cuts what the last pier has beyond the wanted number. The sizes registered below ask for
  // multiples of 40.
  m.berths.resize(static_cast<std::size_t>(berths));
  // One pedestal serves two neighbouring berths through sockets 1 and 2. The i + 1 test makes sure
  // that the second berth exists; the other stops at a tenth of the elements.
  for (std::size_t i = 0; i + 1 < m.berths.size() && m.pedestals.size() * 10 < static_cast<std::size_t>(elements); i += 2) {
    Pedestal ped;
    ped.ref = "e" + std::to_string(i);
    ped.code = ped.ref;
    ped.at = m.berths[i].rect.anchor;
    ped.sockets = {{"1", "cee", 16, "1"}, {"2", "cee", 16, "1"}};
    m.berths[i].pedestal = ped.ref;
    m.berths[i].pedestal_socket = "1";
    m.berths[i + 1].pedestal = ped.ref;
    m.berths[i + 1].pedestal_socket = "2";
    // Moved last, since the berths above still read its ref.
    m.pedestals.push_back(std::move(ped));
  }
  LandGridParams l;
  l.key_prefix = "yard:";
  l.origin = {5000, 300000};
  l.rows = 40;
  l.cols = 50;
  l.item_width_cm = 250;
  l.item_length_cm = 500;
  l.aisle_cm = 600;
  l.aisle_every = 2;
  l.kind = "parking";
  l.numbering.prefix = "Y";
  const int64_t land = elements * 3 / 10;
  // A grid has 40 × 50 places, so 3,000 resources need a second one. It lies 40000 further along
  // y, and the longer prefixes keep its keys and numbers apart from the first.
  for (int64_t made = 0; made < land; l.origin.y += 40000, l.key_prefix += "x", l.numbering.prefix += "Y") {
    Generated g = GenerateLandGrid(l);
    for (auto& r : g.land_resources) {
      // `made` also counts the places that are dropped, which ends the outer loop.
      if (made++ < land) m.land_resources.push_back(std::move(r));
    }
  }
  // Fills up to the exact total, whatever number of structures the piers brought. The modulo keeps
  // x inside the map.
  while (ElementCount(m) < elements) {
    Decoration d;
    d.ref = "d" + std::to_string(m.decorations.size());
    d.kind = "symbol";
    d.asset = "crane";
    d.at = {static_cast<Cm>(m.decorations.size() * 37 % 500000), 1000};
    m.decorations.push_back(std::move(d));
  }
  return m;
}

void BM_ValidateMap(benchmark::State& state) {
  const Map m = Harbour(state.range(0));
  for (auto _ : state) {
    const Report r = ValidateMap(50, 0, m);
    // The harbour has to be valid, so an error in it fails the run and shows the first code.
    if (!r.OK()) state.SkipWithError(("unexpected issue: " + r.errors[0].code).c_str());
    benchmark::DoNotOptimize(r);
  }
  state.counters["berths"] = static_cast<double>(m.berths.size());
  // The complexity fit requested at registration takes its N from here.
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ValidateMap)->Arg(1000)->Arg(2000)->Arg(5000)->Arg(10000)->Complexity()->Unit(benchmark::kMillisecond);

// The longest accepted texts, with exponents far beyond any coordinate.
void BM_ParseE7(benchmark::State& state) {
  const std::string texts[] = {"45.1234567", std::string(30, '1') + "e-99999999999999999999",
                               "0." + std::string(60, '0') + "1", "1e-0000000000000000000000000000008",
                               std::string(63, '9')};
  for (auto _ : state) {
    for (const auto& t : texts) {
      // A refused text is part of the measurement, so the error is swallowed and the loop goes on.
      try {
        benchmark::DoNotOptimize(ParseE7(t));
      } catch (const Error&) {
      }
    }
  }
}
BENCHMARK(BM_ParseE7)->Unit(benchmark::kMicrosecond);

void BM_GeorefRoundTrip(benchmark::State& state) {
  // The reference is computed once; the loop times the two conversions.
  const Georef g = NewGeoref({{{17, -3, 437000001, 112345678},
                               {99991, 1234, 437003333, 112399999},
                               {-5000, 77777, 436987654, 112300001}}});
  for (auto _ : state) {
    const LatLon at = ToWGS84(g, {12345, 67890});
    benchmark::DoNotOptimize(FromWGS84(g, at));
  }
}
BENCHMARK(BM_GeorefRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlo::geo
