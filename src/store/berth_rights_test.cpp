/*
 * Tests the berth rights store against a real database through the shared rights fixture, which
 * supplies two marinas, berths, customers and vessels. Each test builds its rows with the
 * fixture's helpers, calls the store functions and checks both what they return and what a later
 * read finds. The second marina, other_, serves to show that rows do not leak across scopes.
 * Several expectations rest on constraints of the schema and not on C++ checks, so a schema change
 * can break them.
 */
#include "store/berth_rights.h"

#include "store/identity_test.h"
#include "store/rights_fixture_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;

class BerthRightsTest : public RightsStoreTest {};

// The counting runner wraps the database and the final count must be 0, which proves that each
// call was decided before any SQL was sent, not merely that it gave the right answer.
TEST_P(BerthRightsTest, MalformedIDsAndEmptyListsSendNoStatement) {
  CountingRunner counting(db());
  // Two ways to be malformed: the first is one character short of the 36 of a UUID, the second has
  // the length but no hexadecimal digits or dashes.
  for (std::string bad : {std::string(35, 'a'), std::string(36, 'z')}) {
    ExpectErr([&] { GetBerthRight(ctx_, counting, marina_, bad); }, kErrNotFound, "get");
    ExpectErr([&] { LockBerthRight(ctx_, counting, marina_, bad); }, kErrNotFound, "lock");
    ExpectErr([&] { DeleteBerthRight(ctx_, counting, marina_, bad); }, kErrNotFound, "delete");
  }
  // Lists drop malformed ids instead of throwing; with none left, the result is empty.
  EXPECT_TRUE(HoldersOfRights(ctx_, counting, marina_, {"x", ""}).empty());
  EXPECT_TRUE(VesselsOfRights(ctx_, counting, marina_, {"x"}).empty());
  EXPECT_TRUE(AllocationsOfRights(ctx_, counting, marina_, {"x"}, false).empty());
  // An empty list differs from std::nullopt here: it selects no berth, where nullopt would query
  // all of them.
  EXPECT_TRUE(RightsActiveOn(ctx_, counting, marina_, RightsDay(3, 1),
                             std::vector<std::string>{})
                  .empty());
  EXPECT_TRUE(CustomersByTaxIDs(ctx_, counting, marina_, {}).empty());
  ExpectErr([&] { ListBerthRights(ctx_, counting, marina_, {}, 10, "not-a-cursor"); },
            kErrInvalidCursor, "cursor");
  EXPECT_EQ(counting.statements, 0);
}

TEST_P(BerthRightsTest, InsertReadAndVersionedUpdate) {
  BerthRight r = AddRight();
  EXPECT_EQ(r.marina_id, marina_.ID());
  BerthRight got = GetBerthRight(ctx_, db(), marina_, r.id);
  // A database may return JSON with other spacing than was written, so the title is compacted
  // before the structs are compared field by field.
  got.title = got.title.Compact();
  EXPECT_EQ(got, r);
  EXPECT_EQ(LockBerthRight(ctx_, db(), marina_, r.id).id, r.id);
  ExpectErr([&] { GetBerthRight(ctx_, db(), other_, r.id); }, kErrNotFound, "other marina");

  // Two updates: 1 → 2 → 3; a stale one changes nothing; another marina does not see it.
  r.status = "ended";
  r.end_reason = "sold";
  // The new right has version 1. The first call stores 2 and sets r.version to 2, and the second
  // expects exactly that and stores 3.
  UpdateBerthRight(ctx_, db(), marina_, r, 1);
  UpdateBerthRight(ctx_, db(), marina_, r, 2);
  EXPECT_EQ(r.version, 3);
  // The copy carries version 3, but the call passes 2: the argument decides, not the field. The
  // failed call must leave the field at 3.
  BerthRight stale = r;
  stale.end_reason = "other";
  ExpectErr([&] { UpdateBerthRight(ctx_, db(), marina_, stale, 2); }, kErrVersionMismatch,
            "stale");
  EXPECT_EQ(stale.version, 3);
  // Version 3 is current, so the marina condition alone makes this fail. The error is
  // kErrNotFound, which does not reveal that the right exists elsewhere.
  ExpectErr([&] { UpdateBerthRight(ctx_, db(), other_, stale, 3); }, kErrNotFound, "other");
  got = GetBerthRight(ctx_, db(), marina_, r.id);
  EXPECT_EQ(got.version, 3);
  EXPECT_EQ(got.end_reason, "sold");

  // The database refuses a span ending before it starts and a berth of another marina.
  BerthRight bad = NewRight(berth_, RightsDay(5, 1), RightsDay(4, 30));
  EXPECT_THROW(InsertBerthRight(ctx_, db(), marina_, bad), Error);
  BerthRight foreign = NewRight(berth_, RightsDay(5, 1), RightsDay(6, 30));
  EXPECT_THROW(InsertBerthRight(ctx_, db(), other_, foreign), Error);
  // The count of 1 is the right added at the start, so neither refused insert left a row behind.
  EXPECT_EQ(CountBerthRights(ctx_, db(), marina_), 1);
  EXPECT_EQ(CountBerthRights(ctx_, db(), other_), 0);
}

TEST_P(BerthRightsTest, ListsPagesFiltersAndActiveDays) {
  // a and c share a berth and meet without overlapping, a ending on 30 June and c starting on 1
  // July. The expected orders below rely on ids rising in the order of creation.
  BerthRight a = AddRight(berth_, RightsDay(1, 1), RightsDay(6, 30));
  BerthRight b = AddRight(berth2_, RightsDay(1, 1), RightsDay(12, 31));
  BerthRight c = AddRight(berth_, RightsDay(7, 1), RightsDay(12, 31));
  // The transferred status sets the two day queries apart: ListBerthRights with active_on must
  // skip c, RightsActiveOn must return it.
  c.status = "transferred";
  UpdateBerthRight(ctx_, db(), marina_, c, 1);
  ReplaceRightHolders(ctx_, db(), marina_, b.id,
                      {{NewID(), "", "", customer_, 1000, now_, now_}});

  // Three rights with a limit of 2: the first page holds a and b with a cursor, the second holds c
  // and no cursor.
  Page<BerthRight> p = ListBerthRights(ctx_, db(), marina_, {}, 2, "");
  ASSERT_EQ(p.items.size(), 2u);
  EXPECT_EQ(p.items[0].id, a.id);
  ASSERT_FALSE(p.next_cursor.empty());
  p = ListBerthRights(ctx_, db(), marina_, {}, 2, p.next_cursor);
  ASSERT_EQ(p.items.size(), 1u);
  EXPECT_EQ(p.items[0].id, c.id);
  EXPECT_TRUE(p.next_cursor.empty());
  EXPECT_TRUE(ListBerthRights(ctx_, db(), marina_, {}, 3, "").next_cursor.empty())
      << "exactly limit rows: no next page";
  EXPECT_EQ(ListBerthRights(ctx_, db(), other_, {}, 0, "").items.size(), 0u);

  auto ids = [&](const RightFilter& f) {
    std::vector<std::string> out;
    // A limit of 0 is clamped to a usable page size, so it does not produce an empty page.
    for (const BerthRight& r : ListBerthRights(ctx_, db(), marina_, f, 0, "").items) {
      out.push_back(r.id);
    }
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(ids({.berth_id = berth_}), (V{a.id, c.id}));
  EXPECT_EQ(ids({.customer_id = customer_}), (V{b.id}));
  EXPECT_EQ(ids({.status = "transferred"}), (V{c.id}));
  EXPECT_TRUE(ids({.customer_id = "not-an-id"}).empty());
  // The last night counts; a transferred right is not active for the list.
  EXPECT_EQ(ids({.active_on = RightsDay(6, 30)}), (V{a.id, b.id}));
  // One day later a has run out and c, though it covers the day, is transferred, which leaves b.
  EXPECT_EQ(ids({.active_on = RightsDay(7, 1)}), (V{b.id}));

  auto active = [&](std::optional<std::vector<std::string>> berths) {
    V out;
    for (const BerthRight& r : RightsActiveOn(ctx_, db(), marina_, RightsDay(7, 1), berths)) {
      out.push_back(r.id);
    }
    return out;
  };
  // RightsActiveOn sorts by berth id, and which of the two berths has the lower id is not fixed,
  // so the expected order is adapted to it.
  std::vector<std::string> by_berth = {c.id, b.id};
  if (berth_ > berth2_) std::swap(by_berth[0], by_berth[1]);
  EXPECT_EQ(active(std::nullopt), by_berth) << "transferred rights still count here";
  EXPECT_EQ(active(V{berth2_}), (V{b.id}));

  std::vector<BerthRight> of_berth = RightsOfBerth(ctx_, db(), marina_, berth_);
  ASSERT_EQ(of_berth.size(), 2u);
  EXPECT_EQ(of_berth[0].id, a.id);
}

TEST_P(BerthRightsTest, HoldersAndVesselsAreReplacedWhole) {
  BerthRight r = AddRight();
  std::string c3 = AddCustomer(marina_);
  // Marina and right are left empty because ReplaceRightHolders fills them in. The largest share
  // stands in the middle, so returning the rows in insertion order would fail the checks.
  ReplaceRightHolders(ctx_, db(), marina_, r.id,
                      {{NewID(), "", "", customer_, 250, now_, now_},
                       {NewID(), "", "", customer2_, 500, now_, now_},
                       {NewID(), "", "", c3, 250, now_, now_}});
  // The malformed "bad" is ignored and does not spoil the lookup of the valid id.
  std::vector<BerthRightHolder> hs = HoldersOfRights(ctx_, db(), marina_, {r.id, "bad"});
  ASSERT_EQ(hs.size(), 3u);
  EXPECT_EQ(hs[0].customer_id, customer2_) << "largest share first";
  EXPECT_LT(hs[1].id, hs[2].id) << "equal shares by id";
  EXPECT_EQ(hs[0].marina_id, marina_.ID());
  EXPECT_EQ(hs[0].right_id, r.id);
  // A customer twice: the database's own error, not a conflict.
  try {
    ReplaceRightHolders(ctx_, db(), marina_, r.id,
                        {{NewID(), "", "", customer_, 500, now_, now_},
                         {NewID(), "", "", customer_, 500, now_, now_}});
    ADD_FAILURE() << "duplicate holder accepted";
  } catch (const Error& e) {
    EXPECT_FALSE(errors::Is(e, kErrConflict));
    // The error must still be recognisable as a unique violation, since holders are inserted
    // without mapping it to kErrConflict.
    EXPECT_TRUE(IsUniqueViolation(e));
  }
  ReplaceRightHolders(ctx_, db(), marina_, r.id, {});
  EXPECT_TRUE(HoldersOfRights(ctx_, db(), marina_, {r.id}).empty());

  // The vessel that is not primary is created and passed first, so the order checked below comes
  // from is_primary and not from the id.
  BerthRightVessel v1{NewID(), "", "", vessel_, false, JSON(), JSON(), now_, now_};
  BerthRightVessel v2{NewID(), "", "", vessel2_, true, JSON(R"({"ok":true})"), JSON(), now_,
                      now_};
  ReplaceRightVessels(ctx_, db(), marina_, r.id, {v1, v2});
  std::vector<BerthRightVessel> vs = VesselsOfRights(ctx_, db(), marina_, {r.id});
  ASSERT_EQ(vs.size(), 2u);
  EXPECT_EQ(vs[0].vessel_id, vessel2_) << "primary first";
  EXPECT_TRUE(vs[0].is_primary);
  EXPECT_EQ(vs[1].fit, JSON());
  // Two primary vessels, or one vessel twice, is a conflict and nothing of it is written.
  for (bool twice : {false, true}) {
    BerthRightVessel a{NewID(), "", "", vessel_, true, JSON(), JSON(), now_, now_};
    // The first round has two different vessels, both primary; the second has one vessel twice
    // with a single primary. Each round thus breaks just one of the two rules.
    BerthRightVessel b{NewID(), "", "", twice ? vessel_ : vessel2_, !twice, JSON(), JSON(),
                       now_, now_};
    ExpectErr(
        [&] {
          // The transaction matters: the replacement has already deleted the old vessels when its
          // insert fails, and the rollback brings them back. That is why two are still found after
          // the loop.
          db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
            ReplaceRightVessels(c, tx, marina_, r.id, {a, b});
          });
        },
        kErrConflict, twice ? "vessel twice" : "two primaries");
  }
  EXPECT_EQ(VesselsOfRights(ctx_, db(), marina_, {r.id}).size(), 2u);
}

TEST_P(BerthRightsTest, OwnerAllocationsGroupedByRight) {
  BerthRight r = AddRight();
  BerthRight s = AddRight(berth2_);
  // The May allocation is created and linked before the March one, so sorting by id or by link
  // order would put them the wrong way round.
  Allocation a1 = AddSoldAllocation(berth_, RightsDay(5, 1), RightsDay(5, 31), "owner");
  Allocation a2 = AddSoldAllocation(berth_, RightsDay(3, 1), RightsDay(3, 31), "owner");
  LinkRightAllocation(ctx_, db(), marina_, r.id, a1.id, now_);
  LinkRightAllocation(ctx_, db(), marina_, r.id, a2.id, now_);
  EXPECT_THROW(LinkRightAllocation(ctx_, db(), marina_, s.id, a1.id, now_), Error)
      << "an allocation belongs to one right";
  // Cancelling leaves the link in place: the unfiltered call still returns both allocations, and
  // the active_only call drops this one.
  db().Exec(ctx_, "UPDATE allocations SET status = 'cancelled' WHERE id = ?", {a1.id});
  auto all = AllocationsOfRights(ctx_, db(), marina_, {r.id, s.id}, false);
  // The refused link left s without allocations, so r is the single key.
  ASSERT_EQ(all.size(), 1u) << "a right without allocations has no entry";
  ASSERT_EQ(all[r.id].size(), 2u);
  EXPECT_EQ(all[r.id][0].id, a2.id) << "by first night";
  auto active = AllocationsOfRights(ctx_, db(), marina_, {r.id}, true);
  ASSERT_EQ(active[r.id].size(), 1u);
  EXPECT_EQ(active[r.id][0].id, a2.id);
  EXPECT_TRUE(AllocationsOfRights(ctx_, db(), other_, {r.id}, false).empty());
  // A linked allocation cannot be deleted.
  EXPECT_THROW(db().Exec(ctx_, "DELETE FROM allocations WHERE id = ?", {a2.id}), Error);
}

TEST_P(BerthRightsTest, CustomersByTaxIDsKeepsTheLowestIDAndSkipsMerged) {
  std::string first = AddCustomer(marina_);
  std::string second = AddCustomer(marina_);
  std::string merged = AddCustomer(marina_);
  // Empty codes are stored as NULL. The update goes straight to the table, so mixed case reaches
  // it as written.
  auto set = [&](const std::string& id, std::string_view fiscal, std::string_view vat) {
    db().Exec(ctx_, "UPDATE customers SET fiscal_code = ?, vat_number = ? WHERE id = ?",
              {Value::OrNull(fiscal), Value::OrNull(vat), id});
  };
  set(first, "RSSMRA80A01H501U", "it01234567890");
  set(second, "", "IT01234567890");
  set(merged, "VRDGPP70B02F205X", "");
  db().Exec(ctx_, "UPDATE customers SET merged_into_id = ? WHERE id = ?", {first, merged});
  auto got = CustomersByTaxIDs(ctx_, db(), marina_,
                               {"IT01234567890", "VRDGPP70B02F205X"});
  // The VAT number matches first and second, and first has the lower id. It is entered under both
  // of its codes, giving two keys; second has no other code and so does not appear.
  ASSERT_EQ(got.size(), 2u) << "the first customer also stands under its fiscal code";
  EXPECT_EQ(got["IT01234567890"].id, first);
  EXPECT_EQ(got["RSSMRA80A01H501U"].id, first);
  // Checked with count because operator[] would insert an empty customer for the missing key.
  EXPECT_EQ(got.count("VRDGPP70B02F205X"), 0u);
  EXPECT_TRUE(CustomersByTaxIDs(ctx_, db(), other_, {"IT01234567890"}).empty());
}

TEST_P(BerthRightsTest, DependentsBlockTheDelete) {
  BerthRight r = AddRight();
  ManagementMandate m = NewMandate(r, RightsDay(6, 1), RightsDay(8, 31));
  InsertMandate(ctx_, db(), marina_, m);
  std::vector<HolderInstallment> hs = {NewHolderInst(customer_, 1, RightsDay(3, 1)),
                                       NewHolderInst(customer_, 2, RightsDay(4, 1))};
  // The instalments become dependents only through right_id, which is set here before they are
  // inserted.
  for (auto& h : hs) h.right_id = r.id;
  InsertHolderInstallments(ctx_, db(), marina_, hs);
  // One mandate and two instalments make 3. The other marina sees 0 for the same id, because each
  // count is scoped.
  EXPECT_EQ(RightDependents(ctx_, db(), marina_, r.id), 3);
  EXPECT_EQ(RightDependents(ctx_, db(), other_, r.id), 0);
  try {
    DeleteBerthRight(ctx_, db(), marina_, r.id);
    ADD_FAILURE() << "deleted a right with dependents";
  } catch (const Error& e) {
    // The delete does not translate the error, so the test looks for the foreign key violation
    // itself and not for a store error code.
    EXPECT_TRUE(IsForeignKeyViolation(e)) << e.what();
  }

  // Without dependents the right goes with its holders and vessels.
  BerthRight free = AddRight(berth2_);
  ReplaceRightHolders(ctx_, db(), marina_, free.id,
                      {{NewID(), "", "", customer_, 1000, now_, now_}});
  // A delete from the wrong marina must fail without effect; the next call can succeed only
  // because the right is still there.
  ExpectErr([&] { DeleteBerthRight(ctx_, db(), other_, free.id); }, kErrNotFound, "other");
  DeleteBerthRight(ctx_, db(), marina_, free.id);
  // Counts the whole table, so a holder row left behind by the delete would show up.
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM berth_right_holders"), 0);
  ExpectErr([&] { DeleteBerthRight(ctx_, db(), marina_, free.id); }, kErrNotFound, "again");
}

// A charge names its right without cascading: the right cannot be deleted under it, though
// charges are not counted among its dependents.
TEST_P(BerthRightsTest, ARightWithAChargeCannotBeDeleted) {
  BerthRight r = AddRight();
  std::string charge = NewID();
  // Written as plain SQL with the right in right_id. The charge is its own origin, and the amounts
  // agree: 10000 net plus 2200 VAT is 12200.
  db().Exec(ctx_,
            "INSERT INTO charges (id, marina_id, number, customer_id, origin_type, origin_id, "
            "right_id, issued_on, due_on, total_cents, net_cents, vat_cents, created_at, "
            "updated_at) VALUES (?, ?, 'A2025-000001', ?, 'manual', ?, ?, '2025-03-01', "
            "'2025-03-31', 12200, 10000, 2200, ?, ?)",
            {charge, marina_.ID(), customer_, charge, r.id, now_, now_});
  // The charge counts as a dependent, so the import's undo refuses before the delete fails.
  EXPECT_EQ(RightDependents(ctx_, db(), marina_, r.id), 1);
  try {
    DeleteBerthRight(ctx_, db(), marina_, r.id);
    ADD_FAILURE() << "deleted a right with a charge";
  } catch (const Error& e) {
    EXPECT_TRUE(IsForeignKeyViolation(e)) << e.what();
  }
  // The refused delete must leave the right readable, not half removed.
  EXPECT_EQ(GetBerthRight(ctx_, db(), marina_, r.id).id, r.id);
}

VORLO_STORE_SUITE(BerthRightsTest);

}  // namespace
}  // namespace vorlo::store
