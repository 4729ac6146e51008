// The export table of the cash report: the session or the fiscal columns by the listed
// section, the summary by group, and two sheets from the totals: "IVA" (VAT by rate and
// nature) and "Metodi" (takings by payment method).
#pragma once

#include <string_view>

#include "domain/report/calc/cash.h"
#include "exporting/table.h"

namespace vorlo::exporting {

Table Cash(const report::calc::CashResult& res, std::string_view lang);

}  // namespace vorlo::exporting
