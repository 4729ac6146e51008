/*
 * Checks placement along supports, outlines, linear bands and the splitting of polygons against
 * small figures worked out by hand. The structure tests start from one straight pier and change a
 * copy, so an expected value can be traced from a centreline of 1000 and a width of 200. The last
 * test feeds the triangles of one polygon into the overlap check, so a fault in the splitting can
 * also show up there.
 */
#include "geo/structure.h"

#include <gtest/gtest.h>

#include "geo/triangulate.h"

namespace vorlo::geo {
namespace {

// The centreline runs along x with heading 0, which puts the left edge at y = -100 and the right
// edge at y = 100.
Structure Pier() {
  Structure s;
  s.ref = "p";
  s.kind = "pier";
  s.points = {{0, 0}, {1000, 0}};
  s.width = 200;
  return s;
}

TEST(Structure, PlaceAlongSides) {
  const Structure pier = Pier();
  struct Case { Side side; Cm start, width, length; Rect want; };
  const Case cases[] = {
      {"left", 100, 300, 1000, {{250, -100}, 300, 1000, 2700}},
      {"right", 100, 300, 1000, {{250, 100}, 300, 1000, 900}},
      {"head", 0, 200, 500, {{1000, 0}, 200, 500, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(PlaceAlong(pier, c.side, c.start, c.width, c.length), c.want) << c.side;
  EXPECT_EQ(SupportLength(pier, "head"), 200);
  EXPECT_EQ(SupportLength(pier, "left"), 1000);
  EXPECT_EQ(SupportLength(pier, "none"), 0);

  Structure bent = pier;
  bent.points = {{0, 0}, {600, 0}, {600, 600}};
  struct Bad { Structure s; Side side; Cm start, width; };
  // In turn: a span across the bend, a span past the end, a zero width, a negative start and an
  // unknown side.
  const Bad bad[] = {{bent, "left", 500, 200}, {pier, "left", 900, 200}, {pier, "left", 0, 0},
                     {pier, "left", -1, 10}, {pier, "top", 0, 10}};
  for (const auto& b : bad) {
    EXPECT_FALSE(TryPlaceAlong(b.s, b.side, b.start, b.width, 100)) << b.start;
    try {
      PlaceAlong(b.s, b.side, b.start, b.width, 100);
      ADD_FAILURE();
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, kErrDistanceOutsidePolyline));
    }
  }
  // The span begins exactly at the bend, so the second segment takes it; its heading of 900 less
  // 900 gives 0.
  EXPECT_EQ(PlaceAlong(bent, "left", 600, 200, 100).rotation, 0);
}

TEST(Structure, SidesSupportsAndEdges) {
  Structure quay = Pier();
  quay.kind = "quay";
  EXPECT_TRUE(UsableSides(quay).empty());
  EXPECT_EQ(UsableSides(Pier()), (std::vector<Side>{"left", "right"}));
  Structure closed = Pier();
  closed.closed = true;
  closed.points = {{0, 0}, {10, 0}, {10, 10}};
  EXPECT_EQ(SupportLength(closed, "left"), 0);
  EXPECT_EQ(ProjectOnStructure({5, 5}, closed), 0);
  Structure rect = Pier();
  rect.rect = Rect{{0, 0}, 100, 100, 0};
  EXPECT_EQ(SupportLength(rect, "left"), 0);
  EXPECT_EQ(ProjectOnStructure({500, 50}, Pier()), 500);

  EXPECT_EQ(StructureBox(Pier()), (Box{{-100, -100}, {1100, 100}}));
  EXPECT_EQ(StructureHalfWidth(closed), 0);
  const auto edges = EdgesOf(Pier());
  ASSERT_EQ(edges.size(), 4u);
  // The corner order starts at the far end of the left edge, since the segment's rectangle is
  // turned by 900.
  EXPECT_EQ(edges[0].a, (Point{1000, -100}));
  Structure line = Pier();
  line.width = 0;
  EXPECT_EQ(EdgesOf(line).size(), 1u);
  EXPECT_EQ(EdgesOf(closed).size(), 3u);
  EXPECT_EQ(Doubled({{1, -2}}), (std::vector<Point>{{2, -4}}));
}

TEST(Structure, LinearBand) {
  DynamicArea a;
  a.side = "left";
  a.from = 100;
  a.to = 600;
  a.max_beam = 400;
  a.max_loa = 1200;
  a.mode = "stern_to";
  // The middle of 100..600 is 350, and the depth is the beam of 400.
  EXPECT_EQ(LinearBand(a, Pier()), (Rect{{350, -100}, 500, 400, 2700}));
  a.mode = "alongside";
  a.margin = 50;
  EXPECT_EQ(LinearBand(a, Pier())->length, 450);
  a.max_beam = 0;
  a.max_loa = 0;
  a.mode = "stern_to";
  // With neither beam nor LOA the depth falls back to 1000.
  EXPECT_EQ(LinearBand(a, Pier())->length, 1000);
  a.to = 100;
  EXPECT_FALSE(LinearBand(a, Pier()));
  // One centimetre past the end of the support.
  a.to = 1001;
  EXPECT_FALSE(LinearBand(a, Pier()));
}

TEST(Pieces, TriangulateAndOverlap) {
  const Polygon l_hex{{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}};
  const auto tris = Triangulate(l_hex);
  ASSERT_EQ(tris.size(), 4u);
  int64_t area = 0;
  for (const auto& t : tris) area += Area2(t);
  // Equal sums show that the four triangles together cover as much as the outline.
  EXPECT_EQ(area, Area2(l_hex));
  const Polygon sq{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_EQ(ConvexPieces(sq), (std::vector<Polygon>{sq}));

  Polygon star;  // 600 points, not convex
  for (int i = 0; i < 600; ++i) {
    const Cm r = i % 2 == 0 ? 100000 : 50000;
    // Steps of 6 tenths of a degree close the full circle after 600 points, and the alternating
    // radius makes the outline concave.
    star.push_back(Rotate({r, 0}, {0, 0}, NewAngle(i * 6)));
  }
  EXPECT_TRUE(ConvexPieces(star).empty());

  const Polygon right{{10, 0}, {20, 0}, {20, 10}, {10, 10}};
  EXPECT_FALSE(PiecesOverlap(ConvexPieces(sq), sq, ConvexPieces(right), right));
  // The squares share an edge. With an empty piece list the whole polygons are compared and
  // touching counts, so the answer flips.
  EXPECT_TRUE(PiecesOverlap({}, sq, ConvexPieces(right), right));
  const Polygon notch{{12, 12}, {30, 12}, {30, 30}, {12, 30}};
  // This square lies in the cut-out corner of the L: the bounding boxes of the whole shapes meet
  // but the interiors do not.
  EXPECT_FALSE(PiecesOverlap(tris, l_hex, ConvexPieces(notch), notch));
  const Polygon into{{15, 5}, {30, 5}, {30, 30}, {5, 30}};
  EXPECT_TRUE(PiecesOverlap(tris, l_hex, ConvexPieces(into), into));
}

}  // namespace
}  // namespace vorlo::geo
