/*
 * Reads the cash sessions and the fiscal documents of a period for one marina. Each function
 * builds a single statement with the marina, the inclusive day bounds and the sort order, then
 * turns every result row into a record by column position. A change to a select list therefore has
 * to be matched in the initialiser below it.
 */
#include "store/report_cash.h"

#include "store/identity_sql.h"

namespace vorlo::store {

// The register code comes from a plain join and sorts the sessions within a day; the id settles
// sessions of the same register and day.
std::vector<ReportCashSessionRow> ReportCashSessions(const Context& ctx, Runner& runner,
                                                     const MarinaScope& scope,
                                                     calendar::Date from, calendar::Date to) {
  Statement s(
      "SELECT s.id, r.code AS register_code, s.status, s.business_date, s.float_cents,"
      " s.expected, s.counted, s.difference_cents"
      " FROM cash_sessions s JOIN cash_registers r ON r.id = s.register_id");
  s.Where("s.marina_id = ?", {scope.ID()});
  s.Where("s.business_date >= ?", {from});
  s.Where("s.business_date <= ?", {to});
  s.Add(" ORDER BY s.business_date, r.code, s.id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return ReportCashSessionRow{r.Text(0), r.Text(1),  r.Text(2), r.DateAt(3),
                                r.Int(4),  r.Text(5),  r.Text(6), r.Int(7)};
  });
}

// The left join keeps a document whose payment row is absent, with an empty method, so its total
// still reaches the report.
std::vector<ReportFiscalDocumentRow> ReportFiscalDocuments(const Context& ctx, Runner& runner,
                                                           const MarinaScope& scope,
                                                           calendar::Date from,
                                                           calendar::Date to) {
  Statement s(
      "SELECT d.id, d.number, d.status, d.business_date, COALESCE(p.method, '') AS method,"
      " d.total_cents, d.vat"
      " FROM fiscal_documents d LEFT JOIN payments p ON p.id = d.payment_id");
  s.Where("d.marina_id = ?", {scope.ID()});
  s.Where("d.status IN (?)", {internal::IDList({"issued", "void"})});
  s.Where("d.business_date >= ?", {from});
  s.Where("d.business_date <= ?", {to});
  s.Add(" ORDER BY d.business_date, d.number");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return ReportFiscalDocumentRow{r.Text(0), r.Text(1), r.Text(2), r.DateAt(3),
                                   r.Text(4), r.Int(5),  r.Text(6)};
  });
}

}  // namespace vorlo::store
