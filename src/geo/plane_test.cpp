/*
 * Tests the integer plane geometry together with the polygons and rectangles built on it. Most
 * cases are tables of input and expected result, worked out by hand from small coordinates.
 * PolygonError and RectError turn a validation failure into its message, so a table can state
 * which rule refused the shape, with an empty string for an accepted one. Several expectations
 * also fix the order of the validation rules, because a shape may break more than one.
 */
#include "geo/plane.h"

#include <gtest/gtest.h>

#include "geo/polygon.h"
#include "geo/sine_table.h"

namespace vorlo::geo {
namespace {

TEST(SineTable, KnownEntries) {
  EXPECT_EQ(kSineTable[0], 0);
  EXPECT_EQ(kSineTable[1], 1745328);
  EXPECT_EQ(kSineTable[300], 500000000);
  EXPECT_EQ(kSineTable[450], 707106781);
  EXPECT_EQ(kSineTable[900], 1000000000);
  // Strict growth catches a swapped or repeated entry that the sampled values above would miss.
  for (std::size_t k = 1; k < kSineTableSize; ++k) EXPECT_LT(kSineTable[k - 1], kSineTable[k]);
}

TEST(Angle, NormalFormAndTrig) {
  EXPECT_EQ(NewAngle(-1), 3599);
  EXPECT_EQ(NewAngle(3600), 0);
  EXPECT_EQ(NewAngle(-7200), 0);
  EXPECT_EQ(AddAngle(3500, 200), 100);
  struct Case { int64_t a; int64_t sin; int64_t cos; };
  // The rows reach all four quarters and a negative angle. For 3599 the sine is minus entry 1, and
  // the cosine wraps past a full turn to entry 899.
  const Case cases[] = {
      {0, 0, 1000000000},          {900, 1000000000, 0},     {1800, 0, -1000000000},
      {2700, -1000000000, 0},      {-900, -1000000000, 0},   {300, 500000000, 866025404},
      {2100, -500000000, -866025404}, {3599, -1745328, 999998477},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sin(c.a), c.sin) << c.a;
    EXPECT_EQ(Cos(c.a), c.cos) << c.a;
  }
}

TEST(DivRoundHalfEven, Table) {
  struct Case { int64_t n, d, want; };
  // Exact halves go to the even neighbour, so 6/4 = 1.5 and 10/4 = 2.5 both give 2. Other
  // quotients go to the nearest: −1/3 gives 0 and −2/3 gives −1.
  const Case cases[] = {{5, 2, 2}, {7, 2, 4}, {-5, 2, -2}, {-7, 2, -4}, {6, 4, 2},
                        {10, 4, 2}, {-1, 3, 0}, {-2, 3, -1}, {0, 9, 0}, {9, 1, 9}};
  for (const auto& c : cases) EXPECT_EQ(DivRoundHalfEven(c.n, c.d), c.want) << c.n << "/" << c.d;
}

TEST(Rotate, QuarterAndHalfTurns) {
  EXPECT_EQ(Rotate({100, 0}, {0, 0}, 900), (Point{0, 100}));
  EXPECT_EQ(Rotate({100, 0}, {0, 0}, 1800), (Point{-100, 0}));
  // The offset from the centre is (100, 0). Turned by 2700 it becomes (0, −100), and adding the
  // centre gives (10, −90).
  EXPECT_EQ(Rotate({110, 10}, {10, 10}, 2700), (Point{10, -90}));
}

TEST(Segments, IntersectAndCircles) {
  EXPECT_TRUE(SegmentsIntersect({0, 0}, {10, 10}, {0, 10}, {10, 0}));
  EXPECT_TRUE(SegmentsIntersect({0, 0}, {10, 0}, {10, 0}, {20, 5}));   // shared end
  EXPECT_TRUE(SegmentsIntersect({0, 0}, {10, 0}, {5, 0}, {20, 0}));    // collinear overlap
  // All four orientations are zero here, so only the box test in OnSegment can tell the gap from
  // an overlap.
  EXPECT_FALSE(SegmentsIntersect({0, 0}, {10, 0}, {11, 0}, {20, 0}));
  EXPECT_FALSE(SegmentsIntersect({0, 0}, {10, 0}, {0, 1}, {10, 1}));
  EXPECT_FALSE(CirclesOverlap({{0, 0}, 5}, {{10, 0}, 5}));
  EXPECT_TRUE(CirclesOverlap({{0, 0}, 5}, {{9, 0}, 5}));
  EXPECT_TRUE(Intersects({{0, 0}, {10, 10}}, {{10, 10}, {20, 20}}));
  EXPECT_FALSE(Intersects({{0, 0}, {10, 10}}, {{11, 0}, {20, 20}}));
}

std::string PolygonError(const Polygon& p) {
  try {
    Validate(p);
  } catch (const Error& e) {
    // Whatever the message, the error must still be recognisable as kErrInvalidGeometry.
    EXPECT_TRUE(errors::Is(e, kErrInvalidGeometry));
    return e.what();
  }
  return "";
}

TEST(PolygonValidate, Table) {
  // 10001 points fail the count test; 10000 pass it and are judged point by point (the
  // repeated last point keeps the test away from the quadratic edge-pair step).
  Polygon many;
  // The zigzag in y keeps neighbouring points distinct, so the count is the first rule these
  // points break.
  for (int i = 0; i < 10001; ++i) many.push_back({i, i % 2});
  Polygon limit(many.begin(), many.begin() + 10000);
  limit.back() = limit.front();
  struct Case { Polygon p; std::string want; };
  // The last shape crosses itself, but its two halves cancel to zero area, and the expected
  // message shows that area is judged before edge pairs. The bow-tie above it has unequal halves,
  // so it gets as far as the edge check.
  const Case cases[] = {
      {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, ""},
      {{{0, 0}, {10, 0}}, "geo: invalid geometry: polygon needs at least 3 points, has 2"},
      {many, "geo: invalid geometry: polygon has more than 10000 points"},
      {{{0, 0}, {100000001, 0}, {0, 10}}, "geo: invalid geometry: point 1 out of bounds"},
      {{{0, 0}, {5, 5}, {5, 5}}, "geo: invalid geometry: point 1 repeats the next point"},
      {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}},
       "geo: invalid geometry: point 4 repeats the next point"},
      {{{0, 0}, {5, 0}, {10, 0}}, "geo: invalid geometry: polygon has zero area"},
      {{{0, 0}, {10, 0}, {5, 0}, {5, 5}}, "geo: invalid geometry: edges 0 and 1 overlap"},
      {{{0, 0}, {20, 10}, {20, 0}, {0, 20}}, "geo: invalid geometry: edges 0 and 2 intersect"},
      {{{0, 0}, {10, 10}, {10, 0}, {0, 10}}, "geo: invalid geometry: polygon has zero area"},
  };
  for (const auto& c : cases) EXPECT_EQ(PolygonError(c.p), c.want) << c.want;
  // The polygon closes implicitly, so the point after 9999 is point 0, which it equals.
  EXPECT_EQ(PolygonError(limit), "geo: invalid geometry: point 9999 repeats the next point");
}

TEST(PolygonContains, BoundaryAndInterior) {
  const Polygon sq{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const Polygon l_shape{{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}};
  struct Case { Polygon p; Point at; bool contains, strict; };
  // Edges and corners count for Contains but not for ContainsStrict. The point (15, 15) lies in
  // the notch of the L, inside its bounding box but outside the shape.
  const Case cases[] = {
      {sq, {5, 5}, true, true},     {sq, {10, 5}, true, false}, {sq, {0, 0}, true, false},
      {sq, {11, 5}, false, false},  {sq, {-1, 0}, false, false},
      {l_shape, {15, 15}, false, false}, {l_shape, {15, 5}, true, true},
      {l_shape, {10, 15}, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Contains(c.p, c.at), c.contains) << c.at.x << "," << c.at.y;
    EXPECT_EQ(ContainsStrict(c.p, c.at), c.strict) << c.at.x << "," << c.at.y;
  }
  // With fewer than three points nothing is contained, not even one of the points.
  EXPECT_FALSE(Contains({{0, 0}, {1, 1}}, {0, 0}));
  EXPECT_TRUE(IsConvex(sq));
  // The same square in the opposite order is convex too; the order shows only in the sign of
  // Area2, twice the area, as 200 against −200.
  EXPECT_TRUE(IsConvex({{0, 0}, {0, 10}, {10, 10}, {10, 0}}));
  EXPECT_FALSE(IsConvex(l_shape));
  EXPECT_EQ(Area2(sq), 200);
  EXPECT_EQ(Area2({{0, 0}, {0, 10}, {10, 10}, {10, 0}}), -200);
}

TEST(PolygonOverlap, SharedEdgeTouchesButDoesNotOverlap) {
  // a and b share just the edge x = 10, while c reaches one centimetre into a. No edge of inner
  // meets a, so that pair is found only by testing containment.
  const Polygon a{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const Polygon b{{10, 0}, {20, 0}, {20, 10}, {10, 10}};
  const Polygon c{{9, 0}, {20, 0}, {20, 10}, {9, 10}};
  const Polygon inner{{2, 2}, {3, 2}, {3, 3}};
  EXPECT_TRUE(PolygonsIntersect(a, b));
  EXPECT_FALSE(ConvexOverlap(a, b));
  EXPECT_TRUE(ConvexOverlap(a, c));
  EXPECT_TRUE(PolygonsIntersect(a, inner));
  EXPECT_TRUE(ConvexOverlap(inner, a));
  EXPECT_FALSE(PolygonsIntersect(a, {}));
  // Three collinear points along an edge of a enclose no area, so there is nothing to overlap.
  EXPECT_FALSE(ConvexOverlap(a, {{0, 0}, {5, 0}, {10, 0}}));
}

std::string RectError(const Rect& r) {
  try {
    Validate(r);
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrInvalidGeometry));
    return e.what();
  }
  return "";
}

TEST(Rect, CornersAndValidation) {
  const Rect r{{0, 0}, 200, 1000, 0};
  // The anchor is the middle of one short side: the length runs from it along the rotation and
  // half the width goes to either side. Corners 0 and 1 are at the anchor's end, 2 and 3 at the
  // far end.
  const auto c = Corners(r);
  EXPECT_EQ(c[0], (Point{0, -100}));
  EXPECT_EQ(c[1], (Point{0, 100}));
  EXPECT_EQ(c[2], (Point{1000, 100}));
  EXPECT_EQ(c[3], (Point{1000, -100}));
  EXPECT_EQ(Bounds(r), (Box{{0, -100}, {1000, 100}}));
  // Half of 301 is 150.5, which rounds to 150 on both sides, so the corners stay symmetric about
  // the anchor.
  const auto up = Corners(Rect{{0, 0}, 301, 10, 900});  // odd width: half rounds to even
  EXPECT_EQ(up[0], (Point{150, 0}));
  EXPECT_EQ(up[1], (Point{-150, 0}));
  struct Case { Rect r; std::string want; };
  // A rotation of 3600 is refused, not wrapped to 0. In the last row the anchor is on the bound
  // itself, and a length of 1 pushes the far corners over it.
  const Case cases[] = {
      {r, ""},
      {{{0, 0}, 0, 10, 0}, "geo: invalid geometry: width and length must be positive"},
      {{{0, 0}, 10, -1, 0}, "geo: invalid geometry: width and length must be positive"},
      {{{0, 0}, 200000001, 10, 0}, "geo: invalid geometry: rectangle out of bounds"},
      {{{100000001, 0}, 10, 10, 0}, "geo: invalid geometry: rectangle out of bounds"},
      {{{0, 0}, 10, 10, 3600}, "geo: invalid geometry: rotation 3600 not in 0..3599"},
      {{{0, 0}, 10, 10, -1}, "geo: invalid geometry: rotation -1 not in 0..3599"},
      {{{100000000, 0}, 10, 1, 0}, "geo: invalid geometry: rectangle out of bounds"},
  };
  for (const auto& c2 : cases) EXPECT_EQ(RectError(c2.r), c2.want) << c2.want;
}

}  // namespace
}  // namespace vorlo::geo
