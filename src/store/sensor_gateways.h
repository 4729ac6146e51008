// The outside sensor feeds: gateways that post for their devices under a key of their own, and
// sources that the server polls. Records in store/sensors.h; Get/Lock there as well.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/sensors.h"

namespace vorlo::store {

// A source the poll job may visit (EnabledSensorSources).
struct DueSensorSource {
  std::string id;
  std::string marina_id;
  int64_t poll_seconds = 0;
  std::optional<Time> last_polled_at;

  bool operator==(const DueSensorSource&) const = default;
};

// The marina's gateways by code, then id.
std::vector<SensorGateway> ListSensorGateways(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope);
void InsertSensorGateway(const Context& ctx, Runner& runner, SensorGateway& gateway);
// Rewrites everything but id, marina, created_at and last_contact_at (which belongs to
// TouchSensorGateway alone). kErrNotFound or kErrVersionMismatch when nothing changed.
void UpdateSensorGateway(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         SensorGateway& gateway, int64_t expected_version);
// The gateway, of any marina, whose current or previous key has this id.
SensorGateway SensorGatewayByKeyID(const Context& ctx, Runner& runner, std::string_view key_id);
// A gateway found by key with the scope of its marina, which is absent when the marina is
// archived.
struct SensorGatewayOfKey {
  SensorGateway gateway;
  std::optional<MarinaScope> scope;
};
// SensorGatewayByKeyID and its marina in one read; kErrNotFound when no gateway has the key.
SensorGatewayOfKey SensorGatewayOfKeyID(const Context& ctx, Runner& runner,
                                        std::string_view key_id);
// Records the last contact; no version change, an unknown id is no error. Returns the
// gateway's active flag, or nothing when no gateway of the marina has the id.
std::optional<bool> TouchSensorGateway(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope, std::string_view gateway_id,
                                       Time at);

// The marina's sources by name, then id.
std::vector<SensorSource> ListSensorSources(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope);
void InsertSensorSource(const Context& ctx, Runner& runner, SensorSource& source);
// Writes name, config_enc, poll_seconds, enabled and updated_at; the poll outcome belongs to
// SetSensorSourcePoll. kErrNotFound or kErrVersionMismatch when nothing changed.
void UpdateSensorSource(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        SensorSource& source, int64_t expected_version);
// Records a poll: time, cursor and error code (empty clears it). No version change.
void SetSensorSourcePoll(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view source_id, std::string_view cursor, Time polled_at,
                         std::string_view error_code);
// Across all marinas: the enabled sources, by marina then id.
std::vector<DueSensorSource> EnabledSensorSources(const Context& ctx, Runner& runner);

}  // namespace vorlo::store
