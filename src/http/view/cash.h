// The cash desk and fiscal views: a cash session with its summary (and, for one session, its
// movements), a movement, the session and fiscal document pages, the takings totals and the
// bridge's claimed documents. Pure functions: they never fail and never read the database.
#pragma once

#include <string>
#include <vector>

#include "domain/cash/service.h"
#include "domain/fiscal/service.h"
#include "http/api/records.h"

namespace vorlo::http::view {

api::CashRegister CashRegister(const cash::Register& r);
api::CashSummary CashSummary(const cash::summary::Result& s);
api::CashMovement CashMovement(const store::CashMovement& m);
api::CashSession CashSession(const cash::Session& s, bool with_movements);
api::CashSessionPage CashSessionPage(const std::vector<cash::Session>& sessions,
                                     const std::string& next_cursor);
api::FiscalDocumentPage FiscalDocuments(const std::vector<store::FiscalDocument>& docs,
                                        const std::string& next_cursor);
api::FiscalDailyTotals FiscalTotals(const fiscal::Totals& t);
api::FiscalClaimDocument FiscalClaimDocument(const fiscal::BridgeClaim& c);
// A counter sale: the charge and payment under the customer's display name (empty when none
// or not readable), the fiscal document when there is one, and the receipt address as given.
api::CounterSaleResult CounterSale(const cash::CounterSaleResult& r,
                                   const std::string& customer_name,
                                   const std::string& receipt_url);

}  // namespace vorlo::http::view
