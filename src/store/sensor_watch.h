// What the sensor watch reads across the sensor and harbour tables, and the settings row its
// reconcile run locks.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/sensors.h"

namespace vorlo::store {

// An active berth served by a pedestal.
struct SensorPedestalBerth {
  std::string pedestal_id;
  std::string socket;  // the berth's pedestal socket, empty when none
  std::string berth_id;

  bool operator==(const SensorPedestalBerth&) const = default;
};

// Across all marinas that are not archived: those with at least one active device, ascending.
std::vector<std::string> MarinasWithActiveSensors(const Context& ctx, Runner& runner);
// The active berths of the marina served by these pedestals, by pedestal then berth id.
std::vector<SensorPedestalBerth> SensorPedestalBerths(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      const std::vector<std::string>& pedestal_ids);
// The first statement of a reconcile: stores the default settings (version 1) when the marina
// has none, then reads the row, holding it FOR UPDATE on PostgreSQL so that a second reconcile
// of the marina waits. Runs inside a write transaction; never changes a stored row.
SensorSettings LockSensorSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  Time now);

}  // namespace vorlo::store
