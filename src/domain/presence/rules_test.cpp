/*
 * Pins the presence rules by example. The first test walks the full grid of states and events
 * against a table of refusals; the second fixes the text of instants and the digests of two
 * inputs. The digests are literal values, so a change to the JSON layout or escaping shows up here
 * as a failure.
 */
#include "domain/presence/rules.h"

#include <gtest/gtest.h>

namespace vorlo::presence {
namespace {

TEST(PresenceRules, StateTableOverEveryStateAndEvent) {
  // The empty state is a vessel never recorded, and "yard" is a state the table does not name;
  // both admit the four events.
  const char* states[] = {"", "in_port", "out", "ashore", "yard"};
  struct Row {
    const char* event;
    const char* refused_from[2];
    const char* next;
  };
  const Row rows[] = {
      {"arrived", {"in_port", nullptr}, "in_port"},
      {"launched", {"in_port", nullptr}, "in_port"},
      {"departed", {"out", "ashore"}, "out"},
      {"hauled_out", {"out", "ashore"}, "ashore"},
  };
  for (const Row& r : rows) {
    for (const char* s : states) {
      bool refused = false;
      // Rows with a single refusal pad with null, which must be skipped before building a
      // string_view.
      for (const char* x : r.refused_from) refused |= x != nullptr && std::string_view(x) == s;
      std::optional<std::string> got = NextState(r.event, s);
      if (refused) {
        EXPECT_FALSE(got) << r.event << " from '" << s << "'";
      } else {
        EXPECT_EQ(got, std::optional<std::string>(r.next)) << r.event << " from '" << s << "'";
      }
    }
  }
  // An unknown event has no next state, whatever the vessel's state.
  for (const char* s : states) EXPECT_FALSE(NextState("docked", s)) << s;
  EXPECT_TRUE(KnownEvent("hauled_out"));
  // Event names are matched with case.
  EXPECT_FALSE(KnownEvent("Arrived"));
}

TEST(PresenceRules, InstantsAndTheInputDigest) {
  using namespace std::chrono;
  Time base = Time(sys_days(2025y / 6 / 15) + 10h + 20min);
  EXPECT_EQ(FormatInstant(base), "2025-06-15T10:20:00Z");
  // Trailing zeros go, so 123400 microseconds print as four digits.
  EXPECT_EQ(FormatInstant(base + microseconds(123400)), "2025-06-15T10:20:00.1234Z");
  EXPECT_EQ(FormatInstant(base + microseconds(1)), "2025-06-15T10:20:00.000001Z");

  // Digests of the exact bytes, computed independently: the escapes of <, >, &, U+2028 and
  // invalid UTF-8 are the JSON writer's.
  Input a;
  a.vessel_id = "v1";
  a.event = "arrived";
  a.notes = "a<b>&c\u2028d\xff";
  a.at = base + microseconds(123400);
  a.idempotency_key = "not hashed";
  EXPECT_EQ(InputHash(a), "445bb8164ffa3e61c2d28e83c9a05521858471955105f9ef6e01b7d933cde1c2");
  // The same digest under another key shows that the key stays outside the hash.
  a.idempotency_key = "another";
  EXPECT_EQ(InputHash(a), "445bb8164ffa3e61c2d28e83c9a05521858471955105f9ef6e01b7d933cde1c2");
  Input b;
  b.vessel_id = "v1";
  b.event = "departed";
  b.allocation_id = "a1";
  b.expected_resource_id = "r1";
  b.expected_return_on = calendar::Date::FromCivil(2025, 6, 20);
  EXPECT_EQ(InputHash(b), "6ca9c7e4f19b72a9bf1a24a852bf73b3bc7d349ca0b9aafd5eae8691f4a64c40");
  // A single space changes the digest, because InputHash does not trim.
  b.notes = " ";
  EXPECT_NE(InputHash(b), "6ca9c7e4f19b72a9bf1a24a852bf73b3bc7d349ca0b9aafd5eae8691f4a64c40");
}

}  // namespace
}  // namespace vorlo::presence
