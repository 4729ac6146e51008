// The bodies of the money reports: charges, revenue classes, payments, receivables and
// rights. Pure conversions like the other report views; a receivables or rights record carries
// only the keys of its section.
#pragma once

#include "domain/report/calc/ledger.h"
#include "domain/report/calc/money.h"
#include "domain/report/calc/rights.h"
#include "http/api/records.h"

namespace vorlo::http::view {

api::ChargesRecord ChargesRecordJSON(const report::calc::ChargesRecord& r);
api::ChargesReport ChargesReportJSON(const report::calc::ChargesResult& res);
api::RevenueClassesReport RevenueClassesJSON(const report::calc::RevenueClassesResult& res);
api::PaymentsReport PaymentsReportJSON(const report::calc::PaymentsResult& res);
api::ReceivablesReport ReceivablesReportJSON(const report::calc::ReceivablesResult& res);
api::RightsReport RightsReportJSON(const report::calc::RightsResult& res);

}  // namespace vorlo::http::view
