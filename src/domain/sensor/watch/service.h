// The sensor watch: reconciles, marina by marina, what the berth sensors report with what the
// harbour expects, opening and clearing alerts and proposals and recording presences where the
// marina allows it; serves the physical facts to the occupancy day view. The rules are in
// sensor/reconcile; this service loads their facts (the snapshot) and applies their actions.
// Shared by request threads, the job runner and its own debounce thread: its state is the
// metrics (atomic) and the wake signals.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/log.h"
#include "base/time.h"
#include "calendar/date.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/auth/principal.h"
#include "domain/event/outbox.h"
#include "domain/occupancy/service.h"
#include "domain/sensor/nights/nights.h"
#include "domain/sensor/reconcile/reconcile.h"
#include "domain/sensor/watch/targets.h"
#include "jobs/wake.h"
#include "store/db/db.h"
#include "store/db/types.h"
#include "store/sensor_watch.h"
#include "store/sensors.h"

namespace vorlo::presence {
class Service;
}  // namespace vorlo::presence
namespace vorlo::maintenance {
class Service;
}  // namespace vorlo::maintenance

namespace vorlo::sensor::watch {

struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  const audit::Writer* audit = nullptr;   // absent: no audit entries
  const event::Outbox* outbox = nullptr;  // absent: no events
  log::Logger log;
  const presence::Service* presence = nullptr;  // absent: no automatic presences
  occupancy::Service* occupancy = nullptr;
  const maintenance::Service* maintenance = nullptr;
  // Raised by sensor ingest after each commit that confirmed a state change; absent: the
  // service has no wake signal of its own.
  std::shared_ptr<jobs::WakeSignal> wake;
  Duration raw_retention{};  // 0 or less: 30 days
  // The pause after passing a wake-up on: at most one reconcile request per pause.
  Duration debounce = std::chrono::seconds(2);
};

struct Metrics {
  std::atomic<int64_t> runs{0};
  std::atomic<int64_t> run_nano{0};
  std::atomic<int64_t> max_nano{0};
  std::atomic<int64_t> openings{0};
};

struct ReconcileResult {
  int64_t opened = 0;
  int64_t resolved = 0;
  int64_t presences = 0;

  bool operator==(const ReconcileResult&) const = default;
};

// What a snapshot is asked for.
struct SnapshotQuery {
  std::string map_id;
  std::optional<std::vector<std::string>> device_ids;
  std::string resource_type;
  std::string resource_id;
  bool active_only = false;
  Time now{};
  std::optional<store::SensorSettings> settings;  // the caller's, when it holds them
};

struct Snapshot {
  Time now{};
  std::shared_ptr<const calendar::Location> loc;
  calendar::Date today;
  store::SensorSettings settings;
  std::vector<store::SensorWatchDevice> devices;  // by code, then id
  std::map<std::string, Target> targets;
  std::map<std::string, reconcile::Subject> subjects;
};

// One alert as the office sees it: the codes of its device and resource and the actions this
// principal may take on it now (none unless it is open).
struct AlertView {
  store::SensorAlert alert;
  std::string device_code;    // empty when the device no longer exists
  std::string resource_code;  // empty when none is found
  std::vector<std::string> allowed_actions;

  reconcile::Refs ParsedRefs() const;
};

// Empty status: open alerts; "all": every status.
struct AlertFilter {
  std::string status;
  std::string kind;
  std::string map_id;
  std::string device_id;
};

// The actions an alert kind offers, in order; empty for an unknown kind.
const std::vector<std::string>& AlertActions(std::string_view kind);
// Whether the alert's kind offers the action; revoke_release only on nights known not to be
// resold, with the release named.
bool ActionAllowed(const store::SensorAlert& a, std::string_view action);
// Whether the principal holds the action's permission on the marina.
bool CanAct(const auth::Principal& p, const store::MarinaScope& scope, std::string_view action);

// What the office sends with an action on an alert. Only confirm_release reads the nights
// and the consent, only create_task the priority.
struct ActionInput {
  std::string action;  // dismiss, confirm_arrival, confirm_release, revoke_release, create_task
  std::string note;    // at most 500 characters
  std::optional<calendar::Date> from;
  std::optional<calendar::Date> to;
  bool consent_confirmed = false;
  std::string priority;  // empty: the task's default
};

// What a history is asked for. A device history reads only the range, readings and cursor.
struct HistoryQuery {
  std::string resource_type;  // berth, pedestal, dynamic_area
  std::string resource_id;
  std::string device_id;  // empty: every device of the resource
  std::optional<calendar::Date> from;
  std::optional<calendar::Date> to;
  bool include_readings = false;
  std::string cursor;
};

// One night of a history: the contract's view beside the sensors'.
struct NightRow {
  calendar::Date night;
  // free, contract, transit, released, released_resold, block, maintenance
  std::string contractual;
  std::string physical;     // occupied, free, unknown
  std::string presence;     // in_port, out, ashore; empty unless exactly one vessel is expected
  bool discrepancy = false;

  bool operator==(const NightRow&) const = default;
};

struct SensorHistory {
  std::string resource_type;
  std::string resource_id;
  std::vector<std::string> device_ids;
  calendar::Date from;
  calendar::Date to;
  std::string state_at_from = "unknown";
  std::vector<store::SensorStateChange> changes;
  std::vector<AlertView> alerts;
  std::vector<NightRow> nights;
  // Set when readings were asked for and the resource has devices.
  std::optional<std::vector<store::SensorReading>> readings;
  std::optional<Time> readings_from;
  std::string next_cursor;
};

struct SensorMapEntry {
  std::string device_id;
  std::string code;
  std::string resource_type;
  std::string resource_id;
  std::optional<int64_t> from_cm;
  std::optional<int64_t> to_cm;
  int64_t x_cm = 0;
  int64_t y_cm = 0;
  std::string physical = "unknown";
  std::optional<Time> physical_since;  // live map only
  std::string health;                  // live map only: ok, silent, offline, battery_low
  bool discrepancy = false;
  std::string expectation;  // occupied, free, either, none
  bool informational = false;
  std::vector<std::string> open_alerts;  // live map only
};

struct SensorMap {
  std::string map_id;
  std::optional<calendar::Date> date;  // set only for a past night
  Time generated_at{};
  std::vector<SensorMapEntry> entries;
};

// The readings cursor: the observed instant and device of a page's last reading, unpadded
// base64url of "<RFC 3339 instant> <device id>". Empty text: no cursor; anything else that
// does not decode is store::kErrInvalidCursor.
std::string EncodeReadingsCursor(const store::SensorReadingCursor& c);
std::optional<store::SensorReadingCursor> DecodeReadingsCursor(std::string_view text);
// The nights of a history: `to` defaults to today, `from` to seven days before `to`; at most
// 30 days apart.
std::pair<calendar::Date, calendar::Date> HistoryRange(calendar::Date today,
                                                       std::optional<calendar::Date> from,
                                                       std::optional<calendar::Date> to);
// One row per night from `first` to `last` out of the device-nights of those dates.
std::vector<NightRow> CombineNights(const std::vector<nights::SensorNight>& device_nights,
                                    calendar::Date first, calendar::Date last);
// ok, silent, offline or battery_low, in that order of precedence from silent down.
std::string Health(const store::SensorSettings& settings, Time now,
                   const store::SensorWatchDevice& device);
// The nights of a confirmed release: the proposal of the refs, narrowed from either side by
// the office, never widened; refs without a proposal or an allocation: kErrActionNotAllowed.
std::pair<calendar::Date, calendar::Date> ProposalRange(const ActionInput& in,
                                                        const reconcile::Refs& refs);
// One planned state and one planned health value of the demo seeding.
struct SeedState {
  const store::SensorWatchDevice* dev = nullptr;
  std::string state;  // occupied, free
  Time since{};
};
struct SeedHealth {
  const store::SensorWatchDevice* dev = nullptr;
  std::optional<Time> contact;
  std::optional<int64_t> battery;
};

std::vector<std::string> DeviceIDs(const std::vector<store::SensorWatchDevice>& devices);
// An instant in UTC, RFC 3339, the fraction only as long as needed.
std::string InstantText(Time t);

class Service final : public occupancy::SensorReader {
 public:
  explicit Service(Deps deps);
  ~Service() override;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // The signal that asks the job runner for a reconcile; null without Deps::wake.
  std::shared_ptr<jobs::WakeSignal> Wake() const { return wake_; }
  const Metrics& metrics() const { return metrics_; }

  // The job: every marina with active sensors, one after the other; a failing marina is logged
  // and the first failure thrown once all were tried.
  void RunReconcile(const Context& ctx);
  // One marina in one write transaction that first locks its sensor settings.
  ReconcileResult ReconcileMarina(const Context& ctx, const store::MarinaScope& scope);

  // The occupancy day view's facts of the map's active devices; none unless `day` is today.
  occupancy::SensorFacts Facts(const Context& ctx, store::Runner& runner,
                               const store::MarinaScope& scope, std::string_view map_id,
                               calendar::Date day, Time now) const override;

  // The facts of the devices asked for, read inside `runner`.
  Snapshot LoadSnapshot(const Context& ctx, store::Runner& runner,
                        const store::MarinaScope& scope, const SnapshotQuery& q) const;
  // What each device watches: its own resource, or for a pedestal device the one active berth
  // behind its socket (informational when none or several).
  std::map<std::string, Target> ResolveTargets(
      const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
      const std::vector<store::SensorWatchDevice>& devices) const;

  Duration RawRetention() const { return d_.raw_retention; }

  // Permission map.view. Newest first, 50 a page by default, at most 200.
  store::Page<AlertView> ListAlerts(const Context& ctx, const auth::Principal& p,
                                    std::string_view marina_id, std::string_view cursor,
                                    int64_t limit, const AlertFilter& filter) const;
  // Permission map.view; an alert missing from the marina is "auth: not found".
  AlertView GetAlert(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                     std::string_view alert_id) const;
  // Permission map.view, then the action's own. The alert is tested again first: one whose
  // situation is gone is resolved and the call fails with kErrAlertStale. The effect elsewhere
  // (arrival, release, revocation) commits in its service's transaction; the decision then in
  // one of its own. Answers the alert as it is after the decision.
  AlertView Act(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                std::string_view alert_id, int64_t expected_version, const ActionInput& in) const;

  // Permission map.view. What the sensors of one resource saw over at most 31 nights, beside
  // what the harbour expected; read in one transaction.
  SensorHistory History(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                        const HistoryQuery& q) const;
  // The same for one device, on its current resource.
  SensorHistory DeviceHistory(const Context& ctx, const auth::Principal& p,
                              std::string_view marina_id, std::string_view device_id,
                              const HistoryQuery& q) const;
  // Permission map.view. The active devices of a map (empty: the marina's first water map),
  // live, or as the night of `date` saw them when it lies before today.
  SensorMap Map(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                std::string_view map_id, std::optional<calendar::Date> date) const;

  // Permission harbor.configure. Whether the marina has active devices and no alert at all.
  bool Seedable(const Context& ctx, const auth::Principal& p, std::string_view marina_id) const;
  // Permission harbor.configure. Makes the demo situations true on devices that suit them and
  // runs one reconcile; zero counts and nothing written once the marina has any alert.
  ReconcileResult SeedDemo(const Context& ctx, const auth::Principal& p,
                           std::string_view marina_id);

  // The classified device-nights of the range, device by device.
  std::vector<nights::SensorNight> NightRows(
      const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
      const calendar::Location* zone, const std::vector<store::SensorWatchDevice>& devices,
      const std::map<std::string, Target>& targets, calendar::Date first,
      calendar::Date last) const;

 private:
  Time Now() const;
  // The principal's scope for `perm`, and the row `id` of `table` checked to exist there.
  store::MarinaScope Authorize(const Context& ctx, const auth::Principal& p,
                               std::string_view marina_id, auth::Permission perm,
                               std::string_view table = {}, std::string_view id = {}) const;
  std::vector<AlertView> Views(const Context& ctx, store::Runner& runner,
                               const store::MarinaScope& scope, const auth::Principal* p,
                               std::vector<store::SensorAlert> alerts) const;
  std::shared_ptr<const calendar::Location> Location(const Context& ctx, store::Runner& runner,
                                                     const store::MarinaScope& scope) const;
  // Records an automatic presence under a savepoint; a refusal only rolls the savepoint back.
  bool RecordSensorPresence(const Context& ctx, store::Runner& tx,
                            const store::MarinaScope& scope,
                            const reconcile::RecordPresence& rec) const;
  void AlertEvent(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                  const audit::Actor& actor, std::string_view action,
                  const store::SensorAlert& alert) const;
  void Debounce(std::stop_token stop);
  // Whether the alert no longer describes its device, judged on a fresh snapshot.
  bool Stale(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
             const store::SensorAlert& alert) const;
  // Resolves the alert's condition in a transaction of its own when the alert is still open at
  // `expected_version`; else kErrVersionMismatch.
  void ResolveStale(const Context& ctx, const store::MarinaScope& scope,
                    std::string_view alert_id, int64_t expected_version) const;
  // The outcome of the action's effect outside the alert; empty for dismiss and create_task.
  std::string Effect(const Context& ctx, const auth::Principal& p,
                     const store::MarinaScope& scope, const store::SensorAlert& alert,
                     int64_t expected_version, const ActionInput& in) const;
  void Decide(const Context& ctx, const auth::Principal& p, const store::MarinaScope& scope,
              std::string_view alert_id, int64_t expected_version, const ActionInput& in,
              const std::string& outcome) const;
  // Records a departure of the stay's vessel, expected back in 30 days.
  void SeedDeparture(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                     const reconcile::Stay* stay, Time at) const;
  void ApplySeedTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                   const std::vector<SeedState>& states, const std::vector<SeedHealth>& healths,
                   Time now) const;
  SensorHistory HistoryOf(const Context& ctx, const store::MarinaScope& scope,
                          const auth::Principal& p, std::string resource_type,
                          std::string resource_id, const std::string& device_id,
                          const HistoryQuery& q) const;
  std::vector<SensorMapEntry> PastEntries(const Context& ctx, store::Runner& runner,
                                          const store::MarinaScope& scope, const Snapshot& snap,
                                          calendar::Date date) const;

  Deps d_;
  Metrics metrics_;
  std::shared_ptr<jobs::WakeSignal> wake_;
  std::jthread debounce_;
};

// The rules' view of a snapshot: its instant, zone and settings with these subjects and keys.
reconcile::Input InputOf(const Snapshot& s, std::vector<reconcile::Subject> subjects,
                         std::vector<reconcile::AlertKey> open);
reconcile::RuleSettings SettingsOf(const store::SensorSettings& s);
// The refs as stored in an alert, members left out when empty ("resold" whenever set).
store::JSON RefsJSON(const reconcile::Refs& refs);
// The stored refs back; what does not decode stays empty.
reconcile::Refs ParseRefs(const store::JSON& refs);

}  // namespace vorlo::sensor::watch
