// The run steps of the contract and demand reports (production, customers, lost demand) and
// the conversion of contract rows that the contract-based reports share. The daily facts are
// for the dashboard; the report endpoints drop them.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "domain/report/calc/accruals.h"
#include "domain/report/calc/demand.h"
#include "domain/report/calc/presences.h"
#include "domain/report/params.h"
#include "domain/report/run.h"
#include "store/report_contracts.h"

namespace vorlo::report {

// The calculation's contracts of the dataset rows, in row order; the number is the code.
std::vector<calc::Contract> Contracts(const std::vector<store::ReportContractRow>& rows);

// The qualifying contracts with a night in the period, and their customers' names.
std::pair<calc::ProductionResult, calc::Facts> RunProduction(Run& run, const Params& p);
// Every qualifying contract started by the period's end, the customers' profiles, their
// arrears at the run's today and the renewals.
std::pair<calc::CustomersResult, calc::Facts> RunCustomers(Run& run, const Params& p);
// The lost inquiries of the period; with money each is priced on the first berth it fits,
// smallest first.
std::pair<calc::LostDemandResult, calc::Facts> RunLostDemand(Run& run, const Params& p);

// The lines of the period, every qualifying contract started by the closing date and the
// contracts' charges issued by it; the names in two asks, the second only for ids not yet read.
calc::AccrualsResult RunAccruals(Run& run, const Params& p);

// The arrivals and departures of the period, the absences of the annual moorings' vessels
// and the releases with their resale, in eight reads (none for an empty list; the buying
// allocations only when something was resold).
std::pair<calc::PresencesResult, calc::Facts> RunPresences(Run& run, const Params& p);

}  // namespace vorlo::report
