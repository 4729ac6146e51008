// The in-process live event bus. Every open event stream subscribes to the events of one
// marina; the dispatcher publishes to it (through the replay bus). It favours the publisher:
// publishing never waits, and a subscriber whose queue is full misses the event, which is
// counted.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/log.h"
#include "ext/event.h"

namespace vorlo::event {

inline constexpr Sentinel kErrSubscribeNeedsMarina{"event: subscribe needs a marina id"};

// Thread-safe. Must outlive its subscriptions (their cancel functions refer to it).
class Broker final : public ext::EventBus {
 public:
  // Each subscriber's queue holds `capacity` events (64 as wired).
  Broker(log::Logger log, size_t capacity);
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;

  // Offers the event to every subscriber of its marina without waiting. An event without a
  // marina reaches nobody.
  void Publish(const Context& ctx, ext::EventPtr event) override;
  // Throws kErrSubscribeNeedsMarina for an empty marina. The subscription ends, and its queue
  // is closed, when cancelled or when `ctx` is cancelled, whichever comes first.
  ext::Subscription Subscribe(const Context& ctx, std::string_view marina_id) override;

  // Events skipped for full queues since start.
  int64_t Dropped() const { return dropped_.load(); }
  // Open subscriptions over all marinas.
  size_t Subscribers() const;

 private:
  void Remove(const std::string& marina_id, uint64_t seq);

  log::Logger log_;
  const size_t capacity_;
  mutable std::mutex mu_;
  uint64_t seq_ = 0;
  std::map<std::string, std::map<uint64_t, std::shared_ptr<ext::EventQueue>>, std::less<>> topics_;
  std::atomic<int64_t> dropped_ = 0;
};

}  // namespace vorlo::event
