/*
 * Pins the rounding, tie and end-point rules of the polyline functions with small cases that can
 * be worked out by hand. The tests go from lengths and integer division to positions, headings,
 * the berth tolerance and segment distances. Each one calls the functions directly on literal
 * points, so there is no fixture and the tests can run in any order.
 */
#include "geo/polyline.h"

#include <gtest/gtest.h>

namespace vorlo::geo {
namespace {

TEST(Polyline, LengthsAndDivisions) {
  EXPECT_EQ(SegLen({0, 0}, {3, 4}), 5);
  EXPECT_EQ(SegLen({0, 0}, {1, 1}), 1);
  EXPECT_EQ(SegLen({0, 0}, {1, 2}), 2);
  // The true length is 282842712.47, a check that the squared distance times four still fits in 64
  // bits.
  EXPECT_EQ(SegLen({0, 0}, {200000000, 200000000}), 282842712);
  // Each step of 1.41 rounds to 1, so the sum is 2, although the straight distance of 2.83 would
  // round to 3.
  EXPECT_EQ(PolylineLength({{0, 0}, {1, 1}, {2, 2}}), 2);
  EXPECT_EQ(PolylineLength({{0, 0}}), 0);
  // The last two rows reach the separate branch for values from 2^62 upwards.
  const int64_t roots[][2] = {{0, 0}, {1, 1}, {3, 1}, {4, 2}, {99, 9}, {100, 10},
                              {int64_t{1} << 62, int64_t{1} << 31},
                              {INT64_MAX, 3037000499}};
  for (const auto& r : roots) EXPECT_EQ(ISqrt(r[0]), r[1]) << r[0];
  EXPECT_EQ(CeilDiv(7, 2), 4);
  EXPECT_EQ(CeilDiv(-7, 2), -3);
  EXPECT_EQ(CeilDiv(7, -2), -3);
  EXPECT_EQ(FloorDiv(7, 2), 3);
  EXPECT_EQ(FloorDiv(-7, 2), -4);
  EXPECT_EQ(FloorDiv(-6, 2), -3);
}

TEST(Polyline, PointAt) {
  const std::vector<Point> straight{{0, 0}, {100, 0}};
  const std::vector<Point> bent{{0, 0}, {100, 0}, {100, 50}};
  auto p = PointAt(straight, 100);
  EXPECT_EQ(p.at, (Point{100, 0}));
  EXPECT_EQ(p.heading, 0);
  // Distance 100 is the bend itself, and the heading 900 shows that the later segment wins.
  p = PointAt(bent, 100);
  EXPECT_EQ(p.at, (Point{100, 0}));
  EXPECT_EQ(p.heading, 900);
  p = PointAt(bent, 125);
  EXPECT_EQ(p.at, (Point{100, 25}));
  struct Bad { std::vector<Point> line; Cm d; };
  // The third line ends in a repeated point: its last segment has no length and is skipped, so
  // even the full distance 100 is outside.
  const Bad bad[] = {{straight, 101}, {straight, -1}, {{{0, 0}, {100, 0}, {100, 0}}, 100},
                     {{{0, 0}}, 0}};
  for (const auto& b : bad) {
    try {
      PointAt(b.line, b.d);
      ADD_FAILURE() << b.d;
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, kErrDistanceOutsidePolyline));
      EXPECT_STREQ(e.what(), "layout: distance outside the polyline");
    }
  }
}

TEST(Polyline, AngleOfAndOffset) {
  struct Case { int64_t dx, dy; Angle want; };
  // (1000, 1) is 0.057 degrees, or 0.57 tenths, and rounds up to 1.
  const Case cases[] = {{1, 0, 0},      {0, 1, 900},    {-1, 0, 1800}, {0, -1, 2700},
                        {1, 1, 450},    {0, 0, 0},      {-1, -1, 2250}, {1000, -1, 3599},
                        {866, 500, 300}, {1000, 1, 1},  {5, -5, 3150}};
  for (const auto& c : cases) EXPECT_EQ(AngleOf(c.dx, c.dy), c.want) << c.dx << "," << c.dy;
  EXPECT_EQ(Offset({0, 0}, 0, 200, 100), (Point{100, -50}));
  EXPECT_EQ(Offset({10, 10}, 900, 200, 100), (Point{60, 110}));
}

TEST(Polyline, BerthsOverlapTolerance) {
  // Rotation 2700 runs the length along -y, so the width of 300 spans x from -150 to 150 and a
  // shift along x is exactly the overlap.
  const Rect a{{0, 0}, 300, 1000, 2700};
  struct Case { Cm shift; bool want; };
  // Side by side along x: the neighbour's anchor is 300 further, minus the overlap.
  const Case cases[] = {{0, false}, {1, false}, {2, true}, {150, true}, {-5, false}};
  // At shift 1 each rectangle gives up half a centimetre and they merely touch, which is no
  // overlap; at shift 2 a strip remains.
  for (const auto& c : cases) {
    const Rect b{{300 - c.shift, 0}, 300, 1000, 2700};
    EXPECT_EQ(BerthsOverlap(a, b), c.want) << c.shift;
  }
  EXPECT_FALSE(BerthsOverlap(a, Rect{{0, 0}, 1, 1000, 2700}));
  EXPECT_TRUE(TolerantPolygon(Rect{{0, 0}, 1, 10, 0}).empty());
  EXPECT_EQ(TolerantPolygon(Rect{{0, 0}, 10, 20, 0}),
            (Polygon{{1, -9}, {1, 9}, {39, 9}, {39, -9}}));
}

TEST(Polyline, SegmentDistances) {
  EXPECT_EQ(CmpSegDist({0, 5}, {0, 0}, {10, 0}, 6), -1);
  EXPECT_EQ(CmpSegDist({0, 5}, {0, 0}, {10, 0}, 5), 0);
  EXPECT_EQ(CmpSegDist({0, 5}, {0, 0}, {10, 0}, 4), 1);
  EXPECT_EQ(CmpSegDist({5, 3}, {0, 0}, {10, 0}, 3), 0);
  EXPECT_EQ(CmpSegDist({13, 4}, {0, 0}, {10, 0}, 5), 0);
  // A segment of no length is treated as a point, here 5 away.
  EXPECT_EQ(CmpSegDist({3, 4}, {0, 0}, {0, 0}, 5), 0);
  EXPECT_EQ(CmpProducts(3, 4, 2, 6), 0);
  // These products differ by INT64_MAX and need about 126 bits.
  EXPECT_EQ(CmpProducts(INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX - 1), 1);
  EXPECT_EQ(SegDist({5, 7}, {0, 0}, {10, 0}), 7);
  const std::vector<Point> line{{0, 0}, {100, 0}};
  auto pr = ProjectOnPolyline(line, {30, 40});
  EXPECT_EQ(pr.along, 30);
  EXPECT_EQ(pr.distance, 40);
  pr = ProjectOnPolyline(line, {-10, 0});
  EXPECT_EQ(pr.along, 0);
  EXPECT_EQ(pr.distance, 10);
  // The second segment is nearest, at 50; its 60 is added to the 100 already walked.
  pr = ProjectOnPolyline({{0, 0}, {100, 0}, {100, 100}}, {150, 60});
  EXPECT_EQ(pr.along, 160);
  EXPECT_EQ(pr.distance, 50);
  EXPECT_EQ(CircleBox({{10, 20}, 5}), (Box{{5, 15}, {15, 25}}));
  EXPECT_EQ(Expand({{0, 0}, {1, 1}}, 2), (Box{{-2, -2}, {3, 3}}));
  EXPECT_EQ(BoxOf({}), Box{});
}

}  // namespace
}  // namespace vorlo::geo
