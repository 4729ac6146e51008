// The request helpers of the rights area: dates collected into one validation error, the
// answer to such an error, titles and the money text of the rights-area files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "calendar/date.h"
#include "domain/auth/errors.h"
#include "domain/rights/service.h"
#include "http/api/records.h"
#include "http/admin/operations.h"
#include "http/server/request.h"
#include "http/server/response.h"

namespace vorlo::docs {
struct View;
}  // namespace vorlo::docs

namespace vorlo::http::admin {

struct Handler;

// A date of a rights-area request: exactly YYYY-MM-DD, a real day of year 1000 or later. A
// malformed or empty text adds (field, "invalid") and gives the zero date, so the handler goes
// on collecting the other fields.
calendar::Date RcDate(auth::ValidationError& errs, std::string_view field, std::string_view text);
// A right's title from its record; an empty or absent date gives none.
rights::Title RcTitle(auth::ValidationError& errs, const api::RightTitle& t);
// The caller's access to the marina first (its refusal wins, so who may not see the marina
// learns nothing of the body), then the collected field errors as validation_failed.
void RcInvalid(const Handler& h, server::ResponseWriter& w, const Context& ctx,
               const server::Request& req, std::string_view marina_id,
               const auth::ValidationError& errs);
// A CSV attachment of the rights area: ";" between fields, LF after every row, the header row
// even without data rows, the byte-order mark first. The columns flagged in `free_text` carry
// text typed by people and are guarded against spreadsheet formulas.
void RcCSV(server::ResponseWriter& w, std::string_view file_name,
           const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows,
           const std::vector<bool>& free_text = {});
// A rights document rendered at once and sent as a PDF attachment; a refusal of the rights
// service (permission, kind, renderer) is answered as its problem.
void RcPDF(const Handler& h, server::ResponseWriter& w, const Context& ctx, server::Request& req,
           std::string_view marina_id, std::string_view file_name, std::string_view kind,
           const docs::View& view);
// An amount of cents with a decimal comma and no grouping: -5 is "-0,05".
std::string RcCents(int64_t cents);

// The thousandths tables, budgets, common-charge runs and fee operations of the rights service.
void AddCommonChargeOperations(const Handler& h, OperationTable& ops);
// Fee tables and fee runs (fee_handlers.cpp); budgets, items and common-charge runs
// (budget_handlers.cpp).
void AddFeeOperations(const Handler& h, OperationTable& ops);
void AddBudgetOperations(const Handler& h, OperationTable& ops);
// Mandates, their accrual, statements and settlement (mandate_handlers.cpp).
void AddMandateOperations(const Handler& h, OperationTable& ops);

}  // namespace vorlo::http::admin
