// The export tables of the contract and demand reports: lost demand (one row per unserved
// inquiry), customers (the customers, or the expiring moorings of the renewals section) and
// production (one row per contract), each with its total row and the summary sheet by group.
#pragma once

#include <string_view>

#include "domain/report/calc/accruals.h"
#include "domain/report/calc/demand.h"
#include "domain/report/calc/presences.h"
#include "exporting/table.h"

namespace vorlo::exporting {

Table LostDemand(const report::calc::LostDemandResult& res, std::string_view lang);
// The renewals columns only for the section exactly "renewals".
Table Customers(const report::calc::CustomersResult& res, std::string_view lang);
Table Production(const report::calc::ProductionResult& res, std::string_view lang);
// Eleven columns for the competence and the deferral sections, six for "accrual"; the closing
// date stands only in the summary sheet.
Table Accruals(const report::calc::AccrualsResult& res, std::string_view lang);
// Six columns for the movements, five for "absences", ten for "releases"; withheld money
// leaves its cells empty.
Table Presences(const report::calc::PresencesResult& res, std::string_view lang);

}  // namespace vorlo::exporting
