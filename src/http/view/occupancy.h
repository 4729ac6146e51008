// The occupancy views: the ledger's settings, allocations, releases and closures as API
// records. Pure conversions: optional members appear only when they hold something, lists are
// never absent, dates are YYYY-MM-DD and instants UTC. Safe on any thread.
#pragma once

#include <string>
#include <vector>

#include "domain/occupancy/engine/plan.h"
#include "domain/occupancy/service.h"
#include "http/api/records.h"
#include "store/closures.h"

namespace vorlo::http::view {

api::OccupancySettings OccupancySettings(const occupancy::Settings& s);
// The update's twelve members as they are; the service judges them.
occupancy::Settings OccupancySettingsIn(const api::OccupancySettingsUpdate& u);

std::vector<api::NightRange> NightRanges(const std::vector<occupancy::engine::NightRange>& in);
api::Allocation Allocation(const occupancy::AllocationView& a);
std::vector<api::Allocation> Allocations(const std::vector<occupancy::AllocationView>& in);
api::Release Release(const occupancy::ReleaseView& r);
std::vector<api::Release> Releases(const std::vector<occupancy::ReleaseView>& in);
api::Closure Closure(const store::Closure& c);
std::vector<api::Closure> Closures(const std::vector<store::Closure>& in);

}  // namespace vorlo::http::view
