/*
 * Bridges the sensor store and the night comparison: rows loaded from the store go in, query and
 * input structures come out. The target map built from devices and berths is the shared piece,
 * since both the night query and the subjects look their devices up in it by id. Targets therefore
 * have to be resolved first, then the query is built and its facts loaded, and only then can
 * subjects and fact rows be produced. The functions keep no state between calls and reach no
 * database themselves.
 */
#include "domain/sensor/watch/targets.h"

namespace vorlo::sensor::watch {

// An id appears once per device, so two devices on the same pedestal yield it twice.
std::vector<std::string> PedestalsOf(const std::vector<store::SensorWatchDevice>& devices) {
  std::vector<std::string> out;
  for (const auto& d : devices) {
    if (d.resource_type == "pedestal") out.push_back(d.resource_id);
  }
  return out;
}

std::map<std::string, Target> TargetsOf(const std::vector<store::SensorWatchDevice>& devices,
                                        const std::vector<store::SensorPedestalBerth>& berths) {
  // Holds pointers into `berths`, which stay valid because the map does not outlive this call.
  std::map<std::string, std::vector<const store::SensorPedestalBerth*>> by_pedestal;
  for (const auto& b : berths) by_pedestal[b.pedestal_id].push_back(&b);
  std::map<std::string, Target> out;
  for (const auto& d : devices) {
    if (d.resource_type != "pedestal") {
      out[d.id] = Target{d.resource_type, d.resource_id, false};
      continue;
    }
    std::string found;
    int matches = 0;
    if (auto it = by_pedestal.find(d.resource_id); it != by_pedestal.end()) {
      for (const store::SensorPedestalBerth* b : it->second) {
        // An empty socket lets each berth of the pedestal count. With berths on sockets A and B, a
        // device naming A ends with matches = 1, one naming no socket ends with 2.
        if (!d.pedestal_socket.empty() && b->socket != d.pedestal_socket) continue;
        found = b->berth_id;
        ++matches;
      }
    }
    // `found` holds the last match, so it means something only when the count is exactly 1. The
    // other cases still get an entry, and its empty resource_id is what keeps them out of the
    // night query.
    out[d.id] = matches == 1 ? Target{"berth", found, false} : Target{"", "", true};
  }
  return out;
}

store::SensorNightQuery NightQueryOf(const std::vector<store::SensorWatchDevice>& devices,
                                     const std::map<std::string, Target>& targets,
                                     calendar::Date first, calendar::Date last,
                                     const calendar::Location* zone) {
  store::SensorNightQuery q;
  q.device_ids.reserve(devices.size());
  for (const auto& d : devices) {
    q.device_ids.push_back(d.id);
    auto it = targets.find(d.id);
    // resource_ids can be shorter than device_ids and may repeat an id, so the two lists must not
    // be paired by index.
    if (it != targets.end() && !it->second.resource_id.empty()) {
      q.resource_ids.push_back(it->second.resource_id);
    }
  }
  q.from = first;
  q.to = last;
  // One span covers the whole range: the start of the first night's window to the end of the last
  // night's. from_midnight is a separate bound, taken from the calendar day.
  q.start = nights::Window(first, zone).first;
  q.end = nights::Window(last, zone).second;
  q.from_midnight = first.Time(zone);
  return q;
}

std::vector<nights::SensorSubject> SubjectsOf(
    const std::vector<store::SensorWatchDevice>& devices,
    const std::map<std::string, Target>& targets, const store::SensorNightFacts& facts) {
  std::map<std::string, std::vector<nights::Change>, std::less<>> changes;
  // Grouping keeps the order of the facts within each device; nothing is sorted here.
  for (const auto& c : facts.changes) changes[c.device_id].push_back({c.to_state, c.at});
  std::vector<nights::SensorSubject> out;
  out.reserve(devices.size());
  for (const auto& d : devices) {
    nights::SensorSubject s{.device_id = d.id,
                            .device_code = d.code,
                            .resource_type = d.resource_type,
                            .resource_id = d.resource_id,
                            .map_id = d.map_id,
                            .from_cm = d.from_cm,
                            .to_cm = d.to_cm};
    if (auto it = targets.find(d.id); it != targets.end()) {
      s.target_id = it->second.resource_id;
      s.informational = it->second.informational;
    }
    if (auto it = facts.states_before.find(d.id); it != facts.states_before.end()) {
      s.state_before = it->second;
    }
    // The list is moved out, so this relies on each device id occurring once in `devices`.
    if (auto it = changes.find(d.id); it != changes.end()) s.changes = std::move(it->second);
    out.push_back(std::move(s));
  }
  return out;
}

// Rows are appended to whatever `in` already holds, so a second call with the same facts would
// double them.
void AddNightFacts(nights::SensorNightsInput& in, const store::SensorNightFacts& facts) {
  in.stays.reserve(in.stays.size() + facts.stays.size());
  for (const auto& s : facts.stays) {
    in.stays.push_back(nights::SensorStayRow{.allocation_id = s.allocation_id,
                                             .resource_id = s.resource_id,
                                             .vessel_id = s.vessel_id,
                                             .allocation_kind = s.kind,
                                             .contract_kind = s.contract_kind,
                                             .first_night = s.first_night,
                                             .last_night = s.last_night,
                                             .x_cm = s.x_cm,
                                             .loa_cm = s.loa_cm});
  }
  for (const auto& r : facts.releases) {
    in.releases.push_back(nights::SensorReleaseRow{.id = r.id,
                                                   .allocation_id = r.allocation_id,
                                                   .resource_id = r.resource_id,
                                                   .from_night = r.from_night,
                                                   .to_night = r.to_night});
  }
  for (const auto& p : facts.presences) {
    in.presences.push_back(nights::SensorPresenceRow{p.vessel_id, p.event, p.at});
  }
  for (const auto& a : facts.alerts) {
    in.alerts.push_back(nights::SensorAlertRow{a.id, a.device_id, a.opened_at, a.cleared_at});
  }
}

}  // namespace vorlo::sensor::watch
