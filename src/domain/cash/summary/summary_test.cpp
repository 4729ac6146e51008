/*
 * Checks the summary functions with tables of inputs and wanted results. Compute is compared field
 * by field, VATTotals by whole rows, and amounts near the 64-bit limit must raise an error. No
 * store or service is needed, since the functions work on their arguments alone.
 */
#include "domain/cash/summary/summary.h"

#include <gtest/gtest.h>

namespace vorlo::cash::summary {
namespace {

Cents C(int64_t v) { return Cents(v); }

TEST(CashSummary, ComputeCases) {
  // Both lists are written out in full, with the zero rows, because Compute gives expected and
  // counted the same methods in the same order.
  struct Case {
    const char* name;
    int64_t opening;
    Amounts payments, refunds;
    int64_t in, out;
    Amounts counted;
    std::vector<MethodAmount> expected, counted_list;
    int64_t expected_total, counted_total, difference, paid, refunded;
  };
  // In "mixed methods" cash is 10000 + 3000 − 1000 + 2000 − 500 = 13500, and card_pos adds 5000
  // for a total of 18500. In the shortfall case cash is short by 50, yet the difference is −4050,
  // because the 4000 expected for card_pos was not counted.
  const std::vector<Case> cases = {
      {"float only", 10000, {}, {}, 0, 0, {},
       {{"cash", C(10000)}}, {{"cash", C(0)}}, 10000, 0, -10000, 0, 0},
      {"mixed methods", 10000, {{"card_pos", C(5000)}, {"cash", C(3000)}},
       {{"cash", C(1000)}}, 2000, 500, {},
       {{"cash", C(13500)}, {"card_pos", C(5000)}}, {{"cash", C(0)}, {"card_pos", C(0)}},
       18500, 0, -18500, 8000, 1000},
      {"counted only method", 0, {}, {}, 0, 0, {{"cheque", C(700)}, {"cash", C(50)}},
       {{"cash", C(0)}, {"cheque", C(0)}}, {{"cash", C(50)}, {"cheque", C(700)}},
       0, 750, 750, 0, 0},
      {"method order", 0,
       {{"other", C(1)}, {"cheque", C(1)}, {"card_pos", C(1)}, {"bank_transfer", C(1)}}, {}, 0,
       0, {},
       {{"cash", C(0)}, {"bank_transfer", C(1)}, {"card_pos", C(1)}, {"cheque", C(1)},
        {"other", C(1)}},
       {{"cash", C(0)}, {"bank_transfer", C(0)}, {"card_pos", C(0)}, {"cheque", C(0)},
        {"other", C(0)}},
       4, 0, -4, 4, 0},
      {"closing with a shortfall", 10000, {{"cash", C(5000)}, {"card_pos", C(4000)}},
       {{"cash", C(1000)}}, 2000, 3000, {{"cash", C(12950)}},
       {{"cash", C(13000)}, {"card_pos", C(4000)}}, {{"cash", C(12950)}, {"card_pos", C(0)}},
       17000, 12950, -4050, 9000, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = Compute(C(c.opening), c.payments, c.refunds, C(c.in), C(c.out), c.counted);
    EXPECT_EQ(r.expected, c.expected);
    EXPECT_EQ(r.counted, c.counted_list);
    EXPECT_EQ(r.expected_total, C(c.expected_total));
    EXPECT_EQ(r.counted_total, C(c.counted_total));
    EXPECT_EQ(r.difference, C(c.difference));
    EXPECT_EQ(r.payments, C(c.paid));
    EXPECT_EQ(r.refunds, C(c.refunded));
    EXPECT_EQ(r.movements_in, C(c.in));
    EXPECT_EQ(r.movements_out, C(c.out));
  }
}

// Totals that would leave 64 bits fail as an overflow rather than showing a wrapped sum.
TEST(CashSummary, TotalsBeyondSixtyFourBitsFail) {
  // A single value of this size fits below the 64-bit maximum of about 9.22e18, but the sum of two
  // does not.
  const int64_t huge = 9'000'000'000'000'000'000;
  // Each method's own expected amount fits, so the failure can only come from adding the methods
  // together.
  const Amounts two_methods = {{"cash", C(huge)}, {"card", C(huge)}};
  // The other two cases fail within the cash row: the float added to payments goes past the top,
  // and −9e18 less a refund of 9e18 goes below the bottom.
  const struct {
    const char* name;
    int64_t opening;
    Amounts payments, refunds;
  } cases[] = {
      {"payments of two methods", 0, two_methods, {}},
      {"a float on top of the cash", huge, {{"cash", C(huge)}}, {}},
      {"a refund below the lowest value", 0, {{"cash", C(-huge)}}, {{"cash", C(huge)}}},
  };
  for (const auto& c : cases) {
    try {
      Compute(C(c.opening), c.payments, c.refunds, C(0), C(0), {});
      // Reached only when Compute returns normally, which would mean the overflow went unnoticed.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, money::kErrOverflow)) << c.name << ": " << e.what();
    }
  }
  // Net is set, so neither row is split; the error comes from merging the second row's gross into
  // the first.
  EXPECT_THROW(VATTotals({{.rate_bp = 2200, .gross = C(huge), .net = C(huge), .vat = C(0)},
                          {.rate_bp = 2200, .gross = C(huge), .net = C(huge), .vat = C(0)}}),
               Error);
}

TEST(CashSummary, VATTotalsSplitsMergesAndSorts) {
  struct Case {
    const char* name;
    std::vector<VATRow> in, want;
  };
  // At 2200, a gross of 1000 splits into 820 and 180, and 12200 into 10000 and 2200, which merge
  // to 10820 and 2380. The row with net 1001 and VAT 99 would differ if it were split again, so it
  // shows that given figures are kept.
  const std::vector<Case> cases = {
      {"gross-only rows split and merged",
       {{2200, "", C(1000), C(0), C(0)}, {2200, "", C(12200), C(0), C(0)}},
       {{2200, "", C(13200), C(10820), C(2380)}}},
      {"negative gross keeps its sign", {{2200, "", C(-1000), C(0), C(0)}},
       {{2200, "", C(-1000), C(-820), C(-180)}}},
      {"rows with a split stay as they are", {{1000, "", C(1100), C(1001), C(99)}},
       {{1000, "", C(1100), C(1001), C(99)}}},
      {"rate descending then nature",
       {{2200, "", C(122), C(100), C(22)}, {0, "N4", C(5), C(5), C(0)},
        {1000, "", C(110), C(100), C(10)}, {0, "N2", C(7), C(7), C(0)}},
       {{2200, "", C(122), C(100), C(22)}, {1000, "", C(110), C(100), C(10)},
        {0, "N2", C(7), C(7), C(0)}, {0, "N4", C(5), C(5), C(0)}}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VATTotals(c.in), c.want);
  }
}

// The "cash" pair is tried in both directions, since "bank_transfer" would come first in plain
// byte order.
TEST(CashSummary, CompareMethods) {
  EXPECT_EQ(CompareMethods("cash", "cash"), 0);
  EXPECT_LT(CompareMethods("cash", "bank_transfer"), 0);
  EXPECT_GT(CompareMethods("bank_transfer", "cash"), 0);
  EXPECT_LT(CompareMethods("card_pos", "cheque"), 0);
}

}  // namespace
}  // namespace vorlo::cash::summary
