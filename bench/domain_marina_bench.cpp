// The embed-origin cache on the path of every booking page: a warm answer should cost about
// one hash-map lookup plus the copy of a short list (compared here with a bare map of the same
// size), and a cold slug exactly one public lookup of the marina (SQLite in memory).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/marina/embed_cache.h"
#include "migrations/runner.h"
#include "store/db/db.h"

namespace {

using namespace vorlo;

std::vector<std::string> Slugs(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("porto-" + std::to_string(i));
  return out;
}

void BM_HashMapLookup(benchmark::State& state) {
  std::unordered_map<std::string, std::vector<std::string>> m;
  auto slugs = Slugs(1000);
  for (const auto& s : slugs) m[s] = {"https://" + s + ".example"};
  size_t i = 0;
  for (auto _ : state) {
    auto it = m.find(slugs[i++ % slugs.size()]);
    std::vector<std::string> copy = it->second;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_HashMapLookup);

void BM_EmbedOriginsWarm(benchmark::State& state) {
  clock::Fake clock{Time(std::chrono::seconds(1750000000))};
  marina::EmbedOriginCache cache(
      [](const Context&, std::string_view slug) {
        marina::PublicMarina m;
        m.embed_origins = {"https://" + std::string(slug) + ".example"};
        return m;
      },
      clock);
  auto slugs = Slugs(1000);
  Context ctx;
  for (const auto& s : slugs) cache.EmbedOrigins(ctx, s);
  size_t i = 0;
  for (auto _ : state) {
    auto answer = cache.EmbedOrigins(ctx, slugs[i++ % slugs.size()]);
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_EmbedOriginsWarm);

// Each iteration asks for a slug the cache has not seen: one PublicBySlug on the database.
void BM_EmbedOriginsCold(benchmark::State& state) {
  Context ctx;
  store::DB db = store::DB::Open(ctx, "", "", true);
  migrations::Migrate(ctx, db);
  clock::Fake clock{Time(std::chrono::seconds(1750000000))};
  Time now = clock.Now();
  std::string org = store::NewID();
  db.Exec(ctx, "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, ?, ?, ?)",
          {org, "Porto", now, now});
  db.Exec(ctx,
          "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
          "VALUES (?, ?, 'porto-uno', 'Porto', ?, ?)",
          {store::NewID(), org, now, now});
  audit::Writer audit(clock);
  event::Outbox outbox(clock);
  marina::Service svc(marina::Deps{&db, &clock, &audit, &outbox, {}});
  int lookups = 0;
  marina::EmbedOriginCache cache(
      [&](const Context& c, std::string_view) {
        ++lookups;
        return svc.PublicBySlug(c, "porto-uno");
      },
      clock, std::chrono::seconds(60), 1 << 30);
  int64_t i = 0;
  for (auto _ : state) {
    auto answer = cache.EmbedOrigins(ctx, "slug-" + std::to_string(i++));
    benchmark::DoNotOptimize(answer);
  }
  state.counters["lookups_per_miss"] =
      static_cast<double>(lookups) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EmbedOriginsCold);

}  // namespace
