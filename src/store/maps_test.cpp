/*
 * Checks the map store on a real database: map rows with their order, versions and NULLs, then the
 * element save, which compares stored rows with wanted ones and writes the difference. The fixture
 * builds records in memory, inserts maps, and runs load and save of elements inside one
 * transaction. Where the number of statements matters, a CountingRunner wraps the transaction. The
 * last test needs no database and covers the helpers TempCode and SameRow.
 */
#include "store/maps.h"

#include "store/fixture_test.h"
#include "store/identity_test.h"
#include "store/map_elements.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;
using std::chrono::seconds;

// The New functions only build a record, while AddMap also stores it. Tests that index loaded rows
// by creation order depend on NewID giving ids that sort in that order, since loads are ordered by
// id.
class MapStoreTest : public StoreTest {
 protected:
  // Leaves icon, grid_cm and version at the record's defaults, which the round-trip test reads
  // back, and marina_id empty for InsertMap to fill.
  Map NewMap(int64_t sort_order = 0) {
    Map m;
    m.id = NewID();
    m.kind = "water";
    m.name = JSON(R"({"en":"Basin","it":"Darsena"})");  // in jsonb's own order
    m.width_cm = 10000;
    m.height_cm = 8000;
    m.water_polygons = JSON("[]");
    m.land_polygons = JSON("[]");
    m.sort_order = sort_order;
    m.created_at = m.updated_at = now_;
    return m;
  }
  Map AddMap(int64_t sort_order = 0) {
    Map m = NewMap(sort_order);
    InsertMap(ctx_, db(), marina_, m);
    return m;
  }
  // The marina and map stay empty because the save stamps them. The swing radius stays 0, which is
  // enough for this mooring type but not for "buoy".
  Berth NewBerth(std::string code, int64_t x = 0) {
    Berth b;
    b.id = NewID();
    b.code = std::move(code);
    b.anchor_x_cm = x;
    b.width_cm = 400;
    b.length_cm = 1200;
    b.max_loa_cm = 1200;
    b.max_beam_cm = 400;
    b.mooring_type = "mooring_line";
    b.created_at = b.updated_at = now_;
    return b;
  }
  Pedestal NewPedestal(std::string code) {
    Pedestal p;
    p.id = NewID();
    p.code = std::move(code);
    p.sockets = JSON(R"([{"code":"A","kind":"power"}])");
    p.meters = JSON("[]");
    p.created_at = p.updated_at = now_;
    return p;
  }
  HarborStructure NewStructure(std::string code, std::string kind) {
    HarborStructure s;
    s.id = NewID();
    s.code = std::move(code);
    s.kind = std::move(kind);
    s.geometry = JSON(R"({"points":[{"x_cm":0,"y_cm":0},{"x_cm":100,"y_cm":0}],"closed":false})");
    s.attributes = JSON("{}");
    s.created_at = s.updated_at = now_;
    return s;
  }
  // Saves `wanted` against what is stored now, in one transaction as the map service does.
  MapSaveCounts Save(const Map& m, MapElements& wanted, Runner* counting = nullptr) {
    // Loading inside the transaction means the difference is taken against the rows the save will
    // change. An Error thrown by the save leaves through RunInTx, and the tests on failing saves
    // then expect the old rows.
    return db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
      MapElements stored = LoadMapElements(c, tx, marina_, m.id);
      if (counting) return SaveMapElements(c, *counting, marina_, m.id, stored, wanted);
      return SaveMapElements(c, tx, marina_, m.id, stored, wanted);
    });
  }
  MapElements Load(const Map& m) { return LoadMapElements(ctx_, db(), marina_, m.id); }
};

// The steps build on each other: the reorder changes what the later update must leave alone, and
// the update sets the version the deletes are tried with.
TEST_P(MapStoreTest, MapRoundTripOrderAndVersions) {
  EXPECT_TRUE(ListMaps(ctx_, db(), marina_).empty());
  EXPECT_EQ(NextMapSortOrder(ctx_, db(), marina_), 0);
  Map a = AddMap(0);
  EXPECT_EQ(a.marina_id, marina_.ID());
  EXPECT_EQ(NextMapSortOrder(ctx_, db(), marina_), 1);
  // Stored out of order and with gaps: the highest value is 5, so the next one is 6 although 1, 3
  // and 4 are free.
  Map b = AddMap(5), c = AddMap(2);
  EXPECT_EQ(NextMapSortOrder(ctx_, db(), marina_), 6) << "gaps are not filled";
  EXPECT_EQ(NextMapSortOrder(ctx_, db(), other_), 0);

  Map got = GetMap(ctx_, db(), marina_, a.id);
  // PostgreSQL's jsonb may change spacing and key order. Compact evens out the spacing, and the
  // fixture already writes the keys in jsonb's order, so the texts can be compared.
  EXPECT_EQ(got.name.Compact(), a.name);
  EXPECT_EQ(got.icon, "map");
  EXPECT_EQ(got.grid_cm, 50);
  EXPECT_TRUE(got.background.empty());
  EXPECT_TRUE(got.georef.empty());
  // Asks the database itself, because the empty values checked above do not show whether the
  // column holds NULL or an empty text.
  EXPECT_TRUE(db().QueryRow(ctx_,
                            "SELECT 1 FROM maps WHERE id = ? AND background_file_id IS NULL "
                            "AND background IS NULL AND concession_outline IS NULL",
                            {a.id}))
      << "empty values are stored as NULL";
  ExpectErr([&] { GetMap(ctx_, db(), other_, a.id); }, kErrNotFound, "other marina");
  ExpectErr([&] { LockMap(ctx_, db(), marina_, "nope"); }, kErrNotFound, "malformed id");

  auto ids = [&] {
    std::vector<std::string> out;
    for (const Map& m : ListMaps(ctx_, db(), marina_)) out.push_back(m.id);
    return out;
  };
  // Sort orders 0, 2 and 5 belong to a, c and b.
  EXPECT_EQ(ids(), (std::vector<std::string>{a.id, c.id, b.id}));
  SetMapSortOrders(ctx_, db(), marina_, {b.id, a.id, c.id}, now_ + seconds(9));
  EXPECT_EQ(ids(), (std::vector<std::string>{b.id, a.id, c.id}));
  Map reordered = GetMap(ctx_, db(), marina_, c.id);
  EXPECT_EQ(reordered.sort_order, 2);
  EXPECT_EQ(reordered.version, 1) << "a reorder leaves versions";
  EXPECT_EQ(reordered.updated_at, now_ + seconds(9));
  ExpectErr([&] { SetMapSortOrders(ctx_, db(), other_, {a.id}, now_); }, kErrNotFound);

  // This copy was read before the reorder: it still says sort_order 0 while the row now says 1.
  // Its version 1 is still current, because a reorder does not raise versions. The update below
  // therefore shows that the copy's old order is not written back.
  got.grid_cm = 100;
  got.georef = JSON(R"({"points":[]})");
  got.updated_at = now_ + seconds(10);
  UpdateMap(ctx_, db(), marina_, got, 1);
  EXPECT_EQ(got.version, 2);
  Map after = GetMap(ctx_, db(), marina_, a.id);
  EXPECT_EQ(after.grid_cm, 100);
  EXPECT_EQ(after.sort_order, 1) << "sort order is untouched by an update";
  Map stale = after;
  stale.grid_cm = 7;
  // The row is at version 2 by now, so expecting 1 matches nothing; the next check proves that the
  // refused value 7 was not stored.
  ExpectErr([&] { UpdateMap(ctx_, db(), marina_, stale, 1); }, kErrVersionMismatch);
  EXPECT_EQ(GetMap(ctx_, db(), marina_, a.id).grid_cm, 100);

  // Three outcomes in turn: a stale version is refused, the current one deletes, and the same call
  // again finds no map.
  ExpectErr([&] { DeleteMap(ctx_, db(), marina_, 1, a.id); }, kErrVersionMismatch);
  DeleteMap(ctx_, db(), marina_, 2, a.id);
  ExpectErr([&] { DeleteMap(ctx_, db(), marina_, 2, a.id); }, kErrNotFound);
}

// These limits are enforced by the tables, not by the store functions, so the test asks for any
// Error and not for a particular kind.
TEST_P(MapStoreTest, TableChecksRefuseBadRows) {
  Map m = AddMap();
  MapElements buoy;
  buoy.berths.push_back(NewBerth("B1"));
  // The swing radius is left at 0, which is stored as NULL, and a buoy requires one.
  buoy.berths[0].mooring_type = "buoy";
  EXPECT_THROW(Save(m, buoy), Error) << "a buoy without a swing radius";
  MapElements linear;
  DynamicArea a;
  a.id = NewID();
  a.kind = "linear";
  a.code = "L1";
  a.cell_cm = 100;
  a.cell_count = 3;
  // Filled in so that the missing stretch is what the table objects to, not absent JSON.
  a.depth_profile = a.blocked_cells = a.exits = JSON("[]");
  a.created_at = a.updated_at = now_;
  linear.areas.push_back(a);
  EXPECT_THROW(Save(m, linear), Error) << "a linear area without from_cm";
  Map wide = NewMap();
  // Below the minimum width of 100.
  wide.width_cm = 50;
  EXPECT_THROW(InsertMap(ctx_, db(), marina_, wide), Error);
}

// One map goes through a chain of saves, each starting from what the one before left: three
// berths, still three after the swap, four after the move, and still four after the refused
// duplicate.
TEST_P(MapStoreTest, SaveWritesOnlyTheDifference) {
  Map m = AddMap();
  MapElements wanted;
  wanted.structures = {NewStructure("F1", "finger"), NewStructure("Q1", "quay"),
                       NewStructure("P1", "pier"), NewStructure("Q2", "quay")};
  // F1 names P1, which stands later in the same list, so a parent need not come before its child.
  wanted.structures[0].parent_id = wanted.structures[2].id;  // deferred to the commit
  wanted.pedestals = {NewPedestal("E1")};
  wanted.berths = {NewBerth("A1", 0), NewBerth("A2", 500), NewBerth("A3", 1000)};
  wanted.berths[0].structure_id = wanted.structures[2].id;
  wanted.berths[0].pedestal_id = wanted.pedestals[0].id;
  wanted.berths[0].attributes = Strings{"transit_only"};
  MapDecoration d;
  d.id = NewID();
  d.kind = "text";
  d.geometry = JSON(R"({"x_cm":1,"y_cm":2})");
  d.label = JSON(R"({"it":"Uscita"})");
  d.created_at = d.updated_at = now_;
  wanted.decorations = {d};
  MapSaveCounts first = Save(m, wanted);
  // Only families with a change have an entry; areas and land resources are missing here, not
  // zero.
  EXPECT_EQ(first.added, (std::map<std::string, int64_t>{
                             {"structure", 4}, {"pedestal", 1}, {"berth", 3}, {"decoration", 1}}));
  EXPECT_TRUE(first.updated.empty());
  EXPECT_TRUE(first.removed.empty());
  EXPECT_EQ(wanted.berths[0].map_id, m.id) << "wanted rows are stamped";
  EXPECT_EQ(wanted.structures[0].code, "F1") << "the caller's list keeps its order";

  MapElements stored = Load(m);
  ASSERT_EQ(stored.berths.size(), 3u);
  EXPECT_EQ(stored.berths[0].attributes, Strings{"transit_only"});
  EXPECT_EQ(stored.berths[1].structure_id, "");
  // The record's depth of 0 must arrive as NULL.
  EXPECT_TRUE(db().QueryRow(ctx_, "SELECT 1 FROM berths WHERE id = ? AND depth_cm IS NULL",
                            {stored.berths[1].id}));
  // An empty map id asks for all maps of the marina, and only one exists. Its entry was created by
  // the families that have rows, so land_resources reads 0.
  auto counts = CountMapElements(ctx_, db(), marina_, "");
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[m.id].berths, 3);
  EXPECT_EQ(counts[m.id].structures, 4);
  EXPECT_EQ(counts[m.id].land_resources, 0);

  // Unchanged rows, white space inside JSON and a new updated_at cost no statement.
  MapElements same = stored;
  // Differs from the stored text in white space only.
  same.pedestals[0].sockets = JSON(R"([ {"code": "A", "kind": "power"} ])");
  same.berths[2].updated_at = now_ + seconds(60);
  CountingRunner counting(db());
  MapSaveCounts none = db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
    // The counter has to wrap the transaction the save runs on. It ends with the lambda, so its
    // number is copied to the outer one for the check below.
    CountingRunner inner(tx);
    auto r = SaveMapElements(c, inner, marina_, m.id, stored, same);
    counting.statements = inner.statements;
    return r;
  });
  EXPECT_TRUE(none.added.empty() && none.updated.empty() && none.removed.empty());
  EXPECT_EQ(counting.statements, 0);

  // Two berths swap codes, a removed berth's code goes to a new one, one berth changes a
  // value: no transient duplicate.
  MapElements next = Load(m);
  // Codes are unique within a map: written one after the other with their final codes, the first
  // berth would collide with the one still holding A2.
  std::swap(next.berths[0].code, next.berths[1].code);  // A1 <-> A2
  std::string freed = next.berths[2].code;
  // Index 2 is A3; the berth added next takes over its code under a new id.
  next.berths.erase(next.berths.begin() + 2);
  next.berths.push_back(NewBerth(freed, 3000));
  next.pedestals[0].x_cm = 77;
  MapSaveCounts changed = Save(m, next);
  // Two berths for the swap and one pedestal for x_cm. The reused code counts as one removal and
  // one addition, not as an update, because rows are matched by id.
  EXPECT_EQ(changed.updated, (std::map<std::string, int64_t>{{"berth", 2}, {"pedestal", 1}}));
  EXPECT_EQ(changed.added, (std::map<std::string, int64_t>{{"berth", 1}}));
  EXPECT_EQ(changed.removed, (std::map<std::string, int64_t>{{"berth", 1}}));
  MapElements after = Load(m);
  // Loads are ordered by id, so the same berth is still first and only its code has changed.
  EXPECT_EQ(after.berths[0].code, "A2");
  EXPECT_EQ(after.berths[1].code, "A1");
  EXPECT_EQ(after.berths[0].id, stored.berths[0].id) << "kept elements keep their ids";
  EXPECT_EQ(after.pedestals[0].x_cm, 77);

  // A code moves to a new berth while its holder takes another.
  MapElements move = Load(m);
  move.berths[0].code = "Z9";  // A2 -> Z9
  move.berths.push_back(NewBerth("A2", 4000));
  MapSaveCounts moved = Save(m, move);
  EXPECT_EQ(moved.updated, (std::map<std::string, int64_t>{{"berth", 1}}));
  EXPECT_EQ(moved.added, (std::map<std::string, int64_t>{{"berth", 1}}));

  // Two wanted berths with one code conflict, and nothing stays written.
  MapElements dup = Load(m);
  // Z9 is held by the first berth since the step before, and that berth stays in the list.
  dup.berths.push_back(NewBerth("Z9"));
  ExpectErr([&] { Save(m, dup); }, kErrConflict, "duplicate code");
  EXPECT_EQ(Load(m).berths.size(), 4u);

  // Deleting the map takes its elements with it.
  DeleteMap(ctx_, db(), marina_, 1, m.id);
  // The delete expected version 1 and went through, so the element saves above did not raise the
  // map's version.
  EXPECT_TRUE(CountMapElements(ctx_, db(), marina_, m.id).empty());
}

// Counts statements to show that rows travel in batches. The expected numbers fit batches of 100:
// 100 + 100 + 50 pedestals and 100 + 50 berths.
TEST_P(MapStoreTest, SaveSlicesInsertsAndDeletes) {
  Map m = AddMap();
  MapElements wanted;
  for (int i = 0; i < 250; ++i) wanted.pedestals.push_back(NewPedestal("E" + std::to_string(i)));
  for (int i = 0; i < 150; ++i) wanted.berths.push_back(NewBerth("B" + std::to_string(i)));
  int statements = 0;
  db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
    CountingRunner counting(tx);
    // With an empty stored side each wanted row is an addition, so only inserts are counted.
    SaveMapElements(c, counting, marina_, m.id, MapElements{}, wanted);
    statements = counting.statements;
  });
  EXPECT_EQ(statements, 3 + 2) << "250 pedestals in 3 inserts, 150 berths in 2";
  MapElements fewer = Load(m);
  // The pedestals stay as loaded and cost nothing, which leaves the berth deletes as the only
  // statements.
  fewer.berths.clear();
  db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
    MapElements stored = LoadMapElements(c, tx, marina_, m.id);
    CountingRunner counting(tx);
    MapSaveCounts r = SaveMapElements(c, counting, marina_, m.id, stored, fewer);
    EXPECT_EQ(r.removed["berth"], 150);
    statements = counting.statements;
  });
  EXPECT_EQ(statements, 2) << "150 removed berths in 2 deletes";
}

// A save that cannot delete a berth must fail as a whole and pass the foreign-key error on to its
// caller.
TEST_P(MapStoreTest, SaveStopsAtAnElementOtherRowsStillName) {
  // Rows of other tables name berths without a cascade; a throw-away table stands in for them.
  db().Exec(ctx_, pg() ? "CREATE TABLE map_test_refs (berth_id UUID NOT NULL REFERENCES berths (id))"
                       : "CREATE TABLE map_test_refs (berth_id TEXT NOT NULL REFERENCES berths (id))");
  Map m = AddMap();
  MapElements wanted;
  wanted.berths = {NewBerth("B1")};
  wanted.pedestals = {NewPedestal("E1")};
  Save(m, wanted);
  db().Exec(ctx_, "INSERT INTO map_test_refs (berth_id) VALUES (?)", {wanted.berths[0].id});
  MapElements without = Load(m);
  without.berths.clear();
  // A second change, valid by itself, that must disappear together with the failed delete.
  without.pedestals[0].code = "E2";
  // Written as try and catch because the kind of error is inspected; ADD_FAILURE reports a save
  // that returns normally.
  try {
    Save(m, without);
    ADD_FAILURE() << "the delete must fail";
  } catch (const Error& e) {
    EXPECT_TRUE(IsForeignKeyViolation(e)) << e.what();
  }
  MapElements still = Load(m);
  EXPECT_EQ(still.berths.size(), 1u);
  EXPECT_EQ(still.pedestals[0].code, "E1");
}

TEST(MapSaveHelpers, TempCodeAndSameRow) {
  // A tilde and the last 31 characters of the id: the 36 characters lose "0190a", which gives 32
  // in all. A shorter id is kept whole.
  EXPECT_EQ(TempCode("0190a0b2-0000-7000-8000-000000000001"), "~0b2-0000-7000-8000-000000000001");
  EXPECT_EQ(TempCode("0190a0b2-0000-7000-8000-000000000001").size(), 32u);
  EXPECT_EQ(TempCode("abc"), "~abc");
  HarborStructure a;
  a.geometry = JSON(R"({"a":1,"b":[1,2]})");
  a.attributes = JSON("{}");
  HarborStructure b = a;
  b.geometry = JSON(R"({"b": [1, 2], "a": 1})");
  EXPECT_TRUE(SameRow(a, b)) << "member order and white space are not a change";
  b.geometry = JSON(R"({"a":2,"b":[1,2]})");
  EXPECT_FALSE(SameRow(a, b));
  // Starts again from an equal copy, so the name is the only difference tested.
  b = a;
  b.name = "x";
  EXPECT_FALSE(SameRow(a, b));
  DynamicArea x, y;
  y.from_cm = 0;
  EXPECT_FALSE(SameRow(x, y)) << "an absent number differs from 0";
}

VORLO_STORE_SUITE(MapStoreTest);

}  // namespace
}  // namespace vorlo::store
