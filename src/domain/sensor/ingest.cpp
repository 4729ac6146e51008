// The ingest of posted and polled readings: authentication by device or gateway key, the batch
// decoding and per-reading checks, and one transaction that stores the readings, runs the
// hysteresis on the device states and records the confirmed changes.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <utility>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/sensor/ingestauth/ingestauth.h"
#include "domain/sensor/service.h"
#include "store/db/errors.h"
#include "store/db/types.h"
#include "store/sensor_devices.h"
#include "store/sensor_gateways.h"

namespace vorlo::sensor {

using namespace std::chrono_literals;
using nlohmann::ordered_json;

// A reading that passed the checks and is ready to store. index is its place in the caller's batch
// and survives sorting and dropping, so a refusal inside the transaction can still name the
// reading that was sent.
struct Service::Item {
  int64_t index = 0;
  // Into the caller's device map, which outlives the store of the batch.
  const store::SensorDevice* device = nullptr;
  Time observed{};
  std::string state;
  std::optional<int64_t> distance;
  std::optional<int64_t> battery;
  std::optional<int64_t> rssi;
  std::string firmware;
};

// Authenticate sets exactly one of device and gateway, and Ingest picks its rules by which one is
// there.
struct Service::Caller {
  store::MarinaScope scope;
  std::optional<store::SensorDevice> device;
  std::optional<store::SensorGateway> gateway;
};

namespace {

// One element of the batch, its members still as JSON values.
struct RawReading {
  // Empty stands for an absent, null or empty id alike; such a reading is later rejected as
  // invalid_value.
  std::string device_id;
  // A null pointer means the member is absent, while a JSON null still gives a pointer. The JSON
  // document must outlive these pointers.
  const ordered_json* observed_at = nullptr;
  const ordered_json* state = nullptr;
  const ordered_json* distance_cm = nullptr;
  const ordered_json* battery_pct = nullptr;
  const ordered_json* rssi = nullptr;
  const ordered_json* firmware = nullptr;
  // Set for an element that is no object or whose id is no string. It keeps its slot in the list,
  // so positions still match the batch and the reject names the right index.
  bool bad = false;
};

const ordered_json* Member(const ordered_json& obj, const char* name) {
  auto it = obj.find(name);
  return it == obj.end() ? nullptr : &*it;
}

// Throws kErrInvalidPayload; the returned readings point into `doc`.
std::vector<RawReading> DecodeBatch(const ordered_json& doc) {
  if (!doc.is_object()) throw Error(kErrInvalidPayload);
  const ordered_json* readings = Member(doc, "readings");
  // A wrong shape, an empty list or too many readings fails the whole batch. From here on a faulty
  // element spoils only itself.
  if (!readings || !readings->is_array() || readings->empty() ||
      readings->size() > kMaxBatchReadings) {
    throw Error(kErrInvalidPayload);
  }
  std::vector<RawReading> out;
  out.reserve(readings->size());
  for (const auto& el : *readings) {
    RawReading r;
    if (!el.is_object()) {
      r.bad = true;
      out.push_back(r);
      continue;
    }
    if (const auto* id = Member(el, "device_id"); id && !id->is_null()) {
      if (id->is_string()) {
        r.device_id = id->get<std::string>();
      } else {
        r.bad = true;
      }
    }
    r.observed_at = Member(el, "observed_at");
    r.state = Member(el, "state");
    r.distance_cm = Member(el, "distance_cm");
    r.battery_pct = Member(el, "battery_pct");
    r.rssi = Member(el, "rssi");
    r.firmware = Member(el, "firmware");
    out.push_back(r);
  }
  return out;
}

// Reads exactly n digits, with no sign or space allowed, and leaves out untouched on failure. A
// string that ends too early is a plain false, so callers need no length check of their own before
// the call.
bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

// An RFC 3339 date-time with zone ("Z" or ±hh:mm) and optional fraction, in UTC truncated to
// whole milliseconds.
std::optional<Time> ParseObserved(std::string_view s) {
  using namespace std::chrono;
  int y, mo, d, h, mi, sec;
  // Twenty is the 19 characters of date and time plus at least one for the zone. The length is
  // tested before the first direct index, so the separators up to position 16 are within the
  // string.
  if (!Digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !Digits(s, 5, 2, mo) ||
      s[7] != '-' || !Digits(s, 8, 2, d) || s[10] != 'T' ||
      !Digits(s, 11, 2, h) || s[13] != ':' || !Digits(s, 14, 2, mi) || s[16] != ':' ||
      !Digits(s, 17, 2, sec)) {
    return std::nullopt;
  }
  year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  // ok() refuses days the month does not have, such as 30 February. Second 60 is refused as well,
  // so a leap second does not parse.
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) return std::nullopt;
  size_t pos = 19;
  int64_t millis = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t start = pos;
    // The scale reaches 0 after three digits, so later ones are read but add nothing: ".1239"
    // gives 100 + 20 + 3 = 123 ms. A point with no digit after it, or more than nine digits, is
    // refused.
    int64_t scale = 100;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      millis += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start || pos - start > 9) return std::nullopt;
  }
  if (pos >= s.size()) return std::nullopt;
  int offset = 0;
  if (s[pos] == 'Z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int oh, om;
    if (!Digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !Digits(s, pos + 4, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    // The offset is signed and later subtracted: "-05:30" gives -330 minutes, so 10:00 local
    // becomes 15:30 UTC.
    offset = (oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  // Anything left after the zone makes the whole text invalid.
  if (pos != s.size()) return std::nullopt;
  auto t = sys_days(ymd) + hours(h) + minutes(mi) + seconds(sec) + milliseconds(millis) -
           minutes(offset);
  return time_point_cast<microseconds>(t);
}

// A JSON integer within [lo, hi]; absent and null give no value. False on anything else.
bool OptInt(const ordered_json* v, int64_t lo, int64_t hi, std::optional<int64_t>& out) {
  out.reset();
  if (!v || v->is_null()) return true;
  int64_t n = 0;
  // The library counts unsigned numbers as integers too, so they are kept out here and read at
  // their full width below. A number with a fraction part, even 5.0, matches neither branch and is
  // refused.
  if (v->is_number_integer() && !v->is_number_unsigned()) {
    n = v->get<int64_t>();
  } else if (v->is_number_unsigned()) {
    uint64_t u = v->get<uint64_t>();
    // Without this check the cast could turn a huge number negative and into range:
    // 18446744073709551615 would become -1, a valid rssi.
    if (u > static_cast<uint64_t>(INT64_MAX)) return false;
    n = static_cast<int64_t>(u);
  } else {
    return false;
  }
  if (n < lo || n > hi) return false;
  out = n;
  return true;
}

// The reject code of a reading, or empty with `item` filled.
std::string Validate(Time server_time, Duration retention, const RawReading& r,
                     Service::Item& item) {
  if (r.bad || r.device_id.empty()) return "invalid_value";
  if (!r.observed_at || !r.observed_at->is_string()) return "invalid_value";
  auto observed = ParseObserved(r.observed_at->get_ref<const std::string&>());
  if (!observed) return "invalid_value";
  // Up to 120 seconds ahead of the server is accepted, which leaves room for a device clock that
  // runs slightly fast.
  if (*observed > server_time + 120s) return "observed_in_future";
  // The shorter of the two limits counts: a retention of 24 hours gives a window of 24 hours, one
  // of 30 days gives 72 hours. A reading exactly at the edge still passes.
  Duration window = std::min<Duration>(retention, 72h);
  if (*observed < server_time - std::chrono::duration_cast<std::chrono::microseconds>(window)) {
    return "observed_too_old";
  }
  if (!r.state || !r.state->is_string()) return "invalid_state";
  const std::string& state = r.state->get_ref<const std::string&>();
  if (state != hysteresis::kOccupied && state != hysteresis::kFree &&
      state != hysteresis::kUnknown) {
    return "invalid_state";
  }
  // A failure here can leave the item partly filled, so callers must drop the item whenever a code
  // comes back. Both do.
  if (!OptInt(r.distance_cm, 0, 10000, item.distance) ||
      !OptInt(r.battery_pct, 0, 100, item.battery) || !OptInt(r.rssi, -200, 0, item.rssi)) {
    return "invalid_value";
  }
  // An absent or null firmware stays empty, which StoreItems takes as nothing reported and keeps
  // the stored value.
  item.firmware.clear();
  if (r.firmware && !r.firmware->is_null()) {
    if (!r.firmware->is_string()) return "invalid_value";
    const std::string& fw = r.firmware->get_ref<const std::string&>();
    if (CountRunes(fw) > 64) return "invalid_value";
    item.firmware = fw;
  }
  item.observed = *observed;
  item.state = state;
  return "";
}

// A reading by device and observation time; the views point into records that outlive the set.
using ReadingKey = std::pair<std::string_view, Time>;

}  // namespace

// Finds the owner by key id, matches the key as of now, asks the limiter, verifies the bearer key
// or signature and only then looks at whether the key was known. Refusals share one error, so the
// answer does not tell which check failed; only the rate limit and a timestamp out of range have
// their own. Database failures other than not found pass through unchanged.
Service::Caller Service::Authenticate(const Context& ctx, Time now, const IngestRequest& req) {
  ingestauth::Credentials creds;
  try {
    creds = ingestauth::ParseHeaders(req.vorlo_key, req.vorlo_signature, req.authorization);
  } catch (const Error&) {
    throw Error(kErrIngestUnauthorized);
  }
  // A bearer request carries the key itself, so it is taken only when req.secure is set. Signed
  // requests are not held to this.
  if (creds.mode == ingestauth::kModeBearer && !req.secure) throw Error(kErrIngestUnauthorized);

  std::optional<store::SensorDevice> device;
  std::optional<store::SensorGateway> gateway;
  std::optional<store::MarinaScope> gateway_scope;  // read with the gateway
  try {
    if (creds.gateway) {
      store::SensorGatewayOfKey found = store::SensorGatewayOfKeyID(ctx, *d_.db, creds.key_id);
      gateway = std::move(found.gateway);
      gateway_scope = std::move(found.scope);
    } else {
      device = store::SensorDeviceByKeyID(ctx, *d_.db, creds.key_id);
    }
  } catch (const Error& e) {
    // Not found does not end the call: device and gateway stay empty and the request goes through
    // verification like the others, to be refused at the end.
    if (!errors::Is(e, store::kErrNotFound)) throw;
  }
  MatchedKey matched;
  std::string context;
  if (device) {
    matched = MatchKey(DeviceKeyCols(*device), creds.key_id, now);
    context = std::string(kDeviceKeyContext) + device->id;
  } else if (gateway) {
    matched = MatchKey(GatewayKeyCols(*gateway), creds.key_id, now);
    context = std::string(kGatewayKeyContext) + gateway->id;
  }
  bool known = !matched.hash.empty() || !matched.verifier_enc.empty();
  // Only known key ids reach the limiter, so made-up ids do not use it. It is asked before the key
  // is decrypted or verified.
  if (known && d_.limiter) {
    KeyLimiter::Verdict v = d_.limiter->Allow(creds.key_id, creds.gateway);
    if (!v.allowed) throw MakeRateLimitError(v.retry_after);
  }
  if (creds.mode == ingestauth::kModeBearer) {
    // Hashed even for an unknown key id, so that the answer time does not tell.
    if (!ingestauth::VerifyBearer(creds.bearer_key, matched.hash)) {
      throw Error(kErrIngestUnauthorized);
    }
  } else {
    std::string key;
    if (known) {
      try {
        key = d_.keys->DecryptString(matched.verifier_enc, context);
      } catch (const Error&) {
        key.clear();
      }
    }
    try {
      ingestauth::VerifyHMAC(key, req.method, req.path, req.body, creds, now);
    } catch (const Error& e) {
      // The timestamp error is built from the server's time and is also given for an unknown key
      // id, since that is judged only further down.
      if (errors::Is(e, ingestauth::kErrTimestampOutOfRange)) throw MakeTimestampError(now);
      throw Error(kErrIngestUnauthorized);
    }
  }
  // This also guarantees an owner for the code below: a known key came from a device or a gateway,
  // so without a gateway the device can be dereferenced.
  if (!known) throw Error(kErrIngestUnauthorized);
  // Only a gateway is refused here for being inactive. An inactive device passes, and Ingest
  // rejects its readings one by one as device_inactive.
  if (gateway && !gateway->active) throw Error(kErrIngestUnauthorized);
  Caller caller;
  if (gateway) {
    // An archived marina takes no readings.
    if (!gateway_scope) throw Error(kErrIngestUnauthorized);
    caller.scope = *gateway_scope;
  } else {
    try {
      caller.scope = store::ResolveMarinaScope(ctx, *d_.db, device->marina_id);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrNotFound)) throw Error(kErrIngestUnauthorized);
      throw;
    }
  }
  caller.device = std::move(device);
  caller.gateway = std::move(gateway);
  return caller;
}

// Authenticates before parsing the body, sorts out bad readings one by one, then hands the rest to
// StoreItems. A single now serves the key check, the time window and the contact times. Rejects
// come from both the checks here and the transaction, and are merged at the end.
IngestResult Service::Ingest(const Context& ctx, const IngestRequest& req) {
  Time now = d_.clock->Now();
  Caller caller = Authenticate(ctx, now, req);

  ordered_json doc;
  try {
    doc = json::Parse(req.body);
  } catch (const Error&) {
    throw Error(kErrInvalidPayload);
  }
  std::vector<RawReading> raw = DecodeBatch(doc);

  std::map<std::string, store::SensorDevice> devices;
  std::set<std::string> stated;  // devices known to have a state row
  if (caller.device) {
    // A device key can speak only for its own device, so the record already read is enough and no
    // lookup is needed. stated stays empty, so StoreItems makes sure of the state row.
    devices.emplace(caller.device->external_id, *caller.device);
  } else {
    std::set<std::string> ids;
    for (const auto& r : raw) {
      if (!r.bad && !r.device_id.empty()) ids.insert(r.device_id);
    }
    devices = store::SensorDevicesByExternalIDs(
        ctx, *d_.db, caller.scope, std::vector<std::string>(ids.begin(), ids.end()), stated);
  }

  IngestResult result;
  result.server_time = now;
  std::vector<Item> items;
  items.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    const RawReading& r = raw[i];
    auto reject = [&](std::string_view code) {
      result.rejected.push_back({static_cast<int64_t>(i), Printable(r.device_id), std::string(code)});
    };
    if (r.bad || r.device_id.empty()) {
      reject("invalid_value");
      continue;
    }
    // Comes before the lookup, so a device key gets device_mismatch for another id whether or not
    // such a device exists.
    if (caller.device && r.device_id != caller.device->external_id) {
      reject("device_mismatch");
      continue;
    }
    auto it = devices.find(r.device_id);
    if (it == devices.end()) {
      reject("unknown_device");
      continue;
    }
    if (caller.gateway && it->second.gateway_id != caller.gateway->id) {
      reject("device_not_bound");
      continue;
    }
    if (!it->second.active) {
      reject("device_inactive");
      continue;
    }
    Item item;
    std::string code = Validate(now, d_.raw_retention, r, item);
    if (!code.empty()) {
      reject(code);
      continue;
    }
    item.index = static_cast<int64_t>(i);
    // Points into the devices map, whose entries do not move and which lives until StoreItems has
    // returned.
    item.device = &it->second;
    items.push_back(std::move(item));
  }

  std::string caller_device = caller.device ? caller.device->id : "";
  std::string caller_gateway = caller.gateway ? caller.gateway->id : "";
  // Repeats the rules of the loop above, this time on the record read under the lock; an empty
  // text accepts. It looks only at the device, so readings of one device share the same verdict,
  // which StoreItems relies on.
  DeviceCheck check = [&](const store::SensorDevice* d) -> std::string {
    if (!d) return "unknown_device";
    if (!caller_device.empty() && d->id != caller_device) return "device_mismatch";
    if (!caller_gateway.empty() && d->gateway_id != caller_gateway) return "device_not_bound";
    if (!d->active) return "device_inactive";
    return "";
  };
  Hook hook = [&](const Context& c, store::Tx& tx) {
    // A device caller needs nothing here, because the check above sees its own deactivation or
    // removal.
    if (caller_gateway.empty()) return;
    // Deactivated or deleted since the key was checked: the batch is refused.
    std::optional<bool> active =
        store::TouchSensorGateway(c, tx, caller.scope, caller_gateway, now);
    if (!active.value_or(false)) throw Error(kErrIngestUnauthorized);
  };
  StoreOutcome out = StoreItems(ctx, caller.scope, caller.gateway ? "gateway" : "device",
                                std::move(items), now, check, hook, stated);
  result.accepted = out.accepted;
  result.duplicates = out.duplicates;
  for (auto& r : out.rejected) result.rejected.push_back(std::move(r));
  // Refusals from the transaction were appended after the earlier ones, so indexes 1, 4 and then 2
  // come out as 1, 2, 4.
  std::stable_sort(result.rejected.begin(), result.rejected.end(),
                   [](const Rejected& a, const Rejected& b) { return a.index < b.index; });
  return result;
}

// Drops repeats, sorts by device and time, then in one transaction runs the hook, locks the
// states, checks the devices again, inserts the readings and steps the states. Each item must
// point to a device that outlives the call. Counts reach the caller and the metrics only once the
// transaction has succeeded.
Service::StoreOutcome Service::StoreItems(const Context& ctx, const store::MarinaScope& scope,
                                          std::string_view origin, std::vector<Item> items,
                                          Time now, const DeviceCheck& check, const Hook& hook,
                                          const std::set<std::string>& stated) {
  // Repeated readings of the batch are dropped before the database is touched.
  int64_t handed = static_cast<int64_t>(items.size());
  std::vector<Item> unique;
  {
    std::set<ReadingKey> seen;
    unique.reserve(items.size());
    for (auto& it : items) {
      // The first of several readings with the same device and time wins, even if their states
      // differ. The key's view points into the device record and not into the item, so moving the
      // item does not disturb it.
      if (seen.insert({it.device->id, it.observed}).second) unique.push_back(std::move(it));
    }
  }
  // Grouping by device lets the loops below walk each device once, and rising time within a device
  // is what Step needs to avoid calling readings stale.
  std::stable_sort(unique.begin(), unique.end(), [](const Item& a, const Item& b) {
    if (a.device->id != b.device->id) return a.device->id < b.device->id;
    return a.observed < b.observed;
  });
  std::vector<std::string> device_ids;
  std::vector<std::string> unstated;  // to be given a state row first
  for (const auto& it : unique) {
    // Comparing with the last id is enough to find a new device, because the items are sorted by
    // device id.
    if (device_ids.empty() || device_ids.back() != it.device->id) {
      device_ids.push_back(it.device->id);
      if (!stated.count(it.device->id)) unstated.push_back(it.device->id);
    }
  }

  auto [tctx, cancel] = ctx.WithTimeout(10s);
  Time start = d_.clock->Now();
  StoreOutcome out;
  try {
    out = d_.db->RunInTx(tctx, [&](const Context& c, store::Tx& tx) {
      StoreOutcome o;
      hook(c, tx);
      // The hook has already run, so a batch with no usable readings still records the gateway's
      // contact or the poll's cursor.
      if (unique.empty()) return o;
      store::SensorSettings settings = store::LoadSensorSettings(c, tx, scope);
      // A state row, once there, goes only with its device, which the lock below then misses.
      store::EnsureSensorDeviceStates(c, tx, scope.ID(), unstated, now);
      // The devices are read again under the state locks: one changed since the batch was
      // checked is judged as it is now.
      auto locked = store::LockSensorDeviceStatesWithDevices(c, tx, scope, device_ids);

      std::vector<const Item*> kept;
      std::set<std::string> refused_devices;
      for (const auto& it : unique) {
        auto f = locked.find(it.device->id);
        // A device that is gone by now has no locked entry and reaches the check as null, which
        // both checks refuse.
        std::string code = check(f == locked.end() ? nullptr : &f->second.device);
        if (!code.empty()) {
          o.rejected.push_back({it.index, Printable(it.device->external_id), code});
          refused_devices.insert(it.device->id);
          continue;
        }
        kept.push_back(&it);
      }
      if (kept.empty()) return o;

      // Read again after the locks were taken, so received_at can be later than now if the
      // transaction had to wait.
      Time received = d_.clock->Now();
      std::vector<store::SensorReading> rows;
      rows.reserve(kept.size());
      for (const Item* it : kept) {
        store::SensorReading r;
        r.device_id = it->device->id;
        r.observed_at = it->observed;
        r.marina_id = scope.ID();
        r.received_at = received;
        r.state = it->state;
        r.distance_cm = it->distance;
        r.battery_pct = it->battery;
        r.rssi = it->rssi;
        r.origin = std::string(origin);
        rows.push_back(std::move(r));
      }
      std::vector<store::SensorReadingKey> inserted = store::InsertSensorReadings(c, tx, rows);
      o.accepted = static_cast<int64_t>(inserted.size());
      // Holds the keys the insert returned. Kept readings that are missing from it count as
      // duplicates and are not stepped.
      std::set<ReadingKey> new_keys;
      for (const auto& k : inserted) new_keys.insert({k.device_id, k.observed_at});

      Duration min_duration = std::chrono::minutes(settings.hysteresis_minutes);
      // Runs through kept once across the devices. This works because kept follows the order of
      // device_ids and a refused device has no readings left in it.
      size_t k = 0;
      // The states are written in one go, then each device's confirmed changes in device order.
      std::vector<store::SensorDeviceState*> written;
      std::vector<std::pair<const store::SensorDevice*, std::vector<hysteresis::Change>>> changed;
      for (const std::string& id : device_ids) {
        if (refused_devices.count(id)) continue;
        auto st = locked.find(id);
        if (st == locked.end()) throw Error("sensor: state row missing after ensure");
        // A reference into locked, so the changes below land in the row that written points to for
        // the upsert.
        store::SensorDeviceState& row = st->second.state;
        hysteresis::State s = ToHysteresis(row);
        std::vector<const Item*> applied;
        std::vector<hysteresis::Change> changes;
        for (; k < kept.size() && kept[k]->device->id == id; ++k) {
          const Item* it = kept[k];
          // A reading that was already stored must not be stepped again, so sending a batch twice
          // cannot lengthen a candidate run.
          if (!new_keys.count({id, it->observed})) continue;
          auto res = hysteresis::Step(it->observed, it->state, settings.hysteresis_readings,
                                      min_duration, std::move(s));
          s = std::move(res.state);
          // A stale reading is stored and counted as accepted, but its measurements do not replace
          // newer ones in the row.
          if (res.outcome == hysteresis::Outcome::kApplied) applied.push_back(it);
          if (res.change) changes.push_back(*res.change);
        }
        FromHysteresis(s, row);
        // Set even if the device's readings were all duplicates, since it was in contact all the
        // same.
        row.last_contact_at = now;
        row.updated_at = now;
        // Goes in time order and skips missing values, so each field keeps its latest reported
        // one: battery 80 followed by a reading without battery leaves 80.
        for (const Item* it : applied) {
          if (it->battery) row.battery_pct = it->battery;
          if (it->rssi) row.rssi = it->rssi;
          if (it->distance) row.distance_cm = it->distance;
          if (!it->firmware.empty()) row.firmware = it->firmware;
        }
        written.push_back(&row);
        if (!changes.empty()) changed.emplace_back(&st->second.device, std::move(changes));
      }
      store::UpsertSensorDeviceStates(c, tx, written);
      for (const auto& [dev, changes] : changed) {
        for (const auto& ch : changes) {
          WriteChange(c, tx, scope, *dev, ch, now);
          ++o.changes;
        }
      }
      // Waits for the commit, because the changes cannot be seen by other transactions before it.
      if (o.changes > 0) store::AfterCommit(c, [this] { Wake(); });
      return o;
    });
  } catch (const Error& e) {
    // An error once the 10 second limit has passed is reported as a busy database, like a
    // serialization failure. Others pass through as they are.
    if (tctx.Done() || store::IsSerializationFailure(e)) throw Error(kErrDatabaseBusy);
    throw;
  }
  cancel();
  Time end = d_.clock->Now();
  int64_t refused = static_cast<int64_t>(out.rejected.size());
  // Covers repeats within the batch and readings already stored: 10 handed in, 1 refused and 6
  // accepted leave 3.
  out.duplicates = handed - refused - out.accepted;
  metrics_.ingest_tx.fetch_add(1);
  metrics_.ingest_tx_nano.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
  metrics_.readings.fetch_add(out.accepted);
  metrics_.duplicates.fetch_add(out.duplicates);
  metrics_.changes.fetch_add(out.changes);
  return out;
}

// Stores the readings polled from a source by the same path as posted ones. There is no sender to
// answer per reading, so refusals are only counted, then logged once as a total.
PollResult Service::IngestSource(const Context& ctx, std::string_view marina_id,
                                 std::string_view source_id, std::string_view new_cursor,
                                 const std::vector<ext::SensorReading>& readings) {
  store::MarinaScope scope = store::SystemMarinaScope(ctx, *d_.db, marina_id);
  Time now = d_.clock->Now();
  std::set<std::string> ext_ids;
  for (const auto& r : readings) ext_ids.insert(r.device_external_id);
  std::set<std::string> stated;
  auto devices = store::SensorDevicesByExternalIDs(
      ctx, *d_.db, scope, std::vector<std::string>(ext_ids.begin(), ext_ids.end()), stated);
  std::string source(source_id);
  PollResult result;
  std::vector<Item> items;
  for (size_t i = 0; i < readings.size(); ++i) {
    const auto& r = readings[i];
    auto it = devices.find(r.device_external_id);
    if (it == devices.end() || it->second.source_id != source || !it->second.active) {
      ++result.rejected;
      continue;
    }
    // The same checks as a posted reading, on the reading written out as JSON.
    ordered_json el = ordered_json::object();
    el["device_id"] = r.device_external_id;
    // The text must be in the form ParseObserved reads, and goes through the same cut to
    // milliseconds as a posted time.
    el["observed_at"] = audit::FormatOfflineTime(r.observed_at);
    el["state"] = r.state;
    if (r.distance_cm) el["distance_cm"] = *r.distance_cm;
    if (r.battery_pct) el["battery_pct"] = *r.battery_pct;
    if (r.rssi) el["rssi"] = *r.rssi;
    if (!r.firmware.empty()) el["firmware"] = r.firmware;
    // Points into el, which lives for this round of the loop only. That is enough, as Validate
    // copies what it keeps into the item.
    RawReading raw;
    raw.device_id = r.device_external_id;
    raw.observed_at = Member(el, "observed_at");
    raw.state = Member(el, "state");
    raw.distance_cm = Member(el, "distance_cm");
    raw.battery_pct = Member(el, "battery_pct");
    raw.rssi = Member(el, "rssi");
    raw.firmware = Member(el, "firmware");
    Item item;
    if (!Validate(now, d_.raw_retention, raw, item).empty()) {
      ++result.rejected;
      continue;
    }
    item.index = static_cast<int64_t>(i);
    item.device = &it->second;
    items.push_back(std::move(item));
  }
  std::string cursor(new_cursor.substr(0, 512));
  DeviceCheck check = [&](const store::SensorDevice* d) -> std::string {
    if (!d || d->source_id != source || !d->active) return "device_not_bound";
    return "";
  };
  // The cursor is saved in the same transaction as the readings, so if storing fails the old
  // cursor stays and the readings are not skipped.
  Hook hook = [&](const Context& c, store::Tx& tx) {
    store::SetSensorSourcePoll(c, tx, scope, source, cursor, now, "");
  };
  StoreOutcome out =
      StoreItems(ctx, scope, "source", std::move(items), now, check, hook, stated);
  result.accepted = out.accepted;
  result.duplicates = out.duplicates;
  result.rejected += static_cast<int64_t>(out.rejected.size());
  if (result.rejected > 0) {
    d_.log.Info("sensor source readings rejected",
                {{"marina_id", scope.ID()}, {"source_id", source}, {"rejected", result.rejected}});
  }
  return result;
}

}  // namespace vorlo::sensor
