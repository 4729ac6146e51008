// The sensors report: every night of the period on which a berth sensor and the harbour's
// expectation disagree — a place seen occupied while nothing was expected there
// ("occupied_unexpected"), or seen free while a stay was expected ("absent"). The nights are
// classified by the sensor watch's night rules (domain/sensor/nights); BuildSensors keeps the
// devices of the map and group filters, makes one record per discrepancy of the kind filter,
// counts the compared device-nights and those whose physical state is known, sorts the records
// and folds the totals and the subtotal groups. Pure; nothing fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/report/calc/calc.h"
#include "domain/report/calc/result.h"
#include "domain/sensor/nights/nights.h"

namespace vorlo::report::calc {

// The nights to classify, then the request's choices.
struct SensorsInput : sensor::nights::SensorNightsInput {
  std::string group_by;  // resource, map, group, kind, night, week, month; else no groups
  std::string map_id;    // keep only devices on this map; empty keeps all
  std::string group_id;  // keep only devices whose groups hold it; empty keeps all
  std::string kind;      // keep only discrepancies of this kind; empty keeps both
};

// One device-night with a discrepancy.
struct SensorsRecord {
  Date night;
  std::string map_id;
  std::string map_name;
  std::string resource_type;  // the device's own resource: berth, dynamic_area, pedestal
  std::string resource_id;
  std::string resource_code;
  std::optional<int64_t> from_cm;  // the stretch of a linear area the device watches
  std::optional<int64_t> to_cm;
  std::string contractual;
  std::string presence;  // in_port, out, ashore, or empty
  std::string physical;
  std::string kind;  // occupied_unexpected, absent
  std::vector<std::string> alert_ids;
  std::vector<std::string> groups;  // the berth groups, kept for grouping only
  Ref ref;

  bool operator==(const SensorsRecord&) const = default;
};

struct SensorsTotals {
  int64_t records = 0;
  Opt occupied_unexpected;
  Opt absent;
  Opt resources_with_discrepancy;
  Opt nights_compared;  // report totals only
  BP coverage_bp;       // report totals only; not computable when nothing was compared

  bool operator==(const SensorsTotals&) const = default;
};

using SensorsResult = Result<SensorsTotals, SensorsRecord>;

// The record order: night, resource code byte-wise, then the stretch's start with an absent
// start before every present one. Negative, 0 or positive.
int CompareSensors(const SensorsRecord& a, const SensorsRecord& b);
// The group keys of a record under `group_by`; none for a value the report does not group by.
std::vector<std::string> SensorsKeys(std::string_view group_by, const SensorsRecord& r);
// The counts of the records; the compared nights and the coverage stay not computable.
SensorsTotals FoldSensors(const std::vector<const SensorsRecord*>& records);
SensorsResult BuildSensors(const SensorsInput& in);

}  // namespace vorlo::report::calc
