/*
 * Builds each query as a fixed select with its joins, adds conditions with bound values, then the
 * ordering, and runs it through internal::QueryAll, which turns rows into report structs. The scan
 * lambdas read columns by position, so a select list, its lambda and the struct's field order must
 * change together. Every statement is limited to the marina of the scope. Day ranges include both
 * ends, while the common-charge runs use a half-open window of instants.
 */
#include "store/report_rights.h"

#include "store/identity_sql.h"

namespace vorlo::store {

std::vector<ReportRightHolderRow> ReportRights(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope, calendar::Date from,
                                               calendar::Date to) {
  // The inner join on the holders repeats a right once per holder and drops a right that has none.
  Statement s(
      "SELECT r.id AS right_id, r.berth_id, b.code AS berth_code, h.customer_id, h.share_millis"
      " FROM berth_rights AS r JOIN berth_right_holders AS h ON h.right_id = r.id"
      " JOIN berths AS b ON b.id = r.berth_id");
  s.Where("r.marina_id = ?", {scope.ID()});
  s.Where("r.status <> ?", {"cancelled"});
  // Together with the next condition this is an overlap test: the right starts by the period's end
  // and ends no earlier than its start. For 1 to 31 March, a right ending on 1 March is kept and
  // one ending on 28 February is not.
  s.Where("r.from_on <= ?", {to});
  s.Where("r.to_on >= ?", {from});
  s.Add(" ORDER BY b.code, r.id, h.customer_id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return ReportRightHolderRow{r.Text(0), r.Text(1), r.Text(2), r.Text(3), r.Int(4)};
  });
}

std::vector<ReportHolderChargeRow> ReportHolderCharges(const Context& ctx, Runner& runner,
                                                       const MarinaScope& scope,
                                                       calendar::Date from, calendar::Date to) {
  Statement s(
      "SELECT id, number, right_id, customer_id, issued_on, total_cents, paid_amount_cents,"
      " credited_cents FROM charges");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("payment_status <> ?", {"cancelled"});
  // The parentheses keep the two alternatives together beside the other conditions; without them a
  // charge could match on one alternative alone, whatever its marina, status or date.
  s.Where("(origin_type = ? OR right_id IS NOT NULL)", {"holder_installment"});
  s.Where("issued_on >= ?", {from});
  s.Where("issued_on <= ?", {to});
  s.Add(" ORDER BY issued_on, number");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return ReportHolderChargeRow{r.Text(0), r.Text(1),   r.Text(2), r.Text(3),
                                 r.DateAt(4), r.Int(5), r.Int(6),  r.Int(7)};
  });
}

std::vector<ReportAllotmentRow> ReportCommonRuns(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope, Time start, Time end) {
  Statement s(
      "SELECT a.run_id, r.kind AS run_kind, i.name AS item_name, a.berth_id, b.code AS berth_code,"
      " a.right_id, a.customer_id, r.issued_at, a.amount_cents"
      " FROM common_charge_allocations AS a JOIN common_charge_runs AS r ON r.id = a.run_id"
      " JOIN common_charge_items AS i ON i.id = a.item_id JOIN berths AS b ON b.id = a.berth_id");
  s.Where("a.marina_id = ?", {scope.ID()});
  s.Where("r.status = ?", {"issued"});
  s.Where("r.issued_at >= ?", {UTC(start)});
  // A run issued exactly at `end` is left to the next window, so adjoining windows do not count it
  // twice.
  s.Where("r.issued_at < ?", {UTC(end)});
  // The allotment id comes last to settle ties, which keeps the order the same between reads.
  s.Add(" ORDER BY r.issued_at, a.run_id, b.code, i.name, a.id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return ReportAllotmentRow{r.Text(0), r.Text(1),   r.Text(2), r.Text(3), r.Text(4),
                              r.Text(5), r.Text(6),   r.TimeAt(7), r.Int(8)};
  });
}

std::vector<ReportMandateRow> ReportMandates(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope, calendar::Date from,
                                             calendar::Date to) {
  // One scan serves all three statements, so each must select kind, id, mandate, right, date and
  // amount in this order.
  auto scan = [](const Row& r) {
    return ReportMandateRow{r.Text(0), r.Text(1), r.Text(2), r.Text(3), r.DateAt(4), r.Int(5)};
  };
  // The inner join leaves out a revenue whose mandate row does not exist, unlike the two
  // statements below.
  Statement revenues(
      "SELECT 'revenue' AS kind, r.id, r.mandate_id, m.right_id, r.through_on AS date,"
      " r.revenue_cents AS amount_cents"
      " FROM mandate_revenues AS r JOIN management_mandates AS m ON m.id = r.mandate_id");
  revenues.Where("r.marina_id = ?", {scope.ID()});
  revenues.Where("r.through_on >= ?", {from});
  revenues.Where("r.through_on <= ?", {to});
  revenues.Add(" ORDER BY r.through_on, r.id");
  std::vector<ReportMandateRow> out = internal::QueryAll(ctx, runner, revenues, scan);

  // The left join keeps a credit that names no mandate; it is reported without a right instead of
  // being lost from the totals.
  Statement credits(
      "SELECT 'credit' AS kind, p.id, p.mandate_id, m.right_id, p.received_on AS date,"
      " p.amount_cents"
      " FROM payments AS p LEFT JOIN management_mandates AS m ON m.id = p.mandate_id");
  credits.Where("p.marina_id = ?", {scope.ID()});
  credits.Where("p.source = ?", {"mandate"});
  credits.Where("p.received_on >= ?", {from});
  credits.Where("p.received_on <= ?", {to});
  credits.Add(" ORDER BY p.received_on, p.id");
  for (ReportMandateRow& r : internal::QueryAll(ctx, runner, credits, scan)) {
    out.push_back(std::move(r));
  }

  // Only payouts that succeeded count, by their business date, so a pending one stays out.
  Statement payouts(
      "SELECT 'payout' AS kind, p.id, p.mandate_id, m.right_id, p.business_date AS date,"
      " p.amount_cents"
      " FROM refunds AS p LEFT JOIN management_mandates AS m ON m.id = p.mandate_id");
  payouts.Where("p.marina_id = ?", {scope.ID()});
  payouts.Where("p.kind = ?", {"payout"});
  payouts.Where("p.status = ?", {"succeeded"});
  payouts.Where("p.business_date >= ?", {from});
  payouts.Where("p.business_date <= ?", {to});
  payouts.Add(" ORDER BY p.business_date, p.id");
  for (ReportMandateRow& r : internal::QueryAll(ctx, runner, payouts, scan)) {
    out.push_back(std::move(r));
  }
  // The parts are appended and not sorted together: a payout of 1 March follows a credit of 31
  // March.
  return out;
}

}  // namespace vorlo::store
