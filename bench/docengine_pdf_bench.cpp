// The PDF side of the document engine: laying out and writing a contract-like document, and
// opening a large PDF to append a page (time, and peak heap relative to the file size).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "docengine/layout.h"
#include "docengine/markdown.h"
#include "docengine/pdf/draw.h"
#include "docengine/pdf/reader.h"

namespace {

// Live and peak heap bytes, to show that appending needs a small multiple of the file size.
std::atomic<int64_t> g_live{0};
// Highest value of g_live since the last reset; BM_Append200Pages resets it before each measured
// call.
std::atomic<int64_t> g_peak{0};

}  // namespace

// Replaces the global allocator for the whole program, so allocations made inside the libraries
// through `new` count too. A request for 0 bytes becomes 1 because malloc(0) may return null,
// which here would be taken for a failure.
void* operator new(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  // Counts the block's usable size rather than `n`, since operator delete can read that same
  // figure back from the pointer and the two sides balance.
  int64_t live = g_live += static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = g_peak.load();
  // A failed exchange reloads `peak` with the current value, so the loop ends once this total is
  // stored or another thread has recorded one at least as high.
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}
// The size must be read before the block is freed.
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  g_live -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

using namespace vorlo::docengine;

// A page break follows every article, the last included, so the signature field comes after the
// final break.
std::string ContractMarkdown(int pages) {
  std::string md = "# Contratto di ormeggio 2025/0042\n\n";
  for (int p = 0; p < pages; ++p) {
    md += "## Articolo " + std::to_string(p + 1) + "\n\n";
    for (int i = 0; i < 5; ++i) {
      md += "Il presente contratto tra **Porto Azzurro S.p.A.** e *Rossi S.r.l.* regola "
            "l'ormeggio dell'imbarcazione Aurora (lunghezza 12,50 m) dal 1 aprile 2025 al 31 "
            "ottobre 2025 per un importo complessivo di 9.876,54 € da versare in tre rate.\n\n";
    }
    md += "| Voce | Quantità | Importo |\n|---|:---:|---:|\n";
    for (int r = 0; r < 8; ++r) md += "| Servizio " + std::to_string(r) + " | 1 | 123,45 € |\n";
    md += "\n{{pagebreak}}\n\n";
  }
  md += "{{signature \"tenant\"}}\n";
  return md;
}

// Markdown is parsed before the loop, so only layout and drawing are timed. The 10 is a number of
// articles; the counter takes the real page count from the layout.
void BM_LayoutAndDraw10Pages(benchmark::State& state) {
  std::vector<markdown::Block> body = markdown::Parse(ContractMarkdown(10));
  std::vector<markdown::Block> footer = markdown::Parse("Pagina {{page}} di {{pages}}");
  size_t bytes = 0;
  size_t pages = 0;
  for (auto _ : state) {
    layout::Layout l = layout::Lay(body, {}, footer, {});
    std::string out = pdf::Draw(l.pages, l.signature_fields, {});
    bytes = out.size();
    pages = l.pages.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
  // The rate multiplies the pages of one iteration by the iterations before dividing by time: 11
  // pages over 100 iterations in 0.5 s would give 2200.
  state.counters["pages_per_s"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LayoutAndDraw10Pages)->Unit(benchmark::kMillisecond);

void BM_Append200Pages(benchmark::State& state) {
  std::string md;
  for (int p = 0; p < 200; ++p) md += "Pagina " + std::to_string(p + 1) + "\n\n{{pagebreak}}\n\n";
  layout::Layout l = layout::Lay(markdown::Parse(md), {}, {}, {});
  std::string base = pdf::Draw(l.pages, {}, {});
  layout::Layout one = layout::Lay(markdown::Parse("Evidenze della firma"), {}, {}, {});
  std::string extra = pdf::Draw(one.pages, {}, {});
  int64_t peak = 0;
  for (auto _ : state) {
    int64_t before = g_live.load();
    // Starting the peak at the current live size leaves the input files and layouts, already
    // allocated, out of the difference.
    g_peak = before;
    std::string out = pdf::AppendPages(base, extra);
    peak = std::max(peak, g_peak.load() - before);
    benchmark::DoNotOptimize(out);
  }
  state.counters["base_bytes"] = static_cast<double>(base.size());
  // The result string counts towards the peak, so a 400,000 byte file with a peak of 1,000,000
  // would show 2.5.
  state.counters["peak_heap_x_file"] = static_cast<double>(peak) / static_cast<double>(base.size());
}
BENCHMARK(BM_Append200Pages)->Unit(benchmark::kMillisecond);

}  // namespace
