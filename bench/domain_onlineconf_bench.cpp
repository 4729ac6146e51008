// Online booking settings. BM_SettingsLoad reads a saved settings row through Load (row and
// decoded documents); BM_SettingsPlainSelect reads the same row with one SELECT: Load should
// stay within 1.5 times of it. BM_TextSHA256 digests a text of 20,000 and of 40,000 characters:
// the doubled text should cost at most 2.2 times. BM_QuotaUsage reads the use of 5 and of 50
// capped groups over the 92 nights one request may span, every night with a usage row; its
// reads are the authorisation, the group list and one range of usage rows whatever the size.
// SQLite on a file.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <string>

#include "domain/auth/principal.h"
#include "domain/onlineconf/onlineconf.h"
#include "domain/onlineconf/row.h"
#include "marina_fixture.h"
#include "store/online_settings.h"

namespace {

using namespace vorlo;

const Time kNow{std::chrono::seconds(1750000000)};

struct ConfBench : bench::BenchMarina {
  clock::Fake clock{kNow};
  std::unique_ptr<onlineconf::Service> svc;
  auth::Principal owner;

  ConfBench() : BenchMarina(store::Kind::kSQLite, 60, kNow) {
    svc = std::make_unique<onlineconf::Service>(onlineconf::Deps{.db = &db(), .clock = &clock});
    owner = auth::Principal{.kind = "user", .user_id = store::NewID(),
                            .grants = {{scope.OrgID(), scope.ID(), auth::Role::kOwner}}};
  }

  void SaveSettings() {
    onlineconf::Settings s = onlineconf::Defaults();
    s.cancellation_tiers = {{30, 10000}, {7, 5000}, {0, 0}};
    store::OnlineBookingSettings row = onlineconf::ToRow(s);
    store::SaveOnlineBookingSettings(ctx, db(), scope, 0, row, kNow);
  }

  // `groups` groups of one berth each selling 2 places a night, with a usage row on each of
  // the 92 nights from 1 July 2026.
  void AddGroups(int groups) {
    db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      for (int g = 0; g < groups; ++g) {
        std::string id = store::NewID();
        tx.Exec(c,
                "INSERT INTO berth_groups (id, marina_id, code, name, online_quota_kind, "
                "online_quota_value, created_at, updated_at) VALUES (?, ?, ?, '\"G\"', 'count', "
                "2, ?, ?)",
                {id, scope.ID(), fmt::format("G{}", g), kNow, kNow});
        tx.Exec(c,
                "INSERT INTO berth_group_members (id, marina_id, group_id, map_id, "
                "resource_type, resource_id, created_at) VALUES (?, ?, ?, ?, 'berth', ?, ?)",
                {store::NewID(), scope.ID(), id, map_id, berths[static_cast<size_t>(g)], kNow});
        for (int n = 0; n < 92; ++n) {
          tx.Exec(c,
                  "INSERT INTO online_quota_usage (marina_id, group_id, night, cap, used, "
                  "updated_at) VALUES (?, ?, ?, 2, 1, ?)",
                  {scope.ID(), id, First().AddDays(n).String(), kNow});
        }
      }
    });
  }

  static calendar::Date First() { return calendar::Date::FromCivil(2026, 7, 1); }
};

void BM_SettingsLoad(benchmark::State& state) {
  ConfBench b;
  b.SaveSettings();
  for (auto _ : state) {
    onlineconf::Settings s = onlineconf::Load(b.ctx, b.db(), b.scope.ID(), b.scope.OrgID());
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_SettingsLoad);

void BM_SettingsPlainSelect(benchmark::State& state) {
  ConfBench b;
  b.SaveSettings();
  for (auto _ : state) {
    auto row = b.db().QueryRow(b.ctx, "SELECT * FROM online_booking_settings WHERE marina_id = ?",
                               {b.scope.ID()});
    benchmark::DoNotOptimize(row);
  }
}
BENCHMARK(BM_SettingsPlainSelect);

void BM_TextSHA256(benchmark::State& state) {
  std::string it;
  while (it.size() < static_cast<size_t>(state.range(0))) it += "Condizioni <b>generali</b> e \"x\" ";
  it.resize(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(onlineconf::TextSHA256(it, "Terms"));
}
BENCHMARK(BM_TextSHA256)->Arg(20000)->Arg(40000);

void BM_QuotaUsage(benchmark::State& state) {
  ConfBench b;
  b.AddGroups(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto usage = b.svc->QuotaUsage(b.ctx, &b.owner, b.scope.ID(), ConfBench::First(),
                                   ConfBench::First().AddDays(91));
    benchmark::DoNotOptimize(usage);
  }
}
BENCHMARK(BM_QuotaUsage)->Arg(5)->Arg(50);

}  // namespace
