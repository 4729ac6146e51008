// The counters of a benchmark that walks a list page by page: the rows of the last walk and
// the time per page ("s_per_page").
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

namespace vorlo::bench {

inline void SetPageCounters(benchmark::State& state, int64_t pages, int64_t rows) {
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["s_per_page"] = benchmark::Counter(
      static_cast<double>(pages), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace vorlo::bench
