// The sensor tables: per-marina settings, gateways, polled sources, devices, their hot state
// rows, raw readings, confirmed state changes and the alerts of the sensor watch. This file
// holds the row records of all eight tables and the access to settings, device states, state
// changes and readings, plus the generic Get/Lock of one sensor row.
//
// Conventions of every sensor store function: an id from outside that is not a well-formed
// UUID answers kErrNotFound without a statement; a text field marked "empty = NULL" is written
// as NULL when empty and reads back empty; optional times and numbers are std::optional; every
// instant written passes through UTC(). Row locks (the Lock forms) are taken on PostgreSQL only:
// an SQLite write transaction holds the database write lock from its start.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// The state words of readings, device states and state changes.
inline constexpr std::string_view kSensorOccupied = "occupied";
inline constexpr std::string_view kSensorFree = "free";
inline constexpr std::string_view kSensorUnknown = "unknown";

// One row per marina that saved its settings (table sensor_settings).
struct SensorSettings {
  std::string marina_id;
  int64_t hysteresis_readings = 2;
  int64_t hysteresis_minutes = 5;
  int64_t offline_after_minutes = 30;
  int64_t silent_alert_minutes = 180;
  int64_t battery_low_pct = 20;
  int64_t unexpected_after_minutes = 15;
  int64_t departure_cutoff_minutes = 720;
  bool presence_effect_enabled = false;
  int64_t presence_out_after_hours = 6;
  int64_t release_proposal_after_days = 3;
  int64_t release_proposal_nights = 7;
  int64_t version = 0;  // 0: never saved
  Time created_at{};
  Time updated_at{};

  bool operator==(const SensorSettings&) const = default;
};

// The column defaults with version 0 and zero times: the settings of a marina without a row.
SensorSettings DefaultSensorSettings(std::string_view marina_id);

struct SensorGateway {
  std::string id;
  std::string marina_id;
  std::string code;
  std::string name;
  std::string kind;  // lorawan, nbiot, mqtt_bridge, other
  std::string key_id;            // empty = NULL (revoked)
  std::string key_hash;          // empty = NULL
  std::string key_verifier_enc;  // empty = NULL
  std::optional<Time> key_issued_at;
  std::string prev_key_id;            // empty = NULL
  std::string prev_key_hash;          // empty = NULL
  std::string prev_key_verifier_enc;  // empty = NULL
  std::optional<Time> prev_valid_until;
  std::optional<Time> last_contact_at;
  bool active = true;
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const SensorGateway&) const = default;
};

struct SensorSource {
  std::string id;
  std::string marina_id;
  std::string code;  // the driver code
  std::string name;
  std::string config_enc;  // empty = NULL; never shown to clients
  int64_t poll_seconds = 60;
  std::string cursor;  // never NULL
  bool enabled = true;
  std::optional<Time> last_polled_at;
  std::string last_error_code;  // empty = NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const SensorSource&) const = default;
};

struct SensorDevice {
  std::string id;
  std::string marina_id;
  std::string external_id;
  std::string code;
  std::string kind;
  std::string model;
  std::string firmware;
  std::string resource_type;  // berth, dynamic_area, pedestal
  std::string resource_id;
  std::optional<int64_t> from_cm;
  std::optional<int64_t> to_cm;
  std::string pedestal_socket;  // empty = NULL
  std::string map_id;
  int64_t x_cm = 0;
  int64_t y_cm = 0;
  std::string gateway_id;  // empty = NULL
  std::string source_id;   // empty = NULL
  std::string key_id;            // empty = NULL
  std::string key_hash;          // empty = NULL
  std::string key_verifier_enc;  // empty = NULL
  std::optional<Time> key_issued_at;
  std::string prev_key_id;            // empty = NULL
  std::string prev_key_hash;          // empty = NULL
  std::string prev_key_verifier_enc;  // empty = NULL
  std::optional<Time> prev_valid_until;
  bool active = true;
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const SensorDevice&) const = default;
};

struct SensorDeviceState {
  std::string device_id;
  std::string marina_id;
  std::string physical = std::string(kSensorUnknown);
  std::optional<Time> physical_since;
  std::string candidate;  // empty = NULL
  std::optional<Time> candidate_since;
  int64_t candidate_count = 0;
  std::optional<Time> last_observed_at;
  std::optional<Time> last_contact_at;
  std::optional<int64_t> battery_pct;
  std::optional<int64_t> rssi;
  std::optional<int64_t> distance_cm;
  std::string firmware;
  Time updated_at{};

  bool operator==(const SensorDeviceState&) const = default;
};

struct SensorReading {
  std::string device_id;
  Time observed_at{};
  std::string marina_id;
  Time received_at{};
  std::string state;
  std::optional<int64_t> distance_cm;
  std::optional<int64_t> battery_pct;
  std::optional<int64_t> rssi;
  std::string origin;  // device, gateway, source
};

// The key of a reading that an insert really stored.
struct SensorReadingKey {
  std::string device_id;
  Time observed_at{};

  bool operator==(const SensorReadingKey&) const = default;
};

struct SensorStateChange {
  std::string id;
  std::string marina_id;
  std::string device_id;
  std::string resource_type;
  std::string resource_id;
  std::string map_id;
  std::optional<int64_t> from_cm;
  std::optional<int64_t> to_cm;
  std::string from_state;
  std::string to_state;
  Time at{};
  std::string reason;  // readings, duration, silence, device_moved
  Time created_at{};

  bool operator==(const SensorStateChange&) const = default;
};

struct SensorAlert {
  std::string id;
  std::string marina_id;
  std::string kind;
  std::string device_id;
  std::string resource_type;
  std::string resource_id;
  std::string map_id;
  std::string condition_key;
  JSON refs;           // a JSON object; "{}" when written empty
  std::string status;  // open, confirmed, dismissed, resolved
  Time opened_at{};
  std::optional<Time> cleared_at;
  std::optional<Time> decided_at;
  std::string decided_by_user_id;  // empty = NULL
  std::string outcome_ref;         // empty = NULL
  std::string note;
  int64_t version = 0;
  Time created_at{};
  Time updated_at{};

  bool operator==(const SensorAlert&) const = default;
};

// One sensor row of the marina by id; the Lock forms hold it FOR UPDATE on PostgreSQL until
// the transaction ends. A malformed id, or a row of another marina, is kErrNotFound.
SensorDevice GetSensorDevice(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id);
SensorDevice LockSensorDevice(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view id);
SensorGateway GetSensorGateway(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view id);
SensorGateway LockSensorGateway(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                std::string_view id);
SensorSource GetSensorSource(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id);
SensorSource LockSensorSource(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view id);
SensorAlert GetSensorAlert(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view id);
SensorAlert LockSensorAlert(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            std::string_view id);

// Succeeds when `table` (sensor_devices, sensor_gateways, sensor_sources or sensor_alerts)
// holds a row `id` of the marina; anything else, another table name included, is kErrNotFound.
void SensorExists(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  std::string_view table, std::string_view id);

// The marina's settings, or DefaultSensorSettings when it never saved any.
SensorSettings LoadSensorSettings(const Context& ctx, Runner& runner, const MarinaScope& scope);
// Expected version 0 inserts the first row (version 1); another version updates the row with
// that version. A stale version, a missing row or a second first insert is
// kErrVersionMismatch. On success s.version is the new version.
void SaveSensorSettings(const Context& ctx, Runner& runner, SensorSettings& s,
                        int64_t expected_version);

SensorDeviceState GetSensorDeviceState(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope, std::string_view device_id);
// Gives every device without a state row a fresh "unknown" row; existing rows stay as they are.
void EnsureSensorDeviceStates(const Context& ctx, Runner& runner, std::string_view marina_id,
                              const std::vector<std::string>& device_ids, Time now);
// The state rows of the devices, locked on PostgreSQL in ascending device id (chunks of 500);
// devices without a row are absent.
std::map<std::string, SensorDeviceState> LockSensorDeviceStates(
    const Context& ctx, Runner& runner, std::string_view marina_id,
    const std::vector<std::string>& device_ids);
// A device with its state row, read together.
struct SensorDeviceWithState {
  SensorDevice device;
  SensorDeviceState state;
};
// LockSensorDeviceStates with each state's device read in the same statement, by device id;
// only the state rows are locked. Devices of another marina or without a state row are absent.
std::map<std::string, SensorDeviceWithState> LockSensorDeviceStatesWithDevices(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& device_ids);
std::map<std::string, SensorDeviceState> SensorStatesOf(const Context& ctx, Runner& runner,
                                                         const MarinaScope& scope);
// Writes the row whole; the marina of an existing row is kept.
void UpsertSensorDeviceState(const Context& ctx, Runner& runner, SensorDeviceState& state);
// The same for several devices, in statements of 500; each device id at most once.
void UpsertSensorDeviceStates(const Context& ctx, Runner& runner,
                              const std::vector<SensorDeviceState*>& states);
// Across all marinas: those with a device in another state than "unknown".
std::vector<std::string> MarinasWithKnownSensorStates(const Context& ctx, Runner& runner);
// The devices of a known state last observed at or before the cutoff, by id, at most `limit`.
std::vector<std::string> SilentSensorDevices(const Context& ctx, Runner& runner,
                                             std::string_view marina_id, Time cutoff,
                                             int64_t limit);
// The state the active berth and pedestal sensors report per berth id; "occupied" wins.
std::map<std::string, std::string> SensorPhysicalByBerth(const Context& ctx, Runner& runner,
                                                         const MarinaScope& scope);

// Inserts the change, giving it a new id when it has none.
void InsertSensorStateChange(const Context& ctx, Runner& runner, SensorStateChange& change);
// Inserts the readings in statements of 250 and returns the keys of those that were new: a
// reading already stored, or repeated earlier in the list, gives no key.
std::vector<SensorReadingKey> InsertSensorReadings(const Context& ctx, Runner& runner,
                                                   const std::vector<SensorReading>& readings);
// Across all marinas: deletes at most `limit` readings observed before `before`, oldest first,
// and returns how many went.
int64_t DeleteSensorReadingsBefore(const Context& ctx, Runner& runner, Time before,
                                   int64_t limit);

}  // namespace vorlo::store
