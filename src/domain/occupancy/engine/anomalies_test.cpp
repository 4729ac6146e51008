/*
 * Checks the anomaly rules against hand-built elements on one fixed day. The first test passes one
 * element at a time, without sensors, and compares the codes; the second combines two elements
 * with sensor facts and compares whole anomalies, which also pins their order. Day and minute are
 * arguments, so no result depends on the clock.
 */
#include "domain/occupancy/engine/anomalies.h"

#include <gtest/gtest.h>

#include <functional>

namespace vorlo::occupancy::engine {
namespace {

using calendar::Date;

const Date kAnomalyDay = Date::FromCivil(2025, 7, 10);

// A placed transit stay expected at minute 840, the base of the grace cases.
AnomalyElement Transit(std::string status, Date arrival, Date departure) {
  AnomalyElement e;
  e.resource_id = "r1";
  e.allocation_id = "a1";
  e.has_allocation = true;
  e.contract_kind = "transit";
  e.contract_status = std::move(status);
  e.arrival = arrival;
  e.departure = departure;
  e.expected_arrival_mins = 840;
  return e;
}

std::vector<std::string> CodesOf(const std::vector<Anomaly>& list) {
  std::vector<std::string> out;
  for (const Anomaly& a : list) out.push_back(a.code);
  return out;
}

TEST(AnomaliesTest, CodesOfElements) {
  Date yesterday = kAnomalyDay.AddDays(-1), tomorrow = kAnomalyDay.AddDays(1);
  struct Case {
    const char* name;
    AnomalyElement e;
    int now;
    std::vector<std::string> codes;
  };
  AnomalyElement in_port;
  in_port.resource_id = "r1";
  in_port.presence_in_port = true;
  AnomalyElement overdue = Transit("arrived", yesterday.AddDays(-3), yesterday);
  overdue.presence_in_port = true;
  // Still in port and now unplaced, yet only departure_overdue is expected, not
  // presence_without_allocation as well.
  AnomalyElement overdue_unplaced = overdue;
  overdue_unplaced.has_allocation = false;
  AnomalyElement mooring;
  mooring.resource_id = "r1";
  mooring.allocation_id = "a1";
  mooring.has_allocation = true;
  mooring.contract_kind = "mooring";
  mooring.contract_status = "active";
  // Both flags are set: the active contract must report only the insurance, and its draft copy
  // only the lost hold.
  mooring.insurance_ok = false;
  mooring.hold_lost = true;
  AnomalyElement draft = mooring;
  draft.contract_status = "draft";
  AnomalyElement too_big = mooring;
  too_big.insurance_ok = true;
  too_big.fit_blocking = true;
  AnomalyElement late_and_uninsured = Transit("confirmed", yesterday, tomorrow);
  late_and_uninsured.insurance_ok = false;
  late_and_uninsured.fit_blocking = true;
  AnomalyElement arrived = Transit("confirmed", kAnomalyDay, tomorrow);
  arrived.arrived_presence = true;
  // With 840 expected and a grace of 30, minute 870 is still quiet and 871 is late. A vessel due
  // yesterday is reported even at minute -100, so the day outranks the minute, while an unarrived
  // stay whose departure has passed reports nothing.
  const Case cases[] = {
      {"nothing", AnomalyElement{}, 600, {}},
      {"in port without allocation", in_port, 600, {"presence_without_allocation"}},
      {"arriving today, within the grace", Transit("confirmed", kAnomalyDay, tomorrow), 870, {}},
      {"arriving today, late", Transit("confirmed", kAnomalyDay, tomorrow), 871,
       {"not_arrived"}},
      {"arrived", arrived, 1000, {}},
      {"due yesterday", Transit("confirmed", yesterday, tomorrow), -100, {"not_arrived"}},
      {"stay over", Transit("confirmed", yesterday.AddDays(-2), yesterday), 900, {}},
      {"departure overdue", overdue, 600, {"departure_overdue"}},
      {"overdue without allocation", overdue_unplaced, 600, {"departure_overdue"}},
      {"active mooring uninsured", mooring, 600, {"insurance_expired_active"}},
      {"draft with lost hold", draft, 600, {"hold_lost_draft"}},
      {"too big", too_big, 600, {"vessel_exceeds_limits"}},
      {"several, alphabetical", late_and_uninsured, 600,
       {"insurance_expired_active", "not_arrived", "vessel_exceeds_limits"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CodesOf(Anomalies(kAnomalyDay, c.now, 30, {c.e}, {}, 0)), c.codes) << c.name;
  }
}

TEST(AnomaliesTest, SensorsAndOrder) {
  // Against the threshold of 30, r1 and r2 report at exactly 30 and r3 is silent at 29. The true
  // flag silences r4, the unknown state r5, and agreeing states r6.
  std::map<std::string, SensorFact> sensors{
      {"r2", {"occupied", 30, "free", false}},
      {"r1", {"free", 30, "occupied", false}},
      {"r3", {"occupied", 29, "free", false}},
      {"r4", {"occupied", 90, "free", true}},
      {"r5", {"unknown", 90, "free", false}},
      {"r6", {"occupied", 90, "occupied", false}},
  };
  AnomalyElement a;
  a.resource_id = "r1";
  a.allocation_id = "a9";
  a.has_allocation = true;
  a.fit_blocking = true;
  a.presence_in_port = false;
  AnomalyElement b = a;
  // Shares resource and allocation with the first element, so vessel_exceeds_limits is expected
  // twice: equal anomalies are not merged.
  b.allocation_id = "a9";
  b.contract_kind = "mooring";
  b.contract_status = "draft";
  b.hold_lost = true;
  std::vector<Anomaly> got = Anomalies(kAnomalyDay, 0, 0, {a, b}, sensors, 30);
  // Ordered by resource, allocation, code; an empty allocation id puts the sensor entry first
  // within r1.
  EXPECT_EQ(got, (std::vector<Anomaly>{{"r1", "", "sensor_discrepancy"},
                                       {"r1", "a9", "hold_lost_draft"},
                                       {"r1", "a9", "vessel_exceeds_limits"},
                                       {"r1", "a9", "vessel_exceeds_limits"},
                                       {"r2", "", "sensor_discrepancy"}}));
  EXPECT_TRUE(Anomalies(kAnomalyDay, 0, 0, {}, {}, 0).empty());
}

}  // namespace
}  // namespace vorlo::occupancy::engine
