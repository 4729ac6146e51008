// What the sensors saw, read only: the history of a resource or device over a range of nights
// and the sensor map of a harbour map, live or as a past night saw it. Each is read in one
// transaction so that its parts agree with each other.
#include <algorithm>
#include <set>

#include "base/base64.h"
#include "domain/auth/errors.h"
#include "domain/sensor/watch/errors.h"
#include "domain/sensor/watch/service.h"
#include "store/db/errors.h"
#include "store/db/value.h"
#include "store/maps.h"
#include "store/report_sensors.h"
#include "store/sensor_alerts.h"

namespace vorlo::sensor::watch {

using calendar::Date;

namespace {

// Counts the days between the first and last night, both of which belong to the range, so the
// longest range covers 31 nights.
constexpr int64_t kMaxRangeDays = 30;
constexpr int64_t kReadingsPage = 10000;

// What the harbour expects on a past night of this contractual state.
std::string ExpectationOfContractual(std::string_view contractual) {
  // Any state not named here, an unknown one included, means that the harbour expects the place to
  // be free.
  return contractual == "contract" || contractual == "transit" || contractual == "released_resold"
             ? "occupied"
             : "free";
}

// Fills the fields that the live and the past map share. Physical state, expectation and
// discrepancy are left for the caller to set.
SensorMapEntry EntryOf(const store::SensorWatchDevice& d, const Target& t) {
  return SensorMapEntry{.device_id = d.id,
                        .code = d.code,
                        .resource_type = d.resource_type,
                        .resource_id = d.resource_id,
                        .from_cm = d.from_cm,
                        .to_cm = d.to_cm,
                        .x_cm = d.x_cm,
                        .y_cm = d.y_cm,
                        .informational = t.informational};
}

}  // namespace

std::vector<std::string> DeviceIDs(const std::vector<store::SensorWatchDevice>& devices) {
  std::vector<std::string> out;
  out.reserve(devices.size());
  for (const auto& d : devices) out.push_back(d.id);
  return out;
}

// Packs the instant, a space and the device ID into URL-safe base64 without padding.
// DecodeReadingsCursor splits at the first space, so the instant's text must not contain one.
std::string EncodeReadingsCursor(const store::SensorReadingCursor& c) {
  return Base64Encode(InstantText(c.observed_at) + " " + c.device_id, kBase64RawURL);
}

// An empty text means the first page and gives no cursor. Every malformed one ends in
// store::kErrInvalidCursor, whichever step notices it.
std::optional<store::SensorReadingCursor> DecodeReadingsCursor(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // The decoder skips line breaks; a cursor has none.
  if (text.find_first_of("\r\n") != std::string_view::npos) throw Error(store::kErrInvalidCursor);
  auto bytes = Base64Decode(text, kBase64RawURL);
  if (!bytes) throw Error(store::kErrInvalidCursor);
  std::string content(bytes->begin(), bytes->end());
  const size_t space = content.find(' ');
  // Refuses content with no space and content that ends at its first space, which would leave the
  // device ID empty. The part before the space is left to ParseTime to judge.
  if (space == std::string::npos || space + 1 == content.size()) {
    throw Error(store::kErrInvalidCursor);
  }
  store::SensorReadingCursor c;
  try {
    c.observed_at = store::ParseTime(std::string_view(content).substr(0, space));
  } catch (const Error&) {
    throw Error(store::kErrInvalidCursor);
  }
  c.device_id = content.substr(space + 1);
  return c;
}

// Both ends are inclusive. A missing end is today and a missing start is seven days before the
// end, so an end of 10 June alone gives 3 to 10 June, eight nights. A start later than today with
// no end is refused as before_from.
std::pair<Date, Date> HistoryRange(Date today, std::optional<Date> from, std::optional<Date> to) {
  const Date last = to.value_or(today);
  const Date first = from.value_or(last.AddDays(-7));
  if (last.Before(first)) throw auth::MakeValidationError("to", "before_from");
  // 1 May to 31 May is 30 days and passes; 1 May to 1 June is 31 and is refused.
  if (first.DaysUntil(last) > kMaxRangeDays) {
    throw errors::Join("sensor watch: range too long",
                       {Error(kErrRangeTooLong),
                        auth::MakeValidationError("to", "range_too_long")});
  }
  return {first, last};
}

// Merges the rows of several devices into one row per night. Each night from first to last gets a
// row, even without sensor data, and input rows outside the range are ignored.
std::vector<NightRow> CombineNights(const std::vector<nights::SensorNight>& device_nights,
                                    Date first, Date last) {
  // Holds pointers into device_nights, so that vector must stay unchanged while the rows are
  // built.
  std::map<Date, std::vector<const nights::SensorNight*>> by_date;
  for (const auto& n : device_nights) by_date[n.night].push_back(&n);
  std::vector<NightRow> out;
  for (Date d = first; !d.After(last); d = d.AddDays(1)) {
    NightRow row{.night = d, .contractual = "free", .physical = "unknown"};
    if (auto it = by_date.find(d); it != by_date.end()) {
      for (const nights::SensorNight* n : it->second) {
        // Occupied wins whatever the order of the devices, and free only replaces unknown. Devices
        // reading free, occupied, free give occupied; unknown and free give free.
        if (n->physical == "occupied") {
          row.physical = "occupied";
        } else if (n->physical == "free" && row.physical == "unknown") {
          row.physical = "free";
        }
        // Unlike the physical state, the contractual state and the presence come from the last
        // device that has something to say: a later "free" or empty value does not erase an
        // earlier one.
        if (n->contractual != "free") row.contractual = n->contractual;
        if (!n->presence.empty()) row.presence = n->presence;
      }
    }
    // Judged from the merged states, not copied from the devices' own rows. A night with one
    // device free and another occupied is therefore compared with the contract as occupied.
    row.discrepancy = !nights::Kind(row.physical, row.contractual).empty();
    out.push_back(std::move(row));
  }
  return out;
}

// The tests run in order of precedence and the first match is returned, so a silent device with a
// low battery reads "silent".
std::string Health(const store::SensorSettings& settings, Time now,
                   const store::SensorWatchDevice& device) {
  // A device that was never heard from counts from its creation, which gives a new one the full
  // silent_alert_minutes before it reads "silent".
  const Time contact = device.last_contact_at.value_or(device.created_at);
  if (now - contact >= std::chrono::minutes(settings.silent_alert_minutes)) return "silent";
  // Contact and observation are separate times: a device can still be in touch yet have no recent
  // observation, or none at all, and then reads "offline". The limit itself counts: with 60
  // minutes set, an observation exactly 60 minutes old is offline.
  if (!device.last_observed_at ||
      now - *device.last_observed_at >= std::chrono::minutes(settings.offline_after_minutes)) {
    return "offline";
  }
  // Strictly below the limit: with battery_low_pct at 20, a charge of 19 is low and 20 is not. An
  // unknown charge is not reported as low.
  if (device.battery_pct && *device.battery_pct < settings.battery_low_pct) return "battery_low";
  return "ok";
}

// The facts are loaded before the subjects are built, because SubjectsOf and AddNightFacts both
// draw on them. History and the past map both go through here, so they judge a night by the same
// rules.
std::vector<nights::SensorNight> Service::NightRows(
    const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
    const calendar::Location* zone, const std::vector<store::SensorWatchDevice>& devices,
    const std::map<std::string, Target>& targets, Date first, Date last) const {
  if (devices.empty()) return {};
  store::SensorNightQuery q = NightQueryOf(devices, targets, first, last, zone);
  store::SensorNightFacts facts = store::LoadSensorNightFacts(ctx, runner, scope, q);

  nights::SensorNightsInput in{.from = first, .to = last, .zone = zone};
  in.subjects = SubjectsOf(devices, targets, facts);
  AddNightFacts(in, facts);
  return nights::SensorNights(in);
}

SensorHistory Service::History(const Context& ctx, const auth::Principal& p,
                               std::string_view marina_id, const HistoryQuery& q) const {
  store::MarinaScope scope = Authorize(ctx, p, marina_id, auth::Permission::kMapView);
  if (q.resource_type.empty()) throw auth::MakeValidationError("resource_type", "required");
  if (q.resource_type != "berth" && q.resource_type != "pedestal" &&
      q.resource_type != "dynamic_area") {
    throw auth::MakeValidationError("resource_type", "invalid");
  }
  if (q.resource_id.empty()) throw auth::MakeValidationError("resource_id", "required");
  return HistoryOf(ctx, scope, p, q.resource_type, q.resource_id, q.device_id, q);
}

// The history is that of the resource named in the device's stored row. Passing the device ID on
// narrows it to this device, where History may leave the ID empty to cover the whole resource.
SensorHistory Service::DeviceHistory(const Context& ctx, const auth::Principal& p,
                                     std::string_view marina_id, std::string_view device_id,
                                     const HistoryQuery& q) const {
  store::MarinaScope scope =
      Authorize(ctx, p, marina_id, auth::Permission::kMapView, "sensor_devices", device_id);
  store::SensorDevice dev;
  try {
    dev = store::GetSensorDevice(ctx, *d_.db, scope, device_id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  return HistoryOf(ctx, scope, p, dev.resource_type, dev.resource_id, dev.id, q);
}

SensorHistory Service::HistoryOf(const Context& ctx, const store::MarinaScope& scope,
                                 const auth::Principal& p, std::string resource_type,
                                 std::string resource_id, const std::string& device_id,
                                 const HistoryQuery& q) const {
  // Decoded before the transaction opens, so a malformed cursor fails without a database read
  // here, even when no readings were asked for.
  const std::optional<store::SensorReadingCursor> cursor = DecodeReadingsCursor(q.cursor);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    // Also covers an ID from outside this scope: without a code found here the resource is
    // reported as not found.
    if (store::SensorResourceCodesOf(c, tx, scope, {resource_id}).count(resource_id) == 0) {
      throw Error(auth::kErrNotFound);
    }
    const Time now = Now();
    auto loc = Location(c, tx, scope);
    auto [first, last] = HistoryRange(calendar::In(now, loc.get()), q.from, q.to);
    const Time start = first.Time(loc.get());
    // The end is exclusive: nights 3 to 10 June run from the start of 3 June to the start of 11
    // June. The day is added to the date before it becomes an instant, so a clock change does not
    // shift the bound.
    const Time end = last.AddDays(1).Time(loc.get());

    // resource_type and resource_id are moved away here; the code below must read them from h.
    SensorHistory h{.resource_type = std::move(resource_type),
                    .resource_id = std::move(resource_id),
                    .from = first,
                    .to = last};
    h.device_ids = device_id.empty()
                       ? store::SensorDevicesOnResource(c, tx, scope, h.resource_id, end)
                       : std::vector<std::string>{device_id};
    // Without devices the nights are still listed, each one free by contract and physically
    // unknown, and nothing else is loaded.
    if (h.device_ids.empty()) {
      h.nights = CombineNights({}, first, last);
      return h;
    }
    h.changes = device_id.empty()
                    ? store::SensorStateChangesOnResource(c, tx, scope, h.resource_id, start, end)
                    : store::SensorStateChangesOf(c, tx, scope, h.device_ids, start, end);
    std::map<std::string, std::string> before =
        store::SensorStatesBefore(c, tx, scope, h.device_ids, start);
    // One occupied device settles the state at the start of the range, so the loop stops there; a
    // free one only stands until an occupied one turns up. With d1 free and d2 occupied the result
    // is occupied. Other states leave the field as it was.
    for (const auto& [id, state] : before) {
      if (state == "occupied") {
        h.state_at_from = "occupied";
        break;
      }
      if (state == "free") h.state_at_from = "free";
    }
    // The query goes by resource, so for a single device the alerts of its neighbours on the same
    // resource are removed afterwards.
    std::vector<store::SensorAlert> alerts =
        store::SensorAlertsTouching(c, tx, scope, {h.resource_id}, start, end);
    if (!device_id.empty()) {
      std::erase_if(alerts, [&](const auto& a) { return a.device_id != device_id; });
    }
    h.alerts = Views(c, tx, scope, &p, std::move(alerts));

    std::vector<store::SensorWatchDevice> devices = store::SensorWatchDevices(
        c, tx, scope, store::SensorWatchFilter{.ids = h.device_ids});
    std::map<std::string, Target> targets = ResolveTargets(c, tx, scope, devices);
    h.nights = CombineNights(NightRows(c, tx, scope, loc.get(), devices, targets, first, last),
                             first, last);

    if (q.include_readings) {
      h.readings_from =
          now - std::chrono::duration_cast<std::chrono::microseconds>(d_.raw_retention);
      // Separates "asked for, none found", an empty list, from "not asked for", where the field
      // stays unset.
      h.readings.emplace();
      // Raw readings are only sought from the retention limit on. If the range starts on 3 June
      // and the limit falls on 5 June at 12:00, the search starts at the latter; if the limit lies
      // at or past the end, no query is made.
      const Time bound = std::max(start, *h.readings_from);
      if (bound < end) {
        *h.readings = store::SensorReadingsOf(c, tx, scope, h.device_ids, bound, end, cursor,
                                              kReadingsPage + 1);
        // One row more than a page was requested to learn whether anything follows. With 10001
        // rows the last is dropped and the cursor names the 10000th; with exactly 10000 there is
        // no next page and no cursor.
        if (static_cast<int64_t>(h.readings->size()) > kReadingsPage) {
          h.readings->resize(kReadingsPage);
          const auto& last_reading = h.readings->back();
          h.next_cursor = EncodeReadingsCursor({last_reading.observed_at, last_reading.device_id});
        }
      }
    }
    return h;
  });
}

// Applies the devices and targets of the current snapshot to one earlier night, which is why
// NightRows gets the same date at both ends. Health and open alerts describe the present and are
// not filled in.
std::vector<SensorMapEntry> Service::PastEntries(const Context& ctx, store::Runner& runner,
                                                 const store::MarinaScope& scope,
                                                 const Snapshot& snap, Date date) const {
  std::vector<nights::SensorNight> rows =
      NightRows(ctx, runner, scope, snap.loc.get(), snap.devices, snap.targets, date, date);
  std::map<std::string, const nights::SensorNight*, std::less<>> by_device;
  // Stores pointers into rows, which must outlive the loop below. Should a device have several
  // rows, emplace keeps the first.
  for (const auto& n : rows) by_device.emplace(n.device_id, &n);
  std::vector<SensorMapEntry> out;
  for (const auto& d : snap.devices) {
    const Target& t = snap.targets.at(d.id);
    SensorMapEntry e = EntryOf(d, t);
    auto it = by_device.find(d.id);
    const nights::SensorNight* n = it == by_device.end() ? nullptr : it->second;
    if (n != nullptr && !n->physical.empty()) e.physical = n->physical;
    // An informational device is shown with its state but is never held against a contract, so it
    // gets no discrepancy.
    if (t.informational) {
      e.expectation = "none";
    } else {
      // A device without a row for that night is treated as contractually free, hence expected to
      // be free, and shows no discrepancy.
      e.expectation = ExpectationOfContractual(n != nullptr ? n->contractual : "free");
      e.discrepancy = n != nullptr && !n->kind.empty();
    }
    out.push_back(std::move(e));
  }
  return out;
}

// One read transaction serves either view: both start from the same snapshot, then a past date
// branches off to PastEntries while the live view adds open alerts, health and the current
// expectation.
SensorMap Service::Map(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                       std::string_view map_id, std::optional<Date> date) const {
  store::MarinaScope scope = Authorize(ctx, p, marina_id, auth::Permission::kMapView);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    SensorMap out;
    try {
      // Both lookups sit inside the try, so an unknown map and a failed search for the first water
      // map give the caller the same not-found.
      out.map_id = map_id.empty() ? store::FirstWaterMap(c, tx, scope)
                                  : store::GetMap(c, tx, scope, map_id).id;
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
      throw;
    }
    const Time now = Now();
    // The same now is used for the snapshot, generated_at and the health test, so they cannot
    // disagree about the time.
    Snapshot snap = LoadSnapshot(
        c, tx, scope, SnapshotQuery{.map_id = out.map_id, .active_only = true, .now = now});
    out.generated_at = now;
    // Today is the snapshot's. A date of today or later is answered with the live view and leaves
    // out.date unset.
    if (date && date->Before(snap.today)) {
      out.date = *date;
      out.entries = PastEntries(c, tx, scope, snap, *date);
      return out;
    }
    std::map<std::string, std::vector<std::string>, std::less<>> open;
    for (const auto& a : store::OpenSensorAlertsOf(c, tx, scope, DeviceIDs(snap.devices))) {
      open[a.device_id].push_back(a.kind);
    }
    // Built in the order of snap.devices, since the loop below pairs a device with its subject by
    // index.
    std::vector<reconcile::Subject> subjects;
    for (const auto& d : snap.devices) subjects.push_back(snap.subjects[d.id]);
    reconcile::Input in = InputOf(snap, subjects, {});
    for (size_t i = 0; i < snap.devices.size(); ++i) {
      const auto& d = snap.devices[i];
      SensorMapEntry e = EntryOf(d, snap.targets[d.id]);
      e.physical = subjects[i].physical.empty() ? "unknown" : subjects[i].physical;
      e.physical_since = d.physical_since;
      std::tie(e.expectation, e.discrepancy) = reconcile::ExpectedPhysical(in, subjects[i]);
      e.health = Health(snap.settings, now, d);
      if (auto it = open.find(d.id); it != open.end()) e.open_alerts = it->second;
      out.entries.push_back(std::move(e));
    }
    return out;
  });
}

}  // namespace vorlo::sensor::watch
