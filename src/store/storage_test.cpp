/*
 * Exercises the storage contract details, the area and occupancy readers and the movement worklist
 * against a real database. Each test seeds rows through the yard fixture, calls the store
 * functions and compares what comes back with the structs it wrote. Refusals are checked from two
 * sides: the error or empty result, and row counts, unchanged versions or a statement count of
 * zero to show that nothing else happened. One test races two transactions over the same version
 * of a movement.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "store/db/errors.h"
#include "store/identity_test.h"
#include "store/scenarios.h"
#include "store/storage.h"
#include "store/storage_fixture_test.h"
#include "store/storage_movements.h"

namespace vorlo::store {
namespace {

using calendar::Date;
using idtest::ExpectErr;
using std::chrono::minutes;

// Builds structs that the database accepts as they stand, so a test changes just the field it is
// about.
class StorageStoreTest : public YardStoreTest {
 protected:
  // The dates run from 1 to 30 July 2025. Nothing is stored yet; the caller inserts the result.
  StorageContractDetails NewDetails(const std::string& contract) {
    StorageContractDetails d;
    d.contract_id = contract;
    d.marina_id = marina_.ID();
    d.support = "cradle";
    d.support_owner = "own";
    d.haul_out_on = YardDay(1);
    d.launch_on = YardDay(30);
    d.notes_handling = "cinghie a poppa";
    d.version = 1;
    d.created_at = d.updated_at = now_;
    return d;
  }

  // The scenario covers the fixture's surface area and is inserted at once, so movements can refer
  // to its id.
  StorageScenario AddStorageScenario(std::string status = "draft") {
    StorageScenario sc;
    sc.id = NewID();
    sc.marina_id = marina_.ID();
    sc.area_id = area_;
    sc.name = "Inverno";
    sc.from_on = YardDay(1);
    sc.to_on = YardDay(30);
    sc.status = std::move(status);
    sc.score = JSON("{}");
    sc.base = JSON("{}");
    // An applied scenario carries the time it was applied; a draft leaves it unset.
    if (sc.status == "applied") sc.applied_at = now_;
    sc.created_at = sc.updated_at = now_;
    InsertScenario(ctx_, db(), sc);
    return sc;
  }

  // A pending movement to a spot on the area, with no origin: the from_ fields stay empty. The
  // vessel follows the allocation, and an empty `scenario` makes a movement outside any scenario.
  StorageMovement NewMovement(const Allocation& a, const std::string& scenario, int64_t seq,
                              Date day) {
    StorageMovement m;
    m.id = NewID();
    m.marina_id = marina_.ID();
    m.area_id = area_;
    m.scenario_id = scenario;
    m.allocation_id = a.id;
    m.vessel_id = a.vessel_id;
    m.seq = seq;
    m.move_on = day;
    m.to_resource_type = "dynamic_area";
    m.to_resource_id = area_;
    m.to_x_cm = 300;
    m.to_y_cm = 400;
    m.to_rotation_dd = 900;
    m.equipment_hint = "travel_lift";
    m.status = "pending";
    m.version = 1;
    // The extra 900 microseconds give the times a fine part, so the round trip also checks the UTC
    // form that InsertMovements writes back.
    m.created_at = m.updated_at = now_ + std::chrono::microseconds(900);
    return m;
  }

  // The table name is joined into the SQL because a name cannot be a bound parameter; callers pass
  // literals. Rows of every marina are counted.
  int64_t CountOf(std::string_view table) {
    return db().QueryRow(ctx_, "SELECT COUNT(*) FROM " + std::string(table))->Int(0);
  }
};

// Follows one contract's details from insert to update, with a second contract, `bare`, that never
// gets any and so stands for the missing row.
TEST_P(StorageStoreTest, DetailsRoundTripUpdateAndRefusals) {
  YardContract c = AddYardContract("storage", vessel_, "dynamic_area", area_);
  YardContract bare = AddYardContract("storage", vessel_, "dynamic_area", area_);
  StorageContractDetails d = NewDetails(c.id);
  InsertStorageDetails(ctx_, db(), d);
  EXPECT_EQ(GetStorageDetails(ctx_, db(), marina_, c.id), d);

  // Refused by the database, nothing written.
  struct Bad {
    const char* name;
    std::string contract;
    std::function<void(StorageContractDetails&)> change;
  };
  // Each entry breaks one rule. The first moves the launch to 30 June, a day before the haul-out,
  // and the last changes nothing, since its contract already has a row.
  const Bad bad[] = {
      {"launch before the haul-out", bare.id,
       [](auto& x) { x.launch_on = x.haul_out_on.AddDays(-1); }},
      {"notes of 501", bare.id, [](auto& x) { x.notes_handling = std::string(501, 'n'); }},
      {"support", bare.id, [](auto& x) { x.support = "crane"; }},
      {"second row for one contract", c.id, [](auto&) {}},
  };
  for (const Bad& b : bad) {
    // Fresh details for each case, so the refusal can come only from that case's change.
    StorageContractDetails x = NewDetails(b.contract);
    b.change(x);
    EXPECT_THROW(InsertStorageDetails(ctx_, db(), x), Error) << b.name;
  }
  // Only the first insert of the test has left a row.
  EXPECT_EQ(CountOf("storage_contract_details"), 1);

  d.support = "trailer";
  // A zero date clears the launch, which shows that an update can empty a field that was set.
  d.launch_on = Date();
  d.notes_handling = "";
  // The order a caller should keep: lock and read the version, then update with that version in
  // the same transaction.
  db().RunInTx(ctx_, [&](const Context& cx, Tx& tx) {
    StorageContractDetails locked = LockStorageDetails(cx, tx, marina_, c.id);
    UpdateStorageDetails(cx, tx, marina_, d, locked.version, now_ + minutes(3));
  });
  // The update raises the version in the caller's struct too, from 1 to 2, which is why the whole
  // struct can be compared with the stored row below.
  EXPECT_EQ(d.version, 2);
  StorageContractDetails got = GetStorageDetails(ctx_, db(), marina_, c.id);
  EXPECT_EQ(got, d);
  EXPECT_TRUE(got.launch_on.IsZero());
  // The update was made at now_ plus three minutes, so this shows that the creation time is left
  // alone.
  EXPECT_EQ(got.created_at, now_);

  // The row stands at version 2 by now, so expecting 1 must fail.
  ExpectErr([&] { UpdateStorageDetails(ctx_, db(), marina_, d, 1, now_); }, kErrVersionMismatch,
            "stale version");
  StorageContractDetails missing = NewDetails(bare.id);
  ExpectErr([&] { UpdateStorageDetails(ctx_, db(), marina_, missing, 1, now_); },
            kErrVersionMismatch, "missing row");
  // A failed update must not raise the version the caller holds.
  EXPECT_EQ(missing.version, 1);
  ExpectErr([&] { GetStorageDetails(ctx_, db(), other_, c.id); }, kErrNotFound, "other marina");
  // The counting runner shows that a malformed id is turned away before any statement; its count
  // is checked after both calls that use it.
  CountingRunner counting(db());
  ExpectErr([&] { LockStorageDetails(ctx_, counting, marina_, "bad"); }, kErrNotFound, "malformed");
  // Only the contract with details appears: `bare` has none and the malformed id is skipped
  // without spoiling the lookup of the others.
  std::map<std::string, StorageContractDetails> of =
      StorageDetailsOf(ctx_, db(), marina_, {c.id, bare.id, "bad"});
  ASSERT_EQ(of.size(), 1u);
  EXPECT_EQ(of.at(c.id), got);
  EXPECT_TRUE(StorageDetailsOf(ctx_, counting, marina_, {"bad"}).empty());
  EXPECT_EQ(counting.statements, 0);

  // A contract with details cannot be deleted.
  EXPECT_THROW(db().Exec(ctx_, "DELETE FROM contract_lines WHERE contract_id = ?", {c.id});
               db().Exec(ctx_, "DELETE FROM contracts WHERE id = ?", {c.id}), Error);
  // A mooring contract must not be counted, so the two storage contracts, `c` and `bare`, make 2.
  AddYardContract("mooring", vessel_, "dynamic_area", area_);
  EXPECT_EQ(CountStorageContracts(ctx_, db(), marina_), 2);
  EXPECT_EQ(CountStorageContracts(ctx_, db(), other_), 0);
}

// Surrounds two areas that should be listed with ones that differ in a single respect or two: the
// map kind, the area kind or the active flag.
TEST_P(StorageStoreTest, StorageAreasKeepSurfaceAreasOfYardsAndSheds) {
  std::string shed = AddYardMap(marina_, "shed");
  std::string water = AddYardMap(marina_, "water");
  std::string shed_a = AddYardArea(shed, "S1", "surface");  // same code as area_: by id
  std::string linear = AddYardArea(yard_map_, "L1", "linear", false);
  AddYardArea(yard_map_, "S2", "surface", false);
  AddYardArea(water, "W1", "surface");
  for (const char* kind : {"parking", "boxes", "other"}) {
    AddYardArea(AddYardMap(marina_, kind), "X", "surface");
  }

  std::vector<StorageArea> areas = StorageAreas(ctx_, db(), marina_, "");
  ASSERT_EQ(areas.size(), 2u);
  // Both areas have the code "S1", so the id decides their order. The ids are generated, hence min
  // and max in place of fixed positions.
  EXPECT_EQ(areas[0].area.id, std::min(area_, shed_a));
  EXPECT_EQ(areas[1].area.id, std::max(area_, shed_a));
  // Finds the place of area_ in the result first, since either area may sort ahead.
  EXPECT_EQ(areas[area_ == areas[0].area.id ? 0 : 1].map_kind, "yard");
  EXPECT_EQ(areas[0].area.cell_count, 50);

  // Asking for one area by id returns it even though it is linear and inactive, both of which keep
  // it out of the full list.
  std::vector<StorageArea> one = StorageAreas(ctx_, db(), marina_, linear);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].area.kind, "linear");
  EXPECT_FALSE(one[0].area.active);
  EXPECT_TRUE(StorageAreas(ctx_, db(), other_, linear).empty());
  CountingRunner counting(db());
  EXPECT_TRUE(StorageAreas(ctx_, counting, marina_, "not-an-area").empty());
  ExpectErr([&] { LockDynamicArea(ctx_, counting, marina_, "bad"); }, kErrNotFound, "malformed");
  EXPECT_EQ(counting.statements, 0);
  // Run in a transaction, since a row lock lasts no longer than the transaction that took it.
  db().RunInTx(ctx_, [&](const Context& cx, Tx& tx) {
    EXPECT_EQ(LockDynamicArea(cx, tx, marina_, area_).code, "S1");
  });
  ExpectErr([&] { LockDynamicArea(ctx_, db(), other_, area_); }, kErrNotFound, "other marina");
}

// The contract takes cells 3 and 4 on nights 1 to 3, the hold takes cell 0 on night 2, and `none`
// has an allocation but no nightly rows.
TEST_P(StorageStoreTest, AreaCellsAndRows) {
  Allocation a = AddYardAlloc("dynamic_area", area_, yard_map_, YardDay(1), YardDay(3),
                              "contract", vessel_, "", 3, 2);
  Allocation hold = AddYardAlloc("dynamic_area", area_, yard_map_, YardDay(2), YardDay(2), "hold",
                                 AddYardVessel(marina_, "Brezza"), "", 0, 1);
  Allocation none = AddYardAlloc("dynamic_area", area_, yard_map_, YardDay(9), YardDay(9),
                                 "transit", vessel_, "", 0, 1, false);

  // The contract's six rows reduce to its two cells, each once and in ascending order, and the
  // allocation without rows has no entry.
  std::map<std::string, std::vector<int64_t>> cells =
      AreaCellsOf(ctx_, db(), marina_, area_, {a.id, none.id, "bad"});
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells.at(a.id), (std::vector<int64_t>{3, 4}));
  CountingRunner counting(db());
  EXPECT_TRUE(AreaCellsOf(ctx_, counting, marina_, area_, {}).empty());
  EXPECT_TRUE(AreaCellsOf(ctx_, counting, marina_, area_, {"bad"}).empty());
  EXPECT_TRUE(AreaCellsOf(ctx_, counting, marina_, "bad", {a.id}).empty());
  EXPECT_TRUE(AreaRowsBetween(ctx_, counting, marina_, "bad", YardDay(1), YardDay(3), {}).empty());
  // An empty list, a malformed allocation or a malformed area is answered without a statement.
  EXPECT_EQ(counting.statements, 0);

  struct Case {
    const char* name;
    Date first, last;
    std::vector<std::string> excluded;
    std::vector<AreaRow> want;
  };
  // The rows come by cell and then by night, so in the last case both nights of cell 3 precede
  // those of cell 4. On night 3 the hold is already gone, which leaves just the contract's two
  // cells.
  const Case cases[] = {
      {"one night, holds included", YardDay(2), YardDay(2), {},
       {{0, YardDay(2), hold.id}, {3, YardDay(2), a.id}, {4, YardDay(2), a.id}}},
      {"left out", YardDay(2), YardDay(3), {a.id}, {{0, YardDay(2), hold.id}}},
      {"malformed leaves nothing out", YardDay(3), YardDay(3), {"bad"},
       {{3, YardDay(3), a.id}, {4, YardDay(3), a.id}}},
      {"by cell, night", YardDay(1), YardDay(2), {hold.id},
       {{3, YardDay(1), a.id}, {3, YardDay(2), a.id}, {4, YardDay(1), a.id},
        {4, YardDay(2), a.id}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AreaRowsBetween(ctx_, db(), marina_, area_, c.first, c.last, c.excluded), c.want)
        << c.name;
  }
  EXPECT_TRUE(AreaRowsBetween(ctx_, db(), other_, area_, YardDay(1), YardDay(3), {}).empty());
}

// Takes a worklist through insert, filters, update and refusals, then fills the table past the
// list's cap. The row counts build on each other, so a step added in between shifts the later
// ones.
TEST_P(StorageStoreTest, MovementsWorklistListAndUpdate) {
  Allocation a = AddYardAlloc("dynamic_area", area_, yard_map_, YardDay(1), YardDay(9),
                              "contract", vessel_, "", 0, 2);
  Allocation b = AddYardAlloc("dynamic_area", area_, yard_map_, YardDay(1), YardDay(9),
                              "contract", AddYardVessel(marina_, "Brezza"), "", 5, 2);
  std::string area2 = AddYardArea(yard_map_, "S9", "surface");
  StorageScenario sc = AddStorageScenario("applied");

  CountingRunner counting(db());
  std::vector<StorageMovement> empty;
  InsertMovements(ctx_, counting, empty);
  EXPECT_EQ(counting.statements, 0);

  // The list is deliberately out of order: on day 2 the second entry has seq 1 and the first seq
  // 2, so reading by day and seq gives entries 1, 0, 2.
  std::vector<StorageMovement> list = {NewMovement(a, sc.id, 2, YardDay(2)),
                                       NewMovement(b, sc.id, 1, YardDay(2)),
                                       NewMovement(a, "", 1, YardDay(3))};
  list[1].vessel_id.clear();
  list[1].from_resource_type = "berth";
  list[1].from_resource_id = NewID();
  // Zero and a negative number are real positions and must come back as such, not as NULL.
  list[1].from_x_cm = 0;
  list[1].from_y_cm = -20;
  list[1].from_rotation_dd = 0;
  list[1].temporary_position = true;
  list[2].area_id = area2;
  list[2].status = "done";
  list[2].done_at = now_ + std::chrono::microseconds(1500);
  list[2].done_by_user_id = user_id_;
  InsertMovements(ctx_, counting, list);
  // Three rows fit into a single insert statement.
  EXPECT_EQ(counting.statements, 1);
  EXPECT_EQ(list[0].created_at, UTC(now_ + std::chrono::microseconds(900)));

  struct Case {
    const char* name;
    Date day;
    std::string area, status;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"every day", Date(), "", "", {list[1].id, list[0].id, list[2].id}},
      {"day", YardDay(2), "", "", {list[1].id, list[0].id}},
      {"area", Date(), area2, "", {list[2].id}},
      {"status", Date(), "", "done", {list[2].id}},
      {"malformed area", Date(), "bad", "", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const StorageMovement& m : ListMovements(ctx_, db(), marina_, c.day, c.area, c.status)) {
      got.push_back(m.id);
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
  std::vector<StorageMovement> all = ListMovements(ctx_, db(), marina_, Date(), "", "");
  // These two entries cover the nullable columns from both sides: the first has an origin but no
  // vessel and no done time, the second is done by a user but has neither scenario nor origin.
  EXPECT_EQ(all[0], list[1]);
  EXPECT_EQ(all[2], list[2]);
  EXPECT_TRUE(ListMovements(ctx_, db(), other_, Date(), "", "").empty());

  // Done with its time and user; a stale or unknown version changes nothing.
  StorageMovement m = LockMovement(ctx_, db(), marina_, list[0].id);
  m.status = "done";
  m.done_at = now_ + minutes(30);
  m.done_by_user_id = user_id_;
  UpdateMovement(ctx_, db(), marina_, m, 1, now_ + minutes(31));
  EXPECT_EQ(m.version, 2);
  EXPECT_EQ(LockMovement(ctx_, db(), marina_, m.id), m);
  ExpectErr([&] { UpdateMovement(ctx_, db(), marina_, m, 1, now_); }, kErrVersionMismatch, "stale");
  // Never inserted, so the version test finds no row and reports the same error as a stale
  // version.
  StorageMovement ghost = NewMovement(a, "", 1, YardDay(1));
  ExpectErr([&] { UpdateMovement(ctx_, db(), marina_, ghost, 1, now_); }, kErrVersionMismatch,
            "missing");
  // The version is right this time, but done_at is still set from before, and the database refuses
  // a pending movement with a done time. The struct's version stays at 2.
  m.status = "pending";
  EXPECT_THROW(UpdateMovement(ctx_, db(), marina_, m, 2, now_), Error) << "pending with done_at";
  EXPECT_EQ(m.version, 2);
  ExpectErr([&] { LockMovement(ctx_, db(), marina_, "bad"); }, kErrNotFound, "malformed");
  ExpectErr([&] { LockMovement(ctx_, db(), other_, m.id); }, kErrNotFound, "other marina");

  // A worklist is stored whole or not at all.
  std::vector<StorageMovement> clash = {NewMovement(a, sc.id, 3, YardDay(4)),
                                        NewMovement(b, sc.id, 4, YardDay(4)),
                                        NewMovement(b, sc.id, 3, YardDay(4))};
  // Done but without a done time, which is refused. In the list above it, the third row repeats
  // the scenario and seq of the first.
  std::vector<StorageMovement> undone = {NewMovement(a, "", 1, YardDay(5))};
  undone[0].status = "done";
  for (auto* bad : {&clash, &undone}) {
    EXPECT_THROW(InsertMovements(ctx_, db(), *bad), Error);
  }
  // The first two rows of the clashing list were acceptable alone, so a count still at 3 shows
  // that they were not kept.
  EXPECT_EQ(CountOf("storage_movements"), 3);

  // A long worklist is stored whole; the list stops at its cap.
  std::vector<StorageMovement> long_list;
  // 1300 rows exceed both the 1200 of one insert statement and the 1000 that a listing returns, so
  // both limits are crossed.
  for (int i = 0; i < 1300; ++i) long_list.push_back(NewMovement(b, "", i + 1, YardDay(6)));
  InsertMovements(ctx_, db(), long_list);
  EXPECT_EQ(CountOf("storage_movements"), 1303);
  std::vector<StorageMovement> capped = ListMovements(ctx_, db(), marina_, Date(), "", "");
  ASSERT_EQ(capped.size(), static_cast<size_t>(kMaxListedMovements));
  // The three earlier movements fall on days 2 and 3 and come first, which leaves 1000 - 3 = 997
  // places for those of day 6, numbered from 1.
  EXPECT_EQ(capped.back().seq, 997) << "after the three earlier movements, by day";
}

// Both racers expect version 1. Whichever updates first raises it to 2, and the other then matches
// no row.
TEST_P(StorageStoreTest, ConcurrentMovementUpdatesWithOneVersion) {
  Allocation a = AddYardAlloc("dynamic_area", area_, yard_map_, YardDay(1), YardDay(9),
                              "contract", vessel_);
  std::vector<StorageMovement> list = {NewMovement(a, "", 1, YardDay(2))};
  InsertMovements(ctx_, db(), list);
  YardRace race = RaceYardTx(
      2,
      [&](const Context& cx, Tx& tx, int i) {
        // Each racer needs its own copy, because UpdateMovement writes the times and the version
        // into the struct it is given.
        StorageMovement m = list[0];
        m.status = i == 0 ? "cancelled" : "done";
        // A done movement needs its time, or the database would refuse it for a reason that has
        // nothing to do with the race.
        if (i == 1) m.done_at = now_;
        UpdateMovement(cx, tx, marina_, m, 1, now_);
      },
      IsYardMismatch);
  // Which racer wins is left open, so only the counts and the final version are checked.
  EXPECT_EQ(race.committed, 1);
  EXPECT_EQ(race.lost, 1);
  // Version 2 rather than 3 confirms that just one update reached the row.
  EXPECT_EQ(LockMovement(ctx_, db(), marina_, list[0].id).version, 2);
}

// The TEST_P bodies above run only once their suite is instantiated with parameters, so this line
// has to stay with the class name.
VORLO_STORE_SUITE(StorageStoreTest);

}  // namespace
}  // namespace vorlo::store
