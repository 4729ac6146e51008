/*
 * Checks the upkeep report reads on small sets of tasks, consumptions and charge lines, all dated
 * in May 2026. The helpers take bare day numbers and turn them into dates and UTC instants, so
 * each case reads as days around the period 10 to 20. Rows are mostly inserted through the store's
 * own functions and then adjusted with direct updates where a column has to be null or carry a
 * known amount.
 */
#include "store/report_upkeep.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "store/utility_fixture_test.h"

namespace vorlo::store {
namespace {

class ReportUpkeepTest : public UtilityStoreTest {
 protected:
  static calendar::Date Day(int d) { return calendar::Date::FromCivil(2026, 5, d); }
  // Midnight UTC of the day in May 2026: the report's window bounds in a zone at UTC.
  static Time Midnight(int d) { return Day(d).Time(nullptr); }

  // Creation and change fall at 09:00 and completion at 10:00 of the given days, clear of the
  // midnight bounds. A `done` of 0 means the task was never completed, and it then gets neither a
  // completion time nor an outcome.
  std::string AddTaskRow(std::string_view title, std::string status, calendar::Date due,
                         int created, int updated, int done = 0) {
    MaintenanceTask t = NewTask(title);
    t.status = std::move(status);
    t.due_on = due;
    t.created_at = Midnight(created) + std::chrono::hours(9);
    t.updated_at = Midnight(updated) + std::chrono::hours(9);
    if (done != 0) {
      t.done_at = Midnight(done) + std::chrono::hours(10);
      t.outcome = "ok";
    }
    InsertMaintenanceTask(ctx_, db(), marina_, t);
    return t.id;
  }

  // Derives the instants from the days as the query expects them: the end is midnight after the
  // last day, so 10 to 20 May gives the 10th at 00:00 up to, but not including, the 21st at 00:00.
  std::vector<std::string> TaskIDs(calendar::Date from, calendar::Date to) {
    std::vector<std::string> out;
    for (const auto& r : ReportMaintenanceTasks(ctx_, db(), marina_, from, to,
                                                from.Time(nullptr), to.AddDays(1).Time(nullptr))) {
      out.push_back(r.id);
    }
    return out;
  }
};
VORLO_STORE_SUITE(ReportUpkeepTest);

TEST_P(ReportUpkeepTest, TasksThatMayConcernThePeriod) {
  const calendar::Date zero;
  struct Case {
    const char* what;
    std::string id;
    bool selected;
  };
  // Each case leans on one branch of the selection. The first has everything on day 1 except its
  // due day, so only the due range can select it; the others have no due day in the period and
  // depend on status, creation and change.
  std::vector<Case> cases = {
      {"due in the period, done long before", AddTaskRow("a", "done", Day(12), 1, 1, 1), true},
      {"open, created before, no due day", AddTaskRow("b", "open", zero, 1, 1), true},
      {"done in the period, no due day", AddTaskRow("c", "done", zero, 1, 10, 10), true},
      {"done before the period, no due day", AddTaskRow("d", "done", zero, 1, 5, 5), false},
      {"cancelled, changed in the period", AddTaskRow("e", "cancelled", zero, 1, 11), true},
      {"open, created the day after", AddTaskRow("f", "open", zero, 21, 21), false},
      {"open, due after, created before", AddTaskRow("g", "scheduled", Day(28), 2, 2), true},
  };
  std::vector<std::string> got = TaskIDs(Day(10), Day(20));
  // Looks each id up instead of comparing lists, because the order follows generated ids.
  for (const Case& c : cases) {
    EXPECT_EQ(std::find(got.begin(), got.end(), c.id) != got.end(), c.selected) << c.what;
  }
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
  EXPECT_TRUE(ReportMaintenanceTasks(ctx_, db(), other_, Day(10), Day(20), Midnight(10),
                                     Midnight(21))
                  .empty());

  // The element's code, and none for a task without element or whose element is gone.
  db().Exec(ctx_, "UPDATE maintenance_tasks SET internal_minutes = 90, external_cost_cents = 1500"
                  " WHERE id = ?", {cases[0].id});
  MaintenanceTask bare = NewTask("bare");
  // Without an element the task gets a map position instead.
  bare.element_type.clear();
  bare.element_id.clear();
  bare.map_id = map_;
  bare.position_x_cm = 10;
  bare.position_y_cm = 20;
  bare.created_at = bare.updated_at = Midnight(1);
  InsertMaintenanceTask(ctx_, db(), marina_, bare);
  MaintenanceTask gone = NewTask("gone");
  // A fresh id that no berth has: the type stays "berth", but the code lookup finds nothing.
  gone.element_id = NewID();
  gone.created_at = gone.updated_at = Midnight(1);
  InsertMaintenanceTask(ctx_, db(), marina_, gone);
  // Takes in all the tasks inserted so far and picks out the four of interest by id.
  for (const auto& r : ReportMaintenanceTasks(ctx_, db(), marina_, Day(10), Day(20), Midnight(10),
                                              Midnight(21))) {
    if (r.id == cases[0].id) {
      EXPECT_EQ(r.element_type, "berth");
      EXPECT_EQ(r.element_code, "A1");
      EXPECT_EQ(r.due_on, Day(12));
      EXPECT_EQ(r.done_at, Midnight(1) + std::chrono::hours(10));
      EXPECT_EQ(r.internal_minutes, 90);
      EXPECT_EQ(r.external_cost_cents, 1500);
    } else if (r.id == cases[1].id) {
      EXPECT_TRUE(r.due_on.IsZero());
      EXPECT_EQ(r.done_at, Time());
      // A null amount must stay absent and not turn into 0.
      EXPECT_FALSE(r.internal_minutes.has_value());
    } else if (r.id == bare.id || r.id == gone.id) {
      EXPECT_EQ(r.element_code, "") << r.id;
      EXPECT_EQ(r.element_type, r.id == bare.id ? "" : "berth");
    }
  }
}

TEST_P(ReportUpkeepTest, ConsumptionsLinesAndDefaultItems) {
  UtilityMeter m9 = AddMeter("M9");
  UtilityMeter m10 = AddMeter("M10", "water", "m3");
  Contract contract = AddContract();
  // Builds a consumption from two readings at 08:00 on its first and last day. The values are the
  // day times 1000, plus 345 on the last, so days 1 to 25 give 25345 - 1000 = 24345. An empty
  // contract id stands for a share without occupant.
  auto consumption = [&](const UtilityMeter& m, int first, int last, std::string contract_id) {
    MeterReading a = AddReading(m, Midnight(first) + std::chrono::hours(8), first * 1000);
    MeterReading b = AddReading(m, Midnight(last) + std::chrono::hours(8), last * 1000 + 345);
    UtilityConsumption c = NewConsumption(a, b, "share-" + NewID(), std::move(contract_id));
    std::vector<UtilityConsumption> rows = {c};
    InsertUtilityConsumptions(ctx_, db(), marina_, rows);
    return c;
  };
  UtilityConsumption across = consumption(m9, 1, 25, contract.id);
  UtilityConsumption before = consumption(m9, 2, 9, "");
  UtilityConsumption water = consumption(m10, 10, 12, "");
  // Clears the resource on the consumption and, just below, on its meter; with either one left,
  // the fallback would still find a value.
  db().Exec(ctx_, "UPDATE utility_consumptions SET resource_type = NULL, resource_id = NULL"
                  " WHERE id = ?", {water.id});
  db().Exec(ctx_, "UPDATE utility_meters SET resource_type = NULL, resource_id = NULL"
                  " WHERE id = ?", {m10.id});

  auto rows = ReportConsumptions(ctx_, db(), marina_, Day(10), Day(20));
  ASSERT_EQ(rows.size(), 2u);  // "before" ends the day before the period
  EXPECT_EQ(rows[0].id, water.id) << "M10 sorts before M9";
  EXPECT_EQ(rows[0].kind, "water");
  EXPECT_EQ(rows[0].resource_type, "");
  EXPECT_EQ(rows[0].resource_id, "");
  EXPECT_EQ(rows[0].contract_id, "");
  EXPECT_EQ(rows[0].contract_kind, "");
  EXPECT_EQ(rows[0].contract_year, 0);
  EXPECT_EQ(rows[1].id, across.id);
  // The nights come back whole, 1 to 25, and are not cut to the period 10 to 20.
  EXPECT_EQ(rows[1].first_night, Day(1));
  EXPECT_EQ(rows[1].last_night, Day(25));
  EXPECT_EQ(rows[1].qty_milli, 24345);
  EXPECT_EQ(rows[1].resource_type, "berth");
  EXPECT_EQ(rows[1].contract_kind, contract.kind);
  EXPECT_EQ(rows[1].contract_year, contract.year);
  EXPECT_EQ(rows[1].contract_number, contract.number);
  EXPECT_EQ(rows[1].status, "pending");
  // A single night works as a period: the 9th is the last night of `before` and lies within
  // `across`, while `water` starts on the 10th.
  EXPECT_EQ(ReportConsumptions(ctx_, db(), marina_, Day(9), Day(9)).size(), 2u)
      << "the last night of one and a night inside the other";
  (void)before;

  Charge charge = NewCharge(3000);
  // The two lines add up to the charge's 3000. Only the second gets service days, so the first
  // shows how unset ones are read.
  ChargeLine l1 = NewChargeLine(charge, 1, 1000), l2 = NewChargeLine(charge, 2, 2000);
  l2.service_from = Day(1);
  l2.service_to = Day(25);
  l2.qty_milli = 24345;
  InsertCharge(ctx_, db(), charge, {l1, l2});
  // Counts the statements, since an empty result alone would not show that the query was skipped.
  CountingRunner counted(db());
  EXPECT_TRUE(ReportUtilityLines(ctx_, counted, marina_, {}).empty());
  EXPECT_EQ(counted.statements, 0);
  auto lines = ReportUtilityLines(ctx_, db(), marina_, {charge.id});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].seq, 1);
  EXPECT_TRUE(lines[0].service_from.IsZero());
  EXPECT_EQ(lines[1].service_to, Day(25));
  EXPECT_EQ(lines[1].qty_milli, 24345);
  EXPECT_EQ(lines[1].gross_cents, 2000);

  // Has to run before the settings are written below, as it checks the answer for a marina that
  // has none.
  EXPECT_EQ(ReportUtilityItems(ctx_, db(), marina_), (std::pair<std::string, std::string>{}));
  UtilitySettings s = GetUtilitySettings(ctx_, db(), marina_, now_);
  // Only the power item is set, so the water half of the pair must stay empty.
  s.power_item_id = AddChargeItem("POWER");
  UpdateUtilitySettings(ctx_, db(), marina_, s, s.version, now_);
  EXPECT_EQ(ReportUtilityItems(ctx_, db(), marina_),
            (std::pair<std::string, std::string>{s.power_item_id, ""}));
}

}  // namespace
}  // namespace vorlo::store
