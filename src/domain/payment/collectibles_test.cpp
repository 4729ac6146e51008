/*
 * Runs a table of dues, dispute flags and expected states through LensState against a fixed day,
 * with rows on both sides of each threshold, so a shifted boundary fails under its row's name.
 */
#include "domain/payment/collectibles.h"

#include <gtest/gtest.h>

namespace vorlo::payment {
namespace {

TEST(LensStateTest, TheWorstDueWinsAndADisputeOverridesAll) {
  const calendar::Date today = calendar::Parse("2025-06-15");
  // Positive days_ago lies in the past, negative in the future: due(-15) falls on 2025-06-30, the
  // last due_soon day.
  auto due = [&](int days_ago, int64_t residual = 100) {
    return LensDue{"c", today.AddDays(-days_ago), residual};
  };
  const struct {
    const char* name;
    std::vector<LensDue> dues;
    bool disputed;
    const char* want;
  } cases[] = {
      {"nothing due", {}, false, "ok"},
      {"due today", {due(0)}, false, "due_soon"},
      {"due in 15 days", {due(-15)}, false, "due_soon"},
      {"due in 16 days", {due(-16)}, false, "ok"},
      {"due yesterday", {due(1)}, false, "overdue"},
      {"60 days ago", {due(60)}, false, "overdue"},
      {"61 days ago", {due(61)}, false, "overdue_60"},
      {"worst wins", {due(-10), due(70), due(5)}, false, "overdue_60"},
      {"paid dues are ignored", {due(70, 0)}, false, "ok"},
      {"disputed", {}, true, "disputed"},
  };
  for (const auto& c : cases) EXPECT_EQ(LensState(c.dues, c.disputed, today), c.want) << c.name;
}

}  // namespace
}  // namespace vorlo::payment
