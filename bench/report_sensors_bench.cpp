// The sensors report on SQLite (a file, as in production): 200 berth sensors over the 366
// nights from 2025-01-01, each berth held by one contract boat all year, each sensor seeing its
// boat arrive at 21:00 and leave at 07:00 (UTC) every night but every fifth, when the berth
// stays free (116,800 state changes, 14,800 discrepancies).
//
// - BM_SensorsService: the report service's run, as the endpoint asks it for one JSON page.
// - BM_SensorsJSON: the same run with the answer the endpoint writes, the API record and its
//   JSON text (getSensorsReport in JSON): at most 1.2 × BM_SensorsService.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "clock/clock.h"
#include "domain/report/service.h"
#include "http/api/codec.h"
#include "http/view/report.h"
#include "marina_fixture.h"

namespace vorlo {
namespace {

using calendar::Date;
using namespace std::chrono_literals;

constexpr int kDevices = 200;
const Date kFirst = Date::FromCivil(2025, 1, 1);
const Date kLast = Date::FromCivil(2026, 1, 1);

struct Harbour {
  std::unique_ptr<bench::BenchMarina> marina;
  clock::Fake clock{Time{}};
  std::unique_ptr<report::Service> reports;
  auth::Principal owner;
};

Harbour& Sensed() {
  static Harbour* h = [] {
    auto* out = new Harbour;
    Time now = Time(std::chrono::sys_days(std::chrono::year(2026) / 1 / 10));
    out->clock.Set(now);
    out->marina = std::make_unique<bench::BenchMarina>(store::Kind::kSQLite, kDevices, now);
    store::DB& db = out->marina->db();
    out->reports = std::make_unique<report::Service>(report::Deps{.db = &db, .clock = &out->clock});
    const store::MarinaScope& scope = out->marina->scope;
    out->owner = auth::Principal{.kind = "user", .user_id = store::NewID(),
                                 .grants = {{scope.OrgID(), scope.ID(), auth::Role::kOwner}}};
    db.RunInTx(out->marina->ctx, [&](const Context& c, store::Tx& tx) {
      for (int i = 0; i < kDevices; ++i) {
        const std::string& berth = out->marina->berths[i];
        const std::string device = store::NewID();
        tx.Exec(c,
                "INSERT INTO sensor_devices (id, marina_id, external_id, code, kind, "
                "resource_type, resource_id, map_id, x_cm, y_cm, created_at, updated_at) "
                "VALUES (?, ?, ?, ?, 'ultrasonic', 'berth', ?, ?, 0, 0, ?, ?)",
                {device, scope.ID(), fmt::format("ext-{}", i), fmt::format("S{}", i), berth,
                 out->marina->map_id, now, now});
        tx.Exec(c,
                "INSERT INTO allocations (id, marina_id, vessel_id, resource_type, resource_id, "
                "map_id, first_night, last_night, kind, status, version, created_at, updated_at) "
                "VALUES (?, ?, ?, 'berth', ?, ?, ?, ?, 'contract', 'active', 1, ?, ?)",
                {store::NewID(), scope.ID(), out->marina->vessel_id, berth, out->marina->map_id,
                 kFirst, kLast, now, now});
        store::Statement changes(
            "INSERT INTO sensor_state_changes (id, marina_id, device_id, resource_type, "
            "resource_id, map_id, from_state, to_state, at, reason, created_at) VALUES ");
        bool first = true;
        auto add = [&](const char* from, const char* to, Time at) {
          if (!first) changes.Add(", ");
          first = false;
          changes.Add("(?, ?, ?, 'berth', ?, ?, ?, ?, ?, 'readings', ?)",
                      {store::NewID(), scope.ID(), device, berth, out->marina->map_id, from, to,
                       at, now});
        };
        add("unknown", "free", kFirst.AddDays(-1).Time(nullptr));
        for (Date d = kFirst; !d.After(kLast); d = d.AddDays(1)) {
          if (kFirst.DaysUntil(d) % 5 == 0) continue;
          add("free", "occupied", d.Time(nullptr) + 21h);
          add("occupied", "free", d.AddDays(1).Time(nullptr) + 7h);
        }
        tx.Exec(c, changes);
      }
    });
    return out;
  }();
  return *h;
}

report::Params Year() {
  report::Params p;
  p.from = kFirst;
  p.to = kLast;
  return p;
}

void BM_SensorsService(benchmark::State& state) {
  Harbour& h = Sensed();
  int64_t records = 0;
  for (auto _ : state) {
    report::calc::SensorsResult r =
        h.reports->Sensors(h.marina->ctx, &h.owner, h.marina->scope.ID(), Year());
    records = r.totals.records;
    benchmark::DoNotOptimize(r);
  }
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_SensorsService)->Unit(benchmark::kMillisecond);

void BM_SensorsJSON(benchmark::State& state) {
  Harbour& h = Sensed();
  size_t bytes = 0;
  for (auto _ : state) {
    report::calc::SensorsResult r =
        h.reports->Sensors(h.marina->ctx, &h.owner, h.marina->scope.ID(), Year());
    std::string body = http::api::EncodeRecord(http::view::SensorsReportJSON(r));
    bytes = body.size();
    benchmark::DoNotOptimize(body);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SensorsJSON)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
