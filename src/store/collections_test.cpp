/*
 * Checks the collection queries against rows seeded by the fixture's factories, with raw SQL where
 * a test needs a state those factories do not produce. A typical test puts rows that qualify
 * beside near misses, such as a charge due one day too late or an exclusion that ended yesterday,
 * and compares ids, sums or whole rows. Repeating a read with other_ shows that the marina filter
 * holds, and CountingRunner shows that an answer known in advance costs no statement. Expected
 * orders rely on ids from NewID growing in the order of creation, so the order in which a test
 * adds its rows matters.
 */
#include "store/collections.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "store/collections_fixture_test.h"
#include "store/identity_test.h"
#include "store/payment_matches.h"
#include "store/payments.h"

namespace vorlo::store {
namespace {

using Ids = std::vector<std::string>;

// The helpers write straight to db() and return the object as inserted, so a test that later
// changes a row by SQL must read it again to see the change.
class CollectionsTest : public CollectionStoreTest {
 protected:
  // A charge of the contract (none when empty) due on the day.
  Charge AddDueCharge(const std::string& contract_id, calendar::Date due, int64_t total = 12200,
                      std::string origin = "manual") {
    Charge c = NewCharge(total, std::move(origin));
    c.contract_id = contract_id;
    c.due_on = due;
    // Pulls the issue day back when the due day lies before it, so that an overdue charge is never
    // due before it was issued; a later due day leaves the factory's issue day alone.
    c.issued_on = std::min(due, c.issued_on);
    return AddCharge(c);
  }

  Contract AddContractIn(std::string kind, std::string status) {
    Contract c = AddContract(std::move(kind));
    // The status is written by SQL, so a test can start from "suspended" or "confirmed" without
    // walking the contract there; the returned copy gets the same status.
    db().Exec(ctx_, "UPDATE contracts SET status = ? WHERE id = ?", {status, c.id});
    c.status = status;
    return c;
  }

  std::string ContractOfLine(const std::string& line_id) {
    // Allocations know their contract only through the line, hence this lookup. The row is
    // dereferenced unchecked, so the line must exist.
    return db().QueryRow(ctx_, "SELECT contract_id FROM contract_lines WHERE id = ?", {line_id})
        ->Text(0);
  }

  // A berth group with the one berth as member.
  std::string AddGroupOf(const std::string& berth) {
    std::string group = NewID();
    db().Exec(ctx_,
              "INSERT INTO berth_groups (id, marina_id, code, name, created_at, updated_at) "
              "VALUES (?, ?, ?, '{\"it\":\"Pontile\"}', ?, ?)",
              {group, marina_.ID(), group.substr(0, 8), now_, now_});
    // The member names the berth by type and id, the same pair a contract line carries. That
    // shared pair lets the group filter of the receivables reach a contract.
    db().Exec(ctx_,
              "INSERT INTO berth_group_members (id, marina_id, group_id, map_id, resource_type, "
              "resource_id, created_at) VALUES (?, ?, ?, ?, 'berth', ?, ?)",
              {NewID(), marina_.ID(), group, map_, berth, now_});
    return group;
  }

  Installment AddScheduled(const Contract& c, int64_t seq, calendar::Date due,
                           int64_t amount = 1000) {
    Installment i;
    i.id = NewID();
    i.marina_id = marina_.ID();
    i.contract_id = c.id;
    i.seq = seq;
    i.kind = "installment";
    // The issue day is ten days ahead of the due day, and the status stays "scheduled" whatever
    // the dates say, so the instalment counts as not yet turned into a charge.
    i.issue_on = due.AddDays(-10);
    i.due_on = due;
    i.amount_cents = amount;
    i.status = "scheduled";
    i.created_at = i.updated_at = now_;
    InsertInstallments(ctx_, db(), {i});
    return i;
  }
};
VORLO_STORE_SUITE(CollectionsTest);

TEST_P(CollectionsTest, ChargesByIDsKeepTheCallersOrder) {
  Charge a = AddCharge(), b = AddCharge();
  std::string foreign = NewID();
  std::string upper = b.id;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  std::vector<Charge> got =
      CollectChargesByIDs(ctx_, db(), marina_, {b.id, a.id, b.id, "bad", foreign});
  EXPECT_EQ(ChargeIDsOf(got), (Ids{b.id, a.id}));
  EXPECT_TRUE(CollectChargesByIDs(ctx_, db(), other_, {a.id}).empty());
  CountingRunner counting(db());
  // With no well-formed id left there is nothing to ask, so the count must stay at zero.
  EXPECT_TRUE(CollectChargesByIDs(ctx_, counting, marina_, {"bad", "x"}).empty());
  EXPECT_EQ(counting.statements, 0);
  EXPECT_EQ(CollectChargeLines(ctx_, db(), marina_, a.id).size(), 1u);
  EXPECT_TRUE(CollectChargeLines(ctx_, db(), other_, a.id).empty());
}

TEST_P(CollectionsTest, OpenChargesForTheReminderRun) {
  calendar::Date day = ChargeDay(4, 1);
  Charge due_today = AddDueCharge("", day);
  Charge earlier = AddDueCharge("", day.AddDays(-5));
  Charge later = AddDueCharge("", day.AddDays(1));
  Charge paid = AddDueCharge("", day);
  SetChargeColumns(paid, "payment_status = 'paid', paid_amount_cents = total_cents");
  Charge partly = AddDueCharge("", day);
  SetChargeColumns(partly, "payment_status = 'partially_paid', paid_amount_cents = 100");
  Charge cancelled = AddDueCharge("", day);
  SetChargeColumns(cancelled, "payment_status = 'cancelled'");
  AddDueCharge("", day, -500);  // a credit note
  Charge walk_in = NewCharge();
  // Open and due on the day, yet left out: a charge without a customer has nobody to remind.
  walk_in.customer_id.clear();
  walk_in.fiscal_mode = "receipt";
  walk_in.due_on = day;
  AddCharge(walk_in);
  Charge second_customer = NewCharge();
  second_customer.customer_id = customer2_;
  second_customer.due_on = day;
  AddCharge(second_customer);

  std::vector<Charge> got = OpenChargesForReminders(ctx_, db(), marina_, day);
  // The read sorts by customer id first, and which of the two ids is lower is not fixed here. If
  // customer_ comes first, its three charges lead: the one due five days earlier, then the two due
  // on the day by number, due_today having been created before partly. Otherwise the single charge
  // of customer2_ leads.
  Ids want_first = customer_ < customer2_ ? Ids{earlier.id, due_today.id, partly.id}
                                          : Ids{second_customer.id};
  Ids ids = ChargeIDsOf(got);
  // Nine charges were added. Five drop out: the one due tomorrow, the paid one, the cancelled one,
  // the negative one and the one without customer. Three of customer_ and one of customer2_
  // remain.
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_EQ(Ids(ids.begin(), ids.begin() + static_cast<ptrdiff_t>(want_first.size())),
            want_first);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), later.id), 0);
  EXPECT_TRUE(OpenChargesForReminders(ctx_, db(), other_, day).empty());
}

TEST_P(CollectionsTest, OverdueResidualsByContract) {
  calendar::Date today = ChargeDay(4, 15);
  Contract mooring = AddContractIn("mooring", "active");
  Contract charter = AddContractIn("charter", "suspended");
  Contract transit = AddContractIn("transit", "confirmed");
  Contract storage = AddContractIn("storage", "active");
  Contract clean = AddContractIn("mooring", "active");
  AddDueCharge(mooring.id, today.AddDays(-10), 10000);
  Charge partly = AddDueCharge(mooring.id, today.AddDays(-3), 5000);
  // Leaves a residual of 5000 - 1000 - 500 = 3500: credits reduce the debt just as payments do.
  SetChargeColumns(partly, "payment_status = 'partially_paid', paid_amount_cents = 1000, "
                           "credited_cents = 500");
  AddDueCharge(mooring.id, today, 999);  // due exactly on the bound
  // Distinct small totals make a wrong choice visible in the sum. Counting this held charge would
  // turn 13820 into 13827, and counting the one due on the bound would give 14819.
  Charge held = AddDueCharge(mooring.id, today.AddDays(-2), 7);
  AddExclusion(NewExclusion("", held.id, today));  // held on the day itself
  Charge lapsed = AddDueCharge(mooring.id, today.AddDays(-2), 20);
  // An exclusion still holds on its last day, as for the charge above; this one ended yesterday,
  // so its 20 cents count again.
  AddExclusion(NewExclusion("", lapsed.id, today.AddDays(-1)));
  Charge lifted = AddDueCharge(mooring.id, today.AddDays(-2), 300);
  DunningExclusion x = AddExclusion(NewExclusion("", lifted.id));
  // Lifting an exclusion that has no end day puts its 300 cents back into the sum at once.
  ASSERT_TRUE(RemoveDunningExclusion(ctx_, db(), marina_, x.id, "", now_));
  AddExclusion(NewExclusion(customer_, ""));  // customer exclusions do not count here
  AddDueCharge(charter.id, today.AddDays(-1), 4000);
  AddDueCharge(transit.id, today.AddDays(-1), 4000);
  AddDueCharge(storage.id, today.AddDays(-1), 4000);
  AddDueCharge("", today.AddDays(-1), 4000);

  // The transit and storage contracts are missing because of their kind, and the charge without a
  // contract belongs to no entry. The contract without charges has no entry either, rather than
  // one of zero.
  std::map<std::string, int64_t> want = {{mooring.id, 10000 + 3500 + 20 + 300},
                                         {charter.id, 4000}};
  EXPECT_EQ(OverdueByContract(ctx_, db(), marina_, today, today), want);
  EXPECT_TRUE(OverdueByContract(ctx_, db(), other_, today, today).empty());
  // The locking variant runs inside a transaction because its row locks last only until that ends.
  // It takes a contract of any kind, so the transit contract now gives 4000, and it answers 0
  // where the map has no entry.
  db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
    EXPECT_EQ(LockOverdueOfContract(c, tx, marina_, mooring.id, today, today), want[mooring.id]);
    EXPECT_EQ(LockOverdueOfContract(c, tx, marina_, transit.id, today, today), 4000);
    EXPECT_EQ(LockOverdueOfContract(c, tx, marina_, clean.id, today, today), 0);
    EXPECT_EQ(LockOverdueOfContract(c, tx, other_, mooring.id, today, today), 0);
  });
}

TEST_P(CollectionsTest, OverdueSumsBeyondSixtyFourBitsAreErrors) {
  calendar::Date today = ChargeDay(4, 15);
  Contract mooring = AddContractIn("mooring", "active");
  // This is 2^62. One such charge fits in 64 bits, but two make 2^63, one more than the largest
  // int64_t, so the addition alone is what fails.
  constexpr int64_t kHalf = std::numeric_limits<int64_t>::max() / 2 + 1;
  for (int i = 0; i < 2; ++i) {
    Charge c = NewCharge(12200);
    c.contract_id = mooring.id;
    c.due_on = today.AddDays(-1);
    c = AddCharge(c);
    // The charge is inserted with an ordinary amount and raised afterwards by SQL. Net moves with
    // the total and VAT drops to zero, so the three amounts still add up.
    db().Exec(ctx_, "UPDATE charges SET total_cents = ?, net_cents = ?, vat_cents = 0 WHERE id = ?",
              {kHalf, kHalf, c.id});
  }
  // Fails when fn returns normally. The error is recognised by a piece of its text, so words added
  // around it on the way up do no harm, while an exception of another type leaves the helper and
  // fails the test.
  auto expect_range_error = [&](const std::function<void()>& fn, std::string_view what) {
    try {
      fn();
      ADD_FAILURE() << what << ": no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("store: sum out of range"), std::string::npos)
          << what << ": " << e.what();
    }
  };
  expect_range_error([&] { OverdueByContract(ctx_, db(), marina_, today, today); },
                     "by contract");
  expect_range_error(
      [&] {
        // Here the error has to pass out through RunInTx, so this case also shows that the
        // transaction wrapper keeps the message.
        db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
          LockOverdueOfContract(c, tx, marina_, mooring.id, today, today);
        });
      },
      "of one contract");
}

TEST_P(CollectionsTest, LockedOverdueChargesHoldBackAPayment) {
  calendar::Date today = ChargeDay(4, 15);
  Contract mooring = AddContractIn("mooring", "active");
  Charge c = AddDueCharge(mooring.id, today.AddDays(-1), 5000);
  std::atomic<bool> paid{false};
  // Declared outside the transaction so that it can be joined after the commit. A join inside
  // would never return: the payer waits for this transaction to end, and the transaction would
  // wait for the payer.
  std::thread payer;
  db().RunInTx(ctx_, [&](const Context& cx, Tx& tx) {
    EXPECT_EQ(LockOverdueOfContract(cx, tx, marina_, mooring.id, today, today), 5000);
    payer = std::thread([&] {
      Context pctx;
      // The payment runs in its own thread, context and transaction, as a separate session would.
      // On PostgreSQL the row lock holds it back; the read takes no such lock on SQLite, so there
      // the wait has to come from the transactions themselves.
      db().RunInTx(pctx, [&](const Context& px, Tx& ptx) {
        EXPECT_TRUE(AddChargePaid(px, ptx, marina_, c.id, 5000, now_).ok);
      });
      paid = true;
    });
    // Gives the payer time to reach the charge. Had nothing held it back, the payment would
    // normally be finished by now and the flag set.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(paid.load()) << "the payment did not wait for the suspension decision";
  });
  payer.join();
  EXPECT_TRUE(paid.load());
  // Once the transaction has ended, the waiting payment goes through on the residual of 5000 and
  // closes the charge, so it was delayed and not refused.
  EXPECT_EQ(GetCharge(ctx_, db(), marina_, c.id).payment_status, "paid");
}

TEST_P(CollectionsTest, CustomerExclusionsAndContractsByStatus) {
  calendar::Date day = ChargeDay(4, 15);
  CountingRunner counting(db());
  EXPECT_FALSE(CustomerDunningExcluded(ctx_, counting, marina_, "", day));
  EXPECT_EQ(counting.statements, 0);
  std::string c2 = customer2_, c3 = AddCustomer(marina_), c4 = AddCustomer(marina_);
  AddExclusion(NewExclusion(customer_, "", day));
  AddExclusion(NewExclusion(c2, "", day.AddDays(-1)));
  DunningExclusion removed = AddExclusion(NewExclusion(c3, ""));
  ASSERT_TRUE(RemoveDunningExclusion(ctx_, db(), marina_, removed.id, user_id_, now_));
  AddExclusion(NewExclusion("", AddCharge().id));
  // Four customers, one answer each: an exclusion ending on the day itself still holds, one that
  // ended the day before does not, a removed one does not, and the last customer never had one.
  // The exclusion of a charge, which carries an empty customer id, must not reach any of them.
  struct Case {
    std::string customer;
    bool want;
  } cases[] = {{customer_, true}, {c2, false}, {c3, false}, {c4, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(CustomerDunningExcluded(ctx_, db(), marina_, c.customer, day), c.want) << c.customer;
  }
  EXPECT_FALSE(CustomerDunningExcluded(ctx_, db(), other_, customer_, day));

  Contract suspended = AddContractIn("mooring", "suspended");
  db().Exec(ctx_, "UPDATE contracts SET suspended_at = ?, suspend_reason = 'arrears' WHERE id = ?",
            {now_, suspended.id});
  Contract charter = AddContractIn("charter", "suspended");
  AddContractIn("storage", "suspended");
  AddContractIn("mooring", "active");
  std::vector<Contract> got =
      CollectContractsByStatus(ctx_, db(), marina_, {"mooring", "charter"}, "suspended");
  ASSERT_EQ(got.size(), 2u);
  // Built from a default Contract with just the fields the query reads, then compared as a whole.
  // A column added to the query, such as the contract number, would make this comparison fail.
  Contract want;
  want.id = suspended.id;
  want.kind = "mooring";
  want.status = "suspended";
  want.customer_id = customer_;
  want.suspended_at = now_;
  want.suspend_reason = "arrears";
  EXPECT_EQ(got[0], want);
  // The charter comes second because it was created later and the order is by id. The storage
  // contract fails on its kind and the active mooring on its status.
  EXPECT_EQ(got[1].id, charter.id);
}

TEST_P(CollectionsTest, OpenChargesOfCustomersAndContracts) {
  Contract k = AddContract();
  Charge a = AddDueCharge(k.id, ChargeDay(5, 1));
  Charge b = AddDueCharge("", ChargeDay(4, 1));
  Charge zero = AddDueCharge("", ChargeDay(4, 2));
  // Paid 200 plus credited total - 200 equals the total, so nothing is left although the status
  // still says partly paid. The reads must look at the residual and not at the status alone.
  SetChargeColumns(zero, "payment_status = 'partially_paid', paid_amount_cents = 200, "
                         "credited_cents = total_cents - 200");
  Charge paid = AddDueCharge("", ChargeDay(3, 1));
  SetChargeColumns(paid, "payment_status = 'paid', paid_amount_cents = total_cents");
  Charge credit = AddDueCharge("", ChargeDay(3, 2), -300);
  Charge cancelled = AddDueCharge("", ChargeDay(3, 3));
  SetChargeColumns(cancelled, "payment_status = 'cancelled'");
  Charge theirs = NewCharge();
  theirs.customer_id = customer2_;
  AddCharge(theirs);

  CountingRunner counting(db());
  // b was created after a but falls due a month earlier, so it comes first.
  EXPECT_EQ(ChargeIDsOf(OpenCustomerCharges(ctx_, db(), marina_, customer_, std::nullopt)),
            (Ids{b.id, a.id}));
  EXPECT_EQ(ChargeIDsOf(OpenCustomerCharges(ctx_, db(), marina_, customer_, Ids{a.id, zero.id})),
            Ids{a.id});
  // An empty list means "none of them", unlike nullopt, which means "no condition". This call and
  // the one on contracts below use the counting runner, and the shared count is checked after
  // both.
  EXPECT_TRUE(OpenCustomerCharges(ctx_, counting, marina_, customer_, Ids{}).empty());
  // An empty customer id takes in everyone: a, b and the charge of customer2_.
  EXPECT_EQ(ChargeIDsOf(OpenPositiveCharges(ctx_, db(), marina_, "", std::nullopt)).size(), 3u);
  EXPECT_EQ(ChargeIDsOf(OpenPositiveCharges(ctx_, db(), marina_, customer_, std::nullopt)),
            (Ids{b.id, a.id}));
  EXPECT_EQ(ChargeIDsOf(OpenPositiveCharges(ctx_, db(), marina_, "", Ids{k.id})), Ids{a.id});
  EXPECT_TRUE(OpenPositiveCharges(ctx_, counting, marina_, "", Ids{}).empty());
  EXPECT_EQ(counting.statements, 0);
  EXPECT_TRUE(OpenPositiveCharges(ctx_, db(), other_, "", std::nullopt).empty());
  Ids all = ChargeIDsOf(CustomerCharges(ctx_, db(), marina_, customer_));
  // Six charges belong to the customer and only the cancelled one is dropped. This list is a
  // history and not a list of debts, so paid, negative and fully covered charges stay in it.
  EXPECT_EQ(all.size(), 5u);
  EXPECT_EQ(std::count(all.begin(), all.end(), cancelled.id), 0);
  EXPECT_EQ(std::count(all.begin(), all.end(), credit.id), 1);
  EXPECT_EQ(std::count(all.begin(), all.end(), paid.id), 1);
}

TEST_P(CollectionsTest, ReceivableRowsMergeChargesAndScheduledInstalments) {
  std::string group = AddGroupOf(berth_);
  Contract grouped = AddContract();
  // Puts the contract on the berth of the group, which is how the "group" case below finds both
  // its charge and its instalment.
  InsertContractLines(ctx_, db(), {NewLine(grouped, 1, "berth", berth_)});
  // Held by one customer and billed to another. The receivable follows the billing customer, so a
  // filter on customer_ finds this contract's instalments and a filter on customer2_ finds
  // nothing.
  Contract billed = NewContract();
  billed.customer_id = customer2_;
  billed.billing_customer_id = customer_;
  InsertContract(ctx_, db(), billed);

  Charge manual = AddDueCharge("", ChargeDay(4, 10));
  Charge inst = AddDueCharge(grouped.id, ChargeDay(4, 10), 5000, "installment");
  SetChargeColumns(inst, "payment_status = 'partially_paid', paid_amount_cents = 1000");
  Installment sched = AddScheduled(grouped, 1, ChargeDay(4, 10), 3000);
  Installment billed_sched = AddScheduled(billed, 1, ChargeDay(5, 1), 2000);
  AddScheduled(billed, 2, ChargeDay(6, 1), 0 + 1);  // kept: amount above 0
  // Issued but without a charge, so it is in neither source of the receivables. It is the row that
  // IssuedInstallmentsWithoutCharge must return at the end of the test.
  Installment issued = AddIssuedInstallment(grouped, 2);

  // Filled by position, so these two rows depend on the field order of ReceivableRow. The last two
  // numbers are amount and residual: 5000 and 5000 - 1000 = 4000 for the charge, but 3000 twice
  // for the instalment, on which nothing can have been paid yet.
  ReceivableRow want_inst{"charge", inst.id, inst.number, customer_, grouped.id, "mooring",
                          grouped.year, grouped.number, "installment", inst.description,
                          inst.due_on, 5000, 4000};
  ReceivableRow want_sched{"scheduled_installment", sched.id, "", customer_, grouped.id,
                           "mooring", grouped.year, grouped.number, "installment", "",
                           sched.due_on, 3000, 3000};
  std::vector<ReceivableRow> all =
      ReceivableRows(ctx_, db(), marina_, {.include_charges = true, .include_scheduled = true});
  // Two charges and three scheduled instalments. The first three rows fall due on the same day,
  // which puts the order by id to the test across both sources.
  ASSERT_EQ(all.size(), 5u);
  // Same due day: by id, so in order of creation.
  EXPECT_EQ(all[0].id, manual.id);
  EXPECT_EQ(all[0].contract_id, "");
  EXPECT_EQ(all[0].contract_number, 0);
  EXPECT_EQ(all[1], want_inst);
  EXPECT_EQ(all[2], want_sched);
  EXPECT_EQ(all[3].id, billed_sched.id);
  EXPECT_EQ(all[3].customer_id, customer_);  // the billing customer

  auto ids = [&](ReceivableQuery q) {
    Ids out;
    for (const ReceivableRow& r : ReceivableRows(ctx_, db(), marina_, q)) out.push_back(r.id);
    return out;
  };
  // Each case sets one filter and the source flags; fields left out stay empty and add no
  // condition. Both bounds of the due range include 1 May, so the instalment of that day passes
  // "due from" and "due to". Origin "manual" drops the instalments even though their flag is set,
  // while "installment" keeps them beside the charge of that origin.
  struct Case {
    std::string name;
    ReceivableQuery q;
    Ids want;
  } cases[] = {
      {"charges only", {.include_charges = true}, {manual.id, inst.id}},
      {"due from", {.due_from = ChargeDay(5, 1), .include_charges = true, .include_scheduled = true},
       {billed_sched.id, all[4].id}},
      {"due to inclusive",
       {.due_to = ChargeDay(5, 1), .include_scheduled = true},
       {sched.id, billed_sched.id}},
      {"customer through billing", {.customer_id = customer_, .include_scheduled = true},
       {sched.id, billed_sched.id, all[4].id}},
      {"holder is not the billed one", {.customer_id = customer2_, .include_scheduled = true}, {}},
      {"contract", {.contract_id = grouped.id, .include_charges = true, .include_scheduled = true},
       {inst.id, sched.id}},
      {"group", {.group_id = group, .include_charges = true, .include_scheduled = true},
       {inst.id, sched.id}},
      {"origin installment",
       {.origin_type = "installment", .include_charges = true, .include_scheduled = true},
       {inst.id, sched.id, billed_sched.id, all[4].id}},
      {"origin manual",
       {.origin_type = "manual", .include_charges = true, .include_scheduled = true},
       {manual.id}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(c.q), c.want) << c.name;
  EXPECT_TRUE(ReceivableRows(ctx_, db(), other_, {.include_charges = true, .include_scheduled = true})
                  .empty());
  CountingRunner counting(db());
  // With both flags cleared a filter alone asks for nothing. With both set there is one statement
  // per source, hence the 2 below.
  EXPECT_TRUE(ReceivableRows(ctx_, counting, marina_, {.customer_id = customer_}).empty());
  EXPECT_EQ(counting.statements, 0);
  ReceivableRows(ctx_, counting, marina_, {.include_charges = true, .include_scheduled = true});
  EXPECT_EQ(counting.statements, 2);

  // Compared with the instalment as read back from the store, so the whole row must match. The
  // scheduled instalments of both contracts stay out.
  EXPECT_EQ(IssuedInstallmentsWithoutCharge(ctx_, db(), marina_, {grouped.id, billed.id}),
            std::vector<Installment>{GetInstallment(ctx_, db(), marina_, issued.id)});
  // The count still stands at 2 afterwards, so an empty contract list sends no statement.
  EXPECT_TRUE(IssuedInstallmentsWithoutCharge(ctx_, counting, marina_, {}).empty());
  EXPECT_EQ(counting.statements, 2);
}

// A plain TEST, as the sort works on rows in memory and needs no engine.
TEST(CollectionsSort, ReceivablesSortStablyByDueDayThenId) {
  auto row = [](std::string id, int day, std::string tag) {
    ReceivableRow r;
    r.id = std::move(id);
    r.due_on = calendar::Date::FromCivil(2026, 4, day);
    r.description = std::move(tag);
    return r;
  };
  std::vector<ReceivableRow> rows = {row("b", 2, "1"), row("a", 2, "2"), row("c", 1, "3"),
                                     row("a", 2, "4")};
  SortReceivables(rows);
  std::vector<std::string> tags;
  for (const ReceivableRow& r : rows) tags.push_back(r.description);
  // The tags record the input order. Day 1 puts "3" first; on day 2 the two rows with id "a" keep
  // their order, "2" before "4", and "b" follows although it was given first.
  EXPECT_EQ(tags, (std::vector<std::string>{"3", "2", "4", "1"}));
}

TEST_P(CollectionsTest, ReminderLevelsExclusionsAndTheLens) {
  Charge a = AddCharge(), b = AddCharge();
  ReminderItem courteous = NewItem(a, "courteous", "sent");
  ReminderItem formal = NewItem(a, "formal", "queued");
  formal.created_at = now_ + std::chrono::minutes(1);
  // The newest item of the charge, but dismissed, so it must not hide the queued "formal" one from
  // a minute earlier. Charge b has just a skipped item and therefore no entry in the map at all.
  ReminderItem final_notice = NewItem(a, "final_notice", "dismissed");
  final_notice.created_at = now_ + std::chrono::minutes(2);
  for (const ReminderItem& it : {courteous, formal, final_notice, NewItem(b, "due", "skipped_paid")}) {
    ASSERT_TRUE(InsertReminderItem(ctx_, db(), it));
  }
  EXPECT_EQ(LastReminderLevels(ctx_, db(), marina_, {a.id, b.id}),
            (std::map<std::string, std::string>{{a.id, "formal"}}));
  EXPECT_TRUE(LastReminderLevels(ctx_, db(), other_, {a.id}).empty());
  // The due list of a large marina names more charges than one statement may bind.
  std::vector<std::string> many(70000);
  for (std::string& id : many) id = NewID();
  // The real charge stands last behind 70000 unknown ids. That is more than the 65535 parameters
  // one PostgreSQL statement can bind, so the list has to be split, and a read that stopped after
  // the first part would miss this charge.
  many.push_back(a.id);
  EXPECT_EQ(LastReminderLevels(ctx_, db(), marina_, many),
            (std::map<std::string, std::string>{{a.id, "formal"}}));

  calendar::Date day = ChargeDay(4, 15);
  AddExclusion(NewExclusion(customer_, "", day));
  AddExclusion(NewExclusion("", b.id));
  DunningExclusion gone = AddExclusion(NewExclusion(customer2_, ""));
  ASSERT_TRUE(RemoveDunningExclusion(ctx_, db(), marina_, gone.id, "", now_));
  AddExclusion(NewExclusion("", a.id, day.AddDays(-1)));
  std::vector<ActiveExclusion> active = ActiveExclusions(ctx_, db(), marina_, day);
  // The query promises no order, so the result is sorted before comparing. Descending by customer
  // id puts the customer's exclusion ahead of the charge's, whose customer id is empty.
  std::sort(active.begin(), active.end(), [](const auto& x, const auto& y) {
    return x.customer_id > y.customer_id;
  });
  EXPECT_EQ(active, (std::vector<ActiveExclusion>{{customer_, "", "disputed"},
                                                  {"", b.id, "disputed"}}));

  calendar::Date night = RightsDay(6, 10);
  // The last night of an allocation is still held, so this one counts on the night while the next,
  // which ends a night earlier, does not. The third covers the night but is cancelled.
  Allocation ends = AddSoldAllocation(berth_, night.AddDays(-3), night);
  Allocation earlier = AddSoldAllocation(berth2_, night.AddDays(-5), night.AddDays(-1));
  Allocation cancelled = AddSoldAllocation(berth2_, night, night);
  db().Exec(ctx_, "UPDATE allocations SET status = 'cancelled' WHERE id = ?", {cancelled.id});
  std::string contract = ContractOfLine(ends.contract_line_id);
  db().Exec(ctx_, "UPDATE contracts SET billing_customer_id = ? WHERE id = ?",
            {customer2_, contract});
  std::vector<LensAllocation> lens = LensAllocations(ctx_, db(), marina_, map_, night);
  ASSERT_EQ(lens.size(), 1u);
  // The customer is the billing one just set and not the holder, and a contract still in draft is
  // shown as well.
  EXPECT_EQ(lens[0], (LensAllocation{"berth", berth_, contract, "draft", customer2_}));
  EXPECT_TRUE(LensAllocations(ctx_, db(), other_, map_, night).empty());
  (void)earlier;
}

TEST_P(CollectionsTest, CollectibleChargesOfVesselsInPort) {
  calendar::Date day = RightsDay(6, 10);
  // In port on the day means holding the night before or the night of the day. This vessel leaves
  // on the day after its last night and still counts, and so does the "hold" one lying across both
  // nights. The one arriving tomorrow is too late, and the last allocation covers the day but has
  // no vessel.
  Allocation leaving = AddSoldAllocation(berth_, day.AddDays(-4), day.AddDays(-1));
  Allocation staying = AddSoldAllocation(berth2_, day.AddDays(-1), day.AddDays(3), "hold");
  Allocation arriving_tomorrow = AddSoldAllocation(berth_, day.AddDays(1), day.AddDays(2));
  Allocation no_vessel = AddSoldAllocation(berth2_, day, day);
  db().Exec(ctx_, "UPDATE allocations SET vessel_id = NULL WHERE id = ?", {no_vessel.id});
  std::string in_port = ContractOfLine(leaving.contract_line_id);
  std::string held = ContractOfLine(staying.contract_line_id);

  std::vector<Charge> want;  // newest id first
  for (int i = 0; i < 3; ++i) want.push_back(AddDueCharge(in_port, day));
  want.push_back(AddDueCharge(held, day));
  Charge covered = AddDueCharge(in_port, day);
  // Fully covered by 200 paid and the rest credited, so it is not collectible despite its partly
  // paid status.
  SetChargeColumns(covered, "payment_status = 'partially_paid', paid_amount_cents = 200, "
                            "credited_cents = total_cents - 200");
  Charge cancelled = AddDueCharge(in_port, day);
  SetChargeColumns(cancelled, "payment_status = 'cancelled'");
  AddDueCharge(in_port, day, -100);
  AddDueCharge(ContractOfLine(arriving_tomorrow.contract_line_id), day);
  AddDueCharge(ContractOfLine(no_vessel.contract_line_id), day);
  // The charges were collected oldest first and the query answers newest id first, so the held
  // vessel's charge, added last, now leads.
  std::reverse(want.begin(), want.end());

  Page<Charge> first = CollectibleCharges(ctx_, db(), marina_, 3, day, "");
  Ids want_ids = ChargeIDsOf(want);
  // Four charges in pages of three: the first page ends with a cursor, and the second brings the
  // oldest charge and an empty cursor. The limit 0 further down stands for the default of 50 and
  // so fits all four.
  EXPECT_EQ(ChargeIDsOf(first.items), Ids(want_ids.begin(), want_ids.begin() + 3));
  Page<Charge> second = CollectibleCharges(ctx_, db(), marina_, 3, day, first.next_cursor);
  EXPECT_EQ(ChargeIDsOf(second.items), Ids{want[3].id});
  EXPECT_TRUE(second.next_cursor.empty());
  EXPECT_EQ(CollectibleCharges(ctx_, db(), marina_, 0, day, "").items.size(), 4u);
  EXPECT_TRUE(CollectibleCharges(ctx_, db(), other_, 0, day, "").items.empty());
  CountingRunner counting(db());
  EXPECT_CHARGE_ERR(CollectibleCharges(ctx_, counting, marina_, 3, day, "zz"), kErrInvalidCursor);
  // A cursor that cannot be read is refused before the database is asked.
  EXPECT_EQ(counting.statements, 0);
}

TEST_P(CollectionsTest, CollectiblePagesAreClamped) {
  calendar::Date day = RightsDay(6, 10);
  Allocation a = AddSoldAllocation(berth_, day, day);
  std::string contract = ContractOfLine(a.contract_line_id);
  std::vector<Charge> many;
  // One charge more than the largest page, so even the clamped limit of 200 leaves something over
  // and every case must return a cursor.
  for (int i = 0; i < 201; ++i) {
    Charge c = NewCharge();
    c.contract_id = contract;
    many.push_back(c);
  }
  for (const Charge& c : many) InsertCharge(ctx_, db(), c, {});
  struct Case {
    int64_t limit;
    // Zero and negative limits fall back to 50 and are not raised to 1; 500 is cut to 200, and 7
    // is within the range and taken as it is.
    size_t want;
  } cases[] = {{0, 50}, {-3, 50}, {500, 200}, {7, 7}};
  for (const Case& c : cases) {
    Page<Charge> p = CollectibleCharges(ctx_, db(), marina_, c.limit, day, "");
    EXPECT_EQ(p.items.size(), c.want) << c.limit;
    EXPECT_FALSE(p.next_cursor.empty()) << c.limit;
  }
}

// The collectible read finds open charges through an index on the payment status, so every
// write of the amounts must keep "open or partially paid" equal to "something left to pay" on
// the charges it could list. Each writer of the amounts and the status runs here in turn.
TEST_P(CollectionsTest, CollectibleChargesFollowEveryPaymentWrite) {
  calendar::Date day = RightsDay(6, 10);
  Allocation a = AddSoldAllocation(berth_, day.AddDays(-1), day.AddDays(1));
  std::string contract = ContractOfLine(a.contract_line_id);
  std::vector<std::string> ids;
  // Records the id of every charge it adds, because check reads them all again after each write.
  auto add = [&](int64_t total, std::string origin = "manual") {
    Charge c = AddDueCharge(contract, day, total, std::move(origin));
    ids.push_back(c.id);
    return c;
  };
  // Works out the expected list from the stored amounts and not from the status, then demands that
  // the two agree. Negative and cancelled charges are exempt from the agreement and never expected
  // in the list, so a writer that leaves a stale status fails under the name of its step.
  auto check = [&](std::string_view step) {
    Ids want;
    for (const std::string& id : ids) {
      Charge c = GetCharge(ctx_, db(), marina_, id);
      bool left = c.total_cents > c.paid_amount_cents + c.credited_cents;
      bool open = c.payment_status == "open" || c.payment_status == "partially_paid";
      if (c.total_cents > 0 && c.payment_status != "cancelled") {
        EXPECT_EQ(open, left) << step << ": " << c.payment_status << " " << c.paid_amount_cents
                              << "+" << c.credited_cents << " of " << c.total_cents;
      }
      if (c.total_cents > 0 && c.payment_status != "cancelled" && left) want.push_back(id);
    }
    // Sorting through reverse iterators gives descending ids, the order of the page. The limit of
    // 200 is far above the seven charges, so one page holds them all.
    std::sort(want.rbegin(), want.rend());
    EXPECT_EQ(ChargeIDsOf(CollectibleCharges(ctx_, db(), marina_, 200, day, "").items), want)
        << step;
  };

  Charge paid = add(10000);
  Charge credit = add(-9000);
  Charge offset = add(3000);
  Charge edited = add(5000);
  Charge cancelled = add(2000);
  Charge imported = add(7000, "opening_balance");
  Charge mixed = add(6000);
  check("inserted");

  // The charge of 10000 goes up and down again: 2500 paid, then 10000, then back to 9000 and to 0.
  // It must leave the list when paid in full and return with the first reversal.
  EXPECT_EQ(AddChargePaid(ctx_, db(), marina_, paid.id, 2500, now_).payment_status,
            "partially_paid");
  check("part paid");
  EXPECT_EQ(AddChargePaid(ctx_, db(), marina_, paid.id, 7500, now_).payment_status, "paid");
  check("paid in full");
  EXPECT_EQ(AddChargePaid(ctx_, db(), marina_, paid.id, -1000, now_).payment_status,
            "partially_paid");
  check("payment partly reversed");
  EXPECT_EQ(AddChargePaid(ctx_, db(), marina_, paid.id, -9000, now_).payment_status, "open");
  check("payment reversed");

  // Two offsets of 1000 and 2000 close the charge of 3000 without any payment. They use up 3000 of
  // the credit note's 9000, which leaves enough for the 5000 taken further down.
  ASSERT_TRUE(ApplyOffset(ctx_, db(), marina_, 1000, credit.id, offset.id, now_));
  check("part offset");
  ASSERT_TRUE(ApplyOffset(ctx_, db(), marina_, 2000, credit.id, offset.id, now_));
  check("offset in full");

  ChargeEdit edit;
  edit.lines = std::vector<ChargeLine>{NewChargeLine(edited, 1, 8000)};
  // The new total matches the one new line, and net and VAT add up to it: 6557 + 1443 = 8000. The
  // amount rises from 5000 on an open charge, so it must stay in the list.
  edit.total = 8000;
  edit.net = 6557;
  edit.vat = 1443;
  EditCharge(ctx_, db(), marina_, edited.id, 0, edit, now_);
  check("lines edited");

  // Two ways to cancel: the ordinary one for a manual charge and a separate one for the charge
  // whose origin is "opening_balance". Both must take the charge off the list.
  ASSERT_TRUE(CancelChargeRow(ctx_, db(), marina_, cancelled.id, 0, "errore", now_));
  ASSERT_TRUE(CancelImportedCharge(ctx_, db(), marina_, imported.id, "errore", now_));
  check("cancelled");

  EXPECT_EQ(AddChargePaid(ctx_, db(), marina_, mixed.id, 1000, now_).payment_status,
            "partially_paid");
  // Paid 1000 plus offset 5000 covers the 6000 exactly, so payment and credit close the charge
  // together.
  ASSERT_TRUE(ApplyOffset(ctx_, db(), marina_, 5000, credit.id, mixed.id, now_));
  check("paid and offset");
  // The payment is gone but the offset of 5000 remains, so 1000 is left to pay. The status goes
  // back to "partially_paid" and not to "open", although nothing is paid any more.
  EXPECT_EQ(AddChargePaid(ctx_, db(), marina_, mixed.id, -1000, now_).payment_status,
            "partially_paid");
  check("offset left after the reversal");
}

// Few collectible charges among many paid ones and among open ones of a vessel away: pages of
// exactly the limit, the last one ending the walk, each page below the last id of the one before.
TEST_P(CollectionsTest, FewCollectibleChargesPageExactly) {
  calendar::Date day = RightsDay(6, 10);
  std::string in_port = ContractOfLine(AddSoldAllocation(berth_, day, day).contract_line_id);
  std::string away =
      ContractOfLine(AddSoldAllocation(berth2_, day.AddDays(2), day.AddDays(5)).contract_line_id);
  Ids want;
  // Of 90 charges, every third (30) belongs to the vessel that arrives two days later. Of the
  // other 60, those with i divisible by 6 (15) stay open and are expected, and 45 are paid, so the
  // collectible ones lie thinly among rows the pages must pass over.
  for (int i = 0; i < 90; ++i) {
    Charge c = AddDueCharge(i % 3 == 2 ? away : in_port, day);
    if (i % 3 == 2) continue;
    if (i % 6 == 0) {
      want.push_back(c.id);
      continue;
    }
    ASSERT_TRUE(AddChargePaid(ctx_, db(), marina_, c.id, c.total_cents, now_).ok);
  }
  std::reverse(want.begin(), want.end());
  ASSERT_EQ(want.size(), 15u);

  Ids got;
  std::string cursor;
  std::vector<size_t> sizes;
  do {
    Page<Charge> p = CollectibleCharges(ctx_, db(), marina_, 5, day, cursor);
    sizes.push_back(p.items.size());
    for (const Charge& c : p.items) got.push_back(c.id);
    cursor = p.next_cursor;
  } while (!cursor.empty() && sizes.size() < 10);
  EXPECT_EQ(got, want);
  // Fifteen charges fill three pages exactly. The third page is full and still returns no cursor,
  // so a caller never fetches an empty fourth page.
  EXPECT_EQ(sizes, (std::vector<size_t>{5, 5, 5}));
  // One day earlier the nights that count are the two before the vessel's only night, so nothing
  // is in port.
  EXPECT_TRUE(CollectibleCharges(ctx_, db(), marina_, 5, day.AddDays(-1), "").items.empty());
}

TEST_P(CollectionsTest, ChargesBornInvoicedAreMarkedOnce) {
  Charge c = AddCharge();
  // A minute later than the charge's own times, so the checks below can tell that invoiced_at took
  // the given time while updated_at kept the old one.
  Time t = now_ + std::chrono::minutes(1);
  MarkChargeInvoicedAtCreation(ctx_, db(), marina_, c.id, "FT 12/2026", ChargeDay(3, 1), t);
  Charge got = GetCharge(ctx_, db(), marina_, c.id);
  EXPECT_EQ(got.invoicing_status, "invoiced");
  EXPECT_EQ(got.external_invoice_number, "FT 12/2026");
  EXPECT_EQ(got.external_invoice_date, ChargeDay(3, 1));
  EXPECT_EQ(got.invoiced_at, t);
  EXPECT_EQ(got.version, c.version);
  EXPECT_EQ(got.updated_at, c.updated_at);
  // The charge no longer waits to be invoiced, so a second number cannot replace the first.
  EXPECT_CHARGE_ERR(MarkChargeInvoicedAtCreation(ctx_, db(), marina_, c.id, "FT 13/2026",
                                                 ChargeDay(3, 1), t),
                    kErrConflict);
  Charge fresh = AddCharge();
  // From another marina the charge counts as missing, which gives the same conflict, and the read
  // below shows that it still waits to be invoiced.
  EXPECT_CHARGE_ERR(MarkChargeInvoicedAtCreation(ctx_, db(), other_, fresh.id, "FT 1",
                                                 ChargeDay(3, 1), t),
                    kErrConflict);
  EXPECT_EQ(GetCharge(ctx_, db(), marina_, fresh.id).invoicing_status, "to_invoice");
}

// A malformed id names no row on either engine: the guarded writes refuse it and the reads
// answer nothing, all without a statement (PostgreSQL would otherwise fail on the UUID cast).
TEST_P(CollectionsTest, MalformedIdsAnswerWithoutAStatement) {
  // One character short of a UUID's 36 and otherwise in the right shape, so a check that looks
  // only at the characters or the dashes would let it pass.
  const std::string bad = "0190aaaa-bbbb-7ccc-8ddd-eeeeffff000";  // 35 characters
  CountingRunner r(db());
  calendar::Date day = ChargeDay(4, 1);
  PaymentRequest req = NewRequest();
  req.id = bad;
  // The charge behind this item is real and is inserted through db(), not through the counting
  // runner, so it does not disturb the count; only the item's own id is malformed.
  ReminderItem item = NewItem(AddCharge(), "due");
  item.id = bad;
  // Each write refuses in its usual way: a version mismatch, a conflict or false. SetRequestAmount
  // and FinishReminderRun return nothing, so the statement count at the end is their whole check.
  EXPECT_CHARGE_ERR(UpdateRequestSent(ctx_, r, marina_, req, 0, now_), kErrVersionMismatch);
  EXPECT_FALSE(SetRequestStatus(ctx_, r, marina_, bad, "paid", 0, now_));
  SetRequestAmount(ctx_, r, marina_, bad, 1, Time{}, now_);
  FinishReminderRun(ctx_, r, marina_, bad, "done", JSON("{}"), now_);
  EXPECT_FALSE(UpdateReminderItem(ctx_, r, marina_, item, {"queued"}, now_));
  EXPECT_FALSE(RemoveDunningExclusion(ctx_, r, marina_, bad, "", now_));
  EXPECT_CHARGE_ERR(MarkChargeInvoicedAtCreation(ctx_, r, marina_, bad, "FT 1", day, now_),
                    kErrConflict);
  EXPECT_TRUE(RequestChargeIDs(ctx_, r, marina_, {bad}).empty());
  EXPECT_TRUE(OpenRequestsOfCharges(ctx_, r, marina_, {bad}).empty());
  EXPECT_TRUE(ReminderLevelsSent(ctx_, r, marina_, {bad}).empty());
  EXPECT_TRUE(LastReminderLevels(ctx_, r, marina_, {bad}).empty());
  EXPECT_TRUE(ChargeReminders(ctx_, r, marina_, bad).empty());
  EXPECT_TRUE(IssuedInstallmentsWithoutCharge(ctx_, r, marina_, {bad}).empty());
  EXPECT_FALSE(CustomerDunningExcluded(ctx_, r, marina_, bad, day));
  db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
    // The lock must run on the transaction's runner, so that runner gets a counter of its own; the
    // outer one would not see its statements.
    CountingRunner in_tx(tx);
    EXPECT_EQ(LockOverdueOfContract(c, in_tx, marina_, bad, day, day), 0);
    EXPECT_EQ(in_tx.statements, 0);
  });
  EXPECT_EQ(r.statements, 0);
}

TEST_P(CollectionsTest, DepositMatchesOfACustomer) {
  Charge c = AddCharge();
  Payment deposit = AddPayment(5000, "deposit");
  PaymentMatch m = AddMatch(deposit, c, 3000);
  // A reversal is a match of its own with a negative amount that points to the match it takes
  // back. Both rows carry now_ as creation time, and the reversal is still expected second.
  PaymentMatch back = AddMatch(deposit, c, -1000, m.id);
  AddMatch(AddPayment(4000), c, 4000);  // not a deposit
  // Another customer's deposit matched to this customer's charge. It must not appear, because the
  // query goes by who paid the deposit and not by whose charge it settled.
  Payment theirs = NewPayment(2000, "deposit");
  theirs.customer_id = customer2_;
  AddMatch(AddPayment(theirs), c, 2000);
  std::vector<DepositMatch> want = {
      {deposit.id, deposit.number, c.id, 3000, now_, m.id},
      {deposit.id, deposit.number, c.id, -1000, now_, back.id}};
  EXPECT_EQ(DepositMatchesOfCustomer(ctx_, db(), marina_, customer_), want);
  EXPECT_TRUE(DepositMatchesOfCustomer(ctx_, db(), other_, customer_).empty());
}

}  // namespace
}  // namespace vorlo::store
