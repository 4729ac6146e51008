// The service frame (authorisation, audit, events, store error mapping), the settings, and the
// device registry with placement and binding.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/event/payloads.h"
#include "domain/sensor/ingestauth/ingestauth.h"
#include "domain/sensor/service.h"
#include "geo/polyline.h"
#include "store/db/errors.h"
#include "store/db/types.h"
#include "store/maps.h"
#include "store/sensor_devices.h"
#include "store/sensor_gateways.h"
#include "store/storage.h"

namespace vorlo::sensor {

using namespace std::chrono_literals;
using nlohmann::ordered_json;

struct Service::ViewCtx {
  store::SensorSettings settings;
  std::map<std::string, std::string> codes;
  std::map<std::string, int64_t> pedestal_berths;
  Time now{};
};

namespace {

bool MatchesExternalID(std::string_view s) {
  return !Printable(s).empty();
}

bool MatchesCode(std::string_view s) {
  if (s.empty() || s.size() > 32) return false;
  for (char c : s) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  }
  return true;
}

bool ValidKind(std::string_view k) {
  for (std::string_view v : {"ultrasonic", "radar", "magnetometer", "infrared", "camera", "other"}) {
    if (k == v) return true;
  }
  return false;
}

void ValidateDeviceFields(auth::ValidationError& v, std::string_view code, std::string_view kind,
                          std::string_view model, std::string_view firmware) {
  if (!MatchesCode(code)) v.Add("code", "invalid");
  if (!ValidKind(kind)) v.Add("kind", "invalid");
  if (CountRunes(model) > 64) v.Add("model", "too_long");
  if (CountRunes(firmware) > 64) v.Add("firmware", "too_long");
}

void ThrowIf(const auth::ValidationError& v) {
  if (auto e = v.Err()) throw *e;
}

Error NotFound(const Error& e) {
  if (errors::Is(e, store::kErrNotFound)) return Error(auth::kErrNotFound);
  return e;
}

Error MapVersion(const Error& e) {
  if (errors::Is(e, store::kErrVersionMismatch)) return Error(kErrVersionMismatch);
  return NotFound(e);
}

Error MapDeviceUnique(const Error& e) {
  if (!store::IsUniqueViolation(e)) return e;
  if (store::SensorUniqueIsResource(e)) return Error(kErrResourceHasSensor);
  return Error(kErrCodeTaken);
}

std::string DeviceDiff(const store::SensorDevice& d) {
  ordered_json j = ordered_json::object();
  j["code"] = d.code;
  j["kind"] = d.kind;
  j["resource_type"] = d.resource_type;
  j["resource_id"] = d.resource_id;
  j["from_cm"] = d.from_cm ? ordered_json(*d.from_cm) : ordered_json(nullptr);
  j["to_cm"] = d.to_cm ? ordered_json(*d.to_cm) : ordered_json(nullptr);
  j["pedestal_socket"] = d.pedestal_socket;
  j["gateway_id"] = d.gateway_id;
  j["source_id"] = d.source_id;
  j["active"] = d.active;
  return json::Encode(j);
}

std::string DeviceContext(std::string_view id) { return std::string(kDeviceKeyContext) + std::string(id); }

bool EqOpt(const std::optional<int64_t>& a, const std::optional<int64_t>& b) { return a == b; }

}  // namespace

// ---- frame

store::MarinaScope Service::Authorize(const Context& ctx, const Principal& p,
                                      std::string_view marina_id, auth::Permission perm,
                                      std::string_view table, std::string_view id) {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, perm);
  if (!table.empty()) {
    try {
      store::SensorExists(ctx, *d_.db, scope, table, id);
    } catch (const Error& e) {
      throw NotFound(e);
    }
  }
  return scope;
}

void Service::Audit(const Context& ctx, store::Runner& tx, const Principal* p,
                    std::string_view action, const store::MarinaScope& scope,
                    std::string_view entity_type, std::string_view entity_id,
                    std::string diff) const {
  audit::Entry e;
  e.organization_id = scope.OrgID();
  e.marina_id = scope.ID();
  e.actor = auth::ActorOf(p);
  e.action = std::string(action);
  e.entity_type = std::string(entity_type);
  e.entity_id = std::string(entity_id);
  e.diff = std::move(diff);
  d_.audit->Write(ctx, tx, e);
}

void Service::Changed(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                      std::string_view change, std::string_view device_id,
                      std::string_view gateway_id, std::string_view source_id,
                      std::string_view map_id) const {
  event::SensorChangedData data;
  data.device_id = std::string(device_id);
  data.gateway_id = std::string(gateway_id);
  data.source_id = std::string(source_id);
  data.map_id = std::string(map_id);
  data.change = std::string(change);
  d_.outbox->Write(ctx, tx, scope, "sensor.changed", data);
}

// ---- settings

Settings Service::GetSettings(const Context& ctx, const Principal& p, std::string_view marina_id) {
  store::MarinaScope scope = Authorize(ctx, p, marina_id, auth::Permission::kMapView);
  Settings out;
  out.row = store::LoadSensorSettings(ctx, *d_.db, scope);
  out.raw_retention_days = std::chrono::duration_cast<std::chrono::hours>(d_.raw_retention).count() / 24;
  return out;
}

Settings Service::PutSettings(const Context& ctx, const Principal& p, std::string_view marina_id,
                              int64_t expected_version, const SettingsInput& in) {
  store::MarinaScope scope = Authorize(ctx, p, marina_id, auth::Permission::kHarborConfigure);
  auth::ValidationError v;
  auto range = [&](const char* field, int64_t value, int64_t lo, int64_t hi) {
    if (value < lo || value > hi) v.Add(field, "out_of_range");
  };
  range("hysteresis_readings", in.hysteresis_readings, 1, 10);
  range("hysteresis_minutes", in.hysteresis_minutes, 1, 60);
  range("offline_after_minutes", in.offline_after_minutes, 5, 1440);
  range("silent_alert_minutes", in.silent_alert_minutes, 30, 10080);
  if (in.silent_alert_minutes < in.offline_after_minutes) v.Add("silent_alert_minutes", "below_offline");
  range("battery_low_pct", in.battery_low_pct, 1, 90);
  range("unexpected_after_minutes", in.unexpected_after_minutes, 0, 240);
  range("departure_cutoff_minutes", in.departure_cutoff_minutes, 0, 1439);
  range("presence_out_after_hours", in.presence_out_after_hours, 1, 168);
  range("release_proposal_after_days", in.release_proposal_after_days, 1, 60);
  range("release_proposal_nights", in.release_proposal_nights, 1, 60);
  ThrowIf(v);
  Time now = store::UTC(d_.clock->Now());
  Settings out;
  out.row = d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::SensorSettings cur = store::LoadSensorSettings(c, tx, scope);
    if (cur.version != expected_version) throw Error(kErrVersionMismatch);
    store::SensorSettings row = in;
    row.marina_id = scope.ID();
    row.created_at = row.updated_at = now;
    try {
      store::SaveSensorSettings(c, tx, row, expected_version);
    } catch (const Error& e) {
      throw MapVersion(e);
    }
    ordered_json diff = {{"HysteresisReadings", in.hysteresis_readings},
                         {"HysteresisMinutes", in.hysteresis_minutes},
                         {"OfflineAfterMinutes", in.offline_after_minutes},
                         {"SilentAlertMinutes", in.silent_alert_minutes},
                         {"BatteryLowPct", in.battery_low_pct},
                         {"UnexpectedAfterMinutes", in.unexpected_after_minutes},
                         {"DepartureCutoffMinutes", in.departure_cutoff_minutes},
                         {"PresenceEffectEnabled", in.presence_effect_enabled},
                         {"PresenceOutAfterHours", in.presence_out_after_hours},
                         {"ReleaseProposalAfterDays", in.release_proposal_after_days},
                         {"ReleaseProposalNights", in.release_proposal_nights}};
    Audit(c, tx, &p, "sensor_settings.update", scope, "sensor_settings", scope.ID(),
          json::Encode(diff));
    Changed(c, tx, scope, "settings", "", "", "", "");
    return row;
  });
  out.raw_retention_days = std::chrono::duration_cast<std::chrono::hours>(d_.raw_retention).count() / 24;
  return out;
}

// ---- views

Service::ViewCtx Service::LoadViewCtx(const Context& ctx, store::Runner& runner,
                                      const store::MarinaScope& scope) {
  ViewCtx v;
  v.settings = store::LoadSensorSettings(ctx, runner, scope);
  v.codes = store::SensorResourceCodes(ctx, runner, scope);
  v.pedestal_berths = store::PedestalBerthCounts(ctx, runner, scope);
  v.now = d_.clock->Now();
  return v;
}

DeviceView Service::MakeDeviceView(store::SensorDevice d, std::optional<store::SensorDeviceState> st,
                                   const ViewCtx& v) const {
  DeviceView out;
  if (auto it = v.codes.find(d.resource_id); it != v.codes.end()) out.resource_code = it->second;
  if (d.resource_type == "pedestal") {
    std::string key = d.resource_id;
    if (!d.pedestal_socket.empty()) key += "|" + d.pedestal_socket;
    auto it = v.pedestal_berths.find(key);
    out.informational = it == v.pedestal_berths.end() || it->second != 1;
  }
  Time contact = st && st->last_contact_at ? *st->last_contact_at : d.created_at;
  Time observed = st && st->last_observed_at ? *st->last_observed_at : d.created_at;
  if (v.now - contact >= std::chrono::minutes(v.settings.silent_alert_minutes)) {
    out.health = "silent";
  } else if (v.now - observed >= std::chrono::minutes(v.settings.offline_after_minutes)) {
    out.health = "offline";
  } else if (st && st->battery_pct && *st->battery_pct < v.settings.battery_low_pct) {
    out.health = "battery_low";
  } else {
    out.health = "ok";
  }
  out.key_status = KeyStatus(DeviceKeyCols(d), DeviceContext(d.id), v.now);
  out.device = std::move(d);
  out.state = std::move(st);
  return out;
}

DeviceView Service::OneDeviceView(const Context& ctx, store::Runner& runner,
                                  const store::MarinaScope& scope, store::SensorDevice d) {
  ViewCtx v = LoadViewCtx(ctx, runner, scope);
  std::optional<store::SensorDeviceState> st;
  try {
    st = store::GetSensorDeviceState(ctx, runner, scope, d.id);
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
  }
  return MakeDeviceView(std::move(d), std::move(st), v);
}

// ---- devices

store::Page<DeviceView> Service::ListDevices(const Context& ctx, const Principal& p,
                                             std::string_view marina_id, std::string_view cursor,
                                             int64_t limit, const DeviceFilter& filter) {
  store::MarinaScope scope = Authorize(ctx, p, marina_id, auth::Permission::kMapView);
  std::string after = cursor.empty() ? "" : store::DecodeCursor(cursor);
  if (limit < 1) limit = 50;
  if (limit > 200) limit = 200;
  auto devices = store::ListSensorDevicesOf(ctx, *d_.db, scope, filter.map_id, filter.resource_type,
                                            filter.resource_id, filter.active);
  auto states = store::SensorStatesOf(ctx, *d_.db, scope);
  ViewCtx v = LoadViewCtx(ctx, *d_.db, scope);
  store::Page<DeviceView> page;
  size_t start = 0;
  if (!after.empty()) {
    auto it = std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d.id == after; });
    if (it == devices.end()) return page;
    start = static_cast<size_t>(it - devices.begin()) + 1;
  }
  for (size_t i = start; i < devices.size(); ++i) {
    std::optional<store::SensorDeviceState> st;
    if (auto s = states.find(devices[i].id); s != states.end()) st = s->second;
    DeviceView view = MakeDeviceView(devices[i], std::move(st), v);
    if (!filter.health.empty() && view.health != filter.health) continue;
    if (static_cast<int64_t>(page.items.size()) == limit) {
      page.next_cursor = store::EncodeCursor(page.items.back().device.id);
      break;
    }
    page.items.push_back(std::move(view));
  }
  return page;
}

DeviceView Service::GetDevice(const Context& ctx, const Principal& p, std::string_view marina_id,
                              std::string_view id) {
  store::MarinaScope scope =
      Authorize(ctx, p, marina_id, auth::Permission::kMapView, "sensor_devices", id);
  store::SensorDevice d;
  try {
    d = store::GetSensorDevice(ctx, *d_.db, scope, id);
  } catch (const Error& e) {
    throw NotFound(e);
  }
  return OneDeviceView(ctx, *d_.db, scope, std::move(d));
}

void Service::PlaceDevice(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          store::SensorDevice& d, std::string_view type,
                          std::string_view resource_id, std::optional<int64_t> from_cm,
                          std::optional<int64_t> to_cm, std::string_view socket,
                          std::optional<int64_t> x_cm, std::optional<int64_t> y_cm,
                          bool inactive) {
  if (type != "berth" && type != "dynamic_area" && type != "pedestal") {
    auth::ValidationError v;
    v.Add("resource_type", "invalid");
    ThrowIf(v);
  }
  auto invalid = [] { return Error(kErrInvalidResource); };
  store::SensorResource r;
  try {
    if (type == "dynamic_area") store::LockDynamicArea(ctx, tx, scope, resource_id);
    r = store::LoadSensorResource(ctx, tx, scope, type, resource_id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw invalid();
    throw;
  }
  if (!r.active && !inactive) throw invalid();
  if ((from_cm || to_cm) && type != "dynamic_area") throw invalid();
  if (!socket.empty() && type != "pedestal") throw invalid();
  int64_t x = r.x_cm;
  int64_t y = r.y_cm;
  if (type == "pedestal" && !socket.empty() &&
      std::find(r.sockets.begin(), r.sockets.end(), socket) == r.sockets.end()) {
    throw invalid();
  }
  if (type == "dynamic_area") {
    if (r.area_kind != "linear" || !from_cm || !to_cm || *from_cm < 0 || *from_cm >= *to_cm ||
        *to_cm > r.to_cm - r.from_cm || *to_cm - *from_cm < 100) {
      throw invalid();
    }
    if (!inactive) {
      for (const auto& seg : store::ActiveSensorSegments(ctx, tx, scope, resource_id)) {
        if (seg.device_id == d.id) continue;
        if (*from_cm < seg.to_cm && seg.from_cm < *to_cm) throw Error(kErrSegmentOverlap);
      }
    }
    x = y = 0;
    if (r.structure_points.size() >= 2) {
      std::vector<geo::Point> line;
      for (const auto& pt : r.structure_points) line.push_back({pt.x, pt.y});
      if (auto at = geo::TryPointAt(line, (*from_cm + *to_cm) / 2 + r.from_cm)) {
        x = at->at.x;
        y = at->at.y;
      }
    }
  }
  store::Map map = store::GetMap(ctx, tx, scope, r.map_id);
  if (type == "dynamic_area" && x == 0 && y == 0) {
    x = map.width_cm / 2;
    y = map.height_cm / 2;
  }
  if (x_cm) x = *x_cm;
  if (y_cm) y = *y_cm;
  auth::ValidationError v;
  if (x < 0 || x > map.width_cm) v.Add("x_cm", "out_of_range");
  if (y < 0 || y > map.height_cm) v.Add("y_cm", "out_of_range");
  ThrowIf(v);
  d.resource_type = r.type;
  d.resource_id = r.id;
  d.map_id = r.map_id;
  d.x_cm = x;
  d.y_cm = y;
  d.from_cm.reset();
  d.to_cm.reset();
  d.pedestal_socket.clear();
  if (type == "dynamic_area") {
    d.from_cm = from_cm;
    d.to_cm = to_cm;
  } else if (type == "pedestal") {
    d.pedestal_socket = std::string(socket);
  }
}

void Service::CheckBinding(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                           std::string_view gateway_id, std::string_view source_id) {
  auth::ValidationError v;
  auto check = [&](std::string_view table, std::string_view id, const char* field) {
    if (id.empty()) return;
    try {
      store::SensorExists(ctx, tx, scope, table, id);
    } catch (const Error& e) {
      if (!errors::Is(e, store::kErrNotFound)) throw;
      v.Add(field, "not_found");
    }
  };
  check("sensor_gateways", gateway_id, "gateway_id");
  check("sensor_sources", source_id, "source_id");
  ThrowIf(v);
}

DeviceWithKey Service::CreateDevice(const Context& ctx, const Principal& p,
                                    std::string_view marina_id, DeviceInput in) {
  store::MarinaScope scope = Authorize(ctx, p, marina_id, auth::Permission::kHarborConfigure);
  in.external_id = std::string(TrimSpace(in.external_id));
  in.code = std::string(TrimSpace(in.code));
  auth::ValidationError v;
  if (!MatchesExternalID(in.external_id)) v.Add("external_id", "invalid");
  ValidateDeviceFields(v, in.code, in.kind, in.model, in.firmware);
  if (!in.gateway_id.empty() && !in.source_id.empty()) v.Add("source_id", "conflict");
  ThrowIf(v);
  Time now = store::UTC(d_.clock->Now());
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::SensorDevice d;
    d.id = store::NewID();
    d.marina_id = scope.ID();
    d.external_id = in.external_id;
    d.code = in.code;
    d.kind = in.kind;
    d.model = in.model;
    d.firmware = in.firmware;
    d.gateway_id = in.gateway_id;
    d.source_id = in.source_id;
    d.active = true;
    d.version = 1;
    d.created_at = d.updated_at = now;
    PlaceDevice(c, tx, scope, d, in.resource_type, in.resource_id, in.from_cm, in.to_cm,
                in.pedestal_socket, in.x_cm, in.y_cm, false);
    CheckBinding(c, tx, scope, d.gateway_id, d.source_id);
    if (store::SensorDeviceCodeTaken(c, tx, scope, d.id, d.code, d.external_id)) {
      throw Error(kErrCodeTaken);
    }
    IssuedKey key = IssueKey(ingestauth::kDeviceKeyPrefix, DeviceContext(d.id));
    DeviceKeyCols(d).Set(key, now);
    try {
      store::InsertSensorDevice(c, tx, d);
    } catch (const Error& e) {
      throw MapDeviceUnique(e);
    }
    store::EnsureSensorDeviceStates(c, tx, scope.ID(), {d.id}, now);
    Audit(c, tx, &p, "sensor_device.create", scope, "sensor_device", d.id, DeviceDiff(d));
    Audit(c, tx, &p, "sensor_device.key_issue", scope, "sensor_device", d.id,
          json::Encode(ordered_json{{"key_id", key.key_id}}));
    Changed(c, tx, scope, "created", d.id, "", "", d.map_id);
    DeviceWithKey out;
    out.device = OneDeviceView(c, tx, scope, d);
    out.key = key.key;
    return out;
  });
}

void Service::ResetMoved(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                         const store::SensorDevice& old, Time now) {
  store::EnsureSensorDeviceStates(ctx, tx, scope.ID(), {old.id}, now);
  auto states = store::LockSensorDeviceStates(ctx, tx, scope.ID(), {old.id});
  auto it = states.find(old.id);
  if (it == states.end()) throw Error(fmt::format("sensor: state row of {} missing", old.id));
  hysteresis::Transition t = hysteresis::Moved(ToHysteresis(it->second), now);
  FromHysteresis(t.state, it->second);
  it->second.updated_at = now;
  store::UpsertSensorDeviceState(ctx, tx, it->second);
  if (t.change) WriteChange(ctx, tx, scope, old, *t.change, now);
}

DeviceView Service::UpdateDevice(const Context& ctx, const Principal& p,
                                 std::string_view marina_id, std::string_view id,
                                 int64_t expected_version, const DevicePatch& in) {
  store::MarinaScope scope =
      Authorize(ctx, p, marina_id, auth::Permission::kHarborConfigure, "sensor_devices", id);
  Time now = store::UTC(d_.clock->Now());
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::SensorDevice d;
    try {
      d = store::LockSensorDevice(c, tx, scope, id);
    } catch (const Error& e) {
      throw NotFound(e);
    }
    if (d.version != expected_version) throw Error(kErrVersionMismatch);
    store::EnsureSensorDeviceStates(c, tx, scope.ID(), {d.id}, now);
    store::LockSensorDeviceStates(c, tx, scope.ID(), {d.id});
    const store::SensorDevice old = d;

    std::string code = in.code ? std::string(TrimSpace(*in.code)) : d.code;
    std::string kind = in.kind.value_or(d.kind);
    std::string model = in.model.value_or(d.model);
    std::string firmware = in.firmware.value_or(d.firmware);
    auth::ValidationError v;
    ValidateDeviceFields(v, code, kind, model, firmware);
    if (in.binding && !in.binding->gateway_id.empty() && !in.binding->source_id.empty()) {
      v.Add("binding", "conflict");
    }
    ThrowIf(v);
    d.code = code;
    d.kind = kind;
    d.model = model;
    d.firmware = firmware;
    if (d.code != old.code &&
        store::SensorDeviceCodeTaken(c, tx, scope, d.id, d.code, d.external_id)) {
      throw Error(kErrCodeTaken);
    }

    std::string type = d.resource_type;
    std::string resource = d.resource_id;
    std::optional<int64_t> from = d.from_cm;
    std::optional<int64_t> to = d.to_cm;
    std::string socket = d.pedestal_socket;
    bool moved = false;
    if (in.resource_type && *in.resource_type != type) {
      type = *in.resource_type;
      from.reset();
      to.reset();
      socket.clear();
      moved = true;
    }
    if (in.resource_id && *in.resource_id != resource) {
      resource = *in.resource_id;
      moved = true;
    }
    if (in.from_cm) from = in.from_cm;
    if (in.to_cm) to = in.to_cm;
    if (in.pedestal_socket) socket = std::string(TrimSpace(*in.pedestal_socket));
    if (!moved) {
      moved = !EqOpt(from, old.from_cm) || !EqOpt(to, old.to_cm) || socket != old.pedestal_socket;
    }
    bool active = in.active.value_or(d.active);
    bool reactivated = active && !old.active;
    d.active = active;
    std::optional<int64_t> x = in.x_cm;
    std::optional<int64_t> y = in.y_cm;
    bool place = true;
    if (!moved) {
      if (!x && !y && !reactivated) {
        place = false;
      } else {
        if (!x) x = old.x_cm;
        if (!y) y = old.y_cm;
      }
    }
    if (place) PlaceDevice(c, tx, scope, d, type, resource, from, to, socket, x, y, !active);
    if (in.binding) {
      d.gateway_id = in.binding->gateway_id;
      d.source_id = in.binding->source_id;
      CheckBinding(c, tx, scope, d.gateway_id, d.source_id);
    }
    d.updated_at = now;
    try {
      store::UpdateSensorDevice(c, tx, scope, d, expected_version);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
      throw MapDeviceUnique(NotFound(e));
    }
    if (moved) ResetMoved(c, tx, scope, old, now);
    Audit(c, tx, &p, "sensor_device.update", scope, "sensor_device", d.id, DeviceDiff(d));
    Changed(c, tx, scope, old.active && !d.active ? "deactivated" : "updated", d.id, "", "",
            d.map_id);
    return OneDeviceView(c, tx, scope, d);
  });
}

DeviceWithKey Service::RotateDeviceKey(const Context& ctx, const Principal& p,
                                       std::string_view marina_id, std::string_view id,
                                       int64_t expected_version, int64_t grace_hours) {
  store::MarinaScope scope =
      Authorize(ctx, p, marina_id, auth::Permission::kHarborConfigure, "sensor_devices", id);
  if (grace_hours < 0 || grace_hours > 168) {
    auth::ValidationError v;
    v.Add("grace_hours", "out_of_range");
    ThrowIf(v);
  }
  Time now = store::UTC(d_.clock->Now());
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::SensorDevice d;
    try {
      d = store::LockSensorDevice(c, tx, scope, id);
    } catch (const Error& e) {
      throw NotFound(e);
    }
    if (d.version != expected_version) throw Error(kErrVersionMismatch);
    IssuedKey key = IssueKey(ingestauth::kDeviceKeyPrefix, DeviceContext(d.id));
    Duration grace = std::chrono::hours(grace_hours);
    if (KeyStatus(DeviceKeyCols(d), DeviceContext(d.id), now) == kKeyUnusable) grace = Duration::zero();
    DeviceKeyCols(d).Rotate(grace, key, now);
    d.updated_at = now;
    try {
      store::UpdateSensorDevice(c, tx, scope, d, expected_version);
    } catch (const Error& e) {
      throw MapVersion(e);
    }
    Audit(c, tx, &p, "sensor_device.key_rotate", scope, "sensor_device", d.id,
          json::Encode(ordered_json{{"key_id", key.key_id},
                                    {"prev_key_id", d.prev_key_id},
                                    {"grace_hours", grace_hours}}));
    Changed(c, tx, scope, "key_rotated", d.id, "", "", d.map_id);
    DeviceWithKey out;
    out.device = OneDeviceView(c, tx, scope, d);
    out.key = key.key;
    return out;
  });
}

DeviceView Service::RevokeDeviceKey(const Context& ctx, const Principal& p,
                                    std::string_view marina_id, std::string_view id,
                                    int64_t expected_version) {
  store::MarinaScope scope =
      Authorize(ctx, p, marina_id, auth::Permission::kHarborConfigure, "sensor_devices", id);
  Time now = store::UTC(d_.clock->Now());
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::SensorDevice d;
    try {
      d = store::LockSensorDevice(c, tx, scope, id);
    } catch (const Error& e) {
      throw NotFound(e);
    }
    if (d.version != expected_version) throw Error(kErrVersionMismatch);
    DeviceKeyCols(d).Revoke();
    d.updated_at = now;
    try {
      store::UpdateSensorDevice(c, tx, scope, d, expected_version);
    } catch (const Error& e) {
      throw MapVersion(e);
    }
    Audit(c, tx, &p, "sensor_device.key_revoke", scope, "sensor_device", d.id, "");
    Changed(c, tx, scope, "key_revoked", d.id, "", "", d.map_id);
    return OneDeviceView(c, tx, scope, d);
  });
}

}  // namespace vorlo::sensor
