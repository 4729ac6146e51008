/*
 * Exercises the sensor watch service against a database, together with the free functions it uses
 * for ranges, nights, health, refs and cursors. The fixture sets one berth with an annual mooring
 * beside one without, each watched by a sensor. The database tests rewrite a sensor's state
 * relative to the fixed now_, run the service and compare its result with the alert, audit and
 * outbox rows. Steps within a test build on each other: counts are cumulative, and a later step
 * relies on the alerts and versions left by an earlier one. The pure tests use tables of inputs
 * and read results and errors alike as strings.
 */
#include "domain/sensor/watch/service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/log_capture.h"
#include "domain/auth/errors.h"
#include "domain/event/testing_test.h"
#include "store/allocations.h"
#include "store/contracts.h"
#include "store/sensor_alerts.h"
#include "store/sensor_devices.h"
#include "store/db/errors.h"
#include "domain/sensor/watch/errors.h"

namespace vorlo::sensor::watch {
namespace {

using namespace std::chrono_literals;
using calendar::Date;

// The base situation shared by the database tests: B1 has a mooring, so a boat is expected there,
// while B2 expects none. D1 watches B1 and D2 watches B2, and both start as free with recent
// contact, which reconciles to no alert.
class WatchServiceTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    // The order of the setup matters: berths and devices store map_, the mooring needs both B1 and
    // vessel_, and the devices need the berth ids.
    map_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
              "updated_at) VALUES (?, ?, 'water', ?, 10000, 10000, ?, ?)",
              {map_, marina_.ID(), store::JSON(R"({"it":"Porto"})"), now_, now_});
    b1_ = AddBerth("B1");
    b2_ = AddBerth("B2");
    vessel_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, search_text, "
              "created_at, updated_at) VALUES (?, ?, 'Aria', 1100, 350, 'aria', ?, ?)",
              {vessel_, marina_.ID(), now_, now_});
    AddAnnualMooring(b1_);
    d1_ = AddDevice("D1", "berth", b1_);
    d2_ = AddDevice("D2", "berth", b2_);
    // No wake signal here, so tests drive reconciliation by calling it. WakeUpsAreDebounced
    // rebuilds the service with a signal of its own.
    Build(nullptr, 2s);
  }

  // Replaces the service under test. The old one is destroyed before the new one is constructed,
  // so its wake thread has ended and two services never work on the same fixture objects at once.
  void Build(std::shared_ptr<jobs::WakeSignal> wake, Duration pause) {
    svc_.reset();
    svc_ = std::make_unique<Service>(Deps{.db = &db(),
                                          .clock = &clock_,
                                          .audit = &audit_,
                                          .outbox = &outbox_,
                                          .log = logs_.logger(),
                                          .wake = std::move(wake),
                                          .debounce = pause});
  }

  // A code alone gives a berth with no pedestal. Passing a pedestal and socket creates the link
  // through which ResolveTargets can trace a pedestal sensor back to a berth.
  std::string AddBerth(std::string_view code, std::string_view pedestal = {},
                       std::string_view socket = {}) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
              "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, "
              "pedestal_id, pedestal_socket, active, created_at, updated_at) VALUES (?, ?, ?, ?, "
              "500, 700, 0, 400, 1200, 1200, 400, 'finger', ?, ?, ?, ?, ?)",
              {id, marina_.ID(), map_, code, store::Value::OrNull(pedestal),
               store::Value::OrNull(socket), true, now_, now_});
    return id;
  }

  // Gives the berth a holder for 2025 through three linked rows: the contract, a line carrying the
  // contract's id, and an allocation carrying the line's id. B1 expects a boat only while now_
  // falls inside these dates.
  void AddAnnualMooring(const std::string& berth) {
    store::Contract c;
    c.id = store::NewID();
    c.marina_id = marina_.ID();
    c.kind = "mooring";
    c.term = "annual";
    c.number = 1;
    c.year = 2025;
    c.status = "active";
    c.vessel_id = vessel_;
    c.starts_on = Date::FromCivil(2025, 1, 1);
    // The end date is the day after the last night: a contract ending on 1 January 2026 has 31
    // December 2025 as the allocation's last night.
    c.ends_on = Date::FromCivil(2026, 1, 1);
    c.channel = "desk";
    c.policy = store::JSON("{}");
    c.created_at = c.updated_at = now_;
    store::InsertContract(ctx_, db(), c);
    store::ContractLine l{.id = store::NewID(), .marina_id = marina_.ID(), .contract_id = c.id,
                          .seq = 1, .line_kind = "resource", .resource_type = "berth",
                          .resource_id = berth, .created_at = now_, .updated_at = now_};
    store::InsertContractLines(ctx_, db(), {l});
    store::Allocation a{.id = store::NewID(), .contract_line_id = l.id, .vessel_id = vessel_,
                        .resource_type = "berth", .resource_id = berth, .map_id = map_,
                        .first_night = c.starts_on, .last_night = Date::FromCivil(2025, 12, 31),
                        .kind = "contract", .created_at = now_, .updated_at = now_};
    store::InsertAllocation(ctx_, db(), marina_, a);
  }

  // Inserts the device together with a state row, so it counts as heard from at once. Tests that
  // need another situation overwrite that state with SetState.
  store::SensorDevice AddDevice(std::string_view code, std::string_view type,
                                std::string_view resource, std::string_view socket = {}) {
    store::SensorDevice d;
    d.id = store::NewID();
    d.marina_id = marina_.ID();
    d.external_id = "ext-" + std::string(code);
    d.code = std::string(code);
    d.kind = "ultrasonic";
    d.resource_type = std::string(type);
    d.resource_id = std::string(resource);
    d.pedestal_socket = std::string(socket);
    d.map_id = map_;
    d.created_at = d.updated_at = now_ - 24h;
    store::InsertSensorDevice(ctx_, db(), d);
    // Ten hours of steady free and contact one minute ago stay clear of the silence limit of 180
    // minutes, so a new device raises nothing by itself.
    SetState(d.id, "free", now_ - 10h, now_ - 1min);
    return d;
  }

  // Writes one contact time into both the observed and the contact field, so this helper cannot
  // express a device that still reports but has stopped measuring; the Health table covers that
  // case. Being an upsert, a second call replaces the first state. It records no state change and
  // no event, so history tests must insert changes themselves.
  void SetState(const std::string& device, std::string physical, Time since, Time contact) {
    store::SensorDeviceState st{.device_id = device, .marina_id = marina_.ID(),
                                .physical = std::move(physical), .physical_since = since,
                                .last_observed_at = contact, .last_contact_at = contact,
                                .battery_pct = 80, .updated_at = now_};
    store::UpsertSensorDeviceState(ctx_, db(), st);
  }

  // The query must return a row, since the result is dereferenced unchecked. A COUNT without GROUP
  // BY does so even on an empty table.
  int64_t Count(std::string_view sql) { return db().QueryRow(ctx_, sql)->Int(0); }

  // Renders each uncleared alert as device, kind and status. A dismissed alert can still be
  // uncleared, which is why the status is part of the text. Any device other than D1 is labelled
  // D2, so use this only where those two are the only ones with alerts. The order is that of the
  // store query.
  std::vector<std::string> Uncleared() {
    std::vector<std::string> out;
    for (const auto& a : store::UnclearedSensorAlerts(ctx_, db(), marina_)) {
      out.push_back((a.device_id == d1_.id ? "D1 " : "D2 ") + a.kind + " " + a.status);
    }
    return out;
  }

  std::string map_, b1_, b2_, vessel_;
  store::SensorDevice d1_, d2_;
  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  log::Capture logs_;
  // Declared last so that it is destroyed first: the service holds pointers to the clock, audit
  // writer, outbox and log above, and its thread must be gone before they are.
  std::unique_ptr<Service> svc_;
};

TEST_P(WatchServiceTest, ReconcileOpensResolvesAndReopensAlerts) {
  // Nothing to change: only the settings row appears.
  EXPECT_EQ(svc_->ReconcileMarina(ctx_, marina_), ReconcileResult{});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM sensor_settings"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log"), 0);

  // A boat on the free berth for 20 minutes, the moored boat's sensor silent for 4 hours.
  SetState(d2_.id, "occupied", now_ - 20min, now_ - 1min);
  // D1 reports the boat its mooring expects, so the only thing wrong is the silence: 4 hours
  // against a limit of 180 minutes. D2 is over its own limit of 15 minutes with 20.
  SetState(d1_.id, "occupied", now_ - 10h, now_ - 4h);
  EXPECT_EQ(svc_->ReconcileMarina(ctx_, marina_), (ReconcileResult{2, 0, 0}));
  EXPECT_EQ(Uncleared(), (std::vector<std::string>{"D1 device_silent open",
                                                   "D2 unexpected_occupied open"}));
  auto open = store::OpenSensorAlertsOf(ctx_, db(), marina_, {d2_.id});
  ASSERT_EQ(open.size(), 1u);
  // The key contains the start of the occupancy. That is what lets a repeated run recognise the
  // same situation and treat a later arrival as a different one.
  EXPECT_EQ(open[0].condition_key, "occ:" + reconcile::TimeKey(now_ - 20min));
  EXPECT_EQ(open[0].resource_id, b2_);
  EXPECT_EQ(ParseRefs(open[0].refs).physical_since, now_ - 20min);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'sensor_alert.open' AND "
                  "entity_type = 'sensor_alert'"),
            2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'sensor.anomaly'"), 2);
  EXPECT_EQ(svc_->metrics().openings.load(), 2);

  // Same conditions: nothing new.
  EXPECT_EQ(svc_->ReconcileMarina(ctx_, marina_), ReconcileResult{});

  // A new occupancy start: the old alert resolves and a new one opens in the same run.
  SetState(d2_.id, "occupied", now_ - 16min, now_ - 1min);
  EXPECT_EQ(svc_->ReconcileMarina(ctx_, marina_), (ReconcileResult{1, 1, 0}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'sensor_alert.resolve'"), 1);

  // The device heard again and the berth free: both clear.
  SetState(d2_.id, "free", now_ - 1min, now_);
  SetState(d1_.id, "occupied", now_ - 10h, now_);
  EXPECT_EQ(svc_->ReconcileMarina(ctx_, marina_), (ReconcileResult{0, 2, 0}));
  EXPECT_TRUE(Uncleared().empty());
  // Three rows: the silence of D1, and two occupancies of D2, one starting 20 minutes ago and one
  // 16 minutes ago.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM sensor_alerts WHERE status = 'resolved' AND "
                  "cleared_at IS NOT NULL"),
            3);

  // The job walks every marina with active sensors and counts its runs.
  SetState(d2_.id, "occupied", now_ - 30min, now_);
  svc_->RunReconcile(ctx_);
  // The five direct ReconcileMarina calls above do not count as runs; only the job entry point
  // raises this counter.
  EXPECT_EQ(svc_->metrics().runs.load(), 1);
  EXPECT_EQ(Uncleared(), (std::vector<std::string>{"D2 unexpected_occupied open"}));
}

TEST_P(WatchServiceTest, DismissedAlertIsNotReopenedAndClearsSilently) {
  SetState(d2_.id, "occupied", now_ - 20min, now_);
  svc_->ReconcileMarina(ctx_, marina_);
  store::SensorAlert a = store::OpenSensorAlertsOf(ctx_, db(), marina_, {d2_.id}).at(0);
  a.status = "dismissed";
  a.decided_at = now_;
  // The version read with the alert is handed back as the expected one, as a real decision would
  // do. The write goes straight to the store, so no audit row or event comes from it.
  store::UpdateSensorAlertDecision(ctx_, db(), marina_, a, a.version, now_);
  // The boat is still there, and the dismissed, uncleared alert holds the same condition key, so
  // the run neither opens a second alert nor counts a change.
  EXPECT_EQ(svc_->ReconcileMarina(ctx_, marina_), ReconcileResult{});
  SetState(d2_.id, "free", now_, now_);
  // The condition ends, which stamps cleared_at but leaves the status as dismissed. The result
  // stays empty because this is not counted as a resolution.
  EXPECT_EQ(svc_->ReconcileMarina(ctx_, marina_), ReconcileResult{});
  store::SensorAlert after = store::GetSensorAlert(ctx_, db(), marina_, a.id);
  EXPECT_EQ(after.status, "dismissed");
  EXPECT_TRUE(after.cleared_at.has_value());
  // The single event dates from the opening; neither the dismissal nor the clearing added one.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'sensor.anomaly'"), 1);
}

TEST_P(WatchServiceTest, TargetsAndFactsForTheDayView) {
  std::string pedestal = store::NewID();
  db().Exec(ctx_,
            "INSERT INTO pedestals (id, marina_id, map_id, code, x_cm, y_cm, sockets, created_at, "
            "updated_at) VALUES (?, ?, ?, 'P1', 0, 0, ?, ?, ?)",
            {pedestal, marina_.ID(), map_, store::JSON(R"(["S1","S2"])"), now_, now_});
  // Socket S1 serves one berth and S2 serves two. The three pedestal devices below therefore cover
  // a unique match, an ambiguous one and no socket at all.
  std::string b3 = AddBerth("B3", pedestal, "S1");
  AddBerth("B4", pedestal, "S2");
  AddBerth("B5", pedestal, "S2");
  store::SensorDevice p1 = AddDevice("P1", "pedestal", pedestal, "S1");
  store::SensorDevice p2 = AddDevice("P2", "pedestal", pedestal, "S2");
  store::SensorDevice p3 = AddDevice("P3", "pedestal", pedestal);
  auto targets = svc_->ResolveTargets(
      ctx_, db(), marina_, store::SensorWatchDevices(ctx_, db(), marina_, {}));
  // A pedestal sensor stands for a berth only when its socket leads to exactly one: P1 becomes B3.
  // P2 could mean B4 or B5, and P3 names no socket, so both are informational and judge no berth.
  EXPECT_EQ(targets[p1.id].resource_id, b3);
  EXPECT_TRUE(targets[p2.id].informational);
  EXPECT_TRUE(targets[p3.id].informational);
  EXPECT_EQ(targets[d1_.id].resource_id, b1_);

  // B2 free but occupied; B1 moored but free for 10 hours; P2 informational.
  SetState(d2_.id, "occupied", now_ - 20min, now_);
  // The day has to be taken in the marina's zone. Around midnight the UTC date can differ, and
  // facts for a day other than today come back empty.
  const Date today = calendar::In(now_, calendar::LoadLocation("Europe/Rome").get());
  occupancy::SensorFacts f = svc_->Facts(ctx_, db(), marina_, map_, today, now_);
  EXPECT_EQ(f.unexpected_after_minutes, 15);
  // Asserted first because operator[] on a map inserts a default entry for a missing key, which
  // would hide that the berth was absent.
  ASSERT_TRUE(f.by_resource.contains(b2_));
  EXPECT_EQ(f.by_resource[b2_].physical, "occupied");
  EXPECT_EQ(f.by_resource[b2_].stable_minutes, 20);
  EXPECT_EQ(f.by_resource[b2_].expectation, "free");
  EXPECT_EQ(f.by_resource[b1_].expectation, "occupied");
  EXPECT_EQ(f.by_resource[b3].expectation, "free");
  // Informational devices are filed under the pedestal itself, with the expectation "none", so
  // they can be shown without ever contradicting a contract.
  EXPECT_TRUE(f.by_resource[pedestal].informational);
  EXPECT_EQ(f.by_resource[pedestal].expectation, "none");

  // A sensor reading says nothing about a day to come, so tomorrow has no entries. The threshold
  // is still filled in, since it comes from the settings and not from a device.
  occupancy::SensorFacts tomorrow = svc_->Facts(ctx_, db(), marina_, map_, today.AddDays(1), now_);
  EXPECT_TRUE(tomorrow.by_resource.empty());
  EXPECT_EQ(tomorrow.unexpected_after_minutes, 15);
}

TEST_P(WatchServiceTest, WakeUpsAreDebounced) {
  auto incoming = std::make_shared<jobs::WakeSignal>();
  Build(incoming, 300ms);
  // Polls in real time, because the pause runs on the service's own thread. A successful TryTake
  // consumes the signal, so each true result accounts for one wake-up. It needs a service built
  // with a wake signal; otherwise Wake() is null.
  auto wait_raised = [&](Duration within) {
    auto until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
      if (svc_->Wake()->TryTake()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  };
  for (int i = 0; i < 10; ++i) incoming->Raise();
  // The 2-second allowance is far longer than the 300 ms pause, which leaves room for a slow
  // machine.
  EXPECT_TRUE(wait_raised(2s));
  incoming->Raise();
  // The 100 ms window must stay well below the 300 ms pause given to Build; shortening that pause
  // would make this check depend on scheduling.
  EXPECT_FALSE(wait_raised(100ms));  // inside the pause
  EXPECT_TRUE(wait_raised(2s));      // after it
  svc_.reset();                      // the thread stops with the service
  Build(nullptr, 2s);
  EXPECT_EQ(svc_->Wake(), nullptr);
}

// Builds a user whose one grant covers the given marina, so passing other_ yields a stranger to
// marina_. The id "u" has no row in users, and a test that records a decision replaces it with a
// real one.
auth::Principal As(const store::MarinaScope& scope, auth::Role role) {
  return auth::Principal{.kind = "user", .user_id = "u", .grants = {{scope.OrgID(), scope.ID(), role}}};
}

TEST_P(WatchServiceTest, AlertListAndViews) {
  SetState(d2_.id, "occupied", now_ - 20min, now_);
  SetState(d1_.id, "occupied", now_ - 10h, now_ - 4h);
  svc_->ReconcileMarina(ctx_, marina_);
  auth::Principal owner = As(marina_, auth::Role::kOwner);
  auth::Principal viewer = As(marina_, auth::Role::kViewer);

  // An empty cursor starts at the beginning, and a limit of 0 still returns both alerts rather
  // than none.
  store::Page<AlertView> page = svc_->ListAlerts(ctx_, owner, marina_.ID(), "", 0, {});
  ASSERT_EQ(page.items.size(), 2u);
  // Selects by kind so the test does not depend on the page order. This is a reference into page,
  // which must stay alive for as long as silent is used.
  const AlertView& silent = page.items[0].alert.kind == "device_silent" ? page.items[0] : page.items[1];
  EXPECT_EQ(silent.device_code, "D1");
  EXPECT_EQ(silent.resource_code, "B1");
  EXPECT_EQ(silent.allowed_actions, (std::vector<std::string>{"create_task", "dismiss"}));
  // The same alert offers a viewer nothing: the allowed actions depend on the role as well as on
  // the alert.
  EXPECT_TRUE(svc_->GetAlert(ctx_, viewer, marina_.ID(), silent.alert.id).allowed_actions.empty());

  // Status filter: empty is open only, "all" every status; paging keeps the cursor.
  store::SensorAlert dismissed = silent.alert;
  dismissed.status = "dismissed";
  dismissed.decided_at = now_;
  store::UpdateSensorAlertDecision(ctx_, db(), marina_, dismissed, dismissed.version, now_);
  struct Case {
    AlertFilter filter;
    size_t want;
  };
  // The alert of D1 is now dismissed and that of D2 open. The default filter finds one, "all"
  // finds two, and the device filter on D2 finds one.
  for (const Case& c : std::vector<Case>{{{}, 1},
                                         {{.status = "all"}, 2},
                                         {{.status = "dismissed"}, 1},
                                         {{.status = "all", .kind = "battery_low"}, 0},
                                         {{.status = "all", .device_id = d2_.id}, 1}}) {
    EXPECT_EQ(svc_->ListAlerts(ctx_, owner, marina_.ID(), "", 0, c.filter).items.size(), c.want)
        << c.filter.status << c.filter.kind;
  }
  // With a limit of 1 and two matches, a next cursor must be present. It is passed back with the
  // same filter, and the second page must hold the other alert.
  store::Page<AlertView> first = svc_->ListAlerts(ctx_, owner, marina_.ID(), "", 1, {.status = "all"});
  ASSERT_FALSE(first.next_cursor.empty());
  store::Page<AlertView> second =
      svc_->ListAlerts(ctx_, owner, marina_.ID(), first.next_cursor, 1, {.status = "all"});
  ASSERT_EQ(second.items.size(), 1u);
  EXPECT_NE(second.items[0].alert.id, first.items[0].alert.id);
  // The owner could act on this alert while it was open; once decided, it offers nothing more.
  EXPECT_TRUE(svc_->GetAlert(ctx_, owner, marina_.ID(), silent.alert.id).allowed_actions.empty());

  // Another marina's member, or an alert of another marina, finds nothing.
  auth::Principal stranger = As(other_, auth::Role::kOwner);
  EXPECT_THROW(svc_->GetAlert(ctx_, stranger, marina_.ID(), silent.alert.id), Error);
  try {
    // Here the caller has a valid grant, but on the marina being asked, which does not own the
    // alert. The error is the same not-found, so it does not reveal that the id exists elsewhere.
    svc_->GetAlert(ctx_, As(other_, auth::Role::kOwner), other_.ID(), silent.alert.id);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, auth::kErrNotFound)) << e.what();
  }
}

TEST(WatchRefsTest, RefsRoundTrip) {
  const Time t = Time(std::chrono::sys_days(std::chrono::year(2025) / 6 / 1)) + 10h + 500ms;
  struct Case {
    reconcile::Refs refs;
    std::string json;
  };
  // Unset fields are left out of the JSON, yet resold set to false is written, since false and
  // unset mean different things. Fractions of a second are kept without trailing zeros: 500 ms
  // becomes .5.
  std::vector<Case> cases = {
      {{}, "{}"},
      {{.release_id = "r", .resold = false}, R"({"release_id":"r","resold":false})"},
      {{.allocation_id = "a", .proposed_from = Date::FromCivil(2025, 6, 2),
        .proposed_to = Date::FromCivil(2025, 6, 9), .physical_since = t},
       R"({"allocation_id":"a","proposed_from":"2025-06-02","proposed_to":"2025-06-09","physical_since":"2025-06-01T10:00:00.5Z"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RefsJSON(c.refs).bytes(), c.json);
    EXPECT_EQ(ParseRefs(RefsJSON(c.refs)), c.refs) << c.json;
  }
  // Text that cannot be parsed gives empty refs instead of an error, so one bad row cannot stop a
  // reader.
  EXPECT_EQ(ParseRefs(store::JSON("not json")), reconcile::Refs{});
  // 30 February does not exist, so that field alone is dropped and vessel_id survives.
  EXPECT_EQ(ParseRefs(store::JSON(R"({"proposed_from":"2025-02-30","vessel_id":"v"})")),
            (reconcile::Refs{.vessel_id = "v"}));
}

// The sentinel (or validation field code) an action raises; empty when it succeeds.
std::string Outcome(const std::function<void()>& fn) {
  // Turns a call into one comparable string. Validation errors are tested for first, because they
  // are reported by field and code, such as "note too_long", and not by their message. Only the
  // first field is shown. Exceptions that are not an Error pass through and fail the test.
  try {
    fn();
    return "";
  } catch (const Error& e) {
    if (const auto* v = errors::As<auth::ValidationError>(e)) {
      return v->fields.at(0).field + " " + v->fields.at(0).code;
    }
    return e.what();
  }
}

TEST_P(WatchServiceTest, ActDecidesChecksAndResolvesStaleAlerts) {
  SetState(d2_.id, "occupied", now_ - 20min, now_);
  SetState(d1_.id, "occupied", now_ - 10h, now_ - 4h);
  svc_->ReconcileMarina(ctx_, marina_);
  auth::Principal owner = As(marina_, auth::Role::kOwner);
  owner.user_id = store::NewID();
  // The decision stores the deciding user's id and is compared with it later, so this owner gets a
  // row in users.
  db().Exec(ctx_,
            "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?, ?, 'O', ?, ?)",
            {owner.user_id, "o@example.org", now_, now_});
  auth::Principal viewer = As(marina_, auth::Role::kViewer);
  const store::SensorAlert occ = store::OpenSensorAlertsOf(ctx_, db(), marina_, {d2_.id}).at(0);
  const store::SensorAlert silent = store::OpenSensorAlertsOf(ctx_, db(), marina_, {d1_.id}).at(0);
  const std::string note500(500, 'x');
  std::string accented;
  for (int i = 0; i < 500; ++i) accented += "\xC3\xA8";  // 500 characters, 1000 bytes

  struct Case {
    const char* name;
    const auth::Principal* p;
    const store::SensorAlert* alert;
    int64_t version;
    ActionInput in;
    std::string want;
  };
  // The cases pin the order of the checks as well as the refusals. The first uses a viewer with an
  // unknown action and must report the action, not the missing permission. Fresh alerts have
  // version 1, so sending 2 is a mismatch.
  const std::vector<Case> refused = {
      {"unknown action before permission", &viewer, &occ, 1, {.action = "close"}, "action invalid"},
      {"no permission", &viewer, &occ, 1, {.action = "dismiss"}, "auth: forbidden"},
      {"note too long", &owner, &occ, 1, {.action = "dismiss", .note = note500 + "y"},
       "note too_long"},
      {"stale version", &owner, &occ, 2, {.action = "dismiss"}, "sensor watch: version mismatch"},
      {"action not of the kind", &owner, &occ, 1, {.action = "create_task"},
       "sensor watch: action not allowed"},
      {"no maintenance service", &owner, &silent, 1, {.action = "create_task"},
       "sensor watch: action not allowed"},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(Outcome([&] { svc_->Act(ctx_, *c.p, marina_.ID(), c.alert->id, c.version, c.in); }),
              c.want)
        << c.name;
  }
  // Whole rows are compared, so a refused action may not touch any field, the version included.
  EXPECT_EQ(store::GetSensorAlert(ctx_, db(), marina_, occ.id), occ);
  EXPECT_EQ(store::GetSensorAlert(ctx_, db(), marina_, silent.id), silent);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action LIKE 'sensor_alert.%' AND "
                  "action <> 'sensor_alert.open'"),
            0);

  // A note of 500 characters is taken whatever its bytes; the decision raises the version.
  AlertView v = svc_->Act(ctx_, owner, marina_.ID(), occ.id, 1,
                          {.action = "dismiss", .note = accented});
  EXPECT_EQ(v.alert.status, "dismissed");
  EXPECT_EQ(v.alert.version, 2);
  EXPECT_EQ(v.alert.note, accented);
  EXPECT_EQ(v.alert.decided_by_user_id, owner.user_id);
  // Dismissing creates nothing that the alert could point to, so the reference stays empty.
  EXPECT_TRUE(v.alert.outcome_ref.empty());
  EXPECT_TRUE(v.allowed_actions.empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'sensor_alert.dismiss'"), 1);
  // Version 2 is the current one, so this refusal comes from the alert being already decided and
  // not from a version mismatch.
  EXPECT_EQ(
      Outcome([&] { svc_->Act(ctx_, owner, marina_.ID(), occ.id, 2, {.action = "dismiss"}); }),
            "sensor watch: action not allowed");

  // The silent device spoke again: dismissing finds the alert gone, resolves it and says so.
  SetState(d1_.id, "occupied", now_ - 10h, now_);
  // Act checks the condition again before deciding. The stored alert is still open at version 1,
  // but the device now has contact at now_, so there is nothing left to dismiss.
  EXPECT_EQ(
      Outcome([&] { svc_->Act(ctx_, owner, marina_.ID(), silent.id, 1, {.action = "dismiss"}); }),
      "sensor watch: alert stale");
  // The call threw, yet the resolution and its audit row are stored. Whatever signals staleness
  // must therefore not roll back the transaction that resolved the alert.
  store::SensorAlert after = store::GetSensorAlert(ctx_, db(), marina_, silent.id);
  EXPECT_EQ(after.status, "resolved");
  // A resolution by the system is not a user's decision, so no decision time is set.
  EXPECT_FALSE(after.decided_at.has_value());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'sensor_alert.resolve'"), 1);

  // An alert of another marina is not found there.
  EXPECT_EQ(Outcome([&] {
              svc_->Act(ctx_, As(other_, auth::Role::kOwner), other_.ID(), occ.id, 2,
                        {.action = "dismiss"});
            }),
            "auth: not found");
}

TEST(WatchPureTest, ProposalRangeNarrowsNeverWidens) {
  const Date d1 = Date::FromCivil(2025, 6, 10);
  // Both ends belong to the proposal: 10 June plus 6 days gives 10 to 16 June, seven days.
  const reconcile::Refs refs{.allocation_id = "a", .proposed_from = d1,
                             .proposed_to = d1.AddDays(6)};
  struct Case {
    std::optional<Date> from, to;
    std::string want;  // "first..last" or the error
  };
  // A missing bound takes the proposed one. One day before the start (9 June) and one day past the
  // end (17 June) are refused under the field that strayed. When each bound lies inside but they
  // are reversed, 13 to 12 June, the error goes to "to".
  const std::vector<Case> cases = {
      {{}, {}, "2025-06-10..2025-06-16"},
      {d1.AddDays(1), {}, "2025-06-11..2025-06-16"},
      {{}, d1.AddDays(2), "2025-06-10..2025-06-12"},
      {d1.AddDays(-1), {}, "from outside_proposal"},
      {d1.AddDays(7), {}, "from outside_proposal"},
      {{}, d1.AddDays(7), "to outside_proposal"},
      {d1.AddDays(3), d1.AddDays(2), "to outside_proposal"},
  };
  for (const Case& c : cases) {
    // A successful range is thrown as an Error so that Outcome hands back both values and refusals
    // as text for one comparison.
    std::string got = Outcome([&] {
      auto [f, l] = ProposalRange({.action = "confirm_release", .from = c.from, .to = c.to}, refs);
      throw Error(f.String() + ".." + l.String());
    });
    EXPECT_EQ(got, c.want);
  }
  // Refs with a first day but no last day hold no complete proposal, so there is no range to
  // narrow and the action itself is refused.
  EXPECT_EQ(Outcome([&] { ProposalRange({}, reconcile::Refs{.proposed_from = d1}); }),
            "sensor watch: action not allowed");
}

TEST(WatchPureTest, HistoryRangeNightsHealthAndCursor) {
  const Date today = Date::FromCivil(2025, 6, 15);
  struct Range {
    std::optional<Date> from, to;
    std::string want;
  };
  // A missing end becomes today, and a missing start becomes seven days before the end, so asking
  // for nothing covers 8 to 15 June. A span of 30 days passes and 31 does not. A start of tomorrow
  // with no end fails, because the end falls back to today.
  for (const Range& c : std::vector<Range>{
           {{}, {}, "2025-06-08..2025-06-15"},
           {{}, Date::FromCivil(2025, 6, 1), "2025-05-25..2025-06-01"},
           {Date::FromCivil(2025, 6, 14), {}, "2025-06-14..2025-06-15"},
           {today, today, "2025-06-15..2025-06-15"},
           {today.AddDays(-30), today, "2025-05-16..2025-06-15"},
           {today.AddDays(-31), today, "to range_too_long"},
           {today.AddDays(1), {}, "to before_from"},
       }) {
    std::string got = Outcome([&] {
      auto [f, l] = HistoryRange(today, c.from, c.to);
      throw Error(f.String() + ".." + l.String());
    });
    EXPECT_EQ(got, c.want);
  }
  try {
    // The table has already shown that this call throws. Here the same error must also match the
    // sentinel, so callers can test for it without reading field codes.
    HistoryRange(today, today.AddDays(-31), today);
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrRangeTooLong));
  }

  // Occupied wins over free, free over unknown; the last non-free contractual state wins.
  auto night = [&](std::string dev, int day, std::string contractual, std::string physical) {
    return nights::SensorNight{.device_id = std::move(dev), .night = Date::FromCivil(2025, 6, day),
                               .contractual = std::move(contractual),
                               .physical = std::move(physical)};
  };
  // Two devices on one resource merge into one row per night, with both end dates included. On
  // night 2 a contract meets a free reading, which is a discrepancy. On night 3 the reading is
  // unknown, so nothing can be contradicted. Night 4 has no input and is filled in as free and
  // unknown.
  std::vector<NightRow> rows = CombineNights(
      {night("a", 1, "free", "free"), night("b", 1, "contract", "occupied"),
       night("a", 2, "contract", "free"), night("b", 2, "free", "unknown"),
       night("a", 3, "released", "unknown")},
      Date::FromCivil(2025, 6, 1), Date::FromCivil(2025, 6, 4));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (NightRow{Date::FromCivil(2025, 6, 1), "contract", "occupied", "", false}));
  EXPECT_EQ(rows[1], (NightRow{Date::FromCivil(2025, 6, 2), "contract", "free", "", true}));
  EXPECT_EQ(rows[2], (NightRow{Date::FromCivil(2025, 6, 3), "released", "unknown", "", false}));
  EXPECT_EQ(rows[3], (NightRow{Date::FromCivil(2025, 6, 4), "free", "unknown", "", false}));

  const Time now = Time(std::chrono::sys_days(std::chrono::year(2025) / 6 / 15)) + 12h;
  store::SensorSettings settings;  // silent 180, offline 30, battery 20
  // The trailing underscore keeps this local type from hiding the function Health called in the
  // loop.
  struct Health_ {
    std::optional<Time> contact, observed;
    std::optional<int64_t> battery;
    std::string want;
  };
  // Silence is tested before offline, and offline before battery: a charge of 5 still reports
  // silent. The time limits include their own value, so exactly 180 and 30 minutes count while 29
  // does not. The battery limit excludes it: 20 is ok and 19 is low. Contact without any
  // observation is offline.
  for (const Health_& c : std::vector<Health_>{
           {{}, {}, {}, "silent"},  // never heard, created a day ago
           {now - 1min, {}, {}, "offline"},
           {now - 1min, now - 30min, 90, "offline"},
           {now - 1min, now - 29min, 20, "ok"},
           {now - 1min, now - 1min, 19, "battery_low"},
           {now - 180min, now - 1min, 5, "silent"},
       }) {
    store::SensorWatchDevice d{.created_at = now - 24h, .last_contact_at = c.contact,
                               .last_observed_at = c.observed, .battery_pct = c.battery};
    EXPECT_EQ(Health(settings, now, d), c.want);
  }

  // The extra 1500 microseconds show that the cursor keeps precision below a millisecond; rounding
  // there could skip or repeat readings between pages.
  const store::SensorReadingCursor cur{now + 1500us, "dev-1"};
  EXPECT_EQ(DecodeReadingsCursor(EncodeReadingsCursor(cur)), cur);
  EXPECT_EQ(DecodeReadingsCursor(""), std::nullopt);
  // Decoding is strict: padding added at the end or a line break inserted in the middle spoils an
  // otherwise valid cursor.
  for (const std::string& bad :
       std::vector<std::string>{"!!", EncodeReadingsCursor(cur) + "=", "bm90IGEgdGltZQ",
                                EncodeReadingsCursor(cur).insert(4, "\n")}) {
    EXPECT_EQ(Outcome([&] { DecodeReadingsCursor(bad); }), "store: invalid cursor") << bad;
  }
}

TEST_P(WatchServiceTest, HistoryAndMap) {
  auth::Principal owner = As(marina_, auth::Role::kOwner);
  // D2 saw a boat on the free berth from 21:00 to 02:00 local time on the night of 13 June.
  const auto rome = calendar::LoadLocation("Europe/Rome");
  const Date night = Date::FromCivil(2025, 6, 13);
  const Time arrive = night.Time(rome.get()) + 21h;
  // The second change starts from the state the first one ended in, so the two form one continuous
  // stay of five hours.
  for (auto [from, to, at] : {std::tuple{"unknown", "occupied", arrive},
                              std::tuple{"occupied", "free", arrive + 5h}}) {
    store::SensorStateChange ch{.marina_id = marina_.ID(), .device_id = d2_.id,
                                .resource_type = "berth", .resource_id = b2_, .map_id = map_,
                                .from_state = from, .to_state = to, .at = at,
                                .reason = "readings", .created_at = at};
    store::InsertSensorStateChange(ctx_, db(), ch);
  }
  SensorHistory h = svc_->History(ctx_, owner, marina_.ID(),
                                  {.resource_type = "berth", .resource_id = b2_,
                                   .from = night, .to = night.AddDays(1),
                                   .include_readings = true});
  EXPECT_EQ(h.device_ids, std::vector<std::string>{d2_.id});
  EXPECT_EQ(h.changes.size(), 2u);
  ASSERT_EQ(h.nights.size(), 2u);
  EXPECT_EQ(h.nights[0].physical, "occupied");  // 4 h of the 8-h window: occupied wins
  EXPECT_EQ(h.nights[0].contractual, "free");
  EXPECT_TRUE(h.nights[0].discrepancy);
  // Nothing changed during the second night. The free state reached at 02:00 carries forward,
  // which gives a known reading instead of unknown.
  EXPECT_EQ(h.nights[1].physical, "free");
  EXPECT_FALSE(h.nights[1].discrepancy);
  // Readings were asked for and the berth has a device, so the list is present although none were
  // stored. For a berth without devices, below, it is absent.
  ASSERT_TRUE(h.readings.has_value());
  EXPECT_TRUE(h.readings->empty());
  EXPECT_TRUE(h.next_cursor.empty());

  // Defaults, a resource without devices, and the refusals.
  std::string b3 = AddBerth("B3");
  SensorHistory empty = svc_->History(ctx_, owner, marina_.ID(),
                                      {.resource_type = "berth", .resource_id = b3,
                                       .include_readings = true});
  // The default range is today and the seven days before it, and each night gets a row even with
  // no device to fill it.
  EXPECT_EQ(empty.nights.size(), 8u);
  EXPECT_EQ(empty.state_at_from, "unknown");
  EXPECT_FALSE(empty.readings.has_value());
  // The resource type is checked before its id, and an id that is well formed but unknown is not
  // found. The last query does not ask for readings, yet its bad cursor is still refused.
  for (auto [q, want] : std::vector<std::pair<HistoryQuery, std::string>>{
           {{}, "resource_type required"},
           {{.resource_type = "boat", .resource_id = b2_}, "resource_type invalid"},
           {{.resource_type = "berth"}, "resource_id required"},
           {{.resource_type = "berth", .resource_id = store::NewID()}, "auth: not found"},
           {{.resource_type = "berth", .resource_id = b2_, .cursor = "%%"},
            "store: invalid cursor"},
       }) {
    EXPECT_EQ(Outcome([&] { svc_->History(ctx_, owner, marina_.ID(), q); }), want);
  }
  // The device leads to the berth it watches, and equal bounds give a single night.
  SensorHistory dev = svc_->DeviceHistory(ctx_, owner, marina_.ID(), d2_.id,
                                          {.from = night, .to = night});
  EXPECT_EQ(dev.resource_id, b2_);
  EXPECT_EQ(dev.nights.size(), 1u);
  EXPECT_EQ(Outcome([&] { svc_->DeviceHistory(ctx_, owner, marina_.ID(), store::NewID(), {}); }),
            "auth: not found");

  // The live map: health and open alerts; a past night: neither, its own expectation.
  SetState(d2_.id, "occupied", now_ - 20min, now_);
  svc_->ReconcileMarina(ctx_, marina_);
  // An empty map id resolves to the marina's map, here the only one the fixture made, and no date
  // asks for the live view.
  SensorMap live = svc_->Map(ctx_, owner, marina_.ID(), "", std::nullopt);
  EXPECT_EQ(live.map_id, map_);
  EXPECT_FALSE(live.date.has_value());
  // B3 was added above without a sensor, so it has no entry; the map lists D1 and D2.
  ASSERT_EQ(live.entries.size(), 2u);
  const SensorMapEntry& e2 = live.entries[1];
  EXPECT_EQ(e2.code, "D2");
  EXPECT_EQ(e2.physical, "occupied");
  EXPECT_EQ(e2.health, "ok");
  EXPECT_EQ(e2.expectation, "free");
  EXPECT_TRUE(e2.discrepancy);
  EXPECT_EQ(e2.open_alerts, std::vector<std::string>{"unexpected_occupied"});
  SensorMap past = svc_->Map(ctx_, owner, marina_.ID(), map_, night);
  EXPECT_EQ(past.date, night);
  ASSERT_EQ(past.entries.size(), 2u);
  // Read from the recorded state changes of that night, not from the current state row, which
  // would not know about 13 June.
  EXPECT_EQ(past.entries[1].physical, "occupied");
  EXPECT_TRUE(past.entries[1].health.empty());
  EXPECT_TRUE(past.entries[1].open_alerts.empty());
  EXPECT_TRUE(past.entries[1].discrepancy);
  // Asking for today's date in the marina's zone is the same as asking for the live map, so no
  // date comes back.
  EXPECT_EQ(svc_->Map(ctx_, owner, marina_.ID(), "", calendar::In(now_, rome.get())).date,
            std::nullopt);
  EXPECT_EQ(Outcome([&] { svc_->Map(ctx_, owner, marina_.ID(), store::NewID(), {}); }),
            "auth: not found");
}

TEST_P(WatchServiceTest, DemoSeedingMakesItsSituationsTrueOnce) {
  auth::Principal owner = As(marina_, auth::Role::kOwner);
  // The role is checked before the state of the marina: a viewer gets an error, not a plain false.
  EXPECT_EQ(Outcome([&] { svc_->Seedable(ctx_, As(marina_, auth::Role::kViewer), marina_.ID()); }),
            "auth: forbidden");
  // A third sensor is needed because each scenario takes a device of its own. With only D1 and D2
  // there would be none left for the silence.
  store::SensorDevice d3 = AddDevice("D3", "berth", AddBerth("B3"));
  ASSERT_TRUE(svc_->Seedable(ctx_, owner, marina_.ID()));

  // D1 watches a holder but the departure needs the presence service this one lacks, so it
  // takes no other scenario; D2 gets the boat without a stay, D3 the silence.
  ReconcileResult r = svc_->SeedDemo(ctx_, owner, marina_.ID());
  EXPECT_EQ(r.opened, 2);
  std::vector<std::string> open;
  for (const auto& a : store::OpenSensorAlertsOf(ctx_, db(), marina_, {})) {
    // D1 is the fallback label, so an unexpected alert on it would show up in the comparison
    // below.
    const char* code = a.device_id == d2_.id ? "D2 " : a.device_id == d3.id ? "D3 " : "D1 ";
    open.push_back(code + a.kind);
  }
  std::sort(open.begin(), open.end());
  EXPECT_EQ(open, (std::vector<std::string>{"D2 unexpected_occupied", "D3 device_silent"}));
  store::SensorDeviceState st = store::GetSensorDeviceState(ctx_, db(), marina_, d2_.id);
  EXPECT_EQ(st.physical, "occupied");
  // The boat is dated one hour back, past the 15-minute limit, so the reconciliation can open the
  // alert at once.
  EXPECT_EQ(st.physical_since, now_ - 1h);
  // Only the arrival on D2 changes a physical state. The silence on D3 moves its contact time, so
  // it adds neither a change nor an event.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM sensor_state_changes"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'sensor.state_changed'"), 1);

  // Once the marina has alerts it is not seeded again.
  EXPECT_FALSE(svc_->Seedable(ctx_, owner, marina_.ID()));
  // SeedDemo does not rely on the caller having asked Seedable first: a repeated call returns an
  // empty result and writes no further changes.
  EXPECT_EQ(svc_->SeedDemo(ctx_, owner, marina_.ID()), ReconcileResult{});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM sensor_state_changes"), 1);
}

VORLO_DB_SUITE(WatchServiceTest);

}  // namespace
}  // namespace vorlo::sensor::watch
