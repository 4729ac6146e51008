/*
 * Pins down the helpers that the generators share: numbering and code building, the common
 * parameter checks, tapering, gaps, default beams, price classes and the final check in Finish.
 * The cases sit mostly on either side of a limit, so they also record where each limit lies.
 * FieldsOf turns a thrown error into its list of field errors, which is compared in order.
 */
#include "geo/generate.h"

#include <gtest/gtest.h>

#include "geo/generate_test_util.h"

#include "geo/generators.h"

namespace vorlo::geo {
namespace {

TEST(Numbering, Codes) {
  Numbering n{"per_side", "A-", 0, 3};
  EXPECT_EQ(n.Code(7, "right"), "A-R007");
  EXPECT_EQ(n.Code(7, "left"), "A-L007");
  EXPECT_EQ(n.Code(7, "head"), "A-H007");
  EXPECT_EQ(n.Code(7, "none"), "A-007");
  n.scheme = "continuous";
  EXPECT_EQ(n.Code(7, "right"), "A-007");
  // The pad is a minimum width: a longer number is kept whole.
  n.pad = 2;
  EXPECT_EQ(n.Code(123, "left"), "A-123");
  EXPECT_EQ(Numbering{}.Start(), 1);
  EXPECT_EQ((Numbering{"", "", 1, 0}).Start(), 1);
  EXPECT_EQ((Numbering{"", "", 1000000, 0}).Start(), 1000000);
}

// The expected lists fix the order of the findings as well as their content. The limits shown are
// 48 characters for the key prefix, 16 for the numbering prefix, 3 for the pad and 1000000 for the
// start. The "è" takes two bytes in UTF-8, so the accepted prefix of 16 characters shows that
// characters are counted, not bytes.
TEST(Numbering, CheckCommon) {
  struct Case { std::string prefix; Numbering num; std::vector<FieldError> want; };
  const Case cases[] = {
      {"pier-A:1_", {"", "A-", 1000000, 3}, {}},
      {"", {"per_side", "", 0, 0}, {}},
      {"a b", {"Continuous", "", 1000001, 4},
       {{"key_prefix", "invalid"}, {"numbering.scheme", "invalid"}, {"numbering.pad", "invalid"},
        {"numbering.start", "invalid"}}},
      {"a/b", {"", "x\ty", -1, -1},
       {{"key_prefix", "invalid"}, {"numbering.pad", "invalid"}, {"numbering.start", "invalid"},
        {"numbering.prefix", "invalid"}}},
      {std::string(49, 'a'), {"", "è2345678901234567", 0, 0},
       {{"key_prefix", "invalid"}, {"numbering.prefix", "invalid"}}},
      {std::string(48, 'a'), {"", "è234567890123456", 0, 0}, {}},
  };
  for (const auto& c : cases) {
    ValidationError ve;
    // CheckCommon writes the default scheme into its argument, so it gets a copy and c.num still
    // tells whether the scheme was empty.
    Numbering num = c.num;
    CheckCommon(ve, c.prefix, &num);
    EXPECT_EQ(ve.Fields(), c.want) << c.prefix;
    if (c.num.scheme.empty()) {
      EXPECT_EQ(num.scheme, "continuous");
    }
  }
}

TEST(Generate, ValidCodeTaperAndPrices) {
  struct Case { std::string code; bool want; };
  // Spaces are accepted inside a code but not at its ends, and this covers Unicode spaces too.
  // Control characters and bytes that are not valid UTF-8 are refused.
  const Case codes[] = {{"A 1", true},  {" A1", false}, {"A1 ", false}, {"", false},
                        {std::string(32, 'x'), true}, {std::string(33, 'x'), false},
                        {"A\t1", false}, {"è12", true}, {"A\x7f", false}, {"\xff", false},
                        {"A\u00a0", false}, {"A\u3000B", true}};
  for (const auto& c : codes) EXPECT_EQ(ValidCode(c.code), c.want) << c.code;
  // The last berth reaches the end width, so the divisor is n - 1: 400 + 200 * 1 / 4 = 450.
  const Cm tapered[] = {400, 450, 500, 550, 600};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Taper(400, 600, i, 5), tapered[i]);
  EXPECT_EQ(Taper(400, 0, 3, 5), 400);
  EXPECT_EQ(Taper(400, 600, 0, 1), 400);
  // The change is rounded half to even before it is added: 1.5 becomes 2 and 0.5 becomes 0. From 5
  // to 2 the half way change of -1.5 becomes -2, giving 3, whereas rounding 3.5 itself would give
  // 4.
  EXPECT_EQ(Taper(0, 3, 1, 3), 2);
  EXPECT_EQ(Taper(0, 1, 1, 3), 0);
  EXPECT_EQ(Taper(5, 2, 1, 3), 3);
  EXPECT_EQ(GapFor(450), 2);
  EXPECT_EQ(GapFor(900), 0);
  // The beam is the width less 50, but at least 1.
  EXPECT_EQ(DefaultMaxBeam(400), 350);
  EXPECT_EQ(DefaultMaxBeam(50), 1);
  EXPECT_EQ(DefaultMaxBeam(30), 1);
  // Upper limits are inclusive, and a value above the last one takes the fallback class.
  const PriceClassRule rule{"width", {{250, "S"}, {400, "M"}}, "XL"};
  EXPECT_EQ(PriceClassFor(rule, 250), "S");
  EXPECT_EQ(PriceClassFor(rule, 260), "M");
  EXPECT_EQ(PriceClassFor(rule, 401), "XL");
  EXPECT_EQ(PriceClassFor(PriceClassRule{}, 100), "");
}

TEST(Generate, FinishLimitsAndCodes) {
  Generated g;
  // One element over the limit; after pop_back the remaining 2000 pass, although they all share
  // the code "C".
  g.land_resources.resize(2001, LandResource{"r", "C", "box", {}});
  EXPECT_EQ(FieldsOf([&] { Finish(g); }), (std::vector<FieldError>{{"generator", "too_many"}}));
  g.land_resources.pop_back();
  EXPECT_TRUE(FieldsOf([&] { Finish(g); }).empty());
  // The leading space alone makes this code invalid, and the finding is filed against the
  // numbering prefix.
  g.land_resources.back().code = " A";
  EXPECT_EQ(FieldsOf([&] { Finish(g); }),
            (std::vector<FieldError>{{"numbering.prefix", "code_too_long"}}));
  ValidationError three;
  three.Add("a", "invalid");
  three.Add("b", "invalid");
  three.Add("c", "invalid");
  EXPECT_STREQ(three.ToError().what(), "layout: bad generator parameters (3 fields)");
}

}  // namespace
}  // namespace vorlo::geo
