/*
 * Checks the night calculations at their edges, with times in the Rome zone so that one case
 * crosses a clock change. The first test covers windows, minutes and classes, the second the
 * contractual state and the discrepancy kinds, and the third runs SensorNights over whole subjects
 * with stays, presences and alerts. Most cases centre on one night, kNight, from 22:00 on 10 June
 * to 06:00 on 11 June.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "domain/sensor/nights/nights.h"

namespace vorlo::sensor::nights {
namespace {

using namespace std::chrono_literals;

const calendar::Location* Rome() {
  // Static, so the raw pointer handed out stays valid for the whole test run.
  static auto rome = calendar::LoadLocation("Europe/Rome");
  return rome.get();
}

Time Local(int month, int day, int hour, int minute = 0) {
  return Rome()->FromCivil(calendar::CivilTime{2026, month, day, hour, minute});
}
// The two calendar days matter when reading the cases: Local(6, 11, 2) is 02:00 of this same
// night.
const Date kNight = Date::FromCivil(2026, 6, 10);

TEST(NightsTest, ClassifiesEachNightByItsMinutes) {
  struct Case {
    std::string name;
    std::string before;
    std::vector<Change> changes;
    std::string want;
  };
  // The minutes sit on either side of the limit: 22:00 to 02:00 is exactly 240 and occupied, while
  // 22:00 to 01:59 is 239 and unknown. In the 200/200/80 case the window opens with 80 unknown
  // minutes until 23:20, then 200 occupied until 02:40 and 200 free until 06:00, so neither sum
  // reaches 240.
  std::vector<Case> cases = {
      {"occupied 21:00 to 02:00 is 240 minutes inside the window", "free",
       {{"occupied", Local(6, 10, 21)}, {"free", Local(6, 11, 2)}}, "occupied"},
      {"occupied 22:00 to 01:59, unknown after", "",
       {{"occupied", Local(6, 10, 22)}, {"unknown", Local(6, 11, 1, 59)}}, "unknown"},
      {"free before and no change", "free", {}, "free"},
      {"nothing known", "", {}, "unknown"},
      {"a change at 22:00 sets the whole night", "free", {{"occupied", Local(6, 10, 22)}},
       "occupied"},
      {"a change at 06:00 belongs to the next night", "occupied", {{"free", Local(6, 11, 6)}},
       "occupied"},
      {"200 occupied, 200 free, 80 unknown", "unknown",
       {{"occupied", Local(6, 10, 23, 20)}, {"free", Local(6, 11, 2, 40)}}, "unknown"},
      {"240 occupied then free: occupied wins", "occupied", {{"free", Local(6, 11, 2)}},
       "occupied"},
  };
  for (const auto& c : cases) {
    auto got = Classify(c.before, c.changes, kNight, kNight, Rome());
    EXPECT_EQ(got[kNight], c.want) << c.name;
  }

  // One pass over several nights: each night starts from the state the earlier changes left.
  std::vector<Change> changes = {{"occupied", Local(6, 10, 21)}, {"free", Local(6, 12, 12)}};
  // The boat is there from 21:00 on the 10th to noon on the 12th. The night of the 11th has no
  // change of its own and is occupied only through the carried state; the change at noon on the
  // 12th falls between windows and must still reach that evening's night.
  auto got = Classify("free", changes, kNight.AddDays(-1), kNight.AddDays(2), Rome());
  EXPECT_EQ(got, (std::map<Date, std::string>{{kNight.AddDays(-1), "free"},
                                              {kNight, "occupied"},
                                              {kNight.AddDays(1), "occupied"},
                                              {kNight.AddDays(2), "free"}}));

  // The night clocks go back is 9 hours long: 240 occupied and 300 free is still occupied.
  const Date fall = Date::FromCivil(2026, 10, 24);
  auto [start, end] = Window(fall, Rome());
  EXPECT_EQ(end - start, 9h);
  // Adding 240 minutes to the instant counts elapsed time, not wall-clock time, which leaves 300
  // of the 540 minutes free.
  std::vector<Change> fall_changes = {{"occupied", start}, {"free", start + 240min}};
  EXPECT_EQ(Minutes("", fall_changes, start, end), (std::pair<int64_t, int64_t>{240, 300}));
  EXPECT_EQ(Classify("", fall_changes, fall, fall, Rome())[fall], "occupied");
  // One microsecond before the first change the empty prior state reads as unknown; at the change
  // itself the new state already holds.
  EXPECT_EQ(StateAt("", fall_changes, start - 1us), "unknown");
  EXPECT_EQ(StateAt("", fall_changes, start), "occupied");
}

TEST(NightsTest, ContractualStateOfANight) {
  // Each stay covers kNight alone on the same berth, so the cases differ only in allocation,
  // vessel and kinds.
  auto stay = [](std::string alloc, std::string vessel, std::string kind,
                 std::string contract_kind = "mooring") {
    return SensorStayRow{.allocation_id = std::move(alloc), .resource_id = "b1",
                         .vessel_id = std::move(vessel), .allocation_kind = std::move(kind),
                         .contract_kind = std::move(contract_kind), .first_night = kNight,
                         .last_night = kNight};
  };
  // Releases allocation a1 only; in the resold case a2 therefore remains the occupying boat and
  // gives the vessel v2.
  SensorReleaseRow rel{.id = "r1", .allocation_id = "a1", .resource_id = "b1",
                       .from_night = kNight, .to_night = kNight};
  struct Case {
    std::string name;
    std::vector<SensorStayRow> stays;
    std::vector<SensorReleaseRow> releases;
    std::string state;
    std::string vessel;
  };
  // The order of precedence shows in the mixed cases: a boat beats a block, and a block beats
  // maintenance even when maintenance is listed first.
  std::vector<Case> cases = {
      {"nothing", {}, {}, "free", ""},
      {"one contract boat", {stay("a1", "v1", "contract")}, {}, "contract", "v1"},
      {"two boats", {stay("a1", "v1", "contract"), stay("a2", "v2", "contract")}, {},
       "contract", ""},
      {"contract kind transit", {stay("a1", "v1", "contract", "transit")}, {}, "transit", "v1"},
      {"released", {stay("a1", "v1", "contract")}, {rel}, "released", ""},
      {"released and resold", {stay("a1", "v1", "contract"), stay("a2", "v2", "transit", "transit")},
       {rel}, "released_resold", "v2"},
      {"blocked and held", {stay("a3", "", "block"), stay("a1", "v1", "contract")}, {},
       "contract", "v1"},
      {"block before maintenance", {stay("a4", "", "maintenance"), stay("a3", "", "block")}, {},
       "block", ""},
      {"maintenance", {stay("a4", "", "maintenance")}, {}, "maintenance", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SensorContractual(c.stays, c.releases, kNight),
              (std::pair<std::string, std::string>{c.state, c.vessel}))
        << c.name;
  }
  // The stay's last night is kNight, so the following night is free again.
  EXPECT_EQ(SensorContractual(cases[1].stays, {}, kNight.AddDays(1)).first, "free");

  struct KindCase {
    std::string physical, contractual, kind;
  };
  // A released berth counts as not booked, but a resold one does. Unknown never gives a
  // discrepancy, even against a contract.
  for (const auto& k : std::vector<KindCase>{{"occupied", "free", "occupied_unexpected"},
                                             {"occupied", "released", "occupied_unexpected"},
                                             {"occupied", "maintenance", "occupied_unexpected"},
                                             {"occupied", "released_resold", ""},
                                             {"free", "transit", "absent"},
                                             {"free", "block", ""},
                                             {"unknown", "contract", ""}}) {
    EXPECT_EQ(Kind(k.physical, k.contractual), k.kind) << k.physical << " " << k.contractual;
  }
}

TEST(NightsTest, NightsOfSubjectsWithPresencesAndAlerts) {
  SensorNightsInput in{.from = kNight, .to = kNight, .zone = Rome()};
  // One device watches a whole berth, one a stretch of 0 to 1000 cm, and one is informational
  // without a target.
  in.subjects = {
      SensorSubject{.device_id = "d1", .resource_id = "b1", .target_id = "b1",
                    .state_before = "free"},
      SensorSubject{.device_id = "d2", .resource_id = "a1", .target_id = "a1", .from_cm = 0,
                    .to_cm = 1000, .state_before = "free"},
      SensorSubject{.device_id = "d3", .resource_id = "p1", .informational = true,
                    .state_before = "occupied"},
  };
  in.stays = {
      SensorStayRow{.allocation_id = "s1", .resource_id = "b1", .vessel_id = "v1",
                    .allocation_kind = "contract", .first_night = kNight, .last_night = kNight},
      SensorStayRow{.allocation_id = "s2", .resource_id = "a1", .vessel_id = "v2",
                    .allocation_kind = "contract", .first_night = kNight, .last_night = kNight,
                    .x_cm = 1000, .loa_cm = 800},
  };
  // The reading instant is 02:00 on the 11th: the departure at 23:00 counts, the return at 03:00
  // comes too late, so the presence is out.
  in.presences = {{"v1", "arrived", Local(6, 1, 10)}, {"v1", "departed", Local(6, 10, 23)},
                  {"v1", "arrived", Local(6, 11, 3)}};
  // Only al2 belongs to the night of d1: it is cleared exactly at the start of the day. al1 ends a
  // minute earlier, al3 opens exactly at the window's end, and al4 belongs to the informational
  // device.
  in.alerts = {{"al1", "d1", Local(6, 1, 0), Local(6, 9, 23, 59)},
               {"al2", "d1", Local(6, 1, 0), Local(6, 10, 0)},
               {"al3", "d1", Local(6, 11, 6), std::nullopt},
               {"al4", "d3", Local(6, 1, 0), std::nullopt}};
  auto got = SensorNights(in);
  ASSERT_EQ(got.size(), 3u);
  // With no change all 480 minutes are free, against a contract for v1: hence absent.
  EXPECT_EQ(got[0], (SensorNight{"d1", kNight, "contract", "free", "out", "absent", {"al2"}}));
  // The boat lies beyond the stretch the device watches.
  EXPECT_EQ(got[1], (SensorNight{"d2", kNight, "free", "free", "", "", {}}));
  EXPECT_EQ(got[2], (SensorNight{"d3", kNight, "free", "occupied", "", "", {}}));

  // Departed at 03:00 after the reading instant: still in port that night.
  in.presences[1].at = Local(6, 11, 3);
  // Without the later arrival, the one of 1 June is the last event before 02:00.
  in.presences.pop_back();
  EXPECT_EQ(SensorNights(in)[0].presence, "in_port");
  // A boat without a position counts on the stretch.
  in.stays[1].x_cm.reset();
  // The stay now makes the night booked while the device still reads free.
  EXPECT_EQ(SensorNights(in)[1].kind, "absent");
}

}  // namespace
}  // namespace vorlo::sensor::nights
