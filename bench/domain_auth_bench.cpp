// The access core's hot paths: Can and PermissionsOn over a principal with 10 grants (Can must
// not allocate), Authorize against one marina point read on the same SQLite database, and the
// login throttle's Check with 100,000 live keys.
#include <benchmark/benchmark.h>

#include <string>

#include "clock/clock.h"
#include "domain/auth/principal.h"
#include "domain/auth/throttle.h"
#include "store/db/db.h"
#include "store/db/types.h"

namespace {

using namespace vorlo;
using auth::Permission;
using auth::Role;

auth::Principal TenGrants(const std::string& org, const std::string& marina) {
  auth::Principal p{.kind = "user", .user_id = "u"};
  for (int i = 0; i < 8; ++i) p.grants.push_back({store::NewID(), "", Role::kOwner});
  p.grants.push_back({org, store::NewID(), Role::kDock});
  p.grants.push_back({org, marina, Role::kYard});
  return p;
}

void BM_Can(benchmark::State& state) {
  auth::Principal p = TenGrants("org", "marina");
  for (auto _ : state) {
    benchmark::DoNotOptimize(p.Can("org", "marina", Permission::kYardTimesheets));
    benchmark::DoNotOptimize(p.Can("org", "marina", Permission::kProvidersConfigure));
  }
}
BENCHMARK(BM_Can);

void BM_PermissionsOn(benchmark::State& state) {
  auth::Principal p = TenGrants("org", "marina");
  for (auto _ : state) benchmark::DoNotOptimize(p.PermissionsOn("org", "marina"));
}
BENCHMARK(BM_PermissionsOn);

// The marinas table as the resolver reads it, in an in-memory SQLite database.
struct Marinas {
  Context ctx;
  store::DB db = store::DB::Open(ctx, "", "", true);
  std::string org = store::NewID();
  std::string marina = store::NewID();
  Marinas() {
    db.Exec(ctx, "CREATE TABLE organizations (id TEXT PRIMARY KEY)");
    db.Exec(ctx,
            "CREATE TABLE marinas (id TEXT PRIMARY KEY, organization_id TEXT NOT NULL, "
            "archived_at TEXT)");
    db.Exec(ctx, "INSERT INTO organizations (id) VALUES (?)", {org});
    for (int i = 0; i < 1000; ++i) {
      db.Exec(ctx, "INSERT INTO marinas (id, organization_id) VALUES (?, ?)", {store::NewID(), org});
    }
    db.Exec(ctx, "INSERT INTO marinas (id, organization_id) VALUES (?, ?)", {marina, org});
  }
};

void BM_MarinaPointRead(benchmark::State& state) {
  Marinas m;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.db.Query(
        m.ctx, "SELECT id, organization_id, archived_at FROM marinas WHERE id = ? LIMIT 1",
        {m.marina}));
  }
}
BENCHMARK(BM_MarinaPointRead);

void BM_Authorize(benchmark::State& state) {
  Marinas m;
  auth::Principal p = TenGrants(m.org, m.marina);
  for (auto _ : state) {
    benchmark::DoNotOptimize(p.Authorize(m.ctx, m.db, m.marina, Permission::kYardTimesheets));
  }
}
BENCHMARK(BM_Authorize);

// Check and Release against a throttle that already holds 100,000 live address keys; the
// argument is the number of live keys.
void BM_ThrottleCheck(benchmark::State& state) {
  clock::Fake clock(Time(std::chrono::sys_days(std::chrono::year(2025) / 6 / 1)));
  auth::LoginThrottle t(clock, 30);
  for (int64_t i = 0; i < state.range(0); ++i) {
    std::string ip = "203." + std::to_string((i >> 16) & 255) + "." + std::to_string((i >> 8) & 255) +
                     "." + std::to_string(i & 255);
    t.Check(ip, "a" + std::to_string(i));
    t.Release("a" + std::to_string(i));
  }
  int64_t n = 0;
  for (auto _ : state) {
    std::string account = "bench" + std::to_string(n++ % 64);
    benchmark::DoNotOptimize(t.Check("198.51.100.7", account));
    t.Release(account);
  }
}
BENCHMARK(BM_ThrottleCheck)->Arg(1000)->Arg(100000);

// A burst of distinct expired keys, then steady calls: no single call pays for the burst.
void BM_ThrottleAfterBurst(benchmark::State& state) {
  clock::Fake clock(Time(std::chrono::sys_days(std::chrono::year(2025) / 6 / 1)));
  auth::SlidingWindow w(clock, 30, std::chrono::seconds(60));
  for (int i = 0; i < 100000; ++i) w.Add("k" + std::to_string(i));
  clock.Advance(std::chrono::minutes(2));
  for (auto _ : state) benchmark::DoNotOptimize(w.Take("steady"));
}
BENCHMARK(BM_ThrottleAfterBurst);

}  // namespace
