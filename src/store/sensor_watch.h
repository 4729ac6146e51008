// What the sensor watch reads across the sensor and harbour tables, and the settings row its
// reconcile run locks.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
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

// A device joined with its state row, as the watch reads it.
struct SensorWatchDevice {
  std::string id;
  std::string code;
  std::string resource_type;
  std::string resource_id;
  std::optional<int64_t> from_cm;
  std::optional<int64_t> to_cm;
  std::string pedestal_socket;  // empty when none
  std::string map_id;
  int64_t x_cm = 0;
  int64_t y_cm = 0;
  bool active = true;
  Time created_at{};
  std::string physical = std::string(kSensorUnknown);  // "unknown" without a state row
  std::optional<Time> physical_since;
  std::optional<Time> last_contact_at;
  std::optional<Time> last_observed_at;
  std::optional<int64_t> battery_pct;

  bool operator==(const SensorWatchDevice&) const = default;
};

struct SensorWatchFilter {
  std::string map_id;                           // empty: every map
  std::optional<std::vector<std::string>> ids;  // present (even empty): only these devices
  std::string resource_type;                    // empty: every type
  bool active_only = false;
};

// An active allocation on a watched resource with its vessel's length and its contract.
struct SensorStay {
  std::string allocation_id;
  std::string resource_type;
  std::string resource_id;
  std::string map_id;
  std::string vessel_id;  // empty when none
  std::string kind;       // the allocation's kind
  calendar::Date first_night;
  calendar::Date last_night;
  std::optional<int64_t> x_cm;
  int64_t loa_cm = 0;
  std::string contract_id;  // the four contract fields are empty without a contract line
  std::string contract_kind;
  std::string contract_term;
  std::string contract_status;

  bool operator==(const SensorStay&) const = default;
};

// An active release with the status of its resale's contract.
struct SensorRelease {
  std::string id;
  std::string allocation_id;
  std::string resource_id;
  calendar::Date from_night;
  calendar::Date to_night;
  std::string resold_allocation_id;  // empty when not resold
  std::string resale_status;         // empty without resale or resale contract
  int64_t version = 0;

  bool operator==(const SensorRelease&) const = default;
};

struct SensorVesselPresence {
  std::string vessel_id;
  std::string state;
  Time since{};
  std::string last_presence_id;
  std::string last_source;  // empty when the event row is missing
  calendar::Date expected_return_on;  // zero when none

  bool operator==(const SensorVesselPresence&) const = default;
};

struct SensorPresenceEvent {
  std::string vessel_id;
  std::string event;
  Time at{};

  bool operator==(const SensorPresenceEvent&) const = default;
};

// Where a page of readings ends: the next page starts strictly after it in the order
// observed_at descending, device id ascending.
struct SensorReadingCursor {
  Time observed_at{};
  std::string device_id;

  bool operator==(const SensorReadingCursor&) const = default;
};

// Each read below is one statement whatever the number of ids; malformed ids are dropped, and
// a list without a valid id gives the empty result without a statement.

// The marina's devices matching the filter with their state, by code then id.
std::vector<SensorWatchDevice> SensorWatchDevices(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope,
                                                  const SensorWatchFilter& filter);
// The active allocations on these resources sharing a night with [first, last], by resource,
// first night and id.
std::vector<SensorStay> SensorStays(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    const std::vector<std::string>& resource_ids,
                                    calendar::Date first, calendar::Date last);
// The active releases on these resources sharing a night with [first, last], by resource,
// first night and id.
std::vector<SensorRelease> SensorReleases(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope,
                                          const std::vector<std::string>& resource_ids,
                                          calendar::Date first, calendar::Date last);
std::map<std::string, SensorVesselPresence> SensorVesselPresences(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& vessel_ids);
// The presence events of these vessels strictly before `before`, by vessel, instant and id.
std::vector<SensorPresenceEvent> SensorPresenceEvents(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      const std::vector<std::string>& vessel_ids,
                                                      Time before);
// The changes of these devices in [from, to), by device, instant, creation and id.
std::vector<SensorStateChange> SensorStateChangesOf(const Context& ctx, Runner& runner,
                                                    const MarinaScope& scope,
                                                    const std::vector<std::string>& device_ids,
                                                    Time from, Time to);
// The changes recorded on the resource in [from, to), by instant, creation and id.
std::vector<SensorStateChange> SensorStateChangesOnResource(const Context& ctx, Runner& runner,
                                                            const MarinaScope& scope,
                                                            std::string_view resource_id,
                                                            Time from, Time to);
// The devices that changed state on the resource before `before` or are placed on it now,
// ascending, each once.
std::vector<std::string> SensorDevicesOnResource(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope,
                                                 std::string_view resource_id, Time before);
// The state each device took in its latest change before `at`; the change created last wins
// a tie. Devices without such a change are absent.
std::map<std::string, std::string> SensorStatesBefore(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      const std::vector<std::string>& device_ids,
                                                      Time at);
// Readings of these devices observed in [from, to), after the cursor when given, by observed
// time descending then device id; at most `limit` (0: no limit).
std::vector<SensorReading> SensorReadingsOf(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope,
                                            const std::vector<std::string>& device_ids,
                                            Time from, Time to,
                                            const std::optional<SensorReadingCursor>& after,
                                            int64_t limit);
// Codes of the marina's berths, dynamic areas and pedestals with these ids, active or not.
std::map<std::string, std::string> SensorResourceCodesOf(const Context& ctx, Runner& runner,
                                                         const MarinaScope& scope,
                                                         const std::vector<std::string>& ids);
std::map<std::string, std::string> SensorDeviceCodes(const Context& ctx, Runner& runner,
                                                     const MarinaScope& scope,
                                                     const std::vector<std::string>& ids);
// The marina's first map, water maps first, then by sort order and id; kErrNotFound without one.
std::string FirstWaterMap(const Context& ctx, Runner& runner, const MarinaScope& scope);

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
