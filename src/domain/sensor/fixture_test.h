// The fixture of the sensor service tests: a migrated database with two marinas, a map, berths
// and devices with issued keys, the service over a fake clock, and a signed-request helper.
#pragma once

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <string>

#include "base/log_capture.h"
#include "crypto/keyring.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/sensor/ingestauth/ingestauth.h"
#include "domain/sensor/service.h"
#include "store/db/types.h"
#include "store/sensor_devices.h"
#include "store/sensor_gateways.h"

namespace vorlo::sensor {

// Lets googletest print a rejected reading in failure messages. It is inline because it is defined
// in a header.
inline void PrintTo(const Rejected& r, std::ostream* os) {
  *os << "{" << r.index << ", \"" << r.device_id << "\", " << r.code << "}";
}

// Adds the sensor service and its collaborators to the database fixture, which supplies the
// marina, the context and the clock. The helpers insert rows directly, so tests can start from a
// state without going through the service's own checks.
class SensorServiceTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    // Whole milliseconds, the resolution of observation times.
    now_ = std::chrono::floor<std::chrono::milliseconds>(now_);
    // The clock gets the rounded time as well, so rows stamped with now_ and times the service
    // reads agree exactly.
    clock_.Set(now_);
    // The map comes first because berths, devices and areas refer to it.
    map_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
              "updated_at) VALUES (?, ?, 'water', ?, 10000, 10000, ?, ?)",
              {map_, marina_.ID(), store::JSON(R"({"it":"Porto"})"), now_, now_});
    // Created here and not in Build, so the limiter's counts and the wake signal survive when a
    // test rebuilds the service.
    limiter_ = std::make_shared<WindowKeyLimiter>(clock_);
    wake_ = std::make_shared<jobs::WakeSignal>();
    Build({});
  }

  // Replaces the service with one that knows the given drivers. The database, keys and limiter
  // stay the same, so devices and keys made before the call still work afterwards.
  void Build(std::vector<std::shared_ptr<ext::SensorSource>> sources) {
    Deps deps;
    deps.db = &db();
    deps.clock = &clock_;
    deps.audit = &audit_;
    deps.outbox = &outbox_;
    deps.log = logs_.logger();
    deps.keys = keys_;
    deps.sources = std::move(sources);
    deps.limiter = limiter_;
    deps.wake = wake_;
    svc_ = std::make_unique<Service>(std::move(deps));
  }

  std::string AddBerth(std::string_view code) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
              "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, "
              "active, created_at, updated_at) VALUES (?, ?, ?, ?, 500, 700, 0, 400, 1200, 1200, "
              "400, 'finger', ?, ?, ?)",
              {id, marina_.ID(), map_, code, true, now_, now_});
    return id;
  }

  // A device on a new berth, with a key issued; `key` receives the full key.
  store::SensorDevice AddDevice(std::string_view code, std::string* key,
                                std::string_view gateway_id = {}, std::string_view source_id = {}) {
    store::SensorDevice d;
    // The id must be set before the key is issued, because it is part of the context passed to
    // IssueKey below.
    d.id = store::NewID();
    d.marina_id = marina_.ID();
    d.external_id = "ext-" + std::string(code);
    d.code = std::string(code);
    d.kind = "ultrasonic";
    d.resource_type = "berth";
    // Each device gets its own berth, with the code prefixed by B: device D1 sits on berth BD1.
    d.resource_id = AddBerth(std::string("B") + std::string(code));
    d.map_id = map_;
    d.gateway_id = std::string(gateway_id);
    d.source_id = std::string(source_id);
    d.created_at = d.updated_at = now_;
    IssuedKey k = svc_->IssueKey(ingestauth::kDeviceKeyPrefix, std::string(kDeviceKeyContext) + d.id);
    // Writes the key's columns into the row, so it has to run before the insert.
    DeviceKeyCols(d).Set(k, now_);
    // Pass null when the test does not need to sign with this key.
    if (key) *key = k.key;
    store::InsertSensorDevice(ctx_, db(), d);
    return d;
  }

  // Follows the same order as AddDevice: id, key, key columns, insert.
  store::SensorGateway AddGateway(std::string_view code, std::string* key) {
    store::SensorGateway g;
    g.id = store::NewID();
    g.marina_id = marina_.ID();
    g.code = std::string(code);
    g.name = std::string(code);
    g.kind = "lorawan";
    g.created_at = g.updated_at = now_;
    IssuedKey k =
        svc_->IssueKey(ingestauth::kGatewayKeyPrefix, std::string(kGatewayKeyContext) + g.id);
    GatewayKeyCols(g).Set(k, now_);
    if (key) *key = k.key;
    store::InsertSensorGateway(ctx_, db(), g);
    return g;
  }

  // A linear area of 1000 cm along a straight quay.
  std::string AddLinearArea(std::string_view code) {
    // The quay is inserted before the area that refers to it.
    std::string structure = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO harbor_structures (id, marina_id, map_id, kind, code, geometry, "
              "created_at, updated_at) VALUES (?, ?, ?, 'quay', ?, ?, ?, ?)",
              {structure, marina_.ID(), map_, "Q" + std::string(code),
               store::JSON(R"({"points":[{"x":0,"y":0},{"x":2000,"y":0}],"closed":false})"), now_,
               now_});
    // The area runs from 100 to 1100 cm along the quay; cut into cells of 100 cm, that gives the
    // 10 cells stored in the row.
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO dynamic_areas (id, marina_id, map_id, kind, code, structure_id, side, "
              "from_cm, to_cm, outline, mooring_mode, cell_cm, margin_cm, cell_count, "
              "created_at, updated_at) VALUES (?, ?, ?, 'linear', ?, ?, 'left', 100, 1100, NULL, "
              "'alongside', 100, 0, 10, ?, ?)",
              {id, marina_.ID(), map_, code, structure, now_, now_});
    return id;
  }

  // A user whose grant covers this marina with the owner role.
  auth::Principal Owner() const {
    return auth::Principal{
        .kind = "user", .user_id = "owner", .grants = {{org_id_, marina_.ID(), auth::Role::kOwner}}};
  }

  // Builds a request signed with the full key. A non-zero skew moves the signing time away from
  // the fake clock: -600 signs as if ten minutes ago, for tests of the time tolerance.
  IngestRequest Signed(const std::string& key, const std::string& body, int64_t skew_seconds = 0) {
    IngestRequest r;
    r.method = "POST";
    r.path = std::string(kIngestPath);
    r.body = body;
    // The request carries only the id part of the key; the full key is used for the signature
    // alone.
    r.vorlo_key = ingestauth::KeyIDOf(key).first;
    int64_t t = std::chrono::floor<std::chrono::seconds>(clock_.Now()).time_since_epoch().count() +
                skew_seconds;
    // The time in the header must be the very value that was signed, or the signature would not
    // match.
    r.vorlo_signature = fmt::format("t={},v1={}", t, ingestauth::Sign(key, t, r.method, r.path, body));
    return r;
  }

  // A table name cannot be bound as a parameter, so it is joined into the statement.
  int64_t Count(std::string_view table) {
    return db().QueryRow(ctx_, "SELECT COUNT(*) FROM " + std::string(table))->Int(0);
  }

  std::string map_;
  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  // A fresh random key ring for each test; what was sealed in one test cannot be opened in
  // another.
  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  log::Capture logs_;
  std::shared_ptr<WindowKeyLimiter> limiter_;
  std::shared_ptr<jobs::WakeSignal> wake_;
  // Declared last so that it is destroyed first, while the outbox, audit writer and other members
  // it points to still exist.
  std::unique_ptr<Service> svc_;
};

}  // namespace vorlo::sensor
