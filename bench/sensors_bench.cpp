// Raw sensor readings on SQLite (a file, as in production):
//
// - InsertSensorReadings of 10,000 readings from 500 devices: 40 statements of 250 rows (the
//   "statements" counter), against the same rows as plain multi-row inserts without the
//   duplicate check and RETURNING; the store's form should stay within about twice the plain one.
// - ClaimConsumptions of 1,000 pending consumptions for one utility charge: one statement
//   (the "statements" counter); the rows go back to pending between runs, untimed.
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
#include "store/contracts.h"
#include "store/utility_consumptions.h"
#include "store/utility_meters.h"

namespace vorlo {
namespace {

// Measures three operations on sensor and utility rows, plus a plain insert to compare with, on a
// database that each benchmark function builds afresh. NewSensorFleet prepares the schema, the
// marina and its devices and fixes the start time that later timestamps build on; SensorBatch
// turns that fleet into readings whose device and time do not repeat between batch numbers. Set-up
// stays outside the loop or inside a timing pause. The claim and the delete use up the rows they
// work on, so each iteration puts rows back before the next begins.
constexpr int kSensorDevices = 500;
constexpr int kReadingsPerBatch = 10000;

// Owns the database and carries the ids and the start time needed to build more rows. It can be
// moved but not copied, and moving leaves the TestDB at the same address, so references from db()
// stay valid as long as some fleet holds it.
struct SensorFleet {
  std::unique_ptr<store::TestDB> db;
  std::string marina_id;
  std::vector<std::string> devices;
  Time start{};
};

// Rows go in from parent to child: organization, marina, map, then devices, as each carries the id
// of an earlier one. Every call makes a new database, so a benchmark function that is run again
// starts without the readings of its last run.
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
    // Devices take turns, and each full round adds a millisecond to the time. With i = 1234 the
    // device is number 234 and the offset is 2 ms.
    r.device_id = f.devices[static_cast<size_t>(i % kSensorDevices)];
    // The pair of device and time stays unique: 10,000 readings reach 19 ms past the batch's
    // second. A single batch would need more than 500,000 readings to run into the second of the
    // next one.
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
    // Counting batch up gives every iteration rows that are not in the table yet; a repeated
    // number would measure the handling of duplicates instead of inserts.
    std::vector<store::SensorReading> rows = SensorBatch(f, ++batch, kReadingsPerBatch);
    state.ResumeTiming();
    f.db->db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      // Wraps the transaction, so it sees what the store sends through it and nothing of the begin
      // or commit, which are timed all the same. Each iteration starts a new counter from zero,
      // and the value reported is that of the last iteration.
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
      // Steps of 250 over 10,000 rows give 40 statements, as many as the store's form is expected
      // to send, so the two benchmarks differ in the form of the statement and not in the number.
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

// A meter with two readings, 1,000 pending consumptions between them and a utility charge with
// its billing to claim them for.
struct ClaimFixture {
  std::vector<std::string> ids;
  std::string charge_id, billing_id;
};

// Adds to the fleet's marina and returns the ids the claim needs. It is meant for a fresh fleet:
// meter code P-1, contract number 1 and charge number U-1 are fixed, so a second call on the same
// fleet would insert them again.
ClaimFixture NewClaimFixture(const SensorFleet& f) {
  Context ctx;
  store::DB& db = f.db->db();
  store::MarinaScope scope = store::SystemMarinaScope(ctx, db, f.marina_id);
  ClaimFixture out;
  std::string customer = store::NewID(), vessel = store::NewID();
  db.Exec(ctx,
          "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
          "VALUES (?, ?, 'person', 'Rossi', ?, ?)",
          {customer, f.marina_id, f.start, f.start});
  db.Exec(ctx,
          "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, search_text, created_at, "
          "updated_at) VALUES (?, ?, 'Aria', 1000, 350, 'aria', ?, ?)",
          {vessel, f.marina_id, f.start, f.start});
  store::Contract contract;
  contract.id = store::NewID();
  contract.marina_id = f.marina_id;
  contract.kind = "mooring";
  contract.term = "annual";
  contract.number = 1;
  contract.year = 2025;
  contract.status = "draft";
  contract.customer_id = customer;
  contract.vessel_id = vessel;
  contract.starts_on = calendar::Date::FromCivil(2025, 1, 1);
  contract.ends_on = calendar::Date::FromCivil(2026, 1, 1);
  contract.channel = "desk";
  contract.policy = store::JSON("{}");
  contract.created_at = contract.updated_at = f.start;
  store::InsertContract(ctx, db, contract);
  store::UtilityMeter meter;
  meter.id = store::NewID();
  meter.code = "P-1";
  meter.kind = "power";
  meter.unit = "kwh";
  meter.created_at = meter.updated_at = f.start;
  store::InsertUtilityMeter(ctx, db, scope, meter);
  std::vector<store::MeterReading> readings(2);
  for (int i = 0; i < 2; ++i) {
    store::MeterReading& r = readings[static_cast<size_t>(i)];
    r.id = store::NewID();
    r.meter_id = meter.id;
    r.read_at = f.start + std::chrono::hours(24 * i);
    r.read_on = calendar::In(r.read_at, nullptr);
    // Values 0 and 1,000, a day apart: the 1,000 consumptions of 1 each below add up to exactly
    // this difference.
    r.value_milli = 1000 * i;
    r.created_at = r.updated_at = f.start;
    store::InsertMeterReadingIfAbsent(ctx, db, scope, r);
  }
  std::vector<store::UtilityConsumption> rows(1000);
  for (size_t i = 0; i < rows.size(); ++i) {
    store::UtilityConsumption& c = rows[i];
    c.id = store::NewID();
    c.meter_id = meter.id;
    c.from_reading_id = readings[0].id;
    c.to_reading_id = readings[1].id;
    // The rows share the meter, both readings and the contract; apart from the id, this key from
    // s0 to s999 is what tells them apart.
    c.share_key = "s" + std::to_string(i);
    c.contract_id = contract.id;
    c.first_night = c.last_night = readings[0].read_on;
    c.qty_milli = 1;
    c.created_at = c.updated_at = f.start;
    out.ids.push_back(c.id);
  }
  store::InsertUtilityConsumptions(ctx, db, scope, rows);
  // Charge and billing point at each other, the charge through origin_id and the billing through
  // charge_id, so both ids are made before either row is written.
  out.billing_id = store::NewID();
  out.charge_id = store::NewID();
  db.Exec(ctx,
          "INSERT INTO charges (id, marina_id, number, customer_id, contract_id, origin_type, "
          "origin_id, issued_on, due_on, total_cents, net_cents, vat_cents, created_at, "
          "updated_at) VALUES (?, ?, 'U-1', ?, ?, 'utility', ?, '2025-07-01', '2025-07-31', "
          "100, 82, 18, ?, ?)",
          {out.charge_id, f.marina_id, customer, contract.id, out.billing_id, f.start, f.start});
  store::UtilityBilling billing;
  billing.id = out.billing_id;
  billing.contract_id = contract.id;
  billing.run_on = calendar::Date::FromCivil(2025, 7, 1);
  billing.charge_id = out.charge_id;
  billing.created_at = f.start;
  store::InsertUtilityBilling(ctx, db, scope, billing);
  return out;
}

void BM_ClaimConsumptions(benchmark::State& state) {
  SensorFleet f = NewSensorFleet();
  ClaimFixture claim = NewClaimFixture(f);
  Context ctx;
  store::DB& db = f.db->db();
  store::MarinaScope scope = store::SystemMarinaScope(ctx, db, f.marina_id);
  int64_t statements = 0, claimed = 0;
  for (auto _ : state) {
    db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      bench::StatementCounter counting(tx);
      claimed = store::ClaimConsumptions(c, counting, scope, claim.ids, claim.charge_id,
                                         claim.billing_id, f.start);
      statements = counting.statements;
    });
    state.PauseTiming();
    // Runs after the claim has committed and goes through db, not the counter, so its statements
    // are not reported. Without it the second iteration would find nothing pending and time an
    // empty claim.
    store::ReopenConsumptionsOfCharge(ctx, db, scope, claim.charge_id, f.start);
    state.ResumeTiming();
  }
  state.counters["statements"] = static_cast<double>(statements);
  state.counters["claimed"] = static_cast<double>(claimed);
}
BENCHMARK(BM_ClaimConsumptions)->Unit(benchmark::kMillisecond);

void BM_DeleteSensorReadingsBefore(benchmark::State& state) {
  SensorFleet f = NewSensorFleet();
  Context ctx;
  for (int b = 0; b < 10; ++b) {
    store::InsertSensorReadings(ctx, f.db->db(), SensorBatch(f, b, kReadingsPerBatch));
  }
  // Refills begin at batch 101, clear of the numbers 0 to 9 used above, so they do not collide
  // with rows still in the table.
  int refill = 100;
  int64_t deleted = 0;
  for (auto _ : state) {
    deleted = f.db->db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      // The cutoff is 3,600 s after start. The first fill and the refill at 101 s are observed
      // before it, as is any batch with a number below 3600.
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
