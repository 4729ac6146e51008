// The nights of sensor data: a night runs from 22:00 of a day to 06:00 of the next in the
// marina's zone; a device saw it occupied when its state was "occupied" for at least 240
// minutes of that window, free when "free" for at least 240, and "unknown" otherwise. Beside
// that, the contractual state of a berth on a night and the night-by-night comparison of both.
// Pure: no storage, no clock, nothing fails.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/time.h"
#include "calendar/date.h"
#include "calendar/location.h"

namespace vorlo::sensor::nights {

using calendar::Date;

// One change of a device's physical state: the state from At on.
struct Change {
  std::string to;  // occupied, free, unknown
  Time at{};

  bool operator==(const Change&) const = default;
};

// One device as the night comparison sees it.
struct SensorSubject {
  std::string device_id;
  std::string device_code;
  std::string resource_type;  // berth, dynamic_area, pedestal
  std::string resource_id;
  std::string resource_code;
  std::string target_id;  // the berth or area compared; empty when none or ambiguous
  std::string map_id;
  std::string map_name;
  std::optional<int64_t> from_cm;
  std::optional<int64_t> to_cm;
  std::vector<std::string> groups;
  bool informational = false;
  std::string state_before;     // the state just before the first window; empty: none
  std::vector<Change> changes;  // inside the windows, ascending
};

struct SensorStayRow {
  std::string allocation_id;
  std::string resource_id;
  std::string vessel_id;
  std::string allocation_kind;
  std::string contract_kind;
  Date first_night;
  Date last_night;
  std::optional<int64_t> x_cm;
  int64_t loa_cm = 0;
};

struct SensorReleaseRow {
  std::string id;
  std::string allocation_id;
  std::string resource_id;
  Date from_night;
  Date to_night;
};

struct SensorPresenceRow {
  std::string vessel_id;
  std::string event;  // arrived, departed, hauled_out, launched
  Time at{};
};

struct SensorAlertRow {
  std::string id;
  std::string device_id;
  Time opened_at{};
  std::optional<Time> cleared_at;
};

struct SensorNightsInput {
  Date from;
  Date to;
  const calendar::Location* zone = nullptr;  // nullptr: UTC
  std::vector<SensorSubject> subjects;
  std::vector<SensorStayRow> stays;          // by resource and first night
  std::vector<SensorReleaseRow> releases;    // by resource and first night
  std::vector<SensorPresenceRow> presences;  // by vessel and instant
  std::vector<SensorAlertRow> alerts;        // by opening instant and id
};

struct SensorNight {
  std::string device_id;
  Date night;
  std::string contractual;  // free, contract, transit, released, released_resold, block, maintenance
  std::string physical;     // occupied, free, unknown
  std::string presence;     // in_port, out, ashore or empty
  std::string kind;         // occupied_unexpected, absent or empty
  std::vector<std::string> alert_ids;

  bool operator==(const SensorNight&) const = default;
};

// Start and end of the night of `day`.
std::pair<Time, Time> Window(Date day, const calendar::Location* zone);
// The state at t: `before` ("unknown" when empty) and then every change not after t.
std::string StateAt(std::string_view before, const std::vector<Change>& changes, Time t);
// Whole minutes occupied and free in [start, end).
std::pair<int64_t, int64_t> Minutes(std::string_view before, const std::vector<Change>& changes,
                                    Time start, Time end);
// The class of every night from `from` to `to`. Walks the changes once.
std::map<Date, std::string> Classify(std::string_view before, const std::vector<Change>& changes,
                                     Date from, Date to, const calendar::Location* zone);

bool CoversNight(Date first, Date last, Date night);
// The contractual state of one target on one night and, when exactly one boat should be there,
// its vessel.
std::pair<std::string, std::string> SensorContractual(const std::vector<SensorStayRow>& stays,
                                                      const std::vector<SensorReleaseRow>& releases,
                                                      Date night);
// 02:00 of the day after the night: where the vessel's presence is read.
Time SensorNightInstant(Date night, const calendar::Location* zone);
// The discrepancy kind of a physical and a contractual state.
std::string Kind(std::string_view physical, std::string_view contractual);
// Every subject's nights from `from` to `to`, subject by subject, each in date order.
std::vector<SensorNight> SensorNights(const SensorNightsInput& in);

}  // namespace vorlo::sensor::nights
