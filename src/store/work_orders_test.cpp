/*
 * Runs the work-order store through its public functions, with raw SQL only where a supporting row
 * has no helper here. The first fixture builds orders, vessels, items and work types on top of the
 * charge fixture's marina, customer and clock; the second adds billings. The tests insert through
 * the store, read back through it, and then probe refusals: a stale version, a foreign marina, a
 * malformed id, a broken rule. Where a malformed id should cost no database work, the call goes
 * through a CountingRunner whose statement count must stay at zero. Two tests use concurrent
 * transactions to check how numbers are handed out.
 */
#include "store/work_orders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "store/charges_fixture_test.h"
#include "store/numbering.h"
#include "store/search.h"
#include "store/work_order_billing.h"

namespace vorlo::store {
namespace {

// The statement is wrapped in a lambda so that ExpectErr runs it and can catch what it throws; its
// source text goes along as well. Commas inside the call's own parentheses do not split the macro
// argument, so a call holding a braced list such as {"status"} passes whole.
#define EXPECT_WO_ERR(stmt, sentinel) \
  ::vorlo::store::idtest::ExpectErr([&] { stmt; }, sentinel, #stmt)

// Adds work-order rows to the charge fixture. The helpers use its customer_, vessel_, marina_ and
// now_, so every order built here shares one customer and one timestamp unless a test changes it.
class WorkOrderStoreTest : public ChargeStoreTest {
 protected:
  // Builds the order in memory only. Status, version and rate snapshot stay at their defaults,
  // which lets the tests see what the insert makes of them. The year is fixed, so orders of one
  // test differ by number unless the test sets another year. An empty vessel means the fixture's
  // own.
  WorkOrder NewWorkOrder(int64_t number, const std::string& vessel = {}) {
    WorkOrder o;
    o.id = NewID();
    o.number = number;
    o.year = 2026;
    o.customer_id = customer_;
    o.vessel_id = vessel.empty() ? vessel_ : vessel;
    o.created_at = o.updated_at = now_;
    return o;
  }
  // Returns the order after the insert, so the caller also gets what InsertWorkOrder filled in,
  // such as version 1.
  WorkOrder AddWorkOrder(int64_t number, const std::string& vessel = {}) {
    WorkOrder o = NewWorkOrder(number, vessel);
    InsertWorkOrder(ctx_, db(), marina_, o);
    return o;
  }
  // The search text is the folded name with more text behind it, so a search that finds the vessel
  // matches a beginning and not the whole column. The folding has to be that of FoldText, or the
  // accent and case searches below would miss.
  std::string AddWOVessel(std::string_view name) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, search_text, "
              "created_at, updated_at) VALUES (?, ?, ?, 1000, 350, ?, ?, ?)",
              {id, marina_.ID(), name, FoldText(name) + " rm 12", now_, now_});
    return id;
  }
  // Each call takes the next counter value, so codes do not collide within a test: the first item
  // is M1 and its work type, if asked for, T1. A null pointer skips the work type.
  std::string AddWOItemAndType(std::string* work_type) {
    std::string item = AddChargeItem(fmt::format("M{}", ++wo_items_));
    if (work_type != nullptr) {
      *work_type = NewID();
      db().Exec(ctx_,
                "INSERT INTO work_types (id, marina_id, code, name, created_at, updated_at) "
                "VALUES (?, ?, ?, '{}', ?, ?)",
                {*work_type, marina_.ID(), fmt::format("T{}", wo_items_), now_, now_});
    }
    return item;
  }
  // Sorted so that a comparison does not depend on the page's order. Duplicates are kept on
  // purpose: number 123 exists in two years and has to show up twice.
  std::vector<int64_t> WONumbers(const Page<WorkOrder>& page) {
    std::vector<int64_t> out;
    for (const WorkOrder& o : page.items) out.push_back(o.number);
    std::sort(out.begin(), out.end());
    return out;
  }

  // GoogleTest builds a new fixture object for each test, so the codes start again at M1 every
  // time; the revenue class check relies on that.
  int wo_items_ = 0;
};

TEST_P(WorkOrderStoreTest, OrderRoundTripAndVersionedUpdate) {
  WorkOrder o = NewWorkOrder(7);
  o.planned_start_on = calendar::Date::FromCivil(2026, 3, 1);
  o.notes = "antivegetativa";
  o.started_at = now_;
  InsertWorkOrder(ctx_, db(), marina_, o);
  EXPECT_EQ(o.version, 1);
  // The snapshot was left unset, and the insert writes the empty JSON object back into the
  // caller's order.
  EXPECT_EQ(o.rate_snapshot.bytes(), "{}");

  WorkOrder got = GetWorkOrder(ctx_, db(), marina_, o.id);
  EXPECT_EQ(got.number, 7);
  EXPECT_EQ(got.planned_start_on, o.planned_start_on);
  // A date or time that was not set comes back as the zero value, and an unset quote as an empty
  // string, so callers test for those instead of for null.
  EXPECT_TRUE(got.planned_delivery_on.IsZero());
  EXPECT_EQ(got.started_at, now_);
  EXPECT_TRUE(IsZero(got.completed_at));
  EXPECT_EQ(got.quote_id, "");
  EXPECT_EQ(LockWorkOrder(ctx_, db(), marina_, o.id).id, o.id);
  WorkOrderNumber n = YardWorkOrderNumber(ctx_, db(), marina_, o.id);
  EXPECT_EQ(n.year, 2026);
  EXPECT_EQ(n.number, 7);

  // Only the named columns are written.
  got.status = "in_progress";
  got.notes = "not written";
  Time later = now_ + std::chrono::hours(1);
  // The expected version is passed apart from the order. On success the order's own version moves
  // on, here from 1 to 2, so the same object can be used for a further update.
  UpdateWorkOrder(ctx_, db(), marina_, got, 1, later, {"status"});
  EXPECT_EQ(got.version, 2);
  WorkOrder after = GetWorkOrder(ctx_, db(), marina_, o.id);
  EXPECT_EQ(after.status, "in_progress");
  EXPECT_EQ(after.notes, "antivegetativa");
  EXPECT_EQ(after.updated_at, later);
  EXPECT_EQ(after.version, 2);

  // The row is at version 2 by now, so 1 is stale.
  EXPECT_WO_ERR(UpdateWorkOrder(ctx_, db(), marina_, got, 1, later, {"status"}),
                kErrVersionMismatch);
  // The version is current here and only the marina is wrong. The answer is "not found" and not a
  // mismatch, so a caller cannot tell that the row exists elsewhere.
  EXPECT_WO_ERR(UpdateWorkOrder(ctx_, db(), other_, got, 2, later, {"status"}), kErrNotFound);
  // The version column belongs to the update itself, so naming it among the columns to write is an
  // error.
  EXPECT_THROW(UpdateWorkOrder(ctx_, db(), marina_, got, 2, later, {"version"}), Error);
  // A cancelled order needs its cancellation time.
  got.status = "cancelled";
  EXPECT_THROW(UpdateWorkOrder(ctx_, db(), marina_, got, 2, later, {"status"}), Error);

  // Malformed or foreign ids are missing rows, found without a statement.
  CountingRunner counting(db());
  // One id is far too short, one lacks a single digit, and one has the right length but starts
  // with letters that are not hexadecimal.
  for (std::string_view id : {"abc", "0196b2a0-7c1e-7b3a-9c1d-2f4e5a6b7c8", "zz96b2a0-7c1e-7b3a-9c1d-2f4e5a6b7c8d"}) {
    EXPECT_WO_ERR(GetWorkOrder(ctx_, counting, marina_, id), kErrNotFound);
    EXPECT_WO_ERR(YardWorkOrderNumber(ctx_, counting, marina_, id), kErrNotFound);
    EXPECT_WO_ERR(WorkOrderByQuote(ctx_, counting, marina_, id), kErrNotFound);
  }
  EXPECT_EQ(counting.statements, 0);
  EXPECT_WO_ERR(GetWorkOrder(ctx_, db(), other_, o.id), kErrNotFound);
}

TEST_P(WorkOrderStoreTest, ListSearchesVesselsAndNumbers) {
  std::string aurora = AddWOVessel("AURORA"), aurelia = AddWOVessel("aurelia"),
              fifty = AddWOVessel("50 Nodi"), zeros = AddWOVessel("000 Zero");
  AddWorkOrder(123, aurora);
  AddWorkOrder(124, aurelia);
  AddWorkOrder(125, fifty);
  AddWorkOrder(126, zeros);
  // The number repeats 123 in another year and on another vessel, which the store accepts: a
  // number is unique within its year only.
  WorkOrder other_year = NewWorkOrder(123, fifty);
  other_year.year = 2025;
  InsertWorkOrder(ctx_, db(), marina_, other_year);

  struct Case {
    std::string search;
    std::vector<int64_t> want;
  };
  // The year in a full number does not narrow the search, so "C2026-000123" also finds the 2025
  // order. "Aur" gives 123 and 124 through AURORA and aurelia. "50 NÒ" folds to the start of "50
  // Nodi", the vessel of order 125 and of the 2025 order 123.
  const Case cases[] = {
      {"C2026-000123", {123, 123}},
      {"123", {123, 123}},
      {"Aur", {123, 124}},
      {"  aur  ", {123, 124}},
      {"50%_", {}},          // wildcards literal: no vessel begins with "50%_"
      {"50 NÒ", {123, 125}},  // folded as the vessel's search text
      {"nodi", {}},          // the name must begin with the text
      {"000", {126}},        // no number once the zeros go
      {"1234567890", {}},    // too long for a number, no vessel
      {"12a", {}},
      {"", {123, 123, 124, 125, 126}},
  };
  for (const Case& c : cases) {
    // A limit of 0 does not mean an empty page: the empty search returns all five orders.
    WorkOrderFilter f;
    f.search = c.search;
    EXPECT_EQ(WONumbers(ListWorkOrders(ctx_, db(), marina_, 0, f)), c.want) << c.search;
  }

  // Both conditions have to hold. The vessel has two orders, 125 and the 2025 one numbered 123,
  // and neither was given another status, so both count as planned.
  WorkOrderFilter by_vessel;
  by_vessel.vessel_id = fifty;
  by_vessel.statuses = {"planned"};
  EXPECT_EQ(WONumbers(ListWorkOrders(ctx_, db(), marina_, 0, by_vessel)),
            (std::vector<int64_t>{123, 125}));

  CountingRunner counting(db());
  WorkOrderFilter bad;
  // A malformed id in a filter can match no row, so the page is empty and no statement runs. A
  // malformed cursor, just below, is an error instead, since there is no position to continue
  // from.
  bad.customer_id = "abc";
  EXPECT_TRUE(ListWorkOrders(ctx_, counting, marina_, 10, bad).items.empty());
  EXPECT_EQ(counting.statements, 0);
  bad = {};
  bad.cursor = "not a cursor";
  EXPECT_WO_ERR(ListWorkOrders(ctx_, db(), marina_, 10, bad), kErrInvalidCursor);

  // Pages newest first: two of two, then the rest; exactly a page leaves no cursor.
  WorkOrderFilter all;
  // All five orders carry the same created_at, so the time alone cannot order them; the one
  // inserted last still has to come first.
  Page<WorkOrder> first = ListWorkOrders(ctx_, db(), marina_, 2, all);
  ASSERT_EQ(first.items.size(), 2u);
  EXPECT_EQ(first.items[0].id, other_year.id);
  all.cursor = first.next_cursor;
  // Three of the five orders remain and three are asked for, so the page is filled exactly and
  // must still report that nothing follows.
  Page<WorkOrder> second = ListWorkOrders(ctx_, db(), marina_, 3, all);
  EXPECT_EQ(second.items.size(), 3u);
  EXPECT_TRUE(second.next_cursor.empty());
  EXPECT_TRUE(ListWorkOrders(ctx_, db(), other_, 10, {}).items.empty());
}

TEST_P(WorkOrderStoreTest, BoardOrderAndBatchReads) {
  WorkOrder late = NewWorkOrder(1), early = NewWorkOrder(2), undated = NewWorkOrder(3),
            done = NewWorkOrder(4);
  late.planned_delivery_on = calendar::Date::FromCivil(2026, 3, 5);
  early.planned_delivery_on = calendar::Date::FromCivil(2026, 3, 3);
  done.status = "completed";
  // Inserted in an order that differs from the expected one, so a board that merely followed
  // insertion would fail.
  for (WorkOrder* o : {&undated, &late, &early, &done}) InsertWorkOrder(ctx_, db(), marina_, *o);

  std::vector<WorkOrder> board = WorkOrdersByStatus(ctx_, db(), marina_, {"planned"});
  ASSERT_EQ(board.size(), 3u);
  // Earliest delivery first: 3 March, then 5 March, then the order without a date. The completed
  // order is left out by the status filter.
  EXPECT_EQ(board[0].id, early.id);
  EXPECT_EQ(board[1].id, late.id);
  EXPECT_EQ(board[2].id, undated.id);

  // Malformed ids are dropped from a batch and do not fail it. The completed order is returned
  // too, since this read does not look at the status.
  EXPECT_EQ(WorkOrdersByIDs(ctx_, db(), marina_, {late.id, "bad", done.id}).size(), 2u);
  EXPECT_TRUE(WorkOrdersByIDs(ctx_, db(), other_, {late.id}).empty());
}

TEST_P(WorkOrderStoreTest, LinesAndConsumption) {
  WorkOrder o = AddWorkOrder(1), other_order = AddWorkOrder(2);
  // An order without lines reports 0, so adding one to the maximum gives 1 for its first line.
  EXPECT_EQ(MaxWorkOrderLineSeq(ctx_, db(), marina_, o.id), 0);
  std::string type;
  std::string item = AddWOItemAndType(&type);
  std::vector<WorkOrderLine> lines;
  for (int seq = 1; seq <= 3; ++seq) {
    WorkOrderLine l;
    l.id = NewID();
    l.work_order_id = o.id;
    l.seq = seq;
    l.origin = "manual";
    l.item_id = item;
    l.work_type_id = type;
    l.qty_milli = 1000 * seq;
    l.unit_cents = 500;
    l.vat_rate_bp = 2200;
    l.created_at = l.updated_at = now_;
    lines.push_back(l);
  }
  // The insert fills in the caller's vector, which is why the version can be checked on the local
  // copy.
  InsertWorkOrderLines(ctx_, db(), marina_, lines);
  EXPECT_EQ(lines[2].version, 1);
  EXPECT_EQ(MaxWorkOrderLineSeq(ctx_, db(), marina_, o.id), 3);

  // The first line has a quantity of 1000 and 1500 is recorded as consumed, so consumption may
  // exceed the planned quantity. No expected version is passed, yet the line's version moves from
  // 1 to 2.
  SetWorkOrderLineConsumed(ctx_, db(), marina_, 1500, o.id, lines[0].id, now_);
  std::vector<WorkOrderLine> got = WorkOrderLines(ctx_, db(), marina_, {o.id, "x"});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].consumed_qty_milli, 1500);
  EXPECT_EQ(got[0].version, 2);
  // A line nobody has reported on has no consumed quantity, which is kept apart from a consumption
  // of zero. Passing nullopt below returns a line to that state.
  EXPECT_FALSE(got[1].consumed_qty_milli.has_value());
  SetWorkOrderLineConsumed(ctx_, db(), marina_, std::nullopt, o.id, lines[0].id, now_);
  EXPECT_FALSE(WorkOrderLines(ctx_, db(), marina_, {o.id})[0].consumed_qty_milli.has_value());
  // The line exists but belongs to the first order. Order and line have to match together, so a
  // line cannot be changed through another order.
  EXPECT_WO_ERR(SetWorkOrderLineConsumed(ctx_, db(), marina_, 1, other_order.id, lines[0].id, now_),
                kErrNotFound);

  // A repeated line number and a variation line without its variation are refused.
  std::vector<WorkOrderLine> again = {lines[0]};
  // A new id rules out a clash on the id, leaving the repeated line number 1 as the cause. The
  // second attempt moves to the free number 9, so only the origin can be refused there.
  again[0].id = NewID();
  EXPECT_THROW(InsertWorkOrderLines(ctx_, db(), marina_, again), Error);
  again[0].seq = 9;
  again[0].origin = "variation";
  EXPECT_THROW(InsertWorkOrderLines(ctx_, db(), marina_, again), Error);
}

// Numbers drawn from the order series by concurrent creators are consecutive.
TEST_P(WorkOrderStoreTest, ConcurrentNumbersHaveNoGap) {
  constexpr int kCreators = 16;
  // Sized before the threads start, so each thread writes its own element and the vector never
  // reallocates under them; no lock is needed.
  std::vector<std::string> ids(kCreators);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCreators; ++i) {
    threads.emplace_back([&, i] {
      Context ctx;
      // An exception that left a thread function would end the whole process, so a failure is
      // caught and reported as a test failure.
      try {
        // The number is drawn and the order inserted in one transaction, so the two commit or roll
        // back together.
        db().RunInTx(ctx, [&](const Context& c, Tx& tx) {
          WorkOrder o = NewWorkOrder(NextNumber(c, tx, marina_, 2026, "work_order"));
          InsertWorkOrder(c, tx, marina_, o);
          ids[static_cast<size_t>(i)] = o.id;
        });
      } catch (const Error& e) {
        ADD_FAILURE() << e.what();
      }
    });
  }
  for (auto& t : threads) t.join();
  std::set<int64_t> numbers;
  for (const std::string& id : ids) numbers.insert(YardWorkOrderNumber(ctx_, db(), marina_, id).number);
  // Sixteen distinct numbers with a minimum of 1 and a maximum of 16 can only be 1 to 16, so these
  // three checks together prove there is no gap.
  ASSERT_EQ(numbers.size(), static_cast<size_t>(kCreators));
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), kCreators);
}

// Adds a billing builder and inherits the order helpers, so one test can join orders, charges and
// billings.
class WOBillingStoreTest : public WorkOrderStoreTest {
 protected:
  // The status follows from the charge: without one the billing is "skipped_zero", with one it is
  // "charged". Tests that need a contradictory pair overwrite the status afterwards.
  WorkOrderBilling NewWOBilling(const std::string& order, int64_t seq, const std::string& charge) {
    WorkOrderBilling b;
    b.id = NewID();
    b.work_order_id = order;
    b.seq = seq;
    b.kind = "advance";
    b.status = charge.empty() ? "skipped_zero" : "charged";
    b.charge_id = charge;
    b.created_at = now_;
    return b;
  }
};

TEST_P(WOBillingStoreTest, BillingsNumberAndChargesFollowThem) {
  WorkOrder o = AddWorkOrder(1);
  EXPECT_EQ(NextWOBillingSeq(ctx_, db(), marina_, o.id), 1);
  WorkOrderBilling zero = NewWOBilling(o.id, 1, {});
  InsertWOBilling(ctx_, db(), marina_, zero);
  EXPECT_EQ(zero.requested.bytes(), "{}");

  // Billing 3's charge is older than billing 2's: the list follows the billings.
  std::string b2 = NewID(), b3 = NewID();
  Charge c3 = AddCharge(NewCharge(5000, "work_order", b3));
  Charge c2 = AddCharge(NewCharge(7000, "work_order", b2));
  WorkOrderBilling second = NewWOBilling(o.id, 2, c2.id), third = NewWOBilling(o.id, 3, c3.id);
  second.id = b2;
  third.id = b3;
  InsertWOBilling(ctx_, db(), marina_, second);
  InsertWOBilling(ctx_, db(), marina_, third);
  // One above the highest number in use, which is 3; the billing that was skipped at zero counts
  // as well.
  EXPECT_EQ(NextWOBillingSeq(ctx_, db(), marina_, o.id), 4);
  ASSERT_EQ(WOBillingsOfOrder(ctx_, db(), marina_, o.id).size(), 3u);

  std::vector<Charge> live = LiveChargesOfWorkOrder(ctx_, db(), marina_, o.id);
  // Three billings but two charges, since the first billing has none.
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(live[0].id, c2.id);
  EXPECT_EQ(live[1].id, c3.id);
  // Cancelling takes the charge out of the live list only; its billing stays, as the count at the
  // end confirms.
  SetChargeColumns(c2, "payment_status = 'cancelled'");
  live = LiveChargesOfWorkOrder(ctx_, db(), marina_, o.id);
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].id, c3.id);

  // A second live primary charge of one billing, a charge billed twice, a charged billing
  // without its charge and a repeated number are all refused.
  EXPECT_THROW(AddCharge(NewCharge(100, "work_order", b3)), Error);
  // Number 4 is free in this case and the next, so the refusal can only come from the charge
  // already billed, or from the missing one. The last case turns this round and repeats number 3
  // with an otherwise valid billing.
  WorkOrderBilling twice = NewWOBilling(o.id, 4, c3.id);
  EXPECT_THROW(InsertWOBilling(ctx_, db(), marina_, twice), Error);
  WorkOrderBilling bare = NewWOBilling(o.id, 4, {});
  bare.status = "charged";
  EXPECT_THROW(InsertWOBilling(ctx_, db(), marina_, bare), Error);
  WorkOrderBilling repeated = NewWOBilling(o.id, 3, {});
  EXPECT_THROW(InsertWOBilling(ctx_, db(), marina_, repeated), Error);
  EXPECT_EQ(WOBillingsOfOrder(ctx_, db(), marina_, o.id).size(), 3u);
}

// Two billings of one order at once, each numbered under the order's lock, get distinct
// numbers.
TEST_P(WOBillingStoreTest, ConcurrentBillingsTakeDistinctNumbers) {
  WorkOrder o = AddWorkOrder(1);
  int wins = idtest::Race(db(), 2, [&](const Context& c, Tx& tx) {
    // The lock has to come before the number is read. Without it both transactions could read 1 as
    // the next number, and the second insert would be refused as a repeat.
    LockWorkOrder(c, tx, marina_, o.id);
    WorkOrderBilling b = NewWOBilling(o.id, NextWOBillingSeq(c, tx, marina_, o.id), {});
    InsertWOBilling(c, tx, marina_, b);
    return true;
  });
  EXPECT_EQ(wins, 2);
  std::vector<WorkOrderBilling> billings = WOBillingsOfOrder(ctx_, db(), marina_, o.id);
  ASSERT_EQ(billings.size(), 2u);
  EXPECT_EQ(billings[0].seq, 1);
  EXPECT_EQ(billings[1].seq, 2);
}

TEST_P(WOBillingStoreTest, YardSettingsAreOptional) {
  // A marina that has saved no settings gives an empty optional and not an error.
  EXPECT_FALSE(WorkOrderYardSettings(ctx_, db(), marina_).has_value());
  YardSettings s;
  s.test_vessel = JSON("{}");
  // The expected version is 0 because there is no row yet.
  SaveYardSettings(ctx_, db(), marina_, s, 0, now_);
  std::optional<YardSettings> got = WorkOrderYardSettings(ctx_, db(), marina_);
  ASSERT_TRUE(got.has_value());
  // The test does not set this field, so the value read back is a default.
  EXPECT_EQ(got->lift_to_slot, 76);
}

TEST_P(WOBillingStoreTest, ExternalCostsAreVersioned) {
  WorkOrder o = AddWorkOrder(1);
  std::string item = AddWOItemAndType(nullptr);
  WorkOrderExternalCost c;
  c.id = NewID();
  c.work_order_id = o.id;
  c.supplier_name = "Veleria";
  c.incurred_on = calendar::Date::FromCivil(2026, 3, 2);
  c.cost_cents = 10000;
  c.price_cents = 12000;
  c.created_at = c.updated_at = now_;
  // Billable without an item, or at no cost, is refused.
  EXPECT_THROW(InsertExternalCost(ctx_, db(), marina_, c), Error);
  // With the item in place, the zero cost is the only thing left to refuse.
  c.item_id = item;
  c.cost_cents = 0;
  EXPECT_THROW(InsertExternalCost(ctx_, db(), marina_, c), Error);
  c.cost_cents = 10000;
  InsertExternalCost(ctx_, db(), marina_, c);
  EXPECT_EQ(c.version, 1);

  c.late = true;  // never written by an update
  c.supplier_name = "Veleria Nord";
  UpdateExternalCost(ctx_, db(), marina_, c, 1, now_);
  WorkOrderExternalCost got = GetExternalCost(ctx_, db(), marina_, c.id);
  EXPECT_EQ(got.supplier_name, "Veleria Nord");
  EXPECT_FALSE(got.late);
  EXPECT_EQ(got.version, 2);
  // The update above moved the row to version 2, so both an update and a delete that expect 1 are
  // stale, and the row survives.
  EXPECT_WO_ERR(UpdateExternalCost(ctx_, db(), marina_, c, 1, now_), kErrVersionMismatch);
  EXPECT_WO_ERR(DeleteExternalCost(ctx_, db(), marina_, 1, c.id), kErrVersionMismatch);
  EXPECT_EQ(ExternalCostsOfOrders(ctx_, db(), marina_, {o.id}).size(), 1u);
  DeleteExternalCost(ctx_, db(), marina_, 2, c.id);
  // Repeating the delete with the version that had just worked gives "not found", which tells a
  // row that is gone from one that has changed.
  EXPECT_WO_ERR(DeleteExternalCost(ctx_, db(), marina_, 2, c.id), kErrNotFound);
  EXPECT_WO_ERR(GetExternalCost(ctx_, db(), marina_, "nope"), kErrNotFound);
}

TEST_P(WOBillingStoreTest, StockMovementsNetAndPage) {
  WorkOrder o = AddWorkOrder(1), other_order = AddWorkOrder(2);
  std::string item = AddWOItemAndType(nullptr), item2 = AddWOItemAndType(nullptr);
  struct Move {
    std::string order, item, kind;
    int64_t qty;
    int day;
  };
  const Move moves[] = {
      {o.id, item, "issue", 5000, 1},  {o.id, item, "return", 2000, 2},
      {o.id, item, "issue", 1500, 2},  {o.id, item2, "issue", 9000, 3},
      {other_order.id, item, "issue", 7000, 3},
  };
  for (const Move& mv : moves) {
    StockMovement m;
    m.id = NewID();
    m.work_order_id = mv.order;
    m.item_id = mv.item;
    m.kind = mv.kind;
    m.qty_milli = mv.qty;
    m.moved_on = calendar::Date::FromCivil(2026, 3, mv.day);
    m.created_at = now_;
    InsertStockMovement(ctx_, db(), marina_, m);
  }
  // Issues count up and returns down: 5000 - 2000 + 1500 = 4500. The 9000 of the other item and
  // the 7000 of the other order stay out.
  EXPECT_EQ(NetIssuedQty(ctx_, db(), marina_, o.id, item), 4500);
  // An item that was never moved on this order nets to zero, without an error.
  EXPECT_EQ(NetIssuedQty(ctx_, db(), marina_, o.id, NewID()), 0);

  // The quantity is left unset, and a movement of nothing is refused. Everything else is filled in
  // as for the accepted movements.
  StockMovement zero;
  zero.id = NewID();
  zero.work_order_id = o.id;
  zero.item_id = item;
  zero.kind = "issue";
  zero.moved_on = calendar::Date::FromCivil(2026, 3, 1);
  zero.created_at = now_;
  EXPECT_THROW(InsertStockMovement(ctx_, db(), marina_, zero), Error);

  StockMovementFilter day2;
  // Both ends of the range are inclusive: the same day twice selects the return of 2000 and the
  // issue of 1500.
  day2.from = day2.to = calendar::Date::FromCivil(2026, 3, 2);
  EXPECT_EQ(ListStockMovements(ctx_, db(), marina_, 0, day2).items.size(), 2u);
  StockMovementFilter bad_item;
  bad_item.item_id = "x";
  EXPECT_TRUE(ListStockMovements(ctx_, db(), marina_, 0, bad_item).items.empty());
  StockMovementFilter of_order;
  of_order.work_order_id = o.id;
  // The order has four movements, so a page of three leaves one for the cursor.
  Page<StockMovement> page = ListStockMovements(ctx_, db(), marina_, 3, of_order);
  EXPECT_EQ(page.items.size(), 3u);
  of_order.cursor = page.next_cursor;
  EXPECT_EQ(ListStockMovements(ctx_, db(), marina_, 3, of_order).items.size(), 1u);
  EXPECT_EQ(StockMovementsOfOrders(ctx_, db(), marina_, {o.id, other_order.id}).size(), 5u);
}

// A sum beyond 64 bits is an error on both engines, never a wrapped value.
TEST_P(WOBillingStoreTest, OverflowingSumFails) {
  WorkOrder o = AddWorkOrder(1);
  std::string item = AddWOItemAndType(nullptr);
  for (int i = 0; i < 2; ++i) {
    StockMovement m;
    m.id = NewID();
    m.work_order_id = o.id;
    m.item_id = item;
    m.kind = "issue";
    // Each quantity fits in 64 bits, so both inserts succeed and only their sum, asked for below,
    // goes past the range.
    m.qty_milli = INT64_MAX - 10;
    m.moved_on = calendar::Date::FromCivil(2026, 3, 1);
    m.created_at = now_;
    InsertStockMovement(ctx_, db(), marina_, m);
  }
  EXPECT_THROW(NetIssuedQty(ctx_, db(), marina_, o.id, item), Error);
}

TEST_P(WorkOrderStoreTest, ReferenceChecksAndHours) {
  EXPECT_TRUE(WOCustomerVesselExist(ctx_, db(), marina_, customer_, vessel_));
  EXPECT_FALSE(WOCustomerVesselExist(ctx_, db(), other_, customer_, vessel_));
  EXPECT_FALSE(WOCustomerVesselExist(ctx_, db(), marina_, customer_, NewID()));
  CountingRunner counting(db());
  // Each of these calls has a malformed id, so the answer is known to be negative or empty before
  // the database is asked.
  EXPECT_FALSE(WOCustomerVesselExist(ctx_, counting, marina_, "c", vessel_));
  EXPECT_FALSE(WOAllocationOfVessel(ctx_, counting, marina_, "a", vessel_));
  EXPECT_FALSE(WOUserInMarina(ctx_, counting, marina_, "u"));
  EXPECT_TRUE(WOAllocationLabels(ctx_, counting, marina_, {"a"}).empty());
  EXPECT_EQ(counting.statements, 0);
  // The user exists but has no membership yet. The insert that follows adds one for this marina
  // only, so the other marina must still say no.
  EXPECT_FALSE(WOUserInMarina(ctx_, db(), marina_, user_id_));
  db().Exec(ctx_,
            "INSERT INTO memberships (id, user_id, organization_id, marina_id, role, created_at, "
            "updated_at) VALUES (?, ?, ?, ?, 'yard', ?, ?)",
            {NewID(), user_id_, org_id_, marina_.ID(), now_, now_});
  EXPECT_TRUE(WOUserInMarina(ctx_, db(), marina_, user_id_));
  EXPECT_FALSE(WOUserInMarina(ctx_, db(), other_, user_id_));

  std::map<std::string, WOVesselInfo> vessels = WOVessels(ctx_, db(), marina_, {vessel_, "x"});
  ASSERT_EQ(vessels.size(), 1u);
  EXPECT_EQ(vessels[vessel_].loa_cm, 1000);

  std::string type;
  std::string item = AddWOItemAndType(&type);
  struct ExistCase {
    std::vector<std::string> ids;
    bool want;
  };
  // An empty list is satisfied, as nothing is missing. Blank ids are ignored and repeats count
  // once, so three entries holding one real type pass. A single unknown or malformed id fails the
  // whole list.
  const ExistCase exist_cases[] = {
      {{}, true}, {{"", type, type}, true}, {{type, NewID()}, false}, {{type, "bad"}, false}};
  for (const ExistCase& c : exist_cases) {
    EXPECT_EQ(WOWorkTypesExist(ctx_, db(), marina_, c.ids), c.want) << c.ids.size();
  }
  EXPECT_FALSE(WOWorkTypesExist(ctx_, db(), other_, {type}));
  // The id is real but names a work type, so it must not pass as a qualification.
  EXPECT_FALSE(WOQualificationsExist(ctx_, db(), marina_, {type}));

  YardItemSettings cost;
  cost.item_id = item;
  cost.cost_cents = 750;
  SaveYardItemSettings(ctx_, db(), marina_, cost, 0, now_);
  // An item without saved settings is absent from the map; it is not reported at a cost of zero.
  EXPECT_EQ(WOItemCosts(ctx_, db(), marina_, {item, NewID()}), (std::map<std::string, int64_t>{{item, 750}}));
  std::string rc = db().QueryRow(ctx_, "SELECT revenue_class_id FROM items WHERE id = ?", {item})->Text(0);
  EXPECT_EQ(WORevenueClassCodes(ctx_, db(), marina_, {rc})[rc], "M1");

  // Hours: approved time entries and the estimates of tasks not cancelled, per order.
  WorkOrder o = AddWorkOrder(1), idle = AddWorkOrder(2);
  std::string employee = NewID();
  db().Exec(ctx_,
            "INSERT INTO employees (id, marina_id, code, first_name, last_name, created_at, "
            "updated_at) VALUES (?, ?, 'E1', 'Mario', 'Rossi', ?, ?)",
            {employee, marina_.ID(), now_, now_});
  struct Entry {
    const char* status;
    int64_t hours;
  };
  // Only approved entries count: 1500 + 2250 = 3750, without the 9000 still submitted.
  for (Entry e : {Entry{"approved", 1500}, Entry{"approved", 2250}, Entry{"submitted", 9000}}) {
    db().Exec(ctx_,
              "INSERT INTO timesheets (id, marina_id, employee_id, work_order_id, work_date, "
              "hours_milli, source, status, cost_rate_cents, cost_cents, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, '2026-03-02', ?, 'manual', ?, 0, 0, ?, ?)",
              {NewID(), marina_.ID(), employee, o.id, e.hours, e.status, now_, now_});
  }
  int seq = 0;
  // The cancelled task is left out, so the estimate is 4000 + 1000 = 5000.
  for (Entry e : {Entry{"todo", 4000}, Entry{"cancelled", 8000}, Entry{"in_progress", 1000}}) {
    db().Exec(ctx_,
              "INSERT INTO work_tasks (id, marina_id, work_order_id, seq, title, "
              "estimated_hours_milli, status, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, 'Lavoro', ?, ?, ?, ?)",
              {NewID(), marina_.ID(), o.id, ++seq, e.hours, e.status, now_, now_});
  }
  // The idle order has no entries and so no key in the result; callers have to treat a missing
  // order as zero hours.
  EXPECT_EQ(WOApprovedHours(ctx_, db(), marina_, {o.id, idle.id}),
            (std::map<std::string, int64_t>{{o.id, 3750}}));
  EXPECT_EQ(WOEstimatedHours(ctx_, db(), marina_, {o.id, idle.id, "x"}),
            (std::map<std::string, int64_t>{{o.id, 5000}}));
  EXPECT_TRUE(WOApprovedHours(ctx_, db(), other_, {o.id}).empty());

  // A total beyond 64 bits is an error, not a wrapped number.
  db().Exec(ctx_, "UPDATE timesheets SET hours_milli = ? WHERE work_order_id = ? AND status = 'approved'",
            {INT64_MAX - 1, o.id});
  EXPECT_THROW(WOApprovedHours(ctx_, db(), marina_, {o.id}), Error);
}

TEST_P(WorkOrderStoreTest, CatalogRulesOfActiveListsOnTheDay) {
  std::string item = AddWOItemAndType(nullptr);
  auto add_list = [&](const char* code, int from_month, int to_month) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO price_lists (id, marina_id, code, name, valid_from, valid_to, "
              "created_at, updated_at) VALUES (?, ?, ?, '{}', ?, ?, ?, ?)",
              {id, marina_.ID(), code, calendar::Date::FromCivil(2026, from_month, 1),
               calendar::Date::FromCivil(2026, to_month, 28), now_, now_});
    return id;
  };
  auto add_rule = [&](const std::string& list, int seq, const char* stage, int priority) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO price_rules (id, marina_id, price_list_id, seq, stage, name, item_id, "
              "priority, body, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 'R', ?, ?, '{}', ?, ?)",
              {id, marina_.ID(), list, seq, stage, item, priority, now_, now_});
    return id;
  };
  // One list per reason to be kept or dropped: MAR is active on the day asked for, APR is active
  // but covers another month, and DRAFT covers the day but is not activated below.
  std::string march = add_list("MAR", 3, 3), april = add_list("APR", 4, 4), draft = add_list("DRAFT", 3, 3);
  std::string low = add_rule(march, 1, "base", 1), high = add_rule(march, 2, "base", 5);
  // Has the highest priority in the March list, yet must not appear, because only rules of the
  // base stage are wanted.
  add_rule(march, 3, "modifier", 9);
  std::string tie = add_rule(march, 4, "base", 1);
  add_rule(april, 1, "base", 9);
  add_rule(draft, 1, "base", 9);
  for (const std::string& list : {march, april}) {
    db().Exec(ctx_, "UPDATE price_lists SET status = 'active', content_sha256 = 'x' WHERE id = ?",
              {list});
  }
  std::vector<PriceRule> rules =
      WOCatalogRules(ctx_, db(), marina_, item, calendar::Date::FromCivil(2026, 3, 10));
  std::vector<std::string> ids;
  for (const PriceRule& r : rules) ids.push_back(r.id);
  // Higher priority comes first, so the rule with 5 leads. The other two share priority 1, and
  // there the later rule, number 4, goes before number 1.
  EXPECT_EQ(ids, (std::vector<std::string>{high, tie, low}));
  EXPECT_TRUE(WOCatalogRules(ctx_, db(), other_, item, calendar::Date::FromCivil(2026, 3, 10)).empty());
  EXPECT_TRUE(WOCatalogRules(ctx_, db(), marina_, "x", calendar::Date::FromCivil(2026, 3, 10)).empty());
}

// GoogleTest runs the bodies of a TEST_P suite only once that suite is instantiated, and
// instantiating a base fixture does not cover a derived one, so each of the two has its own line.
VORLO_STORE_SUITE(WorkOrderStoreTest);
VORLO_STORE_SUITE(WOBillingStoreTest);

}  // namespace
}  // namespace vorlo::store
