/*
 * Checks the payments report, the receivables report, the ageing buckets and the arrears per
 * customer against small hand-made ledgers whose sums can be redone on paper. Two fixtures each
 * build a fresh input; a test then changes fields of its copy and builds again, so the order of
 * the steps inside a test matters. The rows differ in status, date, kind or customer, and the
 * expected results rest on which of them are kept. A changed amount or date in a fixture therefore
 * moves the expected figures further down.
 */
#include "domain/report/calc/ledger.h"

#include <gtest/gtest.h>

#include "domain/payment/ageing/ageing.h"

namespace vorlo::report::calc {
namespace {

Date LedgerDay(const char* s) { return calendar::Parse(s); }

// Each payment made here starts with customer k1 and a zero fee; a test that needs a provider or a
// fee sets those fields afterwards.
Payment Pay(std::string id, std::string number, const char* day, int64_t amount,
            std::string kind = "payment", std::string method = "bank_transfer") {
  return Payment{std::move(id), std::move(number), std::move(kind), std::move(method), "manual",
                 "", "k1", Cents(amount), Cents(0), LedgerDay(day)};
}

Refund Back(std::string id, std::string number, const char* day, int64_t amount,
            std::string kind = "refund", std::string status = "succeeded") {
  return Refund{std::move(id), std::move(number), std::move(kind), std::move(status),
                "bank_transfer", "manual", "", "k1", Cents(amount), LedgerDay(day)};
}

PaymentsInput PaymentsFixture() {
  PaymentsInput in;
  in.from = LedgerDay("2026-03-01");
  in.to = LedgerDay("2026-03-31");
  // P2 stands before P10 here, so a result with p1 first shows that the report sorted them. The
  // credit p3 lies in the period but is expected in no record or total.
  in.payments = {Pay("p2", "P2", "2026-03-05", 10000), Pay("p1", "P10", "2026-03-05", 2000),
                 Pay("p3", "P3", "2026-03-06", 500, "credit", "credit_note"),
                 Pay("p4", "P4", "2026-03-07", 700, "deposit", "cash")};
  in.payments[1].provider_code = "stripe";
  in.payments[1].source = "provider";
  in.payments[1].fee = Cents(60);
  // Of the five only r1 counts as money given back: r2 is a payout with a section of its own, r3
  // is pending, r4 falls one day after the period and r5 failed.
  in.refunds = {Back("r1", "R1", "2026-03-05", 3000), Back("r2", "R2", "2026-03-08", 5000, "payout"),
                Back("r3", "R3", "2026-03-09", 100, "refund", "pending"),
                Back("r4", "R4", "2026-04-01", 100), Back("r5", "R5", "2026-03-09", 100, "refund", "failed")};
  in.customers = {{"k1", "Bianchi"}};
  return in;
}

TEST(BuildPayments, TotalsBeyondSixtyFourBitsAreAnError) {
  // Each amount fits; the report's total and the day's collected figure do not.
  PaymentsInput in = PaymentsFixture();
  // 5e18 is below the int64_t limit of about 9.22e18, but two of them make 1e19, which is past it.
  in.payments[0].amount = Cents(int64_t{5'000'000'000'000'000'000});
  in.payments[1].amount = Cents(int64_t{5'000'000'000'000'000'000});
  // Both payments must fall on one day for the day's figure to pass the limit as well as the
  // total.
  in.payments[1].received_on = in.payments[0].received_on;
  try {
    BuildPayments(in);
    // Reached only when nothing was thrown; without it a silent wrap would let the test pass.
    ADD_FAILURE() << "the sum wrapped";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, money::kErrOverflow)) << e.what();
  }
}

TEST(BuildPayments, SectionsTotalsGroupsAndFacts) {
  PaymentsInput in = PaymentsFixture();
  in.group_by = "provider";
  auto [res, facts] = BuildPayments(in);
  // The fatal form of the check: with fewer records the indexing below would read past the end.
  ASSERT_EQ(res.records.size(), 4u);
  // The same day sorts by number as text: "P10" before "P2".
  EXPECT_EQ(res.records[0].id, "p1");
  EXPECT_EQ(res.records[1].id, "p2");
  EXPECT_EQ(res.records[2].id, "r1");
  EXPECT_EQ(res.records[2].amount, Cents(-3000));
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(res.records[2].ref, (Ref{"refund", "r1", "R1"}));
  EXPECT_EQ(res.records[3].kind, "deposit");
  EXPECT_EQ(res.records[0].customer_name, "Bianchi");
  // 2000 + 10000 + 700 = 12700 came in and 3000 went back, which leaves 9700. The 60 is the fee of
  // p1 and the 5000 is the payout r2, which enters none of the other amounts.
  EXPECT_EQ(res.totals, (PaymentsTotals{4, Cents(9700), Cents(12700), Cents(-3000), Cents(60),
                                        Cents(5000)}));
  ASSERT_EQ(res.groups.size(), 2u);
  EXPECT_EQ(res.groups[0].key, "none");
  EXPECT_EQ(res.groups[0].totals.payouts, Cents(0));
  EXPECT_EQ(res.groups[1].key, "stripe");
  EXPECT_EQ(res.groups[1].totals.fees, Cents(60));
  // 2000 + 10000 - 3000 on that day.
  EXPECT_EQ(facts.at("collected").at(LedgerDay("2026-03-05")).num, 9000);
  EXPECT_EQ(facts.at("collected").count(LedgerDay("2026-03-08")), 0u);  // the payout

  in.section = "payouts";
  in.group_by = "week";
  auto [payouts, f2] = BuildPayments(in);
  ASSERT_EQ(payouts.records.size(), 1u);
  EXPECT_EQ(payouts.records[0].amount, Cents(5000));
  // The section chooses which records come back; the totals stay those of the full report.
  EXPECT_EQ(payouts.totals, res.totals);
  EXPECT_TRUE(payouts.groups.empty());

  in.section = "";
  // Only p4 was paid in cash. The section is reset first, or the payouts would still be the
  // records asked for.
  in.method = "cash";
  auto [cash, f3] = BuildPayments(in);
  ASSERT_EQ(cash.records.size(), 1u);  // the refunds by transfer are left out too
  EXPECT_EQ(cash.records[0].id, "p4");
  EXPECT_EQ(cash.totals.payouts, Cents(0));
}

TEST(LedgerAgeing, Table) {
  const std::pair<int, const char*> cases[] = {{0, "not_due"},  {-5, "not_due"}, {1, "d0_30"},
                                               {30, "d0_30"},   {31, "d31_60"},  {60, "d31_60"},
                                               {61, "d61_90"},  {90, "d61_90"},  {91, "d90_plus"}};
  Date as_of = LedgerDay("2026-06-30");
  for (auto [days, want] : cases) {
    // The due date is derived from the age: 31 days back from 2026-06-30 is 2026-05-30, the first
    // age in d31_60, while -5 gives a due date still to come. The days go into the message so that
    // a failing row can be told apart.
    EXPECT_EQ(payment::BucketOf(as_of.AddDays(-days), as_of), want) << days;
  }
}

OpenCharge OpenOf(std::string id, std::string number, const char* due, int64_t total,
                int64_t paid = 0, std::string customer = "k1") {
  OpenCharge c{std::move(id), std::move(number), std::move(customer), "manual",
               LedgerDay("2026-05-01"), LedgerDay(due), Cents(total), Cents(paid), Cents(0), ""};
  // The charge carries its bucket ready made for 2026-06-30, so the as_of of an input that uses it
  // has to be the same day.
  c.bucket = payment::BucketOf(c.due_on, LedgerDay("2026-06-30"));
  return c;
}

ReceivablesInput ReceivablesFixture() {
  ReceivablesInput in;
  in.as_of = LedgerDay("2026-06-30");
  // c1 is due on the day itself, c2 is one day late with 4000 left, c3 is 91 days late and has no
  // customer, and c4 is fully paid.
  in.charges = {OpenOf("c1", "A1", "2026-06-30", 10000), OpenOf("c2", "A2", "2026-06-29", 5000, 1000),
                OpenOf("c3", "A3", "2026-03-31", 2000, 0, ""), OpenOf("c4", "A4", "2026-06-01", 100, 100)};
  OpenCharge later = OpenOf("c5", "A5", "2026-07-30", 900);
  // c5 has 900 open but is issued one day after as_of, and the expected figures leave it out.
  later.issued_on = LedgerDay("2026-07-01");
  in.charges.push_back(later);
  in.installments = {{"holder_installment", "h1", "", "k2", LedgerDay("2026-07-10"), Cents(700)},
                     {"installment", "i1", "M2026/0001", "k1", LedgerDay("2026-06-01"), Cents(300)}};
  in.reminders = {{"m2", "c2", "A2", "k1", "formal", LedgerDay("2026-06-20")},
                  {"m1", "c1", "A1", "k1", "due", LedgerDay("2026-06-20")}};
  return in;
}

TEST(BuildReceivables, SectionsBucketsAndFilters) {
  ReceivablesInput in = ReceivablesFixture();
  in.group_by = "bucket";
  ReceivablesResult res = BuildReceivables(in);
  ASSERT_EQ(res.records.size(), 3u);
  EXPECT_EQ(res.records[0].id, "c3");
  EXPECT_EQ(res.records[0].bucket, "d90_plus");
  EXPECT_TRUE(res.records[0].overdue);
  EXPECT_EQ(res.records[1].id, "c2");
  EXPECT_EQ(res.records[1].residual, Cents(4000));
  EXPECT_EQ(res.records[2].id, "c1");
  EXPECT_FALSE(res.records[2].overdue);
  EXPECT_EQ(res.records[2].bucket, "not_due");
  const ReceivablesTotals& t = res.totals;
  EXPECT_EQ(t.as_of, in.as_of);
  EXPECT_EQ(t.count, 3);
  EXPECT_EQ(t.open, Cents(16000));
  EXPECT_EQ(t.overdue, Cents(6000));
  // c1 is not due, c2 falls in the first late bucket and c3 in the last; the closing figure is
  // their sum.
  EXPECT_EQ(t.buckets, (AgeingAmounts{Cents(10000), Cents(4000), Cents(0), Cents(0), Cents(2000),
                                      Cents(16000)}));
  EXPECT_EQ(t.future, Cents(1000));
  EXPECT_EQ(t.reminders_sent, 2);
  ASSERT_EQ(res.groups.size(), 3u);
  EXPECT_EQ(res.groups[0].key, "d0_30");
  EXPECT_EQ(res.groups[1].key, "d90_plus");
  EXPECT_EQ(res.groups[2].key, "not_due");
  EXPECT_EQ(res.groups[2].totals.future, Cents(0));
  EXPECT_EQ(res.groups[2].totals.as_of, in.as_of);

  in.section = "future";
  ReceivablesResult future = BuildReceivables(in);
  ASSERT_EQ(future.records.size(), 2u);
  // i1 comes second in the input but is dated 2026-06-01, before h1 on 2026-07-10.
  EXPECT_EQ(future.records[0].id, "i1");
  EXPECT_EQ(future.records[1].ref, (Ref{"holder_installment", "h1", ""}));
  in.section = "reminders";
  ReceivablesResult reminders = BuildReceivables(in);
  ASSERT_EQ(reminders.records.size(), 2u);
  EXPECT_EQ(reminders.records[0].id, "m1");  // A1 before A2 on the same day
  EXPECT_EQ(reminders.records[0].ref, (Ref{"charge", "c1", "A1"}));

  // Overdue only and an origin filter leave the instalments and reminders alone.
  in.section = "";
  in.overdue_only = true;
  ReceivablesResult overdue = BuildReceivables(in);
  // c2 and c3 remain; c1 is due on the day and so not yet overdue.
  EXPECT_EQ(overdue.totals.count, 2);
  EXPECT_EQ(overdue.totals.future, Cents(1000));
  EXPECT_EQ(overdue.totals.reminders_sent, 2);
  in.overdue_only = false;
  in.origin = "transit";
  EXPECT_EQ(BuildReceivables(in).totals.count, 0);
  in.origin = "";
  in.customer_id = "k2";
  ReceivablesResult k2 = BuildReceivables(in);
  EXPECT_EQ(k2.totals.count, 0);
  // Of the two instalments only h1 belongs to k2; the 300 of i1 and both reminders are k1's.
  EXPECT_EQ(k2.totals.future, Cents(700));
  EXPECT_EQ(k2.totals.reminders_sent, 0);
}

TEST(ArrearsOf, OverdueResidualsByCustomer) {
  std::vector<OpenCharge> charges = ReceivablesFixture().charges;
  charges.push_back(OpenOf("c6", "A6", "2026-01-31", 250));
  auto arrears = ArrearsOf(charges, LedgerDay("2026-06-30"));
  // c1 is due on the day, c3 has no customer, c4 is covered, c5 issued after the day.
  EXPECT_EQ(arrears, (std::map<std::string, Cents>{{"k1", Cents(4250)}}));
}

}  // namespace
}  // namespace vorlo::report::calc
