/*
 * Converts sensor alerts, the sensor map and resource histories into API records. Dates become
 * text, stored strings become enumeration values, and lists keep their order. The alert conversion
 * is the shared piece: it converts its refs through SensorAlertRefs, and a history passes each of
 * its alerts through it, so an alert looks the same wherever it is answered.
 */
#include "http/view/sensor_watch.h"

namespace vorlo::http::view {

namespace {

// Turns the empty string of a row into an absent member, for ids, notes and the cursor alike.
std::optional<std::string> WatchNonEmpty(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

}  // namespace

api::SensorAlertRefs SensorAlertRefs(const sensor::reconcile::Refs& r) {
  api::SensorAlertRefs out;
  out.allocation_id = WatchNonEmpty(r.allocation_id);
  out.contract_id = WatchNonEmpty(r.contract_id);
  out.vessel_id = WatchNonEmpty(r.vessel_id);
  out.release_id = WatchNonEmpty(r.release_id);
  out.presence_id = WatchNonEmpty(r.presence_id);
  out.resold = r.resold;
  // The two proposed dates are tested separately, so a proposal with a start and no end answers
  // only proposed_from.
  if (r.proposed_from) out.proposed_from = r.proposed_from->String();
  if (r.proposed_to) out.proposed_to = r.proposed_to->String();
  out.physical_since = r.physical_since;
  return out;
}

api::SensorAlert SensorAlertJSON(const sensor::watch::AlertView& v) {
  const store::SensorAlert& a = v.alert;
  api::SensorAlert out;
  out.id = a.id;
  out.kind = api::SensorAlertKind(a.kind);
  out.status = api::SensorAlertStatus(a.status);
  out.device_id = a.device_id;
  out.device_code = v.device_code;
  out.resource_type = api::SensorResourceType(a.resource_type);
  out.resource_id = a.resource_id;
  out.resource_code = v.resource_code;
  out.map_id = a.map_id;
  // The refs come from the view's ParsedRefs(), not from a field copied off the row like the
  // members around them.
  out.refs = SensorAlertRefs(v.ParsedRefs());
  out.opened_at = a.opened_at;
  out.cleared_at = a.cleared_at;
  out.decided_at = a.decided_at;
  out.decided_by_user_id = WatchNonEmpty(a.decided_by_user_id);
  out.outcome_ref = WatchNonEmpty(a.outcome_ref);
  out.note = WatchNonEmpty(a.note);
  // The actions are decided before this point; the conversion only wraps them, and an empty list
  // stays empty.
  for (const std::string& action : v.allowed_actions) {
    out.allowed_actions.push_back(api::SensorAlertAction(action));
  }
  out.version = a.version;
  return out;
}

api::SensorMap SensorMapJSON(const sensor::watch::SensorMap& m) {
  api::SensorMap out;
  out.map_id = m.map_id;
  // A map without a date leaves the member out; dereferencing it unchecked would be undefined.
  if (m.date) out.date = m.date->String();
  out.generated_at = m.generated_at;
  for (const auto& e : m.entries) {
    api::SensorMapEntry r;
    r.device_id = e.device_id;
    r.code = e.code;
    r.resource_type = api::SensorResourceType(e.resource_type);
    r.resource_id = e.resource_id;
    r.from_cm = e.from_cm;
    r.to_cm = e.to_cm;
    r.x_cm = e.x_cm;
    r.y_cm = e.y_cm;
    r.physical = api::SensorPhysicalState(e.physical);
    r.physical_since = e.physical_since;
    // Health may be missing for an entry and is then left unset, whereas the physical state and
    // the expectation are always written.
    if (!e.health.empty()) r.health = api::SensorHealth(e.health);
    r.discrepancy = e.discrepancy;
    r.expectation = api::SensorExpectation(e.expectation);
    // Set only when true: a client sees either true or no member, and never false.
    if (e.informational) r.informational = true;
    for (const std::string& kind : e.open_alerts) {
      r.open_alerts.push_back(api::SensorAlertKind(kind));
    }
    // The entry is declared inside the loop, so moving it away is fine: the next round starts with
    // a blank one.
    out.entries.push_back(std::move(r));
  }
  return out;
}

api::SensorHistory SensorHistoryJSON(const sensor::watch::SensorHistory& h) {
  api::SensorHistory out;
  out.resource_type = api::SensorResourceType(h.resource_type);
  out.resource_id = h.resource_id;
  out.device_ids = h.device_ids;
  out.from = h.from.String();
  out.to = h.to.String();
  out.state_at_from = api::SensorPhysicalState(h.state_at_from);
  for (const auto& c : h.changes) {
    // Each change keeps both sides of the transition, from_state and to_state, together with the
    // device, since a history can span several device_ids.
    out.changes.push_back(api::SensorStateChange{.at = c.at,
                                                 .device_id = c.device_id,
                                                 .from = api::SensorPhysicalState(c.from_state),
                                                 .id = c.id,
                                                 .reason = api::SensorStateChangeReason(c.reason),
                                                 .to = api::SensorPhysicalState(c.to_state)});
  }
  for (const auto& a : h.alerts) out.alerts.push_back(SensorAlertJSON(a));
  for (const auto& n : h.nights) {
    api::SensorNight r;
    r.night = n.night.String();
    r.contractual = api::SensorContractual(n.contractual);
    r.physical = api::SensorPhysicalState(n.physical);
    // A night without a presence value leaves the member out, while the contractual and physical
    // values are written for every night.
    if (!n.presence.empty()) r.presence = api::PresenceState(n.presence);
    r.discrepancy = n.discrepancy;
    out.nights.push_back(std::move(r));
  }
  if (h.readings) {
    // Creates the list before any row is added, so that readings present but empty answer an empty
    // list. Without it the push below would dereference an empty optional, and no rows would look
    // the same as no readings at all.
    out.readings.emplace();
    for (const auto& rd : *h.readings) {
      out.readings->push_back(api::SensorReadingRow{.battery_pct = rd.battery_pct,
                                                    .device_id = rd.device_id,
                                                    .distance_cm = rd.distance_cm,
                                                    .observed_at = rd.observed_at,
                                                    .received_at = rd.received_at,
                                                    .rssi = rd.rssi,
                                                    .state = api::SensorPhysicalState(rd.state)});
    }
  }
  out.readings_from = h.readings_from;
  // An empty cursor becomes an absent member, so a client doesn't receive "" as a cursor to
  // continue from.
  out.next_cursor = WatchNonEmpty(h.next_cursor);
  return out;
}

}  // namespace vorlo::http::view
