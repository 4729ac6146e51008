// The sensor service: devices, gateways and polled sources with their keys, the ingest of
// posted and polled readings into device states (through the hysteresis), the settings, and
// the poll, silence and retention jobs. One object shared by request threads and job loops:
// its counters are atomic, its set of sources under poll and its key limiter are guarded.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/log.h"
#include "base/time.h"
#include "clock/clock.h"
#include "crypto/keyring.h"
#include "domain/audit/audit.h"
#include "domain/auth/principal.h"
#include "domain/event/outbox.h"
#include "domain/sensor/errors.h"
#include "domain/sensor/hysteresis/hysteresis.h"
#include "ext/sensor.h"
#include "jobs/wake.h"
#include "store/db/db.h"
#include "store/sensors.h"

namespace vorlo::http::client {
class Client;
}  // namespace vorlo::http::client

namespace vorlo::sensor {

using Principal = auth::Principal;

// Labels of the key-ring contexts; the row id follows directly.
inline constexpr std::string_view kDeviceKeyContext = "sensor-device-key:";
inline constexpr std::string_view kGatewayKeyContext = "sensor-gateway-key:";
inline constexpr std::string_view kSourceConfigContext = "sensor-source-config:";

inline constexpr size_t kMaxBatchReadings = 500;
inline constexpr size_t kMaxIngestBody = 262144;
inline constexpr std::string_view kIngestPath = "/api/ingest/v1/readings";

// Asked once per request with a known key, before its signature is checked.
class KeyLimiter {
 public:
  virtual ~KeyLimiter() = default;
  struct Verdict {
    bool allowed = true;
    Duration retry_after{};
  };
  virtual Verdict Allow(std::string_view key_id, bool gateway) = 0;
};

// Fixed windows per key id, opened by the key's first request: `device_limit` requests for a
// device key, `gateway_limit` for a gateway key. Ended windows are dropped, so the memory is
// bounded by the keys seen within one window, and only keys the ingest found are counted.
class WindowKeyLimiter final : public KeyLimiter {
 public:
  WindowKeyLimiter(const clock::Clock& clock, Duration window = std::chrono::minutes(1),
                   int64_t device_limit = 30, int64_t gateway_limit = 600);
  Verdict Allow(std::string_view key_id, bool gateway) override;
  size_t Tracked();

 private:
  struct Window {
    Time start{};
    int64_t count = 0;
  };
  const clock::Clock& clock_;
  Duration window_;
  int64_t device_limit_;
  int64_t gateway_limit_;
  std::mutex mu_;
  std::map<std::string, Window, std::less<>> windows_;
  Time last_sweep_{};
};

struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  const audit::Writer* audit = nullptr;
  const event::Outbox* outbox = nullptr;
  log::Logger log;
  std::optional<crypto::KeyRing> keys;  // required
  std::vector<std::shared_ptr<ext::SensorSource>> sources;
  Duration raw_retention{};  // 0 or less: 30 days
  std::shared_ptr<KeyLimiter> limiter;
  std::shared_ptr<jobs::WakeSignal> wake;
  http::client::Client* http = nullptr;  // handed to polled source drivers; may be null
};

struct Metrics {
  std::atomic<int64_t> ingest_tx{0};
  std::atomic<int64_t> ingest_tx_nano{0};
  std::atomic<int64_t> readings{0};
  std::atomic<int64_t> duplicates{0};
  std::atomic<int64_t> changes{0};
};

struct IngestRequest {
  std::string method;
  std::string path;
  std::string body;
  std::string vorlo_key;
  std::string vorlo_signature;
  std::string authorization;
  bool secure = false;
};

struct Rejected {
  int64_t index = 0;
  std::string device_id;  // empty when it does not pass the echo pattern
  std::string code;

  bool operator==(const Rejected&) const = default;
};

struct IngestResult {
  int64_t accepted = 0;
  int64_t duplicates = 0;
  std::vector<Rejected> rejected;
  Time server_time{};
};

struct PollResult {
  int64_t accepted = 0;
  int64_t duplicates = 0;
  int64_t rejected = 0;
  std::string error_code;  // timeout, auth, bad_response, unavailable

  bool operator==(const PollResult&) const = default;
};

// Key status texts of devices and gateways.
inline constexpr std::string_view kKeyActive = "active";
inline constexpr std::string_view kKeyRotating = "rotating";
inline constexpr std::string_view kKeyRevoked = "revoked";
inline constexpr std::string_view kKeyUnusable = "unusable";

struct IssuedKey {
  std::string key;  // shown once, never stored
  std::string key_id;
  std::string hash;
  std::string verifier_enc;
};

// The eight key columns of a device or gateway row.
struct KeyCols {
  std::string* key_id;
  std::string* key_hash;
  std::string* key_verifier_enc;
  std::optional<Time>* key_issued_at;
  std::string* prev_key_id;
  std::string* prev_key_hash;
  std::string* prev_key_verifier_enc;
  std::optional<Time>* prev_valid_until;

  void Set(const IssuedKey& k, Time now) const;
  void Rotate(Duration grace, const IssuedKey& k, Time now) const;
  void Revoke() const;
};
KeyCols DeviceKeyCols(store::SensorDevice& d);
KeyCols GatewayKeyCols(store::SensorGateway& g);

struct MatchedKey {
  std::string verifier_enc;
  std::string hash;
};
// The stored key the presented id names: the current one, or the previous one within its
// grace; two empty texts otherwise.
MatchedKey MatchKey(const KeyCols& cols, std::string_view key_id, Time now);

// State row <-> hysteresis state.
hysteresis::State ToHysteresis(const store::SensorDeviceState& row);
void FromHysteresis(const hysteresis::State& s, store::SensorDeviceState& row);

// The settings as answered: the row and the raw-reading retention in whole days.
struct Settings {
  store::SensorSettings row;
  int64_t raw_retention_days = 0;
};
using SettingsInput = store::SensorSettings;  // the eleven values; marina, version, times unused

struct DeviceView {
  store::SensorDevice device;
  std::optional<store::SensorDeviceState> state;
  std::string resource_code;
  bool informational = false;
  std::string health;
  std::string key_status;
};

struct DeviceWithKey {
  DeviceView device;
  std::string key;  // shown once
};

struct DeviceFilter {
  std::string map_id;
  std::string resource_type;
  std::string resource_id;
  std::string health;
  std::optional<bool> active;
};

struct DeviceInput {
  std::string external_id;
  std::string code;
  std::string kind;
  std::string model;
  std::string firmware;
  std::string resource_type;
  std::string resource_id;
  std::optional<int64_t> from_cm;
  std::optional<int64_t> to_cm;
  std::string pedestal_socket;
  std::optional<int64_t> x_cm;
  std::optional<int64_t> y_cm;
  std::string gateway_id;
  std::string source_id;
};

struct Binding {
  std::string gateway_id;
  std::string source_id;
};

struct DevicePatch {
  std::optional<std::string> code;
  std::optional<std::string> kind;
  std::optional<std::string> model;
  std::optional<std::string> firmware;
  std::optional<std::string> resource_type;
  std::optional<std::string> resource_id;
  std::optional<int64_t> from_cm;
  std::optional<int64_t> to_cm;
  std::optional<std::string> pedestal_socket;
  std::optional<int64_t> x_cm;
  std::optional<int64_t> y_cm;
  std::optional<bool> active;
  std::optional<Binding> binding;
};

struct GatewayView {
  store::SensorGateway gateway;
  std::string key_status;
  int64_t device_count = 0;
};

struct GatewayWithKey {
  GatewayView gateway;
  std::string key;
};

struct GatewayInput {
  std::string code;
  std::string name;
  std::string kind;
};

struct GatewayPatch {
  std::optional<std::string> name;
  std::optional<std::string> kind;
  std::optional<bool> active;
};

struct DriverInfo {
  std::string code;
  std::vector<std::string> public_keys;
  std::vector<std::string> secret_keys;
};

struct SourceView {
  store::SensorSource source;  // config_enc emptied
  bool config_set = false;
  std::map<std::string, std::string> config_public;
  int64_t device_count = 0;
};

struct SourceInput {
  std::string code;
  std::string name;
  std::optional<std::map<std::string, std::string>> config;
  int64_t poll_seconds = 0;  // 0: 60
  std::optional<bool> enabled;
};

struct SourcePatch {
  std::optional<std::string> name;
  std::optional<std::map<std::string, std::string>> config;
  std::optional<int64_t> poll_seconds;
  std::optional<bool> enabled;
};

// The reading's device id when it may be echoed ("^[A-Za-z0-9._:-]{1,64}$"), else empty.
std::string Printable(std::string_view text);

class Service {
 public:
  explicit Service(Deps deps);

  const Metrics& GetMetrics() const { return metrics_; }

  // Settings.
  Settings GetSettings(const Context& ctx, const Principal& p, std::string_view marina_id);
  Settings PutSettings(const Context& ctx, const Principal& p, std::string_view marina_id,
                       int64_t expected_version, const SettingsInput& in);

  // Devices.
  store::Page<DeviceView> ListDevices(const Context& ctx, const Principal& p,
                                      std::string_view marina_id, std::string_view cursor,
                                      int64_t limit, const DeviceFilter& filter);
  DeviceView GetDevice(const Context& ctx, const Principal& p, std::string_view marina_id,
                       std::string_view id);
  DeviceWithKey CreateDevice(const Context& ctx, const Principal& p, std::string_view marina_id,
                             DeviceInput in);
  DeviceView UpdateDevice(const Context& ctx, const Principal& p, std::string_view marina_id,
                          std::string_view id, int64_t expected_version, const DevicePatch& in);
  DeviceWithKey RotateDeviceKey(const Context& ctx, const Principal& p, std::string_view marina_id,
                                std::string_view id, int64_t expected_version,
                                int64_t grace_hours);
  DeviceView RevokeDeviceKey(const Context& ctx, const Principal& p, std::string_view marina_id,
                             std::string_view id, int64_t expected_version);

  // Gateways.
  std::vector<GatewayView> ListGateways(const Context& ctx, const Principal& p,
                                        std::string_view marina_id);
  GatewayWithKey CreateGateway(const Context& ctx, const Principal& p, std::string_view marina_id,
                               GatewayInput in);
  GatewayView UpdateGateway(const Context& ctx, const Principal& p, std::string_view marina_id,
                            std::string_view id, int64_t expected_version, const GatewayPatch& in);
  GatewayWithKey RotateGatewayKey(const Context& ctx, const Principal& p,
                                  std::string_view marina_id, std::string_view id,
                                  int64_t expected_version, int64_t grace_hours);
  GatewayView RevokeGatewayKey(const Context& ctx, const Principal& p, std::string_view marina_id,
                               std::string_view id, int64_t expected_version);

  // Polled sources.
  std::vector<DriverInfo> Drivers() const;
  std::vector<SourceView> ListSources(const Context& ctx, const Principal& p,
                                      std::string_view marina_id);
  SourceView CreateSource(const Context& ctx, const Principal& p, std::string_view marina_id,
                          const SourceInput& in);
  SourceView UpdateSource(const Context& ctx, const Principal& p, std::string_view marina_id,
                          std::string_view id, int64_t expected_version, const SourcePatch& in);
  PollResult PollSourceNow(const Context& ctx, const Principal& p, std::string_view marina_id,
                           std::string_view id);

  // Gives devices that never reported a state as of `at`; returns how many.
  int64_t SeedBackdated(const Context& ctx, const Principal& p, std::string_view marina_id,
                        const std::map<std::string, std::string>& states, Time at);

  // The ingest of a posted batch (no principal: the key authenticates).
  IngestResult Ingest(const Context& ctx, const IngestRequest& req);
  // The ingest of readings a polled source returned; records the poll on the source.
  PollResult IngestSource(const Context& ctx, std::string_view marina_id,
                          std::string_view source_id, std::string_view new_cursor,
                          const std::vector<ext::SensorReading>& readings);

  // Jobs.
  void RunPoll(const Context& ctx);
  void RunSilence(const Context& ctx);
  void RunRetention(const Context& ctx);
  PollResult PollSource(const Context& ctx, std::string_view marina_id,
                        std::string_view source_id, bool force);

  // Key handling shared by devices and gateways.
  IssuedKey IssueKey(std::string_view prefix, std::string_view context) const;
  std::string KeyStatus(const KeyCols& cols, std::string_view context, Time now) const;

  // Records one confirmed change (state-change row and "sensor.state_changed" event).
  void WriteChange(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                   const store::SensorDevice& device, const hysteresis::Change& change,
                   Time now) const;

  std::shared_ptr<ext::SensorSource> Driver(std::string_view code) const;
  // The opened configuration of a source (empty when none is stored); throws when it cannot
  // be opened or read.
  std::map<std::string, std::string> DecryptSourceConfig(const store::SensorSource& source) const;
  Duration RawRetention() const { return d_.raw_retention; }
  http::client::Client* Egress() const { return d_.http; }

  struct Item;
  using DeviceCheck = std::function<std::string(const store::SensorDevice*)>;
  using Hook = std::function<void(const Context&, store::Tx&)>;

 private:
  struct Caller;
  struct StoreOutcome {
    int64_t accepted = 0;
    int64_t duplicates = 0;
    int64_t changes = 0;
    std::vector<Rejected> rejected;
  };

  Caller Authenticate(const Context& ctx, Time now, const IngestRequest& req);
  StoreOutcome StoreItems(const Context& ctx, const store::MarinaScope& scope,
                          std::string_view origin, std::vector<Item> items, Time now,
                          const DeviceCheck& check, const Hook& hook,
                          const std::set<std::string>& stated);
  void SilenceMarina(const Context& ctx, std::string_view marina_id);

  struct ViewCtx;
  store::MarinaScope Authorize(const Context& ctx, const Principal& p, std::string_view marina_id,
                               auth::Permission perm, std::string_view table = {},
                               std::string_view id = {});
  void Audit(const Context& ctx, store::Runner& tx, const Principal* p, std::string_view action,
             const store::MarinaScope& scope, std::string_view entity_type,
             std::string_view entity_id, std::string diff) const;
  void Changed(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
               std::string_view change, std::string_view device_id, std::string_view gateway_id,
               std::string_view source_id, std::string_view map_id) const;
  ViewCtx LoadViewCtx(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope);
  DeviceView MakeDeviceView(store::SensorDevice d, std::optional<store::SensorDeviceState> st,
                            const ViewCtx& v) const;
  DeviceView OneDeviceView(const Context& ctx, store::Runner& runner,
                           const store::MarinaScope& scope, store::SensorDevice d);
  void PlaceDevice(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                   store::SensorDevice& d, std::string_view type, std::string_view resource_id,
                   std::optional<int64_t> from_cm, std::optional<int64_t> to_cm,
                   std::string_view socket, std::optional<int64_t> x_cm,
                   std::optional<int64_t> y_cm, bool inactive);
  void CheckBinding(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                    std::string_view gateway_id, std::string_view source_id);
  void ResetMoved(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                  const store::SensorDevice& old, Time now);
  GatewayView MakeGatewayView(const Context& ctx, store::Runner& runner,
                              const store::MarinaScope& scope, store::SensorGateway g);
  SourceView MakeSourceView(store::SensorSource s, int64_t device_count) const;
  GatewayWithKey GatewayTx(
      const Context& ctx, const Principal& p, const store::MarinaScope& scope,
      std::string_view id, int64_t expected_version, std::string_view action,
      std::string_view change,
      const std::function<std::string(store::SensorGateway&, Time, std::string&)>& mutate);
  std::string EncryptConfig(const store::SensorSource& s,
                            const std::map<std::string, std::string>& config) const;
  void Wake() const;

  Deps d_;
  Metrics metrics_;
  std::mutex polling_mu_;
  std::set<std::string, std::less<>> polling_;
};

}  // namespace vorlo::sensor
