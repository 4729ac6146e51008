// The waiting-list store: entries round trip, the update under a version, the list in waiting
// order with its keyset cursor, and the berth reads of the offer, on both engines.
#include "store/waitlist.h"

#include "store/db/errors.h"
#include "store/sales_fixture_test.h"

namespace vorlo::store {
namespace {

// Gives each test a short way to store an entry with a chosen place in the queue and to compare
// pages by id alone.
class WaitlistTest : public SalesStoreTest {
 protected:
  // Sets the two keys the waiting order reads before the id, priority and creation time, leaves
  // the rest to NewEntry, and returns the entry as written so a test can name it later.
  WaitlistEntry AddEntry(int64_t priority, Time created) {
    WaitlistEntry e = NewEntry(priority);
    e.created_at = e.updated_at = created;
    InsertWaitlistEntry(ctx_, db(), e);
    return e;
  }
  static std::vector<std::string> EntryIDs(const Page<WaitlistEntry>& p) {
    std::vector<std::string> out;
    for (const WaitlistEntry& e : p.items) out.push_back(e.id);
    return out;
  }
};

TEST_P(WaitlistTest, RoundTripUpdateAndChecks) {
  WaitlistEntry e = NewEntry(3);
  e.vessel_id = vessel_;
  e.group_ids = Strings{NewID(), NewID()};
  e.notes = "pontile B";
  e.created_by_user_id = user_id_;
  InsertWaitlistEntry(ctx_, db(), e);
  // Compares the whole struct through its defaulted equality, so a field lost on the way in or out
  // fails here without a check of its own.
  EXPECT_EQ(GetWaitlistEntry(ctx_, db(), marina_, e.id), e);
  // No groups and no draft: "[]" and NULL, read back as empty and 0.
  WaitlistEntry plain = NewEntry();
  InsertWaitlistEntry(ctx_, db(), plain);
  auto row = db().QueryRow(ctx_,
                           "SELECT draft_cm IS NULL, group_ids FROM waitlist_entries WHERE id = ?",
                           {plain.id});
  EXPECT_TRUE(row->Bool(0));
  EXPECT_EQ(GetWaitlistEntry(ctx_, db(), marina_, plain.id), plain);
  // The counting runner wraps the real database; a count of 0 shows that the malformed id was
  // turned away before any statement.
  CountingRunner counting(db());
  EXPECT_THROW_IS(GetWaitlistEntry(ctx_, counting, marina_, "x"), kErrNotFound);
  EXPECT_EQ(counting.statements, 0);

  // The offer needs a stored quote: the last case below expects a quote id that belongs to no
  // quote to be refused.
  Quote q = AddQuote();
  e.status = "offered";
  e.offered_quote_id = q.id;
  e.offered_at = now_;
  // Clearing the two groups checks that the update writes an empty list over a filled one.
  e.group_ids.clear();
  // The test never sets e.updated_at itself, so the full comparison below also needs the call to
  // put the new time into e, not just into the row.
  UpdateWaitlistEntry(ctx_, db(), marina_, 1, e, now_ + std::chrono::seconds(3));
  EXPECT_EQ(e.version, 2);
  EXPECT_EQ(GetWaitlistEntry(ctx_, db(), marina_, e.id), e);
  // The row is at version 2 by now, so an update that still expects 1 is stale.
  EXPECT_THROW_IS(UpdateWaitlistEntry(ctx_, db(), marina_, 1, e, now_), kErrVersionMismatch);
  // Here the version is current and just the marina is wrong; the error is the same, so a caller
  // cannot tell a foreign entry from a stale one.
  EXPECT_THROW_IS(UpdateWaitlistEntry(ctx_, db(), other_, 2, e, now_), kErrVersionMismatch);

  struct Case {
    const char* what;
    void (*change)(WaitlistEntry&);
  };
  const Case cases[] = {
      {"zero length", [](WaitlistEntry& x) { x.loa_cm = 0; }},
      {"unknown term", [](WaitlistEntry& x) { x.term = "weekly"; }},
      {"unknown status", [](WaitlistEntry& x) { x.status = "lost"; }},
      {"quote of nowhere", [](WaitlistEntry& x) { x.offered_quote_id = NewID(); }},
  };
  for (const Case& k : cases) {
    // Each case spoils one field of a fresh entry, so a failure cannot come from the case before
    // it.
    WaitlistEntry bad = NewEntry();
    k.change(bad);
    // Database errors pass through the insert unchanged, so the test asks for some exception and
    // not for a particular one.
    EXPECT_ANY_THROW(InsertWaitlistEntry(ctx_, db(), bad)) << k.what;
  }
}

// Entries go in out of order, the priority 0 first and the newer five before the older, so
// insertion order cannot pass for waiting order. The twins tie on priority and time, which leaves
// the id to decide; expecting twin_a first relies on later ids sorting higher.
TEST_P(WaitlistTest, ListsInWaitingOrderPageByPage) {
  Time t0 = now_;
  Time t1 = now_ + std::chrono::seconds(1);
  WaitlistEntry zero = AddEntry(0, t0);
  WaitlistEntry newer_five = AddEntry(5, t1);
  WaitlistEntry older_five = AddEntry(5, t0);
  WaitlistEntry twin_a = AddEntry(1, t0);
  WaitlistEntry twin_b = AddEntry(1, t0);
  // Priority 9 would head the list if the term filter let it through; the unfiltered read further
  // down expects exactly that.
  WaitlistEntry seasonal = NewEntry(9);
  seasonal.term = "seasonal";
  InsertWaitlistEntry(ctx_, db(), seasonal);
  std::vector<std::string> order = {older_five.id, newer_five.id, twin_a.id, twin_b.id, zero.id};

  EXPECT_EQ(EntryIDs(ListWaitlistEntries(ctx_, db(), marina_, 0, "waiting", "annual", "")), order);
  // Two at a time, each page after the last entry of the one before.
  std::vector<std::string> seen;
  std::string cursor;
  int pages = 0;
  // Five annual entries at two a page give 2, 2 and 1. The first page ends at priority 5, time t1,
  // and the second starts at priority 1, time t0, so the cursor has to compare priority before
  // time: the time alone runs backwards there.
  do {
    Page<WaitlistEntry> p = ListWaitlistEntries(ctx_, db(), marina_, 2, "", "annual", cursor);
    for (const std::string& id : EntryIDs(p)) seen.push_back(id);
    cursor = p.next_cursor;
    ++pages;
  } while (!cursor.empty());
  EXPECT_EQ(seen, order);
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(ListWaitlistEntries(ctx_, db(), marina_, 0, "", "", "").items.front().id, seasonal.id);
  EXPECT_TRUE(ListWaitlistEntries(ctx_, db(), marina_, 0, "withdrawn", "", "").items.empty());
  EXPECT_TRUE(ListWaitlistEntries(ctx_, db(), other_, 0, "", "", "").items.empty());
  // A cursor that is malformed or names an entry of no list of the marina.
  EXPECT_THROW_IS(ListWaitlistEntries(ctx_, db(), marina_, 0, "", "", "x"), kErrInvalidCursor);
  // This cursor is well formed, but its id names no entry.
  EXPECT_THROW_IS(ListWaitlistEntries(ctx_, db(), marina_, 0, "", "", EncodeCursor(NewID())),
                  kErrInvalidCursor);
  // This one names a real entry, though of another marina, so the cursor must be looked up within
  // the scope.
  EXPECT_THROW_IS(ListWaitlistEntries(ctx_, db(), other_, 0, "", "", EncodeCursor(zero.id)),
                  kErrInvalidCursor);
}

TEST_P(WaitlistTest, ListLimitsAreClamped) {
  // All 205 share one time and spread over priorities 6 down to 0. Priorities 6 to 1 fill 175
  // places, so the 200th entry falls among the 30 of priority 0, and the last page is found by id
  // alone.
  for (int i = 0; i < 205; ++i) AddEntry(i % 7, now_);
  Page<WaitlistEntry> def = ListWaitlistEntries(ctx_, db(), marina_, 0, "", "", "");
  // A limit of 0 asks for the default of 50, while 1000 is cut to 200.
  EXPECT_EQ(def.items.size(), 50u);
  Page<WaitlistEntry> most = ListWaitlistEntries(ctx_, db(), marina_, 1000, "", "", "");
  EXPECT_EQ(most.items.size(), 200u);
  // Entries beyond the 200th are reachable through the cursor.
  Page<WaitlistEntry> rest = ListWaitlistEntries(ctx_, db(), marina_, 1000, "", "", most.next_cursor);
  EXPECT_EQ(rest.items.size(), 5u);
  EXPECT_TRUE(rest.next_cursor.empty());
}

TEST_P(WaitlistTest, BerthReadsOfTheOffer) {
  std::string map = AddContractMap(marina_);
  std::string a1 = AddContractBerth(marina_, map, "A1");
  std::string a2 = AddContractBerth(marina_, map, "A2");
  std::string lone = AddContractBerth(marina_, map, "A3");
  db().Exec(ctx_, "UPDATE berths SET depth_cm = 250 WHERE id = ?", {a2});
  std::string g1 = AddGroupOf(map, {a1, a2}, "G1");
  std::string g2 = AddGroupOf(map, {a1}, "G2");

  // The malformed id and the unknown one are both left out of the result without an error.
  std::vector<BerthDims> dims = BerthDimsByIDs(ctx_, db(), marina_, {a1, a2, "bad", NewID()});
  std::sort(dims.begin(), dims.end(),
            [](const BerthDims& x, const BerthDims& y) { return x.id < y.id; });
  // A1 never had its depth set, so it reads 0, while A2 shows the 250 written above.
  std::vector<BerthDims> want = {{a1, 1200, 390, 0}, {a2, 1200, 390, 250}};
  std::sort(want.begin(), want.end(),
            [](const BerthDims& x, const BerthDims& y) { return x.id < y.id; });
  EXPECT_EQ(dims, want);
  EXPECT_TRUE(BerthDimsByIDs(ctx_, db(), other_, {a1}).empty());

  std::vector<std::string> groups = BerthGroupIDs(ctx_, db(), marina_, a1);
  std::sort(groups.begin(), groups.end());
  std::vector<std::string> want_groups = {g1, g2};
  std::sort(want_groups.begin(), want_groups.end());
  EXPECT_EQ(groups, want_groups);
  EXPECT_TRUE(BerthGroupIDs(ctx_, db(), marina_, lone).empty());
  EXPECT_TRUE(BerthGroupIDs(ctx_, db(), other_, a1).empty());
  CountingRunner counting(db());
  EXPECT_TRUE(BerthDimsByIDs(ctx_, counting, marina_, {"bad"}).empty());
  EXPECT_TRUE(BerthGroupIDs(ctx_, counting, marina_, "not-a-uuid").empty());
  // One counter covers both calls, so neither may have sent a statement.
  EXPECT_EQ(counting.statements, 0);

  // Asking for 6 where two exist gives two. The result is not sorted here, because the id order is
  // part of what is checked.
  std::vector<std::string> customers = SeedCustomerIDs(ctx_, db(), marina_, 6);
  std::vector<std::string> want_customers = {customer_, customer2_};
  std::sort(want_customers.begin(), want_customers.end());
  EXPECT_EQ(customers, want_customers);
  EXPECT_EQ(SeedCustomerIDs(ctx_, db(), marina_, 1).size(), 1u);
}

// TEST_P bodies run only through an instantiation of their suite, so a new fixture of this kind
// needs such a line too.
VORLO_STORE_SUITE(WaitlistTest);

}  // namespace
}  // namespace vorlo::store
