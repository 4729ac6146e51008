// The evaluation of layouts and its small pure steps, over an area built in memory.
#include <gtest/gtest.h>

#include <limits>

#include "domain/auth/errors.h"
#include "domain/storage/service.h"

namespace vorlo::storage {
namespace {

Date EvDay(int m, int d) { return Date::FromCivil(2025, m, d); }

// A 10 × 4 floor of 100 cm cells, cell 13 blocked, the left column a gate.
LoadedArea EvArea() {
  LoadedArea a;
  a.row.area.id = "area";
  a.la.kind = "surface";
  a.la.cell = 100;
  a.la.cols = 10;
  a.la.rows = 4;
  a.la.usable.assign(40, true);
  a.la.usable[13] = false;
  a.la.blocked = {13};
  a.grid = optimizer::NewGrid({0, 10, 20, 30}, a.la);
  a.target.kind = "surface_area";
  a.target.multihull_ok = true;
  return a;
}

SnapshotItem EvBoat(std::string id, Date first, Date last, std::optional<geo::Placement> at) {
  SnapshotItem it;
  it.allocation.id = std::move(id);
  it.allocation.vessel_id = "v-" + it.allocation.id;
  it.allocation.resource_type = "dynamic_area";
  it.allocation.resource_id = "area";
  it.allocation.first_night = first;
  it.allocation.last_night = last;
  it.on_area = true;
  if (at) {
    it.allocation.x_cm = at->x;
    it.allocation.y_cm = at->y;
    it.allocation.rotation_dd = at->rotation;
  }
  it.fit = {.loa = 300, .beam = 100};
  it.arrival_on = first;
  it.exit_on = last.AddDays(1);
  return it;
}

TEST(StorageWindow, DefaultsAndLimits) {
  const Date today = EvDay(3, 1);
  struct Case {
    std::optional<Date> from, to;
    std::optional<std::pair<Date, Date>> want;  // absent: refused
  };
  const std::vector<Case> cases = {
      {{}, {}, std::pair{today, EvDay(3, 31)}},
      {EvDay(4, 1), {}, std::pair{EvDay(4, 1), EvDay(5, 1)}},
      {today, today, std::pair{today, today}},
      {today, today.AddDays(399), std::pair{today, today.AddDays(399)}},
      {today, today.AddDays(400), std::nullopt},
      {today, today.AddDays(-1), std::nullopt},
  };
  for (const Case& c : cases) {
    if (c.want) {
      EXPECT_EQ(Window(today, c.from, c.to), *c.want);
    } else {
      try {
        Window(today, c.from, c.to);
        ADD_FAILURE();
      } catch (const Error& e) {
        EXPECT_TRUE(errors::Is(e, kErrScenarioWindowInvalid));
      }
    }
  }
  EXPECT_EQ(SeedOf(""), 14695981039346656037ULL);
  EXPECT_EQ(SeedOf("a"), 0xaf63dc4c8601ec8cULL);
}

TEST(StorageEvaluate, IssuesMovesAndOverlaps) {
  LoadedArea a = EvArea();
  Snapshot s;
  s.from = EvDay(3, 1);
  s.to = EvDay(3, 10);
  s.grid = a.grid;
  SnapshotItem stay = EvBoat("a", EvDay(3, 1), EvDay(3, 5), geo::Placement{0, 0, 0});
  SnapshotItem other = EvBoat("b", EvDay(3, 5), EvDay(3, 9), geo::Placement{600, 0, 0});
  SnapshotItem later = EvBoat("c", EvDay(3, 10), EvDay(3, 10), std::nullopt);
  SnapshotItem tray = EvBoat("d", EvDay(3, 1), EvDay(3, 9), std::nullopt);
  SnapshotItem wide = EvBoat("e", EvDay(3, 1), EvDay(3, 9), std::nullopt);
  wide.fit = {.loa = 300, .beam = 100, .hull = "catamaran"};
  a.target.multihull_ok = false;
  s.items = {stay, other, later, tray, wide};
  s.obstacles = {{{"blk", {39, 38}, EvDay(3, 1), EvDay(3, 2)}, "block"}};
  std::vector<EvalItem> layout = {
      {stay, geo::Placement{0, 0, 1800}, false},  // a half turn is no move
      {other, geo::Placement{100, 0, 0}, false},  // shares cells and 5 March with a
      {later, geo::Placement{0, 0, 0}, false},    // the cells of a, on other nights
      {tray, std::nullopt, false},
      {wide, geo::Placement{200, 100, 0}, false},  // on blocked cell 13
      {EvBoat("f", EvDay(3, 1), EvDay(3, 2), std::nullopt), geo::Placement{900, 0, 0}, false},
      {EvBoat("g", EvDay(3, 1), EvDay(3, 2), std::nullopt), geo::Placement{700, 300, 0}, false},
  };
  EvalResult r = Evaluate(a, s, layout);
  std::vector<std::string> issues;
  for (const ItemIssue& i : r.issues) {
    std::string line = i.allocation_id + ":" + i.reason;
    for (const auto& w : i.with_allocation_id) line += " " + w;
    for (const auto& c : i.fit_codes) line += " " + c;
    issues.push_back(line);
  }
  EXPECT_EQ(issues, (std::vector<std::string>{"d:unplaced", "e:blocked_cell", "f:outside",
                                              "a:overlap b", "b:overlap a", "g:overlap blk"}));
  EXPECT_EQ(r.ind.moves, 5);  // b, c, e, f, g
  EXPECT_EQ(r.ind.unplaced, 1);
  EXPECT_EQ(r.ind.overlaps, 3);
  // On 1 March: a and g stand (3 cells each), the block holds two cells.
  EXPECT_EQ(r.ind.used_hull_cm2, 2 * 300 * 100);
  EXPECT_EQ(r.ind.used_footprint_cm2, 6 * 100 * 100);
  EXPECT_EQ(r.ind.usable_cm2, 39 * 100 * 100);
  EXPECT_EQ(r.ind.largest_free_rect_cm2, 18 * 100 * 100);  // rows 0-2, columns 4-9
  EXPECT_FALSE(r.cells.count("e"));
  EXPECT_TRUE(r.cells.count("g"));
  for (const Access& x : r.access) EXPECT_EQ(x.vessel_id, "v-" + x.id);

  // Coordinates at the edge of the 64-bit range are simply outside.
  EvalResult far = Evaluate(
      a, s, {{tray, geo::Placement{std::numeric_limits<geo::Cm>::max() - 5, 0, 0}, false},
             {tray, geo::Placement{0, std::numeric_limits<geo::Cm>::max(), 900}, false}});
  ASSERT_EQ(far.issues.size(), 2u);
  EXPECT_EQ(far.issues[0].reason, "outside");
  EXPECT_EQ(far.issues[1].reason, "outside");

  // A fit failure is an issue unless overridden and overridable.
  a.target.multihull_ok = false;
  wide.fit_override = true;
  EvalResult over = Evaluate(a, s, {{wide, geo::Placement{0, 300, 0}, false}});
  EXPECT_TRUE(over.issues.empty());
  wide.fit_override = false;
  EvalResult bad = Evaluate(a, s, {{wide, geo::Placement{0, 300, 0}, false}});
  ASSERT_EQ(bad.issues.size(), 1u);
  EXPECT_EQ(bad.issues[0].fit_codes, std::vector<std::string>{"multihull_not_allowed"});
}

TEST(StorageEvaluate, BlockedExitsByDateAndLayouts) {
  LoadedArea a = EvArea();
  Snapshot s;
  s.from = EvDay(3, 1);
  s.to = EvDay(3, 10);
  s.grid = a.grid;
  // In row 3 the front boat stays longer than the rear one: the rear cannot leave on 4 March.
  SnapshotItem front = EvBoat("front", EvDay(3, 1), EvDay(3, 8), geo::Placement{0, 300, 0});
  SnapshotItem rear = EvBoat("rear", EvDay(3, 1), EvDay(3, 3), geo::Placement{300, 300, 0});
  front.cells = {30, 31, 32};
  rear.cells = {33, 34, 35};
  // Walls around row 3 so that nothing can go round.
  s.obstacles = {{{"wall", {20, 21, 22, 23, 24, 25, 26, 27, 28, 29}, EvDay(3, 1), EvDay(3, 10)},
                  "block"}};
  s.items = {front, rear};
  EvalResult r = Evaluate(a, s, RealLayout(s));
  EXPECT_EQ(r.ind.exits_blocked, 1);
  ASSERT_EQ(r.ind.blocked_by_date.size(), 1u);
  EXPECT_EQ(r.ind.blocked_by_date[0].date, EvDay(3, 4));
  EXPECT_EQ(r.ind.blocked_by_date[0].exits_blocked, 1);

  // Boats left out of a layout become obstacles; the given snapshot stays as it was.
  Snapshot fixed = WithFixed(s, {{front, front.Placement(), false}});
  ASSERT_EQ(fixed.obstacles.size(), 2u);
  EXPECT_EQ(fixed.obstacles[1].id, "rear");
  EXPECT_EQ(s.obstacles.size(), 1u);
  EXPECT_EQ(WithFixed(s, {}).obstacles.size(), 3u);

  // A draft naming an allocation twice or one not in the snapshot: one error per entry.
  try {
    DraftLayout(s, {{"front", {}, false}, {"front", {}, false}, {"x", {}, false}, {"y", {}, false}});
    ADD_FAILURE();
  } catch (const Error& e) {
    auto* v = errors::As<auth::ValidationError>(e);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->fields.size(), 3u);
    for (const auto& f : v->fields) EXPECT_EQ(f.field + "/" + f.code, "items.allocation_id/invalid");
  }
  auto draft = DraftLayout(s, {{"rear", geo::Placement{0, 0, 0}, true}});
  ASSERT_EQ(draft.size(), 1u);
  EXPECT_TRUE(draft[0].pinned);
}

}  // namespace
}  // namespace vorlo::storage
