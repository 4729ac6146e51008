// The loaders of the occupancy-side reports, over one run: the report resources of the
// harbour (with the layout of each dynamic area), the fit targets of the berths, the fit
// rules, the allocations with their vessels and contract values, and the whole occupancy
// input of a period. Each dataset is read at most once per loader and kept (the resources once
// per run, for all its loaders); a loader lives in one run step, inside the run's read
// transaction, and is used by one thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/report/calc/occupancy.h"
#include "domain/report/run.h"
#include "geo/area.h"
#include "geo/fit.h"
#include "store/report_occupancy.h"

namespace vorlo::report {

// The allocation rows of a period by id: they borrow the rows the run keeps for the period.
using AllocationRows =
    std::map<std::string_view, const store::ReportAllocationRow*, std::less<>>;

// The resources of a run as its loaders share them (occupancy_input.cpp).
struct LoadedResources;

class OccupancyLoader {
 public:
  // With `keep_area_faults`, a dynamic area whose stored lists do not read is kept aside in
  // AreaFaults() (and counts no usable cell) instead of failing Resources().
  explicit OccupancyLoader(Run& run, bool keep_area_faults = false)
      : run_(run), keep_area_faults_(keep_area_faults) {}
  OccupancyLoader(const OccupancyLoader&) = delete;
  OccupancyLoader& operator=(const OccupancyLoader&) = delete;

  // Berths, then dynamic areas, then land resources, each by code then id. Read once per run. Throws
  // the first area's kErrStoredValue unless the loader keeps area faults.
  const std::vector<calc::Resource>& Resources();
  // The dynamic areas whose stored lists do not read, by id, with their errors.
  const std::map<std::string, Error, std::less<>>& AreaFaults() const { return area_faults_; }
  // The fit target of a berth of the resource set; none for any other id.
  std::optional<geo::fit::Target> BerthTarget(std::string_view berth_id);
  // The harbour's LOA tolerance, the safety clearance, a depth warning margin of 10 cm and the
  // waste threshold; a marina without occupancy settings gets 30 cm and 6000 bp. Other read
  // failures of the occupancy settings pass unchanged; the harbour settings are optional.
  const geo::fit::Rules& FitRules();
  // The allocations of the rows, in row order.
  std::vector<calc::Allocation> Allocations(const std::vector<store::ReportAllocationRow>& rows);
  // The cells the allocation's vessel covers at its stored position on its area; 1 when that
  // cannot be computed.
  int64_t FootprintCells(const store::ReportAllocationRow& row);
  // The active dynamic areas of the resource set, by code then id.
  const std::vector<store::DynamicArea>& DynamicAreas();
  // The layout of a dynamic area of the resource set; null when it could not be built.
  const geo::Area* Layout(std::string_view area_id);
  // The input of a period: the run's resources (borrowed), closures of the period widened by
  // `margin` days, the night rows of the families ("berth", "land",
  // "linear_area"/"surface_area"), the active allocations that overlap the period (shared by
  // every input of the period in the run) and, when contractual, the releases. The resources
  // and the allocation rows (these by id) are borrowed from the run: valid while it lasts.
  std::pair<calc::OccupancyInput, AllocationRows> Input(calendar::Date from, calendar::Date to,
                                                        bool contractual, int64_t margin,
                                                        const std::vector<std::string>& families);

 private:
  Run& run_;
  bool keep_area_faults_ = false;
  std::map<std::string, Error, std::less<>> area_faults_;
  const LoadedResources* loaded_ = nullptr;  // the run's, read once per run
  std::optional<std::map<std::string, geo::fit::Target, std::less<>>> targets_;
  std::optional<geo::fit::Rules> rules_;
};

// The occupied nights of from..to of one kind of resource ("berth", "land" or "cell": the
// rows of the area cells, per area, night and allocation), read once per run and shared by
// every report of the run that asks for them. By resource then night (ReportBerthNights and
// its siblings). An unknown kind is a Panic.
const std::shared_ptr<const calc::SharedNightRows>& SharedNights(Run& run, std::string_view kind,
                                                                 calendar::Date from,
                                                                 calendar::Date to);
// The active allocations that overlap from..to (ReportAllocations), read once per run.
const std::vector<store::ReportAllocationRow>& SharedAllocations(Run& run, calendar::Date from,
                                                                calendar::Date to);
// The fit dimensions of an allocation's vessel: measured figures replace the declared ones,
// each on its own, when the dimensions are measured.
geo::fit::Vessel VesselOfRow(const store::ReportAllocationRow& row);
// The usable cells of an area: its cell count less the blocked cells inside the grid, never
// below 0; no stored list blocks nothing. A list that does not read fails with kErrStoredValue
// naming the area.
int64_t UsableCellsOf(const store::DynamicArea& a);
// The contract type a stay is quoted under; empty when it is not quoted.
std::string QuotedContractType(std::string_view contract_kind, std::string_view contract_term);
// The report dimension filters as the calculations take them.
calc::Dims CalcDims(const Dims& d);

}  // namespace vorlo::report
