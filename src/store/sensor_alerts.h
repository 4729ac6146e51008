// The alerts and proposals of the sensor watch: opened once per condition, cleared when the
// condition ends, decided by the office under an optimistic version. Record in
// store/sensors.h; Get/Lock there as well.
#pragma once

#include <cstdint>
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

// The filter of ListSensorAlerts; empty fields do not filter.
struct SensorAlertFilter {
  std::string status;
  std::string kind;
  std::string map_id;
  std::string device_id;
  std::string resource_id;
  std::optional<Time> since;   // cleared (or, while uncleared, opened) at or after
  std::optional<Time> before;  // opened before
  std::string cursor;
};

// Every alert of the marina whose condition still holds (cleared_at NULL), whatever its status,
// by device, kind, id.
std::vector<SensorAlert> UnclearedSensorAlerts(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope);
// The marina's open alerts, of these devices when the list is not empty, by device and kind.
std::vector<SensorAlert> OpenSensorAlertsOf(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope,
                                            const std::vector<std::string>& device_ids);
// Opens the alert unless its condition (device, kind, condition key) is still uncleared or the
// device already has an open alert of the kind; returns whether it was inserted. Completes
// the record (id, marina, status "open", refs "{}", version 1) as stored.
bool InsertSensorAlertIfNew(const Context& ctx, Runner& runner, const MarinaScope& scope,
                            SensorAlert& alert);
// Resolves the open alerts of the device and kind and stamps cleared_at on every uncleared one;
// returns the alerts that were open, as they are now.
std::vector<SensorAlert> ClearSensorAlertCondition(const Context& ctx, Runner& runner,
                                                   const MarinaScope& scope,
                                                   std::string_view device_id,
                                                   std::string_view kind, Time at);
// Writes the decision fields when the stored version is `version`; else kErrVersionMismatch.
void UpdateSensorAlertDecision(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               SensorAlert& alert, int64_t version, Time at);
// Newest first, keyset pages by id.
Page<SensorAlert> ListSensorAlerts(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   int64_t limit, const SensorAlertFilter& filter);
// The alerts of these resources whose open period overlaps [from, to), by opened_at, id.
std::vector<SensorAlert> SensorAlertsTouching(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope,
                                              const std::vector<std::string>& resource_ids,
                                              Time from, Time to);

}  // namespace vorlo::store
