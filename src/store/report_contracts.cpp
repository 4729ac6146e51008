#include "store/report_contracts.h"

#include <algorithm>

#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

constexpr size_t kReportIDBatch = 500;

}  // namespace

std::vector<ReportCustomerRow> ReportCustomers(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope,
                                               const std::vector<std::string>& ids) {
  std::vector<ReportCustomerRow> out;
  if (ids.empty()) return out;
  std::vector<std::string> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  // Batches of ascending ids, each read in id order, keep the whole list in id order.
  for (size_t at = 0; at < sorted.size(); at += kReportIDBatch) {
    std::vector<std::string> batch(
        sorted.begin() + static_cast<std::ptrdiff_t>(at),
        sorted.begin() + static_cast<std::ptrdiff_t>(std::min(sorted.size(), at + kReportIDBatch)));
    Statement s(
        "SELECT id, kind, first_name, last_name, company_name,"
        " COALESCE(nationality, '') AS nationality, COALESCE(category, '') AS category,"
        " (anonymized_at IS NOT NULL) AS is_anonymized FROM customers");
    s.Where("marina_id = ?", {scope.ID()});
    s.Where("id IN (?)", {internal::IDList(batch)});
    s.Add(" ORDER BY id");
    runner.QueryEach(ctx, s, [&out](const Row& r) {
      out.push_back(ReportCustomerRow{r.Text(0), r.Text(1), r.Text(2), r.Text(3), r.Text(4),
                                      r.Text(5), r.Text(6), r.Bool(7)});
    });
  }
  return out;
}

}  // namespace vorlo::store
