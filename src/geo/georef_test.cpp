/*
 * Exercises the affine fit in both directions, its refusal of degenerate control points, the E7
 * text conversions and the rounding of rationals. The georeference cases build a Georef with
 * NewGeoref and pass points through ToWGS84 and FromWGS84. The text cases are tables of input and
 * expected value, with refused inputs in a table of their own.
 */
#include "geo/georef.h"

#include <gtest/gtest.h>

namespace vorlo::geo {
namespace {

// One centimetre is one E7 unit here: latitude is 450000000 − y and longitude 90000000 + x, so
// expected values can be worked out by hand.
const std::array<ControlPoint, 3> kPoints{{{0, 0, 450000000, 90000000},
                                           {100000, 0, 450000000, 90100000},
                                           {0, 100000, 449900000, 90000000}}};

TEST(Georef, RoundTrip) {
  const Georef g = NewGeoref(kPoints);
  EXPECT_EQ(ToWGS84(g, {50000, 50000}), (LatLon{449950000, 90050000}));
  EXPECT_EQ(FromWGS84(g, {449950000, 90050000}), (Point{50000, 50000}));
  // A rotated, scaled fit through arbitrary points still inverts exactly at the controls.
  const std::array<ControlPoint, 3> odd{{{17, -3, 437000001, 112345678},
                                         {99991, 1234, 437003333, 112399999},
                                         {-5000, 77777, 436987654, 112300001}}};
  const Georef h = NewGeoref(odd);
  for (const auto& c : odd) {
    // Plain equality is right because the exact fit yields whole numbers at its control points,
    // leaving rounding nothing to change.
    EXPECT_EQ(ToWGS84(h, {c.x, c.y}), (LatLon{c.lat_e7, c.lon_e7}));
    EXPECT_EQ(FromWGS84(h, {c.lat_e7, c.lon_e7}), (Point{c.x, c.y}));
  }
}

TEST(Georef, Collinear) {
  // The first two sets fail on the map side, by collinear and by repeated points. The third has a
  // proper map triangle but one latitude throughout, so only the determinant check catches it.
  const std::array<ControlPoint, 3> cases[] = {
      {{{0, 0, 1, 1}, {10, 10, 2, 2}, {20, 20, 3, 5}}},
      {{{0, 0, 1, 1}, {0, 0, 2, 2}, {20, 0, 3, 5}}},
      {{{0, 0, 450000000, 1}, {10, 0, 450000000, 2}, {0, 10, 450000000, 5}}},
  };
  for (const auto& c : cases) {
    try {
      NewGeoref(c);
      ADD_FAILURE();
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, kErrGeorefCollinear));
      EXPECT_STREQ(e.what(), "layout: georeference control points are collinear");
    }
  }
}

TEST(E7, Format) {
  EXPECT_EQ(FormatE7(451234567), "45.1234567");
  EXPECT_EQ(FormatE7(-5), "-0.0000005");
  EXPECT_EQ(FormatE7(0), "0.0000000");
  EXPECT_EQ(FormatE7(-1800000000), "-180.0000000");
  EXPECT_EQ(FormatE7(INT64_MIN), "-922337203685.4775808");
}

TEST(E7, Parse) {
  struct Case { std::string text; int64_t want; };
  // Ties go to the even neighbour: 45.12345675 is 451234567.5 in E7 and becomes 451234568, while
  // 45.12345665 is 451234566.5 and becomes 451234566.
  const Case ok[] = {{"45.1234567", 451234567}, {"45.12345675", 451234568},
                     {"45.12345665", 451234566}, {"45.12345676", 451234568},
                     {"-10", -100000000},       {"1e0", 10000000},
                     {"-180", -1800000000},     {"180", 1800000000},
                     {"+9.5", 95000000},        {".5", 5000000},
                     {"5.", 50000000},          {"1.8E2", 1800000000},
                     {"0.00000005", 0},         {"0.00000015", 2},
                     {"1e-99999999999999999999", 0}, {"0e99999999999999", 0},
                     {"18000000000000000000000000e-24", 180000000},
                     {"-0.00000005", 0}};
  for (const auto& c : ok) EXPECT_EQ(ParseE7(c.text), c.want) << c.text;
  // "180.0000001" is a single E7 unit too far, and the 65 ones fail on length alone.
  const std::string bad[] = {"",    "45 .1", "1/2", "180.0000001", "abc", "-180.00000006",
                             "1e",  "e5",    ".",   "1e99999999999999999999", "--1",
                             "1.2.3", std::string(65, '1'), "0x10", "1e+"};
  for (const auto& b : bad) {
    try {
      ParseE7(b);
      ADD_FAILURE() << b;
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, kErrInvalidDecimalCoordinate)) << b;
    }
  }
}

TEST(Rational, RoundRat) {
  struct Case { int64_t num, den, want; };
  const Case cases[] = {{5, 2, 2}, {7, 2, 4}, {-5, 2, -2}, {1, 3, 0}, {-2, 3, -1}, {0, 7, 0}};
  for (const auto& c : cases) EXPECT_EQ(RoundRat({BigInt(c.num), BigInt(c.den)}), c.want);
  // The product needs about 126 bits, yet the quotient must come back as exactly INT64_MAX.
  const Rat big = RatInt(INT64_MAX) * RatInt(INT64_MAX) / RatInt(INT64_MAX);
  EXPECT_EQ(RoundRat(big), INT64_MAX);
  // A value below the 64-bit range is held at INT64_MIN instead of wrapping.
  EXPECT_EQ(RoundRat(RatInt(INT64_MIN) * RatInt(2)), INT64_MIN);
}

}  // namespace
}  // namespace vorlo::geo
