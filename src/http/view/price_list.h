// The price-list views: documents, summaries, issues, the results of saving and activating,
// the renewal preview, the price matrix, coverage and the priced breakdown, as API records;
// and the request records of the price-list operations turned into the service's inputs.
//
// The engine's own records (rules, list settings, breakdowns, matrix rows and columns, gaps)
// are carried over through their JSON forms, which share every member name with the API
// records; a shape that no longer fits is a programming fault and panics ("view: map document
// shape"). Pure functions, safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/pricelist/service.h"
#include "http/api/records.h"

namespace vorlo::http::view {

api::PriceListDocument PriceListDocument(const pricelist::Document& d);
std::vector<api::PriceListSummary> PriceListSummaries(const std::vector<pricelist::Summary>& s);
std::vector<api::PriceListIssue> PriceListIssues(const std::vector<pricing::Issue>& issues);
api::PriceListSaveResult PriceListSaveResult(const pricelist::SaveResult& r);
api::PriceListActivateResult PriceListActivateResult(const pricelist::ActivateResult& r);
api::PriceListSave PriceListSave(const pricelist::SaveRequest& s);
// The dry run of a renewal: the before matrices name the source list, the after ones none.
api::RenewalPreview RenewalPreview(const pricelist::RenewResult& r);
api::PriceMatrix PriceMatrix(const std::string& price_list_id, const calendar::Date& quoted_on,
                             const pricing::MatrixResult& m);
api::PriceCoverage PriceCoverage(const pricelist::CoverageResult& c);
// The breakdown with every list present; the resolved block only when given.
api::PriceBreakdown PriceBreakdown(const pricing::Breakdown& b,
                                   const std::optional<pricelist::Resolved>& resolved);

// Requests into the service's records. Dates must be YYYY-MM-DD where the record requires one
// (an empty text is no date); anything the service record cannot hold fails with
// kErrRequestShape, which the handlers answer as a malformed body.
inline constexpr Sentinel kErrRequestShape{"view: request does not fit the service record"};
pricelist::SaveRequest SaveRequestIn(const api::PriceListSave& s);
pricelist::RenewRequest RenewRequestIn(const api::RenewalRequest& r);
pricelist::QuoteRequest QuoteRequestIn(const api::PricingSimulateRequest& q);

}  // namespace vorlo::http::view
