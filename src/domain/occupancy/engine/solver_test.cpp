/*
 * Pins down what Solve returns for small hand-built requests: which places are offered, their
 * scores, their order and their keys. Each test starts from SolRequest, fills the snapshot with
 * candidates from SolBerth or SolArea, lets a case change the request, and then compares the
 * solutions. Single places come first, then positions in a linear area, then chains that change
 * berth during the stay. The last test compares Solve with PlainStep, a simple recursion kept here
 * as a second opinion. The expected scores rest on the sizes set in the helpers, so changing a
 * default there shifts numbers throughout.
 */
#include "domain/occupancy/engine/solver.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace vorlo::occupancy::engine {
namespace {

using calendar::Date;

// Day numbers count from 1, so SolDay(3) is 2025-06-03 and the dates in the expected keys can be
// read straight off the day numbers.
Date SolDay(int d) { return Date::FromCivil(2025, 6, 1).AddDays(d - 1); }

// The limits equal the physical size, so one pair of numbers decides both whether a vessel fits
// and how much room it wastes. With the defaults and the 1200 × 400 vessel the unused surface is
// 750000 - 480000 = 270000, which appears in the scores as 2700 after division by 100.
geo::fit::Target SolBerthTarget(geo::Cm length = 1500, geo::Cm width = 500) {
  geo::fit::Target t;
  t.kind = "berth";
  t.max_loa = t.length = length;
  t.max_beam = t.width = width;
  return t;
}

// The berth starts sellable online and without groups, structure, water or transit dedication, so
// a case has to set only the property it is about.
BerthCand SolBerth(std::string id, std::string code) {
  BerthCand b;
  b.id = std::move(id);
  b.code = std::move(code);
  b.target = SolBerthTarget();
  b.online_sellable = true;
  return b;
}

// A 1200 × 400 vessel, contract purpose, nights 1..3.
Request SolRequest() {
  // The departure is the day after the last night: leaving on day 4 means nights 1 to 3, and the
  // expected keys end on 06-03. Contract at the desk is the plain case, where neither the transit
  // fee nor the online filters show up in the results.
  Request r;
  r.vessel.loa = 1200;
  r.vessel.beam = 400;
  r.arrival = SolDay(1);
  r.departure = SolDay(4);
  r.purpose = "contract";
  r.channel = "desk";
  return r;
}

// Keeps the order of the solutions, so comparing the result checks the ranking as well as the
// content.
std::vector<std::string> Keys(const std::vector<Solution>& s) {
  std::vector<std::string> out;
  for (const Solution& x : s) out.push_back(x.key);
  return out;
}

TEST(SolverHelpersTest, NightsCellsAndFreeIntervals) {
  // Both ends count as nights, so equal dates give 1 and a last night before the first gives 0.
  EXPECT_EQ(Nights(SolDay(3), SolDay(3)), 1);
  EXPECT_EQ(Nights(SolDay(3), SolDay(2)), 0);
  // Repeated nights collapse and only a real gap starts a new range: day 2 appears twice without
  // splitting 1..3, while the missing day 4 leaves day 5 alone.
  EXPECT_EQ(GroupNights({SolDay(1), SolDay(2), SolDay(2), SolDay(3), SolDay(5)}),
            (std::vector<NightRange>{{SolDay(1), SolDay(3)}, {SolDay(5), SolDay(5)}}));
  EXPECT_EQ(GroupCells({1, 2, 2, 4}), (std::vector<Interval>{{1, 2}, {4, 4}}));
  std::vector<Interval> a{{2, 3}}, b{{3, 6}}, all{{-5, 20}};
  // Cells run from 0 to 9 here. The taken runs 2..3 and 3..6 overlap and act as 2..6, leaving 0..1
  // and 7..9. The next check shows that runs reaching past either end are tolerated.
  EXPECT_EQ(FreeIntervals(10, {&a, &b}), (std::vector<Interval>{{0, 1}, {7, 9}}));
  EXPECT_TRUE(FreeIntervals(10, {&all}).empty());
  EXPECT_TRUE(FreeIntervals(0, {}).empty());
  geo::Area area;
  area.margin = 60;
  area.mode = "alongside";
  // Alongside, the length lies along the edge, so 1200 + 60 = 1260. Stern-to, only the beam does,
  // so 400 + 60 = 460.
  EXPECT_EQ(FootprintWidth(area, 1200, 400), 1260);
  area.mode = "stern_to";
  EXPECT_EQ(FootprintWidth(area, 1200, 400), 460);
  Segment area_seg{"dynamic_area", "a1", geo::Placement{120, 0, 0}, SolDay(1), SolDay(2)};
  Segment berth_seg{"berth", "b7", std::nullopt, SolDay(3), SolDay(5)};
  // The key holds type, id, first and last night, with the placement inserted only when there is
  // one; segments are joined by a bar. The other tests identify solutions by this text, so a
  // change of format breaks them all.
  EXPECT_EQ(SolutionKey({berth_seg}), "berth:b7:2025-06-03:2025-06-05");
  EXPECT_EQ(SolutionKey({area_seg, berth_seg}),
            "dynamic_area:a1:120,0,0:2025-06-01:2025-06-02|berth:b7:2025-06-03:2025-06-05");
}

// Every case has one berth with a base score of 2700 for wasted room, so whatever exceeds 2700 is
// the penalty under test. A transit stay on a general berth adds 50000, two missed preferences add
// 40000 together, and a vessel that was previously elsewhere adds 10000. Lower is better.
TEST(SolverTest, ScoresOfBerths) {
  struct Case {
    const char* name;
    std::function<void(Request&)> setup;
    int64_t score;
  };
  const Case cases[] = {
      {"transit on a general berth", [](Request& r) { r.purpose = "transit"; }, 52700},
      {"transit on a transit berth",
       [](Request& r) {
         r.purpose = "transit";
         r.snapshot.berths[0].transit_dedicated = true;
       },
       2700},
      {"missed group and water",
       [](Request& r) {
         r.prefs.group_ids = {"g1"};
         r.prefs.water = true;
       },
       42700},
      {"missed structure and power",
       [](Request& r) {
         r.prefs.structure_ids = {"s9"};
         r.prefs.power_a = 16;
       },
       42700},
      {"met preferences",
       [](Request& r) {
         BerthCand& b = r.snapshot.berths[0];
         b.group_ids = {"g1"};
         b.water = true;
         b.structure_id = "s9";
         // More power than asked for counts as met: 32 against a wish for 16.
         b.target.power_a = 32;
         r.prefs = {{"g1"}, {"s9"}, 16, true};
       },
       2700},
      {"previously elsewhere",
       [](Request& r) {
         r.vessel_id = "v1";
         r.snapshot.previous["v1"] = "other";
       },
       12700},
      {"previously here",
       [](Request& r) {
         r.vessel_id = "v1";
         r.snapshot.previous["v1"] = "b1";
       },
       2700},
  };
  for (const Case& c : cases) {
    Request r = SolRequest();
    r.snapshot.berths = {SolBerth("b1", "A1")};
    // The setup runs after the berth is in place because several cases reach into berths[0].
    c.setup(r);
    std::vector<Solution> s = Solve({}, r);
    ASSERT_EQ(s.size(), 1u) << c.name;
    EXPECT_EQ(s[0].score, c.score) << c.name;
    EXPECT_EQ(s[0].key, "berth:b1:2025-06-01:2025-06-03") << c.name;
    EXPECT_TRUE(s[0].fit.ok) << c.name;
    EXPECT_TRUE(s[0].sort_code.empty()) << c.name;
  }
}

// Each case starts from two equal berths and one land box, and lists the expected keys in ranking
// order. The berths tie at 2700, and the tie is settled as b1 before b2. The box stays out of the
// results unless the request names its type.
TEST(SolverTest, FiltersBusyOutClosuresLandAndOnline) {
  struct Case {
    const char* name;
    std::function<void(Request&)> setup;
    std::vector<std::string> keys;
  };
  const std::string k1 = "berth:b1:2025-06-01:2025-06-03";
  const std::string k2 = "berth:b2:2025-06-01:2025-06-03";
  const std::string kl = "land_resource:l1:2025-06-01:2025-06-03";
  const Case cases[] = {
      {"all free", [](Request&) {}, {k1, k2}},
      {"no stay", [](Request& r) { r.departure = r.arrival; }, {}},
      {"busy one night",
       [](Request& r) { r.snapshot.busy["b1"] = {{SolDay(2), SolDay(2)}}; },
       {k2}},
      {"busy outside the stay",
       [](Request& r) { r.snapshot.busy["b1"] = {{SolDay(4), SolDay(9)}}; },
       {k1, k2}},
      {"away holder without consider out",
       [](Request& r) {
         r.snapshot.busy["b1"] = {{SolDay(1), SolDay(9)}};
         r.snapshot.out_ok["b1"] = {"al", "ct"};
       },
       {k2}},
      {"away holder released",
       [](Request& r) {
         r.snapshot.busy["b1"] = {{SolDay(1), SolDay(9)}};
         r.snapshot.out_ok["b1"] = {"al", "ct"};
         // Releasing an away holder adds 300000, which is why b1 drops behind b2 although the
         // berths are equal.
         r.consider_out = true;
       },
       {k2, k1}},
      {"away holder online",
       [](Request& r) {
         r.snapshot.busy["b1"] = {{SolDay(1), SolDay(9)}};
         r.snapshot.out_ok["b1"] = {"al", "ct"};
         r.consider_out = true;
         // Nights of an away holder are not offered online, even when the request asks to consider
         // them.
         r.channel = "online";
       },
       {k2}},
      {"closure on arrival",
       [](Request& r) { r.snapshot.closures = {{"c1", {"b2"}, SolDay(1), SolDay(1)}}; },
       {k1}},
      {"closure from the second night",
       [](Request& r) { r.snapshot.closures = {{"c1", {}, SolDay(2), SolDay(9)}}; },
       {k1, k2}},
      {"marina closure", [](Request& r) { r.snapshot.closures = {{"c1", {}, SolDay(1), SolDay(1)}}; },
       {}},
      {"land asked by name",
       [](Request& r) { r.resource_types = {"berth", "land_resource"}; },
       {kl, k1, k2}},
      {"land never online",
       [](Request& r) {
         r.resource_types = {"land_resource"};
         r.channel = "external";
       },
       {}},
      {"online only sellable",
       [](Request& r) {
         r.channel = "online";
         r.snapshot.berths[1].online_sellable = false;
       },
       {k1}},
      {"online quota full",
       [](Request& r) {
         r.channel = "online";
         r.snapshot.berths[0].group_ids = {"g1"};
         // A full quota removes berths of that group from online results only; the desk case below
         // uses the same data and still gets both.
         r.snapshot.quota_full["g1"] = true;
       },
       {k2}},
      {"quota ignored at the desk",
       [](Request& r) {
         r.snapshot.berths[0].group_ids = {"g1"};
         r.snapshot.quota_full["g1"] = true;
       },
       {k1, k2}},
      {"too big a vessel", [](Request& r) { r.vessel.loa = 1800; }, {}},
      {"limit", [](Request& r) { r.limit = 1; }, {k1}},
  };
  for (const Case& c : cases) {
    Request r = SolRequest();
    r.snapshot.berths = {SolBerth("b1", "A1"), SolBerth("b2", "A2")};
    LandCand l;
    l.id = "l1";
    l.code = "K1";
    l.target.kind = "land";
    l.target.land_kind = "box";
    r.snapshot.lands = {l};
    c.setup(r);
    std::vector<Solution> s = Solve({}, r);
    EXPECT_EQ(Keys(s), c.keys) << c.name;
    // These extra checks are tied to the case by its name, so a renamed case needs the same change
    // here or the checks no longer run.
    if (std::string(c.name) == "away holder released") {
      EXPECT_EQ(s[1].score, 2700 + 300000);
      EXPECT_EQ(s[1].requires_release, (OutCand{"al", "ct"}));
      EXPECT_FALSE(s[0].requires_release);
    }
    // A box holds no boat: no waste, and a contract pays no transit fee.
    if (std::string(c.name) == "land asked by name") {
      EXPECT_EQ(s[0].score, 0);
    }
  }
}

// The length, cell size and cell count must agree: 2000 / 100 = 20 cells, numbered 0 to 19.
AreaCand SolArea(std::string id, std::string code) {
  AreaCand a;
  a.id = std::move(id);
  a.code = std::move(code);
  a.target.kind = "linear_area";
  a.mode = "stern_to";
  a.cell_cm = 100;
  a.margin_cm = 60;
  a.length_cm = 2000;
  a.cell_count = 20;
  return a;
}

TEST(SolverTest, LinearAreaPositions) {
  Request r = SolRequest();
  r.snapshot.areas = {SolArea("a1", "L1")};
  std::vector<Solution> s = Solve({}, r);
  // An empty area yields two positions, one at each end. The vessel needs 400 + 60 = 460, which
  // leaves 2000 - 460 = 1540 of slack, and the score is beam times slack over 100: 400 * 1540 /
  // 100 = 6160.
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].segments[0].placement->x, 30);
  EXPECT_EQ(s[1].segments[0].placement->x, 1540);
  EXPECT_EQ(s[0].score, 6160);
  EXPECT_EQ(s[1].score, 6160);
  EXPECT_EQ(s[0].key, "dynamic_area:a1:30,0,0:2025-06-01:2025-06-03");

  // Cells 5..14 taken on one night leave the runs 0..4 and 15..19, each with two positions
  // and a slack of 40; equal scores order by position.
  r.snapshot.area_busy["a1"][SolDay(2)] = {{5, 14}};
  s = Solve({}, r);
  std::vector<geo::Cm> xs;
  for (const Solution& x : s) {
    xs.push_back(x.segments[0].placement->x);
    EXPECT_EQ(x.score, 400 * 40 / 100);
  }
  EXPECT_EQ(xs, (std::vector<geo::Cm>{30, 40, 1500, 1540}));

  // A busy night outside the stay is ignored; the run shorter than the width gives nothing.
  r.snapshot.area_busy["a1"].clear();
  r.snapshot.area_busy["a1"][SolDay(9)] = {{0, 19}};
  // Cells 17..19 are all that stay free on the first night, 300 cm against the 460 needed.
  r.snapshot.area_busy["a1"][SolDay(1)] = {{0, 16}};
  EXPECT_TRUE(Solve({}, r).empty());
}

// No berth is free for all six nights, so only a change of berth can cover the stay. Berth a is
// free on nights 1..3 and b on 4..6, while c is never free.
TEST(SolverTest, ChainsWhenNothingHoldsTheStay) {
  Request r = SolRequest();
  r.departure = SolDay(7);  // nights 1..6
  r.snapshot.berths = {SolBerth("a", "A"), SolBerth("b", "B"), SolBerth("c", "C")};
  r.snapshot.busy["a"] = {{SolDay(4), SolDay(6)}};
  r.snapshot.busy["b"] = {{SolDay(1), SolDay(3)}};
  r.snapshot.busy["c"] = {{SolDay(1), SolDay(6)}};
  // max_segments counts the changes allowed, not the segments: 0 forbids chains and 1 permits two
  // segments.
  r.max_segments = 0;
  EXPECT_TRUE(Solve({}, r).empty());
  r.max_segments = 1;
  std::vector<Solution> s = Solve({}, r);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].key, "berth:a:2025-06-01:2025-06-03|berth:b:2025-06-04:2025-06-06");
  // Each segment brings its own waste and each change adds 200000, giving 205400.
  EXPECT_EQ(s[0].score, 2700 + 2700 + 200000);
  EXPECT_TRUE(s[0].sort_code.empty());

  // Three segments need an allowance of 2; 5 acts as 2.
  r.snapshot.busy["a"] = {{SolDay(3), SolDay(6)}};
  r.snapshot.busy["b"] = {{SolDay(1), SolDay(2)}, {SolDay(5), SolDay(6)}};
  r.snapshot.busy["c"] = {{SolDay(1), SolDay(4)}};
  EXPECT_TRUE(Solve({}, r).empty());
  r.max_segments = 5;
  s = Solve({}, r);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].segments.size(), 3u);
  EXPECT_EQ(s[0].score, 3 * 2700 + 400000);
}

// The chain search as plainly stated, over berths only: every candidate at every step.
void PlainStep(const Request& req, Date last, size_t cap, Date start, int remaining,
               std::vector<Segment>& segs, int64_t score, std::vector<Solution>& out) {
  // The cap stops collection before any sorting, so the order in which berths are tried decides
  // which chains survive when there are many.
  if (out.size() >= cap) return;
  for (const BerthCand& b : req.snapshot.berths) {
    if (!segs.empty() && segs.back().resource_id == b.id) continue;
    // Each berth is kept as long as it is free, never left earlier by choice. With start on night
    // 1 and a busy range 4..6, end becomes night 3; a busy range covering the start rules the
    // berth out.
    Date end = last;
    auto busy = req.snapshot.busy.find(b.id);
    bool taken = false;
    if (busy != req.snapshot.busy.end()) {
      for (const NightRange& r : busy->second) {
        if (r.to < start || r.from > end) continue;
        if (r.from <= start) {
          taken = true;
          break;
        }
        end = r.from.AddDays(-1);
      }
    }
    if (taken) continue;
    segs.push_back({"berth", b.id, std::nullopt, start, end});
    int64_t s = score + 2700;
    if (end == last) {
      // One segment that covers the whole stay is a plain solution and not a chain, so it is not
      // collected.
      if (segs.size() >= 2) {
        Solution sol;
        sol.segments = segs;
        sol.key = SolutionKey(segs);
        sol.score = s + 200000 * static_cast<int64_t>(segs.size() - 1);
        out.push_back(sol);
      }
    } else if (remaining > 0) {
      // The next segment starts the night after this one ends, and each change uses up one of the
      // remaining ones.
      PlainStep(req, last, cap, end.AddDays(1), remaining - 1, segs, s, out);
    }
    // The segment is removed again so that the next berth is tried from the same prefix.
    segs.pop_back();
  }
}

TEST(SolverTest, ChainsMatchThePlainRecursion) {
  // The fixed seed makes every run build the same 60 rounds, so a failing round number can be
  // reproduced.
  std::mt19937 rng(7);
  for (int round = 0; round < 60; ++round) {
    Request r = SolRequest();
    r.departure = SolDay(9);
    r.max_segments = 2;
    r.limit = 1 + static_cast<int>(rng() % 6);
    int n = 3 + static_cast<int>(rng() % 8);
    for (int i = 0; i < n; ++i) {
      std::string id = "b" + std::to_string(i);
      r.snapshot.berths.push_back(SolBerth(id, "B" + std::to_string(i)));
      // Every berth is taken somewhere in the stay, so only chains are found.
      int from = 1 + static_cast<int>(rng() % 8);
      int to = from + static_cast<int>(rng() % 3);
      r.snapshot.busy[id] = {{SolDay(from), SolDay(to)}};
      // The second range leaves exactly one free night between the two: with the first ending on
      // night 3, night 4 is free and night 5 is taken.
      if (rng() % 2 == 0 && to + 2 <= 8) {
        r.snapshot.busy[id].push_back({SolDay(to + 2), SolDay(to + 2)});
      }
    }
    std::vector<Solution> want;
    std::vector<Segment> segs;
    // Departure on day 9 makes night 8 the last. The cap is four times the limit: with a limit of
    // 2, the first 8 chains found are collected, sorted, and cut to 2.
    PlainStep(r, SolDay(8), 4 * static_cast<size_t>(r.limit), SolDay(1), 2, segs, 0, want);
    std::vector<std::string> got_keys = Keys(Solve({}, r));
    // The same chains collected, ordered by score, then codes (single digits: as the ids).
    std::vector<Solution> sorted = want;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Solution& a, const Solution& b) {
      if (a.score != b.score) return a.score < b.score;
      std::string ca, cb;
      for (const Segment& s : a.segments) ca += s.resource_id + "/";
      for (const Segment& s : b.segments) cb += s.resource_id + "/";
      if (ca != cb) return ca < cb;
      return a.key < b.key;
    });
    std::vector<std::string> expect;
    for (size_t i = 0; i < sorted.size() && i < static_cast<size_t>(r.limit); ++i) {
      expect.push_back(sorted[i].key);
    }
    EXPECT_EQ(got_keys, expect) << "round " << round;
  }
}

}  // namespace
}  // namespace vorlo::occupancy::engine
