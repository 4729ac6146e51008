// The renewal answers: proposals with their contracts, customer and declared vessel, campaigns
// with their decoded filter and counts, and the filter both ways.
#pragma once

#include <optional>
#include <vector>

#include "domain/contract/renewal.h"
#include "http/api/records.h"

namespace vorlo::http::view {

api::RenewalProposal RenewalProposal(const contract::Proposal& p);
std::vector<api::RenewalProposal> RenewalProposals(const std::vector<contract::Proposal>& ps);
api::RenewalCampaign RenewalCampaign(const contract::Campaign& c);
api::RenewalFilter RenewalFilter(const contract::CampaignFilter& f);
// The request's filter; false in `ok` when a date does not read.
contract::CampaignFilter CampaignFilterIn(const api::RenewalFilter& f, bool& ok);

}  // namespace vorlo::http::view
