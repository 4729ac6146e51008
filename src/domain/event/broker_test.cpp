/*
 * Checks what the live broker promises its callers: an event that meets a full queue is dropped
 * and counted, and a subscription ends with its queue closed whichever way it is cancelled. Events
 * are published directly and read back with a drain that does not wait, so only the last test
 * needs threads; it races publishing against both ways of ending a subscription.
 */
#include "domain/event/broker.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vorlo::event {
namespace {

using namespace std::chrono_literals;

ext::EventPtr Ev(std::string id, std::string marina) {
  return std::make_shared<const ext::Event>(
      ext::Event{.id = std::move(id), .type = "customer.updated", .marina_id = std::move(marina)});
}

// Drains what is queued now; `closed` tells whether the queue ended.
std::vector<std::string> Drain(ext::EventQueue& q, bool* closed = nullptr) {
  std::vector<std::string> ids;
  std::stop_source stop;
  for (;;) {
    ext::EventPtr ev;
    // The deadline is already reached, so Receive hands over what is queued and then returns
    // instead of waiting for more.
    auto r = q.Receive(stop.get_token(), std::chrono::steady_clock::now(), &ev);
    if (r == ext::EventQueue::Receipt::kEvent) {
      ids.push_back(ev->id);
      continue;
    }
    if (closed) *closed = r == ext::EventQueue::Receipt::kClosed;
    return ids;
  }
}

TEST(Broker, SlowSubscriberMissesEventsOthersDoNot) {
  Broker broker(log::Logger(), 64);
  Context ctx;
  auto slow = broker.Subscribe(ctx, "m1");
  auto other = broker.Subscribe(ctx, "m2");
  for (int i = 0; i < 70; ++i) broker.Publish(ctx, Ev(std::to_string(i), "m1"));
  broker.Publish(ctx, Ev("org", ""));  // organisation-wide: nobody, not counted
  // 70 offers to a queue of 64 leave ids 64 to 69 without room, hence 6. A full queue refuses the
  // newcomer and keeps what it holds, so the oldest 64 survive.
  EXPECT_EQ(broker.Dropped(), 6);
  auto got = Drain(*slow.events);
  ASSERT_EQ(got.size(), 64u);
  EXPECT_EQ(got.front(), "0");
  EXPECT_EQ(got.back(), "63");
  EXPECT_TRUE(Drain(*other.events).empty());  // another marina's events never arrive
  slow.cancel();
  other.cancel();
}

TEST(Broker, CancelAndContextEndTheSubscriptionOnce) {
  Broker broker(log::Logger(), 4);
  auto [ctx, cancel_ctx] = Context().WithCancel();
  auto a = broker.Subscribe(ctx, "m");
  auto b = broker.Subscribe(Context(), "m");
  EXPECT_EQ(broker.Subscribers(), 2u);

  broker.Publish(ctx, Ev("1", "m"));
  cancel_ctx();  // ends a, not b
  EXPECT_EQ(broker.Subscribers(), 1u);
  bool closed = false;
  // Closing does not discard queued events: the one published before the cancellation still comes
  // out, and only then does the queue report that it ended.
  EXPECT_EQ(Drain(*a.events, &closed), std::vector<std::string>{"1"});
  EXPECT_TRUE(closed);
  a.cancel();  // after the context ended: nothing more happens
  a.cancel();

  b.cancel();
  b.cancel();
  EXPECT_EQ(broker.Subscribers(), 0u);
  broker.Publish(Context(), Ev("2", "m"));  // nobody left: nothing, no drop
  EXPECT_EQ(broker.Dropped(), 0);
}

TEST(Broker, RefusesAnEmptyMarina) {
  Broker broker(log::Logger(), 4);
  try {
    broker.Subscribe(Context(), "");
    FAIL();
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrSubscribeNeedsMarina));
  }
  // The marina id is checked before a queue or topic entry is made, so a refusal leaves nothing to
  // remove.
  EXPECT_EQ(broker.Subscribers(), 0u);
}

TEST(Broker, SubscribeAndCancelWhilePublishing) {
  Broker broker(log::Logger(), 8);
  std::atomic<bool> done = false;
  std::thread publisher([&] {
    int i = 0;
    while (!done) broker.Publish(Context(), Ev(std::to_string(i++), "m"));
  });
  std::vector<std::thread> subscribers;
  for (int t = 0; t < 6; ++t) {
    subscribers.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        auto [ctx, cancel] = Context().WithCancel();
        auto sub = broker.Subscribe(ctx, "m");
        Drain(*sub.events);
        // Half end by the context, half by the cancel function, some by both at once.
        if ((i + t) % 2 == 0) {
          // Both paths may reach Remove; the later one finds the sequence number gone and returns.
          // The join makes sure both have finished before the queue is inspected.
          std::thread other([&] { cancel(); });
          sub.cancel();
          other.join();
        } else {
          cancel();
        }
        bool closed = false;
        // Events published since the first drain may still be queued, and they must be taken
        // before the close shows.
        Drain(*sub.events, &closed);
        EXPECT_TRUE(closed);
      }
    });
  }
  // Publishing stops only after the subscribers finish, so it runs against all 1200 subscriptions,
  // 200 from each of 6 threads.
  for (auto& t : subscribers) t.join();
  done = true;
  publisher.join();
  EXPECT_EQ(broker.Subscribers(), 0u);
}

}  // namespace
}  // namespace vorlo::event
