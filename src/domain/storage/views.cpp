// The read side of the storage areas: the list with a summary of each, the plan of one area
// over a window, who can leave on a day and in which order, and the two simulations that save
// nothing: an optimiser run and the evaluation of a draft layout.
#include <algorithm>
#include <set>

#include "domain/storage/service.h"
#include "store/scenarios.h"

namespace vorlo::storage {

// Computes the figures for the day ref. ListAreas passes today, but Plan passes the first night of
// its window, so the "today" counts then describe that night.
AreaSummary Service::summary(const LoadedArea& a, const Snapshot& s, Date ref) const {
  AreaSummary sum;
  sum.area = a.row.area;
  sum.map_kind = a.row.map_kind;
  sum.cell_cm = a.la.cell;
  sum.cols = a.la.cols;
  sum.rows = a.la.rows;
  // Having no gate problems is not enough: an area without a single gate is not valid either.
  sum.gates_valid = a.gates.empty() && !a.grid.gates.empty();
  // The second bound keeps the loop inside the usable vector if it is shorter than cols × rows.
  for (int64_t i = 0; i < a.la.cols * a.la.rows && i < static_cast<int64_t>(a.la.usable.size());
       ++i) {
    sum.usable_cells += a.la.usable[i] ? 1 : 0;
  }
  sum.usable_cm2 = sum.usable_cells * a.la.cell * a.la.cell;
  // A set, so a cell covered by two boats counts once.
  std::set<int64_t> occupied;
  for (const SnapshotItem& it : s.items) {
    // Both ends of the stay are included. A boat standing here without cells still adds to the
    // number of boats, though not to the occupied cells.
    if (!it.on_area || it.allocation.first_night > ref || it.allocation.last_night < ref) continue;
    ++sum.boats_today;
    occupied.insert(it.cells.begin(), it.cells.end());
  }
  sum.occupied_cells_today = static_cast<int64_t>(occupied.size());
  EvalResult ev = Evaluate(a, s, RealLayout(s));
  // The limit itself is excluded, so exits up to ref + 30 days count: from 1 June the limit is 2
  // July and 1 July is the last day counted. The snapshot must reach that far for the number to be
  // complete.
  const Date limit = ref.AddDays(31);
  for (const Access& x : ev.access) {
    if (x.event == "exit" && !x.accessible && x.on < limit) ++sum.exits_blocked_next30;
  }
  return sum;
}

std::vector<AreaSummary> Service::ListAreas(const Context& ctx, const Principal& p,
                                            std::string_view marina_id) const {
  store::MarinaScope scope = read(ctx, p, marina_id);
  // The empty id asks for the areas of the whole marina; LoadArea then reads each one again by its
  // id.
  std::vector<store::StorageArea> areas = store::StorageAreas(ctx, *d_.db, scope, "");
  std::map<std::string, int64_t> drafts = store::DraftScenarioCounts(ctx, *d_.db, scope);
  const Date today = Today(ctx, *d_.db, scope);
  std::vector<AreaSummary> out;
  for (const store::StorageArea& row : areas) {
    LoadedArea a;
    try {
      a = LoadArea(ctx, *d_.db, scope, row.area.id);
    } catch (const Error& e) {
      // An area that cannot be laid out is left out of the list instead of failing it; other
      // errors end the call.
      if (errors::Is(e, kErrTargetInvalid)) continue;
      throw;
    }
    // The window reaches today + 30, matching the limit used in summary.
    Snapshot s = ReadSnapshot(ctx, *d_.db, scope, a, today, today.AddDays(30), {});
    AreaSummary sum = summary(a, s, today);
    if (auto d = drafts.find(row.area.id); d != drafts.end()) sum.draft_scenarios = d->second;
    out.push_back(std::move(sum));
  }
  return out;
}

PlanView Service::Plan(const Context& ctx, const Principal& p, std::string_view marina_id,
                       std::string_view area_id, std::optional<Date> from,
                       std::optional<Date> to) const {
  store::MarinaScope scope = read(ctx, p, marina_id);
  LoadedArea a = LoadArea(ctx, *d_.db, scope, area_id);
  auto [first, last] = Window(Today(ctx, *d_.db, scope), from, to);
  PlanView view;
  view.snapshot = ReadSnapshot(ctx, *d_.db, scope, a, first, last, {});
  std::map<std::string, int64_t> drafts = store::DraftScenarioCounts(ctx, *d_.db, scope);
  view.summary = summary(a, view.snapshot, first);
  if (auto d = drafts.find(a.row.area.id); d != drafts.end()) {
    view.summary.draft_scenarios = d->second;
  }
  // Evaluated again because summary keeps only a count of the blocked exits, while the plan
  // returns each access entry.
  view.access = Evaluate(a, view.snapshot, RealLayout(view.snapshot)).access;
  return view;
}

// Takes the same path as Plan, so the permission, the window defaults and the cost of the
// evaluation are the same.
Snapshot Service::AreaSnapshot(const Context& ctx, const Principal& p, std::string_view marina_id,
                               std::string_view area_id, std::optional<Date> from,
                               std::optional<Date> to) const {
  return Plan(ctx, p, marina_id, area_id, from, to).snapshot;
}

namespace {

// Orders the boats leaving on the day as a group, then tests each staying boat on its own, so the
// view also tells whether a boat could get out if it were asked for.
AccessView AccessViewOf(const LoadedArea& a, const Snapshot& s, Date day) {
  AccessView view;
  view.area_id = a.row.area.id;
  view.date = day;
  std::vector<optimizer::Placed> boats;
  std::vector<std::string> leaving;
  std::vector<std::string> staying;
  std::map<std::string, std::string> vessel_of;
  for (const SnapshotItem& it : s.items) {
    auto at = it.Placement();
    // Keeps the boats that were already there before the day and have not left earlier. For day
    // 10, arrival 9 with exit 10 is leaving and exit 12 is staying; arrival 10 or exit 9 is left
    // out.
    if (!at || it.cells.empty() || !(it.arrival_on < day) || it.exit_on < day) continue;
    boats.push_back({it.allocation.id, it.fit.loa, it.fit.beam, *at, it.allocation.first_night,
                     it.allocation.last_night, it.exit_on});
    vessel_of[it.allocation.id] = it.allocation.vessel_id;
    (it.exit_on == day ? leaving : staying).push_back(it.allocation.id);
  }
  // A copy, because the day's blocks are marked in it and the loaded area must stay as it was.
  optimizer::Grid g = a.grid;
  const int64_t n = g.area.cols * g.area.rows;
  for (const Obstacle& o : s.obstacles) {
    // Tested against the one night before the day, the same night that decides which boats are
    // standing there.
    if (!NightsOverlap(o.first, o.last, day.AddDays(-1), day.AddDays(-1))) continue;
    for (int64_t c : o.cells) {
      // Cells outside the grid or the usable vector are skipped, since stored cells may not match
      // the current layout.
      if (c >= 0 && c < n && c < static_cast<int64_t>(g.area.usable.size())) {
        g.area.usable[c] = false;
      }
    }
  }
  std::vector<optimizer::Access> all = optimizer::Accessibility(boats, leaving, day, g);
  for (const std::string& id : staying) {
    for (optimizer::Access& x : optimizer::Accessibility(boats, {id}, day, g)) {
      // A staying boat is not part of the day's extraction, so the order from its separate run is
      // cleared; otherwise it would mix with those of the leaving boats.
      x.order = 0;
      all.push_back(std::move(x));
    }
  }
  // Stands in for order 0 so that boats without an order sort last: orders 2, 0, 1 come out as 1,
  // 2, 0. Equal orders are settled by id.
  constexpr int kLast = 1073741824;
  std::stable_sort(all.begin(), all.end(), [&](const auto& x, const auto& y) {
    int ox = x.order == 0 ? kLast : x.order, oy = y.order == 0 ? kLast : y.order;
    if (ox != oy) return ox < oy;
    return x.id < y.id;
  });
  for (optimizer::Access& x : all) {
    Access acc;
    // Fills only the optimiser's part of the entry; the vessel id is added from the map built
    // above.
    static_cast<optimizer::Access&>(acc) = std::move(x);
    acc.vessel_id = vessel_of[acc.id];
    if (acc.order > 0) view.extraction_order.push_back(acc.id);
    view.entries.push_back(std::move(acc));
  }
  return view;
}

}  // namespace

AccessView Service::Accessibility(const Context& ctx, const Principal& p,
                                  std::string_view marina_id, std::string_view area_id,
                                  std::optional<Date> date) const {
  store::MarinaScope scope = read(ctx, p, marina_id);
  LoadedArea a = LoadArea(ctx, *d_.db, scope, area_id);
  Date day = date && !date->IsZero() ? *date : Today(ctx, *d_.db, scope);
  // Starts one night early: a boat leaving on the day had its last night the day before and would
  // be missed by a window beginning on the day.
  Snapshot s = ReadSnapshot(ctx, *d_.db, scope, a, day.AddDays(-1), day, {});
  return AccessViewOf(a, s, day);
}

// Proposes a layout without saving it, yet asks for the manage permission. The time budget covers
// the reads as well as the optimiser run.
ArrangeResult Service::Arrange(const Context& ctx, const Principal& p, std::string_view marina_id,
                               std::string_view area_id, const ArrangeInput& in) const {
  auto [bctx, cancel] = ctx.WithTimeout(d_.optimize_budget);
  // Calls the cancel function on every way out of the method, exceptions included.
  struct Release {
    CancelFunc& f;
    ~Release() { f(); }
  } release{cancel};
  store::MarinaScope scope = manage(bctx, p, marina_id);
  LoadedArea a = LoadArea(bctx, *d_.db, scope, area_id);
  auto [first, last] = Window(Today(bctx, *d_.db, scope), in.from, in.to);
  Snapshot s = ReadSnapshot(bctx, *d_.db, scope, a, first, last, {});
  std::vector<EvalItem> start = in.draft ? DraftLayout(s, *in.draft) : RealLayout(s);
  // Without a given seed, it depends only on the area and the first night, so repeating the
  // request starts from the same one. The seed used is returned with the result.
  uint64_t seed = in.seed ? *in.seed : SeedOf(a.row.area.id + first.String());
  optimizer::Result r = RunArrange(bctx, a, s, start, seed, in.max_iter);

  // Both maps point into start and s.items, so neither vector may change while the maps are in
  // use.
  std::map<std::string, const EvalItem*> started;
  for (const EvalItem& e : start) started[e.it.allocation.id] = &e;
  std::map<std::string, const SnapshotItem*> items;
  for (const SnapshotItem& it : s.items) items[it.allocation.id] = &it;
  std::vector<EvalItem> proposal;
  for (const optimizer::ItemResult& ir : r.items) {
    auto found = items.find(ir.id);
    if (found == items.end()) continue;
    auto st = started.find(ir.id);
    // The position comes from the optimiser and the pin from the starting layout; a boat that was
    // not in the start counts as unpinned.
    proposal.push_back({*found->second, ir.at, st != started.end() && st->second->pinned});
  }
  ArrangeResult out;
  // The indicators come from Evaluate, as in EvaluateLayout, so a proposal and a hand-made draft
  // can be compared on the same figures.
  out.indicators = Evaluate(a, WithFixed(s, proposal), proposal).ind;
  out.items = r.items;
  for (const optimizer::Access& x : r.access) {
    Access acc;
    static_cast<optimizer::Access&>(acc) = x;
    if (auto it = items.find(x.id); it != items.end()) {
      acc.vessel_id = it->second->allocation.vessel_id;
    }
    out.access.push_back(std::move(acc));
  }
  out.seed = seed;
  out.iterations = r.iterations;
  out.stopped_by = r.stopped_by;
  return out;
}

// Needs only read permission and stores nothing: the given items are laid over a fresh snapshot
// and evaluated.
Evaluation Service::EvaluateLayout(const Context& ctx, const Principal& p,
                                   std::string_view marina_id, std::string_view area_id,
                                   std::optional<Date> from, std::optional<Date> to,
                                   const std::vector<LayoutItem>& items) const {
  store::MarinaScope scope = read(ctx, p, marina_id);
  LoadedArea a = LoadArea(ctx, *d_.db, scope, area_id);
  auto [first, last] = Window(Today(ctx, *d_.db, scope), from, to);
  Snapshot s = ReadSnapshot(ctx, *d_.db, scope, a, first, last, {});
  std::vector<EvalItem> layout = DraftLayout(s, items);
  EvalResult ev = Evaluate(a, WithFixed(s, layout), layout);
  return {ev.ind, ev.access, ev.issues};
}

}  // namespace vorlo::storage
