// Put and Open of 10 MiB against AES-256-GCM sealing of the same bytes alone: the store should
// stay within twice the sealing plus the write.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>

#include "crypto/keyring.h"
#include "filestore/sniff.h"
#include "filestore/store.h"

namespace {

// Compares the file store with bare encryption on one shared 10 MiB payload, and times the
// sniffing of large SVG texts. Fixture supplies a fresh key and a temporary directory, which it
// removes at the end.
const std::string& Payload() {
  static const std::string p = [] {
    std::string s(10 << 20, '\0');
    // Spreads varied bytes without a random source, so the payload is the same in each run: byte 0
    // is 0, byte 1 is 187.
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 2654435761u) >> 13);
    return s;
  }();
  return p;
}

struct Fixture {
  Fixture() : keys(vorlo::crypto::ParseKeyRing(vorlo::crypto::GenerateKey())) {
    // mkdtemp replaces the six X in place, so the template must be a writable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorlo-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
  vorlo::crypto::KeyRing keys;
  std::string dir;
};

void BM_Seal(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    // Both calls need the same second argument. Decryption is timed too, to match Put followed by
    // Open.
    std::string sealed = f.keys.EncryptString(Payload(), "file:s:n");
    benchmark::DoNotOptimize(f.keys.DecryptString(sealed, "file:s:n").size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Payload().size()));
}
BENCHMARK(BM_Seal)->Unit(benchmark::kMillisecond);

void BM_PutOpen(benchmark::State& state) {
  Fixture f;
  vorlo::filestore::Store store(f.dir, f.keys);
  vorlo::Context ctx;
  for (auto _ : state) {
    std::istringstream in(Payload());
    // 16 << 20 is 16 MiB, above the 10 MiB payload.
    auto blob = store.Put(ctx, "scope", "name", in, 16 << 20);
    benchmark::DoNotOptimize(store.Open(ctx, "scope", "name", blob.storage_key).size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Payload().size()));
}
BENCHMARK(BM_PutOpen)->Unit(benchmark::kMillisecond);

void BM_SniffSVG(benchmark::State& state) {
  // The size argument counts the blanks alone, without the tags.
  std::string svg = "<svg viewBox=\"0 0 800 600\">" + std::string(state.range(0), ' ') + "</svg>";
  for (auto _ : state) {
    benchmark::DoNotOptimize(vorlo::filestore::Sniff(svg, "image/svg+xml").width);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SniffSVG)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
