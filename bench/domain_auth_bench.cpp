// The access core's hot paths: Can and PermissionsOn over a principal with 10 grants (Can must
// not allocate), Authorize against one marina point read on the same SQLite database, the
// login throttle's Check with 100,000 live keys, token authentication (API key, session with a
// fresh touch) against one user point read on a migrated database, and a login for an unknown
// address against one for a real account (one Argon2id verification each, default parameters).
#include <benchmark/benchmark.h>

#include <string>

#include "clock/clock.h"
#include "crypto/keyring.h"
#include "crypto/secret.h"
#include "domain/audit/audit.h"
#include "domain/auth/service.h"
#include "migrations/runner.h"
#include "reqctx/identity.h"
#include "reqctx/reqctx.h"
#include "store/apikeys.h"
#include "store/users.h"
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

// A migrated in-memory SQLite database with one owner, one marina and the account service.
struct Accounts {
  Context ctx;
  store::DB db = store::DB::Open(ctx, "", "", true);
  clock::Fake clock{Time(std::chrono::sys_days(std::chrono::year(2025) / 6 / 1))};
  crypto::KeyRing keys = crypto::ParseKeyRing(crypto::GenerateKey());
  audit::Writer audit{clock};
  std::unique_ptr<auth::Service> svc;
  auth::CreateOwnerResult owner;
  static constexpr std::string_view kPassword = "bench owner password";

  Accounts() {
    auto info = std::make_shared<reqctx::Info>();
    info->client_ip = "198.51.100.7";
    ctx = reqctx::With(Context(), info);
    migrations::Migrate(ctx, db);
    svc = std::make_unique<auth::Service>(db, clock, keys, audit, nullptr, log::Logger(),
                                          auth::Options{});
    owner = svc->CreateOwner(ctx, {.email = "owner@example.com",
                                   .name = "Owner",
                                   .password = std::string(kPassword),
                                   .organization = "Org",
                                   .marina_name = "Porto",
                                   .marina_slug = "porto-bench"});
  }
};

void BM_UserPointRead(benchmark::State& state) {
  Accounts a;
  for (auto _ : state) benchmark::DoNotOptimize(store::GetUser(a.ctx, a.db, a.owner.user_id));
}
BENCHMARK(BM_UserPointRead);

void BM_AuthenticateAPIKey(benchmark::State& state) {
  Accounts a;
  std::string key = std::string(reqctx::kAPIKeyPrefix) + "benchkey_" + crypto::RandomToken(32);
  Time now = a.clock.Now();
  store::InsertAPIKey(a.ctx, a.db,
                      store::APIKey{.id = store::NewID(),
                                    .marina_id = a.owner.marina_id,
                                    .name = "bench",
                                    .prefix = key.substr(0, 16),
                                    .key_hash = crypto::SHA256Hex(key),
                                    .scopes = store::Strings({"customers.read"}),
                                    .created_at = now,
                                    .updated_at = now});
  a.svc->AuthenticateAPIKey(a.ctx, key);  // the touch, then none within the minute
  for (auto _ : state) benchmark::DoNotOptimize(a.svc->AuthenticateAPIKey(a.ctx, key));
}
BENCHMARK(BM_AuthenticateAPIKey);

void BM_AuthenticateSession(benchmark::State& state) {
  Accounts a;
  auth::LoginResult l = a.svc->Login(a.ctx, {"owner@example.com", std::string(Accounts::kPassword)});
  for (auto _ : state) benchmark::DoNotOptimize(a.svc->AuthenticateSession(a.ctx, l.token));
}
BENCHMARK(BM_AuthenticateSession);

// The three reads a session authentication makes, one by one.
void BM_SessionLookup(benchmark::State& state) {
  Accounts a;
  auth::LoginResult l = a.svc->Login(a.ctx, {"owner@example.com", std::string(Accounts::kPassword)});
  std::string hash = crypto::SHA256Hex(l.token);
  for (auto _ : state) benchmark::DoNotOptimize(store::SessionByTokenHash(a.ctx, a.db, hash));
}
BENCHMARK(BM_SessionLookup);

void BM_MembershipsRead(benchmark::State& state) {
  Accounts a;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store::MembershipsOfUser(a.ctx, a.db, a.owner.user_id));
  }
}
BENCHMARK(BM_MembershipsRead);

// The argument: 1 for the real account, 0 for an address of nobody. The clock moves a minute
// between logins, outside the timing, so the address throttle never refuses.
void BM_Login(benchmark::State& state) {
  Accounts a;
  bool known = state.range(0) == 1;
  int64_t n = 0;
  for (auto _ : state) {
    std::string email = known ? "owner@example.com" : "nobody" + std::to_string(n++) + "@example.com";
    try {
      benchmark::DoNotOptimize(a.svc->Login(a.ctx, {email, std::string(Accounts::kPassword)}));
    } catch (const Error&) {
      // the refusal of the unknown address
    }
    state.PauseTiming();
    a.clock.Advance(std::chrono::seconds(61));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Login)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(20);

// Known and unknown logins alternated, so that a busy machine weighs on both alike; the
// counter "unknown_per_known" is the ratio of their total wall times.
void BM_LoginAlternating(benchmark::State& state) {
  Accounts a;
  int64_t n = 0;
  std::chrono::steady_clock::duration known{}, unknown{};
  for (auto _ : state) {
    for (bool is_known : {true, false}) {
      std::string email =
          is_known ? "owner@example.com" : "nobody" + std::to_string(n++) + "@example.com";
      auto start = std::chrono::steady_clock::now();
      try {
        benchmark::DoNotOptimize(a.svc->Login(a.ctx, {email, std::string(Accounts::kPassword)}));
      } catch (const Error&) {
        // the refusal of the unknown address
      }
      (is_known ? known : unknown) += std::chrono::steady_clock::now() - start;
      a.clock.Advance(std::chrono::seconds(61));
    }
  }
  state.counters["unknown_per_known"] =
      static_cast<double>(unknown.count()) / static_cast<double>(known.count());
}
BENCHMARK(BM_LoginAlternating)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
