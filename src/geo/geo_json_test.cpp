/*
 * Checks the exact JSON text written for the geometry types and how strictly it is read back.
 * Encode runs a value through a json::Writer, so a case can compare the text, key order included,
 * and then hand it to the matching Parse function. Malformed text has to end in an Error.
 */
#include "geo/geo_json.h"

#include <gtest/gtest.h>

namespace vorlo::geo {
namespace {

template <class T>
std::string Encode(const T& v) {
  json::Writer w;
  WriteJSON(w, v);
  return w.Take();
}

TEST(GeoJSON, RoundTrips) {
  const Rect r{{-5, 7}, 300, 1000, 2700};
  EXPECT_EQ(Encode(r), R"({"anchor":{"x":-5,"y":7},"width":300,"length":1000,"rotation":2700})");
  EXPECT_EQ(ParseRectJSON(Encode(r)), r);
  EXPECT_EQ(Encode(Circle{{1, 2}, 3}), R"({"center":{"x":1,"y":2},"radius":3})");
  // An absent key leaves its field at the default: x stays 0.
  EXPECT_EQ(ParsePointJSON(R"({"y":4})"), (Point{0, 4}));
  const ControlPoint c{1, 2, 451234567, 91234567};
  EXPECT_EQ(Encode(c), R"({"x":1,"y":2,"lat_e7":451234567,"lon_e7":91234567})");
  EXPECT_EQ(ParseControlPointJSON(Encode(c)).lat_e7, 451234567);
  const PriceClassRule rule{"width", {{250, "S"}, {400, "M<"}}, "XL"};
  const std::string text = Encode(rule);
  EXPECT_EQ(text,
            R"({"basis":"width","bands":[{"max_cm":250,"class":"S"},{"max_cm":400,"class":"M\u003c"}],"fallback":"XL"})");
  const PriceClassRule back = ParsePriceClassRuleJSON(text);
  ASSERT_EQ(back.bands.size(), 2u);
  EXPECT_EQ(back.bands[1].klass, "M<");
  EXPECT_EQ(back.fallback, "XL");
}

TEST(GeoJSON, StrictReading) {
  const std::string bad[] = {R"({"x":1,"z":2})", R"({"x":"1"})", R"([1,2])", R"({"x":1.5})",
                             R"({"x":1} x)", R"({"x":18446744073709551615})"};
  for (const auto& b : bad) {
    try {
      ParsePointJSON(b);
      ADD_FAILURE() << b;
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, json::kErrInvalidJSON)) << b;
    }
  }
  // 4294967296 is 2^32: cut down to 32 bits it would pass as rotation 0, so the reader has to
  // refuse it.
  EXPECT_THROW(ParseRectJSON(R"({"rotation":4294967296})"), Error);
  EXPECT_THROW(ParsePriceClassRuleJSON(R"({"bands":{}})"), Error);
  EXPECT_THROW(ParsePriceClassRuleJSON(R"({"bands":[{"max":1}]})"), Error);
}

}  // namespace
}  // namespace vorlo::geo
