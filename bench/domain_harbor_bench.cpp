// Map documents as they grow. Preparation and layout validation: rows of piers, each with fifty
// berths a side, from 1 000 to 10 000 elements. The berth CSV import: parsing and placing up to
// 5 000 rows along 50 piers. The GeoJSON export of up to 10 000 elements. The time per element
// should stay nearly flat (no worse than n log n overall).
#include <benchmark/benchmark.h>

#include "domain/harbor/maps.h"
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

// A document of 50 empty piers, each long enough for 60 berths of 3 m a side, and a CSV of
// `rows` berths spread over them.
void BM_PlanBerthImport(benchmark::State& state) {
  const int64_t rows = state.range(0);
  constexpr int64_t kPiers = 50;
  Document doc;
  for (int64_t p = 0; p < kPiers; ++p) {
    int64_t x = 2000 + p * 4000;
    Structure s;
    s.id = "p" + std::to_string(p);
    s.kind = "pier";
    s.code = "P" + std::to_string(p);
    s.points = {{x, 1000}, {x, 1000 + 60 * 320}};
    s.width_cm = 300;
    doc.elements.structures.push_back(s);
  }
  BerthImport in;
  in.csv = "code,pier,length,width\n";
  for (int64_t i = 0; i < rows; ++i) {
    in.csv += "B" + std::to_string(i) + ",P" + std::to_string(i % kPiers) + ",1000,300\n";
  }
  in.has_header = true;
  in.mapping = {.code = 0, .pier = 1, .length = 2, .width = 3};
  in.units = "cm";
  in.start = "after_existing";
  in.side_policy = "alternate";
  CheckImport(in);
  for (auto _ : state) {
    std::vector<Berth> berths;
    ImportReport report = PlanImport(doc, ParseCSV(in), in, {}, &berths);
    if (report.valid != rows) state.SkipWithError("rows left unplaced");
    benchmark::DoNotOptimize(berths);
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_PlanBerthImport)->Arg(1250)->Arg(2500)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_GeoJSONExport(benchmark::State& state) {
  SaveRequest r = BenchDocument(state.range(0));
  Document doc{.id = "m1", .version = 1, .meta = r.meta, .elements = r.elements};
  geo::Georef georef = GeorefOf(Georef{{{0, 0, 440000000, 125000000},
                                        {100000, 0, 440000000, 125100000},
                                        {0, 100000, 440100000, 125000000}}});
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = GeoJSONOf(doc, georef);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GeoJSONExport)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo::harbor
