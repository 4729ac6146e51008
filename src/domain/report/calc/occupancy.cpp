/*
 * Works out how much of the selected resources is occupied, available, closed or out of service on
 * each night of a period. Night rows are first packed into small records that hold positions in id
 * tables instead of texts. BuildGrid lays them over a table of resources by nights: closures and
 * out-of-service cells go in before occupied cells, whose step tests both. BuildOccupancy turns
 * the grid into one denominator record per resource and numerator records per allocation, with
 * nightly totals, facts and groups. The grid and the selection hold pointers into the input, which
 * must outlive them.
 */
#include "domain/report/calc/occupancy.h"

#include <algorithm>
#include <deque>
#include <numeric>
#include <set>
#include <string_view>
#include <tuple>

namespace vorlo::report::calc {
namespace {

// An empty family means berth, both for the selection and for the unit and family shown in the
// result.
std::string_view OccFamilyOr(std::string_view family) { return family.empty() ? "berth" : family; }

bool OccInGroups(const Resource& r, std::string_view group) {
  return std::find(r.group_ids.begin(), r.group_ids.end(), group) != r.group_ids.end();
}

}  // namespace

// An empty dimension accepts any resource, and the ones that are set must all match.
bool MatchDims(const Resource& r, const Dims& d) {
  if (!d.map_id.empty() && d.map_id != r.map_id) return false;
  if (!d.map_kind.empty() && d.map_kind != r.map_kind) return false;
  if (!d.structure_id.empty() && d.structure_id != r.structure_id) return false;
  if (!d.group_id.empty() && !OccInGroups(r, d.group_id)) return false;
  if (!d.category.empty() && d.category != r.category) return false;
  return true;
}

std::vector<const Resource*> Selected(const OccupancyInput& in) {
  return Selected(in, in.family, in.resource_type);
}

// Returns pointers, not copies. The order by code and then id becomes the row order of the grid,
// and BuildOccupancy relies on it to produce records that are already nearly sorted.
std::vector<const Resource*> Selected(const OccupancyInput& in, std::string_view family,
                                      std::string_view resource_type) {
  family = OccFamilyOr(family);
  std::vector<const Resource*> out;
  EachResource(in, [&](const Resource& r) {
    if (r.family != family) return;
    if (!resource_type.empty() && resource_type != r.type) return;
    if (!MatchDims(r, in.dims)) return;
    out.push_back(&r);
  });
  std::sort(out.begin(), out.end(), [](const Resource* a, const Resource* b) {
    // Two resources may share a code; the id then decides, so that the order does not depend on
    // the input's order.
    if (a->code != b->code) return a->code < b->code;
    return a->id < b->id;
  });
  return out;
}

// An unknown scope type closes nothing.
bool ClosureApplies(const Closure& c, const Resource& r) {
  if (c.scope_type == "marina") return true;
  if (c.scope_type == "map") return c.scope_id == r.map_id;
  // Without the test for an empty structure, a closure with an empty scope_id would match the
  // resources that belong to no structure.
  if (c.scope_type == "structure") return !r.structure_id.empty() && c.scope_id == r.structure_id;
  if (c.scope_type == "group") return OccInGroups(r, c.scope_id);
  if (c.scope_type == "resource") return c.scope_id == r.id;
  return false;
}

// Only a dynamic area has a cell count of its own; any other resource is one cell, taken or free
// as a whole.
int64_t UsableCells(const Resource& r) { return r.type == "dynamic_area" ? r.usable_cells : 1; }

// Turns cells into the unit that OccupancyUnit names, so both functions must treat the same
// families alike. With cells of 50 cm, one cell for one night is 50 in a linear area and 50 * 50 =
// 2500 in a surface area.
int64_t UnitSize(const Resource& r) {
  if (r.family == "linear_area") return r.cell_cm;
  if (r.family == "surface_area") return r.cell_cm * r.cell_cm;
  return 1;
}

std::string OccupancyUnit(std::string_view family) {
  if (family == "linear_area") return "cm_night";
  if (family == "surface_area") return "cm2_night";
  return "berth_night";
}

// An unknown kind becomes kOther, which neither occupies nor puts out of service, so the grid
// passes over it. The same holds for kHold.
NightKind NightKindOf(std::string_view kind) {
  if (kind == "contract") return NightKind::kContract;
  if (kind == "transit") return NightKind::kTransit;
  if (kind == "owner") return NightKind::kOwner;
  if (kind == "hold") return NightKind::kHold;
  if (kind == "block") return NightKind::kBlock;
  if (kind == "maintenance") return NightKind::kMaintenance;
  return NightKind::kOther;
}

bool Occupies(NightKind kind) {
  return kind == NightKind::kContract || kind == NightKind::kTransit || kind == NightKind::kOwner;
}

bool Occupies(std::string_view kind) { return Occupies(NightKindOf(kind)); }

bool OutOfService(NightKind kind) {
  return kind == NightKind::kBlock || kind == NightKind::kMaintenance;
}

// The distinct ids of a builder's rows: each held once, in the order first met, with its
// position. The keys of `at` borrow `held`, whose strings never move.
struct NightRowsBuilder::Ids {
  // A deque does not move its elements when it grows at the end. In a vector, a short string's
  // characters could move with the string object and leave the keys of the map dangling.
  std::deque<std::string> held;
  std::unordered_map<std::string_view, int32_t> at;

  // Gives the position of an id and adds the id when it is new: the first is 0, the next 1, and a
  // repeated id gets its earlier number.
  int32_t Of(std::string_view id) {
    auto it = at.find(id);
    if (it != at.end()) return it->second;
    auto key = static_cast<int32_t>(held.size());
    // emplace_back returns the stored string, so the map's key looks at the held copy and not at
    // the caller's text, which may be gone after the call.
    at.emplace(held.emplace_back(id), key);
    return key;
  }
  std::vector<std::string> Take() {
    // The map goes first, because moving the strings out would leave its keys looking at emptied
    // texts. Afterwards both containers are empty and numbering starts again from 0.
    at.clear();
    std::vector<std::string> out;
    out.reserve(held.size());
    for (std::string& id : held) out.push_back(std::move(id));
    held.clear();
    return out;
  }
};

NightRowsBuilder::NightRowsBuilder()
    : resources_(std::make_unique<Ids>()), allocations_(std::make_unique<Ids>()) {}
NightRowsBuilder::~NightRowsBuilder() = default;

// The texts are needed only during the call: the row keeps their positions in the id tables, and
// the ids are copied there once.
void NightRowsBuilder::Add(std::string_view resource_id, Date night,
                           std::string_view allocation_id, NightKind kind, int64_t cells) {
  NightKey k;
  k.cells = cells;
  k.resource = resources_->Of(resource_id);
  k.allocation = allocations_->Of(allocation_id);
  k.day = DayNumber(night);
  k.kind = kind;
  rows_.push_back(k);
}

namespace {

// Makes one half-open span for each run of neighbouring rows with the same resource. Rows of
// resources 0, 0, 1, 0 give [0,2), [2,3) and [3,4): a resource whose rows are scattered gets
// several spans.
void OccCutSpans(SharedNightRows& out) {
  const std::vector<NightKey>& rs = out.rows;
  for (size_t first = 0; first < rs.size();) {
    size_t end = first + 1;
    while (end < rs.size() && rs[end].resource == rs[first].resource) ++end;
    out.spans.emplace_back(first, end);
    first = end;
  }
}

}  // namespace

// Keeps the rows in the order they were added and empties the builder. The spans are cut last,
// since they are read from the rows already moved into the result.
std::shared_ptr<const SharedNightRows> NightRowsBuilder::InOrder() {
  auto out = std::make_shared<SharedNightRows>();
  out->rows = std::move(rows_);
  // A moved-from vector has no promised content; clearing it makes the builder empty for certain.
  rows_.clear();
  out->resource_ids = resources_->Take();
  out->allocation_ids = allocations_->Take();
  OccCutSpans(*out);
  return out;
}

// Groups the rows by resource id in ascending order and keeps the order of arrival within a
// resource. The id table itself stays in the order first met, so the positions in the rows remain
// valid. If B (0) and A (1) arrive as rows 0, 1, 0, the order is {1, 0}, A's row goes to place 0,
// B's two rows to places 1 and 2, and the spans are [0,1) and [1,3).
std::shared_ptr<const SharedNightRows> NightRowsBuilder::ByResource() {
  auto out = std::make_shared<SharedNightRows>();
  out->resource_ids = resources_->Take();
  out->allocation_ids = allocations_->Take();
  // A year of a harbour's nights is tens of thousands of rows over a few hundred resources:
  // only the distinct ids are sorted, and each row is placed once by its resource's count.
  const size_t n = out->resource_ids.size();
  std::vector<int32_t> order(n);
  std::iota(order.begin(), order.end(), int32_t{0});
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    return out->resource_ids[static_cast<size_t>(a)] < out->resource_ids[static_cast<size_t>(b)];
  });
  // Holds the row count of resource r at r + 1. The counts are never summed up here; the running
  // sum is `at`, which follows the sorted order.
  std::vector<size_t> start(n + 1, 0);
  for (const NightKey& k : rows_) ++start[static_cast<size_t>(k.resource) + 1];
  std::vector<size_t> place(n, 0);
  size_t at = 0;
  for (int32_t r : order) {
    size_t count = start[static_cast<size_t>(r) + 1];
    place[static_cast<size_t>(r)] = at;
    if (count > 0) out->spans.emplace_back(at, at + count);
    at += count;
  }
  out->rows.resize(rows_.size());
  // Each row takes the next free place of its resource, so place[r] ends one past that resource's
  // last row.
  for (const NightKey& k : rows_) out->rows[place[static_cast<size_t>(k.resource)]++] = k;
  rows_.clear();
  return out;
}

std::shared_ptr<const SharedNightRows> ShareNights(const std::vector<NightRow>& rows) {
  NightRowsBuilder b;
  b.Reserve(rows.size());
  for (const NightRow& r : rows) {
    b.Add(r.resource_id, r.night, r.allocation_id, NightKindOf(r.kind), r.cells);
  }
  return b.InOrder();
}

// Gives null for no rows, which BuildGrid takes as the input having no night rows of its own.
std::shared_ptr<const SharedNightRows> OwnNights(const std::vector<NightRow>& nights) {
  if (nights.empty()) return nullptr;
  return ShareNights(nights);
}

// For each id of the rows' allocation table, gives the index of that allocation in the list, or -1
// when the list lacks it. If an id occurs twice in the list, the first one counts. Table {x, y}
// with allocations {y, z, y} gives {-1, 0}.
std::vector<int32_t> AllocationPositions(const SharedNightRows& rows,
                                         const std::vector<Allocation>& allocations) {
  std::unordered_map<std::string_view, size_t> at;
  at.reserve(rows.allocation_ids.size());
  for (size_t i = 0; i < rows.allocation_ids.size(); ++i) at.emplace(rows.allocation_ids[i], i);
  std::vector<int32_t> out(rows.allocation_ids.size(), -1);
  for (size_t k = 0; k < allocations.size(); ++k) {
    auto it = at.find(allocations[k].id);
    if (it != at.end() && out[it->second] < 0) out[it->second] = static_cast<int32_t>(k);
  }
  return out;
}

Grid BuildGrid(const OccupancyInput& in) { return BuildGrid(in, in.family, in.resource_type); }

namespace {

// A set of night rows the grid reads, with the positions of its allocations when the input
// has them.
struct OccRowSet {
  const SharedNightRows* rows = nullptr;
  // Null means that this set's allocations are looked up by id.
  const std::vector<int32_t>* positions = nullptr;
};

}  // namespace

// Fills the grid in two passes over the night rows: the first adds up the cells out of service,
// the second counts the occupied ones and lists them by allocation. Family and resource type are
// parameters, so one input can give grids for other selections than its own.
Grid BuildGrid(const OccupancyInput& in, std::string_view family, std::string_view resource_type) {
  Grid g;
  g.from = in.from;
  // Both ends count: 1 to 31 March is 31 nights. A reversed period would give a negative number,
  // which is cut to zero so that the sizes below stay valid.
  g.n = in.from.DaysUntil(in.to) + 1;
  if (g.n < 0) g.n = 0;
  g.res = Selected(in, family, resource_type);
  for (size_t i = 0; i < g.res.size(); ++i) g.idx.emplace(g.res[i]->id, i);
  size_t cells = g.res.size() * static_cast<size_t>(g.n);
  g.closed.assign(cells, 0);
  g.oos.assign(cells, 0);
  g.occ.assign(cells, 0);
  g.by_alloc.resize(g.res.size());

  for (size_t r = 0; r < g.res.size(); ++r) {
    for (const Closure& c : in.closures) {
      if (!ClosureApplies(c, *g.res[r])) continue;
      // The closure is cut to the period, or its days would index outside the table. One that lies
      // wholly outside gets a first day after its last, and the loop does not run.
      Date first = c.from.After(in.from) ? c.from : in.from;
      Date last = c.to.Before(in.to) ? c.to : in.to;
      for (Date d = first; !d.After(last); d = d.AddDays(1)) g.closed[g.At(r, in.from.DaysUntil(d))] = 1;
    }
  }
  // The rows of one resource come together (the night rows of a period are read by resource):
  // the selected resource is looked up once per span of rows of the same id, not once per row.
  g.own_nights = OwnNights(in.nights);
  const SharedNightRows* own = g.own_nights.get();
  // The sets of rows read, with the shared allocations' positions where the input has them.
  std::vector<OccRowSet> sets;
  if (own != nullptr) sets.push_back(OccRowSet{own, nullptr});
  for (size_t k = 0; k < in.shared_nights.size(); ++k) {
    if (in.shared_nights[k] == nullptr || in.shared_nights[k]->rows.empty()) continue;
    const std::vector<int32_t>* positions = nullptr;
    // Positions are used only if they have one entry per allocation id of the rows; otherwise this
    // set falls back to the lookup by id.
    if (k < in.shared_night_allocations.size() && in.shared_night_allocations[k] != nullptr &&
        in.shared_allocations != nullptr &&
        in.shared_night_allocations[k]->size() == in.shared_nights[k]->allocation_ids.size()) {
      positions = in.shared_night_allocations[k].get();
    }
    sets.push_back(OccRowSet{in.shared_nights[k].get(), positions});
  }
  // Allocations found by id: the input's own (they come first), and the shared ones when a set
  // of rows has no positions.
  bool by_id = false;
  for (const OccRowSet& s : sets) by_id = by_id || s.positions == nullptr;
  // emplace keeps the first entry of an id, so an allocation of the input itself wins over a
  // shared one with the same id.
  for (const Allocation& a : in.allocations) g.allocs.emplace(a.id, &a);
  // The map of shared allocations is filled only when some set has no positions to go by.
  if (by_id && in.shared_allocations != nullptr) {
    for (const Allocation& a : *in.shared_allocations) g.allocs.emplace(a.id, &a);
  }
  // Finds the allocation behind a row. The lookup by id comes first whenever the input has
  // allocations of its own, so that these win over the positions, which lead only to shared ones.
  // Null means the allocation is not known.
  auto allocation_of = [&](const OccRowSet& s, int32_t position) -> const Allocation* {
    if (s.positions == nullptr || !in.allocations.empty()) {
      auto a = g.allocs.find(s.rows->allocation_ids[static_cast<size_t>(position)]);
      if (a != g.allocs.end()) return a->second;
      if (s.positions == nullptr) return nullptr;
    }
    int32_t k = (*s.positions)[static_cast<size_t>(position)];
    return k < 0 ? nullptr : &(*in.shared_allocations)[static_cast<size_t>(k)];
  };
  // One set of rows: an allocation's key is its position in the set's id table.
  const bool by_position = sets.size() <= 1;
  if (by_position && !sets.empty()) {
    // The entries start empty and are filled when the second pass meets an allocation's first
    // occupying row.
    g.alloc_ids.resize(sets.front().rows->allocation_ids.size());
    g.alloc_of.assign(g.alloc_ids.size(), nullptr);
  }

  const int32_t first_day = DayNumber(in.from), last_day = DayNumber(in.to);
  ResourceLookup lookup(g.idx);
  auto pick = [&lookup](const std::string& id) { return lookup.Of(id); };
  // This pass must finish before the next one starts: whether a night has room depends on all its
  // out-of-service rows, wherever they come in the input.
  EachPickedNight(in, own, pick, [&](const SharedNightRows&, const NightKey& row, size_t r) {
    if (!OutOfService(row.kind)) return;
    if (row.day < first_day || row.day > last_day) return;
    // Overlapping blocks add up and may exceed the usable cells; the readers of oos cut the
    // difference at zero.
    g.oos[g.At(r, row.day - first_day)] += row.cells;
  });
  std::vector<int64_t> usable(g.res.size());
  for (size_t r = 0; r < g.res.size(); ++r) usable[r] = UsableCells(*g.res[r]);
  // By key, the resource and the position in its by_alloc list of the allocation's nights: an
  // allocation's nights are on one resource as a rule, the others go to `slot_elsewhere`. The
  // last allocation met is kept aside, since a stay's nights follow one another. The rows'
  // allocations become the grid's keys once per id and set of rows.
  constexpr size_t kNoSlot = static_cast<size_t>(-1);
  std::vector<std::pair<size_t, size_t>> slot_of(g.alloc_ids.size(), {kNoSlot, 0});
  std::unordered_map<uint64_t, size_t> slot_elsewhere;
  size_t last_r = ResourceLookup::kNone, last_slot = 0;
  const SharedNightRows* keyed = nullptr;
  const OccRowSet* set = nullptr;
  std::vector<int32_t> key_of_row;  // by the rows' allocation: the grid's key, or -1
  // cells_of is read only for releases, so its cost is spared when there are none.
  const bool releases = !in.releases.empty();
  EachPickedNight(in, own, pick, [&](const SharedNightRows& rows, const NightKey& row, size_t r) {
    if (!Occupies(row.kind) || row.day < first_day || row.day > last_day) return;
    if (&rows != keyed) {
      keyed = &rows;
      // The search result is used without a test, so sets must contain every set of rows that
      // EachPickedNight visits.
      set = &*std::find_if(sets.begin(), sets.end(),
                           [&](const OccRowSet& s) { return s.rows == &rows; });
      // The positions of another set mean other ids, so what was known for the previous set is
      // dropped.
      if (!by_position) key_of_row.assign(rows.allocation_ids.size(), -1);
    }
    int32_t key = row.allocation;
    if (by_position) {
      auto k = static_cast<size_t>(key);
      if (g.alloc_ids[k].empty()) {
        g.alloc_ids[k] = rows.AllocationID(row);
        g.alloc_of[k] = allocation_of(*set, key);
        if (releases) g.key_of.emplace(g.alloc_ids[k], key);
      }
    } else {
      int32_t& known = key_of_row[static_cast<size_t>(row.allocation)];
      if (known < 0) {
        // An id already met in an earlier set gives back its key, which joins the nights of one
        // allocation across sets. A new id takes the next free number, the index of the entry
        // added to alloc_ids and alloc_of.
        auto [it, fresh] = g.key_of.try_emplace(rows.AllocationID(row),
                                                static_cast<int32_t>(g.alloc_ids.size()));
        if (fresh) {
          g.alloc_ids.push_back(it->first);
          g.alloc_of.push_back(allocation_of(*set, row.allocation));
        }
        known = it->second;
      }
      key = known;
      if (slot_of.size() < g.alloc_ids.size()) slot_of.resize(g.alloc_ids.size(), {kNoSlot, 0});
    }
    int64_t i = row.day - first_day;
    // Counted before the tests below, so cells_of also holds cells on nights that are closed or
    // out of service.
    if (releases) g.cells_of[key][i] += row.cells;
    size_t at = g.At(r, i);
    if (g.closed[at]) return;
    // One cell left in service is enough for the row to count, and it then counts with all its
    // cells.
    if (usable[r] - g.oos[at] < 1) return;
    g.occ[at] += row.cells;
    // The first comparison also covers the start, when last_r is no real row: by_alloc is then not
    // read at all.
    if (r != last_r || g.by_alloc[r][last_slot].first != key) {
      std::pair<size_t, size_t>& held = slot_of[static_cast<size_t>(key)];
      if (held.first == kNoSlot) {
        held = {r, g.by_alloc[r].size()};
        g.by_alloc[r].emplace_back(key, std::vector<AllocNight>{});
        last_slot = held.second;
      } else if (held.first == r) {
        last_slot = held.second;
      } else {
        // Packs both numbers into one key, the resource in the upper 32 bits and the allocation in
        // the lower: resource 2 and key 5 give 2 * 2^32 + 5. The size is read before the new entry
        // is appended, so it is that entry's index.
        auto [e, fresh] = slot_elsewhere.try_emplace(
            (static_cast<uint64_t>(r) << 32) | static_cast<uint32_t>(key), g.by_alloc[r].size());
        if (fresh) g.by_alloc[r].emplace_back(key, std::vector<AllocNight>{});
        last_slot = e->second;
      }
      last_r = r;
    }
    g.by_alloc[r][last_slot].second.push_back(AllocNight{i, row.cells});
  });
  return g;
}

// For each release, gives the nights and cells it can add to the occupancy without passing what is
// free. Releases are served in input order and `released` adds up what earlier ones took, so two
// of them cannot claim the same free cell. An area with 10 cells and 7 occupied, and a release of
// 5 of which 2 were resold, gives min(5 - 2, 10 - 7) = 3.
std::unordered_map<std::string, std::vector<AllocNight>> ReleasedCells(const Grid& g,
                                                                       const OccupancyInput& in) {
  std::unordered_map<std::string, std::vector<AllocNight>> out;
  std::vector<int64_t> released(g.occ.size(), 0);
  for (const Release& rel : in.releases) {
    auto it = g.idx.find(rel.resource_id);
    // A release on a resource outside the selection is passed over and gets no entry in the
    // result.
    if (it == g.idx.end()) continue;
    size_t r = it->second;
    const std::unordered_map<int64_t, int64_t>* resold = nullptr;
    if (!rel.resold_allocation_id.empty()) {
      auto k = g.key_of.find(rel.resold_allocation_id);
      // A resold allocation with no occupying rows in the grid leaves resold null, and nothing is
      // taken off the release.
      auto c = k == g.key_of.end() ? g.cells_of.end() : g.cells_of.find(k->second);
      if (c != g.cells_of.end()) resold = &c->second;
    }
    Date first = rel.from.After(in.from) ? rel.from : in.from;
    Date last = rel.to.Before(in.to) ? rel.to : in.to;
    for (Date d = first; !d.After(last); d = d.AddDays(1)) {
      int64_t i = in.from.DaysUntil(d);
      size_t at = g.At(r, i);
      int64_t capacity = g.closed[at] ? 0 : std::max<int64_t>(UsableCells(*g.res[r]) - g.oos[at], 0);
      // Can be negative when more cells are occupied than available; n is then negative too and
      // nothing is released.
      int64_t free = capacity - g.occ[at] - released[at];
      // A release without a positive cell count stands for one cell.
      int64_t wanted = rel.cells > 0 ? rel.cells : 1;
      if (resold != nullptr) {
        auto h = resold->find(i);
        // The resold cells are already in the occupied count, so they are taken off here or they
        // would count twice.
        if (h != resold->end()) wanted -= h->second;
      }
      int64_t n = std::min(wanted, free);
      if (n > 0) {
        released[at] += n;
        out[rel.id].push_back(AllocNight{i, n});
      }
    }
  }
  return out;
}

std::string ResourceRefType(std::string_view type) {
  if (type == "berth") return "berth";
  if (type == "dynamic_area") return "area";
  if (type == "land_resource") return "land_resource";
  return {};
}

// A contract is preferred over the allocation itself, and an allocation without one is labelled
// with the vessel's name. An unknown allocation gives an empty reference.
Ref AllocationRef(const Allocation* a) {
  if (a == nullptr) return Ref{};
  if (!a->contract_id.empty()) {
    return Ref{a->contract_kind == "transit" ? "transit" : "contract", a->contract_id,
               a->contract_number};
  }
  return Ref{"allocation", a->id, a->vessel_name};
}

namespace {

struct OccNightTotals {
  // Sums over all resources for one night, in units and not in cells. Released units are part of
  // occ as well.
  int64_t occ = 0, avail = 0, closed = 0, oos = 0, released = 0;
};

// The numerators of one resource, records[first..end), by kind, contract number and allocation
// id, equal ones in the order met: the order SortOccupancy gives records of one resource.
void SortNumerators(std::vector<OccupancyRecord>& records, size_t first) {
  auto before = [](const OccupancyRecord& a, const OccupancyRecord& b) {
    return std::tie(a.kind, a.contract_number, a.allocation_id) <
           std::tie(b.kind, b.contract_number, b.allocation_id);
  };
  auto begin = records.begin() + static_cast<std::ptrdiff_t>(first);
  // Rows often arrive in order already, and the check then spares the sort and its moves.
  if (!std::is_sorted(begin, records.end(), before)) std::stable_sort(begin, records.end(), before);
}

// Fills what both roles share; the reference, the units and the contract fields are left to the
// caller.
OccupancyRecord OccResourceFields(const Resource& r, std::string role) {
  OccupancyRecord rec;
  rec.role = std::move(role);
  rec.resource_id = r.id;
  rec.resource_code = r.code;
  rec.resource_type = r.type;
  rec.map_id = r.map_id;
  rec.category = r.category;
  return rec;
}

}  // namespace

// Builds the records and, beside them, totals per night. Both are needed: the records carry no
// night, so facts and time groups come from the nightly totals, while the overall totals and the
// dimension groups are folded from the records.
std::pair<OccupancyResult, Facts> BuildOccupancy(const OccupancyInput& in) {
  Grid g = BuildGrid(in);
  std::string family(OccFamilyOr(in.family));
  std::string unit = OccupancyUnit(family);
  std::vector<OccNightTotals> nt(static_cast<size_t>(g.n));
  std::vector<OccupancyRecord> records;

  for (size_t r = 0; r < g.res.size(); ++r) {
    const Resource& res = *g.res[r];
    int64_t size = UnitSize(res);
    int64_t usable = UsableCells(res);
    OccupancyRecord den = OccResourceFields(res, "denominator");
    den.ref = Ref{ResourceRefType(res.type), res.id, res.code};
    for (int64_t i = 0; i < g.n; ++i) {
      size_t at = g.At(r, i);
      OccNightTotals& t = nt[static_cast<size_t>(i)];
      // A closed night goes to the closed units only, so it adds nothing to the denominator of the
      // occupancy.
      if (g.closed[at]) {
        den.closed_units += size * usable;
        t.closed += size * usable;
        continue;
      }
      int64_t avail = size * std::max<int64_t>(usable - g.oos[at], 0);
      // Cut to the usable cells, so that available and out of service together make up the whole
      // resource. With 10 usable cells and 12 blocked, 0 are available and 10 out of service.
      int64_t oos = size * std::min(usable, g.oos[at]);
      den.available_units += avail;
      t.avail += avail;
      den.out_of_service_units += oos;
      t.oos += oos;
    }
    records.push_back(std::move(den));
    const size_t first_num = records.size();
    for (const auto& [key, nights] : g.by_alloc[r]) {
      OccupancyRecord num = OccResourceFields(res, "numerator");
      const Allocation* known = g.alloc_of[static_cast<size_t>(key)];
      num.allocation_id = std::string(g.alloc_ids[static_cast<size_t>(key)]);
      // For an allocation the input does not have, the record keeps its id and units, with an
      // empty kind and contract.
      if (known != nullptr) {
        num.kind = known->kind;
        num.contract_id = known->contract_id;
        num.contract_number = known->contract_number;
      }
      num.ref = AllocationRef(known);
      for (const AllocNight& e : nights) {
        num.occupied_units += size * e.cells;
        nt[static_cast<size_t>(e.i)].occ += size * e.cells;
      }
      records.push_back(std::move(num));
    }
    // The resources come in the records' order and each denominator before its numerators:
    // only a resource's numerators are put in order here, so the sort below finds them sorted
    // (releases, added after, are sorted in by it).
    SortNumerators(records, first_num);
  }

  // Other variants ignore the releases. Here the free part of a released stay counts as occupied,
  // in numerator records of its own.
  if (in.variant == "contractual") {
    auto freed = ReleasedCells(g, in);
    for (const Release& rel : in.releases) {
      auto f = freed.find(rel.id);
      if (f == freed.end()) continue;
      // ReleasedCells makes entries only for resources in the grid, so at() finds this one. It
      // collects by release id, so the ids must be distinct or the cells would be counted once per
      // release sharing an id.
      const Resource& res = *g.res[g.idx.at(rel.resource_id)];
      int64_t size = UnitSize(res);
      OccupancyRecord num = OccResourceFields(res, "numerator");
      num.kind = "release";
      num.allocation_id = rel.allocation_id;
      num.contract_id = rel.contract_id;
      num.contract_number = rel.contract_number;
      num.ref = Ref{"release", rel.id, rel.contract_number};
      for (const AllocNight& e : f->second) {
        num.occupied_units += size * e.cells;
        nt[static_cast<size_t>(e.i)].occ += size * e.cells;
        nt[static_cast<size_t>(e.i)].released += size * e.cells;
      }
      records.push_back(std::move(num));
    }
  }
  // Each denominator still comes before its numerators: its kind, contract number and allocation
  // id are all empty, and empty texts sort first.
  SortOccupancy(records);

  Facts facts;
  Daily& daily = facts["occupancy"];
  for (int64_t k = 0; k < g.n; ++k) {
    // The nights ascend: each goes on the end of the map without a search.
    daily.emplace_hint(daily.end(), in.from.AddDays(k),
                       Fact{nt[static_cast<size_t>(k)].occ, nt[static_cast<size_t>(k)].avail});
  }

  OccupancyResult res;
  // An empty variant is reported as physical; any other text is passed on as given.
  res.variant = in.variant.empty() ? "physical" : in.variant;
  res.family = family;
  res.records = std::move(records);
  // These pointers look into res.records, which must not grow or be reordered while they are in
  // use.
  std::vector<const OccupancyRecord*> all;
  all.reserve(res.records.size());
  for (const OccupancyRecord& r : res.records) all.push_back(&r);
  res.totals = FoldOccupancy(unit, all);

  // Time groups add up the nightly totals and work out the ratio once the sums are complete.
  if (in.group_by == "night" || in.group_by == "week" || in.group_by == "month") {
    OccupancyTotals start;
    start.unit = unit;
    res.groups = TimeGroups(
        in.from, g.n, in.group_by, start,
        [&](OccupancyTotals& t, int64_t k) {
          const OccNightTotals& n = nt[static_cast<size_t>(k)];
          t.occupied_units += n.occ;
          t.available_units += n.avail;
          t.closed_units += n.closed;
          t.out_of_service_units += n.oos;
          t.released_units += n.released;
        },
        [](OccupancyTotals& t) { t.occupancy_bp = Scaled(t.occupied_units, t.available_units, 10000); });
  } else if (!in.group_by.empty()) {
    res.groups = DimGroups(res.records, g.res, in.group_by, &OccupancyRecord::resource_id,
                           [&](const std::vector<const OccupancyRecord*>& rs) {
                             return FoldOccupancy(unit, rs);
                           });
  }
  return {std::move(res), std::move(facts)};
}

// Occupied units come from numerators alone and the capacity from denominators alone, so a
// resource with several allocations counts its capacity once.
OccupancyTotals FoldOccupancy(std::string_view unit,
                              const std::vector<const OccupancyRecord*>& rs) {
  OccupancyTotals t;
  t.unit = std::string(unit);
  for (const OccupancyRecord* r : rs) {
    if (r->role == "numerator") {
      t.occupied_units += r->occupied_units;
      // Released units are counted a second time on their own, to show how much of the occupied
      // units they make up.
      if (r->kind == "release") t.released_units += r->occupied_units;
    } else {
      t.available_units += r->available_units;
      t.closed_units += r->closed_units;
      t.out_of_service_units += r->out_of_service_units;
    }
  }
  // The ratio is taken of the sums, not averaged: 1 of 1 unit and 0 of 3 give 1 of 4, which is
  // 2500 and not 5000.
  t.occupancy_bp = Scaled(t.occupied_units, t.available_units, 10000);
  return t;
}

void SortOccupancy(std::vector<OccupancyRecord>& rs) {
  // The keys compared in place (no key vectors built at every comparison), and an index sorted
  // so that each record moves once.
  auto key = [](const OccupancyRecord& r) {
    return std::tuple<std::string_view, std::string_view, std::string_view, std::string_view,
                      std::string_view>(r.resource_code, r.resource_id, r.kind,
                                        r.contract_number, r.allocation_id);
  };
  auto before = [&](const OccupancyRecord& a, const OccupancyRecord& b) { return key(a) < key(b); };
  if (std::is_sorted(rs.begin(), rs.end(), before)) return;
  std::vector<size_t> order(rs.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Equal records keep their order. The records stay in place while the indexes are sorted, since
  // the keys are views into their texts.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return before(rs[a], rs[b]); });
  std::vector<OccupancyRecord> sorted;
  sorted.reserve(rs.size());
  for (size_t i : order) sorted.push_back(std::move(rs[i]));
  rs = std::move(sorted);
}

// Any grouping other than week or month gives the day itself.
std::string TimeKey(Date d, std::string_view group_by) {
  if (group_by == "week") return WeekKey(d);
  if (group_by == "month") return MonthKey(d);
  return d.String();
}

// Gives the keys of the groups a resource belongs to. A null resource or an unknown grouping gives
// none.
std::vector<std::string> DimKeys(const Resource* r, std::string_view group_by) {
  if (r == nullptr) return {};
  auto or_none = [](const std::string& s) { return s.empty() ? std::string("none") : s; };
  if (group_by == "map") return {r->map_id};
  if (group_by == "group") {
    if (r->group_ids.empty()) return {"none"};
    // A resource in two groups has two keys, so group figures can add up to more than the total.
    return r->group_ids;
  }
  if (group_by == "category") return {or_none(r->category)};
  if (group_by == "resource") return {r->id};
  if (group_by == "structure") return {or_none(r->structure_id)};
  return {};
}

// The set drops days covered by several closures and keeps the rest ascending: closures of 1 to 3
// and 2 to 4 March give the four days 1 to 4.
std::vector<Date> ClosedNights(const Resource& r, const std::vector<Closure>& closures, Date from,
                               Date to) {
  std::set<Date> days;
  for (const Closure& c : closures) {
    if (!ClosureApplies(c, r)) continue;
    Date first = c.from.After(from) ? c.from : from;
    Date last = c.to.Before(to) ? c.to : to;
    for (Date d = first; !d.After(last); d = d.AddDays(1)) days.insert(d);
  }
  return std::vector<Date>(days.begin(), days.end());
}

}  // namespace vorlo::report::calc
