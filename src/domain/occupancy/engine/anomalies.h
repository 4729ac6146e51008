// What looks wrong on one day of a map: a vessel in port that nobody booked, a transit that
// has not arrived or should have left, a vessel too big for its place, an active contract
// without valid insurance, a draft contract that lost its hold, a berth sensor that disagrees
// with the occupancy. Pure.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "calendar/date.h"

namespace vorlo::occupancy::engine {

// What the day view knows of one element (a resource with its allocation, or a vessel in port).
struct AnomalyElement {
  std::string resource_id;  // the key the codes are attached under
  std::string allocation_id;
  bool has_allocation = false;
  bool presence_in_port = false;
  std::string contract_kind;
  std::string contract_status;
  calendar::Date arrival;
  calendar::Date departure;
  int expected_arrival_mins = 0;
  bool arrived_presence = false;
  bool fit_blocking = false;
  bool insurance_ok = true;
  bool hold_lost = false;
};

// What the berth sensor of one resource says.
struct SensorFact {
  std::string physical;     // "occupied" or "free"
  int stable_minutes = 0;
  std::string expectation;  // "occupied" or "free"
  bool informational = false;
};

struct Anomaly {
  std::string resource_id;
  std::string allocation_id;  // empty for sensor anomalies
  std::string code;
  bool operator==(const Anomaly&) const = default;
};

// The anomalies of `day`, ordered by resource, allocation and code. `now_minutes` counts from
// the start of the day in the marina's zone (negative before it, 1440 and more after it).
std::vector<Anomaly> Anomalies(calendar::Date day, int now_minutes, int grace_minutes,
                               const std::vector<AnomalyElement>& elements,
                               const std::map<std::string, SensorFact>& sensors,
                               int unexpected_after_minutes);

}  // namespace vorlo::occupancy::engine
