/*
 * Fills a store with charges, payments, refunds, instalments, reminders and revenue classes, then
 * checks which rows the billing report queries return and in what order. Rows are written through
 * the store's own insert functions or by direct SQL, and the status columns of a charge are
 * changed only after its insert. Each case sets rows just inside a bound beside rows just outside
 * it, so a shifted comparison shows up as a missing or extra row. The fixture's marina is the one
 * reported on; its second marina shows that the scope holds.
 */
#include "store/report_billing.h"

#include <set>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "store/holder_installments.h"
#include "store/payments_fixture_test.h"

namespace vorlo::store {
namespace {

class ReportBillingTest : public PaymentStoreTest {
 protected:
  // A charge issued on `issued` with one line; the line's own service dates when given, else
  // the charge's.
  Charge AddLineCharge(calendar::Date issued, calendar::Date charge_from, calendar::Date charge_to,
                       calendar::Date line_from = {}, calendar::Date line_to = {}) {
    Charge c = NewCharge();
    c.issued_on = issued;
    c.due_on = issued.AddDays(30);
    c.service_from = charge_from;
    c.service_to = charge_to;
    // The single line carries the charge's whole total. With line dates left at zero the line has
    // no service dates of its own, so the query has to fall back to the charge's.
    ChargeLine l = NewChargeLine(c, 1, c.total_cents);
    l.service_from = line_from;
    l.service_to = line_to;
    InsertCharge(ctx_, db(), c, {l});
    return c;
  }
  // Gives one id per returned line in the query's order, so a charge with two lines appears twice
  // in a row.
  std::vector<std::string> LineCharges(calendar::Date from, calendar::Date to) {
    std::vector<std::string> out;
    for (const auto& r : ReportChargeLines(ctx_, db(), marina_, from, to)) {
      out.push_back(r.charge_id);
    }
    return out;
  }
};
VORLO_STORE_SUITE(ReportBillingTest);

// Covers each way a line can enter the period 1 to 31 March: by issue day, by service inside it,
// and by service running on after its end.
TEST_P(ReportBillingTest, ChargeLinesOfThePeriodWithServiceFallbacks) {
  calendar::Date from = ChargeDay(3, 1), to = ChargeDay(3, 31);
  Contract k = AddContract();
  Charge issued = NewCharge();
  issued.issued_on = ChargeDay(3, 5);
  issued.contract_id = k.id;
  // The second line adds 5000 to the lines but not to the charge's stored total, which lets the
  // contract check at the end tell the two apart.
  ChargeLine exempt = NewChargeLine(issued, 2, 5000);
  exempt.net_cents = 5000;
  exempt.vat_cents = 0;
  exempt.vat_rate_bp = 0;
  exempt.vat_nature = "N4";
  exempt.revenue_class_code = "";
  InsertCharge(ctx_, db(), issued, {NewChargeLine(issued, 1, 12200), exempt});
  // Issued before the period, served in it through the charge's dates.
  Charge competence = AddLineCharge(ChargeDay(2, 1), ChargeDay(2, 20), ChargeDay(3, 2));
  // Issued before the period end, its own service running on after it.
  Charge deferral =
      AddLineCharge(ChargeDay(2, 2), {}, {}, ChargeDay(3, 30), ChargeDay(4, 10));
  // Issued after the period for a service inside it.
  Charge late = AddLineCharge(ChargeDay(4, 5), ChargeDay(3, 10), ChargeDay(3, 12));
  // Without any service dates: served on its issue day only, which lies before the period.
  AddLineCharge(ChargeDay(2, 3), {}, {});
  // Its issue day of 6 March would bring it in; only the status set afterwards keeps it out.
  Charge cancelled = AddLineCharge(ChargeDay(3, 6), {}, {});
  SetChargeColumns(cancelled, "payment_status = 'cancelled'");
  // Belongs to the other marina, with a customer of that marina, so only the scope condition
  // excludes it.
  Charge elsewhere = NewCharge();
  elsewhere.marina_id = other_.ID();
  elsewhere.customer_id = AddCustomer(other_);
  AddCharge(elsewhere);

  // Issue days decide the order: 1 February, 2 February, 5 March for both lines of one charge,
  // then 5 April. The charge issued on 3 February is absent because its service day falls back to
  // that issue day, before the period.
  EXPECT_EQ(LineCharges(from, to),
            (std::vector<std::string>{competence.id, deferral.id, issued.id, issued.id, late.id}));
  auto rows = ReportChargeLines(ctx_, db(), marina_, from, to);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].service_from, ChargeDay(2, 20));  // the charge's dates
  EXPECT_EQ(rows[0].contract_kind, "");
  EXPECT_EQ(rows[0].contract_number, 0);
  EXPECT_EQ(rows[1].service_to, ChargeDay(4, 10));  // the line's own
  EXPECT_EQ(rows[2].contract_kind, "mooring");
  EXPECT_EQ(rows[2].contract_year, 2025);
  EXPECT_EQ(rows[2].contract_number, k.number);
  // The issue day serves only to select the line. The returned service dates stay zero when
  // neither the line nor the charge has any, so callers must handle a zero date.
  EXPECT_TRUE(rows[2].service_from.IsZero());
  EXPECT_EQ(rows[3].seq, 2);
  EXPECT_EQ(rows[3].vat_nature, "N4");
  EXPECT_EQ(rows[3].revenue_class, "");
  EXPECT_EQ(rows[3].gross_cents, 5000);
  EXPECT_EQ(rows[3].fiscal_mode, "invoice");
  EXPECT_EQ(rows[3].payment_status, "open");

  // The scan hands over the same rows as views, in no set order.
  std::multiset<std::vector<std::string>> scanned, read;
  // The views end with each call, so every text is copied into a string before it is kept.
  // Multisets compare the two reads without regard to order, yet still notice a row delivered
  // twice.
  ScanReportChargeLines(ctx_, db(), marina_, from, to, [&](const ReportChargeLineView& v) {
    scanned.insert({std::string(v.charge_id), std::to_string(v.seq), std::string(v.customer_id),
                    std::string(v.contract_kind), std::string(v.vat_nature),
                    v.service_from.String(), v.service_to.String(),
                    std::to_string(v.gross_cents), std::string(v.fiscal_mode)});
  });
  for (const ReportChargeLineRow& r : rows) {
    read.insert({r.charge_id, std::to_string(r.seq), r.customer_id, r.contract_kind,
                 r.vat_nature, r.service_from.String(), r.service_to.String(),
                 std::to_string(r.gross_cents), r.fiscal_mode});
  }
  EXPECT_EQ(scanned, read);

  // Contract charges: the cancelled one and those without contract stay out.
  auto billed = ReportContractCharges(ctx_, db(), marina_, ChargeDay(3, 31));
  ASSERT_EQ(billed.size(), 1u);
  EXPECT_EQ(billed[0].contract_id, k.id);
  // The amount is the charge's own total, 12200, and not the 17200 its two lines add up to; a
  // charge also gives one row however many lines it has.
  EXPECT_EQ(billed[0].total_cents, 12200);
  // Closing one day before the issue day of 5 March leaves nothing, while the closing day itself
  // counts.
  EXPECT_TRUE(ReportContractCharges(ctx_, db(), marina_, ChargeDay(3, 4)).empty());
}

// Checks the receivables side in three steps that share the charge `open`: open charges first,
// then scheduled instalments, then the reminders, which refer to that charge.
TEST_P(ReportBillingTest, OpenChargesInstallmentsAndReminders) {
  Charge open = AddCharge();
  Charge partly = NewCharge();
  partly.due_on = ChargeDay(3, 10);
  AddCharge(partly);
  SetChargeColumns(partly, "payment_status = 'partially_paid', paid_amount_cents = 2000");
  Charge covered = AddCharge();
  // Paid 10000 plus credited 2200 reaches the total of 12200, so the charge is left out although
  // its status still says partially paid. The query must weigh the amounts as well as the status.
  SetChargeColumns(covered, "payment_status = 'partially_paid', paid_amount_cents = 10000,"
                            " credited_cents = 2200");
  AddCharge(-1000);  // a credit note
  Charge later = NewCharge();
  later.issued_on = ChargeDay(3, 20);
  AddCharge(later);
  Charge cancelled = AddCharge();
  SetChargeColumns(cancelled, "payment_status = 'cancelled'");

  // On 15 March the charge issued on 20 March does not count yet. The second call, dated 20 March,
  // includes it and so fixes the bound as inclusive.
  auto rows = ReportOpenCharges(ctx_, db(), marina_, ChargeDay(3, 15));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, partly.id);  // due first
  EXPECT_EQ(rows[0].paid_amount_cents, 2000);
  EXPECT_EQ(rows[1].id, open.id);
  EXPECT_EQ(ReportOpenCharges(ctx_, db(), marina_, ChargeDay(3, 20)).size(), 3u);

  Contract k = NewContract();
  // The contract gets a billing customer that differs from its customer, so the check on
  // `customer_id` below can tell which of the two was taken.
  k.billing_customer_id = customer2_;
  InsertContract(ctx_, db(), k);
  // Inserts one instalment of contract `k`; due day, amount and status are the values the report
  // filters on, and the caller varies them one at a time.
  auto inst = [&](int64_t seq, calendar::Date due, int64_t amount, std::string status) {
    Installment i;
    i.id = NewID();
    i.marina_id = marina_.ID();
    i.contract_id = k.id;
    i.seq = seq;
    i.kind = "installment";
    i.issue_on = due.AddDays(-5);
    i.due_on = due;
    i.amount_cents = amount;
    i.status = std::move(status);
    i.created_at = i.updated_at = now_;
    InsertInstallments(ctx_, db(), {i});
    return i;
  };
  Installment due = inst(1, ChargeDay(6, 1), 30000, "scheduled");
  inst(2, ChargeDay(6, 2), 0, "scheduled");
  inst(3, ChargeDay(6, 3), 1000, "issued");
  inst(4, ChargeDay(6, 30), 1000, "scheduled");  // after the last due day
  // Due on 1 May, before the contract instalment of 1 June, and still expected second: the two
  // lists are joined one after the other and not merged by date.
  HolderInstallment h = NewHolderInst(customer_, 1, ChargeDay(5, 1), 700);
  // A credit with a negative amount, due the same day as the other holder row, so its absence is
  // not a matter of the date.
  HolderInstallment credit = NewHolderInst(customer_, 2, ChargeDay(5, 1), -200);
  credit.kind = "credit";
  credit.source_type = "common_balance";
  std::vector<HolderInstallment> holder_rows = {h, credit};
  InsertHolderInstallments(ctx_, db(), marina_, holder_rows);

  auto sched = ReportScheduledInstallments(ctx_, db(), marina_, ChargeDay(6, 29));
  ASSERT_EQ(sched.size(), 2u);
  EXPECT_EQ(sched[0].kind, "installment");
  EXPECT_EQ(sched[0].id, due.id);
  EXPECT_EQ(sched[0].customer_id, customer2_);  // the billing customer
  EXPECT_EQ(sched[0].contract_number, k.number);
  EXPECT_EQ(sched[1].kind, "holder_installment");
  EXPECT_EQ(sched[1].id, h.id);
  EXPECT_EQ(sched[1].contract_kind, "");
  EXPECT_EQ(sched[1].amount_cents, 700);

  Time start = now_, end = now_ + std::chrono::hours(24);
  // Writes the reminder directly, with the same instant for creation and last change. The report
  // takes `updated_at` as the time of sending.
  auto remind = [&](Time at, std::string status, std::string level) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO reminder_items (id, marina_id, charge_id, customer_id, level, status,"
              " created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
              {id, marina_.ID(), open.id, customer_, level, status, at, at});
    return id;
  };
  std::string first = remind(start, "sent", "formal");
  remind(end, "sent", "due");  // the window's end is out
  remind(start + std::chrono::hours(1), "queued", "courteous");
  // One microsecond before the end is the last instant the window can hold; together with the
  // reminder at exactly `end` it pins down the half-open bound.
  std::string last = remind(end - std::chrono::microseconds(1), "sent", "final_notice");
  auto sent = ReportReminders(ctx_, db(), marina_, start, end);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].id, first);
  EXPECT_EQ(sent[0].charge_number, open.number);
  EXPECT_EQ(sent[0].level, "formal");
  EXPECT_EQ(sent[1].id, last);
  EXPECT_EQ(sent[1].level, "final_notice");
  EXPECT_EQ(sent[1].updated_at, end - std::chrono::microseconds(1));
}

TEST_P(ReportBillingTest, PaymentsRefundsAndRevenueClasses) {
  // Added first but received on 11 March, so it comes back last and shows that the order does not
  // follow insertion.
  Payment late = NewPayment(500);
  late.received_on = ChargeDay(3, 11);
  AddPayment(late);
  Payment first = AddPayment(10000);
  Payment credit = AddPayment(300, "credit");
  Payment outside = NewPayment(100);
  outside.received_on = ChargeDay(4, 1);
  AddPayment(outside);
  auto pays = ReportPayments(ctx_, db(), marina_, ChargeDay(3, 1), ChargeDay(3, 31));
  ASSERT_EQ(pays.size(), 3u);
  EXPECT_EQ(pays[0].id, first.id);
  EXPECT_EQ(pays[1].id, credit.id);  // every kind
  EXPECT_EQ(pays[2].id, late.id);

  // A failed refund must still be listed. It is inserted before the payout of 2 March and is
  // expected after it, since the business day decides.
  Refund failed = NewRefund(&first, 100, "failed");
  InsertRefund(ctx_, db(), failed);
  Refund payout = NewRefund(nullptr, 200);
  payout.business_date = ChargeDay(3, 2);
  InsertRefund(ctx_, db(), payout);
  auto refunds = ReportRefunds(ctx_, db(), marina_, ChargeDay(3, 1), ChargeDay(3, 31));
  ASSERT_EQ(refunds.size(), 2u);
  EXPECT_EQ(refunds[0].id, payout.id);
  EXPECT_EQ(refunds[1].id, failed.id);
  // Starting on 13 March excludes both refunds, which checks the lower bound.
  EXPECT_TRUE(ReportRefunds(ctx_, db(), marina_, ChargeDay(3, 13), ChargeDay(3, 31)).empty());

  // An empty `parent` is stored as NULL. Otherwise it is the parent's id, whereas the report
  // answers with the parent's code.
  auto cls = [&](std::string code, int order, std::string parent) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO revenue_classes (id, marina_id, code, name, parent_id, sort_order,"
              " created_at, updated_at) VALUES (?, ?, ?, '{\"it\":\"Posti\"}', ?, ?, ?, ?)",
              {id, marina_.ID(), code, parent.empty() ? Value() : Value(parent), order, now_,
               now_});
    return id;
  };
  // BERTH and ORM share sort order 1, so the code settles their order. AAA would come first by
  // code but has sort order 2 and ends up last.
  std::string berth = cls("BERTH", 1, "");
  cls("ORM", 1, berth);
  cls("AAA", 2, "");
  auto classes = ReportRevenueClasses(ctx_, db(), marina_);
  ASSERT_EQ(classes.size(), 3u);
  EXPECT_EQ(classes[0].code, "BERTH");
  EXPECT_EQ(classes[0].parent_code, "");
  EXPECT_EQ(classes[1].code, "ORM");
  EXPECT_EQ(classes[1].parent_code, "BERTH");
  EXPECT_EQ(classes[2].code, "AAA");
  // Compared as parsed JSON, so differences in spacing of the stored text do not matter.
  EXPECT_EQ(nlohmann::json::parse(classes[0].name), nlohmann::json({{"it", "Posti"}}));
  EXPECT_TRUE(ReportRevenueClasses(ctx_, db(), other_).empty());
}

}  // namespace
}  // namespace vorlo::store
