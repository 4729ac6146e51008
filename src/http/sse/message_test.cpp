/*
 * Runs events through MessageOf and EncodeMessage together and compares the exact text, so key
 * order and left-out keys are checked along with the values. Topics come from the real event
 * registry, so a changed topic there shows up here.
 */
#include "http/sse/message.h"

#include <gtest/gtest.h>

namespace vorlo::http::sse {
namespace {

TEST(MessageOf, Table) {
  struct Case {
    std::string type;
    std::string data;
    std::string want;  // the encoded message
  };
  // In the first row "c1" precedes "v1" because customer_id sorts before vessel_id, while "id"
  // lacks the suffix and "_id" is nothing but the suffix. The two occupancy.moved rows each spoil
  // one date, by a time of day or a one-digit month, and lose `nights` altogether. The last two
  // have no topic, one of them still with its identifier.
  const Case cases[] = {
      {"vessel.changed", R"({"vessel_id":"v1","customer_id":"c1","id":"x","_id":"y","note":"n"})",
       R"({"topic":"registry.changed","type":"vessel.changed","marina_id":"m","entity_ids":["c1","v1"]})"},
      {"vessel.changed", R"({"a_id":"","b_id":5,"c_id":"ok"})",
       R"({"topic":"registry.changed","type":"vessel.changed","marina_id":"m","entity_ids":["ok"]})"},
      {"customer.updated", R"([1,2])",
       R"({"topic":"registry.changed","type":"customer.updated","marina_id":"m","entity_ids":[]})"},
      {"customer.updated", "not json",
       R"({"topic":"registry.changed","type":"customer.updated","marina_id":"m","entity_ids":[]})"},
      {"occupancy.allocated",
       R"({"map_id":"map1","resource_ids":["b1","",7,"b2"],"from":"2025-06-01","to":"2025-06-15"})",
       R"({"topic":"occupancy.changed","type":"occupancy.allocated","marina_id":"m","entity_ids":["map1"],"map_id":"map1","resource_ids":["b1","b2"],"nights":{"from":"2025-06-01","to":"2025-06-15"}})"},
      {"occupancy.moved", R"({"from":"2025-06-01","to":"2025-06-15T10:00:00Z"})",
       R"({"topic":"occupancy.changed","type":"occupancy.moved","marina_id":"m","entity_ids":[]})"},
      {"occupancy.moved", R"({"from":"2025-6-01","to":"2025-06-15"})",
       R"({"topic":"occupancy.changed","type":"occupancy.moved","marina_id":"m","entity_ids":[]})"},
      {"webhook.test", "{}",
       R"({"topic":"","type":"webhook.test","marina_id":"m","entity_ids":[]})"},
      {"no.such.type", R"({"x_id":"1"})",
       R"({"topic":"","type":"no.such.type","marina_id":"m","entity_ids":["1"]})"},
  };
  for (const Case& c : cases) {
    ext::Event ev{.id = "e", .type = c.type, .marina_id = "m", .data = c.data};
    // Type and payload are printed on failure, since rows have no names and some share a type.
    EXPECT_EQ(EncodeMessage(MessageOf(ev)), c.want) << c.type << " " << c.data;
  }
}

}  // namespace
}  // namespace vorlo::http::sse
