// Column lists, scanners and value lists of the sensor row records, shared by the sensor store
// files. Not part of the store's public surface.
#pragma once

#include <string_view>
#include <vector>

#include "store/db/value.h"
#include "store/sensors.h"

namespace vorlo::store::internal {

inline constexpr std::string_view kSensorSettingsColumns[] = {
    "marina_id",
    "hysteresis_readings",
    "hysteresis_minutes",
    "offline_after_minutes",
    "silent_alert_minutes",
    "battery_low_pct",
    "unexpected_after_minutes",
    "departure_cutoff_minutes",
    "presence_effect_enabled",
    "presence_out_after_hours",
    "release_proposal_after_days",
    "release_proposal_nights",
    "version",
    "created_at",
    "updated_at"};

inline constexpr std::string_view kSensorGatewayColumns[] = {
    "id",           "marina_id",        "code",          "name",
    "kind",         "key_id",           "key_hash",      "key_verifier_enc",
    "key_issued_at", "prev_key_id",     "prev_key_hash", "prev_key_verifier_enc",
    "prev_valid_until", "last_contact_at", "active",     "version",
    "created_at",   "updated_at"};

inline constexpr std::string_view kSensorSourceColumns[] = {
    "id",      "marina_id",      "code",            "name",    "config_enc",
    "poll_seconds", "cursor",    "enabled",         "last_polled_at", "last_error_code",
    "version", "created_at",     "updated_at"};

inline constexpr std::string_view kSensorDeviceColumns[] = {
    "id",          "marina_id",        "external_id",     "code",
    "kind",        "model",            "firmware",        "resource_type",
    "resource_id", "from_cm",          "to_cm",           "pedestal_socket",
    "map_id",      "x_cm",             "y_cm",            "gateway_id",
    "source_id",   "key_id",           "key_hash",        "key_verifier_enc",
    "key_issued_at", "prev_key_id",    "prev_key_hash",   "prev_key_verifier_enc",
    "prev_valid_until", "active",      "version",         "created_at",
    "updated_at"};

inline constexpr std::string_view kSensorStateColumns[] = {
    "device_id",      "marina_id",       "physical",         "physical_since",
    "candidate",      "candidate_since", "candidate_count",  "last_observed_at",
    "last_contact_at", "battery_pct",    "rssi",             "distance_cm",
    "firmware",       "updated_at"};

inline constexpr std::string_view kSensorAlertColumns[] = {
    "id",          "marina_id",     "kind",       "device_id",  "resource_type",
    "resource_id", "map_id",        "condition_key", "refs",    "status",
    "opened_at",   "cleared_at",    "decided_at", "decided_by_user_id", "outcome_ref",
    "note",        "version",       "created_at", "updated_at"};

SensorSettings ScanSensorSettings(const Row& r);
SensorGateway ScanSensorGateway(const Row& r);
SensorSource ScanSensorSource(const Row& r);
SensorDevice ScanSensorDevice(const Row& r);
SensorDeviceState ScanSensorDeviceState(const Row& r);
// The state's columns from column `at` on, as in a row that joins other columns before them.
SensorDeviceState ScanSensorDeviceStateAt(const Row& r, size_t at);
SensorAlert ScanSensorAlert(const Row& r);

// One value per column of the lists above, in their order.
std::vector<Value> SensorSettingsValues(const SensorSettings& s);
std::vector<Value> SensorGatewayValues(const SensorGateway& g);
std::vector<Value> SensorSourceValues(const SensorSource& s);
std::vector<Value> SensorDeviceValues(const SensorDevice& d);
std::vector<Value> SensorStateValues(const SensorDeviceState& s);
std::vector<Value> SensorAlertValues(const SensorAlert& a);

// An optional instant as it is written: UTC, NULL when absent.
Value OptTimeValue(const std::optional<Time>& t);

// `ids` cut into chunks of at most `size`, in order.
std::vector<std::vector<std::string>> SensorChunks(const std::vector<std::string>& ids, size_t size);

}  // namespace vorlo::store::internal
