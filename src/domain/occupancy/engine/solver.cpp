/*
 * Ranks the places where a vessel can stay by turning the snapshot into one list of candidates and
 * scoring those that are free and fit. Berths and land are tested by night runs, areas by the
 * cells left free on all nights together. Only when no single resource gives a solution, even by
 * release, does a depth-first search build chains, each segment taking the longest run its
 * resource offers. Both paths share the same base score, and ties are broken by code and then key,
 * so the order does not depend on how candidates were visited.
 */
#include "domain/occupancy/engine/solver.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "base/error.h"

namespace vorlo::occupancy::engine {

using calendar::Date;

int64_t Nights(Date first, Date last) {
  if (last < first) return 0;
  // Both ends count: 1 June to 3 June is 3 nights.
  return first.DaysUntil(last) + 1;
}

bool Released(const std::vector<NightRange>& ranges, Date night) {
  for (const NightRange& r : ranges) {
    if (r.from <= night && r.to >= night) return true;
  }
  return false;
}

// Compares each night only with the last run, so the input must be ascending: nights 1, 2, 2, 4
// give 1..2 and 4..4.
std::vector<NightRange> GroupNights(const std::vector<Date>& nights) {
  std::vector<NightRange> out;
  for (Date n : nights) {
    if (!out.empty() && n == out.back().to.AddDays(1)) {
      out.back().to = n;
    } else if (!out.empty() && n == out.back().to) {
      continue;
    } else {
      out.push_back({n, n});
    }
  }
  return out;
}

std::vector<Interval> GroupCells(const std::vector<int64_t>& cells) {
  std::vector<Interval> out;
  for (int64_t c : cells) {
    if (!out.empty() && c == out.back().last + 1) {
      out.back().last = c;
    } else if (!out.empty() && c == out.back().last) {
      continue;
    } else {
      out.push_back({c, c});
    }
  }
  return out;
}

// Clips the busy intervals to 0..n-1, sorts them by start and sweeps a cursor over them. With n =
// 10 and busy 2..4, 3..3 and 8..12, the free ones are 0..1 and 5..7.
std::vector<Interval> FreeIntervals(int64_t n,
                                    const std::vector<const std::vector<Interval>*>& busy) {
  std::vector<Interval> out;
  if (n < 1) return out;
  std::vector<Interval> all;
  for (const std::vector<Interval>* list : busy) {
    for (Interval iv : *list) {
      iv.first = std::max<int64_t>(iv.first, 0);
      iv.last = std::min(iv.last, n - 1);
      if (iv.first <= iv.last) all.push_back(iv);
    }
  }
  std::sort(all.begin(), all.end(),
            [](const Interval& a, const Interval& b) { return a.first < b.first; });
  int64_t cursor = 0;
  for (const Interval& iv : all) {
    if (cursor < iv.first) out.push_back({cursor, iv.first - 1});
    // The maximum matters for an interval inside an earlier one: 3..3 after 2..4 must leave the
    // cursor at 5.
    cursor = std::max(cursor, iv.last + 1);
  }
  if (cursor < n) out.push_back({cursor, n - 1});
  return out;
}

geo::Cm FootprintWidth(const geo::Area& area, geo::Cm loa, geo::Cm beam) {
  return area.margin + (area.mode == "alongside" ? loa : beam);
}

std::string SolutionKey(const std::vector<Segment>& segments) {
  std::string key;
  for (const Segment& s : segments) {
    if (!key.empty()) key += '|';
    key += s.resource_type;
    key += ':';
    key += s.resource_id;
    if (s.placement) {
      key += fmt::format(":{},{},{}", s.placement->x, s.placement->y, s.placement->rotation);
    }
    key += ':';
    key += s.first.String();
    key += ':';
    key += s.last.String();
  }
  return key;
}

namespace {

// Penalties share one scale with the waste and slack terms, which are areas divided by 100. A
// non-dedicated place for a transit stay with one missed preference starts at 70000.
constexpr int64_t kPrefMissPenalty = 20000;
constexpr int64_t kTransitPenalty = 50000;
constexpr int64_t kPreviousPenalty = 10000;
constexpr int64_t kReleasePenalty = 300000;
constexpr int64_t kChangePenalty = 200000;

// One shape for berths, areas and land, so scoring and chaining need not tell them apart. The
// pointers refer into the request's snapshot, which must outlive the candidate.
struct Candidate {
  std::string typ;
  std::string id;
  std::string code;
  geo::fit::Target target;
  const std::vector<std::string>* groups = nullptr;
  std::string structure;
  bool water = false;
  bool dedicated = false;
  const AreaCand* area = nullptr;
  const std::vector<NightRange>* busy = nullptr;
  std::optional<OutCand> out_ok;
  std::vector<NightRange> closed_days;

  bool ClosedOn(Date night) const { return Released(closed_days, night); }
  bool BusyIn(Date from, Date to) const {
    if (busy == nullptr) return false;
    for (const NightRange& r : *busy) {
      if (!(r.to < from) && !(r.from > to)) return true;
    }
    return false;
  }
  // Last night of the free run beginning at `from`, or the night before `from` when that night is
  // taken. For nights 5 to 10, a busy run 8..9 gives 7 and a busy run 4..5 gives 4.
  Date FreeRun(Date from, Date to) const {
    Date end = to;
    if (busy == nullptr) return end;
    for (const NightRange& r : *busy) {
      if (r.to < from || r.from > end) continue;
      if (r.from <= from) return from.AddDays(-1);
      end = r.from.AddDays(-1);
    }
    return end;
  }
  // Surface the vessel leaves unused: a 1200 × 400 place for a 1000 × 350 vessel wastes 130000,
  // which adds 1300 to the score.
  int64_t Waste(const geo::fit::Vessel& v) const {
    if (typ == "land_resource" && !geo::fit::HoldsBoat(target.land_kind)) return 0;
    return std::max<int64_t>(0, target.length * target.width - v.loa * v.beam);
  }
};

bool Contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Division truncates towards zero, so only positive remainders need the extra step: 25 gives 30
// and -25 gives -20. SnapDown mirrors this for negative values.
int64_t SnapUp(int64_t v) {
  int64_t q = v / 10;
  if (v % 10 != 0 && v > 0) ++q;
  return q * 10;
}
int64_t SnapDown(int64_t v) {
  int64_t q = v / 10;
  if (v % 10 != 0 && v < 0) --q;
  return q * 10;
}
// Zero padding makes text order match numeric order for non-negative positions, so 90 sorts before
// 100.
std::string Pad(int64_t x) { return fmt::format("{:0>10}", x); }

bool SolutionLess(const Solution& a, const Solution& b) {
  if (a.score != b.score) return a.score < b.score;
  if (a.sort_code != b.sort_code) return a.sort_code < b.sort_code;
  return a.key < b.key;
}

void SortSolutions(std::vector<Solution>& s) { std::stable_sort(s.begin(), s.end(), SolutionLess); }

// The end of a run, its placement (areas) and its fit.
struct Run {
  Date end;
  std::optional<geo::Placement> placement;
  geo::fit::Result fit;
};

// Serves a single request: Solve appends to the candidate list and the chain search fills further
// members, so a second call on the same object would start from leftovers.
class Solver {
 public:
  Solver(const geo::fit::Rules& rules, const Request& req) : rules_(rules), req_(req) {}

  std::vector<Solution> Solve() {
    std::vector<Solution> out;
    if (req_.departure <= req_.arrival) return out;
    // The departure day is not slept, so the last occupied night is the one before it.
    last_ = req_.departure.AddDays(-1);
    int limit = req_.limit < 1 ? 20 : req_.limit;
    BuildCandidates();
    for (const Candidate& c : cands_) {
      // A closure blocks arrivals only; closed days later in the stay do not matter.
      if (c.ClosedOn(req_.arrival)) continue;
      if (c.area != nullptr) {
        std::vector<Solution> area = SolveArea(c, req_.arrival, last_);
        std::move(area.begin(), area.end(), std::back_inserter(out));
        continue;
      }
      geo::fit::Result fit = geo::fit::Check(req_.vessel, c.target, last_, rules_);
      if (!fit.ok) continue;
      int64_t score = BaseScore(c) + c.Waste(req_.vessel) / 100;
      Solution s;
      s.segments.push_back({c.typ, c.id, std::nullopt, req_.arrival, last_});
      s.key = SolutionKey(s.segments);
      s.fit = std::move(fit);
      s.sort_code = c.code;
      if (!c.BusyIn(req_.arrival, last_)) {
        s.score = score;
        out.push_back(std::move(s));
      } else if (req_.consider_out && c.out_ok) {
        // A berth that needs a release ranks far behind a free one, but as a solution it still
        // prevents the chain search.
        s.score = score + kReleasePenalty;
        s.requires_release = c.out_ok;
        out.push_back(std::move(s));
      }
    }
    if (out.empty() && req_.max_segments > 0) out = SolveSegments(limit);
    SortSolutions(out);
    if (out.size() > static_cast<size_t>(limit)) out.resize(static_cast<size_t>(limit));
    // The sort code serves only the ranking, so it is emptied once the order and the cut are
    // settled.
    for (Solution& s : out) s.sort_code.clear();
    return out;
  }

 private:
  bool Online() const { return req_.channel == "online" || req_.channel == "external"; }
  bool Wants(std::string_view type) const {
    return req_.resource_types.empty() ||
           std::find(req_.resource_types.begin(), req_.resource_types.end(), type) !=
               req_.resource_types.end();
  }
  // Online and external channels need the sellable flag and no group with a full quota; a group
  // without an entry counts as not full. Other channels skip both tests.
  bool Sellable(bool flag, const std::vector<std::string>& groups) const {
    if (!Online()) return true;
    if (!flag) return false;
    for (const std::string& g : groups) {
      auto it = req_.snapshot.quota_full.find(g);
      if (it != req_.snapshot.quota_full.end() && it->second) return false;
    }
    return true;
  }
  const std::vector<NightRange>* BusyOf(const std::string& id) const {
    auto it = req_.snapshot.busy.find(id);
    return it == req_.snapshot.busy.end() ? nullptr : &it->second;
  }

  void BuildCandidates() {
    const Snapshot& snap = req_.snapshot;
    if (Wants("berth")) {
      for (const BerthCand& b : snap.berths) {
        if (!Sellable(b.online_sellable, b.group_ids)) continue;
        Candidate c{"berth", b.id, b.code, b.target, &b.group_ids, b.structure_id, b.water,
                    b.transit_dedicated};
        c.busy = BusyOf(b.id);
        auto out = snap.out_ok.find(b.id);
        // Releasing an away holder's berth is offered only outside the online channels.
        if (out != snap.out_ok.end() && !Online()) c.out_ok = out->second;
        cands_.push_back(std::move(c));
      }
    }
    if (Wants("dynamic_area")) {
      for (const AreaCand& a : snap.areas) {
        if (!Sellable(a.online_sellable, a.group_ids)) continue;
        Candidate c{"dynamic_area", a.id, a.code, a.target, &a.group_ids, a.structure_id, false,
                    a.transit_dedicated};
        // The night runs stay null for an area, because its occupancy is kept per cell and read in
        // SolveArea.
        c.area = &a;
        cands_.push_back(std::move(c));
      }
    }
    // Land must be asked for by name; an empty type list brings in berths and areas only.
    if (!Online() && Contains(req_.resource_types, "land_resource")) {
      for (const LandCand& l : snap.lands) {
        Candidate c{"land_resource", l.id, l.code, l.target, &l.group_ids};
        c.busy = BusyOf(l.id);
        cands_.push_back(std::move(c));
      }
    }
    for (Candidate& c : cands_) {
      for (const Closure& cl : snap.closures) {
        if (cl.resource_ids.empty() || Contains(cl.resource_ids, c.id)) {
          c.closed_days.push_back({cl.from, cl.to});
        }
      }
    }
  }

  // Counts one miss per kind of preference, so several wanted groups still cost a single miss when
  // none matches. An unknown power rating counts as a miss, and water is judged for berths only.
  int64_t PrefMisses(const Candidate& c) const {
    const Prefs& p = req_.prefs;
    int64_t n = 0;
    if (!p.group_ids.empty()) {
      bool hit = false;
      for (const std::string& g : *c.groups) hit = hit || Contains(p.group_ids, g);
      if (!hit) ++n;
    }
    if (!p.structure_ids.empty() && !Contains(p.structure_ids, c.structure)) ++n;
    if (p.power_a && (!c.target.power_a || *c.target.power_a < *p.power_a)) ++n;
    if (p.water && c.typ == "berth" && !c.water) ++n;
    return n;
  }

  int64_t BaseScore(const Candidate& c) const {
    int64_t s = 0;
    if (req_.purpose == "transit" && !c.dedicated) s += kTransitPenalty;
    s += kPrefMissPenalty * PrefMisses(c);
    if (!req_.vessel_id.empty()) {
      auto it = req_.snapshot.previous.find(req_.vessel_id);
      // A vessel with no recorded previous place pays nothing; one with a record pays for every
      // other resource.
      if (it != req_.snapshot.previous.end() && it->second != c.id) s += kPreviousPenalty;
    }
    return s;
  }

  // Offers up to two positions in each stretch of cells free on all the nights, one at either end,
  // which leaves the remaining free length in one piece.
  std::vector<Solution> SolveArea(const Candidate& c, Date first, Date last) const {
    std::vector<Solution> out;
    const AreaCand& a = *c.area;
    geo::Area area;
    area.kind = "linear";
    area.length = a.length_cm;
    area.mode = a.mode;
    area.cell = a.cell_cm;
    area.margin = a.margin_cm;
    const geo::fit::Vessel& v = req_.vessel;
    geo::Cm width = FootprintWidth(area, v.loa, v.beam);
    int64_t n = geo::CellCount(area);
    if (n == 0 || width <= 0) return out;
    std::vector<const std::vector<Interval>*> lists;
    auto busy = req_.snapshot.area_busy.find(a.id);
    if (busy != req_.snapshot.area_busy.end()) {
      // The map is ordered by night, so the walk starts at the first night of the stay and stops
      // after the last. Nights without an entry add no busy cells.
      for (auto it = busy->second.lower_bound(first);
           it != busy->second.end() && it->first <= last; ++it) {
        lists.push_back(&it->second);
      }
    }
    int64_t base = BaseScore(c);
    for (const Interval& f : FreeIntervals(n, lists)) {
      geo::Cm start = f.first * a.cell_cm;
      geo::Cm end = std::min(a.length_cm, (f.last + 1) * a.cell_cm);
      geo::Cm span = end - start;
      if (span < width) continue;
      // For cells 0..9 of 50, a margin of 40 and a beam of 300 taken crosswise, the width is 340
      // and the stretch 0..500, so the positions are 20 and 160.
      geo::Cm lo = SnapUp(std::max(start, SnapUp(a.margin_cm / 2)));
      geo::Cm hi = SnapDown(end - width);
      geo::Cm slack = span - width;
      std::vector<geo::Cm> xs{lo};
      if (hi != lo) xs.push_back(hi);
      for (geo::Cm x : xs) {
        geo::Placement at{x, 0, 0};
        geo::Footprint fp;
        try {
          fp = geo::FootprintOf(geo::Vessel{v.loa, v.beam}, at, area);
        } catch (const Error&) {
          continue;
        }
        // Rounding and the margin offset can push a position out of its stretch, so the real
        // footprint decides.
        if (fp.first < f.first || fp.last > f.last) continue;
        geo::fit::Target t = c.target;
        // Depth depends on the position, so each one is checked for fit with its own minimum.
        t.depth = MinDepth(a.depth_profile, x, x + width);
        geo::fit::Result fit = geo::fit::Check(v, t, last, rules_);
        if (!fit.ok) continue;
        Solution s;
        s.segments.push_back({"dynamic_area", a.id, at, first, last});
        s.key = SolutionKey(s.segments);
        // Slack is weighted by the beam: 160 left over with a beam of 300 adds 480. Both ends of a
        // stretch score the same, and the padded position then puts the lower one first.
        s.score = v.beam * slack / 100 + base;
        s.fit = std::move(fit);
        s.sort_code = a.code + ":" + Pad(x);
        out.push_back(std::move(s));
      }
    }
    return out;
  }

  // Bisects the number of nights, since adding nights can only add busy cells. For seven nights it
  // tries four first, then six if that worked or two if not. An end before `start` means no run.
  Run AreaRun(const Candidate& c, Date start, Date last) const {
    int64_t lo = 0, hi = Nights(start, last) - 1;
    Run run{start.AddDays(-1), std::nullopt, {}};
    while (lo <= hi) {
      int64_t mid = (lo + hi) / 2;
      Date end = start.AddDays(mid);
      std::vector<Solution> s = SolveArea(c, start, end);
      if (!s.empty()) {
        SortSolutions(s);
        run = {end, s.front().segments.front().placement, s.front().fit};
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    return run;
  }

  // The run a pool candidate offers from `start`, computed once per candidate and start.
  const Run& RunOf(size_t i, Date start) {
    // Sized from the pool on first use, so the pool must be complete by then. Map nodes do not
    // move, so a returned reference stays valid while the recursion adds other start nights.
    std::vector<std::optional<Run>>& runs = runs_[start];
    if (runs.empty()) runs.resize(pool_.size());
    std::optional<Run>& r = runs[i];
    if (!r) {
      const Candidate& c = *pool_[i];
      if (c.area != nullptr) {
        r = AreaRun(c, start, last_);
      } else {
        r = Run{c.FreeRun(start, last_), std::nullopt, pool_fit_[i]};
      }
    }
    return *r;
  }

  // The pool candidates whose run from `start` reaches the last night, in pool order: the
  // only ones a last segment can use.
  const std::vector<size_t>& Reaching(Date start) {
    auto it = reaching_.find(start);
    if (it != reaching_.end()) return it->second;
    std::vector<size_t> out;
    for (size_t i = 0; i < pool_.size(); ++i) {
      if (RunOf(i, start).end == last_) out.push_back(i);
    }
    return reaching_.emplace(start, std::move(out)).first->second;
  }

  // Keeps the candidates that can take part in a chain, then searches from the arrival. Berths and
  // land are checked for fit once here, against the final night, whatever part of the stay they
  // end up covering.
  std::vector<Solution> SolveSegments(int limit) {
    for (const Candidate& c : cands_) {
      if (c.area != nullptr) {
        pool_.push_back(&c);
        // An empty entry keeps the fits aligned with the pool; an area's real fit comes from its
        // run.
        pool_fit_.emplace_back();
        continue;
      }
      geo::fit::Result fit = geo::fit::Check(req_.vessel, c.target, last_, rules_);
      if (!fit.ok) continue;
      pool_.push_back(&c);
      pool_fit_.push_back(std::move(fit));
    }
    cap_ = static_cast<size_t>(4) * static_cast<size_t>(limit);
    std::vector<Segment> segments;
    // The count is of further changes, not segments: 2 allows chains of three. The starting fit is
    // not used, because the first segment supplies its own.
    Step(req_.arrival, std::min(req_.max_segments, 2), segments, 0, geo::fit::Result{true},
         "");
    return std::move(chains_);
  }

  // Appends one candidate's run to the shared segment list, records the chain or recurses for the
  // next night, then removes the segment again so the caller sees the list unchanged.
  void Try(size_t i, Date start, int remaining, std::vector<Segment>& segments, int64_t score,
           const geo::fit::Result& fit, const std::string& prefix) {
    const Candidate& c = *pool_[i];
    // Moving to the same resource is no change; returning to it after another one is allowed.
    if (!segments.empty() && segments.back().resource_id == c.id) return;
    // Closures count for the first segment only, as later ones are moves and not arrivals.
    if (segments.empty() && c.ClosedOn(start)) return;
    const Run& run = RunOf(i, start);
    if (run.end < start) return;
    segments.push_back({c.typ, c.id, run.placement, start, run.end});
    int64_t s = score + BaseScore(c) + c.Waste(req_.vessel) / 100;
    const geo::fit::Result& f = segments.size() == 1 ? run.fit : geo::fit::Worse(fit, run.fit);
    std::string code = prefix + c.code;
    if (run.placement) code += ":" + Pad(run.placement->x);
    if (run.end == last_) {
      // A single segment is not a chain, and Solve has already tried those.
      if (segments.size() >= 2) {
        Solution sol;
        sol.key = SolutionKey(segments);
        sol.segments = segments;
        // Each change costs 200000 on top of the segments' own scores, so three segments pay
        // 400000.
        sol.score = s + kChangePenalty * static_cast<int64_t>(segments.size() - 1);
        sol.fit = f;
        sol.sort_code = code;
        chains_.push_back(std::move(sol));
      }
    } else if (remaining > 0) {
      geo::fit::Result keep = f;
      Step(run.end.AddDays(1), remaining - 1, segments, s, keep, code + "/");
    }
    segments.pop_back();
  }

  void Step(Date start, int remaining, std::vector<Segment>& segments, int64_t score,
            const geo::fit::Result& fit, const std::string& prefix) {
    // Tested on entry only, so a step already running may go past the cap before the search stops.
    if (chains_.size() >= cap_) return;
    if (remaining == 0 && !segments.empty()) {
      // A last segment adds a solution only when it reaches the last night; the others
      // neither add nor recurse, so they are skipped without being tried.
      for (size_t i : Reaching(start)) Try(i, start, remaining, segments, score, fit, prefix);
      return;
    }
    for (size_t i = 0; i < pool_.size(); ++i) {
      Try(i, start, remaining, segments, score, fit, prefix);
    }
  }

  const geo::fit::Rules& rules_;
  const Request& req_;
  Date last_;
  std::vector<Candidate> cands_;
  // Points into the candidate list, which must not grow once the pool is filled.
  std::vector<const Candidate*> pool_;
  std::vector<geo::fit::Result> pool_fit_;
  std::map<Date, std::vector<std::optional<Run>>> runs_;
  std::map<Date, std::vector<size_t>> reaching_;
  std::vector<Solution> chains_;
  // Four times the result limit, 80 for the default of 20, so the ranking has more chains than it
  // returns.
  size_t cap_ = 0;
};

}  // namespace

std::vector<Solution> Solve(const geo::fit::Rules& rules, const Request& req) {
  return Solver(rules, req).Solve();
}

}  // namespace vorlo::occupancy::engine
