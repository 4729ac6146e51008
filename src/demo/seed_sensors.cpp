// The sensors step: a LoRaWAN gateway, the demo polled source when the development driver is
// registered, up to forty berth sensors starting on the longest pier, two linear sensors on the
// first linear area and one pedestal sensor, each sensor's state as of five days ago, and six
// hours of readings delivered as real sensors deliver them: signed with the sensor's own key,
// in one gateway batch, and through a poll of the source. The ingest keys the service hands
// out live in this step's memory only: they are never stored, logged or put in an error.
#include "demo/seed_sensors.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <map>
#include <set>

#include "app/app.h"
#include "app/components.h"
#include "base/json.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "demo/seed.h"
#include "demo/seed_lists.h"
#include "domain/sensor/fakesensor/fakesensor.h"
#include "domain/sensor/ingestauth/ingestauth.h"
#include "domain/sensor/service.h"
#include "store/db/db.h"
#include "store/deadlines.h"
#include "store/public_profile.h"
#include "store/sensor_devices.h"

namespace vorlo::demo {

// Puts the berths of the structure with the most berths first, then fills up with the others, both
// in input order, until n are taken. Berths without a structure do not count towards the choice
// but can be used as fill.
std::vector<store::SensorSeedBerth> seedPier(const std::vector<store::SensorSeedBerth>& berths,
                                             size_t n) {
  std::map<std::string, size_t> counts;
  std::string chosen;
  for (const store::SensorSeedBerth& b : berths) {
    if (b.structure_id.empty()) continue;
    const size_t c = ++counts[b.structure_id];
    // The strict comparison lets the structure that reaches the top count first win a tie: for A,
    // B, B, A the choice is B.
    if (chosen.empty() || c > counts[chosen]) chosen = b.structure_id;
  }
  std::vector<store::SensorSeedBerth> out;
  for (const store::SensorSeedBerth& b : berths) {
    if (out.size() == n) return out;
    if (!chosen.empty() && b.structure_id == chosen) out.push_back(b);
  }
  // With no structure at all, the loop above adds nothing and this one takes the berths as they
  // come.
  for (const store::SensorSeedBerth& b : berths) {
    if (out.size() == n) return out;
    if (chosen.empty() || b.structure_id != chosen) out.push_back(b);
  }
  return out;
}

// Turns text into a code of A-Z, 0-9, underscore and dash, at most 32 long. A run of other bytes
// becomes one dash, so "S-b 12/é" gives "S-B-12-". A dash already in the text does not join such a
// run: "a- b" gives "A--B". Long texts that differ only after the cut end up with the same code.
std::string seedCode(std::string_view text) {
  std::string out;
  bool in_run = false;
  for (char ch : text) {
    char c = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (keep) {
      out += c;
      in_run = false;
    } else if (!in_run) {
      out += '-';
      in_run = true;
    }
  }
  if (out.size() > 32) out.resize(32);
  return out;
}

namespace {

struct seedReading {
  // The sensor's external id, not the id the service gave the device.
  std::string device_id;
  Time observed_at;
  std::string state;
  int64_t battery_pct = 0;
  int64_t rssi = 0;
};

struct seedSensorDevice {
  sensor::DeviceView view;
  std::string key;  // in memory only
  std::string path;  // "own", "gateway" or "source"
  std::string state;
  // A free berth that shows one hour of occupation in the readings.
  bool flip = false;
  // Stops sending four hours before now.
  bool silent = false;
  // Reports a battery of 12 percent throughout.
  bool low = false;
};

// Observation times are cut to whole seconds and written in UTC with a Z.
std::string ReadingsBody(const std::vector<seedReading>& readings) {
  json::Writer w;
  w.BeginObject().Key("readings").BeginArray();
  for (const seedReading& r : readings) {
    w.BeginObject()
        .Key("device_id")
        .String(r.device_id)
        .Key("observed_at")
        .String(fmt::format("{:%Y-%m-%dT%H:%M:%S}Z",
                            std::chrono::floor<std::chrono::seconds>(r.observed_at)))
        .Key("state")
        .String(r.state)
        .Key("battery_pct")
        .Int(r.battery_pct)
        .Key("rssi")
        .Int(r.rssi)
        .EndObject();
  }
  w.EndArray().EndObject();
  return w.Take();
}

// Posts the readings as the ingest endpoint receives a signed request; the key signs and
// names the caller and goes nowhere else.
void seedIngest(const Context& ctx, app::App& a, const std::string& key,
                const std::vector<seedReading>& readings) {
  sensor::IngestRequest req;
  req.method = "POST";
  req.path = std::string(sensor::kIngestPath);
  req.body = ReadingsBody(readings);
  req.vorlo_key = sensor::ingestauth::KeyIDOf(key).first;
  const int64_t t =
      std::chrono::floor<std::chrono::seconds>(a.clock().Now()).time_since_epoch().count();
  // The signature covers the time, method, path and body, so these must be final before this line;
  // changing the body afterwards would leave a signature that no longer matches.
  req.vorlo_signature = fmt::format(
      "t={},v1={}", t, sensor::ingestauth::Sign(key, t, req.method, req.path, req.body));
  req.secure = true;  // bearer allowed; a signed request does not use it
  sensor::IngestResult res = a.components().sensors->Ingest(ctx, req);
  // A single rejected reading fails the call. The message carries just the number and the first
  // code, which keeps the key out of it.
  if (!res.rejected.empty()) {
    throw Error(fmt::format("{} readings rejected ({})", res.rejected.size(),
                            res.rejected.front().code));
  }
}

// One reading every 10 minutes from 6 hours ago, ending before now itself: 36 for a normal sensor.
// The position d varies the figures from sensor to sensor without chance.
std::vector<seedReading> SensorSchedule(const seedSensorDevice& s, size_t d, Time now) {
  using std::chrono::hours;
  using std::chrono::minutes;
  std::vector<seedReading> out;
  for (Time at = now - hours(6); at <= now - minutes(1); at += minutes(10)) {
    // The reading at exactly 4 hours ago is still sent, so a silent sensor has 13.
    if (s.silent && at > now - hours(4)) break;
    std::string state = s.state;
    // Occupied from 3 hours ago up to, but not including, 2 hours ago: six readings, with free
    // before and after.
    if (s.flip) state = at >= now - hours(3) && at < now - hours(2) ? "occupied" : "free";
    // Battery runs from 80 to 95 and signal from -90 to -109; sensor 3 has 85 and -93. The cast to
    // a signed type comes before the minus because d is unsigned.
    out.push_back({s.view.device.external_id, at, state,
                   s.low ? 12 : static_cast<int64_t>(7 * d % 16 + 80),
                   -static_cast<int64_t>(d % 20) - 90});
  }
  return out;
}

}  // namespace

void seedSensors(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r) {
  app::Components& c = a.components();
  if (!c.sensors || r.marina_id.empty()) return;
  sensor::Service& svc = *c.sensors;
  const std::string& m = r.marina_id;
  // One device is enough to end the step, so a run that stopped after creating its first sensor is
  // not continued. Reuse of the gateway and source below matters for a run that stopped before
  // that point.
  if (store::CountSensorDevices(ctx, a.db(), seedDoneScope(r)) > 0) return;
  store::MarinaScope scope = store::ResolveMarinaScope(ctx, a.db(), m);
  store::SensorSeedCandidateLists cand = store::SensorSeedCandidates(ctx, a.db(), scope);
  if (cand.berths.empty()) return;
  // Read once and used for the occupancy, the history and the schedules, so they agree on the same
  // moment however long the step takes. Signatures read the clock again when they are made.
  const Time now = a.clock().Now();
  std::shared_ptr<const calendar::Location> loc =
      calendar::LoadLocation(store::MarinaTimezone(ctx, a.db(), scope));
  const calendar::Date today = calendar::In(now, loc.get());
  const std::set<std::string> occupied =
      store::PublicOccupiedBerths(ctx, a.db(), scope, today, now);

  // A stopped run may have left the gateway: it is used again, with a fresh key, since the
  // first key was shown only to that run.
  sensor::GatewayWithKey gateway = seedWrapped("gateway", [&] {
    for (const sensor::GatewayView& g : svc.ListGateways(ctx, p, m)) {
      if (g.gateway.code == "GW-NORD") {
        return svc.RotateGatewayKey(ctx, p, m, g.gateway.id, g.gateway.version, 0);
      }
    }
    return svc.CreateGateway(
        ctx, p, m,
        sensor::GatewayInput{.code = "GW-NORD", .name = "Gateway LoRaWAN nord", .kind = "lorawan"});
  });

  // The cast gives null when the driver is absent or of another type. Then source_id stays empty
  // and the sensors meant for the source go to the gateway.
  std::shared_ptr<sensor::fakesensor::Source> fake =
      std::dynamic_pointer_cast<sensor::fakesensor::Source>(svc.Driver("fake"));
  std::string source_id;
  if (fake) {
    source_id = seedWrapped("source", [&] {
      for (const sensor::SourceView& s : svc.ListSources(ctx, p, m)) {
        if (s.source.code == "fake" && s.source.name == "Sorgente demo") return s.source.id;
      }
      return svc
          .CreateSource(ctx, p, m,
                        sensor::SourceInput{.code = "fake",
                                            .name = "Sorgente demo",
                                            .config = std::map<std::string, std::string>{
                                                {"label", "demo"}},
                                            .poll_seconds = 60})
          .source.id;
    });
  }

  std::vector<seedSensorDevice> made;
  // Creates a device and keeps its key with it, since the key is needed later to sign. The special
  // flags start out false; the berth loop sets them through made.
  auto create = [&](sensor::DeviceInput in, std::string path, std::string state) {
    const std::string code = in.code;
    sensor::DeviceWithKey d = seedWrapped(fmt::format("device {}", code), [&] {
      return svc.CreateDevice(ctx, p, m, std::move(in));
    });
    made.push_back({std::move(d.device), std::move(d.key), std::move(path), std::move(state)});
  };
  const std::vector<store::SensorSeedBerth> pier = seedPier(cand.berths, 40);
  int flips = 0;
  for (size_t i = 0; i < pier.size(); ++i) {
    // Of 40 berths, 0 to 29 send for themselves, 30 to 37 go through the gateway and 38 and 39
    // through the source. With 30 berths or fewer, neither the gateway nor the source has anything
    // to deliver.
    std::string path = i < 30 ? "own" : (i >= 38 && !source_id.empty() ? "source" : "gateway");
    // The number is i + 1 in six hex digits, so the tenth berth ends in 00000A. The linear sensors
    // below use another prefix and cannot clash with it.
    sensor::DeviceInput in{.external_id = fmt::format("A8175800DE{:06X}", i + 1),
                           .code = seedCode("S-" + pier[i].code),
                           .kind = path == "own" ? "ultrasonic" : path == "gateway" ? "radar"
                                                                                   : "camera",
                           .model = "US-200",
                           .firmware = "2.4.1",
                           .resource_type = "berth",
                           .resource_id = pier[i].id};
    if (path == "gateway") in.gateway_id = gateway.gateway.gateway.id;
    if (path == "source") in.source_id = source_id;
    const std::string state = occupied.count(pier[i].id) > 0 ? "occupied" : "free";
    create(std::move(in), path, state);
    seedSensorDevice& s = made.back();
    // At most three free berths flip, looked for at positions 2, 7, 12 and so on.
    if (state == "free" && i % 5 == 2 && flips < 3) {
      s.flip = true;
      ++flips;
    }
  }
  // There is at least one berth here, because an empty candidate list returned earlier. So far
  // made holds berth sensors only; with a single berth it is silent and none is low.
  made[pier.size() - 1].silent = true;
  if (pier.size() >= 2) made[pier.size() - 2].low = true;

  // The area is split in two at half its length, as offsets that start from 0: 1001 cm gives 0 to
  // 500 and 500 to 1001. The minimum of 400 leaves each half at least 200 cm.
  if (!cand.areas.empty() && cand.areas[0].to_cm - cand.areas[0].from_cm >= 400) {
    const int64_t length = cand.areas[0].to_cm - cand.areas[0].from_cm;
    for (int k = 1; k <= 2; ++k) {
      create(sensor::DeviceInput{.external_id = fmt::format("A8175800AE{:06X}", k),
                                 .code = fmt::format("S-LIN-{}", k),
                                 .kind = "radar",
                                 .model = "RD-10",
                                 .resource_type = "dynamic_area",
                                 .resource_id = cand.areas[0].id,
                                 .from_cm = k == 1 ? 0 : length / 2,
                                 .to_cm = k == 1 ? length / 2 : length},
             "own", "free");
    }
  }
  if (!cand.pedestals.empty()) {
    create(sensor::DeviceInput{.external_id = "A8175800PE000001",
                               .code = "S-COL-1",
                               .kind = "magnetometer",
                               .model = "MG-1",
                               .resource_type = "pedestal",
                               .resource_id = cand.pedestals[0].id,
                               .pedestal_socket = cand.pedestals[0].socket},
           "own", "free");
  }

  std::map<std::string, std::string> states;
  // Keyed by the service's own device id, unlike the readings, which use the external id.
  for (const seedSensorDevice& s : made) states[s.view.device.id] = s.state;
  // Sets the starting states 120 hours back, before the recent readings are delivered, so the
  // history is laid down in order of time.
  seedWrapped("back-dated history", [&] {
    return svc.SeedBackdated(ctx, p, m, states, now - std::chrono::hours(120));
  });

  std::vector<seedReading> batch;
  std::vector<ext::SensorReading> polled;
  // Sensors with their own key are sent at once, one request each; the rest are collected and
  // delivered after the loop. With 40 berths and a source, the batch holds 8 times 36 = 288
  // readings and the poll 36 + 13 = 49.
  for (size_t d = 0; d < made.size(); ++d) {
    const seedSensorDevice& s = made[d];
    std::vector<seedReading> readings = SensorSchedule(s, d, now);
    if (s.path == "own") {
      seedWrapped(fmt::format("readings of {}", s.view.device.code),
                  [&] { seedIngest(ctx, a, s.key, readings); });
    } else if (s.path == "gateway") {
      batch.insert(batch.end(), readings.begin(), readings.end());
    } else {
      for (const seedReading& rd : readings) {
        // The signal strength is not passed on by this path.
        polled.push_back(ext::SensorReading{.device_external_id = rd.device_id,
                                            .observed_at = rd.observed_at,
                                            .state = rd.state,
                                            .battery_pct = rd.battery_pct});
      }
    }
  }
  if (!batch.empty()) {
    seedWrapped("gateway readings", [&] { seedIngest(ctx, a, gateway.key, batch); });
  }
  if (fake && !source_id.empty() && !polled.empty()) {
    // The readings must be in the source before the poll asks for them.
    fake->Push(m, polled);
    seedWrapped("source poll", [&] { return svc.PollSourceNow(ctx, p, m, source_id); });
  }
}

}  // namespace vorlo::demo
