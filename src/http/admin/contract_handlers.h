// The conversions every contract-shaped body of the admin API shares (placements, the contract
// policy with its clauses, the contract and quote answers), for the contract, quote,
// waiting-list, transit, settings, charter and instalment handlers.
#pragma once

#include <optional>
#include <vector>

#include "domain/contract/quote.h"
#include "domain/contract/records.h"
#include "domain/contract/signing.h"
#include "http/admin/request_helpers.h"
#include "http/api/records.h"
#include "http/server/response.h"

namespace vorlo::http::admin {

// The placements, same length and order; a malformed night turns `dates.ok` false.
std::vector<contract::Segment> CtrSegments(CtrDates& dates, const std::vector<api::SegmentInput>& in);
std::optional<contract::PolicyInput> CtrPolicyIn(const std::optional<api::ContractPolicy>& in);
// The driver, signers and order of an optional SignatureRequestInput.
contract::SignatureInput CtrSignatureIn(const std::optional<api::SignatureRequestInput>& in);
void CtrClausesIn(contract::PolicyInput& out, const api::ContractPolicy& in);
std::optional<contract::PaymentPolicy> CtrPaymentIn(const std::optional<api::PaymentPolicy>& in);
// The quote body as the contract service takes it; a malformed date turns `dates.ok` false.
contract::QuoteInput CtrQuoteInput(CtrDates& dates, const api::QuoteInput& in);
// ETag of the quote's version, then the quote.
void WriteQuote(server::ResponseWriter& w, const contract::QuoteDetail& d, int status);
// ETag of the row version, then the contract.
void WriteContract(server::ResponseWriter& w, const contract::Detail& d, int status);

}  // namespace vorlo::http::admin
