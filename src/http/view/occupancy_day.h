// The planner's views: the day of a map, the occupancy of a map over a range of nights and one
// allocation in detail, as API records. Pure conversions; safe on any thread.
#pragma once

#include "domain/occupancy/service.h"
#include "http/api/records.h"

namespace vorlo::http::view {

api::DayView DayView(const occupancy::DayView& d);
api::MapOccupancy MapOccupancy(const occupancy::MapOccupancy& m);
api::AllocationDetail AllocationDetail(const occupancy::AllocationDetail& d);

// The briefs of the ledger's views, shared with the contract and presence answers.
std::optional<api::ContractBrief> DayContract(const std::optional<occupancy::ContractBrief>& c);
api::VesselBrief DayVessel(const occupancy::VesselBrief& v);

}  // namespace vorlo::http::view
