// The idempotency middleware over SQLite in memory, through a loopback listener: the replay of a
// stored 64 KiB answer, and the first run of a request whose 1 MiB answer is stored. Both must
// stay close to what they cost with the answers kept in clear: opening and sealing are one
// AES-GCM pass each over the body. For scale, one sealing of 1 MiB and one opening of 64 KiB on
// their own. The round trips count the CPU time of the whole process (client and server).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "clock/clock.h"
#include "crypto/keyring.h"
#include "http/middleware/fixture_test.h"
#include "http/middleware/idempotency.h"
#include "http/middleware/store_idempotency.h"
#include "http/middleware/testing.h"
#include "migrations/runner.h"
#include "store/db/db.h"

namespace {

using namespace vorlo;
using namespace vorlo::http::middleware;

struct Fixture {
  Context ctx;
  store::DB db = store::DB::Open(ctx, "", "", true);
  StoreIdempotency store{db};
  clock::Fake clock{Time(std::chrono::seconds(1750000000))};
  Policies policies = ParsePolicies(testing::kDescription);
  crypto::KeyRing keys = crypto::ParseKeyRing(crypto::GenerateKey());
  std::string answer;
  TestServer srv;

  explicit Fixture(size_t size)
      : answer(size, 'x'),
        srv(testing::Operation(
            "/api/public/v1/quotes", {Idempotency({&store, &clock, &policies, &keys})},
            [this](const Context&, http::server::Request&, http::server::ResponseWriter& w) {
              w.headers().Set("Content-Type", "application/json");
              w.WriteHeader(201);
              w.Write(answer);
            })) {
    migrations::Migrate(ctx, db);
  }
  int Post(const std::string& key) {
    return srv.Do("POST", "/api/public/v1/quotes", {{"Idempotency-Key", key}}, "{}").status;
  }
};

void BM_Replay64KiB(benchmark::State& state) {
  Fixture f(64 * 1024);
  if (f.Post("bench-replay-key") != 201) state.SkipWithError("first request failed");
  for (auto _ : state) {
    if (f.Post("bench-replay-key") != 201) state.SkipWithError("replay failed");
  }
}
BENCHMARK(BM_Replay64KiB)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void BM_Store1MiB(benchmark::State& state) {
  Fixture f(1024 * 1024);
  int n = 0;
  for (auto _ : state) {
    if (f.Post("bench-store-key-" + std::to_string(++n)) != 201) state.SkipWithError("failed");
  }
}
BENCHMARK(BM_Store1MiB)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void BM_Seal1MiB(benchmark::State& state) {
  crypto::KeyRing keys = crypto::ParseKeyRing(crypto::GenerateKey());
  std::string body(1024 * 1024, 'x');
  for (auto _ : state) {
    benchmark::DoNotOptimize(keys.EncryptString(body, "idempotency:scope:key"));
  }
}
BENCHMARK(BM_Seal1MiB)->Unit(benchmark::kMicrosecond);

constexpr uint8_t kContext[] = "idempotency:scope:key";

void BM_Open64KiB(benchmark::State& state) {
  crypto::KeyRing keys = crypto::ParseKeyRing(crypto::GenerateKey());
  std::string sealed = keys.EncryptString(std::string(64 * 1024, 'x'), "idempotency:scope:key");
  for (auto _ : state) {
    benchmark::DoNotOptimize(keys.Decrypt(sealed, {kContext, sizeof kContext - 1}));
  }
}
BENCHMARK(BM_Open64KiB)->Unit(benchmark::kMicrosecond);

}  // namespace
