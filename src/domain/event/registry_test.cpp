/*
 * Pins the event registry to exact totals and checks lookups by name, so a type added, removed or
 * moved to another topic fails here until the numbers follow.
 */
#include "domain/event/registry.h"

#include <map>

#include <gtest/gtest.h>

namespace vorlo::event {
namespace {

TEST(Registry, TopicsAndFlags) {
  std::vector<TypeInfo> types = Types();
  // Stops the test on a wrong size, so front() and back() below never run on an empty vector.
  ASSERT_EQ(types.size(), 113u);
  EXPECT_EQ(types.front().type, "organization.updated");
  EXPECT_EQ(types.back().type, "profile.changed");
  std::map<std::string_view, int> per_topic;
  int public_count = 0;
  for (const TypeInfo& t : types) {
    ++per_topic[t.topic];
    public_count += t.is_public;
  }
  EXPECT_EQ(public_count, 70);
  // The counts add up to 113, the size checked above, so a new type changes both numbers;
  // comparing whole maps also catches a topic not listed here.
  const std::map<std::string_view, int> want = {
      {"", 1},
      {"marina.changed", 5},     {"team.changed", 7},         {"map.changed", 1},
      {"registry.changed", 7},   {"pricing.changed", 1},      {"occupancy.changed", 7},
      {"presence.changed", 2},   {"contract.changed", 26},    {"rights.changed", 9},
      {"documents.changed", 6},  {"billing.changed", 16},     {"storage.changed", 2},
      {"maintenance.changed", 2}, {"utilities.changed", 1},   {"yard.changed", 12},
      {"rental.changed", 5},     {"sensor.changed", 3},
  };
  EXPECT_EQ(per_topic, want);
}

TEST(Registry, Lookup) {
  auto test = Lookup("webhook.test");
  ASSERT_TRUE(test.has_value());
  EXPECT_EQ(test->topic, "");
  EXPECT_FALSE(test->is_public);
  auto vessel = Lookup("vessel.changed");
  ASSERT_TRUE(vessel.has_value());
  EXPECT_EQ(vessel->topic, "registry.changed");
  EXPECT_FALSE(vessel->is_public);
  EXPECT_FALSE(Lookup("Vessel.changed").has_value());
  EXPECT_FALSE(Lookup(" vessel.changed").has_value());
  EXPECT_FALSE(Lookup("").has_value());
}

}  // namespace
}  // namespace vorlo::event
