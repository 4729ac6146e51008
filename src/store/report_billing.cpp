/*
 * Reads the rows behind a marina's billing reports: charge lines, contract charges, payments,
 * refunds, open charges, installments, reminders and revenue classes. Each function builds a
 * statement limited to the marina of its scope, runs it and turns the rows into result structs;
 * nothing is written and nothing is kept between calls. Columns are read by position, so a select
 * list and the code that reads it must change together. Charge lines can be had in two ways from
 * one statement: streamed as short-lived views in no set order, or copied into a sorted list.
 */
#include "store/report_billing.h"

#include "store/identity_sql.h"

namespace vorlo::store {

namespace {

// The text of a cell without a copy when the engine gave a text (or nothing, for NULL); any
// other kind of value as Row::Text reads it, kept in `scratch`.
std::string_view TextView(const Row& r, size_t i, std::string& scratch) {
  const Field& f = r.field(i);
  // The view borrows the field's own text, so it must not be used after the row has been handled.
  if (f.type == Cell::Type::kText || f.type == Cell::Type::kBytes) return f.text;
  // NULL becomes an empty view, so a reader cannot tell it from an empty text.
  if (f.type == Cell::Type::kNull) return {};
  // The view returned next points into scratch. Reusing one scratch for two columns of a row would
  // change the first view under its reader.
  scratch = r.Text(i);
  return scratch;
}

// A date column of consecutive rows: the text is parsed again only when it differs from the
// row before's (the lines come by issue day, and a charge's lines share its dates).
class DateColumn {
 public:
  // Use one instance for each column of a scan. With due dates 2026-03-31, 2026-03-31, 2026-04-30
  // in successive rows, the second is answered from memory and only the first and third are
  // parsed.
  calendar::Date Read(const Row& r, size_t i) {
    const Field& f = r.field(i);
    // Anything but text, NULL included, is read directly and leaves the remembered text alone, so
    // a NULL between two equal dates costs no new parse.
    if (f.type != Cell::Type::kText) return r.DateAt(i);
    // Without read_ an empty text in the first row would match the initial empty text_ and return
    // a date that was never read.
    if (!read_ || f.text != text_) {
      // The date is parsed before the text is remembered, so a parse that throws cannot leave a
      // new text paired with the old date.
      date_ = r.DateAt(i);
      // A copy is needed because the field's text belongs to the current row, while the comparison
      // happens on the next one.
      text_.assign(f.text);
      read_ = true;
    }
    return date_;
  }

 private:
  bool read_ = false;
  std::string text_;
  calendar::Date date_;
};

// The statement of the period's lines, without an order.
Statement ChargeLinesStatement(const MarinaScope& scope, calendar::Date from, calendar::Date to) {
  // The order of these 25 columns is the index order in ScanChargeLines. A line's own service
  // dates win over those of its charge. Charges without a contract stay in through the left join,
  // with an empty kind and zeros for year and number.
  Statement s(
      "SELECT l.charge_id, ch.number, l.seq, ch.issued_on, ch.due_on, ch.origin_type,"
      " ch.customer_id, ch.contract_id, COALESCE(c.kind, '') AS contract_kind,"
      " COALESCE(c.year, 0) AS contract_year, COALESCE(c.number, 0) AS contract_number,"
      " l.item_id, l.item_code, l.description, l.revenue_class_code, l.vat_rate_bp,"
      " COALESCE(l.vat_nature, '') AS vat_nature,"
      " COALESCE(l.service_from, ch.service_from) AS service_from,"
      " COALESCE(l.service_to, ch.service_to) AS service_to,"
      " l.net_cents, l.vat_cents, l.gross_cents, ch.payment_status, ch.invoicing_status,"
      " ch.fiscal_mode"
      " FROM charge_lines AS l JOIN charges AS ch ON ch.id = l.charge_id"
      " LEFT JOIN contracts AS c ON c.id = ch.contract_id");
  s.Where("ch.marina_id = ?", {scope.ID()});
  s.Where("l.marina_id = ?", {scope.ID()});
  // Lines of cancelled charges are left out whichever of the date conditions below they would
  // meet.
  s.Where("ch.payment_status <> ?", {"cancelled"});
  // Issued in the period; served in it (a line without dates on its issue day); or issued by
  // its end with service running on after it (the deferrals at a closing date).
  s.Where(
      "((ch.issued_on >= ? AND ch.issued_on <= ?)"
      " OR (COALESCE(l.service_from, ch.service_from, ch.issued_on) <= ?"
      " AND COALESCE(l.service_to, ch.service_to, ch.issued_on) >= ?)"
      " OR (ch.issued_on <= ? AND COALESCE(l.service_to, ch.service_to, ch.issued_on) > ?))",
      {from, to, to, from, to, to});
  // Take a period of 1 to 31 March. A line issued on 5 April for service in March comes in by the
  // second condition, and one issued on 20 February for service in April by the third. One issued
  // on 10 February for service up to 28 February meets none. Callers therefore receive lines
  // issued outside the period and have to look at the dates themselves.
  return s;
}

// Each row of `s` handed to `each` as a view.
void ScanChargeLines(const Context& ctx, Runner& runner, const Statement& s,
                     const ReportChargeLineSink& each) {
  // Each date column has its own memory; sharing one would compare issue dates with due dates and
  // parse nearly every time.
  DateColumn issued, due, service_from, service_to;
  // One buffer for each of the 14 text columns, because all views of a row are in use at the same
  // time.
  std::string scratch[14];
  runner.QueryEach(ctx, s, [&](const Row& r) {
    ReportChargeLineView v;
    v.charge_id = TextView(r, 0, scratch[0]);
    v.number = TextView(r, 1, scratch[1]);
    v.seq = r.Int(2);
    v.issued_on = issued.Read(r, 3);
    v.due_on = due.Read(r, 4);
    v.origin_type = TextView(r, 5, scratch[2]);
    v.customer_id = TextView(r, 6, scratch[3]);
    v.contract_id = TextView(r, 7, scratch[4]);
    v.contract_kind = TextView(r, 8, scratch[5]);
    v.contract_year = r.Int(9);
    v.contract_number = r.Int(10);
    v.item_id = TextView(r, 11, scratch[6]);
    v.item_code = TextView(r, 12, scratch[7]);
    v.description = TextView(r, 13, scratch[8]);
    v.revenue_class = TextView(r, 14, scratch[9]);
    v.vat_rate_bp = r.Int(15);
    v.vat_nature = TextView(r, 16, scratch[10]);
    v.service_from = service_from.Read(r, 17);
    v.service_to = service_to.Read(r, 18);
    v.net_cents = r.Int(19);
    v.vat_cents = r.Int(20);
    v.gross_cents = r.Int(21);
    v.payment_status = TextView(r, 22, scratch[11]);
    v.invoicing_status = TextView(r, 23, scratch[12]);
    v.fiscal_mode = TextView(r, 24, scratch[13]);
    // The views end with this call: the next row replaces the field texts and the buffers. A sink
    // must copy whatever it wants to keep.
    each(v);
  });
}

}  // namespace

void ScanReportChargeLines(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           calendar::Date from, calendar::Date to,
                           const ReportChargeLineSink& each) {
  // No order is added, so the sink must not expect the lines of a charge to arrive together. The
  // date memory stays correct in any order and merely saves less.
  ScanChargeLines(ctx, runner, ChargeLinesStatement(scope, from, to), each);
}

std::vector<ReportChargeLineRow> ReportChargeLines(const Context& ctx, Runner& runner,
                                                   const MarinaScope& scope,
                                                   calendar::Date from, calendar::Date to) {
  Statement s = ChargeLinesStatement(scope, from, to);
  // Sorting by issue day, number and line keeps a charge's lines together and lets equal dates
  // follow each other, which is where DateColumn saves its parsing.
  s.Add(" ORDER BY ch.issued_on, ch.number, l.seq");
  std::vector<ReportChargeLineRow> out;
  ScanChargeLines(ctx, runner, s, [&out](const ReportChargeLineView& v) {
    // The list outlives the scan, so every field is taken over while the view is still valid. A
    // field added to the view has to be added here too, or it stays at its default in the list.
    ReportChargeLineRow& r = out.emplace_back();
    r.charge_id = v.charge_id;
    r.number = v.number;
    r.seq = v.seq;
    r.issued_on = v.issued_on;
    r.due_on = v.due_on;
    r.origin_type = v.origin_type;
    r.customer_id = v.customer_id;
    r.contract_id = v.contract_id;
    r.contract_kind = v.contract_kind;
    r.contract_year = v.contract_year;
    r.contract_number = v.contract_number;
    r.item_id = v.item_id;
    r.item_code = v.item_code;
    r.description = v.description;
    r.revenue_class = v.revenue_class;
    r.vat_rate_bp = v.vat_rate_bp;
    r.vat_nature = v.vat_nature;
    r.service_from = v.service_from;
    r.service_to = v.service_to;
    r.net_cents = v.net_cents;
    r.vat_cents = v.vat_cents;
    r.gross_cents = v.gross_cents;
    r.payment_status = v.payment_status;
    r.invoicing_status = v.invoicing_status;
    r.fiscal_mode = v.fiscal_mode;
  });
  return out;
}

std::vector<ReportContractChargeRow> ReportContractCharges(const Context& ctx, Runner& runner,
                                                           const MarinaScope& scope,
                                                           calendar::Date closing) {
  Statement s("SELECT contract_id, issued_on, total_cents FROM charges");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("contract_id IS NOT NULL");
  s.Where("payment_status <> ?", {"cancelled"});
  // There is no lower bound: the result holds every charge of a contract up to and including the
  // closing day, not just those of one period.
  s.Where("issued_on <= ?", {closing});
  // Sorting by contract first lets a caller go through each contract's charges as one run, oldest
  // first.
  s.Add(" ORDER BY contract_id, issued_on, number");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return ReportContractChargeRow{r.Text(0), r.DateAt(1), r.Int(2)};
  });
}

std::vector<Payment> ReportPayments(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    calendar::Date from, calendar::Date to) {
  Statement s = Select(kPaymentColumns, "payments");
  s.Where("marina_id = ?", {scope.ID()});
  // Both ends of the period are included. No status is checked, so a caller that cares about it
  // has to look at the payment itself.
  s.Where("received_on >= ?", {from});
  s.Where("received_on <= ?", {to});
  s.Add(" ORDER BY received_on, number");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) { return ScanPayment(r); });
}

std::vector<Refund> ReportRefunds(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                  calendar::Date from, calendar::Date to) {
  Statement s = Select(kRefundColumns, "refunds");
  s.Where("marina_id = ?", {scope.ID()});
  // Refunds are placed by their business date, with both ends included and, as with payments, no
  // filter on status.
  s.Where("business_date >= ?", {from});
  s.Where("business_date <= ?", {to});
  s.Add(" ORDER BY business_date, number");
  return internal::QueryAll(ctx, runner, s, ScanRefund);
}

std::vector<ReportOpenChargeRow> ReportOpenCharges(const Context& ctx, Runner& runner,
                                                   const MarinaScope& scope,
                                                   calendar::Date as_of) {
  Statement s(
      "SELECT id, number, customer_id, origin_type, issued_on, due_on, total_cents,"
      " paid_amount_cents, credited_cents FROM charges");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("total_cents > 0");
  s.Where("payment_status IN (?)", {internal::IDList({"open", "partially_paid"})});
  // Payments and credits both reduce what is owed. With a total of 10000 cents, 6000 paid and 4000
  // credited, the sum is not below the total and the charge is left out even if its status still
  // says partially_paid.
  s.Where("paid_amount_cents + credited_cents < total_cents");
  // The date limits only which charges are listed. Paid and credited amounts are those stored now,
  // not those of that day.
  s.Where("issued_on <= ?", {as_of});
  s.Add(" ORDER BY due_on, number");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return ReportOpenChargeRow{r.Text(0),   r.Text(1), r.Text(2), r.Text(3), r.DateAt(4),
                               r.DateAt(5), r.Int(6),  r.Int(7),  r.Int(8)};
  });
}

std::vector<ReportInstallmentRow> ReportScheduledInstallments(const Context& ctx, Runner& runner,
                                                              const MarinaScope& scope,
                                                              calendar::Date last_due) {
  // One reader serves both statements below, so each must deliver the same nine columns in the
  // same order.
  auto scan = [](const Row& r) {
    return ReportInstallmentRow{r.Text(0), r.Text(1), r.Text(2),   r.Text(3), r.Int(4),
                                r.Int(5),  r.Int(6),  r.DateAt(7), r.Int(8)};
  };
  // The customer is the contract's billing customer where one is set, and otherwise the contract's
  // own customer.
  Statement contracts(
      "SELECT 'installment' AS kind, i.id,"
      " COALESCE(c.billing_customer_id, c.customer_id) AS customer_id,"
      " c.kind AS contract_kind, c.year AS contract_year, c.number AS contract_number,"
      " i.seq, i.due_on, i.amount_cents"
      " FROM installments AS i JOIN contracts AS c ON c.id = i.contract_id");
  contracts.Where("i.marina_id = ?", {scope.ID()});
  contracts.Where("i.status = ?", {"scheduled"});
  // Only the latest due day is bounded, so installments long overdue but still scheduled are
  // included.
  contracts.Where("i.due_on <= ?", {last_due});
  contracts.Where("i.amount_cents > 0");
  contracts.Add(" ORDER BY i.due_on, i.id");
  std::vector<ReportInstallmentRow> out = internal::QueryAll(ctx, runner, contracts, scan);

  // Holder installments have no contract, so constants fill those three columns and keep the
  // positions in line with the first statement.
  Statement holders(
      "SELECT 'holder_installment' AS kind, id, customer_id, '' AS contract_kind,"
      " 0 AS contract_year, 0 AS contract_number, seq, due_on, amount_cents"
      " FROM holder_installments");
  holders.Where("marina_id = ?", {scope.ID()});
  holders.Where("status = ?", {"scheduled"});
  holders.Where("due_on <= ?", {last_due});
  // The condition tests the table's own kind column, not the constant selected under that name,
  // because WHERE does not see the select list.
  holders.Where("kind = ?", {"installment"});  // holder credits are not owed
  holders.Where("amount_cents > 0");
  holders.Add(" ORDER BY due_on, id");
  for (ReportInstallmentRow& r : internal::QueryAll(ctx, runner, holders, scan)) {
    out.push_back(std::move(r));
  }
  // The result is two sorted runs, contract installments and then holder installments. It is not
  // in due order as a whole.
  return out;
}

std::vector<ReportReminderRow> ReportReminders(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope, Time start, Time end) {
  Statement s(
      "SELECT r.id, r.charge_id, ch.number AS charge_number, r.customer_id, r.level,"
      " r.updated_at FROM reminder_items AS r JOIN charges AS ch ON ch.id = r.charge_id");
  s.Where("r.marina_id = ?", {scope.ID()});
  s.Where("r.status = ?", {"sent"});
  s.Where("r.updated_at >= ?", {UTC(start)});
  // The end is exclusive, unlike the day ranges above, so a reminder on the boundary of two
  // adjoining periods is counted once, in the later one.
  s.Where("r.updated_at < ?", {UTC(end)});
  s.Add(" ORDER BY r.updated_at, r.id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return ReportReminderRow{r.Text(0), r.Text(1), r.Text(2),
                             r.Text(3), r.Text(4), r.TimeAt(5)};
  });
}

std::vector<ReportRevenueClassRow> ReportRevenueClasses(const Context& ctx, Runner& runner,
                                                        const MarinaScope& scope) {
  // The table is joined to itself to turn the parent id into a code. The left join keeps classes
  // without a parent, which get an empty parent_code.
  Statement s(
      "SELECT r.code, r.name, COALESCE(p.code, '') AS parent_code"
      " FROM revenue_classes AS r LEFT JOIN revenue_classes AS p ON p.id = r.parent_id");
  s.Where("r.marina_id = ?", {scope.ID()});
  // The code settles ties between equal sort_order values, so the listing stays the same from run
  // to run. Nothing here places a parent before its children.
  s.Add(" ORDER BY r.sort_order, r.code");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return ReportRevenueClassRow{r.Text(0), r.Text(1), r.Text(2)};
  });
}

}  // namespace vorlo::store
