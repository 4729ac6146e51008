// Throughput of the money primitives that pricing, billing and allocation runs lean on.
#include <benchmark/benchmark.h>

#include <vector>

#include "money/cents.h"

namespace {

using vorlo::money::Cents;

// Times parsing, rational scaling, basis-point percentages and splitting by weights. The scalar
// benchmarks change their operand on each pass, and each result goes to DoNotOptimize so that the
// call is not dropped as unused.
void BM_ParseCents(benchmark::State& state) {
  const char* inputs[] = {"12,50", "  -1234567.89 ", "0.05", "92233720368547758.07"};
  size_t i = 0;
  for (auto _ : state) {
    // The mask cycles through the inputs only because there are four of them, a power of two.
    benchmark::DoNotOptimize(vorlo::money::ParseCents(inputs[i++ & 3]));
  }
}
BENCHMARK(BM_ParseCents);

void BM_MulRat(benchmark::State& state) {
  Cents value(123456789);
  int64_t n = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(value.MulRat(n, 7));
    n = (n % 1000) + 1;
  }
}
BENCHMARK(BM_MulRat);

void BM_PercentBP(benchmark::State& state) {
  Cents value(1001);
  int64_t bp = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(value.PercentBP(bp));
    // 37 shares no factor with 10000, so bp visits every value from 0 to 9999 before repeating.
    bp = (bp + 37) % 10000;
  }
}
BENCHMARK(BM_PercentBP);

void BM_Allocate(benchmark::State& state) {
  std::vector<int64_t> weights(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < weights.size(); ++i) weights[i] = static_cast<int64_t>(i * 7919 % 1009);
  for (auto _ : state) {
    benchmark::DoNotOptimize(vorlo::money::Allocate(Cents(987654321), weights));
  }
}
BENCHMARK(BM_Allocate)->Arg(1000);

}  // namespace
