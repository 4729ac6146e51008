/*
 * Exercises the mandate store and the right transfer store against a real database through
 * parameterized fixtures. MandatesTest follows mandates from insert to versioned update, then the
 * revenue rows through upsert, insert races and settlement. TransfersTest covers transfers and the
 * price rule bodies read for an item on a day. Fixture helpers build records in memory or insert
 * supporting rows with plain SQL, while wrapping runners count statements or slip a rival write in
 * between. The expected orders by id rely on ids from NewID sorting in the order they were made.
 */
#include "store/mandates.h"

#include <atomic>
#include <thread>

#include "store/identity_test.h"
#include "store/right_transfers.h"
#include "store/rights_fixture_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;
using V = std::vector<std::string>;

// Adds to the shared rights fixture a builder for revenue records; nothing is stored until a test
// passes one to the upsert.
class MandatesTest : public RightsStoreTest {
 protected:
  // Both amounts follow from `nights`, so two records for the same pair differ in their figures
  // exactly when their nights differ: 5 nights give 25000 and 17500 cents, 7 give 35000 and 24500.
  // marina_id stays empty because the upsert sets it from the scope. Each call makes a new id,
  // which lets tests see whether the stored id or the new one survived.
  MandateRevenue NewRevenue(const ManagementMandate& m, const Allocation& a, int64_t nights) {
    MandateRevenue r;
    r.id = NewID();
    r.mandate_id = m.id;
    r.allocation_id = a.id;
    r.nights = nights;
    r.revenue_cents = nights * 5000;
    r.owner_share_cents = nights * 3500;
    r.through_on = RightsDay(6, 30);
    r.created_at = r.updated_at = now_;
    return r;
  }
};

// A runner that lets a competing accrual insert the same revenue pair just before the
// upsert's own insert, as a concurrent transaction would between its read and its write.
class RevenueRaceRunner final : public Runner {
 public:
  RevenueRaceRunner(Runner& inner, MandateRevenue rival) : inner_(inner), rival_(rival) {}
  // Passes on the real database kind, so code that asks IsPostgres behaves as it would without the
  // wrapper.
  Kind kind() const override { return inner_.kind(); }

 protected:
  ExecResult DoExec(const Context& ctx, std::string_view sql,
                    std::span<const Value> args) override {
    // Recognises the upsert's insert by its text, so a change in how Insert spells the statement
    // would leave the race untriggered. The flag limits the rival to the first match.
    if (!done_ && sql.find("INSERT INTO mandate_revenues") != std::string_view::npos) {
      done_ = true;
      // Goes straight to the inner runner and so does not re-enter DoExec. contract_id and
      // settled_at are not listed and become NULL, which reads back as empty and zero; that
      // matches the records of NewRevenue and lets the equal-figures case compare equal.
      inner_.Exec(ctx,
                  "INSERT INTO mandate_revenues (id, marina_id, mandate_id, allocation_id, "
                  "nights, revenue_cents, owner_share_cents, through_on, created_at, "
                  "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  {rival_.id, rival_.marina_id, rival_.mandate_id, rival_.allocation_id,
                   rival_.nights, rival_.revenue_cents, rival_.owner_share_cents,
                   rival_.through_on, rival_.created_at, rival_.updated_at});
    }
    // The upsert's own insert now meets the rival's pair and affects no row. Its earlier read has
    // already found nothing, which is the order of events the race needs.
    return inner_.Exec(ctx, sql, args);
  }
  // Reads pass through unchanged, so the upsert's second lookup sees the rival's row.
  void DoQuery(const Context& ctx, std::string_view sql, std::span<const Value> args,
               const RowFunc& fn) override {
    inner_.QueryEach(ctx, sql, args, fn);
  }

 private:
  // Held by reference: the wrapped runner must outlive this one.
  Runner& inner_;
  MandateRevenue rival_;
  bool done_ = false;
};

TEST_P(MandatesTest, MandatesReadUpdateAndOverlap) {
  BerthRight r = AddRight();
  // The 30 June start is chosen to share just one night with the June range queried below.
  ManagementMandate june = NewMandate(r, RightsDay(6, 30), RightsDay(7, 15));
  ManagementMandate cancelled = NewMandate(r, RightsDay(6, 1), RightsDay(6, 10));
  cancelled.status = "cancelled";
  ManagementMandate ended = NewMandate(r, RightsDay(3, 1), RightsDay(3, 31));
  ended.status = "ended";
  ended.ended_on = RightsDay(3, 31);
  // Inserted in the order they were built, which is neither the order of their dates nor that of
  // their status, so the sorted reads below are told apart from insertion order.
  for (auto* m : {&june, &cancelled, &ended}) InsertMandate(ctx_, db(), marina_, *m);

  ManagementMandate got = GetMandate(ctx_, db(), marina_, june.id);
  EXPECT_EQ(got, june);
  EXPECT_EQ(LockMandate(ctx_, db(), marina_, ended.id), ended);
  // Counts what reaches the database: a malformed id must be refused with no statement sent.
  CountingRunner counting(db());
  ExpectErr([&] { LockMandate(ctx_, counting, marina_, "nope"); }, kErrNotFound, "malformed");
  EXPECT_EQ(counting.statements, 0);
  ExpectErr([&] { GetMandate(ctx_, db(), other_, june.id); }, kErrNotFound, "other marina");

  auto ids = [](const std::vector<ManagementMandate>& ms) {
    V out;
    for (const auto& m : ms) out.push_back(m.id);
    return out;
  };
  EXPECT_EQ(ids(OverlappingMandates(ctx_, db(), marina_, r.id, RightsDay(6, 1),
                                    RightsDay(6, 30))),
            (V{june.id}))
      << "ranges meeting on one night overlap; a cancelled mandate never does";
  // Leaving out the mandate itself empties the result, as needed when a mandate's own dates are
  // checked against the others of its right.
  EXPECT_TRUE(OverlappingMandates(ctx_, db(), marina_, r.id, RightsDay(6, 1), RightsDay(6, 30),
                                  june.id)
                  .empty());
  // Ended and cancelled mandates accrue up to and including their last night.
  EXPECT_EQ(ids(MandatesToAccrue(ctx_, db(), marina_, RightsDay(3, 31))),
            (V{june.id, cancelled.id, ended.id}));
  // One day later the ended mandate drops out, since its last night was 31 March. The cancelled
  // one stays because its to_on, 10 June, is still ahead, and the active one stays by its status.
  EXPECT_EQ(ids(MandatesToAccrue(ctx_, db(), marina_, RightsDay(4, 1))),
            (V{june.id, cancelled.id}));
  // Sorted by from_on: 1 March, 1 June, 30 June.
  EXPECT_EQ(ids(MandatesOfRights(ctx_, db(), marina_, {r.id})),
            (V{ended.id, cancelled.id, june.id}));
  EXPECT_EQ(ids(AllMandates(ctx_, db(), marina_)), (V{ended.id, cancelled.id, june.id}));
  EXPECT_EQ(MarinasWithMandates(ctx_, db()), (V{marina_.ID()}));

  june.status = "ended";
  june.ended_on = RightsDay(7, 1);
  june.to_on = RightsDay(7, 1);
  // A new mandate has version 1, so that is the version expected here; the call raises the record
  // to 2.
  UpdateMandate(ctx_, db(), marina_, june, 1);
  EXPECT_EQ(june.version, 2);
  // Compares whole records, so it also proves that the stored version moved to 2 along with the
  // one in memory.
  EXPECT_EQ(GetMandate(ctx_, db(), marina_, june.id), june);
  // The `expected` argument decides, not the version in the record, which is already 2.
  ExpectErr([&] { UpdateMandate(ctx_, db(), marina_, june, 1); }, kErrVersionMismatch, "stale");

  // Two mandates are now ended, so a limit of 1 leaves one over and the page must carry a cursor.
  Page<ManagementMandate> p =
      ListMandates(ctx_, db(), marina_, {.right_id = r.id, .status = "ended"}, 1, "");
  ASSERT_EQ(p.items.size(), 1u);
  // june was given its id first and so comes first, although its dates are later.
  EXPECT_EQ(p.items[0].id, june.id);
  EXPECT_FALSE(p.next_cursor.empty());
  // The cursor resumes after june's id. Only one ended mandate remains, fewer than the two rows
  // asked for, so the cursor comes back empty.
  p = ListMandates(ctx_, db(), marina_, {.status = "ended"}, 1, p.next_cursor);
  ASSERT_EQ(p.items.size(), 1u);
  EXPECT_EQ(p.items[0].id, ended.id);
  EXPECT_TRUE(p.next_cursor.empty());
}

TEST_P(MandatesTest, SoldAllocationsAreActiveTransitsAndContractsOfTheBerth) {
  // Added before the transit but starting later, so the expected order shows sorting by first
  // night and not by insertion.
  Allocation sold = AddSoldAllocation(berth_, RightsDay(6, 10), RightsDay(6, 20), "contract");
  Allocation transit = AddSoldAllocation(berth_, RightsDay(6, 1), RightsDay(6, 3), "transit");
  // Each of the next four allocations breaks one condition of the query: the hold and the owner
  // stay by kind, the July one by date, and the last by its cancelled status.
  AddSoldAllocation(berth_, RightsDay(6, 5), RightsDay(6, 6), "hold");
  AddSoldAllocation(berth_, RightsDay(6, 5), RightsDay(6, 6), "owner");
  AddSoldAllocation(berth_, RightsDay(7, 5), RightsDay(7, 6), "contract");  // outside
  Allocation gone = AddSoldAllocation(berth_, RightsDay(6, 7), RightsDay(6, 8), "contract");
  db().Exec(ctx_, "UPDATE allocations SET status = 'cancelled' WHERE id = ?", {gone.id});
  std::vector<SoldAllocation> got =
      SoldAllocationsOn(ctx_, db(), marina_, berth_, RightsDay(6, 1), RightsDay(6, 30));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].allocation_id, transit.id);
  EXPECT_EQ(got[0].contract_kind, "transit");
  EXPECT_EQ(got[0].term, "") << "a NULL term reads empty";
  EXPECT_EQ(got[1].allocation_id, sold.id);
  EXPECT_EQ(got[1].term, "annual");
  EXPECT_EQ(got[1].first, RightsDay(6, 10));
  EXPECT_EQ(got[1].ends_on, ContractDay(12, 31));
  // The berth id is the same, but the other marina's scope must hide its allocations.
  EXPECT_TRUE(SoldAllocationsOn(ctx_, db(), other_, berth_, RightsDay(6, 1), RightsDay(6, 30))
                  .empty());
}

TEST_P(MandatesTest, RevenueUpsertWritesOnlyChanges) {
  BerthRight r = AddRight();
  ManagementMandate m = NewMandate(r, RightsDay(6, 1), RightsDay(8, 31));
  InsertMandate(ctx_, db(), marina_, m);
  Allocation a = AddSoldAllocation(berth_, RightsDay(6, 10), RightsDay(6, 20));

  MandateRevenue first = NewRevenue(m, a, 5);
  EXPECT_TRUE(UpsertMandateRevenue(ctx_, db(), marina_, first));
  // Same figures under a new id and with a later updated_at. Neither field counts as a change, so
  // the upsert returns false and replaces the record with the stored row.
  MandateRevenue again = NewRevenue(m, a, 5);
  again.updated_at = now_ + std::chrono::hours(1);
  EXPECT_FALSE(UpsertMandateRevenue(ctx_, db(), marina_, again));
  EXPECT_EQ(again.id, first.id) << "the caller sees the stored row";
  EXPECT_EQ(again.updated_at, now_) << "nothing written";

  MandateRevenue more = NewRevenue(m, a, 7);
  more.updated_at = now_ + std::chrono::hours(2);
  // 7 nights against the stored 5 make a real change: the row is rewritten in place, and no second
  // row appears for the pair.
  EXPECT_TRUE(UpsertMandateRevenue(ctx_, db(), marina_, more));
  std::vector<MandateRevenue> rows = RevenuesOfMandates(ctx_, db(), marina_, {m.id});
  ASSERT_EQ(rows.size(), 1u);
  // The id generated for `more` was dropped in favour of the one first stored.
  EXPECT_EQ(rows[0].id, first.id);
  EXPECT_EQ(rows[0].created_at, now_);
  EXPECT_EQ(rows[0].nights, 7);
  EXPECT_EQ(rows[0].updated_at, more.updated_at);
}

// An accrual that finds the pair inserted by another between its read and its insert keeps
// its own figures on the one row instead of reporting them written while dropping them.
TEST_P(MandatesTest, RevenueUpsertThatLosesTheInsertStillWritesItsFigures) {
  BerthRight r = AddRight();
  ManagementMandate m = NewMandate(r, RightsDay(6, 1), RightsDay(8, 31));
  InsertMandate(ctx_, db(), marina_, m);
  Allocation a = AddSoldAllocation(berth_, RightsDay(6, 10), RightsDay(6, 20));
  MandateRevenue rival = NewRevenue(m, a, 3);
  // The rival is written with plain SQL, outside the upsert that would have set its marina.
  // Without this the second lookup, which filters by marina, would not find it.
  rival.marina_id = marina_.ID();
  RevenueRaceRunner racing(db(), rival);
  MandateRevenue mine = NewRevenue(m, a, 6);
  // The upsert reads no row, the runner inserts the rival with 3 nights, and the upsert's insert
  // affects nothing. The second lookup finds 3 against 6, so the row is updated and the result is
  // true.
  EXPECT_TRUE(UpsertMandateRevenue(ctx_, racing, marina_, mine));
  EXPECT_EQ(mine.id, rival.id);
  std::vector<MandateRevenue> rows = MandateRevenues(ctx_, db(), marina_, m.id, {}, false);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, rival.id);
  EXPECT_EQ(rows[0].nights, 6);
  // 6 nights at 5000 cents, the upsert's figures and not the rival's 15000.
  EXPECT_EQ(rows[0].revenue_cents, 30000);

  // The same race with equal figures changes nothing.
  BerthRight r2 = AddRight(berth2_);
  // A second mandate is needed because the first already has a row for this allocation, which the
  // upsert's opening read would find. With m2 the pair is new and the race happens again.
  ManagementMandate m2 = NewMandate(r2, RightsDay(6, 1), RightsDay(8, 31));
  InsertMandate(ctx_, db(), marina_, m2);
  MandateRevenue rival2 = NewRevenue(m2, a, 4);
  rival2.marina_id = marina_.ID();
  RevenueRaceRunner racing2(db(), rival2);
  MandateRevenue same = NewRevenue(m2, a, 4);
  // The rival and the upsert both carry 4 nights, so the lost insert ends in the unchanged branch:
  // false, with the record taken from the rival's row.
  EXPECT_FALSE(UpsertMandateRevenue(ctx_, racing2, marina_, same));
  EXPECT_EQ(same.id, rival2.id);
}

TEST_P(MandatesTest, TwoAccrualsRacingOnOneRevenueLeaveOneRowWithTheLaterFigures) {
  // The test needs two write transactions open at once; with one at a time the second could not
  // start while the first waits for it.
  if (!pg()) GTEST_SKIP() << "SQLite runs write transactions one at a time";
  BerthRight r = AddRight();
  ManagementMandate m = NewMandate(r, RightsDay(6, 1), RightsDay(8, 31));
  InsertMandate(ctx_, db(), marina_, m);
  Allocation a = AddSoldAllocation(berth_, RightsDay(6, 10), RightsDay(6, 20));
  // The first accrual reads no row and inserts, but holds its transaction open until the
  // second has read no row too and is waiting on the insert.
  std::atomic<int> step{0};
  // Each thread uses its own Context and its own transaction, as two separate accruals would.
  std::thread first([&] {
    Context cx;
    db().RunInTx(cx, [&](const Context& c, Tx& tx) {
      MandateRevenue rev = NewRevenue(m, a, 3);
      EXPECT_TRUE(UpsertMandateRevenue(c, tx, marina_, rev));
      step = 1;
      while (step.load() < 2) std::this_thread::yield();
      // Step 2 is set before the second upsert starts, so this pause gives it time to read and
      // block on its insert. Were it too short, the second would find the committed row and update
      // it directly, and the checks would still hold without the race being met.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
  });
  while (step.load() < 1) std::this_thread::yield();
  Context cx;
  MandateRevenue later = NewRevenue(m, a, 9);
  // Its insert waits for the first transaction to commit, then gives way to the existing pair. The
  // second lookup finds 3 nights against 9 and the update follows, so the result is true.
  bool changed = db().RunInTx(cx, [&](const Context& c, Tx& tx) {
    step = 2;
    return UpsertMandateRevenue(c, tx, marina_, later);
  });
  // The thread works on this function's locals by reference and must finish before they go away;
  // joining also ensures its transaction has ended.
  first.join();
  EXPECT_TRUE(changed);
  std::vector<MandateRevenue> rows = MandateRevenues(ctx_, db(), marina_, m.id, {}, false);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].nights, 9);
}

TEST_P(MandatesTest, RevenueReadsAndSettlement) {
  BerthRight r = AddRight();
  ManagementMandate m = NewMandate(r, RightsDay(6, 1), RightsDay(8, 31));
  InsertMandate(ctx_, db(), marina_, m);
  Allocation a1 = AddSoldAllocation(berth_, RightsDay(6, 10), RightsDay(6, 20));
  Allocation a2 = AddSoldAllocation(berth_, RightsDay(7, 10), RightsDay(7, 20));
  MandateRevenue june = NewRevenue(m, a1, 5);
  MandateRevenue july = NewRevenue(m, a2, 5);
  // A different last day lets the `day` filter separate the two rows and fixes their order by
  // through_on.
  july.through_on = RightsDay(7, 31);
  UpsertMandateRevenue(ctx_, db(), marina_, june);
  UpsertMandateRevenue(ctx_, db(), marina_, july);

  EXPECT_EQ(MarkMandateRevenuesSettled(ctx_, db(), marina_, {}, now_), 0);
  EXPECT_EQ(MarkMandateRevenuesSettled(ctx_, db(), marina_, {june.id}, now_), 1);
  Time later = now_ + std::chrono::hours(5);
  // Both ids are given but only july changes: june already has a settlement time, so the count is
  // 1.
  EXPECT_EQ(MarkMandateRevenuesSettled(ctx_, db(), marina_, {june.id, july.id}, later), 1);
  std::vector<MandateRevenue> all = MandateRevenues(ctx_, db(), marina_, m.id, {}, false);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].settled_at, now_) << "the first settlement stays";
  EXPECT_EQ(all[1].settled_at, later);
  // through_on is compared inclusively: june's 30 June is kept, july's 31 July is not.
  EXPECT_EQ(MandateRevenues(ctx_, db(), marina_, m.id, RightsDay(6, 30), false).size(), 1u);
  // Reopens july with plain SQL, since the store functions used here only ever set a settlement.
  db().Exec(ctx_, "UPDATE mandate_revenues SET settled_at = NULL WHERE id = ?", {july.id});
  std::vector<MandateRevenue> open = MandateRevenues(ctx_, db(), marina_, m.id, {}, true);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].id, july.id);
  // A valid mandate id under another marina's scope finds nothing and raises no error.
  EXPECT_TRUE(RevenuesOfMandates(ctx_, db(), other_, {m.id}).empty());
}

// Shares the rights fixture with MandatesTest and adds transfers, an item and price lists. The
// price tables are filled with plain SQL, so the test depends only on the read it checks.
class TransfersTest : public RightsStoreTest {
 protected:
  // Builds an unsaved draft. The JSON texts are written without spaces so that they equal the
  // compacted form of what is read back.
  RightTransfer NewTransfer(const BerthRight& r) {
    RightTransfer t;
    t.id = NewID();
    t.right_id = r.id;
    t.effective_on = RightsDay(9, 1);
    t.to_holders = JSON(R"([{"customer_id":"x","share_millis":1000}])");
    t.declared_price_cents = 5000000;
    t.requirement_policy = "warn";
    t.requirement_issues = JSON("[]");
    t.fees_policy = "reassign";
    t.status = "draft";
    t.created_at = t.updated_at = now_;
    return t;
  }

  // An item with a revenue class, for price rules.
  std::string AddItem() {
    // The revenue class goes in first because the item refers to it.
    std::string rc = NewID(), item = NewID();
    db().Exec(ctx_,
              "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
              "VALUES (?, ?, ?, '{\"it\": \"Posti\"}', ?, ?)",
              {rc, marina_.ID(), rc.substr(0, 8), now_, now_});
    db().Exec(ctx_,
              "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
              "revenue_class_id, created_at, updated_at) VALUES (?, ?, ?, "
              "'{\"it\": \"Subentro\"}', 'berth_fee', 'night', 2200, ?, ?, ?)",
              {item, marina_.ID(), "TAKEOVER", rc, now_, now_});
    return item;
  }

  // A price list valid from..to with one rule per (stage, active, body), then set to status.
  void AddList(const std::string& item, calendar::Date from, calendar::Date to,
               std::string_view status,
               std::vector<std::tuple<std::string, bool, std::string>> rules) {
    // The list is inserted without a status and moves on only after its rules are in place, so
    // that a list is never active while still being filled.
    std::string list = NewID();
    db().Exec(ctx_,
              "INSERT INTO price_lists (id, marina_id, code, name, valid_from, valid_to, "
              "created_at, updated_at) VALUES (?, ?, ?, '{\"it\": \"Listino\"}', ?, ?, ?, ?)",
              {list, marina_.ID(), "L" + std::to_string(++lists_), from, to, now_, now_});
    // Rules are numbered from 1 in the order given, which is the order the read is expected to
    // return them in within a list.
    int64_t seq = 0;
    for (const auto& [stage, active, body] : rules) {
      db().Exec(ctx_,
                "INSERT INTO price_rules (id, marina_id, price_list_id, seq, stage, name, "
                "item_id, active, body, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 'R', ?, "
                "?, ?, ?, ?)",
                {NewID(), marina_.ID(), list, ++seq, stage, item, active, body, now_, now_});
    }
    // Leaving draft sets the content hash and the activation time together with the status. The
    // hash is only a filler of the 64 characters a hex SHA-256 has.
    if (status != "draft") {
      db().Exec(ctx_,
                "UPDATE price_lists SET status = ?, content_sha256 = ?, activated_at = ? "
                "WHERE id = ?",
                {status, std::string(64, 'a'), now_, list});
    }
  }

  // Gives each list of a test its own code: L1, L2 and so on.
  int lists_ = 0;
};

TEST_P(TransfersTest, InsertReadUpdateAndList) {
  BerthRight r = AddRight();
  BerthRight s = AddRight(berth2_);
  RightTransfer t = NewTransfer(r);
  InsertRightTransfer(ctx_, db(), marina_, t);
  RightTransfer got = GetRightTransfer(ctx_, db(), marina_, t.id);
  // The database may return the JSON with other spacing; compacting it makes the whole-record
  // comparison below meaningful.
  got.to_holders = got.to_holders.Compact();
  EXPECT_EQ(got, t);
  CountingRunner counting(db());
  // One character short of a real id, so it is refused before any statement is sent.
  ExpectErr([&] { GetRightTransfer(ctx_, counting, marina_, t.id.substr(1)); }, kErrNotFound,
            "malformed");
  EXPECT_EQ(counting.statements, 0);

  t.status = "cancelled";
  t.cancelled_at = now_;
  UpdateRightTransfer(ctx_, db(), marina_, t, 1);
  EXPECT_EQ(t.version, 2);
  got = GetRightTransfer(ctx_, db(), marina_, t.id);
  EXPECT_EQ(got.status, "cancelled");
  EXPECT_EQ(got.new_right_id, "");
  // An empty new_right_id is stored as NULL and not as an empty string. The transfer is the only
  // one stored so far, hence the count of 1.
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM right_transfers WHERE new_right_id IS NULL"), 1);
  ExpectErr([&] { UpdateRightTransfer(ctx_, db(), marina_, t, 1); }, kErrVersionMismatch,
            "stale");

  // Two drafts of r, one completed transfer of s that created a new right.
  RightTransfer d1 = NewTransfer(r), d2 = NewTransfer(r), done = NewTransfer(s),
                waiting = NewTransfer(s);
  for (auto* x : {&d1, &d2, &done, &waiting}) InsertRightTransfer(ctx_, db(), marina_, *x);
  BerthRight created = AddRight(berth2_, RightsDay(9, 1), RightsDay(12, 31, 2030));
  // Two new rights, so that the lookup below can tell the transfer that was completed from the one
  // that only names its new right.
  BerthRight pending = AddRight(berth2_, RightsDay(9, 1), RightsDay(12, 31, 2030));
  done.status = "completed";
  done.new_right_id = created.id;
  done.completed_at = now_;
  UpdateRightTransfer(ctx_, db(), marina_, done, 1);
  waiting.status = "awaiting_signature";
  waiting.new_right_id = pending.id;
  UpdateRightTransfer(ctx_, db(), marina_, waiting, 1);
  // The answer maps a new right to the transfer that made it. `pending` is left out because its
  // transfer awaits signature, and the malformed "x" is skipped without an error.
  auto made = CompletedTransfersOfRights(ctx_, db(), marina_, {created.id, pending.id, "x"});
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[created.id], done.id);

  // A limit of 0 still returns both drafts, so it stands for a default size and not for an empty
  // page. The first transfer of the right is cancelled and is filtered out by status.
  Page<RightTransfer> p =
      ListRightTransfers(ctx_, db(), marina_, {.right_id = r.id, .status = "draft"}, 0, "");
  ASSERT_EQ(p.items.size(), 2u);
  EXPECT_EQ(p.items[0].id, d1.id);
  EXPECT_EQ(p.items[1].id, d2.id);
  EXPECT_TRUE(p.next_cursor.empty());
  // A cursor that cannot be used is an error, so a caller does not silently start again from the
  // first page.
  ExpectErr([&] { ListRightTransfers(ctx_, db(), marina_, {}, 0, "Yzox"); }, kErrInvalidCursor,
            "cursor");
  // A takeover item of another marina fails its foreign key.
  RightTransfer foreign = NewTransfer(r);
  // The id is well formed, so the refusal comes from the database and surfaces as the store's
  // Error.
  foreign.takeover_item_id = NewID();
  EXPECT_THROW(InsertRightTransfer(ctx_, db(), marina_, foreign), Error);
}

TEST_P(TransfersTest, ItemBaseRuleBodiesOfTheListsValidOnTheDay) {
  std::string item = AddItem();
  // The three lists each test a filter: an inactive rule in the first, a modifier beside the base
  // rule in the second, and a draft list in the third. The bodies 102, 300 and the percentage must
  // not appear.
  AddList(item, RightsDay(1, 1), RightsDay(12, 31), "active",
          {{"base", true, R"({"amount_cents":100})"}, {"base", true, R"({"amount_cents":101})"},
           {"base", false, R"({"amount_cents":102})"}});
  AddList(item, RightsDay(6, 1), RightsDay(12, 31), "active",
          {{"base", true, R"({"amount_cents":200})"},
           {"modifier", true, R"({"percent_bp":100})"}});
  AddList(item, RightsDay(7, 1), RightsDay(12, 31), "draft",
          {{"base", true, R"({"amount_cents":300})"}});
  std::vector<std::string> got;
  for (const JSON& j : ItemBaseRuleBodies(ctx_, db(), marina_, item, RightsDay(7, 15))) {
    got.push_back(j.Compact().bytes());
  }
  // The list starting in June comes before the one starting in January, and within the January
  // list the rules keep their seq, 100 before 101.
  EXPECT_EQ(got, (V{R"({"amount_cents":200})", R"({"amount_cents":100})",
                    R"({"amount_cents":101})"}));
  // In March only the list from January is valid, and its two active base rules remain.
  EXPECT_EQ(ItemBaseRuleBodies(ctx_, db(), marina_, item, RightsDay(3, 1)).size(), 2u);
  EXPECT_TRUE(ItemBaseRuleBodies(ctx_, db(), other_, item, RightsDay(7, 15)).empty());
  // A malformed item throws, unlike an item looked up under another marina, which gives an empty
  // list.
  ExpectErr([&] { ItemBaseRuleBodies(ctx_, db(), marina_, "bad", RightsDay(7, 15)); },
            kErrNotFound, "malformed item");
}

// TEST_P cases run only once their suite is instantiated, so a new fixture here needs its own
// line.
VORLO_STORE_SUITE(MandatesTest);
VORLO_STORE_SUITE(TransfersTest);

}  // namespace
}  // namespace vorlo::store
