// What the night-by-night comparison of sensors with contracts reads for a set of devices and
// the berths or areas they watch over a range of nights: the sensors report and the sensor
// watch's history load it the same way, inside the caller's transaction.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/sensor_watch.h"
#include "store/sensors.h"

namespace vorlo::store {

struct SensorNightQuery {
  std::vector<std::string> device_ids;
  std::vector<std::string> resource_ids;  // the devices' targets
  calendar::Date from;                    // first night
  calendar::Date to;                      // last night, included
  Time start{};       // 22:00 of `from` in the marina's zone
  Time end{};         // 06:00 of the day after `to`
  Time from_midnight{};  // the start of the day `from` in the marina's zone
};

struct SensorNightFacts {
  std::vector<SensorStateChange> changes;
  std::map<std::string, std::string> states_before;
  std::vector<SensorStay> stays;
  std::vector<SensorRelease> releases;
  std::vector<SensorPresenceEvent> presences;
  std::vector<SensorAlert> alerts;  // open at some time from the midnight of `from` to `end`
};

SensorNightFacts LoadSensorNightFacts(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope, const SensorNightQuery& q);

// Map id → display name of every map of the marina: the name's Italian text, or its English
// one when the Italian is empty or missing; a name that is no JSON object gives the empty text.
// One statement.
std::map<std::string, std::string> SensorReportMaps(const Context& ctx, Runner& runner,
                                                    const MarinaScope& scope);

}  // namespace vorlo::store
