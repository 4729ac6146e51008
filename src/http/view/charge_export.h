// The views of the accountant's exports: the preview, an export as stored (filters and totals
// decoded from its JSON), the pages of exports and the detail of one export with its charges.
// Pure functions: they never fail and never read the database.
#pragma once

#include <string>
#include <vector>

#include "domain/charge/export.h"
#include "http/api/records.h"

namespace vorlo::http::view {

api::ExportPreview ExportPreview(const charge::Preview& p);
api::ChargeExport ChargeExport(const store::ChargeExport& e);
api::ChargeExportPage ChargeExportPage(const std::vector<store::ChargeExport>& exports,
                                       const std::string& next_cursor);
api::ChargeExportDetail ChargeExportDetail(const charge::ExportDetail& d);
// A reconciliation with the rows of the run that made it, or (none given) its stored report.
api::InvoiceReconciliation InvoiceReconciliation(const store::InvoiceReconciliation& r,
                                                 const std::vector<charge::ReportRow>* rows);
api::InvoiceReconciliationPage InvoiceReconciliationPage(
    const std::vector<store::InvoiceReconciliation>& items, const std::string& next_cursor);

}  // namespace vorlo::http::view
