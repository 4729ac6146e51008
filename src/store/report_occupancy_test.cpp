/*
 * Runs the occupancy report queries against a small marina that the fixture stores before each
 * test. The fixture saves one map with berths, an area and a land resource, then a vessel; each
 * database test adds allocations, closures or releases through the real insert functions and
 * compares what the report functions return for a chosen period. Periods are closed at both ends,
 * so many cases sit exactly on the first or last night. New ids decide part of the row order, so
 * tests compare ids at run time instead of fixing positions. One plain test covers the in-memory
 * grouping by resource without a database.
 */
#include "store/report_occupancy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "store/allocations.h"
#include "store/closures.h"
#include "store/fixture_test.h"
#include "store/map_elements.h"
#include "store/occupancy_rows.h"
#include "store/releases.h"

namespace vorlo::store {
namespace {

using calendar::Date;

// Day 1 is 1 July 2025, hence the minus one: RoDay(4) is 4 July. Numbers above 31 would simply run
// on into August.
Date RoDay(int d) { return Date::FromCivil(2025, 7, 1).AddDays(d - 1); }

// Holds the ids of the stored resources so that tests can name them. Allocations are made in two
// steps: NewAlloc fills a value in memory, which a test may still change, and Add writes it
// together with its nights.
class ReportOccupancyTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    map_.id = NewID();
    map_.kind = "yard";
    map_.name = JSON(R"({"it":"Piazzale"})");
    map_.width_cm = 10000;
    map_.height_cm = 8000;
    map_.water_polygons = map_.land_polygons = JSON("[]");
    map_.created_at = map_.updated_at = now_;
    InsertMap(ctx_, db(), marina_, map_);
    MapElements want;
    // B2 is listed before B1 on purpose: the first test expects B1 first, which shows that the
    // order comes from the query and not from the insertion.
    for (const char* code : {"B2", "B1", "B9"}) {
      Berth b;
      b.id = NewID();
      b.code = code;
      b.width_cm = 400;
      b.length_cm = b.max_loa_cm = 1200;
      b.max_beam_cm = 400;
      b.mooring_type = "mooring_line";
      // B9 is the one inactive berth; it must be missing from the resource list while its nights
      // still appear among the berth nights.
      b.active = std::string(code) != "B9";
      b.created_at = b.updated_at = now_;
      want.berths.push_back(b);
    }
    DynamicArea a;
    a.id = NewID();
    a.kind = "surface";
    a.code = "S1";
    a.outline = JSON(R"({"points":[]})");
    a.cell_cm = 100;
    a.cell_count = 20;
    a.depth_profile = a.blocked_cells = a.exits = JSON("[]");
    a.created_at = a.updated_at = now_;
    want.areas.push_back(a);
    LandResource l;
    l.id = NewID();
    l.kind = "cradle";
    l.code = "K1";
    l.width_cm = l.length_cm = 300;
    l.created_at = l.updated_at = now_;
    want.land_resources.push_back(l);
    // The stored elements are loaded in the same transaction that saves the wanted ones, so the
    // save is given the state it starts from.
    db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
      MapElements stored = LoadMapElements(c, tx, marina_, map_.id);
      SaveMapElements(c, tx, marina_, map_.id, stored, want);
    });
    // The indexes follow the order of the code list in the loop above, not the order of the codes:
    // 0 is B2, 1 is B1, 2 is B9. Reordering that list means changing these lines too.
    b2_ = want.berths[0].id;
    b1_ = want.berths[1].id;
    b9_ = want.berths[2].id;
    area_ = want.areas[0].id;
    land_ = want.land_resources[0].id;
    vessel_ = NewID();
    // Declared and measured sizes differ (1000 and 1010, 350 and 360), so a query that mixed up
    // the columns would fail. The measured draft is left out, and a later test expects it to have
    // no value.
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, hull_type, flag,"
              " measured_loa_cm, measured_beam_cm, dimensions_source, created_at, updated_at)"
              " VALUES (?, ?, 'Aria', 1000, 350, 'monohull_sail', 'IT', 1010, 360, 'measured',"
              " ?, ?)",
              {vessel_, marina_.ID(), now_, now_});
  }

  // Builds the allocation without storing it and fills the fields that go with its type and kind.
  // Callers that need a contract line set it on the result before passing it to Add.
  Allocation NewAlloc(std::string type, std::string resource, Date first, Date last,
                      std::string kind = "transit", bool vessel = true) {
    Allocation a;
    a.id = NewID();
    a.resource_type = std::move(type);
    a.resource_id = std::move(resource);
    a.map_id = map_.id;
    if (a.resource_type == "dynamic_area") a.x_cm = 100;
    a.first_night = first;
    a.last_night = last;
    a.kind = std::move(kind);
    if (a.kind == "block") a.block_reason = "works";
    // A block carries a reason and no vessel, even when the caller leaves the vessel flag at its
    // default of true.
    if (vessel && a.kind != "block") a.vessel_id = vessel_;
    // The expiry lies an hour after the fixture's clock, so the hold has not run out at now_.
    if (a.kind == "hold") a.expires_at = now_ + std::chrono::hours(1);
    a.created_at = a.updated_at = now_;
    return a;
  }
  // Inserts the allocation and one row per night on `cells` (berths and land: {0}).
  Allocation Add(Allocation a, std::vector<int64_t> cells = {0}) {
    InsertAllocation(ctx_, db(), marina_, a);
    std::vector<OccRow> rows;
    // The last night is included: nights 1 to 3 on cells {1, 2} give 3 x 2 = 6 rows, and a stay
    // with equal first and last night still gives one night.
    for (Date n = a.first_night; n <= a.last_night; n = n.AddDays(1)) {
      for (int64_t c : cells) rows.push_back({a.resource_id, c, n});
    }
    InsertOccupancyRows(ctx_, db(), marina_, a, rows);
    return a;
  }
  // A transit contract with one line; returns (contract, line).
  std::pair<std::string, std::string> AddContract(const std::string& resource) {
    std::string contract = NewID(), line = NewID();
    // The customer is kept in the fixture, not returned, so a second call would replace the one
    // that a test compares with.
    customer_ = AddCustomer(marina_);
    // Number 7, year 2025, days 1 to 4 and 30000 cents are read back by the tests below; change
    // them together.
    db().Exec(ctx_,
              "INSERT INTO contracts (id, marina_id, kind, term, number, year, status, "
              "customer_id, vessel_id, starts_on, ends_on, total_cents, policy, created_at,"
              " updated_at) VALUES (?, ?, 'transit', 'period', 7, 2025, 'confirmed', ?, ?, ?, ?,"
              " 30000, '{}', ?, ?)",
              {contract, marina_.ID(), customer_, vessel_, RoDay(1), RoDay(4), now_, now_});
    // The line is what ties an allocation to the contract: a test puts its id in contract_line_id,
    // and the report reaches the contract's fields from there.
    db().Exec(ctx_,
              "INSERT INTO contract_lines (id, marina_id, contract_id, seq, line_kind, "
              "resource_type, resource_id, created_at, updated_at) VALUES "
              "(?, ?, ?, 1, 'resource', 'berth', ?, ?, ?)",
              {line, marina_.ID(), contract, resource, now_, now_});
    return {contract, line};
  }

  Map map_;
  std::string b1_, b2_, b9_, area_, land_, vessel_, customer_;
};
VORLO_STORE_SUITE(ReportOccupancyTest);

// Puts one or more stays on every kind of resource, then reads each kind with a period that cuts
// some of them, and finally checks closures against the same sort of period.
TEST_P(ReportOccupancyTest, ResourcesNightsAndClosuresOfThePeriod) {
  ReportResourceSet set = ReportResources(ctx_, db(), marina_);
  ASSERT_EQ(set.berths.size(), 2u);  // B9 is inactive
  EXPECT_EQ(set.berths[0].code, "B1");
  EXPECT_EQ(set.berths[1].code, "B2");
  ASSERT_EQ(set.areas.size(), 1u);
  ASSERT_EQ(set.lands.size(), 1u);
  EXPECT_EQ(set.map_kinds.at(map_.id), "yard");
  EXPECT_TRUE(set.groups.empty());

  // The stay begins on night 1, a day before the berth period, so only its nights 2 and 3 may come
  // back.
  Allocation stay = Add(NewAlloc("berth", b1_, RoDay(1), RoDay(3)));
  Add(NewAlloc("berth", b2_, RoDay(2), RoDay(2), "hold"));
  Add(NewAlloc("berth", b9_, RoDay(2), RoDay(2)));  // inactive berth: its rows still count
  Allocation x = Add(NewAlloc("dynamic_area", area_, RoDay(2), RoDay(2)), {3, 4});
  Allocation y = Add(NewAlloc("dynamic_area", area_, RoDay(2), RoDay(2)), {5});
  Add(NewAlloc("land_resource", land_, RoDay(2), RoDay(3), "owner"));

  auto berths = ReportBerthNights(ctx_, db(), marina_, RoDay(2), RoDay(3));
  // b1 nights 2 and 3, b2's hold and b9's night, by berth id then night.
  ASSERT_EQ(berths.size(), 4u);
  // Equal neighbours are allowed because b1 has two rows, one for each night.
  for (size_t i = 1; i < berths.size(); ++i) {
    EXPECT_LE(berths[i - 1].resource_id, berths[i].resource_id);
  }
  auto hold = std::find_if(berths.begin(), berths.end(),
                           [&](const ReportNightRow& r) { return r.resource_id == b2_; });
  ASSERT_NE(hold, berths.end());
  EXPECT_EQ(hold->kind, "hold");
  EXPECT_EQ(hold->cells, 1);
  auto first = std::find_if(berths.begin(), berths.end(),
                            [&](const ReportNightRow& r) { return r.allocation_id == stay.id; });
  // Night 1 lies outside the period and a resource's nights ascend, so the first row found for the
  // stay is night 2.
  EXPECT_EQ(first->night, RoDay(2));

  auto cells = ReportCellNights(ctx_, db(), marina_, RoDay(1), RoDay(5));
  ASSERT_EQ(cells.size(), 2u);
  // Both area allocations hold night 2, and their rows come by allocation id. The ids are new on
  // each run, so the smaller one is worked out here: x brings two cells, y brings one.
  std::string lo = std::min(x.id, y.id);
  EXPECT_EQ(cells[0].allocation_id, lo);
  EXPECT_EQ(cells[0].cells, lo == x.id ? 2 : 1);
  EXPECT_EQ(cells[1].cells, lo == x.id ? 1 : 2);

  // The owner holds nights 2 and 3; a period from 3 to 9 leaves just night 3.
  auto lands = ReportLandNights(ctx_, db(), marina_, RoDay(3), RoDay(9));
  ASSERT_EQ(lands.size(), 1u);
  EXPECT_EQ(lands[0].kind, "owner");
  EXPECT_TRUE(ReportBerthNights(ctx_, db(), marina_, RoDay(5), RoDay(9)).empty());

  // A closure that touches the period on one day is in; one ending the day before is not.
  for (auto [from, to] : {std::pair{RoDay(1), RoDay(4)}, std::pair{RoDay(1), RoDay(5)},
                          std::pair{RoDay(9), RoDay(12)}}) {
    Closure c;
    c.id = NewID();
    c.scope_type = "marina";
    c.from_date = from;
    c.to_date = to;
    c.reason = "works";
    c.created_at = c.updated_at = now_;
    InsertClosure(ctx_, db(), marina_, c);
  }
  // With the period 5 to 9, the closure 1 to 4 ends a day short, 1 to 5 meets the first day and 9
  // to 12 meets the last day, so two of the three come back.
  auto closures = ReportClosures(ctx_, db(), marina_, RoDay(5), RoDay(9));
  ASSERT_EQ(closures.size(), 2u);
  EXPECT_EQ(closures[0].to_date, RoDay(5));
  EXPECT_EQ(closures[1].from_date, RoDay(9));
}

// The rows are read in night order and handed out by resource then night: whatever the order
// of the ids, every resource's nights come together and ascending, and the cells of one area
// and night by allocation.
// Grouping by resource is a stable sort by id: the ids in byte order, each resource's rows as
// they came, short ids (kept inside the string) and long ones alike.
TEST(ReportNightGrouping, StableByResource) {
  // The two long ids differ in their last character alone, so a comparison that stopped at a
  // common prefix would mix their rows.
  const std::string long_a = "0190f000-0000-7000-8000-00000000000a";
  const std::string long_b = "0190f000-0000-7000-8000-00000000000b";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, int>> in;  // resource id, night
  };
  // Covers empty input, nights that are not ascending (3, 1, 2 must stay so, since the grouping
  // looks at the id alone), interleaved resources, and byte order, where the empty id comes first
  // and "B" sorts before "a".
  const Case cases[] = {
      {"none", {}},
      {"one resource keeps its order", {{"b", 3}, {"b", 1}, {"b", 2}}},
      {"nights by night, resources interleaved",
       {{long_b, 1}, {long_a, 1}, {"Z", 1}, {long_b, 2}, {long_a, 2}, {"Z", 2}, {long_a, 3}}},
      {"prefixes and case", {{"ab", 1}, {"a", 1}, {"B", 1}, {"ab", 2}, {"a", 2}, {"", 1}}},
  };
  for (const Case& c : cases) {
    std::vector<ReportNightRow> rows;
    for (size_t i = 0; i < c.in.size(); ++i) {
      // The allocation id carries the input position, so a row that changed places with another of
      // the same resource shows up even when their nights are equal.
      rows.push_back(ReportNightRow{c.in[i].first, RoDay(c.in[i].second),
                                    "alloc-" + std::to_string(i), "contract", 1});
    }
    // The expected rows are copied before the call and sorted with the standard stable sort, which
    // serves as the reference for the result.
    std::vector<ReportNightRow> want = rows;
    std::stable_sort(want.begin(), want.end(), [](const ReportNightRow& a, const ReportNightRow& b) {
      return a.resource_id < b.resource_id;
    });
    std::vector<ReportNightRow> got = internal::GroupByResource(rows);
    // The size check must stop the test on failure, because the loop below indexes both vectors by
    // the size of one.
    ASSERT_EQ(got.size(), want.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].resource_id, want[i].resource_id) << c.what << " row " << i;
      EXPECT_EQ(got[i].night, want[i].night) << c.what << " row " << i;
      EXPECT_EQ(got[i].allocation_id, want[i].allocation_id) << c.what << " row " << i;
    }
  }
}

// Checks the full order of all three night queries with one strict comparison, after storing b2
// before b1 so that insertion order differs from the expected grouping in at least some runs.
TEST_P(ReportOccupancyTest, NightsComeByResourceThenNight) {
  Add(NewAlloc("berth", b2_, RoDay(1), RoDay(4)));
  Add(NewAlloc("berth", b1_, RoDay(2), RoDay(3), "contract"));
  Add(NewAlloc("berth", b1_, RoDay(4), RoDay(6), "block"));
  Allocation x = Add(NewAlloc("dynamic_area", area_, RoDay(1), RoDay(3)), {1, 2});
  Allocation y = Add(NewAlloc("dynamic_area", area_, RoDay(2), RoDay(2)), {7});
  Add(NewAlloc("land_resource", land_, RoDay(1), RoDay(5), "owner"));

  // Compared with a strict less-than, this key proves two things at once: the rows are in order,
  // and no resource, night and allocation occurs twice. The two cells of x on one night must
  // therefore be merged into one row.
  auto key = [](const ReportNightRow& r) {
    return std::tuple{r.resource_id, r.night, r.allocation_id};
  };
  struct Case {
    const char* what;
    std::vector<ReportNightRow> rows;
    size_t want;
  };
  // For nights 2 to 5 the berths give 3 (b2, nights 2 to 4), 2 (b1's contract, 2 and 3) and 2
  // (b1's block, 4 and 5 of 4 to 6). The land stay gives nights 2 to 5. The area gives three
  // nights of x and one of y.
  const Case cases[] = {
      {"berths", ReportBerthNights(ctx_, db(), marina_, RoDay(2), RoDay(5)), 3u + 2u + 2u},
      {"land", ReportLandNights(ctx_, db(), marina_, RoDay(2), RoDay(5)), 4u},
      {"cells", ReportCellNights(ctx_, db(), marina_, RoDay(1), RoDay(3)), 4u},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.rows.size(), c.want) << c.what;
    for (size_t i = 1; i < c.rows.size(); ++i) {
      EXPECT_LT(key(c.rows[i - 1]), key(c.rows[i])) << c.what << " row " << i;
    }
  }
  // The stay that began before the period brings only its nights inside it.
  EXPECT_EQ(cases[1].rows.front().night, RoDay(2));
  EXPECT_EQ(cases[1].rows.back().night, RoDay(5));
  // Night 2 of the area holds both allocations, by id, each with its own cells.
  const std::vector<ReportNightRow>& cells = cases[2].rows;
  // Night 1 belongs to x alone, so this row does not depend on how the two ids compare.
  EXPECT_EQ(cells[0].allocation_id, x.id);
  EXPECT_EQ(cells[0].cells, 2);
  const std::string lo = std::min(x.id, y.id), hi = std::max(x.id, y.id);
  EXPECT_EQ(cells[1].night, RoDay(2));
  EXPECT_EQ(cells[1].allocation_id, lo);
  EXPECT_EQ(cells[2].allocation_id, hi);
  // Rows 1 and 2 are both night 2; y, the allocation with a single cell, is at 1 if its id is the
  // smaller and at 2 otherwise.
  EXPECT_EQ(cells[lo == y.id ? 1 : 2].cells, 1);
}

// Compares an allocation that has a contract and a vessel with one that has neither, then shows
// how an explicit id list replaces the period and status filters.
TEST_P(ReportOccupancyTest, AllocationsWithContractAndVesselAndTheIdList) {
  auto [contract, line] = AddContract(b1_);
  Allocation served = NewAlloc("berth", b1_, RoDay(1), RoDay(3));
  // Must be set before Add, which stores the allocation as it is given.
  served.contract_line_id = line;
  Add(served);
  Allocation bare = Add(NewAlloc("berth", b2_, RoDay(3), RoDay(3), "owner", false));
  Allocation gone = Add(NewAlloc("berth", b2_, RoDay(5), RoDay(5)));
  // Only the status changes; the nights written by Add remain, so it is the status that keeps this
  // one out of the period query.
  db().Exec(ctx_, "UPDATE allocations SET status = 'cancelled' WHERE id = ?", {gone.id});
  Add(NewAlloc("berth", b2_, RoDay(9), RoDay(9)));  // outside the period

  auto rows = ReportAllocations(ctx_, db(), marina_, RoDay(3), RoDay(5));
  // The served stay qualifies by its last night, 3, which is the first of the period; the bare one
  // lies on that same night.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_LT(rows[0].id, rows[1].id);
  // Rows come by id, and new ids give no fixed order between the two, so each is picked out by its
  // id.
  const ReportAllocationRow& a = rows[0].id == served.id ? rows[0] : rows[1];
  const ReportAllocationRow& b = rows[0].id == served.id ? rows[1] : rows[0];
  EXPECT_EQ(a.contract_id, contract);
  EXPECT_EQ(a.contract_kind, "transit");
  EXPECT_EQ(a.contract_term, "period");
  EXPECT_EQ(a.contract_status, "confirmed");
  EXPECT_EQ(a.contract_year, 2025);
  EXPECT_EQ(a.contract_number, 7);
  EXPECT_EQ(a.contract_starts_on, RoDay(1));
  EXPECT_EQ(a.contract_ends_on, RoDay(4));
  EXPECT_EQ(a.contract_total_cents, 30000);
  EXPECT_EQ(a.customer_id, customer_);
  EXPECT_EQ(a.vessel_name, "Aria");
  EXPECT_EQ(a.hull_type, "monohull_sail");
  EXPECT_EQ(a.flag, "IT");
  EXPECT_EQ(a.loa_cm, 1000);
  EXPECT_EQ(a.beam_cm, 350);
  EXPECT_EQ(a.measured_loa_cm, 1010);
  EXPECT_EQ(a.measured_beam_cm, 360);
  EXPECT_FALSE(a.measured_draft_cm.has_value());
  EXPECT_EQ(a.dimensions_source, "measured");
  EXPECT_EQ(a.first_night, RoDay(1));
  EXPECT_EQ(a.last_night, RoDay(3));
  EXPECT_EQ(a.resource_type, "berth");

  EXPECT_EQ(b.id, bare.id);
  // Without a contract or vessel the row is still returned, with empty texts, zero numbers and a
  // zero date in place of the absent fields.
  EXPECT_EQ(b.contract_id, "");
  EXPECT_EQ(b.contract_number, 0);
  EXPECT_TRUE(b.contract_starts_on.IsZero());
  EXPECT_EQ(b.customer_id, "");
  EXPECT_EQ(b.vessel_id, "");
  EXPECT_EQ(b.vessel_name, "");
  EXPECT_EQ(b.loa_cm, 0);

  // An empty list is not the same as no list: it asks for no allocations, so the answer is empty
  // and no statement may be sent. Leaving the list out, as above, reads the whole period.
  CountingRunner counted(db());
  EXPECT_TRUE(ReportAllocations(ctx_, counted, marina_, RoDay(3), RoDay(5),
                                std::vector<std::string>{})
                  .empty());
  EXPECT_TRUE(ReportAllocationNights(ctx_, counted, marina_, {}).empty());
  EXPECT_EQ(counted.statements, 0);

  // Named ids come whatever their status and nights.
  auto named = ReportAllocations(ctx_, db(), marina_, RoDay(3), RoDay(5),
                                 std::vector<std::string>{gone.id});
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0].status, "cancelled");
}

// Checks that nights are reported once for each allocation however many rows hold them, and that
// long id lists are split over several statements without losing or repeating anything.
TEST_P(ReportOccupancyTest, AllocationNightsOncePerNightAcrossBatches) {
  Allocation both = NewAlloc("berth", b1_, RoDay(1), RoDay(2));
  Add(both);
  // The same allocation holds two cells of the area on night 2.
  Allocation as_area = both;
  // The copy keeps the allocation id but is stored as area cells, so night 2 now has three rows
  // (one berth, two cells) and must still be reported once.
  as_area.resource_type = "dynamic_area";
  InsertOccupancyRows(ctx_, db(), marina_, as_area, {{area_, 1, RoDay(2)}, {area_, 2, RoDay(2)}});
  Allocation other = Add(NewAlloc("land_resource", land_, RoDay(4), RoDay(4)));
  std::vector<std::string> ids;
  for (int i = 0; i < 1100; ++i) ids.push_back(NewID());  // unknown ids fill three batches
  // The two real ids come after the 1100 unknown ones, so they fall in the last batch and are
  // found only if that one is read too.
  ids.push_back(both.id);
  ids.push_back(other.id);
  CountingRunner counted(db());
  auto nights = ReportAllocationNights(ctx_, counted, marina_, ids);
  // There are 1102 ids in three statements, which holds for a batch size from 368 to 550; a size
  // outside that range changes this count.
  EXPECT_EQ(counted.statements, 3);
  std::vector<std::pair<std::string, Date>> got;
  for (const auto& n : nights) got.emplace_back(n.allocation_id, n.night);
  std::vector<std::pair<std::string, Date>> want = {
      {both.id, RoDay(1)}, {both.id, RoDay(2)}, {other.id, RoDay(4)}};
  // The result is expected by allocation id, then night, so the wanted pairs are sorted the same
  // way, whichever id is smaller.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);

  // The period is night 1 alone, yet the land stay on night 4 is returned as well, because it is
  // named in the list.
  auto rows = ReportAllocations(ctx_, counted, marina_, RoDay(1), RoDay(1), ids);
  EXPECT_EQ(rows.size(), 2u);
  // The counter keeps running: three statements from the nights and three more from this call.
  EXPECT_EQ(counted.statements, 6);
}

// Gives one long contract stay four releases and checks which of them the period 2 to 5 returns.
TEST_P(ReportOccupancyTest, ActiveReleasesThatMeetThePeriod) {
  auto [contract, line] = AddContract(b1_);
  Allocation holder = NewAlloc("berth", b1_, RoDay(1), RoDay(9), "contract");
  holder.contract_line_id = line;
  Add(holder);
  Allocation resale = Add(NewAlloc("berth", b2_, RoDay(3), RoDay(3)));
  // All releases belong to the same holder and berth and differ in nights, status and resale, so
  // those alone decide the outcome.
  auto release = [&](Date from, Date to, std::string status, std::string resold) {
    Release r;
    r.id = NewID();
    r.allocation_id = holder.id;
    r.contract_id = contract;
    r.resource_type = "berth";
    r.resource_id = b1_;
    r.from_night = from;
    r.to_night = to;
    r.status = std::move(status);
    r.source = "office";
    r.resold_allocation_id = std::move(resold);
    r.credit_cents = 900;
    if (r.status == "revoked") r.revoked_at = now_;
    r.created_at = r.updated_at = now_;
    InsertRelease(ctx_, db(), marina_, r);
    return r;
  };
  Release in = release(RoDay(3), RoDay(4), "active", resale.id);
  // Same nights as the first release, so its status is the only thing that can exclude it.
  release(RoDay(3), RoDay(4), "revoked", "");
  release(RoDay(6), RoDay(6), "active", "");  // starts the day after
  Release edge = release(RoDay(1), RoDay(2), "active", "");
  auto rows = ReportReleases(ctx_, db(), marina_, RoDay(2), RoDay(5));
  ASSERT_EQ(rows.size(), 2u);
  // The release of nights 1 and 2 is stored last but comes first, ahead of nights 3 and 4; it
  // meets the period on night 2 only.
  EXPECT_EQ(rows[0].id, edge.id);
  EXPECT_EQ(rows[0].resold_allocation_id, "");
  EXPECT_EQ(rows[1].id, in.id);
  EXPECT_EQ(rows[1].resold_allocation_id, resale.id);
  EXPECT_EQ(rows[1].contract_kind, "transit");
  EXPECT_EQ(rows[1].contract_number, 7);
  EXPECT_EQ(rows[1].vessel_id, vessel_);
  EXPECT_EQ(rows[1].credit_cents, 900);
  EXPECT_EQ(rows[1].to_night, RoDay(4));
}

}  // namespace
}  // namespace vorlo::store
