/*
 * Exercises the optimiser from the grid up: gates, distances and boxes, the random generator, fit
 * and validation, access by day, and finally preparation, full arrangement and the placing of one
 * boat. Small floors of 100 cm cells keep the expected cells and coordinates easy to work out by
 * hand. Many tests share LeftGate and Boat, then change single fields; table-driven ones copy a
 * sound input for each case so that no edit leaks into the next. Refusals are checked by both
 * error kind and exact text.
 */
#include <gtest/gtest.h>

#include <limits>

#include "domain/optimizer/work.h"

namespace vorlo::optimizer {
namespace {

// The fixed year keeps offsets between days the same on every run.
Date D(int m, int d) { return Date::FromCivil(2025, m, d); }

// A fully usable floor of cols × rows cells of 100 cm, no margin.
geo::Area Floor(int64_t cols, int64_t rows) {
  // Cells are numbered row by row, so cell i lies in column i % cols and row i / cols.
  geo::Area a;
  a.kind = "surface";
  a.cell = 100;
  a.cols = cols;
  a.rows = rows;
  a.usable.assign(static_cast<size_t>(cols * rows), true);
  return a;
}

// The left column of the floor is one gate.
Grid LeftGate(int64_t cols, int64_t rows) {
  std::vector<int64_t> exits;
  // The first cell of each row is r * cols; neighbours in the column share a side, which makes
  // them one gate.
  for (int64_t r = 0; r < rows; ++r) exits.push_back(r * cols);
  return NewGrid(exits, Floor(cols, rows));
}

// Arrival and exit stay zero, so the boat arrives on its first night and leaves the day after its
// last. It has no current place, weight or support unless a test sets one.
Item Boat(std::string id, Cm loa, Cm beam, Date first, Date last) {
  Item it;
  it.id = std::move(id);
  it.loa = loa;
  it.beam = beam;
  it.first = first;
  it.last = last;
  return it;
}

TEST(OptimizerGrid, ExitsGatesAndCoarsening) {
  // A floor of 100 cells numbers them 0 to 99, so -1 and 100 are dropped, the second 3 is merged
  // and the rest come back ascending.
  Grid g = NewGrid({12, 3, -1, 3, 99, 100, 0}, Floor(10, 10));
  EXPECT_EQ(g.exits, (std::vector<int64_t>{0, 3, 12, 99}));
  // 0 and 12 do not touch at all; 3 stands alone; 99 is a corner cell.
  EXPECT_EQ(g.gates.size(), 4u);
  // Cell 11 is column 1 of row 1, diagonal to cell 0; gates grow over shared sides only.
  Grid diag = NewGrid({0, 11}, Floor(10, 10));  // touching at a corner only
  EXPECT_EQ(diag.gates.size(), 2u);
  Grid run = NewGrid({0, 1, 2}, Floor(10, 10));
  ASSERT_EQ(run.gates.size(), 1u);
  EXPECT_EQ(run.gates[0], (std::vector<int64_t>{0, 1, 2}));
  struct Case {
    int64_t cols, rows;
    int coarse;
  };
  // A floor of 200 × 200 keeps its fine cells, one more column already doubles the step, and 2000
  // × 2000 is searched in steps of ten.
  for (Case c : {Case{200, 200, 1}, Case{201, 200, 2}, Case{2000, 2000, 10}}) {
    geo::Area a = Floor(c.cols, c.rows);
    EXPECT_EQ(NewGrid({}, a).coarse, c.coarse) << c.cols << "x" << c.rows;
  }
  Grid big = NewGrid({}, Floor(201, 200));
  // With a coarsening of 2, the 201 columns round up to 101 work columns, and 200 rows give 100.
  // Index 100 is the last work column of row 0, while 99 covers fine columns 198 and 199
  // completely.
  WGrid w = NewWork(big);
  EXPECT_EQ(w.cols, 101);
  EXPECT_EQ(w.rows, 100);
  EXPECT_FALSE(w.usable[100]);  // the last work column covers one fine column only
  EXPECT_TRUE(w.usable[99]);
}

TEST(OptimizerGrid, DistanceField) {
  geo::Area a = Floor(5, 5);
  // A usable cell walled in by unusable ones.
  for (int64_t i : {7, 11, 13, 17}) a.usable[i] = false;
  Grid g = NewGrid({0, 24}, a);
  EXPECT_EQ(g.dist[0], 0);
  EXPECT_EQ(g.dist[24], 0);
  // The value -1 stands both for a usable cell that no path reaches and, in the next check, for an
  // unusable cell.
  EXPECT_EQ(g.dist[12], -1);
  EXPECT_EQ(g.dist[7], -1);
  // Cell 2 is two steps from exit 0 and six from exit 24, and the nearer exit counts.
  EXPECT_EQ(g.dist[2], 2);
}

TEST(OptimizerGrid, GateIssues) {
  struct Case {
    const char* name;
    std::vector<int64_t> exits;
    std::vector<int64_t> unusable;
    std::vector<int64_t> blocked;
    std::vector<GateIssue> want;
  };
  // On this 5 × 5 floor 0, 5 and 10 lie in the left column, and 12 is the centre with neighbours
  // on all four sides. A gate yields one issue at most here, with an unusable cell reported ahead
  // of a missing border.
  const std::vector<Case> cases = {
      {"border gate", {0, 5, 10}, {}, {}, {}},
      {"middle cell", {12}, {}, {}, {{0, "not_on_border"}}},
      {"unusable cell", {0, 5}, {5}, {}, {{0, "not_usable"}}},
      {"unusable wins over middle", {11, 12}, {12}, {}, {{0, "not_usable"}}},
      {"blocked neighbour is surface", {12}, {}, {13}, {{0, "not_on_border"}}},
      {"unusable neighbour is outside", {12}, {13}, {}, {}},
  };
  for (const Case& c : cases) {
    geo::Area a = Floor(5, 5);
    for (int64_t i : c.unusable) a.usable[i] = false;
    // A blocked cell is unusable as well, but its entry in blocked still marks it as part of the
    // surface. Cell 13 therefore gives cell 12 a border when it is merely unusable, and none when
    // it is blocked.
    for (int64_t i : c.blocked) a.usable[i] = false;
    a.blocked = c.blocked;
    EXPECT_EQ(ValidateGates(NewGrid(c.exits, a)), c.want) << c.name;
  }
}

TEST(OptimizerGrid, BoxOf) {
  WGrid w = NewWork(NewGrid({}, Floor(20, 10)));
  constexpr Cm kMax = std::numeric_limits<Cm>::max();
  struct Case {
    Cm l, b, x, y;
    int rot;
    std::optional<Box> want;
  };
  // Rotations are in tenths of a degree: a half turn leaves the box alone, a quarter turn swaps 3
  // × 2 cells to 2 × 3 and sets the last field. A boat of 1000 cm starting at 50 ends at 1050 and
  // so touches 11 columns. The places near kMax would overflow if the size were simply added, and
  // must come back absent.
  const std::vector<Case> cases = {
      {300, 200, 0, 0, 0, Box{0, 0, 3, 2, 0}},
      {300, 200, 0, 0, 1800, Box{0, 0, 3, 2, 0}},
      {300, 200, 0, 0, 900, Box{0, 0, 2, 3, 1}},
      {300, 200, 0, 0, 2700, Box{0, 0, 2, 3, 1}},
      {1000, 100, 50, 0, 0, Box{0, 0, 11, 1, 0}},
      {300, 200, -1, 0, 0, std::nullopt},
      {300, 200, 1800, 0, 0, std::nullopt},  // reaches column 21
      {300, 200, kMax - 10, 0, 0, std::nullopt},
      {300, 200, 0, kMax, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = w.BoxOf(c.l, c.b, c.x, c.y, c.rot);
    EXPECT_EQ(got, c.want) << c.x << "," << c.y << " rot " << c.rot;
  }
}

TEST(OptimizerGrid, LargestFreeRect) {
  geo::Area a = Floor(6, 4);
  // Areas are in cm², so each 100 cm cell counts 10000.
  EXPECT_EQ(LargestFreeRect({}, a), 6 * 4 * 100 * 100);
  std::vector<int64_t> all;
  for (int64_t i = 0; i < 24; ++i) all.push_back(i);
  EXPECT_EQ(LargestFreeRect(all, a), 0);
  // A wall down column 2 leaves 3 × 4 on the right; out-of-grid entries are ignored.
  EXPECT_EQ(LargestFreeRect({2, 8, 14, 20, -5, 99}, a), 12 * 100 * 100);
}

TEST(OptimizerRng, SplitMixSeedAndDeterminism) {
  Rng r(0);
  // This is the first SplitMix64 output for seed 0, which pins the seeding to the published
  // algorithm and not merely to itself.
  EXPECT_EQ(r.s[0], 0xE220A8397B1DCDAFULL);
  Rng a(42), b(42);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a.Next(), b.Next());
}

TEST(OptimizerInput, FitWeightLimitAndOverride) {
  Input in;
  in.grid = LeftGate(20, 10);
  in.fit.max_weight_per_cell_kg = 500;
  Item it = Boat("a", 1050, 390, D(3, 1), D(3, 5));
  // The boat covers 11 × 4 cells when rounded up, so 500 kg per cell allows exactly 22000 kg; the
  // limit itself passes and one kilogram more does not.
  it.displacement_kg = 22000;
  EXPECT_TRUE(CheckItemFit(it, in).ok);
  it.displacement_kg = 22001;
  auto r = CheckItemFit(it, in);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(geo::fit::BlockingCodeList(r), std::vector<std::string>{"weight_exceeds"});
  it.fit_overridden = true;
  // The result still says not ok; the override counts only because a weight failure is
  // overridable.
  EXPECT_TRUE(ItemFits(it, r));
  // A support the area does not take is never overridden.
  in.fit.target.supports = {"cradle"};
  // Clearing the weight leaves the support as the only failure, while fit_overridden is still set.
  it.displacement_kg.reset();
  it.support = "trailer";
  EXPECT_FALSE(ItemFits(it, CheckItemFit(it, in)));
}

TEST(OptimizerInput, ValidateFindsTheFirstFault) {
  Input in;
  in.grid = LeftGate(20, 10);
  Item a = Boat("a", 300, 100, D(3, 1), D(3, 5));
  // The stays of a and b meet on the night of 5 March alone, which is enough for a clash.
  Item b = Boat("b", 300, 100, D(3, 5), D(3, 9));
  in.items = {a, b};
  auto at = [](Cm x, Cm y) { return std::optional<geo::Placement>(geo::Placement{x, y, 0}); };
  struct Case {
    const char* name;
    std::vector<ItemResult> results;
    std::vector<Obstacle> fixed;
    bool pin_a;
    std::string want;  // empty: sound
  };
  // Each boat covers three cells in a row. Placed at 1900 it would need columns 19 to 21 of a
  // floor that ends at 19; placed at 0 and 100 the two boats share cells 1 and 2. Items without a
  // place are accepted unless they are pinned.
  const std::vector<Case> cases = {
      {"count", {{"a", {}, "no_space", {}}}, {}, false, "optimizer: invalid layout: 1 placements for 2 items"},
      {"order", {{"b", {}, "", {}}, {"a", {}, "", {}}}, {}, false,
       "optimizer: invalid layout: placement 0 is b, item is a"},
      {"pinned unplaced", {{"a", {}, "no_space", {}}, {"b", {}, "", {}}}, {}, true,
       "optimizer: invalid layout: pinned a moved"},
      {"outside", {{"a", at(1900, 0), "", {}}, {"b", {}, "", {}}}, {}, false,
       "optimizer: invalid layout: a: layout: placement outside the area"},
      {"one shared night", {{"a", at(0, 0), "", {}}, {"b", at(100, 0), "", {}}}, {}, false,
       "optimizer: invalid layout: a overlaps b"},
      {"obstacle cells descending", {{"a", at(0, 0), "", {}}, {"b", {}, "", {}}},
       {{"blk", {3, 2}, D(3, 5), D(3, 6)}}, false, "optimizer: invalid layout: a on obstacle blk"},
      {"obstacle the night before", {{"a", {}, "", {}}, {"b", at(0, 0), "", {}}},
       {{"blk", {1}, D(3, 1), D(3, 4)}}, false, ""},
  };
  for (const Case& c : cases) {
    Input x = in;
    x.fixed = c.fixed;
    if (c.pin_a) {
      x.items[0].pinned = true;
      x.items[0].current = geo::Placement{0, 0, 0};
    }
    // Validate needs obstacle cells ascending but must sort a copy, so the caller's order, such as
    // {3, 2}, is compared afterwards.
    std::vector<int64_t> before = c.fixed.empty() ? std::vector<int64_t>{} : c.fixed[0].cells;
    try {
      Validate(x, c.results);
      // Reaching this line means nothing was thrown, which is right only for cases with an empty
      // want.
      EXPECT_EQ(c.want, "") << c.name;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.want) << c.name;
      EXPECT_TRUE(errors::Is(e, kErrInvalidLayout)) << c.name;
    }
    if (!c.fixed.empty()) EXPECT_EQ(x.fixed[0].cells, before) << c.name;
  }
  // Sharing cells without a common night is sound.
  Input apart = in;
  // The stay of b now begins the night after a has ended.
  apart.items[1].first = D(3, 6);
  EXPECT_NO_THROW(Validate(apart, {{"a", at(0, 0), "", {}}, {"b", at(100, 0), "", {}}}));
}

TEST(OptimizerAccess, ExitOrderAndBlockers) {
  // A corridor one cell wide with the gate at its left end.
  Grid g = NewGrid({0}, Floor(10, 1));
  // The front boat stands on cells 0 to 2 and the rear one on 3 to 5, so the only way out for the
  // rear leads through the front.
  std::vector<Placed> boats = {
      {"front", 300, 100, {0, 0, 0}, D(3, 1), D(3, 4), D(3, 5)},
      {"rear", 300, 100, {300, 0, 0}, D(3, 1), D(3, 4), D(3, 5)},
  };
  // The repeated id gives one entry, and entries follow the order asked for. The field order holds
  // the sequence of leaving: front goes first, which then frees the way for rear.
  auto both = Accessibility(boats, {"rear", "front", "rear"}, D(3, 5), g);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].id, "rear");
  EXPECT_EQ(both[0].order, 2);
  EXPECT_EQ(both[1].order, 1);
  EXPECT_TRUE(both[0].accessible && both[1].accessible);
  // The front boat is not leaving this time, so it stays in the way and is named as the blocker;
  // an exit that fails has order 0.
  auto rear = Accessibility(boats, {"rear"}, D(3, 5), g);
  ASSERT_EQ(rear.size(), 1u);
  EXPECT_FALSE(rear[0].accessible);
  EXPECT_EQ(rear[0].order, 0);
  EXPECT_EQ(rear[0].blocking, std::vector<std::string>{"front"});
  EXPECT_EQ(rear[0].event, "exit");
}

TEST(OptimizerAccess, TimelineEventsAndObstacles) {
  Grid g = NewGrid({0}, Floor(10, 1));
  TimelineItem front;
  front.id = "front";
  front.loa = 300;
  front.beam = 100;
  front.at = {0, 0, 0};
  front.first = D(3, 1);
  front.last = D(3, 4);
  TimelineItem rear = front;
  rear.id = "rear";
  rear.at = {300, 0, 0};
  rear.last = D(3, 2);  // leaves on 3 March, the front boat still there
  // Entries of one day and event are sorted by id, so front is listed before rear although its
  // order says it comes in second.
  auto list = AccessibilityTimeline({}, {front, rear}, g, D(3, 1), D(3, 4));
  // Arrivals of 1 March (rear first in, front last), exits of 3 and 5 March.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].on, D(3, 1));
  EXPECT_EQ(list[0].id, "front");
  EXPECT_EQ(list[0].event, "arrival");
  EXPECT_EQ(list[0].order, 2);
  EXPECT_EQ(list[1].order, 1);
  EXPECT_EQ(list[2].on, D(3, 3));
  EXPECT_FALSE(list[2].accessible);
  EXPECT_EQ(list[2].blocking, std::vector<std::string>{"front"});
  EXPECT_EQ(list[3].on, D(3, 5));  // the day after the window's last night
  EXPECT_TRUE(list[3].accessible);
  // An obstacle on the gate during the night before the exit blocks it; one starting that day not.
  TimelineItem mid = front;
  mid.at = {300, 0, 0};
  for (auto [first, blocked] : {std::pair{D(3, 4), true}, std::pair{D(3, 5), false}}) {
    // The window opens after the arrival on 1 March, leaving the exit of 5 March as the only
    // event. Cell 1 lies between the gate and the boat on cells 3 to 5.
    auto l = AccessibilityTimeline({{"blk", {1}, first, D(3, 9)}}, {mid}, g, D(3, 2), D(3, 4));
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].accessible, !blocked);
  }
}

TEST(OptimizerPrepare, Refusals) {
  Input in;
  in.grid = LeftGate(20, 10);
  struct Case {
    const char* name;
    std::function<void(Input&)> edit;
    const Sentinel* want;
    std::string text;
  };
  // A boat at x covers three cells from there, so p at 0 and q at 200 both take cell 2.
  auto pinned = [](std::string id, Cm x) {
    Item it = Boat(std::move(id), 300, 100, D(3, 1), D(3, 5));
    it.pinned = true;
    it.current = geo::Placement{x, 0, 0};
    return it;
  };
  const std::vector<Case> cases = {
      {"301 items",
       [](Input& x) { x.items.assign(301, Boat("a", 300, 100, D(3, 1), D(3, 2))); },
       &kErrTooManyItems, "optimizer: too many items"},
      {"not a surface", [](Input& x) { x.grid.area.kind = "linear"; }, &kErrInvalidLayout,
       "optimizer: invalid layout: not a surface grid"},
      {"pinned without place",
       [&](Input& x) {
         // A pinned boat has to stand somewhere already, so a missing current place is an error
         // and not a boat to be placed.
         x.items = {pinned("p", 0)};
         x.items[0].current.reset();
       },
       &kErrPinnedItemInvalid, "optimizer: pinned item invalid: p"},
      {"pinned at 450",
       [&](Input& x) {
         x.items = {pinned("p", 0)};
         // An eighth of a turn cannot be laid on the grid, which for a pinned boat is an error.
         x.items[0].current->rotation = 450;
       },
       &kErrPinnedItemInvalid, "optimizer: pinned item invalid: p"},
      {"pinned on each other", [&](Input& x) { x.items = {pinned("p", 0), pinned("q", 200)}; },
       &kErrPinnedItemInvalid, "optimizer: pinned item invalid: q"},
      {"pinned on obstacle",
       [&](Input& x) {
         x.items = {pinned("p", 0)};
         // The obstacle takes cell 1 on the last night of the stay only, and that night still
         // counts.
         x.fixed = {{"blk", {1}, D(3, 5), D(3, 5)}};
       },
       &kErrPinnedItemInvalid, "optimizer: pinned item invalid: p"},
  };
  for (const Case& c : cases) {
    Input x = in;
    c.edit(x);
    try {
      // Without a set of ids no item is marked as fixed.
      Prepare(nullptr, x);
      ADD_FAILURE() << c.name;
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, *c.want)) << c.name;
      EXPECT_EQ(std::string(e.what()), c.text) << c.name;
    }
  }
  // Pinned boxes that meet only outside their nights, or an obstacle outside the stay, pass.
  Input ok = in;
  // The boxes still share cell 2; only the dates set below keep the pair apart.
  ok.items = {pinned("p", 0), pinned("q", 200)};
  ok.items[1].first = D(3, 6);
  ok.items[1].last = D(3, 8);
  ok.fixed = {{"blk", {1}, D(3, 9), D(3, 9)}};
  EXPECT_NO_THROW(Prepare(nullptr, ok));
  Input none = in;
  auto run = Prepare(nullptr, none);
  // With neither a window nor items there is no date to start from, so the base falls back to a
  // constant and the window is one day long.
  EXPECT_EQ(run->base, Date::FromCivil(2000, 1, 1));
  EXPECT_EQ(run->to, 0);
  Input items = in;
  items.items = {Boat("a", 300, 100, D(3, 1), D(3, 11))};
  run = Prepare(nullptr, items);
  // The base is the earliest first night, 1 March, so the last night of 11 March is day 10 and the
  // exit day 11.
  EXPECT_EQ(run->items[0].exit, 11);
  EXPECT_EQ(run->items[0].arr, 0);
}

TEST(OptimizerArrange, GreedyDepthAndDeterminism) {
  Input in;
  in.grid = LeftGate(10, 3);
  in.max_iter = 200;
  in.items = {Boat("early", 300, 100, D(3, 1), D(3, 3)), Boat("late", 300, 100, D(3, 1), D(3, 8))};
  Context ctx;
  Result a = Arrange(ctx, in);
  // The same input and seed must give the same places, iteration count and score, since nothing is
  // kept between calls.
  Result b = Arrange(ctx, in);
  ASSERT_EQ(a.items.size(), 2u);
  for (size_t i = 0; i < a.items.size(); ++i) {
    ASSERT_TRUE(a.items[i].at.has_value());
    EXPECT_EQ(a.items[i].at->x, b.items[i].at->x);
    EXPECT_EQ(a.items[i].at->y, b.items[i].at->y);
  }
  EXPECT_EQ(a.iterations, b.iterations);
  EXPECT_EQ(a.score, b.score);
  EXPECT_EQ(a.score.exits_blocked, 0);
  EXPECT_EQ(a.score.unplaced, 0);
  // The boat leaving later stands deeper (farther from the gate).
  EXPECT_GT(a.items[1].at->x, a.items[0].at->x);
  for (const Access& x : a.access) EXPECT_TRUE(x.accessible) << x.id << " " << x.event;
}

TEST(OptimizerArrange, StopsAndUnplaced) {
  Input empty;
  empty.grid = LeftGate(10, 3);
  // With no items the score cannot get better, so the search ends before its first iteration.
  Result r = Arrange(Context(), empty);
  EXPECT_EQ(r.stopped_by, "optimal");
  EXPECT_EQ(r.iterations, 0);

  Input in;
  in.grid = LeftGate(10, 3);
  in.items = {Boat("a", 300, 100, D(3, 1), D(3, 3)), Boat("b", 300, 100, D(3, 1), D(3, 8))};
  in.items[1].fit.loa = 300;
  in.items[1].fit.beam = 100;
  in.fit.target.max_loa = 200;
  in.items[0].current = geo::Placement{0, 100, 1800};
  in.items[0].pinned = true;
  in.fit.target.max_loa = 0;
  in.items[1].fit.hull = "catamaran";
  in.fit.target.multihull_ok = false;
  // Cancelling before the call shows that the pinned place and the fit reasons do not depend on
  // the search having run.
  auto [ctx, cancel] = Context().WithCancel();
  cancel();
  r = Arrange(ctx, in);
  EXPECT_EQ(r.stopped_by, "deadline");
  EXPECT_EQ(r.iterations, 0);
  ASSERT_TRUE(r.items[0].at.has_value());
  // A half turn covers the same cells as no turn, so this fails if the place is rebuilt from its
  // box and not taken from the input.
  EXPECT_EQ(r.items[0].at->rotation, 1800);  // a pinned boat keeps its exact place
  EXPECT_FALSE(r.items[1].at.has_value());
  EXPECT_EQ(r.items[1].unplaced_reason, "fit");
  EXPECT_EQ(r.items[1].fit_codes, std::vector<std::string>{"multihull_not_allowed"});
  // The boat that does not fit keeps the score above its best value, so the run ends at the cap.
  in.max_iter = 1;
  r = Arrange(Context(), in);
  EXPECT_LE(r.iterations, 1);
  EXPECT_EQ(r.stopped_by, "iterations");
}

TEST(OptimizerPlaceOne, DeepestFreeSpotWithoutMovingOthers) {
  Input in;
  in.grid = LeftGate(10, 1);
  Item standing = Boat("standing", 300, 100, D(3, 1), D(3, 20));
  standing.current = geo::Placement{700, 0, 0};
  standing.pinned = true;
  // It carries the id of the boat to be placed, which marks it as that same boat.
  Item ghost = Boat("new", 300, 100, D(3, 1), D(3, 20));
  ghost.current = geo::Placement{0, 0, 0};  // its old place neither blocks nor is reused
  // Having no current place, it takes up no room.
  Item unplaced = Boat("tray", 300, 100, D(3, 1), D(3, 20));
  in.items = {standing, ghost, unplaced};
  Item nb = Boat("new", 300, 100, D(3, 1), D(3, 10));
  // The seed must not matter, as the answer is the deepest spot and not a random one.
  for (uint64_t seed : {0ULL, 99ULL}) {
    in.seed = seed;
    auto at = PlaceOne(in, nb);
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(at->x, 400);  // as deep as it goes in front of the standing boat
    EXPECT_EQ(at->rotation, 0);
  }
  // Nine cells are needed, but only seven are free in front of the standing boat.
  Item huge = Boat("new", 900, 100, D(3, 1), D(3, 10));
  EXPECT_FALSE(PlaceOne(in, huge).has_value());  // no room
  Item fat = nb;
  fat.fit.hull = "catamaran";
  fat.fit.loa = 300;
  // Its size equals that of nb, which did find room, so the refusal comes from the hull.
  fat.fit.beam = 100;
  EXPECT_FALSE(PlaceOne(in, fat).has_value());
  Input full = in;
  // The list alone is at the limit, and the boat to be placed makes 301. The pinned copies also
  // stand on one another, but the count is checked before any place.
  full.items.assign(300, standing);
  for (size_t i = 0; i < full.items.size(); ++i) full.items[i].id = "s" + std::to_string(i);
  try {
    PlaceOne(full, nb);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrTooManyItems));
  }
}

}  // namespace
}  // namespace vorlo::optimizer
