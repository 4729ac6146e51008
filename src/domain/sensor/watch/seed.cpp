// Demo scenarios: the demo marina shows the watch at work without real sensors. Devices that
// suit a fixed set of situations get the states, health values, departures and the release
// that make those situations true, and one reconcile run opens their alerts at once.
#include <functional>
#include <set>

#include "domain/audit/audit.h"
#include "domain/event/payloads.h"
#include "domain/presence/service.h"
#include "domain/sensor/watch/errors.h"
#include "domain/sensor/watch/service.h"
#include "store/db/errors.h"
#include "store/sensor_alerts.h"

namespace vorlo::sensor::watch {

using calendar::Date;
using namespace std::chrono_literals;

namespace {

// The one stay of today with a vessel, on a subject without releases.
const reconcile::Stay* SingleStay(const reconcile::Subject& s) {
  // Null also when two stays with vessels share today, so the scenarios never have to choose
  // between them. Stays without a vessel are skipped and do not count as a second one.
  if (!s.facts.releases.empty()) return nullptr;
  const reconcile::Stay* found = nullptr;
  for (const auto& st : s.facts.today) {
    if (st.vessel_id.empty()) continue;
    if (found != nullptr) return nullptr;
    found = &st;
  }
  return found;
}

// A holder's stay: an active mooring of at least three more nights, the vessel in port or
// never recorded.
const reconcile::Stay* HolderStay(const reconcile::Subject& s, Date today) {
  const reconcile::Stay* st = SingleStay(s);
  // On 10 June the last night must be 13 June or later. The release that scenario 6 makes runs to
  // today plus two days, so it ends before such a stay does.
  if (st == nullptr || st->contract_kind != "mooring" || st->status != "active" ||
      st->allocation_kind != "contract" || st->last_night.Before(today.AddDays(3))) {
    return nullptr;
  }
  auto it = s.facts.presences.find(st->vessel_id);
  if (it != s.facts.presences.end() && !it->second.state.empty() &&
      it->second.state != "in_port") {
    return nullptr;
  }
  return st;
}

// The device state as stored, or a fresh "unknown" one. Any other failed read ends the
// caller's transaction.
store::SensorDeviceState StateOrNew(const Context& ctx, store::Runner& tx,
                                    const store::MarinaScope& scope,
                                    const store::SensorWatchDevice& dev) {
  try {
    return store::GetSensorDeviceState(ctx, tx, scope, dev.id);
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
  }
  return store::SensorDeviceState{.device_id = dev.id, .marina_id = scope.ID()};
}

}  // namespace

// Makes the same two tests as SeedDemo, without changing anything: no alert yet and at least one
// active device. The alert filter is empty, so a closed alert also counts as present, and a limit
// of 1 is enough to find out.
bool Service::Seedable(const Context& ctx, const auth::Principal& p,
                       std::string_view marina_id) const {
  store::MarinaScope scope = Authorize(ctx, p, marina_id, auth::Permission::kHarborConfigure);
  if (!store::ListSensorAlerts(ctx, *d_.db, scope, 1, {}).items.empty()) return false;
  return !store::SensorWatchDevices(ctx, *d_.db, scope, {.active_only = true}).empty();
}

void Service::SeedDeparture(const Context& ctx, const auth::Principal& p,
                            std::string_view marina_id, const reconcile::Stay* stay,
                            Time at) const {
  // Throws rather than skipping quietly, so that SeedDemo's catch also leaves out the device state
  // that belongs to this departure.
  if (d_.presence == nullptr || stay == nullptr) throw Error(kErrActionNotAllowed);
  presence::Input in;
  in.vessel_id = stay->vessel_id;
  in.event = "departed";
  in.at = at;
  in.allocation_id = stay->allocation_id;
  // Counted from the departure, not from now: for one four days ago the return is still about 26
  // days ahead, so the absence is not overdue.
  in.expected_return_on = calendar::In(at, nullptr).AddDays(30);
  d_.presence->Record(ctx, p, marina_id, std::move(in));
}

// Writes what SeedDemo has picked, inside the caller's transaction: first the physical states,
// then the health values. Both passes start from the stored state, so fields they don't set are
// kept.
void Service::ApplySeedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          const std::vector<SeedState>& states,
                          const std::vector<SeedHealth>& healths, Time now) const {
  // Puts the last contact of the devices in states a minute back, so they look recently heard from
  // even though their change lies hours or days in the past.
  const Time seen = now - 1min;
  for (const SeedState& s : states) {
    store::SensorDeviceState st = StateOrNew(ctx, tx, scope, *s.dev);
    // A device already in the wanted state gets no history row and no event, as nothing changed;
    // only its state record is updated below.
    if (st.physical != s.state) {
      store::SensorStateChange row{.marina_id = scope.ID(),
                                   .device_id = s.dev->id,
                                   .resource_type = s.dev->resource_type,
                                   .resource_id = s.dev->resource_id,
                                   .map_id = s.dev->map_id,
                                   .from_cm = s.dev->from_cm,
                                   .to_cm = s.dev->to_cm,
                                   .from_state = st.physical,
                                   .to_state = s.state,
                                   .at = s.since,
                                   .reason = "readings",
                                   .created_at = now};
      store::InsertSensorStateChange(ctx, tx, row);
      // The event goes through the same transaction as the history row, so the two are kept or
      // rolled back together. Without an outbox the row is written alone.
      if (d_.outbox != nullptr) {
        event::SensorStateChangedData data;
        data.device_id = row.device_id;
        data.resource_type = row.resource_type;
        data.resource_id = row.resource_id;
        data.resource_ids = {row.resource_id};
        data.map_id = row.map_id;
        // The event carries plain numbers, so a missing bound goes out as 0 while the history row
        // keeps it unset.
        data.from_cm = row.from_cm.value_or(0);
        data.to_cm = row.to_cm.value_or(0);
        data.from = row.from_state;
        data.to = row.to_state;
        data.at = audit::FormatOfflineTime(row.at);
        data.reason = row.reason;
        d_.outbox->Write(ctx, tx, scope, "sensor.state_changed", data);
      }
    }
    st.physical = s.state;
    st.physical_since = s.since;
    // Drops a half-counted change to another state. Left in place, its count would carry over into
    // the seeded state.
    st.candidate.clear();
    st.candidate_since.reset();
    st.candidate_count = 0;
    // Only ever moves the observation time forward: an observation later than a minute ago is
    // kept.
    if (!st.last_observed_at || *st.last_observed_at < seen) st.last_observed_at = seen;
    st.last_contact_at = seen;
    st.updated_at = now;
    store::UpsertSensorDeviceState(ctx, tx, st);
  }
  // An unset contact or battery keeps its stored value, so each entry changes just the one reading
  // its scenario is about.
  for (const SeedHealth& h : healths) {
    store::SensorDeviceState st = StateOrNew(ctx, tx, scope, *h.dev);
    if (h.contact) st.last_contact_at = store::UTC(*h.contact);
    if (h.battery) st.battery_pct = h.battery;
    st.updated_at = now;
    store::UpsertSensorDeviceState(ctx, tx, st);
  }
}

// Picks devices from one snapshot, records departures and the release through their own services
// as it goes, and only collects states and health values. Those are written together in one
// transaction at the end, and the reconcile run comes last. The collected entries point into the
// snapshot's devices, so it must stay alive and unchanged until they are written.
ReconcileResult Service::SeedDemo(const Context& ctx, const auth::Principal& p,
                                  std::string_view marina_id) {
  store::MarinaScope scope = Authorize(ctx, p, marina_id, auth::Permission::kHarborConfigure);
  // Any existing alert ends the call with an empty result, so a second run does not seed on top of
  // the first one's alerts.
  if (!store::ListSensorAlerts(ctx, *d_.db, scope, 1, {}).items.empty()) return {};
  const Time now = Now();
  Snapshot snap = LoadSnapshot(ctx, *d_.db, scope, SnapshotQuery{.active_only = true, .now = now});
  if (snap.devices.empty()) return {};

  std::map<std::string, Time, std::less<>> last_change;
  // Reads from the earliest time to an hour ahead, because pick needs the latest change of each
  // device however old it is.
  for (const auto& c : store::SensorStateChangesOf(ctx, *d_.db, scope, DeviceIDs(snap.devices),
                                                   Time{}, now + 1h)) {
    last_change[c.device_id] = c.at;  // in the store's order: the last one wins
  }

  // Keeps a device out of a second scenario. The order of the picks below therefore matters: when
  // devices are few, the earlier scenarios get them.
  std::set<std::string, std::less<>> used;
  std::vector<SeedState> states;
  std::vector<SeedHealth> healths;
  // The first unused device, in snapshot order, that suits the scenario; it is used at once.
  auto pick = [&](std::optional<Time> threshold,
                  const std::function<bool(const reconcile::Subject&)>& fits)
      -> std::pair<const store::SensorWatchDevice*, const reconcile::Subject*> {
    for (const auto& d : snap.devices) {
      if (used.contains(d.id) || snap.targets[d.id].informational ||
          d.resource_type == "pedestal") {
        continue;
      }
      // The change will be dated in the past, so a device that changed after that moment is passed
      // over; its history would run out of order. For a state dated seven hours back, a last
      // change three hours ago rules the device out and one eight hours ago does not.
      if (threshold) {
        auto it = last_change.find(d.id);
        if (it != last_change.end() && it->second > *threshold) continue;
      }
      const reconcile::Subject& s = snap.subjects[d.id];
      if (!fits(s)) continue;
      // Marked here, before the scenario has succeeded: if its departure or release then fails,
      // the device is not offered to a later one.
      used.insert(d.id);
      return {&d, &s};
    }
    return {nullptr, nullptr};
  };
  const Date today = snap.today;
  auto holder = [&](const reconcile::Subject& s) { return HolderStay(s, today) != nullptr; };

  // 1. Occupied without a stay.
  if (auto [d, s] = pick(now - 1h, [](const reconcile::Subject& s) {
        return s.facts.today.empty() && s.facts.yesterday.empty();
      });
      d != nullptr) {
    states.push_back({d, "occupied", now - 1h});
  }
  // 2. A transit arriving.
  if (auto [d, s] = pick(now - 30min,
                         [&](const reconcile::Subject& s) {
                           const reconcile::Stay* st = SingleStay(s);
                           return st != nullptr && st->contract_kind == "transit" &&
                                  st->status == "confirmed" &&
                                  (st->first_night == today ||
                                   st->first_night == today.AddDays(-1));
                         });
      d != nullptr) {
    Time since = now - 30min;
    // Keeps the arrival from falling before the stay's first night. At 00:20 on that night, 30
    // minutes back would be 23:50 the day before, so 00:01 is used instead.
    const Time after_midnight = SingleStay(*s)->first_night.Time(snap.loc.get()) + 1min;
    if (after_midnight > since) since = after_midnight;
    states.push_back({d, "occupied", since});
  }
  // 3. A holder away for four days.
  if (auto [d, s] = pick(now - 96h, holder); d != nullptr) {
    // The state is queued only once the departure is recorded. If that fails the scenario is
    // dropped, the berth is not shown empty without its reason, and the others go on.
    try {
      SeedDeparture(ctx, p, marina_id, HolderStay(*s, today), now - 96h);
      states.push_back({d, "free", now - 96h});
    } catch (const Error&) {
    }
  }
  // 4. An annual holder's berth empty for seven hours while the holder is in port.
  if (auto [d, s] = pick(now - 7h,
                         [&](const reconcile::Subject& s) {
                           // No departure is recorded for this one, and that is the difference
                           // from scenario 3: the berth is empty while its holder does not count
                           // as out.
                           const reconcile::Stay* st = HolderStay(s, today);
                           return st != nullptr && st->contract_term == "annual";
                         });
      d != nullptr) {
    states.push_back({d, "free", now - 7h});
  }
  // 5. A holder back while recorded out.
  if (auto [d, s] = pick(now - 1h, holder); d != nullptr) {
    try {
      // The departure is dated 48 hours back and the occupied state one hour back, so the berth
      // fills after the vessel was recorded as gone.
      SeedDeparture(ctx, p, marina_id, HolderStay(*s, today), now - 48h);
      states.push_back({d, "occupied", now - 1h});
    } catch (const Error&) {
    }
  }
  // 6. A released berth occupied.
  if (auto [d, s] = pick(now - 1h, holder); d != nullptr) {
    try {
      // Caught just below, so without an occupancy service only this scenario is left out.
      if (d_.occupancy == nullptr) throw Error(kErrActionNotAllowed);
      d_.occupancy->CreateRelease(ctx, p, marina_id, HolderStay(*s, today)->allocation_id, today,
                                  today.AddDays(2), "office", "");
      states.push_back({d, "occupied", now - 1h});
    } catch (const Error&) {
    }
  }
  // Accepts any subject, though pick still refuses pedestals and informational devices. No
  // threshold is given for the two health scenarios, as they date no state change. A contact four
  // hours old reads "silent" in Health when silent_alert_minutes is at most 240.
  auto any = [](const reconcile::Subject&) { return true; };
  // 7. A silent device; 8. a low battery.
  if (auto [d, s] = pick(std::nullopt, any); d != nullptr) healths.push_back({d, now - 4h, {}});
  // Leaves the contact time alone. A charge of 12 reads as low only with battery_low_pct above 12,
  // and only while the device is neither silent nor offline.
  if (auto [d, s] = pick(std::nullopt, any); d != nullptr) healths.push_back({d, {}, 12});

  // The picks are complete by now, so the transaction only covers the writes; an error in any of
  // them undoes all the states and health values, but not the departures and release already
  // recorded.
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    ApplySeedTx(c, tx, scope, states, healths, now);
  });
  // Has to follow the transaction, since the run opens alerts from the states just stored. It
  // works under the marina's system scope instead of the caller's own.
  return ReconcileMarina(ctx, store::SystemMarinaScope(ctx, *d_.db, scope.ID()));
}

}  // namespace vorlo::sensor::watch
