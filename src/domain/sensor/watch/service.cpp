/*
 * Loads what the sensors report and what the harbour expects into one snapshot, hands it to the
 * reconcile rules and writes the actions they return. ReconcileMarina and Facts both start from
 * LoadSnapshot, which finds each device's target and then gathers the stays, releases and vessel
 * presences around today. ReconcileMarina applies alerts and presences inside one transaction,
 * while Facts only reads and keeps one fact per resource. A separate thread passes incoming
 * wake-ups on at a limited rate. Snapshots are local to each call, so threads share only the
 * dependencies, the atomic metrics and the wake signals.
 */
#include "domain/sensor/watch/service.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "base/error.h"
#include "base/timetext.h"
#include "domain/auth/errors.h"
#include "domain/event/payloads.h"
#include "domain/presence/errors.h"
#include "domain/presence/service.h"
#include "store/db/errors.h"
#include "store/db/types.h"
#include "store/deadlines.h"
#include "store/occupancy_settings.h"
#include "store/sensor_alerts.h"

namespace vorlo::sensor::watch {

using calendar::Date;
using namespace std::chrono_literals;

namespace {

// Used by the constructor when the configured retention is zero or negative; 24 * 30 gives 720
// hours.
constexpr Duration kDefaultRawRetention = std::chrono::hours(24 * 30);

// Both ends count: nights 3 to 5 cover 3, 4 and 5.
bool Covers(Date from, Date to, Date day) { return !day.Before(from) && !day.After(to); }

// Whether the stay lies on the device's stretch of a linear area.
bool SegmentHit(const store::SensorWatchDevice& d, const store::SensorStay& s) {
  // Without a stretch on the device or a position on the stay nothing can be ruled out, so the
  // stay counts as a hit.
  if (!d.from_cm || !d.to_cm || !s.x_cm) return true;
  // Half-open overlap, so boats that merely touch the boundary do not count. For a device from
  // 1000 to 2000 cm, a stay at 500 with length 500 ends at 1000 and misses; with length 501 it
  // hits.
  return *s.x_cm < *d.to_cm && *d.from_cm < *s.x_cm + s.loa_cm;
}

// A missing position becomes 0 here and can no longer be told from a real 0, so SegmentHit has to
// be asked on the stored stay, not on this result.
reconcile::Stay StayOf(const store::SensorStay& s, const std::string& release_policy) {
  return reconcile::Stay{.allocation_id = s.allocation_id,
                         .contract_id = s.contract_id,
                         .contract_kind = s.contract_kind,
                         .contract_term = s.contract_term,
                         .status = s.contract_status,
                         .vessel_id = s.vessel_id,
                         .first_night = s.first_night,
                         .last_night = s.last_night,
                         .allocation_kind = s.kind,
                         .release_policy = release_policy,
                         .x_cm = s.x_cm.value_or(0),
                         .loa_cm = s.loa_cm};
}

// The aliasing constructor with an empty owner gives a pointer that frees nothing, as the UTC zone
// is not ours to delete. It lets callers hold the fallback like any loaded zone.
std::shared_ptr<const calendar::Location> UTCLocation() {
  return std::shared_ptr<const calendar::Location>(std::shared_ptr<void>(),
                                                   &calendar::Location::UTC());
}

}  // namespace

std::string InstantText(Time t) {
  std::string out = CivilSeconds(t);
  auto us = (t.time_since_epoch() % std::chrono::seconds(1)).count();
  // The remainder takes the sign of the instant, so one before 1970 can give -250000; adding a
  // second turns it into 750000, the fraction counted forward from the earlier second.
  if (us < 0) us += 1000000;
  if (us != 0) {
    // Padding to six digits keeps the leading zeros that give the fraction its scale: 50 becomes
    // "000050" and then ".00005". The trimming loop ends because a nonzero value has at least one
    // nonzero digit.
    std::string frac = fmt::format("{:06d}", us);
    while (frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  return out + "Z";
}

reconcile::RuleSettings SettingsOf(const store::SensorSettings& s) {
  return reconcile::RuleSettings{
      .unexpected_after_minutes = s.unexpected_after_minutes,
      .departure_cutoff_minutes = s.departure_cutoff_minutes,
      .silent_alert_minutes = s.silent_alert_minutes,
      .battery_low_pct = s.battery_low_pct,
      .presence_effect_enabled = s.presence_effect_enabled,
      .presence_out_after_hours = s.presence_out_after_hours,
      .release_proposal_after_days = s.release_proposal_after_days,
      .release_proposal_nights = s.release_proposal_nights};
}

// The zone goes in as a bare pointer, so the snapshot must outlive the returned input.
reconcile::Input InputOf(const Snapshot& s, std::vector<reconcile::Subject> subjects,
                         std::vector<reconcile::AlertKey> open) {
  return reconcile::Input{.now = s.now,
                          .loc = s.loc.get(),
                          .settings = SettingsOf(s.settings),
                          .subjects = std::move(subjects),
                          .open = std::move(open)};
}

store::JSON RefsJSON(const reconcile::Refs& r) {
  // The ordered variant keeps members in the order they are added, so equal refs give equal text.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  auto text = [&](const char* name, const std::string& v) {
    if (!v.empty()) j[name] = v;
  };
  text("allocation_id", r.allocation_id);
  text("contract_id", r.contract_id);
  text("vessel_id", r.vessel_id);
  text("release_id", r.release_id);
  text("presence_id", r.presence_id);
  // Written for false as well, so that "known not to be resold" stays distinct from "not known".
  if (r.resold) j["resold"] = *r.resold;
  if (r.proposed_from) j["proposed_from"] = r.proposed_from->String();
  if (r.proposed_to) j["proposed_to"] = r.proposed_to->String();
  if (r.physical_since) j["physical_since"] = InstantText(*r.physical_since);
  return store::JSON(j.dump());
}

reconcile::Refs ParseRefs(const store::JSON& refs) {
  reconcile::Refs out;
  if (refs.empty()) return out;
  // With exceptions turned off, malformed text yields a discarded value, which the object test
  // below turns into empty refs.
  nlohmann::json j = nlohmann::json::parse(refs.bytes(), nullptr, false);
  if (!j.is_object()) return out;
  auto text = [&](const char* name, std::string& into) {
    auto it = j.find(name);
    if (it != j.end() && it->is_string()) into = it->get<std::string>();
  };
  text("allocation_id", out.allocation_id);
  text("contract_id", out.contract_id);
  text("vessel_id", out.vessel_id);
  text("release_id", out.release_id);
  text("presence_id", out.presence_id);
  if (auto it = j.find("resold"); it != j.end() && it->is_boolean()) out.resold = it->get<bool>();
  // Each date is caught on its own, so one unreadable date leaves its field unset and the members
  // after it are still read.
  auto date = [&](const char* name, std::optional<Date>& into) {
    auto it = j.find(name);
    if (it == j.end() || !it->is_string()) return;
    try {
      into = calendar::Parse(it->get<std::string>());
    } catch (const Error&) {
    }
  };
  date("proposed_from", out.proposed_from);
  date("proposed_to", out.proposed_to);
  if (auto it = j.find("physical_since"); it != j.end() && it->is_string()) {
    try {
      out.physical_since = store::ParseTime(it->get<std::string>());
    } catch (const Error&) {
    }
  }
  return out;
}

Service::Service(Deps deps) : d_(std::move(deps)) {
  if (d_.raw_retention <= Duration::zero()) d_.raw_retention = kDefaultRawRetention;
  if (d_.wake) {
    wake_ = std::make_shared<jobs::WakeSignal>();
    // Started last because the thread uses d_ and wake_ through this; both must be set before it
    // runs.
    debounce_ = std::jthread([this](std::stop_token stop) { Debounce(stop); });
  }
}

// The stop request has to come before the join: the thread may be in a wait of up to an hour, and
// the join would sit through it. Without a wake signal no thread was started and there is nothing
// to join.
Service::~Service() {
  if (debounce_.joinable()) {
    debounce_.request_stop();
    debounce_.join();
  }
}

// Raises the outgoing signal at once and pauses afterwards, so a lone wake-up is not delayed. With
// a pause of 2 s, wake-ups at 0, 0.5 and 1.5 s give one raise at 0 and a second at about 2 s.
void Service::Debounce(std::stop_token stop) {
  std::mutex mu;
  std::condition_variable_any cv;
  while (!stop.stop_requested()) {
    // The hour is only an upper bound on one wait; a timeout raises nothing and waits again.
    auto outcome = d_.wake->Wait(stop, std::chrono::steady_clock::now() + std::chrono::hours(1));
    if (outcome == jobs::WakeSignal::Outcome::kStopped) return;
    if (outcome == jobs::WakeSignal::Outcome::kTimeout) continue;
    wake_->Raise();
    // The pause: wake-ups meanwhile wait in the incoming signal, so a burst becomes one.
    std::unique_lock lock(mu);
    // The predicate is constantly false, so the wait ends only when the pause is over or a stop is
    // requested; a spurious wake-up cannot shorten it. The mutex guards no data and is there
    // because the wait needs a lock.
    cv.wait_for(lock, stop, d_.debounce, [] { return false; });
  }
}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

// Falls back to UTC when the marina's zone name cannot be read or loaded, so a snapshot has a zone
// to derive its "today" from.
std::shared_ptr<const calendar::Location> Service::Location(
    const Context& ctx, store::Runner& runner, const store::MarinaScope& scope) const {
  try {
    std::string name = store::MarinaTimezone(ctx, runner, scope);
    if (auto loc = calendar::LoadLocation(name)) return loc;
  } catch (const Error&) {
  }
  return UTCLocation();
}

std::map<std::string, Target> Service::ResolveTargets(
    const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
    const std::vector<store::SensorWatchDevice>& devices) const {
  std::vector<std::string> pedestals = PedestalsOf(devices);
  // Only pedestal devices need the berth lookup, so without them the query is skipped.
  if (pedestals.empty()) return TargetsOf(devices, {});
  return TargetsOf(devices, store::SensorPedestalBerths(ctx, runner, scope, pedestals));
}

// Builds one subject per device: its readings plus, unless it is informational, the stays,
// presences and releases of the resource it watches. The instant comes from the query, so each
// date here follows from the caller's clock reading and the marina's zone.
Snapshot Service::LoadSnapshot(const Context& ctx, store::Runner& runner,
                               const store::MarinaScope& scope, const SnapshotQuery& q) const {
  Snapshot s;
  s.now = q.now;
  s.loc = Location(ctx, runner, scope);
  s.today = calendar::In(q.now, s.loc.get());
  // A caller that already holds the settings passes them in, so the rules judge by the very values
  // it read, or locked.
  s.settings = q.settings ? *q.settings : store::LoadSensorSettings(ctx, runner, scope);
  s.devices = store::SensorWatchDevices(
      ctx, runner, scope,
      store::SensorWatchFilter{q.map_id, q.device_ids, q.resource_type, q.active_only});
  // Compares the device's own resource, not its target: asking for a berth does not bring in a
  // pedestal device that watches it.
  if (!q.resource_id.empty()) {
    std::erase_if(s.devices, [&](const auto& d) { return d.resource_id != q.resource_id; });
  }
  // Settings and today are filled in by now, and Facts reads both even when there are no devices.
  if (s.devices.empty()) return s;
  s.targets = ResolveTargets(ctx, runner, scope, s.devices);

  std::vector<std::string> resources;
  std::set<std::string, std::less<>> seen;
  for (const auto& [id, t] : s.targets) {
    // Several devices can watch one resource, so the set keeps each id once in the queries below.
    // Informational devices are judged against no stays and add nothing.
    if (!t.informational && !t.resource_id.empty() && seen.insert(t.resource_id).second) {
      resources.push_back(t.resource_id);
    }
  }
  // Yesterday is needed for the facts of the night before, tomorrow for releases that are about to
  // start.
  const Date yesterday = s.today.AddDays(-1);
  const Date tomorrow = s.today.AddDays(1);
  std::vector<store::SensorStay> stays =
      store::SensorStays(ctx, runner, scope, resources, yesterday, tomorrow);
  std::vector<store::SensorRelease> releases =
      store::SensorReleases(ctx, runner, scope, resources, yesterday, tomorrow);
  // The policy that applies when the occupancy settings cannot be read; that failure does not stop
  // the snapshot.
  std::string policy = "with_consent";
  try {
    policy = store::GetOccupancySettings(ctx, runner, scope).release_policy;
  } catch (const Error&) {
  }
  std::vector<std::string> vessels;
  for (const auto& st : stays) {
    if (!st.vessel_id.empty()) vessels.push_back(st.vessel_id);
  }
  std::map<std::string, store::SensorVesselPresence> presences =
      store::SensorVesselPresences(ctx, runner, scope, vessels);

  // These maps point into the stays and releases vectors, which must not grow or be reordered from
  // here on.
  std::map<std::string, std::vector<const store::SensorStay*>, std::less<>> stays_of;
  std::map<std::string, const store::SensorStay*, std::less<>> stay_by_alloc;
  for (const auto& st : stays) {
    stays_of[st.resource_id].push_back(&st);
    stay_by_alloc[st.allocation_id] = &st;
  }
  std::map<std::string, std::vector<const store::SensorRelease*>, std::less<>> releases_of;
  for (const auto& r : releases) releases_of[r.resource_id].push_back(&r);

  for (const auto& d : s.devices) {
    const Target& t = s.targets[d.id];
    reconcile::Subject sub{.device_id = d.id,
                           .resource_type = d.resource_type,
                           .resource_id = d.resource_id,
                           .map_id = d.map_id,
                           .informational = t.informational,
                           .active = d.active,
                           .created_at = d.created_at,
                           .physical = d.physical.empty() ? "unknown" : d.physical,
                           .physical_since = d.physical_since.value_or(Time{}),
                           .last_contact_at = d.last_contact_at,
                           .battery_pct = d.battery_pct};
    // An informational device keeps empty facts, so no contract is held against what it reports.
    if (!t.informational) {
      std::set<std::string, std::less<>> remembered;
      if (auto it = stays_of.find(t.resource_id); it != stays_of.end()) {
        for (const store::SensorStay* st : it->second) {
          if (!SegmentHit(d, *st)) continue;
          // One stay can land in both lists. With today the 13th, nights 10 to 12 go to yesterday
          // only, 12 to 14 to both, and a stay starting on the 14th to neither.
          if (Covers(st->first_night, st->last_night, s.today)) {
            sub.facts.today.push_back(StayOf(*st, policy));
          }
          if (Covers(st->first_night, st->last_night, yesterday)) {
            sub.facts.yesterday.push_back(StayOf(*st, policy));
          }
          // Remembered even when the stay covers neither day, so that a release of a stay starting
          // tomorrow is still found below. Stays off this device's stretch never get here, and
          // their releases are left out with them.
          remembered.insert(st->allocation_id);
          if (st->vessel_id.empty()) continue;
          auto p = presences.find(st->vessel_id);
          if (p == presences.end()) continue;
          reconcile::Presence pr{.vessel_id = p->second.vessel_id,
                                 .state = p->second.state,
                                 .last_source = p->second.last_source,
                                 .presence_id = p->second.last_presence_id,
                                 .since = p->second.since};
          // A zero date means no return is expected; the optional then stays empty instead of
          // carrying a meaningless date.
          if (!p->second.expected_return_on.IsZero()) {
            pr.expected_return_on = p->second.expected_return_on;
          }
          sub.facts.presences[st->vessel_id] = std::move(pr);
        }
      }
      if (auto it = releases_of.find(t.resource_id); it != releases_of.end()) {
        for (const store::SensorRelease* r : it->second) {
          // Keeps releases that touch today or tomorrow. With today the 10th, nights 8 to 9 are
          // dropped, 11 to 12 kept and 12 to 13 dropped.
          if (!remembered.contains(r->allocation_id) || r->to_night.Before(s.today) ||
              r->from_night.After(tomorrow)) {
            continue;
          }
          reconcile::Release rel{.id = r->id,
                                 .allocation_id = r->allocation_id,
                                 .from_night = r->from_night,
                                 .to_night = r->to_night,
                                 .resold = !r->resold_allocation_id.empty(),
                                 .resale_status = r->resale_status};
          // The buyer's stay is attached only when it is among the loaded stays; otherwise the
          // release is still marked resold but has no resale stay.
          if (auto rs = stay_by_alloc.find(r->resold_allocation_id); rs != stay_by_alloc.end()) {
            rel.resale_stay = StayOf(*rs->second, policy);
          }
          sub.facts.releases.push_back(std::move(rel));
        }
      }
    }
    s.subjects[d.id] = std::move(sub);
  }
  return s;
}

// Writes the audit entry and the event through the caller's transaction, so they commit or roll
// back together with the alert change. A failing write is thrown on and not swallowed, which fails
// the caller's transaction too.
void Service::AlertEvent(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         const audit::Actor& actor, std::string_view action,
                         const store::SensorAlert& alert) const {
  if (d_.audit != nullptr) {
    json::Writer w;
    w.BeginObject();
    w.Key("kind").String(alert.kind);
    w.Key("status").String(alert.status);
    w.Key("device_id").String(alert.device_id);
    w.Key("condition_key").String(alert.condition_key);
    w.EndObject();
    try {
      d_.audit->Write(ctx, tx,
                      audit::InMarina(scope, actor, action, "sensor_alert", alert.id, w.Take()));
    } catch (const Error& e) {
      throw errors::Wrap(fmt::format("audit {}", action), e);
    }
  }
  if (d_.outbox != nullptr) {
    event::SensorAnomalyData data;
    data.alert_id = alert.id;
    data.kind = alert.kind;
    data.status = alert.status;
    data.device_id = alert.device_id;
    data.resource_type = alert.resource_type;
    data.resource_ids = {alert.resource_id};
    data.map_id = alert.map_id;
    d_.outbox->Write(ctx, tx, scope, "sensor.anomaly", data);
  }
}

// The savepoint confines a failed recording, so the alerts already written in the same transaction
// survive and the remaining actions go on. Returns true only when the presence was recorded, which
// is what the caller counts.
bool Service::RecordSensorPresence(const Context& ctx, store::Runner& tx,
                                   const store::MarinaScope& scope,
                                   const reconcile::RecordPresence& rec) const {
  if (d_.presence == nullptr) return false;
  tx.Exec(ctx, "SAVEPOINT sensor_presence");
  try {
    d_.presence->RecordSensorTx(ctx, tx, scope.ID(), scope.OrgID(), rec.vessel_id,
                                rec.allocation_id, rec.event, rec.at);
  } catch (const Error& e) {
    tx.Exec(ctx, "ROLLBACK TO SAVEPOINT sensor_presence");
    // Rolling back to a savepoint leaves it in place, so it is released as well; this runs once
    // per presence action, and they would otherwise pile up in the transaction.
    tx.Exec(ctx, "RELEASE SAVEPOINT sensor_presence");
    // These two refusals are expected answers to a sensor's guess and pass silently; other errors
    // are logged.
    if (!errors::Is(e, presence::kErrInvalidTransition) &&
        !errors::Is(e, presence::kErrSensorNotAllowed)) {
      d_.log.Warn("sensor presence refused", {{"marina_id", scope.ID()},
                                              {"vessel_id", rec.vessel_id},
                                              {"event", rec.event},
                                              {"error", std::string(e.what())}});
    }
    return false;
  }
  tx.Exec(ctx, "RELEASE SAVEPOINT sensor_presence");
  return true;
}

// The body may run again when the transaction is retried, so the clock reading, the snapshot and
// the counts are all made inside it and start afresh.
ReconcileResult Service::ReconcileMarina(const Context& ctx, const store::MarinaScope& scope) {
  ReconcileResult result = d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    ReconcileResult out;
    const Time now = Now();
    // Comes before the other reads, so that a second run locking the same settings waits here and
    // then sees the alerts this one wrote.
    store::SensorSettings settings = store::LockSensorSettings(c, tx, scope, now);
    // Inactive devices are included, unlike in Facts; the rules see their active flag.
    Snapshot snap = LoadSnapshot(c, tx, scope, SnapshotQuery{.now = now, .settings = settings});
    // The rules get the alerts not yet cleared, so they can tell which conditions have ended and
    // which are already reported.
    std::vector<reconcile::AlertKey> keys;
    for (const auto& a : store::UnclearedSensorAlerts(c, tx, scope)) {
      keys.push_back(reconcile::AlertKey{a.device_id, a.kind, a.condition_key});
    }
    std::vector<reconcile::Subject> subjects;
    subjects.reserve(snap.devices.size());
    std::map<std::string, const store::SensorWatchDevice*, std::less<>> device_of;
    for (const auto& d : snap.devices) {
      subjects.push_back(snap.subjects[d.id]);
      device_of[d.id] = &d;
    }
    std::vector<reconcile::Action> actions =
        reconcile::Evaluate(InputOf(snap, std::move(subjects), std::move(keys)));
    for (const auto& act : actions) {
      if (act.clear) {
        // Clearing goes by device and kind and can return several alerts; each gets its own event
        // and is counted.
        for (const auto& a : store::ClearSensorAlertCondition(c, tx, scope, act.clear->device_id,
                                                             act.clear->kind, now)) {
          AlertEvent(c, tx, scope, audit::SystemActor(), "sensor_alert.resolve", a);
          ++out.resolved;
        }
      } else if (act.open) {
        auto dev = device_of.find(act.open->device_id);
        if (dev == device_of.end()) continue;
        store::SensorAlert a;
        a.kind = act.open->kind;
        a.device_id = act.open->device_id;
        a.resource_type = dev->second->resource_type;
        a.resource_id = dev->second->resource_id;
        a.map_id = dev->second->map_id;
        a.condition_key = act.open->condition_key;
        a.refs = RefsJSON(act.open->refs);
        a.opened_at = a.created_at = a.updated_at = now;
        // False means no new alert was inserted, so a condition that persists over many runs is
        // neither announced nor counted again.
        if (store::InsertSensorAlertIfNew(c, tx, scope, a)) {
          AlertEvent(c, tx, scope, audit::SystemActor(), "sensor_alert.open", a);
          ++out.opened;
        }
      } else if (act.presence) {
        if (RecordSensorPresence(c, tx, scope, *act.presence)) ++out.presences;
      }
    }
    return out;
  });
  // Counted once committed: a retried transaction must not count its openings twice.
  metrics_.openings.fetch_add(result.opened);
  return result;
}

void Service::RunReconcile(const Context& ctx) {
  const auto start = std::chrono::steady_clock::now();
  struct Account {
    Metrics& m;
    std::chrono::steady_clock::time_point start;
    // Runs on every way out, including a throw, so failed runs are counted and timed too.
    ~Account() {
      int64_t took = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
      m.runs.fetch_add(1);
      m.run_nano.fetch_add(took);
      int64_t max = m.max_nano.load();
      // A failed exchange reloads max, so the loop ends once our value is stored or another thread
      // has stored one at least as large. With 5 in max and 8 taken, a rival's 9 ends it.
      while (took > max && !m.max_nano.compare_exchange_weak(max, took)) {
      }
    }
  } account{metrics_, start};

  std::vector<std::string> marinas = store::MarinasWithActiveSensors(ctx, *d_.db);
  std::optional<Error> first;
  for (const std::string& id : marinas) {
    store::MarinaScope scope;
    try {
      scope = store::SystemMarinaScope(ctx, *d_.db, id);
    } catch (const Error&) {
      // A marina whose scope cannot be resolved is passed over without a log entry and does not
      // count as a failure of the run.
      continue;
    }
    try {
      ReconcileMarina(ctx, scope);
    } catch (const Error& e) {
      d_.log.Warn("sensors reconcile failed", {{"marina_id", id}, {"error", std::string(e.what())}});
      // Only the first error is kept for the throw at the end; later ones appear in the log alone.
      if (!first) first = e;
    }
  }
  if (first) throw *first;
}

// Reduces the devices to one fact per resource for the day view. The snapshot is loaded before the
// day is compared, because "today" depends on the marina's zone; for another day only the
// threshold is returned.
occupancy::SensorFacts Service::Facts(const Context& ctx, store::Runner& runner,
                                      const store::MarinaScope& scope, std::string_view map_id,
                                      Date day, Time now) const {
  occupancy::SensorFacts out;
  now = store::UTC(now);
  Snapshot snap = LoadSnapshot(
      ctx, runner, scope,
      SnapshotQuery{.map_id = std::string(map_id), .active_only = true, .now = now});
  out.unexpected_after_minutes = snap.settings.unexpected_after_minutes;
  if (day != snap.today || snap.devices.empty()) return out;
  std::vector<reconcile::Subject> subjects;
  for (const auto& d : snap.devices) subjects.push_back(snap.subjects[d.id]);
  // The subjects are copied, not moved, because the loop below still reads them by index alongside
  // the devices.
  reconcile::Input in = InputOf(snap, subjects, {});
  // A mismatch counts only once the state has held for the threshold: at 60 minutes, a state 45
  // minutes old is not yet discrepant. The threshold must already be in out when this is called.
  auto discrepant = [&](const occupancy::engine::SensorFact& f) {
    return !f.informational && f.stable_minutes >= out.unexpected_after_minutes &&
           reconcile::Discrepancy(f.physical, f.expectation);
  };
  for (size_t i = 0; i < snap.devices.size(); ++i) {
    const auto& d = snap.devices[i];
    const reconcile::Subject& sub = subjects[i];
    const Target& t = snap.targets[d.id];
    auto [expectation, unused] = reconcile::ExpectedPhysical(in, sub);
    (void)unused;
    occupancy::engine::SensorFact f;
    f.physical = sub.physical;
    // An unset start gives 0; measured from the epoch it would look decades old and pass any
    // normal threshold. Part minutes are cut off, so 119 seconds count as 1.
    f.stable_minutes =
        IsZero(sub.physical_since)
            ? 0
            : static_cast<int>(
                  std::chrono::duration_cast<std::chrono::minutes>(now - sub.physical_since)
                      .count());
    f.expectation = expectation;
    f.informational = t.informational;
    // A pedestal device with a single berth behind it is filed under that berth; an informational
    // one stays under its own resource.
    const std::string key = t.informational ? d.resource_id : t.resource_id;
    auto it = out.by_resource.find(key);
    if (it == out.by_resource.end()) {
      // The first device in snapshot order supplies the fact. A later one replaces it only if it
      // is discrepant and the held one is not, so one agreeing sensor cannot hide another's
      // mismatch, and between two discrepant ones the earlier stays.
      out.by_resource.emplace(key, std::move(f));
    } else if (!discrepant(it->second) && discrepant(f)) {
      it->second = std::move(f);
    }
  }
  return out;
}

}  // namespace vorlo::sensor::watch
