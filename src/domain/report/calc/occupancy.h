// The occupancy-side calculations: the input every resource report shares (resources,
// closures, nightly rows, allocations, releases), the choice of resources, the
// night-by-resource grid, and the occupancy report built over it. The efficiency, vessels,
// berth-revenue and allocation-waste reports reuse the input, the grid and the group keys.
// Everything here is pure and never fails: rows that do not fit (a resource not selected, a
// night outside the period, a hold) are left out silently.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "domain/report/calc/calc.h"
#include "domain/report/calc/result.h"

namespace vorlo::report::calc {

// The dimension filters of a request; an empty field filters nothing.
struct Dims {
  std::string map_id;
  std::string map_kind;
  std::string structure_id;
  std::string group_id;
  std::string category;
};

// One resource as the reports see it. Sizes in centimetres.
struct Resource {
  std::string id;
  std::string code;
  std::string type;    // "berth", "dynamic_area", "land_resource"
  std::string family;  // "berth", "linear_area", "surface_area", "land"
  std::string map_id;
  std::string map_kind;
  std::string structure_id;
  std::vector<std::string> group_ids;
  // What groups by map, structure and group print: the names of the ids above (empty: the id).
  std::string map_name;
  std::string structure_name;
  std::vector<std::string> group_names;  // by position in group_ids
  std::string category;
  int64_t length = 0;
  int64_t width = 0;
  int64_t max_loa = 0;
  int64_t max_beam = 0;
  bool holds_boat = false;
  int64_t cell_cm = 0;
  int64_t usable_cells = 0;  // dynamic areas: cells less the permanently blocked ones
};

struct Closure {
  std::string scope_type;  // "marina", "map", "structure", "group", "resource"
  std::string scope_id;
  Date from;
  Date to;  // included
};

struct NightRow {
  std::string resource_id;
  Date night;
  std::string allocation_id;
  std::string kind;  // "hold", "contract", "transit", "owner", "block", "maintenance"
  int64_t cells = 1;
};

// What the reports tell apart in a night row's kind.
enum class NightKind : uint8_t { kOther, kHold, kContract, kTransit, kOwner, kBlock, kMaintenance };

// The kind of a stored kind text; kOther for any text not listed.
NightKind NightKindOf(std::string_view kind);
// Whether the kind occupies: contract, transit or owner.
bool Occupies(NightKind kind);
// Whether the kind takes cells out of service: block or maintenance.
bool OutOfService(NightKind kind);

// A night as a number of days from the zero date, and back.
inline int32_t DayNumber(Date d) { return static_cast<int32_t>(Date().DaysUntil(d)); }
inline Date DayDate(int32_t day) { return Date().AddDays(day); }

// One night row held without texts: its resource and allocation are positions in the id
// tables of the rows that hold it.
struct NightKey {
  int64_t cells = 1;
  int32_t resource = 0;
  int32_t allocation = 0;
  int32_t day = 0;  // DayNumber of the night
  NightKind kind = NightKind::kOther;
};

// Night rows read once for several inputs of one run, cut into spans of consecutive rows of
// one resource: the rows of a period come by resource, so a calculation looks a resource up
// once per span and passes over the spans of the resources it does not count unread. Each
// distinct id is held once, in the tables the rows point into.
struct SharedNightRows {
  std::vector<NightKey> rows;
  std::vector<std::pair<size_t, size_t>> spans;  // [first, end) of each span, in row order
  std::vector<std::string> resource_ids;         // by NightKey::resource
  std::vector<std::string> allocation_ids;       // by NightKey::allocation

  const std::string& ResourceID(const NightKey& k) const {
    return resource_ids[static_cast<size_t>(k.resource)];
  }
  const std::string& AllocationID(const NightKey& k) const {
    return allocation_ids[static_cast<size_t>(k.allocation)];
  }
};

// Builds SharedNightRows from rows given one at a time, their ids mapped to positions through
// a hash table of the ids met so far: a row costs no text of its own.
class NightRowsBuilder {
 public:
  NightRowsBuilder();
  NightRowsBuilder(const NightRowsBuilder&) = delete;
  NightRowsBuilder& operator=(const NightRowsBuilder&) = delete;
  ~NightRowsBuilder();

  void Add(std::string_view resource_id, Date night, std::string_view allocation_id,
           NightKind kind, int64_t cells);
  void Reserve(size_t rows) { rows_.reserve(rows); }
  // The rows in the order they came, a span for each run of one resource.
  std::shared_ptr<const SharedNightRows> InOrder();
  // The rows by resource id (byte order), each resource's rows in the order they came: what a
  // stable sort by resource id gives.
  std::shared_ptr<const SharedNightRows> ByResource();

 private:
  struct Ids;
  std::vector<NightKey> rows_;
  std::unique_ptr<Ids> resources_;
  std::unique_ptr<Ids> allocations_;
};

// The rows with their spans, in the order given.
std::shared_ptr<const SharedNightRows> ShareNights(const std::vector<NightRow>& rows);

struct Allocation {
  std::string id;
  std::string kind;
  std::string resource_id;
  std::string contract_id;
  std::string contract_number;  // display code
  std::string contract_kind;
  std::string vessel_id;
  std::string vessel_name;
  bool has_vessel = false;
  int64_t loa = 0;
  int64_t beam = 0;
  int64_t footprint = 0;  // quay length taken on a linear area
  std::string hull_type;
  std::string flag;
  ContractValue contract;
  bool qualifying = false;
};

struct Release {
  std::string id;
  std::string allocation_id;
  std::string resource_id;
  std::string resold_allocation_id;
  std::string contract_id;
  std::string contract_number;
  Date from;
  Date to;  // included
  int64_t cells = 1;
};

struct OccupancyInput {
  Date from;
  Date to;  // included; not before from
  std::string variant;        // "physical" (also empty) or "contractual"
  std::string family;         // empty: "berth"
  std::string resource_type;  // empty: any
  Dims dims;
  std::string group_by;
  std::vector<Resource> resources;
  // The resources of the run when they are not copied into `resources` (every input of a
  // dashboard starts from the same), taken after them; borrowed: valid while the run lasts.
  const std::vector<Resource>* shared_resources = nullptr;
  std::vector<Closure> closures;
  std::vector<NightRow> nights;
  // Rows read once for several inputs of one run (the reports of a dashboard share a period's
  // nights), counted after `nights` as if they were in it.
  std::vector<std::shared_ptr<const SharedNightRows>> shared_nights;
  std::vector<Allocation> allocations;
  // Allocations built once for several inputs of one run (the reports of a dashboard share a
  // period's allocations), taken after `allocations` as if they were in it.
  std::shared_ptr<const std::vector<Allocation>> shared_allocations;
  // By position in shared_nights, the allocation of each of those rows' allocation ids as an
  // index in shared_allocations (-1: none), built once per run (AllocationPositions) so that a
  // grid finds them without a search; a set without one (null or absent) is looked up by id.
  std::vector<std::shared_ptr<const std::vector<int32_t>>> shared_night_allocations;
  std::vector<Release> releases;
};

// By position in rows.allocation_ids, the index in `allocations` of the first allocation of
// that id, or -1.
std::vector<int32_t> AllocationPositions(const SharedNightRows& rows,
                                         const std::vector<Allocation>& allocations);

// Calls `f` on every resource of the input: its own, then the shared ones.
template <class F>
void EachResource(const OccupancyInput& in, F&& f) {
  for (const Resource& r : in.resources) f(r);
  if (in.shared_resources != nullptr) {
    for (const Resource& r : *in.shared_resources) f(r);
  }
}

// Calls `f` on every allocation of the input: its own, then the shared ones.
template <class F>
void EachAllocation(const OccupancyInput& in, F&& f) {
  for (const Allocation& a : in.allocations) f(a);
  if (in.shared_allocations != nullptr) {
    for (const Allocation& a : *in.shared_allocations) f(a);
  }
}

struct AllocNight {
  int64_t i = 0;  // night index from the period's first night
  int64_t cells = 0;
};

// The working table of one calculation: per selected resource and night the closed flag, the
// cells out of service and the cells occupied; per resource the nights of each allocation in
// the order first met. Allocations are named by keys: positions in alloc_ids and alloc_of. A
// grid that reads one set of night rows keys an allocation by its position in that set's id
// table (alloc_ids and alloc_of hold the keys met; key_of only when the input has releases);
// over several sets, the key of an id is found through key_of.
struct Grid {
  Date from;
  int64_t n = 0;
  std::vector<const Resource*> res;
  std::unordered_map<std::string, size_t> idx;
  std::vector<char> closed;  // res × n
  std::vector<int64_t> oos;
  std::vector<int64_t> occ;
  std::vector<std::vector<std::pair<int32_t, std::vector<AllocNight>>>> by_alloc;
  // The input's allocations by id, those that cannot be found by position (its own, and the
  // shared ones of a set of rows without positions); keys borrow the input's ids.
  std::unordered_map<std::string_view, const Allocation*> allocs;
  // By key, the allocation id of the night rows and the input's allocation of that id (null
  // when the input has none); key_of gives an id's key. They borrow the night rows' ids.
  std::vector<std::string_view> alloc_ids;
  std::vector<const Allocation*> alloc_of;
  std::unordered_map<std::string_view, int32_t> key_of;
  // Cells each allocation (by key) holds per night over the selected resources, before any
  // closure. Only releases read it: filled when the input has releases, else empty.
  std::unordered_map<int32_t, std::unordered_map<int64_t, int64_t>> cells_of;
  // The input's own night rows as the grid read them, which alloc_ids borrow from.
  std::shared_ptr<const SharedNightRows> own_nights;

  size_t At(size_t r, int64_t i) const { return r * static_cast<size_t>(n) + static_cast<size_t>(i); }
};

// The position of a resource id in a grid's index, remembering the last id asked for: rows
// that come by resource cost one comparison each instead of a hash lookup. Borrows `idx`.
class ResourceLookup {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  explicit ResourceLookup(const std::unordered_map<std::string, size_t>& idx) : idx_(idx) {}
  size_t Of(const std::string& id) {
    if (!asked_ || id != last_id_) {
      auto it = idx_.find(id);
      last_id_ = id;
      last_ = it == idx_.end() ? kNone : it->second;
      asked_ = true;
    }
    return last_;
  }

 private:
  const std::unordered_map<std::string, size_t>& idx_;
  bool asked_ = false;
  std::string last_id_;
  size_t last_ = kNone;
};

// An input's own night rows as shared rows (ShareNights); null when it has none.
std::shared_ptr<const SharedNightRows> OwnNights(const std::vector<NightRow>& nights);

// Calls `f(rows, row, r)` on the night rows of `own` (the input's own, from OwnNights, or
// null) then on the input's shared ones, whose resource `pick(resource_id)` gives a position r
// other than ResourceLookup::kNone; `pick` is asked once per span.
template <class Pick, class F>
void EachPickedNight(const OccupancyInput& in, const SharedNightRows* own, Pick&& pick, F&& f) {
  auto each = [&](const SharedNightRows& rows) {
    for (const auto& [first, end] : rows.spans) {
      size_t r = pick(rows.ResourceID(rows.rows[first]));
      if (r == ResourceLookup::kNone) continue;
      for (size_t i = first; i < end; ++i) f(rows, rows.rows[i], r);
    }
  };
  if (own != nullptr) each(*own);
  for (const auto& shared : in.shared_nights) {
    if (shared != nullptr) each(*shared);
  }
}

struct OccupancyRecord {
  std::string role;  // "denominator" or "numerator"
  std::string resource_id;
  std::string resource_code;
  std::string resource_type;
  std::string map_id;
  std::string category;
  std::string kind;  // numerators: the allocation's kind, or "release"
  std::string allocation_id;
  std::string contract_id;
  std::string contract_number;
  int64_t occupied_units = 0;
  int64_t available_units = 0;
  int64_t closed_units = 0;
  int64_t out_of_service_units = 0;
  Ref ref;
};

struct OccupancyTotals {
  std::string unit;  // "berth_night", "cm_night", "cm2_night"
  int64_t occupied_units = 0;
  int64_t available_units = 0;
  int64_t closed_units = 0;
  int64_t out_of_service_units = 0;
  int64_t released_units = 0;
  BP occupancy_bp;
};

struct OccupancyResult : Result<OccupancyTotals, OccupancyRecord> {
  std::string variant;
  std::string family;
};

// The resources of the input's family (and type, when given) that match its dimensions, by
// code then id (byte order).
std::vector<const Resource*> Selected(const OccupancyInput& in);
// The same with the family and the type given in place of the input's.
std::vector<const Resource*> Selected(const OccupancyInput& in, std::string_view family,
                                      std::string_view resource_type);
bool MatchDims(const Resource& r, const Dims& d);
// Whether the closure's scope covers the resource.
bool ClosureApplies(const Closure& c, const Resource& r);
Grid BuildGrid(const OccupancyInput& in);
Grid BuildGrid(const OccupancyInput& in, std::string_view family, std::string_view resource_type);
// The cells each release frees per night: never beyond what the physical occupation and
// earlier releases leave free, and less what its resale holds. Releases freeing nothing are
// absent.
std::unordered_map<std::string, std::vector<AllocNight>> ReleasedCells(const Grid& g,
                                                                       const OccupancyInput& in);
// The weight of one cell-night of the resource in its family's unit.
int64_t UnitSize(const Resource& r);
// Cells the resource offers each night: usable cells of a dynamic area, else 1.
int64_t UsableCells(const Resource& r);
// The family's occupancy unit.
std::string OccupancyUnit(std::string_view family);

std::pair<OccupancyResult, Facts> BuildOccupancy(const OccupancyInput& in);
OccupancyTotals FoldOccupancy(std::string_view unit, const std::vector<const OccupancyRecord*>& rs);
void SortOccupancy(std::vector<OccupancyRecord>& rs);

// The group key of a night: the week or month key, else the day.
std::string TimeKey(Date d, std::string_view group_by);
// The dimension keys of a resource under group_by; none for a missing resource.
std::vector<std::string> DimKeys(const Resource* r, std::string_view group_by);
// The distinct closed days of the resource within from..to, ascending.
std::vector<Date> ClosedNights(const Resource& r, const std::vector<Closure>& closures, Date from,
                               Date to);

// The link of an allocation's record: its contract ("transit" or "contract"), else the
// allocation itself labelled with the vessel; an unknown allocation gives an empty link.
Ref AllocationRef(const Allocation* a);
// The link type of a resource type: "berth", "area", "land_resource", else empty.
std::string ResourceRefType(std::string_view type);
// Whether a night row's kind occupies: "contract", "transit" or "owner".
bool Occupies(std::string_view kind);

// Time groups over per-night figures: one group per distinct time key of the period, in
// calendar order, each the sum `add(totals, night)` of its nights started from `start`, then
// finished by `finish`.
template <class T, class Add, class Finish>
std::vector<Group<T>> TimeGroups(Date from, int64_t n, std::string_view group_by, const T& start,
                                 Add&& add, Finish&& finish) {
  std::vector<Group<T>> out;
  for (int64_t k = 0; k < n; ++k) {
    std::string key = TimeKey(from.AddDays(k), group_by);
    if (out.empty() || out.back().key != key) out.push_back(Group<T>{key, key, start});
    add(out.back().totals, k);
  }
  for (Group<T>& g : out) finish(g.totals);
  return out;
}

// Dimension groups of records that carry a resource id; "resource" groups take the code of
// their resource as label, map, structure and group groups their names.
template <class R, class Fold>
auto DimGroups(const std::vector<R>& records, const std::vector<const Resource*>& resources,
               std::string_view group_by, std::string R::*resource_id, Fold&& fold) {
  std::unordered_map<std::string, const Resource*> by_id;
  for (const Resource* r : resources) by_id.emplace(r->id, r);
  auto groups = GroupRecords(
      records,
      [&](const R& rec) {
        auto it = by_id.find(rec.*resource_id);
        return DimKeys(it == by_id.end() ? nullptr : it->second, group_by);
      },
      fold);
  std::unordered_map<std::string, std::string> names;
  for (const Resource* r : resources) {
    if (group_by == "resource") {
      names.emplace(r->id, r->code);
    } else if (group_by == "map" && !r->map_name.empty()) {
      names.emplace(r->map_id, r->map_name);
    } else if (group_by == "structure" && !r->structure_name.empty()) {
      names.emplace(r->structure_id, r->structure_name);
    } else if (group_by == "group") {
      for (size_t i = 0; i < r->group_ids.size() && i < r->group_names.size(); ++i) {
        if (!r->group_names[i].empty()) names.emplace(r->group_ids[i], r->group_names[i]);
      }
    }
  }
  for (auto& g : groups) {
    auto it = names.find(g.key);
    if (it != names.end()) g.label = it->second;
  }
  return groups;
}

}  // namespace vorlo::report::calc
