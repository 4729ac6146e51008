// The run step of the storage report: selects the surface areas of yard and shed maps, loads
// their cell nights and the boats stored on them with their exit and arrival days and, for a
// caller who may see money, the production of their contracts; replays each area with a boat
// leaving in the period through the arrangement optimiser to find the exits that are blocked,
// and hands everything to the storage calculation. The daily facts feed the dashboard.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "calendar/date.h"
#include "domain/optimizer/optimizer.h"
#include "domain/report/calc/storage.h"
#include "domain/report/params.h"
#include "domain/report/run.h"
#include "geo/area.h"
#include "store/maps.h"

namespace vorlo::report {

// What the exit check knows of one area besides its boats and obstacles.
struct StorageAreaContext {
  const geo::Area* area = nullptr;  // the area's layout; never null when passed to ExitAccess
  calendar::Date from;
  calendar::Date to;
};

// The accessibility of the boats of one area over the period: the exit cells (ascending), the
// block and maintenance obstacles, the placed boats and the area. Its value builds the grid and
// replays the timeline; nothing changes it at run time, so runs read it without locking.
using ExitAccessFn = std::vector<optimizer::Access> (*)(
    const std::vector<int64_t>& exits, const std::vector<optimizer::Obstacle>& obstacles,
    const std::vector<optimizer::TimelineItem>& items, const StorageAreaContext& area);
extern const ExitAccessFn ExitAccess;

// The storage report of the period with its daily facts ("storage_occupancy",
// "storage_exits_blocked"). Dataset failures pass unchanged; an area whose stored lists do not
// read, or whose exits cannot be replayed, is reported as a note "area_failed" naming it and
// its error, and the other areas are reported as usual. The dashboard calls it with a run of
// its own.
calc::StorageOutcome RunStorage(Run& run, const Params& p);

// Marks the allocations whose boat cannot reach a gate on its exit day. `areas` are the
// selected areas with a boat leaving in the period, by id; `items` their placed boats, by area;
// `layouts` the layouts of the areas that have one (an area without is skipped). An area whose
// check fails adds its note ("area_failed", the area, the error) to `faults` and the other areas
// are checked all the same; without `faults` the error passes unchanged.
void StorageExits(Run& run, const std::map<std::string, const store::DynamicArea*>& areas,
                  const std::map<std::string, std::vector<optimizer::TimelineItem>>& items,
                  const std::map<std::string, const geo::Area*>& layouts,
                  std::map<std::string, calc::StorageAllocation>& allocations, const Params& p,
                  std::vector<calc::Note>* faults = nullptr);

// The note of an area the storage report could not work out: code "area_failed", the area as
// its reference and the error as its message.
calc::Note AreaFailed(const store::DynamicArea& a, const Error& e);

}  // namespace vorlo::report
