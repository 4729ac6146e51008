// The contract answers: the full contract with its lines, allocations, releases, presences,
// breakdown and policy flags; the list rows; the short reference other views embed.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "domain/contract/records.h"
#include "http/api/records.h"

namespace vorlo::http::view {

api::Contract Contract(const contract::Detail& d);
std::vector<api::ContractSummary> ContractSummaries(const std::vector<contract::Summary>& rows);
std::optional<api::ContractBrief> ContractBrief(const store::Contract* c);
// The four flags of a stored policy; none when it is empty, "{}", of version 0 or does not
// decode.
std::optional<api::ContractPolicy> CtrPolicy(std::string_view stored);
// The brief of a vessel with its effective dimensions.
api::VesselBrief CtrVesselBrief(const store::Vessel& v);
api::CustomerBrief CtrCustomerBrief(const contract::Party& p);

}  // namespace vorlo::http::view
