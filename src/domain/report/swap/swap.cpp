/*
 * Finds exchanges of two boats and moves of one boat that shrink the empty berth area, and picks
 * the best of them. Suggest weighs the pairs itself, while Moves asks the occupancy solver for
 * another berth for each listed allocation. Both measure gain in the same unit, so their
 * candidates are sorted in one list, from which an allocation is taken at most once.
 */
#include "domain/report/swap/swap.h"

#include <algorithm>
#include <unordered_map>

#include "domain/occupancy/engine/solver.h"
#include "domain/report/calc/calc.h"

namespace vorlo::report::swap {
namespace {

using calendar::Date;
using calc::WasteSuggestion;
using calc::WasteSuggestionBerth;

struct Candidate {
  WasteSuggestion s;
  int64_t gain = 0;
};

using BerthIndex = std::unordered_map<std::string, const Berth*>;

int64_t Area(const Berth& b) { return b.target.length * b.target.width; }
int64_t VesselArea(const Alloc& a) { return a.vessel.loa * a.vessel.beam; }
int64_t Nights(const Alloc& a) { return static_cast<int64_t>(a.nights.size()); }

// Callers rely on this before they use berths.at, nights.front() and nights.back(), which need a
// known berth and at least one night.
bool Qualifies(const Alloc& a, const BerthIndex& berths) {
  return (a.kind == "contract" || a.kind == "transit") && !a.nights.empty() && a.vessel.loa > 0 &&
         berths.count(a.berth_id) > 0;
}

// Every night of `a` is free on `berth`: not closed, and untaken or taken by one of `own`.
bool FreeOn(const SuggestInput& in, const Alloc& a, const std::string& berth,
            const std::vector<const std::string*>& own) {
  // A berth without an entry in either map is free on every night.
  auto closed = in.closed.find(berth);
  auto taken = in.occupied.find(berth);
  for (Date d : a.nights) {
    if (closed != in.closed.end() && closed->second.count(d) > 0) return false;
    if (taken == in.occupied.end()) continue;
    auto t = taken->second.find(d);
    if (t == taken->second.end()) continue;
    bool mine = false;
    for (const std::string* id : own) mine = mine || t->second == *id;
    if (!mine) return false;
  }
  return true;
}

// In basis points: 1350000 of 3720000 gives 3629. A ratio that Scaled cannot give becomes 0.
int64_t RatioBP(int64_t num, int64_t den) {
  calc::Opt r = calc::Scaled(num, den, 10000);
  return r.ok ? r.value : 0;
}

WasteSuggestionBerth Brief(const Berth& b) { return WasteSuggestionBerth{b.id, b.code}; }

std::vector<Candidate> Moves(const SuggestInput& in, const BerthIndex& berths) {
  namespace eng = occupancy::engine;
  eng::Snapshot snap;
  snap.today = in.today;
  for (const Berth& b : in.berths) {
    eng::BerthCand c;
    c.id = b.id;
    c.code = b.code;
    c.map_id = b.map_id;
    c.target = b.target;
    snap.berths.push_back(std::move(c));
    std::vector<Date> busy;
    if (auto t = in.occupied.find(b.id); t != in.occupied.end()) {
      for (const auto& [night, id] : t->second) busy.push_back(night);
    }
    if (auto c2 = in.closed.find(b.id); c2 != in.closed.end()) {
      busy.insert(busy.end(), c2->second.begin(), c2->second.end());
    }
    // Taken and closed nights are each ascending, but joined end to end they may not be.
    std::sort(busy.begin(), busy.end());
    if (!busy.empty()) snap.busy[b.id] = eng::GroupNights(busy);
  }
  std::vector<Candidate> out;
  for (const Alloc& s : in.allocs) {
    if (!s.listed || !Qualifies(s, berths)) continue;
    const Berth& b = *berths.at(s.berth_id);
    eng::Request req;
    req.snapshot = snap;
    req.vessel = s.vessel;
    req.vessel_id = s.vessel_id;
    req.arrival = s.nights.front();
    // Departure is the day after the last night: nights 1 to 3 July ask for 1 to 4 July.
    req.departure = s.nights.back().AddDays(1);
    req.purpose = s.kind;
    req.resource_types = {"berth"};
    int64_t v = VesselArea(s);
    // A boat larger than the berth's rectangle counts as no waste, not as negative waste.
    int64_t here = std::max<int64_t>(Area(b) - v, 0);
    for (const eng::Solution& sol : eng::Solve(in.rules, req)) {
      // A move needs one berth for the whole stay, so split solutions and those needing a release
      // are passed over.
      if (sol.segments.size() != 1 || sol.requires_release) continue;
      auto to = berths.find(sol.segments[0].resource_id);
      if (to == berths.end() || to->second->id == b.id || to->second->map_id != b.map_id) continue;
      const Berth& dest = *to->second;
      if (!FreeOn(in, s, dest.id, {&s.id})) continue;
      int64_t there = std::max<int64_t>(Area(dest) - v, 0);
      if (there >= here) continue;
      int64_t n = Nights(s);
      Candidate c;
      // A boat of 350000 cm² moving from 800000 to 740000 cm² for three nights gains 3 × (450000 −
      // 390000) = 180000.
      c.gain = n * (here - there);
      c.s.kind = "move";
      c.s.allocation_ids = {s.id};
      c.s.from_berths = {Brief(b)};
      c.s.to_berths = {Brief(dest)};
      c.s.waste_before_bp = RatioBP(here * n, Area(b) * n);
      c.s.waste_after_bp = RatioBP(there * n, Area(dest) * n);
      c.s.gain_cm2_nights = c.gain;
      out.push_back(std::move(c));
      // The first solution that passes is kept, in the solver's order, even if a later one would
      // gain more.
      break;
    }
  }
  return out;
}

}  // namespace

std::pair<std::vector<WasteSuggestion>, bool> Suggest(const SuggestInput& in) {
  int64_t limit = in.limit > 0 ? in.limit : 50;
  BerthIndex berths;
  // The index points into in.berths, which must stay unchanged while it is used.
  for (const Berth& b : in.berths) berths.emplace(b.id, &b);
  std::vector<Candidate> cands;
  for (size_t i = 0; i < in.allocs.size(); ++i) {
    const Alloc& s = in.allocs[i];
    // An unlisted allocation can only be the partner t, so a swap has at least one listed boat.
    if (!s.listed || !Qualifies(s, berths)) continue;
    const Berth& b1 = *berths.at(s.berth_id);
    for (size_t j = 0; j < in.allocs.size(); ++j) {
      const Alloc& t = in.allocs[j];
      if (j == i || !Qualifies(t, berths) || t.berth_id == s.berth_id || t.map_id != s.map_id) {
        continue;
      }
      if (t.listed && j < i) continue;  // a pair of listed allocations is weighed once
      const Berth& b2 = *berths.at(t.berth_id);
      int64_t a1 = Area(b1), a2 = Area(b2), v1 = VesselArea(s), v2 = VesselArea(t);
      int64_t n1 = Nights(s), n2 = Nights(t);
      // The nights go with the boat, not the berth. Boats of 350000 and 500000 cm² on berths of
      // 800000 and 440000, three nights each, give 1350000 before and 270000 + 900000 after.
      int64_t before = std::max<int64_t>(a1 - v1, 0) * n1 + std::max<int64_t>(a2 - v2, 0) * n2;
      int64_t after = std::max<int64_t>(a2 - v1, 0) * n1 + std::max<int64_t>(a1 - v2, 0) * n2;
      if (after >= before) continue;
      if (!geo::fit::Check(s.vessel, b2.target, s.nights.back(), in.rules).ok) continue;
      if (!geo::fit::Check(t.vessel, b1.target, t.nights.back(), in.rules).ok) continue;
      // Both ids count as own, since each boat may hold the berth the other needs; a third
      // allocation still blocks.
      if (!FreeOn(in, s, b2.id, {&s.id, &t.id}) || !FreeOn(in, t, b1.id, {&s.id, &t.id})) continue;
      Candidate c;
      c.gain = before - after;
      c.s.kind = "swap";
      c.s.allocation_ids = {s.id, t.id};
      c.s.from_berths = {Brief(b1), Brief(b2)};
      c.s.to_berths = {Brief(b2), Brief(b1)};
      c.s.waste_before_bp = RatioBP(before, a1 * n1 + a2 * n2);
      c.s.waste_after_bp = RatioBP(after, a2 * n1 + a1 * n2);
      c.s.gain_cm2_nights = c.gain;
      cands.push_back(std::move(c));
    }
  }
  for (Candidate& m : Moves(in, berths)) cands.push_back(std::move(m));
  // Largest gain first, because the loop below gives an allocation to the first candidate naming
  // it.
  std::stable_sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) {
    if (a.gain != b.gain) return a.gain > b.gain;
    if (a.s.kind != b.s.kind) return a.s.kind > b.s.kind;  // "swap" before "move"
    return a.s.allocation_ids < b.s.allocation_ids;
  });
  std::vector<WasteSuggestion> out;
  std::set<std::string> used;
  for (Candidate& c : cands) {
    bool taken = false;
    for (const std::string& id : c.s.allocation_ids) taken = taken || used.count(id) > 0;
    if (taken) continue;
    // Tested after the overlap check, so true means a usable suggestion was left out: with limit
    // 50, 60 disjoint pairs give true and 50 give false.
    if (static_cast<int64_t>(out.size()) >= limit) return {std::move(out), true};
    for (const std::string& id : c.s.allocation_ids) used.insert(id);
    out.push_back(std::move(c.s));
  }
  return {std::move(out), false};
}

}  // namespace vorlo::report::swap
