// The sensor devices: lists, versioned writes, the lookups of the ingest (key id, external
// ids, ids), the segments taken on a linear area, the resource a device is placed on, and the
// counts and codes the device views show. Records in store/sensors.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/sensors.h"

namespace vorlo::store {

// The part [from_cm, to_cm) of a linear dynamic area that an active device covers.
struct SensorSegment {
  std::string device_id;
  int64_t from_cm = 0;
  int64_t to_cm = 0;

  bool operator==(const SensorSegment&) const = default;
};

struct SensorPoint {
  int64_t x = 0;
  int64_t y = 0;

  bool operator==(const SensorPoint&) const = default;
};

// What a device can be placed on, as the placement needs it.
struct SensorResource {
  std::string type;  // berth, dynamic_area, pedestal
  std::string id;
  std::string map_id;
  std::string code;
  bool active = false;
  int64_t x_cm = 0;  // map position; zero for a dynamic area
  int64_t y_cm = 0;
  std::string area_kind;  // linear or surface, dynamic areas only
  int64_t from_cm = 0;    // the area's extent along its structure; zero when unknown
  int64_t to_cm = 0;
  std::vector<SensorPoint> structure_points;  // the structure's polyline; empty when unknown
  std::vector<std::string> sockets;           // a pedestal's socket codes, in stored order
};

struct SensorSeedBerth {
  std::string id;
  std::string code;
  std::string structure_id;  // empty when none
};

struct SensorSeedArea {
  std::string id;
  int64_t from_cm = 0;
  int64_t to_cm = 0;
};

struct SensorSeedPedestal {
  std::string id;
  std::string socket;  // empty when none
};

struct SensorSeedCandidateLists {
  std::vector<SensorSeedBerth> berths;
  std::vector<SensorSeedArea> areas;
  std::vector<SensorSeedPedestal> pedestals;
};

// How many devices the marina has, active or not.
int64_t CountSensorDevices(const Context& ctx, Runner& runner, const MarinaScope& scope);
// The marina's devices, by code then id; each non-empty filter narrows the list, `active`
// when set.
std::vector<SensorDevice> ListSensorDevicesOf(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope, std::string_view map_id,
                                              std::string_view resource_type,
                                              std::string_view resource_id,
                                              std::optional<bool> active);
// Inserts the complete record; a unique violation comes back as the database error (see
// SensorUniqueIsResource).
void InsertSensorDevice(const Context& ctx, Runner& runner, SensorDevice& device);
// Rewrites every column but id, marina, created_at; kErrNotFound or kErrVersionMismatch when
// nothing changed. On success device.version is the new version.
void UpdateSensorDevice(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        SensorDevice& device, int64_t expected_version);
// Whether `err` is the violation of the one-active-device-per-resource index.
bool SensorUniqueIsResource(const Error& err);
// The device, of any marina, whose current or previous key has this id.
SensorDevice SensorDeviceByKeyID(const Context& ctx, Runner& runner, std::string_view key_id);
std::map<std::string, SensorDevice> SensorDevicesByExternalIDs(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& external_ids);
// The same read, adding to `with_state` the ids of the devices that have a state row.
std::map<std::string, SensorDevice> SensorDevicesByExternalIDs(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& external_ids, std::set<std::string>& with_state);
std::map<std::string, SensorDevice> SensorDevicesByIDs(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope,
                                                       const std::vector<std::string>& ids);
// The segments of the active devices on the area, by from_cm.
std::vector<SensorSegment> ActiveSensorSegments(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope,
                                                std::string_view area_id);
SensorResource LoadSensorResource(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  std::string_view resource_type, std::string_view resource_id);
// Code per id of the marina's berths, dynamic areas and pedestals.
std::map<std::string, std::string> SensorResourceCodes(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope);
// Active berths per pedestal id and per "pedestal id|socket".
std::map<std::string, int64_t> PedestalBerthCounts(const Context& ctx, Runner& runner,
                                                   const MarinaScope& scope);
// Devices per gateway or source id; `column` is "gateway_id" or "source_id", anything else
// fails with "store: bad binding column" without a statement.
std::map<std::string, int64_t> SensorDeviceCounts(const Context& ctx, Runner& runner,
                                                   const MarinaScope& scope,
                                                   std::string_view column);
// Whether another device of the marina than `device_id` has the code or the external id.
bool SensorDeviceCodeTaken(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view device_id, std::string_view code,
                           std::string_view external_id);
SensorSeedCandidateLists SensorSeedCandidates(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope);

}  // namespace vorlo::store
