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
#include "domain/sensor/reconcile/reconcile.h"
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

// What a device is judged against.
struct Target {
  std::string resource_type;
  std::string resource_id;
  bool informational = false;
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
