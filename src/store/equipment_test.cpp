/*
 * Exercises the equipment store through its free functions: single rows with version-checked
 * updates, rows that must be refused, paged and filtered lists, and the links between machines and
 * their operators. A second marina, other_, appears in the tests to show that reads, writes and
 * codes stay within one marina. Within a test, later assertions build on the rows and versions
 * left by earlier statements, so the order of the calls matters.
 */
#include "store/equipment.h"

#include "store/db/errors.h"
#include "store/yard_work_fixture_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;

// GoogleTest takes the suite name from the class, so this empty subclass gives the tests a suite
// of their own on top of the shared fixture.
class EquipmentStoreTest : public YardWorkStoreTest {};
VORLO_STORE_SUITE(EquipmentStoreTest);

TEST_P(EquipmentStoreTest, InsertReadAndVersionedUpdate) {
  Equipment e = NewEquipment("TL1");
  // The insert writes back into e: 0 goes in and 30 must come out, which lets the reads below
  // compare whole rows with e.
  e.default_minutes = 0;
  e.capacity_kg = 35000;
  InsertEquipment(ctx_, db(), marina_, e);
  EXPECT_EQ(e.version, 1);
  EXPECT_EQ(e.default_minutes, 30) << "0 takes the usual job length";
  EXPECT_EQ(GetEquipment(ctx_, db(), marina_, e.id), e);
  EXPECT_EQ(LockEquipment(ctx_, db(), marina_, e.id), e);
  ExpectErr([&] { GetEquipment(ctx_, db(), other_, e.id); }, kErrNotFound, "other marina");
  // Dropping one character makes the id malformed rather than unknown, and the caller must see the
  // same error for both.
  ExpectErr([&] { GetEquipment(ctx_, db(), marina_, e.id.substr(1)); }, kErrNotFound, "35 chars");

  Equipment changed = e;
  changed.name = "Gru";
  changed.bookable = false;
  // An emptied optional has to overwrite the stored 35000, so the update must write absence as
  // well as new values.
  changed.capacity_kg.reset();
  UpdateEquipment(ctx_, db(), marina_, changed, 1, now_ + std::chrono::minutes(5));
  EXPECT_EQ(changed.version, 2);
  Equipment stored = GetEquipment(ctx_, db(), marina_, e.id);
  EXPECT_EQ(stored, changed);
  EXPECT_EQ(stored.created_at, e.created_at);
  // The row is at version 2 by now, so expecting 1 is a stale write. The next call passes the
  // right version from the wrong marina and must report not found, not a mismatch.
  ExpectErr([&] { UpdateEquipment(ctx_, db(), marina_, changed, 1, now_); }, kErrVersionMismatch);
  ExpectErr([&] { UpdateEquipment(ctx_, db(), other_, changed, 2, now_); }, kErrNotFound);
}

TEST_P(EquipmentStoreTest, ChecksRefuseBadRows) {
  struct Case {
    const char* what;
    void (*change)(Equipment&);
  };
  // Lambdas without captures convert to the plain function pointer in Case. The value 1441 is one
  // minute more than a full day, 24 * 60 = 1440.
  const Case cases[] = {
      {"default minutes 10", [](Equipment& e) { e.default_minutes = 10; }},
      {"default minutes 1441", [](Equipment& e) { e.default_minutes = 1441; }},
      {"capacity 0", [](Equipment& e) { e.capacity_kg = 0; }},
      {"one coordinate", [](Equipment& e) { e.x_cm = 10; }},
      {"position without map", [](Equipment& e) { e.x_cm = 10; e.y_cm = 20; }},
      {"unknown kind", [](Equipment& e) { e.kind = "boat"; }},
  };
  for (const Case& c : cases) {
    // A fresh row for each case keeps one change from leaking into the next. The code X1 can be
    // reused because a refused insert leaves no row to collide with.
    Equipment e = NewEquipment("X1");
    c.change(e);
    EXPECT_THROW(InsertEquipment(ctx_, db(), marina_, e), Error) << c.what;
  }
  AddEquipment(marina_, "TL1");
  try {
    AddEquipment(marina_, "TL1");
    ADD_FAILURE() << "a taken code is refused";
  } catch (const Error& e) {
    EXPECT_TRUE(IsUniqueViolation(e)) << e.what();
  }
  AddEquipment(other_, "TL1");  // codes are per marina
  // The two rows are TL1 in each marina; the six refused cases and the duplicate must have left
  // nothing behind.
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM equipment")->Int(0), 2);
}

TEST_P(EquipmentStoreTest, ListPagesOldestFirstAndBookable) {
  std::vector<std::string> ids;
  // The codes go in out of alphabetical order, so insertion order (C3, C1, C2) and the code order
  // of BookableEquipment give different results.
  for (const char* code : {"C3", "C1", "C2"}) ids.push_back(AddEquipment(marina_, code));
  Equipment crane = NewEquipment("K1", "crane");
  crane.active = false;
  InsertEquipment(ctx_, db(), marina_, crane);
  Equipment van = NewEquipment("V1", "vehicle");
  van.bookable = false;
  InsertEquipment(ctx_, db(), marina_, van);
  AddEquipment(other_, "Z1");

  // Three lifts with a limit of 2 make a full page with a cursor, then a page of one whose empty
  // cursor ends the walk.
  Page<Equipment> first = ListEquipment(ctx_, db(), marina_, "travel_lift", {}, {}, "", 2);
  ASSERT_EQ(first.items.size(), 2u);
  EXPECT_EQ(first.items[0].id, ids[0]);
  EXPECT_EQ(first.items[1].id, ids[1]);
  Page<Equipment> rest =
      ListEquipment(ctx_, db(), marina_, "travel_lift", {}, {}, first.next_cursor, 2);
  ASSERT_EQ(rest.items.size(), 1u);
  EXPECT_EQ(rest.items[0].id, ids[2]);
  EXPECT_TRUE(rest.next_cursor.empty());

  // This filter matches the van alone, since the inactive crane is still bookable. A limit of 0
  // must still return rows.
  EXPECT_EQ(ListEquipment(ctx_, db(), marina_, "", false, {}, "", 0).items.size(), 1u);
  EXPECT_EQ(ListEquipment(ctx_, db(), marina_, "", {}, std::vector<std::string>{ids[1]}, "", 0)
                .items.size(),
            1u);
  CountingRunner counting(db());
  // An empty list of ids means no match, whereas {} means no filter; it must be answered without
  // running a statement.
  std::vector<std::string> none;
  EXPECT_TRUE(ListEquipment(ctx_, counting, marina_, "", {}, none, "", 0).items.empty());
  EXPECT_EQ(counting.statements, 0);
  ExpectErr([&] { ListEquipment(ctx_, counting, marina_, "", {}, {}, "bad", 10); },
            kErrInvalidCursor);
  EXPECT_EQ(counting.statements, 0);

  std::vector<Equipment> bookable = BookableEquipment(ctx_, db(), marina_);
  ASSERT_EQ(bookable.size(), 3u) << "inactive and non-bookable machines are left out";
  EXPECT_EQ(bookable[0].code, "C1");
  EXPECT_EQ(bookable[2].code, "C3");
}

TEST_P(EquipmentStoreTest, Operators) {
  std::string tl = AddEquipment(marina_, "TL1");
  std::string crane = AddEquipment(marina_, "K1");
  std::string w1 = AddEmployee(marina_, "W1");
  std::string w2 = AddEmployee(marina_, "W2");
  // The repeated w2 and the empty id must both vanish, leaving two operators.
  ReplaceEquipmentOperators(ctx_, db(), marina_, tl, {w2, w1, w2, ""});
  ReplaceEquipmentOperators(ctx_, db(), marina_, crane, {w1});
  auto ops = EquipmentOperatorIDs(ctx_, db(), marina_, std::nullopt);
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[tl], PlanUniqSorted({w1, w2})) << "each employee once, ascending";
  EXPECT_EQ(EquipmentOperatorIDs(ctx_, db(), marina_, std::vector<std::string>{crane}).size(), 1u);
  EXPECT_TRUE(EquipmentOperatorIDs(ctx_, db(), marina_, std::vector<std::string>{}).empty());
  EXPECT_TRUE(IsEquipmentOperator(ctx_, db(), marina_, tl, w2));
  EXPECT_FALSE(IsEquipmentOperator(ctx_, db(), marina_, crane, w2));
  // The quoted "w2" is a literal and not the variable, so this checks that a malformed employee id
  // yields false instead of an error.
  EXPECT_FALSE(IsEquipmentOperator(ctx_, db(), marina_, tl, "w2"));
  EXPECT_FALSE(IsEquipmentOperator(ctx_, db(), other_, tl, w2));

  // A foreign employee fails on its key; the caller's rollback keeps the old operators.
  std::string foreign = AddEmployee(other_, "W9");
  EXPECT_THROW(db().RunInTx(ctx_,
                            [&](const Context& c, Tx& tx) {
                              ReplaceEquipmentOperators(c, tx, marina_, tl, {foreign});
                            }),
               Error);
  EXPECT_TRUE(IsEquipmentOperator(ctx_, db(), marina_, tl, w1));
  ReplaceEquipmentOperators(ctx_, db(), marina_, tl, {});
  EXPECT_FALSE(IsEquipmentOperator(ctx_, db(), marina_, tl, w1));
}

}  // namespace
}  // namespace vorlo::store
