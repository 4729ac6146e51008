/*
 * Tests the lifting lookups: default and stored windows, marina scoping, malformed ids and the map
 * kinds of moved allocations. The fixture writes maps and allocations with plain SQL and returns
 * their new ids, which the tests hand to the lookups. Each test also asks as a marina that does
 * not own the rows, and two of them count statements to show that malformed input is refused
 * before a query runs.
 */
#include "store/lifting.h"

#include "store/db/errors.h"
#include "store/yard_work_fixture_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;

class LiftingStoreTest : public YardWorkStoreTest {
 protected:
  std::string AddLiftMap(std::string_view kind) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
              "updated_at) VALUES (?, ?, ?, '\"M\"', 10000, 10000, ?, ?)",
              {id, marina_.ID(), kind, now_, now_});
    return id;
  }

  // An allocation on a land resource of the map (a block when there is no vessel).
  std::string AddLiftAllocation(const std::string& map, const std::string& vessel,
                                calendar::Date first, const std::string& moved_from = {}) {
    // The resource id below is a fresh one that names no stored row, so these tests rely only on
    // the allocation's map. An empty vessel or moved_from is written as NULL, and the vessel alone
    // decides between a block with a reason and an owner's stay without one.
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO allocations (id, marina_id, vessel_id, resource_type, resource_id, "
              "map_id, first_night, last_night, kind, block_reason, moved_from_id, created_at, "
              "updated_at) VALUES (?, ?, ?, 'land_resource', ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              {id, marina_.ID(), Value::OrNull(vessel), NewID(), map, first, first.AddDays(30),
               vessel.empty() ? "block" : "owner", vessel.empty() ? Value("lavori") : Value(),
               Value::OrNull(moved_from), now_, now_});
    return id;
  }
};
VORLO_STORE_SUITE(LiftingStoreTest);

TEST_P(LiftingStoreTest, SettingsDefaultUntilSaved) {
  EXPECT_EQ(GetLiftSettings(ctx_, db(), marina_), (LiftSettings{28, 76, false}));
  db().Exec(ctx_,
            "INSERT INTO yard_settings (marina_id, lift_from_slot, lift_to_slot, "
            "lift_request_on_move, created_at, updated_at) VALUES (?, 32, 68, ?, ?, ?)",
            {marina_.ID(), true, now_, now_});
  // Slots are quarter hours from midnight: 32 is 08:00 and 68 is 17:00, both different from the
  // defaults, so a default left in place would show.
  EXPECT_EQ(GetLiftSettings(ctx_, db(), marina_), (LiftSettings{32, 68, true}));
  EXPECT_EQ(GetLiftSettings(ctx_, db(), other_), (LiftSettings{28, 76, false}));
}

TEST_P(LiftingStoreTest, ReferencesVesselsAndOrders) {
  std::string vessel = AddVessel(marina_, "Grecale", 12000);
  std::string light = AddVessel(marina_, "Scirocco");
  std::string foreign = AddVessel(other_);
  EXPECT_TRUE(RefExists(ctx_, db(), marina_, "vessels", vessel));
  EXPECT_FALSE(RefExists(ctx_, db(), marina_, "vessels", foreign));
  CountingRunner counting(db());
  EXPECT_FALSE(RefExists(ctx_, counting, marina_, "vessels", "V1"));
  // The id is valid and names a real vessel, so only the table name can cause the error.
  ExpectErr([&] { RefExists(ctx_, counting, marina_, "customers", vessel); }, kErrNotFound);
  ExpectErr([&] { RefExists(ctx_, counting, marina_, "vessels; DROP TABLE x", vessel); },
            kErrNotFound);
  EXPECT_EQ(counting.statements, 0);

  EXPECT_EQ(VesselDisplacement(ctx_, db(), marina_, vessel), 12000);
  EXPECT_EQ(VesselDisplacement(ctx_, db(), marina_, light), 0) << "not recorded";
  ExpectErr([&] { VesselDisplacement(ctx_, db(), marina_, foreign); }, kErrNotFound);

  std::string order = AddOrder(7, "in_progress");
  EXPECT_TRUE(RefExists(ctx_, db(), marina_, "work_orders", order));
  WorkOrderVesselRow wo = WorkOrderVessel(ctx_, db(), marina_, order);
  EXPECT_EQ(wo.status, "in_progress");
  EXPECT_TRUE(RefExists(ctx_, db(), marina_, "vessels", wo.vessel_id));
  // The order exists, but under the other marina: it must look the same as a missing one.
  ExpectErr([&] { WorkOrderVessel(ctx_, db(), other_, order); }, kErrNotFound);
  ExpectErr([&] { WorkOrderVessel(ctx_, db(), marina_, "7"); }, kErrNotFound);
}

TEST_P(LiftingStoreTest, MovedAllocationsCarryTheirMapKinds) {
  std::string water = AddLiftMap("water");
  std::string yard = AddLiftMap("yard");
  std::string vessel = AddVessel(marina_);
  calendar::Date day = Day(5, 2);
  // The helper adds 30 days for the last night, so this stay ends on `day`, when the one ashore
  // begins.
  std::string afloat = AddLiftAllocation(water, vessel, day.AddDays(-30));
  std::string ashore = AddLiftAllocation(yard, vessel, day, afloat);
  std::string block = AddLiftAllocation(yard, "", day);

  // The repeated id must give one row, and the empty and malformed ones none, without failing the
  // call.
  std::vector<MovedAllocation> got =
      MovedAllocations(ctx_, db(), marina_, {ashore, ashore, "", "x", block});
  ASSERT_EQ(got.size(), 2u);
  // Either new id may sort first, so the rows are told apart by id before the order is checked.
  const MovedAllocation& moved = got[0].id == ashore ? got[0] : got[1];
  const MovedAllocation& blocked = got[0].id == ashore ? got[1] : got[0];
  EXPECT_LT(got[0].id, got[1].id);
  // "water" comes from the map of `afloat`, which is reached through the move although its id was
  // not asked for.
  EXPECT_EQ(moved, (MovedAllocation{ashore, vessel, day, "yard", "water"}));
  EXPECT_EQ(blocked, (MovedAllocation{block, "", day, "yard", ""}));
  EXPECT_TRUE(MovedAllocations(ctx_, db(), other_, {ashore}).empty());
  CountingRunner counting(db());
  EXPECT_TRUE(MovedAllocations(ctx_, counting, marina_, {"x", ""}).empty());
  EXPECT_EQ(counting.statements, 0);
}

}  // namespace
}  // namespace vorlo::store
