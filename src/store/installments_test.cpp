/*
 * Runs the instalment store against the database of the contract fixture, and against a second
 * marina to show that rows do not cross over. A test stores contracts, builds rows in memory with
 * NewInst, changes the fields its case is about, inserts them and compares what the store reads
 * back. Ids are generated, so wherever the store sorts by id the expected order is worked out in
 * the test as well. CountingRunner shows which calls must end without a statement. The race test
 * needs real transactions on several threads, and the last test reads PostgreSQL's query plan.
 */
#include "store/installments.h"

#include <algorithm>
#include <atomic>
#include <tuple>
#include <thread>

#include "store/contracts_fixture_test.h"
#include "store/identity_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;
using calendar::Date;

class InstallmentsTest : public ContractStoreTest {
 protected:
  // Builds a row in memory; nothing is stored until InsertInstallments gets it. The issue day is
  // ten days before the due day, so a row due on 10 May is to be issued on 30 April. The version
  // stays at the struct's default of 1, from which the tests count the raises.
  Installment NewInst(const Contract& c, int64_t plan, int64_t seq, Date due,
                      int64_t amount = 1000) {
    Installment i;
    i.id = NewID();
    i.marina_id = c.marina_id;
    i.contract_id = c.id;
    i.plan_version = plan;
    i.seq = seq;
    i.kind = "installment";
    i.issue_on = due.AddDays(-10);
    i.due_on = due;
    i.amount_cents = amount;
    i.status = "scheduled";
    i.created_at = i.updated_at = now_;
    return i;
  }
  // Keeps the order of the rows, so a comparison of ids also checks how the store sorted them.
  std::vector<std::string> InstIDs(const std::vector<Installment>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
  }
  using V = std::vector<std::string>;
};

// Covers the insert and the three reads: input that needs no statement, inserts that must fail as
// a whole, and a round trip of full rows.
TEST_P(InstallmentsTest, PlansStoreWholeOrNotAtAllAndReadByContract) {
  Contract c = AddContract();
  Contract d = AddContract();
  // The four calls below have nothing valid to ask for: an empty list or only malformed ids. Each
  // must be answered without reaching the database, which the count of 0 confirms.
  CountingRunner counting(db());
  InsertInstallments(ctx_, counting, {});
  EXPECT_TRUE(InstallmentsOfContracts(ctx_, counting, marina_, false, {"bad"}).empty());
  EXPECT_TRUE(InstallmentsByIDs(ctx_, counting, marina_, {"bad", ""}).empty());
  ExpectErr([&] { GetInstallment(ctx_, counting, marina_, "bad"); }, kErrNotFound);
  EXPECT_EQ(counting.statements, 0);

  // Two rows sharing plan and seq: conflict, none stored.
  ExpectErr([&] {
    // The ids and due days differ, so the clash lies in the shared contract, plan 1 and seq 1. The
    // first row would be valid alone; that it is missing afterwards shows that the insert keeps
    // all rows or none.
    InsertInstallments(ctx_, db(), {NewInst(c, 1, 1, ContractDay(3, 1)),
                                    NewInst(c, 1, 1, ContractDay(4, 1))});
  }, kErrConflict, "repeated seq");
  EXPECT_TRUE(InstallmentsOfContracts(ctx_, db(), marina_, false, {c.id}).empty());

  // Check violations pass as the database's own, nothing stored.
  struct Case {
    const char* what;
    void (*change)(Installment&);
  };
  // Each entry spoils an otherwise valid row. The second "paid" case names a settlement source, so
  // it gets past the lack that the first one tests and still has no settlement time.
  const Case bad[] = {
      {"issue after due", [](Installment& i) { i.issue_on = i.due_on.AddDays(1); }},
      {"negative amount", [](Installment& i) { i.amount_cents = -1; }},
      {"paid without settlement", [](Installment& i) { i.status = "paid"; }},
      {"paid without time", [](Installment& i) { i.status = "paid"; i.settlement_source = "manual"; }},
      {"unknown kind", [](Installment& i) { i.kind = "bonus"; }},
  };
  for (const Case& k : bad) {
    // A new row for each case, so that one case's change does not carry over into the next.
    Installment i = NewInst(c, 1, 1, ContractDay(3, 1));
    k.change(i);
    try {
      // The valid row with seq 2 goes into the same insert as the spoiled one, so the empty read
      // after the catch shows that it was turned away too.
      InsertInstallments(ctx_, db(), {NewInst(c, 1, 2, ContractDay(4, 1)), i});
      ADD_FAILURE() << k.what << ": stored";
    } catch (const Error& e) {
      // A broken check must stay distinguishable from a repeated key, since callers may treat
      // kErrConflict as a duplicate.
      EXPECT_FALSE(errors::Is(e, kErrConflict)) << k.what;
    }
    EXPECT_TRUE(InstallmentsOfContracts(ctx_, db(), marina_, false, {c.id}).empty()) << k.what;
  }

  // Fills the charge and all settlement fields but leaves issued_at and overdue_notified_at at
  // zero, so comparing whole rows tests stored values as well as NULL read back as empty.
  Installment paid = NewInst(c, 1, 1, ContractDay(2, 1));
  paid.kind = "deposit";
  paid.status = "paid";
  paid.settlement_source = "manual";
  paid.settlement_method = "bank_transfer";
  paid.settlement_ref_enc = "v1:sealed";
  paid.settled_on = ContractDay(2, 2);
  paid.settled_at = now_;
  paid.settled_by_user_id = user_id_;
  paid.charge_id = NewID();
  // The cancelled row of plan 1 and the row of plan 2 that takes its place share a due day;
  // plan_version and status tell them apart.
  Installment old = NewInst(c, 1, 2, ContractDay(3, 1));
  old.status = "cancelled";
  old.replaced_by_plan = 2;
  old.cancelled_at = now_;
  Installment fresh = NewInst(c, 2, 1, ContractDay(3, 1));
  Installment other = NewInst(d, 1, 1, ContractDay(1, 15));
  // The rows go in out of order, so the order read back must come from the query and not from the
  // insert.
  InsertInstallments(ctx_, db(), {fresh, other, old, paid});
  std::vector<Installment> all = InstallmentsOfContracts(ctx_, db(), marina_, false, {c.id, d.id});
  // Within c the order is plan 1 seq 1, plan 1 seq 2, plan 2 seq 1. Whether d's single row comes
  // before or after these three depends on the generated contract ids, so the expected list is put
  // together both ways.
  std::vector<Installment> of_c = {paid, old, fresh};
  std::vector<Installment> want = c.id < d.id ? of_c : std::vector<Installment>{other};
  for (const auto& i : c.id < d.id ? std::vector<Installment>{other} : of_c) want.push_back(i);
  EXPECT_EQ(all, want);
  EXPECT_EQ(InstIDs(InstallmentsOfContracts(ctx_, db(), marina_, true, {c.id})),
            (V{paid.id, fresh.id}));
  EXPECT_EQ(GetInstallment(ctx_, db(), marina_, paid.id), paid);
  ExpectErr([&] { GetInstallment(ctx_, db(), other_, paid.id); }, kErrNotFound);
  // The third id is well formed but unknown. It yields no row and no error: three ids in, two rows
  // out.
  auto by_ids = InstallmentsByIDs(ctx_, db(), marina_, {fresh.id, paid.id, NewID()});
  ASSERT_EQ(by_ids.size(), 2u);
  EXPECT_LT(by_ids[0].id, by_ids[1].id);
  ExpectErr([&] { InsertInstallments(ctx_, db(), {paid}); }, kErrConflict, "repeated id");
}

// Follows one row from scheduled through issued to noticed, and checks at each step that a second
// attempt changes nothing.
TEST_P(InstallmentsTest, IssueAndNoticeActOnceAndRunsPickTheirRows) {
  Contract c = NewContract("mooring");
  // A suspended contract still has its instalments issued, so the rows expected below also prove
  // that DueToIssue does not ask for active contracts alone.
  c.status = "suspended";
  InsertContract(ctx_, db(), c);
  Date d = ContractDay(5, 10);
  // The rows of unsigned contracts are never due to issue.
  for (std::string_view status : {"draft", "awaiting_signature"}) {
    // These rows have the same issue day as row a below, so the status of their contract is all
    // that keeps them out of DueToIssue.
    Contract u = NewContract("mooring");
    u.status = std::string(status);
    InsertContract(ctx_, db(), u);
    InsertInstallments(ctx_, db(), {NewInst(u, 1, 1, d)});
  }
  Installment a = NewInst(c, 1, 1, d);          // issue_on d - 10
  Installment b = NewInst(c, 1, 2, d.AddDays(1));  // issue_on d - 9
  Installment late = NewInst(c, 1, 3, d.AddDays(30));
  // Shares its issue day with a; its status alone must keep it from being listed or issued.
  Installment cancelled = NewInst(c, 1, 4, d);
  cancelled.status = "cancelled";
  cancelled.cancelled_at = now_;
  InsertInstallments(ctx_, db(), {a, b, late, cancelled});

  // The issue day counts as due: on d - 9 both a (d - 10) and b (d - 9) are listed, while late
  // waits until d + 20. With limit 1 the earliest issue day wins, and on d - 10 only a is left.
  EXPECT_EQ(InstIDs(DueToIssue(ctx_, db(), marina_, 0, d.AddDays(-9))), (V{a.id, b.id}));
  EXPECT_EQ(InstIDs(DueToIssue(ctx_, db(), marina_, 1, d.AddDays(-9))), V{a.id});
  EXPECT_EQ(InstIDs(DueToIssue(ctx_, db(), marina_, 0, d.AddDays(-10))), V{a.id});

  // The 15 microseconds set t1 apart from the creation time and would be lost if the store kept a
  // coarser time.
  Time t1 = now_ + std::chrono::microseconds(15);
  EXPECT_TRUE(IssueInstallmentRow(ctx_, db(), marina_, a.id, t1));
  // The row is no longer scheduled, so the call an hour later finds nothing to change. The check
  // of issued_at against t1 below shows that the first time was kept.
  EXPECT_FALSE(IssueInstallmentRow(ctx_, db(), marina_, a.id, t1 + std::chrono::hours(1)));
  EXPECT_FALSE(IssueInstallmentRow(ctx_, db(), marina_, cancelled.id, t1));
  EXPECT_FALSE(IssueInstallmentRow(ctx_, db(), marina_, NewID(), t1));
  // Row b is scheduled and could be issued, so the refusal comes from the scope's marina. It is
  // still listed as due further down.
  EXPECT_FALSE(IssueInstallmentRow(ctx_, db(), other_, b.id, t1));
  Installment issued = GetInstallment(ctx_, db(), marina_, a.id);
  EXPECT_EQ(issued.status, "issued");
  EXPECT_EQ(issued.issued_at, UTC(t1));
  EXPECT_EQ(issued.version, 2);
  // The day lies past every issue day, so a is missing because it has been issued, not because of
  // its date.
  EXPECT_EQ(InstIDs(DueToIssue(ctx_, db(), marina_, 0, d.AddDays(100))), (V{b.id, late.id}));

  // Overdue: issued and due before the day, not yet notified; not a row due on the day.
  EXPECT_TRUE(OverdueToNotify(ctx_, db(), marina_, 0, d).empty());
  EXPECT_EQ(InstIDs(OverdueToNotify(ctx_, db(), marina_, 0, d.AddDays(1))), V{a.id});
  EXPECT_TRUE(MarkOverdueNotified(ctx_, db(), marina_, a.id, t1));
  EXPECT_FALSE(MarkOverdueNotified(ctx_, db(), marina_, a.id, t1));
  Installment noticed = GetInstallment(ctx_, db(), marina_, a.id);
  EXPECT_EQ(noticed.overdue_notified_at, UTC(t1));
  EXPECT_EQ(noticed.version, 2) << "the notice does not raise the version";
  EXPECT_TRUE(OverdueToNotify(ctx_, db(), marina_, 0, d.AddDays(1)).empty());
}

// Cancels in three steps on one contract: nothing to cancel, then the scheduled rows with a
// successor plan, then the issued row without one.
TEST_P(InstallmentsTest, CancelTakesOnlyTheGivenStatusesAndSetsTheSuccessor) {
  Contract c = AddContract();
  Installment s1 = NewInst(c, 1, 1, ContractDay(3, 1));
  Installment s2 = NewInst(c, 1, 2, ContractDay(4, 1));
  Installment iss = NewInst(c, 1, 3, ContractDay(2, 1));
  iss.status = "issued";
  iss.issued_at = now_;
  // A contract without rows gives an empty list and not an error. The same holds just below when
  // rows exist but none has the status asked for.
  EXPECT_TRUE(CancelInstallments(ctx_, db(), marina_, 2, c.id, {"scheduled"}, now_).empty());
  InsertInstallments(ctx_, db(), {s1, s2, iss});
  EXPECT_TRUE(CancelInstallments(ctx_, db(), marina_, 2, c.id, {"partially_paid"}, now_).empty());
  EXPECT_EQ(GetInstallment(ctx_, db(), marina_, s1.id).version, 1) << "nothing written";

  Time at = now_ + std::chrono::minutes(5);
  // The cancelled ids come back in ascending order, which need not be the order of seq, so the
  // expected ids are sorted first.
  V want = {s1.id, s2.id};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(CancelInstallments(ctx_, db(), marina_, 2, c.id, {"scheduled"}, at), want);
  for (const std::string& id : want) {
    Installment i = GetInstallment(ctx_, db(), marina_, id);
    EXPECT_EQ(i.status, "cancelled");
    EXPECT_EQ(i.replaced_by_plan, std::optional<int64_t>(2));
    EXPECT_EQ(i.cancelled_at, at);
    EXPECT_EQ(i.version, 2);
  }
  EXPECT_EQ(GetInstallment(ctx_, db(), marina_, iss.id).status, "issued");
  // Without a successor, issued rows too.
  EXPECT_EQ(CancelInstallments(ctx_, db(), marina_, std::nullopt, c.id, {"scheduled", "issued"}, at),
            V{iss.id});
  EXPECT_FALSE(GetInstallment(ctx_, db(), marina_, iss.id).replaced_by_plan.has_value());
}

// Three contracts set the filters apart: held belongs to customer_ and lies in the berth group,
// billed is only paid for by customer_, and foreign has nothing to do with customer_.
TEST_P(InstallmentsTest, ListsFilterAndPageByDueDay) {
  std::string map = AddContractMap(marina_);
  std::string berth = AddContractBerth(marina_, map, "A1");
  std::string group = NewID();
  db().Exec(ctx_,
            "INSERT INTO berth_groups (id, marina_id, code, name, created_at, updated_at) "
            "VALUES (?, ?, 'G1', '{\"it\":\"Pontile\"}', ?, ?)",
            {group, marina_.ID(), now_, now_});
  db().Exec(ctx_,
            "INSERT INTO berth_group_members (id, marina_id, group_id, map_id, resource_type, "
            "resource_id, created_at) VALUES (?, ?, ?, ?, 'berth', ?, ?)",
            {NewID(), marina_.ID(), group, map, berth, now_});
  Contract held = AddContract();  // customer_, with a berth line in the group
  // This line is what ties the contract to the group: contract to berth line, line to berth, berth
  // to group member. The other two contracts have no such line.
  InsertContractLines(ctx_, db(), {NewLine(held, 1, "berth", berth)});
  Contract billed = NewContract();
  billed.customer_id = customer2_;
  billed.billing_customer_id = customer_;
  InsertContract(ctx_, db(), billed);
  Contract foreign = NewContract();
  foreign.customer_id = customer2_;
  InsertContract(ctx_, db(), foreign);

  // With 1 June as today, the issued row of 1 May is overdue and the one due on 1 June is not yet.
  // The partly paid and the scheduled row are also due on 1 May, but their status keeps them out
  // of "overdue".
  Date today = ContractDay(6, 1);
  Installment overdue = NewInst(held, 1, 1, ContractDay(5, 1));
  overdue.status = "issued";
  Installment due_today = NewInst(held, 1, 2, today);
  due_today.status = "issued";
  Installment partly = NewInst(billed, 1, 1, ContractDay(5, 1));
  partly.status = "partially_paid";
  Installment cancelled = NewInst(billed, 1, 2, ContractDay(5, 2));
  cancelled.status = "cancelled";
  Installment later = NewInst(foreign, 1, 1, ContractDay(5, 1));
  InsertInstallments(ctx_, db(), {overdue, due_today, partly, cancelled, later});

  // Takes the filter by value, so setting today here leaves the caller's filter untouched. Limit 0
  // asks for all rows.
  auto list = [&](InstallmentRowFilter f) {
    f.today = today;
    return InstIDs(AllInstallmentRows(ctx_, db(), marina_, 0, f));
  };
  // Rows of one due day come by id.
  auto by_due = [&](std::vector<Installment> rows) {
    // Repeats the store's order, due day and then id, because three of the rows share a due day
    // and their ids are generated.
    std::sort(rows.begin(), rows.end(), [](const Installment& x, const Installment& y) {
      return std::tie(x.due_on, x.id) < std::tie(y.due_on, y.id);
    });
    return InstIDs(rows);
  };
  InstallmentRowFilter f;
  EXPECT_EQ(list(f), by_due({overdue, due_today, partly, later})) << "all but cancelled";
  f.status = "overdue";
  EXPECT_EQ(list(f), V{overdue.id});
  f.status = "cancelled";
  EXPECT_EQ(list(f), V{cancelled.id});
  f = {};
  f.customer_id = customer_;
  EXPECT_EQ(list(f), by_due({overdue, due_today, partly})) << "holder or billed";
  f = {};
  f.contract_id = foreign.id;
  EXPECT_EQ(list(f), V{later.id});
  f = {};
  f.group_id = group;
  // The group selects contracts, not single rows, so both instalments of held are listed.
  EXPECT_EQ(list(f), by_due({overdue, due_today}));
  f = {};
  // Both ends of the range count. The row due on 1 June sits on the upper end and is listed; the
  // cancelled row of 2 May sits on the lower end and is left out by the empty status alone.
  f.from = ContractDay(5, 2);
  f.to = today;
  EXPECT_EQ(list(f), V{due_today.id});
  EXPECT_EQ(AllInstallmentRows(ctx_, db(), marina_, 2, {}).size(), 2u);

  CountingRunner counting(db());
  // The unary plus turns each lambda into a plain function pointer. Without it the three would
  // have different types and could not stand in one braced list.
  for (auto set : {+[](InstallmentRowFilter& x) { x.contract_id = "x"; },
                   +[](InstallmentRowFilter& x) { x.customer_id = "x"; },
                   +[](InstallmentRowFilter& x) { x.group_id = "x"; }}) {
    InstallmentRowFilter bad;
    set(bad);
    EXPECT_TRUE(AllInstallmentRows(ctx_, counting, marina_, 0, bad).empty());
    Page<Installment> p = ListInstallmentRows(ctx_, counting, marina_, 10, bad, "");
    EXPECT_TRUE(p.items.empty());
    EXPECT_TRUE(p.next_cursor.empty());
  }
  EXPECT_EQ(counting.statements, 0);

  // Limit 2 over the four live rows, three of them due on one day.
  InstallmentRowFilter every;
  every.status = "";
  V seen;
  std::string cursor;
  int pages = 0;
  // The first page ends between rows due on the same day, so the next can only go on correctly by
  // comparing ids as well. The bound of 10 ends the loop should the cursor never run out.
  do {
    Page<Installment> p = ListInstallmentRows(ctx_, db(), marina_, 2, every, cursor);
    for (const auto& i : p.items) seen.push_back(i.id);
    cursor = p.next_cursor;
    ++pages;
  } while (!cursor.empty() && pages < 10);
  EXPECT_EQ(seen, by_due({overdue, due_today, partly, later}));
  // Four rows at two a page fill the second page exactly, and it must still come without a cursor;
  // otherwise a third, empty page would be read.
  EXPECT_EQ(pages, 2);

  // A cursor whose row is gone, or of another marina, or malformed.
  Page<Installment> first = ListInstallmentRows(ctx_, db(), marina_, 1, every, "");
  ASSERT_FALSE(first.next_cursor.empty());
  ExpectErr([&] { ListInstallmentRows(ctx_, db(), other_, 1, every, first.next_cursor); },
            kErrInvalidCursor, "other marina");
  // The cursor leads back to its row to read the due day again. With the row deleted there is no
  // place to go on from, so an error is due instead of a guess.
  db().Exec(ctx_, "DELETE FROM installments WHERE id = ?", {first.items[0].id});
  ExpectErr([&] { ListInstallmentRows(ctx_, db(), marina_, 1, every, first.next_cursor); },
            kErrInvalidCursor, "row gone");
  ExpectErr([&] { ListInstallmentRows(ctx_, db(), marina_, 1, every, "zz"); }, kErrInvalidCursor);
}

// Three separate subjects: the overdue test, the write of a plan into its contract, and the berth
// lookup.
TEST_P(InstallmentsTest, OverdueTestPlanWriterAndBerthCodes) {
  Contract held = AddContract();
  Contract billed = NewContract();
  billed.customer_id = customer2_;
  billed.billing_customer_id = customer_;
  InsertContract(ctx_, db(), billed);
  Date day = ContractDay(6, 1);
  // The issued row lies on the contract that customer2_ holds and customer_ is billed for; the
  // contract customer_ holds has only a partly paid row. So customer_ has nothing overdue and
  // customer2_ does.
  Installment a = NewInst(billed, 1, 1, ContractDay(5, 1));
  a.status = "issued";
  Installment b = NewInst(held, 1, 1, ContractDay(5, 1));
  b.status = "partially_paid";
  InsertInstallments(ctx_, db(), {a, b});
  EXPECT_FALSE(OverdueInstallmentExists(ctx_, db(), marina_, customer_, "", day))
      << "billed customers and partially paid rows do not count";
  EXPECT_TRUE(OverdueInstallmentExists(ctx_, db(), marina_, customer2_, "", day));
  EXPECT_TRUE(OverdueInstallmentExists(ctx_, db(), marina_, customer_, billed.id, day))
      << "a contract id overrides the customer";
  // The row is due on the very day asked about, and only a due day before it counts.
  EXPECT_FALSE(OverdueInstallmentExists(ctx_, db(), marina_, customer2_, billed.id, ContractDay(5, 1)));

  // These changes are in memory only until SetContractPlan writes them. The contract read back
  // shows which fields that call stores.
  held.policy = JSON(R"({"plan":"monthly"})");
  held.total_cents = 4200;
  held.price_snapshot = JSON(R"({"total":4200})");
  held.installment_plan_version = 3;
  held.status = "active";  // not written by the plan writer
  Time at = now_ + std::chrono::hours(2);
  SetContractPlan(ctx_, db(), marina_, held, at);
  // The call also sets updated_at in the caller's own contract, so that it matches the stored row.
  EXPECT_EQ(held.updated_at, at);
  Contract got = GetContract(ctx_, db(), marina_, held.id);
  EXPECT_EQ(got.total_cents, 4200);
  EXPECT_EQ(got.installment_plan_version, 3);
  // Compared in compact form, so the check does not hang on how the stored JSON is spaced.
  EXPECT_EQ(got.price_snapshot.Compact().bytes(), R"({"total":4200})");
  EXPECT_EQ(got.updated_at, at);
  EXPECT_EQ(got.status, "draft");
  EXPECT_EQ(got.version, 1);

  std::string map = AddContractMap(marina_);
  std::string b1 = AddContractBerth(marina_, map, "A1");
  // The lower-case code must come back as it was stored, not folded to upper case.
  std::string b2 = AddContractBerth(marina_, map, "a2", false);
  // A berth of the other marina, which must not turn up in the map.
  AddContractBerth(other_, AddContractMap(other_), "X9");
  std::map<std::string, std::string> want = {{"A1", b1}, {"a2", b2}};
  EXPECT_EQ(BerthIDsByCode(ctx_, db(), marina_), want);
}

TEST_P(InstallmentsTest, RacingRunsActOnceAndCancelNeverMeetsIssue) {
  Contract c = AddContract();
  Installment i = NewInst(c, 1, 1, ContractDay(3, 1));
  i.status = "issued";
  Installment j = NewInst(c, 1, 2, ContractDay(4, 1));
  InsertInstallments(ctx_, db(), {i, j});
  const MarinaScope scope = marina_;
  // Eight runs try to stamp the same row, and the update's own guard must let exactly one of them
  // report success. The same is then asked of issuing a scheduled row.
  EXPECT_EQ(idtest::Race(db(), 8, [&](const Context& cx, Tx& tx) {
              return MarkOverdueNotified(cx, tx, scope, i.id, now_);
            }), 1);
  EXPECT_EQ(idtest::Race(db(), 8, [&](const Context& cx, Tx& tx) {
              return IssueInstallmentRow(cx, tx, scope, j.id, now_);
            }), 1);

  // Cancel racing issue on one plan, many rounds: no row ends both issued and cancelled, and
  // the loser's transaction changes nothing.
  for (int round = 0; round < 6; ++round) {
    // Each round needs a plan of its own, because the one before leaves its rows issued or
    // cancelled.
    Contract k = AddContract();
    std::vector<Installment> plan = {NewInst(k, 1, 1, ContractDay(3, 1)),
                                     NewInst(k, 1, 2, ContractDay(4, 1))};
    InsertInstallments(ctx_, db(), plan);
    // Both threads count themselves in and spin until the other has arrived, so that the
    // transactions start close together. Without this the first thread could often finish before
    // the second begins.
    std::atomic<int> ready{0};
    std::atomic<bool> issued{false}, cancelled{false};
    std::thread issuer([&] {
      Context cx;
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      issued = db().RunInTx(cx, [&](const Context& c2, Tx& tx) {
        return IssueInstallmentRow(c2, tx, scope, plan[0].id, now_);
      });
    });
    std::thread canceller([&] {
      Context cx;
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      // An exception that leaves a thread's function ends the whole program, so the error of a
      // lost race is caught here and checked for its kind.
      try {
        db().RunInTx(cx, [&](const Context& c2, Tx& tx) {
          CancelInstallments(c2, tx, scope, 2, k.id, {"scheduled"}, now_);
        });
        // Reached only once RunInTx has returned without an error; a transaction that was rolled
        // back leaves the flag false.
        cancelled = true;
      } catch (const Error& e) {
        EXPECT_TRUE(errors::Is(e, kErrVersionMismatch)) << e.what();
      }
    });
    issuer.join();
    canceller.join();
    Installment first = GetInstallment(ctx_, db(), marina_, plan[0].id);
    Installment second = GetInstallment(ctx_, db(), marina_, plan[1].id);
    // Both flags may be true: when the issue comes first and the cancel then reads only the second
    // row, the first ends issued and the second cancelled. Both false would mean that each run
    // gave way to the other.
    EXPECT_TRUE(issued || cancelled) << "round " << round;
    // The issue either came first (the cancel then takes only the other row, or loses) or
    // found its row cancelled; never both on one row.
    if (issued) {
      EXPECT_EQ(first.status, "issued") << round;
      EXPECT_EQ(first.cancelled_at, Time{}) << round;
    } else {
      EXPECT_EQ(first.status, "cancelled") << round;
      EXPECT_EQ(first.issued_at, Time{}) << round;
    }
    // A cancel that lost may already have updated the second row before it noticed. Status
    // "scheduled" and version 1 show that the rollback undid that.
    if (cancelled) {
      EXPECT_EQ(second.status, "cancelled") << round;
    } else {
      EXPECT_EQ(second.status, "scheduled") << "the loser changed nothing, round " << round;
      EXPECT_EQ(second.version, 1) << round;
    }
  }
}

TEST_P(InstallmentsTest, DueToIssueReadsThePartialIndex) {
  if (!pg()) GTEST_SKIP() << "the plan is checked on PostgreSQL";
  std::string plan;
  // SET LOCAL lasts until the end of the transaction, so the setting and the EXPLAIN must share
  // one, and later statements are not affected.
  db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
    // The table is tiny here: forbid the sequential scan so the planner shows its index choice.
    tx.Exec(c, "SET LOCAL enable_seqscan = off");
    // EXPLAIN returns the plan as text, one line a row, without running the query. The query is
    // written out here and must be kept in step with DueToIssue by hand. PostgreSQL uses a partial
    // index only if the query's conditions imply the index's own, hence the literal status.
    tx.QueryEach(c,
                 Statement("EXPLAIN SELECT i.id FROM installments AS i WHERE i.marina_id = ? AND "
                           "i.status = 'scheduled' AND i.issue_on <= ? ORDER BY i.issue_on, i.id",
                           {marina_.ID(), ContractDay(6, 1)}),
                 [&](const Row& r) { plan += r.Text(0) + "\n"; });
  });
  EXPECT_NE(plan.find("installments_issue_idx"), std::string::npos) << plan;
}

VORLO_STORE_SUITE(InstallmentsTest);

}  // namespace
}  // namespace vorlo::store
