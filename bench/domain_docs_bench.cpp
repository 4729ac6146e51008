// The render road of a contract: contract_annual from its Italian built-in with 50 berths and
// 24 instalments (the scale argument multiplies both), as PDF and as PDF/A, and the validation
// of a source, whose field list comes from the cache after the first call.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "domain/docs/builtin.h"
#include "domain/docs/catalogue.h"
#include "domain/docs/render.h"

namespace {

using vorlo::docs::View;

View ContractFixture(int scale) {
  std::string berths;
  for (int i = 0; i < 50 * scale; ++i) {
    berths += fmt::format(
        R"({}{{"code":"B{}","structure":"Molo A","length_cm":1400,"first_night":"2027-01-01","last_night":"2027-12-31"}})",
        i ? "," : "", i);
  }
  std::string inst;
  for (int i = 0; i < 24 * scale; ++i) {
    inst += fmt::format(R"({}{{"seq":{},"issue_on":"2027-01-01","due_on":"2027-02-01","amount_cents":12500}})",
                        i ? "," : "", i + 1);
  }
  std::string json = fmt::format(
      R"({{"marina":{{"name":"Marina Bench","legal_name":"Marina Bench Srl"}},"customer":{{"display_name":"Mario Rossi"}},)"
      R"("vessel":{{"name":"Aria","loa_cm":1250,"beam_cm":420}},"contract":{{"code":"C-1"}},)"
      R"("berths":[{}],"installments":[{}],"lines":[{{"description":"Ormeggio","amount_cents":350000}}]}})",
      berths, inst);
  return vorlo::docs::DecodeView("contract_annual", json);
}

void BM_RenderContract(benchmark::State& state) {
  int scale = static_cast<int>(state.range(0));
  bool pdfa = state.range(1) != 0;
  vorlo::docs::RenderInput in;
  in.kind = "contract_annual";
  in.source = vorlo::docs::Builtin("contract_annual", "it")->source;
  in.view = ContractFixture(scale);
  in.locale = "it";
  in.today = "2026-11-06";
  in.pdfa = pdfa;
  in.title = "Contratto";
  size_t bytes = 0;
  int pages = 0;
  for (auto _ : state) {
    vorlo::docs::Rendered r = vorlo::docs::Render(in);
    bytes = r.pdf.size();
    pages = r.pages;
    benchmark::DoNotOptimize(r);
  }
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
  state.counters["pages"] = pages;
}
BENCHMARK(BM_RenderContract)
    ->ArgsProduct({{1, 10}, {0, 1}})
    ->ArgNames({"scale", "pdfa"})
    ->Unit(benchmark::kMillisecond);

void BM_ValidateSource(benchmark::State& state) {
  vorlo::docs::Source s = vorlo::docs::Builtin("contract_annual", "it")->source;
  for (auto _ : state) {
    vorlo::docs::ValidateSource("contract_annual", s.body, s.header, s.footer);
  }
}
BENCHMARK(BM_ValidateSource)->Unit(benchmark::kMicrosecond);

}  // namespace
