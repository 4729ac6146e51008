/*
 * Checks the proportional VAT cuts against figures worked out by hand, comparing the encoded JSON
 * so that one string covers order, keys and amounts. The main test pays a charge in two parts,
 * adds the parts up again and then reverses one. Tables and round trips cover the edges.
 */
#include "domain/payment/vatsplit.h"

#include <gtest/gtest.h>

namespace vorlo::payment {
namespace {

using money::Cents;

VATBucket B(int64_t rate, std::string nature, int64_t net, int64_t vat, int64_t gross) {
  return VATBucket{rate, std::move(nature), Cents(net), Cents(vat), Cents(gross)};
}

std::string Show(const std::vector<VATBucket>& bs) { return EncodeSplit(bs); }

// A 22 % line of 100.00 net and an N4-exempt line of 50.00, paid 100.00 and then 72.00.
TEST(VATSplitTest, TheWorkedExampleSumsToTheChargeBuckets) {
  std::vector<VATBucket> charge = {B(0, "N4", 5000, 0, 5000), B(2200, "", 10000, 2200, 12200)};
  // The charge grosses 17200, so 10000 gives the 22 % bucket 10000 × 12200 / 17200 = 7093 and
  // leaves 2907 to N4. AddBuckets with an empty split only sorts here, putting the higher rate
  // first.
  std::vector<VATBucket> first = AddBuckets({}, ShareOf(charge, 0, 10000));
  EXPECT_EQ(Show(first),
            R"([{"vat_rate_bp":2200,"net_cents":5814,"vat_cents":1279,"gross_cents":7093},)"
            R"({"vat_rate_bp":0,"vat_nature":"N4","net_cents":2907,"vat_cents":0,"gross_cents":2907}])");
  // The cut at 17200 is the whole charge, so this share is the rest: 12200 − 7093 = 5107 gross,
  // 10000 − 5814 = 4186 net.
  std::vector<VATBucket> second = AddBuckets({}, ShareOf(charge, 10000, 7200));
  EXPECT_EQ(Show(second),
            R"([{"vat_rate_bp":2200,"net_cents":4186,"vat_cents":921,"gross_cents":5107},)"
            R"({"vat_rate_bp":0,"vat_nature":"N4","net_cents":2093,"vat_cents":0,"gross_cents":2093}])");
  EXPECT_EQ(Show(AddBuckets(first, second)), Show(AddBuckets({}, charge)));
  // A reversal of the second payment gives its share back exactly.
  EXPECT_EQ(Show(AddBuckets(second, ShareOf(charge, 17200, -7200))), "[]");
}

TEST(VATSplitTest, CutsOfEdgeBuckets) {
  struct Case {
    const char* name;
    std::vector<VATBucket> buckets;
    int64_t covered;
    std::string want;
  };
  // Without a positive gross, the 7 cents land on the first bucket as VAT, because its net comes
  // out as 0.
  std::vector<Case> cases = {
      {"nothing covered", {B(2200, "", 100, 22, 122)}, 0,
       R"([{"vat_rate_bp":2200,"net_cents":0,"vat_cents":0,"gross_cents":0}])"},
      {"no buckets", {}, 500, "[]"},
      {"zero grosses weigh the first", {B(0, "N1", 0, 0, 0), B(1000, "", 0, 0, 0)}, 7,
       R"([{"vat_rate_bp":0,"vat_nature":"N1","net_cents":0,"vat_cents":7,"gross_cents":7},)"
       R"({"vat_rate_bp":1000,"net_cents":0,"vat_cents":0,"gross_cents":0}])"},
      {"whole bucket keeps its net", {B(2200, "", 10000, 2200, 12200)}, 12200,
       R"([{"vat_rate_bp":2200,"net_cents":10000,"vat_cents":2200,"gross_cents":12200}])"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Show(CoveredBy(c.buckets, c.covered)), c.want) << c.name;
  }
}

TEST(VATSplitTest, DecodeIsForgivingAndRoundTrips) {
  EXPECT_TRUE(DecodeSplit("").empty());
  EXPECT_TRUE(DecodeSplit("not json").empty());
  EXPECT_TRUE(DecodeSplit("{}").empty());
  std::string text =
      R"([{"vat_rate_bp":2200,"net_cents":1,"vat_cents":2,"gross_cents":3},)"
      R"({"vat_rate_bp":0,"vat_nature":"N4","net_cents":4,"vat_cents":0,"gross_cents":4}])";
  // Holds only for text with the writer's own key order and spacing, and with no empty nature
  // written out.
  EXPECT_EQ(EncodeSplit(DecodeSplit(text)), text);
  EXPECT_EQ(EncodeSplit({}), "[]");
}

}  // namespace
}  // namespace vorlo::payment
