// The payment views: a payment in full form (matches, refunds, fiscal documents) and a refund.
// Pure functions: they never fail and never read the database.
#pragma once

#include "domain/payment/service.h"
#include "http/api/records.h"

namespace vorlo::http::view {

api::Payment PaymentFull(const payment::Detail& d);
api::Refund PaymentRefund(const store::Refund& r);
// A payment in list form: no matches, refunds or fiscal documents.
api::Payment PaymentListForm(const store::Payment& p, const std::string& customer_name);
api::CreditRow CreditRow(const payment::CreditRow& r);
api::CustomerCredit CustomerCredit(const payment::CustomerCreditView& v);

}  // namespace vorlo::http::view
