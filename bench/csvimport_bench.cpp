// Parsing and mapping 500 and 5,000 CSV rows: linear in the rows.
#include <benchmark/benchmark.h>

#include "csvimport/parse.h"

namespace {

void BM_ParseCSV(benchmark::State& state) {
  std::string text = "nome;cognome;email;barca;note\n";
  for (int64_t i = 0; i < state.range(0); ++i) {
    // Each row carries a quoted `;` and doubled quotes, so a parser that merely splits on the
    // separator would see extra columns.
    text += "Mario;Rossi " + std::to_string(i) + ";m" + std::to_string(i) +
            "@example.org;\"Aurora; II\";\"una nota \"\"lunga\"\"\"\n";
  }
  // The text is built before the loop, so only parsing and mapping are timed.
  for (auto _ : state) {
    auto table = vorlo::csvimport::Parse(text, std::nullopt, true);
    auto rows = vorlo::csvimport::Mapped(table, {{"name", 0}, {"email", 2}});
    benchmark::DoNotOptimize(rows.size());
  }
  // Counts data rows without the header, so the rates for 500 and 5,000 rows compare directly.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseCSV)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
