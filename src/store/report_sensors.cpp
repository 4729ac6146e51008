/*
 * Loads what a night-by-night comparison of sensors with stays needs, one kind of fact after
 * another, and names the marina's maps. Device ids select the state changes and alerts, resource
 * ids select the stays and releases. The stays must be read before the presence events, because
 * they tell which vessels to ask about.
 */
#include "store/report_sensors.h"

#include <set>

#include <nlohmann/json.hpp>

#include "store/identity_sql.h"
#include "store/maps.h"
#include "store/sensor_rows.h"

namespace vorlo::store {

SensorNightFacts LoadSensorNightFacts(const Context& ctx, Runner& runner,
                                      const MarinaScope& scope, const SensorNightQuery& q) {
  SensorNightFacts f;
  f.changes = SensorStateChangesOf(ctx, runner, scope, q.device_ids, q.start, q.end);
  f.states_before = SensorStatesBefore(ctx, runner, scope, q.device_ids, q.start);
  f.stays = SensorStays(ctx, runner, scope, q.resource_ids, q.from, q.to);
  f.releases = SensorReleases(ctx, runner, scope, q.resource_ids, q.from, q.to);
  // Collects each vessel once, in order of first appearance, and skips stays without one: stays of
  // V1, none, V1 and V2 give V1, V2.
  std::vector<std::string> vessels;
  std::set<std::string, std::less<>> seen;
  for (const auto& s : f.stays) {
    if (!s.vessel_id.empty() && seen.insert(s.vessel_id).second) vessels.push_back(s.vessel_id);
  }
  f.presences = SensorPresenceEvents(ctx, runner, scope, vessels, q.end);
  std::vector<std::string> valid = ValidIDs(q.device_ids);
  // With no valid device id there is nothing to match alerts against; the facts already loaded are
  // still returned.
  if (valid.empty()) return f;
  // Bounded by the zone's midnight of the first night's day, not by a fixed offset from the
  // window's start: on the day the clocks go back that midnight lies 23 hours before 22:00.
  Statement s = Select(internal::kSensorAlertColumns, "sensor_alerts");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("device_id IN (?)", {internal::IDList(valid)});
  s.Where("opened_at < ?", {UTC(q.end)});
  // With the condition above this keeps alerts that overlap the span; one that is still open has
  // no clearing time and would fail the comparison alone.
  s.Where("(cleared_at IS NULL OR cleared_at >= ?)", {UTC(q.from_midnight)});
  s.Add(" ORDER BY opened_at, id");
  f.alerts = internal::QueryAll(ctx, runner, s, internal::ScanSensorAlert);
  return f;
}

namespace {

std::string MapDisplayName(const JSON& name) {
  // The last argument turns exceptions off, so malformed text yields a value that is not an object
  // and ends in the empty name.
  nlohmann::json doc = nlohmann::json::parse(name.bytes(), nullptr, false);
  if (!doc.is_object()) return {};
  for (const char* lang : {"it", "en"}) {
    auto it = doc.find(lang);
    // The type is checked before get_ref, which throws on a value that is not a string.
    if (it != doc.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
      return it->get<std::string>();
    }
  }
  return {};
}

}  // namespace

std::map<std::string, std::string> SensorReportMaps(const Context& ctx, Runner& runner,
                                                    const MarinaScope& scope) {
  std::map<std::string, std::string> out;
  for (const Map& m : ListMaps(ctx, runner, scope)) out[m.id] = MapDisplayName(m.name);
  return out;
}

}  // namespace vorlo::store
