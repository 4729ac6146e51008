// Raw sensor readings on SQLite (a file, as in production):
//
// - InsertSensorReadings of 10,000 readings from 500 devices: 40 statements of 250 rows (the
//   "statements" counter), against the same rows as plain multi-row inserts without the
//   duplicate check and RETURNING; the store's form should stay within about twice the plain one.
// - DeleteSensorReadingsBefore with a limit of 1,000 on a table of 100,000 old readings: each
//   call deletes exactly its limit ("deleted" counter), whatever the table's size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "statement_counter.h"
#include "migrations/runner.h"
#include "store/db/db.h"
#include "store/db/testdb.h"
#include "store/sensor_devices.h"
#include "store/sensors.h"

namespace vorlo {
namespace {

constexpr int kSensorDevices = 500;
constexpr int kReadingsPerBatch = 10000;

struct SensorFleet {
  std::unique_ptr<store::TestDB> db;
  std::string marina_id;
  std::vector<std::string> devices;
  Time start{};
};

SensorFleet NewSensorFleet() {
  SensorFleet f;
  Context ctx;
  f.db = std::make_unique<store::TestDB>(store::Kind::kSQLite, true);
  store::DB& db = f.db->db();
  migrations::Migrate(ctx, db);
  std::string org = store::NewID(), map = store::NewID();
  f.marina_id = store::NewID();
  f.start = store::UTC(std::chrono::system_clock::now());
  db.Exec(ctx, "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, 'O', ?, ?)",
          {org, f.start, f.start});
  db.Exec(ctx,
          "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
          "VALUES (?, ?, 'bench', 'Bench', ?, ?)",
          {f.marina_id, org, f.start, f.start});
  db.Exec(ctx,
          "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
          "updated_at) VALUES (?, ?, 'water', '{}', 10000, 10000, ?, ?)",
          {map, f.marina_id, f.start, f.start});
  db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    for (int i = 0; i < kSensorDevices; ++i) {
      store::SensorDevice d;
      d.id = store::NewID();
      d.marina_id = f.marina_id;
      d.external_id = "ext-" + std::to_string(i);
      d.code = "S" + std::to_string(i);
      d.kind = "radar";
      d.resource_type = "berth";
      d.resource_id = store::NewID();
      d.map_id = map;
      d.created_at = d.updated_at = f.start;
      store::InsertSensorDevice(c, tx, d);
      f.devices.push_back(d.id);
    }
  });
  return f;
}

// `n` readings spread over the devices, the batch `batch` a second apart from the others.
std::vector<store::SensorReading> SensorBatch(const SensorFleet& f, int batch, int n) {
  std::vector<store::SensorReading> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    store::SensorReading r;
    r.device_id = f.devices[static_cast<size_t>(i % kSensorDevices)];
    r.observed_at = f.start + std::chrono::seconds(batch) +
                    std::chrono::milliseconds(i / kSensorDevices);
    r.marina_id = f.marina_id;
    r.received_at = f.start;
    r.state = i % 2 ? "free" : "occupied";
    r.distance_cm = 120;
    r.origin = "device";
    out.push_back(std::move(r));
  }
  return out;
}

void BM_InsertSensorReadings(benchmark::State& state) {
  SensorFleet f = NewSensorFleet();
  Context ctx;
  int batch = 0;
  int64_t statements = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<store::SensorReading> rows = SensorBatch(f, ++batch, kReadingsPerBatch);
    state.ResumeTiming();
    f.db->db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      bench::StatementCounter counting(tx);
      benchmark::DoNotOptimize(store::InsertSensorReadings(c, counting, rows));
      statements = counting.statements;
    });
  }
  state.counters["statements"] = static_cast<double>(statements);
}
BENCHMARK(BM_InsertSensorReadings)->Unit(benchmark::kMillisecond);

// The same rows as plain multi-row inserts of 250: the floor the store's form is held to.
void BM_PlainSensorReadingInserts(benchmark::State& state) {
  SensorFleet f = NewSensorFleet();
  Context ctx;
  int batch = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<store::SensorReading> rows = SensorBatch(f, ++batch, kReadingsPerBatch);
    state.ResumeTiming();
    f.db->db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      for (size_t i = 0; i < rows.size(); i += 250) {
        store::Statement s(
            "INSERT INTO sensor_readings (device_id, observed_at, marina_id, received_at, "
            "state, distance_cm, battery_pct, rssi, origin) VALUES ");
        for (size_t j = i; j < std::min(rows.size(), i + 250); ++j) {
          const store::SensorReading& r = rows[j];
          s.Add(j == i ? "(?, ?, ?, ?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {r.device_id, r.observed_at, r.marina_id, r.received_at, r.state, r.distance_cm,
                 r.battery_pct, r.rssi, r.origin});
        }
        tx.Exec(c, s);
      }
    });
  }
}
BENCHMARK(BM_PlainSensorReadingInserts)->Unit(benchmark::kMillisecond);

void BM_DeleteSensorReadingsBefore(benchmark::State& state) {
  SensorFleet f = NewSensorFleet();
  Context ctx;
  for (int b = 0; b < 10; ++b) {
    store::InsertSensorReadings(ctx, f.db->db(), SensorBatch(f, b, kReadingsPerBatch));
  }
  int refill = 100;
  int64_t deleted = 0;
  for (auto _ : state) {
    deleted = f.db->db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      return store::DeleteSensorReadingsBefore(c, tx, f.start + std::chrono::hours(1), 1000);
    });
    state.PauseTiming();
    // Keep the table at its size: the deleted thousand come back as new old readings.
    store::InsertSensorReadings(ctx, f.db->db(), SensorBatch(f, ++refill, 1000));
    state.ResumeTiming();
  }
  state.counters["deleted"] = static_cast<double>(deleted);
}
BENCHMARK(BM_DeleteSensorReadingsBefore)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
