// The dry-storage optimiser, pure computation:
//
// - Arrange with MaxIter 2000 over 100 boats on a 160 × 160 work grid, for a window of 60 and of
//   120 nights: the scoring walks every event day, so twice the event days should cost at most
//   about twice the time.
// - PlaceOne of one boat among 100 standing ones; "scored" counts the candidates it scores
//   (never above 48).
// - LargestFreeRect over 500 × 250 and 500 × 500 cells: linear in the cells.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "domain/optimizer/work.h"

namespace vorlo::optimizer {
namespace {

geo::Area OptFloor(int64_t cols, int64_t rows) {
  geo::Area a;
  a.kind = "surface";
  a.cell = 100;
  a.cols = cols;
  a.rows = rows;
  a.usable.assign(static_cast<size_t>(cols * rows), true);
  return a;
}

// 100 boats of 6 × 3 to 9 × 4 cells on a 160 × 160 floor with a gate of 20 cells on the left
// border; their stays are spread over the window so that exits and arrivals fall on many days.
Input OptYard(int nights, bool placed) {
  const int64_t n = 160;
  std::vector<int64_t> exits;
  for (int64_t r = 70; r < 90; ++r) exits.push_back(r * n);
  Input in;
  in.grid = NewGrid(exits, OptFloor(n, n));
  in.max_iter = 2000;
  in.seed = 7;
  const Date from = Date::FromCivil(2025, 1, 1);
  in.from = from;
  in.to = from.AddDays(nights - 1);
  Rng rnd(42);
  for (int i = 0; i < 100; ++i) {
    Item it;
    it.id = "boat-" + std::to_string(1000 + i);
    it.loa = 600 + static_cast<Cm>(rnd.Next() % 4) * 100;
    it.beam = 300 + static_cast<Cm>(rnd.Next() % 2) * 100;
    int first = static_cast<int>(rnd.Next() % static_cast<uint64_t>(nights / 2));
    int len = 5 + static_cast<int>(rnd.Next() % static_cast<uint64_t>(nights / 2));
    it.first = from.AddDays(first);
    it.last = from.AddDays(std::min(nights - 1, first + len));
    if (placed) it.current = geo::Placement{(i % 10) * 1500 + 500, (i / 10) * 1500 + 100, 0};
    in.items.push_back(std::move(it));
  }
  return in;
}

void BM_Arrange(benchmark::State& state) {
  Input in = OptYard(static_cast<int>(state.range(0)), true);
  Context ctx;
  int iterations = 0;
  for (auto _ : state) {
    Result r = Arrange(ctx, in);
    iterations = r.iterations;
    benchmark::DoNotOptimize(r);
  }
  state.counters["iterations"] = iterations;
}
BENCHMARK(BM_Arrange)->Arg(60)->Arg(120)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PlaceOne(benchmark::State& state) {
  Input in = OptYard(60, true);
  Item boat;
  boat.id = "new";
  boat.loa = 800;
  boat.beam = 300;
  boat.first = in.from;
  boat.last = in.to;
  int scored = 0;
  for (auto _ : state) {
    auto at = PlaceOneCounted(in, boat, &scored);
    benchmark::DoNotOptimize(at);
  }
  state.counters["scored"] = scored;
}
BENCHMARK(BM_PlaceOne)->Unit(benchmark::kMillisecond);

void BM_LargestFreeRect(benchmark::State& state) {
  geo::Area a = OptFloor(500, state.range(0));
  std::vector<int64_t> occupied;
  for (int64_t i = 0; i < a.cols * a.rows; i += 37) occupied.push_back(i);
  for (auto _ : state) benchmark::DoNotOptimize(LargestFreeRect(occupied, a));
  state.counters["cells"] = static_cast<double>(a.cols * a.rows);
}
BENCHMARK(BM_LargestFreeRect)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo::optimizer
