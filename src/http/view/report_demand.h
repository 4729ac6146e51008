// The report bodies of the contract and demand reports: lost demand, customers, production
// accruals and presences. Pure: one result in, one response record out. A figure that is not computable
// or withheld is written as null under a key that is always present; an empty text leaves its
// key out; a customers record carries only the keys of its section.
#pragma once

#include <string>

#include "domain/report/calc/accruals.h"
#include "domain/report/calc/demand.h"
#include "domain/report/calc/presences.h"
#include "http/api/records.h"

namespace vorlo::http::view {

api::LostDemandReport LostDemandJSON(const report::calc::LostDemandResult& res);
api::CustomersReport CustomersJSON(const report::calc::CustomersResult& res);
api::ProductionReport ProductionJSON(const report::calc::ProductionResult& res);
// A record of section "accrual" carries the contract amounts, any other the charge-line keys
// and the pair of its own section.
api::AccrualsReport AccrualsJSON(const report::calc::AccrualsResult& res);
// Withheld money is null in the totals and groups and absent from a release record.
api::PresencesReport PresencesReportJSON(const report::calc::PresencesResult& res);
// The API's seniority band of the calculation's: "0" → "y0", "1_2" → "y1_2", …, "ge10" kept.
std::string SeniorityBandJSON(const std::string& band);

}  // namespace vorlo::http::view
