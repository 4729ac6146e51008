/*
 * Follows one outbox row through FromRow, EnvelopeOf and EncodeEnvelope and compares the whole
 * text, so key order and omitted keys count as much as the values.
 */
#include "domain/event/envelope.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vorlo::event {
namespace {

using namespace std::chrono;

store::OutboxEvent Row(std::string payload) {
  store::OutboxEvent r;
  r.id = "0190f2c4-8a1e-7b3c-9d4e-5f6a7b8c9d0e";
  r.organization_id = "org";
  r.marina_id = "m1";
  r.type = "charge.paid";
  r.version = 1;
  r.payload = store::JSON(std::move(payload));
  // The 123456 microseconds are there to be dropped: the expected text reads 08:30:00Z.
  r.occurred_at = Time(sys_days(2024y / 5 / 1) + 8h + 30min + microseconds(123456));
  return r;
}

TEST(Envelope, FromRowAndEnvelope) {
  struct Case {
    const char* name;
    std::string payload;
    std::string marina;
    std::string want;
  };
  // The wanted texts share these three keys and differ from marina_id onwards.
  const std::string head = R"({"id":"evt_0190f2c4-8a1e-7b3c-9d4e-5f6a7b8c9d0e","type":"charge.paid","version":1,)";
  const Case cases[] = {
      {"compacted", "{ \"charge_id\" :\n \"c1\" }", "m1",
       head + R"("marina_id":"m1","occurred_at":"2024-05-01T08:30:00Z","data":{"charge_id":"c1"}})"},
      {"empty payload", "", "m1",
       head + R"("marina_id":"m1","occurred_at":"2024-05-01T08:30:00Z","data":{}})"},
      {"organisation-wide: no marina, no organisation", "{}", "",
       head + R"("occurred_at":"2024-05-01T08:30:00Z","data":{}})"},
      {"invalid JSON passes unchanged", "{x", "m1",
       head + R"("marina_id":"m1","occurred_at":"2024-05-01T08:30:00Z","data":{x})"},
  };
  for (const Case& c : cases) {
    store::OutboxEvent row = Row(c.payload);
    // Replaces the "m1" set by Row, so that the organisation-wide case runs with an empty marina.
    row.marina_id = c.marina;
    ext::Event e = FromRow(row);
    // The Event still holds the full microseconds; they are lost when the envelope is formatted.
    EXPECT_EQ(e.occurred_at, row.occurred_at) << c.name;
    // The organisation must reach the Event although no wanted text contains it.
    EXPECT_EQ(e.organization_id, "org") << c.name;
    EXPECT_EQ(EncodeEnvelope(EnvelopeOf(e)), c.want) << c.name;
  }
}

}  // namespace
}  // namespace vorlo::event
