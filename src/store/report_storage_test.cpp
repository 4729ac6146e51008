/*
 * Checks the two storage report reads against rows written through a yard fixture. Helpers place
 * an allocation together with its occupancy rows, cell by cell and night by night, and the tests
 * compare what a window returns with rows worked out by hand and sorted the way the query sorts
 * them. Both tests also ask with an empty list and through a second marina's scope, where nothing
 * may come back.
 */
#include "store/report_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "store/storage.h"
#include "store/storage_fixture_test.h"

namespace vorlo::store {
namespace {

class ReportStorageTest : public YardStoreTest {
 protected:
  // An allocation of `kind` on the area holding `cell` on each of `nights` (days of July).
  std::string Hold(const std::string& area, std::string_view kind, int cell,
                   const std::vector<int>& nights) {
    // The allocation runs from the first to the last listed night, so `nights` must be non-empty
    // and in ascending order.
    Allocation a = AddYardAlloc("dynamic_area", area, yard_map_, YardDay(nights.front()),
                                YardDay(nights.back()), kind, vessel_, {}, cell, 1, false);
    // Only the listed nights get an occupancy row: {3, 4, 5, 9} gives an allocation from 3 to 9
    // that holds nothing on 6 to 8.
    std::vector<OccRow> plan;
    for (int n : nights) plan.push_back({area, cell, YardDay(n)});
    InsertOccupancyRows(ctx_, db(), marina_, a, plan);
    return a.id;
  }

  std::vector<ReportCellObstacleRow> Obstacles(const std::vector<std::string>& areas, int from,
                                               int to) {
    return ReportCellObstacles(ctx_, db(), marina_, areas, YardDay(from), YardDay(to));
  }
};
VORLO_STORE_SUITE(ReportStorageTest);

TEST_P(ReportStorageTest, ObstaclesAreTheBlockedCellsOfThePeriod) {
  std::string other_area = AddYardArea(yard_map_, "S2", "surface");
  // Expected as a single row from 3 to 9: first and last bound the held nights and do not promise
  // that the nights between are held.
  std::string gapped = Hold(area_, "block", 4, {3, 4, 5, 9});
  // Reaches past both ends of the period 2 to 10, so its first and last night must come back cut
  // to 2 and 10.
  std::string wide = Hold(area_, "maintenance", 7, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  // A maintenance holding two cells over the same nights gives one row per cell.
  Allocation pair = AddYardAlloc("dynamic_area", area_, yard_map_, YardDay(6), YardDay(7),
                                 "maintenance", vessel_, {}, 20, 2);
  Hold(area_, "contract", 30, {4, 5});   // a boat: no obstacle
  Hold(area_, "hold", 31, {4, 5});       // a hold: no obstacle
  Hold(area_, "block", 32, {11, 12});    // after the period
  // Held inside the period but on another area, so the query for `area_` alone must leave it out.
  std::string there = Hold(other_area, "block", 0, {5});
  Hold(other_area, "block", 1, {5});

  std::vector<ReportCellObstacleRow> got = Obstacles({area_}, 2, 10);
  struct Want {
    std::string allocation;
    int64_t cell;
    int first, last;
  };
  std::vector<Want> want = {{gapped, 4, 3, 9}, {wide, 7, 2, 10}, {pair.id, 20, 6, 7},
                            {pair.id, 21, 6, 7}};
  // The ids are generated, so their order is unknown here. All wanted rows are on one area, which
  // leaves allocation and then cell as the sort key.
  std::sort(want.begin(), want.end(), [](const Want& a, const Want& b) {
    return a.allocation != b.allocation ? a.allocation < b.allocation : a.cell < b.cell;
  });
  // Must stop the test on a mismatch, because the loop indexes `got` by the size of `want`.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].area_id, area_) << i;
    EXPECT_EQ(got[i].allocation_id, want[i].allocation) << i;
    EXPECT_EQ(got[i].cell, want[i].cell) << i;
    EXPECT_EQ(got[i].first, YardDay(want[i].first)) << i;
    EXPECT_EQ(got[i].last, YardDay(want[i].last)) << i;
  }

  // Two areas in one list come out in area order; the second area's rows follow its cells.
  std::vector<ReportCellObstacleRow> both = Obstacles({area_, other_area}, 5, 5);
  // Night 5 alone meets cells 4 and 7 of the first area and cells 0 and 1 of the second; the
  // two-cell maintenance starts on 6.
  ASSERT_EQ(both.size(), 4u);
  for (size_t i = 1; i < both.size(); ++i) {
    EXPECT_LE(both[i - 1].area_id, both[i].area_id);
  }
  std::vector<ReportCellObstacleRow> one = Obstacles({other_area}, 5, 5);
  ASSERT_EQ(one.size(), 2u);
  // Rows go by allocation before cell, so this holds as long as the id made first also sorts
  // first.
  EXPECT_EQ(one[0].allocation_id, there);
  EXPECT_EQ(one[0].cell, 0);

  EXPECT_TRUE(Obstacles({}, 1, 31).empty());
  // The same area has obstacles in its own marina, so the empty result comes from the scope.
  EXPECT_TRUE(ReportCellObstacles(ctx_, db(), other_, {area_}, YardDay(1), YardDay(31)).empty());
}

TEST_P(ReportStorageTest, ExitsAreTheHandlingDatesOfTheContracts) {
  YardContract both = AddYardContract("storage", vessel_, "dynamic_area", area_);
  YardContract launch_only = AddYardContract("storage", vessel_, "dynamic_area", area_);
  YardContract bare = AddYardContract("storage", vessel_, "dynamic_area", area_);
  auto details = [&](const std::string& contract, calendar::Date haul, calendar::Date launch) {
    StorageContractDetails d;
    d.contract_id = contract;
    d.marina_id = marina_.ID();
    d.support = "cradle";
    d.support_owner = "own";
    d.haul_out_on = haul;
    d.launch_on = launch;
    d.created_at = d.updated_at = now_;
    InsertStorageDetails(ctx_, db(), d);
  };
  details(both.id, YardDay(3), YardDay(20));
  // No haul-out day is set, and it must come back as a zero date rather than drop the row.
  details(launch_only.id, calendar::Date(), YardDay(9));

  std::vector<ReportStorageExitRow> got =
      ReportStorageExits(ctx_, db(), marina_, {both.id, launch_only.id, bare.id});
  std::vector<std::pair<std::string, ReportStorageExitRow>> want = {
      {both.id, {both.id, YardDay(3), YardDay(20)}},
      {launch_only.id, {launch_only.id, calendar::Date(), YardDay(9)}}};
  // The rows are compared by index below, so the wanted ones are put in contract id order first.
  std::sort(want.begin(), want.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  ASSERT_EQ(got.size(), 2u);  // the contract without details has no row
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].contract_id, want[i].second.contract_id);
    EXPECT_EQ(got[i].haul_out_on, want[i].second.haul_out_on);
    EXPECT_EQ(got[i].launch_on, want[i].second.launch_on);
  }
  EXPECT_TRUE(ReportStorageExits(ctx_, db(), marina_, {}).empty());
  EXPECT_TRUE(ReportStorageExits(ctx_, db(), other_, {both.id}).empty());
}

}  // namespace
}  // namespace vorlo::store
