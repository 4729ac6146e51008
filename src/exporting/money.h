// The export tables of the money reports. The charges and revenue-classes reports share the
// record columns of a charge line (ChargeCols); revenue classes lead with the month, drop the
// VAT, gross and status columns and replace the group sheet with "Riepilogo" (net by class)
// and "Mesi" (net by class and month). Payments move their amount and fee totals by section;
// receivables choose their columns by section.
#pragma once

#include <string_view>
#include <vector>

#include "domain/report/calc/ledger.h"
#include "domain/report/calc/money.h"
#include "domain/report/calc/rights.h"
#include "exporting/build.h"
#include "exporting/table.h"

namespace vorlo::exporting {

// 19 columns, or 15 with the month first for the revenue layout; `net_total` stands under the
// net column in the total row.
std::vector<Col<report::calc::ChargesRecord>> ChargeCols(bool revenue_layout,
                                                         std::string_view net_total);

Table Charges(const report::calc::ChargesResult& res, std::string_view lang);
Table RevenueClasses(const report::calc::RevenueClassesResult& res, std::string_view lang);
Table Payments(const report::calc::PaymentsResult& res, std::string_view lang);
Table Receivables(const report::calc::ReceivablesResult& res, std::string_view lang);
// The holder, charge, allotment or mandate columns by section; the eleven totals in every one.
Table Rights(const report::calc::RightsResult& res, std::string_view lang);

}  // namespace vorlo::exporting
