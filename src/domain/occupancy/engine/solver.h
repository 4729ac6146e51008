// The placement solver: where a vessel can stay for a range of nights, ranked best first, over
// a snapshot of a marina's berths, linear areas and land resources and their occupied nights.
// A single resource for the whole stay, a berth that an away holder must release, or, when
// nothing holds the whole stay, a chain of resources one after the other. Lower scores are
// better. Pure: reads the snapshot and the request, changes nothing, never fails.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "calendar/date.h"
#include "domain/occupancy/engine/depth.h"
#include "domain/occupancy/engine/plan.h"
#include "geo/area.h"
#include "geo/fit.h"

namespace vorlo::occupancy::engine {

// Positions or cells first..last, inclusive.
struct Interval {
  int64_t first = 0;
  int64_t last = 0;
  bool operator==(const Interval&) const = default;
};

// The nights first..last (0 when last is before first).
int64_t Nights(calendar::Date first, calendar::Date last);
// Whether the night lies in one of the ranges.
bool Released(const std::vector<NightRange>& ranges, calendar::Date night);
// Runs of consecutive nights of an ascending list (repeats skipped; the input is not sorted).
std::vector<NightRange> GroupNights(const std::vector<calendar::Date>& nights);
// Runs of consecutive cells of an ascending list.
std::vector<Interval> GroupCells(const std::vector<int64_t>& cells);
// The positions 0..n-1 that no busy interval of any list covers, ascending.
std::vector<Interval> FreeIntervals(int64_t n,
                                    const std::vector<const std::vector<Interval>*>& busy);
// The length a vessel takes along a linear area: margin plus LOA alongside, else plus beam.
geo::Cm FootprintWidth(const geo::Area& area, geo::Cm loa, geo::Cm beam);

struct BerthCand {
  std::string id;
  std::string code;
  std::string map_id;
  std::string structure_id;
  std::vector<std::string> group_ids;
  geo::fit::Target target;
  bool water = false;
  bool transit_dedicated = false;
  bool online_sellable = false;
};

struct AreaCand {
  std::string id;
  std::string code;
  std::string map_id;
  std::string structure_id;
  std::vector<std::string> group_ids;
  geo::fit::Target target;
  std::string mode;
  geo::Cm cell_cm = 0;
  geo::Cm margin_cm = 0;
  geo::Cm length_cm = 0;
  int64_t cell_count = 0;
  std::vector<DepthPoint> depth_profile;
  bool transit_dedicated = false;
  bool online_sellable = false;
};

struct LandCand {
  std::string id;
  std::string code;
  std::string map_id;
  std::vector<std::string> group_ids;
  geo::fit::Target target;
  bool online_sellable = false;
};

// Closes the resources (all of them when empty) for arrivals on from..to.
struct Closure {
  std::string id;
  std::vector<std::string> resource_ids;
  calendar::Date from;
  calendar::Date to;
};

// The allocation of an away holder whose nights may be released for a stay.
struct OutCand {
  std::string allocation_id;
  std::string contract_id;
  bool operator==(const OutCand&) const = default;
};

struct Prefs {
  std::vector<std::string> group_ids;
  std::vector<std::string> structure_ids;
  std::optional<int64_t> power_a;
  bool water = false;
};

struct Snapshot {
  calendar::Date today;
  std::vector<BerthCand> berths;
  std::vector<AreaCand> areas;
  std::vector<LandCand> lands;
  // Berth or land resource id → its occupied nights as runs.
  std::map<std::string, std::vector<NightRange>> busy;
  // Area id → night → occupied cells.
  std::map<std::string, std::map<calendar::Date, std::vector<Interval>>> area_busy;
  std::map<std::string, OutCand> out_ok;  // by berth id
  std::vector<Closure> closures;
  std::map<std::string, std::string> previous;  // vessel id → resource id
  std::map<std::string, bool> quota_full;       // group id → online quota exhausted
};

struct Request {
  Snapshot snapshot;
  geo::fit::Vessel vessel;
  std::string vessel_id;
  calendar::Date arrival;
  calendar::Date departure;
  std::string purpose;  // "transit" or "contract"
  std::vector<std::string> resource_types;  // empty: berths and dynamic areas
  Prefs prefs;
  std::string channel;
  int max_segments = 0;  // above 2 acts as 2; 0 or less: no chains
  bool consider_out = false;
  int limit = 0;  // 20 when below 1
};

struct Segment {
  std::string resource_type;
  std::string resource_id;
  std::optional<geo::Placement> placement;  // dynamic areas only
  calendar::Date first;
  calendar::Date last;
};

struct Solution {
  std::string key;
  std::vector<Segment> segments;
  int64_t score = 0;
  geo::fit::Result fit;  // for chains the worst of the segments
  std::optional<OutCand> requires_release;
  std::string sort_code;  // tie-break while solving; empty in results
};

// The ranked solutions, at most `limit` of them.
std::vector<Solution> Solve(const geo::fit::Rules& rules, const Request& req);
// "berth:b7:2025-06-01:2025-06-03", segments joined by "|"; a placement adds ":x,y,rotation"
// after the resource id.
std::string SolutionKey(const std::vector<Segment>& segments);

}  // namespace vorlo::occupancy::engine
