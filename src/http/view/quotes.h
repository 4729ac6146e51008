// The answers of quotes: the quote with its priced options and their placements, and the list
// row. Names and notes only as the quote service allowed them.
#pragma once

#include <vector>

#include "domain/contract/quote.h"
#include "http/api/records.h"

namespace vorlo::http::view {

api::Quote Quote(const contract::QuoteDetail& d);
std::vector<api::QuoteSummary> QuoteSummaries(const std::vector<contract::QuoteSummary>& rows);

}  // namespace vorlo::http::view
