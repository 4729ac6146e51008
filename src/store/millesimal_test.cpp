/*
 * Tests the thousandths tables through their life: created as drafts, filled with entries,
 * activated, archived or deleted, and then the two berth lookups. Refusals are checked by their
 * error, and the data is mostly read back to show what remained. Some steps go to the database by
 * plain SQL, to prove that the guard on frozen entries does not depend on the store's functions. A
 * counting runner checks how entries are split into statements.
 */
#include "store/millesimal.h"

#include "store/identity_test.h"
#include "store/rights_fixture_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;

class MillesimalTest : public RightsStoreTest {
 protected:
  // Inserts a draft, the state in which entries can be written, for the fixture's marina unless a
  // scope is given. The returned copy has the marina_id that the insert filled in, so it can be
  // compared whole with a read.
  MillesimalTable AddMillTable(std::string code, const MarinaScope* scope = nullptr) {
    MillesimalTable t;
    t.id = NewID();
    // The name must be built before the code is moved away on the next line.
    t.name = "Tabella " + code;
    t.code = std::move(code);
    t.status = "draft";
    t.created_at = t.updated_at = now_;
    InsertMillesimalTable(ctx_, db(), scope ? *scope : marina_, t);
    return t;
  }
  // Marina and table stay empty because ReplaceMillesimalEntries sets them.
  MillesimalEntry NewEntry(const std::string& berth, int64_t millis) {
    return {NewID(), "", "", berth, millis, now_, now_};
  }
  // Uses the version held in t, which the update then raises, so calls can follow one another on
  // the same object but fail on an outdated copy.
  void SetTableStatus(MillesimalTable& t, std::string status) {
    t.status = std::move(status);
    t.activated_at = now_;
    UpdateMillesimalTable(ctx_, db(), marina_, t, t.version);
  }
};

TEST_P(MillesimalTest, TablesCodesUpdatesAndDelete) {
  MillesimalTable t = AddMillTable("B");
  AddMillTable("A");
  // Compares every field, including the unset times, which are stored as NULL and must come back
  // as zero.
  EXPECT_EQ(GetMillesimalTable(ctx_, db(), marina_, t.id), t);
  ExpectErr([&] { AddMillTable("B"); }, kErrConflict, "code taken");
  // A code is unique within a marina only, so another marina may use B as well.
  AddMillTable("B", &other_);
  std::vector<MillesimalTable> all = ListMillesimalTables(ctx_, db(), marina_);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].code, "A");
  t.name = "Banchina";
  // The row and t both go from version 1 to 2, which the whole comparison below relies on.
  UpdateMillesimalTable(ctx_, db(), marina_, t, 1);
  EXPECT_EQ(LockMillesimalTable(ctx_, db(), marina_, t.id), t);
  ExpectErr([&] { UpdateMillesimalTable(ctx_, db(), marina_, t, 1); }, kErrVersionMismatch,
            "stale");
  ExpectErr([&] { LockMillesimalTable(ctx_, db(), other_, t.id); }, kErrNotFound, "other");

  // A table named by an item of any budget stays.
  CommonChargeBudget b{NewID(), "", 2025, "", "closed", now_, now_, 1, now_, now_};
  InsertBudget(ctx_, db(), marina_, b);
  CommonChargeItem item{NewID(), "", b.id, "Pulizie", t.id, 1000, std::nullopt, 0, 1, now_,
                        now_};
  InsertBudgetItem(ctx_, db(), marina_, item);
  // Version 2 is current, so the conflict comes from the budget item alone. The budget is closed,
  // which makes no difference.
  ExpectErr([&] { DeleteMillesimalTable(ctx_, db(), marina_, 2, t.id); }, kErrConflict, "used");
  MillesimalTable free = AddMillTable("C");
  ReplaceMillesimalEntries(ctx_, db(), marina_, free.id, {NewEntry(berth_, 1000)});
  ExpectErr([&] { DeleteMillesimalTable(ctx_, db(), marina_, 5, free.id); },
            kErrVersionMismatch, "stale");
  DeleteMillesimalTable(ctx_, db(), marina_, 1, free.id);
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM millesimal_entries"), 0) << "entries by cascade";
  // The same call as the successful one: with the row gone, the result turns from a deletion into
  // kErrNotFound instead of a version mismatch.
  ExpectErr([&] { DeleteMillesimalTable(ctx_, db(), marina_, 1, free.id); }, kErrNotFound,
            "gone");
}

TEST_P(MillesimalTest, EntriesAreFrozenOnceTheTableLeavesDraft) {
  MillesimalTable t = AddMillTable("T");
  // The two shares add up to 1000 and each is in range, so only the repeated berth can be the
  // cause.
  ExpectErr(
      [&] {
        ReplaceMillesimalEntries(ctx_, db(), marina_, t.id,
                                 {NewEntry(berth_, 400), NewEntry(berth_, 600)});
      },
      kErrConflict, "one berth twice");
  // One above the upper limit of 1000. The zero share further down shows that the lower limit is
  // allowed.
  EXPECT_THROW(ReplaceMillesimalEntries(ctx_, db(), marina_, t.id, {NewEntry(berth_, 1001)}),
               Error);
  std::string berth3 = AddContractBerth(marina_, map_, "A3");
  ReplaceMillesimalEntries(ctx_, db(), marina_, t.id,
                           {NewEntry(berth_, 0), NewEntry(berth2_, 400), NewEntry(berth3, 600)});
  MillesimalTable empty = AddMillTable("E");
  // Of the three ids only t has a key: the empty table has no rows to group, and the malformed id
  // is dropped before the query.
  auto stats = MillesimalStats(ctx_, db(), marina_, {t.id, empty.id, "bad"});
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[t.id], (MillesimalTableStats{t.id, 3, 1000}));
  auto entries = EntriesOfTables(ctx_, db(), marina_, {t.id, empty.id});
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_EQ(entries[t.id].size(), 3u);
  EXPECT_LT(entries[t.id][0].berth_id, entries[t.id][1].berth_id);
  EXPECT_TRUE(EntriesOfTables(ctx_, db(), marina_, {"bad"}).empty());

  SetTableStatus(t, "active");
  SetTableStatus(empty, "active");
  // The active round must come first, as t is archived only at the start of the second. Both
  // states have to freeze the entries.
  for (const char* status : {"active", "archived"}) {
    if (std::string_view(status) == "archived") SetTableStatus(t, "archived");
    // Even an empty replacement is refused, because it would delete the three existing entries.
    ExpectErr([&] { ReplaceMillesimalEntries(ctx_, db(), marina_, t.id, {}); }, kErrImmutable,
              status);
    try {
      // Goes past the store's functions, so the refusal is the trigger's own. The raw error must
      // then map to kErrImmutable.
      db().Exec(ctx_, "UPDATE millesimal_entries SET millis = 1 WHERE table_id = ?", {t.id});
      ADD_FAILURE() << "entry updated under a " << status << " table";
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(MapRightsImmutable(e), kErrImmutable)) << e.what();
    }
  }
  EXPECT_EQ(MillesimalStats(ctx_, db(), marina_, {t.id})[t.id].sum, 1000);
  // An active table without entries: an empty replace changes nothing, an entry is refused.
  ReplaceMillesimalEntries(ctx_, db(), marina_, empty.id, {});
  // The delete has no row to refuse here, so the error must come from the insert.
  ExpectErr(
      [&] { ReplaceMillesimalEntries(ctx_, db(), marina_, empty.id, {NewEntry(berth_, 1000)}); },
      kErrImmutable, "insert into active");
}

TEST_P(MillesimalTest, EntriesGoInChunksOf500) {
  MillesimalTable t = AddMillTable("BIG");
  std::vector<std::vector<Value>> berth_rows;
  std::vector<MillesimalEntry> entries;
  // Each entry needs an existing berth of its own. The first takes all 1000 thousandths and the
  // other 1199 take 0, which keeps the total at 1000.
  for (int i = 0; i < 1200; ++i) {
    std::string id = NewID();
    berth_rows.push_back({id, marina_.ID(), map_, "X" + std::to_string(i), 0, 0, 0, 400, 1300,
                          1200, 390, "finger", true, now_, now_});
    entries.push_back(NewEntry(id, i == 0 ? 1000 : 0));
  }
  constexpr std::string_view kCols[] = {
      "id",       "marina_id", "map_id",     "code",       "anchor_x_cm",
      "anchor_y_cm", "rotation_dd", "width_cm", "length_cm", "max_loa_cm",
      "max_beam_cm", "mooring_type", "active", "created_at", "updated_at"};
  // Three inserts of 400 rows. The end of a part never passes the end of the list because 1200 is
  // a multiple of 400; another total would need a bound.
  for (size_t at = 0; at < berth_rows.size(); at += 400) {
    std::vector<std::vector<Value>> part(berth_rows.begin() + static_cast<std::ptrdiff_t>(at),
                                         berth_rows.begin() + static_cast<std::ptrdiff_t>(at + 400));
    db().Exec(ctx_, internal::InsertRows("berths", kCols, part));
  }
  // Wraps the runner only now, so the berth inserts above are not counted.
  CountingRunner counting(db());
  ReplaceMillesimalEntries(ctx_, counting, marina_, t.id, entries);
  EXPECT_EQ(counting.statements, 4) << "a delete and inserts of 500, 500 and 200";
  EXPECT_EQ(MillesimalStats(ctx_, db(), marina_, {t.id})[t.id].count, 1200);
}

TEST_P(MillesimalTest, BerthLookups) {
  std::string off = AddContractBerth(marina_, map_, "OFF", /*active=*/false);
  std::string elsewhere = AddContractBerth(other_, AddContractMap(other_), "A1");
  auto codes = RightsBerthCodes(ctx_, db(), marina_);
  // A1, A2 and OFF: the other marina's A1 is not among them.
  EXPECT_EQ(codes.size(), 3u);
  EXPECT_EQ(codes["OFF"].id, off) << "deactivated berths count";
  EXPECT_EQ(codes["A1"].id, berth_);
  // A code that berths of two maps share is reported.
  std::set<std::string> shared;
  RightsBerthCodes(ctx_, db(), marina_, &shared);
  EXPECT_TRUE(shared.empty());
  // A second map of the same marina repeats A2, the only code that may then be reported.
  AddContractBerth(marina_, AddContractMap(marina_), "A2");
  RightsBerthCodes(ctx_, db(), marina_, &shared);
  EXPECT_EQ(shared, (std::set<std::string>{"A2"}));
  // Another marina's berth and a malformed id are both left out without an error.
  auto by_id = RightsBerthsByIDs(ctx_, db(), marina_, {berth_, elsewhere, "bad"});
  ASSERT_EQ(by_id.size(), 1u);
  EXPECT_EQ(by_id[berth_].code, "A1");
  EXPECT_TRUE(RightsBerthsByIDs(ctx_, db(), marina_, {"bad"}).empty());
}

VORLO_STORE_SUITE(MillesimalTest);

}  // namespace
}  // namespace vorlo::store
