// The report files: WriteCSV of a final account of 1,000 and of 2,000 lines (13 columns of
// text, thousandths, cents and basis points), whose times should grow with the lines.
#include <benchmark/benchmark.h>

#include <sstream>

#include "exporting/table.h"

namespace vorlo {
namespace {

// Builds a table shaped like a final account and times its writing as CSV into a string stream, so
// no disk is involved. The table is made once before the loop and only read in it; the size
// argument sets the number of rows.
exporting::Table AccountLike(int n) {
  using exporting::Type;
  exporting::Table t;
  t.report = "work-order-account";
  const Type types[] = {Type::kText,  Type::kText,  Type::kText,  Type::kText, Type::kMilli,
                        Type::kCents, Type::kCents, Type::kCents, Type::kBP,   Type::kCents,
                        Type::kMilli, Type::kCents, Type::kCents};
  // The rows below give their thirteen cells in the order of these types; a change here needs the
  // same change there.
  for (Type type : types) t.columns.push_back({"c", "Colonna", type});
  for (int i = 0; i < n; ++i) {
    t.rows.push_back({exporting::Text("item:" + std::to_string(i)), exporting::Text("material"),
                      exporting::Text("OIL"), exporting::Text("Olio motore"),
                      exporting::Int(1500 + i), exporting::Int(120000 + i), exporting::Int(-5),
                      exporting::Int(119995), exporting::BP({.value = 9999, .ok = true}),
                      exporting::Int(26400), exporting::Int(1000), exporting::Int(100000),
                      exporting::Int(20000)});
  }
  return t;
}

void BM_ExportAccountCSV(benchmark::State& state) {
  const exporting::Table t = AccountLike(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A fresh stream per iteration keeps the output from piling up.
    std::ostringstream out;
    exporting::WriteCSV(out, t);
    benchmark::DoNotOptimize(out.str().size());
  }
  // Counts table rows, so the reported rate is lines per second.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExportAccountCSV)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
