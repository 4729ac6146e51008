// The pure steps over a scenario's working state: its stored JSON parts, its layout, staleness,
// the move planner that orders the yard's work, and the re-validation before apply.
#include "domain/storage/scenario_state.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "domain/occupancy/resources.h"

namespace vorlo::storage {
namespace {

// Also drops duplicates: 7, 3, 7 becomes 3, 7. ValidateOnCurrent runs a binary search over these
// cells and needs the order.
std::vector<int64_t> Sorted(std::vector<int64_t> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// The berth test comes first, so a boat in the water gets the travel lift whatever its support
// says. A support not listed here gives no hint.
std::string HintOf(const SnapshotItem& it) {
  if (it.allocation.resource_type == "berth") return "travel_lift";
  if (it.support == "rack") return "forklift";
  if (it.support == "cradle") return "cradle_mover";
  if (it.support == "trailer") return "trailer";
  return "none";
}

// The order of the planner: earlier day first, then the destination farthest from the exits,
// then the allocation id.
bool Before(const PlannedMove& x, const PlannedMove& y) {
  if (x.move.move_on != y.move.move_on) return x.move.move_on < y.move.move_on;
  if (x.gap != y.gap) return x.gap > y.gap;
  return x.move.allocation_id < y.move.allocation_id;
}

// DecodeIndicators reads these same keys and takes a missing one as zero or false, so a key
// renamed only here would be lost without an error.
void PutIndicators(json::Writer& w, const Indicators& ind) {
  w.BeginObject();
  w.Key("usable_cm2").Int(ind.usable_cm2);
  w.Key("used_hull_cm2").Int(ind.used_hull_cm2);
  w.Key("used_footprint_cm2").Int(ind.used_footprint_cm2);
  w.Key("moves").Int(ind.moves);
  w.Key("unplaced").Int(ind.unplaced);
  w.Key("overlaps").Int(ind.overlaps);
  w.Key("exits_blocked").Int(ind.exits_blocked);
  w.Key("arrivals_blocked").Int(ind.arrivals_blocked);
  w.Key("largest_free_rect_cm2").Int(ind.largest_free_rect_cm2);
  w.Key("blocked_by_date").BeginArray();
  for (const DateBlocked& d : ind.blocked_by_date) {
    w.BeginObject();
    w.Key("date").String(d.date.String());
    w.Key("exits_blocked").Int(d.exits_blocked);
    w.Key("arrivals_blocked").Int(d.arrivals_blocked);
    w.EndObject();
  }
  w.EndArray();
  w.Key("stale").Bool(ind.stale);
  w.EndObject();
}

}  // namespace

// Reads the allocation versions the scenario was built on. Empty or broken JSON gives an empty
// map, and values that are not integers are skipped. Since a missing version counts as 0, such
// boats then show up as stale instead of passing unnoticed.
std::map<std::string, int64_t> DecodeBase(const store::JSON& base) {
  std::map<std::string, int64_t> out;
  if (base.empty()) return out;
  // With exceptions turned off, a parse failure yields a discarded value, which fails the object
  // test below.
  auto doc = nlohmann::json::parse(base.bytes(), nullptr, false);
  if (!doc.is_object()) return out;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    if (it.value().is_number_integer()) out[it.key()] = it.value().get<int64_t>();
  }
  return out;
}

// The map is walked in key order, so equal bases always give the same text.
store::JSON EncodeBase(const std::map<std::string, int64_t>& base) {
  json::Writer w;
  w.BeginObject();
  for (const auto& [id, version] : base) w.Key(id).Int(version);
  w.EndObject();
  return store::JSON(w.Take());
}

store::JSON EncodeIndicators(const Indicators& ind) {
  json::Writer w;
  PutIndicators(w, ind);
  return store::JSON(w.Take());
}

// An empty value means that there is no usable score, which is different from a score of zeros. An
// empty object counts as no score.
std::optional<Indicators> DecodeIndicators(const store::JSON& score) {
  if (score.empty() || score.bytes() == "{}") return std::nullopt;
  auto doc = nlohmann::json::parse(score.bytes(), nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  try {
    Indicators ind;
    // A missing key falls back to its default, but a value of the wrong type, such as text in
    // place of a number, throws and drops the whole score through the catch below.
    ind.usable_cm2 = doc.value("usable_cm2", int64_t{0});
    ind.used_hull_cm2 = doc.value("used_hull_cm2", int64_t{0});
    ind.used_footprint_cm2 = doc.value("used_footprint_cm2", int64_t{0});
    ind.moves = doc.value("moves", int64_t{0});
    ind.unplaced = doc.value("unplaced", int64_t{0});
    ind.overlaps = doc.value("overlaps", int64_t{0});
    ind.exits_blocked = doc.value("exits_blocked", int64_t{0});
    ind.arrivals_blocked = doc.value("arrivals_blocked", int64_t{0});
    ind.largest_free_rect_cm2 = doc.value("largest_free_rect_cm2", int64_t{0});
    ind.stale = doc.value("stale", false);
    if (auto b = doc.find("blocked_by_date"); b != doc.end() && b->is_array()) {
      for (const auto& d : *b) {
        ind.blocked_by_date.push_back({Date::UnmarshalText(d.value("date", "")),
                                       d.value("exits_blocked", int64_t{0}),
                                       d.value("arrivals_blocked", int64_t{0})});
      }
    }
    return ind;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// All three columns are needed; a partly filled item counts as unplaced.
std::optional<geo::Placement> ItemPlacement(const store::ScenarioItem& it) {
  if (!it.x_cm || !it.y_cm || !it.rotation_dd) return std::nullopt;
  return geo::Placement{*it.x_cm, *it.y_cm, static_cast<geo::Angle>(*it.rotation_dd)};
}

// Rotations are compared modulo half a turn, since a rectangle turned by 1800 lies the same way.
// So 0 equals 1800 and 900 equals 2700, but 0 and 900 differ. ComputeMoves therefore plans no work
// for a boat that would only be turned end for end.
bool SamePlacement(const std::optional<geo::Placement>& a,
                   const std::optional<geo::Placement>& b) {
  if (!a || !b) return !a && !b;
  return a->x == b->x && a->y == b->y && a->rotation % 1800 == b->rotation % 1800;
}

// An area boat starts in the scenario where it really stands, or unplaced if it has no placement.
// The origin set here is what stops RemoveTrayItem from dropping it.
store::ScenarioItem AreaItem(const store::StorageScenario& sc, const SnapshotItem& it) {
  store::ScenarioItem item;
  item.scenario_id = sc.id;
  item.marina_id = sc.marina_id;
  item.allocation_id = it.allocation.id;
  item.vessel_id = it.allocation.vessel_id;
  item.origin = "area";
  if (auto at = it.Placement()) {
    item.x_cm = at->x;
    item.y_cm = at->y;
    item.rotation_dd = at->rotation;
  }
  return item;
}

// Joins the items with the snapshot by allocation id and keeps the order of st.items. The spot
// comes from the scenario item, not from the real allocation. An item without a snapshot entry is
// left out here and reported by StaleIDs.
std::vector<EvalItem> ScenarioLayout(const ScenarioState& st) {
  std::map<std::string, const SnapshotItem*> byid;
  for (const SnapshotItem& it : st.snap.items) byid[it.allocation.id] = &it;
  std::vector<EvalItem> out;
  for (const store::ScenarioItem& item : st.items) {
    auto found = byid.find(item.allocation_id);
    if (found == byid.end()) continue;
    out.push_back({*found->second, ItemPlacement(item), item.pinned});
  }
  return out;
}

// Works on a copy, so the snapshot in the state keeps its own obstacles and later evaluations do
// not count the extras twice.
Snapshot SnapWithExtras(const ScenarioState& st) {
  if (st.extras.empty()) return st.snap;
  Snapshot out = st.snap;
  std::set<std::string> extra(st.extras.begin(), st.extras.end());
  for (const SnapshotItem& it : st.snap.items) {
    if (extra.count(it.allocation.id)) out.obstacles.push_back(AsObstacle(it));
  }
  return out;
}

// A boat is stale when it has left the snapshot, is no longer active, or has another version than
// the base recorded. With 4 in the base and 5 now, it is stale. Extras follow at the end, so the
// result as a whole is not sorted.
std::vector<std::string> StaleIDs(const ScenarioState& st) {
  std::map<std::string, const SnapshotItem*> byid;
  for (const SnapshotItem& it : st.snap.items) byid[it.allocation.id] = &it;
  std::vector<std::string> out;
  for (const store::ScenarioItem& item : st.items) {
    auto found = byid.find(item.allocation_id);
    auto b = st.base.find(item.allocation_id);
    int64_t seen = b == st.base.end() ? 0 : b->second;
    if (found == byid.end() || found->second->allocation.status != "active" ||
        found->second->allocation.version != seen) {
      out.push_back(item.allocation_id);
    }
  }
  out.insert(out.end(), st.extras.begin(), st.extras.end());
  return out;
}

// Works in three steps: build one move for each boat whose spot changes, count which moves must
// wait for others to clear their cells, then take them one at a time in an order that respects
// those waits. Circles are broken by marking one move as temporary.
std::vector<PlannedMove> ComputeMoves(const ScenarioState& st, Date today, int64_t* pair_tests) {
  std::map<std::string, const SnapshotItem*> byid;
  for (const SnapshotItem& it : st.snap.items) byid[it.allocation.id] = &it;
  const geo::Area& la = st.area.la;
  const std::vector<int32_t>& dist = st.area.grid.dist;
  std::vector<PlannedMove> moves;
  for (const store::ScenarioItem& item : st.items) {
    auto to = ItemPlacement(item);
    auto found = byid.find(item.allocation_id);
    // Unplaced boats and boats missing from the snapshot give no move.
    if (!to || found == byid.end()) continue;
    const SnapshotItem& it = *found->second;
    const store::Allocation& a = it.allocation;
    auto now_at = it.Placement();
    if (now_at && SamePlacement(now_at, to)) continue;
    PlannedMove m;
    m.move.scenario_id = st.sc.id;
    m.move.marina_id = st.sc.marina_id;
    m.move.allocation_id = a.id;
    m.move.vessel_id = a.vessel_id;
    // A move cannot happen before today, before the window opens or before the boat's stay begins,
    // so the latest of the three counts. With today at 5, the window from 3 and a first night of
    // 8, the move falls on 8.
    m.move.move_on = std::max({today, st.sc.from_on, a.first_night});
    m.move.from_resource_type = a.resource_type;
    m.move.from_resource_id = a.resource_id;
    // Only a boat already on this area has cells to clear. One coming from elsewhere keeps an
    // empty source, so no other move has to wait for it.
    if (it.on_area) {
      m.move.from_x_cm = a.x_cm;
      m.move.from_y_cm = a.y_cm;
      m.move.from_rotation_dd = a.rotation_dd;
      m.src = Sorted(it.cells);
      m.move.kind = "move";
    } else {
      m.move.kind = "place";
    }
    m.move.to_resource_type = "dynamic_area";
    m.move.to_resource_id = st.area.row.area.id;
    m.move.to_x_cm = item.x_cm;
    m.move.to_y_cm = item.y_cm;
    m.move.to_rotation_dd = item.rotation_dd;
    try {
      m.dst = Sorted(geo::FootprintOf({it.fit.loa, it.fit.beam}, *to, la).cells);
      // The gap is the smallest distance among the destination cells. Cells outside the grid or
      // with a negative distance are passed over, and if none is left the gap stays at its
      // starting value.
      m.gap = kNoGap;
      for (int64_t c : m.dst) {
        if (c >= 0 && c < static_cast<int64_t>(dist.size()) && dist[c] >= 0) {
          m.gap = std::min(m.gap, dist[c]);
        }
      }
    } catch (const Error&) {
      // The move stays in the plan even though its footprint cannot be worked out. Without
      // destination cells it waits for nobody, and a gap of 0 puts it behind moves of the same day
      // with a larger gap.
      m.dst.clear();
      m.gap = 0;
    }
    m.hint = HintOf(it);
    moves.push_back(std::move(m));
  }

  // Move k waits for move l when, on the same day, k goes where l leaves. One test per pair
  // looks both ways.
  const size_t n = moves.size();
  // Counts, for each move, the others that still have to clear cells it needs. A move is ready
  // when its count is 0.
  std::vector<int> waits(n, 0);
  std::vector<std::vector<size_t>> waiting_for(n);  // l → the moves that wait for l
  int64_t tests = 0;
  for (size_t k = 0; k < n; ++k) {
    for (size_t l = k + 1; l < n; ++l) {
      ++tests;
      if (moves[k].move.move_on != moves[l].move.move_on) continue;
      // Both tests can hold for one pair. Two boats that swap places each wait for the other,
      // which is the smallest circle.
      if (ShareCell(moves[l].src, moves[k].dst)) {
        ++waits[k];
        waiting_for[l].push_back(k);
      }
      if (ShareCell(moves[k].src, moves[l].dst)) {
        ++waits[l];
        waiting_for[k].push_back(l);
      }
    }
  }
  // Pairs on different days are counted too, so n moves always give n(n-1)/2 tests, for example 6
  // for 4 moves.
  if (pair_tests != nullptr) *pair_tests = tests;

  std::vector<bool> done(n, false);
  std::vector<PlannedMove> order;
  order.reserve(n);
  // Each round takes exactly one move, so n rounds place them all even when there are circles.
  for (size_t round = 0; round < n; ++round) {
    size_t ready = n, any = n;
    for (size_t i = 0; i < n; ++i) {
      if (done[i]) continue;
      // One pass finds two candidates: the first open move by the planner's order, and the first
      // one that waits for nothing. The former is used only when no move is ready.
      if (any == n || Before(moves[i], moves[any])) any = i;
      if (waits[i] == 0 && (ready == n || Before(moves[i], moves[ready]))) ready = i;
    }
    size_t take = ready;
    if (take == n) {
      // Every remaining move waits: a circle. The first of them goes to a temporary place.
      take = any;
      // In a swap of A and B both counts are 1. If A comes first it is marked temporary and taken,
      // which lowers B's count to 0, so B is ready in the next round.
      moves[take].temporary = true;
      waits[take] = 0;
    }
    done[take] = true;
    // Taking a move frees its source cells for those that waited for it. Moves already taken are
    // skipped, because a temporary one had its count reset by hand.
    for (size_t k : waiting_for[take]) {
      if (!done[k]) --waits[k];
    }
    order.push_back(moves[take]);
  }
  for (size_t i = 0; i < order.size(); ++i) order[i].move.seq = static_cast<int64_t>(i + 1);
  return order;
}

// Checks each boat alone first, then the boats against each other, then against the rows already
// on the area. A boat that passes the first step stays in the operations even if a later step adds
// a conflict, so the caller has to look at the conflicts before using them.
Revalidation ValidateOnCurrent(const ScenarioState& st, Date from,
                               const AreaRowsReader& rows_between) {
  struct Op {
    std::string id;
    std::vector<int64_t> cells;
    Date first;
    Date last;
  };
  Revalidation out;
  for (const std::string& id : st.extras) out.conflicts.push_back({.allocation_id = id, .reason = "stale"});
  std::map<std::string, const SnapshotItem*> byid;
  for (const SnapshotItem& it : st.snap.items) byid[it.allocation.id] = &it;
  std::vector<Op> ops;
  Date latest = from;
  for (const store::ScenarioItem& item : st.items) {
    const std::string& id = item.allocation_id;
    auto found = byid.find(id);
    auto b = st.base.find(id);
    int64_t seen = b == st.base.end() ? 0 : b->second;
    // The same test as in StaleIDs; the two must agree on what stale means.
    if (found == byid.end() || found->second->allocation.status != "active" ||
        found->second->allocation.version != seen) {
      out.conflicts.push_back({.allocation_id = id, .reason = "stale"});
      continue;
    }
    const SnapshotItem& it = *found->second;
    // Nights before the start date are cut off. A stay from 3 to 9 checked from 5 counts as 5 to
    // 9. Checked from 10 nothing is left, and the boat gives neither an operation nor a conflict.
    const Date d = std::max(it.allocation.first_night, from);
    if (d > it.allocation.last_night) continue;
    auto at = ItemPlacement(item);
    if (!at) {
      // Only a boat that now stands on the area is a problem when unplaced. A tray boat without a
      // spot simply stays where it is.
      if (it.on_area) {
        out.conflicts.push_back(
            {.allocation_id = id, .reason = "unplaced", .from = d, .to = it.allocation.last_night});
      }
      continue;
    }
    std::vector<int64_t> cells;
    try {
      cells = Sorted(geo::FootprintOf({it.fit.loa, it.fit.beam}, *at, st.area.la).cells);
    } catch (const Error&) {
      out.conflicts.push_back({.allocation_id = id, .reason = "fit"});
      continue;
    }
    std::optional<occupancy::FitOverride> override;
    if (it.fit_override) {
      try {
        override = occupancy::DecodeFitOverride(it.allocation.fit_override.bytes());
      } catch (const Error&) {
        // An override that cannot be decoded counts as none, so a failed fit then becomes a
        // conflict.
        override.reset();
      }
    }
    geo::fit::Result fr = CheckFit(st.area, it, it.allocation.last_night);
    if (!fr.ok && !(override && fr.overridable)) {
      out.conflicts.push_back(
          {.allocation_id = id, .reason = "fit", .fit_codes = geo::fit::BlockingCodeList(fr)});
      continue;
    }
    ops.push_back({id, std::move(cells), d, it.allocation.last_night});
    out.ops.push_back({id, *at, override});
    // Stretches the range to the last night needed, so that a single read below covers all the
    // boats.
    latest = std::max(latest, it.allocation.last_night);
  }
  // Every ordered pair is visited, so an overlap is reported for both boats, each naming the
  // other. Sharing cells matters only when the nights overlap too.
  for (size_t i = 0; i < ops.size(); ++i) {
    std::vector<std::string> with;
    for (size_t j = 0; j < ops.size(); ++j) {
      if (i == j || !NightsOverlap(ops[i].first, ops[i].last, ops[j].first, ops[j].last)) continue;
      if (ShareCell(ops[i].cells, ops[j].cells)) with.push_back(ops[j].id);
    }
    if (!with.empty()) {
      out.conflicts.push_back(
          {.allocation_id = ops[i].id, .reason = "overlap", .with_allocation_id = std::move(with)});
    }
  }
  if (!ops.empty()) {
    // Rows are not compared with the boat's own id below, so the reader must leave out the
    // allocations being re-placed; a boat's old row would otherwise count as taking its new cells.
    std::vector<store::AreaRow> rows = rows_between(from, latest);
    for (const Op& op : ops) {
      std::set<int64_t> cells;
      std::set<std::string> with;
      // First and last night on which a taken cell was found. Nights in between may be free.
      std::optional<Date> first, last;
      for (const store::AreaRow& r : rows) {
        if (r.night < op.first || r.night > op.last) continue;
        if (!std::binary_search(op.cells.begin(), op.cells.end(), r.cell)) continue;
        cells.insert(r.cell);
        with.insert(r.allocation_id);
        if (!first || r.night < *first) first = r.night;
        if (!last || r.night > *last) last = r.night;
      }
      if (cells.empty()) continue;
      out.conflicts.push_back({.allocation_id = op.id,
                               .reason = "resource_taken",
                               .cells = {cells.begin(), cells.end()},
                               .from = first,
                               .to = last,
                               .with_allocation_id = {with.begin(), with.end()}});
    }
  }
  // The sort is stable, so the conflicts of one boat keep the order in which the checks found
  // them, with an overlap ahead of a taken resource.
  std::stable_sort(out.conflicts.begin(), out.conflicts.end(),
                   [](const Conflict& x, const Conflict& y) { return x.allocation_id < y.allocation_id; });
  return out;
}

}  // namespace vorlo::storage
