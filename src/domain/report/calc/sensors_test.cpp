/*
 * Checks BuildSensors and CompareSensors, which set what sensors saw each night against the stays
 * holding the berth and list the nights where the two disagree. Most tests start from the input
 * that FiveNights makes with Device and Stay, then change one filter or the grouping, so 3
 * absences, 5 unexpected nights and 15 compared nights keep returning. The ordering test compares
 * bare records, and the last test makes its own devices. No state is shared: each call to
 * FiveNights returns a new input.
 */
#include "domain/report/calc/sensors.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vorlo::report::calc {
namespace {

namespace nights = sensor::nights;
using namespace std::chrono_literals;

// The dates are days of June 2026, whose 1st is a Monday, so days 1 to 5 fall in a single week and
// month.
Date SDay(int d) { return Date::FromCivil(2026, 6, d); }

// An empty target makes the device informational, and the tests expect such a device to add no
// records and no compared nights. The resource id is "r-" plus the device id.
nights::SensorSubject Device(std::string id, std::string code, std::string target,
                             std::string state_before) {
  nights::SensorSubject s;
  s.device_id = id;
  s.device_code = "D-" + code;
  s.resource_type = "berth";
  s.resource_id = "r-" + id;
  s.resource_code = std::move(code);
  s.target_id = std::move(target);
  // Read from the member, because the parameter has been moved from by now.
  s.informational = s.target_id.empty();
  s.map_id = "m1";
  s.map_name = "Darsena";
  s.state_before = std::move(state_before);
  return s;
}

// Both ends are held nights: Stay("r-a", 2, 4) leads to absences on nights 2, 3 and 4.
nights::SensorStayRow Stay(const std::string& resource, int first, int last) {
  return nights::SensorStayRow{"a-" + resource, resource,    "v-" + resource,
                               "contract",      "mooring",   SDay(first),
                               SDay(last),      std::nullopt, 1000};
}

// Five nights in UTC: A is seen free throughout on a berth held by a contract on nights 2 to 4;
// B is seen occupied throughout on a free berth; C is a pedestal device without a target; D
// never reported a state.
SensorsInput FiveNights() {
  SensorsInput in;
  in.from = SDay(1);
  in.to = SDay(5);
  in.subjects.push_back(Device("a", "A1", "r-a", "free"));
  in.subjects.back().groups = {"g1", "g2"};
  in.subjects.push_back(Device("b", "B1", "r-b", "occupied"));
  in.subjects.push_back(Device("c", "P1", "", "occupied"));
  in.subjects.back().resource_type = "pedestal";
  in.subjects.push_back(Device("d", "D1", "r-d", ""));
  in.stays.push_back(Stay("r-a", 2, 4));
  // The alert falls at 23:00 on the last day, so B's record of night 5, the last in the list, is
  // expected to carry it.
  in.alerts.push_back(nights::SensorAlertRow{"al-1", "b", SDay(5).Time(nullptr) + 23h, {}});
  return in;
}

TEST(SensorsReportTest, ListsTheDiscrepanciesWithTotalsAndCoverage) {
  SensorsResult res = BuildSensors(FiveNights());
  ASSERT_EQ(res.records.size(), 8u);
  // Night by night, then by resource code: A1's absences and B1's unexpected nights.
  std::vector<std::pair<Date, std::string>> got;
  for (const SensorsRecord& r : res.records) got.emplace_back(r.night, r.resource_code + r.kind);
  const std::vector<std::pair<Date, std::string>> want = {
      {SDay(1), "B1occupied_unexpected"}, {SDay(2), "A1absent"},
      {SDay(2), "B1occupied_unexpected"}, {SDay(3), "A1absent"},
      {SDay(3), "B1occupied_unexpected"}, {SDay(4), "A1absent"},
      {SDay(4), "B1occupied_unexpected"}, {SDay(5), "B1occupied_unexpected"}};
  EXPECT_EQ(got, want);
  // Index 1 is A1 on night 2. Night 1 has only B1's record, because A's berth is not yet held and
  // a free berth is then no discrepancy.
  const SensorsRecord& absent = res.records[1];
  EXPECT_EQ(absent.contractual, "contract");
  EXPECT_EQ(absent.physical, "free");
  EXPECT_TRUE(absent.alert_ids.empty());
  EXPECT_EQ(absent.ref, (Ref{"berth", "r-a", "A1"}));
  EXPECT_EQ(res.records.back().alert_ids, std::vector<std::string>{"al-1"});

  // A, B and D are compared on 5 nights each; D's 5 nights are unknown.
  EXPECT_EQ(res.totals.records, 8);
  EXPECT_EQ(res.totals.occupied_unexpected, Opt::Of(5));
  EXPECT_EQ(res.totals.absent, Opt::Of(3));
  EXPECT_EQ(res.totals.resources_with_discrepancy, Opt::Of(2));
  EXPECT_EQ(res.totals.nights_compared, Opt::Of(15));
  // A and B have a known state on 10 of the 15 compared nights: 10 / 15 rounds to 6667 basis
  // points.
  EXPECT_EQ(res.totals.coverage_bp, Opt::Of(6667));
  EXPECT_TRUE(res.groups.empty());
}

// The map and group filters drop whole devices, so the compared nights fall with them. The kind
// filter drops only records: "absent" leaves 3 of them, still over 15 compared nights, while group
// g2 keeps A alone with 5.
TEST(SensorsReportTest, FiltersKeepTheirDevicesAndTheKindLeavesTheComparison) {
  struct Case {
    const char* what;
    std::string map_id, group_id, kind;
    int64_t records;
    int64_t compared;
  };
  const Case cases[] = {
      {"kind absent", "", "", "absent", 3, 15},
      {"kind occupied_unexpected", "", "", "occupied_unexpected", 5, 15},
      {"group g2", "", "g2", "", 3, 5},
      {"unknown group", "", "g9", "", 0, 0},
      {"the map", "m1", "", "", 8, 15},
      {"another map", "m2", "", "", 0, 0},
  };
  for (const Case& c : cases) {
    SensorsInput in = FiveNights();
    in.map_id = c.map_id;
    in.group_id = c.group_id;
    in.kind = c.kind;
    SensorsResult res = BuildSensors(in);
    EXPECT_EQ(res.totals.records, c.records) << c.what;
    EXPECT_EQ(res.totals.nights_compared, Opt::Of(c.compared)) << c.what;
    // Nothing compared: no coverage at all, rather than 0.
    EXPECT_EQ(res.totals.coverage_bp.ok, c.compared > 0) << c.what;
  }
}

// Codes compare as bytes, so "B10" comes before "B2" because '1' is below '2'. A missing start
// sorts before a start of 0, so the two must not be treated as equal.
TEST(SensorsReportTest, RecordsSortByNightCodeAndStretch) {
  auto rec = [](int night, std::string code, std::optional<int64_t> from) {
    SensorsRecord r;
    r.night = SDay(night);
    r.resource_code = std::move(code);
    r.from_cm = from;
    return r;
  };
  struct Case {
    const char* what;
    SensorsRecord a, b;
    int want;  // the sign
  };
  const Case cases[] = {
      {"the night first", rec(1, "Z", 900), rec(2, "A", std::nullopt), -1},
      {"codes byte-wise", rec(1, "B10", 0), rec(1, "B2", 0), -1},
      {"no stretch before 0", rec(1, "L", std::nullopt), rec(1, "L", 0), -1},
      {"stretch ascending", rec(1, "L", 500), rec(1, "L", 100), 1},
      {"equal", rec(1, "L", 100), rec(1, "L", 100), 0},
  };
  for (const Case& c : cases) {
    int got = CompareSensors(c.a, c.b);
    // Only the sign of the comparison matters, so it is reduced to -1, 0 or 1 first.
    EXPECT_EQ((got > 0) - (got < 0), c.want) << c.what;
  }
}

// Compared nights and coverage stay not ok in each group. Grouping by group counts a record once
// per group of its device, so 8 records give 3 + 3 + 5 = 11. The "employee" dimension yields no
// groups here.
TEST(SensorsReportTest, GroupsByEveryDimensionWithoutTheComparedFigures) {
  struct Case {
    std::string group_by;
    std::vector<std::string> keys;
    std::vector<int64_t> records;
  };
  const Case cases[] = {
      {"resource", {"A1", "B1"}, {3, 5}},
      {"map", {"Darsena"}, {8}},
      // A1 counts in both its groups, B1 in none.
      {"group", {"g1", "g2", "none"}, {3, 3, 5}},
      {"kind", {"absent", "occupied_unexpected"}, {3, 5}},
      {"night", {"2026-06-01", "2026-06-02", "2026-06-03", "2026-06-04", "2026-06-05"},
       {1, 2, 2, 2, 1}},
      {"week", {"2026-06-01"}, {8}},
      {"month", {"2026-06"}, {8}},
      {"employee", {}, {}},
  };
  for (const Case& c : cases) {
    SensorsInput in = FiveNights();
    in.group_by = c.group_by;
    SensorsResult res = BuildSensors(in);
    std::vector<std::string> keys;
    std::vector<int64_t> records;
    for (const auto& g : res.groups) {
      keys.push_back(g.key);
      records.push_back(g.totals.records);
      EXPECT_EQ(g.label, g.key);
      EXPECT_FALSE(g.totals.nights_compared.ok) << c.group_by;
      EXPECT_FALSE(g.totals.coverage_bp.ok) << c.group_by;
      EXPECT_EQ(g.totals.absent.value + g.totals.occupied_unexpected.value, g.totals.records);
    }
    EXPECT_EQ(keys, c.keys) << c.group_by;
    EXPECT_EQ(records, c.records) << c.group_by;
  }
}

// A ref names the target, not the device's own resource: pedestal P7 points to berth-9 but keeps
// its code. The type "dynamic_area" becomes "area" in the ref. Without stays, each occupied device
// gives one unexpected night.
TEST(SensorsReportTest, RefsAndEmptyInputs) {
  SensorsInput in;
  in.from = SDay(1);
  in.to = SDay(1);
  nights::SensorSubject ped = Device("p", "P7", "berth-9", "occupied");
  ped.resource_type = "pedestal";
  nights::SensorSubject area = Device("z", "Z1", "r-z", "occupied");
  area.resource_type = "dynamic_area";
  area.from_cm = 0;
  area.to_cm = 1200;
  in.subjects = {ped, area};
  SensorsResult res = BuildSensors(in);
  ASSERT_EQ(res.records.size(), 2u);
  EXPECT_EQ(res.records[0].ref, (Ref{"berth", "berth-9", "P7"}));
  EXPECT_EQ(res.records[1].ref, (Ref{"area", "r-z", "Z1"}));
  EXPECT_EQ(res.records[1].from_cm, 0);

  // No device: no record, zero counts, nothing compared.
  SensorsResult none = BuildSensors(SensorsInput{});
  EXPECT_TRUE(none.records.empty());
  EXPECT_EQ(none.totals.records, 0);
  EXPECT_EQ(none.totals.nights_compared, Opt::Of(0));
  EXPECT_FALSE(none.totals.coverage_bp.ok);
}

}  // namespace
}  // namespace vorlo::report::calc
