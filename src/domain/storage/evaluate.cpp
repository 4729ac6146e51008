// Judging a layout of a storage area over a window of nights, the layouts the operations judge
// (real, draft, with the left-out boats as obstacles), the window, the seed and the optimiser
// call; and the service frame (clock, marina day, permissions, audit).
#include <algorithm>
#include <set>

#include "calendar/location.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/storage/service.h"
#include "store/db/types.h"
#include "store/deadlines.h"

namespace vorlo::storage {

// Walks both lists in step and moves on in the one with the smaller cell, so both must be
// ascending or a shared cell can be missed. For {1, 4, 9} and {2, 4} it passes 1, then 2, and
// meets at 4. An empty list shares nothing.
bool ShareCell(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] == b[j]) return true;
    if (a[i] < b[j]) {
      ++i;
    } else {
      ++j;
    }
  }
  return false;
}

namespace {

// Brings obstacle cells into the order ShareCell needs; they may arrive unsorted, such as {39,
// 38}.
std::vector<int64_t> AscendingCells(const std::vector<int64_t>& v) {
  if (std::is_sorted(v.begin(), v.end())) return v;
  std::vector<int64_t> c = v;
  std::sort(c.begin(), c.end());
  return c;
}

// A boat whose footprint could be laid on the floor. The pointer e refers into the entries given
// to Evaluate, so it is valid only during that call. The nights are those cut to the window, and
// with gathers the ids it collides with.
struct ValidEntry {
  const EvalItem* e;
  std::vector<int64_t> cells;
  Date first;
  Date last;
  std::vector<std::string> with;
};

}  // namespace

// Both ranges include their last night: 1 to 5 March and 5 to 9 March overlap on the 5th, while 1
// to 5 and 6 to 9 do not.
bool NightsOverlap(Date a_first, Date a_last, Date b_first, Date b_last) {
  return !(a_first > b_last) && !(b_first > a_last);
}

// A missing or zero date takes its default, and the end is counted from the chosen start: from 1
// April alone gives 1 April to 1 May. CheckWindow sees the dates after the defaults are in, so it
// judges the window that is really used.
std::pair<Date, Date> Window(Date today, std::optional<Date> from, std::optional<Date> to) {
  Date f = from && !from->IsZero() ? *from : today;
  Date l = to && !to->IsZero() ? *to : f.AddDays(30);
  CheckWindow(f, l);
  return {f, l};
}

// The same text gives the same seed on every run. The arithmetic is unsigned and wraps at 64 bits,
// and reading bytes as unsigned char keeps values above 127 from being sign-extended.
uint64_t SeedOf(std::string_view text) {
  uint64_t h = 14695981039346656037ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

// A boat on the area without coordinates stays in the layout, and Evaluate then reports it as
// unplaced.
std::vector<EvalItem> RealLayout(const Snapshot& s) {
  std::vector<EvalItem> out;
  for (const SnapshotItem& it : s.items) {
    if (!it.on_area) continue;
    out.push_back({it, it.Placement(), false});
  }
  return out;
}

// Works on a copy, so the caller's snapshot keeps its own obstacles. Boats are matched by
// allocation id, and the added obstacles carry their full nights, not cut to the window.
Snapshot WithFixed(const Snapshot& s, const std::vector<EvalItem>& entries) {
  Snapshot out = s;
  std::set<std::string> in;
  for (const EvalItem& e : entries) in.insert(e.it.allocation.id);
  for (const SnapshotItem& it : s.items) {
    if (in.count(it.allocation.id) || !it.on_area || it.cells.empty()) continue;
    out.obstacles.push_back(AsObstacle(it));
  }
  return out;
}

Obstacle AsObstacle(const SnapshotItem& it) {
  Obstacle o;
  o.id = it.allocation.id;
  o.cells = it.cells;
  o.first = it.allocation.first_night;
  o.last = it.allocation.last_night;
  o.kind = it.allocation.kind;
  return o;
}

std::vector<EvalItem> DraftLayout(const Snapshot& s, const std::vector<LayoutItem>& draft) {
  std::map<std::string, const SnapshotItem*> byid;
  for (const SnapshotItem& it : s.items) byid[it.allocation.id] = &it;
  auth::ValidationError v;
  std::set<std::string> seen;
  std::vector<EvalItem> out;
  for (const LayoutItem& d : draft) {
    auto found = byid.find(d.allocation_id);
    // The insert fails on the second use of an id, so a repeat is refused like an unknown id. The
    // draft front, front, x, y with only front known gives three errors.
    if (found == byid.end() || !seen.insert(d.allocation_id).second) {
      v.Add("items.allocation_id", "invalid");
      continue;
    }
    out.push_back({*found->second, d.at, d.pinned});
  }
  // Thrown after the loop, so the caller gets one error for each bad entry at once.
  v.ThrowIfAny();
  return out;
}

// Lays each entry on the floor first, then compares the placed boats with each other and with the
// obstacles, then measures the first night, and last asks for the exits and arrivals. An entry
// that cannot be laid down yields an issue and takes no part in the later steps.
EvalResult Evaluate(const LoadedArea& a, const Snapshot& s, const std::vector<EvalItem>& entries) {
  EvalResult res;
  const geo::Area& la = a.la;
  int64_t usable = 0;
  for (int64_t i = 0; i < la.cols * la.rows && i < static_cast<int64_t>(la.usable.size()); ++i) {
    usable += la.usable[i] ? 1 : 0;
  }
  const int64_t cell2 = la.cell * la.cell;
  res.ind.usable_cm2 = usable * cell2;
  std::vector<ValidEntry> placed;
  for (const EvalItem& e : entries) {
    const SnapshotItem& it = e.it;
    const std::string& id = it.allocation.id;
    auto cur = it.Placement();
    // A half turn covers the same cells, so rotations are compared modulo 1800 and 0 to 1800 is no
    // move. A boat without a current place counts as moved once it gets one.
    if (e.at && (!cur || cur->x != e.at->x || cur->y != e.at->y ||
                 (cur->rotation % 1800) != (e.at->rotation % 1800))) {
      ++res.ind.moves;
    }
    if (!e.at) {
      ++res.ind.unplaced;
      res.issues.push_back({id, "unplaced", {}, {}});
      continue;
    }
    std::vector<int64_t> cells;
    try {
      cells = geo::FootprintOf({it.fit.loa, it.fit.beam}, *e.at, la).cells;
    } catch (const Error& err) {
      bool blocked = errors::Is(err, geo::kErrPlacementOnBlockedCell);
      res.issues.push_back({id, blocked ? "blocked_cell" : "outside", {}, {}});
      // A boat on blocked cells or outside the floor gets this one issue; its fit is not judged.
      continue;
    }
    auto [f, l, ok] = Clip(it.allocation.first_night, it.allocation.last_night, s.from, s.to);
    // A boat with no night in the window keeps its own nights, so it can still collide with others
    // on them.
    if (!ok) {
      f = it.allocation.first_night;
      l = it.allocation.last_night;
    }
    // The fit is judged for the real last night, not the one cut to the window.
    geo::fit::Result fr = CheckFit(a, it, it.allocation.last_night);
    if (!fr.ok && !(it.fit_override && fr.overridable)) {
      // A misfit is reported, but the boat stays in the layout and still takes up its cells.
      res.issues.push_back({id, "fit", geo::fit::BlockingCodeList(fr), {}});
    }
    // The copy must be made before the next line moves the cells away.
    res.cells[id] = cells;
    placed.push_back({&e, std::move(cells), f, l, {}});
  }
  for (size_t i = 0; i < placed.size(); ++i) {
    // Each pair is met once, so the collision is noted on both sides.
    for (size_t j = i + 1; j < placed.size(); ++j) {
      if (!NightsOverlap(placed[i].first, placed[i].last, placed[j].first, placed[j].last)) {
        continue;
      }
      if (!ShareCell(placed[i].cells, placed[j].cells)) continue;
      placed[i].with.push_back(placed[j].e->it.allocation.id);
      placed[j].with.push_back(placed[i].e->it.allocation.id);
    }
  }
  for (ValidEntry& p : placed) {
    for (const Obstacle& o : s.obstacles) {
      if (!NightsOverlap(p.first, p.last, o.first, o.last)) continue;
      if (ShareCell(p.cells, AscendingCells(o.cells))) p.with.push_back(o.id);
    }
  }
  for (ValidEntry& p : placed) {
    if (p.with.empty()) continue;
    std::sort(p.with.begin(), p.with.end());
    // unique drops only neighbours that are equal, so the sort has to come first. An id can repeat
    // when several obstacles carry it.
    p.with.erase(std::unique(p.with.begin(), p.with.end()), p.with.end());
    // Counts boats, not pairs: two boats sharing cells and a third on a block make three.
    ++res.ind.overlaps;
    res.issues.push_back({p.e->it.allocation.id, "overlap", {}, p.with});
  }
  std::vector<int64_t> taken;
  for (const ValidEntry& p : placed) {
    // The floor use is measured on the first night of the window only. Two boats of three 100 cm
    // cells each give a footprint of 60,000 cm².
    if (!NightsOverlap(p.first, p.last, s.from, s.from)) continue;
    res.ind.used_hull_cm2 += p.e->it.fit.loa * p.e->it.fit.beam;
    res.ind.used_footprint_cm2 += static_cast<int64_t>(p.cells.size()) * cell2;
    taken.insert(taken.end(), p.cells.begin(), p.cells.end());
  }
  for (const Obstacle& o : s.obstacles) {
    if (NightsOverlap(o.first, o.last, s.from, s.from)) {
      taken.insert(taken.end(), o.cells.begin(), o.cells.end());
    }
  }
  res.ind.largest_free_rect_cm2 = optimizer::LargestFreeRect(taken, la);
  std::vector<optimizer::TimelineItem> tl;
  std::map<std::string, std::string> vessel_of;
  for (const ValidEntry& p : placed) {
    const SnapshotItem& it = p.e->it;
    optimizer::TimelineItem t;
    t.id = it.allocation.id;
    t.loa = it.fit.loa;
    t.beam = it.fit.beam;
    t.at = *p.e->at;
    // The timeline gets the uncut nights and is told the window separately.
    t.first = it.allocation.first_night;
    t.last = it.allocation.last_night;
    t.exit_on = it.exit_on;
    t.arrival_on = it.arrival_on;
    tl.push_back(std::move(t));
    vessel_of[it.allocation.id] = it.allocation.vessel_id;
  }
  std::map<Date, DateBlocked> by_date;
  for (optimizer::Access& v : optimizer::AccessibilityTimeline(s.Obstacles(), tl, a.grid, s.from, s.to)) {
    if (!v.accessible) {
      // The entry is created at the first blocked event of a day, so days without one do not
      // appear. The map is ordered, which makes blocked_by_date ascending.
      DateBlocked& d = by_date[v.on];
      d.date = v.on;
      if (v.event == "exit") {
        ++d.exits_blocked;
        ++res.ind.exits_blocked;
      } else {
        ++d.arrivals_blocked;
        ++res.ind.arrivals_blocked;
      }
    }
    Access acc;
    // The move comes after the last read of v; from here on the id is read from acc.
    static_cast<optimizer::Access&>(acc) = std::move(v);
    acc.vessel_id = vessel_of[acc.id];
    res.access.push_back(std::move(acc));
  }
  for (auto& [day, d] : by_date) res.ind.blocked_by_date.push_back(d);
  return res;
}

Service::Service(Deps deps) : d_(std::move(deps)) {
  // A zero or negative budget means that none was set.
  if (d_.optimize_budget <= std::chrono::nanoseconds::zero()) {
    d_.optimize_budget = kDefaultOptimizeBudget;
  }
}

std::unique_ptr<Service> NewService(Deps deps) {
  return std::make_unique<Service>(std::move(deps));
}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

// The day depends on the marina's zone: at 23:30 UTC on 1 March it is already 2 March in a zone
// two hours ahead.
Date Service::Today(const Context& ctx, store::Runner& r, const store::MarinaScope& scope) const {
  std::shared_ptr<const calendar::Location> loc;
  try {
    loc = calendar::LoadLocation(store::MarinaTimezone(ctx, r, scope));
  } catch (const Error&) {
    // A zone that cannot be read or loaded counts as UTC.
    loc = calendar::LoadLocation("UTC");
  }
  return calendar::In(Now(), loc.get());
}

store::MarinaScope Service::read(const Context& ctx, const Principal& p,
                                 std::string_view marina_id) const {
  return p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kStorageRead);
}

store::MarinaScope Service::manage(const Context& ctx, const Principal& p,
                                   std::string_view marina_id) const {
  return p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kStorageManage);
}

void Service::WriteAudit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                         const Principal* p, std::string_view action,
                         std::string_view entity_type, std::string_view entity_id,
                         std::string diff) const {
  d_.audit->Write(ctx, r,
                  audit::InMarina(scope, auth::ActorOf(p), action, entity_type, entity_id,
                                  std::move(diff)));
}

optimizer::Result Service::RunArrange(const Context& ctx, const LoadedArea& a, const Snapshot& s,
                                      const std::vector<EvalItem>& entries, uint64_t seed,
                                      int max_iter) const {
  if (!a.gates.empty() || a.grid.gates.empty()) throw Error(kErrAreaExitsInvalid);
  // The limit itself is allowed here, as the entries are the whole list; placeNew stops one
  // earlier because it adds a boat.
  if (entries.size() > static_cast<size_t>(optimizer::kMaxItems)) throw Error(kErrTooManyItems);
  optimizer::Input in;
  in.grid = a.grid;
  in.fixed = s.Obstacles();
  std::set<std::string> listed;
  for (const EvalItem& e : entries) listed.insert(e.it.allocation.id);
  for (const SnapshotItem& it : s.items) {
    // Boats on the area that the layout leaves out still stand there, so they go in as fixed
    // cells, cut to the window. Those with no night in it are dropped.
    if (listed.count(it.allocation.id) || !it.on_area || it.cells.empty()) continue;
    auto [f, l, ok] = Clip(it.allocation.first_night, it.allocation.last_night, s.from, s.to);
    if (!ok) continue;
    in.fixed.push_back({it.allocation.id, it.cells, f, l});
  }
  for (const EvalItem& e : entries) {
    // A pin holds only together with a place; a pinned entry without one is handed over as free.
    in.items.push_back(OptItem(e.it, s.from, s.to, e.at, e.pinned && e.at.has_value()));
  }
  in.fit = {a.rules, a.target, a.weight_per_cell};
  in.seed = seed;
  in.max_iter = max_iter;
  in.margin = a.la.margin;
  in.from = s.from;
  in.to = s.to;
  try {
    return optimizer::Arrange(ctx, in);
  } catch (const Error& e) {
    if (errors::Is(e, optimizer::kErrPinnedItemInvalid)) throw Error(kErrPinnedItemInvalid);
    if (errors::Is(e, optimizer::kErrTooManyItems)) throw Error(kErrTooManyItems);
    if (errors::Is(e, optimizer::kErrInvalidLayout)) {
      // The seed is logged with the area so that the failing run can be traced; the error then
      // goes on unchanged.
      d_.log.Error("storage: optimizer produced an invalid layout",
                   {{"area_id", a.row.area.id}, {"seed", seed}, {"error", e.what()}});
    }
    throw;
  }
}

}  // namespace vorlo::storage
