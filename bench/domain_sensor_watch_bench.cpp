// The sensor watch on SQLite (a file, as in production):
//
// - ReconcileMarina of 500 and 1,000 devices in a steady state (nothing to open or clear), beside
//   a plain SELECT of the same device and state rows decoded into records: the run should stay
//   within about 1.5 times of the plain read, and doubling the devices within 2.2 times.
// - The snapshot's statements for 500 and 1,000 devices (counter "statements"): a fixed count.
// - Classify over 31 nights with 1,000 and 2,000 state changes: one walk over the changes, so
//   doubling them stays within about 2 times.
// - A history page of 10,000 readings beside a plain SELECT of the same 10,000 rows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "calendar/location.h"
#include "clock/clock.h"
#include "domain/auth/principal.h"
#include "domain/sensor/nights/nights.h"
#include "domain/sensor/watch/service.h"
#include "migrations/runner.h"
#include "statement_counter.h"
#include "store/db/db.h"
#include "store/db/testdb.h"
#include "store/sensor_devices.h"
#include "store/sensors.h"

namespace vorlo {
namespace {

using namespace std::chrono_literals;

// The service is given pointers to the database and to clock, so a Watch must stay at one address
// once svc exists; that is why it is handled through a unique_ptr. Members are destroyed in
// reverse order, which takes svc down before the clock and the database it points to.
struct Watch {
  std::unique_ptr<store::TestDB> db;
  clock::Fake clock;
  std::unique_ptr<sensor::watch::Service> svc;
  store::MarinaScope scope;
  std::string berth;  // the berth of the first device, with its readings
  auth::Principal owner;
};

// Seeds one marina in which each device stands at a berth of its own and has one state row. The
// readings all go to the first device, so a call with readings above 0 needs at least one device;
// with none they would carry an empty device id.
std::unique_ptr<Watch> NewWatch(int devices, int readings) {
  auto f = std::make_unique<Watch>();
  Context ctx;
  f->db = std::make_unique<store::TestDB>(store::Kind::kSQLite, true);
  store::DB& db = f->db->db();
  migrations::Migrate(ctx, db);
  // The seeded timestamps derive from this one value and the fake clock stands still at it, so a
  // last contact stays one minute old however long the benchmark runs. A real clock would age the
  // devices between iterations.
  const Time now =
      std::chrono::floor<std::chrono::seconds>(store::UTC(std::chrono::system_clock::now()));
  f->clock.Set(now);
  f->svc = std::make_unique<sensor::watch::Service>(
      sensor::watch::Deps{.db = &db, .clock = &f->clock});
  std::string org = store::NewID(), marina = store::NewID(), map = store::NewID();
  db.Exec(ctx, "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, 'O', ?, ?)",
          {org, now, now});
  db.Exec(ctx,
          "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
          "VALUES (?, ?, 'bench', 'Bench', ?, ?)",
          {marina, org, now, now});
  db.Exec(ctx,
          "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
          "updated_at) VALUES (?, ?, 'water', '{}', 10000, 10000, ?, ?)",
          {map, marina, now, now});
  f->scope = store::MarinaScope::Unchecked(marina, org);
  f->owner = auth::Principal{.kind = "user", .grants = {{org, marina, auth::Role::kOwner}}};
  // One transaction holds the whole seed: on a SQLite file a commit per row would make the setup
  // far slower.
  db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    std::string first_device;
    for (int i = 0; i < devices; ++i) {
      std::string berth = store::NewID();
      tx.Exec(c,
              "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
              "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, active, "
              "created_at, updated_at) VALUES (?, ?, ?, ?, 0, 0, 0, 400, 1200, 1200, 400, "
              "'finger', ?, ?, ?)",
              {berth, marina, map, "B" + std::to_string(i), true, now, now});
      store::SensorDevice d;
      d.id = store::NewID();
      d.marina_id = marina;
      d.external_id = "ext-" + std::to_string(i);
      d.code = "S" + std::to_string(i);
      d.kind = "radar";
      d.resource_type = "berth";
      d.resource_id = berth;
      d.map_id = map;
      d.created_at = d.updated_at = now - 24h;
      store::InsertSensorDevice(c, tx, d);
      // The state agrees with the clock: free for 10 hours, seen a minute ago, battery at 80.
      // Changing these ages or the battery level can turn the steady state into one with something
      // to report, and the reconcile would then be measured doing other work.
      store::SensorDeviceState st{.device_id = d.id, .marina_id = marina, .physical = "free",
                                  .physical_since = now - 10h, .last_observed_at = now - 1min,
                                  .last_contact_at = now - 1min, .battery_pct = 80,
                                  .updated_at = now};
      store::UpsertSensorDeviceState(c, tx, st);
      if (i == 0) {
        f->berth = berth;
        first_device = d.id;
      }
    }
    std::vector<store::SensorReading> rows;
    // Readings run backwards from one second before now, one second apart, so their times are
    // distinct and newest first is a definite order. With 10,001 readings the oldest is 2 h 46 min
    // 41 s old, well inside the 10 hours the device has been free.
    for (int i = 0; i < readings; ++i) {
      rows.push_back(store::SensorReading{.device_id = first_device,
                                          .observed_at = now - std::chrono::seconds(i + 1),
                                          .marina_id = marina,
                                          .received_at = now,
                                          .state = "free",
                                          .origin = "device"});
    }
    store::InsertSensorReadings(c, tx, rows);
  });
  return f;
}

// The marina is built before the loop and so is not timed. The passes all work on the same rows at
// the same clock time.
void BM_ReconcileMarina(benchmark::State& state) {
  auto f = NewWatch(static_cast<int>(state.range(0)), 0);
  Context ctx;
  for (auto _ : state) f->svc->ReconcileMarina(ctx, f->scope);
  state.counters["devices"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ReconcileMarina)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

// The yardstick: the device and state rows of the snapshot, read and decoded.
void BM_PlainDeviceSelect(benchmark::State& state) {
  auto f = NewWatch(static_cast<int>(state.range(0)), 0);
  Context ctx;
  const std::vector<store::Value> args = {f->scope.ID()};
  for (auto _ : state) {
    // The vector starts empty in each pass, so its growth is part of the measured cost of turning
    // rows into records.
    std::vector<store::SensorWatchDevice> out;
    f->db->db().QueryEach(
        ctx,
        "SELECT d.id, d.code, d.resource_type, d.resource_id, d.map_id, d.x_cm, d.y_cm, "
        "d.created_at, s.physical, s.physical_since, s.last_contact_at, s.last_observed_at, "
        "s.battery_pct FROM sensor_devices d LEFT JOIN sensor_device_states s ON s.device_id = "
        "d.id WHERE d.marina_id = ? AND d.active ORDER BY d.code, d.id",
        args, [&](const store::Row& r) {
          // Columns are read by position: indexes 0 to 12 must follow the SELECT list, and a
          // column added in the middle shifts those after it. The LEFT JOIN keeps a device without
          // a state row, whose state columns are then null, hence the optional reads.
          store::SensorWatchDevice d;
          d.id = r.Text(0);
          d.code = r.Text(1);
          d.resource_type = r.Text(2);
          d.resource_id = r.Text(3);
          d.map_id = r.Text(4);
          d.x_cm = r.Int(5);
          d.y_cm = r.Int(6);
          d.created_at = r.TimeAt(7);
          d.physical = r.Text(8);
          d.physical_since = r.OptTime(9);
          d.last_contact_at = r.OptTime(10);
          d.last_observed_at = r.OptTime(11);
          d.battery_pct = r.OptInt(12);
          out.push_back(std::move(d));
        });
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_PlainDeviceSelect)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_SnapshotStatements(benchmark::State& state) {
  auto f = NewWatch(static_cast<int>(state.range(0)), 0);
  Context ctx;
  int64_t statements = 0;
  for (auto _ : state) {
    // A new counter for each pass makes the figure the cost of one load and not a running total.
    // It stands in for the database in the call, so statements sent through it are counted. The
    // value of the last pass is reported.
    bench::StatementCounter counter(f->db->db());
    auto snap = f->svc->LoadSnapshot(ctx, counter, f->scope,
                                     {.active_only = true, .now = f->clock.Now()});
    benchmark::DoNotOptimize(snap);
    statements = counter.statements;
  }
  state.counters["statements"] = static_cast<double>(statements);
}
BENCHMARK(BM_SnapshotStatements)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_Classify(benchmark::State& state) {
  const auto rome = calendar::LoadLocation("Europe/Rome");
  const calendar::Date first = calendar::Date::FromCivil(2026, 3, 1);
  // Both ends count as nights: 1 March plus 30 days is 31 March, 31 nights. The range includes 29
  // March 2026, when Rome moves to summer time, so one of its days has 23 hours.
  const calendar::Date last = first.AddDays(30);
  const Time start = first.Time(rome.get());
  // The cast comes before the division because whole hours would be cut to nothing: 744 h / 1,000
  // is 0. In microseconds the step is 2,678.4 s for 1,000 changes and 1,339.2 s for 2,000, so both
  // sizes spread over the same 31 days.
  const auto step = std::chrono::duration_cast<std::chrono::microseconds>(31 * 24h) /
                    static_cast<int>(state.range(0));
  std::vector<sensor::nights::Change> changes;
  for (int64_t i = 0; i < state.range(0); ++i) {
    // Even entries are occupied and odd ones free. As the state before the first entry is given as
    // "free", no entry repeats the state before it, and the times rise strictly.
    changes.push_back({i % 2 ? "free" : "occupied", start + step * i});
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(sensor::nights::Classify("free", changes, first, last, rome.get()));
  }
}
BENCHMARK(BM_Classify)->Arg(1000)->Arg(2000);

void BM_HistoryReadings(benchmark::State& state) {
  // One reading more than the page of 10,000 expected below, so the page is full and a row remains
  // beyond it.
  auto f = NewWatch(1, 10001);
  Context ctx;
  sensor::watch::HistoryQuery q{.resource_type = "berth", .resource_id = f->berth,
                                .include_readings = true};
  for (auto _ : state) {
    auto h = f->svc->History(ctx, f->owner, f->scope.ID(), q);
    // A missing list or a short page is reported as an error, since its time could not be compared
    // with the plain read.
    if (!h.readings || h.readings->size() != 10000) state.SkipWithError("page not full");
  }
}
BENCHMARK(BM_HistoryReadings)->Unit(benchmark::kMillisecond);

void BM_PlainReadingsSelect(benchmark::State& state) {
  auto f = NewWatch(1, 10001);
  Context ctx;
  const std::vector<store::Value> args = {f->scope.ID()};
  for (auto _ : state) {
    std::vector<store::SensorReading> out;
    // Filtering by marina alone finds the right rows because this marina has a single device. The
    // limit of 10,001 takes in the row past the page too.
    f->db->db().QueryEach(
        ctx,
        "SELECT device_id, observed_at, marina_id, received_at, state, distance_cm, battery_pct, "
        "rssi, origin FROM sensor_readings WHERE marina_id = ? ORDER BY observed_at DESC, "
        "device_id LIMIT 10001",
        args, [&](const store::Row& r) {
          out.push_back(store::SensorReading{.device_id = r.Text(0),
                                             .observed_at = r.TimeAt(1),
                                             .marina_id = r.Text(2),
                                             .received_at = r.TimeAt(3),
                                             .state = r.Text(4),
                                             .distance_cm = r.OptInt(5),
                                             .battery_pct = r.OptInt(6),
                                             .rssi = r.OptInt(7),
                                             .origin = r.Text(8)});
        });
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_PlainReadingsSelect)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
