/*
 * Runs the packing over small lines with cells of 50, no spacing and a margin of 40, so the first
 * free position is 20.
 */
#include "domain/occupancy/engine/compact.h"

#include <gtest/gtest.h>

namespace vorlo::occupancy::engine {
namespace {

geo::Area CompactArea() {
  geo::Area a;
  a.kind = "linear";
  a.length = 2000;
  a.cell = 50;
  a.margin = 40;
  return a;
}

TEST(CompactTest, SlidesMovableVesselsTowardsTheStart) {
  struct Case {
    const char* name;
    std::vector<Placed> placed;
    std::vector<Proposal> want;
  };
  // A vessel at 20 of width 340 ends at 360, so the next starts at 400. The fixed one ends at 840,
  // giving 850, and in the tie the first ends at 120, giving 150.
  const Case cases[] = {
      {"two vessels",
       {{"b", 900, 340, {}, {}, false}, {"a", 500, 340, {}, {}, false}},
       {{"a", 20}, {"b", 400}}},
      {"a fixed vessel stays and bounds the next",
       {{"a", 500, 340, {}, {}, true}, {"b", 1200, 340, {}, {}, false}},
       {{"b", 850}}},
      {"already at the cursor", {{"a", 20, 340, {}, {}, false}}, {}},
      {"ties by id", {{"b", 300, 100, {}, {}, false}, {"a", 300, 100, {}, {}, false}},
       {{"a", 20}, {"b", 150}}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Compact(c.placed, 0, CompactArea()), c.want) << c.name;
  }
  geo::Area surface = CompactArea();
  surface.kind = "surface";
  EXPECT_TRUE(Compact(cases[0].placed, 0, surface).empty());
}

}  // namespace
}  // namespace vorlo::occupancy::engine
