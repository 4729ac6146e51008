#include "demo/rand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace vorlo::demo {
namespace {

// The demo's content hangs on these exact draws: the first customer's name, city, birth date
// and phone, and the first depth label of the water map.
TEST(DemoRand, GoldenDraws) {
  Rand r = SeedRand();
  const uint64_t bounds[] = {40, 30, 10, 55, 12, 28, 10000000};
  const uint64_t want[] = {14, 10, 9, 54, 9, 6, 5425494};
  for (size_t i = 0; i < std::size(bounds); ++i) {
    EXPECT_EQ(r.Below(bounds[i]), want[i]) << "draw " << i << " below " << bounds[i];
  }
  Rand fresh = SeedRand();
  EXPECT_EQ(fresh.Below(500), 183u);
  EXPECT_EQ(fresh.Below(15000), 5012u);
}

TEST(DemoRand, BoundsAndPowersOfTwo) {
  Rand a = SeedRand();
  Rand b = SeedRand();
  for (int i = 0; i < 1000; ++i) {
    // A power of two is the output masked, so it reads the same output as Next.
    EXPECT_EQ(a.Below(8), b.Next() & 7);
    EXPECT_LT(a.Below(3), 3u);
    b.Next();
    EXPECT_EQ(a.Below(1), 0u);
    b.Next();
  }
}

TEST(DemoRand, PermIsAPermutationAndRepeatable) {
  for (int n : {0, 1, 2, 7, 64}) {
    Rand a = SeedRand();
    std::vector<int> p = a.Perm(n);
    std::vector<int> sorted = p;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> want(n);
    std::iota(want.begin(), want.end(), 0);
    EXPECT_EQ(sorted, want) << n;
    Rand b = SeedRand();
    EXPECT_EQ(b.Perm(n), p) << n;
  }
  Rand c = SeedRand();
  EXPECT_NE(c.Perm(64), c.Perm(64));
}

}  // namespace
}  // namespace vorlo::demo
