/*
 * Checks what ReplayBus remembers, what it forwards and when it turns to its archive, using an
 * inner bus that merely notes identifiers. Each test publishes numbered events, so the content of
 * a ring follows from its size, and then resumes from identifiers inside and outside it. An empty
 * list means nothing was missed; nullopt means the resume point is unknown.
 */
#include "http/sse/replay.h"

#include <gtest/gtest.h>

namespace vorlo::http::sse {
namespace {

// Records what reaches the inner bus.
struct RecordingBus : ext::EventBus {
  std::vector<std::string> published;
  void Publish(const Context&, ext::EventPtr e) override { published.push_back(e->id); }
  ext::Subscription Subscribe(const Context&, std::string_view) override {
    // Only satisfies the interface: a queue that nothing fills and a cancel that does nothing.
    return {std::make_shared<ext::EventQueue>(1), [] {}};
  }
};

ext::EventPtr Ev(std::string id, std::string marina = "m") {
  return std::make_shared<const ext::Event>(
      ext::Event{.id = std::move(id), .type = "charge.paid", .marina_id = std::move(marina)});
}

std::vector<std::string> Ids(const std::vector<ext::EventPtr>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e->id);
  return out;
}

TEST(ReplayBus, RingKeepsTheNewestAndReplaysAfterAnId) {
  auto inner = std::make_shared<RecordingBus>();
  ReplayBus bus(inner);
  Context ctx;
  // The default ring holds 256, so of 300 events the first 44, 0 to 43, are dropped.
  for (int i = 0; i < 300; ++i) bus.Publish(ctx, Ev(std::to_string(i)));
  bus.Publish(ctx, Ev("org", ""));  // only forwarded
  bus.Publish(ctx, Ev("x", "other"));
  EXPECT_EQ(inner->published.size(), 302u);

  // Events 44..299 remain, oldest first.
  auto from_oldest = bus.Since("m", "44");
  ASSERT_TRUE(from_oldest.has_value());
  // 299 - 44 = 255: the resume point itself is not replayed, as the client has already seen it.
  ASSERT_EQ(from_oldest->size(), 255u);
  EXPECT_EQ(from_oldest->front()->id, "45");
  EXPECT_EQ(from_oldest->back()->id, "299");

  auto newest = bus.Since("m", "299");
  ASSERT_TRUE(newest.has_value());
  EXPECT_TRUE(newest->empty());

  EXPECT_EQ(Ids(*bus.Since("m", "297")), (std::vector<std::string>{"298", "299"}));
  EXPECT_FALSE(bus.Since("m", "43").has_value());  // fell out of the ring
  EXPECT_FALSE(bus.Since("m", "x").has_value());   // another marina's event
  EXPECT_FALSE(bus.Since("nobody", "1").has_value());
  // An event without a marina is never stored, so there is no ring under the empty name.
  EXPECT_FALSE(bus.Since("", "org").has_value());
}

TEST(ReplayBus, SmallRingWrapsAround) {
  ReplayBus bus(std::make_shared<RecordingBus>(), 3);
  Context ctx;
  for (int i = 0; i < 7; ++i) bus.Publish(ctx, Ev(std::to_string(i)));
  EXPECT_EQ(Ids(*bus.Since("m", "4")), (std::vector<std::string>{"5", "6"}));
  // The ring holds 4, 5 and 6, which is all that followed 3, yet the answer is nullopt: the resume
  // point itself must be present for the ring to vouch for what came after.
  EXPECT_FALSE(bus.Since("m", "3").has_value());
}

// What the ring lacks, the archive answers (the outbox, with several processes); what the
// ring holds never reaches it.
TEST(ReplayBus, ArchiveAnswersForWhatTheRingLacks) {
  ReplayBus bus(std::make_shared<RecordingBus>(), 3);
  std::vector<std::string> asked;
  // Notes each question and knows every identifier except "gone", so the test sees both when the
  // archive is asked and how its refusal is passed on.
  bus.SetArchive([&](std::string_view marina, std::string_view last)
                     -> std::optional<std::vector<ext::EventPtr>> {
    asked.push_back(std::string(marina) + "/" + std::string(last));
    if (last == "gone") return std::nullopt;
    return std::vector<ext::EventPtr>{Ev("a1", std::string(marina)), Ev("a2", std::string(marina))};
  });
  Context ctx;
  for (int i = 0; i < 7; ++i) bus.Publish(ctx, Ev(std::to_string(i)));
  EXPECT_EQ(Ids(*bus.Since("m", "5")), (std::vector<std::string>{"6"}));
  EXPECT_TRUE(asked.empty());
  // The archive's answer is returned as it is, not merged with the 4, 5 and 6 still in the ring.
  EXPECT_EQ(Ids(*bus.Since("m", "1")), (std::vector<std::string>{"a1", "a2"}));
  // A marina that never published has no ring at all, and the archive is asked just the same.
  EXPECT_EQ(Ids(*bus.Since("fresh", "x")), (std::vector<std::string>{"a1", "a2"}));
  EXPECT_FALSE(bus.Since("m", "gone").has_value());
  // One entry for each lookup the ring could not answer, in order; "m/5" is absent because the
  // ring held it.
  EXPECT_EQ(asked, (std::vector<std::string>{"m/1", "fresh/x", "m/gone"}));
}

}  // namespace
}  // namespace vorlo::http::sse
