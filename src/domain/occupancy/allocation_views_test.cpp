/*
 * Checks the view functions in two ways. The plain tests pass values straight in and cover
 * override decoding, contract codes and the notes flag. The database test stores a map with one
 * berth, a vessel, a contract with its line, two allocations and three releases, then reads the
 * allocations back through AllocationsOf. Its rows are built so that a wrong join, filter or order
 * would show in the result.
 */
#include "domain/occupancy/allocation_views.h"

#include <gtest/gtest.h>

#include "domain/event/testing_test.h"
#include "store/map_elements.h"
#include "store/maps.h"

namespace vorlo::occupancy {
namespace {

using calendar::Date;

// Nights are offsets from 15 June 2025, so ViewNight(30) is 15 July.
Date ViewNight(int d) { return Date::FromCivil(2025, 6, 15).AddDays(d); }

TEST(AllocationViews, FitOverrideDecodesOnlyStoredObjects) {
  EXPECT_FALSE(FitOverrideOf(store::JSON()));
  EXPECT_FALSE(FitOverrideOf(store::JSON("null")));
  EXPECT_FALSE(FitOverrideOf(store::JSON("[1]")));
  // Unlike the cases above, this one does not parse at all and goes through the catch branch of
  // FitOverrideOf.
  EXPECT_FALSE(FitOverrideOf(store::JSON("{broken")));
  auto full = FitOverrideOf(store::JSON(
      R"({"user_id":"u1","api_key_id":"k1","reason":"ok","codes":["beam_exceeds","loa_exceeds"]})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->user_id, "u1");
  EXPECT_EQ(full->api_key_id, "k1");
  EXPECT_EQ(full->reason, "ok");
  EXPECT_EQ(full->codes, (std::vector<std::string>{"beam_exceeds", "loa_exceeds"}));
  // Members that do not decode stay empty; the rest still shows.
  auto partial = FitOverrideOf(store::JSON(R"({"user_id":7,"reason":"r","codes":"x"})"));
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->user_id, "");
  EXPECT_EQ(partial->api_key_id, "");
  EXPECT_EQ(partial->reason, "r");
  EXPECT_TRUE(partial->codes.empty());
}

TEST(AllocationViews, ContractCodes) {
  EXPECT_EQ(ContractCode("mooring", 2025, 42), "ORM-2025-0042");
  EXPECT_EQ(ContractCode("transit", 2025, 7), "TRN-2025-0007");
  EXPECT_EQ(ContractCode("charter", 2025, 3), "CHR-2025-0003");
  EXPECT_EQ(ContractCode("storage", 2025, 3), "RIM-2025-0003");
  // Four digits is a minimum width, so a five-digit number must come out uncut.
  EXPECT_EQ(ContractCode("mooring", 2025, 12345), "ORM-2025-12345");
}

TEST(AllocationViews, ReleaseNotesOnlyWhenAllowed) {
  store::Release r;
  r.id = "r1";
  r.notes = "away";
  ReleaseView hidden = ReleaseOf(r, "B1", false);
  EXPECT_FALSE(hidden.show_notes);
  EXPECT_EQ(hidden.resource_code, "B1");
  EXPECT_TRUE(ReleaseOf(r, "", true).show_notes);
}

class AllocationViewsDBTest : public event::testing::DBTest {};

TEST_P(AllocationViewsDBTest, ViewsCarryCodesContractsAndActiveReleases) {
  store::Map m;
  m.id = store::NewID();
  m.kind = "water";
  m.name = store::JSON(R"({"it":"Darsena"})");
  m.width_cm = 10000;
  m.height_cm = 8000;
  m.water_polygons = m.land_polygons = store::JSON("[]");
  m.created_at = m.updated_at = now_;
  store::InsertMap(ctx_, db(), marina_, m);
  store::MapElements want;
  store::Berth b;
  b.id = store::NewID();
  b.code = "B1";
  b.width_cm = 400;
  b.length_cm = b.max_loa_cm = 1200;
  b.max_beam_cm = 400;
  b.mooring_type = "mooring_line";
  b.created_at = b.updated_at = now_;
  want.berths.push_back(b);
  // The save takes the elements loaded now as well as the wanted ones; both steps run in one
  // transaction so they work from the same state.
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    store::SaveMapElements(c, tx, marina_, m.id, store::LoadMapElements(c, tx, marina_, m.id),
                           want);
  });
  // The allocation will store only the line's id, so the contract has to be found through
  // contract_lines.
  std::string contract = store::NewID(), line = store::NewID(), vessel = store::NewID();
  db().Exec(ctx_,
            "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, updated_at) "
            "VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
            {vessel, marina_.ID(), now_, now_});
  db().Exec(ctx_,
            "INSERT INTO contracts (id, marina_id, kind, term, number, year, status, vessel_id, "
            "starts_on, ends_on, policy, created_at, updated_at) VALUES (?, ?, 'mooring', "
            "'annual', 1, 2025, 'active', ?, ?, ?, '{}', ?, ?)",
            {contract, marina_.ID(), vessel, ViewNight(0), ViewNight(60), now_, now_});
  db().Exec(ctx_,
            "INSERT INTO contract_lines (id, marina_id, contract_id, seq, line_kind, "
            "resource_type, resource_id, created_at, updated_at) VALUES "
            "(?, ?, ?, 1, 'resource', 'berth', ?, ?, ?)",
            {line, marina_.ID(), contract, b.id, now_, now_});
  // Inserts the allocation row directly, with no night rows and none of the checks of AllocateTx.
  // The two calls below differ in kind, contract line and resource.
  auto allocation = [&](std::string kind, std::string line_id, std::string resource) {
    store::Allocation a;
    a.id = store::NewID();
    a.contract_line_id = std::move(line_id);
    a.resource_type = "berth";
    a.resource_id = std::move(resource);
    a.map_id = m.id;
    a.first_night = ViewNight(0);
    a.last_night = ViewNight(30);
    a.kind = std::move(kind);
    a.block_reason = a.kind == "block" ? "lavori" : "";
    a.created_at = a.updated_at = now_;
    store::InsertAllocation(ctx_, db(), marina_, a);
    return a;
  };
  store::Allocation held = allocation("contract", line, b.id);
  // The new id matches no berth and the line is empty, so both lookups must miss and leave empty
  // text in the view.
  store::Allocation gone = allocation("block", "", store::NewID());
  // Every release belongs to the held allocation, so the other view must show none.
  auto release = [&](int from, int to, std::string status) {
    store::Release r;
    r.id = store::NewID();
    r.allocation_id = held.id;
    r.contract_id = contract;
    r.resource_type = "berth";
    r.resource_id = b.id;
    r.from_night = ViewNight(from);
    r.to_night = ViewNight(to);
    r.status = std::move(status);
    r.source = "office";
    r.created_at = r.updated_at = now_;
    store::InsertRelease(ctx_, db(), marina_, r);
  };
  // Inserted out of date order, with a revoked one in between. AllocationOf keeps the order it is
  // given, so the sorted result expected below depends on the order in which ActiveReleasesOf
  // returns them.
  release(20, 22, "active");
  release(5, 6, "revoked");
  release(10, 12, "active");

  EXPECT_TRUE(AllocationsOf(ctx_, db(), marina_, {}).empty());
  // The block is passed first although it was stored second, which shows that views follow the
  // order of the argument.
  std::vector<AllocationView> views = AllocationsOf(ctx_, db(), marina_, {gone, held});
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].row.id, gone.id);
  EXPECT_EQ(views[0].resource_code, "");
  EXPECT_EQ(views[0].contract_id, "");
  EXPECT_TRUE(views[0].released.empty());
  EXPECT_EQ(views[1].resource_code, "B1");
  EXPECT_EQ(views[1].contract_id, contract);
  // Nights 5 to 6 are missing because that release is revoked.
  EXPECT_EQ(views[1].released, (std::vector<engine::NightRange>{{ViewNight(10), ViewNight(12)},
                                                                {ViewNight(20), ViewNight(22)}}));
  EXPECT_EQ(views[1].row.contract_line_id, line);
}

// TEST_P only defines a case; it runs once its suite is instantiated with parameters.
VORLO_DB_SUITE(AllocationViewsDBTest);

}  // namespace
}  // namespace vorlo::occupancy
