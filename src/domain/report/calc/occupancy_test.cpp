/*
 * Checks the report calculations by running whole inputs through them and comparing units,
 * records, groups and daily facts with hand-worked figures. Small builders make berths, areas,
 * allocations and runs of nights; a test fills an input, calls one Build function and reads the
 * totals, the sorted records and the facts by day. Several tests put the same nights, resources or
 * allocations once in the input's own vectors and once in the shared ones, and demand equal
 * results from both. The remaining tests cover the night rows builder, dimension matching, closed
 * nights, list prices of odd stays and the record order by direct calls.
 */
#include "domain/report/calc/occupancy.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "domain/report/calc/efficiency.h"
#include "domain/report/calc/waste.h"

namespace vorlo::report::calc {
namespace {

Date OcDay(const char* s) { return calendar::Parse(s); }

// The default 1200 by 400 cm gives 480000 cm2, the figure behind the fill ratios further down.
// Family "berth" is also what an input with an empty family selects, so these resources count
// unless a test sets another family.
Resource OcBerth(std::string id, std::string code, int64_t length = 1200, int64_t width = 400) {
  Resource r;
  r.id = std::move(id);
  r.code = std::move(code);
  r.type = "berth";
  r.family = "berth";
  r.map_id = "m1";
  r.length = length;
  r.width = width;
  r.holds_boat = true;
  return r;
}

// An area whose capacity is given directly as usable cells. A cell weighs cell_cm on a linear area
// and cell_cm squared on a surface area, so 50 gives 50 cm a night and 100 gives 10000 cm2.
Resource OcArea(std::string id, std::string family, int64_t cells, int64_t cell_cm) {
  Resource r;
  r.id = std::move(id);
  // Read from r.id, since the parameter has already been moved from; copying id here could give an
  // empty code.
  r.code = r.id;
  r.type = "dynamic_area";
  r.family = std::move(family);
  r.map_id = "m1";
  r.cell_cm = cell_cm;
  r.usable_cells = cells;
  r.holds_boat = true;
  return r;
}

// The vessel id and name derive from the allocation id, so two allocations are two vessels unless
// a test overwrites vessel_id. No contract id is set, which is why the records of such allocations
// link to the allocation itself and show the vessel's name.
Allocation OcAlloc(std::string id, std::string kind, int64_t loa, int64_t beam) {
  Allocation a;
  a.id = std::move(id);
  a.kind = std::move(kind);
  a.vessel_id = "v-" + a.id;
  a.vessel_name = "Boat " + a.id;
  a.has_vessel = true;
  a.loa = loa;
  a.beam = beam;
  return a;
}

// Adds one row per night, counted from the first, so "2025-07-01" with 3 nights ends on 3 July,
// and 0 nights adds nothing. The kind written here is the night row's own and is not compared with
// the kind of the allocation, which some tests rely on.
void OcStay(OccupancyInput& in, const std::string& res, const std::string& alloc, const char* first,
          int nights, std::string kind = "transit", int64_t cells = 1) {
  for (int i = 0; i < nights; ++i) {
    in.nights.push_back(NightRow{res, OcDay(first).AddDays(i), alloc, kind, cells});
  }
}

// Gives the first matching record, or null when there is none; an empty kind matches any. The
// pointer goes into r.records, so the result must outlive it.
const OccupancyRecord* OcFind(const OccupancyResult& r, std::string_view res, std::string_view role,
                            std::string_view kind = "") {
  for (const auto& rec : r.records) {
    if (rec.resource_id == res && rec.role == role && (kind.empty() || rec.kind == kind)) return &rec;
  }
  return nullptr;
}

// Two berths over three nights offer 6 berth-nights. One is closed and one is blocked, which
// leaves 4 available; a1 keeps nights 2 and 3, so 2 of 4 gives 5000 basis points.
TEST(Occupancy, ClosuresBlocksAndCellsShapeTheUnits) {
  OccupancyInput in;
  in.from = OcDay("2025-07-01");
  in.to = OcDay("2025-07-03");
  in.resources = {OcBerth("b1", "B1"), OcBerth("b2", "B2")};
  // The first closure starts before the period and closes b1 on 1 July only, its last day being
  // included. The structure closure must reach neither berth: it spans the whole period, and
  // closed_units would rise above 1 if it applied.
  in.closures = {Closure{"resource", "b1", OcDay("2025-06-30"), OcDay("2025-07-01")},
                 Closure{"structure", "", OcDay("2025-07-01"), OcDay("2025-07-03")}};
  in.allocations = {OcAlloc("a1", "transit", 1000, 350)};
  OcStay(in, "b1", "a1", "2025-07-01", 3);                         // night 1 is closed
  in.nights.push_back({"b2", OcDay("2025-07-02"), "blk", "block", 1});
  in.nights.push_back({"b2", OcDay("2025-07-02"), "a2", "contract", 1});  // out of service: left out
  in.nights.push_back({"b2", OcDay("2025-07-03"), "h", "hold", 1});
  in.nights.push_back({"b2", OcDay("2025-07-09"), "a1", "transit", 1});   // outside the period
  auto [res, facts] = BuildOccupancy(in);

  EXPECT_EQ(res.variant, "physical");
  EXPECT_EQ(res.family, "berth");
  EXPECT_EQ(res.totals.unit, "berth_night");
  EXPECT_EQ(res.totals.available_units, 4);
  EXPECT_EQ(res.totals.closed_units, 1);
  EXPECT_EQ(res.totals.out_of_service_units, 1);
  EXPECT_EQ(res.totals.occupied_units, 2);
  EXPECT_EQ(res.totals.occupancy_bp, BP::Of(5000));
  // Two denominators and the numerator of a1. The block, the hold, the row on the blocked night
  // and the row after the period produce no numerator.
  ASSERT_EQ(res.records.size(), 3u);
  EXPECT_EQ(res.records[0].role, "denominator");  // B1 first, denominator before numerator
  EXPECT_EQ(res.records[0].ref, (Ref{"berth", "b1", "B1"}));
  EXPECT_EQ(res.records[1].allocation_id, "a1");
  EXPECT_EQ(res.records[1].ref, (Ref{"allocation", "a1", "Boat a1"}));
  EXPECT_EQ(res.records[2].resource_id, "b2");
  // On 1 July b1 is closed, so it leaves the day's denominator too and only b2 is offered. On 2
  // July b1 is occupied and b2 is blocked, which gives 1 of 1.
  EXPECT_EQ(facts.at("occupancy").at(OcDay("2025-07-01")), (Fact{0, 1}));
  EXPECT_EQ(facts.at("occupancy").at(OcDay("2025-07-02")), (Fact{1, 1}));
  EXPECT_EQ(facts.at("occupancy").size(), 3u);
}

// Out-of-service cells are taken off before anything is offered: q1 has 10 cells of 50 cm less 3
// blocked, so 7 cells or 350 cm stay available and the 4 cells of a1 occupy 200.
TEST(Occupancy, LinearAreaCellsAndOutOfServiceCap) {
  OccupancyInput in;
  in.from = in.to = OcDay("2025-07-01");
  in.family = "linear_area";
  in.resources = {OcArea("q1", "linear_area", 10, 50), OcArea("q2", "linear_area", 2, 50)};
  in.nights = {{"q1", in.from, "blk", "block", 3}, {"q1", in.from, "a1", "contract", 4},
               {"q2", in.from, "blk2", "maintenance", 5}};
  auto [res, facts] = BuildOccupancy(in);
  EXPECT_EQ(res.totals.unit, "cm_night");
  const OccupancyRecord* q1 = OcFind(res, "q1", "denominator");
  ASSERT_NE(q1, nullptr);
  EXPECT_EQ(q1->available_units, 350);
  EXPECT_EQ(q1->out_of_service_units, 150);
  EXPECT_EQ(OcFind(res, "q1", "numerator")->occupied_units, 200);
  EXPECT_EQ(OcFind(res, "q1", "numerator")->ref, Ref{});  // unknown allocation
  // Five cells are under maintenance on an area of two, so the count stops at 2 cells, or 100 cm.
  // Without the cap the available units would go negative.
  EXPECT_EQ(OcFind(res, "q2", "denominator")->out_of_service_units, 100);  // capped at usable
  EXPECT_EQ(OcFind(res, "q2", "denominator")->available_units, 0);
}

// A release frees no more than the physical occupation and the earlier releases leave. On s1 the
// contract holds 4 of 6 cells, so r1 asks for 4 and gets 2, and r2 then gets nothing and leaves no
// record. The order of the releases therefore decides who is credited.
TEST(Occupancy, ContractualReleases) {
  OccupancyInput in;
  in.from = in.to = OcDay("2025-07-01");
  in.variant = "contractual";
  in.family = "surface_area";
  // The two berths are present from the start but lie outside the surface_area family, so the
  // first run must ignore them along with the night on b2.
  in.resources = {OcBerth("b1", "B1"), OcBerth("b2", "B2"), OcArea("s1", "surface_area", 6, 100)};
  in.nights = {{"b2", in.from, "resale", "transit", 1}, {"s1", in.from, "x", "contract", 4}};
  in.releases = {Release{"r1", "h1", "s1", "", "c1", "M-1", in.from, in.from, 4},
                 Release{"r2", "h2", "s1", "", "c2", "M-2", in.from, in.from, 1}};
  auto [res, facts] = BuildOccupancy(in);
  EXPECT_EQ(res.variant, "contractual");
  const OccupancyRecord* r1 = nullptr;
  for (const auto& r : res.records) {
    if (r.kind == "release") {
      EXPECT_EQ(r.ref.id, "r1");  // the second release finds nothing free
      r1 = &r;
    }
  }
  ASSERT_NE(r1, nullptr);
  // Two freed cells of 100 by 100 cm. Together with the 4 occupied cells they fill the area: 40000
  // plus 20000 gives the 60000 occupied units below.
  EXPECT_EQ(r1->occupied_units, 2 * 10000);
  EXPECT_EQ(res.totals.released_units, 20000);
  EXPECT_EQ(res.totals.occupied_units, 60000);

  // Berths: a resold night frees nothing, an unsold one counts once; physical ignores both.
  in.family = "berth";
  in.nights = {{"b2", in.from, "resale", "transit", 1}};
  // r3 finds b2 already filled by its resale, so it frees nothing. r4 carries 0 cells, yet on a
  // berth it still frees one unit, because a berth offers a single cell each night.
  in.releases = {Release{"r3", "h3", "b2", "resale", "c3", "M-3", in.from, in.from, 1},
                 Release{"r4", "h4", "b1", "", "c4", "M-4", in.from, in.from, 0}};
  auto [berths, f2] = BuildOccupancy(in);
  EXPECT_EQ(berths.totals.released_units, 1);
  EXPECT_EQ(berths.totals.occupied_units, 2);
  // The resale on b2 and the released night on b1 both count as occupied, 2 of 2. The physical run
  // that follows drops the release and keeps only the resale.
  EXPECT_EQ(f2.at("occupancy").at(in.from), (Fact{2, 2}));
  in.variant = "";
  EXPECT_EQ(BuildOccupancy(in).first.totals.occupied_units, 1);
}

// One input is regrouped again and again by changing group_by alone, so the differences between
// the runs come from the grouping and not from the figures.
TEST(Occupancy, GroupsByTimeAndDimension) {
  OccupancyInput in;
  in.from = OcDay("2025-07-02");  // a Wednesday
  in.to = OcDay("2025-07-08");
  Resource b10 = OcBerth("x1", "B10"), b2 = OcBerth("x2", "B2");
  // b10 belongs to two groups and must appear in both, while b2 has none and falls under the key
  // "none": three groups from two berths. Only the first group has a name.
  b10.group_ids = {"g1", "g2"};
  b10.group_names = {"Soci", ""};
  b10.category = "A";
  b10.map_name = "Darsena";
  b10.structure_id = "s1";
  b10.structure_name = "Pontile B";
  in.resources = {b2, b10};
  in.group_by = "week";
  auto weeks = BuildOccupancy(in).first;
  ASSERT_EQ(weeks.groups.size(), 2u);
  EXPECT_EQ(weeks.groups[0].key, "2025-06-30");
  EXPECT_EQ(weeks.groups[1].key, "2025-07-07");
  // Weeks are keyed by their Monday. The period enters the first one on Wednesday, so it holds the
  // five nights from 2 to 6 July on two berths, 10 units; the nights of 7 and 8 July open the
  // second.
  EXPECT_EQ(weeks.groups[0].totals.available_units, 10);
  EXPECT_EQ(weeks.records[0].resource_code, "B10");  // byte order: B10 before B2

  in.group_by = "group";
  auto groups = BuildOccupancy(in).first.groups;
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].key, "g1");
  EXPECT_EQ(groups[1].key, "g2");
  EXPECT_EQ(groups[2].key, "none");
  // Groups print their names, a group without one its id.
  EXPECT_EQ(groups[0].label, "Soci");
  EXPECT_EQ(groups[1].label, "g2");
  struct Named {
    const char* group_by;
    std::vector<std::pair<std::string, std::string>> want;  // key, label
  };
  // Both berths are on m1 but only b10 knows the map's name. Resources without a name are skipped
  // when labels are gathered, so the order of the berths does not matter. The key "none" has no
  // name to look up and stays its own label.
  for (const Named& c : {Named{"map", {{"m1", "Darsena"}}},
                         Named{"structure", {{"none", "none"}, {"s1", "Pontile B"}}}}) {
    in.group_by = c.group_by;
    auto got = BuildOccupancy(in).first.groups;
    ASSERT_EQ(got.size(), c.want.size()) << c.group_by;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].key, c.want[i].first) << c.group_by;
      EXPECT_EQ(got[i].label, c.want[i].second) << c.group_by;
    }
  }
  // Resource groups are keyed and sorted by id, while the label is the resource's code: x1 comes
  // first and prints B10.
  in.group_by = "resource";
  groups = BuildOccupancy(in).first.groups;
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].key, "x1");
  EXPECT_EQ(groups[0].label, "B10");
  // An occupancy night has no "kind" dimension to group by, so an unsupported group_by yields no
  // groups instead of an error.
  in.group_by = "kind";
  EXPECT_TRUE(BuildOccupancy(in).first.groups.empty());

  // Nothing selected: no records, no ratio, one zero fact and one group per night.
  in.dims.category = "none-such";
  in.group_by = "night";
  auto [empty, facts] = BuildOccupancy(in);
  EXPECT_TRUE(empty.records.empty());
  // With no unit available the ratio has no denominator, so it is marked absent rather than given
  // as zero. Time groups and facts come from the period itself and still cover its 7 nights.
  EXPECT_FALSE(empty.totals.occupancy_bp.ok);
  EXPECT_EQ(empty.groups.size(), 7u);
  EXPECT_EQ(facts.at("occupancy").size(), 7u);
}

// The two closures that apply overlap, and the result must hold each day once, in ascending order
// and cut to the asked range.
TEST(Occupancy, ClosedNightsAndSelection) {
  Resource r = OcBerth("b1", "B1");
  std::vector<Closure> cs = {{"marina", "", OcDay("2025-07-03"), OcDay("2025-07-05")},
                             {"resource", "b1", OcDay("2025-07-01"), OcDay("2025-07-04")},
                             {"structure", "", OcDay("2025-07-08"), OcDay("2025-07-09")}};
  auto days = ClosedNights(r, cs, OcDay("2025-07-02"), OcDay("2025-07-10"));
  std::vector<Date> want;
  // Marina closes 3 to 5 July and the resource closure covers 1 to 4; their union from 2 July on
  // is 2 to 5. Days 8 and 9 are missing because the structure closure does not apply to r.
  for (int d = 2; d <= 5; ++d) want.push_back(OcDay("2025-07-01").AddDays(d - 1));
  EXPECT_EQ(days, want);
  struct Case {
    Dims dims;
    bool want;
  };
  r.group_ids = {"g1"};
  r.structure_id = "p1";
  // The Dims values are positional: map, map kind, structure, group, category. Filters combine, so
  // each non-empty one must match, and reordering the fields of Dims would silently change what
  // these cases test.
  for (const Case& c : {Case{{}, true}, Case{{"m1", "", "", "", ""}, true},
                        Case{{"m2", "", "", "", ""}, false}, Case{{"", "", "p1", "g1", ""}, true},
                        Case{{"", "", "", "g2", ""}, false}, Case{{"", "", "", "", "A"}, false}}) {
    EXPECT_EQ(MatchDims(r, c.dims), c.want) << c.dims.map_id << c.dims.group_id;
  }
}

// Efficiency sets the vessel's size against that of the place it occupies, night by night: area
// against area on berths, quay length against cells on a linear area.
TEST(Efficiency, UnitsPerFamilyAndTheNoVesselNote) {
  OccupancyInput in;
  in.from = OcDay("2025-07-01");
  in.to = OcDay("2025-07-03");
  // Without a length the berth has no area to divide by. Its stay still makes a record, but one
  // whose ratio is absent.
  Resource zero = OcBerth("b0", "B0", 0, 400);
  in.resources = {OcBerth("b1", "B1", 1400, 500), zero};
  Allocation bare = OcAlloc("nv", "transit", 0, 0);
  bare.has_vessel = false;
  in.allocations = {OcAlloc("a1", "contract", 1200, 400), OcAlloc("a0", "owner", 900, 300), bare};
  OcStay(in, "b1", "a1", "2025-07-01", 3);
  OcStay(in, "b0", "a0", "2025-07-01", 1);
  OcStay(in, "b0", "nv", "2025-07-02", 1);
  // Zero nights add no row, so no unknown allocation enters the calculation and the record count
  // below stays at two.
  OcStay(in, "b1", "ghost", "2025-07-02", 0);
  auto [res, facts] = BuildEfficiency(in);
  EXPECT_EQ(res.totals.unit, "cm2_night");
  ASSERT_EQ(res.records.size(), 2u);
  EXPECT_EQ(res.records[0].resource_code, "B0");
  EXPECT_FALSE(res.records[0].efficiency_bp.ok);
  EXPECT_EQ(res.records[1].vessel_units, 1440000);
  EXPECT_EQ(res.records[1].resource_units, 2100000);
  // 1200 by 400 is 480000 cm2 and 1400 by 500 is 700000; over three nights that is 1440000 of
  // 2100000, or 6857 basis points.
  EXPECT_EQ(res.records[1].efficiency_bp, BP::Of(6857));
  ASSERT_EQ(res.envelope.notes.size(), 1u);
  // The stay of nv has no vessel to measure. It leaves no record and is reported through this note
  // instead of lowering the ratio.
  EXPECT_EQ(res.envelope.notes[0], (Note{"no_vessel", 1}));
  EXPECT_EQ(facts.at("efficiency").at(OcDay("2025-07-03")), (Fact{480000, 700000}));

  OccupancyInput lin;
  lin.from = OcDay("2025-07-01");
  lin.to = OcDay("2025-07-02");
  lin.family = "linear_area";
  lin.resources = {OcArea("q", "linear_area", 40, 50)};
  Allocation a = OcAlloc("a", "transit", 1200, 400);
  // On a linear area the quay length taken counts in place of the vessel's own 1200 cm: two nights
  // give 2600. The 28 cells of 50 cm give 1400 a night, so 2600 of 2800 rounds up to 9286.
  a.footprint = 1300;
  lin.allocations = {a};
  OcStay(lin, "q", "a", "2025-07-01", 2, "transit", 28);
  auto [l, lf] = BuildEfficiency(lin);
  EXPECT_EQ(l.totals.unit, "cm_night");
  EXPECT_EQ(l.totals.vessel_units, 2600);
  EXPECT_EQ(l.totals.resource_units, 2800);
  EXPECT_EQ(l.totals.efficiency_bp, BP::Of(9286));
  EXPECT_TRUE(l.envelope.notes.empty());
}

// Vessels are counted by vessel id across families, so berth and land nights of one vessel add up,
// and a night spent in two places at once counts once.
TEST(Vessels, NightsKindsBandsAndAverage) {
  OccupancyInput in;
  in.from = OcDay("2025-07-01");
  in.to = OcDay("2025-07-10");
  Resource spot;
  spot.id = "t1";
  spot.code = "T1";
  spot.type = "land_resource";
  spot.family = "land";
  in.resources = {OcBerth("b1", "B1"), OcBerth("b2", "B2"), spot};
  Allocation t = OcAlloc("t", "transit", 1000, 300), o = OcAlloc("o", "owner", 1000, 300);
  // Sharing the vessel id makes t, o and the land copy of o one vessel with several allocations.
  o.vessel_id = t.vessel_id;
  o.vessel_name = t.vessel_name;
  Allocation other = OcAlloc("x", "contract", 1001, 300);
  other.vessel_name = "";
  Allocation land = o;
  land.id = "l";
  in.allocations = {t, o, other, land};
  OcStay(in, "b1", "t", "2025-07-01", 3);
  // These rows carry the default kind "transit" although allocation o is an owner's. The expected
  // tie of 3 and 3 comes out only when the kind is taken from the allocation and not from the row.
  OcStay(in, "b2", "o", "2025-07-04", 3);
  OcStay(in, "t1", "l", "2025-07-06", 1, "owner");  // the same vessel on land that night: once
  OcStay(in, "b1", "x", "2025-07-05", 2, "contract");
  auto res = BuildVessels("flag", in);
  ASSERT_EQ(res.records.size(), 2u);
  EXPECT_EQ(res.records[0].name, "");  // the nameless vessel sorts first
  EXPECT_EQ(res.records[1].nights, 6);
  EXPECT_EQ(res.records[1].kind, "owner");  // 3 and 3: the smaller kind text
  EXPECT_EQ(res.records[1].length_band, "m10_12");
  EXPECT_EQ(res.records[1].ref, (Ref{"vessel", "v-t", "Boat t"}));
  EXPECT_EQ(res.totals.vessels, 2);
  EXPECT_EQ(res.totals.nights, 8);
  // Each vessel adds its length once, whatever its nights: 1000 plus 1001. The mean of 1000.5 is
  // expected as 1000, and the pair at the end of the test, with a mean of 1001.5, as 1002: exact
  // halves go to the even number.
  EXPECT_EQ(res.totals.loa_sum, 2001);
  EXPECT_EQ(res.totals.avg_loa, Opt::Of(1000));
  ASSERT_EQ(res.groups.size(), 1u);
  EXPECT_EQ(res.groups[0].key, "none");
  EXPECT_TRUE(BuildVessels("colour", in).groups.empty());
  EXPECT_FALSE(BuildVessels("", OccupancyInput{}).totals.avg_loa.ok);

  struct Band {
    int64_t loa;
    const char* want;
  };
  // A band includes its lower bound and excludes its upper one, so 799 and 800 fall on either side
  // of a limit, as do 2499 and 2500.
  for (const Band& b : {Band{799, "lt8"}, Band{800, "m8_10"}, Band{1199, "m10_12"},
                        Band{2499, "m20_25"}, Band{2500, "ge25"}}) {
    EXPECT_EQ(LengthBand(b.loa), b.want) << b.loa;
  }
  VesselsRecord a{"1", "a", 0, 1001}, b{"2", "b", 0, 1002};
  EXPECT_EQ(FoldVessels({&a, &b}).avg_loa, Opt::Of(1002));
}

// A dashboard's reports share the rows of a period instead of holding a copy each: rows in
// the shared rows count exactly as the input's own, in every report built on the input.
TEST(OccupancyInput, SharedNightsCountAsTheInputsOwn) {
  OccupancyInput own;
  own.from = OcDay("2025-07-01");
  own.to = OcDay("2025-07-05");
  Resource spot;
  spot.id = "t1";
  spot.code = "T1";
  spot.type = "land_resource";
  spot.family = "land";
  spot.holds_boat = true;
  own.resources = {OcBerth("b1", "B1"), OcBerth("b2", "B2"), spot};
  own.closures = {Closure{"resource", "b2", OcDay("2025-07-05"), OcDay("2025-07-05")}};
  Allocation t = OcAlloc("t", "transit", 1000, 300), c = OcAlloc("c", "contract", 1100, 350);
  c.qualifying = true;
  c.contract = ContractValue{money::Cents(50000), OcDay("2025-07-01"), OcDay("2025-07-10")};
  Allocation land = t;  // the same vessel on land, its nights counted once
  land.id = "l";
  land.kind = "owner";
  own.allocations = {t, c, land};
  OcStay(own, "b1", "t", "2025-06-29", 4);  // across the period's first night
  OcStay(own, "b2", "c", "2025-07-02", 6, "contract");  // across its last, closed, night
  OcStay(own, "b1", "blk", "2025-07-04", 1, "block");
  OcStay(own, "b1", "h", "2025-07-05", 1, "hold");
  OcStay(own, "t1", "l", "2025-07-02", 2, "owner");

  OccupancyInput shared = own;
  // The split cuts through stays on purpose. The own part keeps the two June nights of t, the
  // first shared set the rest of t and three nights of c, and the last set the remaining rows, so
  // stays must be put together across sets. The null set between them must be skipped.
  shared.nights.assign(own.nights.begin(), own.nights.begin() + 2);
  shared.shared_nights = {
      ShareNights(std::vector<NightRow>(own.nights.begin() + 2, own.nights.begin() + 7)),
      nullptr, ShareNights(std::vector<NightRow>(own.nights.begin() + 7, own.nights.end()))};

  // Each of these lambdas reduces a report to a tuple, so a single comparison covers totals,
  // record counts and daily facts.
  auto occupancy = [](const OccupancyInput& in) {
    auto [res, facts] = BuildOccupancy(in);
    const OccupancyTotals& t = res.totals;
    return std::tuple{t.occupied_units, t.available_units, t.closed_units, t.out_of_service_units,
                      res.records.size(), facts.at("occupancy")};
  };
  auto efficiency = [](const OccupancyInput& in) {
    auto [res, facts] = BuildEfficiency(in);
    return std::tuple{res.totals.nights, res.totals.vessel_units, res.totals.resource_units,
                      res.records.size(), facts.at("efficiency")};
  };
  auto vessels = [](const OccupancyInput& in) {
    VesselsResult res = BuildVessels("", in);
    std::vector<std::tuple<std::string, int64_t, std::string>> rows;
    for (const VesselsRecord& r : res.records) rows.emplace_back(r.vessel_id, r.nights, r.kind);
    return std::tuple{res.totals.nights, rows};
  };
  auto revenue = [](const OccupancyInput& in) {
    auto [res, facts] = BuildBerthRevenue("", in);
    std::vector<int64_t> nights;
    for (const BerthRevenueRecord& r : res.records) nights.push_back(r.occupied_nights);
    return std::tuple{res.totals.revenue.value(), nights, facts.at("berth_revenue_per_m")};
  };
  EXPECT_EQ(occupancy(shared), occupancy(own));
  EXPECT_EQ(efficiency(shared), efficiency(own));
  EXPECT_EQ(vessels(shared), vessels(own));
  EXPECT_EQ(revenue(shared), revenue(own));

  // Resources and allocations shared by the inputs of a period count as the input's own too,
  // split between the two or all shared.
  for (size_t own_count : {size_t{0}, size_t{1}}) {
    OccupancyInput split = shared;
    split.allocations.assign(own.allocations.begin(), own.allocations.begin() + own_count);
    split.shared_allocations = std::make_shared<const std::vector<Allocation>>(
        own.allocations.begin() + own_count, own.allocations.end());
    // The input only borrows this vector. It must stay alive until the four comparisons of the
    // pass are done, so it is declared outside the input.
    const std::vector<Resource> rest(own.resources.begin() + own_count, own.resources.end());
    split.resources.assign(own.resources.begin(), own.resources.begin() + own_count);
    split.shared_resources = &rest;
    EXPECT_EQ(occupancy(split), occupancy(own)) << own_count;
    EXPECT_EQ(efficiency(split), efficiency(own)) << own_count;
    EXPECT_EQ(vessels(split), vessels(own)) << own_count;
    EXPECT_EQ(revenue(split), revenue(own)) << own_count;
  }

  // The figures themselves: b1 holds t on nights 1-2 and is blocked on night 4; b2 holds c on
  // nights 2-4 and is closed on night 5; the hold counts nothing.
  auto [occupied, available, closed, out_of_service, records, daily] = occupancy(own);
  // t gives 2 and c gives 3. Two berths over five nights offer 10, less one closed and one blocked
  // night, which leaves the 8 available; the land place is outside the default berth family.
  EXPECT_EQ(occupied, 5);
  EXPECT_EQ(available, 8);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(out_of_service, 1);
  EXPECT_EQ(records, 4u);
  EXPECT_EQ(daily.at(OcDay("2025-07-02")), (Fact{2, 2}));
  EXPECT_EQ(daily.at(OcDay("2025-07-05")), (Fact{0, 1}));
  // The transit's vessel: two nights on b1 and two on land, one of them the same night.
  auto [nights, rows] = vessels(own);
  EXPECT_EQ(nights, 3 + 3);
  ASSERT_EQ(rows.size(), 2u);
  // Night 2 is spent both on b1 and on land and is credited to the transit, so transit has 2
  // nights and owner 1. Crediting it to both would end in a tie, which goes to "owner".
  EXPECT_EQ(rows[1], (std::tuple{std::string("v-t"), int64_t{3}, std::string("transit")}));
}

// The grid finds the shared allocations of a set of rows by their positions in its id table
// (AllocationPositions), and keys them by those positions when it reads one set: the records,
// their order and the releases are what the same rows and allocations give held as the
// input's own, looked up by id.
TEST(OccupancyInput, AllocationsFoundByPositionAsById) {
  OccupancyInput own;
  own.from = OcDay("2025-07-01");
  own.to = OcDay("2025-07-10");
  own.variant = "contractual";
  own.resources = {OcBerth("b2", "B2"), OcBerth("b1", "B1")};
  auto alloc = [](const char* id, const char* kind, const char* number) {
    Allocation a = OcAlloc(id, kind, 1000, 300);
    a.contract_id = std::string("k-") + id;
    a.contract_kind = "transit";
    a.contract_number = number;
    return a;
  };
  // The same id twice: the first counts. The contract numbers do not follow the nights.
  own.allocations = {alloc("z", "transit", "T-9"), alloc("a", "transit", "T-1"),
                     alloc("m", "transit", "T-5"), alloc("d", "contract", "C-3"),
                     alloc("d", "owner", "O-1")};
  OcStay(own, "b1", "z", "2025-07-01", 2);
  OcStay(own, "b1", "m", "2025-07-03", 1);
  OcStay(own, "b2", "m", "2025-07-04", 1);  // moved for a night, then back
  OcStay(own, "b1", "m", "2025-07-05", 1);
  OcStay(own, "b1", "a", "2025-07-06", 3);
  OcStay(own, "b2", "d", "2025-07-01", 3, "contract");
  OcStay(own, "b2", "ghost", "2025-07-06", 2);  // no allocation of that id
  // Allocation a still holds b1 on 8 July, so the release frees nothing that night and one unit on
  // each of the two that follow.
  own.releases = {Release{"r1", "z", "b1", "a", "k-z", "T-9", OcDay("2025-07-08"),
                          OcDay("2025-07-10"), 1}};

  auto records = [](const OccupancyInput& in) {
    auto [res, facts] = BuildOccupancy(in);
    std::vector<std::tuple<std::string, std::string, std::string, std::string, int64_t,
                           int64_t, std::string, std::string>>
        out;
    for (const OccupancyRecord& r : res.records) {
      out.emplace_back(r.resource_code, r.role, r.kind, r.allocation_id, r.occupied_units,
                       r.available_units, r.contract_number, r.ref.type + "/" + r.ref.id);
    }
    return std::tuple{out, res.totals.released_units, facts.at("occupancy")};
  };
  const auto want = records(own);

  // b1: its denominator, then a, m, z by contract number and the release; b2: m once, d, and
  // the unknown allocation without kind or link.
  const auto& rows = std::get<0>(want);
  std::vector<std::string> order;
  for (const auto& r : rows) order.push_back(std::get<0>(r) + "/" + std::get<3>(r) + "/" + std::get<2>(r));
  // The release comes before the transits because the kind text is compared before the contract
  // number. The record of ghost has an empty kind, like the denominator, and follows it because
  // its allocation id is not empty.
  EXPECT_EQ(order, (std::vector<std::string>{"B1//", "B1/z/release", "B1/a/transit",
                                             "B1/m/transit", "B1/z/transit", "B2//",
                                             "B2/ghost/", "B2/d/contract", "B2/m/transit"}));
  EXPECT_EQ(std::get<4>(rows[3]), 2);  // m's two nights on b1 in one record
  EXPECT_EQ(std::get<1>(want), 2);     // nights 9 and 10: night 8 is resold to a

  OccupancyInput shared = own;
  shared.nights.clear();
  auto all = ShareNights(own.nights);
  // The leading null moves the rows to index 1. The positions set below get the same null, since
  // the two vectors are matched by index.
  shared.shared_nights = {nullptr, all};
  // With 4 own allocations the contract d is the input's own and only its owner duplicate is
  // shared. The positions then point at the duplicate, yet the own one must still win, as the
  // expected "B2/d/contract" demands.
  for (size_t own_count : {size_t{0}, size_t{1}, size_t{4}}) {
    shared.allocations.assign(own.allocations.begin(), own.allocations.begin() + own_count);
    shared.shared_allocations = std::make_shared<const std::vector<Allocation>>(
        own.allocations.begin() + own_count, own.allocations.end());
    // The positions are indexes into shared_allocations as just rebuilt, so they must be computed
    // anew in each pass; those of an earlier split would name other allocations.
    auto positions = std::make_shared<const std::vector<int32_t>>(
        AllocationPositions(*all, *shared.shared_allocations));
    shared.shared_night_allocations = {nullptr, positions};
    EXPECT_EQ(records(shared), want) << "one set, by position, own " << own_count;
    // Without positions the same shared allocations are looked up by id, and the result may not
    // change.
    shared.shared_night_allocations.clear();
    EXPECT_EQ(records(shared), want) << "one set, by id, own " << own_count;

    // Two sets of rows (the moved night in the second): keys found by id across them.
    OccupancyInput two = shared;
    std::vector<NightRow> first = own.nights, second;
    // Row 3 is the night m spent on b2. As the sole id of its set, m has position 0 there, which
    // names a single id only within that set; keys must therefore go through the id once several
    // sets are read.
    second.push_back(first[3]);
    first.erase(first.begin() + 3);
    two.shared_nights = {ShareNights(first), ShareNights(second)};
    two.shared_night_allocations = {
        std::make_shared<const std::vector<int32_t>>(
            AllocationPositions(*two.shared_nights[0], *two.shared_allocations)),
        std::make_shared<const std::vector<int32_t>>(
            AllocationPositions(*two.shared_nights[1], *two.shared_allocations))};
    EXPECT_EQ(records(two), want) << "two sets, own " << own_count;
  }
}

TEST(NightRowsBuilder, KeysEachIdOnceAndGroupsByResource) {
  struct In {
    const char* resource;
    const char* night;
    const char* allocation;
    const char* kind;
    int64_t cells;
  };
  // Night order, as the statements give them; "b10" sorts before "b2" by bytes.
  const In in[] = {
      {"b2", "2025-07-01", "a1", "transit", 1},   {"b10", "2025-07-01", "", "block", 1},
      {"zz-area", "2025-07-01", "a2", "owner", 3}, {"b2", "2025-07-02", "a1", "transit", 1},
      {"b10", "2025-07-02", "a3", "maintenance", 2}, {"b2", "2025-07-03", "a3", "hold", 1},
      {"b10", "2025-07-03", "a3", "something", 1},
  };
  // Fills a builder with the same rows each time. InOrder and ByResource are tried on separate
  // builders, so neither depends on what the other leaves behind.
  auto build = [&](NightRowsBuilder& b) {
    for (const In& r : in) {
      b.Add(r.resource, OcDay(r.night), r.allocation, NightKindOf(r.kind), r.cells);
    }
  };
  auto text = [](const SharedNightRows& rows) {
    std::vector<std::string> out;
    for (const NightKey& k : rows.rows) {
      // Resolves the positions back to ids, so the comparison does not depend on how ids are
      // numbered. The kind prints as its enum value: reordering NightKind would change the
      // expected texts.
      out.push_back(rows.ResourceID(k) + "/" + DayDate(k.day).String() + "/" +
                    rows.AllocationID(k) + "/" + std::to_string(static_cast<int>(k.kind)) + "/" +
                    std::to_string(k.cells));
    }
    return out;
  };
  NightRowsBuilder grouped;
  build(grouped);
  std::shared_ptr<const SharedNightRows> by = grouped.ByResource();
  // Rows are grouped by resource while each resource keeps its night order. The kind text
  // "something" is not a listed one and comes out as 0, kOther.
  EXPECT_EQ(text(*by), (std::vector<std::string>{
                           "b10/2025-07-01//5/1", "b10/2025-07-02/a3/6/2", "b10/2025-07-03/a3/0/1",
                           "b2/2025-07-01/a1/3/1", "b2/2025-07-02/a1/3/1", "b2/2025-07-03/a3/1/1",
                           "zz-area/2025-07-01/a2/4/3"}));
  // The spans are half open and cover the seven rows without gaps: three for b10, three for b2 and
  // one for zz-area.
  EXPECT_EQ(by->spans, (std::vector<std::pair<size_t, size_t>>{{0, 3}, {3, 6}, {6, 7}}));
  EXPECT_EQ(by->resource_ids.size(), 3u);
  // The empty allocation id takes a place in the table like any other, so that each row has a
  // valid position to point to.
  EXPECT_EQ(by->allocation_ids.size(), 4u);  // a1, "", a2, a3

  NightRowsBuilder in_order;
  build(in_order);
  std::shared_ptr<const SharedNightRows> as_given = in_order.InOrder();
  EXPECT_EQ(as_given->rows.size(), 7u);
  EXPECT_EQ(as_given->spans.size(), 7u);  // no two neighbours share a resource
  EXPECT_EQ(as_given->ResourceID(as_given->rows[2]), "zz-area");

  NightRowsBuilder none;
  // A builder given no rows still returns a set, empty but not null, so the caller can read it
  // without a check.
  std::shared_ptr<const SharedNightRows> empty = none.ByResource();
  EXPECT_TRUE(empty->rows.empty());
  EXPECT_TRUE(empty->spans.empty());
}

TEST(OccupancyInput, KeyedNightsOfUnknownResourcesAndAllocations) {
  // Rows of a resource the input does not hold count nowhere; rows of an allocation it does not
  // hold count as a numerator without kind or link, as the input's own rows do.
  OccupancyInput own;
  own.from = OcDay("2025-07-01");
  own.to = OcDay("2025-07-04");
  own.resources = {OcBerth("b1", "B1"), OcBerth("b2", "B2")};
  own.allocations = {OcAlloc("t", "transit", 1000, 300)};
  own.variant = "contractual";
  OcStay(own, "b1", "t", "2025-07-01", 2);
  OcStay(own, "b1", "gone", "2025-07-03", 2, "contract");
  // b9 is not among the resources, so its four nights add to no total, even though allocation t is
  // known.
  OcStay(own, "b9", "t", "2025-07-01", 4);
  OcStay(own, "b2", "gone", "2025-07-02", 2, "owner");
  // Released by t's holder and resold to the unknown allocation: it frees b2's first night only,
  // since the resale holds a cell on the last one (on b1).
  own.releases = {Release{"r1", "t", "b2", "gone", "c1", "C-1", OcDay("2025-07-01"),
                          OcDay("2025-07-04"), 1}};
  NightRowsBuilder b;
  for (const NightRow& r : own.nights) {
    b.Add(r.resource_id, r.night, r.allocation_id, NightKindOf(r.kind), r.cells);
  }
  OccupancyInput keyed = own;
  keyed.nights.clear();
  // ByResource puts the rows of b2 before those of b9, unlike the own nights. Equal results show
  // that the records do not depend on the order in which resources arrive.
  keyed.shared_nights = {b.ByResource()};
  auto records = [](const OccupancyInput& in) {
    auto [res, facts] = BuildOccupancy(in);
    std::vector<std::string> out;
    for (const OccupancyRecord& r : res.records) {
      out.push_back(r.role + "/" + r.resource_id + "/" + r.allocation_id + "/" + r.kind + "/" +
                    r.ref.type + "/" + std::to_string(r.occupied_units));
    }
    return std::tuple{out, res.totals.occupied_units, res.totals.released_units};
  };
  EXPECT_EQ(records(keyed), records(own));
  auto [rows, occupied, released] = records(keyed);
  // The rows of gone say "contract" and "owner", but with no allocation of that id its records
  // carry neither kind nor link. They are still counted, two nights on each berth.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "denominator/b1///berth/0", "numerator/b1/gone///2",
                      "numerator/b1/t/transit/allocation/2", "denominator/b2///berth/0",
                      "numerator/b2/gone///2", "numerator/b2/t/release/release/1"}));
  // Four nights on b1, two on b2 and the one released night. The release covers four nights on b2:
  // gone occupies the 2nd and 3rd, and on the 4th its cell on b1 uses up what would be freed.
  EXPECT_EQ(occupied, 7);
  EXPECT_EQ(released, 1);
}

// Only qualifying allocations bring revenue, while nights count for any occupying stay: the
// owner's berth B0 shows 2 nights and no revenue per metre, its length being zero.
TEST(BerthRevenue, RevenuePerMetreAndQualifyingNights) {
  OccupancyInput in;
  in.from = OcDay("2025-07-01");
  in.to = OcDay("2025-07-04");
  Resource b1 = OcBerth("b1", "B1", 1200, 400);
  b1.category = "A";
  in.resources = {b1, OcBerth("b0", "B0", 0, 400), OcBerth("b9", "B9", 1000, 300)};
  Allocation paid = OcAlloc("p", "transit", 1000, 350);
  paid.qualifying = true;
  // The contract's last date is the day of departure and not a paid night: 240000 cents over 4
  // nights is 60000 a night, which is the daily figure checked below.
  paid.contract = ContractValue{Cents(240000), OcDay("2025-07-01"), OcDay("2025-07-05")};
  Allocation free = OcAlloc("f", "owner", 1000, 350);
  in.allocations = {paid, free};
  OcStay(in, "b1", "p", "2025-07-01", 4);
  OcStay(in, "b1", "p", "2025-07-05", 1);   // outside the period
  OcStay(in, "b0", "f", "2025-07-01", 2, "owner");
  in.nights.push_back({"b9", OcDay("2025-07-02"), "h", "hold", 1});
  auto [res, facts] = BuildBerthRevenue("category", in);
  ASSERT_EQ(res.records.size(), 3u);
  EXPECT_EQ(res.records[0].berth_code, "B0");
  EXPECT_EQ(res.records[0].occupied_nights, 2);
  EXPECT_FALSE(res.records[0].revenue_per_m.ok);
  EXPECT_EQ(res.records[1].revenue, Cents(240000));
  // 240000 cents over 12 metres gives 20000. An empty berth with a length has a real figure of 0,
  // while a berth without length has none.
  EXPECT_EQ(res.records[1].revenue_per_m, OptCents::Of(Cents(20000)));
  EXPECT_EQ(res.records[2].occupied_nights, 0);
  EXPECT_EQ(res.records[2].revenue_per_m, OptCents::Of(Cents(0)));
  EXPECT_EQ(res.totals.berths, 3);
  EXPECT_EQ(res.totals.length, 2200);
  // The total divides the summed revenue by the summed length, 240000 by 22 metres, rounded to
  // 10909. It is not the mean of the berths' figures, and the berth that earned nothing weighs in
  // with its 10 metres.
  EXPECT_EQ(res.totals.revenue_per_m, OptCents::Of(Cents(10909)));
  EXPECT_EQ(facts.at("berth_revenue_per_m").at(OcDay("2025-07-02")), (Fact{60000, 0}));
  ASSERT_EQ(res.groups.size(), 2u);
  EXPECT_EQ(res.groups[0].key, "A");
  EXPECT_EQ(res.groups[1].key, "none");
}

// A stay whose last night is included: 5 nights from 1 July end on 5 July. The sizes are written
// both to the allocation and to the vessel, so the two agree unless a test changes one.
WasteAllocation OcWaste(std::string id, std::string berth, std::string kind, int64_t loa,
                      int64_t beam, const char* first, int nights) {
  WasteAllocation w;
  w.allocation = OcAlloc(std::move(id), std::move(kind), loa, beam);
  w.allocation.contract_id = "c-" + w.allocation.id;
  w.allocation.contract_number = "T-" + w.allocation.id;
  w.allocation.contract_kind = "transit";
  w.berth_id = std::move(berth);
  w.first = OcDay(first);
  w.last = w.first.AddDays(nights - 1);
  for (int i = 0; i < nights; ++i) w.nights.push_back(w.first.AddDays(i));
  w.vessel.loa = loa;
  w.vessel.beam = beam;
  return w;
}

// Waste is what the vessel leaves of the berth's area. v1 fills 350000 of 480000 cm2, 7292 basis
// points, and wastes 2708; big exceeds its berth and does not pass the threshold; nv has no vessel
// and is left out.
TEST(OcWaste, ThresholdOrderPricesAndNotes) {
  WasteInput in;
  in.from = OcDay("2025-07-01");
  in.to = OcDay("2025-07-03");
  in.show_money = true;
  in.group_by = "kind";
  in.berths = {OcBerth("b1", "B1"), OcBerth("b2", "B2", 1400, 500), OcBerth("b0", "B0", 0, 0)};
  WasteAllocation v1 = OcWaste("v1", "b1", "transit", 1000, 350, "2025-07-01", 5);
  // The contract covers three nights, all in the period, so its 65000 cents apply in full. The
  // list total covers the five nights of the stay, so three of them are worth 60000.
  v1.allocation.contract = ContractValue{Cents(65000), OcDay("2025-07-01"), OcDay("2025-07-04")};
  v1.list_total = OptCents::Of(Cents(100000));
  WasteAllocation big = OcWaste("big", "b2", "transit", 1500, 600, "2025-07-01", 2);
  WasteAllocation own = OcWaste("own", "b0", "owner", 800, 300, "2025-07-02", 1);
  WasteAllocation unq = OcWaste("unq", "b2", "contract", 1200, 400, "2025-07-01", 2);
  WasteAllocation novessel = OcWaste("nv", "b1", "transit", 500, 200, "2025-07-01", 1);
  novessel.allocation.has_vessel = false;
  in.allocations = {v1, big, own, unq, novessel};
  in.threshold_bp = 2000;
  WasteResult res = BuildWaste(in);
  ASSERT_EQ(res.records.size(), 3u);
  // A berth of zero size counts as wholly wasted, so the owner's stay leads the descending order.
  // Its applied price is a known zero, so it is not the one counted as unpriced.
  EXPECT_EQ(res.records[0].allocation_id, "own");  // waste 10000 first
  EXPECT_EQ(res.records[0].applied, OptCents::Of(Cents(0)));
  EXPECT_FALSE(res.records[0].list.ok);
  EXPECT_EQ(res.records[1].allocation_id, "unq");
  EXPECT_EQ(res.records[1].waste_bp, 3143);
  EXPECT_EQ(res.records[2].allocation_id, "v1");
  EXPECT_EQ(res.records[2].fill_bp, 7292);
  EXPECT_EQ(res.records[2].waste_bp, 2708);
  EXPECT_EQ(res.records[2].nights_in_period, 3);
  EXPECT_EQ(res.records[2].list, OptCents::Of(Cents(60000)));
  EXPECT_EQ(res.records[2].applied, OptCents::Of(Cents(65000)));
  // The list price of 60000 lies below the 65000 applied. The loss stops at zero instead of
  // turning into a gain.
  EXPECT_EQ(res.records[2].lost, OptCents::Of(Cents(0)));
  EXPECT_EQ(res.records[2].ref, (Ref{"transit", "c-v1", "T-v1"}));
  EXPECT_EQ(res.totals.unpriced, 1);
  // Each record weighs by its nights within the period: one for own, two for unq, and three for v1
  // although its stay lasts five.
  EXPECT_EQ(res.totals.waste_bp_nights, 10000 + 2 * 3143 + 3 * 2708);
  ASSERT_EQ(res.envelope.notes.size(), 1u);
  EXPECT_EQ(res.envelope.notes[0], (Note{"unpriced", 1}));
  ASSERT_EQ(res.groups.size(), 3u);
  EXPECT_EQ(res.groups[0].key, "contract");

  struct Case {
    int64_t threshold;
    size_t want;
  };
  // The threshold is strict: waste must exceed it. A limit of 2707 keeps v1 with its 2708, and a
  // limit of 2708 drops it.
  for (const Case& c : {Case{2707, 3}, Case{2708, 2}, Case{4000, 1}, Case{10000, 0}}) {
    in.threshold_bp = c.threshold;
    EXPECT_EQ(BuildWaste(in).records.size(), c.want) << c.threshold;
  }
  in.threshold_bp = 0;
  in.show_money = false;
  WasteResult hidden = BuildWaste(in);
  // With money hidden the prices are absent rather than zero, and the missing ones are neither
  // counted nor noted.
  EXPECT_FALSE(hidden.totals.applied.ok);
  EXPECT_EQ(hidden.totals.unpriced, 0);
  EXPECT_TRUE(hidden.envelope.notes.empty());
  for (const auto& r : hidden.records) EXPECT_FALSE(r.applied.ok) << r.allocation_id;
}

// The list total is shared out over the nights of the stay. A stay that ends before it begins, or
// has no first date, offers no nights to share it over, so the list price and the loss are absent
// while the applied price stands.
TEST(OcWaste, ListPriceOfAStayWithoutUsableNightsIsUnpriced) {
  struct Case {
    const char* first;
    const char* last;
  };
  for (const Case& c : {Case{"2025-07-05", "2025-07-01"}, Case{"", "2025-07-01"}}) {
    WasteAllocation w = OcWaste("w", "b1", "transit", 1000, 350, "2025-07-01", 1);
    w.first = c.first[0] == 0 ? Date{} : OcDay(c.first);
    w.last = OcDay(c.last);
    w.list_total = OptCents::Of(Cents(1000));
    WastePrices p = PricesOfWaste(w, w.nights);
    EXPECT_TRUE(p.applied.ok) << c.first;
    EXPECT_FALSE(p.list.ok) << c.first;
    EXPECT_FALSE(p.lost.ok) << c.first;
  }
}

// The role is not part of the order. It serves here as a mark that tells equal records apart:
// "first" and "second" agree in every compared field and must keep their places.
TEST(SortOccupancy, ByCodeResourceKindContractAllocationKeepingTiesInPlace) {
  auto record = [](const char* role, const char* code, const char* resource, const char* kind,
                   const char* contract, const char* allocation) {
    OccupancyRecord r;
    r.role = role;
    r.resource_code = code;
    r.resource_id = resource;
    r.kind = kind;
    r.contract_number = contract;
    r.allocation_id = allocation;
    return r;
  };
  struct Case {
    const char* what;
    std::vector<OccupancyRecord> in;
    std::vector<std::string> want;  // code/kind/allocation/role
  };
  // Denominators come first within a resource because their kind is empty, not because of their
  // role. "contract" then precedes "transit" by its text.
  const Case cases[] = {
      {"already in order",
       {record("d", "A1", "r1", "", "", ""), record("n", "A1", "r1", "transit", "", "a1"),
        record("n", "A2", "r2", "", "", "")},
       {"A1///d", "A1/transit/a1/n", "A2///n"}},
      {"out of order, ties kept",
       {record("n", "B1", "r3", "contract", "C9", "a9"),
        record("first", "A1", "r1", "transit", "", "a1"),
        record("d", "A1", "r1", "", "", ""), record("second", "A1", "r1", "transit", "", "a1"),
        record("n", "A1", "r1", "contract", "C2", "a2")},
       {"A1///d", "A1/contract/a2/n", "A1/transit/a1/first", "A1/transit/a1/second",
        "B1/contract/a9/n"}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<OccupancyRecord> rs = c.in;
    SortOccupancy(rs);
    std::vector<std::string> got;
    for (const OccupancyRecord& r : rs) {
      got.push_back(r.resource_code + "/" + r.kind + "/" + r.allocation_id + "/" + r.role);
    }
    EXPECT_EQ(got, c.want) << c.what;
  }
}

}  // namespace
}  // namespace vorlo::report::calc
