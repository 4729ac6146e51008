/*
 * Exercises the occupancy store through one shared fixture: allocations and their per-night rows,
 * holds, settings, releases, closures, move undo and resource lookups. SetUp stores a map with two
 * berths, a dynamic area and a land resource, plus a vessel, and the tests place allocations on
 * them with NewAlloc, Plan and Add. An allocation and its night rows are written by separate
 * calls, allocation first, and some tests make only the first call so that they can check what the
 * second returns. Expiry times are offsets from the fixture's now_, so the hold checks do not
 * depend on the wall clock.
 */
#include <gtest/gtest.h>

#include "store/allocations.h"
#include "store/closures.h"
#include "store/demo_seed_reads.h"
#include "store/fixture_test.h"
#include "store/identity_test.h"
#include "store/map_elements.h"
#include "store/occupancy_reads.h"
#include "store/occupancy_rows.h"
#include "store/occupancy_settings.h"
#include "store/releases.h"

namespace vorlo::store {
namespace {

using calendar::Date;
using idtest::ExpectErr;

// Day 1 is 1 July 2025, hence the d - 1. Numbers past 31 run on into August, so OccDay(40) is 9
// August.
Date OccDay(int d) { return Date::FromCivil(2025, 7, 1).AddDays(d - 1); }

// The context, database, marinas and now_ come from StoreTest. The members added here keep the ids
// of what SetUp stores, so a test can name a resource without reading the map back.
class OccupancyStoreTest : public StoreTest {
 protected:
  void SetUp() override {
    // Runs first because the map insert below already uses the base fixture's marina and time.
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
    for (const char* code : {"A1", "A2"}) {
      Berth b;
      b.id = NewID();
      b.code = code;
      b.width_cm = 400;
      b.length_cm = b.max_loa_cm = 1200;
      b.max_beam_cm = 400;
      b.mooring_type = "mooring_line";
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
    l.kind = "box";
    l.code = "K1";
    l.width_cm = l.length_cm = 300;
    l.created_at = l.updated_at = now_;
    want.land_resources.push_back(l);
    // The save takes the stored elements beside the wanted ones, so both steps share one
    // transaction. The map is new, so everything in want is an addition.
    db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
      MapElements stored = LoadMapElements(c, tx, marina_, map_.id);
      SaveMapElements(c, tx, marina_, map_.id, stored, want);
    });
    // Berths keep the order of the loop above: index 0 is A1 and index 1 is A2.
    berth_ = want.berths[0].id;
    berth2_ = want.berths[1].id;
    area_ = want.areas[0].id;
    land_ = want.land_resources[0].id;
    vessel_ = NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
              "updated_at) VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
              {vessel_, marina_.ID(), now_, now_});
  }

  // Builds an allocation in memory with the fields its kind calls for: a block gets a reason and
  // no vessel, other kinds get the vessel, and a hold also gets an expiry one hour ahead. Only a
  // dynamic area gets x_cm. A contract line id is left to the test, and nothing is stored.
  Allocation NewAlloc(std::string type, std::string resource, Date first, Date last,
                      std::string kind = "transit") {
    Allocation a;
    a.id = NewID();
    a.resource_type = std::move(type);
    a.resource_id = std::move(resource);
    a.map_id = map_.id;
    if (a.resource_type == "dynamic_area") a.x_cm = 100;
    a.first_night = first;
    a.last_night = last;
    a.kind = std::move(kind);
    if (a.kind == "block") {
      a.block_reason = "works";
    } else {
      a.vessel_id = vessel_;
    }
    if (a.kind == "hold") a.expires_at = now_ + std::chrono::hours(1);
    a.created_at = a.updated_at = now_;
    return a;
  }
  // Inserts the allocation and its plan (one row per night, cells 0..`cells`-1 on an area).
  Allocation Add(Allocation a, int cells = 1) {
    // The allocation goes in before the rows that carry its id. The row count is not checked here,
    // so a test that expects taken nights has to call InsertOccupancyRows itself, as the double
    // occupancy test does.
    InsertAllocation(ctx_, db(), marina_, a);
    InsertOccupancyRows(ctx_, db(), marina_, a, Plan(a, cells));
    return a;
  }
  // Lists the rows an allocation should hold, night by night and then cell by cell. Off a dynamic
  // area the cell is always 0, so a cells value above 1 would only repeat the same key there.
  static std::vector<OccRow> Plan(const Allocation& a, int cells = 1) {
    std::vector<OccRow> rows;
    // The last night is included: nights 1 to 3 give three rows, and equal first and last nights
    // give one.
    for (Date n = a.first_night; n <= a.last_night; n = n.AddDays(1)) {
      for (int c = 0; c < cells; ++c) {
        rows.push_back({a.resource_id, a.resource_type == "dynamic_area" ? c : 0, n});
      }
    }
    return rows;
  }
  // A contract of the vessel with one resource line on `resource`; returns the line id.
  std::pair<std::string, std::string> AddContractLine(const std::string& resource) {
    // The pair holds the contract id first and the line id second. The contract is inserted before
    // the line that refers to it.
    std::string contract = NewID(), line = NewID();
    db().Exec(ctx_,
              "INSERT INTO contracts (id, marina_id, kind, term, number, year, status, "
              "vessel_id, starts_on, ends_on, policy, created_at, updated_at) VALUES "
              "(?, ?, 'mooring', 'annual', ?, 2025, 'active', ?, ?, ?, '{}', ?, ?)",
              {contract, marina_.ID(), ++contracts_, vessel_, OccDay(1), OccDay(40), now_, now_});
    db().Exec(ctx_,
              "INSERT INTO contract_lines (id, marina_id, contract_id, seq, line_kind, "
              "resource_type, resource_id, created_at, updated_at) VALUES "
              "(?, ?, ?, 1, 'resource', 'berth', ?, ?, ?)",
              {line, marina_.ID(), contract, resource, now_, now_});
    return {contract, line};
  }

  Map map_;
  std::string berth_, berth2_, area_, land_, vessel_;
  int contracts_ = 0;
};

TEST_P(OccupancyStoreTest, KeysRefuseDoubleOccupancyOnEveryTable) {
  Allocation b = Add(NewAlloc("berth", berth_, OccDay(1), OccDay(3)));
  Allocation c = Add(NewAlloc("dynamic_area", area_, OccDay(1), OccDay(3)), 2);
  Allocation l = Add(NewAlloc("land_resource", land_, OccDay(1), OccDay(3)));
  Allocation other = NewAlloc("berth", berth2_, OccDay(1), OccDay(3));
  // Stored without night rows, so the raw inserts below can name an existing allocation that is
  // not the holder.
  InsertAllocation(ctx_, db(), marina_, other);
  // A plain insert of a taken key fails on the database itself, whatever the holder.
  EXPECT_THROW(db().Exec(ctx_,
                         "INSERT INTO berth_occupancies (marina_id, berth_id, night, "
                         "allocation_id, kind) VALUES (?, ?, ?, ?, 'transit')",
                         {marina_.ID(), berth_, OccDay(2), other.id}),
               Error);
  EXPECT_THROW(db().Exec(ctx_,
                         "INSERT INTO cell_occupancies (marina_id, area_id, cell, night, "
                         "allocation_id, kind) VALUES (?, ?, 1, ?, ?, 'transit')",
                         {marina_.ID(), area_, OccDay(3), other.id}),
               Error);
  EXPECT_THROW(db().Exec(ctx_,
                         "INSERT INTO land_occupancies (marina_id, resource_id, night, "
                         "allocation_id, kind) VALUES (?, ?, ?, ?, 'transit')",
                         {marina_.ID(), land_, OccDay(1), other.id}),
               Error);
  // Through the store the taken nights show as a short count; the free ones are written.
  Allocation late = NewAlloc("berth", berth_, OccDay(3), OccDay(5));
  InsertAllocation(ctx_, db(), marina_, late);
  // Night 3 belongs to b, so only nights 4 and 5 are written and the count is 2 of 3. A caller
  // detects a clash by comparing the count with the size of its plan.
  EXPECT_EQ(InsertOccupancyRows(ctx_, db(), marina_, late, Plan(late)), 2);
  EXPECT_EQ(InsertOccupancyRows(ctx_, db(), marina_, late, Plan(late)), 0) << "same plan twice";
  // A plan naming one night twice writes it once.
  Allocation twice = NewAlloc("land_resource", land_, OccDay(10), OccDay(10));
  InsertAllocation(ctx_, db(), marina_, twice);
  auto rows = Plan(twice);
  rows.push_back(rows[0]);
  EXPECT_EQ(InsertOccupancyRows(ctx_, db(), marina_, twice, rows), 1);
  // Owners: the cells narrow, the exclusion leaves the asker out.
  OwnerQuery q{"dynamic_area", area_, OccDay(1), OccDay(2), std::vector<int64_t>{1}, {}};
  // Cell 1 on nights 1 and 2 gives two rows, although the allocation also holds cell 0 and night
  // 3.
  auto owners = OccupancyOwners(ctx_, db(), marina_, q);
  ASSERT_EQ(owners.size(), 2u);
  EXPECT_EQ(owners[0].cell, 1);
  EXPECT_EQ(owners[0].allocation_id, c.id);
  // An empty cell list matches nothing, while an unset one means no cell filter: two cells on two
  // nights give four rows.
  q.cells = std::vector<int64_t>{};
  EXPECT_TRUE(OccupancyOwners(ctx_, db(), marina_, q).empty());
  q.cells.reset();
  EXPECT_EQ(OccupancyOwners(ctx_, db(), marina_, q).size(), 4u);
  q.exclude = {c.id};
  EXPECT_TRUE(OccupancyOwners(ctx_, db(), marina_, q).empty());
  EXPECT_EQ(RowsOfAllocation(ctx_, db(), marina_, l), Plan(l));
  // Still its own three nights: the later attempt on night 3 took nothing from b.
  EXPECT_EQ(RowsOfAllocation(ctx_, db(), marina_, b).size(), 3u);
}

// The summer nights of a berth count from 1 May to 30 September of the year before, the year
// and the year after, whatever holds them; the nights just outside and other berths do not.
TEST_P(OccupancyStoreTest, SummerNightsOfABerthAcrossThreeYears) {
  using calendar::Date;
  // Only 1 May 2024 lies in a summer; the three April nights are just outside.
  Add(NewAlloc("berth", berth_, Date::FromCivil(2024, 4, 28), Date::FromCivil(2024, 5, 1)));
  // Only 30 September 2026 counts here, not the two October nights.
  Add(NewAlloc("berth", berth_, Date::FromCivil(2026, 9, 30), Date::FromCivil(2026, 10, 2)));
  // A block, to show that the kind of allocation makes no difference to the count.
  Add(NewAlloc("berth", berth_, Date::FromCivil(2027, 6, 1), Date::FromCivil(2027, 6, 2), "block"));
  Add(NewAlloc("berth", berth2_, Date::FromCivil(2023, 7, 1), Date::FromCivil(2023, 7, 3)));
  // The summers of 2024 to 2026 hold 1 May 2024 and 30 September 2026, so 2.
  EXPECT_EQ(CountBerthSummerNights(ctx_, db(), marina_, berth_, 2025), 2);
  // The window moves to 2025 to 2027: 1 May 2024 drops out and the two June nights of 2027 come
  // in, so 1 + 2 = 3.
  EXPECT_EQ(CountBerthSummerNights(ctx_, db(), marina_, berth_, 2026), 3);
  EXPECT_EQ(CountBerthSummerNights(ctx_, db(), marina_, berth_, 2029), 0);
  EXPECT_EQ(CountBerthSummerNights(ctx_, db(), marina_, berth2_, 2025), 0);
  // The three July nights of 2023 are in reach of 2024 but not of 2025, which starts at the summer
  // of 2024.
  EXPECT_EQ(CountBerthSummerNights(ctx_, db(), marina_, berth2_, 2024), 3);
}

TEST_P(OccupancyStoreTest, LongPlansWriteInSlicesAndUnknownTypesFail) {
  Allocation a = NewAlloc("dynamic_area", area_, OccDay(1), OccDay(60));
  InsertAllocation(ctx_, db(), marina_, a);
  // Wraps the runner to count statements, which shows how many slices a plan was split into.
  CountingRunner counting(db());
  // 60 nights by 20 cells make 1200 rows, written in three statements; the returned count is the
  // sum over the slices.
  EXPECT_EQ(InsertOccupancyRows(ctx_, counting, marina_, a, Plan(a, 20)), 1200);
  EXPECT_EQ(counting.statements, 3);
  Allocation odd = a;
  odd.resource_type = "pontoon";
  // An empty plan returns 0 even for an unknown type; the type only raises an error once there is
  // a row to write.
  EXPECT_EQ(InsertOccupancyRows(ctx_, db(), marina_, odd, {}), 0);
  try {
    InsertOccupancyRows(ctx_, db(), marina_, odd, {{area_, 0, OccDay(1)}});
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "store: unknown resource type \"pontoon\"");
  }
  // From night 59 on there are two nights of 20 cells, so 40 rows go. The call without a range
  // then removes the remaining 1160.
  EXPECT_EQ(DeleteAllocationRows(ctx_, db(), marina_, a, OccDay(59), {}), 40);
  EXPECT_EQ(DeleteAllocationRows(ctx_, db(), marina_, a, {}, {}), 1160);
}

TEST_P(OccupancyStoreTest, AllocationChecksLocksUpdatesAndLists) {
  Allocation hold = NewAlloc("berth", berth_, OccDay(1), OccDay(2), "hold");
  // Each of the three refused inserts spoils one field of an otherwise well-formed allocation, so
  // the failure can be tied to that field.
  hold.expires_at = {};
  EXPECT_THROW(InsertAllocation(ctx_, db(), marina_, hold), Error) << "hold without expiry";
  Allocation block = NewAlloc("berth", berth_, OccDay(1), OccDay(2), "block");
  block.vessel_id = vessel_;
  EXPECT_THROW(InsertAllocation(ctx_, db(), marina_, block), Error) << "block with vessel";
  Allocation placed = NewAlloc("berth", berth_, OccDay(1), OccDay(2));
  placed.x_cm = 5;
  EXPECT_THROW(InsertAllocation(ctx_, db(), marina_, placed), Error) << "berth with x_cm";

  Allocation a = Add(NewAlloc("berth", berth_, OccDay(1), OccDay(5)));
  Allocation b = Add(NewAlloc("berth", berth2_, OccDay(8), OccDay(9), "block"));
  EXPECT_EQ(a.status, "active");
  EXPECT_EQ(a.version, 1);
  // The repeated id comes back once and the result is in ascending id order, whatever order was
  // asked for. Taking locks in one fixed order keeps two callers from waiting on each other.
  auto locked = LockAllocations(ctx_, db(), marina_, {b.id, a.id, b.id});
  ASSERT_EQ(locked.size(), 2u);
  EXPECT_LT(locked[0].id, locked[1].id);
  // One id that cannot be found fails the whole call, even though a.id exists. An id of another
  // marina counts as not found too.
  ExpectErr([&] { LockAllocations(ctx_, db(), marina_, {a.id, "short"}); }, kErrNotFound);
  ExpectErr([&] { LockAllocations(ctx_, db(), other_, {a.id}); }, kErrNotFound);

  Allocation changed = a;
  changed.last_night = OccDay(3);
  changed.resource_id = berth2_;  // never written
  UpdateAllocation(ctx_, db(), marina_, changed, 1, now_);
  EXPECT_EQ(changed.version, 2);
  Allocation got = GetAllocation(ctx_, db(), marina_, a.id);
  EXPECT_EQ(got.last_night, OccDay(3));
  EXPECT_EQ(got.resource_id, berth_);
  // The stored version is now 2, so expecting 1 fails, and the caller's copy keeps its version of
  // 2.
  ExpectErr([&] { UpdateAllocation(ctx_, db(), marina_, changed, 1, now_); },
            kErrVersionMismatch);
  EXPECT_EQ(changed.version, 2);
  Allocation ghost = a;
  ghost.id = NewID();
  // Unlike UpdateOccupancySettings, a missing row is reported as kErrNotFound rather than as a
  // version mismatch.
  ExpectErr([&] { UpdateAllocation(ctx_, db(), marina_, ghost, 1, now_); }, kErrNotFound);

  AllocationFilter f;
  EXPECT_EQ(ListAllocations(ctx_, db(), marina_, f).size(), 2u);
  // As with the cells of OwnerQuery, an empty list matches nothing and an unset one does not
  // filter.
  f.resource_ids = std::vector<std::string>{};
  EXPECT_TRUE(ListAllocations(ctx_, db(), marina_, f).empty());
  f.resource_ids.reset();
  f.from = OccDay(4);
  f.to = OccDay(8);
  // The shortened a ends on night 3, before the range, while b starts on night 8, the last night
  // asked for. Both ends of the range are inclusive.
  auto listed = ListAllocations(ctx_, db(), marina_, f);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, b.id);
  // From night 4 on only b still has nights, so berth2_ is returned, and once although it is asked
  // for twice.
  EXPECT_EQ(HasCurrentAllocations(ctx_, db(), marina_, "berth", {berth2_, berth_, berth2_},
                                  OccDay(4)),
            std::vector<std::string>{berth2_});
}

TEST_P(OccupancyStoreTest, LapsedHoldsAreReclaimedWholeAndOnlyWhenPast) {
  Allocation lapsed = NewAlloc("berth", berth_, OccDay(1), OccDay(10), "hold");
  lapsed.expires_at = now_ - std::chrono::minutes(1);
  Add(lapsed);
  Allocation on_time = NewAlloc("berth", berth2_, OccDay(1), OccDay(2), "hold");
  // The boundary case: a hold has lapsed only when its expiry is before now, not when it equals
  // it.
  on_time.expires_at = now_;
  Add(on_time);
  Allocation contract = Add(NewAlloc("land_resource", land_, OccDay(1), OccDay(2)));
  // The request overlaps the hold on night 10 alone, yet the hold is expired as a whole and its
  // other nine nights are freed as well.
  auto got = ReclaimExpiredHolds(ctx_, db(), marina_,
                                 HoldReclaim{"berth", berth_, OccDay(10), OccDay(12), now_});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].status, "expired");
  EXPECT_EQ(got[0].version, 2);
  EXPECT_TRUE(RowsOfAllocation(ctx_, db(), marina_, lapsed).empty()) << "all ten nights go";
  EXPECT_TRUE(ReclaimExpiredHolds(ctx_, db(), marina_,
                                  HoldReclaim{"berth", berth2_, OccDay(1), OccDay(2), now_})
                  .empty())
      << "a hold expiring exactly now stays";
  std::vector<std::string> ids{contract.id, on_time.id};
  // Neither id qualifies: one allocation is no hold and the other hold has not yet passed its
  // expiry. They are skipped without an error.
  EXPECT_TRUE(ExpireAllocations(ctx_, db(), marina_, ids, now_).empty());
  // One second later on_time is past its expiry. The hold reclaimed above is not listed again,
  // since its status is already expired.
  EXPECT_EQ(ExpiredHoldIDs(ctx_, db(), marina_, 500, now_ + std::chrono::seconds(1)),
            std::vector<std::string>{on_time.id});

  // Kind and expiry follow the allocation.
  Allocation converted = GetAllocation(ctx_, db(), marina_, on_time.id);
  converted.kind = "transit";
  converted.expires_at = {};
  // Only the night rows are changed: they carry their own copy of kind and expiry, which has to be
  // brought in line when a hold is converted.
  SetRowsKind(ctx_, db(), marina_, converted);
  auto owners = OccupancyOwners(ctx_, db(), marina_,
                                OwnerQuery{"berth", berth2_, OccDay(1), OccDay(2), {}, {}});
  ASSERT_EQ(owners.size(), 2u);
  EXPECT_EQ(owners[0].kind, "transit");
  EXPECT_EQ(owners[0].expires_at, Time{});
  auto all = OccupancyRowsOfMarina(ctx_, db(), marina_.ID());
  // Two nights of on_time and two of the land allocation remain; the ten of the lapsed hold are
  // gone.
  EXPECT_EQ(all.size(), 4u);
  // Compares neighbours, so rows of one allocation may be equal but a later id may never come
  // before an earlier one.
  for (size_t i = 1; i < all.size(); ++i) {
    EXPECT_LE(all[i - 1].allocation_id, all[i].allocation_id);
  }
}

TEST_P(OccupancyStoreTest, SettingsDefaultInsertAndVersionedUpdate) {
  OccupancySettings d = DefaultOccupancySettings(marina_.ID(), now_);
  EXPECT_EQ(d.safety_clearance_cm, 30);
  EXPECT_EQ(d.release_policy, "with_consent");
  EXPECT_EQ(d.version, 1);
  ExpectErr([&] { GetOccupancySettings(ctx_, db(), marina_); }, kErrNotFound);
  // Falls back to the defaults without storing them, which is why the update below still finds no
  // row and the first insert succeeds.
  EXPECT_EQ(ContractOccupancySettings(ctx_, db(), marina_, now_).waste_threshold_bp, 6000);
  OccupancySettings s = d;
  ExpectErr([&] { UpdateOccupancySettings(ctx_, db(), marina_, s, 1); }, kErrVersionMismatch,
            "no row yet");
  InsertOccupancySettings(ctx_, db(), marina_, s);
  // A second insert for the same marina is refused, even with the same values.
  ExpectErr([&] { InsertOccupancySettings(ctx_, db(), marina_, d); }, kErrConflict);
  s.max_segments = 2;
  s.reprice_on_move = true;
  UpdateOccupancySettings(ctx_, db(), marina_, s, 1);
  EXPECT_EQ(s.version, 2);
  // s.version is already 2, but the check uses the expected argument, and 1 is now out of date.
  ExpectErr([&] { UpdateOccupancySettings(ctx_, db(), marina_, s, 1); }, kErrVersionMismatch);
  OccupancySettings got = GetOccupancySettings(ctx_, db(), marina_);
  EXPECT_EQ(got.max_segments, 2);
  EXPECT_TRUE(got.reprice_on_move);
  // The update leaves created_at alone, so the time from the insert is still there.
  EXPECT_EQ(got.created_at, now_);
  OccupancySettings bad = got;
  // The hour needs two digits. Version 2 is the current one, so it is the value that makes this
  // update fail.
  bad.default_arrival_time = "9:00";
  EXPECT_THROW(UpdateOccupancySettings(ctx_, db(), marina_, bad, 2), Error);
}

TEST_P(OccupancyStoreTest, ReleasesFindUpdateAndPage) {
  auto [contract, line] = AddContractLine(berth_);
  Allocation a = NewAlloc("berth", berth_, OccDay(1), OccDay(30), "contract");
  // Links the allocation to the contract line, which lets ContractsOfAllocations lead back to the
  // contract further down.
  a.contract_line_id = line;
  Add(a);
  std::vector<Release> made;
  for (int i = 0; i < 3; ++i) {
    Release r;
    r.id = NewID();
    r.allocation_id = a.id;
    r.contract_id = contract;
    r.resource_type = "berth";
    r.resource_id = berth_;
    // The releases cover nights 1 to 5, 11 to 15 and 21 to 25, all inside the 30 nights of the
    // allocation and with gaps between them.
    r.from_night = OccDay(1 + 10 * i);
    r.to_night = OccDay(5 + 10 * i);
    r.status = "active";
    r.source = "office";
    r.created_at = r.updated_at = now_;
    InsertRelease(ctx_, db(), marina_, r);
    made.push_back(r);
  }
  // Nights 5 to 11 touch the last night of the first release and the first night of the second, so
  // both ends count.
  EXPECT_EQ(ReleasesOnResource(ctx_, db(), marina_, "berth", berth_, OccDay(5), OccDay(11)).size(),
            2u);
  // The id alone is not enough: the same id under another resource type finds nothing.
  EXPECT_TRUE(
      ReleasesOnResource(ctx_, db(), marina_, "land_resource", berth_, OccDay(1), OccDay(30))
          .empty());
  EXPECT_EQ(ReleasesCovering(ctx_, db(), marina_, OccDay(12)).size(), 1u);
  Release r = made[1];
  r.status = "revoked";
  r.revoked_at = now_;
  UpdateRelease(ctx_, db(), marina_, r, 1, now_);
  EXPECT_EQ(r.version, 2);
  ExpectErr([&] { UpdateRelease(ctx_, db(), marina_, r, 1, now_); }, kErrVersionMismatch);
  // The revoked release drops out of the active ones, while ReleasesOfAllocations below still
  // returns all three and ignores the unknown id.
  EXPECT_EQ(ActiveReleasesOf(ctx_, db(), marina_, {a.id}).size(), 2u);
  EXPECT_TRUE(ActiveReleasesOf(ctx_, db(), marina_, {}).empty());
  EXPECT_EQ(ReleasesOfAllocations(ctx_, db(), marina_, {a.id, "x"}).size(), 3u);

  // A limit of 2 splits the three releases into a page of two and a page of one. The last page has
  // an empty next_cursor, which ends the paging.
  auto page = ListReleases(ctx_, db(), marina_, {}, {}, "", "", "", 2);
  ASSERT_EQ(page.items.size(), 2u);
  EXPECT_EQ(page.items[0].id, made[0].id);
  auto rest = ListReleases(ctx_, db(), marina_, {}, {}, "", "", page.next_cursor, 2);
  ASSERT_EQ(rest.items.size(), 1u);
  EXPECT_EQ(rest.items[0].id, made[2].id);
  EXPECT_TRUE(rest.next_cursor.empty());
  // The second release covers night 12 but is revoked, so only the third is left. The limit of 0
  // does not mean an empty page.
  EXPECT_EQ(ListReleases(ctx_, db(), marina_, OccDay(12), OccDay(30), berth_, "active", "", 0)
                .items.size(),
            1u);
  // A resource id from a query string that is no UUID matches nothing on both engines.
  EXPECT_TRUE(ListReleases(ctx_, db(), marina_, {}, {}, "not-a-uuid", "", "", 0).items.empty());
  ExpectErr([&] { ListReleases(ctx_, db(), marina_, {}, {}, "", "", "bogus", 0); },
            kErrInvalidCursor);
  EXPECT_EQ(ContractsOfAllocations(ctx_, db(), marina_, {a.id}).at(a.id), contract);
  auto lines = ContractsOfLines(ctx_, db(), marina_, {line});
  EXPECT_EQ(lines.at(line).contract_id, contract);
  EXPECT_EQ(lines.at(line).term, "annual");
  // The same line id under the other marina gives an empty map, not an error.
  EXPECT_TRUE(ContractsOfLines(ctx_, db(), other_, {line}).empty());
}

TEST_P(OccupancyStoreTest, ClosuresAndMoveUndo) {
  Closure whole;
  whole.id = NewID();
  whole.scope_type = "marina";
  whole.from_date = OccDay(1);
  whole.to_date = OccDay(3);
  whole.reason = "regatta";
  whole.created_at = whole.updated_at = now_;
  InsertClosure(ctx_, db(), marina_, whole);
  Closure one = whole;
  one.id = NewID();
  one.scope_type = "resource";
  one.scope_id = berth_;
  one.resource_type = "berth";
  one.from_date = one.to_date = OccDay(5);
  InsertClosure(ctx_, db(), marina_, one);
  Closure bad = whole;
  bad.id = NewID();
  // One reason length that must be refused. It is set back to a short text before the next case,
  // so that the missing map id is what fails there.
  bad.reason = std::string(201, 'x');
  EXPECT_THROW(InsertClosure(ctx_, db(), marina_, bad), Error);
  bad.reason = "ok";
  bad.scope_type = "map";
  EXPECT_THROW(InsertClosure(ctx_, db(), marina_, bad), Error) << "map without its id";

  EXPECT_EQ(ListClosures(ctx_, db(), marina_, {}, {}).size(), 2u);
  // Night 3 is the last day of the marina closure, and it still matches. Widening the range to day
  // 5 adds the one-day closure of the berth.
  EXPECT_EQ(ListClosures(ctx_, db(), marina_, OccDay(3), OccDay(3)).size(), 1u);
  EXPECT_EQ(ListClosures(ctx_, db(), marina_, OccDay(3), OccDay(5)).size(), 2u);

  EXPECT_TRUE(ClosureScopeExists(ctx_, db(), marina_, "map", map_.id, ""));
  EXPECT_FALSE(ClosureScopeExists(ctx_, db(), other_, "map", map_.id, ""));
  // The marina scope has no element id to look up, so the answer is false and a caller has to
  // treat that scope separately.
  EXPECT_FALSE(ClosureScopeExists(ctx_, db(), marina_, "marina", "", ""));
  EXPECT_FALSE(ClosureScopeExists(ctx_, db(), marina_, "structure", "x", ""));
  // A resource is looked up in the table of its type: the land resource exists as such but not as
  // a berth.
  EXPECT_TRUE(ClosureScopeExists(ctx_, db(), marina_, "resource", land_, "land_resource"));
  EXPECT_FALSE(ClosureScopeExists(ctx_, db(), marina_, "resource", land_, "berth"));

  // The closure is still at version 1, so the wrong version is refused and the row stays for the
  // delete that follows.
  ExpectErr([&] { DeleteClosure(ctx_, db(), marina_, one.id, 2); }, kErrVersionMismatch);
  ExpectErr([&] { DeleteClosure(ctx_, db(), marina_, "not-a-uuid", 1); }, kErrNotFound);
  DeleteClosure(ctx_, db(), marina_, one.id, 1);
  ExpectErr([&] { DeleteClosure(ctx_, db(), marina_, one.id, 1); }, kErrNotFound);

  MoveUndo u;
  u.id = NewID();
  u.operation = "move";
  u.payload = JSON(R"({"a":1})");
  u.expires_at = now_ + std::chrono::hours(1);
  u.created_at = u.updated_at = now_;
  InsertMoveUndo(ctx_, db(), marina_, u);
  EXPECT_EQ(GetMoveUndo(ctx_, db(), marina_, u.id).expires_at, u.expires_at);
  MarkMoveUndone(ctx_, db(), marina_, u.id, now_);
  // An undo can be marked only once. A repeated mark and an unknown id both give kErrConflict, so
  // the caller cannot tell them apart.
  ExpectErr([&] { MarkMoveUndone(ctx_, db(), marina_, u.id, now_); }, kErrConflict);
  ExpectErr([&] { MarkMoveUndone(ctx_, db(), marina_, NewID(), now_); }, kErrConflict);
}

TEST_P(OccupancyStoreTest, ResourceReads) {
  EXPECT_EQ(BerthByID(ctx_, db(), marina_, berth_).code, "A1");
  ExpectErr([&] { BerthByID(ctx_, db(), other_, berth_); }, kErrNotFound);
  EXPECT_EQ(DynamicAreaByID(ctx_, db(), marina_, area_).code, "S1");
  EXPECT_EQ(LandResourceByID(ctx_, db(), marina_, land_).code, "K1");
  MapResources res = LoadMapResources(ctx_, db(), marina_, map_.id, true);
  EXPECT_EQ(res.berths.size(), 2u);
  EXPECT_EQ(res.areas.size(), 1u);
  EXPECT_EQ(res.lands.size(), 1u);
  // The mixed lookup finds ids in whichever table holds them and leaves out what is no id at all,
  // without failing.
  auto refs = ResourceRefs(ctx_, db(), marina_, {berth_, land_, "junk"});
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs.at(land_).type, "land_resource");
  EXPECT_EQ(refs.at(berth_).map_id, map_.id);
  // By type: each id in its own table only, a table named by no reference not read.
  struct Case {
    std::vector<std::pair<std::string, std::string>> typed;
    std::vector<std::string> found;  // ids, ascending
    int statements;
  };
  // In order: two types with a malformed id that is dropped, a single type, a berth id sought
  // among land resources beside an unknown type, and two cases with nothing left to look up. The
  // last two send no statement at all.
  const Case cases[] = {
      {{{"berth", berth_}, {"land_resource", land_}, {"berth", "junk"}},
       {std::min(berth_, land_), std::max(berth_, land_)},
       2},
      {{{"dynamic_area", area_}}, {area_}, 1},
      {{{"land_resource", berth_}, {"pontoon", area_}}, {}, 1},
      {{{"berth", "junk"}}, {}, 0},
      {{}, {}, 0},
  };
  for (const Case& c : cases) {
    CountingRunner counting(db());
    std::map<std::string, ResourceRef> typed = TypedResourceRefs(ctx_, counting, marina_, c.typed);
    std::vector<std::string> ids;
    // The map iterates in key order, so ids comes out ascending, as found is written.
    for (const auto& [id, ref] : typed) ids.push_back(id);
    EXPECT_EQ(ids, c.found) << c.typed.size() << " references";
    EXPECT_EQ(counting.statements, c.statements) << c.typed.size() << " references";
    // For ids that exist, both lookups must agree on type, id, code and map, so a caller may use
    // either.
    std::map<std::string, ResourceRef> untyped = ResourceRefs(ctx_, db(), marina_, ids);
    for (const auto& [id, ref] : typed) {
      EXPECT_EQ(std::tie(ref.type, ref.id, ref.code, ref.map_id),
                std::tie(untyped.at(id).type, untyped.at(id).id, untyped.at(id).code,
                         untyped.at(id).map_id));
    }
  }
  EXPECT_EQ(TypedResourceRefs(ctx_, db(), marina_, {{"dynamic_area", area_}}).at(area_).code, "S1");
  EXPECT_TRUE(TypedResourceRefs(ctx_, db(), other_, {{"berth", berth_}}).empty());
  EXPECT_TRUE(ResourceExists(ctx_, db(), marina_, "berth", berth_));
  // An unknown type answers false instead of raising the error that InsertOccupancyRows gives for
  // it.
  EXPECT_FALSE(ResourceExists(ctx_, db(), marina_, "pontoon", berth_));
  EXPECT_TRUE(InsuranceUntil(ctx_, db(), marina_, {vessel_}).empty());
  EXPECT_TRUE(StructureParents(ctx_, db(), marina_).empty());
  EXPECT_TRUE(GroupsOfResources(ctx_, db(), marina_, "").empty());
}

// Tests written with TEST_P run only once their suite is instantiated with parameter values, and
// no other line here does that.
VORLO_STORE_SUITE(OccupancyStoreTest);

}  // namespace
}  // namespace vorlo::store
