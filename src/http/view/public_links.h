// The answers of the customers' quote and renewal links: the link with its marina and the
// section of its subject, the acceptance results and the deposit. Only what the contract
// service put into its public records reaches them.
#pragma once

#include <optional>

#include "domain/contract/public_links.h"
#include "http/api/records.h"

namespace vorlo::http::view {

// The purpose, expiry (UTC), marina and the quote or renewal section of the link.
api::PublicLink PublicLink(const contract::PublicLinkView& v);
api::PublicQuote PublicQuote(const contract::PublicQuoteView& q);
api::PublicRenewal PublicRenewal(const contract::PublicRenewalView& r);
// None for none; the bank details' empty members left out.
std::optional<api::PublicDeposit> PublicDeposit(const std::optional<contract::PublicDeposit>& d);

}  // namespace vorlo::http::view
