/*
 * Checks the occupancy search reads, the day views and the vessel presence reads against a real
 * store. SetUp builds one map with its elements, a vessel, a customer and a contract with one
 * line. Each test then adds allocations through Add, which also writes their nightly rows, and
 * where needed records an arrival through Arrived. Dates are written as day numbers through
 * SnapDay, and expiries are set relative to the fixture's `now_`, so the boundary cases are exact.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "store/allocations.h"
#include "store/fixture_test.h"
#include "store/map_elements.h"
#include "store/occupancy_rows.h"
#include "store/occupancy_search.h"
#include "store/presences.h"

namespace vorlo::store {
namespace {

using calendar::Date;

// Day 1 is 1 July 2025 and numbers run on past the month: day 31 is 31 July and day 41 is 10
// August.
Date SnapDay(int d) { return Date::FromCivil(2025, 7, 1).AddDays(d - 1); }

// One map with berths A1 (no depth), A2 (transit only), an inactive X9, a linear and a surface
// area, a box; a vessel with a contract.
class OccupancySearchStoreTest : public StoreTest {
 protected:
  // The base SetUp has to run first, since the context, database, marina and clock used below come
  // from it. After that the order follows the ids: the map before its elements, vessel and
  // customer before the contract, the contract before its line.
  void SetUp() override {
    StoreTest::SetUp();
    map_.id = NewID();
    map_.kind = "water";
    map_.name = JSON(R"({"it":"Darsena"})");
    map_.width_cm = 10000;
    map_.height_cm = 8000;
    map_.water_polygons = map_.land_polygons = JSON("[]");
    map_.created_at = map_.updated_at = now_;
    InsertMap(ctx_, db(), marina_, map_);
    MapElements want;
    // The codes are deliberately out of order, so the snapshot's A1 before A2 has to come from its
    // sort. The lines that pick a2_ and a1_ by index below depend on this order too.
    for (const char* code : {"A2", "A1", "X9"}) {
      Berth b;
      b.id = NewID();
      b.code = code;
      b.width_cm = 400;
      b.length_cm = b.max_loa_cm = 1200;
      b.max_beam_cm = 400;
      b.mooring_type = "mooring_line";
      b.active = std::string(code) != "X9";
      // Only A2 gets a depth, power, water and online sale. A1 leaves them at their defaults,
      // which lets the snapshot test expect a depth of 0 for it.
      if (std::string(code) == "A2") {
        b.depth_cm = 300;
        b.power_a = 16;
        b.water = true;
        b.attributes = {"transit_only"};
        b.online_sellable = true;
      }
      b.created_at = b.updated_at = now_;
      want.berths.push_back(b);
    }
    for (const char* kind : {"linear", "surface"}) {
      DynamicArea a;
      a.id = NewID();
      a.kind = kind;
      a.code = std::string(kind) == "linear" ? "L1" : "S1";
      // The linear area runs from 0 to 2000 cm in cells of 100 cm, which makes the 20 cells set
      // below. The surface area carries an outline instead and exists to show that the search
      // leaves it out.
      if (a.kind == "linear") {
        a.from_cm = 0;
        a.to_cm = 2000;
        a.mooring_mode = "alongside";
        a.side = "left";
      } else {
        a.outline = JSON(R"({"points":[]})");
      }
      a.cell_cm = 100;
      a.cell_count = 20;
      a.depth_profile = a.blocked_cells = a.exits = JSON("[]");
      a.created_at = a.updated_at = now_;
      want.areas.push_back(a);
    }
    LandResource l;
    l.id = NewID();
    l.kind = "cradle";
    l.code = "K1";
    l.width_cm = 500;
    l.length_cm = 1500;
    l.created_at = l.updated_at = now_;
    want.land_resources.push_back(l);
    // Saving takes both the stored and the wanted elements, so the stored ones are loaded in the
    // same transaction right before.
    db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
      MapElements stored = LoadMapElements(c, tx, marina_, map_.id);
      SaveMapElements(c, tx, marina_, map_.id, stored, want);
    });
    // Positions follow the two loops above: berth 0 is A2, berth 1 is A1 and area 0 is the linear
    // one.
    a2_ = want.berths[0].id;
    a1_ = want.berths[1].id;
    linear_ = want.areas[0].id;
    land_ = want.land_resources[0].id;
    vessel_ = NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
              "updated_at) VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
              {vessel_, marina_.ID(), now_, now_});
    customer_ = AddCustomer(marina_);
    contract_ = NewID();
    line_ = NewID();
    // The contract's values are chosen to be recognisable, such as number 7, arrival at 15:30 and
    // hold_lost set to true, so a column read from the wrong position shows up. ends_on is day 41,
    // the first day after the contract, so its last night is day 40.
    db().Exec(ctx_,
              "INSERT INTO contracts (id, marina_id, kind, term, number, year, status, "
              "vessel_id, customer_id, starts_on, ends_on, policy, hold_lost, "
              "expected_arrival_time, created_at, updated_at) VALUES "
              "(?, ?, 'mooring', 'annual', 7, 2025, 'active', ?, ?, ?, ?, "
              "'{\"release_policy\":\"never\"}', ?, '15:30', ?, ?)",
              {contract_, marina_.ID(), vessel_, customer_, SnapDay(1), SnapDay(41), true, now_,
               now_});
    // This line is the only link between an allocation and the contract: a test that passes line_
    // to Add gets the contract's columns, and one that leaves it out gets none.
    db().Exec(ctx_,
              "INSERT INTO contract_lines (id, marina_id, contract_id, seq, line_kind, "
              "resource_type, resource_id, created_at, updated_at) VALUES "
              "(?, ?, ?, 1, 'resource', 'berth', ?, ?, ?)",
              {line_, marina_.ID(), contract_, a1_, now_, now_});
  }

  // Inserts an allocation and the nightly rows that go with it, then returns it so tests can refer
  // to its id. A default `expires` leaves the expiry at zero, and a default `line` leaves the
  // allocation without a contract.
  Allocation Add(std::string type, std::string resource, Date first, Date last,
                 std::string kind, Time expires = {}, std::string line = "") {
    Allocation a;
    a.id = NewID();
    a.resource_type = std::move(type);
    a.resource_id = std::move(resource);
    a.map_id = map_.id;
    // The area allocation starts at 100 cm, but its rows below always use cells 0 and 1. The tests
    // rely on the cell numbers of the rows, not on this position.
    if (a.resource_type == "dynamic_area") a.x_cm = 100;
    a.first_night = first;
    a.last_night = last;
    a.kind = std::move(kind);
    a.contract_line_id = std::move(line);
    // A block has a reason and no vessel; all other kinds belong to vessel_. The tests that look
    // up allocations by vessel depend on this to leave blocks out.
    if (a.kind == "block") {
      a.block_reason = "works";
    } else {
      a.vessel_id = vessel_;
    }
    a.expires_at = expires;
    a.created_at = a.updated_at = now_;
    InsertAllocation(ctx_, db(), marina_, a);
    std::vector<OccRow> rows;
    // Both ends are included, so nights 4..5 of a berth give two rows. A dynamic area takes two
    // cells a night, so a single night there gives two rows as well.
    for (Date n = first; n <= last; n = n.AddDays(1)) {
      for (int c = 0; c < (a.resource_type == "dynamic_area" ? 2 : 1); ++c) {
        rows.push_back({a.resource_id, c, n});
      }
    }
    // Keys already taken are skipped without an error and the returned count is not looked at, so
    // a test that counts rows should not let its allocations collide.
    InsertOccupancyRows(ctx_, db(), marina_, a, rows);
    return a;
  }

  // Records the arrival event only. The vessel's current state is a separate row, so tests that
  // need one call UpsertVesselPresence themselves, with the returned presence's id.
  Presence Arrived(const std::string& allocation_id) {
    Presence p;
    p.id = NewID();
    p.marina_id = marina_.ID();
    p.vessel_id = vessel_;
    p.allocation_id = allocation_id;
    p.event = "arrived";
    p.at = now_;
    p.night = SnapDay(1);
    p.source = "staff";
    p.created_at = p.updated_at = now_;
    InsertPresence(ctx_, db(), p);
    return p;
  }

  Map map_;
  std::string a1_, a2_, linear_, land_, vessel_, customer_, contract_, line_;
};

// Covers the expiry boundary together with the order and shape of the snapshot, with out
// candidates switched off and no vessel given.
TEST_P(OccupancySearchStoreTest, SnapshotResourcesAreasRowsAndLapsedHolds) {
  // One microsecond before `now_` is the smallest lapse used here, and it must already free the
  // night.
  Allocation hold_lapsed =
      Add("berth", a2_, SnapDay(2), SnapDay(2), "hold", now_ - std::chrono::microseconds(1));
  // An expiry equal to `now_` has not passed yet, so this hold must stay in the snapshot.
  Allocation hold_now = Add("land_resource", land_, SnapDay(3), SnapDay(3), "hold", now_);
  // The expiry lies an hour back, but only holds lapse, so both nights of the block must still be
  // there.
  Allocation block = Add("berth", a1_, SnapDay(4), SnapDay(5), "block",
                         now_ - std::chrono::hours(1));
  Add("dynamic_area", linear_, SnapDay(1), SnapDay(1), "transit");
  Add("berth", a1_, SnapDay(9), SnapDay(9), "transit");  // outside the range

  // Counts the statements sent through it, so the limit of 8 below fails if a read starts to run
  // once per resource or per night.
  CountingRunner counting(db());
  SearchSnapshot s =
      LoadSearchSnapshot(ctx_, counting, marina_, false, SnapDay(1), SnapDay(5), now_, "");
  EXPECT_LE(counting.statements, 8);
  // A1, A2 and the cradle K1, sorted by code across both types. The inactive X9 must be missing.
  ASSERT_EQ(s.resources.size(), 3u);
  EXPECT_EQ(s.resources[0].code, "A1");
  EXPECT_EQ(s.resources[0].depth_cm, 0);
  EXPECT_EQ(s.resources[1].code, "A2");
  EXPECT_EQ(s.resources[1].depth_cm, 300);
  EXPECT_EQ(s.resources[1].power_a, 16);
  EXPECT_TRUE(s.resources[1].water);
  EXPECT_TRUE(s.resources[1].online_sellable);
  EXPECT_EQ(s.resources[1].attributes, Strings{"transit_only"});
  // A land resource has no limits of its own: its length of 1500 and width of 500 come back as the
  // largest length and beam.
  const SearchResource& land = s.resources[2];
  EXPECT_EQ(land.type, "land_resource");
  EXPECT_EQ(land.max_loa_cm, 1500);
  EXPECT_EQ(land.max_beam_cm, 500);
  EXPECT_EQ(land.land_kind, "cradle");
  EXPECT_FALSE(land.online_sellable || land.water || land.overhang_allowed);
  ASSERT_EQ(s.areas.size(), 1u);
  EXPECT_EQ(s.areas[0].id, linear_);
  EXPECT_TRUE(s.out.empty());
  EXPECT_TRUE(s.previous.empty());

  // The order of the berth and land rows depends on generated ids, so they are looked up by
  // allocation and night instead of by index.
  std::vector<std::string> seen;
  for (const SnapshotRow& r : s.rows) seen.push_back(r.allocation_id + "/" + r.night.String());
  EXPECT_EQ(std::count(seen.begin(), seen.end(), hold_lapsed.id + "/" + SnapDay(2).String()), 0);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), hold_now.id + "/" + SnapDay(3).String()), 1);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), block.id + "/" + SnapDay(5).String()), 1);
  ASSERT_EQ(s.rows.size(), 5u);  // block 2, hold 1, then the two cells of the area
  // Cell rows follow the three berth and land rows, so the area's cells sit at the fixed positions
  // 3 and 4.
  EXPECT_EQ(s.rows[3].type, "dynamic_area");
  EXPECT_EQ(s.rows[3].cell, 0);
  EXPECT_EQ(s.rows[4].cell, 1);
}

// The search runs over nights 2..5, so the contract from night 1 spans it and the one from night 3
// does not. Both belong to the same vessel, which is out, so only the nights can tell them apart.
TEST_P(OccupancySearchStoreTest, SnapshotOutCandidatesClosuresAndPrevious) {
  Allocation contract = Add("berth", a1_, SnapDay(1), SnapDay(30), "contract", {}, line_);
  Allocation late = Add("berth", a2_, SnapDay(3), SnapDay(30), "contract", {}, line_);
  // This hold ends later than both contracts and has not lapsed, so it would win as the previous
  // resource if holds were counted.
  Add("land_resource", land_, SnapDay(1), SnapDay(40), "hold", now_ + std::chrono::hours(1));
  Presence p = Arrived(contract.id);
  VesselPresence vp{vessel_, marina_.ID(), "out", now_, contract.id, p.id, SnapDay(9), now_};
  UpsertVesselPresence(ctx_, db(), vp);

  // Covers nights 1..2 and therefore the first night of the search. The copy made below covers
  // 3..4, inside the range but not on its first night, and must not be returned.
  Closure first{.scope_type = "marina", .from_date = SnapDay(1), .to_date = SnapDay(2),
                .reason = "regatta", .created_at = now_, .updated_at = now_};
  first.id = NewID();
  InsertClosure(ctx_, db(), marina_, first);
  Closure later = first;
  later.id = NewID();
  later.from_date = SnapDay(3);
  later.to_date = SnapDay(4);
  InsertClosure(ctx_, db(), marina_, later);

  SearchSnapshot s =
      LoadSearchSnapshot(ctx_, db(), marina_, true, SnapDay(2), SnapDay(5), now_, vessel_);
  ASSERT_EQ(s.out.size(), 1u);  // `late` starts after the first night
  EXPECT_EQ(s.out[0].allocation_id, contract.id);
  EXPECT_EQ(s.out[0].contract_id, contract_);
  EXPECT_EQ(s.out[0].expected_return_on, SnapDay(9));
  EXPECT_EQ(s.out[0].policy.Compact().bytes(), R"({"release_policy":"never"})");
  ASSERT_EQ(s.closures.size(), 1u);
  EXPECT_EQ(s.closures[0].id, first.id);
  // Both contracts end on night 30 (the greater id wins); the later-ending hold does not count.
  EXPECT_EQ(s.previous, contract.id > late.id ? a1_ : a2_);

  // Only the state changes, so the candidate's disappearance can be put down to the vessel no
  // longer being out.
  vp.state = "in_port";
  UpsertVesselPresence(ctx_, db(), vp);
  EXPECT_TRUE(
      LoadSearchSnapshot(ctx_, db(), marina_, true, SnapDay(2), SnapDay(5), now_, vessel_)
          .out.empty());
}

// Follows one allocation with a contract and one without through the day reads, then checks how id
// lists are treated.
TEST_P(OccupancySearchStoreTest, DayAllocationsAndTheirContracts) {
  Allocation contract = Add("berth", a1_, SnapDay(1), SnapDay(3), "contract", {}, line_);
  Allocation transit = Add("berth", a2_, SnapDay(4), SnapDay(6), "transit");
  Add("land_resource", land_, SnapDay(1), SnapDay(2), "block");

  // Night 3 is the last night of the contract stay, which still counts. The transit begins on
  // night 4 and the block ended on night 2.
  std::vector<DayAllocation> day =
      DayAllocations(ctx_, db(), marina_, map_.id, SnapDay(3), SnapDay(3), std::nullopt);
  ASSERT_EQ(day.size(), 1u);
  EXPECT_EQ(day[0].allocation.id, contract.id);
  EXPECT_EQ(day[0].contract_id, contract_);
  EXPECT_EQ(day[0].contract_kind, "mooring");
  EXPECT_EQ(day[0].contract_term, "annual");
  EXPECT_EQ(day[0].contract_status, "active");
  EXPECT_EQ(day[0].contract_number, 7);
  EXPECT_EQ(day[0].contract_year, 2025);
  EXPECT_EQ(day[0].customer_id, customer_);
  EXPECT_EQ(day[0].starts_on, SnapDay(1));
  EXPECT_EQ(day[0].ends_on, SnapDay(41));
  EXPECT_TRUE(day[0].hold_lost);
  EXPECT_EQ(day[0].arrival_time, "15:30");

  // An empty map id means no map filter. The transit has no contract line, so its contract columns
  // must come back empty, zero or false instead of the allocation being dropped by the join.
  day = DayAllocations(ctx_, db(), marina_, "", SnapDay(4), SnapDay(4), std::nullopt);
  ASSERT_EQ(day.size(), 1u);
  EXPECT_EQ(day[0].allocation.id, transit.id);
  EXPECT_TRUE(day[0].contract_id.empty() && day[0].contract_kind.empty());
  EXPECT_EQ(day[0].contract_number, 0);
  EXPECT_TRUE(day[0].starts_on.IsZero());
  EXPECT_FALSE(day[0].hold_lost);

  EXPECT_EQ(DayAllocations(ctx_, db(), marina_, "", SnapDay(1), SnapDay(9), std::nullopt).size(),
            3u);
  // The malformed id is dropped and the valid one still filters, leaving the single allocation on
  // A2.
  EXPECT_EQ(DayAllocations(ctx_, db(), marina_, "", SnapDay(1), SnapDay(9),
                           std::vector<std::string>{a2_, "junk"})
                .size(),
            1u);
  // A list with only malformed ids and an empty list both mean "nothing", unlike the absent list
  // used above. The count of 0 proves that neither reaches the database.
  CountingRunner counting(db());
  EXPECT_TRUE(DayAllocations(ctx_, counting, marina_, "", SnapDay(1), SnapDay(9),
                             std::vector<std::string>{"junk"})
                  .empty());
  EXPECT_TRUE(DayAllocations(ctx_, counting, marina_, "", SnapDay(1), SnapDay(9),
                             std::vector<std::string>{})
                  .empty());
  EXPECT_EQ(counting.statements, 0);

  // Cancelling the transit separates the two reads: by ids it is still returned, while the day
  // view of night 4 loses its only entry.
  db().Exec(ctx_, "UPDATE allocations SET status = 'cancelled' WHERE id = ?", {transit.id});
  std::vector<DayAllocation> by_ids =
      DayAllocationsByIDs(ctx_, db(), marina_, {transit.id, contract.id, "junk"});
  ASSERT_EQ(by_ids.size(), 2u);
  EXPECT_LT(by_ids[0].allocation.id, by_ids[1].allocation.id);
  EXPECT_EQ(DayAllocations(ctx_, db(), marina_, "", SnapDay(4), SnapDay(4), std::nullopt).size(),
            0u);
}

// Overlap is decided on the allocation's nights alone: a long stay begun long before, one whose
// night on the day was released (no row left), and a lapsed hold all count; stays that end the
// night before or begin the night after count only when the window reaches them.
TEST_P(OccupancySearchStoreTest, DayAllocationsOverlapAtBothEnds) {
  Allocation longer = Add("berth", a1_, SnapDay(1), SnapDay(40), "transit");
  // Removes the row of night 20 but leaves the allocation's own range untouched, so a read based
  // on occupancy rows would miss this stay on that night.
  db().Exec(ctx_, "DELETE FROM berth_occupancies WHERE allocation_id = ? AND night = ?",
            {longer.id, SnapDay(20)});
  Allocation before = Add("berth", a2_, SnapDay(10), SnapDay(19), "transit");
  Allocation lapsed =
      Add("berth", a2_, SnapDay(20), SnapDay(20), "hold", now_ - std::chrono::hours(1));
  // Together with `before`, which ends on night 19, this frames night 20 on the same berth, so an
  // overlap test that is off by one picks up a neighbour.
  Allocation after = Add("berth", a2_, SnapDay(21), SnapDay(25), "transit");
  Allocation starts = Add("land_resource", land_, SnapDay(20), SnapDay(22), "transit");
  Allocation ends = Add("dynamic_area", linear_, SnapDay(15), SnapDay(20), "transit");
  Allocation gone = Add("land_resource", land_, SnapDay(18), SnapDay(19), "transit");
  // The nights 18..19 would match the window 19..20, so only its status keeps this allocation out.
  db().Exec(ctx_, "UPDATE allocations SET status = 'expired' WHERE id = ?", {gone.id});

  struct Case {
    int first, last;
    std::set<std::string> want;
  };
  // Each case is a window in day numbers with the allocations expected in it. Widening 20..20 to
  // 19..20 adds only `before`, and moving to 21..21 drops the stays that end on night 20 and
  // brings in `after`. The window from 41 begins right after the longest stay ends on night 40, so
  // it must be empty.
  const Case kCases[] = {
      {20, 20, {longer.id, lapsed.id, starts.id, ends.id}},
      {19, 20, {longer.id, before.id, lapsed.id, starts.id, ends.id}},
      {21, 21, {longer.id, after.id, starts.id}},
      {41, 60, {}},
      {1, 9, {longer.id}},
  };
  for (const Case& c : kCases) {
    // Collected into a set because only membership is checked here, not the order of the result.
    std::set<std::string> got;
    for (const DayAllocation& d : DayAllocations(ctx_, db(), marina_, map_.id, SnapDay(c.first),
                                                 SnapDay(c.last), std::nullopt)) {
      got.insert(d.allocation.id);
    }
    EXPECT_EQ(got, c.want) << c.first << ".." << c.last;
  }
}

// Checks three separate reads: arrivals by allocation, the current state by vessel, and the
// earliest expiry by document owner.
TEST_P(OccupancySearchStoreTest, PresencesArrivalsAndDocumentExpiries) {
  Allocation contract = Add("berth", a1_, SnapDay(1), SnapDay(3), "contract", {}, line_);
  Allocation transit = Add("berth", a2_, SnapDay(1), SnapDay(3), "transit");
  Presence p = Arrived(contract.id);
  std::set<std::string> arrived =
      ArrivedPresenceAllocations(ctx_, db(), marina_, {contract.id, transit.id, "junk"});
  EXPECT_EQ(arrived, std::set<std::string>{contract.id});

  // Arrived has already written an event, yet no state exists until UpsertVesselPresence is
  // called.
  EXPECT_TRUE(VesselPresences(ctx_, db(), marina_, {vessel_}).empty());
  VesselPresence vp{vessel_, marina_.ID(), "in_port", now_, contract.id, p.id, Date{}, now_};
  UpsertVesselPresence(ctx_, db(), vp);
  // The second upsert hits the existing row. State, allocation and return date must take the new
  // values, including the cleared allocation, while the marina must stay as first written.
  vp.state = "out";
  vp.allocation_id.clear();
  vp.expected_return_on = SnapDay(5);
  vp.marina_id = other_.ID();  // the row keeps its marina
  UpsertVesselPresence(ctx_, db(), vp);
  std::map<std::string, VesselPresence> states =
      VesselPresences(ctx_, db(), marina_, {vessel_, "junk"});
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[vessel_].state, "out");
  EXPECT_EQ(states[vessel_].marina_id, marina_.ID());
  EXPECT_TRUE(states[vessel_].allocation_id.empty());
  EXPECT_EQ(states[vessel_].expected_return_on, SnapDay(5));
  EXPECT_EQ(states[vessel_].last_presence_id, p.id);

  // `owner` does two jobs: it names the column to fill, so "vessel" writes vessel_id, and it is
  // also stored as the owner type. The other owner column is left unset, which
  // EarliestDocumentExpiries has to skip.
  auto doc = [&](std::string_view owner, const std::string& id, std::string_view type,
                 Date expires) {
    db().Exec(ctx_,
              fmt::format("INSERT INTO documents (id, marina_id, owner_type, {}_id, type, "
                          "expires_on, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                          owner),
              {NewID(), marina_.ID(), owner, id, type, expires, now_, now_});
  };
  // The later date goes in first, so the expected day 10 needs a real comparison and not just the
  // first row seen.
  doc("vessel", vessel_, "insurance_policy", SnapDay(20));
  doc("vessel", vessel_, "registration_certificate", SnapDay(10));
  // A document without an expiry must not count as the earliest one.
  doc("vessel", vessel_, "safety_certificate", Date{});
  doc("customer", customer_, "passport", SnapDay(30));
  std::map<std::string, Date> exp =
      EarliestDocumentExpiries(ctx_, db(), marina_, {vessel_}, {customer_});
  EXPECT_EQ(exp.size(), 2u);
  EXPECT_EQ(exp[vessel_], SnapDay(10));
  EXPECT_EQ(exp[customer_], SnapDay(30));
  // One empty list at a time takes the two branches that filter on a single owner column. Each
  // must return that owner alone.
  EXPECT_EQ(EarliestDocumentExpiries(ctx_, db(), marina_, {vessel_}, {}).size(), 1u);
  EXPECT_EQ(EarliestDocumentExpiries(ctx_, db(), marina_, {}, {customer_}).size(), 1u);
  EXPECT_TRUE(EarliestDocumentExpiries(ctx_, db(), marina_, {"junk"}, {}).empty());
}

// Looks from the vessel's side: which vessels are in a given state, and which of their allocations
// cover a given night.
TEST_P(OccupancySearchStoreTest, VesselsInPortAndWhatCoversThem) {
  Allocation contract = Add("berth", a1_, SnapDay(1), SnapDay(3), "contract", {}, line_);
  Allocation blocked = Add("berth", a2_, SnapDay(2), SnapDay(2), "block");
  // Its expiry equals `now_` and it covers nights 2..5, so it overlaps the contract on nights 2
  // and 3 and stands alone on nights 4 and 5.
  Allocation later = Add("land_resource", land_, SnapDay(2), SnapDay(5), "hold", now_);
  std::string other = NewID();
  db().Exec(ctx_,
            "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, updated_at) "
            "VALUES (?, ?, 'Brezza', 900, 300, ?, ?)",
            {other, marina_.ID(), now_, now_});
  Presence p = Arrived(contract.id);
  UpsertVesselPresence(ctx_, db(), {vessel_, marina_.ID(), "in_port", now_, contract.id, p.id,
                                    Date{}, now_});
  // This vessel has been in port an hour longer and has no allocation, so it must be listed first
  // and with an empty allocation id.
  UpsertVesselPresence(ctx_, db(), {other, marina_.ID(), "in_port",
                                    now_ - std::chrono::hours(1), "", p.id, Date{}, now_});
  std::vector<VesselPresence> in_port = VesselsInState(ctx_, db(), marina_, "in_port");
  ASSERT_EQ(in_port.size(), 2u);
  EXPECT_EQ(in_port[0].vessel_id, other);  // the earlier arrival first
  EXPECT_TRUE(in_port[0].allocation_id.empty());
  EXPECT_EQ(in_port[1].allocation_id, contract.id);
  EXPECT_TRUE(VesselsInState(ctx_, db(), marina_, "out").empty());
  // The same state asked for in another marina finds nothing, which shows the read is bound to the
  // scope.
  EXPECT_TRUE(VesselsInState(ctx_, db(), other_, "in_port").empty());

  // Night 2: the contract (with its contract) and the hold (without one); never the block.
  std::vector<ContractAllocation> covering =
      VesselAllocationsCovering(ctx_, db(), marina_, {vessel_, other, "junk"}, SnapDay(2));
  ASSERT_EQ(covering.size(), 2u);
  std::set<std::string> ids{covering[0].allocation.id, covering[1].allocation.id};
  EXPECT_EQ(ids, (std::set<std::string>{contract.id, later.id}));
  for (const ContractAllocation& ca : covering) {
    EXPECT_EQ(ca.contract_id, ca.allocation.id == contract.id ? contract_ : "");
  }
  // By night 4 the contract stay has ended, so only the hold is left.
  EXPECT_EQ(VesselAllocationsCovering(ctx_, db(), marina_, {vessel_}, SnapDay(4)).size(), 1u);
  // A vessel that is in port but has no allocations is covered by nothing.
  EXPECT_TRUE(VesselAllocationsCovering(ctx_, db(), marina_, {other}, SnapDay(2)).empty());
  // As with the day reads, a list without a valid id must return before any statement is sent.
  CountingRunner counting(db());
  EXPECT_TRUE(VesselAllocationsCovering(ctx_, counting, marina_, {"junk"}, SnapDay(2)).empty());
  EXPECT_EQ(counting.statements, 0);
  (void)blocked;
}

VORLO_STORE_SUITE(OccupancySearchStoreTest);

}  // namespace
}  // namespace vorlo::store
