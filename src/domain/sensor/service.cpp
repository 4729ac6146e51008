/*
 * Turns stored sensor state into the form the hysteresis works on and back, and records the
 * changes it confirms, alongside small helpers for driver lookup and echoing device ids. The two
 * conversions are a pair: a missing time in the row is a zero Time in the state, and the way back
 * restores the null. WriteChange hands the history row and the outbox event the same caller-owned
 * transaction, so the two belong to one commit.
 */
#include "domain/sensor/service.h"

#include <chrono>

#include "domain/event/payloads.h"
#include "store/db/types.h"

namespace vorlo::sensor {

using namespace std::chrono_literals;

Service::Service(Deps deps) : d_(std::move(deps)) {
  // Zero or a negative value becomes 720 hours, so RawRetention() is positive for every service.
  if (d_.raw_retention <= Duration::zero()) d_.raw_retention = std::chrono::hours(24 * 30);
}

void Service::Wake() const {
  if (d_.wake) d_.wake->Raise();
}

// Null entries are skipped and the first match wins. A code without a driver gives nullptr, which
// callers have to check.
std::shared_ptr<ext::SensorSource> Service::Driver(std::string_view code) const {
  for (const auto& s : d_.sources) {
    if (s && s->Code() == code) return s;
  }
  return nullptr;
}

// A row without a physical state reads as kUnknown. FromHysteresis writes that text back as it is,
// so an empty state does not survive a round trip.
hysteresis::State ToHysteresis(const store::SensorDeviceState& row) {
  hysteresis::State s;
  s.physical = row.physical.empty() ? std::string(hysteresis::kUnknown) : row.physical;
  s.physical_since = row.physical_since.value_or(Time{});
  s.candidate = row.candidate;
  s.candidate_since = row.candidate_since.value_or(Time{});
  s.candidate_count = row.candidate_count;
  s.last_observed = row.last_observed_at.value_or(Time{});
  return s;
}

void FromHysteresis(const hysteresis::State& s, store::SensorDeviceState& row) {
  auto opt = [](Time t) -> std::optional<Time> {
    if (IsZero(t)) return std::nullopt;
    return t;
  };
  row.physical = s.physical;
  row.physical_since = opt(s.physical_since);
  row.last_observed_at = opt(s.last_observed);
  // The three candidate columns are cleared together, so no old count or start time is left for
  // the next candidate to inherit.
  if (s.candidate.empty()) {
    row.candidate.clear();
    row.candidate_since.reset();
    row.candidate_count = 0;
  } else {
    row.candidate = s.candidate;
    row.candidate_since = opt(s.candidate_since);
    row.candidate_count = s.candidate_count;
  }
}

std::string Printable(std::string_view text) {
  // The limit is in bytes. A text that fails is dropped whole, not trimmed: "dock-7" passes, "dock
  // 7" gives "" because of the space.
  if (text.empty() || text.size() > 64) return "";
  for (char c : text) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == ':' || c == '-';
    if (!ok) return "";
  }
  return std::string(text);
}

void Service::WriteChange(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          const store::SensorDevice& device, const hysteresis::Change& change,
                          Time now) const {
  store::SensorStateChange row;
  row.marina_id = scope.ID();
  row.device_id = device.id;
  row.resource_type = device.resource_type;
  row.resource_id = device.resource_id;
  row.map_id = device.map_id;
  row.from_cm = device.from_cm;
  row.to_cm = device.to_cm;
  row.from_state = change.from;
  row.to_state = change.to;
  row.at = change.at;
  row.reason = change.reason;
  row.created_at = now;
  store::InsertSensorStateChange(ctx, tx, row);

  event::SensorStateChangedData data;
  data.device_id = device.id;
  data.resource_type = device.resource_type;
  data.resource_id = device.resource_id;
  data.resource_ids = {device.resource_id};
  data.map_id = device.map_id;
  // The event carries plain numbers, so a missing bound is sent as 0, while the row above keeps it
  // null.
  data.from_cm = device.from_cm.value_or(0);
  data.to_cm = device.to_cm.value_or(0);
  data.from = change.from;
  data.to = change.to;
  data.at = audit::FormatOfflineTime(change.at);
  data.reason = change.reason;
  d_.outbox->Write(ctx, tx, scope, "sensor.state_changed", data);
}

}  // namespace vorlo::sensor
