/*
 * Checks BuildUtilities, BuildMaintenance and TaskInPeriod against small fixed inputs.
 * Consumptions() and Tasks() build a fresh input whose rows are picked to touch the edges of the
 * rules; a test changes a filter, the grouping or the money access, and compares the records,
 * totals, notes, groups and daily facts that come back. The expected sums are traced from those
 * rows, so changing one row there moves the numbers in several tests. Id lists are compared as
 * sequences, which makes the sort order part of what is checked.
 */
#include "domain/report/calc/upkeep.h"

#include <gtest/gtest.h>

namespace vorlo::report::calc::upkeep {
namespace {

Date Day(const char* s) { return calendar::Parse(s); }

// Sets no contract, charge or price; the caller adds those where a case needs them. A pending row
// left as built here counts as one without a price.
UtilityConsumption Use(std::string id, std::string meter_code, std::string kind,
                       const char* first, const char* last, int64_t qty, std::string status) {
  UtilityConsumption c;
  c.id = std::move(id);
  // Must stay ahead of the next line, which moves meter_code away.
  c.meter_id = "id-" + meter_code;
  c.meter_code = std::move(meter_code);
  c.kind = std::move(kind);
  c.first = Day(first);
  c.last = Day(last);
  c.qty_milli = qty;
  c.status = std::move(status);
  return c;
}

std::vector<std::string> IDs(const UtilitiesResult& r) {
  std::vector<std::string> out;
  for (const auto& rec : r.records) out.push_back(rec.consumption_id);
  return out;
}

// The period ends on a leap day. c1 starts inside it and runs into March, while c7 ends on 31
// January and must drop out, so seven of the eight rows reach the report.
UtilitiesInput Consumptions() {
  UtilitiesInput in;
  in.from = Day("2028-02-01");
  in.to = Day("2028-02-29");
  in.full = true;
  UtilityConsumption charged = Use("c1", "M9", "power", "2028-02-28", "2028-03-02", 4000, "charged");
  charged.contract_id = "k1";
  charged.contract_code = "ORM-2028-0001";
  charged.charged = OptCents::Of(Cents(120));
  UtilityConsumption priced = Use("c2", "M10", "water", "2028-02-10", "2028-02-12", 2500, "pending");
  priced.pending_value = OptCents::Of(Cents(2));
  in.consumptions = {
      charged,
      priced,
      Use("c3", "M10", "water", "2028-02-01", "2028-02-03", 1000, "pending"),  // no price
      Use("c4", "M9", "power", "2028-02-29", "2028-02-29", 700, "excluded"),
      Use("c5", "M9", "hours", "2028-02-05", "2028-02-06", 300, "anomaly"),
      Use("c6", "M9", "cycles", "2028-02-05", "2028-02-06", 5000, "pending"),  // no price
      Use("c7", "M9", "power", "2028-01-01", "2028-01-31", 999, "charged"),  // ends the day before
      Use("c8", "M11", "power", "2028-02-20", "2028-02-21", 600, "unassigned"),
  };
  return in;
}

TEST(UtilitiesReport, RecordsTotalsNoteAndFacts) {
  UtilitiesOutcome out = BuildUtilities(Consumptions());
  const UtilitiesResult& r = out.result;
  // Meter codes as text (M10 before M11 before M9), then first night, then id.
  EXPECT_EQ(IDs(r), (std::vector<std::string>{"c3", "c2", "c8", "c5", "c6", "c1", "c4"}));
  // Index 5 is c1 in the order just asserted. Its nights count both ends and are not cut at the
  // end of the period: 28 and 29 February, 1 and 2 March.
  const UtilitiesRecord& leap = r.records[5];
  EXPECT_EQ(leap.nights, 4) << "28 February to 2 March of a leap year";
  EXPECT_EQ(leap.charged, OptCents::Of(Cents(120)));
  EXPECT_EQ(leap.ref.type, "utility_consumption");
  EXPECT_EQ(leap.ref.label, "M9");

  const UtilitiesTotals& t = r.totals;
  EXPECT_EQ(t.power_milli, 4000 + 600) << "the excluded consumption adds nowhere";
  EXPECT_EQ(t.water_milli, 3500);
  EXPECT_EQ(t.hours_milli, 300) << "an anomaly adds to its kind";
  EXPECT_EQ(t.cycles_milli, 5000);
  EXPECT_EQ(t.pending_milli, 2500 + 1000 + 5000);
  EXPECT_EQ(t.unassigned_milli, 600);
  EXPECT_EQ(t.charged_milli, 4000);
  EXPECT_EQ(t.charged, OptCents::Of(Cents(120)));
  // The sum is c2 alone and stays computable although c3 and c6 have no price.
  EXPECT_EQ(t.pending_value, OptCents::Of(Cents(2)));
  ASSERT_EQ(r.envelope.notes.size(), 1u);
  EXPECT_EQ(r.envelope.notes[0].code, "no_price");
  // Counts c3 and c6; c5 has no value either, but it is an anomaly and not pending.
  EXPECT_EQ(r.envelope.notes[0].count, 2);
  ASSERT_EQ(out.facts.count("utility_unbilled"), 1u);
  EXPECT_EQ(out.facts.at("utility_unbilled"),
            (Daily{{Day("2028-02-12"), Fact{2, 0}}}))
      << "only the pending value that was found, on its last night";
}

TEST(UtilitiesReport, WithoutFullAccessNoMoneyAnywhere) {
  UtilitiesInput in = Consumptions();
  in.full = false;
  in.group_by = "status";
  UtilitiesOutcome out = BuildUtilities(in);
  EXPECT_TRUE(out.result.envelope.notes.empty());
  EXPECT_TRUE(out.facts.empty());
  EXPECT_FALSE(out.result.totals.charged.ok);
  EXPECT_FALSE(out.result.totals.pending_value.ok);
  for (const auto& rec : out.result.records) {
    EXPECT_FALSE(rec.charged.ok || rec.pending_value.ok) << rec.consumption_id;
  }
  // Without this the loop below would pass with nothing checked if no groups came back.
  ASSERT_FALSE(out.result.groups.empty());
  for (const auto& g : out.result.groups) {
    EXPECT_FALSE(g.totals.charged.ok || g.totals.pending_value.ok) << g.key;
  }
  EXPECT_EQ(out.result.totals.pending_milli, 8500) << "the quantities stay";
}

TEST(UtilitiesReport, FiltersAndGroups) {
  struct Case {
    std::string group_by;
    std::vector<std::pair<std::string, std::string>> keys_labels;
  };
  // Keys sort as text, so id-M10 precedes id-M9. The month is that of the last night: c1 starts in
  // February yet forms the 2028-03 group alone. Rows without a contract share the key "none", and
  // an unknown grouping gives no groups.
  const Case cases[] = {
      {"kind", {{"cycles", "cycles"}, {"hours", "hours"}, {"power", "power"}, {"water", "water"}}},
      {"meter", {{"id-M10", "M10"}, {"id-M11", "M11"}, {"id-M9", "M9"}}},
      {"contract", {{"k1", "ORM-2028-0001"}, {"none", "none"}}},
      {"month", {{"2028-02", "2028-02"}, {"2028-03", "2028-03"}}},
      {"bogus", {}},
  };
  for (const Case& c : cases) {
    UtilitiesInput in = Consumptions();
    in.group_by = c.group_by;
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& g : BuildUtilities(in).result.groups) got.emplace_back(g.key, g.label);
    EXPECT_EQ(got, c.keys_labels) << c.group_by;
  }
  UtilitiesInput in = Consumptions();
  // The filters combine: c4 and c8 are power too but not charged, and c7 matches both yet lies
  // outside the period.
  in.kind = "power";
  in.status = "charged";
  EXPECT_EQ(IDs(BuildUtilities(in).result), (std::vector<std::string>{"c1"}));
  in = Consumptions();
  in.meter_id = "id-M10";
  EXPECT_EQ(IDs(BuildUtilities(in).result), (std::vector<std::string>{"c3", "c2"}));
  in = Consumptions();
  in.to = Day("2028-02-05");  // c5 and c6 start on the last day
  in.contract_id = "";
  EXPECT_EQ(IDs(BuildUtilities(in).result), (std::vector<std::string>{"c3", "c5", "c6"}));
}

TEST(UtilitiesReport, ChargedSumPastSixtyFourBitsIsNotComputable) {
  UtilitiesInput in = Consumptions();
  // Keeps c1 and doubles it. With INT64_MAX on one copy and 120 on the other the sum cannot fit,
  // so the total must come back not OK instead of wrapped.
  in.consumptions.resize(1);
  in.consumptions.push_back(in.consumptions[0]);
  in.consumptions[0].charged = OptCents::Of(Cents(INT64_MAX));
  EXPECT_FALSE(BuildUtilities(in).result.totals.charged.ok);
}

// Empty due and done strings become zero dates, meaning none. An empty closed falls back to the
// creation day, so a cancelled case has to pass its closing day. Minutes and cost are the same for
// each task, which keeps the totals simple multiples of the task count.
MaintenanceTask Task(std::string id, std::string status, const char* due, const char* created,
                     const char* done = "", const char* closed = "") {
  MaintenanceTask t;
  t.id = std::move(id);
  t.element_type = "berth";
  t.element_id = "b1";
  t.element_code = "A1";
  t.source = "office";
  t.priority = "normal";
  t.status = std::move(status);
  t.due_on = *due ? Day(due) : Date();
  t.created_on = Day(created);
  t.done_on = *done ? Day(done) : Date();
  t.closed_on = *closed ? Day(closed) : t.created_on;
  t.internal_minutes = 30;
  t.external_cost = Cents(1000);
  return t;
}

TEST(MaintenanceReport, TasksInThePeriod) {
  const Date from = Day("2026-05-10"), to = Day("2026-05-20");
  struct Case {
    const char* what;
    MaintenanceTask task;
    bool in;
  };
  // The cases sit on the edges of 10 to 20 May. A due day in the period decides alone, even for a
  // task done in January. Without one, 9 May is out and 10 May is in for a done or cancelled task,
  // and creation on 21 May is a day too late.
  const Case cases[] = {
      {"due in the period, done before it", Task("a", "done", "2026-05-12", "2026-01-01",
                                                 "2026-01-02"), true},
      {"cancelled before the period", Task("b", "cancelled", "", "2026-01-01", "", "2026-05-09"),
       false},
      {"cancelled in the period", Task("c", "cancelled", "", "2026-01-01", "", "2026-05-10"), true},
      {"open, created before, no due day", Task("d", "open", "", "2026-05-01"), true},
      {"open, created after", Task("e", "open", "", "2026-05-21"), false},
      {"done before the period", Task("f", "done", "", "2026-05-01", "2026-05-09"), false},
      {"done in it", Task("g", "done", "", "2026-05-01", "2026-05-10"), true},
      {"done without a day", Task("h", "done", "", "2026-05-01"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(TaskInPeriod(c.task, from, to), c.in) << c.what;
}

MaintenanceInput Tasks() {
  MaintenanceInput in;
  in.from = Day("2026-05-01");
  in.to = Day("2026-05-31");
  in.today = Day("2026-05-20");
  in.full = true;
  // Has no due day to be late against, and supplies the "none" key when grouping.
  MaintenanceTask none = Task("t0", "open", "", "2026-05-01");
  none.element_type.clear();
  none.intervention = "";
  in.tasks = {
      Task("t3", "open", "2026-05-17", "2026-05-01"),                    // 3 days late
      Task("t10", "in_progress", "2026-05-10", "2026-05-01"),            // 10 days late
      Task("today", "scheduled", "2026-05-20", "2026-05-01"),            // due today
      Task("late", "done", "2026-05-05", "2026-05-01", "2026-05-10"),    // done 5 days late
      Task("ontime", "done", "2026-05-06", "2026-05-01", "2026-05-06"),  // done on its day
      none,
      Task("t3b", "open", "2026-05-17", "2026-05-01"),  // ties with t3
  };
  return in;
}

TEST(MaintenanceReport, LatenessOrderTotalsAndFacts) {
  MaintenanceOutcome out = BuildMaintenance(Tasks());
  const MaintenanceResult& r = out.result;
  std::vector<std::pair<std::string, int64_t>> got;
  for (const auto& rec : r.records) got.emplace_back(rec.task_id, rec.overdue_days);
  // Overdue tasks lead, the longest overdue first; "late" has 5 days but follows the 3-day ones
  // because it is done. An open task's lateness runs to today (10 to 20 May is 10 days), a done
  // one's to its completion (5 to 10 May is 5).
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int64_t>>{{"t10", 10},
                                                               {"t3", 3},
                                                               {"t3b", 3},
                                                               {"late", 5},
                                                               {"t0", 0},
                                                               {"ontime", 0},
                                                               {"today", 0}}));
  EXPECT_TRUE(r.records[0].overdue);
  EXPECT_FALSE(r.records[3].overdue) << "done late is not overdue";
  EXPECT_EQ(r.records[0].external_cost, OptCents::Of(Cents(1000)));
  EXPECT_EQ(r.records[0].ref.type, "maintenance_task");
  EXPECT_EQ(r.records[0].ref.label, "A1");
  // Seven tasks: 3 open (t3, t0, t3b), 1 scheduled, 1 in progress, 2 done, 0 cancelled, 3 overdue.
  // Then 7 × 30 minutes and 7 × 1000 cents.
  EXPECT_EQ(r.totals, (MaintenanceTotals{7, 3, 1, 1, 2, 0, 3, 210, OptCents::Of(Cents(7000))}));
  // The count is filed on today, not on the days the tasks were due.
  EXPECT_EQ(out.facts.at("maintenance_overdue"), (Daily{{Day("2026-05-20"), Fact{3, 0}}}));

  MaintenanceInput in = Tasks();
  in.overdue_only = true;
  in.full = false;
  MaintenanceOutcome only = BuildMaintenance(in);
  EXPECT_EQ(only.result.totals.tasks, 3);
  EXPECT_EQ(only.result.totals.overdue, 3);
  EXPECT_FALSE(only.result.totals.external_cost.ok);
  EXPECT_FALSE(only.result.records[0].external_cost.ok);
}

TEST(MaintenanceReport, FiltersAndGroups) {
  struct Case {
    std::string group_by;
    std::vector<std::string> keys;
  };
  // t0 is created in May but has no due day, so its month is "none". Task() sets no intervention,
  // hence the single "none" group there.
  const Case cases[] = {
      {"status", {"done", "in_progress", "open", "scheduled"}},
      {"element_type", {"berth", "none"}},
      {"intervention", {"none"}},
      {"month", {"2026-05", "none"}},
      {"priority", {"normal"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    MaintenanceInput in = Tasks();
    in.group_by = c.group_by;
    std::vector<std::string> got;
    for (const auto& g : BuildMaintenance(in).result.groups) got.push_back(g.key);
    EXPECT_EQ(got, c.keys) << c.group_by;
  }
  MaintenanceInput in = Tasks();
  in.status = "done";
  EXPECT_EQ(BuildMaintenance(in).result.records.size(), 2u);
  in = Tasks();
  in.element_type = "berth";
  EXPECT_EQ(BuildMaintenance(in).result.records.size(), 6u);
}

}  // namespace
}  // namespace vorlo::report::calc::upkeep
