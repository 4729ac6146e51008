// Preparation and layout validation of a map document as it grows: rows of piers, each with
// fifty berths a side, from 1 000 to 10 000 elements. The time per element should stay nearly
// flat (no worse than n log n overall).
#include <benchmark/benchmark.h>

#include "domain/harbor/prepare.h"

namespace vorlo::harbor {
namespace {

SaveRequest BenchDocument(int64_t berths) {
  SaveRequest r;
  r.meta.kind = "water";
  r.meta.name.it = "Bacino";
  r.meta.icon = "map";
  r.meta.width_cm = r.meta.height_cm = 500000;
  r.meta.grid_cm = 50;
  int64_t piers = (berths + 99) / 100;
  for (int64_t p = 0; p < piers; ++p) {
    int64_t x = 2000 + p * 4000;
    Structure s;
    s.key = "p" + std::to_string(p);
    s.kind = "pier";
    s.code = "P" + std::to_string(p);
    s.points = {{x, 1000}, {x, 1000 + 50 * 500 + 1000}};
    s.width_cm = 300;
    r.elements.structures.push_back(s);
    for (int64_t i = 0; i < 100 && p * 100 + i < berths; ++i) {
      bool left = i < 50;
      Berth b;
      b.key = "b" + std::to_string(p * 100 + i);
      b.code = b.key;
      b.structure_id = s.key;
      b.side = left ? "left" : "right";
      b.position = i;
      b.anchor = {left ? x + 150 : x - 150, 1500 + 500 * (i % 50)};
      b.rotation_dd = left ? 0 : 1800;
      b.width_cm = 400;
      b.length_cm = 1200;
      b.mooring_type = "mooring_line";
      b.active = true;
      r.elements.berths.push_back(b);
    }
  }
  return r;
}

void BM_PrepareAndValidate(benchmark::State& state) {
  SaveRequest doc = BenchDocument(state.range(0));
  for (auto _ : state) {
    Prepared p = Prepare(doc, {}, {}, nullptr);
    geo::Report report = geo::ValidateMap(50, kMaxElements, p.layout);
    benchmark::DoNotOptimize(report);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PrepareAndValidate)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo::harbor
