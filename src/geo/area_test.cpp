/*
 * Turns small DynamicArea records into Areas with AreaOf and checks the cells that FootprintOf
 * gives a vessel placed on them. Lengths, cells and margins are round numbers, so the expected
 * indices can be worked out by hand. Failures go through ErrorOf, which turns a thrown Error into
 * a sentinel pointer that EXPECT_EQ can compare. The last test instead compares two ways of
 * deciding whether grid corners lie inside an outline, corner by corner.
 */
#include "geo/area.h"

#include <gtest/gtest.h>

#include "geo/grid_corners.h"
#include "geo/polyline.h"

namespace vorlo::geo {
namespace {

// Runs f and returns the address of the first listed sentinel that the thrown Error matches, or
// nullptr when nothing is thrown. An Error matching none of them comes back as
// kErrInvalidGeometry, so a test that expects success still fails on it. Exceptions of other types
// pass through.
const Sentinel* ErrorOf(const std::function<void()>& f) {
  const Sentinel* all[] = {&kErrInvalidArea, &kErrInvalidVesselDimensions,
                           &kErrPlacementNotSnapped, &kErrPlacementOutsideArea,
                           &kErrPlacementOnBlockedCell};
  try {
    f();
  } catch (const Error& e) {
    for (const Sentinel* s : all) {
      if (errors::Is(e, *s)) return s;
    }
    return &kErrInvalidGeometry;
  }
  return nullptr;
}

// A valid linear area of 2200 - 200 = 2000, which is 20 cells of 100. Tests copy it and spoil one
// field.
DynamicArea Linear() {
  DynamicArea d;
  d.kind = "linear";
  d.from = 200;
  d.to = 2200;
  d.cell = 100;
  d.margin = 40;
  d.mode = "stern_to";
  return d;
}

DynamicArea Square(Cm side, Cm cell) {
  DynamicArea d;
  d.kind = "surface";
  d.outline = {{0, 0}, {side, 0}, {side, side}, {0, side}};
  d.cell = cell;
  return d;
}

TEST(Area, LinearFootprints) {
  const Area a = AreaOf(Linear());
  EXPECT_EQ(a.length, 2000);
  EXPECT_EQ(CellCount(a), 20);
  struct Case { Cm x; const Sentinel* err; int64_t first, last; };
  // Stern-to, the boat takes its beam plus the margin along the quay: 400 + 40 = 440. From 20 it
  // ends at 460, in cell 4. From 1560 it ends at exactly 2000, still inside with last cell 19,
  // while 1570 would end at 2010.
  const Case cases[] = {{20, nullptr, 0, 4},      {10, &kErrPlacementOutsideArea, 0, 0},
                        {25, &kErrPlacementNotSnapped, 0, 0},
                        {1560, nullptr, 15, 19},  {1570, &kErrPlacementOutsideArea, 0, 0}};
  for (const auto& c : cases) {
    Footprint fp;
    EXPECT_EQ(ErrorOf([&] { fp = FootprintOf({1200, 400}, {c.x, 0, 0}, a); }), c.err) << c.x;
    // fp is filled only when FootprintOf returns, so its cells are compared only for the cases
    // that expect no error.
    if (!c.err) {
      EXPECT_EQ(fp.first, c.first);
      EXPECT_EQ(fp.last, c.last);
    }
  }
  Area along = a;
  along.mode = "alongside";
  EXPECT_EQ(FootprintOf({1200, 400}, {20, 0, 0}, along).last, 12);  // 20 + 1240 = 1260
  EXPECT_EQ(ErrorOf([&] { FootprintOf({0, 400}, {20, 0, 0}, a); }), &kErrInvalidVesselDimensions);
  Area l2;
  l2.kind = "linear";
  l2.length = 1050;
  l2.cell = 100;
  // A partial last cell counts: 1050 / 100 rounds up to 11.
  EXPECT_EQ(CellCount(l2), 11);

  DynamicArea bad = Linear();
  // An empty stretch, with its end equal to its start, is refused like a zero cell size.
  bad.to = bad.from;
  EXPECT_EQ(ErrorOf([&] { AreaOf(bad); }), &kErrInvalidArea);
  bad = Linear();
  bad.cell = 0;
  EXPECT_EQ(ErrorOf([&] { AreaOf(bad); }), &kErrInvalidArea);
  bad = Linear();
  bad.margin = -1;
  EXPECT_EQ(ErrorOf([&] { AreaOf(bad); }), &kErrInvalidArea);
  bad.kind = "round";
  EXPECT_EQ(ErrorOf([&] { AreaOf(bad); }), &kErrInvalidArea);
}

TEST(Area, SurfaceGrid) {
  DynamicArea d = Square(1000, 100);
  // The blocked list is cleaned on conversion: the duplicate 5 collapses, and 150 and -1 fall
  // outside cells 0 to 99.
  d.blocked = {5, 5, 150, -1};
  const Area a = AreaOf(d);
  EXPECT_EQ(a.cols, 10);
  EXPECT_EQ(a.rows, 10);
  EXPECT_EQ(a.blocked, (std::vector<int64_t>{5}));
  EXPECT_FALSE(a.usable[5]);
  EXPECT_TRUE(a.usable[4]);
  EXPECT_EQ(CellCount(a), 100);

  DynamicArea big;
  big.kind = "surface";
  big.cell = 1;
  // 501 x 500 gives 250500 cells and is refused, while 500 x 500 = 250000 is accepted.
  big.outline = {{0, 0}, {501, 0}, {501, 500}, {0, 500}};
  EXPECT_EQ(ErrorOf([&] { AreaOf(big); }), &kErrInvalidArea);
  big.outline = {{0, 0}, {500, 0}, {500, 500}, {0, 500}};
  EXPECT_EQ(CellCount(AreaOf(big)), 250000);
  // The grid may be turned by quarter turns (900) but not by an eighth.
  d.grid_rotation = 450;
  EXPECT_EQ(ErrorOf([&] { AreaOf(d); }), &kErrInvalidArea);
  d = Square(1000, 100);
  d.outline = {{0, 0}, {1, 1}};
  EXPECT_EQ(ErrorOf([&] { AreaOf(d); }), &kErrInvalidArea);

  DynamicArea tri;
  tri.kind = "surface";
  tri.cell = 100;
  // The sloped edge is x + y = 1000, so a cell is usable only while its far corner stays on or
  // below that line.
  tri.outline = {{0, 0}, {1000, 0}, {0, 1000}};
  const Area t = AreaOf(tri);
  EXPECT_TRUE(t.usable[0]);
  EXPECT_TRUE(t.usable[8]);   // corners (800,0),(900,0),(800,100),(900,100): on or inside
  EXPECT_FALSE(t.usable[9]);  // corner (1000,100) is outside

  DynamicArea turned = Square(1000, 100);
  turned.grid_rotation = 900;
  EXPECT_EQ(SurfaceGrid(turned.outline, 900),
            (Polygon{{0, 1000}, {0, 0}, {1000, 0}, {1000, 1000}}));
  // The quarter turn sends (x, y) to (y, 1000 - x); adding 1000 keeps the grid's coordinates from
  // going negative. So (100, 200) becomes (200, 900).
  EXPECT_EQ(MapToGrid(turned.outline, 900, {100, 200}), (Point{200, 900}));
}

TEST(Area, SurfaceFootprints) {
  DynamicArea d = Square(1000, 100);
  // Cells are numbered row by row, ten to a row, so 45 is column 5 of row 4.
  d.blocked = {45};
  const Area a = AreaOf(d);
  Footprint fp = FootprintOf({1000, 300}, {0, 0, 0}, a);
  EXPECT_EQ(fp.cells.size(), 30u);
  EXPECT_EQ(fp.first, 0);
  EXPECT_EQ(fp.last, 29);
  fp = FootprintOf({1000, 300}, {0, 0, 900}, a);
  EXPECT_EQ(fp.cells.size(), 30u);
  // Turned, the boat covers three columns and ten rows. Cells 0, 1 and 2 fill the first row, so
  // the fourth entry is 10, and the last is 9 * 10 + 2 = 92.
  EXPECT_EQ(fp.cells[3], 10);
  EXPECT_EQ(fp.last, 92);
  EXPECT_EQ(ErrorOf([&] { FootprintOf({1000, 300}, {0, 0, 450}, a); }), &kErrPlacementNotSnapped);
  // From 50 the boat would end at 1050, past the side of 1000.
  EXPECT_EQ(ErrorOf([&] { FootprintOf({1000, 300}, {50, 0, 0}, a); }), &kErrPlacementOutsideArea);
  // From y = 300 the boat covers rows 3 to 5, cells 30 to 59, which include the blocked 45.
  EXPECT_EQ(ErrorOf([&] { FootprintOf({1000, 300}, {0, 300, 0}, a); }), &kErrPlacementOnBlockedCell);
  DynamicArea tri;
  tri.kind = "surface";
  tri.cell = 100;
  tri.outline = {{0, 0}, {1000, 0}, {0, 1000}};
  // The row needs cell 9, which the sloped edge cuts. A cell lost to the outline counts as
  // outside, not as blocked.
  EXPECT_EQ(ErrorOf([&] { FootprintOf({1000, 100}, {0, 0, 0}, AreaOf(tri)); }),
            &kErrPlacementOutsideArea);
}

}  // namespace
}  // namespace vorlo::geo

namespace vorlo::geo {
namespace {

// The scan-line corner test agrees with a containment test per corner, on outlines with
// sloped, horizontal and vertical edges, vertices on grid corners and edges along grid lines.
TEST(Area, GridCornersMatchContains) {
  const Polygon outlines[] = {
      {{0, 0}, {1000, 0}, {0, 1000}},
      {{0, 0}, {900, 0}, {900, 300}, {300, 300}, {300, 900}, {0, 900}},
      {{0, 0}, {1000, 200}, {400, 400}, {1000, 1000}, {0, 700}, {200, 400}},
      {{0, 500}, {500, 0}, {1000, 500}, {500, 1000}},
      {{0, 0}, {700, 0}, {700, 700}, {350, 100}, {0, 700}},
      {{37, 0}, {1013, 250}, {780, 999}, {0, 613}},
  };
  for (const auto& outline : outlines) {
    // Cells of 100 put many vertices and edges on grid lines; 33 puts most of them between the
    // lines.
    for (Cm cell : {100, 70, 33}) {
      const Box b = BoundsOf(outline);
      // The outlines touch zero on both axes, so the maximum alone fixes the grid size.
      const int64_t cols = CeilDiv(b.max.x, cell), rows = CeilDiv(b.max.y, cell);
      const auto got = GridCornersInside(outline, cell, cols, rows);
      for (int64_t j = 0; j <= rows; ++j) {
        for (int64_t k = 0; k <= cols; ++k) {
          // A row of cols cells has cols + 1 corners, hence the stride.
          ASSERT_EQ(got[static_cast<std::size_t>(k + (cols + 1) * j)],
                    Contains(outline, {k * cell, j * cell}))
              << outline.size() << " cell " << cell << " at " << k << "," << j;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorlo::geo
