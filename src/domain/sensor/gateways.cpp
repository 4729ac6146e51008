// Gateways with their keys, polled sources with their sealed configuration, the poll-now
// operation and the back-dated seeding.
#include <chrono>
#include <functional>
#include <set>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/sensor/ingestauth/ingestauth.h"
#include "domain/sensor/service.h"
#include "store/db/errors.h"
#include "store/db/types.h"
#include "store/sensor_devices.h"
#include "store/sensor_gateways.h"

namespace vorlo::sensor {

using nlohmann::ordered_json;

namespace {

bool ValidGatewayKind(std::string_view k) {
  return k == "lorawan" || k == "nbiot" || k == "mqtt_bridge" || k == "other";
}

// Accepts 1 to 32 characters: GW-01 passes, gw-01 does not, as lower case is refused. Counting
// bytes is enough because only ASCII characters are accepted.
bool ValidCode(std::string_view s) {
  if (s.empty() || s.size() > 32) return false;
  for (char c : s) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  }
  return true;
}

// Raises the collected field errors as one exception, or does nothing when there are none, so
// callers can check several fields before they stop.
void ThrowIfInvalid(const auth::ValidationError& v) {
  if (auto e = v.Err()) throw *e;
}

// Ties a key to one gateway. Issuing the key and reading its status must use the same string, so
// both go through this helper.
std::string GatewayContext(std::string_view id) {
  return std::string(kGatewayKeyContext) + std::string(id);
}

// Turns the store's version and not-found errors into those that callers of the service know.
// Other errors pass through unchanged.
Error StoreToService(const Error& e) {
  if (errors::Is(e, store::kErrVersionMismatch)) return Error(kErrVersionMismatch);
  if (errors::Is(e, store::kErrNotFound)) return Error(auth::kErrNotFound);
  return e;
}

}  // namespace

GatewayView Service::MakeGatewayView(const Context& ctx, store::Runner& runner,
                                     const store::MarinaScope& scope, store::SensorGateway g) {
  // Runs on the caller's runner, so within a transaction the count reflects that transaction.
  auto counts = store::SensorDeviceCounts(ctx, runner, scope, "gateway_id");
  GatewayView v;
  v.key_status = KeyStatus(GatewayKeyCols(g), GatewayContext(g.id), d_.clock->Now());
  // A gateway without an entry in the map keeps the default count.
  if (auto it = counts.find(g.id); it != counts.end()) v.device_count = it->second;
  // Moved last, because the key status and the count above still read from g.
  v.gateway = std::move(g);
  return v;
}

std::vector<GatewayView> Service::ListGateways(const Context& ctx, const Principal& p,
                                               std::string_view marina_id) {
  store::MarinaScope scope = Authorize(ctx, p, marina_id, auth::Permission::kHarborConfigure);
  auto rows = store::ListSensorGateways(ctx, *d_.db, scope);
  // One query counts the devices of the whole marina, which spares a query for each gateway.
  auto counts = store::SensorDeviceCounts(ctx, *d_.db, scope, "gateway_id");
  // Read once, so the key states of all rows are judged at the same moment.
  Time now = d_.clock->Now();
  std::vector<GatewayView> out;
  for (auto& g : rows) {
    GatewayView v;
    v.key_status = KeyStatus(GatewayKeyCols(g), GatewayContext(g.id), now);
    if (auto it = counts.find(g.id); it != counts.end()) v.device_count = it->second;
    v.gateway = std::move(g);
    out.push_back(std::move(v));
  }
  return out;
}

GatewayWithKey Service::CreateGateway(const Context& ctx, const Principal& p,
                                      std::string_view marina_id, GatewayInput in) {
  store::MarinaScope scope = Authorize(ctx, p, marina_id, auth::Permission::kHarborConfigure);
  in.code = std::string(TrimSpace(in.code));
  in.name = std::string(TrimSpace(in.name));
  auth::ValidationError v;
  if (!ValidCode(in.code)) v.Add("code", "invalid");
  // Counts characters, not bytes: 80 accented letters are within the limit although they take 160
  // bytes in UTF-8.
  size_t name_len = CountRunes(in.name);
  if (name_len < 1 || name_len > 80) v.Add("name", "invalid");
  if (!ValidGatewayKind(in.kind)) v.Add("kind", "invalid");
  ThrowIfInvalid(v);
  // One time serves the row and its key, so the two stamps agree.
  Time now = store::UTC(d_.clock->Now());
  // The row, its audit entry and the change notice share one transaction, so none of them is kept
  // without the others.
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::SensorGateway g;
    g.id = store::NewID();
    g.marina_id = scope.ID();
    g.code = in.code;
    g.name = in.name;
    g.kind = in.kind;
    g.active = true;
    g.version = 1;
    g.created_at = g.updated_at = now;
    // Needs g.id, which is part of the key's context, and must come before the insert because the
    // next line fills the key columns.
    IssuedKey key = IssueKey(ingestauth::kGatewayKeyPrefix, GatewayContext(g.id));
    GatewayKeyCols(g).Set(key, now);
    try {
      store::InsertSensorGateway(c, tx, g);
    } catch (const Error& e) {
      // A code already in use shows up as a unique violation at the insert; there is no lookup
      // beforehand that a parallel request could slip past.
      if (store::IsUniqueViolation(e)) throw Error(kErrCodeTaken);
      throw;
    }
    // The audit entry names the key by its id only, not by its value.
    Audit(c, tx, &p, "sensor_gateway.create", scope, "sensor_gateway", g.id,
          json::Encode(ordered_json{{"code", g.code}, {"kind", g.kind}, {"key_id", key.key_id}}));
    Changed(c, tx, scope, "created", "", g.id, "", "");
    GatewayWithKey out;
    out.gateway = MakeGatewayView(c, tx, scope, g);
    // Hands the full key to the caller; the view beside it reports only the key's status.
    out.key = key.key;
    return out;
  });
}

// The common frame of gateway changes: lock the row, compare versions, let mutate edit it, store,
// audit and announce. The callback returns the audit detail and may put a new key in its last
// argument. If it throws, nothing has been written yet.
GatewayWithKey Service::GatewayTx(
    const Context& ctx, const Principal& p, const store::MarinaScope& scope, std::string_view id,
    int64_t expected_version, std::string_view action, std::string_view change,
    const std::function<std::string(store::SensorGateway&, Time, std::string&)>& mutate) {
  Time now = store::UTC(d_.clock->Now());
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::SensorGateway g;
    try {
      g = store::LockSensorGateway(c, tx, scope, id);
    } catch (const Error& e) {
      throw StoreToService(e);
    }
    // Compared after the lock, so the version cannot change between the check and the update. A
    // caller that read version 3 while the row is now at 4 is refused before mutate runs.
    if (g.version != expected_version) throw Error(kErrVersionMismatch);
    // Stays empty unless mutate issues a key, as only rotation does.
    std::string key;
    std::string diff = mutate(g, now, key);
    g.updated_at = now;
    try {
      store::UpdateSensorGateway(c, tx, scope, g, expected_version);
    } catch (const Error& e) {
      throw StoreToService(e);
    }
    Audit(c, tx, &p, action, scope, "sensor_gateway", g.id, diff);
    Changed(c, tx, scope, change, "", g.id, "", "");
    GatewayWithKey out;
    out.gateway = MakeGatewayView(c, tx, scope, g);
    out.key = std::move(key);
    return out;
  });
}

// Changes only the fields present in the patch. The code is not among them, so it stays as
// created.
GatewayView Service::UpdateGateway(const Context& ctx, const Principal& p,
                                   std::string_view marina_id, std::string_view id,
                                   int64_t expected_version, const GatewayPatch& in) {
  store::MarinaScope scope =
      Authorize(ctx, p, marina_id, auth::Permission::kHarborConfigure, "sensor_gateways", id);
  // The callback captures by reference, which holds because GatewayTx runs it before it returns.
  return GatewayTx(ctx, p, scope, id, expected_version, "sensor_gateway.update", "updated",
                   [&](store::SensorGateway& row, Time, std::string&) {
                     if (in.name) row.name = std::string(TrimSpace(*in.name));
                     if (in.kind) row.kind = *in.kind;
                     if (in.active) row.active = *in.active;
                     // Checks the merged row rather than the patch, so fields that were not sent
                     // are checked as well. A fault throws before the row is stored.
                     auth::ValidationError v;
                     size_t n = CountRunes(row.name);
                     if (n < 1 || n > 80) v.Add("name", "invalid");
                     if (!ValidGatewayKind(row.kind)) v.Add("kind", "invalid");
                     ThrowIfInvalid(v);
                     return json::Encode(ordered_json{
                         {"name", row.name}, {"kind", row.kind}, {"active", row.active}});
                   })
      .gateway;
}

// Issues a new key and lets the previous one run on for the grace period. The new key is returned
// in the result.
GatewayWithKey Service::RotateGatewayKey(const Context& ctx, const Principal& p,
                                         std::string_view marina_id, std::string_view id,
                                         int64_t expected_version, int64_t grace_hours) {
  store::MarinaScope scope =
      Authorize(ctx, p, marina_id, auth::Permission::kHarborConfigure, "sensor_gateways", id);
  // The grace period may be 0 to 168 hours, that is, up to seven days. It is checked before a
  // transaction is opened.
  if (grace_hours < 0 || grace_hours > 168) {
    auth::ValidationError v;
    v.Add("grace_hours", "out_of_range");
    ThrowIfInvalid(v);
  }
  return GatewayTx(ctx, p, scope, id, expected_version, "sensor_gateway.key_rotate",
                   "key_rotated", [&](store::SensorGateway& row, Time now, std::string& key_out) {
                     IssuedKey key = IssueKey(ingestauth::kGatewayKeyPrefix, GatewayContext(row.id));
                     Duration grace = std::chrono::hours(grace_hours);
                     // A key that is already unusable gets no grace period, as there is nothing
                     // worth keeping alive. The status must be read before Rotate, which replaces
                     // the columns it is judged by.
                     if (KeyStatus(GatewayKeyCols(row), GatewayContext(row.id), now) == kKeyUnusable) {
                       grace = Duration::zero();
                     }
                     GatewayKeyCols(row).Rotate(grace, key, now);
                     key_out = key.key;
                     return json::Encode(ordered_json{{"key_id", key.key_id},
                                                      {"prev_key_id", row.prev_key_id},
                                                      {"grace_hours", grace_hours}});
                   });
}

GatewayView Service::RevokeGatewayKey(const Context& ctx, const Principal& p,
                                      std::string_view marina_id, std::string_view id,
                                      int64_t expected_version) {
  store::MarinaScope scope =
      Authorize(ctx, p, marina_id, auth::Permission::kHarborConfigure, "sensor_gateways", id);
  return GatewayTx(ctx, p, scope, id, expected_version, "sensor_gateway.key_revoke",
                   "key_revoked", [&](store::SensorGateway& row, Time, std::string&) {
                     GatewayKeyCols(row).Revoke();
                     // No detail is needed: the action and the gateway id already say everything.
                     return std::string();
                   })
      .gateway;
}

// ---- sources

std::vector<DriverInfo> Service::Drivers() const {
  std::vector<DriverInfo> out;
  for (const auto& s : d_.sources) {
    // Empty entries in the driver list are skipped.
    if (!s) continue;
    ext::SourceKeys keys = s->ConfigKeys();
    // Only the names of the configuration keys are listed, split into public and secret ones; no
    // values are involved.
    out.push_back({s->Code(), keys.public_keys, keys.secret});
  }
  return out;
}

// Prepares a source for callers. Of the configuration only the values the driver declares public
// are copied; for the secret ones the view shows no more than that a configuration is set.
SourceView Service::MakeSourceView(store::SensorSource s, int64_t device_count) const {
  SourceView v;
  v.config_set = !s.config_enc.empty();
  v.device_count = device_count;
  if (v.config_set) {
    // When no driver is registered for the code, it is unknown which keys are public, so none are
    // shown while config_set stays true.
    if (auto driver = Driver(s.code)) {
      try {
        std::map<std::string, std::string> all = DecryptSourceConfig(s);
        for (const auto& k : driver->ConfigKeys().public_keys) {
          if (auto it = all.find(k); it != all.end()) v.config_public[k] = it->second;
        }
      } catch (const Error&) {
        // A configuration that cannot be opened does not fail the request: the source is still
        // listed, without public values.
        v.config_public.clear();
      }
    }
  }
  // The sealed text is removed before the row goes into the view, and after the decryption above
  // that needs it.
  s.config_enc.clear();
  v.source = std::move(s);
  return v;
}

// Checks a configuration against the driver's keys and returns it sealed. The source's id and code
// must already be set, because the code selects the driver and the id is part of the encryption
// context.
std::string Service::EncryptConfig(const store::SensorSource& s,
                                   const std::map<std::string, std::string>& config) const {
  auto driver = Driver(s.code);
  auth::ValidationError v;
  std::set<std::string> allowed;
  // Without a driver the allowed set stays empty, so each given key is reported as unknown.
  if (driver) {
    ext::SourceKeys keys = driver->ConfigKeys();
    allowed.insert(keys.public_keys.begin(), keys.public_keys.end());
    allowed.insert(keys.secret.begin(), keys.secret.end());
  }
  for (const auto& [k, value] : config) {
    if (!allowed.count(k)) {
      // The field name carries the key, so a caller can mark the exact entry: an unexpected key
      // region is reported as config.region.
      v.Add("config." + k, "unknown");
    } else if (CountRunes(value) > 1024) {
      v.Add("config." + k, "too_long");
    }
  }
  ThrowIfInvalid(v);
  // No entries are stored as an empty string, which MakeSourceView reads as no configuration set.
  if (config.empty()) return "";
  ordered_json j = ordered_json::object();
  for (const auto& [k, value] : config) j[k] = value;
  return d_.keys->EncryptString(json::Encode(j), std::string(kSourceConfigContext) + s.id);
}

std::vector<SourceView> Service::ListSources(const Context& ctx, const Principal& p,
                                             std::string_view marina_id) {
  store::MarinaScope scope = Authorize(ctx, p, marina_id, auth::Permission::kHarborConfigure);
  auto rows = store::ListSensorSources(ctx, *d_.db, scope);
  auto counts = store::SensorDeviceCounts(ctx, *d_.db, scope, "source_id");
  std::vector<SourceView> out;
  for (auto& s : rows) {
    // The count is looked up before the row is moved away on the next line; a source without
    // devices gets 0.
    int64_t n = counts.count(s.id) ? counts.at(s.id) : 0;
    out.push_back(MakeSourceView(std::move(s), n));
  }
  return out;
}

namespace {

// Adds its findings to v and does not throw, so the caller can report them together with its own.
// An interval of 15 to 3600 seconds is accepted, both ends included.
void ValidateSource(auth::ValidationError& v, std::string_view name, int64_t poll_seconds) {
  size_t n = CountRunes(name);
  if (n < 1 || n > 80) v.Add("name", "invalid");
  if (poll_seconds < 15 || poll_seconds > 3600) v.Add("poll_seconds", "out_of_range");
}

}  // namespace

SourceView Service::CreateSource(const Context& ctx, const Principal& p, std::string_view marina_id,
                                 const SourceInput& in) {
  store::MarinaScope scope = Authorize(ctx, p, marina_id, auth::Permission::kHarborConfigure);
  store::SensorSource s;
  s.id = store::NewID();
  s.marina_id = scope.ID();
  s.code = in.code;
  s.name = std::string(TrimSpace(in.name));
  // Zero means not given and becomes 60 seconds. Another value below 15, such as 10, is kept and
  // then refused by the check below.
  s.poll_seconds = in.poll_seconds == 0 ? 60 : in.poll_seconds;
  s.enabled = in.enabled.value_or(true);
  auth::ValidationError v;
  if (!Driver(s.code)) v.Add("code", "unknown_driver");
  ValidateSource(v, s.name, s.poll_seconds);
  // Thrown before the configuration is looked at, so an unknown driver is reported as such and not
  // as a list of unknown keys.
  ThrowIfInvalid(v);
  // Faults in the configuration are thrown from inside this call, before a transaction is opened.
  s.config_enc = EncryptConfig(s, in.config.value_or(std::map<std::string, std::string>{}));
  Time now = store::UTC(d_.clock->Now());
  s.created_at = s.updated_at = now;
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::SensorSource row = s;
    try {
      store::InsertSensorSource(c, tx, row);
    } catch (const Error& e) {
      if (store::IsUniqueViolation(e)) throw Error(kErrCodeTaken);
      throw;
    }
    // Configuration values are never audited: only the key names.
    std::vector<std::string> keys;
    for (const auto& [k, value] : in.config.value_or(std::map<std::string, std::string>{})) {
      keys.push_back(k);
    }
    Audit(c, tx, &p, "sensor_source.create", scope, "sensor_source", row.id,
          json::Encode(ordered_json{{"code", row.code},
                                    {"name", row.name},
                                    {"poll_seconds", row.poll_seconds},
                                    {"enabled", row.enabled},
                                    {"config_keys", keys}}));
    Changed(c, tx, scope, "created", "", "", row.id, "");
    // A source created just now has no devices, so the count is 0 without a query.
    return MakeSourceView(row, 0);
  });
}

SourceView Service::UpdateSource(const Context& ctx, const Principal& p, std::string_view marina_id,
                                 std::string_view id, int64_t expected_version,
                                 const SourcePatch& in) {
  store::MarinaScope scope =
      Authorize(ctx, p, marina_id, auth::Permission::kHarborConfigure, "sensor_sources", id);
  Time now = store::UTC(d_.clock->Now());
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::SensorSource s;
    try {
      s = store::LockSensorSource(c, tx, scope, id);
    } catch (const Error& e) {
      throw StoreToService(e);
    }
    if (s.version != expected_version) throw Error(kErrVersionMismatch);
    if (in.name) s.name = std::string(TrimSpace(*in.name));
    // Unlike on creation, 0 has no special meaning here and is refused as out of range.
    if (in.poll_seconds) s.poll_seconds = *in.poll_seconds;
    if (in.enabled) s.enabled = *in.enabled;
    auth::ValidationError v;
    ValidateSource(v, s.name, s.poll_seconds);
    std::vector<std::string> keys;
    // A given configuration replaces the old one as a whole: keys that are left out are lost, and
    // an empty map clears it. Without one, the sealed text stays as it is.
    if (in.config) {
      // A source whose driver is no longer registered can still be renamed or disabled, but cannot
      // take a new configuration.
      if (!Driver(s.code)) {
        v.Add("config", "unknown_driver");
      } else {
        try {
          s.config_enc = EncryptConfig(s, *in.config);
        } catch (const Error& e) {
          // Field errors of the configuration join those of the name and interval, so the caller
          // sees them in one answer. Other errors, such as a failed encryption, are passed on.
          const auto* fields = errors::As<auth::ValidationError>(e);
          if (fields == nullptr) throw;
          for (const auto& f : fields->fields) v.Add(f.field, f.code);
        }
        for (const auto& [k, value] : *in.config) keys.push_back(k);
      }
    }
    // Up to here only the copy in memory has changed, so a throw leaves the stored source
    // untouched.
    ThrowIfInvalid(v);
    s.updated_at = now;
    try {
      store::UpdateSensorSource(c, tx, scope, s, expected_version);
    } catch (const Error& e) {
      // Must be tested before StoreToService, which would pass a unique violation on untranslated.
      if (store::IsUniqueViolation(e)) throw Error(kErrCodeTaken);
      throw StoreToService(e);
    }
    ordered_json diff = {{"name", s.name}, {"poll_seconds", s.poll_seconds}, {"enabled", s.enabled}};
    // Present only when a configuration was sent, so an empty list in the audit means it was
    // cleared.
    if (in.config) diff["config_keys"] = keys;
    Audit(c, tx, &p, "sensor_source.update", scope, "sensor_source", s.id, json::Encode(diff));
    Changed(c, tx, scope, "updated", "", "", s.id, "");
    auto counts = store::SensorDeviceCounts(c, tx, scope, "source_id");
    int64_t n = counts.count(s.id) ? counts.at(s.id) : 0;
    return MakeSourceView(s, n);
  });
}

PollResult Service::PollSourceNow(const Context& ctx, const Principal& p,
                                  std::string_view marina_id, std::string_view id) {
  // Access is settled here for this source; PollSource receives just the ids and not the
  // principal.
  store::MarinaScope scope =
      Authorize(ctx, p, marina_id, auth::Permission::kHarborConfigure, "sensor_sources", id);
  return PollSource(ctx, scope.ID(), id, true);
}

// Gives devices without any history a first state dated at a chosen time, and returns how many
// were seeded. The map goes from device id to state.
int64_t Service::SeedBackdated(const Context& ctx, const Principal& p, std::string_view marina_id,
                               const std::map<std::string, std::string>& states, Time at) {
  store::MarinaScope scope = Authorize(ctx, p, marina_id, auth::Permission::kHarborConfigure);
  std::vector<std::string> ids;
  for (const auto& [id, state] : states) {
    // The states are checked before anything is written, so one bad entry stops the whole call and
    // not half of it.
    if (state != hysteresis::kOccupied && state != hysteresis::kFree &&
        state != hysteresis::kUnknown) {
      throw Error("sensor: bad seed state");
    }
    ids.push_back(id);
  }
  Time now = store::UTC(d_.clock->Now());
  at = store::UTC(at);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    int64_t n = 0;
    auto devices = store::SensorDevicesByIDs(c, tx, scope, ids);
    // Creates missing state rows first, because the lock on the next line can only take rows that
    // exist.
    store::EnsureSensorDeviceStates(c, tx, scope.ID(), ids, now);
    auto rows = store::LockSensorDeviceStates(c, tx, scope.ID(), ids);
    for (const auto& id : ids) {
      auto dev = devices.find(id);
      auto row = rows.find(id);
      // Ids without a device in this marina are passed over and not counted.
      if (dev == devices.end() || row == rows.end()) continue;
      store::SensorDeviceState& st = row->second;
      // A device that has been observed or has a known state is left alone. Seeding sets the
      // observation time, so a second call with the same ids changes nothing and returns 0.
      if (st.last_observed_at || st.physical != hysteresis::kUnknown) continue;
      const std::string& state = states.at(id);
      st.physical = state;
      // The state is dated back to the given time, while updated_at below records when the row was
      // really written.
      st.physical_since = at;
      // Drops a half-finished state change, so later readings start counting from the seeded
      // state.
      st.candidate.clear();
      st.candidate_since.reset();
      st.candidate_count = 0;
      st.last_observed_at = at;
      st.updated_at = now;
      store::UpsertSensorDeviceState(c, tx, st);
      ++n;
      // Seeding unknown changes no state, so no change is recorded, though the device still counts
      // as seeded.
      if (state != hysteresis::kUnknown) {
        WriteChange(c, tx, scope, dev->second,
                    {std::string(hysteresis::kUnknown), state, at,
                     std::string(hysteresis::kReasonReadings)},
                    now);
      }
    }
    return n;
  });
}

}  // namespace vorlo::sensor
