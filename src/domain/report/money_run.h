// The run steps of the money reports (charges, revenue classes, payments, receivables, rights)
// and the conversions of their dataset rows that other reports share: the charge lines, the
// open charges with their ageing bucket, and the qualifying contract statuses.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "domain/report/calc/ledger.h"
#include "domain/report/calc/money.h"
#include "domain/report/calc/rights.h"
#include "domain/report/params.h"
#include "domain/report/run.h"
#include "store/report_billing.h"

namespace vorlo::report {

// The lines of the period and the display names of their customers (empty without
// customers.read).
struct PeriodLines {
  std::vector<calc::ChargeLine> lines;
  std::map<std::string, std::string> names;
};

// The charges still open on `as_of`, read once per run for each date: the receivables tiles
// and the customers' arrears ask for the same ones.
const std::vector<store::ReportOpenChargeRow>& OpenChargeRows(Run& run, calendar::Date as_of);
// The calculation's lines of the dataset rows, in row order; the contract becomes its code. The
// rows are taken to move their texts (a year of lines is tens of thousands of them).
std::vector<calc::ChargeLine> ChargeLines(std::vector<store::ReportChargeLineRow> rows);
// The open charges of the rows, in row order, each aged at `ref`.
std::vector<calc::OpenCharge> OpenCharges(const std::vector<store::ReportOpenChargeRow>& rows,
                                          calendar::Date ref);
// A fresh copy of the contract statuses that count, by kind.
std::map<std::string, std::vector<std::string>, std::less<>> QualifyingStatuses();

PeriodLines Lines(Run& run, const Params& p);
// The charges of the period and the daily "charged" facts.
std::pair<calc::ChargesResult, calc::Facts> RunCharges(Run& run, const Params& p);
calc::RevenueClassesResult RunRevenueClasses(Run& run, const Params& p);
// The payments of the period and the daily "collected" facts.
std::pair<calc::PaymentsResult, calc::Facts> RunPayments(Run& run, const Params& p);
// Needs `p.as_of` set: receivables at that day, instalments due up to 90 days after it, and
// the reminders sent from the marina's midnight of `from` to that after `to`.
calc::ReceivablesResult RunReceivables(Run& run, const Params& p);
// The holders, holder charges, common-charge allotments (runs issued on a local day of the
// period) and mandate moves of the period.
calc::RightsResult RunRights(Run& run, const Params& p);

}  // namespace vorlo::report
