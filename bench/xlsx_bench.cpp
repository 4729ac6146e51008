// Writing and reading back sheets of 10,000 and 100,000 cells: both directions should grow
// linearly with the cells (100,000 within 12 times the time of 10,000).
#include <benchmark/benchmark.h>

#include <sstream>

#include "xlsx/reader.h"
#include "xlsx/writer.h"

namespace {

using vorlo::xlsx::Cell;

// Four columns a row, so cells / 4 rows hold the requested count: 10,000 cells give 2,500 rows.
// The division drops a remainder, and the column titles are not counted.
std::vector<vorlo::xlsx::Sheet> Sheets(int64_t cells) {
  vorlo::xlsx::Sheet s{"Dati", {"Nome", "Importo", "Giorno", "Note"}, {20, 12, 12, 40}, {}};
  for (int64_t i = 0; i < cells / 4; ++i) {
    // The offset wraps after 364, so every day lies between 1 January and 30 December 2024. The
    // last column holds & and <, which XML text must escape, so the escaping is part of the
    // measured work.
    s.rows.push_back({Cell::Text("Cliente " + std::to_string(i)), Cell::Number(std::to_string(i) + ".50"),
                      Cell::Day(vorlo::calendar::Date::FromCivil(2024, 1, 1).AddDays(i % 365)),
                      Cell::Text("nota & <testo>")});
  }
  return {s};
}

void BM_Write(benchmark::State& state) {
  auto sheets = Sheets(state.range(0));
  for (auto _ : state) {
    std::ostringstream out;
    vorlo::xlsx::Write(out, sheets);
    benchmark::DoNotOptimize(out.str().size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Write)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Read(benchmark::State& state) {
  std::ostringstream out;
  // Written once before the loop, so the timing covers reading alone.
  vorlo::xlsx::Write(out, Sheets(state.range(0)));
  const std::string data = out.str();
  for (auto _ : state) {
    auto rows = vorlo::xlsx::ReadFirstSheet(data, {52428800, 1000000, 200, 2000});
    benchmark::DoNotOptimize(rows.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["archive_bytes"] = static_cast<double>(data.size());
}
BENCHMARK(BM_Read)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
