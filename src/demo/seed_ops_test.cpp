// The demo's yard orders, planner assignments, lift bookings, sensors and sensor alerts: the
// pure helpers by table, and the steps on both engines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "demo/seed.h"
#include "demo/seed_fixture_test.h"
#include "demo/seed_ops_view_test.h"
#include "demo/seed_sensors.h"
#include "demo/seed_yard.h"
#include "domain/lifting/service.h"
#include "domain/sensor/service.h"
#include "domain/sensor/watch/service.h"
#include "domain/workorder/service.h"
#include "store/equipment_slots.h"
#include "store/sensor_watch.h"
#include "store/task_assignments.h"
#include "store/users.h"
#include "store/work_orders.h"
#include "store/work_tasks.h"

namespace vorlo::demo {
namespace {

TEST(DemoYard, DayHoursOfLoggedWork) {
  struct Case {
    int64_t estimated, logged, cap, want;
  };
  const Case cases[] = {
      {10000, 0, 1, 1000},    // one hour a day on the order on hold
      {6000, 0, 6, 6000},     // the whole estimate in one day
      {12000, 6000, 6, 6000}, // the second day of a 12-hour task
      {1100, 0, 6, 1000},     // a remainder below a quarter of an hour is never logged
      {10000, 9900, 6, 0},    // 0.1 h left: nothing, the task's days end
      {10000, 10000, 1, 0},
      {4000, 4500, 6, 0},     // over the estimate
      {5000, 4250, 6, 750},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(seedDayHours(c.estimated, c.logged, c.cap), c.want)
        << c.estimated << " " << c.logged << " " << c.cap;
  }
}

TEST(DemoYard, PlannedEntryHours) {
  struct Case {
    int64_t planned;
    bool today;
    int64_t seen;
    int64_t want;
  };
  const Case cases[] = {
      {8000, false, 0, 8000}, {8000, false, 7, 8000},  // past days: all of it
      {1100, false, 0, 1000},                          // down to a quarter of an hour
      {8000, true, 0, 4000},  {8000, true, 2, 4000},   // the first three of today: half
      {8000, true, 3, 0},                              // the fourth of today: none
      {600, true, 0, 250},    {400, true, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(seedPlannedEntryHours(c.planned, c.today, c.seen), c.want)
        << c.planned << " " << c.today << " " << c.seen;
  }
}

TEST(DemoSensors, PierOrder) {
  auto berths = [](std::initializer_list<std::pair<std::string_view, std::string_view>> rows) {
    std::vector<store::SensorSeedBerth> out;
    for (auto [code, structure] : rows) {
      out.push_back({std::string(code) + "-id", std::string(code), std::string(structure)});
    }
    return out;
  };
  auto codes = [](const std::vector<store::SensorSeedBerth>& list) {
    std::string out;
    for (const store::SensorSeedBerth& b : list) out += (out.empty() ? "" : " ") + b.code;
    return out;
  };
  struct Case {
    std::vector<store::SensorSeedBerth> in;
    size_t n;
    std::string want;
  };
  const Case cases[] = {
      // The pier with the most berths first, the others after in list order.
      {berths({{"A1", "a"}, {"A2", "a"}, {"B1", "b"}, {"B2", "b"}, {"B3", "b"}, {"X", ""}}), 40,
       "B1 B2 B3 A1 A2 X"},
      // Equally many: the one that reached the number first.
      {berths({{"A1", "a"}, {"B1", "b"}, {"B2", "b"}, {"A2", "a"}}), 40, "B1 B2 A1 A2"},
      {berths({{"A1", "a"}, {"B1", "b"}, {"A2", "a"}, {"B2", "b"}}), 40, "A1 A2 B1 B2"},
      // Cut to n, and berths without a structure never choose.
      {berths({{"X1", ""}, {"X2", ""}, {"X3", ""}, {"C1", "c"}}), 2, "C1 X1"},
      {berths({{"X1", ""}, {"X2", ""}, {"X3", ""}}), 2, "X1 X2"},
      {{}, 40, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(codes(seedPier(c.in, c.n)), c.want) << codes(c.in);
}

TEST(DemoSensors, Code) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"S-A12", "S-A12"},     {"S-a12", "S-A12"},   {"a b", "A-B"},
      {"S-a  .b", "S-A-B"},   {"S-A_1-2", "S-A_1-2"}, {"S-\xc3\xa8" "1", "S--1"},
      {"S-" + std::string(40, 'x'), "S-" + std::string(30, 'X')},
  };
  for (const Case& c : cases) EXPECT_EQ(seedCode(c.in), c.want) << c.in;
}

class DemoOpsTest : public DemoDBTest {};

// The yard, lift and sensor records of the seeded demo, and a second run on it that adds none.
// The yard orders stand in every state of the board. (That a second seed elsewhere makes the
// same records: seed_test.cpp.)
TEST_P(DemoOpsTest, RecordsOfTheSeedAndNoneAgain) {
  auto first = SeededEnv("ops-a");
  SeedResult r;
  const store::Marina marina = store::MarinaBySlug(Context(), *first->db, "demo");
  r.marina_id = marina.id;
  r.organization_id = marina.organization_id;
  auth::Principal p = SeedPrincipal(
      store::UserByEmail(Context(), *first->db, "owner@demo.vorlo.test").id, r.organization_id);
  const std::vector<std::string> ops = OpsView(*first->app, r.marina_id);
  const std::vector<std::string> sensors = SensorView(*first->app, p, r.marina_id);

  std::map<std::string, int> states;
  for (const std::string& line : ops) {
    if (line.rfind("order ", 0) == 0) ++states[line.substr(line.find(' ', 6) + 1,
                                                          line.find(' ', line.find(' ', 6) + 1) -
                                                              line.find(' ', 6) - 1)];
  }
  EXPECT_EQ(states, (std::map<std::string, int>{{"completed", 1},
                                                {"delivered", 1},
                                                {"in_progress", 2},
                                                {"invoiced", 1},
                                                {"on_hold", 1},
                                                {"planned", 2}}));
  // The held order's extra task: an hour on each of the six working days up to two days ago.
  EXPECT_THAT(ops, ::testing::Contains(::testing::MatchesRegex(
                       "task C2026-[0-9]+/Sostituzione cuscinetto asse 10000 in_progress 6000")));
  EXPECT_THAT(ops, ::testing::Contains(::testing::HasSubstr(" Alaggio per lavori")));
  EXPECT_THAT(ops, ::testing::Contains(::testing::StartsWith("assignment ")));
  // The sensors: forty berths, the linear area's two and the pedestal's one, with the
  // thresholds raised to a day.
  EXPECT_EQ(std::count_if(sensors.begin(), sensors.end(),
                          [](const std::string& s) { return s.rfind("device ", 0) == 0; }),
            43);
  using ::testing::Contains;
  using ::testing::StartsWith;
  EXPECT_THAT(sensors, Contains(StartsWith("device S-LIN-1 A8175800AE000001 radar")));
  EXPECT_THAT(sensors, Contains(StartsWith("device S-COL-1 A8175800PE000001 magnetometer")));
  EXPECT_EQ(sensors.back(), "settings true 1440 1440");
  // Past planned hours are approved time; today's share, logged later, never lowers the
  // progress they gave.
  {
    store::DB& db = *first->db;
    store::MarinaScope scope = store::ResolveMarinaScope(Context(), db, r.marina_id);
    std::vector<std::string> running =
        store::WorkOrderIDsByStatus(Context(), db, scope, {"in_progress"});
    std::vector<store::WorkTask> tasks = store::WorkTasksOfOrders(Context(), db, scope, running);
    std::vector<std::string> ids;
    for (const store::WorkTask& t : tasks) ids.push_back(t.id);
    std::map<std::string, store::TaskHours> hours = store::WorkTaskHours(Context(), db, scope, ids);
    int with_past = 0;
    for (const store::WorkTask& t : tasks) {
      const int64_t approved = hours.count(t.id) > 0 ? hours[t.id].approved : 0;
      if (approved == 0 || t.estimated_hours_milli == 0) continue;
      ++with_past;
      EXPECT_GE(t.progress_bp,
                std::min<int64_t>(approved * 10000 / t.estimated_hours_milli, 9500))
          << t.title;
    }
    EXPECT_GT(with_past, 0);
  }
  const std::string summary = DemoSummary(Context(), *first->app, r.marina_id);
  EXPECT_THAT(summary, ::testing::HasSubstr("work_orders 8,"));
  EXPECT_THAT(summary, ::testing::HasSubstr("sensor_devices 43,"));

  SeedDemo(Context(), *first->app, kPassword);
  EXPECT_EQ(OpsView(*first->app, r.marina_id), ops);
  EXPECT_EQ(SensorView(*first->app, p, r.marina_id), sensors);
  EXPECT_EQ(DemoSummary(Context(), *first->app, r.marina_id), summary);
}

// A run stopped after the gateway left "GW-NORD" without sensors: the next run takes that
// gateway again instead of failing on its code, and the readings arrive through the ingest.
TEST_P(DemoOpsTest, SensorsReuseTheGatewayOfAStoppedRun) {
  auto env = NewEnv("sensors");
  auth::CreateOwnerResult made = MakeOwner(*env->app, "Vorlo Demo", "Marina Demo", "demo");
  auth::Principal p = SeedPrincipal(made.user_id, made.organization_id);
  SeedResult r;
  r.marina_id = made.marina_id;
  r.organization_id = made.organization_id;
  seedHarbor(Context(), *env->app, p, r);
  sensor::Service& svc = *env->app->components().sensors;
  svc.CreateGateway(Context(), p, r.marina_id,
                    {.code = "GW-NORD", .name = "Gateway LoRaWAN nord", .kind = "lorawan"});
  seedSensors(Context(), *env->app, p, r);
  ASSERT_EQ(svc.ListGateways(Context(), p, r.marina_id).size(), 1u);
  store::Page<sensor::DeviceView> devices = svc.ListDevices(Context(), p, r.marina_id, "", 200, {});
  ASSERT_EQ(devices.items.size(), 43u);
  int with_state = 0, low = 0;
  for (const sensor::DeviceView& d : devices.items) {
    if (d.state && d.state->last_observed_at) ++with_state;
    if (d.state && d.state->battery_pct == 12) ++low;
  }
  EXPECT_EQ(with_state, 43);  // every path delivered its readings
  EXPECT_EQ(low, 1);

  // Alerts: no customer, so no staged guest, but the watch's demonstration and the settings.
  seedSensorAlerts(Context(), *env->app, p, r);
  sensor::Settings s = svc.GetSettings(Context(), p, r.marina_id);
  EXPECT_TRUE(s.row.presence_effect_enabled);
  EXPECT_EQ(s.row.offline_after_minutes, 1440);
  const int64_t version = s.row.version;
  seedSensors(Context(), *env->app, p, r);
  seedSensorAlerts(Context(), *env->app, p, r);
  EXPECT_EQ(svc.ListDevices(Context(), p, r.marina_id, "", 200, {}).items.size(), 43u);
  if (!env->app->components().sensor_watch->Seedable(Context(), p, r.marina_id)) {
    EXPECT_EQ(svc.GetSettings(Context(), p, r.marina_id).row.version, version);
  }
}

// A marina without draft quotes, orders, berths or sensors: each step finds nothing to work on
// and makes nothing, not even the gateway, the lift bookings or a settings change.
TEST_P(DemoOpsTest, StepsOnAnEmptyMarinaMakeNothing) {
  auto env = NewEnv("empty");
  auth::CreateOwnerResult made = MakeOwner(*env->app, "Org", "Marina", "marina");
  auth::Principal p = SeedPrincipal(made.user_id, made.organization_id);
  SeedResult r;
  r.marina_id = made.marina_id;
  r.organization_id = made.organization_id;
  for (SeedStep step : {&seedYardOrders, &seedYardPlannerAssignments, &seedSensors,
                        &seedSensorAlerts}) {
    step(Context(), *env->app, p, r);
  }
  EXPECT_EQ(SeedCounterLines(r), SeedCounterLines(SeedResult{}));
  EXPECT_EQ(DemoSummary(Context(), *env->app, r.marina_id),
            "yard_quotes 0, work_orders 0, task_assignments 0, timesheets 0, lifting_bookings 0, "
            "rental_units 0, rental_bookings 0, online_bookings 0, sensor_devices 0, "
            "open_sensor_alerts 0");
  sensor::Service& svc = *env->app->components().sensors;
  EXPECT_TRUE(svc.ListGateways(Context(), p, r.marina_id).empty());
  EXPECT_EQ(svc.GetSettings(Context(), p, r.marina_id).row.version, 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, DemoOpsTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::demo
