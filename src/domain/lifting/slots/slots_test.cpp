/*
 * Checks the slot arithmetic with tables of cases placed on its edges: the ends of the day, of the
 * window and of the fixed band, where a range excludes its last slot.
 */
#include <gtest/gtest.h>

#include "domain/lifting/slots/slots.h"

namespace vorlo::lifting::slots {
namespace {

TEST(LiftSlots, SafeWindow) {
  struct Case {
    Window in, want;
  };
  const Case cases[] = {
      {{0, 96}, kDefaultWindow},   // touches 02:00 to 03:00
      {{10, 40}, kDefaultWindow},  // inside the fixed band
      {{12, 40}, {12, 40}},        // half-open: starts where the band ends
      {{0, 8}, {0, 8}},
      {{40, 40}, kDefaultWindow},  // empty
      {{-1, 40}, kDefaultWindow},
      {{20, 97}, kDefaultWindow},
      {{28, 96}, {28, 96}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SafeWindow(c.in), c.want) << c.in.from << ".." << c.in.to;
  }
}

TEST(LiftSlots, Within) {
  struct Case {
    int64_t from, to;
    Window w;
    bool want;
  };
  // The refusals have different causes: 11 to 14 touches the fixed band through slot 11, 90 to 97
  // runs past the end of the day, 30 to 30 is empty, and the last window is reversed.
  const Case cases[] = {
      {28, 32, kDefaultWindow, true},  {27, 32, kDefaultWindow, false},
      {72, 76, kDefaultWindow, true},  {72, 77, kDefaultWindow, false},
      {12, 14, {12, 40}, true},        {11, 14, {0, 40}, false},
      {8, 10, {0, 96}, false},         {90, 96, {28, 96}, true},
      {90, 97, {28, 97}, false},       {-1, 4, {0, 8}, false},
      {30, 30, kDefaultWindow, false}, {30, 31, {40, 20}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Within(c.from, c.to, c.w), c.want) << c.from << ".." << c.to;
  }
}

TEST(LiftSlots, WindowRangeDuration) {
  EXPECT_EQ(Window({28, 32}).Len(), 4);
  EXPECT_EQ(Window({32, 28}).Len(), 0);
  EXPECT_TRUE(Window({28, 32}).Overlaps({31, 40}));
  EXPECT_FALSE(Window({28, 32}).Overlaps({32, 40}));
  EXPECT_EQ(Range(40, 43), (std::vector<int64_t>{40, 41, 42}));
  EXPECT_TRUE(Range(40, 40).empty());
  // 30 minutes give 44 / 15 = 2 and 31 give 45 / 15 = 3. For -30 the division yields -1, which is
  // raised to 1.
  const std::pair<int64_t, int64_t> minutes[] = {{30, 2}, {31, 3}, {15, 1}, {1, 1}, {0, 1},
                                                 {-30, 1}, {1440, 96}};
  for (auto [m, want] : minutes) EXPECT_EQ(Duration(m), want) << m;
}

}  // namespace
}  // namespace vorlo::lifting::slots
