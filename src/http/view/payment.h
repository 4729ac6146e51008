// The payment views: a payment in full form (matches, refunds, fiscal documents) and a refund.
// Pure functions: they never fail and never read the database.
#pragma once

#include <string>
#include <vector>

#include "domain/payment/service.h"
#include "http/api/records.h"

namespace vorlo::http::view {

api::Payment PaymentFull(const payment::Detail& d);
// Payments in list form, one per detail in order.
std::vector<api::Payment> Payments(const std::vector<payment::Detail>& details);
api::FiscalDocument PaymentFiscalDocument(const store::FiscalDocument& d);
// A charge as the payments ledger reads it: no lists, no overdue flag.
api::Charge LedgerCharge(const store::Charge& c, const std::string& customer_name);
api::Refund PaymentRefund(const store::Refund& r);
// A payment in list form: no matches, refunds or fiscal documents.
api::Payment PaymentListForm(const store::Payment& p, const std::string& customer_name);
api::CreditRow CreditRow(const payment::CreditRow& r);
api::CustomerCredit CustomerCredit(const payment::CustomerCreditView& v);
api::Receivable Receivable(const payment::Receivable& r);
api::AgeingAmounts AgeingAmounts(const payment::Ageing& a);
api::AgeingReport AgeingReport(const payment::AgeingReport& r);
api::MapPaymentStatus MapPaymentStatus(const payment::MapPaymentStatus& m);
// The billing members only with the dashboard's billing flag.
api::CustomerDashboard Dashboard(const payment::Dashboard& d);
// The statement of account; the credit the customer holds is not shown.
api::Statement Statement(const payment::Statement& s);

}  // namespace vorlo::http::view
