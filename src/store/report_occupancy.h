// The read-only rows behind the occupancy-side reports (occupancy, efficiency, vessels, berth
// revenue, allocation waste, and the storage and presences reports that reuse some of them):
// the marina's resources with their maps and berth groups, the closures, the nightly rows of
// berths, land resources and dynamic-area cells, the allocations with their contract and
// vessel, the releases and the allocation-night pairs of given allocations. Run inside the
// report's read transaction so every dataset sees one snapshot; nothing is written, cached or
// locked. Every query filters by the scope's marina first; database failures pass unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "calendar/date.h"
#include "store/closures.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/occupancy_reads.h"

namespace vorlo::store {

// One occupied night of one resource by one allocation.
struct ReportNightRow {
  std::string resource_id;
  calendar::Date night;
  std::string allocation_id;
  std::string kind;  // "hold", "contract", "transit", "owner", "block" or "maintenance"
  int64_t cells = 0;  // 1 for berths and land resources
};

// One night row as a scan hands it over: the texts borrow the database's result and stay
// valid only during the call.
struct ReportNightView {
  std::string_view resource_id;
  calendar::Date night;
  std::string_view allocation_id;
  std::string_view kind;
  int64_t cells = 1;
};

using ReportNightSink = std::function<void(const ReportNightView&)>;

// Everything the report service builds its resource list from.
struct ReportResourceSet {
  std::vector<Berth> berths;        // active only, by code then id
  std::vector<DynamicArea> areas;   // likewise
  std::vector<LandResource> lands;  // likewise
  std::map<std::string, std::string> map_kinds;  // map id → kind
  std::map<std::string, std::vector<std::string>> groups;  // resource id → group ids
  // Map, structure and group id → the name a report prints for it (a structure without a name:
  // its code).
  std::map<std::string, std::string> names;
};

// One allocation with its contract and vessel. A NULL text is empty, a NULL date the zero
// date, a NULL optional integer absent.
struct ReportAllocationRow {
  std::string id;
  std::string kind;
  std::string status;
  std::string resource_type;
  std::string resource_id;
  std::string map_id;
  std::optional<int64_t> x_cm;
  std::optional<int64_t> y_cm;
  std::optional<int64_t> rotation_dd;
  calendar::Date first_night;
  calendar::Date last_night;  // included
  std::string contract_id;
  std::string contract_kind;
  std::string contract_term;
  std::string contract_status;
  int64_t contract_year = 0;
  int64_t contract_number = 0;
  calendar::Date contract_starts_on;
  calendar::Date contract_ends_on;
  int64_t contract_total_cents = 0;
  std::string customer_id;
  std::string vessel_id;
  std::string vessel_name;
  std::string hull_type;
  std::string flag;
  int64_t loa_cm = 0;
  int64_t beam_cm = 0;
  std::optional<int64_t> draft_cm;
  std::optional<int64_t> air_draft_cm;
  std::optional<int64_t> measured_loa_cm;
  std::optional<int64_t> measured_beam_cm;
  std::optional<int64_t> measured_draft_cm;
  std::string dimensions_source;
  std::optional<int64_t> power_required_a;
};

// One active release of nights by a contract holder, with its resale.
struct ReportReleaseRow {
  std::string id;
  std::string allocation_id;
  std::string contract_id;
  std::string contract_kind;
  int64_t contract_year = 0;
  int64_t contract_number = 0;
  std::string vessel_id;  // the contract's vessel
  std::string resource_type;
  std::string resource_id;
  calendar::Date from_night;
  calendar::Date to_night;  // included
  std::string resold_allocation_id;  // empty when not resold
  int64_t credit_cents = 0;
};

struct ReportAllocationNight {
  std::string allocation_id;
  calendar::Date night;
};

// The active berths, dynamic areas and land resources of every map, the kind of every map and
// the berth groups of every resource. Three statements and the map read, in that order.
ReportResourceSet ReportResources(const Context& ctx, Runner& runner, const MarinaScope& scope);
// Closures whose days meet from..to, by from date then id.
std::vector<Closure> ReportClosures(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                    calendar::Date from, calendar::Date to);
// Every row of every kind of from..to, one per berth and night, by berth then night.
std::vector<ReportNightRow> ReportBerthNights(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope, calendar::Date from,
                                              calendar::Date to);
// As ReportBerthNights for land resources.
std::vector<ReportNightRow> ReportLandNights(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope, calendar::Date from,
                                             calendar::Date to);
// One row per area, night, allocation and kind with the number of cells held, by area,
// night, allocation.
std::vector<ReportNightRow> ReportCellNights(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope, calendar::Date from,
                                             calendar::Date to);
// The rows of ReportBerthNights, ReportLandNights and ReportCellNights handed to `each` one by
// one in night order (then resource, then, for cells, allocation and kind), nothing copied.
void ScanBerthNights(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     calendar::Date from, calendar::Date to, const ReportNightSink& each);
void ScanLandNights(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    calendar::Date from, calendar::Date to, const ReportNightSink& each);
void ScanCellNights(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    calendar::Date from, calendar::Date to, const ReportNightSink& each);
// Every stored night of the listed allocations, each (allocation, night) once however many
// resources or cells it holds, by allocation then night. No statement for an empty list; a
// long list is read in batches of 500 ids so no dialect's parameter limit is reached.
std::vector<ReportAllocationNight> ReportAllocationNights(const Context& ctx, Runner& runner,
                                                          const MarinaScope& scope,
                                                          const std::vector<std::string>& ids);
// Without `ids`: the active allocations that overlap from..to. With an empty list: nothing,
// and no statement. With ids: those allocations, whatever their status and nights (batches of
// 500). By id.
std::vector<ReportAllocationRow> ReportAllocations(
    const Context& ctx, Runner& runner, const MarinaScope& scope, calendar::Date from,
    calendar::Date to, const std::optional<std::vector<std::string>>& ids = std::nullopt);
// Active releases that overlap from..to, by first night then id.
std::vector<ReportReleaseRow> ReportReleases(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope, calendar::Date from,
                                             calendar::Date to);

namespace internal {
// The ids sorted and each once, cut into batches of 500 so that a statement binding a batch up
// to three times stays inside every dialect's parameter limit. Batches of ascending ids read in
// id order concatenate into one list in id order.
std::vector<std::vector<std::string>> ReportIDBatches(const std::vector<std::string>& ids);
// The rows by resource id (byte order), each resource's rows in the order they came: what a
// stable sort by resource id gives.
std::vector<ReportNightRow> GroupByResource(std::vector<ReportNightRow> rows);
}  // namespace internal

}  // namespace vorlo::store
