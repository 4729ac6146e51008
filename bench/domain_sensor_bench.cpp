// The sensor ingest on SQLite (a file, as in production):
//
// - Ingest of one batch of 500 readings of 100 devices posted by a gateway: one transaction
//   holding 2 reading inserts of 250 and 1 lock statement for the 100 state rows; compared with
//   a plain transaction that writes the same readings and state rows through the store (the
//   ingest should stay within about 1.5 times of it).
// - The signature check of a 500-reading body with a known key and with an unknown key id: the
//   unknown one costs the same HMAC over a dummy key (about 1.0 times the known one).
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "crypto/keyring.h"
#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/sensor/ingestauth/ingestauth.h"
#include "domain/sensor/service.h"
#include "migrations/runner.h"
#include "store/db/db.h"
#include "store/db/testdb.h"
#include "store/sensor_devices.h"
#include "store/sensor_gateways.h"
#include "store/sensors.h"

namespace vorlo {
namespace {

using namespace std::chrono_literals;

// Readings are dealt to devices by i % kDevices, so 500 over 100 gives each device exactly five. A
// kReadings that is no multiple of kDevices would load the devices unevenly.
constexpr int kDevices = 100;
constexpr int kReadings = 500;

// Owns everything one benchmark run needs. The service holds raw pointers to the database, clock,
// audit writer and outbox, so svc is declared after them and is destroyed first. The struct lives
// on the heap because the address of clock must not change once the service has it.
struct Ingestion {
  std::unique_ptr<store::TestDB> db;
  clock::Fake clock;
  std::unique_ptr<event::Outbox> outbox;
  std::unique_ptr<audit::Writer> audit;
  std::unique_ptr<sensor::Service> svc;
  store::MarinaScope scope;
  std::vector<store::SensorDevice> devices;
  std::string gateway_key;
};

// Builds a migrated database holding one organization, marina, map and gateway plus kDevices
// devices, and a service wired to it. Parent rows go in before the rows that carry their ids.
std::unique_ptr<Ingestion> NewIngestion() {
  auto f = std::make_unique<Ingestion>();
  Context ctx;
  f->db = std::make_unique<store::TestDB>(store::Kind::kSQLite, true);
  store::DB& db = f->db->db();
  migrations::Migrate(ctx, db);
  Time now = store::UTC(std::chrono::system_clock::now());
  // The clock is cut to whole milliseconds, so the reading times derived from it by subtracting
  // milliseconds are whole milliseconds too.
  f->clock.Set(std::chrono::floor<std::chrono::milliseconds>(now));
  f->outbox = std::make_unique<event::Outbox>(f->clock);
  f->audit = std::make_unique<audit::Writer>(f->clock);
  sensor::Deps deps;
  deps.db = &db;
  deps.clock = &f->clock;
  deps.audit = f->audit.get();
  deps.outbox = f->outbox.get();
  // The gateway key is issued and later presented through this same service, so a key ring
  // generated afresh for each fixture is enough.
  deps.keys = crypto::ParseKeyRing(crypto::GenerateKey());
  f->svc = std::make_unique<sensor::Service>(std::move(deps));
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
  store::SensorGateway g;
  g.id = store::NewID();
  g.marina_id = marina;
  g.code = "GW";
  g.name = "GW";
  g.kind = "lorawan";
  g.created_at = g.updated_at = now;
  // The key is bound to a context that ends in the gateway id, so g.id has to be set first. The
  // key columns are then filled before the insert, and the key text is kept for the Authorization
  // header.
  sensor::IssuedKey k = f->svc->IssueKey(sensor::ingestauth::kGatewayKeyPrefix,
                                         std::string(sensor::kGatewayKeyContext) + g.id);
  sensor::GatewayKeyCols(g).Set(k, now);
  f->gateway_key = k.key;
  store::InsertSensorGateway(ctx, db, g);
  db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    for (int i = 0; i < kDevices; ++i) {
      store::SensorDevice d;
      d.id = store::NewID();
      d.marina_id = marina;
      // Batch addresses devices by this same "ext-" number, so the two formats must change
      // together.
      d.external_id = "ext-" + std::to_string(i);
      d.code = "S" + std::to_string(i);
      d.kind = "radar";
      d.resource_type = "berth";
      d.resource_id = store::NewID();
      d.map_id = map;
      d.gateway_id = g.id;
      d.created_at = d.updated_at = now;
      store::InsertSensorDevice(c, tx, d);
      // Pushed in loop order, so devices[i] is the device "ext-i"; the plain benchmark relies on
      // that to give its readings to the same devices.
      f->devices.push_back(d);
    }
  });
  return f;
}

// 500 readings, five per device, a millisecond apart, ending just before the clock.
std::string Batch(const Ingestion& f) {
  std::string out = R"({"readings":[)";
  Time now = f.clock.Now();
  for (int i = 0; i < kReadings; ++i) {
    // With 500 readings, i = 0 lies 500 ms before the clock and i = 499 lies 1 ms before it, so no
    // reading is in the future. Readings of one device are 100 ms apart.
    Time at = now - std::chrono::milliseconds(kReadings - i);
    // As kDevices is even, i % 2 matches the parity of the device number: readings 3, 103 and 203
    // all report ext-3 as free. No device changes state within a batch or between batches.
    out += fmt::format(R"({}{{"device_id":"ext-{}","observed_at":"{}","state":"{}","battery_pct":80}})",
                       i ? "," : "", i % kDevices, audit::FormatOfflineTime(at),
                       i % 2 ? "free" : "occupied");
  }
  return out + "]}";
}

void BM_IngestBatch(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count. Each
  // call starts on a fresh database, which then grows by one batch per iteration.
  auto f = NewIngestion();
  Context ctx;
  for (auto _ : state) {
    state.PauseTiming();
    // A batch spans the 500 ms before the clock, so a step of 1 s keeps successive batches from
    // overlapping. Without it every iteration would send the same device and time pairs again.
    f->clock.Advance(1s);
    sensor::IngestRequest req;
    req.method = "POST";
    req.path = std::string(sensor::kIngestPath);
    req.body = Batch(*f);
    req.authorization = "Bearer " + f->gateway_key;
    req.secure = true;
    state.ResumeTiming();
    sensor::IngestResult r = f->svc->Ingest(ctx, req);
    // A batch that is only partly accepted would do less work and look fast, so it marks the run
    // as failed.
    if (r.accepted != kReadings) state.SkipWithError("readings refused");
  }
  // Average of the service's ingest_tx count per batch; 1 means one count for each request.
  state.counters["tx"] = static_cast<double>(f->svc->GetMetrics().ingest_tx.load()) /
                         static_cast<double>(state.iterations());
}
BENCHMARK(BM_IngestBatch)->Unit(benchmark::kMillisecond);

// The floor: the same readings and state rows in one transaction, without keys, decoding,
// checks or hysteresis.
void BM_PlainReadingsAndStates(benchmark::State& state) {
  auto f = NewIngestion();
  Context ctx;
  std::vector<std::string> ids;
  for (const auto& d : f->devices) ids.push_back(d.id);
  for (auto _ : state) {
    state.PauseTiming();
    f->clock.Advance(1s);
    Time now = f->clock.Now();
    std::vector<store::SensorReading> rows;
    for (int i = 0; i < kReadings; ++i) {
      store::SensorReading r;
      // Device, time and state follow the same formulas as Batch, so both benchmarks store
      // equivalent readings. The rows are built while the timer is paused, leaving only the
      // transaction in the measurement.
      r.device_id = f->devices[static_cast<size_t>(i % kDevices)].id;
      r.observed_at = now - std::chrono::milliseconds(kReadings - i);
      r.marina_id = f->scope.ID();
      r.received_at = now;
      r.state = i % 2 ? "free" : "occupied";
      r.battery_pct = 80;
      r.origin = "gateway";
      rows.push_back(std::move(r));
    }
    state.ResumeTiming();
    f->db->db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      store::InsertSensorReadings(c, tx, rows);
      // The state rows are ensured before they are locked, so that the loop below has a row to
      // update for each device, even in the first iteration.
      store::EnsureSensorDeviceStates(c, tx, f->scope.ID(), ids, now);
      auto states = store::LockSensorDeviceStates(c, tx, f->scope.ID(), ids);
      for (auto& [id, st] : states) {
        st.last_observed_at = now;
        st.last_contact_at = now;
        st.battery_pct = 80;
        st.updated_at = now;
        store::UpsertSensorDeviceState(c, tx, st);
      }
    });
  }
}
BENCHMARK(BM_PlainReadingsAndStates)->Unit(benchmark::kMillisecond);

// Body, signature and credentials are prepared once, outside the timed loop, and are the same for
// both cases; known changes only the key argument. The key is handed straight to VerifyHMAC, so no
// database lookup is measured.
void VerifyWith(benchmark::State& state, bool known) {
  auto f = NewIngestion();
  std::string body = Batch(*f);
  std::string key = sensor::ingestauth::FormatKey(sensor::ingestauth::kDeviceKeyPrefix,
                                                  std::vector<uint8_t>(42, 7))
                        .key;
  // The signed time is in whole seconds, so it trails the clock by less than a second: a clock at
  // 12.345 s gives t = 12. The clock is never advanced here, so the signature does not age however
  // long the loop runs.
  int64_t t = std::chrono::floor<std::chrono::seconds>(f->clock.Now()).time_since_epoch().count();
  // The t in the header must be the one passed to Sign, and method, path and body must be those
  // given to VerifyHMAC below.
  std::string header =
      fmt::format("t={},v1={}", t,
                  sensor::ingestauth::Sign(key, t, "POST", sensor::kIngestPath, body));
  sensor::ingestauth::Credentials creds = sensor::ingestauth::ParseHeaders(
      sensor::ingestauth::KeyIDOf(key).first, header, "");
  for (auto _ : state) {
    // A rejection arrives as an exception. Catching it inside the loop lets the run go on, and the
    // cost of throwing counts towards the measured time.
    try {
      sensor::ingestauth::VerifyHMAC(known ? key : "", "POST", sensor::kIngestPath, body, creds,
                                     f->clock.Now());
    } catch (const Error&) {
      benchmark::ClobberMemory();
    }
  }
}

// Each case builds its own fixture, so the signed times differ, but both bodies hold 500 readings;
// the ratio of the two results is what matters.
void BM_VerifyKnownKey(benchmark::State& state) { VerifyWith(state, true); }
void BM_VerifyUnknownKey(benchmark::State& state) { VerifyWith(state, false); }
BENCHMARK(BM_VerifyKnownKey)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerifyUnknownKey)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlo
