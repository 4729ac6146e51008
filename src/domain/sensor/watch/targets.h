// What each sensor device is judged against: its own berth or area, or for a pedestal device
// the one active berth behind its socket (every berth of the pedestal when the device names no
// socket). A pedestal device with none or several such berths has no target and is only
// informational. The sensor watch and the sensors report resolve targets by this one rule and
// turn the loaded night facts into the night comparison's input the same way.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "domain/sensor/nights/nights.h"
#include "store/report_sensors.h"
#include "store/sensor_watch.h"

namespace vorlo::sensor::watch {

// What a device is judged against.
struct Target {
  std::string resource_type;
  std::string resource_id;
  bool informational = false;
};

// The ids of the pedestals the devices sit on, in device order.
std::vector<std::string> PedestalsOf(const std::vector<store::SensorWatchDevice>& devices);
// Device id → its target, from the active berths of the devices' pedestals.
std::map<std::string, Target> TargetsOf(const std::vector<store::SensorWatchDevice>& devices,
                                        const std::vector<store::SensorPedestalBerth>& berths);

// What the comparison of the nights first..last loads for the devices: their ids, their
// non-empty targets, the nights and the bounds of their windows in `zone`.
store::SensorNightQuery NightQueryOf(const std::vector<store::SensorWatchDevice>& devices,
                                     const std::map<std::string, Target>& targets,
                                     calendar::Date first, calendar::Date last,
                                     const calendar::Location* zone);
// The subjects of the devices, in device order, with their targets, their states before the
// first window and their changes; codes, map names and groups are left to the caller.
std::vector<nights::SensorSubject> SubjectsOf(
    const std::vector<store::SensorWatchDevice>& devices,
    const std::map<std::string, Target>& targets, const store::SensorNightFacts& facts);
// Copies the facts' stays, releases, presence events and alerts into `in`, in the facts' order.
void AddNightFacts(nights::SensorNightsInput& in, const store::SensorNightFacts& facts);

}  // namespace vorlo::sensor::watch
