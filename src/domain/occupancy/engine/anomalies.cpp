/*
 * Turns the facts of one day into a sorted list of anomaly codes, using only its arguments. The
 * elements are checked first, each against separate rules so that one element can yield several
 * codes, then the sensor facts, and a final sort merges both. The small predicates decide which
 * contract kinds and states a rule applies to.
 */
#include "domain/occupancy/engine/anomalies.h"

#include <algorithm>

namespace vorlo::occupancy::engine {
namespace {

// The departure day itself is not overdue: a stay departing on the 15th counts from the 16th.
bool OverdueTransit(const AnomalyElement& e, calendar::Date day) {
  return e.contract_kind == "transit" && e.contract_status == "arrived" && e.departure < day;
}

// With 480 expected and a grace of 120, minute 600 is still on time and 601 is late. After the
// departure day the code is no longer raised.
bool NotArrived(const AnomalyElement& e, calendar::Date day, int now, int grace) {
  if (e.contract_kind != "transit" || e.contract_status != "confirmed") return false;
  if (e.arrived_presence || e.departure < day) return false;
  if (e.arrival < day) return true;
  // On the day itself a transit is late only after its expected minute plus the grace.
  return e.arrival == day && now > e.expected_arrival_mins + grace;
}

bool InsuranceCounts(const AnomalyElement& e) {
  if (e.contract_kind == "mooring") return e.contract_status == "active";
  if (e.contract_kind == "transit") {
    return e.contract_status == "confirmed" || e.contract_status == "arrived";
  }
  return false;
}

}  // namespace

std::vector<Anomaly> Anomalies(calendar::Date day, int now_minutes, int grace_minutes,
                               const std::vector<AnomalyElement>& elements,
                               const std::map<std::string, SensorFact>& sensors,
                               int unexpected_after_minutes) {
  std::vector<Anomaly> out;
  for (const AnomalyElement& e : elements) {
    auto add = [&](const char* code) { out.push_back({e.resource_id, e.allocation_id, code}); };
    bool overdue = OverdueTransit(e, day);
    // An overdue transit in port gets departure_overdue below, so it is left out here.
    if (e.presence_in_port && !e.has_allocation && !overdue) add("presence_without_allocation");
    if (NotArrived(e, day, now_minutes, grace_minutes)) add("not_arrived");
    if (overdue && e.presence_in_port) add("departure_overdue");
    if (e.fit_blocking) add("vessel_exceeds_limits");
    if (InsuranceCounts(e) && e.has_allocation && !e.insurance_ok) {
      add("insurance_expired_active");
    }
    if (e.contract_kind == "mooring" && e.contract_status == "draft" && e.hold_lost) {
      add("hold_lost_draft");
    }
  }
  // The map is ordered by resource id already.
  for (const auto& [resource, f] : sensors) {
    // A reading stable for exactly the threshold counts; only a shorter one is skipped.
    if (f.informational || f.stable_minutes < unexpected_after_minutes) continue;
    if ((f.physical == "occupied" && f.expectation == "free") ||
        (f.physical == "free" && f.expectation == "occupied")) {
      out.push_back({resource, "", "sensor_discrepancy"});
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const Anomaly& a, const Anomaly& b) {
    if (a.resource_id != b.resource_id) return a.resource_id < b.resource_id;
    if (a.allocation_id != b.allocation_id) return a.allocation_id < b.allocation_id;
    return a.code < b.code;
  });
  return out;
}

}  // namespace vorlo::occupancy::engine
