/*
 * Turns classified device-nights into discrepancy records with totals and groups. BuildSensors
 * first drops the subjects that fail the map or group filter, has SensorNights classify the rest,
 * and joins the nights back to their subjects by device id. Compared and known nights are counted
 * along the way, since the records that remain no longer show them. Sorting comes before the
 * folds, which work on pointers to the records.
 */
#include "domain/report/calc/sensors.h"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace vorlo::report::calc {
namespace {

namespace nights = sensor::nights;

// Both filters must hold, and an empty filter lets everything through.
bool Passes(const SensorsInput& in, const nights::SensorSubject& s) {
  if (!in.map_id.empty() && s.map_id != in.map_id) return false;
  if (in.group_id.empty()) return true;
  return std::find(s.groups.begin(), s.groups.end(), in.group_id) != s.groups.end();
}

// A pedestal device stands for the berth it is judged against, an area device for its area.
Ref RefOf(const nights::SensorSubject& s) {
  // The id is that of the judged berth, while the label remains the device's own resource code.
  if (s.resource_type == "pedestal") return Ref{"berth", s.target_id, s.resource_code};
  if (s.resource_type == "dynamic_area") return Ref{"area", s.resource_id, s.resource_code};
  return Ref{"berth", s.resource_id, s.resource_code};
}

}  // namespace

int CompareSensors(const SensorsRecord& a, const SensorsRecord& b) {
  if (int c = CmpDate(a.night, b.night); c != 0) return c;
  if (int c = CompareKeys({a.resource_code}, {b.resource_code}); c != 0) return c;
  // Stands in for a missing start and sorts it before starts from 0 upwards. Records that still
  // tie keep their incoming order under the stable sort.
  const int64_t fa = a.from_cm.value_or(-1);
  const int64_t fb = b.from_cm.value_or(-1);
  return fa < fb ? -1 : (fa > fb ? 1 : 0);
}

std::vector<std::string> SensorsKeys(std::string_view group_by, const SensorsRecord& r) {
  if (group_by == "resource") return {OrNone(r.resource_code)};
  if (group_by == "map") return {OrNone(r.map_name)};
  if (group_by == "group") {
    if (r.groups.empty()) return {"none"};
    // A record joins all its berth groups, so the subtotals can add up to more than the report
    // total.
    return r.groups;
  }
  if (group_by == "kind") return {r.kind};
  if (group_by == "night") return {r.night.String()};
  if (group_by == "week") return {WeekKey(r.night)};
  if (group_by == "month") return {MonthKey(r.night)};
  return {};
}

SensorsTotals FoldSensors(const std::vector<const SensorsRecord*>& records) {
  SensorsTotals t;
  t.records = static_cast<int64_t>(records.size());
  int64_t unexpected = 0;
  int64_t absent = 0;
  std::set<std::string_view> resources;
  for (const SensorsRecord* r : records) {
    if (r->kind == "occupied_unexpected") ++unexpected;
    if (r->kind == "absent") ++absent;
    // Several nights or devices on one resource count once.
    resources.insert(r->resource_id);
  }
  t.occupied_unexpected = Opt::Of(unexpected);
  t.absent = Opt::Of(absent);
  t.resources_with_discrepancy = Opt::Of(static_cast<int64_t>(resources.size()));
  return t;
}

SensorsResult BuildSensors(const SensorsInput& in) {
  // Only the subjects that pass the filters are classified; the facts need no copy when every
  // subject passes.
  const nights::SensorNightsInput* classify = &in;
  nights::SensorNightsInput filtered;
  if (!std::all_of(in.subjects.begin(), in.subjects.end(),
                   [&in](const nights::SensorSubject& s) { return Passes(in, s); })) {
    // Copies just the base part of the input; the filters are still read from `in`.
    filtered = in;
    std::erase_if(filtered.subjects,
                  [&in](const nights::SensorSubject& s) { return !Passes(in, s); });
    classify = &filtered;
  }
  // Keys and pointers refer into the chosen subject list, so this index must be built after the
  // filtering. For a repeated device id the first subject wins.
  std::unordered_map<std::string_view, const nights::SensorSubject*> subjects;
  for (const nights::SensorSubject& s : classify->subjects) subjects.emplace(s.device_id, &s);

  SensorsResult out;
  std::vector<SensorsRecord>& records = out.records;
  int64_t compared = 0;
  int64_t known = 0;
  for (nights::SensorNight& n : nights::SensorNights(*classify)) {
    auto it = subjects.find(n.device_id);
    if (it == subjects.end()) continue;
    const nights::SensorSubject& s = *it->second;
    if (s.informational || s.target_id.empty()) continue;
    // Counted before the kind filter, so choosing a kind leaves the coverage unchanged. With 10
    // nights compared and 8 of them known, it is 8000.
    ++compared;
    if (n.physical != "unknown") ++known;
    if (n.kind.empty() || (!in.kind.empty() && n.kind != in.kind)) continue;
    // Values are matched to fields by position, so this list must follow the member order of
    // SensorsRecord. The groups are copied because the subject may serve further nights.
    records.push_back(SensorsRecord{n.night, s.map_id, s.map_name, s.resource_type,
                                    s.resource_id, s.resource_code, s.from_cm, s.to_cm,
                                    std::move(n.contractual), std::move(n.presence),
                                    std::move(n.physical), std::move(n.kind),
                                    std::move(n.alert_ids), s.groups, RefOf(s)});
  }
  std::stable_sort(records.begin(), records.end(),
                   [](const SensorsRecord& a, const SensorsRecord& b) {
                     return CompareSensors(a, b) < 0;
                   });
  std::vector<const SensorsRecord*> all;
  all.reserve(records.size());
  // Taken after the sort, which moves records between slots.
  for (const SensorsRecord& r : records) all.push_back(&r);
  out.totals = FoldSensors(all);
  // FoldSensors cannot derive these two from discrepancies, so they are set on the report totals
  // and stay unset in the groups.
  out.totals.nights_compared = Opt::Of(compared);
  out.totals.coverage_bp = Scaled(known, compared, 10000);
  out.groups = GroupRecords(
      records, [&in](const SensorsRecord& r) { return SensorsKeys(in.group_by, r); },
      FoldSensors);
  return out;
}

}  // namespace vorlo::report::calc
