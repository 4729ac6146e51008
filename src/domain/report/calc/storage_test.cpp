/*
 * Runs BuildStorage on small yards and checks records, totals, groups and daily facts by exact
 * figures. Yard supplies the areas, Boat the allocations and Row the nights they hold;
 * AcrossTwoMonths combines them for the tests on order, filtering, grouping and access to money. A
 * cell is 250 by 250 cm, so one cell held one night is 62500 cm²-nights, the unit behind many of
 * the expected numbers. CmToM2Milli is also checked on its own.
 */
#include "domain/report/calc/storage.h"

#include <gtest/gtest.h>

namespace vorlo::report::calc::storage {
namespace {

Date Day(const char* s) { return calendar::Parse(s); }

NightRow Row(std::string area, const char* night, std::string alloc, std::string kind,
             int64_t cells) {
  return NightRow{std::move(area), Day(night), std::move(alloc), std::move(kind), cells};
}

// An empty contract leaves the code and kind empty too, so the record refers to the allocation and
// falls into the "none" group. Production and exit day keep their defaults until a test sets them.
StorageAllocation Boat(std::string id, std::string area, std::string contract, int64_t loa,
                       int64_t beam) {
  StorageAllocation a;
  a.id = std::move(id);
  a.area_id = std::move(area);
  a.kind = "contract";
  a.contract_id = contract;
  a.contract_code = contract.empty() ? "" : "RIM-" + contract;
  a.contract_kind = contract.empty() ? "" : "storage";
  a.vessel_id = "v-" + a.id;
  a.loa = loa;
  a.beam = beam;
  return a;
}

// Two areas of 250 cm cells: S1 with 10 usable cells on the "land" map, S2 with 4 on "water".
StorageReportInput Yard(const char* from, const char* to) {
  StorageReportInput in;
  in.from = Day(from);
  in.to = Day(to);
  in.full = true;
  in.areas = {{"a1", "S1", "m1", "land", 250, 10}, {"a2", "S2", "m2", "water", 250, 4}};
  return in;
}

// Divided by 10, 15 gives 1.5 and 25 gives 2.5, and both round to the even 2, while 35 goes from
// 3.5 to 4. The negative case follows the same rule.
TEST(StorageReport, SquareCentimetresRoundHalfToEven) {
  struct Case {
    int64_t cm2, milli;
  } cases[] = {{15, 2}, {25, 2}, {35, 4}, {-15, -2}, {10000, 1000}, {0, 0}};
  for (const Case& c : cases) EXPECT_EQ(CmToM2Milli(c.cm2), c.milli) << c.cm2;
}

// The boat holds 8 of 10 cells: 500000 of 625000 cm², or 8000 basis points. Its hull covers only
// 400000, which shows that occupancy follows the cells and not the hull.
TEST(StorageReport, OneBoatOnOneDayAgainstTheAreaItLiesOn) {
  StorageReportInput in = Yard("2026-04-01", "2026-04-01");
  in.areas.pop_back();
  in.allocations["x1"] = Boat("x1", "a1", "k1", 1000, 400);
  in.nights = {Row("a1", "2026-04-01", "x1", "contract", 8)};
  StorageOutcome out = BuildStorage(in);
  const StorageTotals& t = out.result.totals;
  EXPECT_EQ(t.available_cm2_nights, 625000);
  EXPECT_EQ(t.available_m2_milli, 62500);
  EXPECT_EQ(t.occupied_m2_milli, 50000);
  EXPECT_EQ(t.hull_m2_milli, 40000);
  EXPECT_EQ(t.occupancy_bp, BP::Of(8000));
  EXPECT_EQ(t.boats, 1);
  EXPECT_EQ(t.production, OptCents::Of(Cents(0)));
  ASSERT_EQ(out.result.records.size(), 1u);
  const StorageRecord& r = out.result.records[0];
  EXPECT_EQ(r.nights, 1);
  EXPECT_EQ(r.footprint_m2_milli, 50000);
  EXPECT_EQ(r.hull_cm2_nights, 400000);
  EXPECT_EQ(r.ref, (Ref{"contract", "k1", "RIM-k1"}));
  EXPECT_EQ(out.facts.at("storage_occupancy"),
            (Daily{{Day("2026-04-01"), Fact{500000, 625000}}}));
  // The fact exists even without a blocked exit; at() would throw if it did not.
  EXPECT_TRUE(out.facts.at("storage_exits_blocked").empty());
}

// Only x1's three owner rows on a1 count, with 2 + 3 + 1 = 6 cells. Maintenance lowers the 30
// available cell-nights to 28, and only on 04-02, whose denominator drops to 8 cells. The zz row
// names a known allocation but is still skipped for its area.
TEST(StorageReport, BlocksHoldsAndStrayRowsOnlyTouchWhatTheyShould) {
  StorageReportInput in = Yard("2026-04-01", "2026-04-03");
  in.areas.pop_back();
  in.allocations["x1"] = Boat("x1", "a1", "", 500, 200);
  in.allocations["x2"] = Boat("x2", "a2", "k2", 500, 200);  // lies on another area
  in.nights = {
      Row("a1", "2026-04-02", "", "maintenance", 2),  // off that night's availability
      Row("a1", "2026-04-09", "", "block", 5),        // outside the period
      Row("a1", "2026-04-01", "", "hold", 3),         // neither taken nor counted
      Row("a1", "2026-04-01", "gone", "contract", 1),  // allocation not loaded
      Row("a1", "2026-04-01", "x2", "contract", 1),    // allocation of another area
      Row("zz", "2026-04-01", "x1", "contract", 1),    // not a selected area
      Row("a1", "2026-04-01", "x1", "owner", 2),
      Row("a1", "2026-04-02", "x1", "owner", 3),
      Row("a1", "2026-04-03", "x1", "owner", 1),
  };
  StorageOutcome out = BuildStorage(in);
  const int64_t cell2 = 62500;
  EXPECT_EQ(out.result.totals.available_cm2_nights, (30 - 2) * cell2);
  ASSERT_EQ(out.result.records.size(), 1u);
  const StorageRecord& r = out.result.records[0];
  EXPECT_EQ(r.nights, 3);
  EXPECT_EQ(r.footprint_cm2_nights, 6 * cell2);
  EXPECT_EQ(r.hull_cm2_nights, 3 * 500 * 200);
  EXPECT_EQ(r.ref, (Ref{"allocation", "x1", ""}));
  EXPECT_EQ(out.facts.at("storage_occupancy"),
            (Daily{{Day("2026-04-01"), Fact{2 * cell2, 10 * cell2}},
                   {Day("2026-04-02"), Fact{3 * cell2, 8 * cell2}},
                   {Day("2026-04-03"), Fact{1 * cell2, 10 * cell2}}}));
}

// Boats on both areas across a month end: x1 on S1 (exit blocked inside the period), x2 on S1
// (exit blocked after it), x3 on S2 without contract, 0 production.
StorageReportInput AcrossTwoMonths() {
  StorageReportInput in = Yard("2026-04-29", "2026-05-02");
  StorageAllocation x1 = Boat("x1", "a1", "k1", 1000, 400);
  x1.exit_on = Day("2026-05-02");
  x1.exit_blocked = true;
  x1.production = OptCents::Of(Cents(9000));
  StorageAllocation x2 = Boat("x2", "a1", "k2", 800, 300);
  x2.exit_on = Day("2026-05-20");
  x2.exit_blocked = true;
  StorageAllocation x3 = Boat("x3", "a2", "", 600, 250);
  in.allocations = {{"x1", x1}, {"x2", x2}, {"x3", x3}};
  for (const char* d : {"2026-04-30", "2026-05-01"}) in.nights.push_back(Row("a1", d, "x1", "contract", 4));
  in.nights.push_back(Row("a1", "2026-04-29", "x2", "contract", 2));
  in.nights.push_back(Row("a2", "2026-05-02", "x3", "contract", 1));
  return in;
}

TEST(StorageReport, ExitsOrderAndTheBlockedOnlyFilter) {
  StorageReportInput in = AcrossTwoMonths();
  StorageOutcome out = BuildStorage(in);
  std::vector<std::string> ids;
  for (const auto& r : out.result.records) ids.push_back(r.allocation_id);
  // By area code, then exit day: x1 leaves on 05-02, x2 on 05-20.
  EXPECT_EQ(ids, (std::vector<std::string>{"x1", "x2", "x3"}));
  EXPECT_TRUE(out.result.records[0].exit_blocked);
  EXPECT_FALSE(out.result.records[1].exit_blocked);  // blocked after the period
  EXPECT_EQ(out.result.totals.exits_blocked, 1);
  EXPECT_EQ(out.result.totals.production, OptCents::Of(Cents(9000)));
  // The denominator stays 0, as this fact is a plain count of exits per day.
  EXPECT_EQ(out.facts.at("storage_exits_blocked"), (Daily{{Day("2026-05-02"), Fact{1, 0}}}));

  // The filter drops x2 and x3 but leaves availability alone. Only x2 lay there on 04-29, so that
  // day's use falls to 0 while its entry remains.
  in.exits_blocked_only = true;
  StorageOutcome only = BuildStorage(in);
  ASSERT_EQ(only.result.records.size(), 1u);
  EXPECT_EQ(only.result.totals.available_cm2_nights, out.result.totals.available_cm2_nights);
  EXPECT_EQ(only.result.totals.boats, 1);
  EXPECT_EQ(only.facts.at("storage_occupancy").at(Day("2026-04-29")).num, 0);
}

TEST(StorageReport, GroupsByAreaMapKindMonthAndContractKind) {
  StorageReportInput in = AcrossTwoMonths();
  in.areas.push_back({"a3", "S0", "m3", "land", 250, 0});  // no usable cells, no boats
  in.group_by = "area";
  auto groups = BuildStorage(in).result.groups;
  ASSERT_EQ(groups.size(), 3u);
  // Groups sort by label, so S0 comes first although its key a3 is the last. Its availability is
  // 0, so there is no occupancy to compute.
  EXPECT_EQ(groups[0].label, "S0");
  EXPECT_FALSE(groups[0].totals.occupancy_bp.ok);
  EXPECT_EQ(groups[2].label, "S2");
  EXPECT_EQ(groups[2].totals.boats, 1);
  EXPECT_EQ(groups[2].totals.available_cm2_nights, 4 * 62500 * 4);

  in.group_by = "map_kind";
  groups = BuildStorage(in).result.groups;
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].key, "land");
  EXPECT_EQ(groups[0].totals.boats, 2);
  // S0 is on the land map too but adds no cells, which leaves S1's 10 cells over 4 nights.
  EXPECT_EQ(groups[0].totals.available_cm2_nights, 10 * 62500 * 4);

  in.group_by = "month";
  groups = BuildStorage(in).result.groups;
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].key, "2026-04");
  EXPECT_EQ(groups[0].totals.boats, 2);  // x1 and x2
  // All of x1's production sits in April, where its first night, 04-30, lies; May gets an OK 0.
  EXPECT_EQ(groups[0].totals.production, OptCents::Of(Cents(9000)));
  EXPECT_EQ(groups[0].totals.available_cm2_nights, 14 * 62500 * 2);
  EXPECT_EQ(groups[1].totals.boats, 2);  // x1 again, and x3
  EXPECT_EQ(groups[1].totals.exits_blocked, 1);
  EXPECT_EQ(groups[1].totals.production, OptCents::Of(Cents(0)));
  // In May x1 holds 4 cells on 05-01 and x3 holds 1 on 05-02.
  EXPECT_EQ(groups[1].totals.occupied_cm2_nights, (4 + 1) * 62500);

  in.group_by = "contract_kind";
  groups = BuildStorage(in).result.groups;
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].key, "none");
  EXPECT_EQ(groups[1].key, "storage");
  EXPECT_EQ(groups[1].totals.available_cm2_nights, BuildStorage(in).result.totals.available_cm2_nights);
}

// The input still carries x1's 9000, so a production that is not ok shows the amount being
// withheld from records, totals and groups, not merely missing.
TEST(StorageReport, WithoutFullAccessNoProductionAnywhere) {
  StorageReportInput in = AcrossTwoMonths();
  in.full = false;
  for (const char* g : {"area", "month", "contract_kind"}) {
    in.group_by = g;
    StorageOutcome out = BuildStorage(in);
    EXPECT_FALSE(out.result.totals.production.ok) << g;
    for (const auto& r : out.result.records) EXPECT_FALSE(r.production.ok) << g;
    for (const auto& grp : out.result.groups) EXPECT_FALSE(grp.totals.production.ok) << g;
  }
}

}  // namespace
}  // namespace vorlo::report::calc::storage
