/*
 * Converts sensor devices, gateways, sources, drivers, settings and poll results into API records.
 * Stored columns come from the row inside each view, while values such as the key status, health
 * and device count come from the view around it. Optional texts and error codes are set only when
 * not empty. A device is filled in two layers: its own row first, then the latest state, if there
 * is one, over it.
 */
#include "http/view/sensor.h"

namespace vorlo::http::view {

namespace {

// An empty text in a row means no value; nullopt keeps it apart from a real one in the record.
std::optional<std::string> NonEmpty(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

}  // namespace

api::SensorDevice SensorDevice(const sensor::DeviceView& v) {
  const store::SensorDevice& d = v.device;
  api::SensorDevice out;
  out.id = d.id;
  out.external_id = d.external_id;
  out.code = d.code;
  out.kind = api::SensorKind(d.kind);
  out.model = d.model;
  out.firmware = d.firmware;
  out.resource_type = api::SensorResourceType(d.resource_type);
  out.resource_id = d.resource_id;
  out.resource_code = v.resource_code;
  out.from_cm = d.from_cm;
  out.to_cm = d.to_cm;
  out.pedestal_socket = NonEmpty(d.pedestal_socket);
  // For other resource types the member stays unset, whatever the view holds.
  if (d.resource_type == "pedestal") out.informational = v.informational;
  out.map_id = d.map_id;
  out.x_cm = d.x_cm;
  out.y_cm = d.y_cm;
  out.gateway_id = NonEmpty(d.gateway_id);
  out.source_id = NonEmpty(d.source_id);
  out.key_id = NonEmpty(d.key_id);
  out.key_status = api::SensorKeyStatus(v.key_status);
  out.key_issued_at = d.key_issued_at;
  // The end of validity only has meaning next to a previous key, so without a previous key id the
  // time is withheld even if the row has one.
  if (!d.prev_key_id.empty()) out.prev_valid_until = d.prev_valid_until;
  out.active = d.active;
  // The answer for a device without a state; the block below overwrites it, so this line must come
  // first.
  out.physical = api::SensorPhysicalState("unknown");
  out.health = api::SensorHealth(v.health);
  if (v.state) {
    const store::SensorDeviceState& st = *v.state;
    // A state row may exist with no physical value yet; it answers "unknown" too, so the member
    // doesn't become an empty enumeration value.
    out.physical = api::SensorPhysicalState(st.physical.empty() ? "unknown" : st.physical);
    out.physical_since = st.physical_since;
    out.last_observed_at = st.last_observed_at;
    out.last_contact_at = st.last_contact_at;
    out.battery_pct = st.battery_pct;
    out.rssi = st.rssi;
    out.distance_cm = st.distance_cm;
    // The firmware in the state wins over the one in the device row. With "1.2" in the row, a
    // state of "1.3" answers "1.3", and an empty one leaves "1.2".
    if (!st.firmware.empty()) out.firmware = st.firmware;
  }
  out.version = d.version;
  out.created_at = d.created_at;
  out.updated_at = d.updated_at;
  return out;
}

api::SensorGateway SensorGateway(const sensor::GatewayView& v) {
  const store::SensorGateway& g = v.gateway;
  api::SensorGateway out;
  out.id = g.id;
  out.code = g.code;
  out.name = g.name;
  out.kind = api::SensorGatewayKind(g.kind);
  out.key_id = NonEmpty(g.key_id);
  out.key_status = api::SensorKeyStatus(v.key_status);
  out.key_issued_at = g.key_issued_at;
  // Same rule as for devices: no previous key id, no end of validity.
  if (!g.prev_key_id.empty()) out.prev_valid_until = g.prev_valid_until;
  out.last_contact_at = g.last_contact_at;
  out.active = g.active;
  out.device_count = v.device_count;
  out.version = g.version;
  out.created_at = g.created_at;
  out.updated_at = g.updated_at;
  return out;
}

api::SensorSource SensorSource(const sensor::SourceView& v) {
  const store::SensorSource& s = v.source;
  api::SensorSource out;
  out.id = s.id;
  out.code = s.code;
  out.name = s.name;
  // Of the source's configuration, only these two values from the view reach the record.
  out.config_set = v.config_set;
  out.config_public = v.config_public;
  out.poll_seconds = s.poll_seconds;
  out.enabled = s.enabled;
  out.last_polled_at = s.last_polled_at;
  if (!s.last_error_code.empty()) out.last_error_code = api::SensorSourceErrorCode(s.last_error_code);
  out.device_count = v.device_count;
  out.version = s.version;
  out.created_at = s.created_at;
  out.updated_at = s.updated_at;
  return out;
}

api::SensorSourceDriver SensorSourceDriver(const sensor::DriverInfo& d) {
  // Designated initializers have to follow the order in which the record declares its fields.
  return api::SensorSourceDriver{
      .code = d.code, .public_keys = d.public_keys, .secret_keys = d.secret_keys};
}

api::SensorSettings SensorSettings(const sensor::Settings& s) {
  const store::SensorSettings& r = s.row;
  api::SensorSettings out;
  out.hysteresis_readings = r.hysteresis_readings;
  out.hysteresis_minutes = r.hysteresis_minutes;
  out.offline_after_minutes = r.offline_after_minutes;
  out.silent_alert_minutes = r.silent_alert_minutes;
  out.battery_low_pct = r.battery_low_pct;
  out.unexpected_after_minutes = r.unexpected_after_minutes;
  out.departure_cutoff_minutes = r.departure_cutoff_minutes;
  out.presence_effect_enabled = r.presence_effect_enabled;
  out.presence_out_after_hours = r.presence_out_after_hours;
  out.release_proposal_after_days = r.release_proposal_after_days;
  out.release_proposal_nights = r.release_proposal_nights;
  // The one value here that comes from the settings view instead of the stored row, so the row's
  // version says nothing about it.
  out.raw_retention_days = s.raw_retention_days;
  out.version = r.version;
  return out;
}

api::SensorSourcePollResult SensorPollResult(const sensor::PollResult& r) {
  api::SensorSourcePollResult out;
  out.accepted = r.accepted;
  out.duplicates = r.duplicates;
  out.rejected = r.rejected;
  // The counts above are copied whether or not there is an error code, so one result can carry
  // both.
  if (!r.error_code.empty()) out.error_code = api::SensorSourceErrorCode(r.error_code);
  return out;
}

}  // namespace vorlo::http::view
