/*
 * Checks how VAT buckets merge, sort and overflow, and the fallback chain of item names, with
 * literal tables and no database.
 */
#include "domain/workorder/view_rules.h"

#include <gtest/gtest.h>

#include <limits>

namespace vorlo::workorder {
namespace {

// The gross is a plain, unchecked sum, so callers must keep net plus VAT within int64_t.
account::Line bucketLine(int64_t rate, std::string nature, int64_t net, int64_t vat) {
  account::Line l;
  l.vat = account::VAT{rate, std::move(nature), false};
  l.revenue = money::Cents(net);
  l.vat_cents = money::Cents(vat);
  l.gross = money::Cents(net + vat);
  return l;
}

TEST(WorkOrderView, Buckets) {
  // The two 2200 lines must merge into 300 + 66 = 366, while the two zero-rate lines stay apart
  // because their natures differ.
  const std::vector<account::Line> lines = {
      bucketLine(1000, "", 100, 10),  bucketLine(0, "N4", 50, 0),
      bucketLine(2200, "", 100, 22),  bucketLine(0, "N1", 70, 0),
      bucketLine(2200, "", 200, 44),  bucketLine(1000, "", 0, 0),  // no revenue, no VAT
  };
  const std::vector<VATBucket> want = {
      {2200, "", money::Cents(300), money::Cents(66), money::Cents(366)},
      {1000, "", money::Cents(100), money::Cents(10), money::Cents(110)},
      {0, "N1", money::Cents(70), money::Cents(0), money::Cents(70)},
      {0, "N4", money::Cents(50), money::Cents(0), money::Cents(50)},
  };
  EXPECT_EQ(Buckets(lines), want);
  EXPECT_TRUE(Buckets({}).empty());
  const int64_t max = std::numeric_limits<int64_t>::max();
  // Each line is valid alone; the overflow comes when the second adds 1 to the bucket already
  // holding max.
  EXPECT_THROW(Buckets({bucketLine(0, "", max, 0), bucketLine(0, "", 1, 0)}), Error);
}

TEST(WorkOrderView, ItemName) {
  struct Case {
    std::string names;
    std::string want;
  };
  // In the third case "de" sorts before "fr", so its text wins although "fr" is written first.
  const Case cases[] = {
      {R"({"it":"Antivegetativa","en":"Antifouling"})", "Antivegetativa"},
      {R"({"it":"","en":"Antifouling"})", "Antifouling"},
      {R"({"fr":"Antisalissure","de":"Antifouling"})", "Antifouling"},
      {R"({})", "AF-1"},
      {"not json", "AF-1"},
      {"", "AF-1"},
  };
  for (const Case& c : cases) EXPECT_EQ(ItemName(c.names, "AF-1"), c.want) << c.names;
}

}  // namespace
}  // namespace vorlo::workorder
