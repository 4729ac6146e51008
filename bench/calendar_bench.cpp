// Day and zone conversions run once per day of every report period and occupancy view.
#include <benchmark/benchmark.h>

#include "calendar/date.h"

namespace vorlo::calendar {
namespace {

void BM_ParseAndString(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(Parse("2024-05-06").AddDays(30).String());
  }
}
BENCHMARK(BM_ParseAndString);

// arg 0: inside the transition table; arg 1: past it, where the zone's rule decides.
void BM_DayInZone(benchmark::State& state) {
  const auto rome = LoadLocation("Europe/Rome");
  Date day = Date::FromCivil(state.range(0) == 0 ? 2024 : 2100, 1, 1);
  for (auto _ : state) {
    const vorlo::Time start = day.Time(rome.get());
    benchmark::DoNotOptimize(In(start, rome.get()));
    day = day.AddDays(1);
    if (day.Month() == 12 && day.Day() == 31) day = day.AddDays(-364);
  }
}
BENCHMARK(BM_DayInZone)->Arg(0)->Arg(1);

void BM_LoadCachedLocation(benchmark::State& state) {
  LoadLocation("Europe/Rome");
  for (auto _ : state) benchmark::DoNotOptimize(LoadLocation("Europe/Rome"));
}
BENCHMARK(BM_LoadCachedLocation);

}  // namespace
}  // namespace vorlo::calendar
